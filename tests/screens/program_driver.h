#pragma once
// The real program, run in the test's folder and played through its window:
// keys and the close request sent to its window, pixels read from the
// screen. Kept apart from the tests: X's names clash with the game's.

#include <string>
#include <vector>

namespace ProgramDriver {

class Program {
public:
    // Starts the game in the working folder; waits for its window.
    Program();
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
    // Waits up to `seconds` for the program to end: its exit status, or -1.
    int wait(double seconds);
    // The screen's pixel (0xRRGGBB) at window pixel (x, y).
    unsigned pixel(int x, int y);
    // How many pixels of the box are this colour.
    int count(int x0, int y0, int x1, int y1, unsigned rgb);

private:
    int pid = -1;
    unsigned long window = 0;
    void* display = nullptr;
    unsigned long time = 1000;
    std::string reason;
};

void pause(int milliseconds);

}  // namespace ProgramDriver
