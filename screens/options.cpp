/*
 * Shows the settings hub as a one-column menu of Video Settings, Controller Settings, a blank row
 * and Back. Confirming an entry runs that settings screen until it is left, inside the current
 * frame, and the hub then carries on. Backing out or choosing Back leaves the hub.
 */
#include "screens/options.h"

#include "engine/video.h"
#include "screens/button_config.h"
#include "screens/menu.h"
#include "screens/screen_loop.h"
#include "screens/video_config.h"

#include <vector>

namespace Options {

bool Hub::frame() {
    std::vector<Menu::Option> entries;
    entries.emplace_back(0, "Video Settings", "Anton-Regular");
    entries.emplace_back(1, "Controller Settings", "Anton-Regular");
    entries.emplace_back();
    entries.emplace_back(3, "Back", "Anton-Regular");
    const float W = static_cast<float>(g::video.width()), H = static_cast<float>(g::video.height());
    const int result = Menu::Table(entries, 1, true, &hover, 0, Rectangle{0, 0, W, H}, 30);
    if (result == Menu::BackedOut) return false;
    if (result == Menu::Confirmed) {
        // The hovered entry's id picks the action, not its position, so the blank row can sit
        // between the choices and Back.
        switch (entries[static_cast<std::size_t>(hover)].id) {
        case 0: VideoConfig::run(); break;
        case 1: ButtonConfig::run(); break;
        case 3: return false;
        default: break;
        }
    }
    return true;
}

void run() {
    Hub hub;
    runScreen(hub);
}

}  // namespace Options
