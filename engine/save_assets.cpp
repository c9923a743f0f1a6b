// The asset caches: every lookup is a map search; a miss loads the file and
// keeps the result for the rest of the run.
#include "engine/audio.h"
#include "engine/file_read.h"
#include "engine/printable.h"
#include "engine/save.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool hasSeparator(const std::string& name) { return name.find_first_of("/\\") != std::string::npos; }

// A shader is a page of text; a file far longer is not one.
const std::size_t shaderFileLimit = 256 * 1024;

// The stored entry under the key, else the object a full path gave before.
template <class T>
T* findLoaded(const std::map<std::string, T*>& map, const std::map<std::string, T*>& paths, const std::string& key) {
    auto it = map.find(key);
    if (it != map.end()) return it->second;
    auto p = paths.find(key);
    if (p != paths.end()) return p->second;
    return nullptr;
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

}  // namespace

// Every cache follows one rule: a search under the shared lock; on a miss the
// file is loaded with no lock held (a clothing layer loads its textures
// through their own cache); the result is stored under the exclusive lock,
// unless another thread stored one for the same key meanwhile, which wins.
// A stored object goes under the key the load gives (the stem, usually), and
// the lookup key is remembered when it differs, so the same path finds it
// again. An object it replaces is retired: callers may still hold it.
template <class T, class Load>
T* SaveManager::lookUp(std::map<std::string, T*>& map, AssetCache<T>& cache, const std::string& key, Load load) {
    if (key.empty()) return nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(cache.lock);
        if (T* found = findLoaded(map, cache.paths, key)) return found;
    }
    std::string storeKey;
    std::unique_ptr<T> loaded = load(storeKey);
    if (!loaded) return nullptr;

    std::unique_lock<std::shared_mutex> lock(cache.lock);
    if (T* found = findLoaded(map, cache.paths, key)) return found;
    T* object = loaded.release();
    T*& slot = map[storeKey];
    if (slot && slot != object) retire(slot);
    slot = object;
    if (key != storeKey) cache.paths[key] = object;
    return object;
}

template <class T>
std::vector<std::string> SaveManager::keysOf(const std::map<std::string, T*>& map, AssetCache<T>& cache) {
    std::shared_lock<std::shared_mutex> lock(cache.lock);
    std::vector<std::string> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

namespace {

// What the store's line says of a file that did not read: "is missing",
// "is not a regular file", "could not be read (Permission denied)".
std::string saying(FileRead got, bool folder, const std::string& why) {
    switch (got) {
    case FileRead::Read: return "";
    case FileRead::Missing: return "is missing";
    case FileRead::NotRegular: return folder ? "is not a folder" : "is not a regular file";
    case FileRead::Unreadable:
    case FileRead::TooLong: break;
    }
    return "could not be read (" + why + ")";
}

// Why `file` cannot be handed to its loader (a folder, for clothing), or
// empty when it can.
std::string notLoadable(const fs::path& file, bool folder) {
    std::string why;
    return saying(checkReadable(file, folder, &why), folder, why);
}

// A file (for clothing, a folder) loaded by the type's own loadFromFile and
// stored under its stem; what stops it is said once (`say`).
template <class T, class Say>
std::unique_ptr<T> loadStemmed(const fs::path& file, std::string& storeKey, Say say, bool folder = false) {
    const std::string why = notLoadable(file, folder);
    if (!why.empty()) {
        say(file, why);
        return nullptr;
    }
    auto loaded = std::make_unique<T>();
    if (!loaded->loadFromFile(file)) {
        say(file, "could not be loaded");
        return nullptr;
    }
    storeKey = file.stem().string();
    return loaded;
}

// What a loader says of a file it cannot load: the store's line, once.
auto sayer(SaveManager* store, const char* noun, const char* folder) {
    return [=](const fs::path& file, const std::string& why) { store->reportAsset(noun, folder, file, why); };
}

// Sound decoders take turns (`turns` is the store's soundLoadLock).
template <class Say>
std::unique_ptr<sf::SoundBuffer> loadSoundBuffer(std::mutex& turns, const fs::path& path, std::string& storeKey,
                                                 Say say) {
    std::lock_guard<std::mutex> loading(turns);
    return loadStemmed<sf::SoundBuffer>(path, storeKey, say);
}

}  // namespace

void SaveManager::reportAsset(const char* noun, const char* folder, const fs::path& file, const std::string& why) {
    // Asked for by its name: the name is what the player can look for.
    const std::string text = file.string();
    const std::string line = hasSeparator(text) ? printable(text) + " " + why
                                                : std::string("the ") + noun + " \"" + printable(text) + "\" (" +
                                                      folder + ") " + why;
    std::lock_guard<std::mutex> lock(reportedLock);
    if (reported.size() > maxReported || !reported.insert(line).second) return;
    if (reported.size() > maxReported) {
        std::fprintf(stderr, "Varnhollow: more assets are missing; no more are named\n");
        return;
    }
    std::fprintf(stderr, "Varnhollow: %s\n", line.c_str());
}

Animation* SaveManager::getAnimation(fs::path path) {
    const std::string key = path.string();
    return lookUp(animations, animationCache, key, [&](std::string& storeKey) -> std::unique_ptr<Animation> {
        fs::path file;
        if (!resolve(key, "data/moves", ".json", loadingAssets, file)) return nullptr;
        return loadStemmed<Animation>(file, storeKey, sayer(this, "move", "data/moves"));
    });
}

Clothing* SaveManager::getClothing(fs::path path) {
    const std::string key = path.string();
    return lookUp(clothing, clothingCache, key, [&](std::string& storeKey) -> std::unique_ptr<Clothing> {
        fs::path folder;
        if (!resolve(key, "data/clothing", "", loadingAssets, folder)) return nullptr;
        return loadStemmed<Clothing>(folder, storeKey, sayer(this, "clothing layer", "data/clothing"), true);
    });
}

sf::Font* SaveManager::getFont(fs::path path) {
    return lookUp(fonts, fontCache, path.string(),
                  [&](std::string& storeKey) { return loadStemmed<sf::Font>(path, storeKey, sayer(this, "font", "data/fonts")); });
}

sf::SoundBuffer* SaveManager::getMusic(fs::path path) {
    if (!AudioManager::isEnabled()) return nullptr;
    return lookUp(musics, musicCache, path.string(),
                  [&](std::string& storeKey) {
                      return loadSoundBuffer(soundLoadLock, path, storeKey, sayer(this, "music", "data/musics"));
                  });
}

sf::SoundBuffer* SaveManager::getSound(fs::path path) {
    if (!AudioManager::isEnabled()) return nullptr;
    return lookUp(sounds, soundCache, path.string(),
                  [&](std::string& storeKey) {
                      return loadSoundBuffer(soundLoadLock, path, storeKey, sayer(this, "sound", "data/sounds"));
                  });
}

sf::Shader* SaveManager::getShader(fs::path path) {
    const std::string key = path.string();
    return lookUp(shaders, shaderCache, key, [&](std::string& storeKey) -> std::unique_ptr<sf::Shader> {
        const std::string extension = path.extension().string();
        sf::Shader::Type type;
        if (extension == ".vs" || extension == ".vert")
            type = sf::Shader::Vertex;
        else if (extension == ".fs" || extension == ".frag")
            type = sf::Shader::Fragment;
        else
            return nullptr;
        // Read within a bound, like every text file of ours, then compiled.
        const auto say = sayer(this, "shader", "data/shaders");
        std::string source, why;
        const FileRead got = readRegularFile(path, source, shaderFileLimit, &why);
        if (got != FileRead::Read) {
            say(path, saying(got, false, why));
            return nullptr;
        }
        auto loaded = std::make_unique<sf::Shader>();
        if (!loaded->loadFromMemory(source, type)) {
            say(path, "could not be loaded");
            return nullptr;
        }
        storeKey = path.filename().string();
        return loaded;
    });
}

sf::Texture* SaveManager::getTexture(fs::path path) {
    const std::string key = path.string();
    return lookUp(textures, textureCache, key, [&](std::string& storeKey) {
        auto loaded = loadStemmed<sf::Texture>(path, storeKey, sayer(this, "image", "data"));
        // Stored under the lookup key itself, so nothing is ever replaced.
        storeKey = key;
        return loaded;
    });
}

sf::Texture* SaveManager::getStage(int i) {
    if (stages.empty()) {
        // Asked every frame of a match: said the first time only.
        if (!noStageSaid.exchange(true)) reportAsset("stage image", "data/stages", "data/stages", "holds none that loads");
        return nullptr;
    }
    const int last = static_cast<int>(stages.size()) - 1;
    return stages[std::clamp(i, 0, last)];
}

sf::Texture* SaveManager::getRandomStage() {
    if (stages.empty()) return nullptr;
    return stages[static_cast<std::size_t>(std::rand()) % stages.size()];
}

std::vector<std::string> SaveManager::getSoundList() { return keysOf(sounds, soundCache); }

std::vector<std::string> SaveManager::getMusicList() { return keysOf(musics, musicCache); }

std::vector<std::string> SaveManager::getClothingList() { return keysOf(clothing, clothingCache); }

std::vector<std::string> SaveManager::getAnimationsList() { return keysOf(animations, animationCache); }

std::vector<std::string> SaveManager::getAnimationsByFilter(std::vector<int> categories) {
    std::vector<std::string> keys;
    if (categories.empty()) return keys;
    std::shared_lock<std::shared_mutex> lock(animationCache.lock);
    for (const auto& entry : animations) {
        if (!entry.second) continue;
        if (std::find(categories.begin(), categories.end(), entry.second->category) != categories.end())
            keys.push_back(entry.first);
    }
    return keys;
}
