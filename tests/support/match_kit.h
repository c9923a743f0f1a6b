#pragma once
// Hand-built fighters for match tests: every move is an animation made in
// memory and put into g::save's move cache under its own name, so a test
// needs no move files.

#include "character/animation.h"
#include "match/game_state.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace MatchKit {

// One free move: startup, active and recovery key frames; the active one
// carries the hit box in front of the body.
struct Attack {
    std::string motion;
    int category = 17;  // Normal
    int damage = 8;
    int hitStun = 12;
    int blockStun = 6;
    Vector2 force{1.5f, 0};
    bool knockdown = false;
    int startup = 3;
    int active = 3;
    int recovery = 8;
    Vector2 impulse;   // on the startup frame
    float reach = 35;  // hit box width from 10 units in front of the feet
};

// Moves may follow the stance moves (crouch, stand, both walks); attacks of
// the Special category may also follow a Normal.
std::vector<Attack> standardAttacks();

// A fighter whose 17 fixed moves and the given attacks (slots 17, 18, ...)
// are installed under "<prefix>_<slot>". With `fixedCanFollow` false no
// fixed move lists a move it may follow, so a computer player with no
// attacks has nothing to choose but standing still.
Player::Config makeFighter(const std::string& prefix, const std::vector<Attack>& attacks,
                           bool fixedCanFollow = true);

// A key frame of the default pose with a body-sized hurt box.
Frame keyFrame(int duration, Vector2 impulse = {}, bool cancel = false);

// Puts the animation into g::save's move cache under its name (replacing a
// previous one) and returns the cached pointer.
Animation* install(const Animation& animation);

// Copies a system font into data/fonts/ under the two names the match
// draws with and loads both into g::save; false when the font is missing.
bool installFonts();

// Snapshot bytes, and the same with the two bytes drawing sets cleared.
std::vector<std::uint8_t> bytes(const Game::SaveState& state);
std::vector<std::uint8_t> simulationBytes(const Game::SaveState& state);

// Input words.
enum : Player::Input {
    Up = 1u << 0, Down = 1u << 1, Left = 1u << 2, Right = 1u << 3,
    A = 1u << 4, B = 1u << 5, C = 1u << 6, D = 1u << 7, Taunt = 1u << 8,
};

// A match set up as the online match does it: no computer player, input
// words written by the caller.
void setUpMatch(Game& game, int count, int roundsToWin, int roundTime, const std::vector<Player::Config>& configs);

// A deterministic script: the input words of step `step`, chosen from the
// match state (facing, distance) and a hash of step and player, in phases
// that drive one team into its corner, then the other, then a free fight.
// `seed` gives another, equally valid, script (the "wrong" inputs).
Player::Input scriptedInput(const Game& game, int player, int step, std::uint32_t seed);

}  // namespace MatchKit
