// The match drawn on a real window under the X server: health bars, round
// tokens, timer, labels and centre texts, checked by their pixels.
#include "engine/audio.h"
#include "engine/save.h"
#include "engine/video.h"
#include "match/game_state.h"
#include "support/match_kit.h"
#include "support/match_window.h"

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

using namespace MatchKit;
namespace fs = std::filesystem;

namespace {

constexpr int W = 1280, H = 720;

class GameDraw : public ::testing::Test {
protected:
    void SetUp() override {
        AudioManager::disable();
        g::video.create(sf::VideoMode(W, H), "draw test", sf::Style::None);
        g::video.setPosition({0, 0});
        ASSERT_TRUE(installFonts());
        fighter = makeFighter("draw", standardAttacks());
    }
    void TearDown() override {
        g::video.close();
        AudioManager::enable();
    }

    sf::Image frame(const std::function<void()>& draw) {
        g::video.sf::RenderTarget::clear(sf::Color::Black);
        draw();
        return windowImage();
    }

    // The window as it looks with only this text drawn the way the match
    // draws its texts.
    sf::Image textAlone(const std::string& string, const char* font, unsigned size, float x, float y,
                        sf::Color fill, bool outline) {
        return frame([&] {
            sf::Text text(string, *g::save.getFont(font), size);
            text.setFillColor(fill);
            if (outline) {
                text.setOutlineColor(sf::Color::Black);
                text.setOutlineThickness(1);
            }
            text.setPosition(x, y);
            g::video.draw(text);
        });
    }

    float width(const std::string& string, const char* font, unsigned size, bool outline) {
        sf::Text text(string, *g::save.getFont(font), size);
        if (outline) text.setOutlineThickness(1);
        return text.getLocalBounds().width;
    }

    // The pixels of `want` inside the box equal those of `got`.
    static int differingPixels(const sf::Image& got, const sf::Image& want, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (got.getPixel(x, y) != want.getPixel(x, y)) ++n;
        return n;
    }

    static int litPixels(const sf::Image& img, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (img.getPixel(x, y) != sf::Color::Black) ++n;
        return n;
    }

    Game match(int count) {
        Game game;
        setUpMatch(game, count, 3, 99, {fighter});
        game.timer = 98 * 60 + 30;
        return game;
    }

    Player::Config fighter;
};

const sf::Color Red = sf::Color::Red, White = sf::Color::White, Black = sf::Color::Black;

// A plain skin layer in data/clothing, so a character can be seen.
void installSkin() {
    std::error_code ec;
    fs::create_directories("data/clothing/skin", ec);
    sf::Image part;
    part.create(16, 16, sf::Color(220, 170, 130));
    for (const char* file : ClothingSlot::File) ASSERT_TRUE(part.saveToFile("data/clothing/skin/" + std::string(file)));
    ASSERT_NE(g::save.getClothing("skin"), nullptr);
}

// The smallest rectangle (left, top, right, bottom) holding every pixel that
// is not black; all -1 when there is none.
std::vector<int> extent(const sf::Image& img) {
    std::vector<int> box = {-1, -1, -1, -1};
    for (unsigned y = 0; y < img.getSize().y; ++y)
        for (unsigned x = 0; x < img.getSize().x; ++x) {
            if (img.getPixel(x, y) == Black) continue;
            const int px = static_cast<int>(x), py = static_cast<int>(y);
            if (box[0] < 0 || px < box[0]) box[0] = px;
            if (box[1] < 0) box[1] = py;
            if (px > box[2]) box[2] = px;
            box[3] = py;
        }
    return box;
}

}  // namespace

TEST_F(GameDraw, HealthOfFiftyFillsTheInnerHalfOfTheLeftBar) {
    Game game = match(2);
    game.players[0].state.health = 50;
    sf::Image img = frame([&] { drawHealthBars(game.players, 2); });
    // B = (1280 - 96) / 2 = 592: the left bar spans 32..624, its fill 328..624.
    EXPECT_EQ(img.getPixel(200, 48), Black);
    EXPECT_EQ(img.getPixel(326, 48), Black);
    EXPECT_EQ(img.getPixel(330, 48), Red);
    EXPECT_EQ(img.getPixel(620, 40), Red);
    // The frame is a white outline around the bar, the gap 32 pixels wide.
    EXPECT_EQ(img.getPixel(31, 48), White);
    EXPECT_EQ(img.getPixel(100, 31), White);
    EXPECT_EQ(img.getPixel(625, 48), White);
    EXPECT_EQ(img.getPixel(640, 48), Black);
    // The right bar (full health) spans 656..1248.
    EXPECT_EQ(img.getPixel(658, 48), Red);
    EXPECT_EQ(img.getPixel(1246, 60), Red);
    EXPECT_EQ(img.getPixel(1249, 48), White);
    EXPECT_EQ(img.getPixel(1260, 48), Black);
    // The real players' memos are left alone.
    EXPECT_TRUE(game.players[0].cache.animations.empty());
}

TEST_F(GameDraw, BarsFollowTheTaggedInPlayerOfEachTeam) {
    Game game = match(4);
    game.players[0].state.tagOrder = 1;  // player 1 has tagged in
    game.players[1].state.health = 25;
    game.players[2].state.tagOrder = -1;  // team 1 is out
    game.players[3].state.tagOrder = -1;
    sf::Image img = frame([&] { drawHealthBars(game.players, 4); });
    // 25 of 100: the fill starts at 32 + 0.75 * 592 = 476.
    EXPECT_EQ(img.getPixel(470, 48), Black);
    EXPECT_EQ(img.getPixel(482, 48), Red);
    EXPECT_EQ(img.getPixel(620, 48), Red);
    EXPECT_EQ(litPixels(img, 660, 36, 1244, 60), 0);  // an empty right bar
}

TEST_F(GameDraw, RoundTokensFillFromTheCentre) {
    sf::Image img = frame([] { drawRoundTokens(1, 2, 3); });
    float left = width("OOX", "fight", 32, false);
    sf::Image wantLeft = textAlone("OOX", "fight", 32, 640 - 32 - left, 64, White, false);
    sf::Image wantRight = textAlone("XXO", "fight", 32, 640 + 32, 64, White, false);
    EXPECT_GT(litPixels(wantLeft, 0, 60, 640, 120), 100);
    EXPECT_EQ(differingPixels(img, wantLeft, 0, 60, 640, 120), 0);
    EXPECT_EQ(differingPixels(img, wantRight, 640, 60, W, 120), 0);

    sf::Image none = frame([] { drawRoundTokens(0, 0, 3); });
    sf::Image wantO = textAlone("OOO", "fight", 32, 640 - 32 - width("OOO", "fight", 32, false), 64, White, false);
    EXPECT_EQ(differingPixels(none, wantO, 0, 60, 640, 120), 0);
}

TEST_F(GameDraw, TimerShowsWholeSecondsOnlyWhileTheRoundRuns) {
    Game game = match(2);
    sf::Image img = frame([&] { game.draw(); });
    sf::Image want = textAlone("98", "Anton-Regular", 64, 640 - 0.5f * width("98", "Anton-Regular", 64, true), 0,
                               White, true);
    // The digits overlap the bars' ends and reach down to the tokens: compare
    // above the bars and in the gap between them.
    EXPECT_GT(litPixels(want, 560, 0, 720, 28), 50);
    EXPECT_EQ(differingPixels(img, want, 560, 0, 720, 28), 0);
    EXPECT_EQ(differingPixels(img, want, 628, 0, 652, 62), 0);

    for (int timer : {99 * 60, 100 * 60, -1}) {
        SCOPED_TRACE(timer);
        game.timer = timer;
        sf::Image hidden = frame([&] { game.draw(); });
        EXPECT_EQ(litPixels(hidden, 500, 0, 780, 30), 0);
    }
}

TEST_F(GameDraw, RematchLabelsShowEachVote) {
    Game game = match(2);
    game.gameOver = true;
    game.timer = -300;
    game.rematch[0] = 1;
    sf::Image img = frame([&] { game.draw(); });
    const char* labels[2] = {"Rematch [X]", "Rematch [ ]"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        float x = 640 - 0.5f * width(labels[i], "Anton-Regular", 64, true);
        float y = 128.0f + 72.0f * i;
        sf::Image want = textAlone(labels[i], "Anton-Regular", 64, x, y, White, true);
        int y0 = static_cast<int>(y) + 8, y1 = static_cast<int>(y) + 72;
        EXPECT_GT(litPixels(want, 300, y0, 980, y1), 100);
        EXPECT_EQ(differingPixels(img, want, 300, y0, 980, y1), 0);
    }
}

TEST_F(GameDraw, CentreTextsAnnounceOncePerRound) {
    Game game = match(2);
    game.timer = 102 * 60 - 10;  // "Round 1"
    Game::SaveState beforeFight = game.saveState();
    sf::Image round = frame([&] { game.draw(); });
    float x = 640 - 0.5f * width("Round 1", "Anton-Regular", 64, true);
    sf::Image want = textAlone("Round 1", "Anton-Regular", 64, x, 360, Red, true);
    EXPECT_EQ(differingPixels(round, want, 300, 360, 980, 440), 0);
    EXPECT_FALSE(game.fightAnnounced);

    game.timer = 100 * 60 - 1;  // "Fight!"
    frame([&] { game.draw(); });
    EXPECT_TRUE(game.fightAnnounced);
    EXPECT_FALSE(game.endAnnounced);

    // A restore to before "Fight!" was shown clears the flag again.
    game.loadState(beforeFight);
    EXPECT_FALSE(game.fightAnnounced);

    game.timer = 50;
    game.roundEnd = 2;
    sf::Image ko = frame([&] { game.draw(); });
    EXPECT_TRUE(game.endAnnounced);
    float kx = 640 - 0.5f * width("Double KO", "Anton-Regular", 64, true);
    sf::Image wantKo = textAlone("Double KO", "Anton-Regular", 64, kx, 360, Red, true);
    EXPECT_EQ(differingPixels(ko, wantKo, 300, 360, 980, 440), 0);

    game.resetRound();
    EXPECT_FALSE(game.endAnnounced);
    EXPECT_FALSE(game.fightAnnounced);
}

// Each centre text has its own announcer call: time up is not announced as
// a knock-out.
TEST_F(GameDraw, EachCentreTextHasItsOwnCall) {
    PlayerKit::SoundOn soundOn;
    const std::vector<std::string> calls = {"announcer_fight", "announcer_ko", "announcer_timeup"};
    for (const std::string& call : calls) PlayerKit::installSound(call);
    struct Case {
        int timer, roundEnd;
        const char* call;
    };
    const Case cases[] = {
        {100 * 60 - 1, 0, "announcer_fight"}, {50, 1, "announcer_ko"}, {0, 2, "announcer_ko"}, {0, 3, "announcer_timeup"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roundEnd);
        for (sf::Sound& channel : g::audio.sounds) channel.resetBuffer();
        Game game = match(2);
        game.timer = c.timer;
        game.roundEnd = c.roundEnd;
        frame([&] { game.draw(); });
        for (const std::string& call : calls)
            EXPECT_EQ(PlayerKit::channelsWith(g::save.sounds[call]), call == c.call ? 1 : 0) << call;
    }
}

// The stage image stands the right way round over the stage: its top-left
// corner at the stage's top-left (-384, 224), its bottom-right at (384, -32).
TEST_F(GameDraw, StageImageIsNeitherMirroredNorUpsideDown) {
    const sf::Color topLeft(200, 40, 40), topRight(40, 200, 40), bottomLeft(40, 40, 200), bottomRight(220, 220, 40);
    sf::Image quarters;
    quarters.create(64, 32);
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 64; ++x)
            quarters.setPixel(x, y, y < 16 ? (x < 32 ? topLeft : topRight) : (x < 32 ? bottomLeft : bottomRight));
    std::error_code ec;
    fs::create_directories("data/stages", ec);
    ASSERT_TRUE(quarters.saveToFile("data/stages/quarters.png"));
    sf::Texture* stage = g::save.getTexture("data/stages/quarters.png");
    ASSERT_NE(stage, nullptr);
    g::save.stages.assign(1, stage);
    g::video.camera = {-384, 224, 768, 256};  // the whole stage, nothing else
    sf::Image img = frame([&] { drawStage(0); });
    EXPECT_EQ(img.getPixel(W / 4, H / 4), topLeft);
    EXPECT_EQ(img.getPixel(3 * W / 4, H / 4), topRight);
    EXPECT_EQ(img.getPixel(W / 4, 3 * H / 4), bottomLeft);
    EXPECT_EQ(img.getPixel(3 * W / 4, 3 * H / 4), bottomRight);
}

// A combatant struck and held in hit-stop (freeze < 0) shakes sideways by
// 2 x sin(freeze) world units; one that struck (freeze > 0) stands still.
TEST_F(GameDraw, HitStopShakesTheStruckPlayerSideways) {
    installSkin();
    Player player = PlayerKit::player(fighter, 0, 0, 0, 1);
    g::video.camera = {-64, 100, 128, 72};  // 10 pixels to a world unit
    const auto drawn = [&](int freeze) {
        player.state.freeze = freeze;
        return extent(frame([&] { player.draw(); }));
    };
    const std::vector<int> still = drawn(0);
    ASSERT_GE(still[0], 0);
    for (int freeze : {-1, -5, 3}) {
        SCOPED_TRACE(freeze);
        const std::vector<int> shaken = drawn(freeze);
        const double shift = freeze < 0 ? 10 * 2 * std::sin(static_cast<double>(freeze)) : 0;
        EXPECT_NEAR(shaken[0] - still[0], shift, 1.0);
        EXPECT_NEAR(shaken[2] - still[2], shift, 1.0);
        EXPECT_EQ(shaken[1], still[1]);
        EXPECT_EQ(shaken[3], still[3]);
    }
}

TEST_F(GameDraw, ScreenshotOfARunningMatch) {
    // A stage image and a plain skin, so a person can see the match.
    std::error_code ec;
    fs::create_directories("data/stages", ec);
    sf::Image stage;
    stage.create(768, 256);
    for (unsigned y = 0; y < 256; ++y)
        for (unsigned x = 0; x < 768; ++x)
            stage.setPixel(x, y, y > 224 ? sf::Color(70, 50, 30) : sf::Color(40, 60 + y / 4, 120 + y / 3));
    ASSERT_TRUE(stage.saveToFile("data/stages/dusk.png"));
    sf::Texture* stageTexture = g::save.getTexture("data/stages/dusk.png");
    ASSERT_NE(stageTexture, nullptr);
    g::save.stages.push_back(stageTexture);
    installSkin();

    Game game;
    setUpMatch(game, 4, 3, 99, {fighter});
    for (int s = 0; s < 700; ++s) {
        for (int i = 0; i < 4; ++i) game.players[i].input = scriptedInput(game, i, s, 11);
        game.advanceFrame();
    }
    sf::Image img = frame([&] { game.draw(); });
    EXPECT_EQ(img.getPixel(40, H - 20), sf::Color(70, 50, 30));  // the stage's ground
    fs::create_directories(fs::path(VH_BUILD_DIR) / "screenshots", ec);
    EXPECT_TRUE(img.saveToFile(std::string(VH_BUILD_DIR) + "/screenshots/match.png"));
}
