// The hole punch over real UDP on loopback, against peers played by scripted
// sockets on threads of the test: who answers, when, and from where.
#include "online/net_tools.h"
#include "platform/sockpp/sockpp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

int countLines(const std::string& text, const std::string& prefix) {
    int n = 0;
    std::size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') ++n;
        at += prefix.size();
    }
    return n;
}

sockpp::datagram_socket loopbackSocket() {
    sockpp::datagram_socket s = sockpp::datagram_socket::create();
    s.bind(sockpp::inet_address::create("127.0.0.1", 0));
    s.set_non_blocking(true);
    return s;
}

// A port nobody holds right now, from the system.
int freePort() { return loopbackSocket().address().port(); }

std::string text(const sockpp::datagram_socket& s) { return "127.0.0.1:" + std::to_string(s.address().port()); }

// A peer of the room. It waits (at most `patience`) for the first datagram
// from the punch; `answer` is what it then does.
struct ScriptedPeer {
    sockpp::datagram_socket sock = loopbackSocket();
    sockpp::datagram_socket other = loopbackSocket();  // a second port of the same peer
    std::atomic<int> heard{0};
    std::thread thread;

    ~ScriptedPeer() {
        if (thread.joinable()) thread.join();
    }

    bool waitForEcho(std::chrono::milliseconds patience) {
        auto end = std::chrono::steady_clock::now() + patience;
        char buf[64];
        sockpp::inet_address from;
        while (std::chrono::steady_clock::now() < end) {
            ssize_t got = sock.recv_from(buf, sizeof buf, 0, &from);
            if (got == 4 && std::memcmp(buf, "ECHO", 4) == 0) {
                ++heard;
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    void echo(int punchPort, bool fromOtherPort = false) {
        sockpp::inet_address to = sockpp::inet_address::create("127.0.0.1", uint16_t(punchPort));
        (fromOtherPort ? other : sock).send_to("ECHO", 4, 0, to);
    }
    // Answers once, `delay` after hearing the punch.
    void answerAfter(int punchPort, std::chrono::milliseconds delay) {
        thread = std::thread([=] {
            if (!waitForEcho(6s)) return;
            std::this_thread::sleep_for(delay);
            echo(punchPort);
        });
    }
    // Answers every datagram of the punch, always from the wrong port.
    void answerFromAnotherPort(int punchPort) {
        thread = std::thread([=] {
            for (int i = 0; i < 10 && waitForEcho(6s); ++i) echo(punchPort, true);
        });
    }
};

struct Punch {
    bool result = false;
    std::string out, err;
};

Punch punch(int port, const std::vector<std::string>& addresses) {
    Punch p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.result = verify_UDP_hole_punch(port, addresses);
    p.err = testing::internal::GetCapturedStderr();
    p.out = testing::internal::GetCapturedStdout();
    return p;
}

// The peer answers the moment it hears the punch. Its answer is "waiting"
// only if it left before the first receive, half a second after the first
// send; a peer thread that got the processor later than that (a loaded
// machine) makes another case, so the punch is run again until one answer
// was in time.
TEST(HolePunch, AnAnswerAlreadyWaitingIsTakenAtTheFirstReceive) {
    constexpr int Attempts = 20;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        const int port = freePort();
        ScriptedPeer peer;
        std::atomic<std::int64_t> answeredAt{0};
        peer.thread = std::thread([&] {
            if (!peer.waitForEcho(6s)) return;
            peer.echo(port);
            answeredAt = std::chrono::steady_clock::now().time_since_epoch().count();
        });
        // The first send comes after `start`, the first receive half a
        // second after it.
        const auto start = std::chrono::steady_clock::now();
        Punch p = punch(port, {"localhost", text(peer.sock)});
        peer.thread.join();
        ASSERT_TRUE(p.result) << p.err;
        ASSERT_EQ(p.out, "msg: ECHO\nfrom: " + text(peer.sock) + "\n");
        const std::chrono::steady_clock::time_point sent{std::chrono::steady_clock::duration(answeredAt.load())};
        if (sent - start >= 500ms) continue;
        EXPECT_EQ(p.err, "") << "the first receive missed the answer";
        EXPECT_EQ(peer.heard, 1);
        return;
    }
    FAIL() << "in " << Attempts << " punches the peer's thread never answered within half a second";
}

TEST(HolePunch, APeerHalfASecondLateIsWaitedFor) {
    int port = freePort();
    ScriptedPeer peer;
    peer.answerAfter(port, 750ms);
    Punch p = punch(port, {text(peer.sock), "localhost"});
    EXPECT_TRUE(p.result) << p.err;
    EXPECT_EQ(p.out, "msg: ECHO\nfrom: " + text(peer.sock) + "\n");
    EXPECT_GE(countLines(p.err, "recv: "), 1) << p.err;
    EXPECT_EQ(countLines(p.err, "remote: "), 0);
}

// A router that rewrites ports: the answers come, but never from the
// address the lobby gave.
TEST(HolePunch, AnswersFromAnotherPortNeverCount) {
    int port = freePort();
    ScriptedPeer peer;
    peer.answerFromAnotherPort(port);
    Punch p = punch(port, {"localhost", text(peer.sock)});
    EXPECT_FALSE(p.result);
    EXPECT_EQ(countLines(p.err, "remote: Invalid message sender\n"), 10) << p.err;
    EXPECT_EQ(p.out, "");
}

TEST(HolePunch, OwnAndFreeSlotsNeedNoAnswerAndNothingIsSent) {
    int port = freePort();
    for (const std::vector<std::string>& list :
         {std::vector<std::string>{}, {"localhost"}, {"", "localhost", ""}}) {
        Punch p = punch(port, list);
        EXPECT_TRUE(p.result);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err, "");
    }
}

// Texts that are not exactly a.b.c.d:port fail at once and send nothing:
// not even to the any-address, which on this system reaches the machine
// itself (here: a socket listening on every address at that port).
TEST(HolePunch, AddressesThatAreNotExactlyDottedWithAPortFailWithoutSending) {
    int port = freePort();
    sockpp::datagram_socket everywhere = sockpp::datagram_socket::create();
    ASSERT_TRUE(everywhere.bind(sockpp::inet_address::create(0, 0)));
    everywhere.set_non_blocking(true);
    std::string p0 = std::to_string(everywhere.address().port());
    for (const std::string& bad : std::vector<std::string>{"01.2.3.4:" + p0, "1.2.3:" + p0, "garbage", "127.0.0.1", "127.0.0.1:0",
                                   "127.0.0.1:65536", "256.0.0.1:" + p0, " 127.0.0.1:" + p0, "127.0.0.1:" + p0 + " ",
                                   "127.0.0.1:+" + p0, "127.0.0.1:0" + p0, "127.0.0.01:" + p0}) {
        SCOPED_TRACE(bad);
        Punch p = punch(port, {"localhost", bad});
        EXPECT_FALSE(p.result);
        EXPECT_EQ(p.err, "address: Invalid peer address\n");
        char buf[16];
        sockpp::inet_address from;
        EXPECT_EQ(everywhere.recv_from(buf, sizeof buf, 0, &from), -1) << "sent to " << from.to_string();
    }
}

TEST(HolePunch, PeerAddressesAreReadStrictly) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        unsigned port;
    } cases[] = {
        {"1.2.3.4:50000", true, "1.2.3.4", 50000},
        {"0.0.0.0:1", true, "0.0.0.0", 1},
        {"255.255.255.255:65535", true, "255.255.255.255", 65535},
        {"10.0.0.1:7", true, "10.0.0.1", 7},
        {"01.2.3.4:50000", false, "", 0},
        {"1.2.3.4:050000", false, "", 0},
        {"1.2.3.4:0", false, "", 0},
        {"1.2.3.4:65536", false, "", 0},
        {"1.2.3.256:5", false, "", 0},
        {"1.2.3.4:5:6", false, "", 0},
        {"1.2.3.4.5:6", false, "", 0},
        {"1..3.4:5", false, "", 0},
        {"-1.2.3.4:5", false, "", 0},
        {"1.2.3.4:-5", false, "", 0},
        {"localhost", false, "", 0},
        {"", false, "", 0},
        {"1.2.3.4:99999999999999999999", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host = "unchanged";
        std::uint16_t port = 0;
        EXPECT_EQ(parsePeerAddress(c.text, &host, &port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
    EXPECT_FALSE(parsePeerAddress(std::string("1.2.3.4:5\0junk", 14), nullptr, nullptr));
}

TEST(HolePunch, PortTakenIsSaidAndNoPeerAnswers) {
    sockpp::datagram_socket holder = sockpp::datagram_socket::create();
    ASSERT_TRUE(holder.bind(sockpp::inet_address::create(0, 0)));
    int port = holder.address().port();
    ScriptedPeer peer;  // listens but never answers
    Punch p = punch(port, {"localhost", text(peer.sock)});
    EXPECT_FALSE(p.result);
    EXPECT_EQ(countLines(p.err, "bind: "), 1) << p.err;
    EXPECT_EQ(p.err.rfind("bind: ", 0), 0u) << "said first";
    EXPECT_EQ(p.out, "");
}

// Four players: while the first peer (late) is checked, the second peer's
// datagrams arrive, and then it falls silent (it has what it needs). It
// counts as answered all the same, still gets our datagram, and the third
// answers as usual.
TEST(HolePunch, APeerHeardWhileAnotherIsCheckedCountsAsAnswered) {
    int port = freePort();
    ScriptedPeer late, early, usual;
    std::atomic<bool> started{false};
    late.thread = std::thread([&] {
        if (!late.waitForEcho(6s)) return;
        started = true;
        std::this_thread::sleep_for(1200ms);
        late.echo(port);
    });
    early.thread = std::thread([&] {
        while (!started) std::this_thread::sleep_for(1ms);
        early.echo(port);
        std::this_thread::sleep_for(100ms);
        early.echo(port);
        early.waitForEcho(8s);  // ours, when its turn comes
    });
    usual.answerAfter(port, 0ms);
    Punch p = punch(port, {text(late.sock), text(early.sock), "localhost", text(usual.sock)});
    EXPECT_TRUE(p.result) << p.err;
    EXPECT_EQ(countLines(p.out, "msg: ECHO\n"), 3) << p.out;
    for (const ScriptedPeer* peer : {&late, &early, &usual})
        EXPECT_EQ(countLines(p.out, "from: " + text(peer->sock) + "\n"), 1) << p.out;
    EXPECT_EQ(countLines(p.err, "remote: "), 0) << p.err;
    late.thread.join();
    early.thread.join();
    EXPECT_EQ(early.heard, 1) << "the early peer got our datagram";
}

// Peers that are through their punch open their session at once and send
// its handshakes every 200 ms; a peer that starts late must still be heard
// behind them. Each scripted peer starts after its delay, answers once, then
// sends handshake-sized datagrams until the punch is over (which also shows
// that the traffic of a game past its punch cannot crowd out a late peer's
// answer).
TEST(HolePunch, LatePeersAreHeardBehindTheSessionTrafficOfEarlyOnes) {
    struct Case {
        const char* name;
        std::chrono::milliseconds delay[3];
    } cases[] = {
        {"all at once", {0ms, 0ms, 0ms}},
        {"one late", {0ms, 0ms, 1500ms}},
        {"two late", {0ms, 1500ms, 1500ms}},
        {"every half second", {0ms, 500ms, 1000ms}},
        {"one four seconds late", {0ms, 0ms, 4000ms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int port = freePort();
        ScriptedPeer peers[3];
        std::atomic<bool> over{false};
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < 3; ++k) {
            ScriptedPeer& peer = peers[k];
            const auto at = start + c.delay[k];
            peer.thread = std::thread([&peer, &over, at, port] {
                std::this_thread::sleep_until(at);
                const auto to = sockpp::inet_address::create("127.0.0.1", uint16_t(port));
                peer.sock.send_to("ECHO", 4, 0, to);
                const char handshake[28] = {1, 2, 3};
                char buf[64];
                sockpp::inet_address from;
                while (!over) {
                    std::this_thread::sleep_for(200ms);
                    peer.sock.send_to(handshake, sizeof handshake, 0, to);
                    while (peer.sock.recv_from(buf, sizeof buf, 0, &from) > 0)
                        if (std::memcmp(buf, "ECHO", 4) == 0) ++peer.heard;
                }
            });
        }
        Punch p = punch(port, {text(peers[0].sock), "localhost", text(peers[1].sock), text(peers[2].sock)});
        over = true;
        for (ScriptedPeer& peer : peers) peer.thread.join();
        EXPECT_TRUE(p.result) << p.err;
        for (const ScriptedPeer& peer : peers) {
            EXPECT_EQ(countLines(p.out, "from: " + text(peer.sock) + "\n"), 1) << p.out;
            EXPECT_GE(peer.heard, 1) << "every peer got our datagram";
        }
        EXPECT_EQ(countLines(p.err, "remote: "), 0) << p.err;
    }
}

// Datagrams from senders outside the room, as fast as six threads can send
// them, while the only peer stays silent: every try still reads a bounded
// number of them, so the punch ends after its ten tries, not when the flood
// stops (the flood's own end is the failure bound).
TEST(HolePunch, AFloodFromOtherSendersDoesNotStretchTheTries) {
    int port = freePort();
    ScriptedPeer silent;  // listens, never answers
    std::atomic<bool> over{false};
    std::vector<std::thread> flood;
    const auto floodEnd = std::chrono::steady_clock::now() + 20s;
    for (int k = 0; k < 6; ++k)
        flood.emplace_back([&] {
            sockpp::datagram_socket s = loopbackSocket();
            const auto to = sockpp::inet_address::create("127.0.0.1", uint16_t(port));
            const char junk[28] = {1, 2, 3};
            while (!over && std::chrono::steady_clock::now() < floodEnd)
                for (int n = 0; n < 64; ++n) s.send_to(junk, sizeof junk, 0, to);
        });
    const auto start = std::chrono::steady_clock::now();
    Punch p = punch(port, {"localhost", text(silent.sock)});
    const auto took = std::chrono::steady_clock::now() - start;
    over = true;
    for (std::thread& t : flood) t.join();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_FALSE(p.result);
    EXPECT_EQ(p.out, "");
    const int foreign = countLines(p.err, "remote: Invalid message sender\n");
    EXPECT_GT(foreign, 0) << "the flood never arrived";
    EXPECT_LE(foreign, 10 * PunchReadsPerTry) << "more datagrams read than ten tries may";
    EXPECT_LT(ms, 20000) << "the punch lasted as long as the flood: " << ms << " ms";
}

// What a room member sends is shown as one line of plain text whatever it
// holds: terminal escapes, line breaks (a forged "from: " line), binary
// session bytes. The line ends at a zero byte; "ECHO" shows as it is.
TEST(HolePunch, AnAnswerIsShownAsPlainText) {
    struct Case {
        std::string sent, shown;
    };
    const std::vector<Case> cases = {
        {"ECHO", "ECHO"},
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {"ok\r\nfrom: 1.2.3.4:5", "ok\\x0d\\x0afrom: 1.2.3.4:5"},
        {"a\\x1b", "a\\\\x1b"},
        {"\x01\x02\x7f\x80\xff", "\\x01\\x02\\x7f\\x80\\xff"},
        {std::string("AB\0\x1b", 4), "AB"},
        {"~ printable !", "~ printable !"},
    };
    const int port = freePort();
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    std::vector<std::string> room = {"localhost"};
    for (const Case& c : cases) {
        peers.push_back(std::make_unique<ScriptedPeer>());
        ScriptedPeer& peer = *peers.back();
        room.push_back(text(peer.sock));
        peer.thread = std::thread([&peer, sent = c.sent, port] {
            if (!peer.waitForEcho(6s)) return;
            peer.sock.send_to(sent.data(), sent.size(), 0, sockpp::inet_address::create("127.0.0.1", uint16_t(port)));
        });
    }
    Punch p = punch(port, room);
    for (auto& peer : peers) peer->thread.join();
    EXPECT_TRUE(p.result) << p.err;
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(countLines(p.out, "msg: " + cases[i].shown + "\nfrom: " + room[i + 1] + "\n"), 1)
            << cases[i].shown << "\n" << p.out;
    EXPECT_EQ(std::count(p.out.begin(), p.out.end(), '\n'), static_cast<long>(2 * cases.size())) << p.out;
}

}  // namespace

// Four players of one room run the punch itself, each starting when its
// lobby screen sees the room full: the one who filled it first, the others
// at their next status request, within 2.5 s. Each waits for the peers in
// slot order, so with the starts below every one is waiting on a peer that
// is busy waiting on another; each must still hear all three.
TEST(HolePunch, FourPlayersPunchingAtOnceAllGetThrough) {
    struct Case {
        const char* name;
        std::chrono::milliseconds start[4];
    } cases[] = {
        {"all at once", {0ms, 0ms, 0ms, 0ms}},
        {"the last to join first, then slot order", {2400ms, 200ms, 1400ms, 0ms}},
        {"the last to join first, then backwards", {2400ms, 1400ms, 200ms, 0ms}},
        {"the room's creator first", {0ms, 2000ms, 1000ms, 2400ms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ports[4];
        for (int& port : ports) port = freePort();
        bool result[4] = {false, false, false, false};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> players;
        for (int me = 0; me < 4; ++me)
            players.emplace_back([&, me] {
                std::vector<std::string> room;
                for (int k = 0; k < 4; ++k)
                    room.push_back(k == me ? "localhost" : "127.0.0.1:" + std::to_string(ports[k]));
                std::this_thread::sleep_until(start + c.start[me]);
                result[me] = verify_UDP_hole_punch(ports[me], room);
            });
        for (std::thread& t : players) t.join();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        for (int me = 0; me < 4; ++me) EXPECT_TRUE(result[me]) << "player " << me + 1 << "\n" << out << err;
        EXPECT_EQ(countLines(out, "from: "), 12) << out;
    }
}
