// A load run of our lobby server, varnhollow-lobby, on loopback: many
// clients that behave like the lobby screen (list, join a room with a free
// place or create one and join it, poll its status, play a short "match"
// once it is full, sometimes leave early), each request on a new connection
// as the game sends it, each client from an address of its own in
// 127.1.0.0/16. Beside them, when asked, hostile connections: `--slow N`
// send their heads a byte every `--slow-ms`, from addresses of 16
// connections each; `--held N` send nothing, all from one address;
// `--flood N` send a head and 65,000 of the 65,536 body bytes it announces,
// from addresses of 16 connections each; each is opened again when the
// server has closed it. Prints the server's memory, threads and descriptors
// every 5 s and a summary with the latency percentiles, the peak memory and
// the memory 2 s after the run; exits 1 when a request that should have
// succeeded failed (a refusal by one of the server's caps is counted apart),
// or the server died.
//
//   build/bench/lobby_load [--clients 200] [--seconds 60] [--poll-ms 2500]
//                          [--slow 0] [--slow-ms 4000] [--held 0] [--flood 0]
//                          [--server PATH]
#include "engine/curl_body.h"
#include "engine/json_read.h"
#include "online/lobby.h"
#include "online/server/lobby_http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Figures {
    std::atomic<long> requests{0};
    std::atomic<long> unexpected{0};  // failed, and should have succeeded
    std::atomic<long> lostJoins{0};   // a listed room filled or went first
    std::atomic<long> capped{0};      // refused by one of the server's caps
    std::atomic<long> matches{0};     // full rooms reached
    std::atomic<long> leaves{0};
    std::atomic<long> totalMicros{0};
    std::atomic<long> hostileOpened{0};  // hostile connections opened
    std::mutex lock;
    std::vector<long> micros;  // every request's time
};

Figures figures;
std::string url;
int serverPort = 0;
std::mutex complaintLock;

std::size_t replyBytes(char* data, std::size_t, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, n);
    return n;
}

// One request on its own connection, as the game's runQuery sends it, but
// from the client's own address.
json post(const json& request, const std::string& source) {
    const auto start = Clock::now();
    json reply;
    if (CURL* curl = curl_easy_init()) {
        const std::string body = "data=" + JsonRead::write(request);
        std::string text;
        setUpRequest(curl, url, 3L, 10L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, replyBytes);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
        curl_easy_setopt(curl, CURLOPT_INTERFACE, source.c_str());
        if (curl_easy_perform(curl) == CURLE_OK) {
            reply = JsonRead::parse(text);
            if (reply.is_discarded()) reply = json{{"response", "BAD"}};
        }
        curl_easy_cleanup(curl);
    }
    const long micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    figures.requests++;
    figures.totalMicros += micros;
    std::lock_guard<std::mutex> guard(figures.lock);
    figures.micros.push_back(micros);
    return reply;
}

bool ok(const json& reply) { return reply.is_object() && reply.value("response", "") == "OK"; }

// A refusal by a cap of the server's (its rooms, an address's rooms, its
// request rate, its memory budget): what the caps allow, not a fault.
bool capped(const json& reply) {
    if (!reply.is_object() || reply.value("response", "") != "ERROR") return false;
    const std::string why = reply.value("error", "");
    return why == "too many rooms" || why == "too many rooms from this address" ||
           why == "too many requests from this address: wait a moment" ||
           why == "the server is busy: try again in a moment";
}

void complain(const std::string& what, const json& reply) {
    figures.unexpected++;
    std::lock_guard<std::mutex> guard(complaintLock);
    std::fprintf(stderr, "lobby_load: %s failed: %s\n", what.c_str(), reply.dump().substr(0, 200).c_str());
}

void client(int index, Clock::time_point deadline, int pollMs) {
    std::mt19937 random(static_cast<unsigned>(index) * 7919u + 1);
    const std::string source = "127.1." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
    const std::string remote = ":" + std::to_string(20000 + index);
    auto post = [&](const json& request) { return ::post(request, source); };
    const std::string config = R"({"moves":["Jab"],"motions":["236+A"]})";
    auto pause = [&](int ms) {
        const auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(ms));
        while (Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    auto joinRoom = [&](int code) {
        return post({{"reason", "join-room"}, {"code", code}, {"password", ""}, {"slot", -1},
                     {"remote", remote}, {"config", config}});
    };
    pause(static_cast<int>(random() % 2000));
    while (Clock::now() < deadline) {
        const json list = post({{"reason", "list-room"}, {"remote", remote}});
        if (!ok(list)) complain("list", list);
        int code = -1;
        const json rooms = ok(list) ? list.value("rooms", json::array()) : json::array();
        if (!rooms.empty() && random() % 4 != 0) {
            const int listed = rooms[random() % rooms.size()].value("code", -1);
            if (ok(joinRoom(listed)))
                code = listed;
            else
                figures.lostJoins++;
        }
        if (code == -1) {
            const json created =
                post({{"reason", "create-room"}, {"player_max", random() % 2 ? 2 : 4}, {"password", ""}});
            if (!ok(created)) {
                if (capped(created))
                    figures.capped++;
                else
                    complain("create", created);
                pause(500);
                continue;
            }
            code = created.value("code", -1);
            const json joined = joinRoom(code);
            if (!ok(joined)) {
                complain("join of a room just created", joined);
                continue;
            }
        }
        // In the room: a status request every poll interval, as the screen
        // does every 151 frames, until it is full or the player leaves.
        const auto giveUp = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            const json status = post({{"reason", "status-room"}, {"code", code}, {"remote", remote}});
            if (!ok(status)) {
                complain("status", status);
                break;
            }
            if (status.value("player_count", 0) == status.value("player_max", -1)) {
                figures.matches++;
                pause(3000 + static_cast<int>(random() % 5000));  // the match: nothing is sent
                break;
            }
            if (random() % 20 == 0 || Clock::now() > giveUp) {
                const json left = post({{"reason", "leave-room"}, {"code", code}, {"remote", remote}});
                if (!ok(left)) complain("leave", left);
                figures.leaves++;
                break;
            }
            pause(pollMs);
        }
        pause(300 + static_cast<int>(random() % 700));
    }
}

enum class Hostile {
    Slow,   // a byte of its head every `byteMs`
    Held,   // nothing
    Flood,  // a head and all but 536 bytes of its body, at once
};

// Connections that cost the server without asking anything: `count` from
// addresses 127.2.a.b, `perAddress` to an address, each opened again when
// the server has closed it (a second after it was opened at the soonest).
void hostile(int count, int perAddress, Hostile kind, int byteMs, Clock::time_point deadline) {
    const bool slow = kind == Hostile::Slow;
    const std::string head = slow ? "POST / HTTP/1.1\r\nHost: lobby\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                    "Content-Length: 40000\r\nUser-Agent: a slow client\r\n\r\n"
                                  : "POST / HTTP/1.1\r\nHost: lobby\r\nContent-Length: 65536\r\n\r\n" +
                                        std::string(65000, 'f');
    struct Held {
        int fd = -1;
        std::size_t sent = 0;
        Clock::time_point nextByte{};
        Clock::time_point opened{};
        bool closed = false;
    };
    std::vector<Held> held(static_cast<std::size_t>(count));
    const int base = kind == Hostile::Slow ? 0 : kind == Hostile::Flood ? 64 : 128;
    auto open = [&](std::size_t i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (s < 0) {
            // Out of descriptors: tried again a second later, and not counted.
            held[i] = {-1, 0, Clock::now(), Clock::now(), true};
            return;
        }
        sockaddr_in from{};
        from.sin_family = AF_INET;
        const int address = static_cast<int>(i) / perAddress;
        const std::string source =
            "127.2." + std::to_string(base + address / 250) + "." + std::to_string(address % 250 + 1);
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<unsigned short>(serverPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
        ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
        held[i] = {s, 0, Clock::now(), Clock::now(), false};
        figures.hostileOpened++;
    };
    for (std::size_t i = 0; i < held.size(); i++) open(i);
    while (Clock::now() < deadline) {
        std::vector<pollfd> polls;
        for (const Held& h : held) polls.push_back({h.closed ? -1 : h.fd, POLLIN, 0});
        ::poll(polls.data(), polls.size(), 100);
        const auto now = Clock::now();
        for (std::size_t i = 0; i < held.size(); i++) {
            char byte[512];
            // Closed by the server (or never connected): open another.
            if ((polls[i].revents & (POLLIN | POLLHUP | POLLERR)) && ::recv(held[i].fd, byte, sizeof byte, 0) <= 0)
                held[i].closed = true;
            if (held[i].closed) {
                if (now - held[i].opened < std::chrono::seconds(1)) continue;
                if (held[i].fd >= 0) ::close(held[i].fd);
                open(i);
                continue;
            }
            if (slow && now >= held[i].nextByte && held[i].sent < head.size()) {
                if (::send(held[i].fd, head.data() + held[i].sent, 1, MSG_NOSIGNAL) == 1) held[i].sent++;
                held[i].nextByte = now + std::chrono::milliseconds(byteMs);
            }
            if (kind == Hostile::Flood && held[i].sent < head.size()) {
                const ssize_t n = ::send(held[i].fd, head.data() + held[i].sent, head.size() - held[i].sent,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) held[i].sent += static_cast<std::size_t>(n);
            }
        }
    }
    for (const Held& h : held)
        if (h.fd >= 0) ::close(h.fd);
}

// A line of /proc/<pid>/status as a number ("VmRSS:", "Threads:").
long statusField(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::size_t length = std::strlen(field);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length);
    return -1;
}

long descriptors(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir) return -1;
    long n = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') n++;
    closedir(dir);
    return n;
}

double percentile(const std::vector<long>& sorted, double p) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))] /
           1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 200, seconds = 60, pollMs = 2500, slow = 0, slowMs = 4000, held = 0, flood = 0;
    std::string program = VH_LOBBY_SERVER;  // another build, to compare
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--clients")) clients = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--poll-ms")) pollMs = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--slow")) slow = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--slow-ms")) slowMs = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--held")) held = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--flood")) flood = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--server")) program = argv[i + 1];
    }
    // Every client holds a socket, every hostile connection one more.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The server, its log into a pipe: the port from its first line, then
    // one line per request.
    int logPipe[2];
    if (pipe(logPipe) != 0) return 1;
    const pid_t server = fork();
    if (server == 0) {
        dup2(logPipe[1], 2);
        close(logPipe[0]);
        execl(program.c_str(), program.c_str(), "--port", "0", "--host", "127.0.0.1", nullptr);
        _exit(127);
    }
    close(logPipe[1]);
    FILE* log = fdopen(logPipe[0], "r");
    char line[512];
    int port = 0;
    if (fgets(line, sizeof line, log)) {
        const char* at = std::strstr(line, " port ");
        if (at) port = std::atoi(at + 6);
    }
    if (port <= 0) {
        std::fprintf(stderr, "lobby_load: the server did not start\n");
        return 1;
    }
    url = "http://127.0.0.1:" + std::to_string(port) + "/";
    serverPort = port;
    std::atomic<long> logLines{0};
    std::thread drain([&] {
        while (fgets(line, sizeof line, log)) logLines++;
    });

    const long startRss = statusField(server, "VmRSS:");
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    // Slow ones fill each address up to the server's cap.
    const int perAddress = static_cast<int>(LobbyServer::HttpLimits{}.connectionsPerSource);
    if (slow > 0) threads.emplace_back(hostile, slow, perAddress, Hostile::Slow, slowMs, deadline);
    if (held > 0) threads.emplace_back(hostile, held, held, Hostile::Held, 0, deadline);
    if (flood > 0) threads.emplace_back(hostile, flood, perAddress, Hostile::Flood, 0, deadline);
    for (int i = 0; i < clients; i++) threads.emplace_back(client, i, deadline, pollMs);

    std::printf("lobby_load: %d clients, %d s, a status request every %d ms in a room", clients, seconds, pollMs);
    if (slow > 0) std::printf("; %d slow connections, a byte every %d ms", slow, slowMs);
    if (held > 0) std::printf("; %d held connections", held);
    if (flood > 0) std::printf("; %d connections flooding with bodies of 65,000 bytes", flood);
    std::printf("\n%6s %10s %9s %9s %9s %9s %8s %8s %9s\n", "s", "requests", "req/s", "p50 ms", "p99 ms", "RSS KiB",
                "threads", "fds", "failed");
    long maxRss = 0, maxThreads = 0, maxFds = 0, lastRequests = 0;
    std::size_t lastTimed = 0;
    for (int t = 5; t <= seconds; t += 5) {
        std::this_thread::sleep_until(start + std::chrono::seconds(t));
        const long rss = statusField(server, "VmRSS:");
        const long serverThreads = statusField(server, "Threads:");
        const long fds = descriptors(server);
        maxRss = std::max(maxRss, rss);
        maxThreads = std::max(maxThreads, serverThreads);
        maxFds = std::max(maxFds, fds);
        const long requests = figures.requests;
        // The latencies of these 5 s.
        std::vector<long> recent;
        {
            std::lock_guard<std::mutex> guard(figures.lock);
            recent.assign(figures.micros.begin() + static_cast<long>(lastTimed), figures.micros.end());
            lastTimed = figures.micros.size();
        }
        std::sort(recent.begin(), recent.end());
        std::printf("%6d %10ld %9.0f %9.2f %9.2f %9ld %8ld %8ld %9ld\n", t, requests, (requests - lastRequests) / 5.0,
                    percentile(recent, 0.5), percentile(recent, 0.99), rss, serverThreads, fds,
                    figures.unexpected.load());
        std::fflush(stdout);
        lastRequests = requests;
    }
    for (auto& thread : threads) thread.join();
    // What the server kept once the run was over.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long finalRss = statusField(server, "VmRSS:");
    const long peakRss = statusField(server, "VmHWM:");
    int status = 0;
    const bool alive = waitpid(server, &status, WNOHANG) == 0;
    kill(server, SIGTERM);
    waitpid(server, &status, 0);
    drain.join();

    const long requests = figures.requests;
    std::sort(figures.micros.begin(), figures.micros.end());
    std::printf("requests %ld (%.0f/s), mean %.2f ms, p50 %.2f ms, p99 %.2f ms, max %.1f ms\n", requests,
                requests / static_cast<double>(seconds), figures.totalMicros / 1000.0 / std::max(1L, requests),
                percentile(figures.micros, 0.5), percentile(figures.micros, 0.99),
                figures.micros.empty() ? 0.0 : figures.micros.back() / 1000.0);
    if (slow > 0 || held > 0 || flood > 0) std::printf("hostile connections opened %ld\n", figures.hostileOpened.load());
    std::printf("full rooms %ld, early leaves %ld, joins lost to a race %ld, refused by a cap %ld\n",
                figures.matches.load(), figures.leaves.load(), figures.lostJoins.load(), figures.capped.load());
    std::printf("server RSS KiB: at start %ld, max sampled %ld, peak %ld, 2 s after the run %ld; threads at most %ld,"
                " descriptors at most %ld; log lines %ld (+2 start and stop)\n",
                startRss, maxRss, peakRss, finalRss, maxThreads, maxFds, logLines.load());
    std::printf("failed requests that should have succeeded: %ld; server %s\n", figures.unexpected.load(),
                alive ? "alive to the end" : "DIED");
    return figures.unexpected == 0 && alive ? 0 : 1;
}
