#pragma once
// The real program, run in the test's folder and played through its window:
// keys and the close request sent to its window, pixels read from the
// screen. Kept apart from the tests: X's names clash with the game's.

#include <memory>
#include <string>
#include <vector>

namespace MatchKit {
class WindowDriver;
}

namespace ProgramDriver {

class Program {
public:
    // Starts the game in `folder` (the working folder by default), its
    // standard output and error going to out.txt and err.txt there; waits
    // for its window.
    explicit Program(const std::string& folder = ".");
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return window != 0; }
    const std::string& error() const { return reason; }

    // Key names as X names them ("j", "Down", "KP_1"). Each event is
    // followed by a pause of some frames, so that it has a frame of its own.
    void tap(const std::string& key);
    void key(const std::string& key, bool down, int pauseMilliseconds = 120);
    void close();
    // A left click at window pixel (x, y) with the display's pointer, which
    // is then parked outside the window again.
    void click(int x, int y);
    // What the program wrote to its standard output so far.
    std::string output() const;
    // Waits up to `seconds` for the program to end: its exit status, or -1
    // (killed by a signal, or overran and then killed).
    int wait(double seconds);
    // How many pixels of the box are this colour.
    int count(int x0, int y0, int x1, int y1, unsigned rgb);

private:
    std::string folder;
    int pid = -1;
    unsigned long window = 0;
    void* display = nullptr;
    std::unique_ptr<MatchKit::WindowDriver> keys;
    std::string reason;
};

void pause(int milliseconds);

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
