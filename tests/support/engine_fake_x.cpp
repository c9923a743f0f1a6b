/*
 * Sends input to the test's X server through libX11 and libXtst, which the constructor opens at
 * run time and resolves into the file-wide function table. The constructor stops at the first
 * missing library, function, display or XTEST extension. It then leaves display null and the cause
 * in reason, so every later action returns at once without doing anything. Each action ends with
 * sync, so the server has handled the event before the call returns.
 */
#include "engine_fake_x.h"

#include <X11/Xlib.h>

#include <dlfcn.h>

namespace {

struct Api {
    Display* (*openDisplay)(const char*);
    int (*closeDisplay)(Display*);
    int (*sync)(Display*, Bool);
    KeySym (*stringToKeysym)(const char*);
    KeyCode (*keysymToKeycode)(Display*, KeySym);
    Atom (*internAtom)(Display*, const char*, Bool);
    Status (*sendEvent)(Display*, Window, Bool, long, XEvent*);
    int (*setInputFocus)(Display*, Window, int, Time);
    int (*fakeKey)(Display*, unsigned, Bool, unsigned long);
    int (*fakeButton)(Display*, unsigned, Bool, unsigned long);
    int (*fakeMotion)(Display*, int, int, int, unsigned long);
    Bool (*queryExtension)(Display*, int*, int*, int*, int*);
};

// Shared by all FakeX objects and filled by each constructor that gets as far as the lookups.
Api api;

// Casts the looked-up symbol to the pointer type of `out`; false when the name is not found.
template <typename F>
bool load(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

}  // namespace

FakeX::FakeX() {
    x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!x11 || !xtst) {
        reason = "libX11 or libXtst is missing";
        return;
    }
    // The chain stops at the first name not found, and any failure leaves the object unusable.
    bool all = load(x11, "XOpenDisplay", api.openDisplay) && load(x11, "XCloseDisplay", api.closeDisplay) &&
               load(x11, "XSync", api.sync) && load(x11, "XStringToKeysym", api.stringToKeysym) &&
               load(x11, "XKeysymToKeycode", api.keysymToKeycode) && load(x11, "XInternAtom", api.internAtom) &&
               load(x11, "XSendEvent", api.sendEvent) && load(x11, "XSetInputFocus", api.setInputFocus) &&
               load(xtst, "XTestFakeKeyEvent", api.fakeKey) && load(xtst, "XTestFakeButtonEvent", api.fakeButton) &&
               load(xtst, "XTestFakeMotionEvent", api.fakeMotion) &&
               load(xtst, "XTestQueryExtension", api.queryExtension);
    if (!all) {
        reason = "an X function is missing";
        return;
    }
    Display* d = api.openDisplay(nullptr);
    if (!d) {
        reason = "no X display";
        return;
    }
    // Only whether XTEST exists matters; the opcode and event numbers it reports are ignored.
    int a, b, c, e;
    if (!api.queryExtension(d, &a, &b, &c, &e)) {
        api.closeDisplay(d);
        reason = "the X server has no XTEST";
        return;
    }
    // Set last, so ok() is true only when every check above passed.
    display = d;
}

FakeX::~FakeX() {
    if (display) api.closeDisplay(static_cast<Display*>(display));
    // The libraries stay loaded: SFML uses libX11 too.
}

void FakeX::movePointer(int x, int y) {
    if (!display) return;
    // Screen 0 and no delay: the pointer jumps to (x, y) on the first screen right away.
    api.fakeMotion(static_cast<Display*>(display), 0, x, y, 0);
    sync();
}

void FakeX::button(unsigned b, bool down) {
    if (!display) return;
    api.fakeButton(static_cast<Display*>(display), b, down ? True : False, 0);
    sync();
}

void FakeX::key(const char* keysymName, bool down) {
    if (!display) return;
    Display* d = static_cast<Display*>(display);
    // A keysym with no key in the server's keyboard map gives keycode 0, and the event is dropped.
    KeyCode code = api.keysymToKeycode(d, api.stringToKeysym(keysymName));
    if (code == 0) return;
    api.fakeKey(d, code, down ? True : False, 0);
    sync();
}

void FakeX::focus(unsigned long window) {
    if (!display) return;
    // RevertToParent: if the window later becomes unviewable, focus passes to its parent.
    api.setInputFocus(static_cast<Display*>(display), window, RevertToParent, CurrentTime);
    sync();
}

void FakeX::requestClose(unsigned long window) {
    if (!display) return;
    Display* d = static_cast<Display*>(display);
    // A zeroed WM_PROTOCOLS client message with WM_DELETE_WINDOW in its first data word, the form
    // of a window manager's close request; all other fields stay empty.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = api.internAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(api.internAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    api.sendEvent(d, window, False, NoEventMask, &event);
    sync();
}

void FakeX::sync() {
    // Blocks until the server has processed every request sent so far; False keeps events already
    // queued.
    if (display) api.sync(static_cast<Display*>(display), False);
}
