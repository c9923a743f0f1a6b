// The step is a pure function of the players' states, input words and
// builds: threads, the memo and a restored state change no byte.
#include "support/player_kit.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <thread>

using namespace PlayerKit;

namespace {

Player::Config duelist() {
    Player::Config config = fighter("det", 20);  // a KnockDown longer than the ground cap
    // The match's jab, sweep, heavy and lunge, quicker and shorter, the arm at rest.
    std::vector<Attack> attacks = standardAttacks();
    const float reach[4] = {30, 40, 30, 30};
    const int recovery[4] = {6, 6, 12, 6};
    for (std::size_t i = 0; i < attacks.size(); ++i) {
        attacks[i].reach = reach[i];
        attacks[i].recovery = recovery[i];
        attacks[i].active = 3;
        attacks[i].armReaches = false;
    }
    attacks[0].damage = 9;
    attacks[0].cancelOnRecovery = true;  // the jab chains into itself
    attacks[3].hitStun = 12;
    attacks[3].blockStun = 6;
    for (std::size_t i = 0; i < attacks.size(); ++i) addAttack(config, "det", 17 + static_cast<int>(i), attacks[i]);
    return config;
}

std::vector<Player> match(int count, bool memo) {
    Player::Config config = duelist();
    std::vector<Player> players;
    if (count == 2) {
        players = {player(config, 0, 0, -75, 1, memo), player(config, 1, 1, 75, -1, memo)};
    } else {
        const float xs[4] = {-75, -25, 75, 25};
        for (int i = 0; i < 4; ++i) players.push_back(player(config, i, i < 2 ? 0 : 1, xs[i], i < 2 ? 1 : -1, memo));
    }
    return players;
}

std::uint32_t mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

// Input words held for a few steps each: walking in, attacks, motions,
// blocking, jumps and the odd taunt, so hits, knock-downs and tags happen.
Player::Input script(const Player& p, int step, std::uint32_t seed) {
    const std::uint32_t h = mix(static_cast<std::uint32_t>(step / 3) * 7919u + static_cast<std::uint32_t>(p.id) * 104729u + seed);
    const Player::Input fwd = p.state.facing == 1 ? Right : Left;
    const Player::Input back = p.state.facing == 1 ? Left : Right;
    const int phase = step % 3;
    switch (h % 16) {
    case 0: case 1: case 2: case 3: return fwd;
    case 4: return phase == 2 ? fwd | A : fwd;
    case 5: return phase == 0 ? Player::Input(A) : 0u;
    case 6: return phase == 0 ? Down : (phase == 1 ? Down | B : 0);
    case 7: return phase == 0 ? fwd : (phase == 1 ? fwd | C : 0);
    case 8: return phase == 0 ? Down : (phase == 1 ? Down | fwd : fwd | A);
    case 9: case 10: return back;
    case 11: return Down | back;
    case 12: return Up | fwd;
    case 13: return (h >> 8) % 8 == 0 ? Player::Input(Taunt) : 0u;
    case 14: return Up;
    default: return 0;
    }
}

void scriptInputs(std::vector<Player>& players, int step, std::uint32_t seed) {
    for (Player& p : players)
        if (!p.isComputer()) p.input = script(p, step, seed);
}

// As the match does it: the snapshot's memos filled on this thread, then one
// worker per player, joined before the call returns.
void stepOnThreads(std::vector<Player>& players) {
    std::vector<Player> snapshot = players;
    for (Player& p : snapshot) p.prepareMemo();
    std::vector<std::thread> workers;
    for (Player& p : players) workers.emplace_back([&p, &snapshot] { p.advanceFrame(snapshot); });
    for (std::thread& t : workers) t.join();
}

void readOnThreads(std::vector<Player>& players) {
    std::vector<Player> snapshot = players;
    for (Player& p : snapshot) p.prepareMemo();
    std::vector<std::thread> workers;
    for (Player& p : players)
        if (p.isComputer()) workers.emplace_back([&p, &snapshot] { p.input = p.readInput(snapshot); });
    for (std::thread& t : workers) t.join();
}

void readSerially(std::vector<Player>& players) {
    std::vector<Player> snapshot = players;
    for (Player& p : players)
        if (p.isComputer()) p.input = p.readInput(snapshot);
}

struct Tally {
    int hits = 0, knockOuts = 0, tagChanges = 0;
    void count(const std::vector<Player>& before, const std::vector<Player>& after) {
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i].state.health < before[i].state.health) ++hits;
            if (after[i].state.health <= 0 && before[i].state.health > 0) ++knockOuts;
            if (after[i].state.tagOrder != before[i].state.tagOrder) ++tagChanges;
        }
    }
};

TEST(PlayerThreads, StepsOnThreadsGiveTheSameBytesAsSerialSteps) {
    for (int count : {2, 4}) {
        std::vector<Player> serial = match(count, true);
        std::vector<Player> threaded = serial;
        serial.back().aiLevel = threaded.back().aiLevel = 5;
        Tally tally;
        for (int step = 0; step < 240; ++step) {
            scriptInputs(serial, step, 1);
            scriptInputs(threaded, step, 1);
            // The look-ahead is costly; let the computer decide now and then.
            if (step % 8 == 0) {
                readSerially(serial);
                readOnThreads(threaded);
            }
            ASSERT_EQ(stateBytes(serial), stateBytes(threaded)) << count << " players, inputs of step " << step;
            const std::vector<Player> before = serial;
            stepAll(serial);
            stepOnThreads(threaded);
            tally.count(before, serial);
            ASSERT_EQ(stateBytes(serial), stateBytes(threaded)) << count << " players, step " << step;
        }
        EXPECT_GT(tally.hits, 3) << count;
    }
}

// Memo on and memo off step alike, also after states are put back while the
// memos keep what later steps stored (as a rollback does).
TEST(PlayerMemo, MemoNeverChangesAResult) {
    for (int count : {2, 4}) {
        std::vector<Player> on = match(count, true);
        std::vector<Player> off = match(count, false);
        on.back().aiLevel = off.back().aiLevel = 3;
        std::vector<Player::State> saved;
        Tally tally;
        int step = 0;
        auto run = [&](int until, std::uint32_t seed) {
            for (; step < until; ++step) {
                scriptInputs(on, step, seed);
                scriptInputs(off, step, seed);
                if (step % 10 == 0) {
                    readSerially(on);
                    readSerially(off);
                }
                const std::vector<Player> before = on;
                stepAll(on);
                stepAll(off);
                tally.count(before, on);
                ASSERT_EQ(stateBytes(on), stateBytes(off)) << count << " players, step " << step;
            }
        };
        run(150, 1);
        if (HasFatalFailure()) return;
        for (const Player& p : on) saved.push_back(p.state);
        run(200, 1);
        if (HasFatalFailure()) return;
        // Back to step 150, then on with other inputs.
        for (std::size_t i = 0; i < on.size(); ++i) on[i].state = off[i].state = saved[i];
        step = 150;
        run(420, 2);
        if (HasFatalFailure()) return;
        // Back again, and the first inputs once more.
        for (std::size_t i = 0; i < on.size(); ++i) on[i].state = off[i].state = saved[i];
        step = 150;
        run(200, 1);
        if (HasFatalFailure()) return;
        EXPECT_GT(tally.hits, 5) << count;
        if (count == 4) {
            EXPECT_GT(tally.tagChanges, 0);
        }
    }
}

// A reused memo must not leak into a new match: the same match played twice
// on the same players gives the same bytes.
TEST(PlayerMemo, ReusedPlayersReplayTheSameMatch) {
    std::vector<Player> players = match(4, true);
    const std::vector<Player> start = players;
    std::vector<std::vector<std::uint8_t>> first;
    for (int step = 0; step < 200; ++step) {
        scriptInputs(players, step, 5);
        stepAll(players);
        first.push_back(stateBytes(players));
    }
    for (std::size_t i = 0; i < players.size(); ++i) players[i].state = start[i].state;
    for (int step = 0; step < 200; ++step) {
        scriptInputs(players, step, 5);
        stepAll(players);
        ASSERT_EQ(stateBytes(players), first[step]) << step;
    }
}

}  // namespace
