// Our lobby server's own rules: codes, slots, passwords, the address
// fill-in, silent members and empty rooms, limits; then the same server on
// HTTP (the echo, the raw body, its log, hostile requests) and as the
// program players start by hand.
#include "engine/save.h"
#include "lobby_servers.h"
#include "online/lobby.h"
#include "online/lobby_protocol.h"
#include "online/server/lobby_rooms.h"
#include "support/child_process.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <iterator>
#include <set>
#include <fstream>

namespace {

using LobbyServer::Clock;
using nlohmann::json;
using namespace std::chrono_literals;

// The rules without HTTP, on a clock the test moves.
struct Rules {
    LobbyServer::Rooms rooms{15s};
    Clock::time_point now = Clock::now();

    json post(const json& request, const std::string& source = "127.0.0.1") {
        return json::parse(rooms.post("data=" + request.dump(), source, now).body);
    }
    static bool ok(const json& reply) { return reply.value("response", "") == "OK"; }

    int create(int size, const std::string& password = "") {
        const json reply = post({{"reason", "create-room"}, {"player_max", size}, {"password", password}});
        return ok(reply) ? reply["code"].get<int>() : -1;
    }
    json join(int code, const std::string& remote, int slot = -1, const std::string& password = "",
              const std::string& source = "127.0.0.1") {
        return post({{"reason", "join-room"},
                     {"code", code},
                     {"password", password},
                     {"slot", slot},
                     {"remote", remote},
                     {"config", "{\"moves\":[\"" + remote + "\"]}"}},
                    source);
    }
    json status(int code, const std::string& remote) {
        return post({{"reason", "status-room"}, {"code", code}, {"remote", remote}});
    }
    json leave(int code, const std::string& remote) {
        return post({{"reason", "leave-room"}, {"code", code}, {"remote", remote}});
    }
    std::vector<std::string> remotes(int code, const std::string& asker) {
        std::vector<std::string> out;
        for (const json& slot : status(code, asker).value("player_data", json::array()))
            out.push_back(slot.value("remote", "?"));
        return out;
    }
};

TEST(LobbyServerRules, CodesAreSixDigitsAndDistinct) {
    Rules lobby;
    std::set<int> codes;
    for (int i = 0; i < 200; i++) {
        const int code = lobby.create(2);
        EXPECT_GE(code, 100000);
        EXPECT_LE(code, 999999);
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), 200u);
    for (const json& size : {json(3), json(1), json(0), json(-2), json("2"), json(2.0), json(nullptr)})
        EXPECT_FALSE(Rules::ok(lobby.post({{"reason", "create-room"}, {"player_max", size}, {"password", ""}})))
            << size;
    EXPECT_FALSE(Rules::ok(lobby.post({{"reason", "create-room"}, {"player_max", 2}})));
    EXPECT_FALSE(Rules::ok(lobby.post({{"reason", "create-room"}, {"player_max", 2}, {"password", 5}})));
}

TEST(LobbyServerRules, SlotsAndTheRoomInPlayerOrder) {
    Rules lobby;
    const int code = lobby.create(4);
    EXPECT_EQ(lobby.join(code, ":50001")["slot"], 0);
    EXPECT_EQ(lobby.join(code, "127.0.0.7:50003", 3)["slot"], 3);
    EXPECT_FALSE(Rules::ok(lobby.join(code, "127.0.0.8:50004", 3)));  // taken
    EXPECT_EQ(lobby.join(code, "127.0.0.6:50002")["slot"], 1);          // lowest free
    for (int slot : {-2, 4, 9}) EXPECT_FALSE(Rules::ok(lobby.join(code, "127.0.0.9:50009", slot))) << slot;
    EXPECT_FALSE(Rules::ok(lobby.join(code, ":50001")));  // already in
    EXPECT_EQ(lobby.join(code, "127.0.0.8:50004")["slot"], 2);
    EXPECT_FALSE(Rules::ok(lobby.join(code, "127.0.0.9:50009")));  // full

    // Each member sees its own slot as "localhost" and the others' addresses.
    EXPECT_EQ(lobby.remotes(code, ":50001"),
              (std::vector<std::string>{"localhost", "127.0.0.6:50002", "127.0.0.8:50004", "127.0.0.7:50003"}));
    EXPECT_EQ(lobby.remotes(code, "127.0.0.8:50004"),
              (std::vector<std::string>{"127.0.0.1:50001", "127.0.0.6:50002", "localhost", "127.0.0.7:50003"}));
    const json full = lobby.status(code, "127.0.0.7:50003");
    EXPECT_EQ(full["code"], code);
    EXPECT_EQ(full["player_count"], 4);
    EXPECT_EQ(full["player_max"], 4);
    EXPECT_EQ(full["player_data"][1]["config"], "{\"moves\":[\"127.0.0.6:50002\"]}");

    // A room of two lists two entries; a free slot has no remote.
    const int pair = lobby.create(2);
    lobby.join(pair, "127.0.0.2:50010", 1);
    const json reply = lobby.status(pair, "127.0.0.2:50010");
    ASSERT_EQ(reply["player_data"].size(), 2u);
    EXPECT_EQ(reply["player_data"][0], json({{"config", ""}, {"remote", ""}}));
    EXPECT_EQ(reply["player_count"], 1);
    EXPECT_FALSE(Rules::ok(lobby.join(pair, "127.0.0.3:50011", 2)));
}

TEST(LobbyServerRules, PasswordsAndCodes) {
    Rules lobby;
    const int code = lobby.create(2, "open sesame+1");
    EXPECT_FALSE(Rules::ok(lobby.join(code, ":50001", -1, "open sesame 1")));
    EXPECT_FALSE(Rules::ok(lobby.join(code, ":50001", -1, "")));
    EXPECT_TRUE(Rules::ok(lobby.join(code, ":50001", -1, "open sesame+1")));
    const int open = lobby.create(2);
    EXPECT_FALSE(Rules::ok(lobby.join(open, ":50002", -1, "anything")));
    EXPECT_TRUE(Rules::ok(lobby.join(open, ":50002")));
    for (const json& c : {json(0), json(-1), json(open + 1), json(7.0), json(std::to_string(open)),
                         json(1099511627776LL), json(nullptr)}) {
        EXPECT_FALSE(Rules::ok(lobby.post({{"reason", "join-room"}, {"code", c}, {"password", ""}, {"slot", -1},
                                           {"remote", ":50003"}, {"config", ""}})))
            << c;
        EXPECT_FALSE(Rules::ok(lobby.post({{"reason", "status-room"}, {"code", c}, {"remote", ":50002"}}))) << c;
    }
    // The list never shows a password.
    const json list = lobby.post({{"reason", "list-room"}, {"remote", ":50009"}});
    EXPECT_EQ(list.dump().find("sesame"), std::string::npos);
}

TEST(LobbyServerRules, RemoteAddresses) {
    const struct {
        const char* remote;
        const char* source;
        const char* member;  // "" refused
    } cases[] = {
        {":50001", "127.0.0.1", "127.0.0.1:50001"},
        {":50001", "::ffff:127.0.0.5", "127.0.0.5:50001"},
        {"127.0.0.9:65535", "127.0.0.1", "127.0.0.9:65535"},
        {"127.0.0.9:1", "::1", "127.0.0.9:1"},
        {":50001", "::1", ""},  // no IPv4 address to fill in
        {"localhost", "127.0.0.1", ""},
        {"localhost:50001", "127.0.0.1", ""},
        {"127.0.0.9", "127.0.0.1", ""},
        {":", "127.0.0.1", ""},
        {"", "127.0.0.1", ""},
        {":0", "127.0.0.1", ""},
        {":65536", "127.0.0.1", ""},
        {":050001", "127.0.0.1", ""},
        {":+5000", "127.0.0.1", ""},
        {"127.0.0:5000", "127.0.0.1", ""},
        {"127.0.0.01:5000", "127.0.0.1", ""},
        {"127.0.0.256:5000", "127.0.0.1", ""},
        {"1.2.3.4 :5000", "127.0.0.1", ""},
        {"%s%n:5000", "127.0.0.1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LobbyServer::memberAddress(c.remote, c.source), c.member) << c.remote << " from " << c.source;
    EXPECT_EQ(LobbyServer::memberAddress(std::string("127.0.0.1\0x", 11) + ":5000", "127.0.0.1"), "");
    EXPECT_EQ(LobbyServer::memberAddress(std::string(100000, '1') + ":5000", "127.0.0.1"), "");

    Rules lobby;
    const int code = lobby.create(2);
    EXPECT_FALSE(Rules::ok(lobby.join(code, "localhost")));
    EXPECT_TRUE(Rules::ok(lobby.join(code, ":50001", -1, "", "127.0.0.4")));
    // The member is known by its filled-in address from then on.
    EXPECT_EQ(lobby.status(code, "127.0.0.4:50001")["player_count"], 1);
    EXPECT_FALSE(Rules::ok(lobby.status(code, ":50001")));  // from 127.0.0.1: someone else
}

TEST(LobbyServerRules, SilentMembersLeaveAndEmptyRoomsGo) {
    Rules lobby;
    const int code = lobby.create(4);
    lobby.join(code, ":50001");
    lobby.join(code, ":50002");
    lobby.now += 10s;
    EXPECT_TRUE(Rules::ok(lobby.status(code, ":50001")));
    lobby.now += 5s;  // :50002 has said nothing for 15 s
    EXPECT_FALSE(Rules::ok(lobby.status(code, ":50002")));
    EXPECT_EQ(lobby.status(code, ":50001")["player_count"], 1);
    EXPECT_TRUE(Rules::ok(lobby.join(code, ":50002")));
    lobby.now += 14s;
    // A list counts as a sign of life.
    lobby.post({{"reason", "list-room"}, {"remote", ":50001"}});
    lobby.now += 2s;
    EXPECT_EQ(lobby.status(code, ":50001")["player_count"], 1);
    lobby.now += 16s;
    lobby.post({{"reason", "list-room"}, {"remote", ":50009"}});
    EXPECT_EQ(lobby.rooms.roomCount(), 0u);
    EXPECT_EQ(lobby.rooms.memberCount(), 0u);

    // A room nobody joined goes after the same time; the last leave takes
    // its room at once.
    const int unused = lobby.create(2);
    const int left = lobby.create(2);
    lobby.join(left, ":50003");
    EXPECT_TRUE(Rules::ok(lobby.leave(left, ":50003")));
    EXPECT_FALSE(Rules::ok(lobby.join(left, ":50003")));
    EXPECT_EQ(lobby.rooms.roomCount(), 1u);
    lobby.now += 14s;
    EXPECT_TRUE(Rules::ok(lobby.join(unused, ":50004")));
    lobby.now += 16s;
    EXPECT_FALSE(Rules::ok(lobby.status(unused, ":50004")));
    EXPECT_EQ(lobby.rooms.roomCount(), 0u);
}

TEST(LobbyServerRules, OneRoomAtATimeAndOnlyMembersAsk) {
    Rules lobby;
    const int first = lobby.create(2);
    const int second = lobby.create(2);
    lobby.join(first, ":50001");
    lobby.join(first, ":50002");
    EXPECT_FALSE(Rules::ok(lobby.join(first, ":50003")));
    // Joining another room leaves the first.
    EXPECT_TRUE(Rules::ok(lobby.join(second, ":50001")));
    EXPECT_EQ(lobby.status(first, ":50002")["player_count"], 1);
    EXPECT_FALSE(Rules::ok(lobby.status(first, ":50001")));
    EXPECT_FALSE(Rules::ok(lobby.status(second, ":50002")));
    EXPECT_FALSE(Rules::ok(lobby.leave(second, ":50002")));
    EXPECT_EQ(lobby.status(second, ":50001")["player_count"], 1);

    // The list holds the rooms with a free place, and no addresses.
    const int full = lobby.create(2);
    lobby.join(full, ":50005");
    lobby.join(full, ":50006");
    const json list = lobby.post({{"reason", "list-room"}, {"remote", ":50009"}});
    ASSERT_TRUE(Rules::ok(list));
    std::set<int> listed;
    for (const json& room : list["rooms"]) {
        listed.insert(room["code"].get<int>());
        EXPECT_EQ(room.size(), 3u) << room;
    }
    EXPECT_EQ(listed, (std::set<int>{first, second}));
}

TEST(LobbyServerRules, AtMostAThousandRooms) {
    Rules lobby;
    for (std::size_t i = 0; i < LobbyProtocol::maxRooms; i++) ASSERT_NE(lobby.create(2), -1) << i;
    EXPECT_EQ(lobby.create(2), -1);
    lobby.now += 16s;
    EXPECT_NE(lobby.create(2), -1);
    EXPECT_EQ(lobby.rooms.roomCount(), 1u);
}

// ---- On HTTP ----

TEST(LobbyServerHttp, EchoesTheCallersAddress) {
    LobbyTest::LiveLobby server;
    httplib::Client client("127.0.0.1", server.port());
    const auto reply = client.Get("/");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "127.0.0.1");
    // The game's own address lookup can name the same server.
    g::save.ipEchoUrl = server.url();
    g::save.networkAddress = "";
    g::save.port = 50123;
    g::save.requestNetworkAddress();
    EXPECT_EQ(g::save.getNetworkAddress(), "127.0.0.1:50123");
    EXPECT_EQ(server.countLines(" GET / echo"), 2);
}

TEST(LobbyServerHttp, TheGamesRequestsAsTheyAreAndALogWithoutSecrets) {
    LobbyTest::LiveLobby server;
    LobbyTest::useServer(server.url(), 50123);
    Player::Config character;
    character.moves[17] = "Jab";
    character.motions[17] = "2+A+B";
    const std::string password = "Se%20same+&=x";
    const int code = Lobby::createRoom(2, password);
    ASSERT_GT(code, 0);
    ASSERT_TRUE(Lobby::joinRoom(code, password, character, -1));
    Lobby::Room room;
    room.code = code;
    ASSERT_TRUE(Lobby::statusRoom(room));
    EXPECT_EQ(room.player_data[0].remote, "localhost");
    // '+' is no space: the body was read without form decoding.
    EXPECT_EQ(room.player_data[0].config.motions[17], "2+A+B");
    EXPECT_EQ(room.player_count, 1);

    const std::string other = server.post("data={\"code\":" + std::to_string(code) +
                                          ",\"config\":\"\",\"password\":\"" + password +
                                          "\",\"reason\":\"join-room\",\"remote\":\":50999\",\"slot\":-1}");
    EXPECT_EQ(json::parse(other)["response"], "OK");
    ASSERT_TRUE(Lobby::statusRoom(room));
    EXPECT_TRUE(room.good());
    EXPECT_EQ(room.player_data[1].remote, "127.0.0.1:50999");

    const auto lines = server.logLines();
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("same"), std::string::npos) << line;
        EXPECT_EQ(line.find("Jab"), std::string::npos) << line;
        EXPECT_NE(line.find(" 127.0.0.1 POST / "), std::string::npos) << line;
    }
    EXPECT_NE(lines[1].find("join-room code=" + std::to_string(code) + " slot=-1 -> OK slot 0"), std::string::npos)
        << lines[1];
}

// Each gets a failure reply, and the server goes on serving.
TEST(LobbyServerHttp, HostileRequests) {
    LobbyTest::LiveLobby server;
    const std::string join = R"(data={"config":"","password":"","reason":"join-room","remote":":50001",)";
    const std::string bodies[] = {
        "",
        "{\"reason\":\"list-room\"}",
        "data",
        "data=",
        "data={",
        "data=[]",
        "data=null",
        "data=\"list-room\"",
        "Data={\"reason\":\"list-room\"}",
        "data={\"reason\":5}",
        "data={\"reason\":\"drop-tables\"}",
        "data={\"reason\":\"list-room\"}trailing",
        "data={\"reason\":\"list-\xff\"}",
        join + R"("code":"7","slot":-1})",
        join + R"("code":7.0,"slot":-1})",
        join + R"("code":1099511627776,"slot":-1})",
        join + R"("code":-7,"slot":-1})",
        join + R"("code":100000,"slot":-2})",
        join + R"("code":100000,"slot":9})",
        join + R"("code":100000,"slot":"0"})",
        R"(data={"reason":"create-room","player_max":"2","password":""})",
        R"(data={"reason":"create-room","player_max":4294967298,"password":""})",
        R"(data={"reason":"create-room","player_max":2,"password":")" + std::string(60000, 'p') + "\"}",
        R"(data={"reason":"status-room","code":100000,"remote":")" + std::string(60000, 'r') + "\"}",
        R"(data={"reason":"create-room","player_max":2,"password":")" + std::string(100000, 'p') + "\"}",
        "data=" + std::string(30000, '[') + std::string(30000, ']'),
        "data={\"reason\":\"list-room\",\"x\":" + std::string(20000, '[') + std::string(20000, ']') + "}x",
    };
    for (const std::string& body : bodies) {
        const std::string reply = server.post(body);
        const json doc = json::parse(reply, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << body.substr(0, 80) << " -> " << reply;
        EXPECT_NE(doc.value("response", ""), "OK") << body.substr(0, 80) << " -> " << reply;
    }
    httplib::Client client("127.0.0.1", server.port());
    const auto missing = client.Get("/rooms");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(json::parse(missing->body)["response"], "ERROR");
    EXPECT_EQ(server.state().roomCount(), 0u);
    EXPECT_EQ(json::parse(server.post("data={\"reason\":\"list-room\"}"))["response"], "OK");
    // One line per request, none of them broken by what a request held.
    EXPECT_EQ(server.logLines().size(), std::size(bodies) + 2);
}

TEST(LobbyServerHttp, TenThousandRooms) {
    // The creators send nothing more, so their rooms must outlive the run:
    // under a sanitizer 10,000 requests take longer than the usual 15 s.
    LobbyTest::LiveLobby server(3600);
    httplib::Client client("127.0.0.1", server.port());
    int created = 0;
    for (int i = 0; i < 10000; i++) {
        const auto reply =
            client.Post("/", R"(data={"password":"","player_max":2,"reason":"create-room"})", "text/plain");
        ASSERT_TRUE(reply) << i;
        if (json::parse(reply->body)["response"] == "OK") created++;
    }
    EXPECT_EQ(created, static_cast<int>(LobbyProtocol::maxRooms));
    const json list = json::parse(server.post(R"(data={"reason":"list-room","remote":":50001"})"));
    EXPECT_EQ(list["rooms"].size(), LobbyProtocol::maxRooms);
}

// Players at once, each in its own rooms: every request that should succeed
// does, and the server's table ends empty.
TEST(LobbyServerHttp, ConcurrentPlayers) {
    LobbyTest::LiveLobby server;
    std::atomic<int> failures{0};
    std::vector<std::thread> players;
    for (int p = 0; p < 8; p++) {
        players.emplace_back([&, p] {
            const std::string remote = ":" + std::to_string(51000 + p);
            auto ask = [&](const json& request) {
                const json reply = Lobby::runQuery(server.url(), request);
                if (!reply.is_object() || reply.value("response", "") != "OK") failures++;
                return reply;
            };
            for (int round = 0; round < 20; round++) {
                const json created = ask({{"reason", "create-room"}, {"player_max", 2}, {"password", "pw"}});
                const int code = created.is_object() ? created.value("code", -1) : -1;
                ask({{"reason", "join-room"}, {"code", code}, {"password", "pw"}, {"slot", -1},
                     {"remote", remote}, {"config", "{}"}});
                ask({{"reason", "status-room"}, {"code", code}, {"remote", remote}});
                ask({{"reason", "list-room"}, {"remote", remote}});
                ask({{"reason", "leave-room"}, {"code", code}, {"remote", remote}});
            }
        });
    }
    for (auto& player : players) player.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(server.state().roomCount(), 0u);
    EXPECT_EQ(server.logLines().size(), 8u * 20u * 5u);
}

// A second server on a port in use must fail, not share the connections
// (each would know half of the rooms).
TEST(LobbyServerHttp, ASecondServerCannotTakeThePort) {
    LobbyTest::LiveLobby server;
    LobbyServer::Rooms rooms(15s);
    std::FILE* log = std::tmpfile();
    LobbyServer::HttpServer second(rooms, log);
    EXPECT_FALSE(second.bind("127.0.0.1", server.port()));
    std::rewind(log);
    char line[256] = "";
    ASSERT_TRUE(std::fgets(line, sizeof line, log));
    EXPECT_NE(std::string(line).find("cannot listen on 127.0.0.1 port " + std::to_string(server.port())),
              std::string::npos)
        << line;
    std::fclose(log);
}

// ---- The program ----

struct Program {
    pid_t pid = -1;
    std::string log = "lobby-program.log";

    explicit Program(const std::vector<std::string>& args) {
        std::vector<std::string> command{VH_LOBBY_SERVER};
        command.insert(command.end(), args.begin(), args.end());
        pid = ChildProcess::spawn(command, log);
    }
    ~Program() {
        if (pid > 0) ChildProcess::wait_exit(pid, 0);
    }
    std::string text() const {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The exit status within a bound; -1 when it overran (it is then killed).
    int wait(int seconds) {
        const int status = ChildProcess::wait_exit(pid, seconds);
        pid = -1;
        return status;
    }
};

TEST(LobbyServerProgram, ServesLogsAndStops) {
    Program program({"--port", "0", "--host", "127.0.0.1"});
    const int port = ChildProcess::lobbyPortFromLog(program.log);
    ASSERT_GT(port, 0) << program.text();
    httplib::Client client("127.0.0.1", port);
    const auto echo = client.Get("/");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->body, "127.0.0.1");
    const auto created =
        client.Post("/", R"(data={"password":"hunter2","player_max":4,"reason":"create-room"})", "text/plain");
    ASSERT_TRUE(created);
    EXPECT_EQ(json::parse(created->body)["response"], "OK");

    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait(10), 0);
    const std::string text = program.text();
    EXPECT_NE(text.find("listening on 127.0.0.1 port " + std::to_string(port)), std::string::npos) << text;
    EXPECT_NE(text.find("GET / echo"), std::string::npos) << text;
    EXPECT_NE(text.find("create-room player_max=4 -> OK code="), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("stopped"), std::string::npos) << text;
}

TEST(LobbyServerProgram, RefusesBadArguments) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--port", "x"}, {"--port", "70000"}, {"--what"}}) {
        Program program(args);
        EXPECT_EQ(program.wait(10), 2);
        EXPECT_NE(program.text().find("usage"), std::string::npos);
    }
}

}  // namespace
