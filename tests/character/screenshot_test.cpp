// Pictures of a dressed character for a person to look at, written under the
// build folder: the default pose, and a stance mirrored as the match shows a
// character facing left.
#include "draw_fixtures.h"

#include <SFML/Graphics/Shader.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace drawtest;

namespace {

// An image with a border one shade darker, so each body part shows its shape.
void writeShaded(const fs::path& path, unsigned w, unsigned h, sf::Color c,
                 const std::function<void(sf::Image&)>& extra = {}) {
    fs::create_directories(path.parent_path());
    sf::Image image;
    image.create(w, h, c);
    const sf::Color edge(sf::Uint8(c.r * 3 / 4), sf::Uint8(c.g * 3 / 4), sf::Uint8(c.b * 3 / 4));
    for (unsigned x = 0; x < w; ++x) {
        image.setPixel(x, 0, edge);
        image.setPixel(x, h - 1, edge);
    }
    for (unsigned y = 0; y < h; ++y) {
        image.setPixel(0, y, edge);
        image.setPixel(w - 1, y, edge);
    }
    if (extra) extra(image);
    ASSERT_TRUE(image.saveToFile(path.string()));
}

std::vector<Clothing> outfit() {
    const sf::Color skin(224, 172, 130), shirt(200, 60, 50), shirtBack(150, 40, 35), pants(50, 60, 120),
        shoe(40, 30, 25);
    const fs::path s = newLayerFolder("skin"), t = newLayerFolder("shirt"), p = newLayerFolder("pants");
    for (int slot : allSlots()) {
        if (slot == ClothingSlot::Head) {
            // Along the image's x axis the head runs from the neck up; its y axis crosses the face.
            writeShaded(s / ClothingSlot::File[slot], 16, 16, skin, [](sf::Image& im) {
                for (unsigned x = 9; x < 12; ++x)
                    for (unsigned y = 11; y < 14; ++y) im.setPixel(x, y, sf::Color(30, 30, 60));
                for (unsigned x = 13; x < 16; ++x)
                    for (unsigned y = 0; y < 16; ++y) im.setPixel(x, y, sf::Color(90, 50, 20));
                for (unsigned x = 8; x < 13; ++x)
                    for (unsigned y = 0; y < 3; ++y) im.setPixel(x, y, sf::Color(90, 50, 20));
            });
        } else if (slot == ClothingSlot::Foot) {
            writeShaded(s / ClothingSlot::File[slot], 8, 8, shoe);
        } else {
            writeShaded(s / ClothingSlot::File[slot], 8, 8, skin);
        }
    }
    writeShaded(t / ClothingSlot::File[ClothingSlot::TorsoFront], 8, 8, shirt, [](sf::Image& im) {
        for (unsigned y = 2; y < 6; ++y) im.setPixel(4, y, sf::Color(240, 220, 80));
    });
    writeShaded(t / ClothingSlot::File[ClothingSlot::TorsoBack], 8, 8, shirtBack);
    writeShaded(t / ClothingSlot::File[ClothingSlot::UpperArm], 8, 8, shirt);
    writeShaded(p / ClothingSlot::File[ClothingSlot::Thigh], 8, 8, pants);
    writeShaded(p / ClothingSlot::File[ClothingSlot::Calf], 8, 8, pants);
    std::vector<Clothing> layers(3);
    layers[0].loadFromFile(s);
    layers[1].loadFromFile(t);
    layers[2].loadFromFile(p);
    layers[2].color = sf::Color(200, 230, 255);  // a tint, as a character file gives one
    return layers;
}

int figurePixels(const sf::Image& image, double* centreX) {
    int n = 0;
    double sum = 0;
    for (unsigned y = 0; y < image.getSize().y; ++y)
        for (unsigned x = 0; x < image.getSize().x; ++x)
            if (image.getPixel(x, y) != Background) {
                ++n;
                sum += x;
            }
    *centreX = n ? sum / n : 0;
    return n;
}

}  // namespace

TEST(SkeletonScreenshot, DressedDefaultAndMirrored) {
    OPEN_WINDOW(640, 480);
    g::video.camera = {-200.0f / 3, 88, 400.0f / 3, 100};  // 4.8 pixels per unit
    if (sf::Shader::isAvailable()) {
        EXPECT_NE(g::save.getShader(shaderSource()), nullptr);
    }
    const std::vector<Clothing> clothes = outfit();

    Skeleton pose;
    // A fighting stance: fists up, knees bent.
    pose.moveJoint(2, {0, -4});
    pose.joints[5] = {22, 50};
    pose.joints[7] = {26, 62};
    pose.joints[17] = {30, 64};
    pose.joints[6] = {-14, 48};
    pose.joints[8] = {-4, 56};
    pose.joints[18] = {0, 59};
    pose.joints[11] = {22, 12};
    pose.joints[12] = {-12, 12};

    const fs::path folder = fs::path(VH_BUILD_DIR) / "screenshots";
    fs::create_directories(folder);
    Skeleton standing;
    sf::Image still = render(standing, clothes, 0, 640, 480);
    sf::Image front = render(pose, clothes, 0.15f, 640, 480);
    // Facing left the match turns the head half round as well.
    Skeleton turned = mirrored(pose);
    sf::Image back = render(turned, clothes, 3.14159265f - 0.15f, 640, 480);
    ASSERT_TRUE(still.saveToFile((folder / "character_default.png").string()));
    ASSERT_TRUE(back.saveToFile((folder / "character_mirrored.png").string()));

    // The stance and its mirror show a figure of about the same size, on
    // opposite sides of x = 0; the default pose stands about x = 0.
    double stillX = 0, frontX = 0, backX = 0;
    EXPECT_GT(figurePixels(still, &stillX), 10000);
    EXPECT_NEAR(stillX, 320, 40);
    const int a = figurePixels(front, &frontX), b = figurePixels(back, &backX);
    EXPECT_GT(a, 10000);
    EXPECT_NEAR(double(b) / a, 1.0, 0.1);
    EXPECT_GT(frontX, 320);
    EXPECT_LT(backX, 320);
}
