// The editor column's pages: one frame of whichever page the column is on.
#include "character/move.h"
#include "engine/button.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "screens/creator.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Face of every title and option the pages draw.
const char* const Font = "Anton-Regular";

// The ids of a list, kept before the list is handed to its widget.
std::vector<int> idsOf(const std::vector<Menu::Option>& list) {
    std::vector<int> ids;
    ids.reserve(list.size());
    for (const Menu::Option& o : list) ids.push_back(o.id);
    return ids;
}

// The id of the entry a widget left highlighted; none (-1000) when the
// cursor lies outside the list (a list of spacers only).
int highlighted(const std::vector<int>& ids, int cursor) {
    if (cursor < 0 || cursor >= static_cast<int>(ids.size())) return -1000;
    return ids[static_cast<std::size_t>(cursor)];
}

void title(const std::string& text, Rectangle area) { Menu::renderText(text, Font, sf::Color::White, area, 0); }

// True only in the frame the left button goes down with the pointer inside the area.
bool mouseClickedIn(Rectangle area) {
    return g::input.pressed(InputInterpreter::Mouse, sf::Mouse::Left) &&
           Screen::pointInRectangle(g::input.mousePosition, area);
}

}  // namespace

// Frames the character's real bounding box into area; g::video's camera is left at the preview's
// afterwards.
void Creator::preview(Rectangle area) {
    const Rectangle box = player.getRealBoundingBox();
    Menu::renderPlayer(player, box, area);
}

// The test view replaces every page while playing is set; otherwise the page number picks the page
// (0 slots, 1 edit menu, 2 moves, 3 animations, 4 motion, 5 clothes, 6 clothing, 7 colour). Pages
// set page themselves, so a change shows from the next frame; any other number draws nothing.
void Creator::update() {
    if (playing) {
        fullColumnView();
        return;
    }
    switch (page) {
    case 0: slotGrid(); break;
    case 1: editMenu(); break;
    case 2: moveTable(); break;
    case 3: animationChooser(); break;
    case 4: motionEntry(); break;
    case 5: clothesList(); break;
    case 6: clothingChooser(); break;
    case 7: colourPicker(); break;
    default: break;
    }
}

void Creator::fullColumnView() {
    const Rectangle D = getDiv();
    player.state.position.x = 0;
    player.input = player.readInput();
    player.advanceFrame();
    preview(D);
    drawMoveProperties(D);
    // A taunt leaves the view. So does a left click in the column: a column
    // whose mapping has no device can start "Test" with the mouse, and would
    // otherwise have no way back.
    const bool taunted = (player.state.inputHistory[0] & (Player::Input(1) << Button::Taunt)) != 0;
    // Leaving clears ready as well, whichever edit-menu entry started the test.
    if (taunted || mouseClickedIn(D)) {
        playing = false;
        ready = false;
    }
}

// Five columns of cells 64 high; Confirmed opens the edit menu for the highlighted slot, BackedOut
// sets exit.
void Creator::slotGrid() {
    const Rectangle D = getDiv();
    std::vector<Menu::Option> list = getPlayerConfigOptions();
    const std::vector<int> ids = idsOf(list);
    const int result = Menu::Table(std::move(list), 5, false, &slotCursor, player.controller, D, 64);
    const int slot = highlighted(ids, slotCursor);
    // The column's build is always the saved build of the highlighted slot.
    player.config = g::save.getPlayerConfig(slot);
    if (result == Menu::Confirmed) {
        // The edit menu's save writes into saveSlot, so it names the slot last confirmed here, not
        // the one highlighted later.
        saveSlot = slot;
        page = 1;
    } else if (result == Menu::BackedOut) {
        exit = true;
    }
}

void Creator::editMenu() {
    const Rectangle D = getDiv();
    preview(Rectangle{D.x, D.y, D.w, D.h * 0.5f});
    player.advanceFrame();
    drawPlayerPoints(Rectangle{D.x, D.y, D.w * 0.5f, D.h * 0.5f});
    backupConfig = player.config;

    std::vector<Menu::Option> list = getModificationOptions();
    const std::vector<int> ids = idsOf(list);
    const int result =
        Menu::List(std::move(list), &menuCursor, player.controller, Rectangle{D.x, D.y + D.h * 0.5f, D.w, D.h * 0.5f}, 30);
    if (result == Menu::BackedOut) {
        page = 0;
        return;
    }
    if (result != Menu::Confirmed) return;
    const bool overBudget = player.config.calculatePoints() > Player::Config::PointBudget;
    // Chosen by the highlighted id, not its position: -7 starts the test with ready set, within
    // the budget only; -5 starts it unchecked and without ready; -8 opens the clothes list; -6 the
    // move table; -1 saves; -3 returns to the slots.
    switch (highlighted(ids, menuCursor)) {
    case -7:
        if (overBudget) {
            Menu::playSound("error");
        } else {
            playing = true;
            ready = true;
        }
        break;
    case -8: page = 5; break;
    case -6: page = 2; break;
    case -5: playing = true; break;
    // Over the budget no write is tried; that refusal or a failed write plays the error sound, and
    // the build stays in the column either way.
    case -1:
        // The store says on standard error what could not be written.
        if (overBudget || !g::save.savePlayerConfig(saveSlot, player.config)) Menu::playSound("error");
        break;
    case -3: page = 0; break;
    default: break;
    }
}

void Creator::moveTable() {
    // Taken at the top of the frame, before a confirm below clears the chosen slot, so the
    // animation chooser's Back restores that slot's move and motion.
    backupConfig = player.config;
    const Rectangle D = getDiv();
    const Rectangle L{D.x, D.y + D.h * 0.5f, D.w, D.h * 0.5f};
    preview(Rectangle{D.x, D.y, D.w, D.h * 0.5f});
    drawMoveProperties(D);
    drawPlayerPoints(Rectangle{D.x, D.y, D.w * 0.5f, D.h * 0.5f});

    const Menu::Mapping keys(player.controller);
    // With two tabs and a wrap at each end, either key flips the tab; both in one frame cancel
    // out.
    if (keys.pressed(Button::Left)) moveTab -= 1;
    if (keys.pressed(Button::Right)) moveTab += 1;
    if (moveTab < 0) moveTab = 1;
    if (moveTab > 1) moveTab = 0;
    title(std::string("< ") + (moveTab == 0 ? "Stance" : "Custom Moves") + " >", Rectangle{L.x, L.y, L.w, L.h / 16});

    std::vector<Menu::Option> list = getConfigMoves();
    const std::vector<int> ids = idsOf(list);
    const int result = Menu::Table(std::move(list), 3, true, &moveCursor, player.controller,
                                   Rectangle{L.x, L.y + L.h / 16, L.w, L.h - L.h / 16}, 30);

    // Stance and one frame first, then the override below: the highlighted slot's animation posed
    // at the frame CreatorClock::previewFrame picks from the clock, which the next frame's preview
    // shows.
    player.setMove(Move::Stand, true);
    player.advanceFrame();

    const int s = highlighted(ids, moveCursor);
    if (s >= 0 && s < Move::Total) {
        if (const Animation* animation = g::save.getCharacterMove(player.config.moves[s])) {
            player.state.move = s;
            const int frames = animation->getFrameCount();
            // An animation without frames leaves frameInMove as advanceFrame set it.
            if (frames > 0) player.state.frameInMove = CreatorClock::previewFrame(CreatorClock::nanoseconds(), frames);
        }
    }

    // Confirming a move slot empties its move and motion and opens the animation chooser for it.
    if (result == Menu::BackedOut || (result == Menu::Confirmed && s == -3)) {
        page = 1;
    } else if (result == Menu::Confirmed && s >= 0 && s < Move::Total) {
        moveSlot = s;
        player.config.moves[s].clear();
        player.config.motions[s].clear();
        page = 3;
    }
}

// t is a sixteenth of the column: row 0 holds the points, row 1 the category header, the rest the
// two-column table of rows 128 high.
void Creator::animationChooser() {
    const Rectangle D = getDiv();
    const float t = D.h * 0.0625f;
    const std::vector<int> valid = Move::getValidCategories(moveSlot);
    const int n = static_cast<int>(valid.size());
    const Menu::Mapping keys(player.controller);
    if (keys.pressed(Button::Left)) categoryIndex -= 1;
    if (keys.pressed(Button::Right)) categoryIndex += 1;
    // With no valid category the index can rest at -1, hence the header's n > 0 guard.
    if (categoryIndex < 0) categoryIndex = n - 1;
    if (categoryIndex >= n) categoryIndex = 0;
    if (n > 0) {
        const int category = valid[static_cast<std::size_t>(categoryIndex)];
        title(std::string("< ") + MoveCategory::String[category] + " >", Rectangle{D.x, D.y + t, D.w, t});
    }
    drawPlayerPoints(Rectangle{D.x, D.y, D.w, t});

    std::vector<Menu::Option> list = getAnimationOptions();
    const std::vector<int> ids = idsOf(list);
    // The names of the rows, for the highlighted one.
    std::vector<std::string> names(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].type == Menu::Option::Text) names[i] = *list[i].text;
    const int result = Menu::Table(std::move(list), 2, true, &animationCursor, player.controller,
                                   Rectangle{D.x, D.y + 2 * t, D.w, D.h - 2 * t}, 128);
    const int id = highlighted(ids, animationCursor);
    const bool slotValid = moveSlot >= 0 && moveSlot < Move::Total;
    if (slotValid) {
        // The slot follows the highlight: the row's name on a -5 row, empty on any other, so the
        // points drawn each frame track it. A -5 id means the cursor is on the list, so names is
        // indexed in range.
        player.config.moves[moveSlot] = id == -5 ? names[static_cast<std::size_t>(animationCursor)] : std::string();
    }

    // Back or -3 restores moveTable's snapshot, undoing its clear; -2 leaves the slot empty; -5
    // keeps the highlighted name and opens motion entry with an empty motion.
    if (result == Menu::BackedOut || (result == Menu::Confirmed && id == -3)) {
        player.config = backupConfig;
        page = 2;
    } else if (result == Menu::Confirmed && id == -2) {
        if (slotValid) {
            player.config.moves[moveSlot].clear();
            player.config.motions[moveSlot].clear();
        }
        page = 2;
    } else if (result == Menu::Confirmed && id == -5) {
        if (slotValid) player.config.motions[moveSlot].clear();
        page = 4;
    }
}

void Creator::motionEntry() {
    const Rectangle D = getDiv();
    const float t = D.h * 0.0625f;
    drawPlayerPoints(Rectangle{D.x, D.y, D.w, t});
    // Only Confirmed leaves the Motion widget; slots up to 16 take no motion here, so theirs is
    // emptied and the move table returns in the same frame.
    if (moveSlot > 16 && moveSlot < Move::Total) {
        if (Menu::Motion(&player.config.motions[moveSlot], player.controller, Rectangle{D.x, D.y + 2 * t, D.w, D.h - 2 * t}) ==
            Menu::Confirmed)
            page = 2;
    } else {
        if (moveSlot >= 0 && moveSlot < Move::Total) player.config.motions[moveSlot].clear();
        page = 2;
    }
}

void Creator::clothesList() {
    const Rectangle D = getDiv();
    preview(Rectangle{D.x, D.y, D.w, D.h * 0.5f});
    player.advanceFrame();
    std::vector<Menu::Option> list = getConfigClothes();
    const std::vector<int> ids = idsOf(list);
    const int result =
        Menu::List(std::move(list), &clothCursor, player.controller, Rectangle{D.x, D.y + D.h * 0.5f, D.w, D.h * 0.5f}, 30);
    const int id = highlighted(ids, clothCursor);
    if (result == Menu::BackedOut || (result == Menu::Confirmed && id == -3)) {
        page = 1;
    } else if (result == Menu::Confirmed && id == -9) {
        // Snapshot taken before the grey cloth is appended, so the chooser's Back drops it again.
        backupConfig = player.config;
        player.config.clothes.push_back(Player::Config::Cloth{"", 128, 128, 128});
        clothIndex = static_cast<int>(player.config.clothes.size()) - 1;
        page = 6;
    } else if (result == Menu::Confirmed && id >= 0) {
        // Ids of 0 or more are used as indexes into the config's clothes.
        clothIndex = id;
        backupConfig = player.config;
        page = 6;
    }
}

void Creator::clothingChooser() {
    const Rectangle D = getDiv();
    preview(Rectangle{D.x, D.y, D.w, D.h * 0.5f});
    player.advanceFrame();

    // Rebuilt from the store each frame; every name gets id 0 and keeps its list position, so the
    // cursor indexes items directly.
    const std::vector<std::string> items = g::save.getClothingList();
    std::vector<Menu::Option> list;
    list.reserve(items.size() + 3);
    for (const std::string& name : items) list.emplace_back(0, name, Font);
    list.emplace_back();
    list.emplace_back(-2, "REMOVE", Font);
    list.emplace_back(-3, "BACK", Font);
    const std::vector<int> ids = idsOf(list);
    const int result =
        Menu::List(std::move(list), &clothingCursor, player.controller, Rectangle{D.x, D.y + D.h * 0.5f, D.w, D.h * 0.5f}, 30);
    const int id = highlighted(ids, clothingCursor);
    std::vector<Player::Config::Cloth>& clothes = player.config.clothes;
    const bool clothValid = clothIndex >= 0 && clothIndex < static_cast<int>(clothes.size());

    // The spacer's default id is 0 too; the cursor bound tells it apart from the names.
    const bool onItem = id == 0 && clothingCursor < static_cast<int>(items.size());
    if (onItem && clothValid) {
        Player::Config::Cloth& cloth = clothes[static_cast<std::size_t>(clothIndex)];
        cloth.name = items[static_cast<std::size_t>(clothingCursor)];
        // Try-on: the cloth takes the highlighted name live, red at 255 and green and blue both
        // set to CreatorClock::pulse of the clock.
        const int pink = CreatorClock::pulse(CreatorClock::milliseconds(), 0.5, 50, 50);
        cloth.r = 255;
        cloth.g = pink;
        cloth.b = pink;
    }

    // Back restores the snapshot from the chooser's opening, undoing the try-on and any cloth
    // added for it.
    if (result == Menu::BackedOut || (result == Menu::Confirmed && id == -3)) {
        player.config = backupConfig;
        page = 5;
    } else if (result == Menu::Confirmed && id == -2) {
        if (clothValid) clothes.erase(clothes.begin() + clothIndex);
        page = 5;
    } else if (result == Menu::Confirmed && onItem) {
        if (clothValid) {
            Player::Config::Cloth& cloth = clothes[static_cast<std::size_t>(clothIndex)];
            // The try-on colour is replaced: a cloth present in the snapshot gets its old colour
            // back, a new one random channels 0..255; with two clothes snapshotted, index 1
            // restores and index 2 is random.
            if (clothIndex < static_cast<int>(backupConfig.clothes.size())) {
                const Player::Config::Cloth& old = backupConfig.clothes[static_cast<std::size_t>(clothIndex)];
                cloth.r = old.r;
                cloth.g = old.g;
                cloth.b = old.b;
            } else {
                cloth.r = std::rand() % 256;
                cloth.g = std::rand() % 256;
                cloth.b = std::rand() % 256;
            }
        }
        page = 7;
    }
}

void Creator::colourPicker() {
    const Rectangle D = getDiv();
    preview(Rectangle{D.x, D.y, D.w, D.h * 0.5f});
    player.advanceFrame();
    std::vector<Player::Config::Cloth>& clothes = player.config.clothes;
    // An index off the clothes list returns to it at once.
    if (clothIndex < 0 || clothIndex >= static_cast<int>(clothes.size())) {
        page = 5;
        return;
    }
    Player::Config::Cloth& cloth = clothes[static_cast<std::size_t>(clothIndex)];
    // Only the low byte of each stored channel reaches the picker.
    sf::Color c(static_cast<sf::Uint8>(cloth.r & 0xFF), static_cast<sf::Uint8>(cloth.g & 0xFF),
                static_cast<sf::Uint8>(cloth.b & 0xFF), 255);
    // The channels are written back every frame so the preview follows; Back goes to the chooser,
    // whose own Back restores the snapshot from before the cloth was opened.
    const int result = Menu::ColorPicker(&c, player.controller, Rectangle{D.x, D.y + D.h * 0.5f, D.w, D.h * 0.5f});
    cloth.r = c.r;
    cloth.g = c.g;
    cloth.b = c.b;
    if (result == Menu::Confirmed) page = 5;
    else if (result == Menu::BackedOut) page = 6;
}
