#pragma once
// The loop every menu screen runs: the window's events, a cleared window, one
// frame of the screen, the window shown; until the window closes or the
// screen's frame says it is left (that last frame is not shown).

#include "engine/input_interpreter.h"
#include "engine/video.h"

template <class Screen>
void runScreen(Screen& screen) {
    while (g::video.isOpen()) {
        g::input.pollEvents();
        g::video.clear();
        if (!screen.frame()) return;
        g::video.display();
    }
}
