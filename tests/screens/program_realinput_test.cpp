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
using ProgramDriver::pause;
using ProgramDriver::Program;

namespace {

constexpr unsigned Yellow = 0xFFFF00, Red = 0xFF0000;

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
    game.tap("s");  // "Local 2P Fight"
    game.tap("j");
    pause(500);

    // Column 0: slot 3, "MoveList", "< Custom Moves >", slot 17, the first Normal.
    for (const char* k : {"d", "d", "d", "j", "s", "s", "j", "d", "j", "j"}) game.tap(k);
    pause(300);
    // 236A, one change every few frames, each press within 20 frames of the
    // one before; Right is let go only after the entry ended.
    game.key("s", true, 100);
    game.key("d", true, 100);
    game.key("s", false, 100);
    game.key("u", true, 100);
    game.key("u", false, 100);
    pause(1000);
    game.key("d", false);
    // Back to the edit menu, then "Save" (two rows below "MoveList").
    for (const char* k : {"o", "s", "s", "j"}) game.tap(k);
    pause(300);

    // Column 1: slot 4 is over the budget: neither "Confirm" nor "Save".
    for (const char* k : {"Right", "Right", "Right", "Right", "KP_1"}) game.tap(k);
    pause(300);
    game.tap("KP_1");  // "Confirm"
    for (const char* k : {"Down", "Down", "Down", "Down", "KP_1"}) game.tap(k);  // "Save"
    pause(300);
    EXPECT_EQ(game.count(32, 32, 600, 64, Red), 0) << "a match started";
    // "Cancel", slot 1, "Confirm" (down from "Cancel" wraps to it).
    for (const char* k : {"Down", "KP_1", "Left", "Left", "Left", "KP_1", "Down", "KP_1"}) game.tap(k);
    // Column 0 confirms too: "Cancel", then round to "Confirm".
    for (const char* k : {"s", "s", "j"}) game.tap(k);
    bool started = false;
    for (int i = 0; i < 100 && !started; ++i) {
        pause(100);
        started = game.count(32, 32, 600, 64, Red) > 1000;  // the match's health bars
    }
    EXPECT_TRUE(started);

    game.close();
    EXPECT_EQ(game.wait(20), 0);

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
    game.tap("w");  // up from "NetPlay" wraps to "Exit"
    game.tap("j");
    EXPECT_EQ(game.wait(5), 0);
}

TEST_F(ProgramRealInput, TheMenuComesBackOnTheEntryLastChosen) {
    Program game;
    ASSERT_TRUE(game.started()) << game.error();
    game.tap("o");  // backing out of the main menu does nothing
    EXPECT_GT(game.count(0, 0, 1280, 30, Yellow), 0) << "NetPlay is highlighted at first";
    game.tap("s");
    game.tap("s");  // "Local 4P Fight"
    game.tap("j");
    pause(500);
    game.tap("o");  // column 0 backs out of the slot grid
    pause(500);
    EXPECT_GT(game.count(0, 62, 1280, 88, Yellow), 0) << "Local 4P Fight is highlighted";
    EXPECT_EQ(game.count(0, 2, 1280, 28, Yellow), 0);
    game.close();
    EXPECT_EQ(game.wait(10), 0);
}
