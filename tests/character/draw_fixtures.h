#pragma once
// Fixtures of the drawing tests: clothing folders of solid-colour images, the
// game window opened small, and a render of a skeleton read back as pixels.

#include "character/clothing.h"
#include "character/skeleton.h"
#include "engine/save.h"
#include "engine/video.h"

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace drawtest {

namespace fs = std::filesystem;

constexpr unsigned Width = 320, Height = 240;
const sf::Color Background(90, 140, 200);

// One colour per body-part slot, far enough apart to tell by a pixel.
inline sf::Color slotColor(int slot) {
    static const sf::Color colors[ClothingSlot::Total] = {
        {220, 40, 40},   // torso front
        {240, 160, 0},   // torso back
        {40, 200, 60},   // neck
        {250, 250, 60},  // upper arm
        {250, 120, 220}, // forearm
        {120, 120, 120}, // pelvis (never drawn)
        {0, 220, 220},   // thigh
        {160, 90, 30},   // calf
        {255, 255, 255}, // hand front
        {150, 0, 200},   // hand back
        {60, 60, 255},   // foot
        {120, 255, 160}, // head
    };
    return colors[slot];
}

inline void writePng(const fs::path& path, unsigned w, unsigned h, sf::Color color) {
    fs::create_directories(path.parent_path());
    sf::Image image;
    image.create(w, h, color);
    ASSERT_TRUE(image.saveToFile(path.string()));
}

// A new folder for a layer called `name`. The store keeps every texture by
// its path for the whole run, so images written again under a path an
// earlier case loaded would still draw as that case left them: each layer
// gets a folder no case has used, "name.N", whose stem is still the name.
inline fs::path newLayerFolder(const std::string& name) {
    static int made = 0;
    return fs::path("data/clothing") / (name + "." + std::to_string(++made));
}

// A layer folder holding the given slots, each a solid image of its slot colour
// (or of `color` when given).
inline Clothing layer(const std::string& name, const std::vector<int>& slots, unsigned w = 8, unsigned h = 8,
                      const sf::Color* color = nullptr) {
    const fs::path folder = newLayerFolder(name);
    for (int slot : slots) writePng(folder / ClothingSlot::File[slot], w, h, color ? *color : slotColor(slot));
    Clothing c;
    c.loadFromFile(folder);
    return c;
}

inline std::vector<int> allSlots() {
    std::vector<int> s;
    for (int k = 0; k < ClothingSlot::Total; ++k) s.push_back(k);
    return s;
}

// The game window, opened once at the given size: the drawing converts world
// points with its size and camera. The camera shows 2 pixels per world unit
// with the ground 20 pixels above the bottom edge.
// False without an X display (SFML would abort the process); the caller skips.
inline bool openWindow(unsigned w = Width, unsigned h = Height) {
    if (!std::getenv("DISPLAY")) return false;
    if (!g::video.isOpen() || g::video.getSize() != sf::Vector2u(w, h)) {
        g::save.width = static_cast<int>(w);
        g::save.height = static_cast<int>(h);
        g::save.displayMode = 0;
        g::save.vsync = false;
        g::video.reload();
    }
    const float cw = static_cast<float>(w) / 2, ch = static_cast<float>(h) / 2;
    g::video.camera = {-cw / 2, ch - 10, cw, ch};
    return true;
}

#define OPEN_WINDOW(...) \
    if (!drawtest::openWindow(__VA_ARGS__)) GTEST_SKIP() << "no X display"

// World point to the pixel it lands on.
inline sf::Vector2i pixelOf(Vector2 p) {
    Vector2 s = g::video.getScreen(p);
    return {static_cast<int>(s.x), static_cast<int>(s.y)};
}

inline sf::Image render(Skeleton& skeleton, const std::vector<Clothing>& clothes, float headAngle = 0,
                        unsigned w = Width, unsigned h = Height) {
    sf::RenderTexture target;
    EXPECT_TRUE(target.create(w, h));
    target.clear(Background);
    skeleton.draw(&target, clothes, headAngle);
    target.display();
    return target.getTexture().copyToImage();
}

inline bool near(sf::Color a, sf::Color b, int tolerance = 12) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline sf::Color at(const sf::Image& image, Vector2 world) {
    sf::Vector2i p = pixelOf(world);
    return image.getPixel(static_cast<unsigned>(p.x), static_cast<unsigned>(p.y));
}

inline int count(const sf::Image& image, sf::Color color) {
    int n = 0;
    for (unsigned y = 0; y < image.getSize().y; ++y)
        for (unsigned x = 0; x < image.getSize().x; ++x) n += near(image.getPixel(x, y), color) ? 1 : 0;
    return n;
}

// How many pixels of two images of one size differ.
inline int differingPixels(const sf::Image& a, const sf::Image& b) {
    int n = 0;
    for (unsigned y = 0; y < a.getSize().y; ++y)
        for (unsigned x = 0; x < a.getSize().x; ++x) n += a.getPixel(x, y) != b.getPixel(x, y) ? 1 : 0;
    return n;
}

// Rows (top, bottom) holding pixels of the colour; (-1, -1) when none.
inline std::pair<int, int> rows(const sf::Image& image, sf::Color color) {
    int top = -1, bottom = -1;
    for (unsigned y = 0; y < image.getSize().y; ++y)
        for (unsigned x = 0; x < image.getSize().x; ++x)
            if (near(image.getPixel(x, y), color)) {
                if (top < 0) top = static_cast<int>(y);
                bottom = static_cast<int>(y);
            }
    return {top, bottom};
}

// The pose as the match shows a character facing left: x negated and the
// draw order reversed.
inline Skeleton mirrored(const Skeleton& s) {
    Skeleton m = s;
    for (Vector2& j : m.joints) j.x = -j.x;
    for (int k = 0; k < 6; ++k) m.order[k] = s.order[5 - k];
    return m;
}

inline std::string shaderSource() { return std::string(VH_SOURCE_DIR) + "/data_src/shaders/outline.fs"; }

}  // namespace drawtest
