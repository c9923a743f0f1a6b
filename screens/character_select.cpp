#include "screens/character_select.h"

#include "engine/audio.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"

namespace CharacterSelect {

Screen::Screen(int count) {
    for (int i = 0; i < count; ++i) {
        Creator column;
        column.count = count;
        column.player.controller = i;
        columns.push_back(std::move(column));
    }
}

bool Screen::frame() {
    if (columns.empty()) return false;
    std::vector<Player::Config> builds;
    for (Creator& column : columns) {
        column.update();
        if (column.exit) return false;
        if (column.ready) builds.push_back(column.player.config);
    }
    // Readiness is counted afresh every frame: the screen ends only when
    // every column is ready at once.
    if (builds.size() == columns.size()) {
        result = std::move(builds);
        return false;
    }
    return true;
}

std::vector<Player::Config> run(int count) {
    if (sf::Sound* music = g::audio.playMusic(g::save.getMusic("Leaving Home"))) music->setLoop(true);
    Screen screen(count);
    while (g::video.isOpen()) {
        // This screen takes the window's events itself; the GUI gets none.
        g::input.prepEvents();
        sf::Event event;
        while (g::video.pollEvent(event)) g::input.processEvent(event);
        g::video.clear();
        if (!screen.frame()) return std::move(screen.result);
        g::video.display();
    }
    return {};
}

}  // namespace CharacterSelect
