/*
 * Builds what match tests share: fighters from the combatant's kit with a lowered pose in slots 0,
 * 8 and 9, fonts copied from a system font, raw snapshot bytes, a match set up for caller-written
 * input, and a scripted input source. scriptedInput keeps no state of its own. Each input word
 * comes from a hash of step, player and seed plus the player's facing and team, so the same
 * arguments always give the same input.
 */
#include "match_kit.h"

#include "engine/save.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace MatchKit {

namespace {

// Lowers every joint above a height of 30 by 20 and shrinks the hurt box from a top and height of
// 72 to 52, so this pose is shorter than body().
Frame crouched(int duration, bool cancel) {
    Frame f = PlayerKit::body(duration, {}, cancel);
    for (Vector2& j : f.skeleton.joints) {
        if (j.y > 30) j.y -= 20;
    }
    f.hurtBoxes[0].y = 52;
    f.hurtBoxes[0].h = 52;
    return f;
}

}  // namespace

Player::Config makeFighter(const std::string& prefix, const std::vector<PlayerKit::Attack>& attacks,
                           bool fixedCanFollow) {
    using PlayerKit::body;
    const std::vector<std::vector<Frame>> frames = {
        {crouched(30, true)},
        {body(20, {}, true), body(20, {}, true)},
        {body(10, {2, 0}, true), body(10, {2, 0}, true)},
        {body(10, {-1.5f, 0}, true), body(10, {-1.5f, 0}, true)},
        {body(1), body(1, {0, 6}), body(50)},
        {body(1), body(1, {2, 6}), body(50)},
        {body(1), body(1, {-2, 6}), body(50)},
        {body(10)},
        {crouched(10, false)},
        {crouched(10, false)},
        {body(10)},
        {body(10)},
        // Short enough to end on the ground, so a knocked-out fighter leaves
        // the tag order and its teammate comes in.
        {body(4), body(4), body(6)},
        {body(10)},
        {body(10, {3, 0}), body(10, {3, 0})},
        {body(20, {-3, 0})},
        {body(15), body(15)},
    };
    // Every fixed slot gets the same followsStance answer.
    Player::Config config = PlayerKit::fixedMoves(prefix, frames, [&](int) { return fixedCanFollow; });
    // Attacks go into slots 17 to 41; any past the 25th are ignored.
    for (std::size_t i = 0; i < attacks.size() && 17 + i < 42; ++i) {
        PlayerKit::Attack at = attacks[i];
        // followsNormals and armReaches are replaced on the copy, whatever the caller set.
        at.followsNormals = at.category == 19;  // a Special may follow a Normal
        at.armReaches = true;
        PlayerKit::addAttack(config, prefix, 17 + static_cast<int>(i), at);
    }
    return config;
}

bool installFonts() {
    const fs::path source = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";
    std::error_code ec;
    fs::create_directories("data/fonts", ec);
    // One font file serves under both names the match asks for.
    for (const char* file : {"Anton-Regular.ttf", "fight.ttf"}) {
        fs::path target = fs::path("data/fonts") / file;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
        if (!g::save.getFont(target)) return false;
    }
    // After loading by path, the fonts are asked for again by their bare names.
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
        // Configs repeat in order when there are fewer than players: 4 players with 2 configs get
        // 0, 1, 0, 1.
        game.players[i].config = configs[static_cast<std::size_t>(i) % configs.size()];
        game.players[i].controller = -1;
        // The caller writes every input word; no controller or computer player is attached.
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
    // 0 to 99, a fresh value for each step and player, used below as a percentage.
    const std::uint32_t roll = mix(static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(player), seed) % 100;

    // A lunge now and then: the motion 2, 3, 6A over three steps.
    const std::uint32_t window = mix(static_cast<std::uint32_t>(step / 40), static_cast<std::uint32_t>(player),
                                     seed ^ 0xA5A5u) % 6;
    // Steps come in blocks of 40, and a block whose hash gives 0 of 6 opens with the lunge. For
    // example, step 81 is in block 2 at position 1; if that block is picked, it gives Down plus
    // forward.
    const int inWindow = step % 40;
    if (window == 0 && inWindow < 3) {
        if (inWindow == 0) return Down;
        if (inWindow == 1) return Down | forward;
        return forward | A;
    }

    // Blocks of 450 steps cycle through three phases: team 0 defends, then team 1 defends, then
    // each player flips a hashed coin every 60 steps.
    const int phase = (step / 450) % 3;
    bool defends;
    if (phase == 0) {
        defends = p.team == 0;
    } else if (phase == 1) {
        defends = p.team == 1;
    } else {
        defends = (mix(static_cast<std::uint32_t>(step / 60), static_cast<std::uint32_t>(player), seed) & 1) != 0;
    }

    // Defenders back away on 66 of 100 rolls and go Down plus back on 14. Rare A, Up plus back,
    // Taunt and Down plus B follow, and the last 14 give no input.
    if (defends) {
        if (roll < 66) return back;
        if (roll < 80) return Down | back;
        if (roll < 83) return A;
        if (roll < 84) return Up | back;
        if (roll < 85) return Taunt;
        if (roll < 86) return Down | B;
        return 0;
    }
    // Attackers go forward on 45 of 100 rolls. Then come A (13), Down plus B (6), forward plus C
    // (6), Up plus forward (4), Taunt (2) and back (4); the last 20 give no input.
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
