#pragma once
// The settings hub: the way to the video settings and the controller
// settings.

namespace Options {

struct Hub {
    int hover = 0;
    // One frame of the hub after the window's events were taken and the
    // window cleared: false when the hub is left (that frame is not shown).
    bool frame();
};

void run();

}  // namespace Options
