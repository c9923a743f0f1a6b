#include "engine/input_interpreter.h"

#include "engine/video.h"
#include "platform/imgui_sfml.h"

#include <imgui.h>

#include <SFML/Window/Joystick.hpp>
#include <SFML/Window/Mouse.hpp>

#include <cstring>

namespace {

// Display names of the keyboard codes. 101..107 are names that SFML keeps as
// aliases of other keys; here they have codes of their own, which only a
// mapping file can hold.
constexpr const char* keysToString[] = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "Num0", "Num1", "Num2", "Num3", "Num4", "Num5", "Num6", "Num7", "Num8", "Num9",
    "Escape", "LControl", "LShift", "LAlt", "LSystem", "RControl", "RShift", "RAlt", "RSystem", "Menu",
    "LBracket", "RBracket", "Semicolon", "Comma", "Period", "Apostrophe", "Slash", "Backslash", "Grave",
    "Equal", "Hyphen", "Space", "Enter", "Backspace", "Tab", "PageUp", "PageDown", "End", "Home",
    "Insert", "Delete", "Add", "Subtract", "Multiply", "Divide", "Left", "Right", "Up", "Down",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15",
    "Pause",
    "Tilde", "Dash", "BackSpace", "BackSlash", "SemiColon", "Return", "Quote",
};
constexpr int keyNameCount = static_cast<int>(sizeof(keysToString) / sizeof(keysToString[0]));
static_assert(keyNameCount == 108, "one name per keyboard code 0..107");

constexpr const char* invalidButton = "<Invalid Button>";
constexpr float axisThreshold = 50.0f;
constexpr int joystickCount = 8;
constexpr int axisCount = 8;

bool codeInRange(int code) { return code >= 0 && code < InputInterpreter::CodeCount; }

// A key, mouse button or joystick button went down.
void press(InputInterpreter::Controller& c, int code) {
    c.pressed[code] = true;
    c.held[code] = true;
}

void release(InputInterpreter::Controller& c, int code) {
    c.released[code] = true;
    c.held[code] = false;
}

// A joystick sends many axis events per frame. A side that is already down
// stays as it is (its pressed flag of this frame survives a second event
// beyond the threshold), and a side that is already up keeps the released
// flag it got earlier in the frame. A side that goes up loses this frame's
// press: a flick within one frame reads as a release only.
bool axisSideDown(InputInterpreter::Controller& c, int code) {
    if (c.held[code]) return false;
    c.pressed[code] = true;
    c.held[code] = true;
    c.released[code] = false;
    return true;
}

void axisSideUp(InputInterpreter::Controller& c, int code) {
    if (!c.held[code]) return;
    c.released[code] = true;
    c.pressed[code] = false;
    c.held[code] = false;
}

// Applies one event. With presses off (the GUI wants the keyboard or mouse)
// only the parts that let go of something are applied, and the close event,
// so no key stays held into the next screen and the window can always close.
void apply(InputInterpreter& in, const sf::Event& event, bool presses) {
    switch (event.type) {
    case sf::Event::Closed:
        g::video.close();
        break;
    case sf::Event::KeyPressed: {
        int k = event.key.code;
        if (!presses || !codeInRange(k)) break;
        press(in.controllers[InputInterpreter::Keyboard], k);
        in.controllers[InputInterpreter::Keyboard].lastButton = k;
        in.lastController = InputInterpreter::Keyboard;
        break;
    }
    case sf::Event::KeyReleased: {
        int k = event.key.code;
        if (codeInRange(k)) release(in.controllers[InputInterpreter::Keyboard], k);
        break;
    }
    case sf::Event::MouseWheelScrolled:
        if (presses) in.wheelDelta = event.mouseWheelScroll.delta;
        break;
    case sf::Event::MouseButtonPressed: {
        int b = event.mouseButton.button;
        if (presses && codeInRange(b)) press(in.controllers[InputInterpreter::Mouse], b);
        break;
    }
    case sf::Event::MouseButtonReleased: {
        int b = event.mouseButton.button;
        if (codeInRange(b)) release(in.controllers[InputInterpreter::Mouse], b);
        break;
    }
    case sf::Event::JoystickButtonPressed: {
        unsigned j = event.joystickButton.joystickId;
        unsigned b = event.joystickButton.button;
        if (!presses || j >= joystickCount || b >= InputInterpreter::CodeCount) break;
        press(in.controllers[j], static_cast<int>(b));
        in.controllers[j].lastButton = static_cast<int>(b);
        in.lastController = static_cast<int>(j);
        break;
    }
    case sf::Event::JoystickButtonReleased: {
        unsigned j = event.joystickButton.joystickId;
        unsigned b = event.joystickButton.button;
        if (j >= joystickCount || b >= InputInterpreter::CodeCount) break;
        release(in.controllers[j], static_cast<int>(b));
        break;
    }
    case sf::Event::JoystickMoved: {
        unsigned j = event.joystickMove.joystickId;
        int a = static_cast<int>(event.joystickMove.axis);
        if (j >= joystickCount || a < 0 || a >= axisCount) break;
        InputInterpreter::Controller& c = in.controllers[j];
        int positive = 32 + 2 * a;
        int negative = 33 + 2 * a;
        float p = event.joystickMove.position;
        int down = -1;
        if (p > axisThreshold) {
            axisSideUp(c, negative);
            down = positive;
        } else if (p < -axisThreshold) {
            axisSideUp(c, positive);
            down = negative;
        } else {
            axisSideUp(c, positive);
            axisSideUp(c, negative);
        }
        if (down >= 0 && presses && axisSideDown(c, down)) {
            c.lastButton = down;
            in.lastController = static_cast<int>(j);
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace

void InputInterpreter::prepEvents() {
    ++frames;
    for (Controller& c : controllers) {
        std::memset(c.pressed, 0, sizeof(c.pressed));
        std::memset(c.released, 0, sizeof(c.released));
    }
    wheelDelta = 0;
    // Before the window opens there is no position to ask for.
    Vector2 current = mousePosition;
    if (g::video.isOpen()) {
        sf::Vector2i p = sf::Mouse::getPosition(g::video);
        current = Vector2(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    mouseMovement = current - mousePosition;
    mousePosition = current;
}

void InputInterpreter::processEvent(const sf::Event& event) { apply(*this, event, true); }

void InputInterpreter::pollEvents() {
    prepEvents();
    sf::Event event;
    while (g::video.pollEvent(event)) {
        bool presses = true;
        if (g::video.guiStarted()) {
            ImGui::SFML::ProcessEvent(event);
            const ImGuiIO& io = ImGui::GetIO();
            presses = !io.WantCaptureKeyboard && !io.WantCaptureMouse;
        }
        apply(*this, event, presses);
    }
}

bool InputInterpreter::pressed(int device, int code) const {
    if (device < 0 || device >= DeviceCount || !codeInRange(code)) return false;
    return controllers[device].pressed[code];
}

bool InputInterpreter::held(int device, int code) const {
    if (device < 0 || device >= DeviceCount || !codeInRange(code)) return false;
    return controllers[device].held[code];
}

bool InputInterpreter::released(int device, int code) const {
    if (device < 0 || device >= DeviceCount || !codeInRange(code)) return false;
    return controllers[device].released[code];
}

std::string InputInterpreter::controllerName(int device) const {
    if (device == Keyboard) return "Keyboard";
    if (device == Mouse) return "Mouse";
    if (device >= 0 && device < joystickCount)
        return sf::Joystick::getIdentification(static_cast<unsigned>(device)).name.toAnsiString();
    return "<No Controller Detected>";
}

std::string InputInterpreter::buttonName(int device, int code) const {
    if (device == Keyboard) return code >= 0 && code < keyNameCount ? keysToString[code] : invalidButton;
    if (device == Mouse) return "mb" + std::to_string(code);
    if (device >= 0 && device < joystickCount) {
        if (code >= 0 && code < 32) return "B" + std::to_string(code);
        // In 64 bits so that a code read from a file cannot overflow.
        long long offset = static_cast<long long>(code) - 32;
        return "Axis" + std::to_string(offset / 2) + (offset % 2 == 0 ? "+" : "-");
    }
    return invalidButton;
}
