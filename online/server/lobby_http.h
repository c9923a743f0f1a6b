#pragma once
// The lobby server on HTTP: POST (any path) carries the game's requests,
// GET / answers the caller's address as plain text (the game's public
// address lookup can name this server), every request gets one line on the
// log (standard error by default).

#include "online/server/lobby_rooms.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace LobbyServer {

class HttpServer {
public:
    HttpServer(Rooms& rooms, std::FILE* log = stderr);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Port 0 takes a free port. False, with a line on the log, when the
    // address cannot be bound.
    bool bind(const std::string& host, int port);
    int port() const { return boundPort; }
    // Answers requests until stop(); call bind() first.
    void serve();
    // serve() on a thread of its own, returning once requests are answered;
    // the destructor stops it.
    void start();
    // From any thread; serve() returns soon after.
    void stop();

private:
    void waitUntilRunning();
    void logLine(const std::string& source, const std::string& method, const std::string& path,
                 const std::string& what);

    Rooms& rooms;
    std::FILE* log;
    std::mutex logLock;
    std::unique_ptr<httplib::Server> server;
    int boundPort = 0;
    int listener = -1;
    std::thread thread;
};

}  // namespace LobbyServer
