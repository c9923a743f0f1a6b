/*
 * Runs a real game as a child process in its own folder, with standard output and error going to
 * files there, and drives it through X. Its window is the top-level one titled with the game's
 * name that was created after the spawn; that window is moved to its place, and its frames are
 * counted from DAMAGE reports. Keys go through the window driver and pointer events through XTest.
 * Screen reads take the root window at the window's origin plus a box. The waits poll through
 * `until`, which also stops once the child has exited. `LobbyServer` starts the lobby on loopback
 * and reads back the port it took.
 */
#include "program_driver.h"

#include "support/child_process.h"
#include "support/match_window_driver.h"

// Before X's headers, whose macros clash with its names.
#include <SFML/Graphics/Image.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ProgramDriver {

namespace {

using Clock = std::chrono::steady_clock;

// Turns fractional seconds into a steady-clock deadline; for example, 1.5 gives now plus 1.5 s.
Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The top-level windows that carry the game's title.
std::vector<unsigned long> gameWindows(Display* d) {
    // Only the root's direct children are searched, and each must have exactly this name; the name
    // strings and the child list are freed with `XFree`.
    std::vector<unsigned long> found;
    ::Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (std::string(name) == "Varnhollow") found.push_back(children[i]);
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// The game's window goes away when it ends, maybe while an event is on its
// way to it: that is no failure of the test.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

void parkPointer(Display* d) {
    // Puts the pointer on the screen's bottom-right pixel; the sync makes the move happen before
    // the function returns.
    XTestFakeMotionEvent(d, -1, DisplayWidth(d, DefaultScreen(d)) - 1, DisplayHeight(d, DefaultScreen(d)) - 1, 0);
    XSync(d, False);
}

// A file that does not exist yet yields an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Program::Program(const std::string& folder_, int x, int y) : folder(folder_) {
    // The handler is process-wide and is set before any request can fail.
    XSetErrorHandler(ignoreErrors);
    display = XOpenDisplay(nullptr);
    if (!display) {
        reason = "no X display";
        return;
    }
    Display* d = static_cast<Display*>(display);
    int damageError = 0;
    // `damageEvent` keeps the extension's event base; `drainDamage` adds `XDamageNotify` to it.
    if (!XDamageQueryExtension(d, &damageEvent, &damageError)) {
        reason = "the X server has no DAMAGE extension to count frames with";
        return;
    }
    // The pointer would lie on a menu row: park it outside the window.
    parkPointer(d);
    // Its window is one made from now on: an id of a window that has just
    // gone (an earlier program's) can come back for the new one.
    const ::Window root = DefaultRootWindow(d);
    // Creation events are subscribed to before the spawn, and the sync makes the selection take
    // effect first, so the new window's creation cannot be missed.
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    pid = ChildProcess::spawn({VH_GAME}, folder + "/err.txt", nullptr, folder, {}, folder + "/out.txt");
    std::vector<unsigned long> made;
    // Drains creation events and, within `Patience` seconds, accepts a titled window only if it
    // was among those created.
    until(
        [&] {
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == CreateNotify && e.xcreatewindow.parent == root) made.push_back(e.xcreatewindow.window);
            }
            for (unsigned long w : gameWindows(d))
                if (std::find(made.begin(), made.end(), w) != made.end()) window = w;
            return window != 0;
        },
        Patience);
    // Creation events stop, so they no longer pile up in the queue.
    XSelectInput(d, root, NoEventMask);
    if (!window) {
        reason = "the game's window did not appear";
        return;
    }
    // NonEmpty reports once when the damaged region goes from empty to non-empty, which is why
    // `drainDamage` must subtract after each read.
    damage = XDamageCreate(d, window, XDamageReportNonEmpty);
    keys = std::make_unique<MatchKit::WindowDriver>(window);
    if (!frames(2)) {
        reason = "the game's window showed no frame";
        return;
    }
    if (!place(x, y)) reason = "the game's window did not move to its place";
}

Program::~Program() {
    if (pid > 0) ChildProcess::wait_exit(pid, 0);
    if (display) XCloseDisplay(static_cast<Display*>(display));
}

bool Program::running() {
    if (pid <= 0) return false;
    int st = 0;
    // A finished child is reaped once; its exit code is kept in `status`, or -1 if it did not exit
    // normally.
    if (waitpid(pid, &st, WNOHANG) != pid) return true;
    status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    pid = -1;
    return false;
}

bool Program::until(const std::function<bool()>& done, double seconds) {
    const auto end = after(seconds);
    for (;;) {
        // After the deadline or an exit, `done` is asked once more, so a success that arrived at
        // the last moment still counts.
        if (done()) return true;
        // What an ended program left behind is all there will be.
        if (!running() || Clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The program set its window at (0, 0) when it made it, before its first
// frame; a move made after that stays.
bool Program::place(int x, int y) {
    Display* d = static_cast<Display*>(display);
    // Up to three tries. Each try waits two frames and then reads the real origin and size, which
    // `pixels` and `screenshot` rely on even if the move fails.
    for (int attempt = 0; attempt < 3; ++attempt) {
        XMoveWindow(d, window, x, y);
        XSync(d, False);
        if (!frames(2)) return false;
        ::Window child;
        XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &originX, &originY, &child);
        XWindowAttributes a;
        if (XGetWindowAttributes(d, window, &a)) {
            width = a.width;
            height = a.height;
        }
        if (originX == x && originY == y) return true;
    }
    return false;
}

// Takes the damage reports already received; each one is at least one frame.
int Program::drainDamage() {
    Display* d = static_cast<Display*>(display);
    int reports = 0;
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        // The damage event type is the extension base plus `XDamageNotify`; other events are
        // dropped.
        if (e.type == damageEvent + XDamageNotify) ++reports;
    }
    // Emptied again, so the next frame is reported anew.
    XDamageSubtract(d, damage, None, None);
    XFlush(d);
    return reports;
}

bool Program::frames(int count, double seconds) {
    if (!display || !damage) return false;
    Display* d = static_cast<Display*>(display);
    // What was drawn before now does not count.
    XSync(d, False);
    drainDamage();
    const auto end = after(seconds);
    int seen = 0;
    while (seen < count) {
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        ::poll(&fd, 1, 20);
        seen += drainDamage();
        if (seen < count && (!running() || Clock::now() > end)) return false;
    }
    return true;
}

void Program::key(const std::string& name, bool down) {
    if (!keys) return;
    keys->key(name, down);
    // Two frames after each key event let the game see the press and the release on separate
    // frames.
    frames(2);
}

void Program::tap(const std::string& name) {
    key(name, true);
    key(name, false);
}

void Program::close() {
    if (keys) keys->close();
}

std::string Program::pixels(Box box) {
    Display* d = static_cast<Display*>(display);
    const int w = box.x1 - box.x0, h = box.y1 - box.y0;
    if (!d || w <= 0 || h <= 0) return "";
    // Reads from the root window, so whatever lies on top of the game window there is what is
    // returned.
    XImage* image = XGetImage(d, DefaultRootWindow(d), originX + box.x0, originY + box.y0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return "";
    std::string bytes;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The low 24 bits are taken as 0xRRGGBB and stored as three bytes; a 640x360 box gives
            // 691200 bytes.
            const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
            bytes += static_cast<char>(p >> 16);
            bytes += static_cast<char>(p >> 8);
            bytes += static_cast<char>(p);
        }
    XDestroyImage(image);
    return bytes;
}

bool Program::click(int x, int y) {
    if (!window) return false;
    Display* d = static_cast<Display*>(display);
    // A 7x7 box around the point counts the pointer as shown only once the picture there changes.
    const Box around{x - 3, y - 3, x + 4, y + 4};
    const std::string before = pixels(around);
    XTestFakeMotionEvent(d, -1, originX + x, originY + y, 0);
    XSync(d, False);
    const bool shown = until([&] { return pixels(around) != before; }, Patience);
    if (shown) {
        // Press and release are each followed by two frames so the game sees them apart; the
        // pointer is parked afterwards so it does not stay over a menu row.
        XTestFakeButtonEvent(d, 1, True, 0);
        XSync(d, False);
        frames(2);
        XTestFakeButtonEvent(d, 1, False, 0);
        XSync(d, False);
        frames(2);
    }
    parkPointer(d);
    frames(1);
    return shown;
}

int Program::count(Box box, unsigned rgb) {
    const std::string bytes = pixels(box);
    int n = 0;
    // `i + 2 < size` skips an incomplete final triple.
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        const unsigned p = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        if (p == rgb) ++n;
    }
    return n;
}

std::string Program::screenshot(const std::string& name) {
    // Uses the size recorded by `place`; an empty read gives an empty path in the failure message.
    const std::string bytes = pixels({0, 0, width, height});
    if (bytes.empty()) return "";
    sf::Image image;
    image.create(static_cast<unsigned>(width), static_cast<unsigned>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x);
            image.setPixel(static_cast<unsigned>(x), static_cast<unsigned>(y),
                           sf::Color(static_cast<sf::Uint8>(bytes[at]), static_cast<sf::Uint8>(bytes[at + 1]),
                                     static_cast<sf::Uint8>(bytes[at + 2])));
        }
    const std::filesystem::path dir = VH_BUILD_DIR "/screenshots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / (name + ".png")).string();
    return image.saveToFile(path) ? path : "";
}

// Succeeds once at least `atLeast` pixels in the box have exactly this colour.
bool Program::waitForColour(Box box, unsigned rgb, int atLeast, double seconds) {
    return until([&] { return count(box, rgb) >= atLeast; }, seconds);
}

bool Program::waitForOutput(const std::string& text, double seconds) {
    return until([&] { return output().find(text) != std::string::npos; }, seconds);
}

std::string Program::output() const { return readAll(folder + "/out.txt"); }

std::string Program::errors() const { return readAll(folder + "/err.txt"); }

int Program::wait(double seconds) {
    if (pid <= 0) return status;
    // `pid` is cleared, so the destructor does not wait again and later calls return the stored
    // status.
    status = ChildProcess::wait_exit(pid, seconds);
    pid = -1;
    return status;
}

LobbyServer::LobbyServer() {
    const std::string log = "lobby.txt";
    // Port 0 lets the system choose a free port; the log goes to `lobby.txt` in the working
    // directory.
    pid = ChildProcess::spawn({VH_LOBBY_SERVER, "--port", "0", "--host", "127.0.0.1"}, log);
    // It says which port it took.
    port_ = ChildProcess::lobbyPortFromLog(log);
}

LobbyServer::~LobbyServer() {
    if (pid <= 0) return;
    // SIGTERM, then a blocking reap so no zombie is left.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace ProgramDriver
