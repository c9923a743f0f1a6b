// Frames of the lobby screen in a real window against our lobby server (and
// against scripted servers for the failures): create and wait in a room,
// the status requests' rhythm, a second player filling the room, and every
// way out of a room leaving no place held for a player who has gone.
#include "engine/save.h"
#include "engine/video.h"
#include "lobby_gui.h"
#include "lobby_servers.h"
#include "online/lobby.h"
#include "support/match_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace {

using LobbyTest::LiveLobby;
using LobbyTest::okReply;
using LobbyTest::ScriptedServer;
using nlohmann::json;

Player::Config fighter(const std::string& name) {
    Player::Config config;
    config.moves[17] = name;
    config.motions[17] = "236+A";
    return config;
}

// Runs one frame of `screen` as the player with the game port `port`
// (several screens in one test are several players on one machine).
bool frameAs(Lobby::Screen& screen, int port) {
    g::save.port = port;
    return screen.frame();
}

int frames(Lobby::Screen& screen, int count) {
    int ran = 0;
    while (ran < count && screen.frame()) ran++;
    return ran;
}

void saveScreenshot(const std::string& name) {
    const std::filesystem::path dir = VH_BUILD_DIR "/screenshots";
    std::filesystem::create_directories(dir);
    MatchKit::windowImage().saveToFile((dir / name).string());
}

class LobbyScreen : public testing::Test {
protected:
    void SetUp() override {
        LobbyGui::openWindow();
        LobbyTest::useServer(server.url(), 50123);
    }
    // Presses Create and runs the frame that creates, joins and polls.
    void create(Lobby::Screen& screen) {
        LobbyGui::press("Create");
        ASSERT_TRUE(screen.frame());
        ASSERT_GT(screen.room.code, 0);
    }
    LiveLobby server;
};

TEST_F(LobbyScreen, CreateTakesTheRoomViewAndPollsEvery151Frames) {
    Lobby::Screen screen(fighter("Jab"));
    EXPECT_EQ(frames(screen, 3), 3);
    // Nothing is asked for until the player asks.
    EXPECT_TRUE(server.logLines().empty());
    EXPECT_TRUE(screen.rooms.empty());

    create(screen);
    EXPECT_EQ(server.countLines("create-room player_max=2 -> OK"), 1);
    EXPECT_EQ(server.countLines("join-room"), 1);
    EXPECT_EQ(server.countLines("status-room"), 1);
    EXPECT_EQ(screen.room.player_max, 2);
    EXPECT_EQ(screen.room.player_count, 1);
    EXPECT_EQ(screen.room.player_data[0].remote, "localhost");
    EXPECT_EQ(screen.room.player_data[0].config.moves[17], "Jab");
    EXPECT_EQ(screen.room.player_data[0].config.motions[17], "236+A");

    // The first frame in the room asks at once, then every 151st frame.
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(server.countLines("status-room"), 2);
    saveScreenshot("lobby_room.png");
    EXPECT_EQ(frames(screen, 150), 150);
    EXPECT_EQ(server.countLines("status-room"), 2);
    EXPECT_EQ(frames(screen, 1), 1);
    EXPECT_EQ(server.countLines("status-room"), 3);
    EXPECT_EQ(frames(screen, 150), 150);
    EXPECT_EQ(server.countLines("status-room"), 3);
    EXPECT_EQ(frames(screen, 1), 1);
    EXPECT_EQ(server.countLines("status-room"), 4);
    EXPECT_EQ(server.logLines().size(), 6u);
}

TEST_F(LobbyScreen, ASecondPlayerFillsTheRoomAndBothScreensEnd) {
    Lobby::Screen host(fighter("Jab"));
    Lobby::Screen guest(fighter("Kick"));
    LobbyGui::press("Create");
    ASSERT_TRUE(frameAs(host, 50123));
    ASSERT_TRUE(frameAs(host, 50123));
    const int code = host.room.code;

    LobbyGui::press("Refresh");
    ASSERT_TRUE(frameAs(guest, 50124));
    ASSERT_EQ(guest.rooms.size(), 1u);
    EXPECT_EQ(guest.rooms[0].code, code);
    ASSERT_TRUE(frameAs(guest, 50124));
    saveScreenshot("lobby_list.png");
    // The join's status reply shows the room full: the screen ends in that
    // very frame.
    LobbyGui::pressInRow("Lobbies", 0, "Join##" + std::to_string(code));
    EXPECT_FALSE(frameAs(guest, 50124));
    EXPECT_TRUE(guest.over());
    EXPECT_TRUE(guest.room.good());
    EXPECT_EQ(guest.room.player_data[0].remote, "127.0.0.1:50123");
    EXPECT_EQ(guest.room.player_data[1].remote, "localhost");
    EXPECT_EQ(guest.room.player_data[0].config.moves[17], "Jab");

    // The host sees it at its next status request.
    int ran = 0;
    while (frameAs(host, 50123) && ran < 200) ran++;
    EXPECT_LT(ran, 151);
    EXPECT_TRUE(host.room.good());
    EXPECT_EQ(host.room.player_data[0].remote, "localhost");
    EXPECT_EQ(host.room.player_data[1].remote, "127.0.0.1:50124");
    EXPECT_EQ(host.room.player_data[1].config.moves[17], "Kick");

    // A full room is the match's: nobody leaves it.
    const Lobby::Room result = host.finish();
    guest.finish();
    EXPECT_EQ(result.code, code);
    EXPECT_EQ(server.countLines("leave-room"), 0);
    EXPECT_EQ(server.state().memberCount(), 2u);
}

TEST_F(LobbyScreen, LeaveFreesThePlaceAndEndsTheStatusRequests) {
    Lobby::Screen screen(fighter("Jab"));
    create(screen);
    ASSERT_TRUE(screen.frame());
    // Leave in the frame in which the countdown runs out.
    EXPECT_EQ(frames(screen, 150), 150);
    const int statuses = server.countLines("status-room");
    const auto before = server.logLines().size();
    LobbyGui::press("Leave");
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screen.room.code, -1);
    EXPECT_EQ(server.logLines().size(), before + 1);
    EXPECT_EQ(server.countLines("leave-room"), 1);
    EXPECT_EQ(server.state().memberCount(), 0u);
    EXPECT_EQ(server.state().roomCount(), 0u);
    // Back in the list, nothing more is asked for.
    EXPECT_EQ(frames(screen, 400), 400);
    EXPECT_EQ(server.countLines("status-room"), statuses);
    EXPECT_EQ(server.logLines().size(), before + 1);
    EXPECT_EQ(screen.finish().code, -1);
    EXPECT_EQ(server.logLines().size(), before + 1);
}

TEST_F(LobbyScreen, ClosingBrowserInARoomLeavesIt) {
    Lobby::Screen screen(fighter("Jab"));
    create(screen);
    ASSERT_TRUE(screen.frame());
    LobbyGui::closeBrowser();
    EXPECT_FALSE(screen.frame());
    EXPECT_FALSE(screen.open);
    EXPECT_FALSE(screen.frame());
    EXPECT_EQ(server.state().memberCount(), 1u);
    const Lobby::Room result = screen.finish();
    EXPECT_FALSE(result.good());
    EXPECT_EQ(server.countLines("leave-room code=" + std::to_string(result.code) + " -> OK"), 1);
    EXPECT_EQ(server.state().memberCount(), 0u);
}

TEST_F(LobbyScreen, ClosingTheWindowInARoomLeavesIt) {
    Lobby::Screen screen(fighter("Jab"));
    create(screen);
    g::video.close();
    EXPECT_FALSE(screen.frame());
    screen.finish();
    EXPECT_EQ(server.countLines("leave-room"), 1);
    EXPECT_EQ(server.state().memberCount(), 0u);
}

TEST_F(LobbyScreen, CreateAsksForTheSizeTheFormatShows) {
    Lobby::Screen screen(fighter("Jab"));
    screen.format = 1;  // "2v2", chosen before the room record knew it
    create(screen);
    EXPECT_EQ(server.countLines("create-room player_max=4 -> OK"), 1);
    EXPECT_EQ(screen.room.player_max, 4);
    LobbyGui::press("Leave");
    ASSERT_TRUE(screen.frame());
    ASSERT_EQ(screen.room.code, -1);
    // The last status sized the record 4; the combo shows "1v1" again.
    screen.format = 0;
    EXPECT_EQ(screen.room.player_max, 4);
    create(screen);
    EXPECT_EQ(server.countLines("create-room player_max=2 -> OK"), 1);
    EXPECT_EQ(screen.room.player_max, 2);
}

// ---- Against scripted servers ----

TEST(LobbyScreenFailures, AFailedCreateJoinsNothing) {
    LobbyGui::openWindow();
    ScriptedServer server(okReply(R"({"response":"ERROR"})"));
    LobbyTest::useServer(server.url());
    Lobby::Screen screen(fighter("Jab"));
    LobbyGui::press("Create");
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screen.room.code, -1);
    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("create-room"), std::string::npos);
}

TEST(LobbyScreenFailures, AJoinWhoseStatusFailsIsLeft) {
    LobbyGui::openWindow();
    ScriptedServer server({okReply(R"({"response":"OK","rooms":[{"code":5,"player_count":1,"player_max":2}]})"),
                           okReply(R"({"response":"OK"})"), okReply(R"({"response":"ERROR"})"),
                           okReply(R"({"response":"OK"})")});
    LobbyTest::useServer(server.url(), 50123);
    Lobby::Screen screen(fighter("Jab"));
    LobbyGui::press("Refresh");
    ASSERT_TRUE(screen.frame());
    ASSERT_EQ(screen.rooms.size(), 1u);
    LobbyGui::pressInRow("Lobbies", 0, "Join##5");
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screen.room.code, -1);
    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_NE(bodies[1].find("join-room"), std::string::npos);
    EXPECT_NE(bodies[2].find("status-room"), std::string::npos);
    EXPECT_EQ(bodies[3], R"(data={"code":5,"reason":"leave-room","remote":":50123"})");
}

TEST(LobbyScreenFailures, ARoomLostToAStatusRequestIsLeft) {
    LobbyGui::openWindow();
    ScriptedServer server({okReply(R"({"response":"OK","code":8})"), okReply(R"({"response":"OK"})"),
                           okReply(R"({"response":"OK","code":8,"player_max":2,"player_count":1})"),
                           okReply(R"({"response":"BAD"})")});
    LobbyTest::useServer(server.url(), 50123);
    Lobby::Screen screen(fighter("Jab"));
    LobbyGui::press("Create");
    ASSERT_TRUE(screen.frame());
    ASSERT_EQ(screen.room.code, 8);
    ASSERT_TRUE(screen.frame());  // the room view's first status fails
    EXPECT_EQ(screen.room.code, -1);
    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 5u);
    EXPECT_EQ(bodies[4], R"(data={"code":8,"reason":"leave-room","remote":":50123"})");
}

// A server that answers the create, the join and the first status and then
// stops answering: the request that gets no answer waits out its time-out
// (10 s), and no leave goes after it to wait out another.
TEST(LobbyScreenFailures, AServerThatStopsAnsweringCostsOneTimeOutAndNoLeave) {
    LobbyGui::openWindow();
    ScriptedServer server({okReply(R"({"response":"OK","code":8})"), okReply(R"({"response":"OK"})"),
                           okReply(R"({"response":"OK","code":8,"player_max":2,"player_count":1})")},
                          ScriptedServer::Mode::Hang);
    LobbyTest::useServer(server.url(), 50123);
    Lobby::Screen screen(fighter("Jab"));
    LobbyGui::press("Create");
    ASSERT_TRUE(screen.frame());
    ASSERT_EQ(screen.room.code, 8);
    ASSERT_EQ(server.bodies().size(), 3u);

    // The room view's first status gets no answer: back at the room list.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(screen.frame());
    const auto waitedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
    EXPECT_EQ(screen.room.code, -1);
    EXPECT_LT(waitedMs, 19000) << "one time-out, not two";
    auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[3], R"(data={"code":8,"reason":"status-room","remote":":50123"})");
    EXPECT_EQ(frames(screen, 3), 3);
    EXPECT_EQ(screen.finish().code, -1);
    EXPECT_EQ(server.bodies().size(), 4u);
}

// A Leave that gets no answer keeps the player in the room (the server may
// still hold the place); closing the window then sends no second leave to
// the server that did not answer the first.
TEST(LobbyScreenFailures, ALeaveWithoutAnAnswerIsNotSentAgainOnTheWayOut) {
    LobbyGui::openWindow();
    const std::string status = okReply(R"({"response":"OK","code":8,"player_max":2,"player_count":1})");
    ScriptedServer server({okReply(R"({"response":"OK","code":8})"), okReply(R"({"response":"OK"})"), status, status},
                          ScriptedServer::Mode::Hang);
    LobbyTest::useServer(server.url(), 50123);
    Lobby::Screen screen(fighter("Jab"));
    LobbyGui::press("Create");
    ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.frame());  // the room view's first status
    ASSERT_EQ(server.bodies().size(), 4u);
    LobbyGui::press("Leave");
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screen.room.code, 8);
    ASSERT_EQ(server.bodies().size(), 5u);
    g::video.close();
    EXPECT_FALSE(screen.frame());
    EXPECT_EQ(screen.finish().code, 8);
    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 5u);
    EXPECT_EQ(bodies[4], R"(data={"code":8,"reason":"leave-room","remote":":50123"})");
}

// Two rows with one code are two rows: a press in the second is a join
// with the second's password, once.
TEST(LobbyScreenFailures, RoomsWithOneCodeKeepTheirOwnRows) {
    LobbyGui::openWindow();
    ScriptedServer server(okReply(R"({"response":"ERROR"})"));
    LobbyTest::useServer(server.url());
    Lobby::Screen screen(fighter("Jab"));
    screen.rooms.resize(3);
    for (auto& room : screen.rooms) room.code = 5;
    screen.rooms[0].password = "first";
    screen.rooms[1].password = "second";
    screen.rooms[2].password = "third";
    ASSERT_TRUE(screen.frame());
    LobbyGui::pressInRow("Lobbies", 1, "Join##5");
    ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.frame());
    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find(R"("password":"second")"), std::string::npos) << bodies[0];
}

// What a server sends is shown as text, never read as a format.
TEST(LobbyScreenFailures, ServerTextsAreShownAsText) {
    LobbyGui::openWindow();
    const std::string odd = "%n%s%n%s%x%x%x%n" + std::string(100000, 'w');
    const json status = {{"response", "OK"},
                         {"code", 8},
                         {"player_max", 4},
                         {"player_count", 2},
                         {"player_data", {{{"remote", odd}}, {{"remote", "%n%n%n%n"}, {"config", odd}}}}};
    ScriptedServer server({okReply(R"({"response":"OK","code":8})"), okReply(R"({"response":"OK"})"),
                           okReply(status.dump())});
    LobbyTest::useServer(server.url());
    Lobby::Screen screen(fighter("Jab"));
    LobbyGui::press("Create");
    EXPECT_EQ(frames(screen, 5), 5);
    EXPECT_EQ(screen.room.player_data[0].remote, odd);
    EXPECT_EQ(screen.room.player_data[1].remote, "%n%n%n%n");
    saveScreenshot("lobby_odd_texts.png");
}

}  // namespace
