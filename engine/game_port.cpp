// The local game port, on which the hole punch and the online match run.
#include "engine/save.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int FirstPort = 50000;
constexpr int PortCount = 1000;
constexpr int Draws = 16;

bool udpPortFree(int port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return true;  // nothing to tell; the match will say what fails
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return bound;
}

}  // namespace

int SaveManager::pickGamePort(const std::function<int()>& draw) {
    int port = FirstPort;
    for (int i = 0; i < Draws; ++i) {
        port = FirstPort + ((draw() % PortCount) + PortCount) % PortCount;
        if (udpPortFree(port)) break;
    }
    return port;
}
