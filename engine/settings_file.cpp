#include "engine/settings_file.h"

#include "engine/file_read.h"
#include "engine/file_write.h"
#include "engine/printable.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace fs = std::filesystem;
using JsonRead::json;

namespace SettingsFile {

namespace {

// The files read with something left out: the next save keeps them first.
struct Unsaved {
    std::mutex lock;
    std::set<std::string> paths;
};
Unsaved& unsaved() {
    static Unsaved files;
    return files;
}
void markKept(const fs::path& path, bool keep) {
    Unsaved& files = unsaved();
    std::lock_guard<std::mutex> guard(files.lock);
    if (keep)
        files.paths.insert(path.string());
    else
        files.paths.erase(path.string());
}
bool marked(const fs::path& path) {
    Unsaved& files = unsaved();
    std::lock_guard<std::mutex> guard(files.lock);
    return files.paths.count(path.string()) != 0;
}

// What is there; for anything but a missing file or an object, why (in
// `reason`). JSON has no raw NUL byte, but what comes before one may be the
// player's whole object with something stuck after it (a crash leaves a file
// padded with NULs): that object is read, and `cut` says where the rest
// began (npos: nowhere), so the file is kept aside before a save replaces it.
FileRead inspect(const fs::path& path, std::size_t limit, json& doc, std::string& reason, std::size_t& cut) {
    std::string text;
    const FileRead got = readRegularFile(path, text, limit, &reason);
    if (got != FileRead::Read) return got;
    cut = text.find('\0');
    if (cut != std::string::npos) text.resize(cut);
    doc = JsonRead::parse(text);
    if (doc.is_discarded() || !doc.is_object()) {
        reason = "not a JSON object";
        return FileRead::Unreadable;
    }
    return FileRead::Read;
}

// Two scalars alike in type and value (integers signed or not alike).
bool sameScalar(const json& a, const json& b) {
    if (a.is_number_integer() || b.is_number_integer()) return a.is_number_integer() && b.is_number_integer() && a == b;
    if (a.is_number_float() || b.is_number_float()) return a.is_number_float() && b.is_number_float() && a == b;
    return a == b;
}

std::string keyText(const std::string& key) { return "\"" + printable(key) + "\""; }

// Where `file` holds something that `saved` (what a save would write back)
// does not hold as it was; empty when nothing is lost. Nothing is lost by
// leaving out an empty list or object, or by writing more than was there.
std::string firstLoss(const json& file, const json& saved, const std::string& where) {
    if (file.is_object()) {
        if (!saved.is_object()) return where.empty() ? "the object" : where;
        for (auto it = file.begin(); it != file.end(); ++it) {
            const std::string at = where + (where.empty() ? "" : ".") + keyText(it.key());
            const auto there = saved.find(it.key());
            if (there == saved.end()) {
                if ((it->is_array() || it->is_object()) && it->empty()) continue;
                return at;
            }
            const std::string loss = firstLoss(*it, *there, at);
            if (!loss.empty()) return loss;
        }
        return "";
    }
    if (file.is_array()) {
        if (file.empty()) return "";
        if (!saved.is_array()) return where;
        for (std::size_t i = 0; i < file.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            if (i >= saved.size()) return at;
            const std::string loss = firstLoss(file[i], saved[i], at);
            if (!loss.empty()) return loss;
        }
        return "";
    }
    return sameScalar(file, saved) ? "" : where;
}

}  // namespace

Found read(const fs::path& path, const std::string& instead, const Take& take, std::size_t limit) {
    json doc;
    std::string reason;
    std::size_t cut = std::string::npos;
    const FileRead got = inspect(path, limit, doc, reason, cut);
    const char* name = path.c_str();
    switch (got) {
    case FileRead::Missing: markKept(path, false); return Found::Missing;
    case FileRead::NotRegular:
        std::fprintf(stderr, "%s is not a regular file; using %s, and a save leaves it as it is\n", name,
                     instead.c_str());
        return Found::Broken;
    case FileRead::Unreadable:
    case FileRead::TooLong:
        std::fprintf(stderr, "%s could not be read (%s); using %s, and a save keeps the file aside first\n", name,
                     reason.c_str(), instead.c_str());
        markKept(path, true);
        return Found::Broken;
    case FileRead::Read: break;
    }
    std::string loss = firstLoss(doc, take(doc), "");
    if (cut != std::string::npos)
        loss += (loss.empty() ? "" : ", and ") + std::string("the text from the NUL byte at offset ") +
                std::to_string(cut) + " on";
    if (!loss.empty())
        std::fprintf(stderr, "%s: %s could not be used; using the rest, and a save keeps the file aside first\n", name,
                     loss.c_str());
    markKept(path, !loss.empty());
    return Found::Object;
}

bool write(const fs::path& path, const std::string& content, std::size_t limit) {
    json old;
    std::string reason;
    std::size_t cut = std::string::npos;
    const FileRead got = inspect(path, limit, old, reason, cut);
    const bool keep = marked(path) || got == FileRead::Unreadable || got == FileRead::TooLong ||
                      (got == FileRead::Read && cut != std::string::npos);
    if (!writeFileAtomically(path, content, keep)) return false;
    markKept(path, false);
    return true;
}

}  // namespace SettingsFile
