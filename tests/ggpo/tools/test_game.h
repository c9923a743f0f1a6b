#pragma once
// A tiny deterministic game for exercising the rollback session: a few
// integers stepped from the players' input words, saved and loaded through
// the session callbacks. The callbacks have no user pointer, so the game they
// act on is the one `TestPeer::active` points at; a process running several
// sessions sets it before each call into a session.

#include "platform/ggpo/ggponet.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace ggpotest {

struct GameState {
    int32_t frame = 0;
    int32_t x[4] = {0, 0, 0, 0};
    int32_t y[4] = {0, 0, 0, 0};
    uint32_t mix = 0x12345678u;
};

inline uint32_t fnv(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

inline void step(GameState& s, const uint32_t* in, int players) {
    for (int i = 0; i < players; ++i) {
        uint32_t w = in[i];
        int dx = int((w >> 3) & 1) - int((w >> 2) & 1);
        int dy = int(w & 1) - int((w >> 1) & 1);
        s.x[i] += dx * 3 + int((w >> 4) & 1);
        s.y[i] = s.y[i] / 2 + dy * 5;
        s.mix = s.mix * 31u + w + uint32_t(i) * 7u + uint32_t(s.x[i]);
    }
    s.frame++;
}

// Splitmix: inputs are a pure function of (seed, player, frame).
inline uint64_t mixbits(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Held for a few frames, like a person's buttons, so predictions are often
// right and sometimes wrong.
inline uint32_t input_for(uint64_t seed, int player, int frame) {
    int block = frame / 4;
    uint64_t r = mixbits(seed * 1000003u + uint64_t(player) * 7919u + uint64_t(block));
    if ((r & 3) == 0) return 0;
    return uint32_t(r >> 8) & 0x1ff;
}

struct TestPeer {
    // The peer the callbacks act on; one for each thread, so that sessions
    // may be played on several threads at once.
    static inline thread_local TestPeer* active = nullptr;

    GGPOSession* session = nullptr;
    GameState state;
    int players = 2;
    bool nondeterministic = false;   // sync-test bait: a counter outside the state
    int desync_at = -1;              // perturb this peer's state once at that frame
    int timesync_sleep_div = 60;     // frames_ahead * 1000 / this, like the game
    int64_t saves = 0;
    int64_t frees = 0;
    int64_t loads = 0;
    int64_t advance_callbacks = 0;
    std::vector<uint32_t> history;   // checksum of the state after each frame
    std::vector<std::pair<int, int>> events;
    bool sleep_on_timesync = true;
    int skip_frames = 0;             // the pause, for a loop that plays several peers
    uint32_t hidden = 0;
    bool flags_in_state = false;     // the disconnect flags become part of the state
    // Tries to close the session from inside the callback of this event
    // (0: never) and keeps what the call answered.
    int close_on_event = 0;
    bool close_in_advance = false;   // the same from inside the advance-frame callback
    int close_results = 0;
    GGPOErrorCode close_result = GGPO_OK;

    static uint32_t checksum_of(const GameState& s) { return fnv(&s, sizeof s); }

    // One step of the game: the inputs from the session, the step, the advance.
    bool run_step() {
        uint32_t in[4] = {0, 0, 0, 0};
        int flags = 0;
        if (ggpo_synchronize_input(session, in, sizeof in, &flags) != GGPO_OK) return false;
        step(state, in, players);
        if (flags_in_state) state.mix ^= uint32_t(flags) * 0x9E3779B1u;
        if (nondeterministic) state.mix += hidden++;
        if (desync_at >= 0 && state.frame == desync_at + 1) state.mix ^= 0x5a5a;
        record();
        ggpo_advance_frame(session);
        return true;
    }

    void record() {
        size_t f = size_t(state.frame - 1);
        if (history.size() <= f) history.resize(f + 1, 0);
        history[f] = checksum_of(state);
    }

    static bool cb_begin(const char*) { return true; }
    static bool cb_save(unsigned char** buffer, int* len, int* checksum, int) {
        auto* copy = new GameState(active->state);
        *buffer = reinterpret_cast<unsigned char*>(copy);
        *len = int(sizeof(GameState));
        *checksum = int(checksum_of(*copy));
        active->saves++;
        return true;
    }
    static bool cb_load(unsigned char* buffer, int len) {
        if (len == int(sizeof(GameState))) std::memcpy(&active->state, buffer, sizeof(GameState));
        active->loads++;
        return true;
    }
    static void cb_free(void* buffer) {
        if (!buffer) return;
        delete static_cast<GameState*>(buffer);
        active->frees++;
    }
    static bool cb_advance(int) {
        active->advance_callbacks++;
        if (active->close_in_advance) {
            active->close_result = ggpo_close_session(active->session);
            active->close_results++;
        }
        active->run_step();
        return true;
    }
    static bool cb_event(GGPOEvent* ev) {
        int arg = 0;
        switch (ev->code) {
        case GGPO_EVENTCODE_TIMESYNC: arg = ev->u.timesync.frames_ahead; break;
        case GGPO_EVENTCODE_DISCONNECTED_FROM_PEER: arg = ev->u.disconnected.player; break;
        case GGPO_EVENTCODE_CONNECTION_INTERRUPTED: arg = ev->u.connection_interrupted.player; break;
        case GGPO_EVENTCODE_CONNECTION_RESUMED: arg = ev->u.connection_resumed.player; break;
        case GGPO_EVENTCODE_DESYNC: arg = ev->u.desync.frame; break;
        default: break;
        }
        active->events.emplace_back(int(ev->code), arg);
        if (active->close_on_event != 0 && ev->code == active->close_on_event) {
            active->close_result = ggpo_close_session(active->session);
            active->close_results++;
        }
        if (ev->code == GGPO_EVENTCODE_TIMESYNC && !active->sleep_on_timesync)
            active->skip_frames += ev->u.timesync.frames_ahead;
        if (ev->code == GGPO_EVENTCODE_TIMESYNC && active->sleep_on_timesync) {
            // The game pauses for the frames it is ahead.
            int ms = ev->u.timesync.frames_ahead * 1000 / active->timesync_sleep_div;
            struct timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
            nanosleep(&ts, nullptr);
        }
        return true;
    }

    static GGPOSessionCallbacks callbacks() {
        GGPOSessionCallbacks cb{};
        cb.begin_game = cb_begin;
        cb.save_game_state = cb_save;
        cb.load_game_state = cb_load;
        cb.log_game_state = nullptr;
        cb.free_buffer = cb_free;
        cb.advance_frame = cb_advance;
        cb.on_event = cb_event;
        return cb;
    }

    int count_events(int code) const {
        int n = 0;
        for (auto& e : events)
            if (e.first == code) ++n;
        return n;
    }
};

}  // namespace ggpotest
