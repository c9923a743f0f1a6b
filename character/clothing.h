#pragma once
// One clothing layer: up to twelve body-part images and a tint colour.

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Texture.hpp>

#include <filesystem>
#include <string>

namespace ClothingSlot {
enum {
    TorsoFront, TorsoBack, Neck, UpperArm, ForeArm, Pelvis, Thigh, Calf, HandFront, HandBack, Foot, Head,
    Total
};
inline constexpr const char* File[] = {
    "torsoFront.png", "torsoBack.png", "neck.png", "upperArm.png", "foreArm.png", "pelvis.png",
    "thigh.png", "calf.png", "handFront.png", "handBack.png", "foot.png", "head.png",
};
}  // namespace ClothingSlot

class Clothing {
public:
    std::string name;
    sf::Color color = sf::Color::White;
    sf::Texture* textures[ClothingSlot::Total] = {};

    // True when at least one body-part image was found in the folder.
    bool loadFromFile(std::filesystem::path folder);
};
