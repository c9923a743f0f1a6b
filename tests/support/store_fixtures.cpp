/*
 * Builds small fixture files on disk for the store's tests and compares two `Player::Config`
 * values field by field. `writeWav` assembles a complete WAV image in a string using the
 * little-endian helpers, then hands it to `writeFile`. `writeFile` creates any parent folders and
 * truncates the file. `writePng` creates folders itself and saves through SFML.
 */
#include "store_fixtures.h"

#include <SFML/Graphics/Image.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>

namespace StoreFixtures {

void writeFile(const std::filesystem::path& path, const std::string& content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {
// Emits the low byte first, as WAV header fields require; for example 0x1234 becomes 0x34 then
// 0x12.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
}  // namespace

void writeWav(const std::filesystem::path& path, int samples) {
    const std::uint32_t rate = 8000, dataBytes = static_cast<std::uint32_t>(samples) * 2;
    std::string wav = "RIFF";
    // The RIFF size counts everything after this field: 36 bytes for "WAVE", the fmt chunk and the
    // data header, plus the sample bytes.
    put32(wav, 36 + dataBytes);
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);  // PCM
    put16(wav, 1);  // mono
    put32(wav, rate);
    // Byte rate is the sample rate times the 2-byte block of one mono 16-bit frame, and the next
    // two fields are that block size and the bit depth.
    put32(wav, rate * 2);
    put16(wav, 2);
    put16(wav, 16);
    wav += "data";
    put32(wav, dataBytes);
    // A ramp of 0, 1000, …, 15000 that repeats every 16 samples, so the data is not silence.
    for (int i = 0; i < samples; i++) put16(wav, static_cast<std::uint16_t>((i % 16) * 1000));
    writeFile(path, wav);
}

void writePng(const std::filesystem::path& path, unsigned width, unsigned height) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    sf::Image image;
    image.create(width, height, sf::Color(200, 40, 40));
    // A failed assertion here returns only from this helper, not from the calling test.
    ASSERT_TRUE(image.saveToFile(path.string()));
}

void expectSameConfig(const Player::Config& expected, const Player::Config& actual) {
    // Stops on a size mismatch so the indexed loop below stays within both vectors.
    ASSERT_EQ(expected.clothes.size(), actual.clothes.size());
    for (std::size_t i = 0; i < expected.clothes.size(); i++) {
        EXPECT_EQ(expected.clothes[i].name, actual.clothes[i].name) << "cloth " << i;
        EXPECT_EQ(expected.clothes[i].r, actual.clothes[i].r) << "cloth " << i;
        EXPECT_EQ(expected.clothes[i].g, actual.clothes[i].g) << "cloth " << i;
        EXPECT_EQ(expected.clothes[i].b, actual.clothes[i].b) << "cloth " << i;
    }
    // Both move and motion arrays are compared over exactly 42 slots.
    for (int i = 0; i < 42; i++) {
        EXPECT_EQ(expected.moves[i], actual.moves[i]) << "move slot " << i;
        EXPECT_EQ(expected.motions[i], actual.motions[i]) << "motion slot " << i;
    }
}

}  // namespace StoreFixtures
