/*
 * Implements the descriptor owner. A move hands over the handle and leaves the source INVALID, so
 * only one object ever closes the descriptor. Each system call's result goes through check, which
 * records errno. bind and set_non_blocking report EBADF on a closed handle, while closing an
 * already closed socket succeeds quietly.
 */
#include "platform/sockpp/socket.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sockpp {

bool initialize() { return true; }

int ioresult::get_last_error() { return errno; }

socket::socket(socket&& o) noexcept : handle_(o.handle_), last_error_(o.last_error_) { o.handle_ = INVALID; }

// A self-move is skipped because close() would otherwise shut the descriptor about to be taken.
// Any descriptor held before the move is closed first.
socket& socket::operator=(socket&& o) noexcept {
    if (this != &o) {
        close();
        handle_ = std::exchange(o.handle_, INVALID);
        last_error_ = o.last_error_;
    }
    return *this;
}

socket::~socket() { close(); }

bool socket::check(int result) {
    last_error_ = result < 0 ? errno : 0;
    return result >= 0;
}

bool socket::bind(const inet_address& addr) {
    if (!is_open()) {
        last_error_ = EBADF;
        return false;
    }
    return check(::bind(handle_, addr.sockaddr_ptr(), inet_address::size()));
}

bool socket::set_non_blocking(bool on) {
    if (!is_open()) {
        last_error_ = EBADF;
        return false;
    }
    // Reads the current flags and changes only O_NONBLOCK, keeping every other flag as it was.
    int flags = ::fcntl(handle_, F_GETFL, 0);
    if (!check(flags)) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return check(::fcntl(handle_, F_SETFL, flags));
}

bool socket::close() {
    if (!is_open()) return true;
    // The handle is cleared before ::close, so the object counts as closed even when close reports
    // an error.
    int h = std::exchange(handle_, INVALID);
    return check(::close(h));
}

// The caller now owns the descriptor, and last_error_ is left unchanged.
int socket::release() { return std::exchange(handle_, INVALID); }

inet_address socket::address() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // A closed socket or a failing getsockname yields the any-address on port 0 and leaves
    // last_error_ untouched.
    if (!is_open() || ::getsockname(handle_, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return inet_address();
    return inet_address(sa);
}

std::string socket::error_str(int err) {
    char buf[256];
    // GNU strerror_r may return a static text instead of filling buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    // A null text falls back to "Unknown error " followed by the number.
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(err);
}

}  // namespace sockpp
