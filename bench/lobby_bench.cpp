// Our lobby server's throughput on loopback, in requests per second
// (items_per_second): requests sent as the game sends them (the client's own
// runQuery, a new connection each time) from 1 to 16 clients at once, and
// the server's rules alone without HTTP.
//
//   build/bench/lobby_bench    (under an X display: the game's store needs one)
#include "engine/json_read.h"
#include "online/lobby.h"
#include "online/lobby_protocol.h"
#include "online/server/lobby_http.h"
#include "online/server/lobby_rooms.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

using nlohmann::json;

// One server for the whole run, logging as the real one does, to nowhere.
// Its clients all come from one address, so that address may hold more
// connections, and send more requests, than one player's machine would.
LobbyServer::HttpLimits benchLimits() {
    LobbyServer::HttpLimits limits;
    limits.connectionsPerSource = 1024;
    limits.requestsPerSecond = 1e9;
    limits.requestBurst = 1e9;
    return limits;
}

// Every room here is that address's too.
LobbyServer::RoomLimits benchRoomLimits() {
    LobbyServer::RoomLimits limits;
    limits.roomsPerSource = LobbyProtocol::maxRooms;
    return limits;
}

struct BenchServer {
    LobbyServer::Rooms rooms{std::chrono::seconds(LobbyProtocol::memberTimeoutSeconds), benchRoomLimits()};
    std::FILE* log = std::fopen("/dev/null", "w");
    LobbyServer::HttpServer http{rooms, log, benchLimits()};
    std::string url;
    BenchServer() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        http.bind("127.0.0.1", 0);
        http.start();
        url = "http://127.0.0.1:" + std::to_string(http.port()) + "/";
    }
};

BenchServer& lobby() {
    static BenchServer* server = new BenchServer();
    return *server;
}

bool ok(const json& reply) { return reply.is_object() && reply.value("response", "") == "OK"; }

// A room of two for this client, which it joins as ":<port>". One client at a
// time, so that each room is joined by the client that made it.
int joinedRoom(const std::string& remote) {
    static std::mutex oneAtATime;
    const std::lock_guard<std::mutex> lock(oneAtATime);
    const json created = Lobby::runQuery(lobby().url, {{"reason", "create-room"}, {"player_max", 2}, {"password", ""}});
    int code = -1;
    JsonRead::takeInt(created, "code", code);
    Lobby::runQuery(lobby().url, {{"reason", "join-room"},
                                  {"code", code},
                                  {"password", ""},
                                  {"slot", -1},
                                  {"remote", remote},
                                  {"config", Player::Config().saveToText()}});
    return code;
}

void BM_StatusRequest(benchmark::State& state) {
    const std::string remote = ":" + std::to_string(51000 + state.thread_index());
    const int code = joinedRoom(remote);
    // Skipped, the loop below runs no step but still meets the other threads.
    if (code < 0) state.SkipWithError("the server made no room for this client");
    const json request = {{"reason", "status-room"}, {"code", code}, {"remote", remote}};
    long failed = 0;
    for (auto _ : state)
        if (!ok(Lobby::runQuery(lobby().url, request))) failed++;
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_StatusRequest)->ThreadRange(1, 16)->UseRealTime();

// A list of 100 rooms, as Refresh shows it.
void BM_ListRequest(benchmark::State& state) {
    if (state.thread_index() == 0)
        while (lobby().rooms.roomCount() < 100)
            if (joinedRoom(":" + std::to_string(52000 + lobby().rooms.roomCount())) < 0) {
                state.SkipWithError("the server made no room for the list");
                break;
            }
    const json request = {{"reason", "list-room"}, {"remote", ":53000"}};
    long failed = 0;
    for (auto _ : state)
        if (!ok(Lobby::runQuery(lobby().url, request))) failed++;
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_ListRequest)->Threads(1)->Threads(8)->UseRealTime();

// The rules alone: one status of a room of four.
void BM_RulesStatus(benchmark::State& state) {
    LobbyServer::Rooms rooms(std::chrono::seconds(LobbyProtocol::memberTimeoutSeconds));
    const auto now = LobbyServer::Clock::now();
    const json created = json::parse(rooms.post(R"(data={"reason":"create-room","player_max":4,"password":""})",
                                                "127.0.0.1", now).body);
    const int code = created["code"];
    const std::string config = Player::Config().saveToText();
    for (int i = 0; i < 4; i++)
        rooms.post("data=" + json({{"reason", "join-room"},
                                   {"code", code},
                                   {"password", ""},
                                   {"slot", -1},
                                   {"remote", ":" + std::to_string(50000 + i)},
                                   {"config", config}})
                                 .dump(),
                   "127.0.0.1", now);
    const std::string body = "data=" + json({{"reason", "status-room"}, {"code", code}, {"remote", ":50000"}}).dump();
    for (auto _ : state) benchmark::DoNotOptimize(rooms.post(body, "127.0.0.1", now));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RulesStatus);

}  // namespace

BENCHMARK_MAIN();
