#include "program_driver.h"

#include "support/child_process.h"
#include "support/match_window_driver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace ProgramDriver {

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

namespace {

// The top-level windows that carry the game's title.
std::vector<unsigned long> gameWindows(Display* d) {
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

}  // namespace

namespace {

void parkPointer(Display* d) {
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, DisplayWidth(d, 0) - 1, DisplayHeight(d, 0) - 1);
    XSync(d, False);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Program::Program(const std::string& folder_) : folder(folder_) {
    XSetErrorHandler(ignoreErrors);
    display = XOpenDisplay(nullptr);
    if (!display) {
        reason = "no X display";
        return;
    }
    Display* d = static_cast<Display*>(display);
    // The pointer would lie on a menu row: park it outside the window.
    parkPointer(d);
    const std::vector<unsigned long> earlier = gameWindows(d);
    pid = ChildProcess::spawn({VH_GAME}, folder + "/err.txt", nullptr, folder, {}, folder + "/out.txt");
    for (int i = 0; i < 300 && !window; ++i) {
        pause(50);
        for (unsigned long w : gameWindows(d))
            if (std::find(earlier.begin(), earlier.end(), w) == earlier.end()) window = w;
    }
    if (!window) {
        reason = "the game's window did not appear";
        return;
    }
    keys = std::make_unique<MatchKit::WindowDriver>(window);
    pause(500);  // the first frames
}

Program::~Program() {
    if (pid > 0) ChildProcess::wait_exit(pid, 0);
    if (display) XCloseDisplay(static_cast<Display*>(display));
}

void Program::key(const std::string& name, bool down, int pauseMilliseconds) {
    if (!keys) return;
    keys->key(name, down);
    pause(pauseMilliseconds);
}

void Program::tap(const std::string& name) {
    key(name, true);
    key(name, false);
}

void Program::close() {
    if (keys) keys->close();
}

void Program::click(int x, int y) {
    if (!window) return;
    Display* d = static_cast<Display*>(display);
    XTestFakeMotionEvent(d, 0, x, y, 0);
    XSync(d, False);
    pause(200);
    XTestFakeButtonEvent(d, 1, True, 0);
    XSync(d, False);
    pause(120);
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
    pause(200);
    parkPointer(d);
}

std::string Program::output() const { return readAll(folder + "/out.txt"); }

int Program::wait(double seconds) {
    if (pid <= 0) return -1;
    const int status = ChildProcess::wait_exit(pid, seconds);
    pid = -1;
    return status;
}

int Program::count(int x0, int y0, int x1, int y1, unsigned rgb) {
    Display* d = static_cast<Display*>(display);
    XImage* image = XGetImage(d, DefaultRootWindow(d), x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!image) return 0;
    int n = 0;
    for (int y = 0; y < y1 - y0; ++y)
        for (int x = 0; x < x1 - x0; ++x)
            if ((XGetPixel(image, x, y) & 0xFFFFFF) == rgb) ++n;
    XDestroyImage(image);
    return n;
}

LobbyServer::LobbyServer() {
    const std::string log = "lobby.txt";
    pid = ChildProcess::spawn({VH_LOBBY_SERVER, "--port", "0", "--host", "127.0.0.1"}, log);
    // It says which port it took.
    port_ = ChildProcess::lobbyPortFromLog(log);
}

LobbyServer::~LobbyServer() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace ProgramDriver
