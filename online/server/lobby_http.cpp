#include "online/server/lobby_http.h"

#include "engine/json_read.h"
#include "online/lobby_protocol.h"
#include "online/server/lobby_log.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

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
// (a body is taken out of it as it arrives).
const std::size_t readBufferBytes = maxHeaderBytes + 8 * 1024;
// After a refusal the rest of the request is read and dropped for a while,
// so the client reads the reply instead of a reset connection.
const auto drainTime = std::chrono::seconds(1);
const std::size_t drainBytes = 256 * 1024;
// When the system has no descriptor to give, the next try waits this long.
const auto acceptRetry = std::chrono::milliseconds(250);

// A text from the network on one log line: no control characters, bounded.
std::string loggable(beast::string_view text) {
    std::string out;
    for (char c : text) {
        if (out.size() >= 80) {
            out += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += (byte < 32 || byte == 127) ? '?' : c;
    }
    return out.empty() ? "-" : out;
}

std::string errorBody(int status) {
    return JsonRead::write({{"response", "ERROR"}, {"error", "HTTP " + std::to_string(status)}});
}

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
    struct Source {
        std::size_t open = 0;
        // Connections closed at once since the last line that said so: a
        // flood gets a line a second, not one per connection.
        std::size_t refused = 0;
        Clock::time_point refusalLogged{};
    };
    std::map<std::string, Source> perSource;
    std::size_t open = 0;
    bool acceptPaused = false;
    bool stopped = false;

    // Declared after what the connections use: destroying the event loop
    // destroys the connections it still holds, which give back their place.
    // One thread runs it: a request takes microseconds, and a connection
    // that waits costs no thread.
    net::io_context io{1};
    tcp::acceptor acceptor{io};
    net::steady_timer acceptWait{io};
    std::thread serving;  // start()'s

    void accept();
    void onAccept(const error_code& ec, tcp::socket socket);
    // A connection's place, given back when it closes.
    void release(const std::string& source);
    void logRefused(const std::string& source, std::size_t refused) {
        logLine(source, "", "", "-> closed " + std::to_string(refused) + " connection(s) at once: " +
                                    std::to_string(limits.connectionsPerSource) + " from this address are open");
    }
    void logLine(const std::string& source, beast::string_view method, beast::string_view path,
                 const std::string& what) {
        log.write(logStamp() + " " + loggable(source) + " " + loggable(method) + " " + loggable(path) + " " + what);
    }
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::Engine& server_, tcp::socket socket, std::string source_)
        : server(server_), stream(std::move(socket)), source(std::move(source_)), buffer(readBufferBytes) {}
    ~Connection() { server.release(source); }

    // On the loop's one thread, as everything here is.
    void start() { waitForRequest(); }

private:
    using Parser = http::request_parser<http::string_body>;

    void waitForRequest() {
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(maxHeaderBytes));
        parser->body_limit(static_cast<std::uint64_t>(LobbyProtocol::maxBodyBytes));
        if (buffer.size() > 0) {
            // The next request came with the last one.
            requestStarted();
            return;
        }
        stream.expires_after(server.limits.idleTime);
        stream.async_read_some(buffer.prepare(readBufferBytes),
                               [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                   if (ec) return self->close();
                                   self->buffer.commit(n);
                                   self->requestStarted();
                               });
    }

    // From its first byte, the whole request has one deadline.
    void requestStarted() {
        stream.expires_after(server.limits.requestTime);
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
        const auto& request = parser->get();
        if (anyCodingBut(request[http::field::content_encoding], "identity") ||
            anyCodingBut(request[http::field::transfer_encoding], "chunked"))
            return refuse(http::status::unsupported_media_type, "compressed bodies are refused");
        if (parser->is_done()) return answer();
        if (beast::iequals(request[http::field::expect], "100-continue")) {
            auto goOn = std::make_shared<http::response<http::empty_body>>(http::status::continue_, request.version());
            http::async_write(stream, *goOn, [self = shared_from_this(), goOn](const error_code& ec, std::size_t) {
                if (ec) return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody() {
        http::async_read(stream, buffer, *parser, [self = shared_from_this()](const error_code& ec, std::size_t) {
            if (ec) return self->failed(ec);
            self->answer();
        });
    }

    void failed(const error_code& ec) {
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return refuse(http::status::request_header_fields_too_large, "headers over 8 KiB");
        if (ec == http::error::body_limit) return refuse(http::status::payload_too_large, "body over 64 KiB");
        if (ec == beast::error::timeout) {
            logLine("-> closed: the request was not whole within the time allowed");
            return close();
        }
        if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == net::error::eof ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted)
            return close();
        refuse(http::status::bad_request, "a request that does not parse");
    }

    void answer() {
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
            reply.result(status);
            reply.set(http::field::content_type, "application/json");
            reply.body() = errorBody(static_cast<int>(status));
            what = "-> HTTP " + std::to_string(static_cast<int>(status));
        }
        reply.prepare_payload();
        server.logLine(source, request.method_string(), path, what);
        send(false);
    }

    // A failure reply, then the connection ends: what is left of the
    // request is not read.
    void refuse(http::status status, const char* why) {
        const int code = static_cast<int>(status);
        logLine("-> HTTP " + std::to_string(code) + " " + why);
        reply = {};
        reply.result(status);
        reply.version(11);
        reply.keep_alive(false);
        reply.set(http::field::content_type, "application/json");
        reply.body() = errorBody(code);
        reply.prepare_payload();
        send(true);
    }

    void send(bool refused) {
        stream.expires_after(server.limits.requestTime);
        http::async_write(stream, reply, [self = shared_from_this(), refused](const error_code& ec, std::size_t) {
            if (ec) return self->close();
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
        buffer.clear();
        stream.expires_after(drainTime);
        drainNext();
    }
    void drainNext() {
        buffer.clear();
        stream.async_read_some(buffer.prepare(readBufferBytes),
                               [self = shared_from_this()](const error_code& ec, std::size_t n) {
                                   self->drained += n;
                                   if (ec || self->drained > drainBytes) return self->close();
                                   self->drainNext();
                               });
    }

    void close() {
        error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream.close();
    }

    // A line for a request that got no answer from the rooms: its method
    // and path when its head was read.
    void logLine(const std::string& what) {
        beast::string_view method, path;
        if (parser && parser->is_header_done()) {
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
        std::size_t refused = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            const auto known = perSource.find(source);
            room = (known == perSource.end() ? 0 : known->second.open) < limits.connectionsPerSource;
            if (room) {
                perSource[source].open++;
                open++;
            } else if (known != perSource.end()) {  // (with a cap of none, nobody is known)
                Source& from = known->second;
                from.refused++;
                const auto now = Clock::now();
                if (now - from.refusalLogged >= std::chrono::seconds(1)) {
                    refused = from.refused;
                    from.refused = 0;
                    from.refusalLogged = now;
                }
            }
        }
        if (room) {
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Connection>(*this, std::move(socket), source)->start();
        } else {
            if (refused > 0) logRefused(source, refused);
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
            return;
        }
    }
    accept();
}

void HttpServer::Engine::release(const std::string& source) {
    bool resume = false;
    std::size_t refused = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = perSource.find(source);
        if (it != perSource.end() && --it->second.open == 0) {
            // The last of a flood, not yet said, goes with the address.
            refused = it->second.refused;
            perSource.erase(it);
        }
        open--;
        if (acceptPaused && open < cap && !stopped) {
            acceptPaused = false;
            resume = true;
        }
    }
    if (refused > 0) logRefused(source, refused);
    if (resume) net::post(io, [this] { accept(); });
}

HttpServer::HttpServer(Rooms& rooms, std::FILE* log, HttpLimits limits)
    : engine(std::make_unique<Engine>(rooms, log, limits)) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::bind(const std::string& host, int port) {
    Engine& e = *engine;
    error_code ec;
    const net::ip::address address = net::ip::make_address(host, ec);
    if (!ec) {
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
    net::post(e.io, [&e] { e.accept(); });
    return true;
}

int HttpServer::port() const { return engine->port; }

void HttpServer::serve() { engine->io.run(); }

void HttpServer::start() {
    engine->serving = std::thread([this] { serve(); });
}

void HttpServer::stop() {
    {
        std::lock_guard<std::mutex> guard(engine->lock);
        engine->stopped = true;
    }
    engine->io.stop();
    if (engine->serving.joinable()) engine->serving.join();
}

std::size_t HttpServer::openConnections() const {
    std::lock_guard<std::mutex> guard(engine->lock);
    return engine->open;
}

std::size_t HttpServer::connectionCap() const { return engine->cap; }

void HttpServer::flushLog() { engine->log.flush(); }

}  // namespace LobbyServer
