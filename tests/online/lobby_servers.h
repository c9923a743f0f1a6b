#pragma once
// Servers on loopback for the lobby tests: a scripted one that keeps what
// the game sent and answers as a test tells it (also wrongly: never, or a
// byte a second), and our real lobby server run in-process; and a client
// that writes HTTP byte by byte, from any loopback address.

#include "online/lobby_protocol.h"
#include "online/server/lobby_http.h"
#include "online/server/lobby_rooms.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace LobbyTest {

// A whole HTTP/1.1 reply with a Content-Length.
std::string httpReply(const std::string& status, const std::string& body, const std::string& headers = "");
// "200 OK" with a JSON body.
std::string okReply(const std::string& json);

class ScriptedServer {
public:
    enum class Mode {
        Answer,  // send the reply at once
        Silent,  // read the request and never answer
        Drip,    // send the reply one byte a second
        Hang,    // answer with each reply once, then like Silent
    };
    // Reply i answers request i; the last one answers every later request.
    explicit ScriptedServer(std::vector<std::string> replies, Mode mode = Mode::Answer);
    explicit ScriptedServer(std::string reply, Mode mode = Mode::Answer)
        : ScriptedServer(std::vector<std::string>{std::move(reply)}, mode) {}
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    // The bodies of the requests so far, as they arrived.
    std::vector<std::string> bodies() const;
    // Their request lines and headers.
    std::vector<std::string> heads() const;

private:
    void serve();
    // One request from the connection; false when it broke off.
    bool readRequest(int client);
    // Sends the bytes as `how` says (a byte a second in Drip mode).
    void answer(int client, const std::string& reply, Mode how);

    std::vector<std::string> replies;
    Mode mode;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    std::vector<std::string> bodyList;
    std::vector<std::string> headList;
    std::thread thread;
};

// What a client got back: the status (0 when no reply came), the head and
// the body.
struct HttpResult {
    int status = 0;
    std::string head;
    std::string body;
};

// A TCP connection to a loopback port from `source`: on Linux every address
// of 127.0.0.0/8 is this machine's, so a test can be several machines.
class RawClient {
public:
    explicit RawClient(int port, const std::string& source = "127.0.0.1");
    ~RawClient();
    RawClient(RawClient&& other) noexcept : fd(other.fd) { other.fd = -1; }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd >= 0; }
    // False when the server no longer takes bytes.
    bool send(const std::string& bytes);
    // One reply, within `bound`; an interim "100 Continue" is skipped.
    HttpResult receive(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // A request with its Content-Length, sent whole, and its reply.
    HttpResult request(const std::string& method, const std::string& path, const std::string& body = "",
                       const std::string& headers = "Content-Type: application/x-www-form-urlencoded\r\n");
    // Whether the server closed the connection within `bound` (what it
    // sent before is read and dropped).
    bool closedByServer(std::chrono::milliseconds bound);
    // Closes with a reset instead of a goodbye.
    void reset();

    // Connections from `source`, opened `batch` at a time, each waited for
    // within a bound; those that did not connect are left out.
    static std::vector<RawClient> many(int port, const std::string& source, std::size_t count,
                                       std::size_t batch = 500);

private:
    RawClient() = default;
    int fd = -1;
    std::string unread;
};

// The server's limits for a test that is many players on 127.0.0.1: no
// bound on one address's request rate.
LobbyServer::HttpLimits manyPlayersOnOneAddress(LobbyServer::HttpLimits limits = {});

// Our lobby server on a free loopback port, logging into ./lobby.log.
class LiveLobby {
public:
    explicit LiveLobby(int memberTimeoutSeconds = LobbyProtocol::memberTimeoutSeconds,
                       LobbyServer::HttpLimits limits = {}, LobbyServer::RoomLimits roomLimits = {});
    ~LiveLobby();
    LiveLobby(const LiveLobby&) = delete;
    LiveLobby& operator=(const LiveLobby&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(http->port()) + "/"; }
    int port() const { return http->port(); }
    LobbyServer::Rooms& state() { return rooms; }
    LobbyServer::HttpServer& server() { return *http; }
    // The log's lines so far.
    std::vector<std::string> logLines() const;
    // How many log lines contain `text`.
    int countLines(const std::string& text) const;
    // Waits, within a bound, until the server's summary lines have counted
    // `count` of `what` ("closed at once", ...) together; the sum reached.
    long waitForSummary(const std::string& what, long count) const;
    // A raw POST body, as another player's program would send it; the
    // reply's body ("" when the request failed).
    std::string post(const std::string& body) const;

private:
    LobbyServer::Rooms rooms;
    std::FILE* log = nullptr;
    std::unique_ptr<LobbyServer::HttpServer> http;
};

// Points the game's requests at `url` and gives it the remote ":<port>"
// (no public address is known in the tests).
void useServer(const std::string& url, int gamePort = 50123);

}  // namespace LobbyTest
