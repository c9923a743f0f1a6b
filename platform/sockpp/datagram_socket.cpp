/*
 * Creates, receives on and sends with the UDP socket on top of the descriptor owner. Every call
 * records its outcome in last_error_: 0 on success, errno on failure, or EBADF when the handle is
 * closed.
 */
#include "platform/sockpp/datagram_socket.h"

#include <sys/socket.h>

#include <cerrno>

namespace sockpp {

datagram_socket datagram_socket::create() {
    datagram_socket s(::socket(AF_INET, SOCK_DGRAM, 0));
    s.last_error_ = s.is_open() ? 0 : errno;
    return s;
}

ssize_t datagram_socket::recv_from(void* buf, size_t n, int flags, inet_address* from) {
    if (!is_open()) {
        last_error_ = EBADF;
        return -1;
    }
    // A receive must never wait, even on a socket left blocking.
    flags |= MSG_DONTWAIT;
    // The sender is written to from only after a successful receive, so a failed receive leaves
    // *from as it was.
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t got;
    // A signal that interrupts the call makes it retry, so EINTR never reaches the caller.
    do {
        got = ::recvfrom(handle_, buf, n, flags, reinterpret_cast<sockaddr*>(&sa), &len);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        last_error_ = errno;
        return -1;
    }
    last_error_ = 0;
    if (from) *from = inet_address(sa);
    return got;
}

ssize_t datagram_socket::send_to(const void* buf, size_t n, int flags, const inet_address& to) {
    if (!is_open()) {
        last_error_ = EBADF;
        return -1;
    }
    ssize_t sent;
    do {
        // MSG_NOSIGNAL makes a send that hits a broken connection fail with an error instead of
        // raising SIGPIPE.
        sent = ::sendto(handle_, buf, n, flags | MSG_NOSIGNAL, to.sockaddr_ptr(), inet_address::size());
    } while (sent < 0 && errno == EINTR);
    last_error_ = sent < 0 ? errno : 0;
    return sent < 0 ? -1 : sent;
}

}  // namespace sockpp
