// The real online match, each player a process of its own running the
// program's start, frame and callbacks headless against the global match
// with scripted inputs, the players talking through the relay on loopback.
#include "net_harness.h"
#include "platform/ggpo/ggponet.h"

#include <gtest/gtest.h>

namespace {

using nettest::PlayerRun;

// 60 ms one way with 20 ms of jitter, 5 % loss, 1 % duplicates, some
// reordering and some damaged copies.
const std::vector<std::string> kBadNetwork = {"--all", "60,20,0.05,0.01,0.03,0.02"};

std::string trace(const PlayerRun& r, int player) {
    return "player " + std::to_string(player) + " exit " + std::to_string(r.exitCode) + "\n" +
           r.out.substr(0, 800) + r.err.substr(0, 800) + r.file.substr(0, 400);
}

void expectOneMatchPlayed(const PlayerRun& r, int m, int frames) {
    ASSERT_EQ(r.matches.count(m), 1u);
    const nettest::MatchOutput& out = r.matches.at(m);
    EXPECT_EQ(out.get("frames"), frames);
    EXPECT_GE(out.get("confirmed"), frames - 2);
    EXPECT_GT(out.get("rollbacks"), 0);
    EXPECT_LE(out.get("maxdepth"), GGPO_MAX_PREDICTION_FRAMES);
    EXPECT_EQ(out.get("desyncs"), 0);
    EXPECT_GE(out.states.size(), std::size_t(frames - 10));
}

// Two players, two matches in the same processes: the second with other
// characters, on a new session.
TEST(NetMatch, TwoPlayersPlayTwoMatchesOverABadNetworkAndAgreeOnEveryConfirmedFrame) {
    ggpotest::RelayProcess relay;
    std::vector<std::string> opts = kBadNetwork;
    opts.insert(opts.end(), {"--seed", "31"});
    ASSERT_TRUE(relay.start(2, opts));
    auto runs = nettest::runPlayers(relay, 2,
                                    {"--frames", "2400", "--fps", "120", "--seed", "31", "--characters", "0,1",
                                     "--then-characters", "2,3", "--then-frames", "900", "--max-seconds", "120"});
    for (int i = 0; i < 2; ++i) {
        const PlayerRun& r = runs[std::size_t(i)];
        SCOPED_TRACE(trace(r, i + 1));
        EXPECT_EQ(r.exitCode, 0);
        expectOneMatchPlayed(r, 1, 2400);
        expectOneMatchPlayed(r, 2, 900);
        EXPECT_EQ(r.lines("GGPO Running\n"), 2);
        EXPECT_EQ(r.lines("GGPO Disconnected from Peer\n"), 0);
        EXPECT_EQ(r.lines("GGPO: the match differs"), 0);
    }
    ASSERT_TRUE(runs[0].matches.count(2) && runs[1].matches.count(2));
    EXPECT_EQ(nettest::mismatches(runs[0], runs[1], 1), 0);
    EXPECT_EQ(nettest::mismatches(runs[0], runs[1], 2), 0);
    // Another pair of characters: another match.
    EXPECT_NE(runs[0].matches.at(1).states.at(600), runs[0].matches.at(2).states.at(600));
}

TEST(NetMatch, FourPlayersOverABadNetworkAgreeOnEveryConfirmedFrame) {
    ggpotest::RelayProcess relay;
    std::vector<std::string> opts = kBadNetwork;
    opts.insert(opts.end(), {"--seed", "32"});
    ASSERT_TRUE(relay.start(4, opts));
    auto runs = nettest::runPlayers(relay, 4,
                                    {"--frames", "1500", "--fps", "120", "--seed", "32", "--characters", "0,1,2,3",
                                     "--max-seconds", "120"});
    for (int i = 0; i < 4; ++i) {
        const PlayerRun& r = runs[std::size_t(i)];
        SCOPED_TRACE(trace(r, i + 1));
        EXPECT_EQ(r.exitCode, 0);
        expectOneMatchPlayed(r, 1, 1500);
        EXPECT_EQ(r.lines("GGPO Running\n"), 1);
        EXPECT_EQ(r.lines("GGPO Disconnected from Peer\n"), 0);
    }
    for (int i = 1; i < 4; ++i) {
        ASSERT_TRUE(runs[0].matches.count(1) && runs[std::size_t(i)].matches.count(1));
        EXPECT_EQ(nettest::mismatches(runs[0], runs[std::size_t(i)], 1), 0) << "player " << i + 1;
    }
}

// A blackout of 1.5 s is an interruption that ends; one of 3.5 s, later in
// the same match, is a lost player.
TEST(NetMatch, BlackoutsInterruptAndResumeOrDisconnect) {
    ggpotest::RelayProcess relay;
    ASSERT_TRUE(relay.start(2, {"--seed", "33", "--all", "20,5", "--epoch", "all", "--blackout", "1,3000,1500",
                                "--blackout", "1,8000,3500"}));
    auto runs = nettest::runPlayers(relay, 2, {"--frames", "960", "--seed", "33", "--max-seconds", "90"});
    for (int i = 0; i < 2; ++i) {
        const PlayerRun& r = runs[std::size_t(i)];
        SCOPED_TRACE(trace(r, i + 1));
        EXPECT_EQ(r.exitCode, 0);
        std::vector<std::string> seen;
        for (const std::string& e : r.events())
            if (e == "GGPO Connection Interupted" || e == "GGPO Connection Resumed" ||
                e == "GGPO Disconnected from Peer")
                seen.push_back(e);
        EXPECT_EQ(seen, (std::vector<std::string>{"GGPO Connection Interupted", "GGPO Connection Resumed",
                                                  "GGPO Connection Interupted", "GGPO Disconnected from Peer"}));
    }
    // Up to the lost player they played one match.
    ASSERT_TRUE(runs[0].matches.count(1) && runs[1].matches.count(1));
    EXPECT_EQ(nettest::mismatches(runs[0], runs[1], 1, 300), 0);
}

// One player's data set differs in one move file: the matches part ways,
// and each player is told so once.
TEST(NetMatch, ADifferentDataSetIsReportedAsADesyncOnce) {
    ggpotest::RelayProcess relay;
    ASSERT_TRUE(relay.start(2, {"--seed", "34", "--all", "20,5"}));
    nettest::Players setup;
    setup.changedMove[1] = "Jab";
    auto runs = nettest::runPlayers(relay, 2, {"--frames", "900", "--fps", "120", "--seed", "34"}, setup);
    for (int i = 0; i < 2; ++i) {
        const PlayerRun& r = runs[std::size_t(i)];
        SCOPED_TRACE(trace(r, i + 1));
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_EQ(r.matches.count(1), 1u);
        EXPECT_GT(r.matches.at(1).get("desyncs"), 1) << "frame after frame";
        EXPECT_EQ(r.lines("GGPO: the match differs from player "), 1);
    }
    EXPECT_GT(nettest::mismatches(runs[0], runs[1], 1), 0);
}

}  // namespace
