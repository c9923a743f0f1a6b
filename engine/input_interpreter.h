#pragma once
// Turns window events into per-device button states: pressed this frame,
// held, released this frame. Devices 0..7 are joysticks, 8 the keyboard and
// 9 the mouse; every device has the codes 0..255. A joystick axis a gives the
// codes 32 + 2a (positive side) and 33 + 2a (negative side).

#include "engine/math.h"

#include <SFML/Window/Event.hpp>

#include <string>

class InputInterpreter {
public:
    static constexpr int DeviceCount = 10;
    static constexpr int CodeCount = 256;
    static constexpr int Keyboard = 8;
    static constexpr int Mouse = 9;

    struct Controller {
        int lastButton;
        bool pressed[CodeCount];
        bool held[CodeCount];
        bool released[CodeCount];
    };

    Controller controllers[DeviceCount];
    int lastController;
    Vector2 mousePosition;
    Vector2 mouseMovement;
    float wheelDelta;
    // Frames begun (by prepEvents): an immediate-mode widget can tell that
    // it was not shown in the frame before, so it opens anew.
    unsigned long frames = 0;

    void prepEvents();
    void processEvent(const sf::Event& event);
    void pollEvents();

    bool pressed(int device, int code) const;
    bool held(int device, int code) const;
    bool released(int device, int code) const;

    std::string controllerName(int device) const;
    std::string buttonName(int device, int code) const;
};

namespace g {
extern InputInterpreter input;
}
