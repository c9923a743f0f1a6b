/*
 * Drives the global input interpreter with built events, one frame at a time, and checks its
 * pressed, held and released tables for each device. A frame is prepEvents followed by
 * processEvent calls. prepEvents clears the one-frame pressed and released flags and the wheel
 * delta, while held flags carry over to later frames. Devices 0 to 7 are joysticks, 8 is the
 * keyboard and 9 the mouse. Joystick codes from 32 upwards stand for the two sides of each axis.
 * Events or queries outside the tables must change nothing, and queries about them answer false or
 * an invalid name.
 */
#include "engine/input_interpreter.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

constexpr int Keyboard = InputInterpreter::Keyboard;
constexpr int Mouse = InputInterpreter::Mouse;

// The event is zero-initialised so that the fields the test leaves unset are defined. The code is
// taken as an int so that tests can pass values such as -1.
sf::Event keyEvent(bool down, int code) {
    sf::Event e{};
    e.type = down ? sf::Event::KeyPressed : sf::Event::KeyReleased;
    e.key.code = static_cast<sf::Keyboard::Key>(code);
    return e;
}

sf::Event mouseEvent(bool down, int button) {
    sf::Event e{};
    e.type = down ? sf::Event::MouseButtonPressed : sf::Event::MouseButtonReleased;
    e.mouseButton.button = static_cast<sf::Mouse::Button>(button);
    return e;
}

sf::Event joyButtonEvent(bool down, unsigned joystick, unsigned button) {
    sf::Event e{};
    e.type = down ? sf::Event::JoystickButtonPressed : sf::Event::JoystickButtonReleased;
    e.joystickButton.joystickId = joystick;
    e.joystickButton.button = button;
    return e;
}

sf::Event axisEvent(unsigned joystick, int axis, float position) {
    sf::Event e{};
    e.type = sf::Event::JoystickMoved;
    e.joystickMove.joystickId = joystick;
    e.joystickMove.axis = static_cast<sf::Joystick::Axis>(axis);
    e.joystickMove.position = position;
    return e;
}

class Input : public testing::Test {
protected:
    // g::input is global, so each test starts from a fresh interpreter.
    void SetUp() override { g::input = InputInterpreter{}; }

    // One frame: the reset, then the frame's events.
    void frame(std::vector<sf::Event> events = {}) {
        g::input.prepEvents();
        for (const sf::Event& e : events) g::input.processEvent(e);
    }

    // pressed, held, released as one text, so a table row reads like "phr".
    static std::string flags(int device, int code) {
        std::string s;
        s += g::input.pressed(device, code) ? 'p' : '-';
        s += g::input.held(device, code) ? 'h' : '-';
        s += g::input.released(device, code) ? 'r' : '-';
        return s;
    }
};

TEST_F(Input, KeyAcrossFrames) {
    const int w = sf::Keyboard::W;
    frame({keyEvent(true, w)});
    EXPECT_EQ(flags(Keyboard, w), "ph-");
    // A key press records the key as its device's lastButton and the keyboard as lastController.
    EXPECT_EQ(g::input.controllers[Keyboard].lastButton, w);
    EXPECT_EQ(g::input.lastController, Keyboard);
    frame();
    EXPECT_EQ(flags(Keyboard, w), "-h-");
    frame({keyEvent(false, w)});
    EXPECT_EQ(flags(Keyboard, w), "--r");
    frame();
    EXPECT_EQ(flags(Keyboard, w), "---");
}

TEST_F(Input, PressAndReleaseWithinOneFrame) {
    // A press and a release in the same frame set both flags but leave held off, for all three
    // kinds of device.
    frame({keyEvent(true, 5), keyEvent(false, 5), mouseEvent(true, 1), mouseEvent(false, 1),
           joyButtonEvent(true, 2, 7), joyButtonEvent(false, 2, 7)});
    EXPECT_EQ(flags(Keyboard, 5), "p-r");
    EXPECT_EQ(flags(Mouse, 1), "p-r");
    EXPECT_EQ(flags(2, 7), "p-r");
    EXPECT_EQ(g::input.lastController, 2);
    EXPECT_EQ(g::input.controllers[2].lastButton, 7);
}

TEST_F(Input, MouseNeverBecomesTheLastDevice) {
    frame({keyEvent(true, sf::Keyboard::J)});
    frame({mouseEvent(true, 2)});
    // Mouse presses still set their flags, but they change neither lastController nor the mouse's
    // lastButton.
    EXPECT_EQ(flags(Mouse, 2), "ph-");
    EXPECT_EQ(g::input.lastController, Keyboard);
    EXPECT_EQ(g::input.controllers[Keyboard].lastButton, sf::Keyboard::J);
    EXPECT_EQ(g::input.controllers[Mouse].lastButton, 0);
}

TEST_F(Input, WheelTakesTheLastEventOfTheFrame) {
    sf::Event a{}, b{};
    a.type = b.type = sf::Event::MouseWheelScrolled;
    a.mouseWheelScroll.delta = 2;
    b.mouseWheelScroll.wheel = sf::Mouse::HorizontalWheel;
    b.mouseWheelScroll.delta = -1;
    frame({a, b});
    // The later scroll event, on the horizontal wheel with -1, replaces the earlier delta of 2
    // instead of being added to it.
    EXPECT_EQ(g::input.wheelDelta, -1);
    frame();
    EXPECT_EQ(g::input.wheelDelta, 0);
}

// Each row is one frame of axis positions on joystick 3, axis 1 (codes 34
// for the positive side and 35 for the negative side) and the flags after it.
struct AxisFrame {
    std::vector<float> positions;
    std::string positive;
    std::string negative;
};

// Resets g::input itself so that each call starts from a neutral stick. It then runs one frame per
// row and compares the flags of both sides of the axis.
void runAxisFrames(const std::vector<AxisFrame>& frames) {
    g::input = InputInterpreter{};
    int n = 0;
    for (const AxisFrame& f : frames) {
        SCOPED_TRACE(testing::Message() << "frame " << n++);
        g::input.prepEvents();
        for (float p : f.positions) g::input.processEvent(axisEvent(3, 1, p));
        std::string pos, neg;
        // Axis n has code 32 + 2n for its positive side and the next code for its negative side,
        // so axis 1 gives 34 and 35.
        for (int code : {34, 35}) {
            std::string s;
            s += g::input.pressed(3, code) ? 'p' : '-';
            s += g::input.held(3, code) ? 'h' : '-';
            s += g::input.released(3, code) ? 'r' : '-';
            (code == 34 ? pos : neg) = s;
        }
        EXPECT_EQ(pos, f.positive);
        EXPECT_EQ(neg, f.negative);
    }
}

TEST_F(Input, AxisSidesAtAndBeyondTheThreshold) {
    // The threshold of 50 is exclusive: 50.01 counts as pushed and 50 does not. A jump from +80 to
    // -80 releases one side and presses the other in the same frame.
    runAxisFrames({
        {{80}, "ph-", "---"},
        {{}, "-h-", "---"},
        {{20}, "--r", "---"},
        {{50}, "---", "---"},     // exactly at the threshold: neutral
        {{-50}, "---", "---"},
        {{50.01f}, "ph-", "---"},
        {{-80}, "--r", "ph-"},    // straight across in one event
        {{-100}, "---", "-h-"},
        {{0}, "---", "--r"},
    });
    // The last side pressed, the negative one with code 35, is recorded as the last button.
    EXPECT_EQ(g::input.controllers[3].lastButton, 35);
    EXPECT_EQ(g::input.lastController, 3);
}

TEST_F(Input, AxisKeepsItsFlagsOverSeveralEventsInOneFrame) {
    runAxisFrames({
        // A stick sends many events: a second one beyond the threshold must
        // not take this frame's press away.
        {{60, 80, 100}, "ph-", "---"},
        {{90, 70}, "-h-", "---"},
        // Nor must the next neutral event take this frame's release away.
        {{20, 10, 0}, "--r", "---"},
        {{-70, -90, 5}, "---", "--r"},  // a flick within one frame is a release
    });
}

TEST_F(Input, CodesOutsideTheTablesChangeNothing) {
    frame({keyEvent(true, sf::Keyboard::A)});
    // A snapshot taken after a real key press, so that held flags can be checked as unchanged
    // afterwards.
    const InputInterpreter before = g::input;
    // Keys, mouse buttons and joystick axes arrive as SFML's enumerations,
    // which hold no values outside them (the key Unknown is -1); joystick
    // numbers and buttons are plain numbers.
    frame({keyEvent(true, -1), keyEvent(false, -1),
           joyButtonEvent(true, 8, 0),  // joystick 8 is not the keyboard
           joyButtonEvent(true, 100, 1), joyButtonEvent(true, 0, 256), axisEvent(9, 0, 90)});
    // None of the out-of-range events may take over lastController or the keyboard's lastButton.
    EXPECT_EQ(g::input.lastController, Keyboard);
    EXPECT_EQ(g::input.controllers[Keyboard].lastButton, sf::Keyboard::A);
    // Across every device and code, no pressed or released flag may be set, and each held flag
    // must equal the snapshot.
    for (int device = 0; device < InputInterpreter::DeviceCount; ++device)
        for (int code = 0; code < InputInterpreter::CodeCount; ++code) {
            ASSERT_FALSE(g::input.pressed(device, code)) << device << " " << code;
            ASSERT_EQ(g::input.held(device, code), before.controllers[device].held[code]) << device << " " << code;
            ASSERT_FALSE(g::input.released(device, code)) << device << " " << code;
        }
}

TEST_F(Input, QueriesOutsideTheTablesAreFalse) {
    // Sets held flags at the edges of the tables: code 0 on the keyboard and mouse, and button 255
    // on joystick 0. A query that wrapped around or was clamped onto them would read true.
    frame({keyEvent(true, 0), mouseEvent(true, 0), joyButtonEvent(true, 0, 255)});
    for (auto [device, code] : std::vector<std::pair<int, int>>{
             {-1, 0}, {10, 0}, {8, 256}, {8, -1}, {INT_MIN, 0}, {0, INT_MAX}}) {
        EXPECT_FALSE(g::input.pressed(device, code));
        EXPECT_FALSE(g::input.held(device, code));
        EXPECT_FALSE(g::input.released(device, code));
    }
    // The in-range edge really is held, so the false answers above come from bounds checks.
    EXPECT_TRUE(g::input.held(0, 255));
}

struct NameCase {
    int device;
    int code;
    const char* name;
};

TEST(InputNames, ButtonNames) {
    // Keyboard codes 0 to 107 each have a name and anything else is invalid. Mouse buttons are
    // named mbN, joystick codes below 32 are BN, and codes from 32 alternate between AxisN+ and
    // AxisN-, for example 39 is Axis3-.
    const NameCase cases[] = {
        {8, 0, "A"}, {8, 25, "Z"}, {8, 26, "Num0"}, {8, 35, "Num9"}, {8, 36, "Escape"},
        {8, 48, "Semicolon"}, {8, 51, "Apostrophe"}, {8, 54, "Grave"}, {8, 56, "Hyphen"},
        {8, 58, "Enter"}, {8, 59, "Backspace"}, {8, 74, "Down"}, {8, 75, "Numpad0"},
        {8, 84, "Numpad9"}, {8, 85, "F1"}, {8, 99, "F15"}, {8, 100, "Pause"}, {8, 101, "Tilde"},
        {8, 102, "Dash"}, {8, 103, "BackSpace"}, {8, 104, "BackSlash"}, {8, 105, "SemiColon"},
        {8, 106, "Return"}, {8, 107, "Quote"},
        {8, 108, "<Invalid Button>"}, {8, -1, "<Invalid Button>"}, {8, INT_MIN, "<Invalid Button>"},
        {8, INT_MAX, "<Invalid Button>"},
        {9, 0, "mb0"}, {9, 4, "mb4"},
        {3, 0, "B0"}, {3, 5, "B5"}, {3, 31, "B31"}, {0, 32, "Axis0+"}, {0, 33, "Axis0-"},
        {0, 34, "Axis1+"}, {3, 39, "Axis3-"}, {7, 47, "Axis7-"},
        {10, 0, "<Invalid Button>"}, {-1, 0, "<Invalid Button>"}, {INT_MIN, INT_MIN, "<Invalid Button>"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(g::input.buttonName(c.device, c.code), c.name) << c.device << " " << c.code;
    // Codes from a file may be anything; naming them must not fail.
    EXPECT_FALSE(g::input.buttonName(0, INT_MIN).empty());
    EXPECT_FALSE(g::input.buttonName(0, INT_MAX).empty());
}

TEST(InputNames, ControllerNames) {
    // Only 8 and 9 have fixed names; device numbers outside 0 to 9 report that no controller was
    // found.
    EXPECT_EQ(g::input.controllerName(8), "Keyboard");
    EXPECT_EQ(g::input.controllerName(9), "Mouse");
    EXPECT_EQ(g::input.controllerName(-1), "<No Controller Detected>");
    EXPECT_EQ(g::input.controllerName(10), "<No Controller Detected>");
}

}  // namespace
