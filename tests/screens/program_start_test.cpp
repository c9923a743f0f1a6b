// The real program where it cannot start: no display, or no data set in the
// folder it runs from. It says so in one line and ends with status 1, before
// any window or SFML message.
#include "support/child_process.h"
#include "support/store_fixtures.h"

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
        bool dataFolder;
        std::vector<std::string> said;  // parts of the one line
    };
    const std::string absent = absentDisplay();
    const fs::path here = fs::current_path();
    const Case cases[] = {
        {"no DISPLAY", {"/usr/bin/env", "-u", "DISPLAY", VH_GAME}, true, {"needs a display", "DISPLAY is not set"}},
        {"a DISPLAY that does not open",
         {"/usr/bin/env", "DISPLAY=" + absent, VH_GAME},
         true,
         {"needs a display", "\"" + absent + "\""}},
        {"no data folder",
         {VH_GAME},
         false,
         {(here / "no-data" / "data").string(), "scripts/make_data.sh " + (here / "no-data").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = c.dataFolder ? "with-data" : "no-data";
        fs::create_directories(folder / "save");
        // No test asks a service on the network for its address.
        fs::copy_file("save/ipEchoServer", folder / "save" / "ipEchoServer", fs::copy_options::overwrite_existing);
        if (c.dataFolder) fs::create_directories(folder / "data");
        const pid_t pid = ChildProcess::spawn(c.command, (folder / "err.txt").string(), nullptr, folder.string(), {},
                                              (folder / "out.txt").string());
        ASSERT_GT(pid, 0);
        EXPECT_EQ(ChildProcess::wait_exit(pid, 120), 1);
        const std::string err = StoreFixtures::readFile(folder / "err.txt");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(!err.empty() && err.back() == '\n') << err;
        for (const std::string& part : c.said) EXPECT_NE(err.find(part), std::string::npos) << part << " in " << err;
        EXPECT_EQ(StoreFixtures::readFile(folder / "out.txt"), "");
    }
}

}  // namespace
