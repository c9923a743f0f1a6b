// The real program where it cannot start: no display, or no data set in the
// folder it runs from. It says so in one line and ends with status 1, before
// any window or SFML message.
#include "engine/printable.h"
#include "support/child_process.h"
#include "support/store_fixtures.h"
#include "support/store_http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A display number no X server of this machine answers to.
std::string absentDisplay() {
    int n = 900;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        ++n;
    return ":" + std::to_string(n);
}

TEST(ProgramStart, WithoutADisplayOrADataSetItSaysWhatIsMissing) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        fs::path folder;  // where it runs
        bool dataFolder;
        std::vector<std::string> said;  // parts of the one line
    };
    const std::string absent = absentDisplay();
    const fs::path here = fs::current_path();
    // Named with an escape sequence and a line break, which the line must
    // not pass on to the terminal.
    const fs::path odd = "no-data\033[31m\nhere";
    const std::string oddSaid = printable(here.string()) + "/no-data\\x1b[31m\\x0ahere";
    const Case cases[] = {
        {"no DISPLAY", {"/usr/bin/env", "-u", "DISPLAY", VH_GAME}, "with-data", true,
         {"needs a display", "DISPLAY is not set"}},
        {"a DISPLAY that does not open",
         {"/usr/bin/env", "DISPLAY=" + absent, VH_GAME},
         "with-data",
         true,
         {"needs a display", "\"" + absent + "\""}},
        {"no data folder",
         {VH_GAME},
         odd,
         false,
         {"no data folder at " + oddSaid + "/data; build it with scripts/make_data.sh " + oddSaid + "\n"}},
    };
    // Without a data set the program must stop before it asks for its
    // address: its address service takes every connection and never
    // answers, and counts them.
    ClosedLoopbackPort silent(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path& folder = c.folder;
        fs::create_directories(folder / "save");
        if (c.dataFolder) {
            fs::create_directories(folder / "data");
            // No test asks a service on the network for its address.
            fs::copy_file("save/ipEchoServer", folder / "save" / "ipEchoServer", fs::copy_options::overwrite_existing);
        } else {
            StoreFixtures::writeFile(folder / "save" / "ipEchoServer", silent.url() + "\n");
        }
        const pid_t pid = ChildProcess::spawn(c.command, (folder / "err.txt").string(), nullptr, folder.string(), {},
                                              (folder / "out.txt").string());
        ASSERT_GT(pid, 0);
        EXPECT_EQ(ChildProcess::wait_exit(pid, 120), 1);
        const std::string err = StoreFixtures::readFile(folder / "err.txt");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(!err.empty() && err.back() == '\n') << err;
        EXPECT_EQ(err.find('\033'), std::string::npos) << err;
        for (const std::string& part : c.said) EXPECT_NE(err.find(part), std::string::npos) << part << " in " << err;
        EXPECT_EQ(StoreFixtures::readFile(folder / "out.txt"), "");
        if (!c.dataFolder) EXPECT_EQ(silent.connections(), 0) << "the program asked for its address before it stopped";
    }
}

}  // namespace
