// The editor columns: their lists, panels and pages, and the select screen
// that runs them side by side, frame by frame on a real window.
#include "character/move.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "screen_kit.h"
#include "screens/character_select.h"
#include "screens/creator.h"
#include "support/player_kit.h"
#include "support/store_fixtures.h"

#include <SFML/Graphics/Image.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace ScreenKit;
namespace fs = std::filesystem;

namespace {

// Fixture for the editor tests: it installs three test animations and a base fighter config, then
// gives helpers that build configs, make columns and feed one key per frame.
class Editor : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        // A Normal costs 1 point, a Super 4 (motions of under four inputs).
        PlayerKit::install(PlayerKit::animation("pts_normal", MoveCategory::Normal, {PlayerKit::body(5)}));
        PlayerKit::install(PlayerKit::animation("pts_super", MoveCategory::Super, {PlayerKit::body(5)}));
        // "pts_empty" has no frames at all, so later tests can check that code reading a move's
        // frames copes with a count of zero.
        PlayerKit::install(PlayerKit::animation("pts_empty", MoveCategory::Normal, {}));
        // Taken after the installs, and every build() starts from a copy of it, so the tests
        // differ from it only in the slots they fill.
        stance = PlayerKit::fighter("ed");
    }

    // A build of `normals` Normals and `supers` Supers in the free slots.
    Player::Config build(int normals, int supers) const {
        Player::Config config = stance;
        // Slots are filled one after another from Custom00, Supers first and then Normals. For
        // example, build(3, 7) puts Supers in Custom00 to Custom00+6 and Normals in the next
        // three, which costs 7 * 4 + 3 = 31 points.
        int slot = Move::Custom00;
        for (int i = 0; i < supers; ++i) config.moves[slot++] = "pts_super";
        for (int i = 0; i < normals; ++i) config.moves[slot++] = "pts_normal";
        return config;
    }

    // count sets how many columns share the window, and so the width getDiv returns; index is both
    // the column's position and its controller mapping.
    Creator column(int index = 0, int count = 2) const {
        Creator c;
        c.count = count;
        c.player.controller = index;
        return c;
    }

    // The frame is started before the tap, so the key falls into that frame's input. The target is
    // cleared before update() so the column draws onto black.
    void press(Creator& c, sf::Keyboard::Key k) {
        frame();
        tap(k);
        g::video.sf::RenderTarget::clear(sf::Color::Black);
        c.update();
    }

    Player::Config stance;
};

// Comparing the saved text compares every field the save format writes, without needing an
// equality operator on Config.
bool sameBuild(const Player::Config& a, const Player::Config& b) { return a.saveToText() == b.saveToText(); }

}  // namespace

TEST_F(Editor, ListsHaveTheirEntries) {
    Creator c = column();
    c.player.config = build(2, 0);
    EXPECT_EQ(c.getPlayerConfigOptions().size(), 30u);
    c.moveTab = 0;
    EXPECT_EQ(c.getConfigMoves().size(), 57u);
    c.moveTab = 1;
    EXPECT_EQ(c.getConfigMoves().size(), 81u);
    c.moveTab = 2;
    EXPECT_EQ(c.getConfigMoves().size(), 6u);

    const std::vector<Menu::Option> menu = c.getModificationOptions();
    // Zero marks the spacer rows; their ids are not checked, only their type below.
    const int ids[] = {-7, 0, -8, -6, 0, -5, -1, -3};
    ASSERT_EQ(menu.size(), 8u);
    for (std::size_t i = 0; i < menu.size(); ++i)
        if (menu[i].type != Menu::Option::Spacer) {
            EXPECT_EQ(menu[i].id, ids[i]);
        }
    EXPECT_EQ(menu[1].type, Menu::Option::Spacer);
    EXPECT_EQ(menu[4].type, Menu::Option::Spacer);

    const int normals = static_cast<int>(g::save.getAnimationsByFilter({MoveCategory::Normal}).size());
    c.moveSlot = Move::Custom00;
    c.categoryIndex = 0;
    // A free slot lists two rows per Normal animation plus six more. The fixed slot below lists
    // two fewer extra rows.
    EXPECT_EQ(c.getAnimationOptions().size(), static_cast<std::size_t>(2 * normals + 6));
    c.moveSlot = Move::Crouch;  // a fixed slot has no REMOVE row
    const int crouches = static_cast<int>(g::save.getAnimationsByFilter({Move::Crouch}).size());
    EXPECT_EQ(c.getAnimationOptions().size(), static_cast<std::size_t>(2 * crouches + 4));
    c.categoryIndex = 50;  // a position outside the categories lists no animation
    // Only the four fixed rows are left once the category matches nothing.
    EXPECT_EQ(c.getAnimationOptions().size(), 4u);

    // A build with no clothes leaves only the spacer and the ADD and BACK rows.
    const std::vector<Menu::Option> clothes = c.getConfigClothes();
    ASSERT_EQ(clothes.size(), 3u);
    EXPECT_EQ(clothes[0].type, Menu::Option::Spacer);
    EXPECT_EQ(*clothes[1].text, "ADD");
    EXPECT_EQ(*clothes[2].text, "BACK");
}

TEST_F(Editor, ColumnsShareTheWindowWidth) {
    struct Case {
        int count, index;
        Rectangle expected;
    };
    // Each column is (1280 - 32 * count) / count wide and starts at 16 + index * (width + 32). For
    // 4 columns that gives 288, and column 3 starts at 16 + 3 * 320 = 976; the height is 720 - 32.
    const Case cases[] = {
        {1, 0, {16, 16, 1248, 688}},  {2, 0, {16, 16, 608, 688}},  {2, 1, {656, 16, 608, 688}},
        {4, 0, {16, 16, 288, 688}},   {4, 3, {976, 16, 288, 688}},
    };
    for (const Case& c : cases) {
        Creator creator = column(c.index, c.count);
        const Rectangle d = creator.getDiv();
        EXPECT_EQ(d.x, c.expected.x) << c.count << " columns, column " << c.index;
        EXPECT_EQ(d.y, c.expected.y);
        EXPECT_EQ(d.w, c.expected.w);
        EXPECT_EQ(d.h, c.expected.h);
    }
}

TEST_F(Editor, PointsBarShowsGainsSavingsAndTheBudget) {
    enum Kind { White, Dark, Green, Red };
    auto classify = [](sf::Color c) {
        if (c == sf::Color(255, 255, 255)) return White;
        if (c == sf::Color(26, 26, 26)) return Dark;
        if (c.r == 0 && c.b == 0 && c.g >= 50 && c.g <= 250) return Green;
        if (c.g == 0 && c.b == 0 && c.r >= 50 && c.r <= 250) return Red;
        // Any colour outside the four kinds fails the test. It is then counted as Dark so the loop
        // can carry on.
        ADD_FAILURE() << "cell of colour " << int(c.r) << "," << int(c.g) << "," << int(c.b);
        return Dark;
    };
    struct Case {
        int oldPoints, newPoints;
        std::vector<Kind> cells;  // the first cells; the rest as the last one
    };
    auto run = [](std::initializer_list<std::pair<int, Kind>> spans) {
        std::vector<Kind> cells;
        for (const auto& span : spans) cells.insert(cells.end(), static_cast<std::size_t>(span.first), span.second);
        return cells;
    };
    // Points kept from the backup are white, gains are green, savings are red and the unused
    // budget is dark. A build over the 30-point budget turns the whole bar red.
    const Case cases[] = {
        {10, 12, run({{10, White}, {2, Green}, {18, Dark}})},
        {12, 10, run({{10, White}, {2, Red}, {18, Dark}})},
        {10, 31, run({{30, Red}})},
        {30, 30, run({{30, White}})},
    };
    const Rectangle area{0, 0, 640, 360};
    for (const Case& c : cases) {
        Creator creator = column();
        // Above 25 points a build takes 7 Supers (28 points) plus Normals for the rest, so 31 is 3
        // Normals and 7 Supers.
        creator.backupConfig = c.oldPoints > 25 ? build(c.oldPoints - 28, 7) : build(c.oldPoints, 0);
        creator.player.config = c.newPoints > 25 ? build(c.newPoints - 28, 7) : build(c.newPoints, 0);
        ASSERT_EQ(creator.backupConfig.calculatePoints(), c.oldPoints);
        ASSERT_EQ(creator.player.config.calculatePoints(), c.newPoints);
        g::video.sf::RenderTarget::clear(sf::Color::Black);
        creator.drawPlayerPoints(area);
        const sf::Image image = capture();
        // These are where the bar lies inside the 640 by 360 area. Cell i is sampled at its
        // centre: cell 0 at 16 + 0.5 * 608 / 30, which is about 26.
        const float x0 = 16, width = 608, y = 312;
        for (int i = 0; i < 30; ++i) {
            const unsigned x = static_cast<unsigned>(x0 + (static_cast<float>(i) + 0.5f) * width / 30);
            // Off the middle row, where the warning text may lie.
            const Kind kind = classify(image.getPixel(x, static_cast<unsigned>(y + 1)));
            EXPECT_EQ(kind, c.cells[static_cast<std::size_t>(i)])
                << "old " << c.oldPoints << ", new " << c.newPoints << ", cell " << i;
        }
    }
}

TEST_F(Editor, BackupsRestoreWhatThePageChanged) {
    // Page 5 "ADD", then page 6 "BACK": the added cloth is gone again.
    Creator c = column();
    c.player.config = build(3, 0);
    const Player::Config original = c.player.config;
    c.page = 5;
    press(c, B);  // "ADD" is the first selectable row
    ASSERT_EQ(c.page, 6);
    ASSERT_EQ(c.player.config.clothes.size(), 1u);
    // On page 6 the store's items come first, and two rows after them is BACK.
    c.clothingCursor = static_cast<int>(g::save.getClothingList().size()) + 2;  // "BACK"
    press(c, B);
    EXPECT_EQ(c.page, 5);
    EXPECT_TRUE(sameBuild(c.player.config, original));

    // Page 2: confirming a row empties its slot; page 3 "BACK" brings it back.
    c.page = 2;
    c.moveTab = 1;
    c.moveCursor = 0;
    // A motion is set so the test can show that confirming clears it and BACK brings it back.
    c.player.config.motions[Move::Custom00] = "236A";
    const Player::Config withMotion = c.player.config;
    press(c, B);
    ASSERT_EQ(c.page, 3);
    EXPECT_EQ(c.moveSlot, Move::Custom00);
    EXPECT_EQ(c.player.config.moves[Move::Custom00], "");
    EXPECT_EQ(c.player.config.motions[Move::Custom00], "");
    const int normals = static_cast<int>(g::save.getAnimationsByFilter({MoveCategory::Normal}).size());
    // In the free slot's list of 2 * normals + 6 rows, this index is BACK.
    c.animationCursor = 2 * normals + 4;  // "BACK"
    press(c, B);
    EXPECT_EQ(c.page, 2);
    EXPECT_TRUE(sameBuild(c.player.config, withMotion));

    // Page 7 backs out to page 6.
    c.player.config.clothes.push_back({"", 1, 2, 3});
    c.clothIndex = 0;
    c.page = 7;
    press(c, D);
    EXPECT_EQ(c.page, 6);
}

TEST_F(Editor, AnAnimationRowThenAMotionFillsTheFreeSlot) {
    Creator c = column();
    c.player.config = build(0, 0);
    c.page = 3;
    // This is a free slot, so page 3's first row, the first Normal animation, goes into it and
    // page 4 then asks for a motion.
    c.moveSlot = Move::Custom00 + 1;
    c.animationCursor = 0;
    const std::vector<std::string> normals = g::save.getAnimationsByFilter({MoveCategory::Normal});
    press(c, B);
    ASSERT_EQ(c.page, 4);
    EXPECT_EQ(c.player.config.moves[Move::Custom00 + 1], normals[0]);
    press(c, Down);
    press(c, Right);
    // F12 frames add nothing to the motion, they only let the entry run out. The 30-frame cap
    // makes an entry that never completes fail instead of hanging.
    for (int i = 0; i < 30 && c.page == 4; ++i) press(c, sf::Keyboard::F12);
    EXPECT_EQ(c.page, 2);
    EXPECT_EQ(c.player.config.motions[Move::Custom00 + 1], "23");

    // A fixed slot takes no motion: page 4 sends it back at once, emptied.
    c.page = 4;
    c.moveSlot = 5;
    c.player.config.motions[5] = "stale";
    press(c, sf::Keyboard::F12);
    EXPECT_EQ(c.page, 2);
    EXPECT_EQ(c.player.config.motions[5], "");
}

TEST_F(Editor, ABuildOverTheBudgetCanNeitherConfirmNorSave) {
    // 31 points is one over the budget and 30 is exactly on it. Only the second may confirm, and
    // only the second writes its slot's file.
    for (int points : {31, 30}) {
        Creator c = column();
        c.player.config = build(points - 28, 7);
        c.saveSlot = 5;
        c.page = 1;
        c.menuCursor = 0;  // "Confirm"
        press(c, B);
        EXPECT_EQ(c.ready, points <= 30);
        EXPECT_EQ(c.playing, points <= 30);
        EXPECT_EQ(played("error"), points > 30 ? 1 : 0);
        // Cleared so the Save step starts from the same state in both passes.
        c.playing = c.ready = false;
        c.menuCursor = 6;  // "Save"
        press(c, B);
        // Save slot 5 writes save/player5.json.
        EXPECT_EQ(fs::exists("save/player5.json"), points <= 30) << points << " points";
        EXPECT_EQ(played("error"), points > 30 ? 1 : 0);
        EXPECT_EQ(c.page, 1);
    }
}

TEST_F(Editor, AFailedSavePlaysError) {
    std::error_code ec;
    // With the save directory gone, saving fails. The error_code overload keeps remove_all from
    // throwing when the directory is already absent.
    fs::remove_all("save", ec);
    Creator c = column();
    c.player.config = build(2, 0);
    c.page = 1;
    c.menuCursor = 6;
    press(c, B);
    EXPECT_EQ(played("error"), 1);
}

TEST_F(Editor, TheTestViewIsLeftByATauntOrAClickInTheColumn) {
    // Mapping 2 has no device: "Test" was started with the mouse.
    Creator c = column(2, 4);
    c.player.config = build(2, 0);
    c.playing = true;
    c.ready = true;
    // Key presses reach nothing through a mapping without a device, so the player neither moves
    // nor leaves the test view.
    for (int i = 0; i < 3; ++i) press(c, sf::Keyboard::F12);
    EXPECT_TRUE(c.playing);
    EXPECT_EQ(c.player.state.position.x, 0);
    frame();
    // With 4 columns, column 0 spans x 16 to 304 and column 2 spans x 656 to 944, so x 10 falls in
    // no column and 700 falls in column 2.
    click(10, 300);  // in column 0, not this one
    c.update();
    EXPECT_TRUE(c.playing);
    frame();
    click(700, 300);
    c.update();
    EXPECT_FALSE(c.playing);
    EXPECT_FALSE(c.ready);

    // Column 0 reads the keyboard, so a single Taunt is enough to leave the view.
    Creator keyboard = column(0, 2);
    keyboard.player.config = build(2, 0);
    keyboard.playing = true;
    press(keyboard, Taunt);
    // The taunt reaches the input history in the frame it is read.
    EXPECT_FALSE(keyboard.playing);
}

TEST_F(Editor, StateOutsideItsListsIsNeverUsedAsAnIndex) {
    Creator c = column();
    c.player.config = build(2, 0);
    // Both a move past the slots and a negative move must draw without indexing the config.
    c.player.state.move = 99;
    c.drawMoveProperties(c.getDiv());
    c.player.state.move = -1;
    c.drawMoveProperties(c.getDiv());
    c.page = 3;
    c.categoryIndex = 50;
    // An out-of-range category is reset to 0 on the first update of page 3.
    press(c, sf::Keyboard::F12);
    EXPECT_EQ(c.categoryIndex, 0);
    c.page = 6;
    c.clothIndex = 7;  // no such cloth
    // Confirming on page 6 with clothIndex past the clothes must not touch a cloth that is not
    // there.
    press(c, B);
    c.page = 7;
    press(c, B);
    EXPECT_EQ(c.page, 5);

    // A move without key frames, highlighted on page 2: the column's move
    // becomes it and nothing divides by its frame count.
    c.player.config.moves[Move::Custom00] = "pts_empty";
    c.page = 2;
    c.moveTab = 1;
    c.moveCursor = 0;
    press(c, sf::Keyboard::F12);
    EXPECT_EQ(c.player.state.move, Move::Custom00);
    // The frame number is (time / 17000000) % count; this large time checks that the division
    // stays in 64-bit arithmetic.
    EXPECT_EQ(CreatorClock::previewFrame(123456789012345678LL, 7), static_cast<int>((123456789012345678LL / 17000000) % 7));
}

TEST_F(Editor, FrameDataShowsAdvantageColoursAndOnlyTheCategoryWithoutAHit) {
    Frame strike = PlayerKit::body(5);
    HitBox hit;
    hit.w = hit.h = 10;
    hit.damage = 7;
    hit.hitStun = 5;    // 5 - 5 steps to the end: +0
    hit.blockStun = 2;  // 2 - 5: -3
    strike.hitBoxes.push_back(hit);
    // The strike frame comes after three plain frames, and its stun values give +0 on hit and -3
    // on block.
    PlayerKit::install(PlayerKit::animation("pts_strike", MoveCategory::Normal, {PlayerKit::body(3), strike}));
    auto coloured = [&](const std::string& move) {
        Creator c = column();
        c.player.config.moves[Move::Custom00] = move;
        c.player.state.move = Move::Custom00;
        g::video.sf::RenderTarget::clear(sf::Color::Black);
        // A zero-size rectangle at (100, 100) puts the text's origin there. The scan below covers
        // the region that follows it.
        c.drawMoveProperties(Rectangle{100, 100, 0, 0});
        const sf::Image image = capture();
        int plus = 0, minus = 0, damage = 0;
        for (unsigned y = 100; y < 260; ++y)
            for (unsigned x = 100; x < 400; ++x) {
                const sf::Color p = image.getPixel(x, y);
                plus += p == sf::Color(152, 150, 255);
                minus += p == sf::Color(255, 162, 156);
                damage += p == sf::Color(255, 0, 0);
            }
        return std::vector<int>{plus, minus, damage};
    };
    const std::vector<int> strikeColours = coloured("pts_strike");
    EXPECT_GT(strikeColours[0], 0) << "+0 on hit";
    EXPECT_GT(strikeColours[1], 0) << "-3 on block";
    EXPECT_GT(strikeColours[2], 0) << "the damage";
    // A move without a hit box shows no advantage or damage colours at all.
    EXPECT_EQ(coloured("pts_normal"), (std::vector<int>{0, 0, 0})) << "a move without a hit box";
}

TEST_F(Editor, AChosenClothingItemKeepsAnOldClothsColourOrGetsARandomOne) {
    PlayerKit::install(PlayerKit::animation("pts_stand", Move::Stand, {PlayerKit::body(5)}));
    // A bare Clothing is enough for the list to offer it by name.
    g::save.clothing["pts_shirt"] = new Clothing();  // the store keeps it until exit
    const int item = [] {
        const std::vector<std::string> items = g::save.getClothingList();
        return static_cast<int>(std::find(items.begin(), items.end(), "pts_shirt") - items.begin());
    }();
    for (bool existing : {true, false}) {
        Creator c = column();
        c.player.config = build(1, 0);
        c.player.config.clothes.push_back({"old", 10, 20, 30});
        if (existing) {
            c.clothIndex = 0;
            // The backup already holds cloth 0, so choosing an item keeps its colour 10, 20, 30.
            c.backupConfig = c.player.config;
        } else {
            c.backupConfig = c.player.config;
            // The backup is taken before this cloth is added, so the new cloth counts as new and
            // gets a random colour.
            c.player.config.clothes.push_back({"", 128, 128, 128});
            c.clothIndex = 1;
        }
        c.page = 6;
        c.clothingCursor = item;
        // The same seed is set twice, so the three values drawn here match the red, green and blue
        // values the column draws in that order.
        std::srand(42);
        const int r = std::rand() % 256, g = std::rand() % 256, b = std::rand() % 256;
        std::srand(42);
        press(c, B);
        ASSERT_EQ(c.page, 7);
        const Player::Config::Cloth& cloth = c.player.config.clothes[static_cast<std::size_t>(c.clothIndex)];
        EXPECT_EQ(cloth.name, "pts_shirt");
        if (existing) {
            EXPECT_EQ(cloth.r, 10);
            EXPECT_EQ(cloth.g, 20);
            EXPECT_EQ(cloth.b, 30);
        } else {
            EXPECT_EQ(cloth.r, r);
            EXPECT_EQ(cloth.g, g);
            EXPECT_EQ(cloth.b, b);
        }
    }
}

TEST_F(Editor, MoveTabsWrapAndBothKeysInOneFrameKeepTheTab) {
    Creator c = column();
    c.player.config = build(1, 0);
    c.page = 2;
    press(c, Left);
    EXPECT_EQ(c.moveTab, 1);
    frame();
    tap(Left);
    tap(Right);
    c.update();
    // Left and Right in one frame cancel each other and leave the tab as it was.
    EXPECT_EQ(c.moveTab, 1);
    press(c, Right);
    EXPECT_EQ(c.moveTab, 0);
}

using SelectScreen = Editor;

TEST_F(SelectScreen, EndsWhenEveryColumnIsReadyInOneFrame) {
    // frame() returns true while the screen runs and false once it ends. result then holds one
    // config per column, in column order.
    CharacterSelect::Screen screen(2);
    screen.columns[0].player.config = build(1, 0);
    screen.columns[1].player.config = build(2, 0);
    screen.columns[1].page = 1;  // on the slot grid the build would be the slot's
    screen.columns[0].playing = screen.columns[0].ready = true;
    frame();
    // A ready column alone does not end the screen while another is still editing.
    EXPECT_TRUE(screen.frame()) << "column 1 is not ready yet";
    screen.columns[1].playing = screen.columns[1].ready = true;
    frame();
    EXPECT_FALSE(screen.frame());
    ASSERT_EQ(screen.result.size(), 2u);
    EXPECT_TRUE(sameBuild(screen.result[0], build(1, 0)));
    EXPECT_TRUE(sameBuild(screen.result[1], build(2, 0)));
}

TEST_F(SelectScreen, AColumnBackingOutEndsItWithNothing) {
    CharacterSelect::Screen screen(2);
    screen.columns[0].playing = screen.columns[0].ready = true;
    frame();
    tap(sf::Keyboard::Numpad6);  // D of mapping 1
    // One column backing out ends the whole screen with an empty result.
    EXPECT_FALSE(screen.frame());
    EXPECT_TRUE(screen.result.empty());
    // A screen with no columns ends on its first frame with nothing.
    CharacterSelect::Screen none(0);
    frame();
    EXPECT_FALSE(none.frame());
    EXPECT_TRUE(none.result.empty());
}
