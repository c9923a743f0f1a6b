#pragma once
// Settings and character files are read whole, and only when they are
// regular files: a folder, a pipe or a device in their place (or linked
// there) reads as a missing file, without blocking on the open and without
// reading an endless stream into memory.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

// False when the path is not a regular file or cannot be read. A file longer
// than `limit` bytes is refused too, with one line on standard error.
bool readRegularFile(const std::filesystem::path& path, std::string& content,
                     std::size_t limit = std::numeric_limits<std::size_t>::max());
