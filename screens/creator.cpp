// The editor column's record, its option lists and its two panels: the
// frame data of the current move and the points bar.
#include "screens/creator.h"

#include "character/move.h"
#include "engine/save.h"
#include "engine/video.h"

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Text.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace CreatorClock {

// Wall-clock time since the epoch. system_clock may be set back, and previewFrame copes by taking
// the absolute step.
long long nanoseconds() {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

long long milliseconds() { return nanoseconds() / 1000000; }

// Each 17,000,000 ns is one preview step. For example, ns = 1,000,000,000 gives step 58, so a
// 20-frame animation shows frame 18. A frame count of zero or less gives 0 instead of dividing by
// zero.
int previewFrame(long long ns, int frames) {
    if (frames <= 0) return 0;
    long long step = ns / 17000000;
    // A negative time is mirrored, so the modulo never yields a negative frame.
    if (step < 0) step = -step;
    return static_cast<int>(step % frames);
}

// ms times speed is taken as degrees and converted to radians. With speed 0.25, amplitude 100 and
// base 150, the value swings between 50 and 250 once every 1440 ms.
int pulse(long long ms, double speed, double amplitude, double base) {
    return static_cast<int>(std::sin(static_cast<double>(ms) * 3.14159265359 / 180 * speed) * amplitude + base);
}

}  // namespace CreatorClock

namespace {

const char* const Font = "Anton-Regular";
const sf::Color Dark(26, 26, 26, 255);

}  // namespace

// Columns split the width equally, with a 16-pixel margin on each side. For example, two columns
// on 1280x720 give controller 1 the rectangle {656, 16, 608, 688]. count is clamped to at least 1
// so the division never divides by zero.
Rectangle Creator::getDiv() {
    const float W = static_cast<float>(g::video.width()), H = static_cast<float>(g::video.height());
    const float columns = static_cast<float>(std::max(count, 1));
    return {W / columns * static_cast<float>(player.controller) + 16, 16, W / columns - 32, H - 32};
}

// One option per character slot, with the slot index as its id and the saved build as its picture.
// The rectangle is a unit square centred on joint 0 of the build's skeleton.
std::vector<Menu::Option> Creator::getPlayerConfigOptions() {
    std::vector<Menu::Option> list;
    list.reserve(SaveManager::CharacterSlots);
    for (int i = 0; i < SaveManager::CharacterSlots; ++i) {
        Player p;
        p.config = g::save.getPlayerConfig(i);
        // Built for one frame and never changed: its memo may be kept.
        p.cache.enabled = true;
        const Vector2 head = p.getSkeleton().joints[0];
        list.emplace_back(i, std::move(p), Rectangle{head.x - 0.5f, head.y - 0.5f, 1, 1});
    }
    return list;
}

// Negative ids name the actions, and the empty options leave gaps between the groups of the menu.
std::vector<Menu::Option> Creator::getModificationOptions() {
    std::vector<Menu::Option> list;
    list.reserve(8);
    list.emplace_back(-7, "Confirm", Font);
    list.emplace_back();
    list.emplace_back(-8, "Costume", Font);
    list.emplace_back(-6, "MoveList", Font);
    list.emplace_back();
    list.emplace_back(-5, "Test", Font);
    list.emplace_back(-1, "Save", Font);
    list.emplace_back(-3, "Cancel", Font);
    return list;
}

// Tab 0 lists the moves before Custom00, and tab 1 lists Custom00 through the last move. Any other
// tab lists no moves, because last stays below first. Each move fills three cells (name, motion,
// animation) that all carry the move's id, and six closing cells hold BACK.
std::vector<Menu::Option> Creator::getConfigMoves() {
    std::vector<Menu::Option> list;
    int first = 0, last = -1;
    if (moveTab == 0) {
        first = 0;
        last = Move::Custom00 - 1;
    } else if (moveTab == 1) {
        first = Move::Custom00;
        last = Move::Total - 1;
    }
    list.reserve(static_cast<std::size_t>(3 * (last - first + 1) + 6));
    for (int i = first; i <= last; ++i) {
        list.emplace_back(i, Move::String[i], Font);
        list.emplace_back(i, player.config.motions[i], "fight");
        list.emplace_back(i, player.config.moves[i], Font);
    }
    for (int i = 0; i < 3; ++i) list.emplace_back();
    list.emplace_back(-3, "BACK", Font);
    list.emplace_back();
    list.emplace_back();
    return list;
}

std::vector<Menu::Option> Creator::getAnimationOptions() {
    // The time is read once, so every preview in the list shows the same instant.
    const long long t = CreatorClock::nanoseconds();
    std::vector<Menu::Option> list;
    const std::vector<int> valid = Move::getValidCategories(moveSlot);
    // An out-of-range category index produces only the closing rows.
    if (categoryIndex >= 0 && categoryIndex < static_cast<int>(valid.size())) {
        const std::vector<std::string> names =
            g::save.getAnimationsByFilter({valid[static_cast<std::size_t>(categoryIndex)]});
        list.reserve(2 * names.size() + 6);
        for (const std::string& name : names) {
            list.emplace_back(-5, name, Font);
            // Each preview copies the current player, puts this animation in the edited slot and
            // sets the clock's frame. The memo is reset because the copy's build differs from the
            // original's, and then it is enabled.
            Player copy = player;
            copy.config.moves[moveSlot] = name;
            copy.state.move = moveSlot;
            if (const Animation* animation = g::save.getAnimation(name)) {
                const int frames = animation->getFrameCount();
                if (frames > 0) copy.state.frameInMove = CreatorClock::previewFrame(t, frames);
            }
            copy.cache.reset();
            copy.cache.enabled = true;
            list.emplace_back(0, std::move(copy), Rectangle{0, 0, 0, 0});
        }
    }
    list.emplace_back();
    list.emplace_back();
    if (moveSlot > 16) {
        list.emplace_back(-2, "REMOVE", Font);
        list.emplace_back();
    }
    list.emplace_back(-3, "BACK", Font);
    list.emplace_back();
    return list;
}

// Each clothing item's id is its index in the list. ADD and BACK follow one spacer.
std::vector<Menu::Option> Creator::getConfigClothes() {
    std::vector<Menu::Option> list;
    list.reserve(player.config.clothes.size() + 3);
    for (std::size_t i = 0; i < player.config.clothes.size(); ++i)
        list.emplace_back(static_cast<int>(i), player.config.clothes[i].name, Font);
    list.emplace_back();
    list.emplace_back(-9, "ADD", Font);
    list.emplace_back(-3, "BACK", Font);
    return list;
}

void Creator::drawMoveProperties(Rectangle area) {
    const int move = player.state.move;
    // Nothing is drawn when the current move is out of range or has no animation.
    if (move < 0 || move >= Move::Total) return;
    const Animation* animation = g::save.getCharacterMove(player.config.moves[move]);
    if (!animation) return;
    const int startup = animation->getStartup();

    sf::Text text;
    if (sf::Font* font = g::save.getFont(Font)) text.setFont(*font);
    text.setCharacterSize(16);
    text.setOutlineColor(sf::Color(0, 0, 0, 255));
    text.setOutlineThickness(2);
    const float x = area.x, y = area.y;

    // The Requires row appears only when customFrom is non-empty and no from[] flag is set.
    bool onlyAfterOne = !animation->customFrom.empty();
    for (int c = 0; c < MoveCategory::Total && onlyAfterOne; ++c)
        if (animation->from[c]) onlyAfterOne = false;
    // The Requires row goes below the frame-data rows, the last of which sits at y + 80. Without
    // frame data it goes at y + 64.
    const float requirementRow = startup != -1 ? y + 128 : y + 64;

    struct Row {
        std::string label;
        std::string value;
        sf::Color colour;
        float y;
    };
    std::vector<Row> rows;
    const int category = animation->category;
    rows.push_back({"Category: ",
                    category >= 0 && category < MoveCategory::Total ? MoveCategory::String[category] : "",
                    sf::Color::White, y + 16});
    if (startup != -1) {
        // Advantages carry a sign: 3 becomes "+3", 0 becomes "+0" and -2 becomes "-2". Values of
        // zero or more are tinted blue and negative values red.
        auto advantage = [](int v) { return (v >= 0 ? "+" : "") + std::to_string(v); };
        auto advantageColour = [](int v) { return v >= 0 ? sf::Color(152, 150, 255) : sf::Color(255, 162, 156); };
        const int onHit = animation->getOnHit(), onBlock = animation->getOnBlock();
        rows.push_back({"Startup: ", std::to_string(startup), sf::Color(255, 255, 255), y + 32});
        rows.push_back({"On Hit: ", advantage(onHit), advantageColour(onHit), y + 48});
        rows.push_back({"On Block: ", advantage(onBlock), advantageColour(onBlock), y + 64});
        rows.push_back({"Damage: ", std::to_string(animation->getDamage()), sf::Color(255, 0, 0), y + 80});
    }
    if (onlyAfterOne) rows.push_back({"Requires: ", animation->customFrom, sf::Color::White, requirementRow});

    // The labels are drawn first to find the widest one, so all values start in one aligned
    // column.
    float widest = 0;
    text.setFillColor(sf::Color::White);
    for (const Row& row : rows) {
        text.setString(row.label);
        text.setPosition(x + 16, row.y);
        g::video.draw(text);
        widest = std::max(widest, text.getLocalBounds().width);
    }
    for (const Row& row : rows) {
        // Values are decoded as UTF-8 so that non-ASCII names draw as characters rather than raw
        // bytes.
        text.setString(sf::String::fromUtf8(row.value.begin(), row.value.end()));
        text.setFillColor(row.colour);
        text.setPosition(x + 16 + widest, row.y);
        g::video.draw(text);
    }
}

void Creator::drawPlayerPoints(Rectangle area) {
    // The bar compares the build being edited with backupConfig. For example, old 4 and new 6 draw
    // cells 0–3 white, 4–5 pulsing green and the rest dark, while old 6 and new 4 turn cells 4–5
    // pulsing red.
    const int oldPoints = backupConfig.calculatePoints();
    const int newPoints = player.config.calculatePoints();
    // The pulse stays between 50 and 250, so it fits the 8-bit channel.
    const sf::Uint8 p = static_cast<sf::Uint8>(CreatorClock::pulse(CreatorClock::milliseconds(), 0.25, 100, 150));

    const float x0 = area.x + 16, width = area.w - 32, y = area.y + area.h - 48;
    constexpr int Budget = Player::Config::PointBudget;
    for (int i = 0; i < Budget; ++i) {
        sf::Color colour = Dark;
        // Any build over the budget turns every cell pulsing red, whatever the backup holds.
        if (newPoints > Budget) {
            colour = sf::Color(p, 0, 0);
        } else if (oldPoints < newPoints) {
            if (i < oldPoints) colour = sf::Color(255, 255, 255);
            else if (i < newPoints) colour = sf::Color(0, p, 0);
        } else {
            if (i < newPoints) colour = sf::Color(255, 255, 255);
            else if (i < oldPoints) colour = sf::Color(p, 0, 0);
        }
        // Each cell is one budget-th of the bar's width and 32 pixels tall, with a 2-pixel black
        // outline separating neighbours.
        sf::RectangleShape cell(sf::Vector2f(width / Budget, 32));
        cell.setPosition(x0 + static_cast<float>(i) / Budget * width, y);
        cell.setFillColor(colour);
        cell.setOutlineColor(sf::Color::Black);
        cell.setOutlineThickness(2);
        g::video.draw(cell);
    }
    // The warning is written in black across the red bar itself.
    if (newPoints > Budget)
        Menu::renderText("!TOO MANY MOVES!", Font, sf::Color(0, 0, 0, 255), Rectangle{x0, y, width, 32}, 0);
}
