#include "engine/file_write.h"

#include "engine/printable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Kept copies tried at most, ".broken" to ".broken.999".
constexpr int keptNames = 1000;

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

// Moves `from` to `to` unless something is there already.
bool moveNoReplace(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Whether the name is a link to the file `of` was taken of.
bool names(const fs::path& name, const struct stat& of) {
    struct stat now;
    return ::lstat(name.c_str(), &now) == 0 && now.st_dev == of.st_dev && now.st_ino == of.st_ino;
}

// Gives `file` the second name `to` unless that exists; errno says why not.
// A second link leaves the file under its own name too, until the new text
// takes it; only where there are no links (none on this file system, or
// none allowed to a file of another owner) is it moved, and `moved` says so.
bool keepUnder(const fs::path& file, const fs::path& to, bool& moved) {
    moved = false;
    if (::link(file.c_str(), to.c_str()) == 0) return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return false;
    moved = moveNoReplace(file, to);
    return moved;
}

// Keeps `file` under the first free kept name.
bool keepAside(const fs::path& file, fs::path& kept, bool& moved, std::string& why) {
    for (int n = 0; n < keptNames; ++n) {
        kept = file;
        kept += n == 0 ? std::string(".broken") : ".broken." + std::to_string(n);
        if (keepUnder(file, kept, moved)) return true;
        if (errno != EEXIST) {
            why = std::strerror(errno);
            return false;
        }
    }
    why = "every name up to " + printable(kept.filename().string()) + " is taken";
    return false;
}

// `content` into a new file `temp`, with `mode` when one is given, on the
// disk before the rename makes it the file.
bool writeNew(const fs::path& temp, const std::string& content, std::optional<mode_t> mode, std::string& why) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? std::strerror(errno) : "nothing could be written";
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (ok && mode && ::fchmod(fd, *mode) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (ok && ::fsync(fd) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

bool writeFileAtomically(const fs::path& path, const std::string& content, bool keepOld) {
    // Both named printably: a link's target, and so the file written, may
    // hold any byte.
    const std::string name = printable(path.string());
    const fs::path file = resolveLinks(path);
    const std::string fileName = printable(file.string());
    struct stat old;
    const bool exists = ::lstat(file.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        std::fprintf(stderr, "Could not write %s: %s is not a regular file, and is left as it is\n", name.c_str(),
                     fileName.c_str());
        return false;
    }
    // The replacement keeps the permissions of the file it replaces (a file
    // the player made read-only stays read-only); not those of a file kept
    // aside, which may be what made it unreadable.
    std::optional<mode_t> mode;
    if (exists && !keepOld) mode = old.st_mode & 07777;

    // A name of our own beside the target: the rename then stays within one
    // file system, and two writers never share a temporary file.
    static thread_local std::mt19937_64 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    fs::path temp = file;
    temp += ".tmp" + std::to_string(rng() % 1000000000ULL);

    std::string why;
    if (!writeNew(temp, content, mode, why)) {
        std::fprintf(stderr, "Could not write %s: %s\n", name.c_str(), why.c_str());
        return false;
    }
    // Only once the new text is safely written is the old file kept aside:
    // a full disk leaves everything as it was. Kept by a second link, the
    // file is there under its name at every moment, old or new; moved, it
    // goes back should the rename fail. Each outcome is said once it is
    // known, after the rename.
    fs::path kept;
    bool moved = false;
    if (keepOld && exists) {
        if (!keepAside(file, kept, moved, why)) {
            ::unlink(temp.c_str());
            std::fprintf(stderr, "Could not keep %s aside (%s); %s is not saved\n", fileName.c_str(), why.c_str(),
                         name.c_str());
            return false;
        }
    }
    const std::string keptName = printable(kept.string());
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        why = std::strerror(errno);
        ::unlink(temp.c_str());
        if (moved) {
            // The kept file has left its name empty: it goes back, unless
            // something took the name meanwhile.
            if (moveNoReplace(kept, file))
                why += "; the old file is back in its place";
            else
                why += "; the old file stays as " + keptName + " (it could not be moved back: " +
                       std::strerror(errno) + ")";
        } else if (!kept.empty()) {
            // Never left its name: the second name goes again, but only
            // while both still name the old file (something may have taken
            // either meanwhile).
            const bool there = names(file, old), keptThere = names(kept, old);
            if (there && keptThere && ::unlink(kept.c_str()) != 0)
                why += "; the old file is still in its place, and also named " + keptName;
            else if (there)
                why += "; the old file is still in its place";
            else if (keptThere)
                why += "; the old file stays as " + keptName;
            else
                why += "; neither " + fileName + " nor " + keptName + " holds the old file now";
        }
        std::fprintf(stderr, "Could not write %s: %s\n", name.c_str(), why.c_str());
        return false;
    }
    if (!kept.empty())
        std::fprintf(stderr, "%s is kept as %s; the save takes its place\n", fileName.c_str(), keptName.c_str());
    return true;
}
