#pragma once
// An IPv4 address and port. Its text form "a.b.c.d:port" has no leading
// zeros and a decimal port, because the hole punch compares senders as text.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace sockpp {

class inet_address {
public:
    // The any-address on port 0.
    inet_address();
    // addr in host byte order (0 is the any-address).
    inet_address(uint32_t addr, in_port_t port);
    // host is dotted IPv4 text (or "localhost"); other text leaves the
    // any-address with is_set() false. Names are never looked up.
    inet_address(const std::string& host, in_port_t port);
    explicit inet_address(const sockaddr_in& sa);

    // Builders named after the calls the game makes.
    [[nodiscard]] static inet_address create(uint32_t addr, in_port_t port);
    [[nodiscard]] static inet_address create(const std::string& host, in_port_t port);

    // False when the host text could not be resolved.
    bool is_set() const { return valid_; }
    uint32_t address() const;  // host byte order
    in_port_t port() const;    // host byte order

    const sockaddr_in& sockaddr_in_ref() const { return addr_; }
    const sockaddr* sockaddr_ptr() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    sockaddr* sockaddr_ptr() { return reinterpret_cast<sockaddr*>(&addr_); }
    static constexpr socklen_t size() { return sizeof(sockaddr_in); }

    std::string to_string() const;

    bool operator==(const inet_address& o) const;
    bool operator!=(const inet_address& o) const { return !(*this == o); }

private:
    sockaddr_in addr_{};
    bool valid_ = true;
};

}  // namespace sockpp
