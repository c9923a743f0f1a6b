// A load run of our lobby server, varnhollow-lobby, on loopback: many
// clients that behave like the lobby screen (list, join a room with a free
// place or create one and join it, poll its status, play a short "match"
// once it is full, sometimes leave early), each request on a new connection
// as the game sends it. Prints the server's memory every 5 s and a summary;
// exits 1 when a request that should have succeeded failed, or the server
// died.
//
//   build/bench/lobby_load [--clients 200] [--seconds 60] [--poll-ms 2500]
#include "online/lobby.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Figures {
    std::atomic<long> requests{0};
    std::atomic<long> unexpected{0};  // failed, and should have succeeded
    std::atomic<long> lostJoins{0};   // a listed room filled or went first
    std::atomic<long> matches{0};     // full rooms reached
    std::atomic<long> leaves{0};
    std::atomic<long> slowest{0};     // microseconds
    std::atomic<long> totalMicros{0};
};

Figures figures;
std::string url;
std::mutex complaintLock;

// One request on its own connection, as the game sends it.
json post(const json& request) {
    const auto start = Clock::now();
    json reply = Lobby::runQuery(url, request);
    const long micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    figures.requests++;
    figures.totalMicros += micros;
    for (long seen = figures.slowest; micros > seen && !figures.slowest.compare_exchange_weak(seen, micros);) {
    }
    return reply;
}

bool ok(const json& reply) { return reply.is_object() && reply.value("response", "") == "OK"; }

void complain(const std::string& what, const json& reply) {
    figures.unexpected++;
    std::lock_guard<std::mutex> guard(complaintLock);
    std::fprintf(stderr, "lobby_load: %s failed: %s\n", what.c_str(), reply.dump().substr(0, 200).c_str());
}

void client(int index, Clock::time_point deadline, int pollMs) {
    std::mt19937 random(static_cast<unsigned>(index) * 7919u + 1);
    const std::string remote = ":" + std::to_string(20000 + index);
    const std::string config = R"({"moves":["Jab"],"motions":["236+A"]})";
    auto pause = [&](int ms) {
        const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(ms));
        while (Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    auto joinRoom = [&](int code) {
        return post({{"reason", "join-room"}, {"code", code}, {"password", ""}, {"slot", -1},
                     {"remote", remote}, {"config", config}});
    };
    pause(static_cast<int>(random() % 2000));
    while (Clock::now() < deadline) {
        const json list = post({{"reason", "list-room"}, {"remote", remote}});
        if (!ok(list)) complain("list", list);
        int code = -1;
        const json rooms = ok(list) ? list.value("rooms", json::array()) : json::array();
        if (!rooms.empty() && random() % 4 != 0) {
            const int listed = rooms[random() % rooms.size()].value("code", -1);
            if (ok(joinRoom(listed)))
                code = listed;
            else
                figures.lostJoins++;
        }
        if (code == -1) {
            const json created = post({{"reason", "create-room"}, {"player_max", random() % 2 ? 2 : 4}, {"password", ""}});
            if (!ok(created)) {
                complain("create", created);
                pause(500);
                continue;
            }
            code = created.value("code", -1);
            const json joined = joinRoom(code);
            if (!ok(joined)) {
                complain("join of a room just created", joined);
                continue;
            }
        }
        // In the room: a status request every poll interval, as the screen
        // does every 151 frames, until it is full or the player leaves.
        const auto giveUp = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            const json status = post({{"reason", "status-room"}, {"code", code}, {"remote", remote}});
            if (!ok(status)) {
                complain("status", status);
                break;
            }
            if (status.value("player_count", 0) == status.value("player_max", -1)) {
                figures.matches++;
                pause(3000 + static_cast<int>(random() % 5000));  // the match: nothing is sent
                break;
            }
            if (random() % 20 == 0 || Clock::now() > giveUp) {
                const json left = post({{"reason", "leave-room"}, {"code", code}, {"remote", remote}});
                if (!ok(left)) complain("leave", left);
                figures.leaves++;
                break;
            }
            pause(pollMs);
        }
        pause(300 + static_cast<int>(random() % 700));
    }
}

long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 200, seconds = 60, pollMs = 2500;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--clients")) clients = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--poll-ms")) pollMs = std::atoi(argv[i + 1]);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The server, its log into a pipe: the port from its first line, then
    // one line per request.
    int logPipe[2];
    if (pipe(logPipe) != 0) return 1;
    const pid_t server = fork();
    if (server == 0) {
        dup2(logPipe[1], 2);
        close(logPipe[0]);
        execl(VH_LOBBY_SERVER, VH_LOBBY_SERVER, "--port", "0", "--host", "127.0.0.1", nullptr);
        _exit(127);
    }
    close(logPipe[1]);
    FILE* log = fdopen(logPipe[0], "r");
    char line[512];
    int port = 0;
    if (fgets(line, sizeof line, log)) {
        const char* at = std::strstr(line, " port ");
        if (at) port = std::atoi(at + 6);
    }
    if (port <= 0) {
        std::fprintf(stderr, "lobby_load: the server did not start\n");
        return 1;
    }
    url = "http://127.0.0.1:" + std::to_string(port) + "/";
    std::atomic<long> logLines{0};
    std::thread drain([&] {
        while (fgets(line, sizeof line, log)) logLines++;
    });

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; i++) threads.emplace_back(client, i, deadline, pollMs);

    std::printf("lobby_load: %d clients, %d s, a status request every %d ms in a room\n", clients, seconds, pollMs);
    std::printf("%6s %10s %9s %9s %9s\n", "s", "requests", "req/s", "RSS KiB", "failed");
    long firstRss = -1, maxRss = 0, lastRequests = 0;
    for (int t = 5; t <= seconds; t += 5) {
        std::this_thread::sleep_until(start + std::chrono::seconds(t));
        const long rss = residentKiB(server);
        if (firstRss < 0) firstRss = rss;
        maxRss = std::max(maxRss, rss);
        const long requests = figures.requests;
        std::printf("%6d %10ld %9.0f %9ld %9ld\n", t, requests, (requests - lastRequests) / 5.0, rss,
                    figures.unexpected.load());
        std::fflush(stdout);
        lastRequests = requests;
    }
    for (auto& thread : threads) thread.join();
    const long finalRss = residentKiB(server);
    int status = 0;
    const bool alive = waitpid(server, &status, WNOHANG) == 0;
    kill(server, SIGTERM);
    waitpid(server, &status, 0);
    drain.join();

    const long requests = figures.requests;
    std::printf("requests %ld (%.0f/s), mean %.2f ms, slowest %.1f ms\n", requests,
                requests / static_cast<double>(seconds), figures.totalMicros / 1000.0 / std::max(1L, requests),
                figures.slowest / 1000.0);
    std::printf("full rooms %ld, early leaves %ld, joins lost to a race %ld\n", figures.matches.load(),
                figures.leaves.load(), figures.lostJoins.load());
    std::printf("server RSS KiB: first %ld, max %ld, last %ld; log lines %ld (+2 start and stop)\n", firstRss, maxRss,
                finalRss, logLines.load());
    std::printf("failed requests that should have succeeded: %ld; server %s\n", figures.unexpected.load(),
                alive ? "alive to the end" : "DIED");
    return figures.unexpected == 0 && alive ? 0 : 1;
}
