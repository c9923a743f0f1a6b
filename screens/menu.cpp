// Menu entries, the table widget, fitted text and the character preview.
#include "screens/menu.h"

#include "engine/audio.h"
#include "engine/button.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "screens/preview_cache.h"

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Graphics/View.hpp>

#include <algorithm>
#include <cmath>
#include <locale>

namespace Menu {

// scroll and items belong to Table; colorSelect to ColorPicker, motionData to Motion and
// keyboardData to Text, each indexed by userSlot.
float scroll[4] = {};
int items[4] = {};
int colorSelect[4] = {};
int motionData[4] = {};
int keyboardData[4] = {};

// ---- Option ----

Option::Option(int id_, std::string text_, std::string font_)
    : id(id_), type(Text), text(new std::string(std::move(text_))), font(new std::string(std::move(font_))) {}

Option::Option(int id_, Player player_, Rectangle area_) : id(id_), type(Preview) {
    if (area_.w == 0 || area_.h == 0) area_ = player_.getRealBoundingBox();
    player = new Player(std::move(player_));
    area = new Rectangle(area_);
}

// Deep copy: each payload is newly allocated, so each Option's destructor frees only its own.
Option::Option(const Option& other) : id(other.id), type(other.type) {
    if (type == Text) {
        text = new std::string(*other.text);
        font = new std::string(*other.font);
    } else if (type == Preview) {
        player = new Player(*other.player);
        area = new Rectangle(*other.area);
    }
}

// The source becomes a spacer, so its destructor deletes nothing the new Option now owns.
Option::Option(Option&& other) noexcept
    : id(other.id), type(other.type), text(other.text), font(other.font), player(other.player), area(other.area) {
    other.type = Spacer;
    other.text = other.font = nullptr;
    other.player = nullptr;
    other.area = nullptr;
}

Option::~Option() {
    if (type == Text) {
        delete text;
        delete font;
    } else if (type == Preview) {
        delete player;
        delete area;
    }
}

// ---- shared helpers ----

namespace {

bool mouseClicked() { return g::input.pressed(InputInterpreter::Mouse, sf::Mouse::Left); }

}  // namespace

// Users outside 0..3 share the nearest end slot: 7 uses slot 3, -1 slot 0.
int userSlot(int user) { return std::clamp(user, 0, 3); }

// Looked up from the store at each construction, so a mapping changed elsewhere shows in the next
// widget call.
Mapping::Mapping(int controller) : config(g::save.getButtonConfig(controller)) {}
bool Mapping::pressed(int button) const { return g::input.pressed(config.index, config.button[button]); }
bool Mapping::held(int button) const { return g::input.held(config.index, config.button[button]); }
bool Mapping::released(int button) const { return g::input.released(config.index, config.button[button]); }

void playSound(const char* name) { g::audio.playSound(g::save.getSound(name), false); }

// ---- Table ----

int Table(std::vector<Option> options, int columns, bool rowMode, int* selection, int user, Rectangle area,
          float rowHeight) {
    // Nothing is drawn or read for an empty list, zero columns or a null selection.
    if (options.empty() || columns < 1 || !selection) return Open;
    const int u = userSlot(user);
    const Mapping keys(u);
    const int entry = *selection;

    // Up and Down move a whole row, by columns entries, each with the single wrap of cycleIndex.
    if (keys.pressed(Button::Up)) cycleIndex(options, selection, -columns);
    if (keys.pressed(Button::Down)) cycleIndex(options, selection, columns);
    // In row mode Left and Right are left to the caller, and the selection snaps to its row's
    // first entry.
    if (!rowMode) {
        if (keys.pressed(Button::Left)) cycleIndex(options, selection, -1);
        if (keys.pressed(Button::Right)) cycleIndex(options, selection, 1);
    } else {
        *selection -= *selection % columns;
    }
    // Brings a selection left off the list, or resting on a spacer, back onto an entry.
    cycleIndex(options, selection, 0);

    // B confirms and D backs out; a frame with both counts as a confirm.
    int result = keys.pressed(Button::B) ? Confirmed : keys.pressed(Button::D) ? BackedOut : Open;

    // Scroll: the keys keep the selected row's bottom edge near the middle of
    // the area; a pointer inside the area scrolls in proportion to its height.
    const int count = static_cast<int>(options.size());
    const int rows = count / columns;
    const float content = static_cast<float>(rows) * rowHeight;
    // A list of another length restarts the user's scroll at the top.
    if (items[u] != count) {
        items[u] = count;
        scroll[u] = 0;
    }
    const Vector2 mouse = g::input.mousePosition;
    const bool mouseInArea = area.w > 0 && area.h > 0 && Screen::pointInRectangle(mouse, area);
    float target = 0;
    // Example: 20 rows of 30 in an area 300 high, content 600; selection 12 gives p 13 and t 390,
    // past 150 and short of 450, so the target is 240. With the pointer in the area, p follows its
    // height share instead.
    if (content > area.h && area.h > 0) {
        float p = mouseInArea ? (mouse.y - area.y) / area.h * static_cast<float>(rows)
                              : static_cast<float>(*selection) / static_cast<float>(columns);
        p += 1;
        const float t = p * rowHeight;
        if (t > content - area.h / 2) target = content - area.h;
        else if (t > area.h / 2) target = t - area.h / 2;
    }
    float& s = scroll[u];
    // Eases a tenth of the gap per frame without overshooting: from 0 towards 240 the first frame
    // gives 24.
    if (target > s) s = std::min(s + (target - s) / 10, target);
    else if (target < s) s = std::max(s - (s - target) / 10, target);

    // An area without pixels shows nothing and takes no pointer.
    const bool visible = area.w > 0 && area.h > 0;
    const float W = static_cast<float>(g::video.width()), H = static_cast<float>(g::video.height());
    if (visible && W > 0 && H > 0) {
        // The view shows the area shifted down by the scroll, placed in the area's own share of
        // the window, so cells are laid out in unscrolled coordinates.
        sf::View view(sf::FloatRect(area.x, area.y + s, area.w, area.h));
        const Rectangle port = area.getRatio(W, H);
        view.setViewport(sf::FloatRect(port.x, port.y, port.w, port.h));
        g::video.setView(view);
    }

    const float cellW = area.w / static_cast<float>(columns);
    // The pointer shifted by the scroll, to compare with the unscrolled cells.
    const Vector2 m(mouse.x, mouse.y + s);
    for (int i = 0; i < count; ++i) {
        Option& option = options[static_cast<std::size_t>(i)];
        const int r = i / columns, c = i % columns;
        const Rectangle cell{area.x + static_cast<float>(c) * cellW, area.y + static_cast<float>(r) * rowHeight, cellW,
                             rowHeight};
        const bool highlighted = rowMode ? *selection == r * columns : *selection == i;
        // Cells scrolled out of the area are clipped away: not drawing them
        // changes no pixel.
        const bool shown = visible && cell.y + cell.h >= area.y + s && cell.y <= area.y + s + area.h;
        if (shown) {
            const sf::Color colour = highlighted ? sf::Color::Yellow : sf::Color::White;
            if (option.type == Option::Text) {
                renderText(*option.text, *option.font, colour, cell, 0);
            } else if (option.type == Option::Preview) {
                // The options vector is the widget's own copy, so the preview can take the player
                // out of it.
                renderPlayer(std::move(*option.player), *option.area, cell);
            }
        }
        // Only the part of a cell inside the area can be pointed at: rows
        // scrolled out, or lying under another table, take no pointer.
        if (option.type != Option::Spacer && mouseInArea && Screen::pointInRectangle(m, cell)) {
            *selection = rowMode ? r * columns : i;
            // Hovering a non-spacer cell moves the selection there; a click in it confirms, even
            // in a frame where D backed out.
            if (mouseClicked()) result = Confirmed;
        }
    }

    if (visible) {
        const int sel = *selection;
        Rectangle box;
        if (rowMode) {
            box = {area.x, area.y + static_cast<float>(sel / columns) * rowHeight, area.w, rowHeight};
        } else {
            box = {area.x + static_cast<float>(sel % columns) * cellW, area.y + static_cast<float>(sel / columns) * rowHeight,
                   cellW, rowHeight};
        }
        // The yellow outline goes on top of the cells, around the selected cell or row.
        sf::RectangleShape outline = box;
        outline.setFillColor(sf::Color::Transparent);
        outline.setOutlineColor(sf::Color::Yellow);
        outline.setOutlineThickness(2);
        g::video.draw(outline);
    }
    g::video.setView(g::video.getDefaultView());

    // Compared with the selection at entry, so a change by key or pointer plays one cycle sound.
    if (*selection != entry) playSound("cycle");
    if (result == Confirmed) playSound("select");
    return result;
}

int List(std::vector<Option> options, int* selection, int user, Rectangle area, float rowHeight) {
    return Table(std::move(options), 1, true, selection, user, area, rowHeight);
}

int Keys(std::vector<Option> options, int* selection, int user, Rectangle area) {
    return Table(std::move(options), 10, false, selection, user, area, 30);
}

// ---- Text ----

void renderText(std::string string, std::string fontName, sf::Color color, Rectangle rect, int align) {
    sf::Text text;
    if (sf::Font* font = g::save.getFont(fontName)) text.setFont(*font);
    // Starts at size 30 and shrinks a point at a time until the bounds fit or the size reaches 1;
    // when the named font is not found, none is set.
    unsigned size = 30;
    text.setCharacterSize(size);
    text.setOutlineColor(sf::Color::Black);
    text.setOutlineThickness(1);
    text.setFillColor(color);
    text.setString(sf::String(string, std::locale()));
    sf::FloatRect bounds = text.getGlobalBounds();
    while ((bounds.width > rect.w || bounds.height > rect.h) && size > 1) {
        text.setCharacterSize(--size);
        bounds = text.getGlobalBounds();
    }
    // Free space splits evenly for centring and goes left of the text for align 1; vertically the
    // text is always centred.
    const float freeX = rect.w - bounds.width, freeY = rect.h - bounds.height;
    float x = rect.x;
    if (align == 0) x = rect.x + freeX / 2;
    else if (align == 1) x = rect.x + freeX;
    text.setPosition(x, rect.y + freeY / 2);
    g::video.draw(text);
}

// ---- Character preview ----

bool previewCamera(Rectangle world, float sw, float sh, float W, float H, Rectangle* camera) {
    // Screen sizes that are zero, negative or NaN fail before any division.
    if (!(sw > 0) || !(sh > 0)) return false;
    // The world rectangle is padded by 16 on every side; centre.y subtracts half the height, so
    // world.y is its top edge in a y-up world.
    float vw = world.w + 32, vh = world.h + 32;
    const Vector2 centre(world.x - 16 + vw / 2, world.y + 16 - vh / 2);
    if (!(vw > 0) || !(vh > 0)) return false;
    // The padded box grows on one axis to match the screen rectangle's aspect, then scales to the
    // window. Example: world 64 x 96 at (0, 100) pads to 96 x 128 centred at (32, 52); a 200 x 100
    // screen widens it to 256, and in an 800 x 600 window the camera is (-96, 116), 1024 x 768.
    if (sw / sh > vw / vh) vw = vh * sw / sh;
    else vh = vw * sh / sw;
    *camera = {centre.x - vw / 2, centre.y + vh / 2, vw * W / sw, vh * H / sh};
    return std::isfinite(camera->x) && std::isfinite(camera->y) && std::isfinite(camera->w) &&
           std::isfinite(camera->h);
}

void renderPlayer(Player player, Rectangle world, Rectangle screen) {
    if (!(screen.w > 0) || !(screen.h > 0)) return;
    const float W = static_cast<float>(g::video.width()), H = static_cast<float>(g::video.height());
    Rectangle camera;
    if (!previewCamera(world, screen.w, screen.h, W, H, &camera)) return;
    g::video.camera = camera;
    PreviewCache::show(player, screen);
}

}  // namespace Menu

// ---- cycleIndex ----

void cycleIndex(const std::vector<Menu::Option>& options, int* selection, int delta) {
    const int n = static_cast<int>(options.size());
    if (n == 0 || !selection) return;
    const int s = *selection;
    // One wrap to the far end, not a modulo.
    long long wide = static_cast<long long>(s) + delta;
    // Example: five entries, selection 0, delta -3 gives 4, where a modulo would give 2.
    int i = wide < 0 ? n - 1 : wide >= n ? 0 : static_cast<int>(wide);
    int step;
    // Landing back on the start with a nonzero delta, as in a one-entry list, changes nothing; a
    // delta of 0 searches forward from the entry it names.
    if (i == s) {
        if (delta != 0) return;
        step = 1;
    } else {
        step = delta >= 0 ? 1 : -1;
    }
    int visited = 0;
    // Gives up, leaving the selection as it was, when the walk returns to the start or has seen n
    // entries, as in a list of spacers only.
    while (options[static_cast<std::size_t>(i)].type == Menu::Option::Spacer) {
        i += step;
        if (i >= n) i = 0;
        if (i < 0) i = n - 1;
        if (i == s || ++visited >= n) return;
    }
    *selection = i;
}
