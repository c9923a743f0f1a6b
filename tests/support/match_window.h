#pragma once
// The game window a match test plays in: small (under a software renderer
// drawing sets the pace), windowed, without vertical sync, at the screen's
// corner, with sound off until closeMatchWindow.

namespace MatchKit {

// True when the window is open.
bool openMatchWindow();
void closeMatchWindow();

}  // namespace MatchKit
