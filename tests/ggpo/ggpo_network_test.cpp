// Whole sessions: each player a separate process running the test game, the
// players talking through the seeded relay on loopback.
#include "ggpo_harness.h"
#include "platform/ggpo/ggponet.h"
#include "platform/sockpp/sockpp.h"

#include <gtest/gtest.h>

namespace {

using ggpotest::PeerResult;
using ggpotest::RelayProcess;

// 60 ms one way with 20 ms of jitter, 5 % loss, 1 % duplicates, some
// reordering and some damaged copies.
const std::vector<std::string> kBadNetwork = {"--all", "60,20,0.05,0.01,0.03,0.02"};

void expect_sound(const PeerResult& r, int player, int frames) {
    SCOPED_TRACE("player " + std::to_string(player) + "\n" + r.text.substr(0, 600) + ggpotest::log_of(player));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.get("frames"), frames);
    EXPECT_GE(r.get("confirmed"), frames - 2);
    EXPECT_LE(r.get("maxahead"), GGPO_MAX_PREDICTION_FRAMES);
    EXPECT_EQ(r.get("over_window"), 0);
    EXPECT_EQ(r.get("desyncs"), 0);
    EXPECT_EQ(r.get("leaks"), 0);  // every snapshot went back to the free callback
    EXPECT_EQ(r.count(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER), 0);
    EXPECT_EQ(r.count(GGPO_EVENTCODE_RUNNING), 1);
}

void session_over_bad_network(int players, int frames, uint64_t seed) {
    RelayProcess relay;
    std::vector<std::string> opts = kBadNetwork;
    opts.insert(opts.end(), {"--seed", std::to_string(seed)});
    ASSERT_TRUE(relay.start(players, opts));
    auto results = ggpotest::run_peers(relay, players, frames, {"--seed", std::to_string(seed)});
    int rollbacks = 0, depth = 0;
    for (int i = 0; i < players; ++i) {
        expect_sound(results[size_t(i)], i + 1, frames);
        rollbacks += int(results[size_t(i)].get("rollbacks"));
        depth = std::max(depth, int(results[size_t(i)].get("maxdepth")));
        EXPECT_GT(results[size_t(i)].get("ignored"), 0) << "the damaged copies were dropped";
    }
    for (int i = 1; i < players; ++i) {
        ASSERT_GE(results[size_t(i)].states.size(), size_t(frames - 2));
        EXPECT_EQ(ggpotest::mismatches(results[0], results[size_t(i)]), 0) << "player " << i + 1;
    }
    EXPECT_GT(rollbacks, 20);
    EXPECT_GE(depth, 3) << "rollbacks of several frames";
}

TEST(GgpoNetwork, TwoPeersOverABadNetworkAgreeOnEveryConfirmedFrame) { session_over_bad_network(2, 2000, 21); }

TEST(GgpoNetwork, FourPeersOverABadNetworkAgreeOnEveryConfirmedFrame) { session_over_bad_network(4, 1200, 22); }

TEST(GgpoNetwork, ShortBlackoutInterruptsThenResumes) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start(2, {"--seed", "3", "--all", "20,5,0.02", "--blackout", "1,4000,1500"}));
    auto r = ggpotest::run_peers(relay, 2, 700, {"--seed", "3"});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(r[size_t(i)].text.substr(0, 600));
        EXPECT_EQ(r[size_t(i)].exit_code, 0);
        EXPECT_EQ(r[size_t(i)].get("frames"), 700);
        int interrupted = r[size_t(i)].first(GGPO_EVENTCODE_CONNECTION_INTERRUPTED);
        int resumed = r[size_t(i)].first(GGPO_EVENTCODE_CONNECTION_RESUMED);
        EXPECT_GE(interrupted, 0);
        EXPECT_GT(resumed, interrupted);
        EXPECT_EQ(r[size_t(i)].count(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER), 0);
        EXPECT_EQ(r[size_t(i)].get("leaks"), 0);
    }
    ASSERT_GE(r[1].states.size(), size_t(698));
    EXPECT_EQ(ggpotest::mismatches(r[0], r[1]), 0);
}

// Player 3 of four is cut off for longer than the timeout: the three others
// drop it at one agreed frame and go on, still agreeing frame by frame, the
// disconnect flags included.
TEST(GgpoNetwork, LongBlackoutDisconnectsAndTheOthersGoOnInAgreement) {
    RelayProcess relay;
    // Player 1 stops hearing player 3 a little before the others do, so the
    // survivors hold different last inputs of player 3 when they lose him.
    ASSERT_TRUE(relay.start(4, {"--seed", "4", "--all", "30,10,0.03,0.01", "--blackout", "2,4000,3500", "--cut",
                                "2,0,3800,3700"}));
    // The disconnect flags the game is given are part of its state here: they
    // must be the same on every peer for the same frame.
    auto r = ggpotest::run_peers(relay, 4, 800, {"--seed", "4", "--flags-in-state", "1"});
    for (int i : {0, 1, 3}) {
        const PeerResult& p = r[size_t(i)];
        SCOPED_TRACE("player " + std::to_string(i + 1) + "\n" + p.text.substr(0, 600));
        EXPECT_EQ(p.exit_code, 0);
        EXPECT_EQ(p.get("frames"), 800);
        EXPECT_GE(p.get("confirmed"), 798);
        EXPECT_GE(p.first(GGPO_EVENTCODE_CONNECTION_INTERRUPTED), 0);
        int gone = p.first(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER);
        ASSERT_GE(gone, 0);
        EXPECT_EQ(p.events[size_t(gone)].second, 3);
        EXPECT_EQ(p.count(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER), 1);
        EXPECT_EQ(p.get("leaks"), 0);
    }
    EXPECT_EQ(ggpotest::mismatches(r[0], r[1]), 0);
    EXPECT_EQ(ggpotest::mismatches(r[0], r[3]), 0);
    EXPECT_GE(r[0].states.size(), size_t(798));
    // The player cut off lost everyone and went on alone.
    EXPECT_EQ(r[2].count(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER), 3);
    EXPECT_EQ(r[2].get("frames"), 800);
}

TEST(GgpoNetwork, TwoPeerBlackoutBeyondTheTimeoutLeavesEachSurvivorRunning) {
    RelayProcess relay;
    // Counted from when both are heard of, so a slow start-up does not move
    // the blackout into the handshake.
    ASSERT_TRUE(relay.start(2, {"--seed", "5", "--all", "20,5", "--epoch", "all", "--blackout", "1,3000,3500"}));
    auto r = ggpotest::run_peers(relay, 2, 600, {"--seed", "5"});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(r[size_t(i)].text.substr(0, 600));
        EXPECT_EQ(r[size_t(i)].exit_code, 0);
        EXPECT_EQ(r[size_t(i)].get("frames"), 600);
        int interrupted = r[size_t(i)].first(GGPO_EVENTCODE_CONNECTION_INTERRUPTED);
        int gone = r[size_t(i)].first(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER);
        EXPECT_GE(interrupted, 0);
        EXPECT_GT(gone, interrupted);
        EXPECT_EQ(r[size_t(i)].count(GGPO_EVENTCODE_CONNECTION_RESUMED), 0);
    }
    // Each drops the other at the last input it had of it, with nobody left
    // to agree a frame with, and confirms the frames after it on the other's
    // zero input: the two agree on every frame both confirmed before either
    // drop, wherever in the match the blackout fell.
    int both = int(std::min(r[0].get("confirmed_at_drop"), r[1].get("confirmed_at_drop")));
    ASSERT_GE(both, 0) << "a frame confirmed before the drop";
    ASSERT_GT(std::min(r[0].states.size(), r[1].states.size()), size_t(both));
    EXPECT_EQ(ggpotest::mismatches(r[0], r[1], both + 1), 0) << "frames 0.." << both;
}

// A player that never synchronised is never dropped into a running match:
// the handshake fails after its own limit and the match never starts.
TEST(GgpoNetwork, PeerThatNeverAnswersTheHandshakeEndsDisconnectedWithoutAMatch) {
    // A port that is open but never answers.
    sockpp::datagram_socket silent = sockpp::datagram_socket::create();
    ASSERT_TRUE(silent.bind(sockpp::inet_address::create("127.0.0.1", 0)));
    std::string addr = "2=127.0.0.1:" + std::to_string(silent.address().port());
    pid_t pid = ggpotest::spawn({GGPO_TEST_PEER, "--players", "2", "--me", "1", "--remote", addr, "--frames", "120",
                                 "--handshake-timeout", "1500", "--linger", "0", "--fps", "120", "--out",
                                 "peer1.txt"},
                                "peer1.log");
    PeerResult r;
    r.exit_code = ggpotest::wait_exit(pid, 60);
    ASSERT_TRUE(r.read("peer1.txt")) << ggpotest::log_of(1);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.count(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER), 1);
    EXPECT_EQ(r.count(GGPO_EVENTCODE_RUNNING), 0);
    EXPECT_EQ(r.count(GGPO_EVENTCODE_SYNCHRONIZED_WITH_PEER), 0);
    EXPECT_EQ(r.get("frames"), 0);
    EXPECT_EQ(r.get("steps"), 0);
}

// Player 1's datagrams never reach player 2, while player 2's reach player 1:
// neither handshake can finish, and neither side waits for ever.
TEST(GgpoNetwork, OneWayPathEndsTheHandshakeAfterItsLimit) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start(2, {"--seed", "9", "--link", "0,1,0,0,1.0"}));
    auto r = ggpotest::run_peers(relay, 2, 60,
                                 {"--handshake-timeout", "1500", "--linger", "0", "--fps", "120"});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(r[size_t(i)].text.substr(0, 400));
        EXPECT_EQ(r[size_t(i)].exit_code, 0);
        EXPECT_EQ(r[size_t(i)].count(GGPO_EVENTCODE_SYNCHRONIZED_WITH_PEER), 0);
        EXPECT_EQ(r[size_t(i)].count(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER), 1);
        EXPECT_EQ(r[size_t(i)].count(GGPO_EVENTCODE_RUNNING), 0);
        EXPECT_EQ(r[size_t(i)].get("frames"), 0);
    }
}

// Two peers whose handshake is hindered still play one match together:
// - they reach the match seconds apart (each client starts when its own
//   lobby screen sees the room full), longer than the disconnect timeout;
// - someone who can send from player 1's address gets a sync request with a
//   made-up nonce to player 2 before player 1's own first datagram.
TEST(GgpoNetwork, HinderedHandshakesStillEndInOneMatch) {
    struct Case {
        const char* what;
        std::vector<std::string> relay;
        int late_peer;
        const char* delay;
        const char* forged;  // what the relay says it did
    } cases[] = {
        {"started 4.5 s apart", {"--seed", "10", "--all", "20,5"}, 1, "4500", "forged 0,"},
        {"forged request first", {"--seed", "11", "--all", "20,5", "--forge", "0,1"}, 0, "1000", "forged 1,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RelayProcess relay;
        ASSERT_TRUE(relay.start(2, c.relay));
        std::vector<ggpotest::PeerOptions> per_peer(2);
        per_peer[size_t(c.late_peer)].extra = {"--start-delay", c.delay};
        auto r = ggpotest::run_peers(relay, 2, 300, {"--seed", "10", "--fps", "120"}, per_peer);
        relay.stop();
        std::string log = ggpotest::read_file("relay.log");
        EXPECT_NE(log.find(c.forged), std::string::npos) << log;
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(r[size_t(i)].text.substr(0, 600));
            EXPECT_EQ(r[size_t(i)].exit_code, 0);
            EXPECT_EQ(r[size_t(i)].count(GGPO_EVENTCODE_SYNCHRONIZED_WITH_PEER), 1);
            EXPECT_EQ(r[size_t(i)].count(GGPO_EVENTCODE_RUNNING), 1);
            EXPECT_EQ(r[size_t(i)].count(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER), 0);
            EXPECT_EQ(r[size_t(i)].get("frames"), 300);
        }
        ASSERT_GE(r[1].states.size(), size_t(298));
        EXPECT_EQ(ggpotest::mismatches(r[0], r[1]), 0);
    }
}

// Player 2 is cut off for good, and from then on someone sends player 1 the
// datagrams player 2 sent earlier (its stale challenges and inputs player 1
// already has): nothing new arrives, so player 1 is told of the interruption,
// drops player 2 at the timeout and plays on alone.
TEST(GgpoNetwork, ReplayedOldDatagramsDoNotKeepALostPeerAlive) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start(2, {"--seed", "12", "--all", "20,5", "--epoch", "all", "--replay", "1,2500,1000000"}));
    auto r = ggpotest::run_peers(relay, 2, 720, {"--seed", "12", "--max-seconds", "40"});
    relay.stop();
    std::string log = ggpotest::read_file("relay.log");
    EXPECT_EQ(log.find("replayed 0"), std::string::npos) << log;
    const PeerResult& p = r[0];
    SCOPED_TRACE(p.text.substr(0, 600));
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_EQ(p.get("frames"), 720);
    int interrupted = p.first(GGPO_EVENTCODE_CONNECTION_INTERRUPTED);
    int gone = p.first(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER);
    EXPECT_GE(interrupted, 0);
    ASSERT_GE(gone, 0);
    EXPECT_GT(gone, interrupted);
    EXPECT_EQ(p.events[size_t(gone)].second, 2);
    EXPECT_EQ(p.get("leaks"), 0);
}

TEST(GgpoNetwork, SlowedPeerMakesTheOtherSideWait) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start(2, {"--seed", "6", "--all", "30,5"}));
    std::vector<ggpotest::PeerOptions> per_peer(2);
    per_peer[1].extra = {"--slow-fps", "40", "--slow-from", "120"};
    auto r = ggpotest::run_peers(relay, 2, 900, {"--seed", "6"}, per_peer);
    EXPECT_EQ(r[0].exit_code, 0);
    EXPECT_EQ(r[1].exit_code, 0);
    EXPECT_GE(r[0].count(GGPO_EVENTCODE_TIMESYNC), 1) << r[0].text.substr(0, 600);
    EXPECT_GT(r[0].count(GGPO_EVENTCODE_TIMESYNC), r[1].count(GGPO_EVENTCODE_TIMESYNC));
    for (auto& e : r[0].events)
        if (e.first == GGPO_EVENTCODE_TIMESYNC) {
            EXPECT_GE(e.second, 1);
            EXPECT_LE(e.second, 9) << "a pause stays under about 150 ms";
        }
    EXPECT_EQ(ggpotest::mismatches(r[0], r[1]), 0);
}

TEST(GgpoNetwork, ChecksumExchangeReportsADesync) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start(2, {"--seed", "8"}));
    std::vector<ggpotest::PeerOptions> per_peer(2);
    per_peer[1].extra = {"--desync-at", "150"};
    auto r = ggpotest::run_peers(relay, 2, 300, {"--fps", "120"}, per_peer);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r[size_t(i)].exit_code, 0);
        EXPECT_GE(r[size_t(i)].get("desyncs"), 1) << r[size_t(i)].text.substr(0, 600);
        int at = r[size_t(i)].first(GGPO_EVENTCODE_DESYNC);
        ASSERT_GE(at, 0);
        EXPECT_GE(r[size_t(i)].events[size_t(at)].second, 151);  // the first state that differs
        EXPECT_LT(r[size_t(i)].events[size_t(at)].second, 200);
    }
}

}  // namespace
