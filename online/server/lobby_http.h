#pragma once
// The lobby server on HTTP: POST (any path) carries the game's requests,
// GET / answers the caller's address as plain text (the game's public
// address lookup can name this server), every request gets one line on the
// log (standard error by default).
//
// One event loop on one thread serves every connection, so a slow or silent
// client costs a descriptor and a few kilobytes, never a thread; each
// connection has deadlines and every request hard limits.

#include "online/server/lobby_rooms.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace LobbyServer {

// A request's head, the request line and every header, at most.
constexpr std::size_t maxHeaderBytes = 8 * 1024;

struct HttpLimits {
    // A request must arrive whole, head and body, within this of its first
    // byte; a reply must be taken within the same.
    std::chrono::milliseconds requestTime{5000};
    // A connection with no request under way, new or kept alive, is closed
    // after this.
    std::chrono::milliseconds idleTime{3000};
    // Open connections from one address; beyond, new ones are closed at once.
    std::size_t connectionsPerSource = 16;
    // Open connections in all; 0 takes the default, kept below the
    // descriptor limit. At the cap no connection is taken until one closes.
    std::size_t maxConnections = 0;
};

// What the default cap is at most, whatever the descriptor limit.
constexpr std::size_t defaultMaxConnections = 4096;

class HttpServer {
public:
    HttpServer(Rooms& rooms, std::FILE* log = stderr, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Port 0 takes a free port. False, with a line on the log, when the
    // address cannot be bound.
    bool bind(const std::string& host, int port);
    int port() const;
    // Answers requests until stop(); call bind() first.
    void serve();
    // serve() on a thread of its own; the destructor stops it.
    void start();
    // From any thread; serve() returns soon after.
    void stop();

    // Connections open now, and how many may be.
    std::size_t openConnections() const;
    std::size_t connectionCap() const;
    // Waits until the log holds every line written so far (within a bound).
    void flushLog();

    struct Engine;

private:
    std::unique_ptr<Engine> engine;
};

}  // namespace LobbyServer
