#pragma once
// Off-screen textures kept by size, for drawings that alternate a few sizes
// (a match, the editor's large preview beside its small ones): creating a
// texture costs more than the drawing it serves.

#include <SFML/System/Vector2.hpp>

#include <algorithm>
#include <cstddef>
#include <vector>

// The texture of `size` in `kept`, the most recently used first; a new one
// when none has that size (`*created` tells), the least recently used going
// once `most` are kept. Null when the driver cannot make one. Keep the list
// where it is never destroyed at exit: GL objects must not outlive SFML's own
// globals.
template <class Texture>
Texture* keptTexture(std::vector<Texture*>& kept, sf::Vector2u size, std::size_t most, bool* created) {
    *created = false;
    for (std::size_t k = 0; k < kept.size(); ++k)
        if (kept[k]->getSize() == size) {
            const auto found = kept.begin() + static_cast<std::ptrdiff_t>(k);
            std::rotate(kept.begin(), found, found + 1);
            return kept.front();
        }
    if (kept.size() >= most) {
        delete kept.back();
        kept.pop_back();
    }
    auto* texture = new Texture;
    if (!texture->create(size.x, size.y)) {
        delete texture;
        return nullptr;
    }
    kept.insert(kept.begin(), texture);
    *created = true;
    return texture;
}
