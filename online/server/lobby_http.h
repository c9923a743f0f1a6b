#pragma once
// The lobby server on HTTP: POST (any path) carries the game's requests,
// GET / answers the caller's address as plain text (the game's public
// address lookup can name this server), every request gets one line on the
// log (standard error by default).
//
// One event loop on one thread serves every connection, so a slow or silent
// client costs a descriptor and a few kilobytes, never a thread; each
// connection has deadlines, every request hard limits, every address a
// request rate, and the bodies being read all together a memory budget.
// It listens on IPv4 only: the game speaks IPv4 addresses.

#include "online/server/lobby_rooms.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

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
    // Requests from one address: a bucket of `requestBurst` that refills at
    // `requestsPerSecond`; a request that finds it empty is refused (429).
    // A game asks every 2.5 s in a room and a few times when it joins, so
    // this is many players behind one address.
    double requestsPerSecond = 10;
    double requestBurst = 60;
    // The request bodies being read at once, by their announced length
    // (64 KiB for a chunked one); past it a new body is refused (503),
    // unless it is one of at most `smallBody` (a list or a join with a real
    // character: those are always taken, the connection cap bounds them).
    std::size_t bodyBudget = 32 * 1024 * 1024;
    std::size_t smallBody = 8 * 1024;
};

// Requests per address as token buckets, on an injected clock. Buckets that
// have filled again are forgotten.
class RequestRate {
public:
    RequestRate(double perSecond, double burst);
    // Whether a request from `source` may be answered at `now`; it takes
    // its token then.
    bool take(const std::string& source, Clock::time_point now);
    // Addresses with a bucket that is not full.
    std::size_t tracked() const { return buckets.size(); }

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point at{};
    };
    double tokensAt(const Bucket& bucket, Clock::time_point now) const;
    const double perSecond;
    const double burst;
    std::unordered_map<std::string, Bucket> buckets;
    Clock::time_point pruned{};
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
    // address cannot be bound or is no IPv4 address.
    bool bind(const std::string& host, int port);
    int port() const;
    // Answers requests until stop(); call bind() first.
    void serve();
    // SIGINT and SIGTERM stop serve(), from the event loop itself.
    void stopOnSignals();
    // One line on the log, after the lines written before it.
    void log(const std::string& line);
    // serve() on a thread of its own; the destructor stops it.
    void start();
    // From any thread; serve() returns soon after.
    void stop();

    // Connections open now, and how many may be.
    std::size_t openConnections() const;
    std::size_t connectionCap() const;
    // Body bytes being read now (HttpLimits::bodyBudget).
    std::size_t bodyBytes() const;
    // Waits until the log holds every line written so far (within a bound).
    void flushLog();

    struct Engine;

private:
    std::unique_ptr<Engine> engine;
};

}  // namespace LobbyServer
