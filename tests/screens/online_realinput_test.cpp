// Real game programs, each in a folder of its own, with our lobby server on
// loopback: "NetPlay", a character, one creates a room and the others join
// it through the lobby screen, all punch their holes, play an online match
// together and end when their windows are closed.
#include "program_driver.h"
#include "support/data_set.h"
#include "support/store_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using ProgramDriver::Box;
using ProgramDriver::LobbyServer;
using ProgramDriver::Program;
using ProgramDriver::Sky;
using ProgramDriver::Yellow;

namespace {

// Every window is 640x360. A new one opens at the screen's top-left corner
// and is then moved to its own place, clear of the others and of the
// bottom-right corner where the pointer is parked.
constexpr int Width = 640, Height = 360;
constexpr int Places[4][2] = {{640, 0}, {1280, 0}, {640, 360}, {1280, 360}};

// What the screens show at this size.
constexpr unsigned Floor = 0x02509E;       // under the preview of the edit menu
constexpr unsigned TitleBar = 0x294A7A;    // the GUI window's title bar, focused
constexpr unsigned GuiButton = 0x22446C;   // a GUI button
constexpr unsigned Field = 0x1C2E48;       // a GUI text field
constexpr unsigned Popup = 0x141414;       // the open "Format" list
constexpr unsigned HeaderRow = 0x303033;   // a GUI table's header row
const Box FirstMenuRow{0, 0, Width, 30};
const Box SlotGridFoot{16, 290, Width - 16, 340};  // black in the edit menu
const Box EditFloor{320, 160, Width - 20, 178};
const Box ConfirmRow{16, 182, Width - 16, 214};
// The lobby's "Browser" window lies at (64, 64); its rows are 23 pixels
// apart. The room list's table has four columns, the room's two, so the
// room view's header reaches further right.
const Box BrowserTitle{70, 66, 560, 80};
const Box RoomHeader{450, 133, 560, 146};
const Box FirstRowJoin{452, 113, 484, 126};
const Box FormatList{80, 204, 390, 214};
const Box PasswordField{80, 185, 390, 195};  // under the open "Format" list
constexpr int Left = 96;                     // of the buttons under the table
constexpr int RefreshY = 122, CreateY = 145, FormatY = 168, TwoVersusTwoY = 209;
constexpr int JoinX = 468, JoinY = 120;

// A player's folder: the default data set, the lobby server named in both
// the server list and the public-address service, a small window.
void preparePlayer(const std::string& folder, const std::string& lobby) {
    std::error_code ec;
    fs::create_directories(folder + "/save", ec);
    fs::create_directory_symlink(fs::path(DataSet::root()) / "data", folder + "/data", ec);
    ASSERT_FALSE(ec) << ec.message();
    for (const auto& entry : fs::directory_iterator(fs::path(DataSet::root()) / "save"))
        fs::copy_file(entry.path(), folder + "/save/" + entry.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    StoreFixtures::writeFile(folder + "/save/video.json", R"({"displayMode":0,"height":)" + std::to_string(Height) +
                                                              R"(,"vsync":false,"width":)" + std::to_string(Width) +
                                                              "}");
    StoreFixtures::writeFile(folder + "/save/serverList", lobby + "\n");
    StoreFixtures::writeFile(folder + "/save/ipEchoServer", lobby + "\n");
}

::testing::AssertionResult failed(Program& p, const std::string& what) {
    return ::testing::AssertionFailure() << what << " (the window: " << p.screenshot("online_" + p.directory())
                                         << ")\nstandard output:\n" << p.output() << "standard error:\n"
                                         << p.errors();
}

// From the main menu to the lobby screen: "NetPlay" (the first entry), the
// first slot, "Confirm", each once its screen shows.
::testing::AssertionResult toTheLobby(Program& p) {
    if (!p.waitForColour(FirstMenuRow, Yellow, 100)) return failed(p, "no main menu with NetPlay highlighted");
    p.tap("j");
    if (!p.waitForColour(SlotGridFoot, Sky, 10000)) return failed(p, "no character slots");
    p.tap("j");
    if (!p.waitForColour(EditFloor, Floor, 3000) || !p.waitForColour(ConfirmRow, Yellow, 300))
        return failed(p, "no edit menu with Confirm highlighted");
    p.tap("j");
    if (!p.waitForColour(BrowserTitle, TitleBar, 3000)) return failed(p, "no lobby screen");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult click(Program& p, int x, int y, const std::string& what) {
    if (p.click(x, y)) return ::testing::AssertionSuccess();
    return failed(p, "the pointer never showed on " + what);
}

// "Format" set to "2v2" for four players, then "Create": the room view.
::testing::AssertionResult createRoom(Program& p, int players) {
    if (players == 4) {
        if (auto r = click(p, 200, FormatY, "Format"); !r) return r;
        if (!p.waitForColour(FormatList, Popup, 2000)) return failed(p, "the Format list did not open");
        if (auto r = click(p, 200, TwoVersusTwoY, "2v2"); !r) return r;
        if (!p.waitForColour(PasswordField, Field, 2000)) return failed(p, "the Format list did not close");
    }
    if (auto r = click(p, Left, CreateY, "Create"); !r) return r;
    if (!p.waitForColour(RoomHeader, HeaderRow, 1000)) return failed(p, "no room view after Create");
    return ::testing::AssertionSuccess();
}

// "Refresh": the room is listed.
::testing::AssertionResult refresh(Program& p) {
    if (auto r = click(p, Left, RefreshY, "Refresh"); !r) return r;
    if (!p.waitForColour(FirstRowJoin, GuiButton, 200)) return failed(p, "the room is not listed");
    return ::testing::AssertionSuccess();
}

// The listed room's "Join". The player who fills the room goes on to the
// match at once; the others wait in the room.
::testing::AssertionResult join(Program& p, bool last) {
    if (auto r = click(p, JoinX, JoinY, "Join"); !r) return r;
    if (!last && !p.waitForColour(RoomHeader, HeaderRow, 1000)) return failed(p, "no room view after Join");
    return ::testing::AssertionSuccess();
}

int lines(const std::string& text, const std::string& line) {
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// The players start one after the other (each game draws its port at start),
// the first creates the room, the others join it in the order `joiners`
// gives (player numbers from 2), `spacing` seconds or more apart; then they
// play for a few seconds and their windows close.
void playThroughOurLobby(int players, double spacing, const std::vector<int>& joiners) {
    LobbyServer lobby;
    ASSERT_GT(lobby.port(), 0) << "the lobby server did not start";
    std::vector<std::unique_ptr<Program>> p;
    for (int i = 0; i < players; ++i) {
        const std::string folder = "player" + std::to_string(i + 1);
        preparePlayer(folder, lobby.url());
        p.push_back(std::make_unique<Program>(folder, Places[i][0], Places[i][1]));
        ASSERT_TRUE(p.back()->started()) << folder << ": " << p.back()->error();
    }

    ASSERT_TRUE(toTheLobby(*p[0]));
    ASSERT_TRUE(createRoom(*p[0], players));
    auto lastJoin = std::chrono::steady_clock::now();
    ASSERT_EQ(joiners.size(), static_cast<std::size_t>(players - 1));
    for (std::size_t k = 0; k < joiners.size(); ++k) {
        Program& q = *p.at(static_cast<std::size_t>(joiners[k] - 1));
        ASSERT_TRUE(toTheLobby(q)) << "player " << joiners[k];
        ASSERT_TRUE(refresh(q)) << "player " << joiners[k];
        std::this_thread::sleep_until(lastJoin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                     std::chrono::duration<double>(spacing)));
        lastJoin = std::chrono::steady_clock::now();
        ASSERT_TRUE(join(q, k + 1 == joiners.size())) << "player " << joiners[k];
    }

    double running = 0;
    bool all = true;
    for (auto& q : p) {
        all = q->waitForOutput("GGPO Running") && all;
        running = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastJoin).count();
    }
    if (!all) {
        for (auto& q : p) ADD_FAILURE() << failed(*q, "GGPO Running, or not?").message();
        return;
    }
    std::printf("from the last Join to GGPO Running in all %d: %.2f s\n", players, running);

    // A little fighting: all walk and strike, and the match goes on.
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < players; ++k) {
            Program& q = *p[static_cast<std::size_t>(k)];
            q.tap(k % 2 ? "a" : "d");
            q.tap("u");
        }
    // The match steps: what its windows show changes from frame to frame.
    std::vector<std::string> before;
    for (auto& q : p) before.push_back(q->pixels({0, 0, Width, Height}));
    for (auto& q : p) EXPECT_TRUE(q->frames(60)) << "the match window stopped drawing";
    for (std::size_t i = 0; i < p.size(); ++i)
        EXPECT_NE(p[i]->pixels({0, 0, Width, Height}), before[i]) << "player " << i + 1 << "'s match stands still";
    for (auto& q : p) q->close();
    for (int i = 0; i < players; ++i) EXPECT_EQ(p[static_cast<std::size_t>(i)]->wait(ProgramDriver::Patience), 0)
        << "player " << i + 1;

    for (int i = 0; i < players; ++i) {
        SCOPED_TRACE("player " + std::to_string(i + 1));
        const std::string out = p[static_cast<std::size_t>(i)]->output();
        const std::string err = p[static_cast<std::size_t>(i)]->errors();
        // Each heard every other on its game port before the session opened.
        EXPECT_EQ(lines(out, "msg: "), players - 1) << out;
        EXPECT_EQ(lines(out, "from: 127.0.0.1:"), players - 1) << out;
        EXPECT_NE(out.find("GGPO Synchronized!"), std::string::npos) << out;
        EXPECT_LT(out.rfind("from: 127.0.0.1:"), out.find("GGPO Running")) << out;
        EXPECT_EQ(lines(out, "GGPO Disconnected from Peer"), 0) << out;
        // Every peer's checksums of the confirmed frames agreed with ours.
        EXPECT_EQ(lines(err, "GGPO: the match differs"), 0) << err;
    }
}

}  // namespace

TEST(OnlineRealInput, TwoProgramsPlayAMatchThroughOurLobby) { playThroughOurLobby(2, 1, {2}); }

// The second program to start joins last, 1.5 s after the one before.
TEST(OnlineRealInput, FourProgramsPlayA2v2MatchThroughOurLobby) { playThroughOurLobby(4, 1.5, {3, 4, 2}); }
