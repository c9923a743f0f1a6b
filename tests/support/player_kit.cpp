/*
 * Builds fighters in memory for tests. body makes a key frame with a standing hurt box, and
 * install puts named animations into g::save's move cache. fixedMoves, fighter and addAttack fill
 * a Player::Config's slots with the names they installed. Sounds and music are synthetic buffers
 * in g::save's caches, and SoundOn turns audio on for a scope. stepAll and stateBytes let tests
 * advance players and compare their state as raw bytes.
 */
#include "player_kit.h"

#include "engine/audio.h"
#include "character/move.h"
#include "engine/save.h"

#include <cstring>
#include <map>

namespace PlayerKit {

Frame body(int duration, Vector2 impulse, bool cancel) {
    Frame f;
    f.duration = duration;
    f.impulse = impulse;
    f.cancel = cancel;
    HurtBox hurt;
    hurt.x = -12;
    hurt.y = 72;
    hurt.w = 24;
    hurt.h = 72;
    f.hurtBoxes.push_back(hurt);
    return f;
}

Animation* install(const Animation& a) {
    // Reuses an existing cache entry, so installing a name again overwrites it and earlier
    // pointers see the new content.
    Animation*& slot = g::save.animations[a.name];
    if (!slot) slot = new Animation();  // the store keeps it until exit
    *slot = a;
    return slot;
}

Animation animation(const std::string& name, int category, std::vector<Frame> frames) {
    Animation a;
    a.name = name;
    a.category = category;
    a.keyFrames = std::move(frames);
    return a;
}

Player::Config fixedMoves(const std::string& prefix, const std::vector<std::vector<Frame>>& frames,
                          const std::function<bool(int slot)>& followsStance) {
    Player::Config config;
    // Only the first 17 rows are used; a shorter table leaves the remaining slots of the config
    // unset.
    for (int s = 0; s < 17 && s < static_cast<int>(frames.size()); ++s) {
        Animation a = animation(prefix + "_" + std::to_string(s), s, frames[s]);
        // Marks categories 0 to 3 as moves this one may follow.
        if (followsStance(s))
            for (int c = 0; c <= 3; ++c) a.from[c] = true;
        install(a);
        config.moves[s] = a.name;
    }
    return config;
}

Player::Config fighter(const std::string& prefix, int knockDownLength) {
    std::vector<std::vector<Frame>> frames(17);
    frames[0] = {body(10, {}, true)};
    frames[1] = {body(10, {}, true), body(10, {}, true)};
    frames[2] = {body(8, {2, 0}, true), body(8, {2, 0}, true)};
    frames[3] = {body(8, {-1.5f, 0}, true), body(8, {-1.5f, 0}, true)};
    frames[4] = {body(1), body(1, {0, 6}), body(40)};
    frames[5] = {body(1), body(1, {2, 6}), body(40)};
    frames[6] = {body(1), body(1, {-2, 6}), body(40)};
    for (int s = 7; s <= 11; ++s) frames[s] = {body(10)};
    // KnockDown is a single key frame that lasts knockDownLength steps.
    frames[12] = {body(knockDownLength)};
    frames[13] = {body(10)};
    frames[14] = {body(10, {3, 0}), body(10, {3, 0})};
    frames[15] = {body(20, {-3, 0})};
    frames[16] = {body(15), body(15)};
    // What a person reaches from standing, so the computer player may choose it too.
    return fixedMoves(prefix, frames, [](int s) { return s <= Move::JumpBackwards || s == Move::Taunt; });
}

Animation* addAttack(Player::Config& config, const std::string& prefix, int slot, const Attack& at) {
    Animation a = animation(prefix + "_" + std::to_string(slot), at.category, {});
    // Every attack may follow the stance moves; followsNormals also allows category 17.
    for (int c = 0; c <= 3; ++c) a.from[c] = true;
    if (at.followsNormals) a.from[17] = true;
    // Three key frames: startup carries the impulse, active holds the single hit box, and recovery
    // may allow a cancel.
    Frame startup = body(at.startup, at.impulse);
    Frame active = body(at.active);
    HitBox hit;
    hit.x = 10;
    hit.y = 55;
    hit.w = at.reach;
    hit.h = 14;
    hit.force = at.force;
    hit.damage = at.damage;
    hit.hitStun = at.hitStun;
    hit.blockStun = at.blockStun;
    hit.knockdown = at.knockdown;
    active.hitBoxes.push_back(hit);
    // Moves joint 7 forward by 20 on the active frame only.
    if (at.armReaches) active.skeleton.joints[7].x += 20;
    Frame recovery = body(at.recovery, {}, at.cancelOnRecovery);
    a.keyFrames = {startup, active, recovery};
    config.moves[slot] = a.name;
    // The motion string is stored in the same slot as the move's name.
    config.motions[slot] = at.motion;
    return install(a);
}

std::vector<Attack> standardAttacks() {
    // Each attack starts as a copy of this base and overrides only the fields it changes.
    Attack base;
    base.force = {1.5f, 0};
    base.recovery = 8;
    base.reach = 35;
    base.armReaches = true;

    Attack jab = base;
    jab.motion = "A";

    Attack sweep = base;
    sweep.motion = "2B";
    sweep.damage = 12;
    sweep.hitStun = 0;
    sweep.blockStun = 10;
    sweep.force = {2, 3};
    sweep.knockdown = true;
    sweep.startup = 5;
    sweep.recovery = 12;
    sweep.reach = 45;

    Attack heavy = base;
    heavy.motion = "6C";
    heavy.damage = 16;
    heavy.hitStun = 18;
    heavy.blockStun = 12;
    heavy.force = {4, 2};
    heavy.startup = 6;
    heavy.active = 4;
    heavy.recovery = 14;

    Attack lunge = base;
    lunge.motion = "236A";
    lunge.category = 19;  // Special
    lunge.followsNormals = true;
    lunge.damage = 11;
    lunge.hitStun = 14;
    lunge.blockStun = 8;
    lunge.force = {3, 0};
    lunge.impulse = {4, 0};
    lunge.startup = 4;
    lunge.active = 4;
    lunge.recovery = 10;
    return {jab, sweep, heavy, lunge};
}

Player player(const Player::Config& config, int id, int team, float x, int facing, bool memo) {
    Player p;
    p.id = id;
    p.team = team;
    p.config = config;
    p.cache.enabled = memo;
    p.state.position = Vector2(x, 0);
    p.state.facing = facing;
    return p;
}

void stepAll(std::vector<Player>& players) {
    // Every player steps against one copy taken before the step, so a player later in the list
    // never sees an earlier one's new state.
    std::vector<Player> snapshot = players;
    for (Player& p : players) p.advanceFrame(snapshot);
}

namespace {
sf::SoundBuffer* installBuffer(std::map<std::string, sf::SoundBuffer*>& cache, const std::string& name) {
    // Shared by every buffer: 441000 mono samples at 44100 Hz, all at one constant level.
    static std::vector<sf::Int16> samples(441000, 1000);  // ten seconds
    sf::SoundBuffer*& slot = cache[name];
    // An existing buffer under the name is returned as it is; new buffers stay in the cache.
    if (!slot) {
        slot = new sf::SoundBuffer();
        slot->loadFromSamples(samples.data(), samples.size(), 1, 44100);
    }
    return slot;
}
}  // namespace

sf::SoundBuffer* installSound(const std::string& name) { return installBuffer(g::save.sounds, name); }

sf::SoundBuffer* installMusic(const std::string& name) { return installBuffer(g::save.musics, name); }

int channelsWith(const sf::SoundBuffer* buffer) {
    int n = 0;
    // Counts the entries of g::audio.sounds whose buffer is this one.
    for (const sf::Sound& s : g::audio.sounds)
        if (s.getBuffer() == buffer) ++n;
    return n;
}

SoundOn::SoundOn() {
    // Enables once for each disable still in force: with two in force, two enable calls turn sound
    // on and count becomes 2.
    while (!AudioManager::isEnabled()) {
        AudioManager::enable();
        ++count;
    }
}

SoundOn::~SoundOn() {
    // Gives back exactly the disables the constructor undid.
    for (int i = 0; i < count; ++i) AudioManager::disable();
}

std::vector<std::uint8_t> stateBytes(const Player& player) {
    // A raw copy of the State struct only; the config, cache and input are left out.
    std::vector<std::uint8_t> out(sizeof(Player::State));
    std::memcpy(out.data(), &player.state, sizeof(Player::State));
    return out;
}

std::vector<std::uint8_t> stateBytes(const std::vector<Player>& players) {
    std::vector<std::uint8_t> out;
    // For each player in list order: its State bytes, then the bytes of its input word.
    for (const Player& p : players) {
        std::vector<std::uint8_t> one = stateBytes(p);
        out.insert(out.end(), one.begin(), one.end());
        // The input word is part of what a step leaves behind.
        const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(&p.input);
        out.insert(out.end(), in, in + sizeof(p.input));
    }
    return out;
}

}  // namespace PlayerKit
