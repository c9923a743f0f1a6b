// The layered drawing, checked by pixels of a render under the X server.
#include "draw_fixtures.h"

#include <SFML/Graphics/Shader.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

using namespace drawtest;

namespace {

const float Pi = 3.14159265358979f;

int darkPixels(const sf::Image& image) {
    int n = 0;
    for (unsigned y = 0; y < image.getSize().y; ++y)
        for (unsigned x = 0; x < image.getSize().x; ++x) {
            sf::Color c = image.getPixel(x, y);
            n += (c.r < 40 && c.g < 40 && c.b < 40) ? 1 : 0;
        }
    return n;
}

}  // namespace

TEST(SkeletonDraw, HeadAbovePelvisAndSideOneArmInFront) {
    OPEN_WINDOW();
    std::vector<Clothing> clothes = {layer("skin", allSlots())};
    Skeleton s;
    sf::Image image = render(s, clothes);

    EXPECT_TRUE(near(at(image, {0, 74}), slotColor(ClothingSlot::Head)));
    EXPECT_TRUE(near(at(image, {0, 35}), slotColor(ClothingSlot::TorsoFront)));
    EXPECT_TRUE(near(at(image, {0, 64}), slotColor(ClothingSlot::Neck)));
    const auto head = rows(image, slotColor(ClothingSlot::Head));
    const auto torso = rows(image, slotColor(ClothingSlot::TorsoFront));
    ASSERT_GE(head.first, 0);
    ASSERT_GE(torso.first, 0);
    EXPECT_LT(head.second, torso.first);  // a picture turned upside down fails here

    // The arm of side 1 (x < 0) comes after the torso, the arm of side 0 before it.
    EXPECT_TRUE(near(at(image, {-10, 42}), slotColor(ClothingSlot::HandFront)));
    EXPECT_TRUE(near(at(image, {10, 42}), slotColor(ClothingSlot::TorsoFront)));
    // Feet on the ground, both sides; the pelvis image is never drawn.
    EXPECT_TRUE(near(at(image, {17, 0.5f}), slotColor(ClothingSlot::Foot)));
    EXPECT_TRUE(near(at(image, {-17, 0.5f}), slotColor(ClothingSlot::Foot)));
    EXPECT_EQ(count(image, slotColor(ClothingSlot::Pelvis)), 0);
    EXPECT_EQ(count(image, slotColor(ClothingSlot::TorsoBack)), 0);
    EXPECT_EQ(count(image, slotColor(ClothingSlot::HandBack)), 0);
}

TEST(SkeletonDraw, HeadAngleTurnsTheHead) {
    OPEN_WINDOW();
    std::vector<Clothing> clothes = {layer("skin", allSlots())};
    Skeleton s;
    const sf::Color head = slotColor(ClothingSlot::Head);
    sf::Image left = render(s, clothes, Pi / 2 - 0.01f);
    EXPECT_TRUE(near(at(left, {-7, 70}), head));
    EXPECT_FALSE(near(at(left, {7, 70}), head));
    sf::Image right = render(s, clothes, Pi / 2);
    EXPECT_TRUE(near(at(right, {7, 70}), head));
    EXPECT_FALSE(near(at(right, {-7, 70}), head));
}

TEST(SkeletonDraw, MirroredPoseShowsTheBack) {
    OPEN_WINDOW();
    std::vector<Clothing> clothes = {layer("skin", allSlots())};
    Skeleton s;
    EXPECT_FALSE(s.torsoTopFlipped());
    EXPECT_FALSE(s.torsoBottomFlipped());
    Skeleton m = mirrored(s);
    EXPECT_TRUE(m.torsoTopFlipped());
    EXPECT_TRUE(m.torsoBottomFlipped());
    EXPECT_FALSE(s.torsoTopFlipped());  // asking changes nothing

    sf::Image image = render(m, clothes);
    EXPECT_TRUE(near(at(image, {0, 35}), slotColor(ClothingSlot::TorsoBack)));
    EXPECT_EQ(count(image, slotColor(ClothingSlot::TorsoFront)), 0);
    EXPECT_LT(rows(image, slotColor(ClothingSlot::Head)).second, rows(image, slotColor(ClothingSlot::TorsoBack)).first);
    // Reversed order: the arm of side 0, now on the left, comes after the torso
    // and shows the back of its hand; the arm of side 1 is behind.
    EXPECT_TRUE(near(at(image, {-10, 42}), slotColor(ClothingSlot::HandBack)));
    EXPECT_TRUE(near(at(image, {10, 42}), slotColor(ClothingSlot::TorsoBack)));
    EXPECT_EQ(count(image, slotColor(ClothingSlot::HandFront)), 0);
}

TEST(SkeletonDraw, LayersMissingASlot) {
    OPEN_WINDOW();
    const sf::Color shirt(30, 90, 30);
    std::vector<Clothing> dressed = {layer("skin", allSlots()),
                                     layer("shirt", {ClothingSlot::TorsoFront}, 8, 8, &shirt)};
    Skeleton s;
    sf::Image image = render(s, dressed);
    EXPECT_TRUE(near(at(image, {0, 35}), shirt));
    EXPECT_TRUE(near(at(image, {0, 74}), slotColor(ClothingSlot::Head)));
    EXPECT_TRUE(near(at(image, {-10, 42}), slotColor(ClothingSlot::HandFront)));

    // A base layer without a head leaves every layer's head out.
    std::vector<int> noHead = allSlots();
    noHead.pop_back();
    const sf::Color hatColor(250, 0, 90);
    std::vector<Clothing> bare = {layer("bald", noHead), layer("hat", {ClothingSlot::Head}, 8, 8, &hatColor)};
    sf::Image hatless = render(s, bare);
    EXPECT_EQ(count(hatless, hatColor), 0);
    EXPECT_EQ(count(hatless, slotColor(ClothingSlot::Head)), 0);
    EXPECT_TRUE(near(at(hatless, {0, 35}), slotColor(ClothingSlot::TorsoFront)));
}

TEST(SkeletonDraw, LargerLayerImageCoversMoreOfTheBone) {
    OPEN_WINDOW();
    const sf::Color sleeve(255, 90, 0);
    Skeleton s;  // arm of side 0 stretched out to the right
    s.joints[5] = {30, 60};
    s.joints[7] = {50, 60};
    s.joints[17] = {55, 60};
    std::vector<Clothing> base = {layer("skin", allSlots())};
    std::vector<Clothing> withSleeve = {base[0], layer("sleeve", {ClothingSlot::ForeArm}, 16, 8, &sleeve)};
    sf::Image plain = render(s, base);
    sf::Image long_ = render(s, withSleeve);
    // The forearm runs along y = 57 from x = 30.5 to 50.5; the sleeve is twice as long about its middle.
    EXPECT_TRUE(near(at(plain, {61, 57}), Background));
    EXPECT_TRUE(near(at(long_, {61, 57}), sleeve));
    EXPECT_TRUE(near(at(long_, {20, 57}), sleeve));
    EXPECT_TRUE(near(at(long_, {40, 57}), sleeve));
    EXPECT_FALSE(near(at(long_, {68, 57}), sleeve));
    EXPECT_FALSE(near(at(long_, {13, 57}), sleeve));
    // Its width is that of the base image: nothing of it a few units off the bone.
    EXPECT_FALSE(near(at(long_, {40, 62}), sleeve));
}

TEST(SkeletonDraw, UnknownOrderEntryAndNoLayers) {
    OPEN_WINDOW();
    std::vector<Clothing> clothes = {layer("skin", allSlots())};
    Skeleton s;
    s.order[2] = 7;  // the torso's pass draws nothing
    sf::Image image = render(s, clothes);
    EXPECT_EQ(count(image, slotColor(ClothingSlot::TorsoFront)), 0);
    EXPECT_TRUE(near(at(image, {0, 74}), slotColor(ClothingSlot::Head)));
    EXPECT_TRUE(near(at(image, {-10, 42}), slotColor(ClothingSlot::HandFront)));
    EXPECT_TRUE(near(at(image, {10, 42}), slotColor(ClothingSlot::HandFront)));

    Skeleton plain;
    sf::Image nothing = render(plain, {});
    EXPECT_EQ(count(nothing, Background), static_cast<int>(Width * Height));
    s.draw(nullptr, clothes, 0);  // no target: nothing happens
}

TEST(SkeletonDraw, OffscreenTextureFollowsTheTargetSize) {
    OPEN_WINDOW();
    std::vector<Clothing> clothes = {layer("skin", allSlots())};
    Skeleton s;
    sf::Image a = render(s, clothes, 0, Width, Height);
    sf::Image small = render(s, clothes, 0, Width / 2, Height / 2);
    sf::Image b = render(s, clothes, 0, Width, Height);
    EXPECT_EQ(differingPixels(a, b), 0);
    // The smaller target shows the top-left part of the same picture.
    int croppedDiffer = 0, figure = 0;
    for (unsigned y = 0; y < Height / 2 - 3; ++y)
        for (unsigned x = 0; x < Width / 2 - 3; ++x) {
            croppedDiffer += small.getPixel(x, y) != a.getPixel(x, y);
            figure += small.getPixel(x, y) != Background;
        }
    EXPECT_EQ(croppedDiffer, 0);
    EXPECT_GT(figure, 100);
}

// The window made anew (new video settings) is a new GL context: the
// off-screen texture kept from before must draw the whole character there
// from its first picture on.
TEST(SkeletonDraw, TheFirstPictureInAWindowMadeAnewIsWhole) {
    OPEN_WINDOW();
    std::vector<Clothing> clothes = {layer("skin", allSlots())};
    Skeleton s;
    const sf::Image before = render(s, clothes);
    g::video.reload();
    OPEN_WINDOW();
    const sf::Image after = render(s, clothes);
    EXPECT_EQ(differingPixels(before, after), 0);
}

TEST(SkeletonDraw, OutlineShaderAskedForUntilFoundAndApplied) {
    OPEN_WINDOW();
    if (!sf::Shader::isAvailable()) GTEST_SKIP() << "no shader support";
    if (g::save.shaders.count("outline.fs")) GTEST_SKIP() << "the shader was loaded by an earlier test";
    std::vector<Clothing> clothes = {layer("skin", allSlots())};
    Skeleton s;

    // Missing: the groups are copied unchanged, and the misses stay quiet.
    testing::internal::CaptureStderr();
    sf::Image plain;
    for (int i = 0; i < 5; ++i) plain = render(s, clothes);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(darkPixels(plain), 0);

    // Once the store can find it, the next draw uses it.
    std::filesystem::copy_file(shaderSource(), "outline.fs");
    sf::Image outlined = render(s, clothes);
    ASSERT_NE(g::save.getShader("outline.fs"), nullptr);
    EXPECT_GT(darkPixels(outlined), 200);
    // The rim lies around the figure: inside, the colours are those of the images.
    EXPECT_TRUE(near(at(outlined, {0, 35}), slotColor(ClothingSlot::TorsoFront)));
    EXPECT_TRUE(near(at(outlined, {0, 74}), slotColor(ClothingSlot::Head)));
    EXPECT_TRUE(near(at(outlined, {-60, 40}), Background));
    // Every group gets its own rim: the side-1 hand is outlined over the torso.
    int rimOverTorso = 0;
    sf::Vector2i hand = pixelOf({-10, 42});
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -12; dx <= 12; ++dx) {
            sf::Color c = outlined.getPixel(unsigned(hand.x + dx), unsigned(hand.y + dy));
            rimOverTorso += (c.r < 40 && c.g < 40 && c.b < 40) ? 1 : 0;
        }
    EXPECT_GT(rimOverTorso, 5);
}
