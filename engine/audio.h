#pragma once
// Every sound of the game plays on a fixed set of channels: 0..254 are the
// one-shot pool, 255 is the music channel.

#include <SFML/Audio/Sound.hpp>
#include <SFML/Audio/SoundBuffer.hpp>

#include <atomic>
#include <mutex>

class AudioManager {
public:
    static constexpr int ChannelCount = 256;
    static constexpr int MusicChannel = 255;

    sf::Sound sounds[ChannelCount];

    // Null while sound is off; "Invalid sound buffer provided" for a null
    // buffer; "Too many sounds playing" when the pool is full.
    sf::Sound* playSound(sf::SoundBuffer* buffer, bool randomPitch);
    sf::Sound* playMusic(sf::SoundBuffer* buffer);

    // Nested switch: sound is on while the count is 0. Safe from any thread,
    // and usable before g::audio is built (the count lives in static storage
    // and is constant-initialised to 0).
    static void disable();
    static void enable();
    static bool isEnabled();

    int getFreeSound();
    void setVolume(float volume);

private:
    // Held from choosing a free channel until it has started, so two threads
    // never take one channel (and the buffer's list of sounds is never raced).
    std::mutex poolLock;
};

namespace g {
extern AudioManager audio;
}
