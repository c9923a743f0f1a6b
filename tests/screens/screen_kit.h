#pragma once
// The screens' tests: a real window under the test's X server, fonts and
// sounds in the store, and input written into g::input between frames the
// way the window's events would write it.

#include <SFML/Graphics/Image.hpp>
#include <SFML/Window/Event.hpp>
#include <SFML/Window/Keyboard.hpp>
#include <gtest/gtest.h>

#include <string>

namespace ScreenKit {

// Mapping 0 on the keyboard (its preset): W S A D, U J I O, Semicolon.
constexpr sf::Keyboard::Key Up = sf::Keyboard::W, Down = sf::Keyboard::S, Left = sf::Keyboard::A,
                            Right = sf::Keyboard::D, A = sf::Keyboard::U, B = sf::Keyboard::J,
                            C = sf::Keyboard::I, D = sf::Keyboard::O, Taunt = sf::Keyboard::Semicolon;

// A borderless window of w x h at (0, 0), fonts "Anton-Regular" and
// "fight", and the sounds the kit plays, with sound on.
class Window : public ::testing::Test {
protected:
    // With the default data set (its fonts, sounds, clothing, moves and
    // characters) in place of the test fonts.
    explicit Window(bool dataSet = false) : withDataSet(dataSet) {}
    void SetUp() override;
    void TearDown() override;
    void open(unsigned w, unsigned h);

    // The start of a frame: this frame's presses and releases forgotten, the
    // pointer at (x, y) in window pixels (outside the window by default).
    void frame(float x = -100, float y = -100);
    void key(sf::Keyboard::Key k, bool down);
    void tap(sf::Keyboard::Key k) { key(k, true); }
    void click(float x, float y);
    // How many channels started the sound since the last frame().
    int played(const std::string& sound) const;
    sf::Image capture() const;

private:
    bool withDataSet;
    int soundCount = 0;
};

}  // namespace ScreenKit
