#pragma once
// The lobby server's log. Lines go through a bounded queue to a thread of
// their own, so a log that cannot take them (a pipe nobody reads, a stuck
// terminal) never holds up a request: lines that find the queue full are
// counted, and the count goes out as a line of its own right after the
// lines that were queued before them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace LobbyServer {

// The time now as the log writes it, "2024-05-01T12:00:00Z".
std::string logStamp();

// A text from the network on one log line, as printable() writes it (so
// the log is ASCII, valid UTF-8 whatever arrived): its first `limit` bytes,
// "-" when empty.
std::string loggable(std::string_view text, std::size_t limit = 80);

class LogWriter {
public:
    // Lines queued at most; beyond, they are dropped and counted.
    static constexpr std::size_t queueLines = 4096;

    // Null: no log. The stream is written through its descriptor, past its
    // own buffer.
    explicit LogWriter(std::FILE* out);
    // Writes what is queued, giving up after half a second on a log that
    // takes nothing (a server told to stop is gone within a second).
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // One line without its '\n'. Never blocks.
    void write(std::string line);
    // Waits, within `bound`, until every line written so far is out; false
    // when the log did not take them in time.
    bool flush(std::chrono::milliseconds bound = std::chrono::seconds(10));

private:
    void run();
    // All of `text` onto the descriptor, or what of it goes before an error
    // or, when stopping, before the log has taken nothing for a while.
    void put(const std::string& text);

    int fd = -1;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable progress;
    std::deque<std::string> queue;
    std::uint64_t queued = 0;  // lines ever queued
    std::uint64_t done = 0;    // of those, written or given up
    std::uint64_t dropped = 0;
    bool stopping = false;
    std::chrono::steady_clock::time_point giveUpAt{};
    std::thread thread;
};

}  // namespace LobbyServer
