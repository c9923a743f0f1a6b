#pragma once
// The player's own files under save/: settings and characters, each one JSON
// object. A missing file is quietly the default (a first start has none).
// Nothing a player wrote is lost to a save:
// - a file there that cannot be read (unreadable, too long, cut short, not
//   JSON) is said in one line naming it and what is used instead;
// - so is a file that reads but holds values the reader could not use (of
//   the wrong type, out of range, unknown, past the end of a list), or an
//   object followed by a NUL byte and whatever comes after it: the rest is
//   used;
// - either way the save that replaces the file first keeps it aside under a
//   name of its own ("<name>.broken", ".broken.1"...; file_write.h);
// - a folder, a pipe or a device in the file's place is never replaced.

#include "engine/json_read.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace SettingsFile {

// The longest settings file read; a mapping or the video settings take a
// hundred bytes.
constexpr std::size_t limit = 64 * 1024;

enum class Found {
    Missing,  // nothing there
    Broken,   // there, but no JSON object could be read: said on standard error
    Object,   // the object was handed to `take`
};

// Takes what it can of the file's object into its settings, and gives back
// the object a save of those settings would write.
using Take = std::function<JsonRead::json(const JsonRead::json& doc)>;

// `instead` names what stands in for a broken file ("the default keys").
Found read(const std::filesystem::path& path, const std::string& instead, const Take& take,
           std::size_t limit = SettingsFile::limit);

// Replaces the file with `content` (written whole, see file_write.h), after
// keeping aside a file there that read() could not take whole, or that
// cannot be read now or holds a NUL byte. False, with one line on standard
// error, when either fails; the file is then as it was.
bool write(const std::filesystem::path& path, const std::string& content, std::size_t limit = SettingsFile::limit);

}  // namespace SettingsFile
