// The socket layer the hole punch uses: address texts, binding, receives that
// never wait, and the sender's address.
#include "platform/sockpp/sockpp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>

namespace {

TEST(SockppAddress, TextHasNoLeadingZerosAndADecimalPort) {
    struct Case {
        const char* host;
        unsigned port;
        const char* text;
        bool valid;
    } cases[] = {
        {"1.2.3.4", 50000, "1.2.3.4:50000", true},
        {"127.0.0.1", 1, "127.0.0.1:1", true},
        {"255.255.255.255", 65535, "255.255.255.255:65535", true},
        {"localhost", 80, "127.0.0.1:80", true},
        {"01.2.3.4", 5, "0.0.0.0:5", false},  // not taken as an address
        {"1.2.3", 5, "0.0.0.0:5", false},
        {"", 5, "0.0.0.0:5", false},
        {"1.2.3.4.5", 5, "0.0.0.0:5", false},
    };
    for (const Case& c : cases) {
        sockpp::inet_address a = sockpp::inet_address::create(c.host, uint16_t(c.port));
        EXPECT_EQ(a.is_set(), c.valid) << c.host;
        EXPECT_EQ(a.to_string(), c.text) << c.host;
    }
    EXPECT_EQ(sockpp::inet_address::create(0, 50123).to_string(), "0.0.0.0:50123");
    // A numeric host is read most significant byte first: 0x0A000001 splits into 0x0A, 0x00, 0x00,
    // 0x01 and prints as 10.0.0.1.
    EXPECT_EQ(sockpp::inet_address::create(0x0A000001u, 7).to_string(), "10.0.0.1:7");
}

TEST(SockppDatagram, EmptyQueueIsMinusOneWithAnErrorTextAndNeverWaits) {
    sockpp::initialize();
    sockpp::datagram_socket s(::socket(AF_INET, SOCK_DGRAM, 0));
    ASSERT_TRUE(s.is_open());
    EXPECT_EQ(s.last_error(), 0);
    // Port 0 lets the system pick a free port, so parallel runs do not clash.
    ASSERT_TRUE(s.bind(sockpp::inet_address::create(0, 0)));
    EXPECT_EQ(s.last_error(), 0);
    // Left blocking on purpose: a receive still returns at once.
    char buf[1024];
    sockpp::inet_address from;
    // Nothing has been sent and the socket was never made non-blocking, yet the receive returns -1
    // at once with EAGAIN or EWOULDBLOCK instead of waiting.
    EXPECT_EQ(s.recv_from(buf, sizeof buf, 0, &from), -1);
    EXPECT_TRUE(s.last_error() == EAGAIN || s.last_error() == EWOULDBLOCK);
    EXPECT_FALSE(sockpp::socket::error_str(s.last_error()).empty());
    ASSERT_TRUE(s.set_non_blocking(true));
    EXPECT_EQ(s.recv_from(buf, sizeof buf, 0, &from), -1);
    EXPECT_TRUE(s.close());
    EXPECT_FALSE(s.is_open());
}

TEST(SockppDatagram, ReceiveReportsTheSenderAsText) {
    sockpp::datagram_socket a = sockpp::datagram_socket::create();
    sockpp::datagram_socket b = sockpp::datagram_socket::create();
    ASSERT_TRUE(a.bind(sockpp::inet_address::create("127.0.0.1", 0)));
    ASSERT_TRUE(b.bind(sockpp::inet_address::create("127.0.0.1", 0)));
    a.set_non_blocking(true);
    // The destination takes a's port from its bound address, since the system chose it at bind
    // time.
    sockpp::inet_address to = sockpp::inet_address::create("127.0.0.1", a.address().port());
    // The plain POSIX call, as the hole punch makes it.
    ASSERT_EQ(::sendto(b.handle(), "ECHO", 4, 0, to.sockaddr_ptr(), sockpp::inet_address::size()), 4);
    char buf[1024] = {};
    sockpp::inet_address from;
    ssize_t got = -1;
    // a is non-blocking, so loopback delivery is polled up to 2000 times; got stays -1 until the
    // four bytes arrive.
    for (int i = 0; i < 2000 && got < 0; ++i) got = a.recv_from(buf, sizeof buf, 0, &from);
    ASSERT_EQ(got, 4);
    EXPECT_EQ(std::string(buf, 4), "ECHO");
    EXPECT_EQ(from.to_string(), "127.0.0.1:" + std::to_string(b.address().port()));
    // The sender is checked both as text and as an address equal to b's bound one.
    EXPECT_EQ(from, b.address());
}

TEST(SockppSocket, PortTakenGivesALastErrorAndText) {
    sockpp::datagram_socket a = sockpp::datagram_socket::create();
    ASSERT_TRUE(a.bind(sockpp::inet_address::create(0, 0)));
    sockpp::datagram_socket b = sockpp::datagram_socket::create();
    // a already holds this port, so the bind fails and last_error keeps EADDRINUSE.
    EXPECT_FALSE(b.bind(sockpp::inet_address::create(0, a.address().port())));
    EXPECT_EQ(b.last_error(), EADDRINUSE);
    EXPECT_FALSE(b.last_error_str().empty());
    // A socket with the INVALID handle fails every call, even a receive with no sender slot, and
    // sets a nonzero last error.
    sockpp::datagram_socket invalid(sockpp::socket::INVALID);
    EXPECT_FALSE(invalid.bind(sockpp::inet_address::create(0, 0)));
    char buf[4];
    EXPECT_EQ(invalid.recv_from(buf, 4, 0, nullptr), -1);
    EXPECT_NE(invalid.last_error(), 0);
}

}  // namespace
