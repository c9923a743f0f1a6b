#pragma once
// One local match on this machine, from the first round to the refused
// rematch, with its own frame loop.

#include "match/player.h"

#include <vector>

class Game;

namespace LocalGame {
// Starts the match run() plays: player i reads controller mapping i with
// character i, then player 1 becomes the level-5 computer player (keeping its
// character). False, with nothing started, unless there are 2 or 4 characters.
bool start(Game& game, const std::vector<Player::Config>& configs);
// One frame of the loop: events, inputs, one match step, drawing. True once
// a player has refused the rematch.
bool frame(Game& game);
// True when a player refused the rematch; false when the window closed or
// the list does not hold 2 or 4 characters (then nothing is opened or played).
bool run(std::vector<Player::Config> configs);
}  // namespace LocalGame
