#include "online/server/lobby_http.h"

#include "engine/json_read.h"
#include "online/lobby_protocol.h"
#include "online/server/lobby_log.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace LobbyServer {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// Connections waiting to be accepted: when a crowd, or a flood, connects at
// once, the players' attempts must not be dropped and retried a second
// later (the system caps this at its own somaxconn).
const int listenBacklog = 4096;
// Descriptors kept for the log, the listener and the event loop's own.
const std::size_t reservedDescriptors = 64;
// What a connection may hold unread: a whole head, or a piece of a body
// (a body is taken out of it as it arrives). A connection starts with a
// small part of it, which grows only for a long head.
const std::size_t readBufferBytes = maxHeaderBytes + 8 * 1024;
const std::size_t firstReadBytes = 1024;
const std::size_t drainReadBytes = 4096;
// After a refusal the rest of the request is read and dropped for a while,
// so the client reads the reply instead of a reset connection.
const auto drainTime = std::chrono::seconds(1);
const std::size_t drainBytes = 256 * 1024;
// When the system has no descriptor to give, the next try waits this long.
const auto acceptRetry = std::chrono::milliseconds(250);

// The server's summary of what it refused or cut comes at most this often.
const auto summaryInterval = std::chrono::seconds(1);
// After a flood the memory its buffers took goes back to the system (the
// allocator would keep it): once this much was buffered, or this many
// connections were open, and an eighth of it is left.
const std::size_t floodBytes = 4 * 1024 * 1024;
const std::size_t floodConnections = 512;

std::string logged(beast::string_view text) { return loggable(std::string_view(text.data(), text.size())); }

std::string errorBody(const std::string& why) { return JsonRead::write({{"response", "ERROR"}, {"error", why}}); }

// The address text the rooms know a player by: dotted IPv4, also for an
// IPv4 peer of an IPv6 socket.
std::string sourceText(const tcp::endpoint& peer) {
    net::ip::address address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

std::size_t capFromDescriptorLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return defaultMaxConnections;
    const std::size_t limit = static_cast<std::size_t>(files.rlim_cur);
    if (limit <= 2 * reservedDescriptors) return std::max<std::size_t>(1, limit / 2);
    return std::min(defaultMaxConnections, limit - reservedDescriptors);
}

// Whether a coding list names anything but `allowed`: the game never
// compresses, and "chunked" is the one transfer coding the parser undoes.
bool anyCodingBut(beast::string_view codings, beast::string_view allowed) {
    for (const auto& coding : http::token_list(codings))
        if (!beast::iequals(coding, allowed)) return true;
    return false;
}

}  // namespace

RequestRate::RequestRate(double perSecond_, double burst_) : perSecond(perSecond_), burst(burst_) {}

double RequestRate::tokensAt(const Bucket& bucket, Clock::time_point now) const {
    const double since = std::chrono::duration<double>(now - bucket.at).count();
    return since <= 0 ? bucket.tokens : std::min(burst, bucket.tokens + since * perSecond);
}

bool RequestRate::take(const std::string& source, Clock::time_point now) {
    if (now - pruned >= std::chrono::seconds(1) || now < pruned) {
        pruned = now;
        for (auto it = buckets.begin(); it != buckets.end();)
            it = tokensAt(it->second, now) >= burst ? buckets.erase(it) : std::next(it);
    }
    const auto known = buckets.find(source);
    Bucket bucket = known == buckets.end() ? Bucket{burst, now} : known->second;
    bucket.tokens = tokensAt(bucket, now);
    bucket.at = std::max(bucket.at, now);
    const bool allowed = bucket.tokens >= 1;
    if (allowed) bucket.tokens -= 1;
    buckets[source] = bucket;
    return allowed;
}

struct HttpServer::Engine {
    Engine(Rooms& rooms_, std::FILE* log_, HttpLimits limits_) : rooms(rooms_), log(log_), limits(limits_) {}

    Rooms& rooms;
    LogWriter log;
    const HttpLimits limits;
    std::size_t cap = 0;
    std::atomic<int> port{0};

    // Open connections, in all and per source; the listener waits while
    // the cap is reached.
    mutable std::mutex lock;
    std::map<std::string, std::size_t> perSource;
    std::size_t open = 0;
    bool acceptPaused = false;
    bool stopped = false;

    // The rest is the event loop's own.
    RequestRate rate{limits.requestsPerSecond, limits.requestBurst};
    // Body bytes being read (HttpLimits::bodyBudget), and the most of them
    // and of open connections since memory was last given back.
    std::atomic<std::size_t> buffered{0};
    std::size_t bufferedPeak = 0;
    std::size_t openPeak = 0;
    // What the next summary line counts: a flood gets a line a second, not
    // a line per connection.
    struct Tally {
        std::size_t opened = 0;
        std::size_t refused = 0;     // over the cap of one address: closed at once
        std::size_t reset = 0;       // reset by the client
        std::size_t cut = 0;         // a request or reply past its deadline
        std::size_t idle = 0;        // closed without a request
        std::size_t overRate = 0;    // requests refused with 429
        std::size_t overBudget = 0;  // bodies refused with 503
        bool atCap = false;          // the connection cap was reached
    } tally;

    // Declared after what the connections use: destroying the event loop
    // destroys the connections it still holds, which give back their place.
    // One thread runs it: a request takes microseconds, and a connection
    // that waits costs no thread.
    net::io_context io{1};
    tcp::acceptor acceptor{io};
    net::steady_timer acceptWait{io};
    net::steady_timer summaryTimer{io};
    std::optional<net::signal_set> signals;
    std::thread serving;  // start()'s

    void accept();
    void onAccept(const error_code& ec, tcp::socket socket);
    // A connection's place, given back when it closes.
    void release(const std::string& source);
    // Stops taking connections and ends serve(); from any thread.
    void halt();
    void everySecond();
    void summarise();
    void returnMemory();
    void logLine(const std::string& source, beast::string_view method, beast::string_view path,
                 const std::string& what) {
        log.write(logStamp() + " " + loggable(source) + " " + logged(method) + " " + logged(path) + " " + what);
    }
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::Engine& server_, tcp::socket socket, std::string source_)
        : server(server_),
          stream(std::move(socket)),
          source(std::move(source_)),
          buffer(readBufferBytes),
          deadline(stream.get_executor()) {}
    ~Connection() {
        unreserve();
        if (requests == 0) server.tally.idle++;
        server.release(source);
    }

    // On the loop's one thread, as everything here is.
    void start() { waitForRequest(); }

private:
    using Parser = http::request_parser<http::string_body>;

    void waitForRequest() {
        unreserve();
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(maxHeaderBytes));
        parser->body_limit(static_cast<std::uint64_t>(LobbyProtocol::maxBodyBytes));
        if (buffer.size() > 0) {
            // The next request came with the last one.
            requestStarted();
            return;
        }
        stream.expires_after(server.limits.idleTime);
        stream.async_read_some(buffer.prepare(firstReadBytes),
                               [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                   if (ec) return self->ended(ec);
                                   self->buffer.commit(n);
                                   self->requestStarted();
                               });
    }

    // From its first byte, the whole request has one deadline; when it
    // passes, what is under way is cancelled and the client is told (408).
    void requestStarted() {
        requests++;
        cutAtDeadline = false;
        stream.expires_never();
        deadline.expires_after(server.limits.requestTime);
        const unsigned armed = ++deadlineArmed;
        deadline.async_wait([self = shared_from_this(), armed](const error_code& ec) {
            // A wait that had already ended when the request was answered
            // comes here without an error: it is no longer this request's.
            if (ec || self->deadlineArmed != armed) return;
            self->cutAtDeadline = true;
            error_code ignored;
            self->stream.socket().cancel(ignored);
        });
        http::async_read_header(stream, buffer, *parser,
                                [self = shared_from_this()](const error_code& ec, std::size_t headBytes) {
                                    self->onHead(ec, headBytes);
                                });
    }

    void onHead(const error_code& ec, std::size_t headBytes) {
        if (ec) return failed(ec);
        // The parser holds the request line and the headers to the limit
        // each; the limit is for both.
        if (headBytes > maxHeaderBytes)
            return refuse(http::status::request_header_fields_too_large, "headers over 8 KiB");
        if (!server.rate.take(source, Clock::now())) {
            server.tally.overRate++;
            return refuse(http::status::too_many_requests, "too many requests from this address: wait a moment",
                          false);
        }
        const auto& request = parser->get();
        if (anyCodingBut(request[http::field::content_encoding], "identity") ||
            anyCodingBut(request[http::field::transfer_encoding], "chunked"))
            return refuse(http::status::unsupported_media_type, "compressed bodies are refused");
        if (parser->is_done()) return answer();
        // The body's bytes are the budget's from here to the reply.
        const auto length = parser->content_length();
        const std::size_t size = length ? static_cast<std::size_t>(*length) : LobbyProtocol::maxBodyBytes;
        if (size > server.limits.smallBody && server.buffered + size > server.limits.bodyBudget) {
            server.tally.overBudget++;
            return refuse(http::status::service_unavailable, "the server is busy: try again in a moment", false);
        }
        reserved = size;
        server.buffered += size;
        server.bufferedPeak = std::max(server.bufferedPeak, server.buffered.load());
        if (beast::iequals(request[http::field::expect], "100-continue")) {
            auto goOn = std::make_shared<http::response<http::empty_body>>(http::status::continue_, request.version());
            http::async_write(stream, *goOn, [self = shared_from_this(), goOn](const error_code& ec, std::size_t) {
                if (ec) return self->failed(ec);
                self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody() {
        // The deadline may have passed as the head came.
        if (cutAtDeadline) return failed(net::error::operation_aborted);
        http::async_read(stream, buffer, *parser, [self = shared_from_this()](const error_code& ec, std::size_t) {
            if (ec) return self->failed(ec);
            self->answer();
        });
    }

    void failed(const error_code& ec) {
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return refuse(http::status::request_header_fields_too_large, "headers over 8 KiB");
        if (ec == http::error::body_limit) return refuse(http::status::payload_too_large, "body over 64 KiB");
        if (cutAtDeadline) {
            server.tally.cut++;
            return refuse(http::status::request_timeout, "the request was not whole within the time allowed");
        }
        if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == net::error::eof ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted)
            return ended(ec);
        refuse(http::status::bad_request, "a request that does not parse");
    }

    void answer() {
        disarm();
        const auto& request = parser->get();
        const beast::string_view target = request.target();
        const beast::string_view path = target.substr(0, target.find('?'));
        reply = {};
        reply.version(request.version());
        reply.keep_alive(request.keep_alive());
        std::string what;
        if (request.method() == http::verb::post) {
            // The body is read as it came: the game does not URL-encode its
            // JSON, and form decoding would turn the '+' of a motion into a
            // space.
            Reply result = server.rooms.post(request.body(), source, Clock::now());
            reply.result(http::status::ok);
            reply.set(http::field::content_type, "application/json");
            reply.body() = std::move(result.body);
            what = std::move(result.log);
        } else if (request.method() == http::verb::get && path == "/") {
            reply.result(http::status::ok);
            reply.set(http::field::content_type, "text/plain");
            reply.body() = source;
            what = "echo";
        } else {
            const auto status = request.method() == http::verb::get ? http::status::not_found
                                                                     : http::status::method_not_allowed;
            const int code = static_cast<int>(status);
            reply.result(status);
            reply.set(http::field::content_type, "application/json");
            reply.body() = errorBody("HTTP " + std::to_string(code));
            what = "-> HTTP " + std::to_string(code);
        }
        reply.prepare_payload();
        server.logLine(source, request.method_string(), path, what);
        // The request is done with: its body goes back to the budget.
        parser.reset();
        unreserve();
        send(false);
    }

    // A failure reply, then the connection ends: what is left of the
    // request is not read. A refusal a flood makes by the thousand is
    // counted in the summary line instead of a line of its own.
    void refuse(http::status status, const char* why, bool ownLine = true) {
        disarm();
        const int code = static_cast<int>(status);
        if (ownLine) logLine("-> HTTP " + std::to_string(code) + " " + why);
        reply = {};
        reply.result(status);
        reply.version(11);
        reply.keep_alive(false);
        reply.set(http::field::content_type, "application/json");
        reply.body() = errorBody(why);
        reply.prepare_payload();
        send(true);
    }

    void send(bool refused) {
        stream.expires_after(server.limits.requestTime);
        http::async_write(stream, reply, [self = shared_from_this(), refused](const error_code& ec, std::size_t) {
            if (ec == beast::error::timeout) self->server.tally.cut++;
            if (ec) return self->ended(ec);
            if (refused) return self->drain();
            if (!self->reply.keep_alive()) return self->close();
            self->waitForRequest();
        });
    }

    // Reads and drops what the client still sends, until it closes, for a
    // bounded time and size; a close with unread bytes would reset the
    // connection under the reply.
    void drain() {
        error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        unreserve();
        parser.reset();
        buffer.clear();
        buffer.shrink_to_fit();
        stream.expires_after(drainTime);
        drainNext();
    }
    void drainNext() {
        buffer.clear();
        stream.async_read_some(buffer.prepare(drainReadBytes),
                               [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                   self->drained += n;
                                   if (ec || self->drained > drainBytes) return self->close();
                                   self->drainNext();
                               });
    }

    // The connection ended under a read or a write: counted, then closed.
    void ended(const error_code& ec) {
        if (ec == net::error::connection_reset || ec == net::error::broken_pipe) server.tally.reset++;
        close();
    }

    void close() {
        disarm();
        error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream.close();
    }

    // The request's deadline no longer holds.
    void disarm() {
        ++deadlineArmed;
        deadline.cancel();
    }

    // The body's bytes go back to the budget.
    void unreserve() {
        server.buffered -= reserved;
        reserved = 0;
    }

    // A line for a request that got no answer from the rooms: its method
    // and path as far as they were read.
    void logLine(const std::string& what) {
        beast::string_view method, path;
        if (parser) {
            // The request line is in the message as soon as it was read,
            // before the headers that may have broken a limit.
            method = parser->get().method_string();
            path = parser->get().target();
            path = path.substr(0, path.find('?'));
        }
        server.logLine(source, method, path, what);
    }

    HttpServer::Engine& server;
    beast::tcp_stream stream;
    const std::string source;
    beast::flat_buffer buffer;
    std::optional<Parser> parser;
    http::response<http::string_body> reply;
    net::steady_timer deadline;
    bool cutAtDeadline = false;
    unsigned deadlineArmed = 0;  // which arming of the deadline is the live one
    std::size_t requests = 0;  // begun on this connection
    std::size_t reserved = 0;  // of the body budget
    std::size_t drained = 0;
};

}  // namespace

void HttpServer::Engine::accept() {
    acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
        onAccept(ec, std::move(socket));
    });
}

void HttpServer::Engine::onAccept(const error_code& ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
        // Out of descriptors or memory: the connection waits in the backlog
        // while the loop waits, instead of spinning on it.
        acceptWait.expires_after(acceptRetry);
        acceptWait.async_wait([this](const error_code& waitError) {
            if (!waitError) accept();
        });
        return;
    }
    error_code peerError;
    const tcp::endpoint peer = socket.remote_endpoint(peerError);
    if (!peerError) {
        const std::string source = sourceText(peer);
        bool room = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            std::size_t& fromThere = perSource[source];
            room = fromThere < limits.connectionsPerSource;
            if (room) {
                fromThere++;
                open++;
                openPeak = std::max(openPeak, open);
            } else if (fromThere == 0) {  // (with a cap of none)
                perSource.erase(source);
            }
        }
        tally.opened++;
        if (room) {
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Connection>(*this, std::move(socket), source)->start();
        } else {
            tally.refused++;
            // Reset, so that a flood of them leaves no TIME_WAIT behind.
            error_code ignored;
            socket.set_option(net::socket_base::linger(true, 0), ignored);
            socket.close(ignored);
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        if (open >= cap) {
            acceptPaused = true;
            tally.atCap = true;
            return;
        }
    }
    accept();
}

void HttpServer::Engine::release(const std::string& source) {
    bool resume = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = perSource.find(source);
        if (it != perSource.end() && --it->second == 0) perSource.erase(it);
        open--;
        if (acceptPaused && open < cap && !stopped) {
            acceptPaused = false;
            resume = true;
        }
    }
    if (resume) net::post(io, [this] { accept(); });
}

void HttpServer::Engine::halt() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopped = true;
    }
    io.stop();
}

void HttpServer::Engine::everySecond() {
    summaryTimer.expires_after(summaryInterval);
    summaryTimer.async_wait([this](const error_code& ec) {
        if (ec) return;
        summarise();
        returnMemory();
        everySecond();
    });
}

void HttpServer::Engine::summarise() {
    const Tally t = tally;
    tally = Tally{};
    if (!t.refused && !t.reset && !t.cut && !t.idle && !t.overRate && !t.overBudget && !t.atCap) return;
    auto count = [](std::size_t n, const char* what) { return std::to_string(n) + " " + what; };
    std::string line = logStamp() + " varnhollow-lobby: in the last second " + count(t.opened, "connections") +
                       ", " + count(t.refused, "closed at once (too many from one address)") + ", " +
                       count(t.reset, "reset by the client") + ", " + count(t.cut, "cut at their deadline") + ", " +
                       count(t.idle, "closed without a request") + ", " +
                       count(t.overRate, "requests over the rate of their address") + ", " +
                       count(t.overBudget, "bodies over the memory budget");
    if (t.atCap) line += "; the cap of " + std::to_string(cap) + " open connections was reached";
    log.write(std::move(line));
}

void HttpServer::Engine::returnMemory() {
    std::size_t openNow = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        openNow = open;
    }
    const std::size_t bufferedNow = buffered;
    const bool bodies = bufferedPeak >= floodBytes && bufferedNow <= bufferedPeak / 8;
    const bool connections = openPeak >= floodConnections && openNow <= openPeak / 8;
    if (!bodies && !connections) return;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    bufferedPeak = bufferedNow;
    openPeak = openNow;
}

HttpServer::HttpServer(Rooms& rooms, std::FILE* log, HttpLimits limits)
    : engine(std::make_unique<Engine>(rooms, log, limits)) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::bind(const std::string& host, int port) {
    Engine& e = *engine;
    error_code ec;
    const net::ip::address_v4 address = net::ip::make_address_v4(host, ec);
    if (ec) {
        e.log.write("varnhollow-lobby: cannot listen on " + loggable(host) +
                    ": an IPv4 address is needed (the game speaks IPv4)");
        e.log.flush();
        return false;
    }
    {
        const tcp::endpoint at(address, static_cast<unsigned short>(port));
        e.acceptor.open(at.protocol(), ec);
        // SO_REUSEADDR for a quick restart, but not SO_REUSEPORT: a second
        // server on the same port would share the connections and each
        // would know half of the rooms.
        if (!ec) e.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) e.acceptor.bind(at, ec);
        if (!ec) e.acceptor.listen(listenBacklog, ec);
        if (!ec) e.port = e.acceptor.local_endpoint(ec).port();
    }
    if (ec) {
        error_code ignored;
        e.acceptor.close(ignored);
        e.log.write("varnhollow-lobby: cannot listen on " + loggable(host) + " port " + std::to_string(port));
        e.log.flush();
        return false;
    }
    e.cap = e.limits.maxConnections ? e.limits.maxConnections : capFromDescriptorLimit();
    net::post(e.io, [&e] {
        e.accept();
        e.everySecond();
    });
    return true;
}

int HttpServer::port() const { return engine->port; }

void HttpServer::serve() { engine->io.run(); }

void HttpServer::start() {
    engine->serving = std::thread([this] { serve(); });
}

void HttpServer::stopOnSignals() {
    Engine& e = *engine;
    e.signals.emplace(e.io, SIGINT, SIGTERM);
    e.signals->async_wait([&e](const error_code& ec, int signal) {
        if (ec) return;
        e.log.write(logStamp() + " varnhollow-lobby: stopping on signal " + std::to_string(signal));
        // No connection is taken that would never be answered.
        error_code ignored;
        e.acceptor.close(ignored);
        e.halt();
    });
}

void HttpServer::log(const std::string& line) { engine->log.write(line); }

void HttpServer::stop() {
    engine->halt();
    if (engine->serving.joinable()) engine->serving.join();
}

std::size_t HttpServer::openConnections() const {
    std::lock_guard<std::mutex> guard(engine->lock);
    return engine->open;
}

std::size_t HttpServer::connectionCap() const { return engine->cap; }

std::size_t HttpServer::bodyBytes() const { return engine->buffered; }

void HttpServer::flushLog() { engine->log.flush(); }

}  // namespace LobbyServer
