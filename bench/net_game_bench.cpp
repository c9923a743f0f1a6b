// The online match's costs, as a share of one 60 Hz frame (16.67 ms):
//  - an 8-frame rollback of a 2- and 4-player match of the default
//    characters inside the program's own callbacks (a sync-test session:
//    every frame is simulated again 8 frames later), target under 1 %;
//  - per frame, the rollback library plus the game's callbacks (the
//    processor time of frame() and idle() of the real match, in players of
//    their own process talking through the relay), for 2 and 4 players;
//  - the bytes per second on each link;
//  - the rollback depth at 0, 50 and 100 ms one-way delay.
//
//   taskset -c 0,1 build/bench/net_game_bench   (under an X display, from an
//   empty folder: the data set is linked in from the build)
#include "engine/audio.h"
#include "engine/save.h"
#include "online/net_game.h"
#include "support/data_set.h"
#include "support/match_kit.h"
#include "tests/netplay/net_harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr double FrameMicros = 1e6 / 60.0;

bool loadDataSet() {
    static bool loaded = [] {
        std::string why;
        return DataSet::installAndLoad(&why);
    }();
    return loaded;
}

void Rollback8InsideTheCallbacks(benchmark::State& state) {
    if (!loadDataSet()) {
        state.SkipWithError("no data set in the build (build the data_set target)");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    std::vector<Player::Config> configs;
    for (int i = 0; i < count; ++i) configs.push_back(g::save.getPlayerConfig(i));
    if (!NetGame::startSyncTest(configs, GGPO_MAX_PREDICTION_FRAMES)) {
        state.SkipWithError("no session");
        return;
    }
    AudioManager::disable();
    int f = 0;
    auto step = [&] {
        Player::Input words[4] = {0, 0, 0, 0};
        for (int i = 0; i < count; ++i) words[i] = MatchKit::scriptedInput(game, i, f, 7);
        NetGame::frame(words);
        ++f;
    };
    // Past the round intro, where the players move.
    while (f < 300) step();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) step();
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                static_cast<double>(state.iterations());
    // One frame() here is a step of its own and a rollback of 8 frames.
    state.counters["us_per_frame_with_rollback8"] = us;
    state.counters["frame_%"] = 100 * us / FrameMicros;
    AudioManager::enable();
    NetGame::close();
}
BENCHMARK(Rollback8InsideTheCallbacks)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// Players of the real match, each a process, through the relay at the given
// one-way delay (a tenth of it as jitter), 60 frames per second.
void RealPlayersThroughTheRelay(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    const int delay = static_cast<int>(state.range(1));
    const int frames = 900;
    for (auto _ : state) {
        ggpotest::RelayProcess relay;
        std::string link = std::to_string(delay) + "," + std::to_string(delay / 10);
        if (!relay.start(players, {"--seed", "5", "--all", link})) {
            state.SkipWithError("no relay");
            return;
        }
        std::string chars = players == 2 ? "0,1" : "0,1,2,3";
        auto runs = nettest::runPlayers(relay, players,
                                        {"--frames", std::to_string(frames), "--seed", "5", "--characters", chars});
        double frameUs = 0, cpuUs = 0, bytes = 0, depth = 0, meanDepth = 0;
        int ok = 0;
        for (const nettest::PlayerRun& r : runs) {
            if (r.exitCode != 0 || !r.matches.count(1)) continue;
            const nettest::MatchOutput& m = r.matches.at(1);
            ++ok;
            frameUs += m.get("frame_us");
            cpuUs += m.get("cpu_us");
            for (long long sent : m.sent) bytes = std::max(bytes, static_cast<double>(sent) / m.get("seconds"));
            depth = std::max(depth, m.get("maxdepth"));
            if (m.get("rollbacks") > 0) meanDepth += m.get("resim") / m.get("rollbacks");
        }
        if (ok != players) {
            state.SkipWithError("a player did not finish its match");
            return;
        }
        // The processor time of frame() and idle(); the clock's time also
        // holds the time-sync pauses and the waits for the processor.
        state.SetIterationTime(cpuUs / players / 1e6);
        state.counters["cpu_us_per_frame"] = cpuUs / players;
        state.counters["frame_%"] = 100 * cpuUs / players / FrameMicros;
        state.counters["clock_us_per_frame"] = frameUs / players;
        state.counters["link_B_per_s"] = bytes;
        state.counters["max_rollback"] = depth;
        state.counters["mean_rollback"] = meanDepth / players;
        state.counters["delay_frames"] = delay * 60.0 / 1000.0;
    }
}
BENCHMARK(RealPlayersThroughTheRelay)
    ->Args({2, 0})->Args({4, 0})->Args({2, 50})->Args({2, 100})->Args({4, 50})
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
