/*
 * Opens the match tests' game window with sound off, small windowed settings and the screen's
 * corner as its position, and reads its pixels back. closeMatchWindow closes the window and turns
 * sound back on.
 */
#include "match_window.h"

#include "engine/audio.h"
#include "engine/save.h"
#include "engine/video.h"

#include <SFML/Graphics/Texture.hpp>
#include <gtest/gtest.h>

namespace MatchKit {

bool openMatchWindow() {
    AudioManager::disable();
    g::save.width = 640;
    g::save.height = 360;
    g::save.displayMode = 0;
    g::save.vsync = false;
    g::video.init("Varnhollow");
    g::video.setPosition({0, 0});
    return g::video.isOpen();
}

void closeMatchWindow() {
    if (g::video.isOpen()) g::video.close();
    AudioManager::enable();
}

sf::Image windowImage() {
    sf::Texture texture;
    // A texture the window's size receives a copy of its contents, which is then read into an
    // image.
    EXPECT_TRUE(texture.create(g::video.getSize().x, g::video.getSize().y));
    texture.update(g::video);
    return texture.copyToImage();
}

}  // namespace MatchKit
