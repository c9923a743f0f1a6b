#pragma once
// Settings, character, move and shader files and the URL lists are read
// whole, within a bound, and only when they are regular files: a folder, a
// pipe or a device in their place (or linked there) is never opened for
// reading, so nothing blocks on the open and no endless stream is read into
// memory.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

enum class FileRead {
    Read,        // the whole file is in `content`
    Missing,     // nothing there (or a link to nothing)
    Unreadable,  // there, but it does not open or read (`why` says why)
    NotRegular,  // a folder, a pipe, a device... (or a link to one)
    TooLong,     // longer than the limit: not read
};

// `why`, when given, gets a short reason for every outcome but Read and
// Missing ("Permission denied", "not a regular file", "longer than 4096
// bytes").
FileRead readRegularFile(const std::filesystem::path& path, std::string& content,
                         std::size_t limit = std::numeric_limits<std::size_t>::max(), std::string* why = nullptr);

// Whether the regular file (with `folder`, the folder) at `path` is there for
// this process to read, without reading it: Read when it is, otherwise what
// readRegularFile would say (NotRegular for anything of another kind).
FileRead checkReadable(const std::filesystem::path& path, bool folder = false, std::string* why = nullptr);
