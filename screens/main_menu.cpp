/*
 * Runs the home screen: menuOptions builds the five entries once, in a function-local static, and
 * frame draws them as a full-window list read through controller mapping 0, keeping the highlight
 * in hover across frames. A confirm runs the chosen screen to its end inside that frame; local
 * fights start only when character select returns a build for every player, and net play only with
 * a good lobby room.
 */
#include "screens/main_menu.h"

#include "engine/video.h"
#include "match/local_game.h"
#include "online/lobby.h"
#include "online/net_game.h"
#include "screens/character_select.h"
#include "screens/options.h"

std::vector<Menu::Option>& menuOptions() {
    static std::vector<Menu::Option> entries = [] {
        const char* font = "Anton-Regular";
        std::vector<Menu::Option> list;
        list.emplace_back(2, "NetPlay", font);
        list.emplace_back(0, "Local 2P Fight", font);
        list.emplace_back(1, "Local 4P Fight", font);
        list.emplace_back(3, "Options", font);
        list.emplace_back(4, "Exit", font);
        return list;
    }();
    return entries;
}

int hover = 0;

namespace MainMenu {

namespace {

void localFight(int count) {
    std::vector<Player::Config> configs = CharacterSelect::run(count);
    if (static_cast<int>(configs.size()) == count) LocalGame::run(std::move(configs));
}

void netPlay() {
    std::vector<Player::Config> configs = CharacterSelect::run(1);
    if (configs.size() != 1) return;
    const Lobby::Room room = Lobby::run(std::move(configs[0]));
    if (room.good()) NetGame::run(room);
}

}  // namespace

void frame() {
    const float W = static_cast<float>(g::video.width()), H = static_cast<float>(g::video.height());
    const std::vector<Menu::Option>& entries = menuOptions();
    if (Menu::List(entries, &hover, 0, Rectangle{0, 0, W, H}, 30) != Menu::Confirmed) return;
    if (hover < 0 || hover >= static_cast<int>(entries.size())) return;
    switch (entries[static_cast<std::size_t>(hover)].id) {
    case 0: localFight(2); break;
    case 1: localFight(4); break;
    case 2: netPlay(); break;
    case 3: Options::run(); break;
    // Closing the window ends main's loop after this frame.
    case 4: g::video.sf::Window::close(); break;
    default: break;
    }
}

}  // namespace MainMenu
