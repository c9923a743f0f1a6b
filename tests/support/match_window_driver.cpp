/*
 * Sends X events straight to one window over a display connection the constructor opens and the
 * destructor closes; without a connection every call does nothing. key builds a synthetic key
 * event with its own rising timestamp. tap wraps a press and a release in 40 ms pauses, and close
 * sends the window manager's delete request.
 */
#include "match_window_driver.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace MatchKit {

WindowDriver::WindowDriver(unsigned long w) : window(w), display(XOpenDisplay(nullptr)) {}

WindowDriver::~WindowDriver() {
    if (display) XCloseDisplay(static_cast<Display*>(display));
}

void WindowDriver::key(const std::string& name, bool down) {
    if (!display) return;
    Display* d = static_cast<Display*>(display);
    XEvent e{};
    e.xkey.type = down ? KeyPress : KeyRelease;
    e.xkey.display = d;
    e.xkey.window = window;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.time = ++time;  // distinct times, so no press is taken for key repeat
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
    // Sent only to this window, for press or release listeners; XFlush writes the request out
    // without waiting for the server as XSync would.
    XSendEvent(d, window, True, down ? KeyPressMask : KeyReleaseMask, &e);
    XFlush(d);
}

void WindowDriver::tap(const std::string& name) {
    key(name, true);
    pause(40);
    key(name, false);
    pause(40);
}

// The same WM_PROTOCOLS and WM_DELETE_WINDOW client message a window manager sends for a close.
void WindowDriver::close() {
    if (!display) return;
    Display* d = static_cast<Display*>(display);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
}

void WindowDriver::pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace MatchKit
