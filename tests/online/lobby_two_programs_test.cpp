// Two programs on one machine, each in its own folder with its own
// save/serverList and save/ipEchoServer naming one lobby server on
// loopback: one creates a room on its lobby screen, the other finds it and
// joins, and both screens end with a full room whose slots name each other.
// The programs are this test binary started again as a peer.
#include "engine/save.h"
#include "engine/video.h"
#include "lobby_gui.h"
#include "lobby_servers.h"
#include "online/lobby.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const roleVariable = "VH_LOBBY_PEER";
const char* const portVariable = "VH_LOBBY_PEER_GAME_PORT";

// One player: the lobby screen at the game's frame rate until the room is
// full, then the room it returns, written to peer.json.
TEST(LobbyPeer, PlaysTheLobbyScreen) {
    const char* role = std::getenv(roleVariable);
    if (!role) GTEST_SKIP() << "started by LobbyTwoPrograms only";
    const bool host = std::string(role) == "create";
    // The parent names each player's game port, so it knows the addresses
    // the rooms must show.
    g::save.port = std::atoi(std::getenv(portVariable));
    LobbyGui::openWindow();
    g::video.setFramerateLimit(60);

    Player::Config character;
    character.moves[17] = host ? "Jab" : "Kick";
    Lobby::Screen screen(character);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(ChildProcess::Patience);
    for (int frame = 0; std::chrono::steady_clock::now() < deadline; frame++) {
        if (screen.room.code == -1 && frame % 30 == 0) {
            if (host)
                LobbyGui::press("Create");
            else if (screen.rooms.empty())
                LobbyGui::press("Refresh");
            else
                LobbyGui::pressInRow("Lobbies", 0, "Join##" + std::to_string(screen.rooms[0].code));
        }
        if (!screen.frame()) break;
    }
    const Lobby::Room room = screen.finish();
    json result = {{"good", room.good()}, {"address", g::save.getNetworkAddress()}, {"remotes", json::array()}};
    for (int i = 0; i < room.player_max && i < 4; i++) {
        result["remotes"].push_back(room.player_data[i].remote);
        result["moves"].push_back(room.player_data[i].config.moves[17]);
    }
    std::ofstream("peer.json") << result.dump();
    EXPECT_TRUE(room.good());
}

struct Peer {
    pid_t pid = -1;
    fs::path folder;

    Peer(const std::string& exe, const fs::path& dir, const std::string& url, const std::string& role, int port)
        : folder(dir) {
        // A game's folder: a data set (an empty one will do; without one
        // the store asks nobody for the address) and the two settings.
        fs::create_directories(folder / "data");
        fs::create_directories(folder / "save");
        std::ofstream(folder / "save" / "serverList") << url << "\n";
        std::ofstream(folder / "save" / "ipEchoServer") << url << "\n";
        pid = ChildProcess::spawn({exe, "--gtest_filter=LobbyPeer.PlaysTheLobbyScreen"}, (folder / "output.txt").string(),
                                  nullptr, folder.string(),
                                  {{roleVariable, role}, {portVariable, std::to_string(port)}});
    }
    ~Peer() {
        if (pid > 0) ChildProcess::wait_exit(pid, 0);
    }
    // The exit status; -1 when it did not end in time (it is then killed).
    int wait(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        const int status = ChildProcess::wait_exit(pid, left > 0 ? left : 0);
        pid = -1;
        return status;
    }
    json result() const {
        std::ifstream in(folder / "peer.json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return json::parse(text, nullptr, false);
    }
    std::string output() const {
        std::ifstream in(folder / "output.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// A UDP port the system gives: the players' game ports (only named here).
int systemPort() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(s);
    return ntohs(a.sin_port);
}

TEST(LobbyTwoPrograms, EachReachesAFullRoomNamingTheOther) {
    LobbyTest::LiveLobby server;
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    const int hostPort = systemPort();
    int guestPort = systemPort();
    while (guestPort == hostPort) guestPort = systemPort();
    const std::string hostAddress = "127.0.0.1:" + std::to_string(hostPort);
    const std::string guestAddress = "127.0.0.1:" + std::to_string(guestPort);
    Peer host(exe, fs::current_path() / "host", server.url(), "create", hostPort);
    Peer guest(exe, fs::current_path() / "guest", server.url(), "join", guestPort);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    EXPECT_EQ(host.wait(deadline), 0) << host.output();
    EXPECT_EQ(guest.wait(deadline), 0) << guest.output();

    const json a = host.result();
    const json b = guest.result();
    ASSERT_TRUE(a.is_object()) << host.output();
    ASSERT_TRUE(b.is_object()) << guest.output();
    // Each learned its address from the lobby server's echo.
    EXPECT_EQ(a["address"], hostAddress);
    EXPECT_EQ(b["address"], guestAddress);
    EXPECT_EQ(a["good"], true);
    EXPECT_EQ(b["good"], true);
    EXPECT_EQ(a["remotes"], json({"localhost", guestAddress}));
    EXPECT_EQ(b["remotes"], json({hostAddress, "localhost"}));
    EXPECT_EQ(a["moves"], json({"Jab", "Kick"}));
    EXPECT_EQ(b["moves"], json({"Jab", "Kick"}));
    EXPECT_EQ(server.countLines("leave-room"), 0);
}

}  // namespace
