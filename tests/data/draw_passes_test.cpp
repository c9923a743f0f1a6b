// The layered drawing confines its passes to the pixels a character can
// touch; its pictures must be those of passes over the whole target, pixel for
// pixel. Checked with the default characters in match frames on the window
// and in preview textures, characters cut by the target's edges included.
#include "support/data_set.h"
#include "support/match_window.h"

#include "character/skeleton.h"
#include "engine/save.h"
#include "engine/video.h"
#include "match/game_state.h"

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using MatchKit::windowImage;

constexpr unsigned Width = 1280, Height = 720;

class DrawPassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(DataSet::installAndLoad(&why, 4)) << why;
        g::video.create(sf::VideoMode(Width, Height), "Varnhollow");
        g::video.setPosition({0, 0});
        ASSERT_TRUE(g::video.isOpen());
        ASSERT_NE(g::save.getShader("outline.fs"), nullptr);
    }
    void TearDown() override {
        Skeleton::fullTargetPasses = false;
        g::video.close();
    }

    // The picture drawn with either kind of passes.
    static sf::Image drawn(bool fullTarget, const std::function<sf::Image()>& draw) {
        Skeleton::fullTargetPasses = fullTarget;
        sf::Image image = draw();
        Skeleton::fullTargetPasses = false;
        return image;
    }

    static int differing(const sf::Image& a, const sf::Image& b) {
        if (a.getSize() != b.getSize()) return -1;
        int n = 0;
        for (unsigned y = 0; y < a.getSize().y; ++y)
            for (unsigned x = 0; x < a.getSize().x; ++x) n += a.getPixel(x, y) != b.getPixel(x, y);
        return n;
    }
};

// Frames of 2- and 4-player matches of the default characters, played by the
// computer from the round's intro into the fight, with the camera the match
// set. All frames are drawn with confined passes one after the other (each
// finding what the one before left in the off-screen texture), then again with
// full-target passes.
TEST_F(DrawPassesTest, MatchFramesAreTheSame) {
    for (int count : {2, 4}) {
        SCOPED_TRACE(std::to_string(count) + " players");
        Game game;
        ASSERT_TRUE(game.init(count, 3, 99));
        for (int i = 0; i < count; ++i) {
            game.players[i].config = g::save.getPlayerConfig(i);
            game.players[i].controller = -1;
            game.players[i].aiLevel = 5;
        }
        struct Moment {
            Game game;
            Rectangle camera;
        };
        std::vector<Moment> moments;
        for (int step = 1; step <= 900; ++step) {
            game.readInput();
            game.advanceFrame();
            if (step == 60 || (step >= 200 && step % 70 == 0)) moments.push_back({game, g::video.camera});
        }

        auto frame = [](const Moment& m, int players) {
            return [&m, players] {
                Game shown = m.game;
                shown.playerCount = players;
                g::video.camera = m.camera;
                g::video.sf::RenderWindow::clear(sf::Color::Black);
                shown.draw();
                sf::Image image = windowImage();
                g::video.display();
                return image;
            };
        };
        std::vector<sf::Image> confined;
        for (const Moment& m : moments) confined.push_back(drawn(false, frame(m, count)));
        for (size_t k = 0; k < moments.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const sf::Image full = drawn(true, frame(moments[k], count));
            EXPECT_EQ(differing(confined[k], full), 0);
            // The characters are in the picture: it differs from the stage alone.
            EXPECT_GT(differing(confined[k], drawn(false, frame(moments[k], 0))), 10000);
        }
    }
}

// Preview textures of a few sizes (more than the drawing keeps textures for,
// so some are made anew) and the window, each with a default character whole,
// cut by an edge or a corner, or wholly outside.
TEST_F(DrawPassesTest, PreviewsAndCutCharactersAreTheSame) {
    struct Case {
        const char* name;
        unsigned w, h;       // 0: the window
        Vector2 shift;       // of the character, in parts of the area shown: 0.5 puts its centre on an edge
        int slot, facing, move, frame;
    };
    const Case cases[] = {
        {"whole", 120, 120, {0, 0}, 0, 1, 1, 0},
        {"cut by the left edge", 120, 120, {-0.5f, 0}, 1, -1, 17, 4},
        {"cut by the top edge", 120, 120, {0, 0.5f}, 2, 1, 18, 6},
        {"cut at the bottom right", 120, 120, {0.45f, -0.45f}, 3, -1, 4, 6},
        {"wholly outside", 120, 120, {2, 0}, 0, 1, 1, 0},
        {"large preview", 400, 300, {0, 0}, 1, 1, 19, 5},
        {"wide, cut by the right edge", 200, 100, {0.5f, 0}, 2, -1, 1, 0},
        {"small", 64, 64, {0, 0}, 3, 1, 20, 3},
        {"tall", 90, 160, {0, -0.4f}, 0, -1, 12, 20},
        {"window, cut by the left edge", 0, 0, {-0.45f, 0}, 1, 1, 21, 5},
        {"whole again", 120, 120, {0, 0}, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p;
        p.config = g::save.getPlayerConfig(c.slot);
        p.state.facing = c.facing;
        p.state.headAngle = c.facing == 1 ? 0.0f : 3.1415927f;
        p.state.move = c.move;
        p.state.frameInMove = c.frame;
        // The world area framed: the character's box with a margin, moved so
        // that the character lands where the case wants it.
        const Rectangle box = p.getRealBoundingBox();
        const float sw = c.w ? static_cast<float>(c.w) : Width, sh = c.h ? static_cast<float>(c.h) : Height;
        const float vh = box.h + 32, vw = vh * sw / sh;
        const Vector2 centre(box.x + box.w / 2 - c.shift.x * vw, box.y - box.h / 2 - c.shift.y * vh);
        // The camera maps the world onto the window's pixels; scaled so that
        // the framed area fills the texture instead.
        const Rectangle camera{centre.x - vw / 2, centre.y + vh / 2, vw * Width / sw, vh * Height / sh};

        sf::RenderTexture texture;
        if (c.w) {
            ASSERT_TRUE(texture.create(c.w, c.h));
        }
        auto picture = [&](bool withCharacter) {
            return [&, withCharacter] {
                g::video.camera = camera;
                sf::RenderTarget& target = c.w ? static_cast<sf::RenderTarget&>(texture) : g::video;
                target.clear(sf::Color(158, 215, 240));
                const Rectangle ground = g::video.getScreen(Rectangle{-1000, 0, 2000, 1000});
                sf::RectangleShape earth({ground.w, ground.h});
                earth.setPosition(ground.x, ground.y);
                earth.setFillColor(sf::Color(2, 80, 158));
                target.draw(earth);
                if (withCharacter) p.draw(&target);
                if (!c.w) {
                    sf::Image image = windowImage();
                    g::video.display();
                    return image;
                }
                texture.display();
                return texture.getTexture().copyToImage();
            };
        };
        const sf::Image confined = drawn(false, picture(true));
        EXPECT_EQ(differing(confined, drawn(true, picture(true))), 0);
        const int figure = differing(confined, drawn(false, picture(false)));
        if (c.shift.x >= 2) {
            EXPECT_EQ(figure, 0);
        } else {
            EXPECT_GT(figure, static_cast<int>(sw * sh / 50));
        }
    }
}

}  // namespace
