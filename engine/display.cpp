// Apart from the other engine files: Xlib's names (Screen, None, Status...)
// clash with the game's and SFML's.
#include "engine/display.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

bool requireDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        std::fprintf(stderr, "Varnhollow needs a display: DISPLAY is not set\n");
        std::exit(1);
    }
    // Kept open for the whole run: an X server that resets when its last
    // client leaves (Xvfb does) could otherwise be resetting just as SFML
    // opens its own connection, which would then fail.
    static ::Display* kept = XOpenDisplay(name);
    if (!kept) {
        std::fprintf(stderr, "Varnhollow needs a display: DISPLAY is \"%s\", which does not open\n", name);
        std::exit(1);
    }
    return true;
}
