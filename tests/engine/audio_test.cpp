/*
 * Exercises the global audio manager's process-wide enable counter and its pool of sound channels,
 * whose last index, MusicChannel, is kept for music. The tests share g::audio and the counter, so
 * each one leaves sound enabled when it ends. The four-second longTone keeps any channel it starts
 * busy, which lets the pool be filled on purpose. The thread tests check that nested and unpaired
 * disable/enable calls keep an exact count, and that simultaneous playSound calls never share a
 * channel.
 */
#include "engine/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace {

// A quiet tone long enough that every channel given it stays busy for the
// whole test.
sf::SoundBuffer& longTone() {
    // Built once, on the first call, as a function-local static and shared by every test. 8000
    // samples per second times 4 gives 32000 mono samples, which is four seconds of sound.
    static sf::SoundBuffer buffer = [] {
        const unsigned rate = 8000;
        std::vector<sf::Int16> samples(rate * 4);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<sf::Int16>(1000 * std::sin(i * 0.05));
        sf::SoundBuffer b;
        b.loadFromSamples(samples.data(), samples.size(), 1, rate);
        return b;
    }();
    return buffer;
}

TEST(Audio, DisableNestsAndNeverGoesBelowZero) {
    ASSERT_TRUE(AudioManager::isEnabled());
    // Two disables need two enables: after only one enable the count is still one and sound stays
    // off.
    AudioManager::disable();
    AudioManager::disable();
    AudioManager::enable();
    EXPECT_FALSE(AudioManager::isEnabled());
    AudioManager::enable();
    EXPECT_TRUE(AudioManager::isEnabled());
    // An extra enable at zero must leave the count at zero, not -1. Otherwise the single disable
    // below would leave sound on.
    AudioManager::enable();
    EXPECT_TRUE(AudioManager::isEnabled());
    // Still at 0, not -1: one disable turns sound off.
    AudioManager::disable();
    EXPECT_FALSE(AudioManager::isEnabled());
    AudioManager::enable();
}

TEST(Audio, NothingPlaysWhileDisabled) {
    AudioManager::disable();
    // While sound is disabled, every call returns nullptr without printing anything, even for a
    // null buffer that would otherwise be reported as an error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(g::audio.playSound(nullptr, false), nullptr);
    EXPECT_EQ(g::audio.playSound(&longTone(), true), nullptr);
    EXPECT_EQ(g::audio.playMusic(&longTone()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    AudioManager::enable();
    // None of the refused calls may have started a channel.
    for (const sf::Sound& s : g::audio.sounds) EXPECT_EQ(s.getStatus(), sf::Sound::Stopped);

    // Once sound is enabled, a null buffer is checked and reported on stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(g::audio.playSound(nullptr, false), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid sound buffer provided\n");
}

TEST(Audio, PoolRunsFull) {
    // Music always lands on the kept last channel, so sound effects take indices 0 to MusicChannel
    // - 1.
    sf::Sound* music = g::audio.playMusic(&longTone());
    ASSERT_EQ(music, &g::audio.sounds[AudioManager::MusicChannel]);
    for (int i = 0; i < AudioManager::MusicChannel; ++i) {
        sf::Sound* s = g::audio.playSound(&longTone(), false);
        ASSERT_EQ(s, &g::audio.sounds[i]) << "channels are taken in index order";
        EXPECT_EQ(s->getStatus(), sf::Sound::Playing);
    }
    // getFreeSound returns -1 once every effect channel is busy; the music channel is never
    // offered.
    EXPECT_EQ(g::audio.getFreeSound(), -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(g::audio.playSound(&longTone(), false), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Too many sounds playing\n");
    // A refused effect must not take over the music channel.
    EXPECT_EQ(music->getStatus(), sf::Sound::Playing);

    // A paused channel is busy; a stopped one is free again.
    g::audio.sounds[3].pause();
    // The scan skips the paused channel 3 and finds channel 7, which is stopped.
    g::audio.sounds[7].stop();
    EXPECT_EQ(g::audio.getFreeSound(), 7);
    EXPECT_EQ(g::audio.playSound(&longTone(), false), &g::audio.sounds[7]);
}

TEST(Audio, RandomPitchTakesSeveralValues) {
    std::set<float> pitches;
    for (int i = 0; i < 60; ++i) {
        sf::Sound* s = g::audio.playSound(&longTone(), true);
        ASSERT_NE(s, nullptr);
        float p = s->getPitch();
        EXPECT_GE(p, 0.755f - 1e-6f);
        EXPECT_LE(p, 1.25f + 1e-6f);
        // A random pitch is 1 + (r - 49) / 200 for a whole number r: r = 0 gives 0.755 and r = 99
        // gives 1.25. Turning the pitch back into r must therefore land on a whole number.
        float step = (p - 1.0f) * 200.0f + 49.0f;  // r in 0..99
        EXPECT_NEAR(step, std::round(step), 1e-3) << p;
        pitches.insert(p);
    }
    // Sixty draws out of a hundred possible values should hit at least five distinct ones.
    EXPECT_GE(pitches.size(), 5u);

    // A channel that played with a random pitch plays at 1.0 next time.
    g::audio.sounds[0].stop();
    sf::Sound* plain = g::audio.playSound(&longTone(), false);
    ASSERT_EQ(plain, &g::audio.sounds[0]);
    EXPECT_EQ(plain->getPitch(), 1.0f);
    EXPECT_FALSE(plain->getLoop());
}

TEST(Audio, MusicChannelRestartsAndKeepsLooping) {
    sf::SoundBuffer other;
    std::vector<sf::Int16> samples(16000, 0);
    ASSERT_TRUE(other.loadFromSamples(samples.data(), samples.size(), 1, 8000));

    sf::Sound* music = g::audio.playMusic(&longTone());
    ASSERT_NE(music, nullptr);
    music->setLoop(true);
    // A second playMusic call reuses the same channel and swaps in the new buffer. It keeps the
    // loop flag the caller set and restarts from the start, so the offset is under half a second.
    EXPECT_EQ(g::audio.playMusic(&other), music);
    EXPECT_EQ(music->getBuffer(), &other);
    EXPECT_TRUE(music->getLoop());
    EXPECT_EQ(music->getStatus(), sf::Sound::Playing);
    EXPECT_LT(music->getPlayingOffset().asSeconds(), 0.5f);

    // A null buffer returns nullptr and leaves the playing music and its buffer untouched.
    EXPECT_EQ(g::audio.playMusic(nullptr), nullptr);
    EXPECT_EQ(music->getBuffer(), &other);
    EXPECT_EQ(music->getStatus(), sf::Sound::Playing);
    music->stop();
}

// The computer player's look-ahead threads and the online match switch sound
// off and on around their frames, some of them unpaired: the count stays
// exact and never drops below zero.
TEST(Audio, ConcurrentDisableAndEnable) {
    std::vector<std::thread> threads;
    // Six threads each run 2000 rounds, and the odd-numbered three enable one extra time per
    // round. If the count went below zero or updates raced, the single disable at the end would
    // not turn sound off.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                AudioManager::disable();
                (void)AudioManager::isEnabled();
                AudioManager::enable();
                if (t % 2) AudioManager::enable();  // one too many
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(AudioManager::isEnabled());
    AudioManager::disable();
    EXPECT_FALSE(AudioManager::isEnabled());
    AudioManager::enable();
    EXPECT_TRUE(AudioManager::isEnabled());
}

// Per-player threads play their hit sounds together: no two calls may get
// the same channel.
TEST(Audio, ConcurrentPlaySoundTakesDistinctChannels) {
    std::vector<sf::Sound*> got[4];
    std::vector<std::thread> threads;
    // Four threads make 40 calls each, 160 in all, alternating between random and plain pitch.
    // Every pointer returned must be distinct and none may be the music channel.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &got] {
            for (int i = 0; i < 40; ++i) got[t].push_back(g::audio.playSound(&longTone(), t % 2 == 0));
        });
    for (std::thread& t : threads) t.join();
    std::set<sf::Sound*> distinct;
    for (auto& list : got)
        for (sf::Sound* s : list) {
            ASSERT_NE(s, nullptr);
            distinct.insert(s);
        }
    EXPECT_EQ(distinct.size(), 160u);
    EXPECT_EQ(distinct.count(&g::audio.sounds[AudioManager::MusicChannel]), 0u);
}

}  // namespace
