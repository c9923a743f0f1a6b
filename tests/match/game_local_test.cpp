// A whole local match under the X server, played through window events:
// a person against the computer player, to the refused rematch or until
// the window is closed.
#include "engine/audio.h"
#include "engine/save.h"
#include "engine/video.h"
#include "match/game_state.h"
#include "match/local_game.h"
#include "support/child_process.h"
#include "support/match_kit.h"
#include "support/match_window.h"
#include "support/match_window_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace MatchKit;

namespace {

class LocalMatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(openMatchWindow());
        installFonts();
        // One jab, reaching across the stage, knocks out; the computer
        // player has nothing it may do but stand, so three rounds pass quickly.
        Attack knockOut;
        knockOut.motion = "A";
        knockOut.damage = 100;
        knockOut.reach = 200;
        configs = {makeFighter("person", {knockOut}), makeFighter("computer", {}, false)};
    }
    void TearDown() override { closeMatchWindow(); }

    std::vector<Player::Config> configs;
};

}  // namespace

// Player i reads controller mapping i, except player 1: whatever its column
// chose, it is the level-5 computer player, with the character it was given.
TEST(LocalMatchStart, PlayerOneIsTheLevelFiveComputerPlayer) {
    AudioManager::disable();
    for (int count : {2, 4}) {
        SCOPED_TRACE(count);
        std::vector<Player::Config> configs(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) configs[i].moves[17] = "move of " + std::to_string(i);
        Game game;
        ASSERT_TRUE(LocalGame::start(game, configs));
        EXPECT_EQ(game.playerCount, count);
        EXPECT_EQ(game.roundsToWin, 3);
        EXPECT_EQ(game.roundTime, 99);
        EXPECT_EQ(game.round, 1);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(game.players[i].controller, i == 1 ? -1 : i);
            EXPECT_EQ(game.players[i].aiLevel, i == 1 ? 5 : 0);
            EXPECT_EQ(game.players[i].isComputer(), i == 1);
            EXPECT_EQ(game.players[i].config.moves[17], "move of " + std::to_string(i));
        }
    }
    Game game;
    EXPECT_FALSE(LocalGame::start(game, std::vector<Player::Config>(3)));
    EXPECT_EQ(game.playerCount, 0);
    AudioManager::enable();
}

TEST_F(LocalMatch, EndsWhenThePersonRefusesTheRematch) {
    unsigned long window = static_cast<unsigned long>(g::video.getSystemHandle());
    std::atomic<bool> stop{false};
    std::atomic<bool> timedOut{false};
    std::thread person([&] {
        WindowDriver driver(window);
        if (!driver.ok()) return;
        // Mapping 0 is the keyboard: D is Right, U is A and O is D.
        driver.key("d", true);
        auto start = std::chrono::steady_clock::now();
        while (!stop) {
            driver.tap("u");
            driver.tap("o");  // refuses as soon as the vote runs
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(240)) {
                timedOut = true;  // never reached the vote: give up
                driver.close();
                break;
            }
        }
        driver.key("d", false);
    });
    bool result = LocalGame::run(configs);
    stop = true;
    person.join();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(result);
    EXPECT_TRUE(g::video.isOpen());
}

// The person holds D (mapping 0's Right) and walks, in the frames run()
// plays, stepped here so the walk can be seen; then, with the key still
// held, the user closes the window while run() plays: it ends, and says
// that nobody refused a rematch.
TEST_F(LocalMatch, EndsWhenTheWindowCloses) {
    Game game;
    ASSERT_TRUE(LocalGame::start(game, configs));
    const float startX = game.players[0].state.position.x;
    // Made here, so that run() is only started with a user who can close it.
    WindowDriver driver(static_cast<unsigned long>(g::video.getSystemHandle()));
    ASSERT_TRUE(driver.ok());
    std::atomic<bool> walked{false};
    std::thread user([&] {
        driver.key("d", true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(ChildProcess::Patience);
        while (!walked && std::chrono::steady_clock::now() < deadline) WindowDriver::pause(10);
        driver.close();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(ChildProcess::Patience);
    bool refused = false;
    while (game.players[0].state.position.x < startX + 20 && g::video.isOpen() &&
           std::chrono::steady_clock::now() < deadline)
        refused = LocalGame::frame(game) || refused;
    EXPECT_GE(game.players[0].state.position.x, startX + 20) << "holding D did not walk the person right";
    EXPECT_FALSE(refused);
    walked = true;
    const bool result = g::video.isOpen() && LocalGame::run(configs);
    user.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(g::video.isOpen()) << "the window never closed";
}

// Players 0 and 1 (the computer, player 0's partner) against players 2 and
// 3, stepped frame by frame as the match loop steps them: the person's
// knock-out jab fells the tagged-in opponent, then the partner who tags in
// for it, never the computer, and only then is the round team 0's. Players 2
// and 3 read mappings 2 and 3, which have no device here: only closing the
// window ends the match.
TEST_F(LocalMatch, FourPlayersNeedTwoTeamsOfTwo) {
    const std::vector<Player::Config> four = {configs[0], configs[1], configs[1], configs[1]};
    Game game;
    ASSERT_TRUE(LocalGame::start(game, four));
    EXPECT_TRUE(game.players[1].isComputer());
    EXPECT_EQ(game.players[1].team, game.players[0].team);
    EXPECT_EQ(game.players[3].team, game.players[2].team);
    EXPECT_NE(game.players[2].team, game.players[0].team);

    unsigned long window = static_cast<unsigned long>(g::video.getSystemHandle());
    std::atomic<bool> stop{false};
    std::thread person([&] {
        WindowDriver driver(window);
        if (!driver.ok()) return;
        while (!stop) driver.tap("u");  // mapping 0's A: the jab
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    bool refused = false;
    while (game.roundEnd == 0 && g::video.isOpen() && std::chrono::steady_clock::now() < deadline)
        refused = LocalGame::frame(game) || refused;
    stop = true;
    person.join();
    EXPECT_FALSE(refused);
    ASSERT_EQ(game.roundEnd, 1) << "the first round did not end by a knock-out";
    EXPECT_EQ(game.wins[0], 1);
    EXPECT_EQ(game.wins[1], 0);
    const int health[4] = {100, 100, 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(game.players[i].state.health, health[i]) << "player " << i;

    std::thread user([&] {
        WindowDriver driver(window);
        if (!driver.ok()) return;
        driver.tap("o");  // no vote is running: refusing does nothing
        driver.close();
    });
    const auto closeDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(ChildProcess::Patience);
    while (g::video.isOpen() && std::chrono::steady_clock::now() < closeDeadline)
        refused = LocalGame::frame(game) || refused;
    user.join();
    EXPECT_FALSE(refused);
    EXPECT_FALSE(g::video.isOpen()) << "the window never closed";
}
