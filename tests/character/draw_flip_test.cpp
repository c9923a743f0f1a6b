// Which way round each body part shows its image. Every image of the layer
// here has a top half of one colour and a bottom half of another, so a part
// drawn mirrored or upside down shows the wrong colour on a side.
#include "draw_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace drawtest;

namespace {

const sf::Color Top(230, 30, 30), Bottom(30, 30, 230);

Clothing halves() {
    const fs::path folder = newLayerFolder("halves");
    fs::create_directories(folder);
    sf::Image image;
    image.create(8, 8, Bottom);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 8; ++x) image.setPixel(x, y, Top);
    for (const char* file : ClothingSlot::File) EXPECT_TRUE(image.saveToFile((folder / file).string()));
    Clothing layer;
    layer.loadFromFile(folder);
    return layer;
}

// Facing right, arms stretched out level and legs apart, so no part covers
// another where it is looked at.
Skeleton spreadOut() {
    Skeleton s;
    const Vector2 pose[Skeleton::JointCount] = {
        {0, 70},   {0, 60},   {0, 30},   {10, 60},  {-10, 60}, {35, 60},  {-35, 60},
        {55, 60},  {-55, 60}, {15, 30},  {-15, 30}, {35, 15},  {-35, 15}, {55, 0},
        {-55, 0},  {68, 0},   {-68, 0},  {65, 60},  {-65, 60},
    };
    for (int i = 0; i < Skeleton::JointCount; ++i) s.joints[i] = pose[i];
    return s;
}

// A point on each side of a part, a world unit or two off its middle: where
// the top half of its image shows, and where the bottom half.
struct Sides {
    const char* part;
    Vector2 top, bottom;
};

}  // namespace

TEST(SkeletonDrawFlips, LimbsHandsFeetAndTorsoFacingEitherWay) {
    OPEN_WINDOW(640, 480);
    g::video.camera = {-80, 100, 160, 120};  // 4 pixels to a world unit
    const std::vector<Clothing> clothes = {halves()};
    // The arms run level at y = 57 (moved in from the shoulders); an image
    // runs from the start of its bone to its end, its top on the left-hand
    // side, unless the part is flipped.
    const Sides sides[] = {
        {"torso", {4, 52}, {4, 38}},
        {"upper arm 0", {23, 58}, {23, 56.1f}},
        {"forearm 0", {45.5f, 58}, {45.5f, 56.1f}},
        {"hand 0", {60.5f, 58}, {60.5f, 56.1f}},
        // Pointing the other way and not flipped: turned over.
        {"upper arm 1", {-23, 56.1f}, {-23, 58}},
        {"forearm 1", {-45.5f, 56.1f}, {-45.5f, 58}},
        // Its wrist lies right of its tip: flipped back.
        {"hand 1", {-60.5f, 58}, {-60.5f, 56.1f}},
        {"thigh 0", {18.7f, 24.1f}, {16.3f, 20.9f}},
        {"calf 0", {38.7f, 9.1f}, {36.3f, 5.9f}},
        {"foot 0", {54, 2}, {54, -2}},
        {"thigh 1", {-16.3f, 20.9f}, {-18.7f, 24.1f}},
        {"calf 1", {-36.3f, 5.9f}, {-38.7f, 9.1f}},
        // Toe to the left of the upright shin: flipped, sole down.
        {"foot 1", {-54, 2}, {-54, -2}},
    };
    Skeleton right = spreadOut();
    const sf::Image facingRight = render(right, clothes, 0, 640, 480);
    Skeleton left = mirrored(right);
    const sf::Image facingLeft = render(left, clothes, 0, 640, 480);
    for (const Sides& s : sides) {
        SCOPED_TRACE(s.part);
        EXPECT_TRUE(near(at(facingRight, s.top), Top));
        EXPECT_TRUE(near(at(facingRight, s.bottom), Bottom));
        // Facing left, every part is the mirror image of itself facing right.
        EXPECT_TRUE(near(at(facingLeft, {-s.top.x, s.top.y}), Top));
        EXPECT_TRUE(near(at(facingLeft, {-s.bottom.x, s.bottom.y}), Bottom));
    }
}

TEST(SkeletonDrawFlips, HeadTurnedBothWays) {
    OPEN_WINDOW(640, 480);
    g::video.camera = {-80, 100, 160, 120};
    const std::vector<Clothing> clothes = {halves()};
    Skeleton s = spreadOut();
    struct Head {
        float angle;
        Sides sides;
    };
    const float Pi = 3.14159265358979f;
    const Head heads[] = {
        {0, {"upright", {-2, 73.75f}, {2, 73.75f}}},
        {Pi / 2 - 0.01f, {"turned left, not flipped", {-3.75f, 68}, {-3.75f, 72}}},
        {Pi / 2, {"turned right, flipped", {3.75f, 68}, {3.75f, 72}}},
    };
    for (const Head& head : heads) {
        SCOPED_TRACE(head.sides.part);
        const sf::Image image = render(s, clothes, head.angle, 640, 480);
        EXPECT_TRUE(near(at(image, head.sides.top), Top));
        EXPECT_TRUE(near(at(image, head.sides.bottom), Bottom));
    }
}
