#pragma once
// A thin owner of a POSIX socket descriptor that remembers the error code of
// its last operation (0 after a success), as the hole punch expects.

#include "platform/sockpp/inet_address.h"

#include <string>

namespace sockpp {

// Starts the socket system. Nothing to do on POSIX; kept for the callers.
bool initialize();

// The error code of the calling thread's last failed socket call (errno).
struct ioresult {
    static int get_last_error();
};

class socket {
public:
    static constexpr int INVALID = -1;

    socket() = default;
    // Takes ownership of an existing descriptor (or INVALID).
    explicit socket(int handle) : handle_(handle) {}
    socket(socket&& o) noexcept;
    socket& operator=(socket&& o) noexcept;
    socket(const socket&) = delete;
    socket& operator=(const socket&) = delete;
    virtual ~socket();

    int handle() const { return handle_; }
    bool is_open() const { return handle_ != INVALID; }
    explicit operator bool() const { return is_open() && last_error_ == 0; }

    // Each sets last_error() and returns true on success.
    bool bind(const inet_address& addr);
    bool set_non_blocking(bool on = true);
    bool close();

    // The address the socket is bound to (the real port after binding port 0).
    inet_address address() const;

    int last_error() const { return last_error_; }
    void set_last_error(int err) { last_error_ = err; }
    void clear(int err = 0) { last_error_ = err; }
    std::string last_error_str() const { return error_str(last_error_); }

    static std::string error_str(int err);

    // Gives up ownership of the descriptor without closing it.
    int release();

protected:
    bool check(int result);  // result < 0 records errno, else clears

    int handle_ = INVALID;
    int last_error_ = 0;
};

}  // namespace sockpp
