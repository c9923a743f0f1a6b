/*
 * Runs two loopback test endpoints. `StoreHttpServer` builds its whole reply once. A background
 * thread then polls the listener and reads each request head up to a blank line or 16 KiB. It
 * counts the request, sends the fixed reply and closes the client. The destructor sets `stop_` and
 * joins before closing the listener. `ClosedLoopbackPort` holds a socket that is either only bound
 * or also listening, and `connections()` drains pending connections without answering.
 */
#include "store_http_server.h"

#include "loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

StoreHttpServer::StoreHttpServer(std::string status, std::string body) {
    reply_ = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    listener_ = listenOnLoopback(8, &port_);
    if (listener_ < 0) throw std::runtime_error("bind");
    // The thread starts last, so `reply_` and `listener_` are set before `serve` reads them.
    thread_ = std::thread([this] { serve(); });
}

StoreHttpServer::~StoreHttpServer() {
    // The serve loop notices `stop_` within one 50 ms poll, unless a client is mid-exchange.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

void StoreHttpServer::serve() {
    // Bounded: it stops when asked, or by itself after a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{listener_, POLLIN, 0};
        // The short timeout lets the loop recheck `stop_` and the deadline between clients.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        // Read the request head (bounded), then answer and close.
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
            pollfd readable{client, POLLIN, 0};
            // A client that stalls for 2 s, or never ends its head, still gets the reply.
            if (::poll(&readable, 1, 2000) <= 0) break;
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // Counted even when the head arrived incomplete or empty.
        requests_++;
        std::size_t sent = 0;
        while (sent < reply_.size()) {
            // `MSG_NOSIGNAL` keeps a vanished peer from raising SIGPIPE, and a failed send just
            // drops the rest of the reply.
            const ssize_t put = ::send(client, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += static_cast<std::size_t>(put);
        }
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }
}

ClosedLoopbackPort::ClosedLoopbackPort(bool silent) {
    socket_ = silent ? listenOnLoopback(4, &port_) : bindLoopback(&port_);
    if (socket_ < 0) throw std::runtime_error(silent ? "listen" : "bind");
}

ClosedLoopbackPort::~ClosedLoopbackPort() { ::close(socket_); }

int ClosedLoopbackPort::connections() {
    for (;;) {
        pollfd waiting{socket_, POLLIN, 0};
        // A zero timeout returns as soon as nothing is pending, and the count accumulates across
        // calls.
        if (::poll(&waiting, 1, 0) <= 0) return connections_;
        const int client = ::accept(socket_, nullptr, nullptr);
        if (client < 0) return connections_;
        ::close(client);
        ++connections_;
    }
}
