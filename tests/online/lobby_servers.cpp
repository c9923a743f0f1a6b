#include "lobby_servers.h"

#include "engine/save.h"
#include "support/loopback_socket.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace LobbyTest {

namespace {

const std::size_t maxRequestBytes = 4 * 1024 * 1024;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The value of a header in a request head, or "".
std::string headerValue(const std::string& head, const std::string& name) {
    const std::string low = lower(head);
    const std::size_t at = low.find("\r\n" + lower(name) + ":");
    if (at == std::string::npos) return "";
    std::size_t start = at + 3 + name.size();
    const std::size_t end = head.find("\r\n", start);
    while (start < end && head[start] == ' ') start++;
    return head.substr(start, end - start);
}

bool sendAll(int client, const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t put = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
        if (put <= 0) return false;
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

std::string httpReply(const std::string& status, const std::string& body, const std::string& headers) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
           "Connection: close\r\n\r\n" + body;
}

std::string okReply(const std::string& json) { return httpReply("200 OK", json, "Content-Type: application/json\r\n"); }

ScriptedServer::ScriptedServer(std::vector<std::string> replies_, Mode mode_)
    : replies(std::move(replies_)), mode(mode_) {
    listener = listenOnLoopback(8, &port);
    if (listener < 0) throw std::runtime_error("bind");
    thread = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    stopping = true;
    thread.join();
    ::close(listener);
}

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
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        if (readRequest(client)) {
            std::size_t count = 0;
            {
                std::lock_guard<std::mutex> guard(lock);
                count = bodyList.size();
            }
            const Mode how = mode != Mode::Hang ? mode : count > replies.size() ? Mode::Silent : Mode::Answer;
            answer(client, replies[std::min(count, replies.size()) - 1], how);
        }
        ::close(client);
    }
}

bool ScriptedServer::readRequest(int client) {
    std::string data;
    char buffer[4096];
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
    const std::size_t length = std::stoul("0" + headerValue(head, "Content-Length"));
    if (lower(headerValue(head, "Expect")) == "100-continue") {
        const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
        sendAll(client, goOn.data(), goOn.size());
    }
    while (data.size() - (headEnd + 4) < length)
        if (!receive()) return false;
    std::lock_guard<std::mutex> guard(lock);
    headList.push_back(head);
    bodyList.push_back(data.substr(headEnd + 4, length));
    return true;
}

void ScriptedServer::answer(int client, const std::string& reply, Mode how) {
    if (how == Mode::Answer) {
        sendAll(client, reply.data(), reply.size());
        ::shutdown(client, SHUT_WR);
        return;
    }
    std::size_t next = 0;
    auto lastByte = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    while (!stopping) {
        // Until the client gives up and closes its side.
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 50) > 0) {
            char byte;
            if (::recv(client, &byte, 1, MSG_DONTWAIT) <= 0) return;
        }
        if (how == Mode::Drip && next < reply.size() &&
            std::chrono::steady_clock::now() - lastByte >= std::chrono::seconds(1)) {
            if (!sendAll(client, reply.data() + next, 1)) return;
            next++;
            lastByte = std::chrono::steady_clock::now();
        }
    }
}

LiveLobby::LiveLobby(int memberTimeoutSeconds) : rooms(std::chrono::seconds(memberTimeoutSeconds)) {
    log = std::fopen("lobby.log", "w");
    http = std::make_unique<LobbyServer::HttpServer>(rooms, log);
    if (!http->bind("127.0.0.1", 0)) throw std::runtime_error("cannot bind the lobby server");
    http->start();
}

LiveLobby::~LiveLobby() {
    http.reset();
    if (log) std::fclose(log);
}

std::vector<std::string> LiveLobby::logLines() const {
    std::vector<std::string> lines;
    std::ifstream in("lobby.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int LiveLobby::countLines(const std::string& text) const {
    const auto lines = logLines();
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

std::string LiveLobby::post(const std::string& body) const {
    httplib::Client client("127.0.0.1", http->port());
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(10, 0);
    const auto result = client.Post("/", body, "application/x-www-form-urlencoded");
    return result ? result->body : "";
}

void useServer(const std::string& url, int gamePort) {
    g::save.serverList = {url};
    g::save.networkAddress = "";
    g::save.port = gamePort;
}

}  // namespace LobbyTest
