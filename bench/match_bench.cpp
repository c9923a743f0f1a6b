// The match step's cost, as a share of one 60 Hz frame (16.67 ms): people
// only, with the computer player's look-ahead, a rollback of 8 frames, and
// the memory of a long computer-against-computer run. Characters have all
// 42 move slots filled, so the computer player weighs 43 candidates.
//
//   taskset -c 0,1 build/bench/match_bench    (under an X display: the store needs one)
#include "engine/audio.h"
#include "engine/save.h"
#include "match/game_state.h"
#include "support/player_kit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr double FrameSeconds = 1.0 / 60.0;

// 17 fixed moves and 25 attacks, every one a possible follow-up of the
// stance moves, so the computer player considers all of them.
Player::Config fullCharacter() {
    using PlayerKit::body;
    std::vector<std::vector<Frame>> frames(17);
    for (int slot = 0; slot < 17; ++slot) {
        Vector2 walk = slot == 2 ? Vector2(2, 0) : slot == 3 ? Vector2(-1.5f, 0) : Vector2();
        bool stance = slot <= 3;
        if (slot >= 4 && slot <= 6) {
            float dx = slot == 5 ? 2.0f : slot == 6 ? -2.0f : 0.0f;
            frames[slot] = {body(1), body(1, {dx, 6}), body(50)};
        } else if (slot == 12) {
            frames[slot] = {body(4), body(4), body(6)};
        } else {
            frames[slot] = {body(10, walk, stance), body(10, walk, stance), body(10, walk, stance)};
        }
    }
    Player::Config config = PlayerKit::fixedMoves("bench", frames, [](int) { return true; });
    static const char* motions[25] = {"A",    "B",    "C",    "D",    "2A",   "2B",   "2C",   "2D",   "6A",
                                      "6B",   "6C",   "4A",   "4B",   "236A", "236B", "236C", "214A", "214B",
                                      "214C", "623A", "623B", "41236A", "63214B", "2A+B", "A+B"};
    for (int i = 0; i < 25; ++i) {
        PlayerKit::Attack at;
        at.motion = motions[i];
        at.category = (17 + i) % 3 == 0 ? 19 : 17;
        at.damage = 6 + i % 8;
        at.force = {1.5f + static_cast<float>(i % 3), static_cast<float>(i % 4 == 0 ? 3 : 0)};
        at.knockdown = i % 6 == 0;
        at.startup = 3 + i % 3;
        at.impulse = {static_cast<float>(i % 2), 0};
        at.recovery = 8 + i % 5;
        at.reach = 30.0f + static_cast<float>(i % 5) * 5;
        PlayerKit::addAttack(config, "bench", 17 + i, at);
    }
    return config;
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// People's inputs: mostly walking in, now and then a button.
Player::Input personInput(const Game& game, int i, int step) {
    if (game.gameOver) return 1u << 5;  // everybody accepts the rematch
    const Player::State& s = game.players[i].state;
    Player::Input forward = s.facing == 1 ? 1u << 3 : 1u << 2;
    Player::Input back = s.facing == 1 ? 1u << 2 : 1u << 3;
    std::uint32_t r = mix(static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(i)) % 100;
    if (r < 45) return forward;
    if (r < 60) return back;
    if (r < 70) return 1u << 4;
    if (r < 75) return (1u << 1) | (1u << 5);
    if (r < 80) return forward | (1u << 6);
    return 0;
}

struct Match {
    Game game;
    int step = 0;
    int computers = 0;

    Match(int count, int computerCount) : computers(computerCount) {
        static const Player::Config character = fullCharacter();
        game.init(count, 3, 99);
        for (int i = 0; i < count; ++i) {
            game.players[i].config = character;
            game.players[i].controller = -1;
            game.players[i].aiLevel = 0;
        }
        for (int k = 0; k < computerCount; ++k) game.players[k == 0 ? 1 : 0].aiLevel = 5;
        game.timer = 99 * 60;  // past the intro
        for (int n = 0; n < 120; ++n) advance(false);  // into the fight
    }

    void setInputs() {
        for (int i = 0; i < game.playerCount; ++i)
            if (!game.players[i].isComputer()) game.players[i].input = personInput(game, i, step);
    }

    void advance(bool read) {
        if (read) game.readInput();
        setInputs();
        game.advanceFrame();
        ++step;
    }
};

void reportShare(benchmark::State& state, double seconds) {
    double perIteration = seconds / static_cast<double>(state.iterations());
    state.counters["ms"] = perIteration * 1000;
    state.counters["frame_%"] = 100 * perIteration / FrameSeconds;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void PeopleAdvanceFrame(benchmark::State& state) {
    AudioManager::disable();
    Match m(static_cast<int>(state.range(0)), 0);
    m.game.threaded = state.range(1) != 0;
    double start = now();
    for (auto _ : state) {
        m.setInputs();
        m.game.advanceFrame();
        ++m.step;
    }
    reportShare(state, now() - start);
    AudioManager::enable();
}
BENCHMARK(PeopleAdvanceFrame)->Args({4, 1})->Args({4, 0})->UseRealTime()->Unit(benchmark::kMillisecond);

void ComputerFrame(benchmark::State& state) {
    AudioManager::disable();
    Match m(static_cast<int>(state.range(0)), 1);
    // How many of the measured steps the computer player had a choice to
    // weigh: the look-ahead runs only when it is free to act.
    int choosing = 0;
    double start = now();
    for (auto _ : state) {
        const Player& computer = m.game.players[1];
        if (!m.game.gameOver && computer.state.stun == 0 && computer.state.freeze == 0 && computer.state.health > 0)
            ++choosing;
        m.advance(true);
    }
    reportShare(state, now() - start);
    state.counters["choosing_%"] = 100.0 * choosing / static_cast<double>(state.iterations());
    AudioManager::enable();
}
BENCHMARK(ComputerFrame)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Arguments: players, and 1 for worker threads or 0 for stepping on the
// calling thread (the online match may choose either; the bytes are equal).
void Rollback8(benchmark::State& state) {
    AudioManager::disable();
    Match m(static_cast<int>(state.range(0)), 0);
    m.game.threaded = state.range(1) != 0;
    Game::SaveState saved = m.game.saveState();
    int from = m.step;
    double start = now();
    for (auto _ : state) {
        m.game.loadState(saved);
        m.step = from;
        for (int k = 0; k < 8; ++k) {
            m.setInputs();
            m.game.advanceFrame();
            ++m.step;
            benchmark::DoNotOptimize(m.game.saveState());
        }
    }
    reportShare(state, now() - start);
    AudioManager::enable();
}
BENCHMARK(Rollback8)->Args({2, 1})->Args({4, 1})->Args({2, 0})->Args({4, 0})->UseRealTime()->Unit(benchmark::kMillisecond);

// The motion matcher on a cancel frame when every free slot holds a motion
// of 1 MiB (a character file, or another player's character, can hold such
// texts): none can match the 29-group buffer, and none may cost a scan.
void LongMotionsSearch(benchmark::State& state) {
    Player::Config character = fullCharacter();
    for (int slot = 17; slot < 42; ++slot) character.motions[slot] = std::string(1 << 20, '5');
    Player p = PlayerKit::player(character, 0, 0, 0, 1);
    const std::string buffer = p.getInputBuffer();
    double start = now();
    for (auto _ : state) benchmark::DoNotOptimize(p.searchBestMove(buffer));
    reportShare(state, now() - start);
}
BENCHMARK(LongMotionsSearch)->UseRealTime()->Unit(benchmark::kMicrosecond);

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Two computer players for 36,000 steps (ten minutes of play): the
// resident memory after the first 1,000 steps and at the end.
void ComputerAgainstComputerMemory(benchmark::State& state) {
    AudioManager::disable();
    for (auto _ : state) {
        Match m(2, 2);
        long early = 0;
        double start = now();
        for (int s = 0; s < 36000; ++s) {
            m.advance(true);
            if (m.game.gameOver) {
                // Nobody votes for a computer: start a new game in place.
                m.game.init(2, 3, 99);
            }
            if (s == 999) early = residentKiB();
        }
        long late = residentKiB();
        state.counters["rss_after_1000_KiB"] = static_cast<double>(early);
        state.counters["rss_after_36000_KiB"] = static_cast<double>(late);
        state.counters["growth_KiB"] = static_cast<double>(late - early);
        state.counters["frame_%"] = 100 * (now() - start) / 36000 / FrameSeconds;
    }
    AudioManager::enable();
}
BENCHMARK(ComputerAgainstComputerMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
