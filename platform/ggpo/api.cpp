// The C entry points: argument checks, then the session object.
#include "platform/ggpo/ggponet.h"
#include "platform/ggpo/session.h"

#include <mutex>
#include <new>
#include <unordered_set>

using namespace vhggpo;

static_assert(sizeof(GGPOPlayer) == 48, "the game passes a 48-byte player record");

namespace {

bool callbacks_ok(const GGPOSessionCallbacks* cb) {
    return cb && cb->save_game_state && cb->load_game_state && cb->advance_frame && cb->free_buffer;
}

// The sessions open now. A pointer the game already closed is refused
// instead of used: closing twice, or a call after closing, gets
// GGPO_ERRORCODE_INVALID_SESSION. Never destroyed, so a session closed by a
// global object's destructor still finds it.
struct Registry {
    std::mutex lock;
    std::unordered_set<GGPOSession*> open;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

void opened(GGPOSession* s) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.open.insert(s);
}

bool live(GGPOSession* s) {
    if (!s) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.open.count(s) != 0;
}

}  // namespace

extern "C" {

GGPOErrorCode ggpo_initialize_winsock(void) { return GGPO_OK; }

GGPOErrorCode ggpo_deinitialize_winsock(void) { return GGPO_OK; }

GGPOErrorCode ggpo_start_session(GGPOSession** session, GGPOSessionCallbacks* cb, const char* game,
                                 int num_players, int input_size, unsigned short localport) {
    if (!session) return GGPO_ERRORCODE_INVALID_REQUEST;
    *session = nullptr;
    if (!callbacks_ok(cb)) return GGPO_ERRORCODE_INVALID_REQUEST;
    if (num_players < 1 || num_players > GGPO_MAX_PLAYERS) return GGPO_ERRORCODE_PLAYER_OUT_OF_RANGE;
    if (input_size < 1 || input_size > GGPO_MAX_INPUT_BYTES) return GGPO_ERRORCODE_INVALID_REQUEST;
    auto* s = new (std::nothrow) PeerSession(*cb, num_players, input_size);
    if (!s) return GGPO_ERRORCODE_GENERAL_FAILURE;
    GGPOErrorCode r = s->open(game, localport);
    if (r != GGPO_OK) {
        delete s;
        return r;
    }
    opened(s);
    *session = s;
    return GGPO_OK;
}

GGPOErrorCode ggpo_start_synctest(GGPOSession** session, GGPOSessionCallbacks* cb, const char* game,
                                  int num_players, int input_size, int frames) {
    if (!session) return GGPO_ERRORCODE_INVALID_REQUEST;
    *session = nullptr;
    if (!callbacks_ok(cb)) return GGPO_ERRORCODE_INVALID_REQUEST;
    if (num_players < 1 || num_players > GGPO_MAX_PLAYERS) return GGPO_ERRORCODE_PLAYER_OUT_OF_RANGE;
    if (input_size < 1 || input_size > GGPO_MAX_INPUT_BYTES) return GGPO_ERRORCODE_INVALID_REQUEST;
    if (frames < 1 || frames > GGPO_MAX_PREDICTION_FRAMES) return GGPO_ERRORCODE_INVALID_REQUEST;
    auto* s = new (std::nothrow) SyncTestSession(*cb, game, num_players, input_size, frames);
    if (!s) return GGPO_ERRORCODE_GENERAL_FAILURE;
    opened(s);
    *session = s;
    return GGPO_OK;
}

GGPOErrorCode ggpo_add_player(GGPOSession* session, GGPOPlayer* player, GGPOPlayerHandle* handle) {
    if (!live(session)) return GGPO_ERRORCODE_INVALID_SESSION;
    if (!player || !handle) return GGPO_ERRORCODE_INVALID_REQUEST;
    return session->add_player(*player, handle);
}

GGPOErrorCode ggpo_set_disconnect_timeout(GGPOSession* session, int timeout) {
    if (!live(session)) return GGPO_ERRORCODE_INVALID_SESSION;
    return session->set_disconnect_timeout(timeout);
}

GGPOErrorCode ggpo_set_disconnect_notify_start(GGPOSession* session, int timeout) {
    if (!live(session)) return GGPO_ERRORCODE_INVALID_SESSION;
    return session->set_disconnect_notify_start(timeout);
}

GGPOErrorCode ggpo_set_handshake_timeout(GGPOSession* session, int timeout) {
    if (!live(session)) return GGPO_ERRORCODE_INVALID_SESSION;
    return session->set_handshake_timeout(timeout);
}

GGPOErrorCode ggpo_add_local_input(GGPOSession* session, GGPOPlayerHandle player, void* values, int size) {
    if (!live(session)) return GGPO_ERRORCODE_INVALID_SESSION;
    return session->add_local_input(player, values, size);
}

GGPOErrorCode ggpo_synchronize_input(GGPOSession* session, void* values, int size, int* disconnect_flags) {
    if (!live(session)) return GGPO_ERRORCODE_INVALID_SESSION;
    return session->synchronize_input(values, size, disconnect_flags);
}

GGPOErrorCode ggpo_advance_frame(GGPOSession* session) {
    if (!live(session)) return GGPO_ERRORCODE_INVALID_SESSION;
    return session->advance_frame();
}

GGPOErrorCode ggpo_idle(GGPOSession* session, int timeout) {
    if (!live(session)) return GGPO_ERRORCODE_INVALID_SESSION;
    return session->idle(timeout);
}

GGPOErrorCode ggpo_close_session(GGPOSession* session) {
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        if (!session || r.open.count(session) == 0) return GGPO_ERRORCODE_INVALID_SESSION;
        // From inside a callback the session is still in the middle of the
        // call that made it.
        if (session->in_callback()) return GGPO_ERRORCODE_INVALID_REQUEST;
        r.open.erase(session);
    }
    delete session;
    return GGPO_OK;
}

GGPOErrorCode ggpo_get_network_stats(GGPOSession* session, GGPOPlayerHandle player, GGPONetworkStats* stats) {
    if (!live(session)) return GGPO_ERRORCODE_INVALID_SESSION;
    if (!stats) return GGPO_ERRORCODE_INVALID_REQUEST;
    return session->network_stats(player, stats);
}

GGPOErrorCode ggpo_get_session_stats(GGPOSession* session, GGPOSessionStats* stats) {
    if (!live(session)) return GGPO_ERRORCODE_INVALID_SESSION;
    if (!stats) return GGPO_ERRORCODE_INVALID_REQUEST;
    return session->session_stats(stats);
}

GGPOErrorCode ggpo_get_frame_checksum(GGPOSession* session, int frame, int* checksum) {
    if (!live(session)) return GGPO_ERRORCODE_INVALID_SESSION;
    if (!checksum) return GGPO_ERRORCODE_INVALID_REQUEST;
    return session->frame_checksum(frame, checksum);
}

}  // extern "C"
