#pragma once
// Another program started by a test, and waited for within a bound.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ChildProcess {

// The upper bound of one wait, in seconds: generous, for CI's two loaded
// cores and the sanitizers.
constexpr double Patience = 60;

// Standard error (and standard output unless piped or given `out`) go to
// `log`; the program runs in `dir` when one is given, with `env` added to
// its environment. `log` and `out` are opened before it changes folder.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& log, int* stdout_pipe = nullptr,
                   const std::string& dir = "", const std::vector<std::pair<std::string, std::string>>& env = {},
                   const std::string& out = "") {
    int fds[2] = {-1, -1};
    if (stdout_pipe && ::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        int logfd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (logfd >= 0) {
            ::dup2(logfd, 2);
            if (!stdout_pipe && out.empty()) ::dup2(logfd, 1);
        }
        if (stdout_pipe) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
        } else if (!out.empty()) {
            int outfd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (outfd < 0) ::_exit(126);
            ::dup2(outfd, 1);
        }
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (stdout_pipe) {
        ::close(fds[1]);
        *stdout_pipe = fds[0];
    }
    return pid;
}

// The exit code, or -1 after killing a process that overran.
inline int wait_exit(pid_t pid, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The port our lobby server program says, in its log, that it took; 0 when
// it has not said so within `seconds`.
inline int lobbyPortFromLog(const std::string& log, double seconds = Patience) {
    const std::string mark = " port ";
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = text.find(mark);
        // Only a whole line: the number may still be on its way.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            const int port = std::atoi(text.c_str() + at + mark.size());
            if (port > 0) return port;
        }
        if (std::chrono::steady_clock::now() > end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace ChildProcess
