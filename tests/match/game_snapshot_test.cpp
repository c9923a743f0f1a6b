// The rollback snapshot: its byte layout, save and restore, and the promise
// online play rests on: a restored match simulated again gives exactly the
// bytes of the straight run, threaded or not, on a fresh or a reused Game.
#include "engine/audio.h"
#include "engine/video.h"
#include "match/game_state.h"
#include "support/match_kit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace MatchKit;

namespace {

struct QuietSound : ::testing::Environment {
    void SetUp() override { AudioManager::disable(); }
};
const auto* quiet = ::testing::AddGlobalTestEnvironment(new QuietSound);

using Bytes = std::vector<std::uint8_t>;

std::int32_t int32At(const Bytes& b, std::size_t at) {
    std::uint32_t v = std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
                      std::uint32_t(b[at + 3]) << 24;
    return static_cast<std::int32_t>(v);
}

float floatAt(const Bytes& b, std::size_t at) {
    std::int32_t v = int32At(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

const std::vector<Player::Config>& fighters() {
    static const std::vector<Player::Config> list = {
        makeFighter("snapA", standardAttacks()),
        makeFighter("snapB", standardAttacks()),
    };
    return list;
}

// The straight run of a scripted match: the input words of every step and
// the snapshot after it. The first game over is answered with a rematch by
// everybody; at the second, player 0 refuses.
struct Recording {
    std::vector<std::vector<Player::Input>> inputs;
    std::vector<Bytes> after;
};

struct Coverage {
    int hits = 0, blocks = 0, cornerPushes = 0, knockDowns = 0, tagIns = 0, knockOuts = 0, timeUps = 0,
        gameOvers = 0, rematches = 0;
    bool finished = false;
};

Player::Input voteAtGameOver(int gameOversSeen, int stepsInGameOver, int player) {
    if (stepsInGameOver < 30) return 0;
    if (gameOversSeen == 1) return B;
    return player == 0 ? D : B;
}

Recording record(Game& game, int steps, std::uint32_t seed, Coverage* coverage = nullptr) {
    Recording rec;
    int gameOvers = 0, inGameOver = 0;
    bool wasGameOver = false;
    for (int s = 0; s < steps; ++s) {
        std::vector<Player::Input> in(static_cast<std::size_t>(game.playerCount));
        if (game.gameOver) {
            if (!wasGameOver) {
                ++gameOvers;
                inGameOver = 0;
            }
            for (int i = 0; i < game.playerCount; ++i) in[i] = voteAtGameOver(gameOvers, inGameOver, i);
            ++inGameOver;
        } else {
            for (int i = 0; i < game.playerCount; ++i) in[i] = scriptedInput(game, i, s, seed);
        }
        wasGameOver = game.gameOver;
        Game before = coverage ? game : Game();
        for (int i = 0; i < game.playerCount; ++i) game.players[i].input = in[i];
        game.advanceFrame();
        rec.inputs.push_back(in);
        rec.after.push_back(bytes(game.saveState()));
        if (!coverage) continue;
        Coverage& c = *coverage;
        for (int i = 0; i < game.playerCount; ++i) {
            const Player::State& now = game.players[i].state;
            const Player::State& was = before.players[i].state;
            if (now.health < was.health) ++c.hits;
            if ((now.move == 7 || now.move == 8) && was.move != now.move) ++c.blocks;
            if (now.push.x != 0 && was.push.x == 0) ++c.cornerPushes;
            if (now.move == 12 && was.move != 12 && now.health > 0) ++c.knockDowns;
            if (now.move == 14 && was.move != 14) ++c.tagIns;
        }
        if (game.slowMotion == 120) ++c.knockOuts;
        if (game.roundEnd == 3 && before.roundEnd != 3) ++c.timeUps;
        if (game.gameOver && !before.gameOver) ++c.gameOvers;
        if (before.gameOver && !game.gameOver) ++c.rematches;
        c.finished = game.finished;
    }
    return rec;
}

void expectCovered(const Coverage& c, bool teams) {
    EXPECT_GE(c.hits, 20);
    EXPECT_GE(c.blocks, 3);
    EXPECT_GE(c.cornerPushes, 1);
    EXPECT_GE(c.knockDowns, 1);
    if (teams) {
        EXPECT_GE(c.tagIns, 2);
    }
    EXPECT_GE(c.knockOuts, 1);
    EXPECT_GE(c.timeUps, 1);
    EXPECT_EQ(c.gameOvers, 2);
    EXPECT_EQ(c.rematches, 1);
    EXPECT_TRUE(c.finished);
}

// "offset: got/expected" of the first differing bytes, and the field.
std::string differences(const Bytes& got, const Bytes& expected) {
    std::string out;
    int shown = 0;
    for (std::size_t at = 0; at < got.size() && shown < 12; ++at) {
        if (got[at] == expected[at]) continue;
        std::string where = at < 48 ? "round field" : "player " + std::to_string((at - 48) / 204) + " +" +
                                                       std::to_string((at - 48) % 204);
        out += std::to_string(at) + " (" + where + "): " + std::to_string(got[at]) + "/" +
               std::to_string(expected[at]) + "  ";
        ++shown;
    }
    return out;
}

// Mirrors what the online match does around a rollback: from `from`, steps
// `count` frames with inputs that turn out wrong, draws them (the frames
// were shown), restores, and simulates again with the right inputs.
void checkRollbacks(int count, int steps, std::uint32_t seed, int roundTime) {
    // Two round wins end a game, so two games fit in a few thousand steps.
    Game straight;
    setUpMatch(straight, count, 2, roundTime, fighters());
    // Recorded on one thread, as starting threads is most of a step's cost
    // under ThreadSanitizer; the run below steps threaded, so the comparison
    // also holds both ways of stepping to the same bytes.
    straight.threaded = false;
    Coverage coverage;
    Recording rec = record(straight, steps, seed, &coverage);
    expectCovered(coverage, count == 4);

    Game game;
    setUpMatch(game, count, 2, roundTime, fighters());
    int rollbacks = 0;
    bool drawing = false;
    for (int s = 0; s < steps; ++s) {
        // Drawing a frame costs far more than stepping it under a software
        // renderer: every tenth rollback, and the steps after it, are drawn.
        if (s % 11 == 5) drawing = (s / 11) % 10 == 0;
        if (s % 11 == 5) {
            Game::SaveState saved = game.saveState();
            int wrong = 1 + (s / 11) % 8;
            for (int k = 0; k < wrong; ++k) {
                for (int i = 0; i < count; ++i) {
                    Player::Input in = scriptedInput(game, i, s + k, seed ^ 0x5EEDu);
                    if (game.gameOver) in = ((s + k + i) % 3 == 0) ? D : B;
                    game.players[i].input = in;
                }
                game.advanceFrame();
                if (drawing) game.draw();
            }
            game.loadState(saved);
            ++rollbacks;
        }
        for (int i = 0; i < count; ++i) game.players[i].input = rec.inputs[s][i];
        game.advanceFrame();
        if (drawing) game.draw();
        // Drawing sets the two announcement flags, and only this run draws:
        // those two bytes are masked, every other byte must match.
        Game::SaveState now = game.saveState();
        Bytes expected = rec.after[s];
        expected[2] = expected[3] = 0;
        Bytes got = simulationBytes(now);
        ASSERT_TRUE(got == expected) << "step " << s << " after " << rollbacks << " rollbacks; " << differences(got, expected);
    }
    EXPECT_GT(rollbacks, 100);
}

class RenderWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g::video.create(sf::VideoMode(640, 360), "snapshot test", sf::Style::None);
        g::video.setPosition({0, 0});
        ASSERT_TRUE(installFonts());
    }
    void TearDown() override { g::video.close(); }
};

}  // namespace

TEST(GameSnapshot, LayoutAtFixedOffsets) {
    Game game;
    ASSERT_TRUE(game.init(4, 3, 99));
    game.finished = true;
    game.gameOver = false;
    game.endAnnounced = true;
    game.fightAnnounced = false;
    const int votes[4] = {-1, 0, 1, 1};
    for (int i = 0; i < 4; ++i) game.rematch[i] = votes[i];
    game.roundEnd = 3;
    game.slowMotion = 77;
    game.round = 4;
    game.wins[0] = 2;
    game.wins[1] = 1;
    game.timer = -123456;
    game.musicStarted = true;
    game.finalMusicStarted = false;
    for (int i = 0; i < 4; ++i) {
        Player::State& s = game.players[i].state;
        s.counter = 1000 + i;
        s.health = 10 + i;
        s.position = {1.5f * i, -2.25f};
        s.inputHistory[29] = 0x100u + i;
    }

    Bytes b = bytes(game.saveState());
    ASSERT_EQ(b.size(), 864u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(b[3], 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(int32At(b, 4 + 4 * i), votes[i]);
    EXPECT_EQ(int32At(b, 20), 3);
    EXPECT_EQ(int32At(b, 24), 77);
    EXPECT_EQ(int32At(b, 28), 4);
    EXPECT_EQ(int32At(b, 32), 2);
    EXPECT_EQ(int32At(b, 36), 1);
    EXPECT_EQ(int32At(b, 40), -123456);
    EXPECT_EQ(b[44], 1);
    EXPECT_EQ(b[45], 0);
    EXPECT_EQ(b[46], 0);
    EXPECT_EQ(b[47], 0);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        std::size_t at = 48 + 204 * static_cast<std::size_t>(i);
        EXPECT_EQ(int32At(b, at + 0), 1000 + i);
        EXPECT_EQ(int32At(b, at + 8), 10 + i);
        EXPECT_EQ(floatAt(b, at + 44), 1.5f * i);
        EXPECT_EQ(floatAt(b, at + 48), -2.25f);
        EXPECT_EQ(int32At(b, at + 84 + 4 * 29), 0x100 + i);
    }
}

TEST(GameSnapshot, DefaultSnapshotHoldsRoundStartValues) {
    Bytes b = bytes(Game::SaveState{});
    for (std::size_t at = 0; at < 48; ++at) EXPECT_EQ(b[at], 0) << at;
    for (int i = 0; i < 4; ++i) {
        std::size_t at = 48 + 204 * static_cast<std::size_t>(i);
        EXPECT_EQ(int32At(b, at + 8), 100);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(int32At(b, at + 24 + 4 * k), -1);
        EXPECT_EQ(int32At(b, at + 40), 1);
        EXPECT_EQ(int32At(b, at + 68), -1);
        EXPECT_EQ(int32At(b, at + 72), 1);
    }
}

TEST(GameSnapshot, RestoredBoolIsTrueForAnyNonZeroByte) {
    Game game;
    game.init(2, 3, 99);
    Game::SaveState s = game.saveState();
    s.finished = 7;
    s.gameOver = 0x80;
    s.musicStarted = 0;
    s.finalMusicStarted = 255;
    s.padding[0] = s.padding[1] = 0xAB;  // not significant
    game.loadState(s);
    EXPECT_TRUE(game.finished);
    EXPECT_TRUE(game.gameOver);
    EXPECT_FALSE(game.musicStarted);
    EXPECT_TRUE(game.finalMusicStarted);
    Bytes b = bytes(game.saveState());
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[44], 0);
    EXPECT_EQ(b[45], 1);
    EXPECT_EQ(b[46], 0);
    EXPECT_EQ(b[47], 0);
}

TEST(GameSnapshot, SaveLoadSaveGivesTheSameBytes) {
    for (int count : {2, 4}) {
        SCOPED_TRACE(count);
        Game game;
        setUpMatch(game, count, 3, 20, fighters());
        record(game, 700, 3);
        Bytes first = bytes(game.saveState());
        game.loadState(game.saveState());
        EXPECT_EQ(bytes(game.saveState()), first);

        // Into another match of the same players: the same bytes again.
        Game other;
        setUpMatch(other, count, 3, 20, fighters());
        other.loadState(game.saveState());
        EXPECT_EQ(bytes(other.saveState()), first);
        EXPECT_EQ(other.timer, game.timer);
        EXPECT_EQ(other.players[count - 1].state.position.x, game.players[count - 1].state.position.x);
    }
}

TEST(GameSnapshot, TwoPlayerRestoreLeavesPlayersTwoAndThreeAlone) {
    Game game;
    setUpMatch(game, 2, 3, 99, fighters());
    game.players[2].state.health = 42;
    game.players[3].state.counter = 9;
    Game::SaveState s = game.saveState();
    s.players[0].health = 11;
    s.players[1].counter = 12;
    s.players[2].health = 1;
    s.players[3].counter = 1;
    s.round = 2;
    game.loadState(s);
    EXPECT_EQ(game.players[0].state.health, 11);
    EXPECT_EQ(game.players[1].state.counter, 12);
    EXPECT_EQ(game.players[2].state.health, 42);
    EXPECT_EQ(game.players[3].state.counter, 9);
    EXPECT_EQ(game.round, 2);
}

using GameRollback = RenderWindowFixture;

// Script seeds and round times chosen so that each run holds every event
// the coverage check asks for in few steps: every threaded step starts the
// players' threads, which is slow under ThreadSanitizer.
TEST_F(GameRollback, TwoPlayerResimulationMatchesTheStraightRun) { checkRollbacks(2, 5000, 3, 12); }

TEST_F(GameRollback, FourPlayerResimulationMatchesTheStraightRun) { checkRollbacks(4, 3750, 24, 8); }

TEST_F(GameRollback, DrawingLeavesTheMatchStateAlone) {
    // A knocked-out fighter lying on the ground past the end of its fall.
    Game game;
    setUpMatch(game, 2, 3, 99, fighters());
    game.timer = 99 * 60;
    game.players[0].state.position = {-20, 0};
    game.players[1].state.position = {20, 0};
    game.players[1].state.health = 5;
    int knockedDown = -1;
    for (int s = 0; s < 200; ++s) {
        for (int i = 0; i < 2; ++i) game.players[i].input = s == 0 ? Player::Input(A) : 0;
        game.advanceFrame();
        Bytes before = simulationBytes(game.saveState());
        game.draw();
        Bytes after = simulationBytes(game.saveState());
        ASSERT_TRUE(after == before) << "step " << s << ": " << differences(after, before);
        if (game.players[1].state.move == 12 && knockedDown < 0) knockedDown = s;
    }
    EXPECT_GE(knockedDown, 0);

    // Thrown up by a knock-out at the top of its fall: the fall's frame
    // limit for a fast rise is lower than the frame the step left.
    Player::State& s = game.players[1].state;
    s.move = 12;
    s.frameInMove = 4;
    s.position = {20, 30};
    s.velocity = {2, 2.5f};
    s.freeze = 0;
    Bytes before = simulationBytes(game.saveState());
    game.draw();
    EXPECT_TRUE(simulationBytes(game.saveState()) == before) << differences(simulationBytes(game.saveState()), before);
}

TEST(GameSnapshot, ThreadedAndSerialStepsGiveTheSameBytes) {
    // People only, inputs written by the test.
    for (int count : {2, 4}) {
        SCOPED_TRACE(count);
        Game threaded, serial;
        setUpMatch(threaded, count, 3, 8, fighters());
        setUpMatch(serial, count, 3, 8, fighters());
        serial.threaded = false;
        for (int s = 0; s < 2500; ++s) {
            for (int i = 0; i < count; ++i) {
                Player::Input in = threaded.gameOver ? Player::Input(B) : scriptedInput(threaded, i, s, 99);
                threaded.players[i].input = in;
                serial.players[i].input = in;
            }
            threaded.advanceFrame();
            serial.advanceFrame();
            ASSERT_EQ(bytes(threaded.saveState()), bytes(serial.saveState())) << "step " << s;
        }
    }
    // With the computer player reading its inputs through the look-ahead.
    Game threaded, serial;
    setUpMatch(threaded, 2, 3, 99, fighters());
    setUpMatch(serial, 2, 3, 99, fighters());
    serial.threaded = false;
    for (Game* g : {&threaded, &serial}) {
        g->players[1].aiLevel = 5;
        g->timer = 99 * 60;  // past the intro
    }
    for (int s = 0; s < 150; ++s) {
        threaded.readInput();
        serial.readInput();
        ASSERT_EQ(threaded.players[1].state.request, serial.players[1].state.request) << "step " << s;
        Player::Input in = scriptedInput(threaded, 0, s, 5);
        threaded.players[0].input = in;
        serial.players[0].input = in;
        threaded.advanceFrame();
        serial.advanceFrame();
        ASSERT_EQ(bytes(threaded.saveState()), bytes(serial.saveState())) << "step " << s;
    }
}

TEST(GameSnapshot, ReusedGamePlaysLikeAFreshOne) {
    Game reused;
    setUpMatch(reused, 4, 3, 8, fighters());
    record(reused, 1500, 1);

    struct Next {
        int count;
        bool computer;
        int steps;
    };
    for (Next next : {Next{2, false, 1500}, Next{4, false, 1500}, Next{2, true, 300}}) {
        SCOPED_TRACE(next.count);
        Game fresh;
        setUpMatch(fresh, next.count, 3, 8, fighters());
        setUpMatch(reused, next.count, 3, 8, fighters());
        for (Game* g : {&fresh, &reused}) g->players[1].aiLevel = next.computer ? 5 : 0;
        ASSERT_EQ(bytes(reused.saveState()), bytes(fresh.saveState()));
        for (int s = 0; s < next.steps; ++s) {
            if (next.computer) {
                fresh.readInput();
                reused.readInput();
            }
            for (int i = 0; i < next.count; ++i) {
                if (next.computer && i == 1) continue;
                Player::Input in = fresh.gameOver ? Player::Input(B) : scriptedInput(fresh, i, s, 2);
                fresh.players[i].input = in;
                reused.players[i].input = in;
            }
            fresh.advanceFrame();
            reused.advanceFrame();
            ASSERT_EQ(bytes(reused.saveState()), bytes(fresh.saveState())) << "step " << s;
        }
    }
}
