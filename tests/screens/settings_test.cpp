// The settings hub, the controller screen and the video settings, frame by
// frame on a real window, with the files they write read back.
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "screen_kit.h"
#include "screens/button_config.h"
#include "screens/options.h"
#include "screens/video_config.h"
#include "support/store_fixtures.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace ScreenKit;
namespace fs = std::filesystem;

namespace {

// The depth defaults to 32, so two modes differ only where a case asks for 24 bits.
sf::VideoMode mode(unsigned w, unsigned h, unsigned bits = 32) { return sf::VideoMode(w, h, bits); }

// Sizes are compared as "WxH" strings, so a failure prints both numbers at once.
std::string size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

TEST(VideoRules, ResolutionStepsOverTheListOfSizes) {
    const std::vector<sf::VideoMode> list = {mode(1920, 1080), mode(1600, 900), mode(1280, 720)};
    // Colour depths give each size twice, spread through the list.
    const std::vector<sf::VideoMode> depths = {mode(1920, 1080), mode(1280, 720), mode(1920, 1080, 24),
                                               mode(1280, 720, 24)};
    struct Case {
        const char* name;
        const std::vector<sf::VideoMode>* modes;
        int w, h;
        bool left, right;
        std::string expected;
    };
    const std::vector<sf::VideoMode> none;
    // Each case starts from c.w x c.h, applies one step, and expects the size given. A size not in
    // the list jumps to the list's first entry, while an empty list leaves the size alone.
    const Case cases[] = {
        {"first mode, nothing pressed", &list, 1920, 1080, false, false, "1920x1080"},
        {"right from the first goes to the last", &list, 1920, 1080, false, true, "1280x720"},
        {"left goes to the next smaller", &list, 1920, 1080, true, false, "1600x900"},
        {"left from the last wraps", &list, 1280, 720, true, false, "1920x1080"},
        {"both cancel", &list, 1600, 900, true, true, "1600x900"},
        {"a size not in the list becomes the first", &list, 1000, 500, false, false, "1920x1080"},
        {"left over a size listed twice", &depths, 1920, 1080, true, false, "1280x720"},
        {"left from the smallest of the depths", &depths, 1280, 720, true, false, "1920x1080"},
        {"right over a size listed twice", &depths, 1280, 720, false, true, "1920x1080"},
        {"an empty list leaves the size", &none, 1000, 500, true, false, "1000x500"},
    };
    for (const Case& c : cases) {
        // stepResolution writes through the pointers, so each case steps its own copy of the
        // starting size.
        int w = c.w, h = c.h;
        VideoConfig::stepResolution(*c.modes, c.left, c.right, &w, &h);
        EXPECT_EQ(size(w, h), c.expected) << c.name;
    }
    // Left, frame after frame, visits every size of the spread list.
    int w = 1920, h = 1080;
    // From 1920x1080, the first Left is expected to give 1280x720, and the second one wraps back.
    // Both 24-bit entries are passed over, so the loop covers the two distinct sizes in two steps.
    VideoConfig::stepResolution(depths, true, false, &w, &h);
    VideoConfig::stepResolution(depths, true, false, &w, &h);
    EXPECT_EQ(size(w, h), "1920x1080");
}

TEST(VideoRules, DisplayModeWrapsAndUnknownModesAreNeverLookedUp) {
    EXPECT_EQ(VideoConfig::stepDisplayMode(0, true, false), 2);
    EXPECT_EQ(VideoConfig::stepDisplayMode(2, false, true), 0);
    EXPECT_EQ(VideoConfig::stepDisplayMode(1, true, true), 1);
    // Out-of-range modes are expected to come back as 0 (for 7) or 2 (for -9) without any lookup.
    // Stepping right from the largest int must give 0.
    EXPECT_EQ(VideoConfig::stepDisplayMode(7, false, false), 0);
    EXPECT_EQ(VideoConfig::stepDisplayMode(-9, false, false), 2);
    EXPECT_EQ(VideoConfig::stepDisplayMode(2147483647, false, true), 0);
    EXPECT_EQ(VideoConfig::displayModeName(2), "Borderless");
    EXPECT_EQ(VideoConfig::displayModeName(3), "?");
    EXPECT_EQ(VideoConfig::displayModeName(-1), "?");
}

using ControllerScreen = Window;

TEST_F(ControllerScreen, ACaptureIsSavedAtOnceWithTheExactBytes) {
    ButtonConfig::Screen screen;
    frame();
    // tap() only presses B. The release comes two frames later, so the capture is shown not to
    // take a release.
    tap(B);  // confirm the "Controller" row of quadrant 0
    ASSERT_TRUE(screen.frame());
    // -2 is the mode this screen enters after the "Controller" row is confirmed, and it waits
    // there for the next press.
    ASSERT_EQ(screen.mode[0], -2);
    frame();
    key(B, false);
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screen.mode[0], -2) << "a release is no capture";
    frame();
    tap(sf::Keyboard::K);
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screen.mode[0], -1);
    // The file must already hold these exact bytes after the capturing frame, with no further
    // frame or save step.
    EXPECT_EQ(StoreFixtures::readFile("save/input0.json"),
              R"({"A":20,"B":9,"C":8,"D":14,"Down":18,"Left":0,"Right":3,"Taunt":48,"Up":22,"index":8})");
    EXPECT_EQ(screen.stack[0].size(), 1u);
    EXPECT_EQ(screen.stack[0].back(), 0) << "the table comes back on the confirmed row";

    // Bind "A" (row 3, id 4): down from "Controller" lands on "Up", then four rows on.
    for (int i = 0; i < 5; ++i) {
        frame();
        tap(Down);
        screen.frame();
    }
    // Five Downs from the "Controller" row are expected to leave 2*(2+4) = 12 on top of the stack.
    EXPECT_EQ(screen.stack[0].back(), 2 * (2 + 4));
    frame();
    tap(B);
    screen.frame();
    // Confirming a button row gives mode -3, a wait for that one button, unlike the -2 of the
    // controller row.
    ASSERT_EQ(screen.mode[0], -3);
    frame();
    tap(sf::Keyboard::P);
    screen.frame();
    EXPECT_EQ(screen.mode[0], -1);
    EXPECT_EQ(g::save.getButtonConfig(0).button[4], sf::Keyboard::P);
    EXPECT_EQ(screen.stack[0].back(), 12);

    // Down from "Taunt" lands on "Back", which leaves the screen.
    for (int i = 0; i < 5; ++i) {
        frame();
        tap(Down);
        screen.frame();
    }
    // Five more Downs past the button rows give 24, the "Back" row, and confirming it makes
    // frame() return false.
    EXPECT_EQ(screen.stack[0].back(), 24);
    frame();
    tap(B);
    EXPECT_FALSE(screen.frame());
}

TEST_F(ControllerScreen, BackingOutOfOneQuadrantDropsTheOthersWaits) {
    // Quadrant 3 on the keyboard waits for its "A"; quadrant 0 backs out (O)
    // in the same frame: quadrant 3 is not handled and captures nothing.
    Button::Config keyboard = g::save.getButtonConfig(1);
    // Quadrant 3 gets mapping 1's keyboard config, so a keyboard press can reach its capture.
    ASSERT_TRUE(g::save.saveButtonConfig(3, keyboard));
    const std::string before = StoreFixtures::readFile("save/input3.json");
    ButtonConfig::Screen screen;
    // The wait for "A" is set up directly in the screen's fields rather than reached through
    // menus.
    screen.mode[3] = -3;
    screen.stack[3] = {0, 4, 0};
    frame();
    tap(D);
    EXPECT_FALSE(screen.frame());
    EXPECT_EQ(g::save.getButtonConfig(3).button[4], keyboard.button[4]);
    // The file must match its bytes from before, so the back-out in the same frame wrote nothing
    // for quadrant 3.
    EXPECT_EQ(StoreFixtures::readFile("save/input3.json"), before);

    // Without the back-out a press is captured.
    key(D, false);
    ButtonConfig::Screen waiting;
    waiting.mode[3] = -3;
    waiting.stack[3] = {0, 4, 0};
    frame();
    tap(sf::Keyboard::K);
    ASSERT_TRUE(waiting.frame());
    EXPECT_EQ(g::save.getButtonConfig(3).button[4], sf::Keyboard::K);
}

TEST_F(ControllerScreen, AFailedSavePlaysError) {
    std::error_code ec;
    // With the save folder gone, the capture's write cannot succeed. The screen is expected to
    // stay open, play "error" once and leave the wait anyway.
    fs::remove_all("save", ec);  // a write into a missing folder fails
    ButtonConfig::Screen screen;
    screen.mode[0] = -2;
    screen.stack[0] = {0, 0};
    frame();
    tap(sf::Keyboard::K);
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(played("error"), 1);
    EXPECT_EQ(screen.mode[0], -1);
}

using VideoScreen = Window;

TEST_F(VideoScreen, StepsInMemoryAppliesOnApplyAndBackWritesNothing) {
    const std::vector<sf::VideoMode> modes = sf::VideoMode::getFullscreenModes();
    ASSERT_FALSE(modes.empty());
    // 1000x500 is chosen not to be a display mode, so the first frame must replace it with the
    // display's first fullscreen mode.
    g::save.width = 1000;  // not a mode of the display
    g::save.height = 500;
    g::save.displayMode = 0;
    g::save.vsync = false;
    VideoConfig::Screen screen;
    frame();
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(size(g::save.width, g::save.height), size(static_cast<int>(modes[0].width), static_cast<int>(modes[0].height)));
    // Display Mode: Left on Window gives Borderless. V-Sync: both keys switch once.
    frame();
    tap(Down);
    screen.frame();
    frame();
    tap(Left);
    screen.frame();
    EXPECT_EQ(g::save.displayMode, 2);
    frame();
    tap(Down);
    screen.frame();
    frame();
    // Left and Right in one frame still switch V-Sync only once: false becomes true, rather than
    // cancelling as they do for resolution.
    tap(Left);
    tap(Right);
    screen.frame();
    EXPECT_TRUE(g::save.vsync);
    // Back (down twice, past the spacer row) writes nothing.
    frame();
    tap(Down);
    screen.frame();
    frame();
    tap(Down);
    screen.frame();
    // Two Downs from V-Sync reach hover 10, skipping the spacer row between.
    EXPECT_EQ(screen.hover, 10);
    frame();
    tap(B);
    EXPECT_FALSE(screen.frame());
    EXPECT_FALSE(fs::exists("save/video.json"));
    // Only Apply writes or restores, so the Borderless choice stays in g::save after Back.
    EXPECT_EQ(g::save.displayMode, 2) << "leaving restores nothing";

    // Apply writes the file and recreates the window.
    g::save.displayMode = 0;
    g::save.width = 800;
    g::save.height = 600;
    VideoConfig::Screen again;
    // Hover 6 is the Apply row. The written file carries the vsync value left true above, together
    // with the new size and mode.
    again.hover = 6;
    frame();
    tap(B);
    EXPECT_TRUE(again.frame());
    EXPECT_EQ(StoreFixtures::readFile("save/video.json"),
              R"({"displayMode":0,"height":600,"vsync":true,"width":800})");
    EXPECT_TRUE(g::video.isOpen());
    // Apply rebuilds the window, so its size follows the 800x600 just set.
    EXPECT_EQ(g::video.getSize(), sf::Vector2u(800, 600));
}

TEST_F(VideoScreen, AFailedApplyPlaysError) {
    std::error_code ec;
    fs::remove_all("save", ec);
    VideoConfig::Screen screen;
    screen.hover = 6;
    frame();
    tap(B);
    // A failed Apply keeps the screen open (frame() stays true) and plays "error" exactly once.
    EXPECT_TRUE(screen.frame());
    EXPECT_EQ(played("error"), 1);
}

using SettingsHub = Window;

TEST_F(SettingsHub, BackAndBackingOutLeave) {
    Options::Hub hub;
    frame();
    // With nothing pressed, the hub stays open.
    EXPECT_TRUE(hub.frame());
    frame();
    tap(Down);
    hub.frame();
    frame();
    tap(Down);
    hub.frame();
    EXPECT_EQ(hub.hover, 3) << "the spacer row is skipped";
    frame();
    tap(B);
    EXPECT_FALSE(hub.frame());
    // A fresh hub is used, so the back-out (D) is tested from the starting row and not from
    // "Back".
    Options::Hub other;
    frame();
    tap(D);
    EXPECT_FALSE(other.frame());
}
