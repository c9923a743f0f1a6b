// The store as a whole: its construction is the program's loading phase,
// run before main, and its destruction frees every asset at exit.
#include "engine/save.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The entries of an asset folder sorted by file name, so every machine loads
// the same files in the same order (stage numbers, and which of two files
// with one stem wins). A folder that is missing or cannot be listed is empty;
// `why` says why.
std::vector<fs::path> listFolder(const fs::path& folder, std::string& why) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    const fs::directory_iterator end;
    while (!ec && it != end) {
        entries.push_back(it->path());
        it.increment(ec);
    }
    if (ec) why = "could not be listed (" + ec.message() + ")";
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return entries;
}

bool dataFolderThere() {
    std::error_code ec;
    return fs::is_directory("data", ec);
}

}  // namespace

SaveManager::SaveManager() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    loadAssets();
    for (int slot = 0; slot < 4; slot++)
        if (buttonConfigs[slot].index == -1) loadButtonConfig(slot);
    for (int slot = 0; slot < CharacterSlots; slot++) loadPlayerConfig(slot);
    loadServerList();
    loadVideoConfig();
    // Not from the generator seeded with the time in seconds: two games
    // started in the same second on one machine would share their port.
    std::random_device device;
    port = pickGamePort([&device] { return static_cast<int>(device() % 1000); }, &portHold);
    // Without a data set the program stops at once, saying why (main): it
    // must not wait on the network first.
    if (dataFolderThere()) {
        loadIpEchoUrl();
        requestNetworkAddress();
    }
}

SaveManager::~SaveManager() {
    releasePort();
    // Each map owns what it points to (a stage only points into the texture
    // map, a path entry into its map or the retired list, freed with it).
    for (auto& entry : textures) delete entry.second;
    for (auto& entry : shaders) delete entry.second;
    for (auto& entry : sounds) delete entry.second;
    for (auto& entry : musics) delete entry.second;
    for (auto& entry : clothing) delete entry.second;
    for (auto& entry : animations) delete entry.second;
    for (auto& entry : fonts) delete entry.second;
}

void SaveManager::loadAssets() {
    struct Loading {
        std::atomic<bool>& flag;
        explicit Loading(std::atomic<bool>& f) : flag(f) { flag = true; }
        ~Loading() { flag = false; }
    } loading(loadingAssets);
    // With no data folder at all, main says so in one line.
    const bool quiet = !dataFolderThere();
    const auto list = [&](const char* folder) {
        std::string why;
        std::vector<fs::path> entries = listFolder(folder, why);
        if (!why.empty() && !quiet) reportAsset("folder", "data", folder, why);
        return entries;
    };
    for (const auto& entry : list("data/clothing")) getClothing(entry);
    for (const auto& entry : list("data/moves")) getAnimation(entry);
    for (const auto& entry : list("data/sounds")) getSound(entry);
    for (const auto& entry : list("data/musics")) getMusic(entry);
    for (const auto& entry : list("data/fonts")) getFont(entry);
    for (const auto& entry : list("data/stages"))
        if (sf::Texture* stage = getTexture(entry)) stages.push_back(stage);
    for (const auto& entry : list("data/shaders")) getShader(entry);
}
