// Our lobby server's own rules: codes, slots, passwords, the address
// fill-in, silent members and empty rooms, limits; then the same server on
// HTTP (the echo, the raw body, its log, hostile requests) and as the
// program players start by hand.
#include "engine/save.h"
#include "lobby_servers.h"
#include "online/lobby.h"
#include "online/lobby_protocol.h"
#include "online/server/lobby_log.h"
#include "online/server/lobby_rooms.h"
#include "support/child_process.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

namespace {

using LobbyServer::Clock;
using nlohmann::json;
using namespace std::chrono_literals;
using LobbyTest::RawClient;

bool ok(const json& reply) { return reply.is_object() && reply.value("response", "") == "OK"; }

// Machine n of many, each with an address of its own.
std::string machine(std::size_t n) { return "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1); }

// The rules without HTTP, on a clock the test moves. A request comes from
// the address its remote names (127.0.0.1 for ":port") unless a test says.
struct Rules {
    explicit Rules(std::chrono::seconds memberTimeout = 15s) : rooms(memberTimeout) {}
    LobbyServer::Rooms rooms;
    Clock::time_point now = Clock::now();

    static std::string ownSource(const std::string& remote) {
        const auto colon = remote.rfind(':');
        return colon == 0 || colon == std::string::npos ? "127.0.0.1" : remote.substr(0, colon);
    }
    json post(const json& request, const std::string& source = "127.0.0.1") {
        return json::parse(rooms.post("data=" + request.dump(), source, now).body);
    }

    int create(int size, const std::string& password = "", const std::string& source = "127.0.0.1") {
        const json reply = post({{"reason", "create-room"}, {"player_max", size}, {"password", password}}, source);
        return ok(reply) ? reply["code"].get<int>() : -1;
    }
    json join(int code, const std::string& remote, int slot = -1, const std::string& password = "",
              const std::string& source = "") {
        return post({{"reason", "join-room"},
                     {"code", code},
                     {"password", password},
                     {"slot", slot},
                     {"remote", remote},
                     {"config", "{\"moves\":[\"" + remote + "\"]}"}},
                    source.empty() ? ownSource(remote) : source);
    }
    json status(int code, const std::string& remote, const std::string& source = "") {
        return post({{"reason", "status-room"}, {"code", code}, {"remote", remote}},
                    source.empty() ? ownSource(remote) : source);
    }
    json leave(int code, const std::string& remote, const std::string& source = "") {
        return post({{"reason", "leave-room"}, {"code", code}, {"remote", remote}},
                    source.empty() ? ownSource(remote) : source);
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
    for (std::size_t i = 0; i < 200; i++) {
        const int code = lobby.create(2, "", machine(i));
        EXPECT_GE(code, 100000);
        EXPECT_LE(code, 999999);
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), 200u);
    for (const json& size : {json(3), json(1), json(0), json(-2), json("2"), json(2.0), json(nullptr)})
        EXPECT_FALSE(ok(lobby.post({{"reason", "create-room"}, {"player_max", size}, {"password", ""}})))
            << size;
    EXPECT_FALSE(ok(lobby.post({{"reason", "create-room"}, {"player_max", 2}})));
    EXPECT_FALSE(ok(lobby.post({{"reason", "create-room"}, {"player_max", 2}, {"password", 5}})));
}

TEST(LobbyServerRules, SlotsAndTheRoomInPlayerOrder) {
    Rules lobby;
    const int code = lobby.create(4);
    EXPECT_EQ(lobby.join(code, ":50001")["slot"], 0);
    EXPECT_EQ(lobby.join(code, "127.0.0.7:50003", 3)["slot"], 3);
    EXPECT_FALSE(ok(lobby.join(code, "127.0.0.8:50004", 3)));  // taken
    EXPECT_EQ(lobby.join(code, "127.0.0.6:50002")["slot"], 1);          // lowest free
    for (int slot : {-2, 4, 9}) EXPECT_FALSE(ok(lobby.join(code, "127.0.0.9:50009", slot))) << slot;
    EXPECT_EQ(lobby.join(code, ":50001")["slot"], 0);  // again: its own place
    EXPECT_EQ(lobby.join(code, "127.0.0.8:50004")["slot"], 2);
    EXPECT_FALSE(ok(lobby.join(code, "127.0.0.9:50009")));  // full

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
    EXPECT_FALSE(ok(lobby.join(pair, "127.0.0.3:50011", 2)));
}

TEST(LobbyServerRules, PasswordsAndCodes) {
    Rules lobby;
    const int code = lobby.create(2, "open sesame+1");
    EXPECT_FALSE(ok(lobby.join(code, "127.0.0.3:50001", -1, "open sesame 1")));
    EXPECT_FALSE(ok(lobby.join(code, "127.0.0.4:50001", -1, "")));
    EXPECT_TRUE(ok(lobby.join(code, ":50001", -1, "open sesame+1")));
    const int open = lobby.create(2);
    EXPECT_FALSE(ok(lobby.join(open, ":50002", -1, "anything")));
    EXPECT_TRUE(ok(lobby.join(open, ":50002")));
    for (const json& c : {json(0), json(-1), json(open + 1), json(7.0), json(std::to_string(open)),
                         json(1099511627776LL), json(nullptr)}) {
        EXPECT_FALSE(ok(lobby.post({{"reason", "join-room"}, {"code", c}, {"password", ""}, {"slot", -1},
                                           {"remote", ":50003"}, {"config", ""}})))
            << c;
        EXPECT_FALSE(ok(lobby.post({{"reason", "status-room"}, {"code", c}, {"remote", ":50002"}}))) << c;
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
        // No one's address: other players' games would send there.
        {"0.0.0.0:5000", "127.0.0.1", ""},
        {"0.1.2.3:5000", "127.0.0.1", ""},
        {"255.255.255.255:5000", "127.0.0.1", ""},
        {"224.0.0.1:5000", "127.0.0.1", ""},
        {"239.255.255.250:5000", "127.0.0.1", ""},
        {"240.0.0.1:5000", "127.0.0.1", ""},
        {":5000", "0.0.0.0", ""},
        {"223.255.255.254:5000", "127.0.0.1", "223.255.255.254:5000"},
        {"1.0.0.0:5000", "127.0.0.1", "1.0.0.0:5000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LobbyServer::memberAddress(c.remote, c.source), c.member) << c.remote << " from " << c.source;
    EXPECT_EQ(LobbyServer::memberAddress(std::string("127.0.0.1\0x", 11) + ":5000", "127.0.0.1"), "");
    EXPECT_EQ(LobbyServer::memberAddress(std::string(100000, '1') + ":5000", "127.0.0.1"), "");

    Rules lobby;
    const int code = lobby.create(2);
    EXPECT_FALSE(ok(lobby.join(code, "localhost")));
    EXPECT_TRUE(ok(lobby.join(code, ":50001", -1, "", "127.0.0.4")));
    // The member is known by its filled-in address from then on.
    EXPECT_EQ(lobby.status(code, "127.0.0.4:50001")["player_count"], 1);
    EXPECT_FALSE(ok(lobby.status(code, ":50001")));  // from 127.0.0.1: someone else
}

TEST(LobbyServerRules, SilentMembersLeaveAndEmptyRoomsGo) {
    Rules lobby;
    const int code = lobby.create(4);
    lobby.join(code, ":50001");
    lobby.join(code, ":50002");
    lobby.now += 10s;
    EXPECT_TRUE(ok(lobby.status(code, ":50001")));
    lobby.now += 5s;  // :50002 has said nothing for 15 s
    EXPECT_FALSE(ok(lobby.status(code, ":50002")));
    EXPECT_EQ(lobby.status(code, ":50001")["player_count"], 1);
    EXPECT_TRUE(ok(lobby.join(code, ":50002")));
    lobby.now += 14s;
    // A list counts as a sign of life.
    lobby.post({{"reason", "list-room"}, {"remote", ":50001"}});
    lobby.now += 2s;
    EXPECT_EQ(lobby.status(code, ":50001")["player_count"], 1);
    lobby.now += 16s;
    lobby.post({{"reason", "list-room"}, {"remote", ":50009"}});
    EXPECT_EQ(lobby.rooms.roomCount(), 0u);
    EXPECT_EQ(lobby.rooms.memberCount(), 0u);

    // A room that its creator did not join goes when its creator's place
    // is no longer kept, 10 s; a joined one when its members are silent; the
    // last leave takes its room at once.
    const int unused = lobby.create(2);
    const int late = lobby.create(2);
    const int left = lobby.create(2);
    lobby.join(left, ":50003");
    EXPECT_TRUE(ok(lobby.leave(left, ":50003")));
    EXPECT_FALSE(ok(lobby.join(left, ":50003")));
    EXPECT_EQ(lobby.rooms.roomCount(), 2u);
    lobby.now += 9s;
    EXPECT_TRUE(ok(lobby.join(late, ":50004")));
    lobby.now += 1s;
    EXPECT_EQ(lobby.join(unused, ":50005")["error"], "no such room");
    EXPECT_EQ(lobby.rooms.roomCount(), 1u);
    lobby.now += 15s;
    EXPECT_FALSE(ok(lobby.status(late, ":50004")));
    EXPECT_EQ(lobby.rooms.roomCount(), 0u);
}

TEST(LobbyServerRules, OneRoomAtATimeAndOnlyMembersAsk) {
    Rules lobby;
    const int first = lobby.create(2);
    const int second = lobby.create(2);
    lobby.join(first, ":50001");
    lobby.join(first, ":50002");
    EXPECT_FALSE(ok(lobby.join(first, ":50003")));
    // Joining another room leaves the first.
    EXPECT_TRUE(ok(lobby.join(second, ":50001")));
    EXPECT_EQ(lobby.status(first, ":50002")["player_count"], 1);
    EXPECT_FALSE(ok(lobby.status(first, ":50001")));
    EXPECT_FALSE(ok(lobby.status(second, ":50002")));
    EXPECT_FALSE(ok(lobby.leave(second, ":50002")));
    EXPECT_EQ(lobby.status(second, ":50001")["player_count"], 1);

    // The list holds the rooms with a free place, and no addresses.
    const int full = lobby.create(2);
    lobby.join(full, ":50005");
    lobby.join(full, ":50006");
    const json list = lobby.post({{"reason", "list-room"}, {"remote", ":50009"}});
    ASSERT_TRUE(ok(list));
    std::set<int> listed;
    for (const json& room : list["rooms"]) {
        listed.insert(room["code"].get<int>());
        EXPECT_EQ(room.size(), 3u) << room;
    }
    EXPECT_EQ(listed, (std::set<int>{first, second}));
}

TEST(LobbyServerRules, AtMostAThousandRooms) {
    Rules lobby;
    for (std::size_t i = 0; i < LobbyProtocol::maxRooms; i++)
        ASSERT_NE(lobby.create(2, "", machine(i / LobbyServer::RoomLimits{}.roomsPerSource)), -1) << i;
    EXPECT_EQ(lobby.create(2, "", machine(9999)), -1);
    lobby.now += 16s;
    EXPECT_NE(lobby.create(2), -1);
    EXPECT_EQ(lobby.rooms.roomCount(), 1u);

    // Rooms nobody joins go after 10 s, but 125 addresses that create their
    // 8 again as soon as they have gone hold the table without a member: an
    // honest create finds it full, minute after minute.
    Rules held;
    const std::size_t perAddress = LobbyServer::RoomLimits{}.roomsPerSource;
    const std::size_t addresses = LobbyProtocol::maxRooms / perAddress;
    ASSERT_EQ(addresses, 125u);
    const auto start = held.now;
    std::vector<std::vector<Clock::time_point>> made(addresses);
    long requests = 0;
    int honestIn = 0;
    for (int tick = 0; tick < 600; tick++) {  // a minute, in tenths of a second
        held.now = start + std::chrono::milliseconds(100 * tick);
        for (std::size_t a = 0; a < addresses; a++) {
            auto& mine = made[a];
            mine.erase(std::remove_if(mine.begin(), mine.end(), [&](auto t) { return held.now - t >= 10s; }),
                       mine.end());
            while (mine.size() < perAddress) {
                requests++;
                if (held.create(2, "", machine(a)) == -1) break;
                mine.push_back(held.now);
            }
        }
        honestIn += ok(held.post({{"reason", "create-room"}, {"player_max", 2}, {"password", ""}}, "10.9.9.9"));
    }
    EXPECT_EQ(honestIn, 0);
    std::printf("125 addresses hold the table without a member, each with %.1f requests a second\n",
                static_cast<double>(requests) / static_cast<double>(addresses) / 60.0);
}

// One address holds at most a few rooms: those it created while their
// creator's place is kept, and those it has a member in. Each row starts
// from an address that holds all it may (seven full rooms of its own ports
// and one room with one of them) and tries one thing.
TEST(LobbyServerRules, EachAddressHoldsAFewRooms) {
    const std::string greedy = "10.0.0.2";
    const auto port = [&](int n) { return greedy + ":" + std::to_string(50000 + n); };
    struct Table {
        Rules lobby;
        std::vector<int> own;
        int other = -1;  // another address's room with free places
    };
    const auto setUp = [&](Table& t) {
        for (std::size_t i = 0; i < LobbyServer::RoomLimits{}.roomsPerSource; i++) {
            const int code = t.lobby.create(2, "", greedy);
            ASSERT_NE(code, -1) << i;
            ASSERT_TRUE(ok(t.lobby.join(code, port(static_cast<int>(2 * i)))));
            if (i < 7) {
                ASSERT_TRUE(ok(t.lobby.join(code, port(static_cast<int>(2 * i + 1)))));
            }
            t.own.push_back(code);
        }
        t.other = t.lobby.create(4, "", "10.0.0.3");
        ASSERT_TRUE(ok(t.lobby.join(t.other, "10.0.0.3:50000")));
    };
    const json create = {{"reason", "create-room"}, {"player_max", 2}, {"password", ""}};
    const struct {
        const char* what;
        std::function<json(Table&)> step;
        const char* error;  // "" for success
    } cases[] = {
        {"a ninth room", [&](Table& t) { return t.lobby.post(create, greedy); }, "too many rooms from this address"},
        {"the same address on an IPv6 socket", [&](Table& t) { return t.lobby.post(create, "::ffff:" + greedy); },
         "too many rooms from this address"},
        {"a place in another's room", [&](Table& t) { return t.lobby.join(t.other, port(100)); },
         "too many rooms from this address"},
        {"another address", [&](Table& t) { return t.lobby.post(create, "10.0.0.4"); }, ""},
        {"a member of a shared room moves", [&](Table& t) { return t.lobby.join(t.other, port(0)); },
         "too many rooms from this address"},
        // Its old room is left, so the count stays.
        {"the only member of a room moves", [&](Table& t) { return t.lobby.join(t.other, port(14)); }, ""},
        {"a member joins again", [&](Table& t) { return t.lobby.join(t.own[0], port(0)); }, ""},
        {"after a leave",
         [&](Table& t) {
             t.lobby.leave(t.own[7], port(14));
             return t.lobby.post(create, greedy);
         },
         ""},
        {"after its members went silent",
         [&](Table& t) {
             t.lobby.now += 15s;
             return t.lobby.post(create, greedy);
         },
         ""},
    };
    for (const auto& c : cases) {
        Table t;
        setUp(t);
        const json reply = c.step(t);
        EXPECT_EQ(ok(reply), !*c.error) << c.what << ": " << reply;
        if (*c.error) {
            EXPECT_EQ(reply["error"], c.error) << c.what;
        }
    }

    // A room created and not yet joined counts while its creator's place
    // is kept.
    Rules lobby;
    for (std::size_t i = 0; i < LobbyServer::RoomLimits{}.roomsPerSource; i++)
        ASSERT_NE(lobby.create(2, "", greedy), -1);
    EXPECT_EQ(lobby.create(2, "", greedy), -1);
    lobby.now += 10s;
    EXPECT_NE(lobby.create(2, "", greedy), -1);
}

// A new room keeps a place for its creator's address, and is not listed,
// until a player from there joins or 10 s have passed.
TEST(LobbyServerRules, ANewRoomKeepsItsCreatorsPlace) {
    Rules lobby;
    const std::string creator = "10.0.0.1";
    auto listed = [&] {
        std::set<int> codes;
        const json list = lobby.post({{"reason", "list-room"}, {"remote", ":50009"}});
        for (const json& room : list["rooms"]) codes.insert(room["code"].get<int>());
        return codes;
    };
    const int pair = lobby.create(2, "", creator);
    const int four = lobby.create(4, "", creator);
    const int open = lobby.create(4, "", creator);
    EXPECT_EQ(listed(), std::set<int>{});
    // Before the creator, others (who found the code) leave it a place.
    EXPECT_EQ(lobby.join(pair, "10.0.0.2:50001")["slot"], 0);
    EXPECT_EQ(lobby.join(pair, "10.0.0.3:50001")["error"], "the room is full");
    for (int slot = 0; slot < 3; slot++)
        EXPECT_EQ(lobby.join(four, "10.0.0." + std::to_string(slot + 2) + ":50002")["slot"], slot);
    EXPECT_EQ(lobby.join(four, "10.0.0.5:50002")["error"], "the room is full");
    // Any port of the creator's address takes it.
    EXPECT_EQ(lobby.join(pair, creator + ":50001")["slot"], 1);
    EXPECT_EQ(lobby.join(open, creator + ":50002")["slot"], 0);
    EXPECT_EQ(listed(), std::set<int>{open});
    // Past the time the place is everyone's.
    lobby.now += 10s;
    EXPECT_EQ(listed(), (std::set<int>{four, open}));
    EXPECT_EQ(lobby.join(four, "10.0.0.5:50002")["slot"], 3);
}

// A member that joins its room again (its hole punch failed and it is back
// from the main menu) keeps its slot; the password still has to match.
TEST(LobbyServerRules, AMemberJoinsItsRoomAgain) {
    const struct {
        const char* what;
        const char* password;
        int slot;
        int gets;  // -1: refused
    } cases[] = {
        {"as the game asks", "pw", -1, 1},
        {"naming its own slot", "pw", 1, 1},
        {"naming another slot", "pw", 0, -1},
        {"with a wrong password", "pass", -1, -1},
    };
    for (const auto& c : cases) {
        Rules lobby;
        const int code = lobby.create(2, "pw");
        ASSERT_TRUE(ok(lobby.join(code, ":50001", -1, "pw")));
        ASSERT_TRUE(ok(lobby.join(code, "127.0.0.2:50002", -1, "pw")));
        lobby.now += 10s;
        const json reply = lobby.post({{"reason", "join-room"}, {"code", code}, {"password", c.password},
                                       {"slot", c.slot}, {"remote", "127.0.0.2:50002"}, {"config", "again"}},
                                      "127.0.0.2");
        EXPECT_EQ(ok(reply) ? reply["slot"].get<int>() : -1, c.gets) << c.what << ": " << reply;
        const json status = lobby.status(code, ":50001");
        EXPECT_EQ(status["player_count"], 2) << c.what;
        EXPECT_EQ(status["player_data"][1]["remote"], "127.0.0.2:50002") << c.what;
        EXPECT_EQ(status["player_data"][1]["config"], c.gets == -1 ? "{\"moves\":[\"127.0.0.2:50002\"]}" : "again")
            << c.what;
        // A join is a sign of life: the member outlives the one that did
        // not ask.
        lobby.now += 6s;
        EXPECT_EQ(ok(lobby.status(code, "127.0.0.2:50002")), c.gets != -1) << c.what;
    }
}

// Guessing at a room while its friends come in: `attackers` addresses send
// wrong passwords, each `perSecond` a second spread over the second, and a
// friend from an address of its own joins with the right password half-way
// through every second (and leaves again, so the room stays open), for
// three minutes. One address, or a few, never shut a room; as many as the
// budget shut a room with a password while they go on, and never one
// without. The passwords looked at stay within the budget a minute.
TEST(LobbyServerRules, GuessersShutARoomOnlyInNumbers) {
    const LobbyServer::RoomLimits limits;
    const std::size_t budget = static_cast<std::size_t>(limits.guessersPerRoom);
    const struct {
        std::size_t attackers;
        int perSecond;
        const char* password;
        int friendsIn;  // of 180
    } shapes[] = {
        {1, 10, "1234", 180},      {1, 10, "", 180},      {4, 10, "1234", 180},
        {4, 10, "", 180},          {budget - 1, 10, "1234", 180},
        {budget, 10, "1234", 0},   {budget, 10, "", 180},
        {256, 1, "1234", 0},       {256, 1, "", 180},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.attackers) + " addresses, " + std::to_string(shape.perSecond) +
                     " a second, password \"" + shape.password + "\"");
        Rules lobby(1h);
        const auto start = lobby.now;
        const int code = lobby.create(4, shape.password, "10.9.0.1");
        ASSERT_TRUE(ok(lobby.join(code, "10.9.0.1:50000", -1, shape.password)));
        int friendsIn = 0, checked = 0, guess = 0;
        std::vector<std::string> refusals;
        for (int second = 0; second < 180; second++) {
            for (int tick = 0; tick < 10; tick++) {
                lobby.now = start + std::chrono::seconds(second) + std::chrono::milliseconds(100 * tick);
                if (tick * shape.perSecond % 10 < shape.perSecond)
                    for (std::size_t a = 0; a < shape.attackers; a++) {
                        const std::string wrong = std::to_string(guess++ % 1000);
                        checked += lobby.join(code, machine(a) + ":50001", -1, wrong)["error"] == "wrong password";
                    }
                if (tick == 5) {
                    const std::string friendly = "10.8." + std::to_string(second / 250) + "." +
                                                 std::to_string(second % 250 + 1) + ":50002";
                    const json reply = lobby.join(code, friendly, -1, shape.password);
                    if (ok(reply)) {
                        friendsIn++;
                        lobby.leave(code, friendly);
                    } else if (refusals.size() < 3) {
                        refusals.push_back(reply.value("error", "?"));
                    }
                }
            }
        }
        EXPECT_EQ(friendsIn, shape.friendsIn) << (refusals.empty() ? "" : refusals[0]);
        if (*shape.password) {
            EXPECT_LE(checked, static_cast<int>(3 * std::min(shape.attackers, budget)));
        }
    }
}

// What an address may try, and what it cannot: one try at a room a minute;
// ten wrong passwords in a minute at any rooms shut every room to it; its
// counters go once their minute is over; a room without a password counts
// nothing.
TEST(LobbyServerRules, AnAddressHasOneTryAtARoomAMinute) {
    const LobbyServer::RoomLimits limits;
    const std::string ownLock = "a wrong password from this address for this room: try again in a minute";
    const std::string sourceLocked = "too many wrong passwords from this address: try again in a minute";
    {
        Rules lobby(1h);
        const int code = lobby.create(2, "1234");
        ASSERT_TRUE(ok(lobby.join(code, ":50001", -1, "1234")));
        const auto first = lobby.now;
        EXPECT_EQ(lobby.join(code, "10.0.0.9:50002", -1, "123")["error"], "wrong password");
        // A mistyped password costs that address a minute at that room:
        // from there, the right one is not even looked at.
        lobby.now = first + 59s;
        EXPECT_EQ(lobby.join(code, "10.0.0.9:50002", -1, "1234")["error"], ownLock);
        EXPECT_EQ(lobby.join(code, "10.0.0.9:50003", -1, "0000")["error"], ownLock);
        lobby.now = first + 60s;
        EXPECT_TRUE(ok(lobby.join(code, "10.0.0.9:50002", -1, "1234")));
    }
    {
        Rules lobby(1h);
        const std::string guesser = "10.9.9.9";
        std::vector<int> codes;
        for (int i = 0; i <= limits.wrongPasswordsPerSource; i++) {
            codes.push_back(lobby.create(4, "pw", machine(i)));
            ASSERT_TRUE(ok(lobby.join(codes.back(), machine(i) + ":50000", -1, "pw")));
        }
        for (int i = 0; i < limits.wrongPasswordsPerSource; i++)
            EXPECT_EQ(lobby.join(codes[i], guesser + ":50001", -1, "wrong")["error"], "wrong password") << i;
        EXPECT_EQ(lobby.join(codes.back(), guesser + ":50001", -1, "pw")["error"], sourceLocked);
        EXPECT_TRUE(ok(lobby.join(codes.back(), "10.9.9.8:50001", -1, "pw")));
        // Nothing to guess: a room without a password takes it, and its
        // wrong passwords count nowhere.
        const int open = lobby.create(4, "", "10.9.9.7");
        EXPECT_EQ(lobby.join(open, guesser + ":50001", -1, "pw")["error"], "wrong password");
        EXPECT_TRUE(ok(lobby.join(open, guesser + ":50001")));
        EXPECT_EQ(lobby.rooms.guesserCount(), 1u);
        lobby.now += 60s;
        EXPECT_TRUE(ok(lobby.join(codes.back(), guesser + ":50002", -1, "pw")));
    }
    {
        // The counters of many addresses go once their minute is over.
        Rules lobby(1h);
        const auto first = lobby.now;
        for (std::size_t i = 0; i < 64; i++) {
            const int code = lobby.create(2, "pw", machine(i));
            ASSERT_TRUE(ok(lobby.join(code, machine(i) + ":50000", -1, "pw")));
            EXPECT_EQ(lobby.join(code, machine(i + 100) + ":50000", -1, "?")["error"], "wrong password");
        }
        EXPECT_EQ(lobby.rooms.guesserCount(), 64u);
        lobby.now = first + 59s;
        lobby.post({{"reason", "list-room"}, {"remote", ":50009"}});
        EXPECT_EQ(lobby.rooms.guesserCount(), 64u);
        lobby.now = first + 60s;
        lobby.post({{"reason", "list-room"}, {"remote", ":50009"}});
        EXPECT_EQ(lobby.rooms.guesserCount(), 0u);
    }
}

// An address's minute is over when it ends, though the sweep that drops its
// count comes by at most every 250 ms: a request between the two is not
// refused for the old count, and a wrong password there starts a new one.
TEST(LobbyServerRules, AnAddressCountLapsesBeforeTheSweepDropsIt) {
    const LobbyServer::RoomLimits limits;
    const int perSource = limits.wrongPasswordsPerSource;
    const std::string sourceLocked = "too many wrong passwords from this address: try again in a minute";
    const std::string guesser = "10.9.9.9:50001";
    const struct {
        const char* what;
        int wrong;  // wrong passwords at other rooms before the password
    } cases[] = {{"the password at once", 0}, {"a new count of wrong passwords first", perSource}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rules lobby(1h);
        std::vector<int> codes;
        for (int i = 0; i < 2 * perSource + 1; i++) {
            codes.push_back(lobby.create(2, "pw", machine(i)));
            ASSERT_TRUE(ok(lobby.join(codes.back(), machine(i) + ":50000", -1, "pw")));
        }
        const auto first = lobby.now;
        for (int i = 0; i < perSource; i++)
            ASSERT_EQ(lobby.join(codes[i], guesser, -1, "?")["error"], "wrong password") << i;
        // The last sweep of the minute keeps the count, and the next comes
        // only 250 ms after it.
        lobby.now = first + limits.wrongPasswordTime - 100ms;
        EXPECT_EQ(lobby.join(codes[perSource], guesser, -1, "pw")["error"], sourceLocked);
        lobby.now = first + limits.wrongPasswordTime;
        for (int i = 0; i < c.wrong; i++)
            EXPECT_EQ(lobby.join(codes[perSource + i], guesser, -1, "?")["error"], "wrong password") << i;
        const json reply = lobby.join(codes.back(), guesser, -1, "pw");
        if (c.wrong < perSource)
            EXPECT_TRUE(ok(reply)) << reply;
        else
            EXPECT_EQ(reply["error"], sourceLocked);
        // No sweep came by meanwhile: the address's count is still kept.
        EXPECT_EQ(lobby.rooms.guesserCount(), 1u);
    }
}

// The creator's address takes the place kept for it, and a member its own
// place again, through every lock, with the password. Anyone at that address
// may name that place, though: a wrong password there is counted even
// during a lock, and after it the address has no pass for a minute, so the
// pass tells nobody which password is right.
TEST(LobbyServerRules, ThePasswordTakesOnesOwnPlaceThroughALock) {
    const LobbyServer::RoomLimits limits;
    const std::string creator = "10.7.0.1";
    Rules lobby(1h);
    // Its address guessed wrong at ten rooms of others.
    for (int i = 0; i < limits.wrongPasswordsPerSource; i++) {
        const int other = lobby.create(2, "pw", machine(i));
        ASSERT_TRUE(ok(lobby.join(other, machine(i) + ":50000", -1, "pw")));
        EXPECT_EQ(lobby.join(other, creator + ":50001", -1, "?")["error"], "wrong password") << i;
    }
    const int mine = lobby.create(2, "secret", creator);
    ASSERT_NE(mine, -1);
    // A room found before its creator was in: as many addresses as the
    // budget guessed wrong at it.
    for (int i = 0; i < limits.guessersPerRoom; i++)
        EXPECT_EQ(lobby.join(mine, machine(200 + i) + ":50001", -1, "?")["error"], "wrong password") << i;
    EXPECT_EQ(lobby.join(mine, "10.6.0.1:50001", -1, "secret")["error"],
              "too many wrong passwords for this room: try again in a minute");
    EXPECT_EQ(lobby.join(mine, creator + ":50001", -1, "secret")["slot"], 0);
    // Only its place: the next of its address is a newcomer.
    EXPECT_EQ(lobby.join(mine, creator + ":50002", -1, "secret")["error"],
              "too many wrong passwords from this address: try again in a minute");
    // Its member comes back through both locks; named with a wrong
    // password, its place gives one checked try, and then no pass.
    EXPECT_EQ(lobby.join(mine, creator + ":50001", -1, "secret")["slot"], 0);
    EXPECT_EQ(lobby.join(mine, creator + ":50001", -1, "secre")["error"], "wrong password");
    for (const char* password : {"secret", "secrets"})
        EXPECT_EQ(lobby.join(mine, creator + ":50001", -1, password)["error"],
                  "too many wrong passwords from this address: try again in a minute");
    lobby.now += 60s;
    EXPECT_EQ(lobby.join(mine, creator + ":50001", -1, "secret")["slot"], 0);

    // The same for a new room: a machine beside the creator's that guessed
    // wrong there keeps to its one try, as anyone.
    const int next = lobby.create(2, "secret", creator);
    EXPECT_EQ(lobby.join(next, creator + ":50003", -1, "secre")["error"], "wrong password");
    EXPECT_EQ(lobby.join(next, creator + ":50003", -1, "secret")["error"],
              "a wrong password from this address for this room: try again in a minute");
}

// Many addresses guessing a four-digit password as fast as the rules let
// them, for ten minutes: in no minute are more passwords looked at than
// the budget.
TEST(LobbyServerRules, GuessingIsBoundedWhateverTheNumberOfAddresses) {
    const LobbyServer::RoomLimits limits;
    Rules lobby(1h);
    const int code = lobby.create(2, "9999", "10.1.0.1");
    ASSERT_TRUE(ok(lobby.join(code, "10.1.0.1:50000", -1, "9999")));
    std::vector<Clock::time_point> checked;
    int guess = 0;
    for (int second = 0; second < 600; second++) {
        lobby.now += 1s;
        for (std::size_t a = 0; a < 256; a++) {
            const std::string pin = std::to_string(1000 + guess % 9000);
            if (lobby.join(code, machine(a) + ":50001", -1, pin)["error"] == "wrong password") {
                checked.push_back(lobby.now);
                guess++;
            }
        }
    }
    for (std::size_t i = 0; i < checked.size(); i++) {
        const auto inAMinute = std::upper_bound(checked.begin(), checked.end(), checked[i] + 59s) - checked.begin();
        EXPECT_LE(inAMinute - static_cast<long>(i), limits.guessersPerRoom) << "from the " << i << "th";
    }
    EXPECT_LE(checked.size(), 10u * static_cast<std::size_t>(limits.guessersPerRoom));
    std::printf("256 addresses for 10 minutes: %zu passwords looked at; 10,000 of them take %.1f hours on average\n",
                checked.size(), 5000.0 / static_cast<double>(checked.size()) * 10 / 60);
}

// Requests per address: a burst, then the refill rate; each address has a
// bucket of its own, forgotten once it has filled again.
TEST(LobbyServerRules, RequestRatePerAddress) {
    const LobbyServer::HttpLimits defaults;
    LobbyServer::RequestRate rate(defaults.requestsPerSecond, defaults.requestBurst);
    auto now = Clock::now();
    auto burst = [&](const std::string& source) {
        int taken = 0;
        while (taken < 1000 && rate.take(source, now)) taken++;
        return taken;
    };
    const struct {
        std::chrono::milliseconds later;
        int taken;  // by 10.0.0.1 then, all it may
    } steps[] = {
        {0ms, static_cast<int>(defaults.requestBurst)},
        {0ms, 0},
        {99ms, 0},
        {100ms, 1},
        {1000ms, static_cast<int>(defaults.requestsPerSecond)},
        {3600s, static_cast<int>(defaults.requestBurst)},  // never more than the burst
    };
    for (const auto& step : steps) {
        now += step.later;
        EXPECT_EQ(burst("10.0.0.1"), step.taken) << step.later.count() << " ms later";
    }
    EXPECT_EQ(burst("10.0.0.2"), static_cast<int>(defaults.requestBurst));
    EXPECT_EQ(rate.tracked(), 2u);
    now += 10s;
    EXPECT_TRUE(rate.take("10.0.0.3", now));
    EXPECT_EQ(rate.tracked(), 1u);
}

// A request names its player's "remote"; only that player's own machine
// may name it. Each row is tried from another address, then the player
// still has its place.
TEST(LobbyServerRules, ARequesterSpeaksOnlyForItself) {
    Rules lobby;
    const std::string player = "10.0.0.1:50001";
    const int code = lobby.create(2, "pw", "10.0.0.1");
    const int other = lobby.create(4, "", "10.0.0.1");
    ASSERT_TRUE(ok(lobby.join(code, player, -1, "pw")));
    const std::string liar = "10.0.0.2";
    const json rows[] = {
        {{"reason", "status-room"}, {"code", code}, {"remote", player}},
        {{"reason", "leave-room"}, {"code", code}, {"remote", player}},
        {{"reason", "join-room"}, {"code", other}, {"password", ""}, {"slot", -1}, {"remote", player}, {"config", ""}},
        {{"reason", "join-room"}, {"code", code}, {"password", "pw"}, {"slot", -1}, {"remote", "10.0.0.1:50002"},
         {"config", ""}},
        {{"reason", "status-room"}, {"code", code}, {"remote", ":50001"}},  // 10.0.0.2:50001, no member
    };
    for (const json& row : rows) {
        const json reply = lobby.post(row, liar);
        EXPECT_FALSE(ok(reply)) << row;
        const json status = lobby.status(code, player);
        EXPECT_EQ(status["player_count"], 1) << row;
        EXPECT_EQ(status["player_data"][0]["remote"], "localhost") << row;
    }
    EXPECT_EQ(lobby.post(rows[0], liar)["error"], "remote must be the address the request came from");
    EXPECT_FALSE(ok(lobby.status(other, player)));

    // Nor does a list in its name keep a silent player in its room.
    lobby.now += 10s;
    for (int i = 0; i < 3; i++) {
        lobby.now += 5s;
        lobby.post({{"reason", "list-room"}, {"remote", player}}, liar);
    }
    EXPECT_FALSE(ok(lobby.status(code, player)));
}

// ---- On HTTP ----

TEST(LobbyServerHttp, EchoesTheCallersAddress) {
    LobbyTest::LiveLobby server;
    const LobbyTest::HttpResult reply = RawClient(server.port()).request("GET", "/");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "127.0.0.1");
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
        std::string("data={\"reason\":\"list-room\"}\0{}", 30),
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
    const LobbyTest::HttpResult missing = RawClient(server.port()).request("GET", "/rooms");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(json::parse(missing.body)["response"], "ERROR");
    EXPECT_EQ(server.state().roomCount(), 0u);
    EXPECT_EQ(json::parse(server.post("data={\"reason\":\"list-room\"}"))["response"], "OK");
    // One line per request, none of them broken by what a request held.
    EXPECT_EQ(server.logLines().size(), std::size(bodies) + 2);
}

TEST(LobbyServerHttp, TenThousandRooms) {
    // The players send nothing more, so their rooms must outlive the run;
    // they are all on one address, which may hold every room here.
    LobbyServer::RoomLimits oneAddress;
    oneAddress.roomsPerSource = LobbyProtocol::maxRooms;
    LobbyTest::LiveLobby server(3600, LobbyTest::manyPlayersOnOneAddress(), oneAddress);
    RawClient client(server.port());
    int created = 0;
    for (int i = 0; i < 10000; i++) {
        const LobbyTest::HttpResult reply =
            client.request("POST", "/", R"(data={"password":"","player_max":2,"reason":"create-room"})",
                           "Content-Type: text/plain\r\n");
        ASSERT_EQ(reply.status, 200) << i;
        const json room = json::parse(reply.body);
        if (!ok(room)) continue;
        created++;
        // Joined, so the room is listed and lives on its member.
        const json join = {{"reason", "join-room"}, {"code", room["code"]}, {"password", ""}, {"slot", -1},
                           {"remote", ":" + std::to_string(10000 + i)}, {"config", ""}};
        ASSERT_TRUE(ok(json::parse(client.request("POST", "/", "data=" + join.dump()).body))) << i;
    }
    EXPECT_EQ(created, static_cast<int>(LobbyProtocol::maxRooms));
    const json list = json::parse(server.post(R"(data={"reason":"list-room","remote":":50001"})"));
    EXPECT_EQ(list["rooms"].size(), LobbyProtocol::maxRooms);
}

// Players at once, each in its own rooms: every request that should succeed
// does, and the server's table ends empty.
TEST(LobbyServerHttp, ConcurrentPlayers) {
    LobbyTest::LiveLobby server(LobbyProtocol::memberTimeoutSeconds, LobbyTest::manyPlayersOnOneAddress());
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

// A list request of exactly `size` bytes, padded with a key the server
// does not read.
std::string listOfSize(std::size_t size) {
    const std::string head = R"(data={"reason":"list-room","remote":":50001","x":")";
    const std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// A POST as the game's libcurl sends it (its default content type for a
// form): the status and the body of the reply.
LobbyTest::HttpResult curlPost(const std::string& url, const std::string& body) {
    LobbyTest::HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl) return result;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t, std::size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, n);
        return n;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        result.status = static_cast<int>(status);
    curl_easy_cleanup(curl);
    return result;
}

TEST(LobbyServerHttp, BodiesUpTo64KiBAsTheGameSendsThem) {
    LobbyTest::LiveLobby server;
    const struct {
        std::size_t size;
        int status;
    } cases[] = {{8193, 200}, {LobbyProtocol::maxBodyBytes, 200}, {LobbyProtocol::maxBodyBytes + 1, 413}};
    for (const auto& c : cases) {
        const LobbyTest::HttpResult reply = curlPost(server.url(), listOfSize(c.size));
        EXPECT_EQ(reply.status, c.status) << c.size;
        EXPECT_EQ(ok(json::parse(reply.body, nullptr, false)), c.status == 200) << c.size << " " << reply.body;
    }

    // A character of 60,000 bytes, joined and read back through the game's
    // own request.
    const std::string character = "{\"moves\":[\"" + std::string(60000 - 14, 'm') + "\"]}";
    ASSERT_EQ(character.size(), 60000u);
    const json created =
        Lobby::runQuery(server.url(), {{"reason", "create-room"}, {"player_max", 2}, {"password", ""}});
    ASSERT_TRUE(ok(created)) << created;
    const json joined = Lobby::runQuery(server.url(), {{"reason", "join-room"}, {"code", created["code"]},
                                                       {"password", ""}, {"slot", -1}, {"remote", ":50001"},
                                                       {"config", character}});
    EXPECT_TRUE(ok(joined)) << joined;
    const json status =
        Lobby::runQuery(server.url(), {{"reason", "status-room"}, {"code", created["code"]}, {"remote", ":50001"}});
    ASSERT_TRUE(ok(status));
    EXPECT_EQ(status["player_data"][0]["config"], character);
}

// The limits hold in every way of sending a body or a head; each refusal is
// a failure reply the game reads as one, and the next client is served.
TEST(LobbyServerHttp, LimitsInEveryEncoding) {
    LobbyTest::LiveLobby server;
    const std::string post =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    auto chunked = [&](const std::string& body, std::size_t piece) {
        std::string out = post + "Transfer-Encoding: chunked\r\n\r\n";
        for (std::size_t at = 0; at < body.size(); at += piece) {
            const std::string part = body.substr(at, piece);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", part.size());
            out += size + part + "\r\n";
        }
        return out + "0\r\n\r\n";
    };
    auto withLength = [&](const std::string& headers, const std::string& body) {
        return post + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string small = listOfSize(100);
    // A head of exactly `size` bytes, its last header padded.
    auto headOfSize = [&](std::size_t size) {
        const std::string start = post + "Content-Length: " + std::to_string(small.size()) + "\r\nX-Pad: ";
        return start + std::string(size - start.size() - 4, 'p') + "\r\n\r\n" + small;
    };
    std::string manyHeaders = post;
    for (int i = 0; i < 200; i++) manyHeaders += "X-Header-" + std::to_string(i) + ": " + std::string(40, 'h') + "\r\n";
    manyHeaders += "Content-Length: 0\r\n\r\n";
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"chunked, 64 KiB", chunked(listOfSize(LobbyProtocol::maxBodyBytes), 1000), 200},
        {"chunked, a byte over", chunked(listOfSize(LobbyProtocol::maxBodyBytes + 1), 1000), 413},
        {"a chunk of 1 GiB announced", post + "Transfer-Encoding: chunked\r\n\r\n40000000\r\n" + std::string(4000, 'x'),
         413},
        {"a length over 64 KiB, nothing sent yet", post + "Expect: 100-continue\r\nContent-Length: 65537\r\n\r\n", 413},
        {"Expect: 100-continue within the limit", withLength("Expect: 100-continue\r\n", small), 200},
        {"a gzip body", withLength("Content-Encoding: gzip\r\n", std::string("\x1f\x8b\x08\0\0\0\0\0", 8) + "data"),
         415},
        {"compressed, then identity", withLength("Content-Encoding: deflate, identity\r\n", small), 415},
        {"Content-Encoding: identity", withLength("Content-Encoding: identity\r\n", small), 200},
        {"a gzip transfer coding", post + "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n", 415},
        {"a head of 8 KiB", headOfSize(LobbyServer::maxHeaderBytes), 200},
        {"a head a byte over 8 KiB", headOfSize(LobbyServer::maxHeaderBytes + 1), 431},
        {"200 headers", manyHeaders, 431},
        {"one header of 64 KiB", post + "X-Big: " + std::string(65536, 'b') + "\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        RawClient client(server.port());
        client.send(c.request);
        const LobbyTest::HttpResult reply = client.receive();
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(ok(json::parse(reply.body, nullptr, false)), c.status == 200) << c.what << ": " << reply.body;
        // A refusal ends the connection.
        if (c.status != 200) {
            EXPECT_TRUE(client.closedByServer(10s)) << c.what;
        }
        EXPECT_TRUE(ok(json::parse(server.post(small), nullptr, false))) << "after " << c.what;
    }

    // A client that sends headers without end is cut off after a few
    // kilobytes have been read, not 200 MiB.
    RawClient flood(server.port());
    flood.send(post);
    const std::string lines = "X-More: " + std::string(1000, 'f') + "\r\n";
    std::size_t sent = 0;
    while (sent < 200u * 1024 * 1024 && flood.send(lines)) sent += lines.size();
    EXPECT_LT(sent, 64u * 1024 * 1024);
    EXPECT_TRUE(ok(json::parse(server.post(small), nullptr, false)));
    std::printf("headers without end: %zu KiB sent before the server closed\n", sent / 1024);
}

// 64 connections that send their heads a byte a second, from four
// addresses: each is answered 408 and closed when its request has not
// arrived whole 5 s after its first byte, and a player's status requests
// are answered all along.
TEST(LobbyServerHttp, SlowClientsDoNotHoldOthers) {
    LobbyTest::LiveLobby server(LobbyProtocol::memberTimeoutSeconds, LobbyTest::manyPlayersOnOneAddress());
    LobbyTest::useServer(server.url(), 50123);
    const int code = Lobby::createRoom(2, "");
    ASSERT_TRUE(Lobby::joinRoom(code, "", Player::Config(), -1));

    std::vector<RawClient> slow;
    for (int a = 1; a <= 4; a++)
        for (std::size_t i = 0; i < LobbyServer::HttpLimits{}.connectionsPerSource; i++)
            slow.emplace_back(server.port(), "127.0.3." + std::to_string(a));
    for (const RawClient& c : slow) ASSERT_TRUE(c.connected());
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}";
    const auto start = Clock::now();
    std::vector<bool> closed(slow.size(), false);
    std::vector<double> closedAfter;
    std::vector<double> latencies;
    int failed = 0;
    std::size_t next = 0;
    auto nextByte = start;
    while (closedAfter.size() < slow.size() && Clock::now() - start < 30s) {
        if (Clock::now() >= nextByte && next < head.size()) {
            for (std::size_t i = 0; i < slow.size(); i++)
                if (!closed[i]) slow[i].send(head.substr(next, 1));
            next++;
            nextByte += 1s;
        }
        Lobby::Room room;
        room.code = code;
        const auto asked = Clock::now();
        if (!Lobby::statusRoom(room) || room.player_count != 1) failed++;
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        for (std::size_t i = 0; i < slow.size(); i++) {
            if (closed[i] || !slow[i].closedByServer(0ms)) continue;
            closed[i] = true;
            closedAfter.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(closedAfter.size(), slow.size());
    // Not before the time allowed (the first byte went at the start).
    EXPECT_GE(*std::min_element(closedAfter.begin(), closedAfter.end()), 4.5);
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "%zu status requests meanwhile: p50 %.1f ms, p99 %.1f ms, max %.1f ms; slow ones closed after %.1f..%.1f s\n",
        latencies.size(), latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100], latencies.back(),
        *std::min_element(closedAfter.begin(), closedAfter.end()),
        *std::max_element(closedAfter.begin(), closedAfter.end()));
    EXPECT_EQ(server.countLines("POST / -> HTTP 408 the request was not whole within the time allowed"), 0);
    EXPECT_EQ(server.countLines(" - - -> HTTP 408 the request was not whole within the time allowed"), 64);
    EXPECT_EQ(server.waitForSummary("cut at their deadline", 64), 64);
}

// Thousands of connections held open from one address: all but 16 are
// closed at once. Then held connections from several addresses fill the
// server's cap: nothing more is taken, without spinning, until the idle
// ones are closed, and the waiting player is served then.
TEST(LobbyServerHttp, HeldConnections) {
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    const std::size_t many = std::min<std::size_t>(10000, files.rlim_cur > 1200 ? files.rlim_cur - 1000 : 200);
    LobbyServer::HttpLimits limits;
    limits.idleTime = 2s;
    limits.maxConnections = 64;
    LobbyTest::LiveLobby server(LobbyProtocol::memberTimeoutSeconds, limits);
    EXPECT_EQ(server.server().connectionCap(), 64u);
    const std::string list = R"(data={"reason":"list-room","remote":":50001"})";
    {
        std::vector<RawClient> held = RawClient::many(server.port(), "127.0.0.2", many);
        EXPECT_GE(held.size(), many * 9 / 10);
        EXPECT_LE(server.server().openConnections(), limits.connectionsPerSource);
        int served = 0;
        for (int i = 0; i < 20; i++) served += ok(Lobby::runQuery(server.url(), json::parse(list.substr(5)))) ? 1 : 0;
        EXPECT_EQ(served, 20);
        EXPECT_TRUE(held.back().closedByServer(5s));
        std::printf("%zu connections from one address held open; %zu of them kept by the server\n", held.size(),
                    server.server().openConnections());
    }

    std::vector<RawClient> filling;
    for (int a = 1; a <= 4; a++) {
        auto some = RawClient::many(server.port(), "127.0.4." + std::to_string(a), limits.connectionsPerSource);
        for (auto& c : some) filling.push_back(std::move(c));
    }
    const auto waitStart = Clock::now();
    while (server.server().openConnections() < limits.maxConnections && Clock::now() - waitStart < 10s)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.server().openConnections(), limits.maxConnections);

    RawClient player(server.port());
    ASSERT_TRUE(player.connected());
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto asked = Clock::now();
    const LobbyTest::HttpResult reply = player.request("POST", "/", list);
    const double waited = std::chrono::duration<double>(Clock::now() - asked).count();
    getrusage(RUSAGE_SELF, &after);
    EXPECT_TRUE(ok(json::parse(reply.body, nullptr, false))) << reply.body;
    auto seconds = [](const rusage& u) {
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double busy = seconds(after) - seconds(before);
    EXPECT_LT(busy, 0.2 + waited / 2) << "the server spun while full";
    std::printf("at the cap: served after %.2f s, %.3f s of processor time meanwhile\n", waited, busy);
}

// Another machine naming a player's address is refused and changes
// nothing; one address cannot take every room either.
TEST(LobbyServerHttp, AnotherAddressCannotActForAPlayer) {
    LobbyTest::LiveLobby server;
    auto from = [&](const std::string& source, const json& request) {
        return json::parse(RawClient(server.port(), source).request("POST", "/", "data=" + request.dump()).body,
                           nullptr, false);
    };
    const json created = from("127.0.0.1", {{"reason", "create-room"}, {"player_max", 2}, {"password", "pw"}});
    const json other = from("127.0.0.1", {{"reason", "create-room"}, {"player_max", 2}, {"password", ""}});
    const int code = created["code"];
    const std::string player = "127.0.0.1:50001";
    ASSERT_TRUE(ok(from("127.0.0.1", {{"reason", "join-room"}, {"code", code}, {"password", "pw"}, {"slot", -1},
                                      {"remote", ":50001"}, {"config", "{}"}})));
    const json rows[] = {
        {{"reason", "status-room"}, {"code", code}, {"remote", player}},
        {{"reason", "leave-room"}, {"code", code}, {"remote", player}},
        {{"reason", "join-room"}, {"code", other["code"]}, {"password", ""}, {"slot", -1}, {"remote", player},
         {"config", "{}"}},
    };
    for (const json& row : rows) {
        EXPECT_EQ(from("127.0.0.2", row)["error"], "remote must be the address the request came from") << row;
        const json status = from("127.0.0.1", rows[0]);
        EXPECT_EQ(status["player_count"], 1) << row;
        EXPECT_EQ(status["player_data"][0]["remote"], "localhost") << row;
    }
    for (const char* nobody : {"0.0.0.0:50002", "255.255.255.255:50002", "224.0.0.1:50002"})
        EXPECT_FALSE(ok(from("127.0.0.1", {{"reason", "join-room"}, {"code", other["code"]}, {"password", ""},
                                           {"slot", -1}, {"remote", nobody}, {"config", "{}"}})))
            << nobody;

    const json create = {{"reason", "create-room"}, {"player_max", 2}, {"password", ""}};
    for (std::size_t i = 0; i < LobbyServer::RoomLimits{}.roomsPerSource; i++) EXPECT_TRUE(ok(from("127.0.0.2", create)));
    EXPECT_FALSE(ok(from("127.0.0.2", create)));
    // The other room of 127.0.0.1 is still empty: one more of its own.
    EXPECT_TRUE(ok(from("127.0.0.1", create)));
}

// The log goes to a pipe that nobody reads: requests are answered all the
// same, what did not fit is counted, and the server stops in time.
TEST(LobbyServerHttp, ALogNobodyReads) {
    const std::string list = R"(data={"reason":"list-room","remote":":50001"})";
    for (bool readLater : {true, false}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // A pipe of one page: it is full after a few dozen lines.
        fcntl(ends[1], F_SETPIPE_SZ, 4096);
        std::FILE* log = fdopen(ends[1], "w");
        LobbyServer::Rooms rooms(60s);
        auto http = std::make_unique<LobbyServer::HttpServer>(rooms, log, LobbyTest::manyPlayersOnOneAddress());
        ASSERT_TRUE(http->bind("127.0.0.1", 0));
        http->start();
        RawClient client(http->port());
        // Past the queue's lines when the count is to be seen.
        const std::size_t requests = readLater ? LobbyServer::LogWriter::queueLines + 500 : 500;
        std::size_t answered = 0;
        for (std::size_t i = 0; i < requests; i++)
            answered += ok(json::parse(client.request("POST", "/", list).body, nullptr, false));
        EXPECT_EQ(answered, requests);
        std::string text;
        std::thread reader;
        if (readLater) {
            reader = std::thread([&] {
                char buffer[65536];
                for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
                    text.append(buffer, static_cast<std::size_t>(n));
            });
            // Once what was queued is out, lines get through again.
            http->flushLog();
            EXPECT_TRUE(ok(json::parse(client.request("POST", "/", list).body, nullptr, false)));
            http->flushLog();
        }
        const auto stopping = Clock::now();
        http.reset();
        const double stopTime = std::chrono::duration<double>(Clock::now() - stopping).count();
        EXPECT_LT(stopTime, 5.0);
        std::fclose(log);
        if (readLater) {
            reader.join();
            EXPECT_NE(text.find(" log lines dropped\n"), std::string::npos);
            // The last request's line came out after the count.
            EXPECT_NE(text.rfind("list-room -> OK"), std::string::npos);
            EXPECT_GT(text.rfind("list-room -> OK"), text.rfind(" log lines dropped"));
        }
        close(ends[0]);
    }
}

// Past its rate an address is answered 429 with the error object the game
// reads as a failure; other addresses are served, and the summary line
// counts it.
TEST(LobbyServerHttp, AnAddressOverItsRate) {
    LobbyServer::HttpLimits limits;
    limits.requestBurst = 3;
    limits.requestsPerSecond = 0.001;
    LobbyTest::LiveLobby server(LobbyProtocol::memberTimeoutSeconds, limits);
    const std::string list = R"(data={"reason":"list-room","remote":":50001"})";
    RawClient client(server.port());
    for (int i = 0; i < 3; i++) EXPECT_TRUE(ok(json::parse(client.request("POST", "/", list).body))) << i;
    const LobbyTest::HttpResult refused = client.request("POST", "/", list);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(json::parse(refused.body),
              json({{"response", "ERROR"}, {"error", "too many requests from this address: wait a moment"}}));
    EXPECT_TRUE(client.closedByServer(10s));
    EXPECT_EQ(RawClient(server.port()).request("GET", "/").status, 429);
    EXPECT_TRUE(ok(json::parse(RawClient(server.port(), "127.0.0.2").request("POST", "/", list).body)));
    EXPECT_EQ(server.waitForSummary("requests over the rate of their address", 2), 2);
    EXPECT_EQ(server.countLines("-> HTTP 429"), 0);  // a flood's refusals are counted, not written
}

// Bodies being read share a budget: past it a big body is refused at once
// (503), a small request is still answered, and once the bodies are in the
// budget takes big ones again.
TEST(LobbyServerHttp, BodiesShareAMemoryBudget) {
    LobbyServer::HttpLimits limits;
    limits.bodyBudget = 3 * LobbyProtocol::maxBodyBytes;
    LobbyTest::LiveLobby server(LobbyProtocol::memberTimeoutSeconds, limits);
    const std::string big = listOfSize(LobbyProtocol::maxBodyBytes);
    auto head = [&](std::size_t length) {
        return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    std::vector<RawClient> held;
    for (int i = 0; i < 3; i++) {
        held.emplace_back(server.port(), "127.0.5." + std::to_string(i + 1));
        ASSERT_TRUE(held.back().send(head(big.size()) + big.substr(0, 60000)));
    }
    const auto start = Clock::now();
    while (server.server().bodyBytes() < limits.bodyBudget && Clock::now() - start < 60s)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.server().bodyBytes(), limits.bodyBudget);

    const LobbyTest::HttpResult refused = RawClient(server.port()).request("POST", "/", big);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(json::parse(refused.body)["error"], "the server is busy: try again in a moment");
    // A list, and a join with a character of a few kilobytes, are small.
    const json join = {{"reason", "join-room"}, {"code", 100000}, {"password", ""}, {"slot", -1},
                       {"remote", ":50001"}, {"config", std::string(6000, 'c')}};
    EXPECT_TRUE(ok(json::parse(server.post(listOfSize(200)))));
    EXPECT_EQ(json::parse(server.post("data=" + join.dump()))["error"], "no such room");

    for (RawClient& c : held) {
        ASSERT_TRUE(c.send(big.substr(60000)));
        EXPECT_TRUE(ok(json::parse(c.receive().body, nullptr, false)));
    }
    EXPECT_EQ(server.server().bodyBytes(), 0u);
    EXPECT_TRUE(ok(json::parse(server.post(big))));
    EXPECT_EQ(server.waitForSummary("bodies over the memory budget", 1), 1);
}

// A request not whole at its deadline is answered 408 where the connection
// still takes it, and its line names what was read of it.
TEST(LobbyServerHttp, ARequestCutAtItsDeadlineIsTold) {
    LobbyServer::HttpLimits limits;
    limits.requestTime = 300ms;
    LobbyTest::LiveLobby server(LobbyProtocol::memberTimeoutSeconds, limits);
    const struct {
        const char* what;
        std::string sent;
        const char* line;
    } cases[] = {
        {"half a request line", "POST /sl", " - - -> HTTP 408"},
        {"half a head", "POST /slow?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n", " POST /slow -> HTTP 408"},
        {"half a body", "POST /body HTTP/1.1\r\nContent-Length: 100\r\n\r\ndata={", " POST /body -> HTTP 408"},
        {"half a 100-continue body",
         "POST /wait HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 20000\r\n\r\n", " POST /wait -> HTTP 408"},
    };
    for (const auto& c : cases) {
        RawClient client(server.port());
        ASSERT_TRUE(client.send(c.sent));
        const LobbyTest::HttpResult reply = client.receive();
        EXPECT_EQ(reply.status, 408) << c.what;
        EXPECT_EQ(json::parse(reply.body, nullptr, false)["error"], "the request was not whole within the time allowed")
            << c.what;
        EXPECT_TRUE(client.closedByServer(10s)) << c.what;
        EXPECT_EQ(server.countLines(std::string(c.line) + " the request was not whole within the time allowed"), 1)
            << c.what;
    }
    EXPECT_EQ(server.waitForSummary("cut at their deadline", std::size(cases)), std::size(cases));
}

// What the log holds of a request is ASCII on one line, whatever the
// request held; a refusal names the method and path that were read.
TEST(LobbyServerHttp, TheLogIsUtf8AndSaysWhatIsKnown) {
    const struct {
        std::string text;
        const char* logged;
    } texts[] = {
        {"/rooms", "/rooms"},
        {"", "-"},
        {"/\xff\xfe\xc0\xaf", "/\\xff\\xfe\\xc0\\xaf"},
        {"/caf\xc3\xa9", "/caf\\xc3\\xa9"},
        {"/a\\x41", "/a\\\\x41"},  // a backslash cannot pass for an escape
        {"/\x1b[2J\r\n", "/\\x1b[2J\\x0d\\x0a"},
        {std::string(100, 'p'), "pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp..."},
    };
    for (const auto& t : texts) EXPECT_EQ(LobbyServer::loggable(t.text), t.logged) << t.text;

    LobbyTest::LiveLobby server;
    const std::string list = listOfSize(100);
    const struct {
        std::string request;
        int status;
        const char* line;
    } cases[] = {
        {"POST /\xff\xfe\xc0\xaf HTTP/1.1\r\nContent-Length: " + std::to_string(list.size()) + "\r\n\r\n" + list, 200,
         " POST /\\xff\\xfe\\xc0\\xaf list-room -> OK"},
        {"GET /caf\xc3\xa9 HTTP/1.1\r\n\r\n", 404, " GET /caf\\xc3\\xa9 -> HTTP 404"},
        {"POST /big?x=\xff HTTP/1.1\r\nContent-Length: 70000\r\n\r\n", 413, " POST /big -> HTTP 413 body over 64 KiB"},
        {"PUT /\xc0 HTTP/1.1\r\n" + std::string(9000, 'h') + "\r\n\r\n", 431, " PUT /\\xc0 -> HTTP 431"},
    };
    for (const auto& c : cases) {
        RawClient client(server.port());
        client.send(c.request);
        EXPECT_EQ(client.receive().status, c.status) << c.line;
        EXPECT_EQ(server.countLines(c.line), 1) << c.line;
    }
    std::ifstream in("lobby.log");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }), 0)
        << text;
}

// Connections that a flood opens leave a trace: a summary line at most once
// a second counts those closed at once, reset, and closed without a request,
// and says when the connection cap was reached.
TEST(LobbyServerHttp, FloodsGetASummaryLine) {
    LobbyServer::HttpLimits limits;
    limits.connectionsPerSource = 2;
    limits.maxConnections = 4;
    limits.idleTime = 200ms;
    LobbyTest::LiveLobby server(LobbyProtocol::memberTimeoutSeconds, limits);
    {
        std::vector<RawClient> flood = RawClient::many(server.port(), "127.0.6.1", 6);
        ASSERT_EQ(flood.size(), 6u);
        EXPECT_EQ(server.waitForSummary("closed at once", 4), 4);
        EXPECT_EQ(server.waitForSummary("closed without a request", 2), 2);
    }
    {
        RawClient resetting(server.port(), "127.0.6.2");
        RawClient other(server.port(), "127.0.6.2");
        RawClient third(server.port(), "127.0.6.3");
        RawClient waiting(server.port(), "127.0.6.3");
        RawClient beyond(server.port(), "127.0.6.4");  // in the backlog, at the cap
        ASSERT_TRUE(resetting.send("POST / HTTP/1.1\r\n"));
        const auto start = Clock::now();
        while (server.server().openConnections() < limits.maxConnections && Clock::now() - start < 60s)
            std::this_thread::sleep_for(10ms);
        resetting.reset();
        EXPECT_EQ(server.waitForSummary("reset by the client", 1), 1);
        EXPECT_TRUE(beyond.closedByServer(60s));  // taken when the others closed, and idle
    }
    EXPECT_GE(server.countLines("; the cap of 4 open connections was reached"), 1);
    std::vector<std::string> stamps;
    for (const std::string& line : server.logLines())
        if (line.find(" varnhollow-lobby: in the last second ") != std::string::npos) stamps.push_back(line.substr(0, 20));
    EXPECT_EQ(std::set<std::string>(stamps.begin(), stamps.end()).size(), stamps.size());
}

// The game speaks IPv4: the server listens on an IPv4 address only.
TEST(LobbyServerHttp, ListensOnIPv4Only) {
    for (const char* host : {"::1", "::", "::ffff:127.0.0.1", "localhost", ""}) {
        LobbyServer::Rooms rooms(15s);
        std::FILE* log = std::tmpfile();
        {
            LobbyServer::HttpServer server(rooms, log);
            EXPECT_FALSE(server.bind(host, 0)) << host;
        }
        std::rewind(log);
        char line[256] = "";
        ASSERT_TRUE(std::fgets(line, sizeof line, log)) << host;
        EXPECT_NE(std::string(line).find(": an IPv4 address is needed (the game speaks IPv4)"), std::string::npos)
            << line;
        std::fclose(log);
    }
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
    for (const int signal : {SIGTERM, SIGINT}) {
        std::remove("lobby-program.log");  // so that the port read is this run's
        Program program({"--port", "0", "--host", "127.0.0.1"});
        const int port = ChildProcess::lobbyPortFromLog(program.log);
        ASSERT_GT(port, 0) << program.text();
        RawClient client(port);
        EXPECT_EQ(client.request("GET", "/").body, "127.0.0.1");
        const LobbyTest::HttpResult created =
            client.request("POST", "/", R"(data={"password":"hunter2","player_max":4,"reason":"create-room"})");
        EXPECT_EQ(json::parse(created.body)["response"], "OK");

        kill(program.pid, signal);
        EXPECT_EQ(program.wait(10), 0) << signal;
        const std::string text = program.text();
        EXPECT_NE(text.find("listening on 127.0.0.1 port " + std::to_string(port)), std::string::npos) << text;
        EXPECT_NE(text.find("GET / echo"), std::string::npos) << text;
        EXPECT_NE(text.find("create-room player_max=4 -> OK code="), std::string::npos) << text;
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_NE(text.find("varnhollow-lobby: stopping on signal " + std::to_string(signal) + "\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("varnhollow-lobby: stopped\n"), std::string::npos) << text;
    }
}

// With standard error on a pipe nobody reads, the server answers 3,000
// requests and stops on SIGTERM within its give-up time.
TEST(LobbyServerProgram, StopsWithALogNobodyReads) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[0], F_SETPIPE_SZ, 4096);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], 2);
        close(ends[0]);
        execl(VH_LOBBY_SERVER, VH_LOBBY_SERVER, "--port", "0", "--host", "127.0.0.1", nullptr);
        _exit(127);
    }
    close(ends[1]);
    // Its first line says its port; nothing more is read.
    std::string first;
    for (char c; first.find('\n') == std::string::npos && read(ends[0], &c, 1) == 1;) first += c;
    const std::size_t at = first.find(" port ");
    ASSERT_NE(at, std::string::npos) << first;
    const int port = std::atoi(first.c_str() + at + 6);
    int answered = 0;
    for (int a = 0; a < 60; a++) {
        RawClient client(port, "127.0.7." + std::to_string(a + 1));
        for (int i = 0; i < 50; i++) answered += client.request("GET", "/").status == 200;
    }
    EXPECT_EQ(answered, 3000);
    const auto stopping = Clock::now();
    kill(pid, SIGTERM);
    EXPECT_EQ(ChildProcess::wait_exit(pid, 10), 0);
    const double took = std::chrono::duration<double>(Clock::now() - stopping).count();
    std::printf("stopped %.2f s after SIGTERM with a log nobody reads\n", took);
    // It promises a second (half of it for the log); a loaded machine or a
    // sanitizer adds some.
    EXPECT_LT(took, 2.0);
    close(ends[0]);
}

// One address guesses at a room as fast as the server lets it while a
// friend from another address comes with the password: the friend is in at
// once, at a room with a password and at one without.
TEST(LobbyServerProgram, AGuesserAtFullRateDoesNotShutARoom) {
    std::remove("lobby-program.log");  // so that the port read is this run's
    Program program({"--port", "0", "--host", "127.0.0.1"});
    const int port = ChildProcess::lobbyPortFromLog(program.log);
    ASSERT_GT(port, 0) << program.text();
    const auto post = [&](RawClient& client, const json& request) {
        const LobbyTest::HttpResult reply = client.request("POST", "/", "data=" + request.dump());
        return reply.status == 200 ? json::parse(reply.body, nullptr, false) : json();
    };
    const auto join = [](const json& code, const std::string& remote, const std::string& password) {
        return json{{"reason", "join-room"}, {"code", code}, {"password", password}, {"slot", -1},
                    {"remote", remote}, {"config", "{}"}};
    };
    int n = 0;
    for (const std::string password : {"1234", ""}) {
        SCOPED_TRACE("password \"" + password + "\"");
        n++;
        RawClient creator(port, "127.0.4.1");
        const json created = post(creator, {{"reason", "create-room"}, {"player_max", 4}, {"password", password}});
        ASSERT_TRUE(ok(created)) << created;
        const json code = created["code"];
        ASSERT_TRUE(ok(post(creator, join(code, "127.0.4.1:5000" + std::to_string(n), password))));

        const std::string guesser = "127.0.5." + std::to_string(n);
        std::atomic<int> answered{0}, overRate{0};
        std::atomic<bool> stop{false};
        std::thread guessing([&] {
            for (int guess = 0; !stop; guess++) {
                RawClient client(port, guesser);
                for (bool open = client.connected(); open && !stop; guess++) {
                    const LobbyTest::HttpResult reply = client.request(
                        "POST", "/", "data=" + join(code, guesser + ":50001", std::to_string(guess % 1000)).dump());
                    answered += reply.status == 200;
                    overRate += reply.status == 429;
                    open = reply.status == 200;
                }
            }
        });
        // Past its burst: it has sent all the server takes from it.
        for (int i = 0; i < 1000 && overRate == 0; i++) std::this_thread::sleep_for(10ms);
        EXPECT_GT(answered.load(), LobbyServer::RoomLimits{}.guessersPerRoom);
        RawClient friendly(port, "127.0.6." + std::to_string(n));
        const json reply = post(friendly, join(code, "127.0.6." + std::to_string(n) + ":50002", password));
        stop = true;
        guessing.join();
        EXPECT_TRUE(ok(reply)) << reply;
        EXPECT_GT(overRate.load(), 0);
    }
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait(10), 0);
}

TEST(LobbyServerProgram, RefusesBadArguments) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--port", "x"}, {"--port", "70000"}, {"--what"}}) {
        Program program(args);
        EXPECT_EQ(program.wait(10), 2);
        EXPECT_NE(program.text().find("usage"), std::string::npos);
    }
}

}  // namespace
