// varnhollow-lobby: the lobby server the game's save/serverList names.
//
//   varnhollow-lobby [--port P] [--host ADDRESS]
//
// Listens on all IPv4 addresses (0.0.0.0) at port 8080 unless told
// otherwise; port 0 takes a free port. Writes one line per request on
// standard error and stops on SIGINT or SIGTERM.
#include "online/lobby_protocol.h"
#include "online/server/lobby_http.h"
#include "online/server/lobby_log.h"
#include "online/server/lobby_rooms.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <string>

namespace {

// Through a log writer too: standard error may be a pipe nobody reads.
int usage() {
    LobbyServer::LogWriter(stderr).write("usage: varnhollow-lobby [--port P] [--host ADDRESS]");
    return 2;
}

bool readPort(const char* text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 8080;
    std::string host = "0.0.0.0";
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            if (!readPort(argv[++i], port)) return usage();
        } else if (arg == "--host" && i + 1 < argc) {
            host = argv[++i];
        } else {
            return usage();
        }
    }

    std::signal(SIGPIPE, SIG_IGN);
    // Every connection holds a descriptor: take all the system allows (the
    // server's cap stays below it).
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    LobbyServer::Rooms rooms(std::chrono::seconds(LobbyProtocol::memberTimeoutSeconds));
    // Every line goes through the server's log, which never holds up the
    // server and gives up on a log that takes nothing when it stops.
    LobbyServer::HttpServer server(rooms);
    // Taken before the "listening" line, which a supervisor may answer with
    // a signal at once.
    server.stopOnSignals();
    if (!server.bind(host, port)) return 1;
    server.log(LobbyServer::logStamp() + " varnhollow-lobby: listening on " + host + " port " +
               std::to_string(server.port()));
    server.serve();
    server.log(LobbyServer::logStamp() + " varnhollow-lobby: stopped");
    return 0;
}
