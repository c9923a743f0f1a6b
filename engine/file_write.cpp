#include "engine/file_write.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The file a write lands in: a symbolic link is followed to its target (a
// player may keep a setting elsewhere and link it into save/), so the link
// stays and its target gets the new text. Links are followed one at a time,
// up to the system's usual depth; a dangling link names the file to create.
fs::path resolveLinks(const fs::path& path) {
    fs::path file = path;
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(file, ec))) break;
        const fs::path target = fs::read_symlink(file, ec);
        if (ec) break;
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

}  // namespace

bool writeFileAtomically(const fs::path& path, const std::string& content) {
    const fs::path file = resolveLinks(path);
    // A name of our own beside the target: the rename then stays within one
    // file system, and two writers never share a temporary file.
    static thread_local std::mt19937_64 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    fs::path temp = file;
    temp += ".tmp" + std::to_string(rng() % 1000000000ULL);

    bool ok = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
            out.flush();
            ok = static_cast<bool>(out);
        }
    }
    // The replacement keeps the permissions of the file it replaces (a file
    // the player made read-only stays read-only).
    struct stat old;
    if (ok && ::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ok = ::chmod(temp.c_str(), old.st_mode & 07777) == 0;
    if (ok) {
        std::error_code ec;
        fs::rename(temp, file, ec);
        ok = !ec;
    }
    if (!ok) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        std::fprintf(stderr, "Could not write %s\n", path.string().c_str());
    }
    return ok;
}
