/*
 * Runs the controller settings screen. Each frame walks the four quadrants and draws either the
 * quadrant's two-column table or its device or button capture widget. The mapping is read from the
 * save every frame and written back right after each capture, so the table shows stored values.
 * Each quadrant's mode and stack in Screen carry what it is editing from one frame to the next.
 */
#include "screens/button_config.h"

#include "engine/button.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "screens/menu.h"
#include "screens/screen_loop.h"

#include <vector>

namespace ButtonConfig {

namespace {

// Rows are label and value pairs for the two-column table. Id -2 marks the controller row, k marks
// button k, -4 marks Back, and empty options pad cells. The count is 4 + 2 per button + 4, so the
// reserve of 26 fits nine buttons.
std::vector<Menu::Option> entries(const Button::Config& mapping) {
    const char* font = "Anton-Regular";
    std::vector<Menu::Option> list;
    list.reserve(26);
    list.emplace_back(-2, "Controller", font);
    list.emplace_back(-2, g::input.controllerName(mapping.index), font);
    list.emplace_back();
    list.emplace_back();
    for (int k = 0; k < Button::Total; ++k) {
        list.emplace_back(k, Button::String[k], font);
        list.emplace_back(k, g::input.buttonName(mapping.index, mapping.button[k]), font);
    }
    list.emplace_back();
    list.emplace_back();
    list.emplace_back(-4, "Back", font);
    list.emplace_back();
    return list;
}

// Bit 0 of i picks the column and bit 1 the row. For example, i = 3 on 1280x720 gives {640, 360,
// 640, 360}.
Rectangle quadrant(int i) {
    const float W = static_cast<float>(g::video.width()), H = static_cast<float>(g::video.height());
    return {W * 0.5f * static_cast<float>(i & 1), H * 0.5f * static_cast<float>(i >> 1), W * 0.5f, H * 0.5f};
}

void store(int slot, const Button::Config& mapping) {
    // The store says on standard error what could not be written.
    if (!g::save.saveButtonConfig(slot, mapping)) Menu::playSound("error");
}

}  // namespace

bool Screen::frame() {
    for (int i = 0; i < 4; ++i) {
        const Rectangle area = quadrant(i);
        Button::Config mapping = g::save.getButtonConfig(i);
        std::deque<int>& s = stack[i];
        if (mode[i] == -1) {
            std::vector<Menu::Option> list = entries(mapping);
            const int result = Menu::Table(list, 2, true, &s.back(), i, area, 30);
            // Backing out of any one quadrant leaves the whole screen.
            if (result == Menu::BackedOut) return false;
            if (result != Menu::Confirmed) continue;
            // The highlight indexes list directly, and both cells of a row carry the same id, so
            // either cell leads to the same action.
            const int id = list[static_cast<std::size_t>(s.back())].id;
            if (id == -4) return false;
            if (id == -2) {
                mode[i] = -2;
                // The pushed 0 is the slot the device capture fills, and the table highlight stays
                // beneath it.
                s.push_back(0);
            } else if (id >= 0 && id < Button::Total) {
                mode[i] = -3;
                // Two entries go above the highlight, the button index and then the capture slot.
                // Mode -3 pops them in reverse order.
                s.push_back(id);
                s.push_back(0);
            }
        } else if (mode[i] == -2) {
            if (Menu::WaitForController(&s.back(), i, area) != Menu::Confirmed) continue;
            mapping.index = s.back();
            // After the pop, s.back() is the table highlight again, so the cursor returns to the
            // row it left.
            s.pop_back();
            store(i, mapping);
            mode[i] = -1;
        } else if (mode[i] == -3) {
            if (Menu::WaitForInput(&s.back(), i, area) != Menu::Confirmed) continue;
            const int code = s.back();
            s.pop_back();
            const int k = s.back();
            s.pop_back();
            // The code is written only for an index within the button range.
            if (k >= 0 && k < Button::Total) mapping.button[k] = code;
            store(i, mapping);
            mode[i] = -1;
        }
    }
    return true;
}

void run() {
    Screen screen;
    runScreen(screen);
}

}  // namespace ButtonConfig
