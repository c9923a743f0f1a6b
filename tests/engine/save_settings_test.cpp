// Video settings, character slots, the server list and the network identity.
#include "engine/file_write.h"
#include "engine/printable.h"
#include "engine/save.h"
#include "support/child_process.h"
#include "support/file_access.h"
#include "support/store_fixtures.h"
#include "support/store_http_server.h"

#include <SFML/Window/VideoMode.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
        std::optional<std::string> file;  // none: no file
        int width, height, displayMode;
        bool vsync;
    };
    const Case cases[] = {
        {std::nullopt, d.x, d.y, 2, true},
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
        // What follows a NUL is not JSON: the object before it is used.
        {std::string("{\"width\":800,\"height\":600}\0{\"vsync\":false}", 42), 800, 600, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? printable(*c.file) : "(no file)");
        fs::remove("save/video.json");
        if (c.file) writeFile("save/video.json", *c.file);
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

namespace {

// The three kinds of file a save replaces, with what stands in for a broken
// one and a text that reads but holds values the reader cannot use.
struct SavedKind {
    const char* file;
    const char* instead;
    std::function<void()> load;
    std::function<bool()> save;
    const char* oddValues;
    const char* oddAt;  // the first of them, as the line names it
};

std::vector<SavedKind> savedKinds() {
    static Player::Config character;
    character.moves[17] = "Fireball";
    return {
        {"save/video.json", "the default video settings", [] { g::save.loadVideoConfig(); },
         [] { return g::save.saveVideoConfig(); }, R"({"width":"800","vsync":1})", R"("vsync")"},
        {"save/input2.json", "no device", [] { g::save.loadButtonConfig(2); },
         [] { return g::save.saveButtonConfig(2, Button::preset(1)); }, R"({"index":"8","B":5.0})", R"("B")"},
        {"save/player5.json", "an empty character", [] { g::save.loadPlayerConfig(5); },
         [] { return g::save.savePlayerConfig(5, character); },
         R"({"clothes":[1,"x",null,{"name":5,"r":"255"}],"moves":[1,2,null,true]})", R"("clothes"[0])"},
    };
}

fs::path keptName(const fs::path& file, int n) {
    return file.string() + (n == 0 ? std::string(".broken") : ".broken." + std::to_string(n));
}

std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

// A file of the player's that could not be read whole (unreadable, too long,
// not JSON, or with values the reader could not use) is said in one line;
// the save that replaces it first renames it aside, to a name that no
// earlier kept copy has, and says so. A missing file (a first start) and a
// file that reads whole are quiet and kept nowhere.
TEST(StoreFiles, AFileThatCouldNotBeReadWholeIsKeptBeforeASaveReplacesIt) {
    for (const SavedKind& kind : savedKinds()) {
        SCOPED_TRACE(kind.file);
        const fs::path file = kind.file;
        ASSERT_TRUE(kind.save());
        const std::string saved = readFile(file);
        const std::string readLine = file.string() + " could not be read (";
        const std::string using_ = "); using " + std::string(kind.instead) + ", and a save keeps the file aside first\n";
        struct Broken {
            const char* name;
            std::function<void()> make;
            std::string line;
        };
        const Broken brokenFiles[] = {
            {"cut short", [&] { writeFile(file, saved.substr(0, saved.size() / 2)); },
             readLine + "not a JSON object" + using_},
            {"mistyped", [&] { writeFile(file, "{x" + saved.substr(1)); }, readLine + "not a JSON object" + using_},
            {"an array", [&] { writeFile(file, "[" + saved + "]"); }, readLine + "not a JSON object" + using_},
            // JSON has no raw NUL: what follows one is not read, though the
            // object before it is.
            {"a NUL and more after the object",
             [&] { writeFile(file, saved + std::string("\0{\"x\":1}", 8)); },
             file.string() + ": the text from the NUL byte at offset " + std::to_string(saved.size()) +
                 " on could not be used; using the rest, and a save keeps the file aside first\n"},
            {"a NUL before the object", [&] { writeFile(file, std::string(1, '\0') + saved); },
             readLine + "not a JSON object" + using_},
            // Sparse: a gigabyte that takes no room, and none when kept.
            {"a gigabyte", [&] { writeFile(file, saved); fs::resize_file(file, 1ull << 30); },
             readLine + "longer than 65536 bytes" + using_},
            {"unreadable", [&] { writeFile(file, saved + " "); fs::permissions(file, fs::perms::none); },
             readLine + "Permission denied" + using_},
            {"values of the wrong types", [&] { writeFile(file, kind.oddValues); },
             file.string() + ": " + kind.oddAt + " could not be used; using the rest, and a save keeps the file aside first\n"},
        };
        std::vector<std::pair<fs::path, std::uintmax_t>> kept;
        for (const Broken& broken : brokenFiles) {
            SCOPED_TRACE(broken.name);
            broken.make();
            const std::uintmax_t size = fs::file_size(file);
            const fs::path keptAs = keptName(file, static_cast<int>(kept.size()));
            {
                WithoutFileOverride asAPlayer;
                testing::internal::CaptureStderr();
                kind.load();
                EXPECT_EQ(testing::internal::GetCapturedStderr(), broken.line);
                testing::internal::CaptureStderr();
                ASSERT_TRUE(kind.save());
                EXPECT_EQ(testing::internal::GetCapturedStderr(),
                          file.string() + " is kept as " + keptAs.string() + "; the save takes its place\n");
            }
            EXPECT_EQ(readFile(file), saved);
            EXPECT_EQ(fs::file_size(keptAs), size);
            kept.emplace_back(keptAs, size);
        }
        // Every kept copy is still there as it was kept.
        for (const auto& [name, size] : kept) EXPECT_EQ(fs::file_size(name), size) << name;
        EXPECT_EQ(readFile(kept.back().first), kind.oddValues);

        // When the old file cannot be kept (here every name is taken), it is
        // not replaced either. Through a link both lines name its target,
        // whose name may hold any byte, printably.
        struct Target {
            const char* name;
            fs::path at;
            std::string said;  // as the lines name it
        };
        const Target targets[] = {
            {"the file itself", file, file.string()},
            {"a link to a name with an escape and a line break", "save/bad\033[31m\nname.json",
             "save/bad\\x1b[31m\\x0aname.json"},
        };
        // Reads the file (what that says is checked above), then saves it:
        // what the save says.
        const auto loadThenSave = [&kind](bool& savedNow) {
            testing::internal::CaptureStderr();
            kind.load();
            testing::internal::GetCapturedStderr();
            testing::internal::CaptureStderr();
            savedNow = kind.save();
            return testing::internal::GetCapturedStderr();
        };
        for (const Target& target : targets) {
            SCOPED_TRACE(target.name);
            int taken = static_cast<int>(kept.size());
            bool savedNow = false;
            if (target.at != file) {
                fs::remove(file);
                fs::create_symlink(target.at.filename(), file);
                writeFile(target.at, "{broken");
                EXPECT_EQ(loadThenSave(savedNow),
                          target.said + " is kept as " + target.said + ".broken; the save takes its place\n");
                ASSERT_TRUE(savedNow);
                EXPECT_EQ(readFile(keptName(target.at, 0)), "{broken");
                taken = 1;
            }
            for (int n = taken; n < 1000; ++n) writeFile(keptName(target.at, n), "");
            writeFile(target.at, "{broken");
            const std::size_t entries = entriesIn("save");
            EXPECT_EQ(loadThenSave(savedNow),
                      "Could not keep " + target.said + " aside (every name up to " +
                          target.said.substr(std::string("save/").size()) + ".broken.999 is taken); " + file.string() +
                          " is not saved\n");
            EXPECT_FALSE(savedNow);
            EXPECT_EQ(readFile(target.at), "{broken");
            EXPECT_EQ(entriesIn("save"), entries);  // nor is a temporary file left
            for (int n = 0; n < 1000; ++n) fs::remove(keptName(target.at, n));
        }
        fs::remove(targets[1].at);

        for (const char* quiet : {static_cast<const char*>(nullptr), "{}", saved.c_str()}) {
            SCOPED_TRACE(quiet ? quiet : "(no file)");
            fs::remove(file);
            if (quiet) writeFile(file, quiet);
            testing::internal::CaptureStderr();
            kind.load();
            ASSERT_TRUE(kind.save());
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_FALSE(fs::exists(keptName(file, 0)));
        }
        // A file that took something after a NUL since it was read is kept
        // all the same: the save looks at what is there now.
        const std::string grown = saved + std::string("\0notes", 6);
        writeFile(file, grown);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(kind.save());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  file.string() + " is kept as " + keptName(file, 0).string() + "; the save takes its place\n");
        EXPECT_EQ(readFile(keptName(file, 0)), grown);
        fs::remove(keptName(file, 0));
    }
}

// A save whose new text cannot be written (a full disk; here a file size
// limit, which fails the same write) changes nothing: the broken file stays
// where it was, and so does the copy kept by an earlier save.
TEST(StoreFiles, ASaveThatCannotBeWrittenChangesNothing) {
    for (const SavedKind& kind : savedKinds()) {
        SCOPED_TRACE(kind.file);
        const fs::path file = kind.file;
        writeFile(keptName(file, 0), "kept by an earlier save");
        writeFile(file, "{broken");
        testing::internal::CaptureStderr();
        kind.load();
        testing::internal::GetCapturedStderr();
        const std::size_t entries = entriesIn("save");
        {
            rlimit saved{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 4;
            // Standard error into a pipe meanwhile: a captured one is a file,
            // held to the limit too.
            int lines[2];
            ASSERT_EQ(::pipe(lines), 0);
            const int err2 = ::dup(2);
            ::dup2(lines[1], 2);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            const bool ok = kind.save();
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
            ::dup2(err2, 2);
            ::close(err2);
            ::close(lines[1]);
            std::string err;
            char buffer[512];
            for (ssize_t n; (n = ::read(lines[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
            ::close(lines[0]);
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, "Could not write " + file.string() + ": File too large\n");
        }
        EXPECT_EQ(readFile(file), "{broken");
        EXPECT_EQ(readFile(keptName(file, 0)), "kept by an earlier save");
        EXPECT_EQ(entriesIn("save"), entries);
        // With room again, the save keeps the broken file under the next name.
        ASSERT_TRUE(kind.save());
        EXPECT_EQ(readFile(keptName(file, 1)), "{broken");
        EXPECT_EQ(readFile(keptName(file, 0)), "kept by an earlier save");
        fs::remove(keptName(file, 0));
        fs::remove(keptName(file, 1));
    }
}

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t thisArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t thisArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t thisArch = 0;
#endif

// The name that a failing rename, when one is set, first gives a new file
// of someone else's; and the error that rename then reports.
const char* takenName = nullptr;
int trappedRenameError = 0;

// A signal handler's work, so only calls safe there: the name is taken by
// a new file ("taken"), and the rename's result becomes the error.
void takeTheNameAndFail(int, siginfo_t*, void* context) {
    const int savedErrno = errno;
    ::unlink(takenName);
    const int fd = ::open(takenName, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, "taken", 5);
        ::close(fd);
    }
    errno = savedErrno;
    auto* machine = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    machine->uc_mcontext.gregs[REG_RAX] = -trappedRenameError;
#elif defined(__aarch64__)
    machine->uc_mcontext.regs[0] = static_cast<unsigned long long>(-trappedRenameError);
#endif
}

// Makes this process's link and linkat fail with `linkError` (0: they
// work), and its rename and renameat with `renameError` (0: they work);
// with `takeTheName`, a failing rename first puts a new file at the name
// `takenName`. renameat2, which keeps a file aside by moving it and moves
// it back, works, and so does every other call (the sanitizers' own among
// them). False when the filter cannot be installed.
bool failLinksAndRenames(int linkError, int renameError, bool takeTheName = false) {
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, thisArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    const auto fail = [&program](long call, int error, bool trap) {
        if (error == 0) return;
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        const std::uint32_t answer =
            trap ? SECCOMP_RET_TRAP : SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
        program.push_back(BPF_STMT(BPF_RET | BPF_K, answer));
    };
#ifdef SYS_link
    fail(SYS_link, linkError, false);
#endif
    fail(SYS_linkat, linkError, false);
#ifdef SYS_rename
    fail(SYS_rename, renameError, takeTheName);
#endif
#ifdef SYS_renameat
    fail(SYS_renameat, renameError, takeTheName);
#endif
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    if (takeTheName) {
        trappedRenameError = renameError;
        struct sigaction action {};
        action.sa_sigaction = takeTheNameAndFail;
        action.sa_flags = SA_SIGINFO;
        if (::sigaction(SIGSYS, &action, nullptr) != 0) return false;
    }
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return thisArch != 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace

// Where no second link can be made (a file system without links, which
// says EPERM or ENOSYS, or a file of another owner), the old file is kept
// aside by moving it; neither that move nor the move back ever replaces a
// file that has the name. Should the new text then not take its name, the
// old file moves back, and a second name made for it is taken away: a
// failed save leaves the name holding what it held, and its one line says
// where the old file is. Each case runs in a child of its own, whose system
// calls fail as the case says.
TEST(StoreFiles, AFailedSaveSaysWhereTheOldFileIsAndNeverReplacesAnother) {
    struct Case {
        const char* name;
        int linkError;        // 0: links work
        int renameError;      // 0: the rename works
        const char* taken;    // the failing rename first puts "taken" there; none: nothing
        const char* earlier;  // what kept.json.broken holds before; none: not there
        bool saved;
        std::vector<std::pair<std::string, std::string>> after;  // the whole folder
        std::string said;
    };
    const std::string keptLine = "moved/kept.json is kept as moved/kept.json.broken; the save takes its place\n";
    const std::string failed = "Could not write moved/kept.json: Input/output error; the old file ";
    const Case cases[] = {
        {"no links, the rename fails", EPERM, EIO, nullptr, nullptr, false, {{"kept.json", "old"}},
         failed + "is back in its place\n"},
        {"links not implemented, the rename fails", ENOSYS, EIO, nullptr, nullptr, false, {{"kept.json", "old"}},
         failed + "is back in its place\n"},
        {"links not implemented, the rename works", ENOSYS, 0, nullptr, nullptr, true,
         {{"kept.json", "new"}, {"kept.json.broken", "old"}}, keptLine},
        {"links work, the rename fails", 0, EIO, nullptr, nullptr, false, {{"kept.json", "old"}},
         failed + "is still in its place\n"},
        {"no links, a copy kept earlier", EPERM, 0, nullptr, "earlier", true,
         {{"kept.json", "new"}, {"kept.json.broken", "earlier"}, {"kept.json.broken.1", "old"}},
         "moved/kept.json is kept as moved/kept.json.broken.1; the save takes its place\n"},
        {"no links, the name taken before the rename fails", EPERM, EIO, "moved/kept.json", nullptr, false,
         {{"kept.json", "taken"}, {"kept.json.broken", "old"}},
         failed + "stays as moved/kept.json.broken (it could not be moved back: File exists)\n"},
        {"links work, the name taken before the rename fails", 0, EIO, "moved/kept.json", nullptr, false,
         {{"kept.json", "taken"}, {"kept.json.broken", "old"}}, failed + "stays as moved/kept.json.broken\n"},
        {"links work, the second name taken before the rename fails", 0, EIO, "moved/kept.json.broken", nullptr,
         false, {{"kept.json", "old"}, {"kept.json.broken", "taken"}}, failed + "is still in its place\n"},
    };
    if (thisArch == 0) GTEST_SKIP() << "no system call filter for this architecture here";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("moved");
        fs::create_directory("moved");
        writeFile("moved/kept.json", "old");
        if (c.earlier) writeFile("moved/kept.json.broken", c.earlier);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int err = ::open("child.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::dup2(err, 2) < 0) ::_exit(126);
            takenName = c.taken;
            if (!failLinksAndRenames(c.linkError, c.renameError, c.taken != nullptr)) ::_exit(77);
            ::_exit(writeFileAtomically("moved/kept.json", "new", /*keepOld=*/true) ? 0 : 1);
        }
        const int status = ChildProcess::wait_exit(child, ChildProcess::Patience);
        if (status == 77) GTEST_SKIP() << "a system call filter cannot be installed here";
        EXPECT_EQ(status, c.saved ? 0 : 1);
        EXPECT_EQ(readFile("child.err"), c.said);
        std::vector<std::pair<std::string, std::string>> after;  // no temporary file left either
        for (const auto& entry : fs::directory_iterator("moved"))
            after.emplace_back(entry.path().filename().string(), readFile(entry.path()));
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, c.after);
    }
    fs::remove_all("moved");
}

// A save writes only regular files: a pipe, a folder or a device where the
// file should be, or a link to one, is refused in one line and left as it is
// (a link to a regular file is written through, above). The line names the
// link's target, whose name may hold any byte, printably.
TEST(StoreFiles, ASaveNeverReplacesAnythingButARegularFile) {
    struct Thing {
        const char* name;
        std::function<bool(const fs::path&)> make;  // false: cannot be made here
        std::function<bool(const fs::path&)> still;
    };
    const Thing things[] = {
        {"a pipe", [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; },
         [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }},
        {"a folder", [](const fs::path& p) { return fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(fs::symlink_status(p)); }},
        // A device of the test's own (the null device's numbers), never the
        // system's: were it replaced, nothing of the machine's would be.
        {"a device", [](const fs::path& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         [](const fs::path& p) { return fs::is_character_file(fs::symlink_status(p)); }},
    };
    struct Place {
        const char* name;
        const char* linkedTo;  // in elsewhere/; none: the file itself
        const char* said;      // the target, as the line names it
    };
    const Place places[] = {
        {"", nullptr, nullptr},
        {", linked", "thing", "save/../elsewhere/thing"},
        {", linked to a name with an escape and a line break", "bad\033[31m\nthing",
         "save/../elsewhere/bad\\x1b[31m\\x0athing"},
    };
    for (const SavedKind& kind : savedKinds()) {
        SCOPED_TRACE(kind.file);
        const fs::path file = kind.file;
        for (const Thing& thing : things) {
            for (const Place& place : places) {
                SCOPED_TRACE(std::string(thing.name) + place.name);
                const bool linked = place.linkedTo != nullptr;
                fs::remove_all(file);
                fs::remove_all("elsewhere");
                fs::create_directory("elsewhere");
                const fs::path target = linked ? "elsewhere" / fs::path(place.linkedTo) : file;
                if (!thing.make(target)) {
                    std::printf("(%s cannot be made here: not tried)\n", thing.name);
                    continue;
                }
                if (linked) fs::create_symlink("../" / target, file);
                testing::internal::CaptureStderr();
                kind.load();
                EXPECT_EQ(testing::internal::GetCapturedStderr(),
                          file.string() + " is not a regular file; using " + kind.instead +
                              ", and a save leaves it as it is\n");
                testing::internal::CaptureStderr();
                EXPECT_FALSE(kind.save());
                EXPECT_EQ(testing::internal::GetCapturedStderr(),
                          "Could not write " + file.string() + ": " + (linked ? place.said : file.string()) +
                              " is not a regular file, and is left as it is\n");
                EXPECT_TRUE(thing.still(target));
                if (linked) {
                    EXPECT_EQ(fs::read_symlink(file), "../" / target);
                }
                EXPECT_EQ(entriesIn("elsewhere"), linked ? 1u : 0u);
            }
        }
        fs::remove_all(file);
        fs::remove_all("elsewhere");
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

// The two plain-text settings hold a line or two: a file over 16 KiB, one
// that cannot be read and anything but a regular file are named in one line
// and not used. With no address service of the player's own, the game asks
// the public one, and says so.
TEST(StoreServers, TheUrlFilesAreReadWithinABound) {
    struct Bad {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Bad bad[] = {
        {"a gigabyte", [](const fs::path& p) { writeFile(p, "http://a/\n"); fs::resize_file(p, 1ull << 30); },
         "longer than 16384 bytes"},
        {"unreadable", [](const fs::path& p) { writeFile(p, "http://a/\n"); fs::permissions(p, fs::perms::none); },
         "Permission denied"},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
    };
    const std::string asking = "asking https://api.ipify.org/ for the public address\n";
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        fs::remove_all("save/serverList");
        fs::remove_all("save/ipEchoServer");
        b.make("save/serverList");
        b.make("save/ipEchoServer");
        WithoutFileOverride asAPlayer;
        g::save.serverList.clear();
        testing::internal::CaptureStderr();
        g::save.loadServerList();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("save/serverList could not be read (") + b.reason + "); no lobby server is known\n");
        EXPECT_TRUE(g::save.serverList.empty());
        testing::internal::CaptureStderr();
        g::save.loadIpEchoUrl();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("save/ipEchoServer could not be read (") + b.reason + "); " + asking);
        EXPECT_EQ(g::save.ipEchoUrl, "https://api.ipify.org/");
    }
    fs::remove_all("save/serverList");
    fs::remove_all("save/ipEchoServer");

    // Up to the bound, the file is read.
    writeFile("save/serverList", "http://a/" + std::string(16384 - 9, ' '));
    g::save.serverList.clear();
    g::save.loadServerList();
    EXPECT_EQ(g::save.getServer(0).substr(0, 9), "http://a/");

    const std::pair<const char*, const char*> quiet[] = {
        {nullptr, "save/ipEchoServer is missing; "}, {"", "save/ipEchoServer names no URL; "},
        {"  \r\n", "save/ipEchoServer names no URL; "}, {"http://b/\n", nullptr}};
    for (const auto& [text, line] : quiet) {
        SCOPED_TRACE(text ? text : "(no file)");
        fs::remove("save/ipEchoServer");
        if (text) writeFile("save/ipEchoServer", text);
        testing::internal::CaptureStderr();
        g::save.loadIpEchoUrl();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line ? line + asking : "");
        EXPECT_EQ(g::save.ipEchoUrl, line ? "https://api.ipify.org/" : "http://b/");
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

    // At start-up in a game's folder: the setting is read, the refused
    // connection fails at once.
    fs::create_directories("data");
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
