// Apart from the other engine files: Xlib's names (Screen, None, Status...)
// clash with the game's and SFML's.
#include "engine/display.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

bool displayReachable(std::string* why) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        if (why) *why = "DISPLAY is not set";
        return false;
    }
    // Kept open for the whole run once it opened: an X server that resets
    // when its last client leaves (Xvfb does) would otherwise be resetting
    // while SFML opens its own connection, which then fails.
    static ::Display* kept = nullptr;
    if (kept) return true;
    kept = XOpenDisplay(name);
    if (!kept) {
        if (why) *why = std::string("DISPLAY is \"") + name + "\", which does not open";
        return false;
    }
    return true;
}

bool requireDisplay() {
    std::string why;
    if (displayReachable(&why)) return true;
    std::fprintf(stderr, "Varnhollow needs a display: %s\n", why.c_str());
    std::exit(1);
}
