/*
 * Tests Clothing::loadFromFile on folders of PNG images written under data/clothing, relative to
 * the working directory. The tests check which slots get textures, that a second load of a folder
 * hands out the same texture pointers, and that empty, missing or non-image folders give false.
 * They also check how the name is taken from the path, including a trailing slash.
 */
#include "character/clothing.h"
#include "engine/save.h"

#include <SFML/Graphics/Image.hpp>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {
// The parent folders are created first, so a test can write into a folder that does not exist yet.
// An ASSERT failure here ends only this helper; the calling test goes on.
void writePng(const fs::path& path, unsigned w, unsigned h, sf::Color color) {
    fs::create_directories(path.parent_path());
    sf::Image image;
    image.create(w, h, color);
    ASSERT_TRUE(image.saveToFile(path.string()));
}
}  // namespace

TEST(Clothing, FolderWithSomeSlots) {
    writePng("data/clothing/shirt/torsoFront.png", 4, 6, sf::Color::Red);
    writePng("data/clothing/shirt/torsoBack.png", 4, 6, sf::Color::Blue);
    Clothing c;
    EXPECT_TRUE(c.loadFromFile("data/clothing/shirt"));
    EXPECT_EQ(c.name, "shirt");
    EXPECT_EQ(c.color, sf::Color::White);
    // Only torsoFront and torsoBack were written, and the check ties them to slots 0 and 1. The
    // red pixel below shows slot 0 holds torsoFront.
    for (int k = 0; k < ClothingSlot::Total; ++k) EXPECT_EQ(c.textures[k] != nullptr, k <= 1) << k;
    ASSERT_NE(c.textures[0], nullptr);
    EXPECT_EQ(c.textures[0]->getSize(), sf::Vector2u(4, 6));
    EXPECT_EQ(c.textures[0]->copyToImage().getPixel(0, 0), sf::Color::Red);
    EXPECT_EQ(c.textures[1]->copyToImage().getPixel(3, 5), sf::Color::Blue);

    // A second load hands out the very same textures.
    Clothing again;
    EXPECT_TRUE(again.loadFromFile("data/clothing/shirt"));
    for (int k = 0; k < ClothingSlot::Total; ++k) EXPECT_EQ(again.textures[k], c.textures[k]) << k;
}

TEST(Clothing, EmptyOrUnreadableFolderGivesFalse) {
    fs::create_directories("data/clothing/empty");
    Clothing c;
    EXPECT_FALSE(c.loadFromFile("data/clothing/empty"));
    for (sf::Texture* t : c.textures) EXPECT_EQ(t, nullptr);

    // A file that is not an image loads nothing either.
    fs::create_directories("data/clothing/broken");
    std::FILE* f = std::fopen("data/clothing/broken/head.png", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a png", f);
    std::fclose(f);
    Clothing broken;
    EXPECT_FALSE(broken.loadFromFile("data/clothing/broken"));

    Clothing missing;
    // A folder that does not exist still gets its name from the path before the load fails.
    EXPECT_FALSE(missing.loadFromFile("data/clothing/none"));
    EXPECT_EQ(missing.name, "none");
}

TEST(Clothing, NameIsTheFolderStem) {
    writePng("data/clothing/hat.v2/head.png", 2, 2, sf::Color::Green);
    Clothing c;
    EXPECT_TRUE(c.loadFromFile("data/clothing/hat.v2"));
    EXPECT_EQ(c.name, "hat");
    EXPECT_NE(c.textures[ClothingSlot::Head], nullptr);

    Clothing slash;
    // The trailing slash must not change the name: the result is still the folder's stem, hat.
    EXPECT_TRUE(slash.loadFromFile("data/clothing/hat.v2/"));
    EXPECT_EQ(slash.name, "hat");
}
