#include "engine/file_read.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileRead said(FileRead result, std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return result;
}

FileRead tooLong(std::size_t limit, std::string* why) {
    return said(FileRead::TooLong, why, "longer than " + std::to_string(limit) + " bytes");
}

// What a failed stat or open says: nothing there, or something that is
// there and cannot be read.
FileRead failed(int error, std::string* why) {
    if (error == ENOENT || error == ENOTDIR) return FileRead::Missing;
    return said(FileRead::Unreadable, why, std::strerror(error));
}

}  // namespace

FileRead checkReadable(const std::filesystem::path& path, bool folder, std::string* why) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return failed(errno, why);
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return said(FileRead::NotRegular, why, folder ? "not a folder" : "not a regular file");
    // As this process may open it (its effective rights), not as its user.
    if (::faccessat(AT_FDCWD, path.c_str(), folder ? R_OK | X_OK : R_OK, AT_EACCESS) != 0) return failed(errno, why);
    return FileRead::Read;
}

FileRead readRegularFile(const std::filesystem::path& path, std::string& content, std::size_t limit,
                         std::string* why) {
    // Asked what it is before it is opened: opening a device may itself do
    // something.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return failed(errno, why);
    if (!S_ISREG(info.st_mode)) return said(FileRead::NotRegular, why, "not a regular file");
    if (static_cast<unsigned long long>(info.st_size) > limit) return tooLong(limit, why);

    // Opened without blocking, in case something else took its place since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed(errno, why);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return said(FileRead::NotRegular, why, "not a regular file");
    }

    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return said(FileRead::Unreadable, why, std::strerror(error));
        }
        if (got == 0) break;
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(got) > limit) {
            ::close(fd);
            return tooLong(limit, why);
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    content = std::move(text);
    return FileRead::Read;
}
