#pragma once
// Settings and move files are replaced whole: the new text goes to a
// temporary file beside the target, which is then renamed over it, so the old
// file is never left empty or half written. A symbolic link is written
// through (the temporary file and the rename go beside its target), and the
// replaced file's permissions are kept. Only a regular file is ever replaced:
// a folder, a pipe or a device there, or a link to one, is left as it is and
// nothing is written.

#include <filesystem>
#include <string>

// With `keepOld`, the file there (if any) is first kept aside under a name
// of its own, "<file>.broken", or ".broken.1", ".broken.2"... when those are
// taken, so no earlier kept copy is ever replaced; it is a second name of
// the same file, not a copy, so its size costs nothing, and it goes again
// should the save then fail. Where no second name can be made (no links on
// that file system, or none allowed to a file of another owner) the file is
// moved there, and moved back should the save then fail. When it cannot be
// kept, nothing is written.
// False, with one line on standard error saying why and where the old file
// is, when the file could not be written; a save that kept the old file says
// where, in one line once the new text has taken its place.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& content, bool keepOld = false);
