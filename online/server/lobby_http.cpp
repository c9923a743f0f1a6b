#include "online/server/lobby_http.h"

#include "engine/json_read.h"
#include "online/lobby_protocol.h"

#include <httplib.h>

#include <sys/socket.h>

#include <ctime>

namespace LobbyServer {

namespace {

// Every request holds a worker while it is read, so a few slow or silent
// clients must not take all of them; each is dropped after the read
// time-out.
const int workerThreads = 64;
const int readTimeoutSeconds = 5;
// Connections waiting to be accepted: the library's own 5 drops the
// connection attempts of a crowd, which then wait a second or more to retry.
const int listenBacklog = 1024;

// A text from the network on one log line: no control characters, bounded.
std::string loggable(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (out.size() >= 80) {
            out += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += (byte < 32 || byte == 127) ? '?' : c;
    }
    return out;
}

}  // namespace

HttpServer::HttpServer(Rooms& rooms_, std::FILE* log_)
    : rooms(rooms_), log(log_), server(std::make_unique<httplib::Server>()) {
    server->new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
    server->set_payload_max_length(LobbyProtocol::maxBodyBytes);
    server->set_read_timeout(readTimeoutSeconds, 0);
    server->set_write_timeout(readTimeoutSeconds, 0);
    // A reply goes out as its head and its body: without this, a client on
    // a kept-alive connection waits for the delayed acknowledgement.
    server->set_tcp_nodelay(true);
    // SO_REUSEADDR for a quick restart, but not the library's SO_REUSEPORT:
    // a second server on the same port would share the connections and
    // each would know half of the rooms.
    server->set_socket_options([this](int sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listener = sock;
    });

    server->Get("/", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(withoutMappedPrefix(req.remote_addr), "text/plain");
        logLine(req.remote_addr, req.method, req.path, "echo");
    });
    // The body is read as it came: the game does not URL-encode its JSON,
    // and form decoding would turn the '+' of a motion into a space.
    server->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        const Reply reply = rooms.post(req.body, req.remote_addr, Clock::now());
        res.set_content(reply.body, "application/json");
        logLine(req.remote_addr, req.method, req.path, reply.log);
    });
    // Unknown routes, bodies over the limit, broken requests: a failure the
    // game reads as one.
    server->set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::string status = std::to_string(res.status);
        res.set_content(JsonRead::write({{"response", "ERROR"}, {"error", "HTTP " + status}}), "application/json");
        logLine(req.remote_addr, req.method, req.path, "-> HTTP " + status);
    });
    server->set_exception_handler(
        [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content(JsonRead::write({{"response", "ERROR"}, {"error", "HTTP 500"}}), "application/json");
            logLine(req.remote_addr, req.method, req.path, "-> HTTP 500");
        });
}

HttpServer::~HttpServer() {
    if (thread.joinable()) {
        stop();
        thread.join();
    }
}

bool HttpServer::bind(const std::string& host, int port) {
    bool bound = false;
    if (port == 0) {
        boundPort = server->bind_to_any_port(host);
        bound = boundPort > 0;
    } else if (server->bind_to_port(host, port)) {
        boundPort = port;
        bound = true;
    }
    if (bound) {
        ::listen(listener, listenBacklog);
        return true;
    }
    std::fprintf(log, "varnhollow-lobby: cannot listen on %s port %d\n", loggable(host).c_str(), port);
    std::fflush(log);
    return false;
}

void HttpServer::serve() { server->listen_after_bind(); }

void HttpServer::start() {
    thread = std::thread([this] { serve(); });
    waitUntilRunning();
}

void HttpServer::stop() {
    // A stop that comes before the server runs would be lost.
    waitUntilRunning();
    server->stop();
}

void HttpServer::waitUntilRunning() {
    for (int i = 0; i < 2000 && !server->is_running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpServer::logLine(const std::string& source, const std::string& method, const std::string& path,
                         const std::string& what) {
    if (!log) return;
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    const std::string line = std::string(stamp) + " " + loggable(source) + " " + loggable(method) + " " +
                             loggable(path) + " " + what + "\n";
    std::lock_guard<std::mutex> guard(logLock);
    std::fputs(line.c_str(), log);
    std::fflush(log);
}

}  // namespace LobbyServer
