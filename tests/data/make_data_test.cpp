// The data set script as a player meets it: run into a folder that already
// holds saved characters and settings, it builds data/ and keeps those files.
#include "support/data_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(MakeDataTest, BuildsTheDataSetAndKeepsExistingSaves) {
    const fs::path run = fs::absolute("run");
    fs::create_directories(run / "save");
    std::ofstream(run / "save" / "player0.json") << "{\"moves\":[\"mine\"]}";
    std::ofstream(run / "save" / "video.json") << "{\"width\":800}";
    std::ofstream(run / "save" / "serverList") << "http://203.0.113.7:8080/\r\nhttp://other/\n";
    fs::create_directories(run / "data" / "moves");
    std::ofstream(run / "data" / "moves" / "Stale.json") << "{}";

    const std::string cmd = "bash '" + std::string(VH_SOURCE_DIR) + "/scripts/make_data.sh' '" + run.string() +
                            "' > make_data.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readAll("make_data.log");

    EXPECT_EQ(readAll(run / "save" / "player0.json"), "{\"moves\":[\"mine\"]}");
    EXPECT_EQ(readAll(run / "save" / "video.json"), "{\"width\":800}");
    EXPECT_TRUE(fs::exists(run / "save" / "player1.json"));
    EXPECT_FALSE(fs::exists(run / "data" / "moves" / "Stale.json")) << "data/ is made anew";
    // The fonts go out with their licences.
    for (const char* f : {"data/moves/Stand.json", "data/fonts/Anton-Regular.otf", "data/fonts/fight.ttf",
                          "data/licences/Anton-Regular.BebasNeue-copyright.txt",
                          "data/licences/fight.DejaVuSansCondensed-copyright.txt", "data/shaders/outline.fs",
                          "data/clothing/skin/head.png", "data/sounds/round_1.wav", "data/musics/Metalmania.ogg"})
        EXPECT_TRUE(fs::exists(run / f)) << f;
    EXPECT_FALSE(fs::exists(run / "data.new"));
    // The public address is asked of the lobby server the player's list names.
    EXPECT_EQ(readAll(run / "save" / "ipEchoServer"), "http://203.0.113.7:8080/\n");

    // A second run over a finished folder changes no save either.
    std::ofstream(run / "save" / "ipEchoServer") << "http://mine/\n";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readAll("make_data.log");
    EXPECT_EQ(readAll(run / "save" / "player0.json"), "{\"moves\":[\"mine\"]}");
    EXPECT_EQ(readAll(run / "save" / "ipEchoServer"), "http://mine/\n");
}

// The data set the build made: a start asks its lobby server, on the same
// machine, for the public address, and no service elsewhere.
TEST(MakeDataTest, TheDefaultSetAsksItsOwnLobbyServerForTheAddress) {
    const fs::path save = fs::path(DataSet::root()) / "save";
    const std::string lobby = readAll(save / "serverList");
    ASSERT_FALSE(lobby.empty()) << save;
    EXPECT_EQ(readAll(save / "ipEchoServer"), lobby.substr(0, lobby.find('\n') + 1));
}

TEST(MakeDataTest, RefusesAMissingFolderArgument) {
    const std::string cmd = "bash '" + std::string(VH_SOURCE_DIR) + "/scripts/make_data.sh' > usage.log 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_NE(readAll("usage.log").find("usage"), std::string::npos);
}

}  // namespace
