// net_peer: one player of the real online match, headless: the program's
// own start, frame and callbacks against the global match, with scripted
// input words, paced like the game. Runs in a folder holding data/ and
// save/ (the store loads them before main).
//   net_peer --players N --me K --remote K=a.b.c.d:port ... --frames F
//     [--characters a,b,...] [--then-characters a,b,... --then-frames F2]
//     [--fps R] [--seed S] [--linger MS] [--max-seconds T] [--out FILE]
// --then-characters plays a second match in the same process, after the
// first, with those character slots. The output file holds, per match, the
// session's figures, the cost of the frames, and the checksum of every
// confirmed frame ("state <match> <frame> <checksum>"). Exits 0, or 3 when
// it ran out of time, 2 when a match could not start.
#include "engine/save.h"
#include "online/net_game.h"
#include "support/match_kit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using clk = std::chrono::steady_clock;

namespace {

double threadMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct Options {
    int players = 2, me = 1;
    std::vector<std::pair<int, std::string>> remotes;
    std::vector<int> characters, thenCharacters;
    int frames = 600, thenFrames = 0, linger = 1500;
    double fps = 60, maxSeconds = 90;
    std::uint32_t seed = 1;
    std::string out = "peer.txt";
};

std::vector<int> slots(const char* text) {
    std::vector<int> list;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) list.push_back(std::atoi(item.c_str()));
    return list;
}

Lobby::Room roomFor(const Options& o, const std::vector<int>& characters) {
    Lobby::Room room;
    room.code = 1;
    room.player_max = room.player_count = o.players;
    for (int i = 0; i < o.players; ++i) {
        Lobby::Room::Slot& slot = room.player_data[i];
        int character = characters.empty() ? i : characters[static_cast<std::size_t>(i) % characters.size()];
        slot.config = g::save.getPlayerConfig(character);
        if (i + 1 == o.me) {
            slot.remote = "localhost";
        } else {
            for (auto& r : o.remotes)
                if (r.first == i + 1) slot.remote = r.second;
        }
    }
    return room;
}

struct MatchResult {
    std::vector<std::uint32_t> checksums;  // of the state after each confirmed frame
    GGPOSessionStats stats{};
    std::vector<GGPONetworkStats> net;
    double frameMicros = 0;   // frame() and idle() per frame, on average, as the clock goes
    double cpuMicros = 0;     // the same in this thread's processor time: no pauses, no waiting
    double worstMicros = 0;
    double seconds = 0;
    bool timedOut = false;
};

// Plays one match to `frames` frames and keeps serving the others a while.
MatchResult play(const Options& o, const std::vector<int>& characters, int frames, clk::time_point deadline) {
    MatchResult r;
    if (!NetGame::start(roomFor(o, characters))) {
        NetGame::close();
        r.timedOut = true;
        return r;
    }
    GGPOSession* s = NetGame::session();
    auto start = clk::now(), next = start;
    double busy = 0, cpu = 0;
    long counted = 0;
    for (;;) {
        GGPOSessionStats st{};
        ggpo_get_session_stats(s, &st);
        if (st.current_frame >= frames) break;
        if (clk::now() > deadline || NetGame::status().handshakeFailed) {
            r.timedOut = true;
            break;
        }
        Player::Input words[4] = {0, 0, 0, 0};
        words[o.me - 1] = MatchKit::scriptedInput(game, o.me - 1, st.current_frame, o.seed);
        auto t0 = clk::now();
        double c0 = threadMicros();
        NetGame::frame(words);
        NetGame::idle();
        double us = std::chrono::duration<double, std::micro>(clk::now() - t0).count();
        if (NetGame::status().running) {
            busy += us;
            cpu += threadMicros() - c0;
            ++counted;
            r.worstMicros = std::max(r.worstMicros, us);
        }
        // The checksums of the frames confirmed by now are final.
        ggpo_get_session_stats(s, &st);
        for (int f = static_cast<int>(r.checksums.size()); f <= st.confirmed_frame; ++f) {
            int sum = 0;
            if (ggpo_get_frame_checksum(s, f + 1, &sum) != GGPO_OK) break;
            r.checksums.push_back(static_cast<std::uint32_t>(sum));
        }
        next += std::chrono::microseconds(static_cast<long long>(1e6 / o.fps));
        auto now = clk::now();
        if (next < now) next = now;  // like the window's frame cap: a pause is not made up
        std::this_thread::sleep_until(next);
    }
    r.seconds = std::chrono::duration<double>(clk::now() - start).count();
    auto end = clk::now() + std::chrono::milliseconds(o.linger);
    while (clk::now() < end) {
        NetGame::idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ggpo_get_session_stats(s, &r.stats);
    for (int p = 1; p <= o.players; ++p) {
        GGPONetworkStats ns{};
        if (p != o.me) ggpo_get_network_stats(s, p, &ns);
        r.net.push_back(ns);
    }
    r.frameMicros = counted ? busy / static_cast<double>(counted) : 0;
    r.cpuMicros = counted ? cpu / static_cast<double>(counted) : 0;
    NetGame::close();
    return r;
}

void write(std::FILE* f, int match, const Options& o, const MatchResult& r) {
    std::fprintf(f, "match %d\n", match);
    std::fprintf(f, "frames%d %d\nconfirmed%d %d\nrollbacks%d %d\nmaxdepth%d %d\nresim%d %d\ndesyncs%d %d\n", match,
                 r.stats.current_frame, match, r.stats.confirmed_frame, match, r.stats.rollbacks, match,
                 r.stats.max_rollback_depth, match, r.stats.frames_resimulated, match, r.stats.desyncs);
    std::fprintf(f, "frame_us%d %.1f\ncpu_us%d %.1f\nworst_us%d %.1f\nseconds%d %.3f\n", match, r.frameMicros, match,
                 r.cpuMicros, match, r.worstMicros, match, r.seconds);
    for (int p = 1; p <= o.players; ++p)
        if (p != o.me)
            std::fprintf(f, "net %d %d sent %lld recv %lld ping %d\n", match, p,
                         static_cast<long long>(r.net[static_cast<std::size_t>(p - 1)].bytes_sent),
                         static_cast<long long>(r.net[static_cast<std::size_t>(p - 1)].bytes_received),
                         r.net[static_cast<std::size_t>(p - 1)].ping_ms);
    for (std::size_t i = 0; i < r.checksums.size(); ++i)
        std::fprintf(f, "state %d %zu %u\n", match, i, r.checksums[i]);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--players") o.players = std::atoi(v);
        else if (k == "--me") o.me = std::atoi(v);
        else if (k == "--remote") {
            const char* eq = std::strchr(v, '=');
            if (!eq) return 2;
            o.remotes.emplace_back(std::atoi(v), std::string(eq + 1));
        } else if (k == "--frames") o.frames = std::atoi(v);
        else if (k == "--characters") o.characters = slots(v);
        else if (k == "--then-characters") o.thenCharacters = slots(v);
        else if (k == "--then-frames") o.thenFrames = std::atoi(v);
        else if (k == "--fps") o.fps = std::atof(v);
        else if (k == "--seed") o.seed = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10));
        else if (k == "--linger") o.linger = std::atoi(v);
        else if (k == "--max-seconds") o.maxSeconds = std::atof(v);
        else if (k == "--out") o.out = v;
    }
    if (o.me < 1 || o.me > o.players) return 2;
    // The system picks the port; the relay learns it from the first datagram.
    g::save.port = 0;
    auto deadline = clk::now() + std::chrono::duration_cast<clk::duration>(std::chrono::duration<double>(o.maxSeconds));

    std::vector<MatchResult> results;
    results.push_back(play(o, o.characters, o.frames, deadline));
    if (!o.thenCharacters.empty() && !results.back().timedOut)
        results.push_back(play(o, o.thenCharacters, o.thenFrames, deadline));

    std::FILE* f = std::fopen(o.out.c_str(), "w");
    if (!f) return 2;
    bool timedOut = false;
    for (std::size_t m = 0; m < results.size(); ++m) {
        write(f, static_cast<int>(m + 1), o, results[m]);
        timedOut = timedOut || results[m].timedOut;
    }
    std::fclose(f);
    return timedOut ? 3 : 0;
}
