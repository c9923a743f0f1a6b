// The asset caches: every lookup is a map search; a miss loads the file and
// keeps the result for the rest of the run.
#include "engine/audio.h"
#include "engine/save.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool hasSeparator(const std::string& name) { return name.find_first_of("/\\") != std::string::npos; }

// Only a regular file is handed to a loader: SFML opens a folder or a pipe
// like a file, and reading one hangs start-up or asks for absurd buffers.
bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The stored entry under the key, else the object a full path gave before.
template <class T>
T* findLoaded(const std::map<std::string, T*>& map, const std::map<std::string, T*>& paths, const std::string& key) {
    auto it = map.find(key);
    if (it != map.end()) return it->second;
    auto p = paths.find(key);
    if (p != paths.end()) return p->second;
    return nullptr;
}

template <class T>
std::vector<std::string> keysOf(const std::map<std::string, T*>& map) {
    std::vector<std::string> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

}  // namespace

template <class T>
void SaveManager::retire(T* object) {
    std::lock_guard<std::mutex> lock(retiredLock);
    retired.emplace_back(std::shared_ptr<T>(object));
}

bool SaveManager::isPlainName(const std::string& name) {
    return !name.empty() && !hasSeparator(name) && name != "." && name != ".." &&
           name.find('\0') == std::string::npos;
}

Animation* SaveManager::getCharacterMove(const std::string& name) {
    return isPlainName(name) ? getAnimation(name) : nullptr;
}

namespace {

// Where a lookup that missed loads from. A plain name stays inside its own
// asset folder; a path with separators is used as it is only for start-up's
// full paths (`fullPaths`); anything else (".", "..", a NUL, a path asked for
// later, which may come from another player) finds nothing.
bool resolve(const std::string& key, const char* folder, const char* suffix, bool fullPaths, fs::path& file) {
    if (key.empty() || key.find('\0') != std::string::npos) return false;
    if (SaveManager::isPlainName(key)) {
        file = fs::path(folder) / (key + suffix);
        return true;
    }
    if (!fullPaths || !hasSeparator(key)) return false;
    file = fs::path(key);
    return true;
}

// Stores a freshly loaded object under `storeKey` (the stem, usually) and
// remembers the lookup key when it differs, so the same path finds it again.
// An object it replaces is handed to `retire`: callers may still hold it.
template <class T, class Retire>
T* storeLoaded(std::map<std::string, T*>& map, std::map<std::string, T*>& paths, const std::string& key,
               const std::string& storeKey, std::unique_ptr<T> loaded, Retire retire) {
    T* object = loaded.release();
    T*& slot = map[storeKey];
    if (slot && slot != object) retire(slot);
    slot = object;
    if (key != storeKey) paths[key] = object;
    return object;
}

}  // namespace

Animation* SaveManager::getAnimation(fs::path path) {
    const std::string key = path.string();
    if (key.empty()) return nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(animationLock);
        if (Animation* found = findLoaded(animations, animationPaths, key)) return found;
    }
    fs::path file;
    if (!resolve(key, "data/moves", ".json", loadingAssets, file) || !isRegularFile(file)) return nullptr;
    auto loaded = std::make_unique<Animation>();
    if (!loaded->loadFromFile(file)) return nullptr;
    const std::string storeKey = file.stem().string();

    std::unique_lock<std::shared_mutex> lock(animationLock);
    // Another thread may have loaded the same name meanwhile: keep its copy.
    if (Animation* found = findLoaded(animations, animationPaths, key)) return found;
    return storeLoaded(animations, animationPaths, key, storeKey, std::move(loaded),
                       [this](Animation* old) { retire(old); });
}

Clothing* SaveManager::getClothing(fs::path path) {
    const std::string key = path.string();
    if (key.empty()) return nullptr;
    if (Clothing* found = findLoaded(clothing, clothingPaths, key)) return found;
    fs::path folder;
    if (!resolve(key, "data/clothing", "", loadingAssets, folder) || !isDirectory(folder)) return nullptr;
    auto loaded = std::make_unique<Clothing>();
    if (!loaded->loadFromFile(folder)) return nullptr;
    const std::string storeKey = folder.stem().string();
    return storeLoaded(clothing, clothingPaths, key, storeKey, std::move(loaded),
                       [this](Clothing* old) { retire(old); });
}

sf::Font* SaveManager::getFont(fs::path path) {
    const std::string key = path.string();
    if (key.empty()) return nullptr;
    if (sf::Font* found = findLoaded(fonts, fontPaths, key)) return found;
    if (!isRegularFile(path)) return nullptr;
    auto loaded = std::make_unique<sf::Font>();
    if (!loaded->loadFromFile(key)) return nullptr;
    const std::string storeKey = path.stem().string();
    return storeLoaded(fonts, fontPaths, key, storeKey, std::move(loaded),
                       [this](sf::Font* old) { retire(old); });
}

sf::SoundBuffer* SaveManager::getMusic(fs::path path) {
    if (!AudioManager::isEnabled()) return nullptr;
    const std::string key = path.string();
    if (key.empty()) return nullptr;
    if (sf::SoundBuffer* found = findLoaded(musics, musicPaths, key)) return found;
    if (!isRegularFile(path)) return nullptr;
    auto loaded = std::make_unique<sf::SoundBuffer>();
    {
        std::lock_guard<std::mutex> loading(soundLoadLock);
        if (!loaded->loadFromFile(key)) return nullptr;
    }
    const std::string storeKey = path.stem().string();
    return storeLoaded(musics, musicPaths, key, storeKey, std::move(loaded),
                       [this](sf::SoundBuffer* old) { retire(old); });
}

sf::SoundBuffer* SaveManager::getSound(fs::path path) {
    if (!AudioManager::isEnabled()) return nullptr;
    const std::string key = path.string();
    if (key.empty()) return nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(soundLock);
        if (sf::SoundBuffer* found = findLoaded(sounds, soundPaths, key)) return found;
    }
    if (!isRegularFile(path)) return nullptr;
    auto loaded = std::make_unique<sf::SoundBuffer>();
    {
        std::lock_guard<std::mutex> loading(soundLoadLock);
        if (!loaded->loadFromFile(key)) return nullptr;
    }
    const std::string storeKey = path.stem().string();

    std::unique_lock<std::shared_mutex> lock(soundLock);
    if (sf::SoundBuffer* found = findLoaded(sounds, soundPaths, key)) return found;
    return storeLoaded(sounds, soundPaths, key, storeKey, std::move(loaded),
                       [this](sf::SoundBuffer* old) { retire(old); });
}

sf::Shader* SaveManager::getShader(fs::path path) {
    const std::string key = path.string();
    if (key.empty()) return nullptr;
    if (sf::Shader* found = findLoaded(shaders, shaderPaths, key)) return found;
    const std::string extension = path.extension().string();
    sf::Shader::Type type;
    if (extension == ".vs" || extension == ".vert")
        type = sf::Shader::Vertex;
    else if (extension == ".fs" || extension == ".frag")
        type = sf::Shader::Fragment;
    else
        return nullptr;
    if (!isRegularFile(path)) return nullptr;
    auto loaded = std::make_unique<sf::Shader>();
    if (!loaded->loadFromFile(key, type)) return nullptr;
    const std::string storeKey = path.filename().string();
    return storeLoaded(shaders, shaderPaths, key, storeKey, std::move(loaded),
                       [this](sf::Shader* old) { retire(old); });
}

sf::Texture* SaveManager::getTexture(fs::path path) {
    const std::string key = path.string();
    if (key.empty()) return nullptr;
    auto it = textures.find(key);
    if (it != textures.end()) return it->second;
    if (!isRegularFile(path)) return nullptr;
    auto loaded = std::make_unique<sf::Texture>();
    if (!loaded->loadFromFile(key)) return nullptr;
    sf::Texture* object = loaded.release();
    // Stored under the lookup key itself, so nothing is ever replaced.
    textures[key] = object;
    return object;
}

sf::Texture* SaveManager::getStage(int i) {
    if (stages.empty()) return nullptr;
    const int last = static_cast<int>(stages.size()) - 1;
    return stages[std::clamp(i, 0, last)];
}

sf::Texture* SaveManager::getRandomStage() {
    if (stages.empty()) return nullptr;
    return stages[static_cast<std::size_t>(std::rand()) % stages.size()];
}

std::vector<std::string> SaveManager::getSoundList() {
    std::shared_lock<std::shared_mutex> lock(soundLock);
    return keysOf(sounds);
}

std::vector<std::string> SaveManager::getMusicList() { return keysOf(musics); }

std::vector<std::string> SaveManager::getClothingList() { return keysOf(clothing); }

std::vector<std::string> SaveManager::getAnimationsList() {
    std::shared_lock<std::shared_mutex> lock(animationLock);
    return keysOf(animations);
}

std::vector<std::string> SaveManager::getAnimationsByFilter(std::vector<int> categories) {
    std::vector<std::string> keys;
    if (categories.empty()) return keys;
    std::shared_lock<std::shared_mutex> lock(animationLock);
    for (const auto& entry : animations) {
        if (!entry.second) continue;
        if (std::find(categories.begin(), categories.end(), entry.second->category) != categories.end())
            keys.push_back(entry.first);
    }
    return keys;
}
