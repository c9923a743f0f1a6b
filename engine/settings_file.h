#pragma once
// The player's own files under save/: settings and characters, each one JSON
// object. A missing file is quietly the default (a first start has none). A
// file there that cannot be read (too long, cut short, not JSON) is said in
// one line naming it and what is used instead, and a save keeps it beside as
// "<name>.broken" before replacing it, so nothing a player wrote is lost. A
// value of the wrong type in a file that reads only keeps that field as it
// was, with no word: that is the readers' leniency, not a broken file.

#include "engine/json_read.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace SettingsFile {

// The longest settings file read; a mapping or the video settings take a
// hundred bytes.
constexpr std::size_t limit = 64 * 1024;

enum class Found {
    Missing,  // nothing (no regular file) there
    Broken,   // too long, or not one JSON object: said on standard error
    Object,   // the object is in `doc`
};

// `instead` names what stands in for a broken file ("the default keys").
Found read(const std::filesystem::path& path, JsonRead::json& doc, const std::string& instead,
           std::size_t limit = SettingsFile::limit);

// Replaces the file with `content` (written whole, see file_write.h), after
// keeping a file there that read() finds broken as "<path>.broken". False,
// with one line on standard error, when either fails; the file is then as
// it was.
bool write(const std::filesystem::path& path, const std::string& content, std::size_t limit = SettingsFile::limit);

}  // namespace SettingsFile
