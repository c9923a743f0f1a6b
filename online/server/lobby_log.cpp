#include "online/server/lobby_log.h"

#include "engine/printable.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>

namespace LobbyServer {

namespace {

// Lines go out in writes of at most PIPE_BUF bytes, which a pipe that polls
// writable always takes whole; longer lines are cut.
const std::size_t pipeBytes = PIPE_BUF;
const std::size_t maxLineBytes = 1024;
const auto giveUpAfter = std::chrono::milliseconds(500);

sigset_t onlySigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

}  // namespace

std::string loggable(std::string_view text, std::size_t limit) {
    if (text.empty()) return "-";
    const std::string out = printable(text.data(), std::min(text.size(), limit));
    return text.size() > limit ? out + "..." : out;
}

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

void LogWriter::write(std::string line) {
    if (fd < 0) return;
    bool idle = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (queue.size() >= queueLines) {
            dropped++;
            return;
        }
        // The writer sleeps only on an empty queue.
        idle = queue.empty();
        if (line.size() > maxLineBytes) {
            line.resize(maxLineBytes);
            line += "...";
        }
        queue.push_back(std::move(line));
        queued++;
    }
    if (idle) wake.notify_one();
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
    const sigset_t pipeSignal = onlySigpipe();
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    for (;;) {
        std::deque<std::string> lines;
        std::uint64_t lost = 0;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [&] { return stopping || !queue.empty(); });
            lost = dropped;
            dropped = 0;
            lines.swap(queue);
        }
        // Lines are dropped only while the queue is full, so after all of
        // these; the count goes after them.
        if (lost > 0) lines.push_back(logStamp() + " varnhollow-lobby: " + std::to_string(lost) + " log lines dropped");
        // Whole lines, in writes a pipe takes at once.
        std::string out;
        for (const std::string& line : lines) {
            if (out.size() + line.size() + 1 > pipeBytes) {
                put(out);
                out.clear();
            }
            out += line;
            out += '\n';
        }
        if (!out.empty()) put(out);
        if (lines.empty()) return;  // stopping, and all is out
        {
            std::lock_guard<std::mutex> guard(lock);
            done += lines.size() - (lost > 0 ? 1 : 0);
        }
        progress.notify_all();
    }
}

void LogWriter::put(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping && std::chrono::steady_clock::now() >= giveUpAt) return;
        }
        pollfd writable{fd, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, 100);
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0) {
            if (writable.revents & (POLLERR | POLLNVAL)) return;
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EPIPE) {
                // Take the pending signal, so it is not left for later.
                const sigset_t pipeSignal = onlySigpipe();
                const timespec none{0, 0};
                sigtimedwait(&pipeSignal, nullptr, &none);
                return;
            }
            if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return;
        }
    }
}

}  // namespace LobbyServer
