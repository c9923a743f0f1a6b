// The online match in this process: the room checks, the seating of the
// players in a real session on loopback (the other player played by hand),
// the event lines, the snapshot callbacks and their checksum, and the real
// match simulated again and again through its callbacks.
#include "online/net_game.h"

#include "engine/save.h"
#include "support/child_process.h"
#include "support/data_set.h"
#include "support/match_kit.h"
#include "tests/ggpo/tools/hand_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using ggpotest::HandPeer;

// The port comes from binding port 0 on loopback and reading back what the system chose. The
// socket closes when it goes out of scope, so the number is free again, but nothing holds it for
// the caller.
int freePort() {
    sockpp::datagram_socket s = sockpp::datagram_socket::create();
    s.bind(sockpp::inet_address::create("127.0.0.1", 0));
    return s.address().port();
}

// A peer address nobody answers on: a port the system gave and took back.
const std::string silent = "127.0.0.1:" + std::to_string(freePort());

// Sets player_max and player_count to the same count, so the room is full unless a case lowers
// player_count afterwards. Copies at most four remotes into slots in order; any other slot keeps
// its default address.
Lobby::Room room(int count, std::vector<std::string> remotes) {
    Lobby::Room r;
    r.code = 7;
    r.player_max = r.player_count = count;
    for (std::size_t i = 0; i < remotes.size() && i < 4; ++i) r.player_data[i].remote = remotes[i];
    return r;
}

// The standard output and standard error captured while a callback ran.
struct Said {
    std::string out, err;
};

// Uses gtest's internal capture, so both streams are redirected only for the duration of f.
template <class F>
Said capture(F f) {
    Said s;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    s.err = testing::internal::GetCapturedStderr();
    s.out = testing::internal::GetCapturedStdout();
    return s;
}

// Counts newline characters, so "one line" below means exactly one '\n'; text without a trailing
// newline counts one short.
int lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// As written, a room without this player's slot froze the match and a room
// of 3 left a session whose match never started: such rooms, and any slot
// that is not exactly an address, are refused before anything is sent.
TEST(NetGame, RoomsThatCannotPlayAreRefusedBeforeAnythingIsSent) {
    // This socket stands in as the peer that every refused room names. Because it is non-blocking,
    // the recv_from at the end of each case returns -1 at once when no datagram came.
    sockpp::datagram_socket peer = sockpp::datagram_socket::create();
    ASSERT_TRUE(peer.bind(sockpp::inet_address::create("127.0.0.1", 0)));
    peer.set_non_blocking(true);
    const std::string p = "127.0.0.1:" + std::to_string(peer.address().port());
    // Gives the session a fresh port to bind in case a room were wrongly accepted.
    g::save.port = freePort();
    struct Case {
        const char* what;
        Lobby::Room room;
    } cases[] = {
        {"not full", [&] {
             // Four players with a player_count of 3: the room is not full, although every slot is
             // filled.
             Lobby::Room r = room(4, {"localhost", p, p, p});
             r.player_count = 3;
             return r;
         }()},
        {"three players", room(3, {"localhost", p, silent})},
        {"five players", room(5, {"localhost", p, p, p})},
        {"one player", room(1, {"localhost"})},
        {"no slot of this player", room(2, {p, silent})},
        {"two slots of this player", room(2, {"localhost", "localhost"})},
        {"a free slot", room(2, {"localhost", ""})},
        {"a leading zero", room(2, {"localhost", "127.0.0.01:" + std::to_string(peer.address().port())})},
        {"no port", room(2, {"localhost", "127.0.0.1"})},
        {"port 0", room(2, {"localhost", "127.0.0.1:0"})},
        {"something after", room(2, {"localhost", p + "x"})},
        {"a name", room(2, {"localhost", "peer.example:50000"})},
        {"longer than the address field", room(2, {"localhost", std::string(40, '1') + ":5"})},
        {"a bad one among four", room(4, {p, "localhost", "1.2.3.4:5", "1.2.3:4"})},
        {"the any-address", room(2, {"localhost", "0.0.0.0:" + std::to_string(peer.address().port())})},
        {"one peer for two players", room(4, {"localhost", p, "1.2.3.4:5", p})},
    };
    // Each room must be refused twice: by run, with exactly one stderr line starting "NetGame: "
    // and nothing on stdout, and again by start. In both cases no session may be left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool result = true;
        Said said = capture([&] { result = NetGame::run(c.room); });
        EXPECT_FALSE(result);
        EXPECT_EQ(lines(said.err), 1) << said.err;
        EXPECT_EQ(said.err.rfind("NetGame: ", 0), 0u) << said.err;
        EXPECT_EQ(said.out, "") << "no hole punch";
        EXPECT_EQ(NetGame::session(), nullptr);
        EXPECT_FALSE(NetGame::start(c.room));
        EXPECT_EQ(NetGame::session(), nullptr);
        char buf[16];
        sockpp::inet_address from;
        // Since the peer is non-blocking, -1 means no datagram reached it from either refused
        // call.
        EXPECT_EQ(peer.recv_from(buf, sizeof buf, 0, &from), -1) << "sent to the peer";
    }
    // The second good room puts "localhost" in slot 2 and repeats no peer, so the own slot need
    // not come first.
    for (const Lobby::Room& good : {room(2, {"localhost", p}), room(4, {p, "10.0.0.1:50000", "localhost", "1.2.3.4:1"})})
        EXPECT_TRUE(NetGame::checkRoom(good));
}

// Each player's own slot is "localhost": it is the local player on
// controller mapping 0, the other the remote one, numbered by slot. The
// session talks to the remote at the room's address and port, and the local
// input goes out as the input of that slot's player.
TEST(NetGame, StartSeatsTheRoomAndTheLocalInputLeavesAsItsSlotsPlayer) {
    // Runs once with this process in slot 0 and once in slot 1, so seating and numbering are
    // checked from both sides.
    for (int own : {0, 1}) {
        SCOPED_TRACE("own slot " + std::to_string(own));
        HandPeer hand;
        ASSERT_TRUE(hand.open(0xBEEF, 2));
        g::save.port = freePort();
        // Points the hand-played peer at the port the session will bind, so that its replies reach
        // the session.
        hand.session_addr = sockpp::inet_address::create("127.0.0.1", uint16_t(g::save.port));
        // Starts with both slots empty, then fills the own slot with "localhost" and the other
        // with the hand peer's address.
        Lobby::Room r = room(2, {"", ""});
        r.player_data[own].remote = "localhost";
        r.player_data[1 - own].remote = "127.0.0.1:" + std::to_string(hand.port());
        // Distinct move names per slot show that each player's config follows its slot, whichever
        // slot is local.
        r.player_data[0].config.moves[0] = "first";
        r.player_data[1].config.moves[0] = "second";
        ASSERT_TRUE(NetGame::start(r));
        EXPECT_EQ(game.playerCount, 2);
        EXPECT_EQ(game.players[own].controller, 0);
        EXPECT_EQ(game.players[1 - own].controller, -1);
        EXPECT_EQ(game.players[0].config.moves[0], "first");
        EXPECT_EQ(game.players[1].config.moves[0], "second");
        EXPECT_EQ(game.round, 1);
        // Right after start the handshake has not finished, so the match is not yet running.
        EXPECT_FALSE(NetGame::status().running);
        // Generous bounds: on a loaded machine the handshake takes its time.
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(ChildProcess::Patience);
             !NetGame::status().running && std::chrono::steady_clock::now() < end;) {
            // Both sides are pumped alternately on this one thread, so neither can progress while
            // the other waits.
            NetGame::idle();
            hand.serve();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(NetGame::status().running);
        // Words are indexed by slot; only the local slot's word matters here.
        Player::Input words[4] = {0, 0, 0, 0};
        words[own] = 0x15;
        NetGame::frame(words);  // the remote's word is not known yet: no step, but the word leaves
        bool seen = false;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(ChildProcess::Patience);
             !seen && std::chrono::steady_clock::now() < end;) {
            NetGame::idle();
            // Scans every block the hand peer received for the local player's input at frame 0.
            // Its first 4 bytes at the block's offset are the word.
            for (const vhggpo::Message& m : hand.serve())
                for (int b = 0; b < m.block_count; ++b)
                    if (m.blocks[b].player == own && m.blocks[b].start == 0) {
                        // memcpy reads the word without assuming the payload is aligned for a
                        // uint32_t.
                        std::uint32_t w;
                        std::memcpy(&w, m.payload + m.blocks[b].offset, 4);
                        EXPECT_EQ(w, 0x15u);
                        seen = true;
                    }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(seen);
        // close reports success and clears the session pointer, so the next iteration starts with
        // no session.
        EXPECT_TRUE(NetGame::close());
        EXPECT_EQ(NetGame::session(), nullptr);
    }
}

// The remote is a port nobody answers on, yet start succeeds, so start does not wait for the peer.
// Binding the same g::save.port a second time succeeds only because close released it.
TEST(NetGame, ASecondMatchOfTheRunOpensANewSessionOnTheSamePort) {
    g::save.port = freePort();
    Lobby::Room r = room(2, {"localhost", "127.0.0.1:" + std::to_string(freePort())});
    for (int match = 0; match < 2; ++match) {
        ASSERT_TRUE(NetGame::start(r)) << "match " << match;
        EXPECT_NE(NetGame::session(), nullptr);
        NetGame::close();
    }
}

TEST(NetGame, APortTakenFailsTheStartWithItsLine) {
    // Binding the any-address holds the port for every interface, so the session's own bind on it
    // fails.
    sockpp::datagram_socket holder = sockpp::datagram_socket::create();
    ASSERT_TRUE(holder.bind(sockpp::inet_address::create(0, 0)));
    g::save.port = holder.address().port();
    bool started = true;
    Said said = capture([&] { started = NetGame::start(room(2, {"localhost", silent})); });
    EXPECT_FALSE(started);
    // find rather than equality allows other stderr text around the session's failure line.
    EXPECT_NE(said.err.find("GGPO: Failed to start session\n"), std::string::npos) << said.err;
    EXPECT_EQ(NetGame::session(), nullptr);
    NetGame::close();
}

// Each known code writes its line to stdout only. The unknown codes 999 and 1009 write nothing,
// and every call, including a null event, returns true.
TEST(NetGame, EventsAreWrittenAsTheirLines) {
    struct Case {
        int code;
        const char* line;
    } cases[] = {
        {GGPO_EVENTCODE_CONNECTED_TO_PEER, "GGPO Connected to Peer\n"},
        {GGPO_EVENTCODE_SYNCHRONIZING_WITH_PEER, "GGPO Synchronizing\n"},
        {GGPO_EVENTCODE_SYNCHRONIZED_WITH_PEER, "GGPO Synchronized!\n"},
        {GGPO_EVENTCODE_RUNNING, "GGPO Running\n"},
        {GGPO_EVENTCODE_DISCONNECTED_FROM_PEER, "GGPO Disconnected from Peer\n"},
        {GGPO_EVENTCODE_TIMESYNC, "GGPO Timesync\n"},
        {GGPO_EVENTCODE_CONNECTION_INTERRUPTED, "GGPO Connection Interupted\n"},
        {GGPO_EVENTCODE_CONNECTION_RESUMED, "GGPO Connection Resumed\n"},
        {999, ""},
        {1009, ""},
    };
    for (const Case& c : cases) {
        GGPOEvent ev{};
        ev.code = GGPOEventCode(c.code);
        // frames_ahead is set for every case so that the timesync event carries a sane value.
        ev.u.timesync.frames_ahead = 1;
        Said said = capture([&] { EXPECT_TRUE(NetGame::onEvent(&ev)); });
        EXPECT_EQ(said.out, c.line) << c.code;
        EXPECT_EQ(said.err, "") << c.code;
    }
    EXPECT_TRUE(NetGame::onEvent(nullptr));
}

// The cases fit a frame of 1000/60 ms truncated: 1 frame gives 16, 8 give 133 and 9 give exactly
// 150. Anything above is capped at 150, and zero or negative input gives 0, including the extremes
// INT_MAX and INT_MIN.
TEST(NetGame, TheTimeSyncPauseIsTheFramesAheadClampedTo150Milliseconds) {
    struct Case {
        int frames, ms;
    } cases[] = {{0, 0}, {1, 16}, {3, 50}, {8, 133}, {9, 150}, {10, 150},
                 {-3, 0}, {INT_MAX, 150}, {INT_MIN, 0}};
    for (const Case& c : cases) EXPECT_EQ(NetGame::timeSyncPause(c.frames), c.ms) << c.frames;
}

// A player lost before the match ran means it never will: the loop leaves,
// and the line is said as any loss.
TEST(NetGame, ALossBeforeTheMatchRunsEndsIt) {
    // silent never answers, so the session is still handshaking when the loss event arrives.
    g::save.port = freePort();
    ASSERT_TRUE(NetGame::start(room(2, {"localhost", silent})));
    GGPOEvent ev{};
    ev.code = GGPO_EVENTCODE_DISCONNECTED_FROM_PEER;
    Said said = capture([&] { NetGame::onEvent(&ev); });
    EXPECT_EQ(said.out, "GGPO Disconnected from Peer\n");
    EXPECT_TRUE(NetGame::status().handshakeFailed);
    NetGame::close();
    ASSERT_TRUE(NetGame::start(room(2, {"localhost", silent})));
    EXPECT_FALSE(NetGame::status().handshakeFailed) << "a new match starts afresh";
    // A RUNNING event marks the match as running, so the disconnect that follows counts as a loss
    // during play.
    ev.code = GGPO_EVENTCODE_RUNNING;
    capture([&] { NetGame::onEvent(&ev); });
    ev.code = GGPO_EVENTCODE_DISCONNECTED_FROM_PEER;
    capture([&] { NetGame::onEvent(&ev); });
    EXPECT_FALSE(NetGame::status().handshakeFailed) << "a loss during the match is no failed start";
    NetGame::close();
}

// Fifty desync events for frames 151 to 200 must yield a single stderr line naming the first
// event's player and frame. After that the desyncReported flag stays set until close.
TEST(NetGame, ADesyncIsSaidOnceAMatch) {
    GGPOEvent ev{};
    ev.code = GGPO_EVENTCODE_DESYNC;
    ev.u.desync.player = 2;
    ev.u.desync.frame = 151;
    g::save.port = freePort();
    ASSERT_TRUE(NetGame::start(room(2, {"localhost", silent})));
    Said said = capture([&] {
        for (int i = 0; i < 50; ++i) {
            ev.u.desync.frame = 151 + i;
            NetGame::onEvent(&ev);
        }
    });
    EXPECT_EQ(said.out, "");
    EXPECT_EQ(lines(said.err), 1) << said.err;
    EXPECT_NE(said.err.find("player 2"), std::string::npos);
    EXPECT_NE(said.err.find("frame 151"), std::string::npos);
    EXPECT_TRUE(NetGame::status().desyncReported);
    NetGame::close();
}

// The checksum sees everything the step computes, and nothing else.
TEST(NetGame, TheChecksumLeavesOutOnlyWhatDrawingAndTheCLibrarySet) {
    // Four players run 300 frames so that timers, counters and histories hold values past their
    // start.
    MatchKit::setUpMatch(game, 4, 3, 99, {Player::Config{}});
    for (int i = 0; i < 300; ++i) game.advanceFrame();
    const Game::SaveState base = game.saveState();
    // Each change below is applied to a fresh copy of base. counts says whether the checksum must
    // differ from this sum.
    const int sum = NetGame::checksum(base);
    struct Change {
        const char* what;
        void (*apply)(Game::SaveState&);
        bool counts;
    } changes[] = {
        {"end announced", [](Game::SaveState& s) { s.endAnnounced ^= 1; }, false},
        {"fight announced", [](Game::SaveState& s) { s.fightAnnounced ^= 1; }, false},
        {"head angles", [](Game::SaveState& s) { for (auto& p : s.players) p.headAngle += 0.25f; }, false},
        {"finished", [](Game::SaveState& s) { s.finished ^= 1; }, true},
        {"timer", [](Game::SaveState& s) { s.timer -= 1; }, true},
        {"last vote", [](Game::SaveState& s) { s.rematch[3] = 1; }, true},
        {"music", [](Game::SaveState& s) { s.finalMusicStarted ^= 1; }, true},
        {"first counter", [](Game::SaveState& s) { s.players[0].counter += 1; }, true},
        {"a position", [](Game::SaveState& s) { s.players[2].position.x += 0.5f; }, true},
        {"the oldest input", [](Game::SaveState& s) { s.players[3].inputHistory[29] ^= 1; }, true},
    };
    for (const Change& c : changes) {
        Game::SaveState s = base;
        c.apply(s);
        EXPECT_EQ(NetGame::checksum(s) != sum, c.counts) << c.what;
    }
}

TEST(NetGame, SnapshotCallbacksHandOutTheStateAndTakeBackOnlyWholeOnes) {
    // After 200 frames the state is saved through the callback, whose sum must equal the checksum
    // of the same state.
    MatchKit::setUpMatch(game, 2, 3, 99, {Player::Config{}});
    for (int i = 0; i < 200; ++i) game.advanceFrame();
    unsigned char* buffer = nullptr;
    int len = 0, sum = 0;
    ASSERT_TRUE(NetGame::saveGameState(&buffer, &len, &sum, 200));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(len, 864);
    EXPECT_EQ(sum, NetGame::checksum(game.saveState()));
    const Game::SaveState saved = game.saveState();
    // Advancing 50 frames moves the live state away from the saved buffer, so a wrongful load
    // would be visible.
    for (int i = 0; i < 50; ++i) game.advanceFrame();
    // A length one short, one long, zero or negative is rejected with one stderr line each, and
    // nothing is loaded.
    for (int bad : {0, 863, 865, -1}) {
        Said said = capture([&] { EXPECT_FALSE(NetGame::loadGameState(buffer, bad)); });
        EXPECT_EQ(lines(said.err), 1) << bad;
    }
    Said said = capture([&] { EXPECT_FALSE(NetGame::loadGameState(nullptr, 864)); });
    EXPECT_EQ(lines(said.err), 1);
    // The timer drops one per frame, so saved.timer - 50 shows none of the refused loads touched
    // the game.
    EXPECT_EQ(game.timer, saved.timer - 50) << "nothing was loaded";
    EXPECT_TRUE(NetGame::loadGameState(buffer, len));
    // The buffer holds the SaveState bytes as saved, so a byte comparison with the copy taken at
    // save time matches.
    EXPECT_EQ(std::memcmp(&saved, buffer, sizeof saved), 0);
    EXPECT_EQ(NetGame::checksum(game.saveState()), sum);
    NetGame::freeBuffer(buffer);
    // freeBuffer accepts null as well as a buffer from saveGameState.
    NetGame::freeBuffer(nullptr);
    // beginGame accepts the name it is given and returns true.
    EXPECT_TRUE(NetGame::beginGame("Varnhollow"));
}

// The default characters, every frame simulated again eight frames later
// through the program's own callbacks, players stepped on this thread: the
// second simulation always gives the first one's checksum.
TEST(NetGame, TheRealMatchSimulatedAgainThroughItsCallbacksGivesTheSameFrames) {
    std::string why;
    // The real data set must be installed first; why carries the reason when it cannot be.
    ASSERT_TRUE(DataSet::installAndLoad(&why)) << why;
    for (int count : {2, 4}) {
        SCOPED_TRACE(std::to_string(count) + " players");
        std::vector<Player::Config> configs;
        for (int i = 0; i < count; ++i) configs.push_back(g::save.getPlayerConfig(i));
        // With GGPO_MAX_PREDICTION_FRAMES as the check distance, every frame is rolled back and
        // resimulated that many frames later. The match must not be threaded, so the resimulation
        // runs on this thread.
        ASSERT_TRUE(NetGame::startSyncTest(configs, GGPO_MAX_PREDICTION_FRAMES));
        EXPECT_FALSE(game.threaded);
        const int frames = 1500;
        int hits = 0;
        for (int f = 0; f < frames; ++f) {
            Player::Input words[4];
            // Scripted input from the live game keeps the fighters acting; the same frame number
            // gives the same script on any run.
            for (int i = 0; i < count; ++i) words[i] = MatchKit::scriptedInput(game, i, f, 41);
            int before = 0;
            for (int i = 0; i < count; ++i) before += game.players[i].state.health;
            ASSERT_TRUE(NetGame::frame(words));
            int after = 0;
            for (int i = 0; i < count; ++i) after += game.players[i].state.health;
            // Counts frames in which total health fell, which shows that hits, the hardest state
            // to replay, were resimulated.
            hits += after < before;
        }
        GGPOSessionStats st{};
        ASSERT_EQ(ggpo_get_session_stats(NetGame::session(), &st), GGPO_OK);
        EXPECT_EQ(st.current_frame, frames);
        // Every frame except the first GGPO_MAX_PREDICTION_FRAMES is checked once. With eight,
        // 1500 frames give 1492 rollbacks.
        EXPECT_EQ(st.rollbacks, frames - GGPO_MAX_PREDICTION_FRAMES);
        EXPECT_EQ(st.desyncs, 0);
        EXPECT_FALSE(NetGame::status().desyncReported);
        EXPECT_GT(hits, 0) << "the fighters hit each other";
        // Closing between player counts frees the sync-test session before the next count starts
        // its own.
        NetGame::close();
    }
}

}  // namespace
