#pragma once
// The character select screen: one editor column per local player, side by
// side, each driven by its own controller mapping.

#include "match/player.h"
#include "screens/creator.h"

#include <vector>

namespace CharacterSelect {

struct Screen {
    std::vector<Creator> columns;
    // Set when the screen ends with every column's build, in column order.
    std::vector<Player::Config> result;

    explicit Screen(int count);
    // One frame after the window's events were taken and the window cleared:
    // false when the screen ends (a column backed out, or every column was
    // ready in this frame); that frame is not shown.
    bool frame();
};

// The confirmed builds, one per column, or none when a player backed out or
// the window closed.
std::vector<Player::Config> run(int count);

}  // namespace CharacterSelect
