#pragma once
// Hand-made fighters for the combatant's tests: every move is an animation
// built in memory and put into g::save's move cache, and the sounds the step
// asks for are tiny buffers in the sound cache, so no test needs files.

#include "character/animation.h"
#include "match/player.h"

#include <SFML/Audio/SoundBuffer.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PlayerKit {

enum : Player::Input {
    Up = 1u << 0, Down = 1u << 1, Left = 1u << 2, Right = 1u << 3,
    A = 1u << 4, B = 1u << 5, C = 1u << 6, D = 1u << 7, Taunt = 1u << 8,
};

// A key frame of the default pose with a body-sized hurt box
// {-12, 72, 24, 72} (the feet at the origin).
Frame body(int duration, Vector2 impulse = {}, bool cancel = false);

// Puts a copy into g::save's move cache under its name (replacing an earlier
// one) and returns the cached pointer. Call before any thread starts.
Animation* install(const Animation& animation);

Animation animation(const std::string& name, int category, std::vector<Frame> frames);

// The 17 fixed moves from a table of their key frames (one list per slot),
// installed under "<prefix>_<slot>" with the slot as category; the slots for
// which `followsStance` holds may follow the stance moves (categories 0..3).
Player::Config fixedMoves(const std::string& prefix, const std::vector<std::vector<Frame>>& frames,
                          const std::function<bool(int slot)>& followsStance);

// The 17 fixed moves under "<prefix>_<slot>": stance moves that loop with
// cancel frames, jumps with an upward impulse, a KnockDown of
// `knockDownLength` steps, a TagIn walking forwards and a TagOut backwards.
// The stance moves, the jumps and Taunt may follow the stance moves.
Player::Config fighter(const std::string& prefix, int knockDownLength = 14);

struct Attack {
    std::string motion;
    int category = 17;  // Normal
    int damage = 8;
    int hitStun = 12;
    int blockStun = 6;
    Vector2 force{0, 0};
    bool knockdown = false;
    int startup = 3;
    int active = 3;
    int recovery = 6;
    float reach = 30;  // hit box from 10 units in front of the feet
    bool cancelOnRecovery = false;
    Vector2 impulse;  // on the startup key frame
    bool followsNormals = false;  // may also follow a move of category Normal
    bool armReaches = false;      // the striking arm reaches out on the active frame
};

// Four attacks of every kind a match needs: a jab "A", a knock-down sweep
// "2B", a heavy "6C" that pushes hard, and a lunging special "236A" that may
// also follow a Normal; the arm reaches out when they strike.
std::vector<Attack> standardAttacks();

// A free move in `slot` of the configuration: startup, active (one hit box
// {10, 55, reach, 14}) and recovery key frames; it may follow the stance
// moves (categories 0..3).
Animation* addAttack(Player::Config& config, const std::string& prefix, int slot, const Attack& attack);

// A combatant of a match: id, team, position, facing, memo switched on or off.
Player player(const Player::Config& config, int id, int team, float x, int facing, bool memo = true);

// The step of every player of the list against one snapshot, in list order.
void stepAll(std::vector<Player>& players);

// A sound buffer in g::save's sound cache (or its music cache) under the
// name, long enough to keep playing through a test; and how many of
// g::audio's channels hold it.
sf::SoundBuffer* installSound(const std::string& name);
sf::SoundBuffer* installMusic(const std::string& name);
int channelsWith(const sf::SoundBuffer* buffer);

// Sound fully on for its lifetime, whatever disable count it found (the
// match tests run with sound off); the count is put back afterwards.
class SoundOn {
public:
    SoundOn();
    ~SoundOn();
    SoundOn(const SoundOn&) = delete;
    SoundOn& operator=(const SoundOn&) = delete;

private:
    int count = 0;
};

std::vector<std::uint8_t> stateBytes(const Player& player);
std::vector<std::uint8_t> stateBytes(const std::vector<Player>& players);

}  // namespace PlayerKit
