/*
 * Runs loopback HTTP servers and a raw client for tests. ScriptedServer binds a listener, then its
 * thread handles one connection at a time: readRequest stores the head and body under the mutex,
 * answer replies as the mode says, and the connection is closed. bodies and heads copy those lists
 * for the test thread. RawClient starts non-blocking connects, waits for them in finishConnects
 * and then blocks, keeping bytes past one reply in unread for the next receive. LiveLobby runs the
 * real HttpServer, whose log file logLines rereads after flushLog.
 */
#include "lobby_servers.h"

#include "engine/save.h"
#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace LobbyTest {

namespace {

// Once a request passes 4 MiB, receive fails, so readRequest gives up and the connection closes
// with no reply.
const std::size_t maxRequestBytes = 4 * 1024 * 1024;

std::string lower(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The value of a header in a request head, or "".
std::string headerValue(const std::string& head, const std::string& name) {
    // Lowering keeps every byte at its place, so positions found in low are valid in head.
    const std::string low = lower(head);
    // The leading CRLF means the request line is never taken for a header.
    const std::size_t at = low.find("\r\n" + lower(name) + ":");
    if (at == std::string::npos) return "";
    // 3 counts the CRLF and the colon: for "\r\nContent-Length: 12", start lands on the space,
    // which the loop skips.
    std::size_t start = at + 3 + name.size();
    // The last header has no CRLF after it, because head stops before the blank line, so end is
    // npos and substr takes the rest.
    const std::size_t end = head.find("\r\n", start);
    while (start < end && head[start] == ' ') start++;
    return head.substr(start, end - start);
}

bool sendAll(int client, const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE in the test
        // process.
        const ssize_t put = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
        if (put <= 0) return false;
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::string httpReply(const std::string& status, const std::string& body, const std::string& headers) {
    // Each entry in headers must end in CRLF, since the blank line follows straight after them.
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
           "Connection: close\r\n\r\n" + body;
}

std::string okReply(const std::string& json) { return httpReply("200 OK", json, "Content-Type: application/json\r\n"); }

ScriptedServer::ScriptedServer(std::vector<std::string> replies_, Mode mode_)
    : replies(std::move(replies_)), mode(mode_) {
    // Backlog 8; the chosen port is written into port, which url() reads.
    listener = listenOnLoopback(8, &port);
    if (listener < 0) throw std::runtime_error("bind");
    // The thread starts last, because serve reads listener, replies and mode.
    thread = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    // serve and answer check stopping after each 50 ms poll; a pending read in readRequest can
    // delay the join by up to 3 seconds.
    stopping = true;
    thread.join();
    ::close(listener);
}

// Copies under the lock, because the server thread appends concurrently.
std::vector<std::string> ScriptedServer::bodies() const {
    std::lock_guard<std::mutex> guard(lock);
    return bodyList;
}

std::vector<std::string> ScriptedServer::heads() const {
    std::lock_guard<std::mutex> guard(lock);
    return headList;
}

void ScriptedServer::serve() {
    // Bounded: it stops when asked, or by itself after two minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!stopping && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{listener, POLLIN, 0};
        // The 50 ms timeout lets the loop check stopping and the deadline regularly.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        if (readRequest(client)) {
            std::size_t count = 0;
            {
                std::lock_guard<std::mutex> guard(lock);
                // The count is read after readRequest has added this request, so the first request
                // has count 1.
                count = bodyList.size();
            }
            // Hang is resolved per request: with two replies, requests 1 and 2 are answered, and
            // request 3 onward is Silent.
            const Mode how = mode != Mode::Hang ? mode : count > replies.size() ? Mode::Silent : Mode::Answer;
            // With two replies, request 1 gets index 0, and requests 2, 5 or any later one get
            // index 1.
            answer(client, replies[std::min(count, replies.size()) - 1], how);
        }
        ::close(client);
    }
}

bool ScriptedServer::readRequest(int client) {
    std::string data;
    char buffer[4096];
    // Each wait for bytes is bounded at 3 seconds; a timeout, close, error or passing the cap ends
    // the request.
    auto receive = [&] {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 3000) <= 0) return false;
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(got));
        return data.size() <= maxRequestBytes;
    };
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
        if (!receive()) return false;
    const std::string head = data.substr(0, headEnd);
    // The "0" prefix turns a missing header into 0; "12" becomes "012", which is 12.
    const std::size_t length = std::stoul("0" + headerValue(head, "Content-Length"));
    // Clients that wait for the interim reply send no body until it comes.
    if (lower(headerValue(head, "Expect")) == "100-continue") {
        const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
        sendAll(client, goOn.data(), goOn.size());
    }
    // Body bytes are counted past the 4-byte blank line; bytes beyond length are ignored.
    while (data.size() - (headEnd + 4) < length)
        if (!receive()) return false;
    // Head and body are pushed under one lock, so the lists stay aligned by index.
    std::lock_guard<std::mutex> guard(lock);
    headList.push_back(head);
    bodyList.push_back(data.substr(headEnd + 4, length));
    return true;
}

void ScriptedServer::answer(int client, const std::string& reply, Mode how) {
    if (how == Mode::Answer) {
        // Shutting the write side marks the end of the reply while the client can still read it.
        sendAll(client, reply.data(), reply.size());
        ::shutdown(client, SHUT_WR);
        return;
    }
    std::size_t next = 0;
    // Set one second back so the first Drip byte goes out at once.
    auto lastByte = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    while (!stopping) {
        // Until the client gives up and closes its side.
        pollfd readable{client, POLLIN, 0};
        // Client bytes are read and dropped one at a time; recv returning 0 means the client
        // closed, which ends the wait.
        if (::poll(&readable, 1, 50) > 0) {
            char byte;
            if (::recv(client, &byte, 1, MSG_DONTWAIT) <= 0) return;
        }
        // After the last byte, Drip keeps waiting like Silent without closing.
        if (how == Mode::Drip && next < reply.size() &&
            std::chrono::steady_clock::now() - lastByte >= std::chrono::seconds(1)) {
            if (!sendAll(client, reply.data() + next, 1)) return;
            next++;
            lastByte = std::chrono::steady_clock::now();
        }
    }
}

namespace {

// A non-blocking socket bound to `source`, connecting to the port; -1 when
// it cannot even start.
int startConnect(int port, const std::string& source) {
    // Non-blocking, so connect returns at once and many connections can be started before any is
    // waited for.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (s < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding first fixes the source address; port 0 lets the system choose the local port.
    if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(s);
        return -1;
    }
    return s;
}

// Waits for the sockets' connections; those that failed or did not finish
// within the bound are closed and set to -1. Back to blocking mode.
void finishConnects(std::vector<int>& sockets, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<std::size_t> waiting;
    for (std::size_t i = 0; i < sockets.size(); i++)
        if (sockets[i] >= 0) waiting.push_back(i);
    while (!waiting.empty() && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> polls;
        // polls is rebuilt each round, so polls[k] matches waiting[k].
        for (std::size_t i : waiting) polls.push_back({sockets[i], POLLOUT, 0});
        if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
        std::vector<std::size_t> still;
        for (std::size_t k = 0; k < waiting.size(); k++) {
            int& s = sockets[waiting[k]];
            // No event yet means the connection is still in progress.
            if (!polls[k].revents) {
                still.push_back(waiting[k]);
                continue;
            }
            int error = 0;
            socklen_t size = sizeof error;
            // A connection the server took and reset at once was made all
            // the same: that is how a server turns away what is over a cap.
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || (error != 0 && error != ECONNRESET)) {
                ::close(s);
                s = -1;
            }
        }
        waiting = still;
    }
    // Connections still pending at the deadline count as failed.
    for (std::size_t i : waiting) {
        ::close(sockets[i]);
        sockets[i] = -1;
    }
    for (int s : sockets)
        if (s >= 0) ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
}

const auto connectBound = std::chrono::seconds(10);

}  // namespace

// One socket goes through the batch path; fd stays -1 on failure, which connected() reports.
RawClient::RawClient(int port, const std::string& source) {
    std::vector<int> one{startConnect(port, source)};
    finishConnects(one, connectBound);
    fd = one[0];
}

RawClient::~RawClient() {
    if (fd >= 0) ::close(fd);
}

bool RawClient::send(const std::string& bytes) { return fd >= 0 && sendAll(fd, bytes.data(), bytes.size()); }

HttpResult RawClient::receive(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // More bytes into `unread`; false at the end of the stream or the bound.
    auto more = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // All calls share one deadline, so the whole receive, interim replies included, stays
        // within bound.
        if (fd < 0 || left.count() <= 0) return false;
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[16384];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        unread.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    for (;;) {
        std::size_t headEnd;
        while ((headEnd = unread.find("\r\n\r\n")) == std::string::npos)
            if (!more()) return {};
        HttpResult result;
        result.head = unread.substr(0, headEnd);
        unread.erase(0, headEnd + 4);
        if (result.head.compare(0, 9, "HTTP/1.1 ") != 0 && result.head.compare(0, 9, "HTTP/1.0 ") != 0) return {};
        // The status starts after the 9-byte version: "HTTP/1.1 404 Not Found" gives 404.
        result.status = std::atoi(result.head.c_str() + 9);
        // The interim head is already erased, so the loop parses the next reply.
        if (result.status == 100) continue;
        const std::string length = headerValue(result.head, "Content-Length");
        // Without a length, the body is everything until the server closes or the bound passes.
        if (length.empty()) {
            while (more()) {
            }
            result.body = std::move(unread);
            unread.clear();
            return result;
        }
        const std::size_t size = std::stoul(length);
        while (unread.size() < size)
            if (!more()) return {};
        result.body = unread.substr(0, size);
        // Bytes past the body stay in unread for the next receive.
        unread.erase(0, size);
        return result;
    }
}

HttpResult RawClient::request(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& headers) {
    const std::string head = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    if (!send(head + body)) return {};
    return receive();
}

bool RawClient::closedByServer(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        // Clamped to 0, since a negative timeout would make poll wait forever.
        if (::poll(&readable, 1, static_cast<int>(std::max<long long>(0, left.count()))) > 0) {
            char buffer[4096];
            if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return true;
        } else if (left.count() <= 0) {
            return false;
        }
    }
    return true;
}

void RawClient::reset() {
    if (fd < 0) return;
    // Lingering on with a zero timeout makes close send a reset and drop unsent data.
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
    fd = -1;
}

std::vector<RawClient> RawClient::many(int port, const std::string& source, std::size_t count, std::size_t batch) {
    std::vector<RawClient> clients;
    while (clients.size() < count) {
        std::vector<int> sockets;
        // A batch never overshoots: count 1200 in batches of 500 opens 500, 500, then 200.
        for (std::size_t i = 0; i < batch && clients.size() + sockets.size() < count; i++)
            sockets.push_back(startConnect(port, source));
        finishConnects(sockets, connectBound);
        const std::size_t before = clients.size();
        for (int s : sockets) {
            if (s < 0) continue;
            RawClient client;
            client.fd = s;
            clients.push_back(std::move(client));
        }
        if (clients.size() == before) break;  // no more to be had
    }
    return clients;
}

LobbyServer::HttpLimits manyPlayersOnOneAddress(LobbyServer::HttpLimits limits) {
    limits.requestsPerSecond = 1e9;
    limits.requestBurst = 1e9;
    return limits;
}

LiveLobby::LiveLobby(int memberTimeoutSeconds, LobbyServer::HttpLimits limits, LobbyServer::RoomLimits roomLimits)
    : rooms(std::chrono::seconds(memberTimeoutSeconds), roomLimits) {
    // "w" empties the log for each LiveLobby.
    log = std::fopen("lobby.log", "w");
    http = std::make_unique<LobbyServer::HttpServer>(rooms, log, limits);
    if (!http->bind("127.0.0.1", 0)) throw std::runtime_error("cannot bind the lobby server");
    http->start();
}

LiveLobby::~LiveLobby() {
    // The server is destroyed before the log is closed, so nothing writes to a closed file.
    http.reset();
    if (log) std::fclose(log);
}

std::vector<std::string> LiveLobby::logLines() const {
    // Flushing first puts the server's buffered lines on disk before the file is read.
    http->flushLog();
    std::vector<std::string> lines;
    std::ifstream in("lobby.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int LiveLobby::countLines(const std::string& text) const {
    const auto lines = logLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

long LiveLobby::waitForSummary(const std::string& what, long count) const {
    const std::string mark = " varnhollow-lobby: in the last second ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    long sum = 0;
    for (;;) {
        // The whole log is reread each pass, so the sum starts again from zero.
        sum = 0;
        for (const std::string& line : logLines()) {
            if (line.find(mark) == std::string::npos) continue;
            // "..., 3 closed at once (...), ...": the number before the words.
            const std::size_t at = line.find(" " + what);
            if (at == std::string::npos) continue;
            // For "..., 3 closed at once", rfind finds the space before "3", and atol reads 3.
            const std::size_t start = line.rfind(' ', at - 1) + 1;
            sum += std::atol(line.c_str() + start);
        }
        // After 60 seconds the sum is returned even if it is below count.
        if (sum >= count || std::chrono::steady_clock::now() > deadline) return sum;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string LiveLobby::post(const std::string& body) const {
    // A fresh connection per call, with the default form Content-Type.
    return RawClient(http->port()).request("POST", "/", body).body;
}

void useServer(const std::string& url, int gamePort) {
    // Only these three fields of the global save are changed.
    g::save.serverList = {url};
    g::save.networkAddress = "";
    g::save.port = gamePort;
}

}  // namespace LobbyTest
