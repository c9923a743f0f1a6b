// The default characters in real matches: two computer players fight rounds
// to a knock-out, and pictures of a running match and of every clothing
// layer are written under the build folder for a person to look at.
#include "support/data_set.h"
#include "support/match_window.h"

#include "character/move.h"
#include "engine/save.h"
#include "engine/video.h"
#include "match/game_state.h"

#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Every data test derived from this fixture installs and loads the data set first; a failed load
// stops the test with the reason written into why.
class DataMatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(DataSet::installAndLoad(&why)) << why;
    }

    // A two-player match of default characters, both driven by the computer.
    static void startComputerMatch(Game& game, int a, int b) {
        game.init(2, 3, 99);
        game.players[0].config = g::save.getPlayerConfig(a);
        game.players[1].config = g::save.getPlayerConfig(b);
        for (int i = 0; i < 2; ++i) {
            game.players[i].aiLevel = 5;
            game.players[i].controller = -1;
        }
    }

    // One frame as a match plays it: input is read, then the frame is advanced. Tests that set
    // Player::input by hand call advanceFrame alone, or set it after readInput, so the hand-set
    // word is what the frame sees.
    static void step(Game& game) {
        game.readInput();
        game.advanceFrame();
    }
};

TEST_F(DataMatchTest, ComputerPlayersFightRoundsToKnockOuts) {
    Game game;
    startComputerMatch(game, 0, 1);
    // Per-player record: damage is summed from health drops, and the sets collect distinct move
    // slots, so repeats count once.
    struct Seen {
        int damageTaken = 0;
        std::set<int> attacks;  // free slots entered
        std::set<int> moves;    // every slot entered
    } seen[2];
    // Health is taken to start at 100 and is set back to 100 at each new round, so the refill
    // between rounds is not seen as a change.
    int lastHealth[2] = {100, 100};
    int lastRound = game.round;
    int knockOuts = 0, timeUps = 0;
    bool ended = false;
    // Two rounds: 2 x (intro, 99 seconds, pause) at most.
    const int limit = 2 * (102 * 60 + 241) + 10;
    for (int frame = 0; frame < limit && !game.gameOver; ++frame) {
        step(game);
        for (int i = 0; i < 2; ++i) {
            const Player::State& s = game.players[i].state;
            // Only drops are summed; a rise in health adds nothing.
            if (s.health < lastHealth[i]) seen[i].damageTaken += lastHealth[i] - s.health;
            lastHealth[i] = s.health;
            seen[i].moves.insert(s.move);
            // Slots from Custom00 upward are the free ones, so only those count as attacks.
            if (s.move >= Move::Custom00) seen[i].attacks.insert(s.move);
        }
        // roundEnd stays non-zero for a stretch of frames; ended lets each round be counted once,
        // with 3 counted as a time-up and any other non-zero value as a knock-out.
        if (game.roundEnd != 0 && !ended) {
            ended = true;
            if (game.roundEnd == 3) ++timeUps;
            else ++knockOuts;
        }
        // A new round re-arms the round-end count; once the round number passes 2, the two rounds
        // under test are done and the loop stops.
        if (game.round != lastRound) {
            lastRound = game.round;
            ended = false;
            lastHealth[0] = lastHealth[1] = 100;
            if (game.round > 2) break;
        }
    }
    for (int i = 0; i < 2; ++i) {
        std::string used;
        // The slot numbers index config.moves, so the printed list is the names of the attacks
        // used.
        for (int m : seen[i].attacks) used += " " + game.players[i].config.moves[m];
        std::printf("player %d took %d damage, used%s\n", i, seen[i].damageTaken, used.c_str());
    }
    std::printf("knock-outs %d, time-ups %d, wins %d:%d\n", knockOuts, timeUps, game.wins[0], game.wins[1]);
    EXPECT_GT(seen[0].damageTaken, 0);
    EXPECT_GT(seen[1].damageTaken, 0);
    // With no time-ups allowed, both rounds counted must have ended by knock-out.
    EXPECT_GE(knockOuts, 2);
    EXPECT_EQ(timeUps, 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(seen[i].attacks.size(), 2u) << "player " << i << " used one kind of attack at most";
        EXPECT_GE(seen[i].moves.size(), 4u) << "player " << i;
    }
}

// The stances and jumps as a player meets them in the real step: walking
// moves the right way, a jump leaves the ground, the forward and backward
// ones travel, and every one ends standing on the ground again.
TEST_F(DataMatchTest, WalksAndJumpsMoveTheCharacter) {
    // Input bits as the game reads them; the motion test uses Down as bit 1 and the buttons from
    // bit 4.
    constexpr Player::Input Up = 1u << 0, Left = 1u << 2, Right = 1u << 3;
    struct Case {
        const char* name;
        Player::Input hold;
        int steps;  // how long the direction is held
        int move;   // the move it starts
        float minDx, maxDx;
        bool jumps;
    } cases[] = {
        {"walk forwards", Right, 30, Move::WalkForwards, 20.0f, 100.0f, false},
        {"walk backwards", Left, 30, Move::WalkBackwards, -100.0f, -20.0f, false},
        {"jump", Up, 3, Move::Jump, -2.0f, 2.0f, true},
        {"jump forwards", Up | Right, 3, Move::JumpForwards, 30.0f, 200.0f, true},
        {"jump backwards", Up | Left, 3, Move::JumpBackwards, -200.0f, -30.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game;
        game.threaded = false;
        game.init(2, 3, 99);
        for (int i = 0; i < 2; ++i) game.players[i].config = g::save.getPlayerConfig(i);
        while (game.timer > game.roundTime * 60) game.advanceFrame();
        Player& p = game.players[0];
        const float x0 = p.state.position.x;
        float top = 0;
        bool entered = false;
        for (int step = 0; step < 150; ++step) {
            // The direction is held for the first c.steps frames and then released; player 1 is
            // given no input, so it never interferes.
            p.input = step < c.steps ? c.hold : 0;
            game.players[1].input = 0;
            game.advanceFrame();
            entered = entered || p.state.move == c.move;
            // y grows upward from the ground at 0, so the largest y seen is the jump's height.
            top = std::max(top, p.state.position.y);
            // Ends early once released, back on the ground and standing; otherwise the 150-step
            // cap ends it and the checks below report what was left.
            if (step >= c.steps && p.state.position.y == 0 && p.state.move == Move::Stand) break;
        }
        EXPECT_TRUE(entered) << Move::String[c.move] << " never started";
        const float dx = p.state.position.x - x0;
        std::printf("%s: moved %.1f, highest %.1f\n", c.name, dx, top);
        EXPECT_GE(dx, c.minDx);
        EXPECT_LE(dx, c.maxDx);
        if (c.jumps) {
            EXPECT_GT(top, 30.0f) << "the jump never left the ground";
        } else {
            // A walk must never lift the character at all.
            EXPECT_EQ(top, 0.0f);
        }
        EXPECT_EQ(p.state.position.y, 0.0f);
        EXPECT_EQ(p.state.move, Move::Stand) << "did not come back to standing";
        // Full health shows that the idle opponent never touched the character during the move.
        EXPECT_EQ(p.state.health, 100);
    }
}

// A taunt hands over to the partner: the partner runs in with TagIn, the one
// who taunted backs out with TagOut and waits off-stage.
TEST_F(DataMatchTest, TauntTagsThePartnerInAndTheTaunterOut) {
    Game game;
    game.threaded = false;
    // Four players so that player 0 has a partner, player 1, to hand over to.
    game.init(4, 3, 99);
    for (int i = 0; i < 4; ++i) game.players[i].config = g::save.getPlayerConfig(i);
    // Past the intro, standing still.
    while (game.timer > game.roundTime * 60) step(game);
    Player& taunter = game.players[0];
    Player& partner = game.players[1];
    bool tagInSeen = false, tagOutSeen = false;
    int handedOver = -1;
    for (int frame = 0; frame < 600; ++frame) {
        game.readInput();
        // Set after readInput so that reading input does not replace it; bit 8 is held for the
        // first frame only.
        if (frame == 0) taunter.input = 1u << 8;  // Taunt
        game.advanceFrame();
        tagInSeen = tagInSeen || partner.state.move == Move::TagIn;
        tagOutSeen = tagOutSeen || taunter.state.move == Move::TagOut;
        // A fresh copy of all four players each frame, for getTaggedIn to judge who is on stage.
        std::vector<Player> list(game.players, game.players + 4);
        // Records the first frame on which the partner is on stage and the taunter is not.
        if (handedOver < 0 && partner.getTaggedIn(list) && !taunter.getTaggedIn(list)) handedOver = frame;
        // After the handover, the loop waits until the taunter stands at x = ±448, the spot the
        // check below takes as off-stage.
        if (handedOver >= 0 && std::fabs(taunter.state.position.x) == 448.0f) break;
    }
    EXPECT_TRUE(tagInSeen);
    EXPECT_TRUE(tagOutSeen);
    EXPECT_GE(handedOver, 0) << "the partner never became the one on stage";
    EXPECT_EQ(std::fabs(taunter.state.position.x), 448.0f) << "the taunter never left the stage";
    EXPECT_LT(std::fabs(partner.state.position.x), 368.0f);
}

// ----------------------------------------------------------------- pictures

const fs::path shots = fs::path(VH_BUILD_DIR) / "screenshots";

// Adds a 1280x720 window at the screen's corner and the screenshots folder to the loaded data set;
// the window is closed after each test.
class DataPictureTest : public DataMatchTest {
protected:
    void SetUp() override {
        DataMatchTest::SetUp();
        g::video.create(sf::VideoMode(1280, 720), "Varnhollow");
        g::video.setPosition({0, 0});
        ASSERT_TRUE(g::video.isOpen());
        fs::create_directories(shots);
    }
    void TearDown() override { g::video.close(); }

    // Saves what windowImage reads from the window, so it is called after drawing and before
    // display.
    static void save(const std::string& name) {
        ASSERT_TRUE(MatchKit::windowImage().saveToFile((shots / name).string()));
    }
};

TEST_F(DataPictureTest, RunningMatch) {
    Game game;
    startComputerMatch(game, 0, 1);
    int shot = 0;
    // Shots fall on frames 100, 240, 480, 720, 960 and 1200; the sixth ends the loop well before
    // frame 1500.
    for (int frame = 1; frame <= 1500 && shot < 6; ++frame) {
        step(game);
        // The intro, then a few moments of the fight.
        if (frame == 100 || (frame > 200 && frame % 240 == 0)) {
            // The qualified call reaches the clear of the sf::RenderWindow base of g::video.
            g::video.sf::RenderWindow::clear(sf::Color::Black);
            game.draw();
            save("match_" + std::to_string(++shot) + ".png");
            g::video.display();
        }
    }
    EXPECT_EQ(shot, 6);
}

// One picture per clothing layer: a character wearing only that layer, in a
// few poses, facing both ways; and one of the default characters side by side.
TEST_F(DataPictureTest, ClothingLayersAndDefaultCharacters) {
    // Tints are cycled by pose index, so neighbouring figures differ in colour.
    const sf::Color tints[] = {{200, 50, 40}, {40, 90, 200}, {60, 160, 70}, {230, 190, 50}};
    const char* poses[] = {"Stand", "Jab", "HighKick", "Crouch"};
    auto drawPose = [](Player& p, const std::string& move, int frame, float x, int facing) {
        // With all 42 slots emptied and the pose put in the Stand slot, standing plays the chosen
        // animation.
        for (int m = 0; m < 42; ++m) p.config.moves[m].clear();
        p.config.moves[Move::Stand] = move;
        p.state = Player::State();
        p.state.move = Move::Stand;
        p.state.frameInMove = frame;
        p.state.position = Vector2(x, 0);
        p.state.facing = facing;
        p.state.headAngle = facing == 1 ? 0.0f : 3.1415927f;
        p.cache = Player::Cache();
        p.draw();
    };
    // A camera 256 units wide, so figures at x = -96, -32, 32 and 96, 64 apart, all fit inside
    // ±128.
    g::video.camera = Rectangle{-128, 100, 256, 144};
    for (const std::string& layer : g::save.getClothingList()) {
        // Skin is skipped, so only the clothing layers get a picture.
        if (layer == "skin") continue;
        g::video.sf::RenderWindow::clear(sf::Color(90, 100, 110));
        int i = 0;
        for (const char* pose : poses) {
            Player p;
            const sf::Color c = tints[i % 4];
            p.config.clothes = {{layer, c.r, c.g, c.b}};
            Animation* a = g::save.getAnimation(pose);
            ASSERT_NE(a, nullptr) << pose;
            // For an animation with several key frames, the first key frame's duration is the
            // frame at which the second one begins; one key frame gives frame 0.
            int frame = a->keyFrames.size() > 1 ? a->keyFrames[0].duration : 0;
            // Odd indices face left, so each picture shows both facings.
            drawPose(p, pose, frame, -96.0f + 64.0f * i, i % 2 ? -1 : 1);
            ++i;
        }
        save("clothing_" + layer + ".png");
        g::video.display();
    }

    g::video.sf::RenderWindow::clear(sf::Color(90, 100, 110));
    for (int slot = 0; slot < 4; ++slot) {
        Player p;
        p.config = g::save.getPlayerConfig(slot);
        p.state.position = Vector2(-96.0f + 64.0f * slot, 0);
        p.state.facing = slot % 2 ? -1 : 1;
        p.state.headAngle = slot % 2 ? 3.1415927f : 0.0f;
        p.draw();
    }
    save("characters.png");
    g::video.display();
}

// Every key frame of every move, one picture per move, so the poses can be
// checked by eye.
TEST_F(DataPictureTest, EveryMoveKeyFrame) {
    fs::create_directories(shots / "moves");
    Player::Config config = g::save.getPlayerConfig(0);
    g::video.camera = Rectangle{-240, 150, 480, 270};
    for (const std::string& name : g::save.getAnimationsList()) {
        Animation* a = g::save.getAnimation(name);
        g::video.sf::RenderWindow::clear(sf::Color(90, 100, 110));
        int start = 0;
        // At most nine key frames: x runs from -208 to 208 in steps of 52, inside the 480-unit
        // camera.
        for (size_t k = 0; k < a->keyFrames.size() && k < 9; ++k) {
            Player p;
            p.config = config;
            p.config.moves[Move::Stand] = name;
            p.state.move = Move::Stand;
            p.state.frameInMove = start;
            p.state.position = Vector2(-208.0f + 52.0f * k, 40.0f);
            p.draw();
            // Summing durations puts each figure on the frame where its own key frame begins, e.g.
            // durations 5 and 8 give frames 0, 5 and 13.
            start += a->keyFrames[k].duration;
        }
        ASSERT_TRUE(MatchKit::windowImage().saveToFile((shots / "moves" / (name + ".png")).string()));
        g::video.display();
    }
}

}  // namespace
