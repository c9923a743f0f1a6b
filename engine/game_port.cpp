// The local game port, on which the hole punch and the online match run.
#include "engine/save.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int FirstPort = 50000;
constexpr int PortCount = 1000;
constexpr int Draws = 16;

enum : int { Taken = -2, Unknown = -1 };

// A UDP socket bound to the port on every address, as the match binds it;
// Taken when another socket has it, Unknown when no socket can be made.
int bindUdp(int port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return Unknown;  // nothing to tell; the match will say what fails
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
    ::close(s);
    return Taken;
}

}  // namespace

int SaveManager::pickGamePort(const std::function<int()>& draw, int* hold) {
    int port = FirstPort;
    int bound = Unknown;
    for (int i = 0; i < Draws; ++i) {
        port = FirstPort + ((draw() % PortCount) + PortCount) % PortCount;
        bound = bindUdp(port);
        if (bound != Taken) break;
    }
    if (hold)
        *hold = bound >= 0 ? bound : -1;
    else if (bound >= 0)
        ::close(bound);
    return port;
}

void SaveManager::releasePort() {
    if (portHold >= 0) ::close(portHold);
    portHold = -1;
}

void SaveManager::holdPort() {
    if (portHold >= 0) return;
    const int bound = bindUdp(port);
    portHold = bound >= 0 ? bound : -1;
}
