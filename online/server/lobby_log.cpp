#include "online/server/lobby_log.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace LobbyServer {

namespace {

// Longer lines are cut: a line must go out in one write of at most
// PIPE_BUF bytes, which a pipe that polls writable always takes.
const std::size_t maxLineBytes = 1024;
const auto giveUpAfter = std::chrono::seconds(1);

}  // namespace

std::string logStamp() {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

LogWriter::LogWriter(std::FILE* out) {
    if (!out) return;
    // What the stream already holds comes first.
    std::fflush(out);
    fd = fileno(out);
    if (fd < 0) return;
    thread = std::thread([this] { run(); });
}

LogWriter::~LogWriter() {
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        giveUpAt = std::chrono::steady_clock::now() + giveUpAfter;
    }
    wake.notify_all();
    thread.join();
}

void LogWriter::write(const std::string& line) {
    if (fd < 0) return;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (queue.size() >= queueLines) {
            dropped++;
            return;
        }
        queue.push_back(line.size() > maxLineBytes ? line.substr(0, maxLineBytes) + "..." : line);
        queued++;
    }
    wake.notify_one();
}

bool LogWriter::flush(std::chrono::milliseconds bound) {
    if (fd < 0) return true;
    std::unique_lock<std::mutex> guard(lock);
    const std::uint64_t target = queued;
    return progress.wait_for(guard, bound, [&] { return done >= target; });
}

void LogWriter::run() {
    // A log whose reader has gone gives EPIPE here, not a signal that would
    // end the server.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    for (;;) {
        std::string line;
        std::uint64_t lost = 0;
        bool last = false;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [&] { return stopping || !queue.empty(); });
            lost = dropped;
            dropped = 0;
            if (queue.empty()) {
                last = true;
            } else {
                line = std::move(queue.front());
                queue.pop_front();
            }
        }
        bool out = true;
        if (lost > 0) out = put(logStamp() + " varnhollow-lobby: " + std::to_string(lost) + " log lines dropped\n");
        if (out && !last) put(line + "\n");
        if (last) return;
        {
            std::lock_guard<std::mutex> guard(lock);
            done++;
        }
        progress.notify_all();
    }
}

bool LogWriter::put(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping && std::chrono::steady_clock::now() >= giveUpAt) return false;
        }
        pollfd writable{fd, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, 100);
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0) {
            if (writable.revents & (POLLERR | POLLNVAL)) return false;
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EPIPE) {
                // Take the pending signal, so it is not left for later.
                sigset_t pipeSignal;
                sigemptyset(&pipeSignal);
                sigaddset(&pipeSignal, SIGPIPE);
                const timespec none{0, 0};
                sigtimedwait(&pipeSignal, nullptr, &none);
                return false;
            }
            if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        }
    }
    return true;
}

}  // namespace LobbyServer
