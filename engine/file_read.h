#pragma once
// Settings and character files are read whole, and only when they are
// regular files: a folder, a pipe or a device in their place (or linked
// there) reads as a missing file, without blocking on the open and without
// reading an endless stream into memory.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

enum class FileRead {
    Read,     // the whole file is in `content`
    Missing,  // no regular file there, or it does not open or read
    TooLong,  // longer than the limit: not read (the caller says so)
};

FileRead readRegularFile(const std::filesystem::path& path, std::string& content,
                         std::size_t limit = std::numeric_limits<std::size_t>::max());
