// Video settings, character slots, the server list and the network identity.
#include "engine/save.h"
#include "support/child_process.h"
#include "support/store_fixtures.h"
#include "support/store_http_server.h"

#include <SFML/Window/VideoMode.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using StoreFixtures::readFile;
using StoreFixtures::writeFile;

namespace {

sf::Vector2i defaultSize() {
    const auto modes = sf::VideoMode::getFullscreenModes();
    if (modes.empty()) return {1280, 720};
    return {static_cast<int>(modes[0].width), static_cast<int>(modes[0].height)};
}

}  // namespace

TEST(StoreVideo, ReadsOnlyWellTypedSaneValues) {
    const sf::Vector2i d = defaultSize();
    struct Case {
        const char* file;  // null: no file
        int width, height, displayMode;
        bool vsync;
    };
    const Case cases[] = {
        {nullptr, d.x, d.y, 2, true},
        {R"({"vsync":false})", d.x, d.y, 2, false},
        {R"({"width":1280.0})", d.x, d.y, 2, true},
        {R"({"width":800,"height":600,"displayMode":0,"vsync":false})", 800, 600, 0, false},
        {R"({"displayMode":7})", d.x, d.y, 7, true},
        {R"({"width":"800","height":null,"displayMode":1.0,"vsync":1})", d.x, d.y, 2, true},
        {R"({"width":0,"height":16385})", d.x, d.y, 2, true},
        {R"({"width":-640,"height":4294967656})", d.x, d.y, 2, true},
        {R"({"width":16384,"height":1})", 16384, 1, 2, true},
        {"not json", d.x, d.y, 2, true},
        {R"([{"width":800}])", d.x, d.y, 2, true},
        {R"({"width":800} trailing)", d.x, d.y, 2, true},
        {"", d.x, d.y, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        fs::remove("save/video.json");
        if (c.file) writeFile("save/video.json", c.file);
        g::save.width = g::save.height = 3;
        g::save.displayMode = 9;
        g::save.vsync = !c.vsync;
        g::save.loadVideoConfig();
        EXPECT_EQ(g::save.width, c.width);
        EXPECT_EQ(g::save.height, c.height);
        EXPECT_EQ(g::save.displayMode, c.displayMode);
        EXPECT_EQ(g::save.vsync, c.vsync);
    }
}

TEST(StoreVideo, SavesExactBytesAndReportsFailure) {
    g::save.width = 800;
    g::save.height = 600;
    g::save.displayMode = 0;
    g::save.vsync = false;
    ASSERT_TRUE(g::save.saveVideoConfig());
    EXPECT_EQ(readFile("save/video.json"), R"({"displayMode":0,"height":600,"vsync":false,"width":800})");

    g::save.width = 1;
    g::save.loadVideoConfig();
    EXPECT_EQ(g::save.width, 800);

    fs::remove_all("save");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g::save.saveVideoConfig());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("save/video.json"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists("save"));  // the folder is never created
}

TEST(StoreSlots, SaveLoadAndOutOfRangeSlots) {
    Player::Config config;
    config.clothes.push_back({"coat", 1, 2, 3});
    config.moves[17] = "Fireball";
    config.motions[17] = "236A";
    ASSERT_TRUE(g::save.savePlayerConfig(3, config));
    EXPECT_EQ(readFile("save/player3.json"), config.saveToText());
    StoreFixtures::expectSameConfig(config, g::save.getPlayerConfig(3));

    writeFile("save/player3.json", R"({"moves":["Jab"]})");
    g::save.loadPlayerConfig(3);
    Player::Config merged = config;
    merged.moves[0] = "Jab";
    StoreFixtures::expectSameConfig(merged, g::save.getPlayerConfig(3));

    writeFile("save/player3.json", "{broken");
    g::save.loadPlayerConfig(3);
    StoreFixtures::expectSameConfig(merged, g::save.getPlayerConfig(3));

    for (int slot : {30, -1, 1000}) {
        SCOPED_TRACE(slot);
        StoreFixtures::expectSameConfig(Player::Config(), g::save.getPlayerConfig(slot));
        EXPECT_FALSE(g::save.savePlayerConfig(slot, config));
        g::save.loadPlayerConfig(slot);
    }
    EXPECT_FALSE(fs::exists("save/player30.json"));
    EXPECT_FALSE(fs::exists("save/player-1.json"));
}

TEST(StoreSlots, NamesThatAreNotUtf8StillSave) {
    Player::Config config;
    config.moves[17] = "Fire\xff" "ball";
    config.clothes.push_back({"\xc3", 0, 0, 0});
    bool saved = false;
    ASSERT_NO_THROW(saved = g::save.savePlayerConfig(7, config));
    EXPECT_TRUE(saved);
    const std::string text = readFile("save/player7.json");
    EXPECT_NE(text.find("Fire\xef\xbf\xbd" "ball"), std::string::npos) << text;
    Player::Config back;
    back.loadFromText(text);
    EXPECT_EQ(back.moves[17], "Fire\xef\xbf\xbd" "ball");
    ASSERT_EQ(back.clothes.size(), 1u);
    EXPECT_EQ(back.clothes[0].name, "\xef\xbf\xbd");
}

TEST(StoreSlots, FailedWriteIsReported) {
    fs::remove_all("save");
    Player::Config config;
    config.moves[0] = "Stand";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g::save.savePlayerConfig(4, config));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("save/player4.json"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists("save"));
    // The slot in memory holds what the editor saved.
    EXPECT_EQ(g::save.getPlayerConfig(4).moves[0], "Stand");
}

// A settings file may be a link a player made (to keep a setting elsewhere)
// or a file the player made read-only: saving writes through the link to its
// target, which keeps its place and its permissions.
TEST(StoreFiles, SavingWritesThroughLinksAndKeepsThePermissions) {
    struct Saver {
        const char* file;
        std::function<bool()> save;
    };
    Player::Config character;
    character.moves[17] = "Fireball";
    const Saver savers[] = {
        {"save/video.json", [] { return g::save.saveVideoConfig(); }},
        {"save/input2.json", [] { return g::save.saveButtonConfig(2, Button::preset(1)); }},
        {"save/player5.json", [&] { return g::save.savePlayerConfig(5, character); }},
    };
    const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; };
    const auto names = [](const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const Saver& saver : savers) {
        SCOPED_TRACE(saver.file);
        const fs::path file = saver.file, name = file.filename();
        ASSERT_TRUE(saver.save());
        const std::string text = readFile(file);
        fs::remove(file);

        // A link to a file elsewhere, through a second link. (The old files
        // read, so none is kept aside.)
        writeFile("kept" / name, "{}");
        fs::permissions("kept" / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        fs::create_symlink("../kept" / name, "kept/link");
        fs::create_symlink("../kept/link", file);
        ASSERT_TRUE(saver.save());
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink(file, ec), "../kept/link");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status("kept/link")));
        EXPECT_EQ(readFile("kept" / name), text);
        EXPECT_EQ(mode("kept" / name), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        std::vector<std::string> kept = {"link", name.string()};
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(names("kept"), kept);  // no temporary file left behind

        // A link whose target is missing: the target is made.
        fs::remove_all("kept");
        fs::create_directory("kept");
        ASSERT_TRUE(saver.save());
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
        EXPECT_EQ(readFile("kept/link"), text);
        fs::remove(file);
        fs::remove_all("kept");

        // A read-only file stays read-only.
        writeFile(file, "{}");
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        ASSERT_TRUE(saver.save());
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
        EXPECT_EQ(readFile(file), text);
        EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::remove(file);
    }
    EXPECT_EQ(names("save"), (std::vector<std::string>{"ipEchoServer"}));
}

// A file of the player's that cannot be read is said in one line, and the
// save that replaces it keeps it beside as "<name>.broken". A missing file
// (a first start) and a file that reads, however odd its values, are quiet
// and kept nowhere.
TEST(StoreFiles, AFileThatCannotBeReadIsSaidAndKeptBeforeASaveReplacesIt) {
    struct Kind {
        const char* file;
        const char* instead;
        std::function<void()> load;
        std::function<bool()> save;
        const char* oddValues;  // reads, with values of the wrong types
    };
    Player::Config character;
    character.moves[17] = "Fireball";
    const Kind kinds[] = {
        {"save/video.json", "the default video settings", [] { g::save.loadVideoConfig(); },
         [] { return g::save.saveVideoConfig(); }, R"({"width":"800","vsync":1})"},
        {"save/input2.json", "no device", [] { g::save.loadButtonConfig(2); },
         [] { return g::save.saveButtonConfig(2, Button::preset(1)); }, R"({"index":"8","B":5.0})"},
        {"save/player5.json", "an empty character", [] { g::save.loadPlayerConfig(5); },
         [&] { return g::save.savePlayerConfig(5, character); }, R"({"moves":7,"clothes":{}})"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.file);
        const fs::path file = kind.file;
        const fs::path kept = file.string() + ".broken";
        ASSERT_TRUE(kind.save());
        const std::string saved = readFile(file);
        struct Broken {
            std::string text, reason;
        };
        const Broken brokenFiles[] = {
            {saved.substr(0, saved.size() / 2), "not a JSON object"},  // cut short
            {"{x" + saved.substr(1), "not a JSON object"},             // mistyped
            {"[" + saved + "]", "not a JSON object"},
            {saved + std::string(70000, ' '), "longer than 65536 bytes"},
        };
        for (const Broken& broken : brokenFiles) {
            SCOPED_TRACE(broken.text.substr(0, 40));
            fs::remove(kept);
            writeFile(file, broken.text);
            testing::internal::CaptureStderr();
            kind.load();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(err, file.string() + " could not be read (" + broken.reason + "); using " + kind.instead +
                                ", and a save keeps the file as " + kept.string() + "\n");
            ASSERT_TRUE(kind.save());
            EXPECT_EQ(readFile(file), saved);
            EXPECT_EQ(readFile(kept), broken.text);
        }

        // When the old file cannot be kept, it is not replaced either.
        writeFile(file, "{broken");
        fs::remove(kept);
        fs::create_directories(kept / "in the way");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kind.save());
        EXPECT_NE(testing::internal::GetCapturedStderr().find(kept.string()), std::string::npos);
        EXPECT_EQ(readFile(file), "{broken");
        fs::remove_all(kept);

        for (const char* quiet : {static_cast<const char*>(nullptr), kind.oddValues}) {
            SCOPED_TRACE(quiet ? quiet : "(no file)");
            fs::remove(file);
            if (quiet) writeFile(file, quiet);
            testing::internal::CaptureStderr();
            kind.load();
            ASSERT_TRUE(kind.save());
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_FALSE(fs::exists(kept));
        }
    }
}

TEST(StoreServers, LinesAndClampedLookup) {
    struct Case {
        const char* file;
        std::vector<std::string> list;
    };
    const Case cases[] = {
        {nullptr, {}},
        {"", {""}},
        {"http://a/\nhttp://b/\n", {"http://a/", "http://b/", ""}},
        {"http://a/\r\nhttp://b/", {"http://a/", "http://b/"}},
        {"\r\n\r", {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        fs::remove("save/serverList");
        if (c.file) writeFile("save/serverList", c.file);
        g::save.serverList.clear();
        g::save.loadServerList();
        EXPECT_EQ(g::save.serverList, c.list);
        const std::string first = c.list.empty() ? "" : c.list.front();
        const std::string last = c.list.empty() ? "" : c.list.back();
        EXPECT_EQ(g::save.getServer(0), first);
        EXPECT_EQ(g::save.getServer(-3), first);
        EXPECT_EQ(g::save.getServer(7), last);
    }
}

TEST(StoreNetwork, AddressOnlyFromA200ReplyHoldingAnIPv4Address) {
    struct Case {
        const char* status;
        std::string body;
        const char* address;
    };
    const Case cases[] = {
        {"200 OK", "203.0.113.7", "203.0.113.7"},
        {"200 OK", " \t198.51.100.2\r\n", "198.51.100.2"},
        {"200 OK", "0.0.0.0", "0.0.0.0"},
        {"200 OK", "255.255.255.255\n", "255.255.255.255"},
        {"404 Not Found", "203.0.113.7", ""},
        {"302 Found", "203.0.113.7", ""},
        {"500 Internal Server Error", "203.0.113.7", ""},
        {"200 OK", "<html>203.0.113.7</html>", ""},
        {"200 OK", "", ""},
        {"200 OK", "256.1.1.1", ""},
        {"200 OK", "1.2.3", ""},
        {"200 OK", "1.2.3.4.5", ""},
        {"200 OK", "1.2.3.4:80", ""},
        {"200 OK", "01.2.3.4", ""},
        {"200 OK", "2001:db8::1", ""},
        {"200 OK", "1.2.3.4 5.6.7.8", ""},
        {"200 OK", "203.0.113.7" + std::string(100, ' '), ""},
        {"200 OK", std::string(100000, '7'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " / " + c.body.substr(0, 40));
        StoreHttpServer server(c.status, c.body);
        g::save.ipEchoUrl = server.url();
        g::save.networkAddress.clear();
        g::save.requestNetworkAddress();
        EXPECT_EQ(server.requests(), 1);
        EXPECT_EQ(g::save.networkAddress, c.address);
        EXPECT_EQ(g::save.getNetworkAddress(), std::string(c.address) + ":" + std::to_string(g::save.getPort()));
    }
}

TEST(StoreNetwork, EchoServiceSettingAndNoNetwork) {
    fs::remove("save/ipEchoServer");
    g::save.loadIpEchoUrl();
    EXPECT_EQ(g::save.ipEchoUrl, "https://api.ipify.org/");
    writeFile("save/ipEchoServer", "  http://127.0.0.1:1/echo \r\nsecond line\n");
    g::save.loadIpEchoUrl();
    EXPECT_EQ(g::save.ipEchoUrl, "http://127.0.0.1:1/echo");

    // At start-up: the setting is read, the refused connection fails at once.
    ClosedLoopbackPort closed;
    writeFile("save/ipEchoServer", closed.url() + "\n");
    auto store = std::make_unique<SaveManager>();
    EXPECT_EQ(store->ipEchoUrl, closed.url());
    EXPECT_EQ(store->networkAddress, "");
    EXPECT_EQ(store->getNetworkAddress(), ":" + std::to_string(store->getPort()));
    EXPECT_GE(store->getPort(), 50000);
    EXPECT_LE(store->getPort(), 50999);
}

// Start-up waits for this request: a service that takes the connection and
// never answers must not hold the window back (the request gives up).
TEST(StoreNetwork, SilentServiceGivesUp) {
    ClosedLoopbackPort silent(true);
    g::save.ipEchoUrl = silent.url();
    g::save.networkAddress.clear();
    const auto start = std::chrono::steady_clock::now();
    g::save.requestNetworkAddress();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(g::save.networkAddress, "");
    EXPECT_LT(seconds, 20.0) << "the request allows itself 5 s";
    EXPECT_GE(silent.connections(), 1) << "the request never reached the service: it gave up on something else";
}

// A name server of the test's own that reads every query and never answers,
// on port 53 of a loopback address of its own (a resolv.conf names no port).
class SilentNameServer {
public:
    SilentNameServer() {
        std::random_device random;
        for (int attempt = 0; attempt < 20 && socket_ < 0; ++attempt) {
            const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(53);
            a.sin_addr.s_addr = htonl(0x7f000000u | (random() % 0xfffeu + 1) << 8 | (random() % 254 + 1));
            if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                socket_ = s;
                address_ = inet_ntoa(a.sin_addr);
            } else if (s >= 0) {
                ::close(s);
            }
        }
    }
    ~SilentNameServer() {
        if (socket_ >= 0) ::close(socket_);
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;
    // Empty when no port 53 could be had (it takes the right to bind it).
    const std::string& address() const { return address_; }
    // The queries that arrived so far, read and dropped.
    int queries() {
        char buffer[512];
        while (::recv(socket_, buffer, sizeof buffer, 0) >= 0) ++queries_;
        return queries_;
    }

private:
    int socket_ = -1;
    int queries_ = 0;
    std::string address_;
};

// Start-up waits for this request, and libcurl looks names up in a thread of
// its own: the request must end at its own time-out even while the name
// server stays silent, not wait for the lookup to give up. The lookup goes to
// the test's silent server through a resolv.conf of the test's own, mounted
// in a private mount namespace in which this binary runs again; there the
// resolver would wait 30 s for each of five tries.
TEST(StoreNetwork, ASilentNameServerDoesNotOutlastTheTimeOut) {
    if (std::getenv("VH_SILENT_NAME_SERVER")) {
        g::save.ipEchoUrl = "http://ip-echo.varnhollow.invalid/";
        const auto start = std::chrono::steady_clock::now();
        g::save.requestNetworkAddress();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(g::save.networkAddress, "");
        EXPECT_LT(seconds, 20.0) << "the request allows itself 5 s";
        return;
    }
    SilentNameServer server;
    if (server.address().empty()) GTEST_SKIP() << "port 53 on loopback cannot be bound here";
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no private mount namespace here";
    writeFile("resolv.conf", "nameserver " + server.address() + "\noptions timeout:30 attempts:5\n");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const pid_t child = ChildProcess::spawn(
        {"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount --bind resolv.conf /etc/resolv.conf || exit 77; exec \"$@\"",
         "sh", self, "--gtest_filter=StoreNetwork.ASilentNameServerDoesNotOutlastTheTimeOut"},
        "child.log", nullptr, "", {{"VH_SILENT_NAME_SERVER", "1"}});
    ASSERT_GT(child, 0);
    const int status = ChildProcess::wait_exit(child, 60);
    if (status == 77) GTEST_SKIP() << "resolv.conf cannot be mounted over here: " << readFile("child.log");
    EXPECT_EQ(status, 0) << readFile("child.log");
    EXPECT_NE(readFile("child.log").find("[  PASSED  ] 1 test"), std::string::npos) << readFile("child.log");
    EXPECT_GT(server.queries(), 0) << "the lookup never reached the silent server";
}

TEST(StoreNetwork, WriteCallbackAppendsUpToTheCap) {
    std::string body;
    char data[100];
    for (char& c : data) c = '1';
    // libcurl counts a transfer as failed unless the callback answers with
    // the bytes it was given, size * count.
    EXPECT_EQ(write_callbackz(data, 1, 10, &body), 10u);
    EXPECT_EQ(write_callbackz(data, 6, 9, &body), 54u);
    EXPECT_EQ(body, std::string(64, '1'));
    EXPECT_EQ(write_callbackz(data, 1, 1, &body), 0u);  // refused: stops the transfer
    EXPECT_EQ(body.size(), 64u);
    // A product beyond size_t is refused, not wrapped round to a few bytes.
    std::string other;
    EXPECT_EQ(write_callbackz(data, SIZE_MAX / 2 + 1, 2, &other), 0u);
    EXPECT_EQ(other, "");
}

namespace {

// A UDP socket bound to the port on every address, or -1.
int bindUdp(int port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    ::close(s);
    return -1;
}

// Two ports of the range: the first held bound by the test, the second free
// now (the global store holds a port of the range too).
std::pair<int, int> heldAndFree(int* socketHeld) {
    int held = -1;
    for (int p = 50000; p < 51000 && held < 0; ++p)
        if ((*socketHeld = bindUdp(p)) >= 0) held = p;
    for (int p = held + 1; p < held + 1000; ++p) {
        const int port = 50000 + (p - 50000) % 1000;
        const int s = bindUdp(port);
        if (s < 0) continue;
        ::close(s);
        return {held, port};
    }
    return {held, -1};
}

}  // namespace

TEST(GamePort, APortAnotherProgramHoldsIsDrawnAgain) {
    int socketHeld = -1;
    const auto [held, free] = heldAndFree(&socketHeld);
    ASSERT_GE(held, 0);
    ASSERT_GE(free, 0);
    std::vector<int> draws = {held - 50000, free - 50000};
    std::size_t next = 0;
    EXPECT_EQ(SaveManager::pickGamePort([&] { return draws[next++ % draws.size()]; }), free);
    EXPECT_EQ(next, 2u);
    // Any int maps into the range.
    EXPECT_EQ(SaveManager::pickGamePort([] { return -1; }) , 50999);
    ::close(socketHeld);
    EXPECT_GE(g::save.getPort(), 50000);
    EXPECT_LE(g::save.getPort(), 50999);
}

// Two games started one after the other on one machine: the first keeps its
// port bound, so the second, drawing the same number first, takes another.
// The online match lets the port go for its own socket and takes it back.
TEST(GamePort, AStoreKeepsItsPortUntilTheMatchTakesIt) {
    int socketHeld = -1;
    const auto [held, free] = heldAndFree(&socketHeld);
    ASSERT_GE(free, 0);
    ::close(socketHeld);
    // `held` is free again now; both draws start with it.
    std::vector<int> draws = {held - 50000, free - 50000};
    std::size_t next = 0;
    int first = -1, second = -1;
    EXPECT_EQ(SaveManager::pickGamePort([&] { return draws[next++ % draws.size()]; }, &first), held);
    ASSERT_GE(first, 0);
    EXPECT_EQ(bindUdp(held), -1) << "the first game holds its port";
    next = 0;
    EXPECT_EQ(SaveManager::pickGamePort([&] { return draws[next++ % draws.size()]; }, &second), free);
    ::close(first);
    ::close(second);

    SaveManager& store = g::save;
    store.releasePort();
    const int matchSocket = bindUdp(store.getPort());
    EXPECT_GE(matchSocket, 0) << "a released port is the match's to bind";
    ::close(matchSocket);
    store.holdPort();
    EXPECT_EQ(bindUdp(store.getPort()), -1) << "held again after the match";
}

// A store holds its port from its start-up on, not only once a match has
// given it back: until the match takes it, nobody else on this machine can
// bind it.
TEST(GamePort, AStoreHoldsItsPortFromStartUp) {
    ClosedLoopbackPort closed;
    writeFile("save/ipEchoServer", closed.url() + "\n");
    auto store = std::make_unique<SaveManager>();
    const int port = store->getPort();
    const int other = bindUdp(port);
    EXPECT_EQ(other, -1) << "port " << port << " is not held after start-up";
    if (other >= 0) ::close(other);
    store->releasePort();
    const int matchSocket = bindUdp(port);
    EXPECT_GE(matchSocket, 0) << "a released port is the match's to bind";
    if (matchSocket >= 0) ::close(matchSocket);
}
