#pragma once
// A misbehaving network between peers on loopback: for every ordered pair of
// peers (viewer, target) one socket stands for the target as the viewer sees
// it. A datagram from peer a arriving on the socket standing for b in a's
// view is sent on, after the link's delay, from the socket standing for a in
// b's view, so each peer sees one fixed address per other peer. Seeded, so a
// failure can be replayed.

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
    uint32_t start_ms;   // after the relay started
    uint32_t length_ms;
};

class Relay {
public:
    Relay(int peers, uint64_t seed) : n_(peers), rng_(seed), links_(size_t(peers * peers)) {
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
    uint32_t elapsed_ms() const {
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start_).count());
    }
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
                known_[size_t(viewer)] = true;
                schedule(viewer, target, buf, size_t(got));
            }
        }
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
        uint32_t t = elapsed_ms();
        for (const Blackout& bo : blackouts_)
            if ((bo.peer == a || bo.peer == b) && t >= bo.start_ms && t < bo.start_ms + bo.length_ms) return true;
        return false;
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
