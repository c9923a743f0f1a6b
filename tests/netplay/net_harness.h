#pragma once
// Runs players of the real online match (net_peer) as separate processes,
// each in a folder of its own holding the data set, through the relay, and
// reads back what each one wrote.

#include "support/data_set.h"
#include "tests/ggpo/ggpo_harness.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace nettest {

namespace fs = std::filesystem;

// A player's folder: data/ of the default data set (linked, or with the move
// file `changedMove` copied and its first key frame made longer) and
// a copy of its save/ whose public-address lookup goes nowhere.
inline bool makePlayerFolder(const std::string& dir, const std::string& changedMove, std::string* why) {
    const fs::path root = DataSet::root();
    std::error_code ec;
    if (!fs::is_directory(root / "data" / "moves", ec)) {
        *why = "no data set in " + root.string() + " (build the data_set target)";
        return false;
    }
    fs::remove_all(dir, ec);  // a folder of an earlier run
    fs::create_directories(fs::path(dir) / "save", ec);
    for (const auto& e : fs::directory_iterator(root / "save", ec))
        fs::copy_file(e.path(), fs::path(dir) / "save" / e.path().filename(), fs::copy_options::overwrite_existing, ec);
    std::ofstream(fs::path(dir) / "save" / "ipEchoServer") << "http://127.0.0.1:9/\n";
    if (changedMove.empty()) {
        fs::create_directory_symlink(root / "data", fs::path(dir) / "data", ec);
        return !ec;
    }
    fs::create_directories(fs::path(dir) / "data", ec);
    for (const auto& e : fs::directory_iterator(root / "data", ec)) {
        if (e.path().filename() != "moves") {
            fs::create_directory_symlink(e.path(), fs::path(dir) / "data" / e.path().filename(), ec);
            if (ec) return false;
            continue;
        }
        fs::create_directories(fs::path(dir) / "data" / "moves", ec);
        for (const auto& m : fs::directory_iterator(e.path(), ec)) {
            fs::path to = fs::path(dir) / "data" / "moves" / m.path().filename();
            if (m.path().stem() != changedMove) {
                fs::create_symlink(m.path(), to, ec);
                continue;
            }
            // The first key frame lasts a little longer.
            std::ifstream in(m.path());
            nlohmann::json move = nlohmann::json::parse(in, nullptr, false);
            if (!move.is_object() || !move["keyFrames"].is_array() || move["keyFrames"].empty() ||
                !move["keyFrames"][0]["duration"].is_number_integer()) {
                *why = "no first key frame in " + m.path().string();
                return false;
            }
            move["keyFrames"][0]["duration"] = move["keyFrames"][0]["duration"].get<int>() + 3;
            std::ofstream(to) << move.dump();
        }
    }
    return !ec;
}

struct MatchOutput {
    std::map<std::string, double> figures;
    std::vector<std::uint32_t> states;
    std::vector<long long> sent, received;  // per link
    double get(const std::string& k) const {
        auto it = figures.find(k);
        return it == figures.end() ? -1 : it->second;
    }
};

struct PlayerRun {
    int exitCode = -99;
    std::map<int, MatchOutput> matches;
    std::string out, err, file;

    int lines(const std::string& line) const {
        int n = 0;
        for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
        for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++n;
        return n;
    }
    // The event lines on standard output, in order.
    std::vector<std::string> events() const {
        std::vector<std::string> list;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("GGPO ", 0) == 0) list.push_back(line);
        return list;
    }
    void read(const std::string& dir) {
        out = ggpotest::read_file(dir + "/stdout.txt");
        err = ggpotest::read_file(dir + "/stderr.txt");
        file = ggpotest::read_file(dir + "/out.txt");
        std::istringstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string key;
            ls >> key;
            if (key == "match") continue;
            if (key == "state") {
                int m;
                std::size_t f;
                std::uint32_t v;
                ls >> m >> f >> v;
                matches[m].states.push_back(v);
            } else if (key == "net") {
                int m, p;
                std::string w;
                long long sent, recv;
                ls >> m >> p >> w >> sent >> w >> recv;
                matches[m].sent.push_back(sent);
                matches[m].received.push_back(recv);
            } else if (!key.empty()) {
                int m = key.back() - '0';
                double v;
                ls >> v;
                matches[m].figures[key.substr(0, key.size() - 1)] = v;
            }
        }
    }
};

struct Players {
    std::vector<std::string> perPlayer[4];  // more options for one player
    std::string changedMove[4];             // a data set that differs
};

// Runs n players through the relay, each seeing the others at the relay's
// ports, and waits for them all.
inline std::vector<PlayerRun> runPlayers(const ggpotest::RelayProcess& relay, int n,
                                         const std::vector<std::string>& common, const Players& setup = {},
                                         double limitSeconds = 150) {
    std::vector<pid_t> pids;
    std::vector<std::thread> readers;
    std::vector<PlayerRun> runs(static_cast<std::size_t>(n));
    for (int me = 0; me < n; ++me) {
        std::string dir = "player" + std::to_string(me + 1);
        std::string why;
        if (!makePlayerFolder(dir, setup.changedMove[me], &why)) {
            runs[static_cast<std::size_t>(me)].err = why;
            pids.push_back(-1);
            readers.emplace_back();
            continue;
        }
        std::vector<std::string> args = {NET_PEER, "--players", std::to_string(n), "--me", std::to_string(me + 1),
                                         "--out", "out.txt"};
        for (int t = 0; t < n; ++t)
            if (t != me) {
                args.push_back("--remote");
                args.push_back(std::to_string(t + 1) + "=127.0.0.1:" + std::to_string(relay.port(me, t)));
            }
        args.insert(args.end(), common.begin(), common.end());
        args.insert(args.end(), setup.perPlayer[me].begin(), setup.perPlayer[me].end());
        int out = -1;
        pid_t pid = ggpotest::spawn(args, dir + "/stderr.txt", &out, dir);
        // Standard output into its own file, read as the player writes it,
        // to the end the pipe reaches when the player is gone.
        readers.emplace_back([out, dir] {
            std::ofstream file(dir + "/stdout.txt");
            char buf[512];
            ssize_t got;
            while ((got = ::read(out, buf, sizeof buf)) > 0) {
                file.write(buf, got);
                file.flush();
            }
            ::close(out);
        });
        pids.push_back(pid);
    }
    for (int me = 0; me < n; ++me) {
        PlayerRun& run = runs[static_cast<std::size_t>(me)];
        const pid_t pid = pids[static_cast<std::size_t>(me)];
        if (pid >= 0) run.exitCode = ggpotest::wait_exit(pid, limitSeconds);
        // A player that never started still has a reader, which ends at once
        // on its closed pipe.
        std::thread& reader = readers[static_cast<std::size_t>(me)];
        if (reader.joinable()) reader.join();
        if (pid < 0) continue;
        run.read("player" + std::to_string(me + 1));
    }
    return runs;
}

// Frames whose confirmed states differ between two players' match m, over
// the frames both hold (at most `upto` when given).
inline int mismatches(const PlayerRun& a, const PlayerRun& b, int m, std::size_t upto = SIZE_MAX) {
    const auto& x = a.matches.at(m).states;
    const auto& y = b.matches.at(m).states;
    std::size_t n = std::min({x.size(), y.size(), upto});
    int bad = 0;
    for (std::size_t i = 0; i < n; ++i) bad += x[i] != y[i];
    return bad;
}

}  // namespace nettest
