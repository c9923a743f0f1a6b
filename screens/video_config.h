#pragma once
// The video settings: window size, display mode and vertical sync, stepped
// in memory with Left and Right of controller mapping 0; "Apply" saves them
// and recreates the window, "Back" leaves without writing.

#include "screens/menu.h"

#include <SFML/Window/VideoMode.hpp>

#include <string>
#include <vector>

namespace VideoConfig {

// The size the Resolution row shows after one frame with Left and/or Right
// pressed, over a list of full-screen modes (largest first). Sizes listed
// more than once (one per colour depth) count once; a size not in the list
// becomes the list's first; an empty list leaves the size as it is.
void stepResolution(const std::vector<sf::VideoMode>& modes, bool left, bool right, int* width, int* height);
// The display mode after one frame on its row, always 0..2.
int stepDisplayMode(int mode, bool left, bool right);
// The label of a display mode; one outside 0..2 is never looked up.
std::string displayModeName(int mode);

struct Screen {
    Menu::Mapping keys;
    int hover = 0;
    Screen();
    // One frame after the window's events were taken and the window cleared:
    // false when the screen is left (that frame is not shown).
    bool frame();
};

void run();

}  // namespace VideoConfig
