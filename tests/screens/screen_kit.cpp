/*
 * Runs each screen test on a real SFML window and feeds it input the way the window's events
 * would. SetUp opens a 1280x720 borderless window, installs either the whole data set or just the
 * test fonts, adds the kit's sounds, clears held keys and the per-column menu state an earlier
 * test may have left, and turns sound on. A test then repeats frame() to start a frame,
 * key/tap/click to write this frame's events into g::input, and the screen's own frame(). played()
 * counts what the screen started since then. TearDown disables sound as many times as SetUp
 * enabled it, then closes the window.
 */
#include "screen_kit.h"

#include "engine/audio.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "screens/menu.h"
#include "support/data_set.h"
#include "support/match_kit.h"
#include "support/match_window.h"
#include "support/player_kit.h"

#include <SFML/Graphics/Texture.hpp>

#include <algorithm>
#include <iterator>

namespace ScreenKit {

namespace {
const char* const Sounds[] = {"cycle", "select", "error"};
}

void Window::SetUp() {
    open(1280, 720);
    if (withDataSet) {
        std::string why;
        ASSERT_TRUE(DataSet::installAndLoad(&why)) << why;
    } else {
        ASSERT_TRUE(MatchKit::installFonts());
    }
    for (const char* s : Sounds) PlayerKit::installSound(s);
    // Nothing held and no widget state from an earlier test of this process.
    for (InputInterpreter::Controller& c : g::input.controllers) std::fill(std::begin(c.held), std::end(c.held), false);
    for (int u = 0; u < 4; ++u) Menu::motionData[u] = Menu::colorSelect[u] = Menu::keyboardData[u] = 0;
    // enable() is called until sound reports enabled, and soundCount records how many calls that
    // took, so TearDown answers each one with a single disable().
    while (!AudioManager::isEnabled()) {
        AudioManager::enable();
        ++soundCount;
    }
    // The first frame() starts the test with nothing pressed and the pointer outside the window.
    frame();
}

void Window::TearDown() {
    for (int i = 0; i < soundCount; ++i) AudioManager::disable();
    g::video.close();
}

void Window::open(unsigned w, unsigned h) {
    if (g::video.isOpen()) g::video.close();
    g::video.create(sf::VideoMode(w, h), "screen test", sf::Style::None);
    g::video.setPosition({0, 0});
    g::video.camera = {0, 0, static_cast<float>(w), static_cast<float>(h)};
}

void Window::frame(float x, float y) {
    // Stopping every channel here is what lets played() count only the sounds started after this
    // frame began.
    for (sf::Sound& s : g::audio.sounds) s.stop();
    g::input.prepEvents();
    g::input.mousePosition = Vector2(x, y);
}

void Window::key(sf::Keyboard::Key k, bool down) {
    sf::Event e{};
    e.type = down ? sf::Event::KeyPressed : sf::Event::KeyReleased;
    e.key.code = k;
    g::input.processEvent(e);
}

void Window::click(float x, float y) {
    // The pointer is moved before the press is processed, so a screen that reads mousePosition
    // sees the click where the event puts it.
    g::input.mousePosition = Vector2(x, y);
    sf::Event e{};
    e.type = sf::Event::MouseButtonPressed;
    e.mouseButton.button = sf::Mouse::Left;
    e.mouseButton.x = static_cast<int>(x);
    e.mouseButton.y = static_cast<int>(y);
    g::input.processEvent(e);
}

int Window::played(const std::string& sound) const {
    // Matching is by buffer pointer and Playing status: a channel with the named sound that has
    // already stopped is not counted.
    const sf::SoundBuffer* buffer = g::save.getSound(sound);
    int n = 0;
    for (const sf::Sound& s : g::audio.sounds)
        if (s.getBuffer() == buffer && s.getStatus() == sf::Sound::Playing) ++n;
    return n;
}

sf::Image Window::capture() const { return MatchKit::windowImage(); }

}  // namespace ScreenKit
