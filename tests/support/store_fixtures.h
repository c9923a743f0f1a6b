#pragma once
// Small files for the store's tests: text, a short WAV, a solid PNG, and a
// comparison of character builds.

#include "match/player.h"

#include <filesystem>
#include <string>

namespace StoreFixtures {

// Writes the bytes as they are, creating the parent folders.
void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);
// A mono 16-bit WAV of `samples` samples at 8000 Hz.
void writeWav(const std::filesystem::path& path, int samples);
// A solid image of the given size (no GL context needed to write it).
void writePng(const std::filesystem::path& path, unsigned width, unsigned height);

// Every field of two builds, with the slot index in the failure message.
void expectSameConfig(const Player::Config& expected, const Player::Config& actual);

}  // namespace StoreFixtures
