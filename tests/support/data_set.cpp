/*
 * Sets up a test's working directory from the data set built under VH_BUILD_DIR. install first
 * checks that the built folder has data/moves and save/. It then links the built data folder as
 * ./data and copies each file of its save folder into ./save. installAndLoad loads the global
 * store's assets and characters only after install succeeds, so the store reads files that are
 * already in place.
 */
#include "support/data_set.h"

#include "engine/save.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace DataSet {

std::string root() { return std::string(VH_BUILD_DIR) + "/data_set"; }

bool install(std::string* why) {
    const fs::path from = root();
    std::error_code ec;
    if (!fs::is_directory(from / "data" / "moves", ec) || !fs::is_directory(from / "save", ec)) {
        if (why) *why = "no data set in " + from.string() + " (build the data_set target)";
        return false;
    }
    // An existing ./data, whether a link or a real folder, is kept as it is.
    if (!fs::exists("data", ec)) fs::create_directory_symlink(from / "data", "data", ec);
    if (ec) {
        if (why) *why = "cannot link data/: " + ec.message();
        return false;
    }
    fs::create_directories("save", ec);
    for (const auto& entry : fs::directory_iterator(from / "save", ec)) {
        // The test folder's own echo setting (a closed port) stays: no test
        // asks a lobby server it did not start.
        if (entry.path().filename() == "ipEchoServer" && fs::exists("save/ipEchoServer", ec)) continue;
        fs::copy_file(entry.path(), fs::path("save") / entry.path().filename(), fs::copy_options::overwrite_existing,
                      ec);
        if (ec) {
            if (why) *why = "cannot copy " + entry.path().string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool installAndLoad(std::string* why, int slots) {
    if (!install(why)) return false;
    g::save.loadAssets();
    // Loads slots 0 to slots-1.
    for (int slot = 0; slot < slots; ++slot) g::save.loadPlayerConfig(slot);
    return true;
}

}  // namespace DataSet
