// The C interface and the session rules, in one process: argument checks,
// the sync-test session, and two sessions on loopback driven in turn, which
// makes the prediction window and the rollback exact.
#include "platform/ggpo/ggponet.h"
#include "platform/ggpo/protocol.h"
#include "platform/ggpo/session_memory.h"
#include "platform/sockpp/sockpp.h"
#include "support/child_process.h"
#include "tests/ggpo/tools/hand_peer.h"
#include "tests/ggpo/tools/test_game.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using ggpotest::HandPeer;
using ggpotest::TestPeer;

namespace {

GGPOPlayer local_player(int num) {
    GGPOPlayer p{};
    p.size = sizeof p;
    p.type = GGPO_PLAYERTYPE_LOCAL;
    p.player_num = num;
    return p;
}

GGPOPlayer remote_player(int num, const char* ip, int port) {
    GGPOPlayer p{};
    p.size = sizeof p;
    p.type = GGPO_PLAYERTYPE_REMOTE;
    p.player_num = num;
    std::snprintf(p.u.remote.ip_address, sizeof p.u.remote.ip_address, "%s", ip);
    p.u.remote.port = uint16_t(port);
    return p;
}

int free_port() {
    sockpp::datagram_socket s = sockpp::datagram_socket::create();
    s.bind(sockpp::inet_address::create("127.0.0.1", 0));
    return s.address().port();
}

TEST(GgpoInterface, RecordsAndCodesAreWhatTheGameUses) {
    EXPECT_EQ(sizeof(GGPOPlayer), 48u);
    EXPECT_EQ(offsetof(GGPOPlayer, u.remote.ip_address), 12u);
    EXPECT_EQ(offsetof(GGPOEvent, u.timesync.frames_ahead), 4u);
    EXPECT_EQ(ggpo_initialize_winsock(), GGPO_OK);
    EXPECT_EQ(ggpo_deinitialize_winsock(), GGPO_OK);
    std::set<int> codes = {GGPO_ERRORCODE_GENERAL_FAILURE,     GGPO_ERRORCODE_INVALID_SESSION,
                           GGPO_ERRORCODE_INVALID_PLAYER_HANDLE, GGPO_ERRORCODE_PLAYER_OUT_OF_RANGE,
                           GGPO_ERRORCODE_PREDICTION_THRESHOLD, GGPO_ERRORCODE_UNSUPPORTED,
                           GGPO_ERRORCODE_NOT_SYNCHRONIZED,     GGPO_ERRORCODE_IN_ROLLBACK,
                           GGPO_ERRORCODE_INPUT_DROPPED,        GGPO_ERRORCODE_PLAYER_DISCONNECTED,
                           GGPO_ERRORCODE_INVALID_REQUEST,      GGPO_ERRORCODE_NETWORK,
                           GGPO_ERRORCODE_INVALID_ADDRESS};
    EXPECT_EQ(codes.size(), 13u);
    EXPECT_EQ(codes.count(0), 0u);
    EXPECT_EQ(GGPO_EVENTCODE_CONNECTED_TO_PEER, 1000);
    EXPECT_EQ(GGPO_EVENTCODE_CONNECTION_RESUMED, 1007);
}

TEST(GgpoInterface, BadArgumentsFailWithTheirOwnCodes) {
    TestPeer game;
    TestPeer::active = &game;
    GGPOSessionCallbacks cb = TestPeer::callbacks();
    GGPOSession* s = nullptr;
    int port = free_port();
    EXPECT_EQ(ggpo_start_session(&s, &cb, "Varnhollow", 5, 4, uint16_t(port)), GGPO_ERRORCODE_PLAYER_OUT_OF_RANGE);
    EXPECT_EQ(ggpo_start_session(&s, &cb, "Varnhollow", 2, 0, uint16_t(port)), GGPO_ERRORCODE_INVALID_REQUEST);
    EXPECT_EQ(ggpo_start_session(&s, nullptr, "Varnhollow", 2, 4, uint16_t(port)), GGPO_ERRORCODE_INVALID_REQUEST);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(ggpo_add_local_input(nullptr, 1, &port, 4), GGPO_ERRORCODE_INVALID_SESSION);
    EXPECT_EQ(ggpo_idle(nullptr, 16), GGPO_ERRORCODE_INVALID_SESSION);
    EXPECT_EQ(ggpo_close_session(nullptr), GGPO_ERRORCODE_INVALID_SESSION);

    ASSERT_EQ(ggpo_start_session(&s, &cb, "Varnhollow", 2, 4, uint16_t(port)), GGPO_OK);
    {  // the port is taken now
        GGPOSession* other = nullptr;
        EXPECT_EQ(ggpo_start_session(&other, &cb, "Varnhollow", 2, 4, uint16_t(port)), GGPO_ERRORCODE_NETWORK);
        EXPECT_EQ(other, nullptr);
    }
    GGPOPlayerHandle h = GGPO_INVALID_HANDLE;
    GGPOPlayer bad = local_player(3);
    EXPECT_EQ(ggpo_add_player(s, &bad, &h), GGPO_ERRORCODE_PLAYER_OUT_OF_RANGE);
    bad = local_player(1);
    bad.size = 40;
    EXPECT_EQ(ggpo_add_player(s, &bad, &h), GGPO_ERRORCODE_INVALID_REQUEST);
    GGPOPlayer noaddr = remote_player(2, "01.2.3.4", 50000);
    EXPECT_EQ(ggpo_add_player(s, &noaddr, &h), GGPO_ERRORCODE_INVALID_ADDRESS);
    GGPOPlayer unterminated = remote_player(2, "", 50000);
    std::memset(unterminated.u.remote.ip_address, '1', sizeof unterminated.u.remote.ip_address);
    EXPECT_EQ(ggpo_add_player(s, &unterminated, &h), GGPO_ERRORCODE_INVALID_ADDRESS);
    GGPOPlayer me = local_player(1);
    ASSERT_EQ(ggpo_add_player(s, &me, &h), GGPO_OK);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(ggpo_add_player(s, &me, &h), GGPO_ERRORCODE_INVALID_REQUEST) << "seated twice";
    GGPOPlayer them = remote_player(2, "127.0.0.1", free_port());
    GGPOPlayerHandle h2 = GGPO_INVALID_HANDLE;
    ASSERT_EQ(ggpo_add_player(s, &them, &h2), GGPO_OK);
    EXPECT_EQ(h2, 2);
    EXPECT_EQ(ggpo_set_disconnect_timeout(s, 3000), GGPO_OK);
    EXPECT_EQ(ggpo_set_disconnect_notify_start(s, 1000), GGPO_OK);

    uint32_t word = 1;
    EXPECT_EQ(ggpo_add_local_input(s, h, &word, 4), GGPO_ERRORCODE_NOT_SYNCHRONIZED) << "no handshake yet";
    EXPECT_EQ(ggpo_add_local_input(s, h2, &word, 4), GGPO_ERRORCODE_INVALID_PLAYER_HANDLE) << "not ours";
    EXPECT_EQ(ggpo_add_local_input(s, 7, &word, 4), GGPO_ERRORCODE_INVALID_PLAYER_HANDLE);
    EXPECT_EQ(ggpo_add_local_input(s, h, &word, 2), GGPO_ERRORCODE_INVALID_REQUEST);
    uint32_t block[4];
    EXPECT_EQ(ggpo_synchronize_input(s, block, sizeof block, nullptr), GGPO_ERRORCODE_NOT_SYNCHRONIZED);
    EXPECT_EQ(ggpo_synchronize_input(s, block, 4, nullptr), GGPO_ERRORCODE_INVALID_REQUEST);
    EXPECT_EQ(ggpo_advance_frame(s), GGPO_ERRORCODE_NOT_SYNCHRONIZED);
    EXPECT_EQ(ggpo_idle(s, 16), GGPO_OK);
    EXPECT_EQ(ggpo_close_session(s), GGPO_OK);
    // A later match opens a new session on the same port.
    ASSERT_EQ(ggpo_start_session(&s, &cb, "Varnhollow", 2, 4, uint16_t(port)), GGPO_OK);
    EXPECT_EQ(ggpo_close_session(s), GGPO_OK);
    EXPECT_EQ(ggpo_start_synctest(&s, &cb, "Varnhollow", 2, 4, 0), GGPO_ERRORCODE_INVALID_REQUEST);
    EXPECT_EQ(ggpo_start_synctest(&s, &cb, "Varnhollow", 2, 4, GGPO_MAX_PREDICTION_FRAMES + 1),
              GGPO_ERRORCODE_INVALID_REQUEST);
    EXPECT_EQ(s, nullptr);
}

TEST(GgpoSyncTest, DeterministicGamePassesAndEveryFrameIsSimulatedAgain) {
    TestPeer game;
    game.players = 2;
    TestPeer::active = &game;
    GGPOSessionCallbacks cb = TestPeer::callbacks();
    ASSERT_EQ(ggpo_start_synctest(&game.session, &cb, "Varnhollow", 2, 4, 6), GGPO_OK);
    GGPOPlayerHandle h[2];
    for (int p = 0; p < 2; ++p) {
        GGPOPlayer rec = local_player(p + 1);
        ASSERT_EQ(ggpo_add_player(game.session, &rec, &h[p]), GGPO_OK);
    }
    for (int f = 0; f < 300; ++f) {
        for (int p = 0; p < 2; ++p) {
            uint32_t w = ggpotest::input_for(9, p, f);
            ASSERT_EQ(ggpo_add_local_input(game.session, h[p], &w, 4), GGPO_OK);
        }
        ASSERT_TRUE(game.run_step());
    }
    GGPOSessionStats st{};
    ggpo_get_session_stats(game.session, &st);
    EXPECT_EQ(st.current_frame, 300);
    EXPECT_EQ(st.desyncs, 0);
    EXPECT_EQ(st.rollbacks, 300 - 6);
    EXPECT_EQ(st.max_rollback_depth, 6);
    EXPECT_EQ(game.loads, 300 - 6);
    EXPECT_EQ(game.count_events(GGPO_EVENTCODE_DESYNC), 0);
    ggpo_close_session(game.session);
    EXPECT_EQ(game.saves, game.frees);
}

// A sync test of one local player that rolls back two frames every frame;
// the handle of that player.
GGPOPlayerHandle synctest_of_one(TestPeer& game) {
    game.players = 1;
    TestPeer::active = &game;
    GGPOSessionCallbacks cb = TestPeer::callbacks();
    GGPOPlayerHandle h = GGPO_INVALID_HANDLE;
    if (ggpo_start_synctest(&game.session, &cb, "Varnhollow", 1, 4, 2) != GGPO_OK) return h;
    GGPOPlayer rec = local_player(1);
    ggpo_add_player(game.session, &rec, &h);
    return h;
}

TEST(GgpoSyncTest, NonDeterministicGameIsCaught) {
    TestPeer game;
    game.nondeterministic = true;
    GGPOPlayerHandle h = synctest_of_one(game);
    for (int f = 0; f < 20; ++f) {
        uint32_t w = 0;
        ASSERT_EQ(ggpo_add_local_input(game.session, h, &w, 4), GGPO_OK);
        game.run_step();
    }
    GGPOSessionStats st{};
    ggpo_get_session_stats(game.session, &st);
    EXPECT_GT(st.desyncs, 0);
    EXPECT_GT(game.count_events(GGPO_EVENTCODE_DESYNC), 0);
    ggpo_close_session(game.session);
    EXPECT_EQ(game.saves, game.frees);
}

// Two sessions in this process, driven one call at a time.
struct Pair {
    TestPeer a, b;
    GGPOPlayerHandle ha = 0, hb = 0;
    GGPOSessionCallbacks cb = TestPeer::callbacks();

    void call(TestPeer& p, const std::function<void()>& f) {
        TestPeer::active = &p;
        f();
    }
    bool open() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            int pa = free_port(), pb = free_port();
            if (ggpo_start_session(&a.session, &cb, "Varnhollow", 2, 4, uint16_t(pa)) != GGPO_OK) continue;
            if (ggpo_start_session(&b.session, &cb, "Varnhollow", 2, 4, uint16_t(pb)) != GGPO_OK) {
                ggpo_close_session(a.session);
                continue;
            }
            GGPOPlayer r;
            r = local_player(1);
            ggpo_add_player(a.session, &r, &ha);
            r = remote_player(2, "127.0.0.1", pb);
            GGPOPlayerHandle x;
            ggpo_add_player(a.session, &r, &x);
            r = remote_player(1, "127.0.0.1", pa);
            ggpo_add_player(b.session, &r, &x);
            r = local_player(2);
            ggpo_add_player(b.session, &r, &hb);
            return true;
        }
        return false;
    }
    // Idles both until both run (loopback: a few milliseconds).
    bool handshake() {
        for (int i = 0; i < 2000; ++i) {
            call(a, [&] { ggpo_idle(a.session, 0); });
            call(b, [&] { ggpo_idle(b.session, 0); });
            if (a.count_events(GGPO_EVENTCODE_RUNNING) && b.count_events(GGPO_EVENTCODE_RUNNING)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    GGPOErrorCode frame(TestPeer& p, GGPOPlayerHandle h, uint32_t word) {
        TestPeer::active = &p;
        GGPOErrorCode r = ggpo_add_local_input(p.session, h, &word, 4);
        if (r == GGPO_OK) p.run_step();
        return r;
    }
    // Gives the datagrams in flight on loopback time to arrive.
    void settle(TestPeer& p) {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            call(p, [&] { ggpo_idle(p.session, 0); });
        }
    }
    GGPOSessionStats stats(TestPeer& p) {
        GGPOSessionStats s{};
        ggpo_get_session_stats(p.session, &s);
        return s;
    }
    void close() {
        call(a, [&] { ggpo_close_session(a.session); });
        call(b, [&] { ggpo_close_session(b.session); });
    }
};

TEST(GgpoSession, RunsEightFramesAheadThenWaitsAndRollsBackToTheFirstWrongFrame) {
    Pair s;
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.handshake());
    EXPECT_EQ(s.a.count_events(GGPO_EVENTCODE_SYNCHRONIZED_WITH_PEER), 1);
    // b says nothing: a predicts player 2 (no input yet: zero) for 8 frames.
    for (int f = 0; f < GGPO_MAX_PREDICTION_FRAMES; ++f) ASSERT_EQ(s.frame(s.a, s.ha, 1), GGPO_OK) << f;
    EXPECT_EQ(s.frame(s.a, s.ha, 1), GGPO_ERRORCODE_PREDICTION_THRESHOLD);
    EXPECT_EQ(s.stats(s.a).current_frame, 8);
    EXPECT_EQ(s.stats(s.a).max_frames_ahead, 8);
    // b plays frames 0..7: zero for three frames (as predicted), then 4.
    s.settle(s.b);
    for (int f = 0; f < 8; ++f) ASSERT_EQ(s.frame(s.b, s.hb, f < 3 ? 0 : 4), GGPO_OK);
    s.settle(s.a);
    GGPOSessionStats st = s.stats(s.a);
    EXPECT_EQ(st.rollbacks, 1);
    EXPECT_EQ(st.max_rollback_depth, 5) << "back to frame 3, the first wrong guess";
    EXPECT_EQ(s.a.loads, 1);
    EXPECT_EQ(s.a.advance_callbacks, 5);
    EXPECT_EQ(st.confirmed_frame, 7);
    // Both now hold the same eight states.
    ASSERT_EQ(s.a.history.size(), 8u);
    EXPECT_EQ(s.a.history, s.b.history);
    // a may go on.
    EXPECT_EQ(s.frame(s.a, s.ha, 1), GGPO_OK);
    s.close();
    EXPECT_EQ(s.a.saves, s.a.frees);
    EXPECT_EQ(s.b.saves, s.b.frees);
}

TEST(GgpoSession, RingHoldsOnlyTheWindowAndInputsAreGivenInPlayerOrder) {
    Pair s;
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.handshake());
    for (int f = 0; f < 200; ++f) {
        ASSERT_EQ(s.frame(s.a, s.ha, 0x11), GGPO_OK);
        ASSERT_EQ(s.frame(s.b, s.hb, 0x22), GGPO_OK);
        s.call(s.a, [&] { ggpo_idle(s.a.session, 0); });
        s.call(s.b, [&] { ggpo_idle(s.b.session, 0); });
        // Saves outstanding: never more than the window needs.
        EXPECT_LE(s.a.saves - s.a.frees, GGPO_MAX_PREDICTION_FRAMES + 2);
    }
    s.settle(s.a);
    s.settle(s.b);
    EXPECT_EQ(s.a.history, s.b.history);
    // The block holds player 1's word, then player 2's.
    TestPeer::active = &s.a;
    uint32_t w = 0x11;
    ASSERT_EQ(ggpo_add_local_input(s.a.session, s.ha, &w, 4), GGPO_OK);
    uint32_t block[4] = {0xdead, 0xdead, 0xdead, 0xdead};
    int flags = -1;
    ASSERT_EQ(ggpo_synchronize_input(s.a.session, block, sizeof block, &flags), GGPO_OK);
    EXPECT_EQ(block[0], 0x11u);
    EXPECT_EQ(block[1], 0x22u);  // predicted: b's last word
    EXPECT_EQ(block[2], 0xdeadu) << "beyond the players, left as it was";
    EXPECT_EQ(flags, 0);
    ggpo_advance_frame(s.a.session);
    s.close();
    EXPECT_EQ(s.a.saves, s.a.frees);
}

TEST(GgpoSession, ForeignAndDamagedDatagramsAreIgnored) {
    TestPeer game;
    TestPeer::active = &game;
    GGPOSessionCallbacks cb = TestPeer::callbacks();
    int port = free_port();
    ASSERT_EQ(ggpo_start_session(&game.session, &cb, "Varnhollow", 2, 4, uint16_t(port)), GGPO_OK);
    sockpp::datagram_socket peer = sockpp::datagram_socket::create();
    sockpp::datagram_socket stranger = sockpp::datagram_socket::create();
    ASSERT_TRUE(peer.bind(sockpp::inet_address::create("127.0.0.1", 0)));
    ASSERT_TRUE(stranger.bind(sockpp::inet_address::create("127.0.0.1", 0)));
    peer.set_non_blocking(true);
    stranger.set_non_blocking(true);
    GGPOPlayerHandle h;
    GGPOPlayer r = local_player(1);
    ggpo_add_player(game.session, &r, &h);
    r = remote_player(2, "127.0.0.1", peer.address().port());
    ggpo_add_player(game.session, &r, &h);
    sockpp::inet_address to = sockpp::inet_address::create("127.0.0.1", uint16_t(port));

    vhggpo::Message req;
    req.type = vhggpo::MsgType::SyncRequest;
    req.from_magic = 77;
    req.challenge = 1;
    req.num_players = 2;
    req.input_size = 4;
    uint8_t wire[vhggpo::kMaxDatagram];
    size_t n = vhggpo::encode(req, 4, wire, sizeof wire);
    ASSERT_GT(n, 0u);
    // A well-formed request from the wrong address, the hole punch's ECHO,
    // truncations, a damaged copy, junk and an oversized datagram.
    stranger.send_to(wire, n, to);
    peer.send_to("ECHO", 4, to);
    for (size_t k = 0; k < n; ++k) peer.send_to(wire, k, to);
    uint8_t damaged[vhggpo::kMaxDatagram];
    std::memcpy(damaged, wire, n);
    damaged[n / 2] ^= 4;
    peer.send_to(damaged, n, to);
    std::vector<uint8_t> big(1400, 0x48);
    peer.send_to(big.data(), big.size(), to);
    int sent = 1 + 1 + int(n) + 1 + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ggpo_idle(game.session, 0);
    GGPOSessionStats st{};
    ggpo_get_session_stats(game.session, &st);
    EXPECT_EQ(st.datagrams_ignored, sent);
    uint8_t buf[2048];
    sockpp::inet_address from;
    // The stranger gets nothing; the peer gets only our own sync requests.
    EXPECT_EQ(stranger.recv_from(buf, sizeof buf, 0, &from), -1);
    vhggpo::Message got;
    ssize_t k;
    while ((k = peer.recv_from(buf, sizeof buf, 0, &from)) >= 0) {
        ASSERT_TRUE(vhggpo::decode(buf, size_t(k), 4, 2, got));
        EXPECT_EQ(got.type, vhggpo::MsgType::SyncRequest);
    }
    // The genuine request from the peer's address is answered.
    peer.send_to(wire, n, to);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ggpo_idle(game.session, 0);
    bool replied = false;
    while ((k = peer.recv_from(buf, sizeof buf, 0, &from)) >= 0) {
        ASSERT_TRUE(vhggpo::decode(buf, size_t(k), 4, 2, got));
        if (got.type == vhggpo::MsgType::SyncReply) {
            replied = true;
            EXPECT_EQ(got.to_magic, 77u);
            EXPECT_EQ(got.challenge, 1u);
        }
    }
    EXPECT_TRUE(replied);
    ggpo_close_session(game.session);
}

// A peer that knows the nonces but sends frames far outside the window (a
// frame number near the end of the int range, a player's inputs far beyond
// its own frame, or a player lost later than the inputs it holds of him):
// the message is dropped, nobody is taken for disconnected, the estimates
// stay sane and the session plays on.
TEST(GgpoSession, AuthenticMessagesWithFramesOutsideTheWindowAreDropped) {
    struct Case {
        const char* what;
        int32_t frame;
        int32_t last2;  // what it claims to hold of player 3
        bool drops3;
        int32_t drop_last3;
    } cases[] = {
        {"frame at the end of the range", INT32_MAX, -1, false, -1},
        {"inputs far beyond its own frame", 4, INT32_MAX, false, -1},
        {"lost player 3 at the end of the range", 4, INT32_MAX, true, INT32_MAX},
        {"lost player 3 later than it holds his inputs", 4, 2, true, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPeer game;
        game.players = 3;
        TestPeer::active = &game;
        GGPOSessionCallbacks cb = TestPeer::callbacks();
        int port = free_port();
        ASSERT_EQ(ggpo_start_session(&game.session, &cb, "Varnhollow", 3, 4, uint16_t(port)), GGPO_OK);
        HandPeer hp[2];
        GGPOPlayerHandle me = 0, h;
        GGPOPlayer rec = local_player(1);
        ASSERT_EQ(ggpo_add_player(game.session, &rec, &me), GGPO_OK);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(hp[i].open(0xA000u + uint32_t(i), 3));
            hp[i].session_addr = sockpp::inet_address::create("127.0.0.1", uint16_t(port));
            rec = remote_player(2 + i, "127.0.0.1", hp[i].port());
            ASSERT_EQ(ggpo_add_player(game.session, &rec, &h), GGPO_OK);
        }
        for (int i = 0; i < 2000 && !game.count_events(GGPO_EVENTCODE_RUNNING); ++i) {
            ggpo_idle(game.session, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            hp[0].serve();
            hp[1].serve();
        }
        ASSERT_EQ(game.count_events(GGPO_EVENTCODE_RUNNING), 1);

        vhggpo::Message bad = hp[0].inputs(1, 4);
        bad.frame = c.frame;
        bad.last[2] = c.last2;
        if (c.drops3) {
            bad.disconnected = 0b100;
            bad.disconnect_last[2] = c.drop_last3;
        }
        hp[0].send(bad);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ggpo_idle(game.session, 0);
        GGPONetworkStats net{};
        ASSERT_EQ(ggpo_get_network_stats(game.session, 2, &net), GGPO_OK);
        EXPECT_EQ(net.packets_rejected, 1);
        EXPECT_LT(std::abs(net.local_frames_behind), 100);
        EXPECT_EQ(game.count_events(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER), 0);

        // Honest inputs of players 2 and 3 for 20 frames: all 20 confirmed.
        for (int f = 0; f < 20; ++f) {
            uint32_t w = 1;
            if (ggpo_add_local_input(game.session, me, &w, 4) == GGPO_OK) game.run_step();
            if (f == 5) {
                hp[0].send(hp[0].inputs(1, 20));
                hp[1].send(hp[1].inputs(2, 20));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        for (int i = 0; i < 20 && game.history.size() < 20; ++i) {
            uint32_t w = 1;
            ggpo_idle(game.session, 0);
            if (ggpo_add_local_input(game.session, me, &w, 4) == GGPO_OK) game.run_step();
        }
        GGPOSessionStats st{};
        ggpo_get_session_stats(game.session, &st);
        EXPECT_GE(st.confirmed_frame, 19);
        EXPECT_EQ(game.count_events(GGPO_EVENTCODE_DISCONNECTED_FROM_PEER), 0);
        ggpo_close_session(game.session);
        EXPECT_EQ(game.saves, game.frees);
    }
}

// The game may try to close the session where it must not: from inside one
// of its callbacks (the session is in the middle of a call), or a second
// time. Both are refused with an error code and the session stays usable.
TEST(GgpoInterface, ClosingFromInsideACallbackOrTwiceIsRefused) {
    {
        Pair s;
        ASSERT_TRUE(s.open());
        s.a.close_on_event = GGPO_EVENTCODE_RUNNING;
        ASSERT_TRUE(s.handshake());
        EXPECT_EQ(s.a.close_results, 1);
        EXPECT_EQ(s.a.close_result, GGPO_ERRORCODE_INVALID_REQUEST);
        for (int f = 0; f < 30; ++f) {
            ASSERT_EQ(s.frame(s.a, s.ha, 1), GGPO_OK);
            ASSERT_EQ(s.frame(s.b, s.hb, 2), GGPO_OK);
            s.call(s.a, [&] { ggpo_idle(s.a.session, 0); });
            s.call(s.b, [&] { ggpo_idle(s.b.session, 0); });
        }
        s.settle(s.a);
        s.settle(s.b);
        EXPECT_EQ(s.a.history, s.b.history);
        s.close();
        EXPECT_EQ(s.a.saves, s.a.frees);
        EXPECT_EQ(ggpo_close_session(s.a.session), GGPO_ERRORCODE_INVALID_SESSION) << "closed twice";
        EXPECT_EQ(ggpo_idle(s.a.session, 0), GGPO_ERRORCODE_INVALID_SESSION) << "used after closing";
    }
    {
        // From inside the re-simulation of a rollback.
        TestPeer game;
        GGPOPlayerHandle h = synctest_of_one(game);
        ASSERT_NE(game.session, nullptr);
        game.close_in_advance = true;
        for (int f = 0; f < 10; ++f) {
            uint32_t w = uint32_t(f);
            ASSERT_EQ(ggpo_add_local_input(game.session, h, &w, 4), GGPO_OK);
            ASSERT_TRUE(game.run_step());
        }
        EXPECT_GT(game.close_results, 0);
        EXPECT_EQ(game.close_result, GGPO_ERRORCODE_INVALID_REQUEST);
        GGPOSessionStats st{};
        ASSERT_EQ(ggpo_get_session_stats(game.session, &st), GGPO_OK);
        EXPECT_EQ(st.current_frame, 10);
        EXPECT_EQ(st.desyncs, 0);
        EXPECT_EQ(ggpo_close_session(game.session), GGPO_OK);
        EXPECT_EQ(game.saves, game.frees);
        EXPECT_EQ(ggpo_close_session(game.session), GGPO_ERRORCODE_INVALID_SESSION);
    }
}

// Every call of the C interface with `s`: each answers
// GGPO_ERRORCODE_INVALID_SESSION and changes nothing.
void expect_every_call_refused(GGPOSession* s) {
    GGPOPlayer me = local_player(1);
    GGPOPlayerHandle h = GGPO_INVALID_HANDLE;
    uint32_t word = 0, block[4] = {};
    int flags = 0, checksum = 0;
    GGPONetworkStats net{};
    GGPOSessionStats st{};
    const struct {
        const char* call;
        GGPOErrorCode result;
    } calls[] = {
        {"add_player", ggpo_add_player(s, &me, &h)},
        {"set_disconnect_timeout", ggpo_set_disconnect_timeout(s, 3000)},
        {"set_disconnect_notify_start", ggpo_set_disconnect_notify_start(s, 1000)},
        {"set_handshake_timeout", ggpo_set_handshake_timeout(s, 1000)},
        {"add_local_input", ggpo_add_local_input(s, 1, &word, 4)},
        {"synchronize_input", ggpo_synchronize_input(s, block, sizeof block, &flags)},
        {"advance_frame", ggpo_advance_frame(s)},
        {"idle", ggpo_idle(s, 0)},
        {"get_network_stats", ggpo_get_network_stats(s, 2, &net)},
        {"get_session_stats", ggpo_get_session_stats(s, &st)},
        {"get_frame_checksum", ggpo_get_frame_checksum(s, 0, &checksum)},
        {"close_session", ggpo_close_session(s)},
    };
    for (const auto& c : calls) EXPECT_EQ(c.result, GGPO_ERRORCODE_INVALID_SESSION) << c.call;
    EXPECT_EQ(h, GGPO_INVALID_HANDLE);
}

// Session memory of the test's own: one block, handed out again as soon as
// it is given back, so that every session lives exactly where the last
// closed one lived.
struct OneBlock {
    alignas(std::max_align_t) static inline unsigned char block[1 << 18];
    static inline bool taken = false;
    static inline int handed = 0;

    static void* allocate(std::size_t size) {
        if (taken || size > sizeof block) return nullptr;
        taken = true;
        handed++;
        return block;
    }
    static void release(void* memory) {
        if (memory == block) taken = false;
    }
};

struct SessionsInOneBlock {
    SessionsInOneBlock() {
        static const vhggpo::SessionMemory memory{OneBlock::allocate, OneBlock::release};
        vhggpo::set_session_memory(&memory);
    }
    ~SessionsInOneBlock() { vhggpo::set_session_memory(nullptr); }
};

// A new session built in the memory of one just closed: the closed one's
// handle reaches neither the new session nor anything else.
TEST(GgpoInterface, AClosedSessionsHandleNeverReachesTheSessionBuiltWhereItLived) {
    TestPeer game;
    TestPeer::active = &game;
    GGPOSessionCallbacks cb = TestPeer::callbacks();
    auto start = [&](bool peer) {
        GGPOSession* s = nullptr;
        const GGPOErrorCode r = peer ? ggpo_start_session(&s, &cb, "Varnhollow", 2, 4, uint16_t(free_port()))
                                     : ggpo_start_synctest(&s, &cb, "Varnhollow", 2, 4, 2);
        EXPECT_EQ(r, GGPO_OK);
        return s;
    };
    const struct {
        const char* what;
        bool closed_peer, new_peer;
    } cases[] = {
        {"a match after a match", true, true},
        {"a sync test after a match", true, false},
        {"a match after a sync test", false, true},
    };
    SessionsInOneBlock one_block;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GGPOPlayer me = local_player(1);
        GGPOPlayerHandle h = GGPO_INVALID_HANDLE;
        const int handed = OneBlock::handed;
        GGPOSession* closed = start(c.closed_peer);
        ASSERT_NE(closed, nullptr);
        ASSERT_EQ(ggpo_add_player(closed, &me, &h), GGPO_OK);
        ASSERT_EQ(ggpo_close_session(closed), GGPO_OK);
        GGPOSession* fresh = start(c.new_peer);
        ASSERT_NE(fresh, nullptr);
        ASSERT_EQ(OneBlock::handed, handed + 2) << "both sessions were built in the one block";
        EXPECT_NE(fresh, closed);

        expect_every_call_refused(closed);
        // The new session heard none of that: its first seat is free, and
        // it is still open.
        h = GGPO_INVALID_HANDLE;
        EXPECT_EQ(ggpo_add_player(fresh, &me, &h), GGPO_OK);
        EXPECT_EQ(h, 1);
        EXPECT_EQ(ggpo_idle(fresh, 0), GGPO_OK);
        EXPECT_EQ(ggpo_close_session(fresh), GGPO_OK);
        expect_every_call_refused(fresh);
    }
    EXPECT_EQ(game.saves, game.frees);
}

// Sessions started and closed on several threads at once: no handle is
// handed out twice (while the heap gives the same memory again and again),
// and each closed one is refused at once, whatever the other threads do.
TEST(GgpoInterface, NoHandleIsHandedOutTwiceAcrossThreads) {
    const int threads = 4, cycles = 250;
    std::vector<std::vector<GGPOSession*>> handed(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &handed] {
            TestPeer game;
            game.players = 1;
            TestPeer::active = &game;
            GGPOSessionCallbacks cb = TestPeer::callbacks();
            for (int i = 0; i < cycles; ++i) {
                GGPOSession* s = nullptr;
                if (ggpo_start_synctest(&s, &cb, "Varnhollow", 1, 4, 2) != GGPO_OK) {
                    ADD_FAILURE() << "start " << i;
                    return;
                }
                GGPOPlayer me = local_player(1);
                GGPOPlayerHandle h = GGPO_INVALID_HANDLE;
                EXPECT_EQ(ggpo_add_player(s, &me, &h), GGPO_OK);
                uint32_t word = uint32_t(i);
                EXPECT_EQ(ggpo_add_local_input(s, h, &word, 4), GGPO_OK);
                EXPECT_EQ(ggpo_close_session(s), GGPO_OK);
                expect_every_call_refused(s);
                handed[size_t(t)].push_back(s);
            }
            EXPECT_GT(game.saves, 0);
            EXPECT_EQ(game.saves, game.frees);
        });
    }
    for (auto& w : workers) w.join();
    std::set<GGPOSession*> all;
    for (const auto& list : handed) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), size_t(threads * cycles));
    EXPECT_EQ(all.count(nullptr), 0u);
}

// The game's thread plays a session (a sync test: callbacks in nearly every
// call) while another thread closes it, at a different moment each round.
// Only a close from inside a callback, on the thread that runs it, is
// refused: the other thread's close succeeds whatever the game's thread is
// doing, the call under way ends with the session it holds, every later
// call is refused, and the session is freed once nobody uses it.
TEST(GgpoInterface, AnotherThreadClosesASessionWhileItsCallsRun) {
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        TestPeer game;
        GGPOPlayerHandle h = synctest_of_one(game);
        ASSERT_NE(game.session, nullptr);
        std::atomic<int> frames{0};
        constexpr int Pending = -1;
        std::atomic<int> closed{Pending};
        std::thread closer([&, round] {
            // Whichever thread lets the session go last runs its free callbacks.
            TestPeer::active = &game;
            while (frames < round % 7) std::this_thread::yield();
            closed = ggpo_close_session(game.session);
        });
        // Played until the close shows: the session's calls are refused (or
        // the close was, and then there is nothing to wait for).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(ChildProcess::Patience);
        bool refused = false;
        for (uint32_t w = 0; !refused && (closed == Pending || closed == GGPO_OK) &&
                             std::chrono::steady_clock::now() < deadline;
             ++w) {
            refused = ggpo_add_local_input(game.session, h, &w, 4) != GGPO_OK || !game.run_step();
            ++frames;
        }
        closer.join();
        EXPECT_EQ(closed.load(), GGPO_OK);
        EXPECT_TRUE(refused) << "the calls went on after the close";
        expect_every_call_refused(game.session);
        EXPECT_EQ(game.saves, game.frees);
    }
}

// The advance-frame callback of one session that, the first time it runs,
// closes its own session, then another session of the same thread, then its
// own again, and keeps what each close answered.
struct ClosesFromACallback {
    static inline TestPeer* own = nullptr;
    static inline TestPeer* other = nullptr;
    static inline int runs = 0;
    static inline GGPOErrorCode own_before = GGPO_OK, other_result = GGPO_ERRORCODE_GENERAL_FAILURE,
                                own_after = GGPO_OK;
    static inline int64_t other_unfreed = -1;  // other's saves not freed right after its close

    static bool advance(int flags) {
        if (runs++ == 0) {
            own_before = ggpo_close_session(own->session);
            // The other session's free callbacks count on its own game.
            TestPeer::active = other;
            other_result = ggpo_close_session(other->session);
            other_unfreed = other->saves - other->frees;
            TestPeer::active = own;
            // The other session's callbacks have come and gone: this one's still runs.
            own_after = ggpo_close_session(own->session);
        }
        return TestPeer::cb_advance(flags);
    }
};

// Two sessions on one thread. Only a callback of the session itself makes
// its close wrong: from inside a's callback, b (in no call) is closed at
// once, while a's own close is refused there, and a plays on.
TEST(GgpoInterface, ACallbackMayCloseAnotherSessionButNotItsOwn) {
    TestPeer a, b;
    const GGPOPlayerHandle hb = synctest_of_one(b);
    ASSERT_NE(b.session, nullptr);
    for (int f = 0; f < 5; ++f) {  // b holds saved states its close must free
        uint32_t w = uint32_t(f);
        ASSERT_EQ(ggpo_add_local_input(b.session, hb, &w, 4), GGPO_OK);
        ASSERT_TRUE(b.run_step());
    }
    ASSERT_GT(b.saves, b.frees);

    a.players = 1;
    TestPeer::active = &a;
    ClosesFromACallback::own = &a;
    ClosesFromACallback::other = &b;
    GGPOSessionCallbacks cb = TestPeer::callbacks();
    cb.advance_frame = ClosesFromACallback::advance;
    // Rolls back two frames every frame: a's advance callback runs from the third step on.
    ASSERT_EQ(ggpo_start_synctest(&a.session, &cb, "Varnhollow", 1, 4, 2), GGPO_OK);
    GGPOPlayer me = local_player(1);
    GGPOPlayerHandle ha = GGPO_INVALID_HANDLE;
    ASSERT_EQ(ggpo_add_player(a.session, &me, &ha), GGPO_OK);
    for (int f = 0; f < 3; ++f) {
        uint32_t w = uint32_t(f);
        ASSERT_EQ(ggpo_add_local_input(a.session, ha, &w, 4), GGPO_OK);
        ASSERT_TRUE(a.run_step());
    }
    ASSERT_GT(ClosesFromACallback::runs, 0) << "a's callback never ran";
    EXPECT_EQ(ClosesFromACallback::own_before, GGPO_ERRORCODE_INVALID_REQUEST);
    EXPECT_EQ(ClosesFromACallback::other_result, GGPO_OK);
    EXPECT_EQ(ClosesFromACallback::other_unfreed, 0) << "b was freed by its close";
    EXPECT_EQ(ClosesFromACallback::own_after, GGPO_ERRORCODE_INVALID_REQUEST);
    expect_every_call_refused(b.session);

    for (int f = 3; f < 20; ++f) {
        uint32_t w = uint32_t(f);
        ASSERT_EQ(ggpo_add_local_input(a.session, ha, &w, 4), GGPO_OK);
        ASSERT_TRUE(a.run_step());
    }
    GGPOSessionStats st{};
    ASSERT_EQ(ggpo_get_session_stats(a.session, &st), GGPO_OK);
    EXPECT_EQ(st.current_frame, 20);
    EXPECT_EQ(st.desyncs, 0);
    EXPECT_EQ(ggpo_close_session(a.session), GGPO_OK);
    expect_every_call_refused(a.session);
    EXPECT_EQ(a.saves, a.frees);
}

// A datagram that arrives while the game is busy is read by the next call
// that uses inputs, not left for the next idle (a frame later): b's word for
// the frame, sent after a added its own, is what a's synchronise gives, so a
// never guesses and never rolls back; and what arrives after that is read
// by the advance.
TEST(GgpoSession, EveryCallThatUsesInputsReadsTheSocket) {
    Pair s;
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.handshake());
    auto word_of_b = [](int f) { return uint32_t(0x100 + f); };  // changes every frame
    for (int f = 0; f < 40; ++f) {
        uint32_t wa = 1, wb = word_of_b(f);
        TestPeer::active = &s.a;
        ASSERT_EQ(ggpo_add_local_input(s.a.session, s.ha, &wa, 4), GGPO_OK);
        TestPeer::active = &s.b;
        if (f == 0) {
            ASSERT_EQ(ggpo_add_local_input(s.b.session, s.hb, &wb, 4), GGPO_OK);  // leaves now
        }
        TestPeer::active = &s.a;
        uint32_t in[4] = {0, 0, 0, 0};
        ASSERT_EQ(ggpo_synchronize_input(s.a.session, in, sizeof in, nullptr), GGPO_OK);
        EXPECT_EQ(in[1], wb) << "frame " << f;
        ggpotest::step(s.a.state, in, 2);
        s.a.record();
        TestPeer::active = &s.b;
        ASSERT_TRUE(s.b.run_step());
        wb = word_of_b(f + 1);
        ASSERT_EQ(ggpo_add_local_input(s.b.session, s.hb, &wb, 4), GGPO_OK);  // while a is still stepping
        GGPONetworkStats before{}, after{};
        TestPeer::active = &s.a;
        ggpo_get_network_stats(s.a.session, 2, &before);
        ASSERT_EQ(ggpo_advance_frame(s.a.session), GGPO_OK);
        ggpo_get_network_stats(s.a.session, 2, &after);
        EXPECT_GT(after.packets_received, before.packets_received) << "frame " << f;
        ggpo_idle(s.a.session, 0);
        TestPeer::active = &s.b;
        ggpo_idle(s.b.session, 0);
    }
    EXPECT_EQ(s.stats(s.a).rollbacks, 0);
    s.settle(s.a);
    s.settle(s.b);
    EXPECT_EQ(s.a.history, s.b.history);
    s.close();
}

}  // namespace

// A room that names this player's own address for the other player: the
// session hears its own datagrams come back and must not take them for a peer.
TEST(GgpoSession, ItsOwnDatagramsAreNoPeer) {
    TestPeer game;
    TestPeer::active = &game;
    GGPOSessionCallbacks cb = TestPeer::callbacks();
    const int port = free_port();
    ASSERT_EQ(ggpo_start_session(&game.session, &cb, "Varnhollow", 2, 4, uint16_t(port)), GGPO_OK);
    GGPOPlayer r = local_player(1);
    GGPOPlayerHandle local = 0, remote = 0;
    ASSERT_EQ(ggpo_add_player(game.session, &r, &local), GGPO_OK);
    r = remote_player(2, "127.0.0.1", port);
    ASSERT_EQ(ggpo_add_player(game.session, &r, &remote), GGPO_OK);
    for (int i = 0; i < 300; ++i) {
        ggpo_idle(game.session, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(game.count_events(GGPO_EVENTCODE_SYNCHRONIZED_WITH_PEER), 0);
    EXPECT_EQ(game.count_events(GGPO_EVENTCODE_RUNNING), 0);
    ggpo_close_session(game.session);
}
