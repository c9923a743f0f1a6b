// The data set script as a player meets it: run into a folder that already
// holds saved characters and settings, it builds data/ and keeps those files.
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

    // A second run over a finished folder changes no save either.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readAll("make_data.log");
    EXPECT_EQ(readAll(run / "save" / "player0.json"), "{\"moves\":[\"mine\"]}");
}

TEST(MakeDataTest, RefusesAMissingFolderArgument) {
    const std::string cmd = "bash '" + std::string(VH_SOURCE_DIR) + "/scripts/make_data.sh' > usage.log 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_NE(readAll("usage.log").find("usage"), std::string::npos);
}

}  // namespace
