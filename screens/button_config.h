#pragma once
// The controller settings: four quadrants, one per controller mapping, each
// choosing its device and binding its nine buttons by pressing them. Every
// capture is saved at once.

#include <deque>

namespace ButtonConfig {

struct Screen {
    // Per quadrant: -1 its table, -2 waiting for a device, -3 for a button.
    int mode[4] = {-1, -1, -1, -1};
    // The last element is what the quadrant's widget edits: the table's
    // highlight, or the value being captured on top of it.
    std::deque<int> stack[4] = {{0}, {0}, {0}, {0}};

    // One frame after the window's events were taken and the window cleared:
    // false when the screen is left (that frame is not shown).
    bool frame();
};

void run();

}  // namespace ButtonConfig
