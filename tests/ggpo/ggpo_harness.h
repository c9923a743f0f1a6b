/*
 * Starts the relay as a child process, reads the loopback ports it prints, and stops it with
 * SIGTERM when done or destroyed. run_peers starts one peer process per player, pointing it at its
 * relay ports, then waits for each and parses its output file into a PeerResult. PeerResult splits
 * that file into events, confirmed-state records and named figures, and mismatches compares two
 * peers' state records in order. Peer files are named by the 1-based player number, in the working
 * directory.
 */
#pragma once
// Runs the test peers and the relay as separate processes on loopback and
// reads back what each peer wrote.

#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ggpotest {

using ChildProcess::spawn;
using ChildProcess::wait_exit;

struct RelayProcess {
    pid_t pid = -1;
    int peers = 0;
    std::vector<int> ports;  // viewer-major, target != viewer

    // The port standing for player `target` (0-based) in `viewer`'s view.
    int port(int viewer, int target) const {
        // Walks the viewer-major order with the diagonal skipped. For 3 peers the order is
        // (0,1),(0,2),(1,0),(1,2),(2,0),(2,1), so port(1,2) returns ports[3]; viewer == target or
        // an out-of-range pair gives -1.
        int k = 0;
        for (int v = 0; v < peers; ++v)
            for (int t = 0; t < peers; ++t) {
                if (v == t) continue;
                if (v == viewer && t == target) return ports[size_t(k)];
                ++k;
            }
        return -1;
    }

    bool start(int n, const std::vector<std::string>& options) {
        peers = n;
        std::vector<std::string> args = {GGPO_RELAY, "--peers", std::to_string(n), "--max-seconds", "150"};
        args.insert(args.end(), options.begin(), options.end());
        int out = -1;
        pid = spawn(args, "relay.log", &out);
        // On failure pid stays negative, so stop() does nothing.
        if (pid < 0) return false;
        std::string line;
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n') line += c;
        ::close(out);
        std::istringstream in(line);
        std::string word;
        in >> word;
        int p;
        while (in >> p) ports.push_back(p);
        // The first line must be "ports" followed by exactly n*(n-1) numbers: 4 peers need 12
        // ports.
        return word == "ports" && int(ports.size()) == n * (n - 1);
    }

    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            wait_exit(pid, 5);
            // Resetting pid makes a second stop, such as the destructor after an explicit stop, do
            // nothing.
            pid = -1;
        }
    }
    ~RelayProcess() { stop(); }
};

struct PeerResult {
    // Stays -99 if the result was never filled in from a process.
    int exit_code = -99;
    std::map<std::string, long long> figures;
    std::vector<std::pair<int, int>> events;
    std::vector<std::pair<int, unsigned long>> states;
    std::string text;

    long long get(const std::string& k) const {
        auto it = figures.find(k);
        // A missing figure reads as -1, so expecting 0 of it fails instead of passing.
        return it == figures.end() ? -1 : it->second;
    }
    int count(int code) const {
        int n = 0;
        for (auto& e : events) n += e.first == code;
        return n;
    }
    // Index of the first event with this code, or -1.
    int first(int code) const {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].first == code) return int(i);
        return -1;
    }
    bool read(const std::string& file) {
        std::ifstream in(file);
        if (!in) return false;
        std::string line;
        while (std::getline(in, line)) {
            text += line + "\n";
            std::istringstream ls(line);
            std::string key;
            ls >> key;
            // Lines are "event code arg" or "state frame value". Lines starting "net" are skipped,
            // and any other first word names a figure whose value is parsed as a double and
            // truncated: "maxahead 7.9" gives 7.
            if (key == "event") {
                int c, a;
                ls >> c >> a;
                events.emplace_back(c, a);
            } else if (key == "state") {
                int f;
                unsigned long v;
                ls >> f >> v;
                states.emplace_back(f, v);
            } else if (key != "net") {
                double v;
                ls >> v;
                figures[key] = (long long)v;
            }
        }
        return true;
    }
};

struct PeerOptions {
    std::vector<std::string> extra;  // more options for this peer
};

// Runs n peers, each seeing the others through the relay, and waits for them.
inline std::vector<PeerResult> run_peers(const RelayProcess& relay, int n, int frames,
                                         const std::vector<std::string>& common,
                                         const std::vector<PeerOptions>& per_peer = {}, double limit_s = 120) {
    std::vector<pid_t> pids;
    for (int me = 0; me < n; ++me) {
        std::vector<std::string> args = {GGPO_TEST_PEER, "--players", std::to_string(n), "--me",
                                         std::to_string(me + 1), "--frames", std::to_string(frames), "--out",
                                         "peer" + std::to_string(me + 1) + ".txt"};
        for (int t = 0; t < n; ++t)
            if (t != me) {
                args.push_back("--remote");
                args.push_back(std::to_string(t + 1) + "=127.0.0.1:" + std::to_string(relay.port(me, t)));
            }
        args.insert(args.end(), common.begin(), common.end());
        // Peers beyond the size of per_peer get no extra options.
        if (size_t(me) < per_peer.size()) args.insert(args.end(), per_peer[size_t(me)].extra.begin(), per_peer[size_t(me)].extra.end());
        pids.push_back(spawn(args, "peer" + std::to_string(me + 1) + ".log"));
    }
    // Every peer is spawned before any is waited for, so they run at once; waits happen in player
    // order, each with limit_s.
    std::vector<PeerResult> results(static_cast<size_t>(n));
    for (int me = 0; me < n; ++me) {
        results[size_t(me)].exit_code = wait_exit(pids[size_t(me)], limit_s);
        results[size_t(me)].read("peer" + std::to_string(me + 1) + ".txt");
    }
    return results;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string log_of(int player) { return read_file("peer" + std::to_string(player) + ".log"); }

// Frames on which two peers' confirmed states differ; `upto` limits the
// frames compared (-1: all both have).
inline int mismatches(const PeerResult& a, const PeerResult& b, int upto = -1) {
    size_t n = std::min(a.states.size(), b.states.size());
    if (upto >= 0) n = std::min(n, size_t(upto));
    int bad = 0;
    // Entries are compared by position as (frame, value) pairs, so a differing frame number also
    // counts as a mismatch.
    for (size_t i = 0; i < n; ++i) bad += a.states[i] != b.states[i];
    return bad;
}

}  // namespace ggpotest
