#pragma once
// Match tests' fighters (built with the combatant's kit, so no test needs
// move files), fonts, snapshot bytes and a scripted fight.

#include "match/game_state.h"
#include "support/player_kit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MatchKit {

// The fighters' moves and input words come from the combatant's kit.
using PlayerKit::standardAttacks;
using PlayerKit::Up;
using PlayerKit::Down;
using PlayerKit::Left;
using PlayerKit::Right;
using PlayerKit::A;
using PlayerKit::B;
using PlayerKit::C;
using PlayerKit::D;
using PlayerKit::Taunt;

// One free move (PlayerKit::Attack) with the match tests' defaults: a push
// of 1.5, a recovery of 8 steps and a reach of 35.
struct Attack : PlayerKit::Attack {
    Attack() {
        force = {1.5f, 0};
        recovery = 8;
        reach = 35;
    }
};

// A fighter whose 17 fixed moves and the given attacks (slots 17, 18, ...)
// are installed under "<prefix>_<slot>". Specials may also follow a Normal,
// and every attack's arm reaches out when it strikes.
// With `fixedCanFollow` false no fixed move lists a move it may follow, so a
// computer player with no attacks has nothing to choose but standing still.
Player::Config makeFighter(const std::string& prefix, const std::vector<PlayerKit::Attack>& attacks,
                           bool fixedCanFollow = true);

// Copies a system font into data/fonts/ under the two names the match
// draws with and loads both into g::save; false when the font is missing.
bool installFonts();

// Snapshot bytes, and the same with the two bytes drawing sets cleared.
std::vector<std::uint8_t> bytes(const Game::SaveState& state);
std::vector<std::uint8_t> simulationBytes(const Game::SaveState& state);

// A match set up as the online match does it: no computer player, input
// words written by the caller.
void setUpMatch(Game& game, int count, int roundsToWin, int roundTime, const std::vector<Player::Config>& configs);

// A deterministic script: the input words of step `step`, chosen from the
// match state (facing, distance) and a hash of step and player, in phases
// that drive one team into its corner, then the other, then a free fight.
// `seed` gives another, equally valid, script (the "wrong" inputs).
Player::Input scriptedInput(const Game& game, int player, int step, std::uint32_t seed);

}  // namespace MatchKit
