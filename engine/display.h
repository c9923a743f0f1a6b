#pragma once
// Whether there is a display to run on. SFML needs one for the store's
// textures and shaders, its list of video modes and the window itself, and
// ends the program (abort) when none opens, so this is asked first.

// Without a display (DISPLAY unset, or naming one that does not open), ends
// the program with status 1 after one line saying so; otherwise true.
// Called before the global services are built.
bool requireDisplay();
