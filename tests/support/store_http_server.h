#pragma once
// A one-thread HTTP server on loopback that answers every request with one
// fixed reply; the store's public-address request is pointed at it.

#include <atomic>
#include <string>
#include <thread>

class StoreHttpServer {
public:
    // `status` is the status line's code and text ("200 OK"); the body is
    // sent with a Content-Length.
    StoreHttpServer(std::string status, std::string body);
    ~StoreHttpServer();
    StoreHttpServer(const StoreHttpServer&) = delete;
    StoreHttpServer& operator=(const StoreHttpServer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int requests() const { return requests_.load(); }

private:
    void serve();

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// A loopback TCP port that is bound but never listens, so a connection to it
// is refused at once: the store's "no network" case without any network.
// With `silent`, it listens and never answers: the connection is made and the
// reply never comes, as from a service that hangs.
class ClosedLoopbackPort {
public:
    explicit ClosedLoopbackPort(bool silent = false);
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Silent: the connections made to it so far (taken, and never answered).
    int connections();

private:
    int socket_ = -1;
    int connections_ = 0;
    int port_ = 0;
};
