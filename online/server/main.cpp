// varnhollow-lobby: the lobby server the game's save/serverList names.
//
//   varnhollow-lobby [--port P] [--host ADDRESS]
//
// Listens on all IPv4 addresses (0.0.0.0) at port 8080 unless told
// otherwise; port 0 takes a free port. Writes one line per request on
// standard error and stops on SIGINT or SIGTERM.
#include "online/lobby_protocol.h"
#include "online/server/lobby_http.h"
#include "online/server/lobby_rooms.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sys/resource.h>
#include <string>
#include <thread>

namespace {

int usage() {
    std::fprintf(stderr, "usage: varnhollow-lobby [--port P] [--host ADDRESS]\n");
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

    // The signals are taken by one thread that stops the server, so no
    // handler runs inside the server's own threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Every connection holds a descriptor: take all the system allows (the
    // server's cap stays below it).
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    LobbyServer::Rooms rooms(std::chrono::seconds(LobbyProtocol::memberTimeoutSeconds));
    LobbyServer::HttpServer server(rooms);
    if (!server.bind(host, port)) return 1;
    std::fprintf(stderr, "varnhollow-lobby: listening on %s port %d\n", host.c_str(), server.port());
    std::fflush(stderr);

    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    server.serve();
    // Should serve() return by itself, the stopper is woken all the same.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    server.flushLog();
    std::fprintf(stderr, "varnhollow-lobby: stopped\n");
    return 0;
}
