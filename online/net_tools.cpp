// The hole punch: every peer of the room runs it at about the same time, and
// each one's "ECHO" is the answer the others wait for. Sending out from the
// game port is what opens the way through each player's router for the
// session that follows on the same port.
#include "online/net_tools.h"

#include "engine/printable.h"
#include "platform/sockpp/sockpp.h"

#include <SFML/System/Sleep.hpp>

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kTries = 10;
const char kEcho[4] = {'E', 'C', 'H', 'O'};

// Digits only, no leading zero, at most `max`; advances *p past them.
bool readNumber(const char** p, unsigned long max, unsigned long* out) {
    const char* s = *p;
    if (*s < '0' || *s > '9') return false;
    if (*s == '0' && s[1] >= '0' && s[1] <= '9') return false;
    unsigned long v = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9') {
        if (++digits > 5) return false;
        v = v * 10 + static_cast<unsigned long>(*s - '0');
        ++s;
    }
    if (v > max) return false;
    *p = s;
    *out = v;
    return true;
}

}  // namespace

bool parsePeerAddress(const std::string& text, std::string* host, std::uint16_t* port) {
    // A NUL inside the text would end the reading early and hide the rest.
    if (text.size() > 21 || std::memchr(text.data(), '\0', text.size())) return false;
    const char* p = text.c_str();
    unsigned long part[4];
    for (int i = 0; i < 4; ++i) {
        if (!readNumber(&p, 255, &part[i])) return false;
        if (*p++ != (i < 3 ? '.' : ':')) return false;
    }
    unsigned long number = 0;
    if (!readNumber(&p, 65535, &number) || number == 0 || *p != '\0') return false;
    if (host) {
        char dotted[16];
        std::snprintf(dotted, sizeof dotted, "%lu.%lu.%lu.%lu", part[0], part[1], part[2], part[3]);
        *host = dotted;
    }
    if (port) *port = static_cast<std::uint16_t>(number);
    return true;
}

namespace {

// Reads the datagrams waiting on the non-blocking socket, at most
// PunchReadsPerTry. Any datagram from a peer of the list is that peer's
// answer, whatever it holds (a session datagram proves the way as well as
// "ECHO"); the first one of each peer is shown. Returns how many were read.
template <typename Listed>
int drain(sockpp::datagram_socket& sock, const Listed& listed, std::vector<bool>& answered) {
    int read = 0;
    while (read < PunchReadsPerTry) {
        char buffer[1024];
        std::memset(buffer, 0, sizeof buffer);
        sockpp::inet_address from;
        const ssize_t got = sock.recv_from(buffer, sizeof buffer, 0, &from);
        if (got < 0) return read;
        ++read;
        const std::string sender = from.to_string();
        const int j = listed(sender);
        if (j < 0) {
            std::fprintf(stderr, "remote: Invalid message sender\n");
            continue;
        }
        if (answered[static_cast<std::size_t>(j)]) continue;
        const std::string message = printable(buffer, strnlen(buffer, static_cast<std::size_t>(got)));
        std::fprintf(stdout, "msg: %s\nfrom: %s\n", message.c_str(), sender.c_str());
        std::fflush(stdout);
        answered[static_cast<std::size_t>(j)] = true;
    }
    return read;
}

}  // namespace

bool verify_UDP_hole_punch(int port, std::vector<std::string> addresses) {
    sockpp::initialize();
    std::vector<bool> answered(addresses.size(), false);

    sockpp::datagram_socket sock(::socket(AF_INET, SOCK_DGRAM, 0));
    int setupError = sock.is_open() ? 0 : sockpp::ioresult::get_last_error();
    if (sock.is_open()) {
        sock.bind(sockpp::inet_address::create(0, static_cast<in_port_t>(port)));
        setupError = sock.last_error();
        sock.set_non_blocking(true);
        if (setupError == 0) setupError = sock.last_error();
    }
    if (setupError != 0) std::fprintf(stderr, "bind: %s\n", sockpp::socket::error_str(setupError).c_str());

    // A datagram of any peer of the list counts for that peer, whichever
    // address is being checked when it arrives.
    auto listed = [&](const std::string& sender) -> int {
        for (std::size_t j = 0; j < addresses.size(); ++j)
            if (addresses[j] == sender) return static_cast<int>(j);
        return -1;
    };

    // The peers that can be sent to; the others are reported in their turn.
    std::vector<bool> valid(addresses.size(), false);
    std::vector<sockpp::inet_address> peers(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        std::string host;
        std::uint16_t peerPort = 0;
        if (addresses[i].empty() || addresses[i] == "localhost" || !parsePeerAddress(addresses[i], &host, &peerPort))
            continue;
        valid[i] = true;
        peers[i] = sockpp::inet_address::create(host, peerPort);
    }
    // Every try goes to every peer, not only to the one being checked: each
    // peer checks the others in its own slot order, so a peer we wait for
    // may be waiting for a third that waits for us, and a peer that heard us
    // early still needs to hear us. The send to the peer being checked goes
    // last: its result and error are the ones reported.
    auto sendToAll = [&](std::size_t checked) {
        for (std::size_t j = 0; j < addresses.size(); ++j)
            if (valid[j] && j != checked) sock.send_to(kEcho, sizeof kEcho, 0, peers[j]);
        return checked >= addresses.size() || sock.send_to(kEcho, sizeof kEcho, 0, peers[checked]) >= 0;
    };

    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string& text = addresses[i];
        if (text.empty() || text == "localhost") {
            answered[i] = true;
            continue;
        }
        if (!valid[i]) {
            // Never sent anywhere: a text that reads as nothing must not
            // become the any-address, which reaches this very machine.
            std::fprintf(stderr, "address: Invalid peer address\n");
            continue;
        }
        for (int tries = 0; tries < kTries && !answered[i]; ++tries) {
            if (!sendToAll(i)) {
                std::fprintf(stderr, "send_to: %s\n", sock.last_error_str().c_str());
                sf::sleep(sf::seconds(0.5f));
                continue;
            }
            sf::sleep(sf::seconds(0.5f));
            // Everything waiting is read, not one datagram a try: peers that
            // are through their own punch already send their session's
            // handshakes here several times a second, and the answer of a
            // peer that started late would wait behind them for good. But
            // no more than PunchReadsPerTry: this runs on the frame thread,
            // and a flood from anyone must not keep it here past its tries.
            if (drain(sock, listed, answered) == 0)
                std::fprintf(stderr, "recv: %s\n", sock.last_error_str().c_str());
        }
    }
    // Our last try may have left before a peer's socket was open, and a
    // peer we heard in our last read has not necessarily heard us: once
    // more to everyone, now that all we heard are listening.
    sendToAll(addresses.size());
    sock.close();

    for (bool a : answered)
        if (!a) return false;
    return true;
}
