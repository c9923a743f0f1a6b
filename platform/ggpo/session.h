#pragma once
// The sessions behind the C interface: a peer-to-peer session over UDP and a
// sync-test session of local players only.

#include "platform/ggpo/ggponet.h"
#include "platform/ggpo/input_queue.h"
#include "platform/ggpo/protocol.h"
#include "platform/ggpo/snapshots.h"
#include "platform/sockpp/datagram_socket.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vhggpo {

// What a GGPOSession handle stands for. The game never holds one of these:
// its handles are numbers that the C entry points look up (api.cpp).
struct Session {
    virtual ~Session() = default;
    // Inside one of the game's callbacks on the calling thread: the session
    // is in the middle of a call there and must not be closed from it.
    // Another thread may close it meanwhile (the call keeps the session until
    // it returns), and asking reads nothing of another thread's.
    bool in_callback() const;
    virtual GGPOErrorCode add_player(const GGPOPlayer& player, GGPOPlayerHandle* handle) = 0;
    virtual GGPOErrorCode add_local_input(GGPOPlayerHandle player, const void* values, int size) = 0;
    virtual GGPOErrorCode synchronize_input(void* values, int size, int* disconnect_flags) = 0;
    virtual GGPOErrorCode advance_frame() = 0;
    virtual GGPOErrorCode idle(int timeout_ms) = 0;
    virtual GGPOErrorCode set_disconnect_timeout(int ms) = 0;
    virtual GGPOErrorCode set_disconnect_notify_start(int ms) = 0;
    virtual GGPOErrorCode set_handshake_timeout(int ms) = 0;
    virtual GGPOErrorCode frame_checksum(int frame, int* checksum) = 0;
    virtual GGPOErrorCode network_stats(GGPOPlayerHandle player, GGPONetworkStats* out) = 0;
    virtual GGPOErrorCode session_stats(GGPOSessionStats* out) = 0;
};

uint32_t now_ms();  // a steady clock

// Marks, for as long as it lives, that a callback of `session` runs on this
// thread. The scopes of one thread form a chain of their own, innermost
// first, so no thread ever looks at another's.
class CallbackScope {
public:
    explicit CallbackScope(const Session* session);
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

    // Whether a scope of `session` is open on this thread.
    static bool open_for(const Session* session);

private:
    const Session* session_;
    const CallbackScope* outer_;
};

// What both kinds of session share: the frame counter, the players' input
// queues, the snapshots and the counters.
class SessionCore : public Session {
public:
    GGPOErrorCode frame_checksum(int frame, int* checksum) override {
        return snapshots_.checksum(frame, checksum) ? GGPO_OK : GGPO_ERRORCODE_INVALID_REQUEST;
    }

protected:
    SessionCore(const GGPOSessionCallbacks& cb, int num_players, int input_size);

    void emit(GGPOEvent& ev);
    // Fills values with every player's input for frame_ and records them.
    void gather_inputs(uint8_t* values, int* disconnect_flags);
    // Loads `frame` and has the game simulate again up to the current frame.
    bool rollback_to(int frame);
    // The disconnect flags the game was given for a recent frame, or -1.
    int used_flags(int frame) const;
    void begin_game(const char* game);

    GGPOSessionCallbacks cb_;
    int num_players_;
    int input_size_;
    std::vector<InputQueue> queues_;
    std::vector<bool> local_;
    std::vector<bool> added_;
    Snapshots snapshots_;
    std::vector<int> used_flags_frame_;  // by frame % InputQueue::kCapacity
    std::vector<int> used_flags_;
    int frame_ = 0;
    bool in_rollback_ = false;
    GGPOSessionStats stats_{};
};

class SyncTestSession : public SessionCore {
public:
    SyncTestSession(const GGPOSessionCallbacks& cb, const char* game, int num_players, int input_size, int frames);
    GGPOErrorCode add_player(const GGPOPlayer& player, GGPOPlayerHandle* handle) override;
    GGPOErrorCode add_local_input(GGPOPlayerHandle player, const void* values, int size) override;
    GGPOErrorCode synchronize_input(void* values, int size, int* disconnect_flags) override;
    GGPOErrorCode advance_frame() override;
    GGPOErrorCode idle(int) override { return GGPO_OK; }
    GGPOErrorCode set_disconnect_timeout(int) override { return GGPO_ERRORCODE_UNSUPPORTED; }
    GGPOErrorCode set_disconnect_notify_start(int) override { return GGPO_ERRORCODE_UNSUPPORTED; }
    GGPOErrorCode set_handshake_timeout(int) override { return GGPO_ERRORCODE_UNSUPPORTED; }
    GGPOErrorCode network_stats(GGPOPlayerHandle, GGPONetworkStats*) override {
        return GGPO_ERRORCODE_UNSUPPORTED;
    }
    GGPOErrorCode session_stats(GGPOSessionStats* out) override;

private:
    int check_distance_;
    std::vector<int> first_checksums_;  // by frame % kChecksumHistory
    std::vector<int> first_frames_;
};

class PeerSession : public SessionCore {
public:
    static constexpr int kSyncRoundTrips = 3;
    static constexpr uint32_t kSyncRetryMs = 200;
    static constexpr uint32_t kResendMs = 32;
    static constexpr uint32_t kKeepAliveMs = 200;
    static constexpr int kTimeSyncWindow = 40;
    static constexpr int kTimeSyncIntervalFrames = 180;
    static constexpr int kMaxTimeSyncFrames = 9;  // 150 ms at 60 frames per second
    static constexpr int kMaxAheadAccepted = 32;

    PeerSession(const GGPOSessionCallbacks& cb, int num_players, int input_size);
    ~PeerSession() override;
    GGPOErrorCode open(const char* game, unsigned short port);

    GGPOErrorCode add_player(const GGPOPlayer& player, GGPOPlayerHandle* handle) override;
    GGPOErrorCode add_local_input(GGPOPlayerHandle player, const void* values, int size) override;
    GGPOErrorCode synchronize_input(void* values, int size, int* disconnect_flags) override;
    GGPOErrorCode advance_frame() override;
    GGPOErrorCode idle(int timeout_ms) override;
    GGPOErrorCode set_disconnect_timeout(int ms) override;
    GGPOErrorCode set_disconnect_notify_start(int ms) override;
    GGPOErrorCode set_handshake_timeout(int ms) override;
    GGPOErrorCode network_stats(GGPOPlayerHandle player, GGPONetworkStats* out) override;
    GGPOErrorCode session_stats(GGPOSessionStats* out) override;

private:
    enum class PeerState { Syncing, Running, Disconnected };

    struct Endpoint {
        int player = -1;  // 0-based index of the remote player
        sockpp::inet_address addr;
        PeerState state = PeerState::Syncing;
        // The peer's nonce, known only once a reply carried back a challenge
        // we sent to its address: whoever can only forge datagrams from
        // that address never sees our challenges.
        bool magic_known = false;
        uint32_t remote_magic = 0;
        int sync_replies = 0;
        uint32_t challenges[8] = {};
        int next_challenge = 0;
        uint32_t last_sync_send = 0;
        bool ever_sent_sync = false;
        uint32_t last_recv = 0;       // when something new last came: a fresh reply, a newer input message
        uint32_t sync_progress = 0;  // when the handshake last moved on
        uint32_t last_send = 0;
        bool connected_event = false;
        bool interrupted = false;
        // what the peer last told us
        int32_t reported_last[kMaxPlayers] = {-1, -1, -1, -1};
        uint8_t reported_disconnected = 0;
        int32_t reported_disconnect_last[kMaxPlayers] = {-1, -1, -1, -1};
        int32_t remote_frame = -1;
        int remote_advantage = 0;
        bool have_echo = false;
        uint32_t echo_time = 0;       // the peer's clock value we received last
        uint32_t echo_received = 0;   // our clock when we received it
        double rtt_ms = 0;
        bool rtt_known = false;
        // checksums the peer reported, by frame
        int32_t remote_cks_frame[64];
        int32_t remote_cks[64];
        // time-sync samples
        int local_samples[kTimeSyncWindow] = {};
        int remote_samples[kTimeSyncWindow] = {};
        int samples = 0;
        GGPONetworkStats net{};
    };

    struct DropState {
        bool disconnected = false;
        int direct_last = -1;  // our own last frame from that player when we lost it
        bool resolved = false;
    };

    void poll_network();
    void handle_datagram(Endpoint& ep, const uint8_t* data, size_t len);
    void handle_sync_request(Endpoint& ep, const Message& m);
    void handle_sync_reply(Endpoint& ep, const Message& m);
    void resume_if_interrupted(Endpoint& ep);
    void note_life(Endpoint& ep);
    void announce_connected(Endpoint& ep);
    void handle_input(Endpoint& ep, const Message& m);
    void take_inputs(int player, int start, int count, const uint8_t* bytes);
    void mark_synchronized(Endpoint& ep);
    void disconnect_player(int player);
    void resolve_drops();
    void check_timers();
    void check_running();
    void send_sync_request(Endpoint& ep);
    void send_input(Endpoint& ep);
    void send_message(Endpoint& ep, const Message& m);
    void compare_checksums();
    void sample_time_sync();
    void do_work();  // network, timers, rollback, checksums
    int confirmed_frame() const;
    int final_frame() const;
    int one_way_frames(const Endpoint& ep) const;
    Endpoint* endpoint_for_player(int player);

    std::string game_;
    sockpp::datagram_socket sock_;
    uint32_t magic_ = 0;
    std::mt19937 rng_;
    std::vector<Endpoint> endpoints_;
    std::vector<bool> seated_;
    std::vector<DropState> drops_;
    bool running_ = false;
    bool began_ = false;
    // A handshake ran out of time: this session never runs, so nobody who
    // never synchronised is dropped into a running match.
    bool handshake_failed_ = false;
    int disconnect_timeout_ = 5000;
    int disconnect_notify_ = 750;
    int handshake_timeout_ = 20000;
    uint32_t start_time_ = 0;
    int first_incorrect_ = INT32_MAX;
    int last_timesync_frame_ = 0;
    int last_compared_final_ = -1;
};

}  // namespace vhggpo
