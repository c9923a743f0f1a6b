#include "engine/audio.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Sound is on while this is 0. At namespace scope and constant-initialised,
// so the store can ask isEnabled() while it loads, before g::audio is built.
std::atomic<int> disableCount{0};

constexpr int poolSize = AudioManager::MusicChannel;  // channels 0..254

}  // namespace

sf::Sound* AudioManager::playSound(sf::SoundBuffer* buffer, bool randomPitch) {
    if (!isEnabled()) return nullptr;
    if (!buffer) {
        std::fputs("Invalid sound buffer provided\n", stderr);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(poolLock);
    for (int i = 0; i < poolSize; ++i) {
        sf::Sound& channel = sounds[i];
        if (channel.getStatus() != sf::Sound::Stopped) continue;
        channel.setBuffer(*buffer);
        channel.setPlayingOffset(sf::seconds(0));
        channel.setPitch(1.0f);
        channel.setLoop(false);
        if (randomPitch) {
            int r = std::rand() % 100;
            channel.setPitch(1.0f + static_cast<float>(r - 49) / 200.0f);
        }
        channel.play();
        return &channel;
    }
    std::fputs("Too many sounds playing\n", stderr);
    return nullptr;
}

sf::Sound* AudioManager::playMusic(sf::SoundBuffer* buffer) {
    if (!isEnabled() || !buffer) return nullptr;
    // Changing a channel's buffer edits the buffers' lists of their sounds,
    // which the pool does under the same lock.
    std::lock_guard<std::mutex> lock(poolLock);
    sf::Sound& channel = sounds[MusicChannel];
    channel.setBuffer(*buffer);
    channel.setPlayingOffset(sf::seconds(0));
    channel.play();
    return &channel;
}

void AudioManager::disable() { disableCount.fetch_add(1); }

void AudioManager::enable() {
    int count = disableCount.load();
    while (count > 0 && !disableCount.compare_exchange_weak(count, count - 1)) {
    }
}

bool AudioManager::isEnabled() { return disableCount.load() == 0; }

int AudioManager::getFreeSound() {
    std::lock_guard<std::mutex> lock(poolLock);
    for (int i = 0; i < poolSize; ++i)
        if (sounds[i].getStatus() == sf::Sound::Stopped) return i;
    return -1;
}

void AudioManager::setVolume(float volume) {
    std::lock_guard<std::mutex> lock(poolLock);
    for (sf::Sound& channel : sounds) channel.setVolume(volume);
}
