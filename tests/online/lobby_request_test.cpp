// The lobby client's requests against servers of the test's own: the exact
// bodies the game posts, how replies are judged and read, and replies that
// are wrong on purpose (redirects, errors, odd shapes, huge texts, servers
// that never answer or answer a byte a second).
#include "engine/printable.h"
#include "engine/save.h"
#include "lobby_servers.h"
#include "online/lobby.h"
#include "online/lobby_protocol.h"

#include "support/loopback_socket.h"
#include "support/store_http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

namespace {

using LobbyTest::okReply;
using LobbyTest::ScriptedServer;
using nlohmann::json;

// Runs f once and returns its wall-clock duration in seconds on the steady clock. The timeout
// tests compare this against their windows.
double secondsOf(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A character whose text needs escaping when embedded in JSON: a move with its motion in slot 17,
// and a clothes name holding '&' and spaces.
Player::Config motionCharacter() {
    Player::Config config;
    config.moves[17] = "Jab";
    config.motions[17] = "2+A";
    config.clothes.push_back({"coat & hat", 10, 20, 30});
    return config;
}

// Five requests are posted in order and the server keeps each body in arrival order. Each body is
// "data=" followed by compact JSON with keys in sorted order and no URL encoding, so the password
// "a&b+c%d" appears byte for byte. "remote" is an empty host, a colon and the port given to
// useServer.
TEST(LobbyRequests, BodiesAreDataAndTheCompactSortedJsonAsIs) {
    ScriptedServer server(okReply(R"({"response":"OK","code":7})"));
    LobbyTest::useServer(server.url(), 50123);

    Lobby::fetchRooms();
    Lobby::createRoom(4, "a&b+c%d");
    const Player::Config config = motionCharacter();
    Lobby::joinRoom(12, "pw", config, -1);
    Lobby::leaveRoom(12);
    Lobby::Room room;
    room.code = 12;
    Lobby::statusRoom(room);

    const std::vector<std::string> bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 5u);
    // list-room carries only the reason and the remote. create-room below carries no remote at
    // all.
    EXPECT_EQ(bodies[0], R"(data={"reason":"list-room","remote":":50123"})");
    EXPECT_EQ(bodies[1], R"(data={"password":"a&b+c%d","player_max":4,"reason":"create-room"})");
    // The character travels as one JSON string, its quotes escaped.
    EXPECT_EQ(bodies[2], "data={\"code\":12,\"config\":" + json(config.saveToText()).dump() +
                             R"(,"password":"pw","reason":"join-room","remote":":50123","slot":-1})");
    // These two checks confirm that the escaped config string really carries the motion table and
    // the motion "2+A" from slot 17.
    EXPECT_NE(bodies[2].find(R"(\"motions\":[)"), std::string::npos);
    EXPECT_NE(bodies[2].find("2+A"), std::string::npos);
    EXPECT_EQ(bodies[3], R"(data={"code":12,"reason":"leave-room","remote":":50123"})");
    EXPECT_EQ(bodies[4], R"(data={"code":12,"reason":"status-room","remote":":50123"})");
    // Every request is a POST to the root path; the head is compared on its first seven bytes.
    for (const std::string& head : server.heads()) EXPECT_EQ(head.compare(0, 7, "POST / "), 0) << head;
}

// Invalid UTF-8 in a password and in a move name must not make the JSON dump throw. Each body must
// still parse once its five-byte "data=" prefix is dropped.
TEST(LobbyRequests, TextThatIsNotUtf8IsSentWithoutThrowing) {
    ScriptedServer server(okReply(R"({"response":"OK","code":7})"));
    LobbyTest::useServer(server.url());
    Player::Config config;
    config.moves[0] = "bad\xff\xfe";
    // createRoom gives back the reply's "code", 7, so the request completed and was not just
    // skipped.
    EXPECT_NO_THROW(EXPECT_EQ(Lobby::createRoom(2, "pass\xc3"), 7));
    EXPECT_NO_THROW(EXPECT_TRUE(Lobby::joinRoom(7, "\x80", config, -1)));
    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_TRUE(json::accept(bodies[0].substr(5)));
    EXPECT_TRUE(json::accept(bodies[1].substr(5)));
}

// What counts as success is the body alone: an object whose "response" is
// the string "OK".
TEST(LobbyRequests, ReplyJudgement) {
    // The status line plays no part in the verdict. Whitespace around the JSON is allowed. The
    // key, its case and the exact string "OK" all matter. Trailing text, a second value or a
    // comment makes the body fail.
    const struct {
        std::string status;
        std::string body;
        bool success;
    } cases[] = {
        {"200 OK", R"({"response":"OK"})", true},
        {"200 OK", " \n{\"response\":\"OK\",\"extra\":[1,2]}\r\n", true},
        {"500 Internal Server Error", R"({"response":"OK"})", true},
        {"404 Not Found", R"({"response":"OK"})", true},
        {"200 OK", R"({"response":"ok"})", false},
        {"200 OK", R"({"response":"OK "})", false},
        {"200 OK", R"({"response":"BAD"})", false},
        {"200 OK", R"({"response":1})", false},
        {"200 OK", R"({"response":["OK"]})", false},
        {"200 OK", R"({"Response":"OK"})", false},
        {"200 OK", R"({})", false},
        {"200 OK", R"(["OK"])", false},
        {"200 OK", R"("OK")", false},
        {"200 OK", "null", false},
        {"200 OK", "", false},
        {"200 OK", R"({"response":"OK"} {"response":"OK"})", false},
        {"200 OK", R"({"response":"OK"}x)", false},
        {"200 OK", R"(/* note */ {"response":"OK"})", false},
        {"200 OK", "<html>OK</html>", false},
    };
    // Each case gets a fresh server. leaveRoom's bool is the success verdict for that body.
    for (const auto& c : cases) {
        ScriptedServer server(LobbyTest::httpReply(c.status, c.body));
        LobbyTest::useServer(server.url());
        EXPECT_EQ(Lobby::leaveRoom(5), c.success) << c.status << " " << c.body;
    }
}

// runQuery gives {"response":"BAD"} when text arrives but does not parse, the empty text included.
// It gives null when nothing arrives at all.
TEST(LobbyRequests, RunQueryGivesBadForTextThatIsNotJsonAndNullForNoReply) {
    // A NUL ends no reply early: what came after it is part of the reply.
    const std::string notJson[] = {"not json", "", std::string("{\"response\":\"OK\"}\0{}", 20)};
    for (const std::string& text : notJson) {
        // printable renders the NUL visibly in a failure trace.
        SCOPED_TRACE(printable(text));
        ScriptedServer server(okReply(text));
        EXPECT_EQ(Lobby::runQuery(server.url(), json::object()), json({{"response", "BAD"}}));
    }
    // A port with nothing listening refuses the connection, so there is no reply and the result is
    // null.
    ClosedLoopbackPort closed;
    EXPECT_TRUE(Lobby::runQuery(closed.url(), json::object()).is_null());
    // Only HTTP and HTTPS: a settings file cannot make the game read files.
    EXPECT_TRUE(Lobby::runQuery("file:///etc/hostname", json::object()).is_null());
    // A scheme other than HTTP or HTTPS yields null, the same as an unreachable server.
    EXPECT_TRUE(Lobby::runQuery("gopher://127.0.0.1:9/", json::object()).is_null());
}

// With no server configured, fetchRooms returns nothing. Exactly one line goes to stderr, and it
// names save/serverList.
TEST(LobbyRequests, AnEmptyServerUrlSendsNothingAndSaysWhere) {
    g::save.serverList.clear();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Lobby::fetchRooms().empty());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("save/serverList"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    // A list holding one empty URL is treated the same way: createRoom returns -1 and the same
    // hint is printed.
    g::save.serverList = {""};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lobby::createRoom(2, ""), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("save/serverList"), std::string::npos);
}

// The create reply's "code": a JSON integer, its low 32 bits.
TEST(LobbyRequests, CreateCode) {
    // Only a JSON integer is accepted; 7.0 and "7" give -1. 4294967297 is 2^32 + 1, whose low 32
    // bits are 1. 2147483648 is 2^31, which becomes INT_MIN; it is written as -2147483647 - 1
    // because 2147483648 does not fit an int literal. A reply whose "response" is not "OK" gives
    // -1 even with a code present.
    const struct {
        std::string reply;
        int code;
    } cases[] = {
        {R"({"response":"OK","code":7})", 7},
        {R"({"response":"OK","code":7.0})", -1},
        {R"({"response":"OK","code":"7"})", -1},
        {R"({"response":"OK","code":4294967297})", 1},
        {R"({"response":"OK","code":2147483648})", -2147483647 - 1},
        {R"({"response":"OK","code":-5})", -5},
        {R"({"response":"OK","code":null})", -1},
        {R"({"response":"OK"})", -1},
        {R"({"response":"NO","code":7})", -1},
        {R"({"code":7})", -1},
    };
    for (const auto& c : cases) {
        ScriptedServer server(okReply(c.reply));
        LobbyTest::useServer(server.url());
        EXPECT_EQ(Lobby::createRoom(2, ""), c.code) << c.reply;
    }
}

// Points the lobby at a one-shot server answering with reply, and returns the codes of the rooms
// fetchRooms reads, in order.
std::vector<int> listedCodes(const std::string& reply) {
    ScriptedServer server(okReply(reply));
    LobbyTest::useServer(server.url());
    std::vector<int> codes;
    for (const Lobby::Room& room : Lobby::fetchRooms()) codes.push_back(room.code);
    return codes;
}

TEST(LobbyRequests, ListedRooms) {
    // An object gives its rooms in the order of its keys, not of the text.
    EXPECT_EQ(listedCodes(R"({"response":"OK","rooms":{"b":{"code":2},"a":{"code":1},"B":{"code":3}}})"),
              (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(listedCodes(R"({"response":"OK","rooms":[{"code":3},{"code":1},{"code":2}]})"),
              (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(listedCodes(R"({"response":"OK"})"), std::vector<int>{});
    EXPECT_EQ(listedCodes(R"({"response":"OK","rooms":null})"), std::vector<int>{});
    // A reply that is not "OK" lists no rooms, even when it carries rooms.
    EXPECT_EQ(listedCodes(R"({"response":"BAD","rooms":[{"code":3}]})"), std::vector<int>{});
    // Entries that are no room: rooms of defaults, never a crash.
    EXPECT_EQ(listedCodes(R"({"response":"OK","rooms":[null,5,"x",[1],{"code":4}]})"),
              (std::vector<int>{-1, -1, -1, -1, 4}));
    // A "rooms" value that is a string, a number or a bool lists nothing.
    for (const char* odd : {R"("rooms")", "5", "true"})
        EXPECT_EQ(listedCodes(std::string(R"({"response":"OK","rooms":)") + odd + "}"), std::vector<int>{});

    // A password in a listed room is not taken over; the room's password stays empty.
    ScriptedServer server(okReply(R"({"response":"OK","rooms":[{"code":9,"player_count":1,"player_max":4,)"
                                  R"("password":"secret"}]})"));
    LobbyTest::useServer(server.url());
    const auto rooms = Lobby::fetchRooms();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].player_count, 1);
    EXPECT_EQ(rooms[0].player_max, 4);
    EXPECT_EQ(rooms[0].password, "");
}

// 5000 entries with codes 0 to 4999 are sent. Exactly maxRooms are kept, and the last has code
// maxRooms - 1, so the leading entries in list order are the ones read.
TEST(LobbyRequests, AListIsReadUpToTheRoomLimit) {
    std::string reply = R"({"response":"OK","rooms":[)";
    for (int i = 0; i < 5000; i++) reply += (i ? ",{\"code\":" : "{\"code\":") + std::to_string(i) + "}";
    reply += "]}";
    const auto codes = listedCodes(reply);
    ASSERT_EQ(codes.size(), LobbyProtocol::maxRooms);
    EXPECT_EQ(codes.back(), static_cast<int>(LobbyProtocol::maxRooms) - 1);
}

// player_count 3.0 is a float and is rejected, so it stays 0. Slot 0 is read in full. The null,
// the 5, and the entry with a numeric remote and unparseable config all leave default slots. The
// fifth and sixth entries fall beyond the four slots.
TEST(LobbyRequests, RoomFromJson) {
    const std::string character = motionCharacter().saveToText();
    const json value = {
        {"code", 77},
        {"player_max", 4},
        {"player_count", 3.0},
        {"password", "ignored"},
        {"player_data",
         {{{"remote", "1.2.3.4:50001"}, {"config", character}},
          nullptr,
          5,
          {{"remote", 7}, {"config", "{not json"}},
          {{"remote", "past the fourth"}},
          {{"remote", "sixth"}}}},
    };
    const json before = value;
    const Lobby::Room room = Lobby::getRoomFromJSON(value);
    // The JSON passed in must come out unchanged by the read.
    EXPECT_EQ(value, before);
    EXPECT_EQ(room.code, 77);
    EXPECT_EQ(room.player_max, 4);
    EXPECT_EQ(room.player_count, 0);
    EXPECT_EQ(room.password, "");
    EXPECT_EQ(room.player_data[0].remote, "1.2.3.4:50001");
    EXPECT_EQ(room.player_data[0].config.saveToText(), character);
    for (int i = 1; i < 4; i++) {
        EXPECT_EQ(room.player_data[i].remote, "") << i;
        EXPECT_EQ(room.player_data[i].config.saveToText(), Player::Config().saveToText()) << i;
    }
    // Non-objects, a string player_data and an object player_data all leave a default room: code
    // -1, player_max 2, empty remotes.
    for (const json& odd : {json(nullptr), json(5), json("x"), json::array({1, 2}),
                            json({{"player_data", "x"}}), json({{"player_data", {{"remote", "a"}}}})}) {
        const Lobby::Room r = Lobby::getRoomFromJSON(odd);
        EXPECT_EQ(r.code, -1) << odd;
        EXPECT_EQ(r.player_max, 2) << odd;
        EXPECT_EQ(r.player_data[0].remote, "") << odd;
    }
}

// Each slot's character is read over a fresh default one; a text far beyond
// any character's is not read.
TEST(LobbyRequests, ConfigsAreFreshAndBounded) {
    // The big character's text is longer than maxConfigBytes, because one move name alone is that
    // long. Its slot is therefore not read.
    Player::Config big;
    big.moves[3] = std::string(LobbyProtocol::maxConfigBytes, 'x');
    const json value = {{"player_data",
                         {{{"config", R"({"moves":["Jab"]})"}},
                          {{"config", big.saveToText()}},
                          {{"config", R"({"clothes":[{"name":"hat"}]})"}}}}};
    const Lobby::Room room = Lobby::getRoomFromJSON(value);
    // Slot 0 sets only move 0, so its clothes stay empty. Slot 2 sets clothes but not move 0, so
    // no slot carries over another slot's "Jab".
    EXPECT_EQ(room.player_data[0].config.moves[0], "Jab");
    EXPECT_TRUE(room.player_data[0].config.clothes.empty());
    EXPECT_EQ(room.player_data[1].config.moves[3], "");
    ASSERT_EQ(room.player_data[2].config.clothes.size(), 1u);
    EXPECT_EQ(room.player_data[2].config.moves[0], "");
}

// A failed status leaves the room as it was. A successful one rebuilds every field from the reply
// alone.
TEST(LobbyRequests, StatusReplacesTheWholeRoomOrNothing) {
    Lobby::Room room;
    room.code = 5;
    room.password = "typed";
    room.player_max = 4;
    room.player_count = 3;
    room.player_data[3].remote = "9.9.9.9:1";
    {
        ScriptedServer server(okReply(R"({"response":"NO","code":6})"));
        LobbyTest::useServer(server.url());
        EXPECT_FALSE(Lobby::statusRoom(room));
        EXPECT_EQ(room.code, 5);
        EXPECT_EQ(room.password, "typed");
    }
    ScriptedServer server(okReply(R"({"response":"OK","player_max":2,"player_count":1,)"
                                  R"("player_data":[{"remote":"localhost","config":""}]})"));
    LobbyTest::useServer(server.url());
    EXPECT_TRUE(Lobby::statusRoom(room));
    // Fields absent from the reply go back to their defaults. Here that means code -1, an empty
    // password, and slot 3's remote cleared.
    EXPECT_EQ(room.code, -1);  // no "code" in the reply
    EXPECT_EQ(room.password, "");
    EXPECT_EQ(room.player_max, 2);
    EXPECT_EQ(room.player_count, 1);
    EXPECT_EQ(room.player_data[0].remote, "localhost");
    EXPECT_EQ(room.player_data[3].remote, "");
}

// Replies that are wrong on purpose: each request ends within its bound
// (about 3 s to connect, 10 s in all) and fails, without a crash.
TEST(LobbyRequests, ARedirectIsNotFollowed) {
    // The 302 points at a second server that would answer OK. createRoom still fails, the first
    // server saw one request, and the target saw none.
    ScriptedServer target(okReply(R"({"response":"OK","code":7})"));
    ScriptedServer server(LobbyTest::httpReply("302 Found", "", "Location: " + target.url() + "\r\n"));
    LobbyTest::useServer(server.url());
    EXPECT_EQ(Lobby::createRoom(2, ""), -1);
    EXPECT_EQ(server.bodies().size(), 1u);
    EXPECT_TRUE(target.bodies().empty());
}

// An HTML error page is text that is not JSON. fetchRooms gives an empty list and joinRoom gives
// false.
TEST(LobbyRequests, AServerErrorPageFails) {
    ScriptedServer server(LobbyTest::httpReply("500 Internal Server Error", "<html><body>oops</body></html>"));
    LobbyTest::useServer(server.url());
    EXPECT_TRUE(Lobby::fetchRooms().empty());
    EXPECT_FALSE(Lobby::joinRoom(1, "", Player::Config(), -1));
}

// A 100000-character remote is kept whole. A config of 100000 '{' characters is dropped for the
// default character. The extra member with a huge key is ignored.
TEST(LobbyRequests, HugeTextsAreReadWithoutHarm) {
    const std::string longText(100000, 'r');
    const json reply = {{"response", "OK"},
                        {"code", 3},
                        {"player_max", 2},
                        {"player_count", 1},
                        {"player_data", {{{"remote", longText}, {"config", std::string(100000, '{')}}}},
                        {longText, longText}};
    ScriptedServer server(okReply(reply.dump()));
    LobbyTest::useServer(server.url());
    Lobby::Room room;
    ASSERT_TRUE(Lobby::statusRoom(room));
    EXPECT_EQ(room.player_data[0].remote, longText);
    EXPECT_EQ(room.player_data[0].config.saveToText(), Player::Config().saveToText());
}

// 500000 nested arrays are parsed without exhausting the stack. The known "code" beside them is
// still read.
TEST(LobbyRequests, DeeplyNestedRepliesAreReadWithoutHarm) {
    // Half a million brackets fit in a reply under its size limit.
    const std::string deep = std::string(500000, '[') + std::string(500000, ']');
    {
        ScriptedServer server(okReply(R"({"response":"OK","code":5,"x":)" + deep + "}"));
        LobbyTest::useServer(server.url());
        Lobby::Room room;
        ASSERT_TRUE(Lobby::statusRoom(room));
        EXPECT_EQ(room.code, 5);
    }
    // In the list, the deeply nested entry is not an object and becomes a default room with code
    // -1 ahead of code 8.
    ScriptedServer server(okReply(R"({"response":"OK","rooms":[)" + deep + R"(,{"code":8}]})"));
    LobbyTest::useServer(server.url());
    const std::vector<Lobby::Room> rooms = Lobby::fetchRooms();
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0].code, -1);
    EXPECT_EQ(rooms[1].code, 8);
}

TEST(LobbyRequests, AReplyOverTheLimitIsNoReply) {
    // The padding alone is maxReplyBytes long, so the whole body exceeds the limit. Such a reply
    // is treated as no reply, which is null.
    const std::string body = R"({"response":"OK","pad":")" + std::string(LobbyProtocol::maxReplyBytes, 'p') + "\"}";
    {
        ScriptedServer server(okReply(body));
        EXPECT_TRUE(Lobby::runQuery(server.url(), json::object()).is_null());
    }
    // Without a length announced the transfer is cut where it passes.
    ScriptedServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    EXPECT_TRUE(Lobby::runQuery(server.url(), json::object()).is_null());
}

// write_callback appends to the string and returns size * nmemb. Here 4 * 1024 is 4096, accepted
// in full.
TEST(LobbyRequests, TheWriteCallbackCountsBytesUpToTheLimit) {
    std::string data(4096, 'x');
    std::string body;
    // libcurl counts a transfer as failed unless the callback answers with
    // the bytes it was given, size * nmemb.
    EXPECT_EQ(Lobby::write_callback(&data[0], 4, 1024, &body), 4096u);
    EXPECT_EQ(body, data);
    // Starting 8 bytes short of the limit, 4 * 2 is 8 bytes, which fits exactly and brings the
    // body to maxReplyBytes.
    body.assign(LobbyProtocol::maxReplyBytes - 8, 'y');
    EXPECT_EQ(Lobby::write_callback(&data[0], 4, 2, &body), 8u);
    EXPECT_EQ(body.size(), LobbyProtocol::maxReplyBytes);
    EXPECT_EQ(Lobby::write_callback(&data[0], 1, 1, &body), 0u);  // refused: stops the transfer
    EXPECT_EQ(body.size(), LobbyProtocol::maxReplyBytes);
    // A product beyond size_t is refused, not wrapped round to a few bytes.
    std::string other;
    // The true product is SIZE_MAX + 1, which in size_t arithmetic comes out as 0. The call
    // returns 0 and appends nothing.
    EXPECT_EQ(Lobby::write_callback(&data[0], SIZE_MAX / 2 + 1, 2, &other), 0u);
    EXPECT_EQ(other, "");
}

// The silent server accepts and reads but never answers. The request gives up near the 10 s total
// bound, and it is sent only once.
TEST(LobbyRequests, AServerThatNeverAnswersTimesOut) {
    ScriptedServer server(okReply(R"({"response":"OK"})"), ScriptedServer::Mode::Silent);
    LobbyTest::useServer(server.url());
    bool left = true;
    const double seconds = secondsOf([&] { left = Lobby::leaveRoom(1); });
    EXPECT_FALSE(left);
    EXPECT_GE(seconds, 9.0);
    EXPECT_LT(seconds, 13.0);
    EXPECT_EQ(server.bodies().size(), 1u);
}

// Dripping keeps the connection alive byte by byte. Only the overall bound ends the transfer, so
// the time lands in the same 9 to 13 s window.
TEST(LobbyRequests, AServerThatDripsTimesOut) {
    ScriptedServer server(okReply(R"({"response":"OK","rooms":[]})"), ScriptedServer::Mode::Drip);
    LobbyTest::useServer(server.url());
    // The list starts non-empty, so an empty result shows fetchRooms really returned nothing.
    std::vector<Lobby::Room> rooms{Lobby::Room()};
    const double seconds = secondsOf([&] { rooms = Lobby::fetchRooms(); });
    EXPECT_TRUE(rooms.empty());
    EXPECT_GE(seconds, 9.0);
    EXPECT_LT(seconds, 13.0);
}

// A listening socket whose queue is full takes no more connections: the
// connection attempt itself hangs, and gives up after about 3 s.
TEST(LobbyRequests, AConnectionThatIsNeverMadeTimesOut) {
    // listenOnLoopback picks a free port and reports it. Its connections are never accepted.
    int port = 0;
    const int listener = listenOnLoopback(0, &port);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::vector<int> fillers;
    // Four non-blocking connects are made to the same listener before the timed request, and their
    // results are ignored.
    for (int i = 0; i < 4; i++) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(s);
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    json reply = json::object();
    // Only the connect timeout can end this wait, so the time lands near 3 s rather than 10.
    const double seconds = secondsOf([&] { reply = Lobby::runQuery(url, json::object()); });
    EXPECT_TRUE(reply.is_null());
    EXPECT_GE(seconds, 2.5);
    EXPECT_LT(seconds, 6.0);
    // The fillers are closed first, then the listener.
    for (int s : fillers) ::close(s);
    ::close(listener);
}

}  // namespace
