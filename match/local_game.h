#pragma once
// One local match on this machine, from the first round to the refused
// rematch, with its own frame loop.

#include "match/player.h"

#include <vector>

namespace LocalGame {
// True when a player refused the rematch; false when the window closed or
// the list does not hold 2 or 4 characters (then nothing is opened or played).
bool run(std::vector<Player::Config> configs);
}  // namespace LocalGame
