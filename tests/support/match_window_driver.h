#pragma once
// Drives a game window as its user would, with X events sent straight to it
// over a connection of its own (other windows on the same display cannot
// take them). Kept apart from the tests: X's names clash with the game's.

#include <string>

namespace MatchKit {

class WindowDriver {
public:
    // The window's X id, as sf::Window::getSystemHandle gives it.
    explicit WindowDriver(unsigned long window);
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    bool ok() const { return display != nullptr; }
    // A key by its X name ("d", "u", "Return").
    void key(const std::string& name, bool down);
    void tap(const std::string& name);
    // What a window manager sends when the user closes the window.
    void close();

    static void pause(int milliseconds);

private:
    unsigned long window;
    void* display;
    unsigned long time = 1000;
};

}  // namespace MatchKit
