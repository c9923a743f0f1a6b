// The kit's input widgets fed real window events between frames.
#include "engine/input_interpreter.h"
#include "engine/video.h"
#include "screen_kit.h"
#include "screens/menu.h"

#include <string>
#include <vector>

using namespace ScreenKit;

namespace {

// One frame of a motion entry: keys going down (+) or up (-).
struct Step {
    std::vector<std::pair<sf::Keyboard::Key, bool>> keys;
    int idle = 0;  // frames without any event after this one
};

std::pair<sf::Keyboard::Key, bool> down(sf::Keyboard::Key k) { return {k, true}; }
std::pair<sf::Keyboard::Key, bool> up(sf::Keyboard::Key k) { return {k, false}; }

}  // namespace

using MenuMotion = Window;

TEST_F(MenuMotion, RecordsNumpadGroupsAndCompletesTwentyFramesAfterTheLastPress) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string motion;
        int completesAt;  // frame number (0 = first) that returns 0
    };
    const Rectangle area{0, 0, 400, 300};
    const Case cases[] = {
        {"quarter circle", {{{down(Down)}}, {{down(Right)}}, {{up(Down)}}, {{down(A)}}}, "236A", 3 + 20},
        {"let go before the end", {{{down(Down)}}, {{down(Right)}}, {{up(Down)}}, {{down(A)}}, {{up(Right)}}},
         "236A5", 3 + 20},
        {"chord", {{{down(Down), down(A), down(B)}}}, "2A+B", 20},
        {"direction and button", {{{down(Right), down(C)}}}, "6C", 20},
        {"opposites cancel", {{{down(Left)}}, {{down(Right)}}}, "45", 1 + 20},
        {"diagonal", {{{down(Up)}}, {{down(Left)}}}, "87", 1 + 20},
        {"taunt restarts the countdown", {{{down(Down)}, 9}, {{down(Taunt)}}}, "2", 10 + 20},
    };
    for (const Case& c : cases) {
        // Every key up and the countdown run out, as after an earlier entry.
        for (sf::Keyboard::Key k : {Up, Down, Left, Right, A, B, C, D, Taunt}) key(k, false);
        Menu::motionData[0] = 0;
        std::string motion;
        int frameNumber = 0, completed = -1;
        auto run = [&](const std::vector<std::pair<sf::Keyboard::Key, bool>>& keys) {
            frame();
            for (const auto& k : keys) key(k.first, k.second);
            const int result = Menu::Motion(&motion, 0, area);
            EXPECT_NE(result, Menu::BackedOut);
            if (result == Menu::Confirmed && completed < 0) completed = frameNumber;
            ++frameNumber;
        };
        for (const Step& s : c.steps) {
            run(s.keys);
            for (int i = 0; i < s.idle; ++i) run({});
        }
        while (frameNumber < 60) run({});
        EXPECT_EQ(motion, c.motion) << c.name;
        EXPECT_EQ(completed, c.completesAt) << c.name;
    }
}

TEST_F(MenuMotion, ADirectionHeldFromBeforeTheEntryIsNotAMotion) {
    const Rectangle area{0, 0, 400, 300};
    std::string first;
    frame();
    key(Right, true);
    Menu::Motion(&first, 0, area);
    for (int i = 0; i < 40; ++i) {
        frame();
        Menu::Motion(&first, 0, area);
    }
    ASSERT_EQ(first, "6");

    // The next entry opens with Right still held, and Right is let go.
    std::string motion;
    frame();
    EXPECT_EQ(Menu::Motion(&motion, 0, area), Menu::Open);
    frame();
    key(Right, false);
    EXPECT_EQ(Menu::Motion(&motion, 0, area), Menu::Open);
    for (int i = 0; i < 30; ++i) {
        frame();
        EXPECT_EQ(Menu::Motion(&motion, 0, area), Menu::Open) << "completed without a press of its own";
    }
    EXPECT_EQ(motion, "");
    frame();
    key(Down, true);
    Menu::Motion(&motion, 0, area);
    int frames = 0;
    for (;;) {
        frame();
        ++frames;
        if (Menu::Motion(&motion, 0, area) == Menu::Confirmed) break;
        ASSERT_LT(frames, 100);
    }
    EXPECT_EQ(motion, "2");
    EXPECT_EQ(frames, 20);
}

// A press of the entry's own that adds nothing (Taunt) still starts it: a
// direction held from before and let go after it is part of the motion.
TEST_F(MenuMotion, TauntStartsTheEntrySoALaterReleaseCounts) {
    const Rectangle area{0, 0, 400, 300};
    std::string motion;
    frame();
    key(Right, true);  // held before the entry opens
    frame();
    EXPECT_EQ(Menu::Motion(&motion, 0, area), Menu::Open);
    frame();
    key(Taunt, true);
    EXPECT_EQ(Menu::Motion(&motion, 0, area), Menu::Open);
    frame();
    key(Right, false);
    int frames = 1, completed = -1;
    for (; frames < 60 && completed < 0; ++frames) {
        if (Menu::Motion(&motion, 0, area) == Menu::Confirmed) completed = frames;
        frame();
    }
    EXPECT_EQ(motion, "5");
    EXPECT_EQ(completed, 20) << "frames after the Taunt press";

    // An entry left unfinished (a frame without it) opens anew next time and
    // forgets, again, the keys held when it opens.
    std::string left;
    frame();
    key(Taunt, false);
    key(Taunt, true);
    Menu::Motion(&left, 0, area);
    frame();
    key(Left, true);  // on a page without the entry
    frame();
    EXPECT_EQ(Menu::Motion(&left, 0, area), Menu::Open);
    frame();
    key(Left, false);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(Menu::Motion(&left, 0, area), Menu::Open);
        frame();
    }
    EXPECT_EQ(left, "");
}

using MenuPrompts = Window;

TEST_F(MenuPrompts, WaitForControllerTakesAKeyboardOrJoystickButNeverTheMouse) {
    const Rectangle area{0, 0, 400, 300};
    int device = -5;
    frame();
    click(10, 10);
    EXPECT_EQ(Menu::WaitForController(&device, 3, area), Menu::Open);
    frame();
    EXPECT_EQ(Menu::WaitForController(&device, 3, area), Menu::Open);
    EXPECT_EQ(device, -5);

    frame();
    sf::Event e{};
    e.type = sf::Event::JoystickButtonPressed;
    e.joystickButton.joystickId = 2;
    e.joystickButton.button = 5;
    g::input.processEvent(e);
    EXPECT_EQ(Menu::WaitForController(&device, 3, area), Menu::Confirmed);
    EXPECT_EQ(device, 2);

    frame();
    key(sf::Keyboard::K, true);
    EXPECT_EQ(Menu::WaitForController(&device, 3, area), Menu::Confirmed);
    EXPECT_EQ(device, InputInterpreter::Keyboard);
}

TEST_F(MenuPrompts, WaitForInputListensToTheUsersDeviceOnly) {
    const Rectangle area{0, 0, 400, 300};
    int code = -5;
    frame();
    key(sf::Keyboard::K, true);
    EXPECT_EQ(Menu::WaitForInput(&code, 0, area), Menu::Confirmed);
    EXPECT_EQ(code, sf::Keyboard::K);
    // Mapping 3 has no device: nothing answers it.
    code = -5;
    for (int i = 0; i < 3; ++i) {
        frame();
        key(sf::Keyboard::L, true);
        click(5, 5);
        EXPECT_EQ(Menu::WaitForInput(&code, 3, area), Menu::Open);
    }
    EXPECT_EQ(code, -5);
}

using MenuColorPicker = Window;

TEST_F(MenuColorPicker, DragsAndStepsChannelsWithinTheirRange) {
    const Rectangle area{100, 100, 510, 200};
    sf::Color colour(10, 20, 30, 255);
    Menu::colorSelect[0] = 0;
    // Dragging at the right end of the red bar, then at its left end.
    frame();
    click(610, 110);
    EXPECT_EQ(Menu::ColorPicker(&colour, 0, area), Menu::Open);
    EXPECT_EQ(colour.r, 255);
    frame(100, 110);
    Menu::ColorPicker(&colour, 0, area);
    EXPECT_EQ(colour.r, 0);
    // Halfway along the green bar (y 164..194).
    frame(355, 170);
    Menu::ColorPicker(&colour, 0, area);
    EXPECT_EQ(colour.g, 127);
    g::input.processEvent([] {
        sf::Event e{};
        e.type = sf::Event::MouseButtonReleased;
        e.mouseButton.button = sf::Mouse::Left;
        return e;
    }());

    // Right held on a channel at 255 keeps it there; Left lowers it by one a frame.
    colour.r = 254;
    frame();
    key(Right, true);
    for (int i = 0; i < 3; ++i) {
        Menu::ColorPicker(&colour, 0, area);
        frame();
    }
    EXPECT_EQ(colour.r, 255);
    key(Right, false);
    key(Left, true);
    Menu::ColorPicker(&colour, 0, area);
    EXPECT_EQ(colour.r, 254);
    key(Left, false);

    // Up from the red row wraps to blue.
    frame();
    tap(Up);
    Menu::ColorPicker(&colour, 0, area);
    EXPECT_EQ(Menu::colorSelect[0], 2);
    frame();
    tap(B);
    EXPECT_EQ(Menu::ColorPicker(&colour, 0, area), Menu::Confirmed);
    frame();
    tap(D);
    EXPECT_EQ(Menu::ColorPicker(&colour, 0, area), Menu::BackedOut);

    // A bar without width divides by nothing and leaves the colour as it is.
    const sf::Color before = colour;
    frame();
    click(100, 110);
    Menu::ColorPicker(&colour, 0, Rectangle{100, 100, 0, 200});
    EXPECT_EQ(colour, before);
}

using MenuKeyboard = Window;

TEST_F(MenuKeyboard, TypesDeletesAndLeaves) {
    const Rectangle area{0, 0, 1000, 300};
    std::string text;
    auto confirmKey = [&](int index) {
        Menu::keyboardData[0] = index;
        frame();
        tap(B);
        return Menu::Text(&text, 0, area);
    };
    EXPECT_EQ(confirmKey(19), Menu::Open);  // "Delete" on an empty text
    EXPECT_EQ(text, "");
    EXPECT_EQ(confirmKey(0), Menu::Open);   // "Q"
    EXPECT_EQ(confirmKey(28), Menu::Open);  // "Space"
    EXPECT_EQ(text, "Q ");
    EXPECT_EQ(confirmKey(19), Menu::Open);
    EXPECT_EQ(text, "Q");
    EXPECT_EQ(confirmKey(29), Menu::Confirmed);  // "Enter"
    EXPECT_EQ(text, "Q");
    frame();
    tap(D);
    EXPECT_EQ(Menu::Text(&text, 0, area), Menu::Open);
    EXPECT_EQ(confirmKey(30), Menu::BackedOut);  // "Cancel"
}
