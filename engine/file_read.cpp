#include "engine/file_read.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileRead readRegularFile(const std::filesystem::path& path, std::string& content, std::size_t limit) {
    // Opened without blocking, so a pipe with no writer does not hold us
    // here; what was opened is then asked what it is.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FileRead::Missing;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileRead::Missing;
    }
    const auto tooLong = [&] {
        ::close(fd);
        return FileRead::TooLong;
    };
    if (static_cast<unsigned long long>(info.st_size) > limit) return tooLong();

    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return FileRead::Missing;
        }
        if (got == 0) break;
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(got) > limit) return tooLong();
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    content = std::move(text);
    return FileRead::Read;
}
