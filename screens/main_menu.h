#pragma once
// The home screen: five entries, each running one screen to its end.

#include "screens/menu.h"

#include <vector>

// The entries in screen order, built on first use (inside main, so after
// every global object); their ids, not their positions, choose the action.
std::vector<Menu::Option>& menuOptions();
// The highlighted entry; kept for the whole run.
extern int hover;

namespace MainMenu {
// One frame after the window's events were taken and the window cleared:
// the menu, and the screen its confirmed entry runs.
void frame();
}  // namespace MainMenu
