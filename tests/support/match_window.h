#pragma once
// The game window a match test plays in: small (under a software renderer
// drawing sets the pace), windowed, without vertical sync, at the screen's
// corner, with sound off until closeMatchWindow.

#include <SFML/Graphics/Image.hpp>

namespace MatchKit {

// True when the window is open.
bool openMatchWindow();
void closeMatchWindow();

// The game window's pixels as they are now, before display() presents them;
// a failure of the test when they cannot be read.
sf::Image windowImage();

}  // namespace MatchKit
