#pragma once
// Whether there is a display to run on. SFML needs one for the store's
// textures and shaders, its list of video modes and the window itself, and
// ends the program (abort) when none opens, so this is asked first.

#include <string>

// Whether the X display that DISPLAY names opens; when it does not, `why`
// says what is wrong with DISPLAY.
bool displayReachable(std::string* why = nullptr);

// Without a display, ends the program with status 1 after one line saying
// so; otherwise true. Called before the global services are built.
bool requireDisplay();
