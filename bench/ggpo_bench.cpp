// The rollback library's costs, with sessions of the test game in this
// process talking over loopback through the in-process relay, paced at 60
// frames per second:
//  - the work ggpo_idle does per frame with 4 peers,
//  - the bytes sent per second on each peer link (target: under 10 KB/s),
//  - the deepest rollback against the one-way delay (target: no more than
//    the delay in frames plus one).
#include "platform/ggpo/ggponet.h"
#include "tests/ggpo/tools/relay_core.h"
#include "tests/ggpo/tools/test_game.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

using ggpotest::TestPeer;
using clk = std::chrono::steady_clock;

namespace {

// One run's figures, each per peer frame or per link as its comment says; ok stays false when a
// session fails to start or the run passes its deadline, since both return early.
struct MeshResult {
    double idle_us_per_frame = 0;  // per peer
    double all_us_per_frame = 0;   // add input, step (tiny), advance, idle: per peer
    double bytes_per_second_out = 0;  // per link, the busiest
    double bytes_per_second_in = 0;
    int max_rollback_depth = 0;       // whole run, start-up included
    int steady_max_rollback = 0;      // after the first two seconds
    double mean_rollback = 0;         // frames per rollback, after the first two seconds
    int p99_rollback = 0;
    int frames = 0;
    bool ok = false;
};

// All n peers are played by this one thread: each session adds all n players, its own as local and
// the others as remote at the relay's port for link (i, j). The loop then paces frames at 60 per
// second, passing the rest of each tick to the relay.
MeshResult run_mesh(int n, int delay_ms, int jitter_ms, double loss, int frames) {
    MeshResult res;
    ggpotest::Relay relay(n, 42);
    ggpotest::LinkParams lp;
    lp.delay_ms = delay_ms;
    lp.jitter_ms = jitter_ms;
    lp.loss = loss;
    // Every link gets the same delay, jitter and loss.
    relay.set_all(lp);
    std::vector<std::unique_ptr<TestPeer>> peers;
    std::vector<GGPOPlayerHandle> handles(static_cast<size_t>(n));
    GGPOSessionCallbacks cb = TestPeer::callbacks();
    for (int i = 0; i < n; ++i) {
        peers.push_back(std::make_unique<TestPeer>());
        TestPeer& p = *peers.back();
        p.players = n;
        p.sleep_on_timesync = false;  // one thread plays every peer here
        // The sessions share the one callback table cb, so TestPeer::active is pointed at the
        // right peer before every call into its session.
        TestPeer::active = &p;
        // The input is 4 bytes, the size of the uint32_t later passed with &w, 4; local port 0.
        if (ggpo_start_session(&p.session, &cb, "Varnhollow", n, 4, 0) != GGPO_OK) return res;
        ggpo_set_disconnect_timeout(p.session, 3000);
        ggpo_set_disconnect_notify_start(p.session, 1000);
        for (int j = 0; j < n; ++j) {
            GGPOPlayer rec{};
            rec.size = sizeof rec;
            // Player numbers are 1-based, which is why the stats queries below run j from 1 to n.
            rec.player_num = j + 1;
            rec.type = i == j ? GGPO_PLAYERTYPE_LOCAL : GGPO_PLAYERTYPE_REMOTE;
            if (i != j) {
                std::snprintf(rec.u.remote.ip_address, sizeof rec.u.remote.ip_address, "127.0.0.1");
                rec.u.remote.port = relay.port(i, j);
            }
            GGPOPlayerHandle h;
            ggpo_add_player(p.session, &rec, &h);
            // Only the local player's handle is kept; input is added for it alone.
            if (i == j) handles[size_t(i)] = h;
        }
    }
    auto tick = std::chrono::microseconds(16667);
    auto next = clk::now();
    int64_t all_ns = 0, idle_ns = 0, idle_calls = 0, rollbacks = 0, resimulated = 0;
    std::vector<int> depths;
    bool measuring = false;
    clk::time_point measure_start;
    int start_frame = 0;
    // 60 s plus twice the frames' own time: 600 frames take 10 s at 60 fps, frames / 30 is 20 s,
    // so the deadline is 80 s away.
    auto deadline = clk::now() + std::chrono::seconds(60 + frames / 30);
    for (;;) {
        TestPeer::active = peers[0].get();
        GGPOSessionStats st{};
        ggpo_get_session_stats(peers[0]->session, &st);
        if (!measuring && st.current_frame > 60) {  // past the handshake and the first time sync
            measuring = true;
            measure_start = clk::now();
            start_frame = st.current_frame;
            for (auto& p : peers) {
                for (int j = 1; j <= n; ++j) {
                    GGPONetworkStats ns{};
                    TestPeer::active = p.get();
                    ggpo_get_network_stats(p->session, j, &ns);
                }
            }
        }
        // Ends once peer 0 is `frames` frames past start_frame; the measuring test keeps the
        // initial start_frame of 0 from ending the run.
        if (st.current_frame >= start_frame + frames && measuring) break;
        if (clk::now() > deadline) return res;
        for (int i = 0; i < n; ++i) {
            TestPeer& p = *peers[size_t(i)];
            TestPeer::active = &p;
            GGPOSessionStats ps{};
            ggpo_get_session_stats(p.session, &ps);
            // The input depends only on the peer and the frame, so every run plays the same game.
            uint32_t w = ggpotest::input_for(5, i, ps.current_frame);
            // The advance callbacks inside one call are one rollback's depth.
            int64_t before = p.advance_callbacks;
            auto t_add = clk::now();
            bool added = false;
            // With sleep_on_timesync off, a peer asked to wait skips adding input for skip_frames
            // frames instead of sleeping the shared thread.
            if (p.skip_frames > 0)
                p.skip_frames--;  // this peer's time-sync pause
            else
                added = ggpo_add_local_input(p.session, handles[size_t(i)], &w, 4) == GGPO_OK;
            // Advances during add_local_input count as a rollback too, alongside those during
            // idle.
            int64_t depth1 = p.advance_callbacks - before;
            // The game steps only on frames whose input the session accepted.
            if (added) p.run_step();
            before = p.advance_callbacks;
            auto t0 = clk::now();
            ggpo_idle(p.session, 16);
            auto t1 = clk::now();
            int64_t depth2 = p.advance_callbacks - before;
            // Depths are taken only from 60 frames after measuring began, by peer 0's frame count
            // st, so start-up rollbacks stay out of the steady figures.
            if (measuring && st.current_frame > start_frame + 60) {
                for (int64_t d : {depth1, depth2})
                    if (d > 0) {
                        rollbacks++;
                        resimulated += d;
                        res.steady_max_rollback = std::max(res.steady_max_rollback, int(d));
                        depths.push_back(int(d));
                    }
            }
            if (measuring) {
                // all_ns covers add, step and idle; idle_ns only the idle call.
                all_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t_add).count();
                idle_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
                idle_calls++;
            }
        }
        // Adding to next, not to now, keeps the pace from drifting; a frame that overran skips the
        // wait and the next starts at once.
        next += tick;
        while (clk::now() < next) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - clk::now()).count();
            // The remaining time is truncated to ms, so the last fraction is pumped with 0 ms,
            // spinning until next.
            relay.pump(int(std::max<int64_t>(0, left)));
        }
    }
    double seconds = std::chrono::duration<double>(clk::now() - measure_start).count();
    if (!depths.empty()) {
        std::sort(depths.begin(), depths.end());
        // Index size * 99 / 100, clamped to the last: 250 depths give index 247, 50 depths give
        // 49.
        res.p99_rollback = depths[std::min(depths.size() - 1, depths.size() * 99 / 100)];
    }
    // The mean is over rollbacks, not frames: frames without one do not lower it.
    res.mean_rollback = rollbacks ? double(resimulated) / double(rollbacks) : 0;
    res.all_us_per_frame = idle_calls ? double(all_ns) / 1000.0 / double(idle_calls) : 0;
    res.idle_us_per_frame = idle_calls ? double(idle_ns) / 1000.0 / double(idle_calls) : 0;
    for (auto& p : peers) {
        TestPeer::active = p.get();
        GGPOSessionStats ps{};
        ggpo_get_session_stats(p->session, &ps);
        // The library's own maximum covers the whole run, start-up included.
        res.max_rollback_depth = std::max(res.max_rollback_depth, ps.max_rollback_depth);
        for (int j = 1; j <= n; ++j) {
            GGPONetworkStats ns{};
            // Player numbers whose query fails are skipped.
            if (ggpo_get_network_stats(p->session, j, &ns) != GGPO_OK) continue;
            // Whole-run totals over the run's length: the handshake is small.
            double total = std::chrono::duration<double>(clk::now() - measure_start).count() +
                           double(start_frame) / 60.0;
            // The maximum over every peer and link gives the busiest link.
            res.bytes_per_second_out = std::max(res.bytes_per_second_out, double(ns.bytes_sent) / total);
            res.bytes_per_second_in = std::max(res.bytes_per_second_in, double(ns.bytes_received) / total);
        }
        ggpo_close_session(p->session);
    }
    res.frames = frames;
    // Reaching here requires measuring to have begun, since only then does the loop break.
    res.ok = seconds > 0;
    return res;
}

// The argument is the one-way delay in ms, with jitter a third of it (60 gives 20), 2% loss and
// 600 measured frames; manual time reports the idle cost per peer frame, not the run's length.
void BM_IdleWorkPerFrame4Peers(benchmark::State& state) {
    for (auto _ : state) {
        MeshResult r = run_mesh(4, int(state.range(0)), int(state.range(0)) / 3, 0.02, 600);
        if (!r.ok) {
            state.SkipWithError("the session did not run");
            return;
        }
        state.SetIterationTime(r.idle_us_per_frame / 1e6);
        state.counters["idle_us_per_peer_frame"] = r.idle_us_per_frame;
        state.counters["ggpo_us_per_peer_frame"] = r.all_us_per_frame;
        state.counters["link_out_B_per_s"] = r.bytes_per_second_out;
        state.counters["link_in_B_per_s"] = r.bytes_per_second_in;
        state.counters["max_rollback"] = r.max_rollback_depth;
    }
}
// One iteration is one whole run of more than 10 s of real time.
BENCHMARK(BM_IdleWorkPerFrame4Peers)->Arg(0)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Two peers, no jitter or loss; delay_frames = delay * 60 / 1000, so 50 ms is 3 frames and
// target_max is 4, while 17 ms is 1.02 frames, ceil 2, target 3.
void BM_RollbackDepthVsOneWayDelay(benchmark::State& state) {
    int delay = int(state.range(0));
    for (auto _ : state) {
        MeshResult r = run_mesh(2, delay, 0, 0, 600);
        if (!r.ok) {
            state.SkipWithError("the session did not run");
            return;
        }
        double delay_frames = delay * 60.0 / 1000.0;
        state.SetIterationTime(r.idle_us_per_frame / 1e6);
        state.counters["delay_frames"] = delay_frames;
        state.counters["max_rollback"] = r.max_rollback_depth;
        state.counters["steady_max_rollback"] = r.steady_max_rollback;
        state.counters["mean_rollback"] = r.mean_rollback;
        state.counters["p99_rollback"] = r.p99_rollback;
        state.counters["target_max"] = std::ceil(delay_frames) + 1;
        state.counters["link_out_B_per_s"] = r.bytes_per_second_out;
    }
}
// The delays are about 0, 1, 2, 3, 4 and 6 frames of 16.67 ms.
BENCHMARK(BM_RollbackDepthVsOneWayDelay)
    ->Arg(0)->Arg(17)->Arg(33)->Arg(50)->Arg(67)->Arg(100)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
