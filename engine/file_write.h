#pragma once
// Settings and move files are replaced whole: the new text goes to a
// temporary file beside the target, which is then renamed over it, so the old
// file is never left empty or half written. A symbolic link is written
// through (the temporary file and the rename go beside its target), and the
// replaced file's permissions are kept.

#include <filesystem>
#include <string>

// False, with one line on standard error, when the file could not be written.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& content);
