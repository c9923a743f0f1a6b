#pragma once
// A UDP socket. Receives never wait when the socket is non-blocking, and
// recv_from always reports who sent the datagram.

#include "platform/sockpp/socket.h"

#include <sys/types.h>

#include <cstddef>

namespace sockpp {

class datagram_socket : public socket {
public:
    datagram_socket() = default;
    // Takes ownership of a descriptor made with ::socket(AF_INET, SOCK_DGRAM, 0).
    explicit datagram_socket(int handle) : socket(handle) {}
    // Creates a new IPv4 UDP socket; check is_open() / last_error().
    static datagram_socket create();

    // Byte count, or -1 with last_error() set (EAGAIN when nothing waits on
    // a non-blocking socket).
    ssize_t recv_from(void* buf, size_t n, int flags, inet_address* from);
    ssize_t recv_from(void* buf, size_t n, inet_address* from) { return recv_from(buf, n, 0, from); }
    ssize_t send_to(const void* buf, size_t n, int flags, const inet_address& to);
    ssize_t send_to(const void* buf, size_t n, const inet_address& to) { return send_to(buf, n, 0, to); }
};

using udp_socket = datagram_socket;

}  // namespace sockpp
