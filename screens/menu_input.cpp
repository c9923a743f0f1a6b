// The kit's input widgets: motion entry, the device and button prompts, the
// colour picker and the on-screen keyboard.
#include "engine/button.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "screens/menu.h"

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Vertex.hpp>

#include <algorithm>
#include <string>

namespace Menu {

namespace {

const sf::Color BarColour(128, 128, 128, 255);

// Whether the user's motion entry has seen a press of its own, and the frame
// it was last shown in. An entry opens when the last one completed, or when
// the widget was not shown in the frame before.
bool motionStarted[4] = {};
unsigned long motionShown[4] = {};

// A grey strip 30 high across the top of the area.
void drawBar(Rectangle area) {
    sf::RectangleShape bar(sf::Vector2f(area.w, 30));
    bar.setPosition(area.x, area.y);
    bar.setFillColor(BarColour);
    g::video.draw(bar);
}

void prompt(Rectangle area) {
    drawBar(area);
    renderText("Press any button...", "Anton-Regular", sf::Color::Black, Rectangle{area.x, area.y, area.w, 30}, 0);
}

}  // namespace

// Builds a motion string across frames: each frame appends a direction digit and any letters
// pressed, and the entry confirms once it holds something and 20 frames pass without a press.
int Motion(std::string* motion, int user, Rectangle area) {
    const int u = userSlot(user);
    const Mapping keys(u);

    const Rectangle bar{area.x, area.y, area.w, 30};
    drawBar(area);
    if (motion->empty()) renderText("Input Motion...", "Anton-Regular", sf::Color::Black, bar, 0);
    else renderText(*motion, "fight", sf::Color::White, bar, 0);

    const unsigned long frame = g::input.frames;
    // A frame that is neither this one nor the one after the last showing means the widget was
    // away, so the entry starts over.
    if (frame != motionShown[u] && frame != motionShown[u] + 1) motionStarted[u] = false;
    motionShown[u] = frame;
    bool anyPress = false;
    for (int b = Button::Up; b <= Button::Taunt; ++b)
        if (keys.pressed(b)) anyPress = true;
    if (anyPress) motionStarted[u] = true;

    // What happens before the entry's first press (a direction still held
    // from the page before, let go) is not part of the motion; from that
    // press on (Taunt too) everything is.
    if (motionStarted[u]) {
        Player scratch;
        scratch.controller = u;
        // A scratch player on this mapping, only to read its input and ask getSOCD for the
        // direction.
        scratch.state.inputHistory[0] = scratch.readInput();
        bool direction = false;
        for (int b = Button::Up; b <= Button::Right; ++b)
            if (keys.pressed(b) || keys.released(b)) direction = true;
        std::string added;
        if (direction) {
            const Vector2 socd = scratch.getSOCD(0);
            // For x 1 and y 0 this gives '6'; for x -1 and y 1 it gives '7'.
            added += static_cast<char>('5' + static_cast<int>(socd.x) + 3 * static_cast<int>(socd.y));
        }
        bool letter = false;
        static const char Letters[] = {'A', 'B', 'C', 'D'};
        for (int b = Button::A; b <= Button::D; ++b) {
            if (!keys.pressed(b)) continue;
            // Letters pressed in one frame join with '+' after the digit: A and C with a digit of
            // 6 give "6A+C".
            if (letter) added += '+';
            added += Letters[b - Button::A];
            letter = true;
        }
        *motion += added;
    }

    // Each press restarts the 20-frame countdown; the call on the 20th frame after the last press
    // confirms.
    if (anyPress) motionData[u] = 20;
    else motionData[u] = motionData[u] - 1;
    if (motion->empty() || motionData[u] > 0 || !motionStarted[u]) return Open;
    motionStarted[u] = false;  // the next call opens a new entry
    return Confirmed;
}

int WaitForController(int* device, int user, Rectangle area) {
    prompt(area);
    const int d = g::input.lastController;
    // Open until the device that last produced input presses its last button this frame.
    if (d < 0 || d >= InputInterpreter::DeviceCount) return Open;
    if (g::input.pressed(d, g::input.controllers[d].lastButton)) {
        *device = d;
        return Confirmed;
    }
    return Open;
}

int WaitForInput(int* code, int user, Rectangle area) {
    prompt(area);
    // Only the device of this user's mapping is watched; its last button becomes the code.
    const int d = g::save.getButtonConfig(userSlot(user)).index;
    if (d < 0 || d >= InputInterpreter::DeviceCount) return Open;
    const int last = g::input.controllers[d].lastButton;
    if (g::input.pressed(d, last)) {
        *code = last;
        return Confirmed;
    }
    return Open;
}

int ColorPicker(sf::Color* color, int user, Rectangle area) {
    const int u = userSlot(user);
    const Mapping keys(u);
    sf::Uint8* channels[3] = {&color->r, &color->g, &color->b};
    static const char* const Labels[3] = {"Red: ", "Green: ", "Blue: "};

    // Three bars 30 high, 64 apart, one per channel.
    for (int k = 0; k < 3; ++k) {
        const Rectangle bar{area.x, area.y + 64.0f * static_cast<float>(k), area.w, 30};
        const Vector2 mouse = g::input.mousePosition;
        // A bar without width has no position along it to point at.
        if (bar.w > 0 && g::input.held(InputInterpreter::Mouse, sf::Mouse::Left) &&
            Screen::pointInRectangle(mouse, bar)) {
            // Dragging with the left button sets the channel from the pointer's share of the
            // width: three quarters across gives 191.
            const float share = std::clamp((mouse.x - bar.x) / bar.w, 0.0f, 1.0f);
            *channels[k] = static_cast<sf::Uint8>(share * 255);
        }
        // Each bar runs from the channel at 0 to 255 with the other two as they are, previewing
        // what moving along it gives.
        sf::Color left = *color, right = *color;
        sf::Uint8* l[3] = {&left.r, &left.g, &left.b};
        sf::Uint8* r[3] = {&right.r, &right.g, &right.b};
        *l[k] = 0;
        *r[k] = 255;
        const sf::Vertex quad[4] = {
            sf::Vertex({bar.x, bar.y}, left),
            sf::Vertex({bar.x + bar.w, bar.y}, right),
            sf::Vertex({bar.x + bar.w, bar.y + bar.h}, right),
            sf::Vertex({bar.x, bar.y + bar.h}, left),
        };
        g::video.draw(quad, 4, sf::Quads);

        sf::RectangleShape marker(sf::Vector2f(2, 30));
        // The marker, 2 wide, centred on the channel's position along the bar.
        marker.setPosition(static_cast<float>(*channels[k]) / 255.0f * bar.w + bar.x - 1, bar.y);
        marker.setFillColor(sf::Color::White);
        marker.setOutlineColor(sf::Color::Black);
        marker.setOutlineThickness(3);
        g::video.draw(marker);

        renderText(Labels[k] + std::to_string(*channels[k]), "Anton-Regular",
                   colorSelect[u] == k ? sf::Color::Yellow : sf::Color::Black, bar, 0);
    }

    if (keys.pressed(Button::Up)) colorSelect[u] -= 1;
    if (keys.pressed(Button::Down)) colorSelect[u] += 1;
    // Wrapped before it indexes channels, so any stored value outside 0..2 is brought back.
    if (colorSelect[u] < 0) colorSelect[u] = 2;
    if (colorSelect[u] > 2) colorSelect[u] = 0;
    sf::Uint8& selected = *channels[colorSelect[u]];
    // Held, not pressed: the channel moves by 1 each frame, stopping at 0 and 255; Right wins over
    // Left.
    if (keys.held(Button::Right)) {
        if (selected < 255) ++selected;
    } else if (keys.held(Button::Left)) {
        if (selected > 0) --selected;
    }

    // The colour is edited in place whatever is returned, so a caller wanting to undo on BackedOut
    // must keep its own copy.
    if (keys.pressed(Button::B)) return Confirmed;
    if (keys.pressed(Button::D)) return BackedOut;
    return Open;
}

// Line editor over an on-screen keyboard: the text sits on a 30-high line at the top, the keys
// start 60 below, and the user's cursor lives in keyboardData.
int Text(std::string* text, int user, Rectangle area) {
    const int u = userSlot(user);
    renderText(*text, "Anton-Regular", sf::Color::White, Rectangle{area.x, area.y, area.w, 30}, 2);

    struct Key {
        const char* label;
        int id;
    };
    static const Key Layout[] = {
        {"Q", 81}, {"W", 87}, {"E", 69}, {"R", 82}, {"T", 84}, {"Y", 89}, {"U", 85}, {"I", 73}, {"O", 79}, {"P", 80},
        {"A", 65}, {"S", 83}, {"D", 68}, {"F", 70}, {"G", 71}, {"H", 72}, {"J", 74}, {"K", 75}, {"L", 76},
        {"Delete", -1}, {"Z", 90}, {"X", 88}, {"C", 67}, {"V", 86}, {"B", 66}, {"N", 78}, {"M", 77}, {"K", 75},
        {"Space", 32}, {"Enter", -2}, {"Cancel", -3},
    };
    std::vector<Option> keys;
    keys.reserve(sizeof(Layout) / sizeof(Layout[0]));
    // Ids of 0 or more are appended to the text as characters; -1 deletes, -2 confirms, -3
    // cancels.
    for (const Key& key : Layout) keys.emplace_back(key.id, key.label, "Anton-Regular");

    int& selected = keyboardData[u];
    // Keys gets a copy, so keys still holds the ids afterwards; Table's final cycleIndex keeps
    // selected within the layout.
    const int result = Keys(keys, &selected, u, Rectangle{area.x, area.y + 60, area.w, area.h - 60});
    if (result != Confirmed) return Open;
    const int id = keys[static_cast<std::size_t>(selected)].id;
    // Only Enter and Cancel end the widget; every other confirm edits the text and stays open.
    if (id == -2) return Confirmed;
    if (id == -3) return BackedOut;
    if (id == -1) {
        if (!text->empty()) text->pop_back();
        return Open;
    }
    *text += static_cast<char>(id);
    return Open;
}

}  // namespace Menu
