// Two real game programs, each in a folder of its own, with our lobby server
// on loopback: "NetPlay", a character, one creates a room and the other
// joins it through the lobby screen, both punch their holes, play an online
// match and end when their windows are closed.
#include "program_driver.h"
#include "support/data_set.h"
#include "support/store_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using ProgramDriver::LobbyServer;
using ProgramDriver::pause;
using ProgramDriver::Program;

namespace {

// A player's folder: the default data set, the lobby server named in both
// the server list and the public-address service, a 1280x720 window.
void preparePlayer(const std::string& folder, const std::string& lobby) {
    std::error_code ec;
    fs::create_directories(folder + "/save", ec);
    fs::create_directory_symlink(fs::path(DataSet::root()) / "data", folder + "/data", ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const auto& entry : fs::directory_iterator(fs::path(DataSet::root()) / "save"))
        fs::copy_file(entry.path(), folder + "/save/" + entry.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    StoreFixtures::writeFile(folder + "/save/video.json", R"({"displayMode":0,"height":720,"vsync":false,"width":1280})");
    StoreFixtures::writeFile(folder + "/save/serverList", lobby + "\n");
    StoreFixtures::writeFile(folder + "/save/ipEchoServer", lobby + "\n");
}

bool waitFor(const Program& program, const std::string& line, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (program.output().find(line) != std::string::npos) return true;
        pause(100);
    }
    return false;
}

// From the main menu to the lobby screen: "NetPlay" (the first entry), the
// first slot, "Confirm".
void toTheLobby(Program& program) {
    program.tap("j");
    pause(500);
    program.tap("j");
    program.tap("j");
    pause(1000);
}

}  // namespace

TEST(OnlineRealInput, TwoProgramsPlayAMatchThroughOurLobby) {
    LobbyServer lobby;
    ASSERT_GT(lobby.port(), 0) << "the lobby server did not start";
    preparePlayer("a", lobby.url());
    preparePlayer("b", lobby.url());

    Program a("a");
    ASSERT_TRUE(a.started()) << a.error();
    toTheLobby(a);
    // The lobby screen's "Browser" window lies at (64, 64); under its empty
    // "Lobbies" table are "Refresh" and "Create".
    a.click(96, 144);
    pause(1000);

    // The second game starts later (its game port is drawn at start-up), and
    // its window lies over the first one's.
    Program b("b");
    ASSERT_TRUE(b.started()) << b.error();
    toTheLobby(b);
    b.click(100, 121);  // "Refresh": the first game's room is listed
    pause(1000);
    b.click(947, 120);  // its "Join" button, in the table's fourth column

    EXPECT_TRUE(waitFor(b, "GGPO Running", 60)) << b.output();
    EXPECT_TRUE(waitFor(a, "GGPO Running", 60)) << a.output();
    // A little fighting: both walk and strike.
    for (int i = 0; i < 10; ++i) {
        a.tap("d");
        b.tap("a");
        a.tap("u");
        b.tap("u");
    }
    a.close();
    b.close();
    EXPECT_EQ(a.wait(20), 0);
    EXPECT_EQ(b.wait(20), 0);

    for (const Program* p : {&a, &b}) {
        const std::string out = p->output();
        // Each heard the other on its game port before the session opened.
        EXPECT_NE(out.find("msg: "), std::string::npos) << out;
        EXPECT_NE(out.find("from: 127.0.0.1:"), std::string::npos) << out;
        EXPECT_NE(out.find("GGPO Synchronized!"), std::string::npos) << out;
        EXPECT_LT(out.find("from: 127.0.0.1:"), out.find("GGPO Running")) << out;
    }
}
