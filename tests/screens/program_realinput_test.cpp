// The real program in a folder holding the default data set, played through
// its window as a person would: mapping 0 on W S A D / J (confirm) / O
// (back), mapping 1 on the arrows / Numpad 1 (confirm) / Numpad 6 (back).
#include "character/move.h"
#include "engine/save.h"
#include "program_driver.h"
#include "support/data_set.h"
#include "support/store_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;
using ProgramDriver::Box;
using ProgramDriver::Program;
using ProgramDriver::Sky;
using ProgramDriver::Yellow;

namespace {

constexpr unsigned Red = 0xFF0000;
// On the 1280x720 window: the main menu's rows, 30 pixels high; the foot of
// the character slot grids, black once a column shows its edit menu; the
// match's health bars.
Box menuRow(int row) { return {0, 30 * row, 1280, 30 * row + 30}; }
const Box SlotGridFoot{16, 365, 1264, 398};
const Box HealthBars{32, 32, 600, 64};

class ProgramRealInput : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(DataSet::install(&why)) << why;
        StoreFixtures::writeFile("save/video.json", R"({"displayMode":0,"height":720,"vsync":false,"width":1280})");
    }

    static std::map<std::string, std::string> saveFolder() {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator("save"))
            files[entry.path().filename().string()] = StoreFixtures::readFile(entry.path());
        return files;
    }
};

}  // namespace

TEST_F(ProgramRealInput, BuildSaveAndStartALocalMatch) {
    // Slot 4 holds a build of 31 points: 7 Supers and 3 Normals.
    Player::Config greedy;
    greedy.loadFromFile("save/player1.json");
    for (int i = 0; i < 25; ++i) {
        greedy.moves[Move::Custom00 + i] = i < 7 ? "Barrage" : i < 10 ? "Jab" : "";
        greedy.motions[Move::Custom00 + i] = "";
    }
    ASSERT_TRUE(greedy.saveToFile("save/player4.json"));
    const std::map<std::string, std::string> before = saveFolder();

    Program game;
    ASSERT_TRUE(game.started()) << game.error();
    ASSERT_TRUE(game.waitForColour(menuRow(0), Yellow, 100)) << "no main menu";
    game.tap("s");  // "Local 2P Fight"
    ASSERT_TRUE(game.waitForColour(menuRow(1), Yellow, 100));
    game.tap("j");
    ASSERT_TRUE(game.waitForColour(SlotGridFoot, Sky, 10000)) << "no character slots";

    // Column 0: slot 3, "MoveList", "< Custom Moves >", slot 17, the first Normal.
    for (const char* k : {"d", "d", "d", "j", "s", "s", "j", "d", "j", "j"}) game.tap(k);
    // 236A, one change every two frames, each press within 20 frames of the
    // one before; Right is let go only after the entry ended, 20 frames
    // after its last press.
    game.key("s", true);
    game.key("d", true);
    game.key("s", false);
    game.key("u", true);
    game.key("u", false);
    ASSERT_TRUE(game.frames(30));
    game.key("d", false);
    // Back to the edit menu, then "Save" (two rows below "MoveList").
    for (const char* k : {"o", "s", "s", "j"}) game.tap(k);

    // Column 1: slot 4 is over the budget: neither "Confirm" nor "Save".
    for (const char* k : {"Right", "Right", "Right", "Right", "KP_1"}) game.tap(k);
    game.tap("KP_1");  // "Confirm"
    for (const char* k : {"Down", "Down", "Down", "Down", "KP_1"}) game.tap(k);  // "Save"
    EXPECT_EQ(game.count(HealthBars, Red), 0) << "a match started";
    // "Cancel", slot 1, "Confirm" (down from "Cancel" wraps to it).
    for (const char* k : {"Down", "KP_1", "Left", "Left", "Left", "KP_1", "Down", "KP_1"}) game.tap(k);
    // Column 0 confirms too: "Cancel", then round to "Confirm".
    for (const char* k : {"s", "s", "j"}) game.tap(k);
    EXPECT_TRUE(game.waitForColour(HealthBars, Red, 1000)) << "no match";

    game.close();
    EXPECT_EQ(game.wait(ProgramDriver::Patience), 0);

    Player::Config saved;
    saved.loadFromFile("save/player3.json");
    EXPECT_EQ(saved.motions[Move::Custom00], "236A");
    EXPECT_EQ(saved.moves[Move::Custom00], "HighKick");
    const std::map<std::string, std::string> after = saveFolder();
    for (const auto& file : before) {
        if (file.first == "player3.json") continue;
        ASSERT_TRUE(after.count(file.first)) << file.first;
        EXPECT_EQ(after.at(file.first), file.second) << file.first << " changed";
    }
    EXPECT_EQ(after.size(), before.size());
}

TEST_F(ProgramRealInput, ExitEndsTheProgram) {
    Program game;
    ASSERT_TRUE(game.started()) << game.error();
    ASSERT_TRUE(game.waitForColour(menuRow(0), Yellow, 100)) << "no main menu";
    game.tap("w");  // up from "NetPlay" wraps to "Exit"
    ASSERT_TRUE(game.waitForColour(menuRow(4), Yellow, 100));
    game.tap("j");
    EXPECT_EQ(game.wait(ProgramDriver::Patience), 0);
}

TEST_F(ProgramRealInput, TheMenuComesBackOnTheEntryLastChosen) {
    Program game;
    ASSERT_TRUE(game.started()) << game.error();
    EXPECT_TRUE(game.waitForColour(menuRow(0), Yellow, 100)) << "NetPlay is highlighted at first";
    game.tap("o");  // backing out of the main menu does nothing
    EXPECT_GT(game.count(menuRow(0), Yellow), 100) << "NetPlay is still highlighted";
    game.tap("s");
    game.tap("s");  // "Local 4P Fight"
    ASSERT_TRUE(game.waitForColour(menuRow(2), Yellow, 100));
    game.tap("j");
    ASSERT_TRUE(game.waitForColour(SlotGridFoot, Sky, 10000)) << "no character slots";
    game.tap("o");  // column 0 backs out of the slot grid
    EXPECT_TRUE(game.waitForColour({0, 62, 1280, 88}, Yellow, 100)) << "Local 4P Fight is highlighted";
    EXPECT_EQ(game.count({0, 2, 1280, 28}, Yellow), 0);
    game.close();
    EXPECT_EQ(game.wait(ProgramDriver::Patience), 0);
}
