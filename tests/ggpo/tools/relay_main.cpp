// ggpo_relay: the misbehaving network for the session tests.
//   ggpo_relay --peers N --seed S [--all d,j,loss,dup,reorder,corrupt]
//              [--link from,to,d,j,loss,dup,reorder,corrupt]
//              [--blackout peer,start_ms,length_ms] [--replay peer,start_ms,length_ms]
//              [--cut from,to,start_ms,length_ms] [--forge from,to] [--epoch all]
//              [--max-seconds T]
// Prints "ports" and, for each viewer v and target t != v in order, the port
// standing for t in v's view, on one line; then relays until killed.
#include "tests/ggpo/tools/relay_core.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Set from the SIGTERM/SIGINT handler and read by the pump loop; volatile sig_atomic_t is the type
// a handler may portably write.
volatile std::sig_atomic_t stop = 0;
void on_signal(int) { stop = 1; }

// Delay and jitter are required; sscanf stops at the first missing field, so loss, duplicate,
// reorder and corrupt keep their previous values in `l`. For --link those are whatever an earlier
// --all set. For example, "30,5" sets only delay 30 and jitter 5.
bool parse_link(const char* text, ggpotest::LinkParams& l) {
    return std::sscanf(text, "%d,%d,%lf,%lf,%lf,%lf", &l.delay_ms, &l.jitter_ms, &l.loss, &l.duplicate, &l.reorder,
                       &l.corrupt) >= 2;
}
}  // namespace

int main(int argc, char** argv) {
    int peers = 2;
    uint64_t seed = 1;
    double max_seconds = 120;
    // --peers is read in a pass of its own because the Relay needs the peer count when it is
    // built, before any per-link option can be applied to it.
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i + 1 < args.size(); i += 2)
        if (args[i] == "--peers") peers = std::atoi(args[i + 1].c_str());
    if (peers < 2 || peers > 4) {
        std::fprintf(stderr, "ggpo_relay: --peers must be 2..4\n");
        return 2;
    }
    for (size_t i = 0; i + 1 < args.size(); i += 2)
        if (args[i] == "--seed") seed = std::strtoull(args[i + 1].c_str(), nullptr, 10);
    ggpotest::Relay relay(peers, seed);
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& k = args[i];
        const char* v = args[i + 1].c_str();
        if (k == "--all") {
            ggpotest::LinkParams l;
            if (!parse_link(v, l)) return 2;
            relay.set_all(l);
        } else if (k == "--link") {
            // %n records how far "from,to," reached, so the link parameters are parsed from the
            // rest. For "0,1,40,10", used is 4 and "40,10" is parsed.
            int from, to, used = 0;
            if (std::sscanf(v, "%d,%d,%n", &from, &to, &used) < 2 || from < 0 || to < 0 || from >= peers ||
                to >= peers)
                return 2;
            if (!parse_link(v + used, relay.link(from, to))) return 2;
        } else if (k == "--blackout") {
            // Empty braces keep the default only_to of -1 and replay false, so every datagram to
            // or from the peer is lost.
            ggpotest::Blackout b{};
            if (std::sscanf(v, "%d,%u,%u", &b.peer, &b.start_ms, &b.length_ms) != 3) return 2;
            relay.add_blackout(b);
        } else if (k == "--replay") {
            ggpotest::Blackout b{};
            if (std::sscanf(v, "%d,%u,%u", &b.peer, &b.start_ms, &b.length_ms) != 3) return 2;
            b.replay = true;
            relay.add_blackout(b);
        } else if (k == "--cut") {
            ggpotest::Blackout b{};
            // With only_to set, only the peer's datagrams to that one peer are lost.
            if (std::sscanf(v, "%d,%d,%u,%u", &b.peer, &b.only_to, &b.start_ms, &b.length_ms) != 4) return 2;
            relay.add_blackout(b);
        } else if (k == "--forge") {
            ggpotest::Forgery f{};
            if (std::sscanf(v, "%d,%d", &f.from, &f.to) != 2 || f.from < 0 || f.to < 0 || f.from >= peers ||
                f.to >= peers || f.from == f.to)
                return 2;
            // The forged sync request claims the relay's own player count.
            f.players = peers;
            relay.add_forgery(f);
        } else if (k == "--epoch") {
            if (std::strcmp(v, "all") == 0) relay.epoch_when_all_known();
        } else if (k == "--max-seconds") {
            max_seconds = std::atof(v);
        }
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    // Ports go out in viewer-major order, skipping v == t. For 3 peers the order is 0→1, 0→2, 1→0,
    // 1→2, 2→0, 2→1. The flush lets a parent reading stdout see the line while the relay keeps
    // running.
    std::printf("ports");
    for (int v = 0; v < peers; ++v)
        for (int t = 0; t < peers; ++t)
            if (v != t) std::printf(" %u", unsigned(relay.port(v, t)));
    std::printf("\n");
    std::fflush(stdout);
    while (!stop && relay.elapsed_ms() < max_seconds * 1000) relay.pump(5);
    std::fprintf(stderr, "ggpo_relay: forwarded %lld, dropped %lld, forged %lld, replayed %lld\n",
                 (long long)relay.forwarded(), (long long)relay.dropped(), (long long)relay.forged(),
                 (long long)relay.replayed());
    return 0;
}
