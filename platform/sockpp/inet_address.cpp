/*
 * Builds and reads IPv4 socket addresses. The interface uses host byte order and the stored
 * sockaddr_in uses network byte order. Host text is parsed without any name lookup, and a failed
 * parse only clears valid_.
 */
#include "platform/sockpp/inet_address.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace sockpp {

inet_address::inet_address() : inet_address(uint32_t(0), 0) {}

inet_address::inet_address(uint32_t addr, in_port_t port) {
    addr_.sin_family = AF_INET;
    addr_.sin_addr.s_addr = htonl(addr);
    addr_.sin_port = htons(port);
}

// Delegating first sets the family and port even when the text cannot be parsed, so a failure
// leaves the any-address on the given port.
inet_address::inet_address(const std::string& host, in_port_t port) : inet_address(uint32_t(0), port) {
    in_addr a{};
    // "localhost" is the only name accepted, and it maps to the loopback address INADDR_LOOPBACK.
    if (host == "localhost") {
        addr_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
        addr_.sin_addr = a;
    } else {
        valid_ = false;
    }
}

// The structure is taken as given, family included, and valid_ stays true.
inet_address::inet_address(const sockaddr_in& sa) : addr_(sa) {}

inet_address inet_address::create(uint32_t addr, in_port_t port) { return inet_address(addr, port); }

inet_address inet_address::create(const std::string& host, in_port_t port) { return inet_address(host, port); }

uint32_t inet_address::address() const { return ntohl(addr_.sin_addr.s_addr); }

in_port_t inet_address::port() const { return ntohs(addr_.sin_port); }

std::string inet_address::to_string() const {
    uint32_t a = address();
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", unsigned(a >> 24), unsigned((a >> 16) & 255),
                  unsigned((a >> 8) & 255), unsigned(a & 255), unsigned(port()));
    return text;
}

// valid_ is ignored, so an address whose text failed to parse equals the any-address on the same
// port.
bool inet_address::operator==(const inet_address& o) const {
    return addr_.sin_family == o.addr_.sin_family && addr_.sin_addr.s_addr == o.addr_.sin_addr.s_addr &&
           addr_.sin_port == o.addr_.sin_port;
}

}  // namespace sockpp
