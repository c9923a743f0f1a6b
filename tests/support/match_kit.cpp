#include "match_kit.h"

#include "engine/save.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace MatchKit {

Frame keyFrame(int duration, Vector2 impulse, bool cancel) {
    Frame f;
    f.duration = duration;
    f.impulse = impulse;
    f.cancel = cancel;
    HurtBox body;
    body.x = -12;
    body.y = 72;
    body.w = 24;
    body.h = 72;
    f.hurtBoxes.push_back(body);
    return f;
}

Animation* install(const Animation& animation) {
    Animation*& slot = g::save.animations[animation.name];
    if (!slot) slot = new Animation();  // the store owns it until exit
    *slot = animation;
    return slot;
}

std::vector<Attack> standardAttacks() {
    std::vector<Attack> list;
    Attack jab;
    jab.motion = "A";
    list.push_back(jab);

    Attack sweep;
    sweep.motion = "2B";
    sweep.damage = 12;
    sweep.hitStun = 0;
    sweep.blockStun = 10;
    sweep.force = {2, 3};
    sweep.knockdown = true;
    sweep.startup = 5;
    sweep.recovery = 12;
    sweep.reach = 45;
    list.push_back(sweep);

    Attack heavy;
    heavy.motion = "6C";
    heavy.damage = 16;
    heavy.hitStun = 18;
    heavy.blockStun = 12;
    heavy.force = {4, 2};
    heavy.startup = 6;
    heavy.active = 4;
    heavy.recovery = 14;
    list.push_back(heavy);

    Attack lunge;
    lunge.motion = "236A";
    lunge.category = 19;  // Special
    lunge.damage = 11;
    lunge.hitStun = 14;
    lunge.blockStun = 8;
    lunge.force = {3, 0};
    lunge.impulse = {4, 0};
    lunge.startup = 4;
    lunge.active = 4;
    lunge.recovery = 10;
    list.push_back(lunge);
    return list;
}

namespace {

Animation stance(const std::string& name, int category, std::vector<Frame> frames, bool canFollow) {
    Animation a;
    a.name = name;
    a.category = category;
    if (canFollow) {
        for (int c = 0; c <= 3; ++c) a.from[c] = true;
    }
    a.keyFrames = std::move(frames);
    return a;
}

Frame crouched(int duration, bool cancel) {
    Frame f = keyFrame(duration, {}, cancel);
    for (Vector2& j : f.skeleton.joints) {
        if (j.y > 30) j.y -= 20;
    }
    f.hurtBoxes[0].y = 52;
    f.hurtBoxes[0].h = 52;
    return f;
}

}  // namespace

Player::Config makeFighter(const std::string& prefix, const std::vector<Attack>& attacks, bool fixedCanFollow) {
    Player::Config config;
    auto name = [&](int slot) { return prefix + "_" + std::to_string(slot); };
    const bool f = fixedCanFollow;
    std::vector<Animation> fixed;
    fixed.push_back(stance(name(0), 0, {crouched(30, true)}, f));
    fixed.push_back(stance(name(1), 1, {keyFrame(20, {}, true), keyFrame(20, {}, true)}, f));
    fixed.push_back(stance(name(2), 2, {keyFrame(10, {2, 0}, true), keyFrame(10, {2, 0}, true)}, f));
    fixed.push_back(stance(name(3), 3, {keyFrame(10, {-1.5f, 0}, true), keyFrame(10, {-1.5f, 0}, true)}, f));
    fixed.push_back(stance(name(4), 4, {keyFrame(1), keyFrame(1, {0, 6}), keyFrame(50)}, f));
    fixed.push_back(stance(name(5), 5, {keyFrame(1), keyFrame(1, {2, 6}), keyFrame(50)}, f));
    fixed.push_back(stance(name(6), 6, {keyFrame(1), keyFrame(1, {-2, 6}), keyFrame(50)}, f));
    fixed.push_back(stance(name(7), 7, {keyFrame(10)}, f));
    fixed.push_back(stance(name(8), 8, {crouched(10, false)}, f));
    fixed.push_back(stance(name(9), 9, {crouched(10, false)}, f));
    fixed.push_back(stance(name(10), 10, {keyFrame(10)}, f));
    fixed.push_back(stance(name(11), 11, {keyFrame(10)}, f));
    // Short enough to end on the ground, so a knocked-out fighter leaves
    // the tag order and its teammate comes in.
    fixed.push_back(stance(name(12), 12, {keyFrame(4), keyFrame(4), keyFrame(6)}, f));
    fixed.push_back(stance(name(13), 13, {keyFrame(10)}, f));
    fixed.push_back(stance(name(14), 14, {keyFrame(10, {3, 0}), keyFrame(10, {3, 0})}, f));
    fixed.push_back(stance(name(15), 15, {keyFrame(20, {-3, 0})}, f));
    fixed.push_back(stance(name(16), 16, {keyFrame(15), keyFrame(15)}, f));
    for (int slot = 0; slot < 17; ++slot) {
        install(fixed[slot]);
        config.moves[slot] = name(slot);
    }

    for (std::size_t i = 0; i < attacks.size() && 17 + i < 42; ++i) {
        const Attack& at = attacks[i];
        int slot = 17 + static_cast<int>(i);
        Animation a;
        a.name = name(slot);
        a.category = at.category;
        for (int c = 0; c <= 3; ++c) a.from[c] = true;
        if (at.category == 19) a.from[17] = true;
        Frame startup = keyFrame(at.startup, at.impulse);
        Frame active = keyFrame(at.active);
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
        active.skeleton.joints[7].x += 20;  // the striking arm reaches out
        Frame recovery = keyFrame(at.recovery);
        a.keyFrames = {startup, active, recovery};
        install(a);
        config.moves[slot] = a.name;
        config.motions[slot] = at.motion;
    }
    return config;
}

bool installFonts() {
    const fs::path source = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";
    std::error_code ec;
    fs::create_directories("data/fonts", ec);
    for (const char* file : {"Anton-Regular.ttf", "fight.ttf"}) {
        fs::path target = fs::path("data/fonts") / file;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
        if (!g::save.getFont(target)) return false;
    }
    return g::save.getFont("Anton-Regular") && g::save.getFont("fight");
}

std::vector<std::uint8_t> bytes(const Game::SaveState& state) {
    std::vector<std::uint8_t> out(sizeof state);
    std::memcpy(out.data(), &state, sizeof state);
    return out;
}

std::vector<std::uint8_t> simulationBytes(const Game::SaveState& state) {
    std::vector<std::uint8_t> out = bytes(state);
    // endAnnounced and fightAnnounced are set by drawing, not by the step.
    out[2] = 0;
    out[3] = 0;
    return out;
}

void setUpMatch(Game& game, int count, int roundsToWin, int roundTime, const std::vector<Player::Config>& configs) {
    game.init(count, roundsToWin, roundTime);
    for (int i = 0; i < count; ++i) {
        game.players[i].config = configs[static_cast<std::size_t>(i) % configs.size()];
        game.players[i].controller = -1;
        game.players[i].aiLevel = 0;
    }
}

namespace {

std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

}  // namespace

Player::Input scriptedInput(const Game& game, int player, int step, std::uint32_t seed) {
    const Player& p = game.players[player];
    const Player::Input forward = p.state.facing == 1 ? Right : Left;
    const Player::Input back = p.state.facing == 1 ? Left : Right;
    const std::uint32_t roll = mix(static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(player), seed) % 100;

    // A lunge now and then: the motion 2, 3, 6A over three steps.
    const std::uint32_t window = mix(static_cast<std::uint32_t>(step / 40), static_cast<std::uint32_t>(player),
                                     seed ^ 0xA5A5u) % 6;
    const int inWindow = step % 40;
    if (window == 0 && inWindow < 3) {
        if (inWindow == 0) return Down;
        if (inWindow == 1) return Down | forward;
        return forward | A;
    }

    const int phase = (step / 450) % 3;
    bool defends;
    if (phase == 0) {
        defends = p.team == 0;
    } else if (phase == 1) {
        defends = p.team == 1;
    } else {
        defends = (mix(static_cast<std::uint32_t>(step / 60), static_cast<std::uint32_t>(player), seed) & 1) != 0;
    }

    if (defends) {
        if (roll < 66) return back;
        if (roll < 80) return Down | back;
        if (roll < 83) return A;
        if (roll < 84) return Up | back;
        if (roll < 85) return Taunt;
        if (roll < 86) return Down | B;
        return 0;
    }
    if (roll < 45) return forward;
    if (roll < 58) return A;
    if (roll < 64) return Down | B;
    if (roll < 70) return forward | C;
    if (roll < 74) return Up | forward;
    if (roll < 76) return Taunt;
    if (roll < 80) return back;
    return 0;
}

}  // namespace MatchKit
