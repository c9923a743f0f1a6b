// ggpo_test_peer: one player of the test game in a session of its own
// process, paced like the game (add input, synchronise, step, advance, idle).
//   ggpo_test_peer --players N --me K --remote K=ip:port ... --frames F
//     [--port P] [--fps R] [--slow-fps R --slow-from FRAME] [--seed S]
//     [--timeout MS] [--notify MS] [--linger MS] [--max-seconds T]
//     [--desync-at FRAME] [--start-delay MS] [--handshake-timeout MS]
//     [--flags-in-state 1] [--out FILE]
// Writes its figures, its events and the checksum of every confirmed frame
// to the output file, then exits 0 (3 when it ran out of time). A handshake
// that fails ends the run at once.
#include "tests/ggpo/tools/test_game.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using ggpotest::TestPeer;
using clk = std::chrono::steady_clock;

namespace {
// The confirmed frame when this peer first dropped a player, read as the
// drop is announced, before the session settles the dropped player's input
// (-1 also when it never dropped anyone). Every frame up to it was confirmed
// on every player's real input; later ones may be confirmed on the dropped
// player's zero input from a frame this peer chose alone.
int confirmed_at_drop = -1;
bool dropped = false;

bool on_event(GGPOEvent* ev) {
    bool r = TestPeer::cb_event(ev);
    GGPOSessionStats st{};
    if (ev->code == GGPO_EVENTCODE_DISCONNECTED_FROM_PEER && !dropped &&
        ggpo_get_session_stats(TestPeer::active->session, &st) == GGPO_OK) {
        dropped = true;
        confirmed_at_drop = st.confirmed_frame;
    }
    return r;
}
}  // namespace

int main(int argc, char** argv) {
    int players = 2, me = 1, frames = 600, port = 0, desync_at = -1;
    double fps = 60, slow_fps = 0, max_seconds = 90;
    int slow_from = 0, timeout = 3000, notify = 1000, linger = 1500, start_delay = 0, handshake = -1;
    bool flags_in_state = false;
    uint64_t seed = 1;
    std::string out = "peer.txt";
    std::vector<std::pair<int, std::string>> remotes;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--players") players = std::atoi(v);
        else if (k == "--me") me = std::atoi(v);
        else if (k == "--remote") {
            const char* eq = std::strchr(v, '=');
            if (!eq) return 2;
            remotes.emplace_back(std::atoi(v), std::string(eq + 1));
        } else if (k == "--frames") frames = std::atoi(v);
        else if (k == "--port") port = std::atoi(v);
        else if (k == "--fps") fps = std::atof(v);
        else if (k == "--slow-fps") slow_fps = std::atof(v);
        else if (k == "--slow-from") slow_from = std::atoi(v);
        else if (k == "--seed") seed = std::strtoull(v, nullptr, 10);
        else if (k == "--timeout") timeout = std::atoi(v);
        else if (k == "--notify") notify = std::atoi(v);
        else if (k == "--linger") linger = std::atoi(v);
        else if (k == "--max-seconds") max_seconds = std::atof(v);
        else if (k == "--desync-at") desync_at = std::atoi(v);
        else if (k == "--start-delay") start_delay = std::atoi(v);
        else if (k == "--handshake-timeout") handshake = std::atoi(v);
        else if (k == "--flags-in-state") flags_in_state = std::atoi(v) != 0;
        else if (k == "--out") out = v;
    }

    // A player who starts late: its session does not exist meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(start_delay));
    TestPeer peer;
    peer.players = players;
    peer.desync_at = desync_at;
    peer.flags_in_state = flags_in_state;
    TestPeer::active = &peer;
    GGPOSessionCallbacks cb = TestPeer::callbacks();
    cb.on_event = on_event;
    if (ggpo_start_session(&peer.session, &cb, "Varnhollow", players, 4, uint16_t(port)) != GGPO_OK) {
        std::fprintf(stderr, "peer: cannot start the session\n");
        return 2;
    }
    ggpo_set_disconnect_timeout(peer.session, timeout);
    ggpo_set_disconnect_notify_start(peer.session, notify);
    if (handshake >= 0) ggpo_set_handshake_timeout(peer.session, handshake);
    GGPOPlayerHandle local = GGPO_INVALID_HANDLE;
    for (int p = 1; p <= players; ++p) {
        GGPOPlayer rec{};
        rec.size = sizeof rec;
        rec.player_num = p;
        rec.type = p == me ? GGPO_PLAYERTYPE_LOCAL : GGPO_PLAYERTYPE_REMOTE;
        if (p != me) {
            std::string addr;
            for (auto& r : remotes)
                if (r.first == p) addr = r.second;
            unsigned a, b, c, d, pt;
            if (std::sscanf(addr.c_str(), "%u.%u.%u.%u:%u", &a, &b, &c, &d, &pt) != 5) {
                std::fprintf(stderr, "peer: no address for player %d\n", p);
                return 2;
            }
            std::snprintf(rec.u.remote.ip_address, sizeof rec.u.remote.ip_address, "%u.%u.%u.%u", a, b, c, d);
            rec.u.remote.port = uint16_t(pt);
        }
        GGPOPlayerHandle h;
        if (ggpo_add_player(peer.session, &rec, &h) != GGPO_OK) {
            std::fprintf(stderr, "peer: cannot add player %d\n", p);
            return 2;
        }
        if (p == me) local = h;
    }

    auto start = clk::now();
    auto next = start;
    bool timed_out = false;
    int over_window = 0;
    int steps = 0;
    for (;;) {
        GGPOSessionStats st{};
        ggpo_get_session_stats(peer.session, &st);
        if (st.current_frame >= frames) break;
        if (peer.count_events(GGPO_EVENTCODE_RUNNING) == 0 && peer.count_events(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER) > 0)
            break;  // the handshake failed: this match never starts
        if (clk::now() - start > std::chrono::duration<double>(max_seconds)) {
            timed_out = true;
            break;
        }
        uint32_t word = ggpotest::input_for(seed, me, st.current_frame);
        if (ggpo_add_local_input(peer.session, local, &word, 4) == GGPO_OK) {
            ggpo_get_session_stats(peer.session, &st);
            if (st.current_frame - st.confirmed_frame > GGPO_MAX_PREDICTION_FRAMES) over_window++;
            if (peer.run_step()) steps++;
        }
        ggpo_idle(peer.session, 16);
        double rate = (slow_fps > 0 && st.current_frame >= slow_from) ? slow_fps : fps;
        next += std::chrono::microseconds(int64_t(1e6 / rate));
        // Like a window's frame cap: time lost in a pause is not made up.
        auto now = clk::now();
        if (next < now) next = now;
        std::this_thread::sleep_until(next);
    }
    // Keep serving the others until they have every input of ours.
    auto linger_end = clk::now() + std::chrono::milliseconds(linger);
    while (clk::now() < linger_end) {
        ggpo_idle(peer.session, 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    GGPOSessionStats st{};
    ggpo_get_session_stats(peer.session, &st);
    std::vector<GGPONetworkStats> net;
    for (int p = 1; p <= players; ++p) {
        GGPONetworkStats ns{};
        if (p != me) ggpo_get_network_stats(peer.session, p, &ns);
        net.push_back(ns);
    }
    double seconds = std::chrono::duration<double>(clk::now() - start).count();
    ggpo_close_session(peer.session);

    FILE* f = std::fopen(out.c_str(), "w");
    if (!f) return 2;
    std::fprintf(f, "frames %d\nconfirmed %d\nrollbacks %d\nmaxdepth %d\nmaxahead %d\nresim %d\n", st.current_frame,
                 st.confirmed_frame, st.rollbacks, st.max_rollback_depth, st.max_frames_ahead,
                 st.frames_resimulated);
    std::fprintf(f, "desyncs %d\ntimesyncs %d\nignored %lld\nover_window %d\nsteps %d\nleaks %lld\nseconds %.3f\n",
                 st.desyncs, st.timesyncs, (long long)st.datagrams_ignored, over_window, steps,
                 (long long)(peer.saves - peer.frees), seconds);
    std::fprintf(f, "confirmed_at_drop %d\n", confirmed_at_drop);
    for (int p = 1; p <= players; ++p)
        if (p != me)
            std::fprintf(f, "net %d ping %d sent %lld recv %lld psent %lld precv %lld rejected %lld\n", p,
                         net[p - 1].ping_ms, (long long)net[p - 1].bytes_sent, (long long)net[p - 1].bytes_received,
                         (long long)net[p - 1].packets_sent, (long long)net[p - 1].packets_received,
                         (long long)net[p - 1].packets_rejected);
    for (auto& e : peer.events) std::fprintf(f, "event %d %d\n", e.first, e.second);
    int last = std::min<int>(st.confirmed_frame, int(peer.history.size()) - 1);
    for (int i = 0; i <= last; ++i) std::fprintf(f, "state %d %u\n", i, peer.history[size_t(i)]);
    std::fclose(f);
    return timed_out ? 3 : 0;
}
