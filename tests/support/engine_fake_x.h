#pragma once
// Real X input for window tests: pointer moves, key and button presses made
// through the XTEST extension, and the window manager's close request, all
// sent to the test's X server. libX11 and libXtst are opened at run time so
// that only the tests that use them need them.

#include <string>

class FakeX {
public:
    FakeX();
    ~FakeX();
    FakeX(const FakeX&) = delete;
    FakeX& operator=(const FakeX&) = delete;

    // False (with the reason in error()) when the display or XTEST is missing.
    bool ok() const { return display != nullptr; }
    const std::string& error() const { return reason; }

    void movePointer(int x, int y);
    void button(unsigned button, bool down);   // 1 left, 2 middle, 3 right
    void key(const char* keysymName, bool down);  // "a", "Return", ...
    void focus(unsigned long window);
    // What a window manager sends when the user closes the window.
    void requestClose(unsigned long window);
    void sync();

private:
    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    std::string reason;
};
