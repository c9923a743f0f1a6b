// Character previews of the default characters: a preview shown again from
// the picture drawn before looks exactly as one drawn afresh.
#include "engine/save.h"
#include "engine/video.h"
#include "screen_kit.h"
#include "screens/menu.h"
#include "screens/preview_cache.h"

#include <vector>

using namespace ScreenKit;

namespace {

// A fixture on the test window; both tests draw into `g::video` and read the result back with
// `capture()`.
class Previews : public Window {
protected:
    Previews() : Window(true) {}

    // The slot grid of one column: 30 head close-ups, 5 to a row.
    void drawGrid(int selection) {
        std::vector<Menu::Option> tiles;
        for (int i = 0; i < 30; ++i) {
            Player p;
            // The config cycles over four saved slots and the facing over two, but `i % 2` follows
            // from `i % 4`, so only four config-and-facing pairs occur, each repeated across the
            // 30 tiles.
            p.config = g::save.getPlayerConfig(i % 4);
            p.state.facing = i % 2 ? 1 : -1;
            // The tile's view is a 1x1 box centred on the skeleton's first joint.
            const Vector2 head = p.getSkeleton().joints[0];
            tiles.emplace_back(i, p, Rectangle{head.x - 0.5f, head.y - 0.5f, 1, 1});
        }
        // The qualified call clears the whole render target, so nothing from an earlier frame
        // shows through between tiles.
        g::video.sf::RenderTarget::clear(sf::Color::Black);
        Menu::Table(tiles, 5, false, &selection, 0, Rectangle{16, 16, 608, 688}, 64);
    }
};

}  // namespace

TEST_F(Previews, AKeptPictureIsThePictureDrawnAfresh) {
    PreviewCache::clear();
    PreviewCache::setEnabled(true);
    // Three frames: the first draws the tiles and keeps their pictures, and the later ones can be
    // served from them, so at least 30 hits means a full grid came from the cache.
    for (int i = 0; i < 3; ++i) {
        frame();
        drawGrid(7);
    }
    const PreviewCache::Stats kept = PreviewCache::stats();
    EXPECT_GE(kept.hits, 30) << "the third frame came from kept pictures";
    const sf::Image fromCache = capture();

    // With the cache off, the hit count must stay where it was, which shows the second picture was
    // really drawn anew.
    PreviewCache::setEnabled(false);
    frame();
    drawGrid(7);
    const sf::Image fresh = capture();
    EXPECT_EQ(PreviewCache::stats().hits, kept.hits);

    int differing = 0;
    // Every pixel of the 1280x720 capture is compared; a single differing pixel fails the test.
    for (unsigned y = 0; y < 720; ++y)
        for (unsigned x = 0; x < 1280; ++x)
            if (fromCache.getPixel(x, y) != fresh.getPixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
    // Something was drawn: the sky of the tiles.
    EXPECT_EQ(fresh.getPixel(20, 20), sf::Color(158, 215, 240));
}

// Three draws of the same pose fill the cache; turning the head must then give a new picture that
// matches one drawn with the cache off.
TEST_F(Previews, AChangedPoseIsDrawnAgain) {
    PreviewCache::clear();
    PreviewCache::setEnabled(true);
    Player p;
    p.config = g::save.getPlayerConfig(0);
    const Rectangle box = p.getRealBoundingBox();
    for (int i = 0; i < 3; ++i) {
        g::video.sf::RenderTarget::clear(sf::Color::Black);
        Menu::renderPlayer(p, box, Rectangle{100, 100, 120, 120});
    }
    const sf::Image before = capture();
    p.state.headAngle = 1.0f;
    g::video.sf::RenderTarget::clear(sf::Color::Black);
    Menu::renderPlayer(p, box, Rectangle{100, 100, 120, 120});
    const sf::Image turned = capture();
    PreviewCache::setEnabled(false);
    g::video.sf::RenderTarget::clear(sf::Color::Black);
    Menu::renderPlayer(p, box, Rectangle{100, 100, 120, 120});
    const sf::Image fresh = capture();
    int changed = 0, differing = 0;
    // Only the 120x120 target box at (100, 100) is compared, because nothing else is drawn.
    for (unsigned y = 100; y < 220; ++y)
        for (unsigned x = 100; x < 220; ++x) {
            if (before.getPixel(x, y) != turned.getPixel(x, y)) ++changed;
            if (fresh.getPixel(x, y) != turned.getPixel(x, y)) ++differing;
        }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(differing, 0);
}
