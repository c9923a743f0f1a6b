#pragma once
// The real program, run in a folder of its own and played through its
// window: keys and the close request sent to its window, clicks with the
// display's pointer, pixels read from the screen and frames counted as the
// window shows them. Every wait is for something the program shows or
// writes, bounded generously: CI runs on two loaded cores and under
// sanitizers. Kept apart from the tests: X's names clash with the game's.
//
// The pointer is parked in the screen's bottom-right corner between clicks:
// a window placed over that corner would read it as pointing at its menus.
// Windows must not overlap either, or the one below shows no frames.

#include "support/child_process.h"

#include <functional>
#include <memory>
#include <string>

namespace MatchKit {
class WindowDriver;
}

namespace ProgramDriver {

// The upper bound of one wait, in seconds.
constexpr double Patience = ChildProcess::Patience;

// Colours every screen shows, as 0xRRGGBB.
constexpr unsigned Yellow = 0xFFFF00;  // the highlighted menu entry and its outline
constexpr unsigned Sky = 0x9ED7F0;     // behind the character slots and the preview

// A box of window pixels: the left and top edges inside, the right and
// bottom ones outside.
struct Box {
    int x0, y0, x1, y1;
};

class Program {
public:
    // Starts the game in `folder` (the working folder by default), its
    // standard output and error going to out.txt and err.txt there; waits
    // for its window's first frames and moves the window's top-left corner
    // to screen pixel (x, y).
    explicit Program(const std::string& folder = ".", int x = 0, int y = 0);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return window != 0 && reason.empty(); }
    const std::string& directory() const { return folder; }
    const std::string& error() const { return reason; }

    // Waits until the window has shown `count` more frames; false when it
    // did not within the bound (the program ended, or stopped drawing).
    bool frames(int count, double seconds = Patience);
    // Key names as X names them ("j", "Down", "KP_1"). Each change is
    // followed by two frames, so that it has a frame of its own.
    void key(const std::string& key, bool down);
    void tap(const std::string& key);
    void close();
    // A left click at window pixel (x, y) with the display's pointer: the
    // button goes down once the window shows the pointer over that point
    // (the pixels around it change, as a hovered button or entry does), each
    // change has frames of its own, and the pointer is parked again. False
    // when the window never showed the pointer there (nothing is clicked).
    bool click(int x, int y);

    // The box's pixels, three bytes (red, green, blue) each, row by row.
    std::string pixels(Box box);
    // How many pixels of the box are this colour.
    int count(Box box, unsigned rgb);
    // The window's picture as a PNG in the build folder's screenshots, for
    // a failure to show: its path, or "" when it could not be written.
    std::string screenshot(const std::string& name);
    // Waits until at least `atLeast` pixels of the box are this colour.
    bool waitForColour(Box box, unsigned rgb, int atLeast, double seconds = Patience);
    // Waits until the program has written `text` to its standard output.
    bool waitForOutput(const std::string& text, double seconds = Patience);
    // What the program wrote to its standard output and error so far.
    std::string output() const;
    std::string errors() const;
    // Waits up to `seconds` for the program to end: its exit status, or -1
    // (killed by a signal, or overran and then killed).
    int wait(double seconds);
    // False once the program has ended.
    bool running();

private:
    std::string folder;
    int pid = -1;
    int status = -1;
    unsigned long window = 0;
    unsigned long damage = 0;
    int damageEvent = 0;
    int originX = 0, originY = 0;
    void* display = nullptr;
    std::unique_ptr<MatchKit::WindowDriver> keys;
    std::string reason;
    int width = 0, height = 0;

    bool until(const std::function<bool()>& done, double seconds);
    bool place(int x, int y);
    int drainDamage();
};

// Our lobby server on a free loopback port, for as long as this lives.
class LobbyServer {
public:
    LobbyServer();
    ~LobbyServer();
    LobbyServer(const LobbyServer&) = delete;
    LobbyServer& operator=(const LobbyServer&) = delete;
    // 0 when it did not start.
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int pid = -1;
    int port_ = 0;
};

}  // namespace ProgramDriver
