#pragma once
// A misbehaving network between peers on loopback: for every ordered pair of
// peers (viewer, target) one socket stands for the target as the viewer sees
// it. A datagram from peer a arriving on the socket standing for b in a's
// view is sent on, after the link's delay, from the socket standing for a in
// b's view, so each peer sees one fixed address per other peer. Seeded, so a
// failure can be replayed.
//
// Besides delay, loss and blackouts it plays two attackers: one that forges
// a handshake from a peer's address before the peer's own first datagram,
// and one that replays a peer's old datagrams while the peer itself is cut
// off.

#include "platform/ggpo/protocol.h"
#include "platform/sockpp/datagram_socket.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

namespace ggpotest {

struct LinkParams {
    int delay_ms = 0;
    int jitter_ms = 0;   // uniform in [-jitter, +jitter]
    double loss = 0;
    double duplicate = 0;
    double reorder = 0;  // extra delay of one more delay+jitter for a few datagrams
    double corrupt = 0;  // send, besides the original, a damaged copy
};

struct Blackout {
    int peer;            // every datagram to or from this peer is lost
    uint32_t start_ms;   // after the relay's epoch
    uint32_t length_ms;
    // While it lasts, the datagrams this peer sent earlier are sent again to
    // every other peer, one every replay_every_ms, as if it were still there.
    bool replay = false;
    // Only the datagrams of `peer` to this one peer are lost (-1: every
    // datagram to or from `peer`).
    int only_to = -1;
};

// A sync request with a made-up nonce, sent to `to` from the address that
// stands for `from`, as soon as `to` is first heard of: before anything of
// `from` can have reached it.
struct Forgery {
    int from;
    int to;
    int players;
    bool sent = false;
};

class Relay {
public:
    Relay(int peers, uint64_t seed)
        : n_(peers), rng_(seed), links_(size_t(peers * peers)), recorded_(size_t(peers * peers)) {
        start_ = clock::now();
        peer_addr_.resize(size_t(n_));
        known_.assign(size_t(n_), false);
        for (int v = 0; v < n_; ++v)
            for (int t = 0; t < n_; ++t) {
                sockpp::datagram_socket s;
                if (v != t) {
                    s = sockpp::datagram_socket::create();
                    s.bind(sockpp::inet_address("127.0.0.1", 0));
                    s.set_non_blocking(true);
                }
                socks_.push_back(std::move(s));
            }
    }

    // The port standing for `target` in `viewer`'s view.
    uint16_t port(int viewer, int target) const { return socks_[size_t(viewer * n_ + target)].address().port(); }
    LinkParams& link(int from, int to) { return links_[size_t(from * n_ + to)]; }
    void set_all(const LinkParams& p) {
        for (auto& l : links_) l = p;
    }
    void add_blackout(const Blackout& b) { blackouts_.push_back(b); }
    void add_forgery(const Forgery& f) { forgeries_.push_back(f); }
    // Times of blackouts count from the moment every peer has been heard of
    // (a peer that loads for a while still sees them at the same point of
    // its match), instead of from the relay's start.
    void epoch_when_all_known() { epoch_all_ = true; }
    uint32_t elapsed_ms() const {
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start_).count());
    }
    // Milliseconds since the epoch; 0 until it has begun.
    uint32_t epoch_ms() const {
        if (!epoch_all_) return elapsed_ms();
        if (!epoch_started_) return 0;
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - epoch_).count());
    }
    int64_t replayed() const { return replayed_; }
    int64_t forged() const { return forged_; }
    int64_t forwarded() const { return forwarded_; }
    int64_t dropped() const { return dropped_; }

    // Waits at most max_wait_ms for traffic, then forwards what is due.
    void pump(int max_wait_ms) {
        std::vector<pollfd> fds;
        std::vector<int> index;
        for (size_t i = 0; i < socks_.size(); ++i)
            if (socks_[i].is_open()) {
                fds.push_back({socks_[i].handle(), POLLIN, 0});
                index.push_back(int(i));
            }
        int wait = max_wait_ms;
        if (!queue_.empty()) {
            auto due = std::chrono::duration_cast<std::chrono::milliseconds>(queue_.top().due - clock::now()).count();
            wait = int(std::clamp<int64_t>(due, 0, max_wait_ms));
        }
        ::poll(fds.data(), fds.size(), wait);
        uint8_t buf[2048];
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!(fds[k].revents & POLLIN)) continue;
            int i = index[k];
            int viewer = i / n_, target = i % n_;
            for (;;) {
                sockpp::inet_address from;
                ssize_t got = socks_[size_t(i)].recv_from(buf, sizeof buf, 0, &from);
                if (got < 0) break;
                // The viewer's own socket: the sender is the viewer.
                peer_addr_[size_t(viewer)] = from;
                if (!known_[size_t(viewer)]) {
                    known_[size_t(viewer)] = true;
                    first_heard(viewer);
                }
                if (!blacked_out(viewer, target)) record(viewer, target, buf, size_t(got));
                schedule(viewer, target, buf, size_t(got));
            }
        }
        replay_due();
        auto now = clock::now();
        while (!queue_.empty() && queue_.top().due <= now) {
            const Pending& p = queue_.top();
            if (known_[size_t(p.to)]) {
                socks_[size_t(p.to * n_ + p.from)].send_to(p.data.data(), p.data.size(), peer_addr_[size_t(p.to)]);
                forwarded_++;
            }
            queue_.pop();
        }
    }

    static constexpr int replay_every_ms = 20;
    static constexpr size_t recorded_max = 400;

private:
    using clock = std::chrono::steady_clock;
    struct Pending {
        clock::time_point due;
        uint64_t seq;
        int from, to;
        std::vector<uint8_t> data;
        bool operator<(const Pending& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };

    bool blacked_out(int a, int b) const {
        if (epoch_all_ && !epoch_started_) return false;
        uint32_t t = epoch_ms();
        for (const Blackout& bo : blackouts_) {
            bool link = bo.only_to < 0 ? (bo.peer == a || bo.peer == b) : (bo.peer == a && bo.only_to == b);
            if (link && t >= bo.start_ms && t < bo.start_ms + bo.length_ms) return true;
        }
        return false;
    }

    void first_heard(int peer) {
        bool all = true;
        for (bool k : known_) all = all && k;
        if (all && !epoch_started_) {
            epoch_started_ = true;
            epoch_ = clock::now();
        }
        for (Forgery& f : forgeries_) {
            if (f.sent || f.to != peer) continue;
            f.sent = true;
            vhggpo::Message m;
            m.type = vhggpo::MsgType::SyncRequest;
            do m.from_magic = uint32_t(rng_());
            while (m.from_magic == 0);
            m.challenge = uint32_t(rng_()) | 1u;
            m.num_players = uint8_t(f.players);
            m.input_size = 4;
            uint8_t wire[vhggpo::kMaxDatagram];
            size_t n = vhggpo::encode(m, 4, wire, sizeof wire);
            socks_[size_t(f.to * n_ + f.from)].send_to(wire, n, peer_addr_[size_t(f.to)]);
            forged_++;
        }
    }

    // The first datagrams of every link, kept for the replaying attacker.
    void record(int from, int to, const uint8_t* data, size_t len) {
        bool wanted = false;
        for (const Blackout& bo : blackouts_) wanted = wanted || (bo.replay && bo.peer == from);
        std::vector<std::vector<uint8_t>>& kept = recorded_[size_t(from * n_ + to)];
        if (wanted && kept.size() < recorded_max) kept.emplace_back(data, data + len);
    }

    void replay_due() {
        uint32_t t = epoch_ms();
        if (epoch_all_ && !epoch_started_) return;
        if (t < next_replay_ms_) return;
        next_replay_ms_ = t + replay_every_ms;
        for (const Blackout& bo : blackouts_) {
            if (!bo.replay || t < bo.start_ms || t >= bo.start_ms + bo.length_ms) continue;
            for (int to = 0; to < n_; ++to) {
                if (to == bo.peer || !known_[size_t(to)]) continue;
                std::vector<std::vector<uint8_t>>& kept = recorded_[size_t(bo.peer * n_ + to)];
                if (kept.empty()) continue;
                const std::vector<uint8_t>& d = kept[size_t(replay_next_++) % kept.size()];
                socks_[size_t(to * n_ + bo.peer)].send_to(d.data(), d.size(), peer_addr_[size_t(to)]);
                replayed_++;
            }
        }
    }

    double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }

    void schedule(int from, int to, const uint8_t* data, size_t len) {
        const LinkParams& l = links_[size_t(from * n_ + to)];
        if (blacked_out(from, to) || uniform() < l.loss) {
            dropped_++;
            return;
        }
        int copies = uniform() < l.duplicate ? 2 : 1;
        for (int c = 0; c < copies; ++c) push(from, to, std::vector<uint8_t>(data, data + len), l);
        if (uniform() < l.corrupt) push(from, to, damage(data, len), l);
    }

    void push(int from, int to, std::vector<uint8_t> bytes, const LinkParams& l) {
        int delay = l.delay_ms;
        if (l.jitter_ms > 0) delay += std::uniform_int_distribution<int>(-l.jitter_ms, l.jitter_ms)(rng_);
        if (uniform() < l.reorder) delay += l.delay_ms + l.jitter_ms;
        delay = std::max(delay, 0);
        queue_.push({clock::now() + std::chrono::milliseconds(delay), seq_++, from, to, std::move(bytes)});
    }

    // Truncated, bit-flipped, lengthened, or the hole punch's "ECHO".
    std::vector<uint8_t> damage(const uint8_t* data, size_t len) {
        std::vector<uint8_t> out(data, data + len);
        switch (std::uniform_int_distribution<int>(0, 4)(rng_)) {
        case 0:
            out.resize(std::uniform_int_distribution<size_t>(0, len ? len - 1 : 0)(rng_));
            break;
        case 1:
            for (int k = 0; k < 3 && !out.empty(); ++k)
                out[std::uniform_int_distribution<size_t>(0, out.size() - 1)(rng_)] ^=
                    uint8_t(1u << std::uniform_int_distribution<int>(0, 7)(rng_));
            break;
        case 2:
            out.resize(len + std::uniform_int_distribution<size_t>(1, 600)(rng_), 0xAB);
            break;
        case 3:
            out.assign({'E', 'C', 'H', 'O'});
            break;
        default:
            for (auto& b : out) b = uint8_t(rng_());
            break;
        }
        return out;
    }

    int n_;
    std::mt19937_64 rng_;
    std::vector<LinkParams> links_;
    std::vector<Blackout> blackouts_;
    std::vector<Forgery> forgeries_;
    std::vector<std::vector<std::vector<uint8_t>>> recorded_;  // by from * n + to
    bool epoch_all_ = false;
    bool epoch_started_ = false;
    clock::time_point epoch_;
    uint32_t next_replay_ms_ = 0;
    uint64_t replay_next_ = 0;
    int64_t replayed_ = 0;
    int64_t forged_ = 0;
    std::vector<sockpp::datagram_socket> socks_;
    std::vector<sockpp::inet_address> peer_addr_;
    std::vector<bool> known_;
    std::priority_queue<Pending> queue_;
    clock::time_point start_;
    uint64_t seq_ = 0;
    int64_t forwarded_ = 0;
    int64_t dropped_ = 0;
};

}  // namespace ggpotest
