#pragma once
// The game's store: every loaded asset, the controller mappings, the 30
// character slots, the lobby server list, the network identity and the video
// settings. Built before main; its constructor is the whole loading phase.

#include "character/animation.h"
#include "character/clothing.h"
#include "engine/button.h"
#include "match/player.h"

#include <SFML/Audio/SoundBuffer.hpp>
#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Shader.hpp>
#include <SFML/Graphics/Texture.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

class SaveManager {
public:
    std::map<std::string, sf::Texture*> textures;
    std::map<std::string, sf::Shader*> shaders;
    std::map<std::string, sf::SoundBuffer*> sounds;
    std::map<std::string, sf::SoundBuffer*> musics;
    std::map<std::string, Clothing*> clothing;
    std::map<std::string, Animation*> animations;
    std::map<std::string, sf::Font*> fonts;
    std::vector<sf::Texture*> stages;

    Button::Config buttonConfigs[4];

    // Numbered character slots, save/player0.json and on.
    static constexpr int CharacterSlots = 30;
    Player::Config playerConfigs[CharacterSlots];
    std::vector<std::string> serverList;
    std::string networkAddress;
    int port = 0;
    int width = 1280;
    int height = 720;
    int displayMode = 2;
    bool vsync = true;
    // Where the public address is asked for; "save/ipEchoServer" overrides it.
    std::string ipEchoUrl;

    SaveManager();
    ~SaveManager();
    SaveManager(const SaveManager&) = delete;
    SaveManager& operator=(const SaveManager&) = delete;

    // Asset lookups: by the key a caller wrote, loading the file on a miss.
    // Animations and clothing asked for by a plain name (a file stem) load
    // only from their own folder; a full path loads only while loadAssets
    // runs, and any other name is "not found" unless it is cached.
    Animation* getAnimation(std::filesystem::path path);
    Clothing* getClothing(std::filesystem::path path);
    sf::Font* getFont(std::filesystem::path path);
    sf::SoundBuffer* getMusic(std::filesystem::path path);
    sf::SoundBuffer* getSound(std::filesystem::path path);
    sf::Shader* getShader(std::filesystem::path path);
    sf::Texture* getTexture(std::filesystem::path path);
    sf::Texture* getStage(int i);
    sf::Texture* getRandomStage();

    std::vector<std::string> getSoundList();
    std::vector<std::string> getMusicList();
    std::vector<std::string> getClothingList();
    std::vector<std::string> getAnimationsList();
    std::vector<std::string> getAnimationsByFilter(std::vector<int> categories);

    // Controller mappings: each slot is read from its file by
    // loadButtonConfig (start-up) and then changes only by a save; a lookup
    // is a copy, safe from any thread.
    void loadButtonConfig(int slot);
    Button::Config getButtonConfig(int slot);
    bool saveButtonConfig(int slot, Button::Config config);

    // Video settings.
    void loadVideoConfig();
    bool saveVideoConfig();

    // Character slots.
    void loadPlayerConfig(int slot);
    bool savePlayerConfig(int slot, Player::Config config);
    Player::Config getPlayerConfig(int slot);

    // Server list and network identity.
    void loadServerList();
    std::string getServer(int index);
    int getPort() const { return port; }
    // A game port in 50000..50999 from draw() (any int), drawn again (a few
    // times) while another program has it bound. With `hold`, the port's
    // socket is kept bound there (-1 when none could be).
    static int pickGamePort(const std::function<int()>& draw, int* hold = nullptr);
    // The game port stays bound while no match uses it, so that a game
    // started later on this machine draws another port. The online match
    // lets it go for its own socket and takes it again after.
    void releasePort();
    void holdPort();
    std::string getNetworkAddress() const;
    // Sets ipEchoUrl: the first line of "save/ipEchoServer", else the default.
    void loadIpEchoUrl();
    void requestNetworkAddress();

    // A name that can only mean a file of its own asset folder: not empty,
    // no '/' or '\\', not "." or "..", no NUL. Names from a character (and
    // so from other players) are looked up only when they pass this.
    static bool isPlainName(const std::string& name);
    // The move a character names in one of its slots: only a plain name finds
    // one. Start-up also caches moves under their full paths, and a character
    // naming its moves by path would otherwise have them without paying for them.
    Animation* getCharacterMove(const std::string& name);

    // Loads the asset folders under data/, in name order.
    void loadAssets();

    // One line on standard error for an asset that is missing or does not
    // load: the first time, for each file, up to a bound. `noun` and
    // `folder` name what was asked for by a plain name ("font",
    // "data/fonts").
    void reportAsset(const char* noun, const char* folder, const std::filesystem::path& file,
                     const std::string& why);

private:
    int portHold = -1;
    // The lines reportAsset has written; past the bound, it writes no more.
    static constexpr std::size_t maxReported = 100;
    std::mutex reportedLock;
    std::set<std::string> reported;
    std::atomic<bool> noStageSaid{false};
    // Set while loadAssets walks data/: only then may animations and clothing
    // be loaded by a full path (character names never choose a path).
    std::atomic<bool> loadingAssets{false};
    // SFML's sound decoders are not made for several threads opening files at
    // once; loads are rare (misses), so they take turns.
    std::mutex soundLoadLock;
    std::mutex buttonLock;

    // What each asset map has beside it: the full paths already loaded, each
    // to the object it gave, so that asking again by the same path finds it
    // instead of loading another copy; and the lock of both. Animations and
    // sounds are looked up from the match's worker threads, and every cache
    // takes its lock the same way (lookUp).
    template <class T>
    struct AssetCache {
        std::map<std::string, T*> paths;
        std::shared_mutex lock;
    };
    AssetCache<sf::Texture> textureCache;
    AssetCache<sf::Shader> shaderCache;
    AssetCache<sf::SoundBuffer> soundCache;
    AssetCache<sf::SoundBuffer> musicCache;
    AssetCache<Clothing> clothingCache;
    AssetCache<Animation> animationCache;
    AssetCache<sf::Font> fontCache;
    // The one lookup of every asset getter: the object under `key`; on a miss
    // `load(storeKey)` builds one (null when it cannot) and names the key to
    // store it under.
    template <class T, class Load>
    T* lookUp(std::map<std::string, T*>& map, AssetCache<T>& cache, const std::string& key, Load load);
    template <class T>
    static std::vector<std::string> keysOf(const std::map<std::string, T*>& map, AssetCache<T>& cache);

    // Objects a later load replaced in their map: pointers to them may have
    // been handed out, so they live until the store goes.
    std::mutex retiredLock;
    std::vector<std::shared_ptr<void>> retired;
    template <class T>
    void retire(T* object);
};

// The libcurl write callback of the public-address request.
size_t write_callbackz(char* data, size_t size, size_t count, std::string* body);

namespace g {
extern SaveManager save;
}
