// The peer-to-peer session: handshake, input exchange, prediction and
// rollback, disconnects, time sync and the checksum exchange.
#include "platform/ggpo/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace vhggpo {

namespace {
constexpr int kMaxPrediction = GGPO_MAX_PREDICTION_FRAMES;
constexpr int kMaxDatagramsPerPoll = 512;  // a flood cannot hold the game's thread
}  // namespace

PeerSession::PeerSession(const GGPOSessionCallbacks& cb, int num_players, int input_size)
    : SessionCore(cb, num_players, input_size), seated_(num_players, false), drops_(num_players) {
    std::random_device rd;
    uint64_t seed = (uint64_t(rd()) << 32) ^ rd() ^
                    uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    rng_.seed(uint32_t(seed ^ (seed >> 32)));
    do magic_ = rng_();
    while (magic_ == 0);
}

PeerSession::~PeerSession() { sock_.close(); }

GGPOErrorCode PeerSession::open(const char* game, unsigned short port) {
    game_ = game ? game : "";
    sock_ = sockpp::datagram_socket::create();
    if (!sock_.is_open()) {
        std::fprintf(stderr, "ggpo: socket: %s\n", sock_.last_error_str().c_str());
        return GGPO_ERRORCODE_NETWORK;
    }
    if (!sock_.bind(sockpp::inet_address(uint32_t(0), port)) || !sock_.set_non_blocking(true)) {
        std::fprintf(stderr, "ggpo: bind to port %u: %s\n", unsigned(port), sock_.last_error_str().c_str());
        return GGPO_ERRORCODE_NETWORK;
    }
    start_time_ = now_ms();
    begin_game(game_.c_str());
    return GGPO_OK;
}

GGPOErrorCode PeerSession::add_player(const GGPOPlayer& player, GGPOPlayerHandle* handle) {
    if (player.size != int(sizeof(GGPOPlayer))) return GGPO_ERRORCODE_INVALID_REQUEST;
    if (player.player_num < 1 || player.player_num > num_players_) return GGPO_ERRORCODE_PLAYER_OUT_OF_RANGE;
    int p = player.player_num - 1;
    if (seated_[p]) return GGPO_ERRORCODE_INVALID_REQUEST;
    if (player.type == GGPO_PLAYERTYPE_LOCAL) {
        local_[p] = true;
    } else if (player.type == GGPO_PLAYERTYPE_REMOTE) {
        const char* ip = player.u.remote.ip_address;
        std::string host(ip, strnlen(ip, sizeof player.u.remote.ip_address));
        sockpp::inet_address addr(host, player.u.remote.port);
        if (!addr.is_set() || player.u.remote.port == 0 || addr.address() == 0)
            return GGPO_ERRORCODE_INVALID_ADDRESS;
        for (const Endpoint& e : endpoints_)
            if (e.addr == addr) return GGPO_ERRORCODE_INVALID_REQUEST;
        Endpoint ep;
        ep.player = p;
        ep.addr = addr;
        ep.last_recv = now_ms();
        ep.sync_progress = ep.last_recv;
        for (int i = 0; i < 64; ++i) ep.remote_cks_frame[i] = -1;
        endpoints_.push_back(ep);
    } else {
        return GGPO_ERRORCODE_INVALID_REQUEST;
    }
    seated_[p] = true;
    added_[p] = true;
    *handle = player.player_num;
    return GGPO_OK;
}

GGPOErrorCode PeerSession::set_disconnect_timeout(int ms) {
    if (ms < 0) return GGPO_ERRORCODE_INVALID_REQUEST;
    disconnect_timeout_ = ms;
    return GGPO_OK;
}

GGPOErrorCode PeerSession::set_disconnect_notify_start(int ms) {
    if (ms < 0) return GGPO_ERRORCODE_INVALID_REQUEST;
    disconnect_notify_ = ms;
    return GGPO_OK;
}

GGPOErrorCode PeerSession::set_handshake_timeout(int ms) {
    if (ms < 0) return GGPO_ERRORCODE_INVALID_REQUEST;
    handshake_timeout_ = ms;
    return GGPO_OK;
}

PeerSession::Endpoint* PeerSession::endpoint_for_player(int player) {
    for (Endpoint& e : endpoints_)
        if (e.player == player) return &e;
    return nullptr;
}

int PeerSession::confirmed_frame() const {
    int c = INT32_MAX;
    for (int p = 0; p < num_players_; ++p) c = std::min(c, queues_[p].confirmed_through());
    return std::min(c, frame_);
}

int PeerSession::final_frame() const { return std::min(confirmed_frame() + 1, frame_); }

int PeerSession::one_way_frames(const Endpoint& ep) const {
    return ep.rtt_known ? int(ep.rtt_ms * 0.5 * 60.0 / 1000.0 + 0.5) : 0;
}

// ---- the game's calls ----

GGPOErrorCode PeerSession::add_local_input(GGPOPlayerHandle player, const void* values, int size) {
    if (in_rollback_) return GGPO_ERRORCODE_IN_ROLLBACK;
    int p = player - 1;
    if (p < 0 || p >= num_players_ || !local_[p]) return GGPO_ERRORCODE_INVALID_PLAYER_HANDLE;
    if (!values || size != input_size_) return GGPO_ERRORCODE_INVALID_REQUEST;
    do_work();
    if (!running_) return GGPO_ERRORCODE_NOT_SYNCHRONIZED;
    if (frame_ == 0 && !snapshots_.has(0)) snapshots_.save(0);
    if (frame_ - confirmed_frame() > kMaxPrediction) return GGPO_ERRORCODE_PREDICTION_THRESHOLD;
    if (queues_[p].last() >= frame_) return GGPO_OK;  // already sent for this frame; the first one stands
    if (!queues_[p].add(frame_, static_cast<const uint8_t*>(values))) return GGPO_ERRORCODE_INPUT_DROPPED;
    for (Endpoint& ep : endpoints_)
        if (ep.state != PeerState::Disconnected && ep.magic_known) send_input(ep);
    return GGPO_OK;
}

GGPOErrorCode PeerSession::synchronize_input(void* values, int size, int* disconnect_flags) {
    if (!values || size < num_players_ * input_size_) return GGPO_ERRORCODE_INVALID_REQUEST;
    if (!in_rollback_) {
        if (!running_) return GGPO_ERRORCODE_NOT_SYNCHRONIZED;
        for (int p = 0; p < num_players_; ++p)
            if (local_[p] && queues_[p].last() < frame_) return GGPO_ERRORCODE_INVALID_REQUEST;
        // What arrived while the game was busy is used now, not a frame later.
        poll_network();
    }
    gather_inputs(static_cast<uint8_t*>(values), disconnect_flags);
    return GGPO_OK;
}

GGPOErrorCode PeerSession::advance_frame() {
    if (!in_rollback_) {
        if (!running_) return GGPO_ERRORCODE_NOT_SYNCHRONIZED;
        for (int p = 0; p < num_players_; ++p)
            if (local_[p] && queues_[p].last() < frame_) return GGPO_ERRORCODE_INVALID_REQUEST;
        int ahead = frame_ - confirmed_frame();
        if (ahead > stats_.max_frames_ahead) stats_.max_frames_ahead = ahead;
    }
    frame_++;
    snapshots_.save(frame_);
    if (!in_rollback_) {
        // After the count moved on, so inputs of the frame just simulated are
        // checked against what it was given.
        poll_network();
        // A frame found wrong meanwhile is simulated again at the next
        // idle: its state stays.
        snapshots_.discard_before(std::min({confirmed_frame() + 1, frame_, first_incorrect_}));
        sample_time_sync();
    }
    return GGPO_OK;
}

GGPOErrorCode PeerSession::idle(int) {
    // The time given is a ceiling: the work is done and the call returns.
    if (in_rollback_) return GGPO_ERRORCODE_IN_ROLLBACK;
    do_work();
    return GGPO_OK;
}

void PeerSession::do_work() {
    poll_network();
    check_timers();
    resolve_drops();
    check_running();
    if (running_ && first_incorrect_ < frame_) rollback_to(std::max(first_incorrect_, 0));
    first_incorrect_ = INT32_MAX;
    compare_checksums();
    // Sends come last, so a reported checksum is of a frame already simulated
    // again with every input just received.
    uint32_t now = now_ms();
    for (Endpoint& ep : endpoints_) {
        if (ep.state == PeerState::Disconnected) continue;
        if (ep.state == PeerState::Syncing && (!ep.ever_sent_sync || now - ep.last_sync_send >= kSyncRetryMs))
            send_sync_request(ep);
        if (!ep.magic_known) continue;
        bool pending = false;
        for (int p = 0; p < num_players_; ++p) {
            if (queues_[p].last() <= ep.reported_last[p]) continue;
            if (local_[p] || (drops_[p].disconnected && p != ep.player)) pending = true;
        }
        if (now - ep.last_send >= (pending ? kResendMs : kKeepAliveMs)) send_input(ep);
    }
}

// ---- receiving ----

void PeerSession::poll_network() {
    uint8_t buf[2048];
    for (int n = 0; n < kMaxDatagramsPerPoll; ++n) {
        sockpp::inet_address from;
        ssize_t got = sock_.recv_from(buf, sizeof buf, 0, &from);
        if (got < 0) break;
        Endpoint* ep = nullptr;
        for (Endpoint& e : endpoints_)
            if (e.addr == from) ep = &e;
        if (!ep) {
            stats_.datagrams_ignored++;
            continue;
        }
        handle_datagram(*ep, buf, size_t(got));
    }
}

void PeerSession::handle_datagram(Endpoint& ep, const uint8_t* data, size_t len) {
    Message m;
    // A datagram of our own, come back because the peer's address is ours
    // (a lobby room naming this player twice), is nobody's answer: a session
    // would otherwise play against itself.
    if (ep.state == PeerState::Disconnected || len > kMaxDatagram ||
        !decode(data, len, input_size_, num_players_, m) || m.from_magic == magic_) {
        stats_.datagrams_ignored++;
        ep.net.packets_rejected++;
        return;
    }
    switch (m.type) {
    case MsgType::SyncRequest: handle_sync_request(ep, m); break;
    case MsgType::SyncReply: handle_sync_reply(ep, m); break;
    case MsgType::Input: handle_input(ep, m); break;
    }
    ep.net.bytes_received += int64_t(len);
}

// Bookkeeping for any datagram the peer really sent us.
static void note_traffic_common(GGPONetworkStats& net) { net.packets_received++; }

// Only what the peer sent since its last datagram shows that it is still
// there: a copy of an old datagram (a stale reply, inputs we already hold)
// proves nothing, or a replay would keep a lost peer alive for ever.
void PeerSession::note_life(Endpoint& ep) {
    ep.last_recv = now_ms();
    resume_if_interrupted(ep);
}

// The first answer of a peer, or its handshake completing: said once.
void PeerSession::announce_connected(Endpoint& ep) {
    if (ep.connected_event) return;
    ep.connected_event = true;
    GGPOEvent ev{};
    ev.code = GGPO_EVENTCODE_CONNECTED_TO_PEER;
    ev.u.connected.player = ep.player + 1;
    emit(ev);
}

// Traffic from a peer we had reported as interrupted: tell the game it is back.
void PeerSession::resume_if_interrupted(Endpoint& ep) {
    if (!ep.interrupted) return;
    ep.interrupted = false;
    GGPOEvent ev{};
    ev.code = GGPO_EVENTCODE_CONNECTION_RESUMED;
    ev.u.connection_resumed.player = ep.player + 1;
    emit(ev);
}

// A request proves nothing about its sender (anyone may send it from the
// peer's address, and copies of old ones can be replayed): it is answered
// to the nonce it names, and that nonce is trusted only once the peer
// carries back a challenge of ours. Until the handshake is done every new
// request is answered, so a forged one sent first cannot shut the real
// peer out.
void PeerSession::handle_sync_request(Endpoint& ep, const Message& m) {
    if ((m.to_magic != 0 && m.to_magic != magic_) ||
        (ep.state != PeerState::Syncing && ep.magic_known && m.from_magic != ep.remote_magic)) {
        stats_.datagrams_ignored++;
        ep.net.packets_rejected++;
        return;
    }
    note_traffic_common(ep.net);
    Message r;
    r.type = MsgType::SyncReply;
    r.from_magic = magic_;
    r.to_magic = m.from_magic;
    r.challenge = m.challenge;
    r.num_players = uint8_t(num_players_);
    r.input_size = uint8_t(input_size_);
    send_message(ep, r);
}

void PeerSession::handle_sync_reply(Endpoint& ep, const Message& m) {
    if (m.to_magic != magic_ ||
        (ep.state != PeerState::Syncing && ep.magic_known && m.from_magic != ep.remote_magic)) {
        stats_.datagrams_ignored++;
        ep.net.packets_rejected++;
        return;
    }
    bool fresh = false;
    for (uint32_t& c : ep.challenges) {
        if (c != 0 && c == m.challenge) {
            c = 0;  // each challenge counts once, so duplicates do not
            fresh = true;
        }
    }
    note_traffic_common(ep.net);
    if (!fresh) return;  // a duplicate, a replay, or a guess
    // The round trip is complete: this nonce is the peer's. One that differs
    // from what we held means the peer started again; its handshake counts
    // from the start.
    if (!ep.magic_known || m.from_magic != ep.remote_magic) {
        ep.magic_known = true;
        ep.remote_magic = m.from_magic;
        ep.sync_replies = 0;
    }
    note_life(ep);
    announce_connected(ep);
    if (ep.state != PeerState::Syncing) return;
    ep.sync_progress = ep.last_recv;
    ep.sync_replies++;
    GGPOEvent ev{};
    ev.code = GGPO_EVENTCODE_SYNCHRONIZING_WITH_PEER;
    ev.u.synchronizing.player = ep.player + 1;
    ev.u.synchronizing.count = ep.sync_replies;
    ev.u.synchronizing.total = kSyncRoundTrips;
    emit(ev);
    if (ep.sync_replies >= kSyncRoundTrips)
        mark_synchronized(ep);
    else
        send_sync_request(ep);
}

void PeerSession::mark_synchronized(Endpoint& ep) {
    if (ep.state != PeerState::Syncing) return;
    ep.state = PeerState::Running;
    announce_connected(ep);
    GGPOEvent ev{};
    ev.code = GGPO_EVENTCODE_SYNCHRONIZED_WITH_PEER;
    ev.u.synchronized.player = ep.player + 1;
    emit(ev);
    check_running();
}

void PeerSession::check_running() {
    if (running_ || handshake_failed_) return;
    for (int p = 0; p < num_players_; ++p)
        if (!seated_[p]) return;
    for (const Endpoint& ep : endpoints_)
        if (ep.state == PeerState::Syncing) return;
    running_ = true;
    GGPOEvent ev{};
    ev.code = GGPO_EVENTCODE_RUNNING;
    emit(ev);
}

void PeerSession::handle_input(Endpoint& ep, const Message& m) {
    if (!ep.magic_known || m.from_magic != ep.remote_magic || m.to_magic != magic_) {
        stats_.datagrams_ignored++;
        ep.net.packets_rejected++;
        return;
    }
    // Nobody can hold inputs of ours that we never sent. Nor is a peer ever
    // far ahead of us (it waits for our inputs), nor does it hold inputs far
    // beyond its own frame, nor did it lose a player later than the inputs it
    // holds from that player. Frames outside that window would overflow the
    // frame arithmetic or leave everyone waiting for inputs nobody has.
    bool out_of_window = int64_t(m.frame) > int64_t(frame_) + kMaxAheadAccepted;
    for (int p = 0; p < num_players_; ++p) {
        if (local_[p] && m.last[p] > queues_[p].last()) out_of_window = true;
        if (int64_t(m.last[p]) > int64_t(m.frame) + kMaxAheadAccepted) out_of_window = true;
        if ((m.disconnected & (1u << p)) && m.disconnect_last[p] > m.last[p]) out_of_window = true;
    }
    if (out_of_window) {
        stats_.datagrams_ignored++;
        ep.net.packets_rejected++;
        return;
    }
    uint32_t now = now_ms();
    note_traffic_common(ep.net);
    // The sender's clock only moves on: an older or equal time is a copy.
    bool fresh = !ep.have_echo || int32_t(m.time - ep.echo_time) > 0;
    if (fresh) note_life(ep);
    // It knows our nonce and we know its: the handshake did its work even if
    // our last replies were lost.
    if (ep.state == PeerState::Syncing) mark_synchronized(ep);

    if (fresh) {
        ep.have_echo = true;
        ep.echo_time = m.time;
        ep.echo_received = now;
    }
    if (fresh && m.echo_time != 0) {
        int32_t rtt = int32_t(now - m.echo_time) - int32_t(m.echo_delay);
        if (rtt >= 0 && rtt < 10000) {
            ep.rtt_ms = ep.rtt_known ? ep.rtt_ms * 0.9 + rtt * 0.1 : double(rtt);
            ep.rtt_known = true;
        }
    }
    if (m.frame >= ep.remote_frame) {
        ep.remote_frame = m.frame;
        ep.remote_advantage = m.advantage;
    }
    for (int i = 0; i < num_players_; ++i) ep.reported_last[i] = std::max(ep.reported_last[i], m.last[i]);
    for (int i = 0; i < num_players_; ++i) {
        uint8_t bit = uint8_t(1u << i);
        if (!(m.disconnected & bit) || (ep.reported_disconnected & bit)) continue;
        ep.reported_disconnected |= bit;
        ep.reported_disconnect_last[i] = m.disconnect_last[i];
        // A player one peer has lost is lost to all, so everyone agrees on
        // the frame its input turns to zero.
        if (!local_[i] && i != ep.player) disconnect_player(i);
    }
    if (m.checksum_frame >= 0) {
        ep.remote_cks_frame[m.checksum_frame % 64] = m.checksum_frame;
        ep.remote_cks[m.checksum_frame % 64] = m.checksum;
    }
    for (int b = 0; b < m.block_count; ++b) {
        const InputBlock& blk = m.blocks[b];
        int p = blk.player;
        bool allowed = !local_[p] && (p == ep.player || drops_[p].disconnected);
        int64_t end = int64_t(blk.start) + blk.count - 1;
        if (!allowed || blk.start > queues_[p].last() + 1 || end > int64_t(frame_) + kMaxAheadAccepted) {
            ep.net.packets_rejected++;
            continue;
        }
        take_inputs(p, blk.start, blk.count, m.payload + blk.offset);
    }
}

void PeerSession::take_inputs(int player, int start, int count, const uint8_t* bytes) {
    InputQueue& q = queues_[player];
    for (int i = 0; i < count; ++i) {
        int f = start + i;
        const uint8_t* in = bytes + size_t(i) * input_size_;
        if (f <= q.last()) continue;
        if (f >= q.drop_frame()) break;
        if (!q.add(f, in)) break;
        if (f < frame_ && !q.used_matches(f, in)) first_incorrect_ = std::min(first_incorrect_, f);
    }
}

// ---- disconnects ----

void PeerSession::disconnect_player(int player) {
    DropState& d = drops_[player];
    if (d.disconnected || local_[player]) return;
    // Lost before the match began: the match never begins, rather than
    // starting without a player who was never there.
    if (!running_) handshake_failed_ = true;
    d.disconnected = true;
    d.direct_last = queues_[player].last();
    if (Endpoint* ep = endpoint_for_player(player)) ep->state = PeerState::Disconnected;
    GGPOEvent ev{};
    ev.code = GGPO_EVENTCODE_DISCONNECTED_FROM_PEER;
    ev.u.disconnected.player = player + 1;
    emit(ev);
    check_running();
}

void PeerSession::resolve_drops() {
    for (int p = 0; p < num_players_; ++p) {
        DropState& d = drops_[p];
        if (!d.disconnected || d.resolved) continue;
        int last = d.direct_last;
        bool all = true;
        for (const Endpoint& ep : endpoints_) {
            if (ep.state == PeerState::Disconnected) continue;
            if (!(ep.reported_disconnected & (1u << p))) {
                all = false;
                break;
            }
            last = std::max(last, int(ep.reported_disconnect_last[p]));
        }
        if (!all) continue;
        d.resolved = true;
        int drop = last + 1;
        queues_[p].set_drop_frame(drop);
        static const uint8_t zero[kMaxInputBytes] = {};
        // Frames from the drop frame on were given a guessed input and no
        // flag: simulate them again with zero input and the player's flag.
        for (int f = std::max(drop, frame_ - InputQueue::kCapacity + 1); f < frame_; ++f) {
            int flags = used_flags(f);
            if (!queues_[p].used_matches(f, zero) || (flags >= 0 && !(flags & (1 << p))))
                first_incorrect_ = std::min(first_incorrect_, f);
        }
    }
}

void PeerSession::check_timers() {
    uint32_t now = now_ms();
    for (Endpoint& ep : endpoints_) {
        if (ep.state == PeerState::Disconnected) continue;
        if (ep.state == PeerState::Syncing) {
            // While the handshake runs only answers count: a peer whose
            // requests reach us but who never gets ours must not keep us
            // waiting. Players reach the match seconds apart, so the
            // handshake has a limit of its own, and one that fails ends the
            // match before it starts.
            if (handshake_timeout_ > 0 && now - ep.sync_progress >= uint32_t(handshake_timeout_))
                disconnect_player(ep.player);
            continue;
        }
        uint32_t silent = now - ep.last_recv;
        if (disconnect_timeout_ > 0 && silent >= uint32_t(disconnect_timeout_)) {
            disconnect_player(ep.player);
            continue;
        }
        if (disconnect_notify_ > 0 && ep.state == PeerState::Running && !ep.interrupted &&
            silent >= uint32_t(disconnect_notify_)) {
            ep.interrupted = true;
            GGPOEvent ev{};
            ev.code = GGPO_EVENTCODE_CONNECTION_INTERRUPTED;
            ev.u.connection_interrupted.player = ep.player + 1;
            ev.u.connection_interrupted.disconnect_timeout = std::max(0, disconnect_timeout_ - disconnect_notify_);
            emit(ev);
        }
    }
}

// ---- sending ----

void PeerSession::send_message(Endpoint& ep, const Message& m) {
    uint8_t buf[kMaxDatagram];
    size_t n = encode(m, input_size_, buf, sizeof buf);
    if (n == 0) return;
    if (sock_.send_to(buf, n, ep.addr) == ssize_t(n)) {
        ep.net.bytes_sent += int64_t(n);
        ep.net.packets_sent++;
    }
    ep.last_send = now_ms();
}

void PeerSession::send_sync_request(Endpoint& ep) {
    Message m;
    m.type = MsgType::SyncRequest;
    m.from_magic = magic_;
    m.to_magic = ep.magic_known ? ep.remote_magic : 0;
    uint32_t c;
    do c = rng_();
    while (c == 0);
    ep.challenges[ep.next_challenge] = c;
    ep.next_challenge = (ep.next_challenge + 1) % 8;
    m.challenge = c;
    m.num_players = uint8_t(num_players_);
    m.input_size = uint8_t(input_size_);
    ep.ever_sent_sync = true;
    ep.last_sync_send = now_ms();
    send_message(ep, m);
}

void PeerSession::send_input(Endpoint& ep) {
    uint32_t now = now_ms();
    Message m;
    m.type = MsgType::Input;
    m.from_magic = magic_;
    m.to_magic = ep.remote_magic;
    m.frame = frame_;
    int ahead = ep.remote_frame >= 0 ? frame_ - (ep.remote_frame + one_way_frames(ep)) : 0;
    m.advantage = int8_t(std::clamp(ahead, -127, 127));
    m.time = now;
    m.echo_time = ep.have_echo ? ep.echo_time : 0;
    m.echo_delay = uint16_t(std::min<uint32_t>(ep.have_echo ? now - ep.echo_received : 0, 65535));
    m.num_players = uint8_t(num_players_);
    for (int p = 0; p < num_players_; ++p) {
        m.last[p] = queues_[p].last();
        if (drops_[p].disconnected) {
            m.disconnected |= uint8_t(1u << p);
            m.disconnect_last[p] = drops_[p].direct_last;
        }
    }
    int f = final_frame();
    int cks = 0;
    if (running_ && snapshots_.checksum(f, &cks)) {
        m.checksum_frame = f;
        m.checksum = cks;
    }
    // Every input the peer has not acknowledged, oldest first, as many as fit.
    size_t budget = kMaxDatagram - input_header_size(num_players_, m.disconnected);
    size_t used = 0;
    for (int p = 0; p < num_players_ && m.block_count < kMaxBlocks; ++p) {
        bool relay = !local_[p] && drops_[p].disconnected && p != ep.player;
        if (!local_[p] && !relay) continue;
        const InputQueue& q = queues_[p];
        int from = std::max({ep.reported_last[p] + 1, q.last() - InputQueue::kCapacity + 1, 0});
        while (from <= q.last() && m.block_count < kMaxBlocks) {
            if (budget < kBlockHeader + size_t(input_size_)) break;
            int fit = int((budget - kBlockHeader) / size_t(input_size_));
            int count = std::min({q.last() - from + 1, fit, 255});
            InputBlock& blk = m.blocks[m.block_count++];
            blk.player = uint8_t(p);
            blk.start = from;
            blk.count = uint8_t(count);
            blk.offset = uint16_t(used);
            for (int i = 0; i < count; ++i) std::memcpy(m.payload + used + size_t(i) * input_size_, q.confirmed(from + i), input_size_);
            used += size_t(count) * input_size_;
            budget -= kBlockHeader + size_t(count) * input_size_;
            from += count;
        }
    }
    send_message(ep, m);
}

// ---- checksums and time sync ----

void PeerSession::compare_checksums() {
    if (!running_) return;
    int final_f = final_frame();
    for (Endpoint& ep : endpoints_) {
        if (ep.state == PeerState::Disconnected) continue;
        for (int i = 0; i < 64; ++i) {
            int f = ep.remote_cks_frame[i];
            if (f < 0 || f > final_f) continue;
            ep.remote_cks_frame[i] = -1;
            int mine = 0;
            if (!snapshots_.checksum(f, &mine) || mine == ep.remote_cks[i]) continue;
            // Reported through the event only: the game decides what to say.
            stats_.desyncs++;
            GGPOEvent ev{};
            ev.code = GGPO_EVENTCODE_DESYNC;
            ev.u.desync.player = ep.player + 1;
            ev.u.desync.frame = f;
            ev.u.desync.local_checksum = mine;
            ev.u.desync.remote_checksum = ep.remote_cks[i];
            emit(ev);
        }
    }
}

void PeerSession::sample_time_sync() {
    double best = 0;
    for (Endpoint& ep : endpoints_) {
        if (ep.state != PeerState::Running || ep.remote_frame < 0) continue;
        int slot = ep.samples % kTimeSyncWindow;
        ep.local_samples[slot] = frame_ - (ep.remote_frame + one_way_frames(ep));
        ep.remote_samples[slot] = ep.remote_advantage;
        ep.samples++;
        if (ep.samples < kTimeSyncWindow) continue;
        double l = 0, r = 0;
        for (int i = 0; i < kTimeSyncWindow; ++i) {
            l += ep.local_samples[i];
            r += ep.remote_samples[i];
        }
        double rec = (l - r) / kTimeSyncWindow / 2.0;
        best = std::max(best, rec);
    }
    if (frame_ - last_timesync_frame_ < kTimeSyncIntervalFrames || best < 1.0) return;
    last_timesync_frame_ = frame_;
    for (Endpoint& ep : endpoints_) ep.samples = 0;
    stats_.timesyncs++;
    GGPOEvent ev{};
    ev.code = GGPO_EVENTCODE_TIMESYNC;
    ev.u.timesync.frames_ahead = std::min(int(best + 0.5), kMaxTimeSyncFrames);
    emit(ev);
}

// ---- figures ----

GGPOErrorCode PeerSession::network_stats(GGPOPlayerHandle player, GGPONetworkStats* out) {
    Endpoint* ep = endpoint_for_player(player - 1);
    if (!ep) return GGPO_ERRORCODE_INVALID_PLAYER_HANDLE;
    *out = ep->net;
    out->ping_ms = int(ep->rtt_ms + 0.5);
    out->local_frames_behind = ep->remote_frame >= 0 ? (ep->remote_frame + one_way_frames(*ep)) - frame_ : 0;
    out->remote_frames_behind = -ep->remote_advantage;
    return GGPO_OK;
}

GGPOErrorCode PeerSession::session_stats(GGPOSessionStats* out) {
    *out = stats_;
    out->current_frame = frame_;
    out->confirmed_frame = std::min(confirmed_frame(), frame_ - 1);
    return GGPO_OK;
}

}  // namespace vhggpo
