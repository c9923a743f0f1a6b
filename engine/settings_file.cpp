#include "engine/settings_file.h"

#include "engine/file_read.h"
#include "engine/file_write.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace SettingsFile {

namespace {

// What is there, and for a broken file why (in `reason`).
Found inspect(const fs::path& path, std::size_t limit, JsonRead::json& doc, std::string& reason) {
    std::string text;
    switch (readRegularFile(path, text, limit)) {
    case FileRead::Missing: return Found::Missing;
    case FileRead::TooLong: reason = "longer than " + std::to_string(limit) + " bytes"; return Found::Broken;
    case FileRead::Read: break;
    }
    doc = JsonRead::parse(text);
    if (doc.is_discarded() || !doc.is_object()) {
        reason = "not a JSON object";
        return Found::Broken;
    }
    return Found::Object;
}

fs::path keptAs(const fs::path& path) {
    fs::path kept = path;
    kept += ".broken";
    return kept;
}

}  // namespace

Found read(const fs::path& path, JsonRead::json& doc, const std::string& instead, std::size_t limit) {
    std::string reason;
    const Found found = inspect(path, limit, doc, reason);
    if (found == Found::Broken)
        std::fprintf(stderr, "%s could not be read (%s); using %s, and a save keeps the file as %s\n",
                     path.string().c_str(), reason.c_str(), instead.c_str(), keptAs(path).string().c_str());
    return found;
}

bool write(const fs::path& path, const std::string& content, std::size_t limit) {
    JsonRead::json old;
    std::string reason;
    if (inspect(path, limit, old, reason) == Found::Broken) {
        std::error_code ec;
        fs::copy_file(path, keptAs(path), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "Could not keep %s as %s (%s); not saved\n", path.string().c_str(),
                         keptAs(path).string().c_str(), ec.message().c_str());
            return false;
        }
    }
    return writeFileAtomically(path, content);
}

}  // namespace SettingsFile
