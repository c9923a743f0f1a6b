// The C entry points: argument checks, then the session object.
#include "platform/ggpo/ggponet.h"
#include "platform/ggpo/session.h"
#include "platform/ggpo/session_memory.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

using namespace vhggpo;

static_assert(sizeof(GGPOPlayer) == 48, "the game passes a 48-byte player record");

namespace {

bool callbacks_ok(const GGPOSessionCallbacks* cb) {
    return cb && cb->save_game_state && cb->load_game_state && cb->advance_frame && cb->free_buffer;
}

// The sessions open now, by handle. A handle is a number handed out once in
// a run, never the session's address: a new session may be built where a
// closed one lived, and the closed one's handle must not reach it. So every
// call with a handle closed before (or never handed out) gets
// GGPO_ERRORCODE_INVALID_SESSION. Never destroyed, so a session closed by a
// global object's destructor still finds it.
struct Registry {
    std::mutex lock;
    std::uintptr_t last = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Session>> open;
    SessionMemory memory{nullptr, nullptr};  // null: the heap
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

void* heap_allocate(std::size_t size) { return ::operator new(size, std::nothrow); }
void heap_release(void* memory) { ::operator delete(memory); }

// A session of type T in the memory sessions take now; null when there is
// no memory for it. The last holder gives the memory back to where it came
// from.
template <class T, class... Args>
std::shared_ptr<Session> make_session(Args&&... args) {
    SessionMemory memory;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        memory = r.memory.allocate ? r.memory : SessionMemory{heap_allocate, heap_release};
    }
    void* at = memory.allocate(sizeof(T));
    if (!at) return nullptr;
    T* s = nullptr;
    try {
        s = new (at) T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        memory.release(at);
        return nullptr;
    }
    try {
        return std::shared_ptr<Session>(s, [memory, at](Session* done) {
            done->~Session();
            memory.release(at);
        });
    } catch (const std::bad_alloc&) {
        return nullptr;  // the deleter has run
    }
}

// The new session's handle; null when the table has no room for it.
GGPOSession* opened(std::shared_ptr<Session> s) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const std::uintptr_t id = ++r.last;
    try {
        r.open.emplace(id, std::move(s));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return reinterpret_cast<GGPOSession*>(id);
}

// The open session behind a handle, or null. The caller's copy keeps it
// alive through the call even if another thread closes it meanwhile.
std::shared_ptr<Session> live(GGPOSession* handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.open.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == r.open.end() ? nullptr : it->second;
}

}  // namespace

void vhggpo::set_session_memory(const SessionMemory* memory) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.memory = memory ? *memory : SessionMemory{nullptr, nullptr};
}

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
    std::shared_ptr<Session> s = make_session<PeerSession>(*cb, num_players, input_size);
    if (!s) return GGPO_ERRORCODE_GENERAL_FAILURE;
    const GGPOErrorCode r = static_cast<PeerSession&>(*s).open(game, localport);
    if (r != GGPO_OK) return r;
    *session = opened(std::move(s));
    return *session ? GGPO_OK : GGPO_ERRORCODE_GENERAL_FAILURE;
}

GGPOErrorCode ggpo_start_synctest(GGPOSession** session, GGPOSessionCallbacks* cb, const char* game,
                                  int num_players, int input_size, int frames) {
    if (!session) return GGPO_ERRORCODE_INVALID_REQUEST;
    *session = nullptr;
    if (!callbacks_ok(cb)) return GGPO_ERRORCODE_INVALID_REQUEST;
    if (num_players < 1 || num_players > GGPO_MAX_PLAYERS) return GGPO_ERRORCODE_PLAYER_OUT_OF_RANGE;
    if (input_size < 1 || input_size > GGPO_MAX_INPUT_BYTES) return GGPO_ERRORCODE_INVALID_REQUEST;
    if (frames < 1 || frames > GGPO_MAX_PREDICTION_FRAMES) return GGPO_ERRORCODE_INVALID_REQUEST;
    std::shared_ptr<Session> s = make_session<SyncTestSession>(*cb, game, num_players, input_size, frames);
    if (!s) return GGPO_ERRORCODE_GENERAL_FAILURE;
    *session = opened(std::move(s));
    return *session ? GGPO_OK : GGPO_ERRORCODE_GENERAL_FAILURE;
}

GGPOErrorCode ggpo_add_player(GGPOSession* session, GGPOPlayer* player, GGPOPlayerHandle* handle) {
    const std::shared_ptr<Session> s = live(session);
    if (!s) return GGPO_ERRORCODE_INVALID_SESSION;
    if (!player || !handle) return GGPO_ERRORCODE_INVALID_REQUEST;
    return s->add_player(*player, handle);
}

GGPOErrorCode ggpo_set_disconnect_timeout(GGPOSession* session, int timeout) {
    const std::shared_ptr<Session> s = live(session);
    if (!s) return GGPO_ERRORCODE_INVALID_SESSION;
    return s->set_disconnect_timeout(timeout);
}

GGPOErrorCode ggpo_set_disconnect_notify_start(GGPOSession* session, int timeout) {
    const std::shared_ptr<Session> s = live(session);
    if (!s) return GGPO_ERRORCODE_INVALID_SESSION;
    return s->set_disconnect_notify_start(timeout);
}

GGPOErrorCode ggpo_set_handshake_timeout(GGPOSession* session, int timeout) {
    const std::shared_ptr<Session> s = live(session);
    if (!s) return GGPO_ERRORCODE_INVALID_SESSION;
    return s->set_handshake_timeout(timeout);
}

GGPOErrorCode ggpo_add_local_input(GGPOSession* session, GGPOPlayerHandle player, void* values, int size) {
    const std::shared_ptr<Session> s = live(session);
    if (!s) return GGPO_ERRORCODE_INVALID_SESSION;
    return s->add_local_input(player, values, size);
}

GGPOErrorCode ggpo_synchronize_input(GGPOSession* session, void* values, int size, int* disconnect_flags) {
    const std::shared_ptr<Session> s = live(session);
    if (!s) return GGPO_ERRORCODE_INVALID_SESSION;
    return s->synchronize_input(values, size, disconnect_flags);
}

GGPOErrorCode ggpo_advance_frame(GGPOSession* session) {
    const std::shared_ptr<Session> s = live(session);
    if (!s) return GGPO_ERRORCODE_INVALID_SESSION;
    return s->advance_frame();
}

GGPOErrorCode ggpo_idle(GGPOSession* session, int timeout) {
    const std::shared_ptr<Session> s = live(session);
    if (!s) return GGPO_ERRORCODE_INVALID_SESSION;
    return s->idle(timeout);
}

GGPOErrorCode ggpo_close_session(GGPOSession* session) {
    std::shared_ptr<Session> closing;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        auto it = r.open.find(reinterpret_cast<std::uintptr_t>(session));
        if (it == r.open.end()) return GGPO_ERRORCODE_INVALID_SESSION;
        // From inside one of its callbacks the session is still in the
        // middle of the call that made it. A close from another thread is
        // no such case: a call under way there keeps its copy until it
        // returns.
        if (it->second->in_callback()) return GGPO_ERRORCODE_INVALID_REQUEST;
        closing = std::move(it->second);
        r.open.erase(it);
    }
    // Freed outside the lock: here, with its free callbacks, unless a call
    // on another thread still holds it; then that call's callbacks, and the
    // free callbacks after it, run there once this has returned.
    closing.reset();
    return GGPO_OK;
}

GGPOErrorCode ggpo_get_network_stats(GGPOSession* session, GGPOPlayerHandle player, GGPONetworkStats* stats) {
    const std::shared_ptr<Session> s = live(session);
    if (!s) return GGPO_ERRORCODE_INVALID_SESSION;
    if (!stats) return GGPO_ERRORCODE_INVALID_REQUEST;
    return s->network_stats(player, stats);
}

GGPOErrorCode ggpo_get_session_stats(GGPOSession* session, GGPOSessionStats* stats) {
    const std::shared_ptr<Session> s = live(session);
    if (!s) return GGPO_ERRORCODE_INVALID_SESSION;
    if (!stats) return GGPO_ERRORCODE_INVALID_REQUEST;
    return s->session_stats(stats);
}

GGPOErrorCode ggpo_get_frame_checksum(GGPOSession* session, int frame, int* checksum) {
    const std::shared_ptr<Session> s = live(session);
    if (!s) return GGPO_ERRORCODE_INVALID_SESSION;
    if (!checksum) return GGPO_ERRORCODE_INVALID_REQUEST;
    return s->frame_checksum(frame, checksum);
}

}  // extern "C"
