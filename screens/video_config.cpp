/*
 * Edits the video settings held in g::save through a two-column menu where each row pairs a label
 * with its current value. On the frames where the menu reports no result, Left and Right on the
 * hovered row step that value in memory through stepResolution, stepDisplayMode or the V-Sync
 * toggle. Apply writes the settings and recreates the window, and Back or backing out leaves
 * without writing. Screen::frame runs once per pass of runScreen, which shows the frame only while
 * frame returns true.
 */
#include "screens/video_config.h"

#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "screens/menu.h"
#include "screens/screen_loop.h"

namespace VideoConfig {

void stepResolution(const std::vector<sf::VideoMode>& modes, bool left, bool right, int* width, int* height) {
    std::vector<sf::Vector2u> sizes;
    for (const sf::VideoMode& mode : modes) {
        const sf::Vector2u size(mode.width, mode.height);
        bool listed = false;
        for (const sf::Vector2u& s : sizes) listed = listed || s == size;
        if (!listed) sizes.push_back(size);
    }
    if (sizes.empty()) return;
    const int n = static_cast<int>(sizes.size());
    // A size not found keeps index 0, which makes stepping start from the list's first size. For
    // example, with three sizes and Right pressed, index 0 wraps to 2.
    int index = 0;
    for (int i = 0; i < n; ++i) {
        if (static_cast<int>(sizes[i].x) == *width && static_cast<int>(sizes[i].y) == *height) {
            index = i;
            break;
        }
    }
    // Right goes toward the larger sizes at the front of the list.
    if (right && !left) index = index == 0 ? n - 1 : index - 1;
    else if (left && !right) index = index == n - 1 ? 0 : index + 1;
    *width = static_cast<int>(sizes[index].x);
    *height = static_cast<int>(sizes[index].y);
}

int stepDisplayMode(int mode, bool left, bool right) {
    // Stepped in 64 bits: a hand-edited file may hold any int.
    long long next = static_cast<long long>(mode) + (right ? 1 : 0) - (left ? 1 : 0);
    // Worked cases: mode 0 with Left gives -1 and wraps to 2, and mode 2 with Right gives 3 and
    // wraps to 0. A saved 7 with nothing pressed also lands on 0.
    if (next < 0) return 2;
    if (next >= 3) return 0;
    return static_cast<int>(next);
}

std::string displayModeName(int mode) {
    if (mode < 0 || mode >= DisplayMode::Total) return "?";
    return DisplayMode::String[mode];
}

Screen::Screen() : keys(0) {}

bool Screen::frame() {
    const char* font = "Anton-Regular";
    std::vector<Menu::Option> entries;
    entries.reserve(12);
    entries.emplace_back(0, "Resolution", font);
    entries.emplace_back(0, std::to_string(g::save.width) + "x" + std::to_string(g::save.height), font);
    entries.emplace_back(1, "Display Mode", font);
    entries.emplace_back(1, displayModeName(g::save.displayMode), font);
    entries.emplace_back(2, "V-Sync", font);
    entries.emplace_back(2, g::save.vsync ? " On" : "Off", font);
    entries.emplace_back(3, "Apply", font);
    entries.emplace_back();
    entries.emplace_back();
    entries.emplace_back();
    entries.emplace_back(5, "Back", font);
    entries.emplace_back();

    const float W = static_cast<float>(g::video.width()), H = static_cast<float>(g::video.height());
    const int result = Menu::Table(entries, 2, true, &hover, 0, Rectangle{0, 0, W, H}, 30);
    // Both cells of a row carry the same id, so either column edits the same setting.
    const int id = entries[static_cast<std::size_t>(hover)].id;
    if (result == Menu::BackedOut) return false;
    if (result == Menu::Confirmed) {
        if (id == 5) return false;
        if (id == 3) {
            // The store writes the line on standard error.
            if (!g::save.saveVideoConfig()) Menu::playSound("error");
            // The window is recreated whether or not the save succeeded. A failed save only adds
            // the error sound.
            g::video.reload();
        }
        return true;
    }
    // With both directions pressed, resolution and display mode stay as they are, while V-Sync
    // still toggles once.
    const bool right = keys.pressed(Button::Right);
    const bool left = keys.pressed(Button::Left);
    switch (id) {
    case 0: stepResolution(sf::VideoMode::getFullscreenModes(), left, right, &g::save.width, &g::save.height); break;
    case 1: g::save.displayMode = stepDisplayMode(g::save.displayMode, left, right); break;
    case 2:
        if (right || left) g::save.vsync = !g::save.vsync;
        break;
    default: break;
    }
    return true;
}

void run() {
    Screen screen;
    runScreen(screen);
}

}  // namespace VideoConfig
