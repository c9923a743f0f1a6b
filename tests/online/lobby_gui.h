#pragma once
// Drives the lobby screen's GUI from a test: the game window, and presses of
// the "Browser" window's buttons by their labels. A press is handed to the
// GUI library as an activation of that item, which its next frame takes
// like a click, so no pointer is needed and nothing depends on layout.

#include <string>

namespace LobbyGui {

// The game window, windowed and without the frame cap (frames are counted,
// not timed).
void openWindow(unsigned width = 800, unsigned height = 600);

// An item of "Browser" outside any table: "Create", "Refresh", "Leave".
void press(const std::string& label);
// An item in row `row` of a table of "Browser" ("Lobbies").
void pressInRow(const std::string& table, int row, const std::string& label);
// The close button in the title bar of "Browser".
void closeBrowser();

}  // namespace LobbyGui
