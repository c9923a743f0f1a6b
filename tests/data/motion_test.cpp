// Every free move of every default character, entered as a player would by
// its motion (on the ground, or after a jump for the air moves), starts that
// very move: no other move of the character takes the motion first.
#include "support/data_set.h"

#include "character/move.h"
#include "engine/save.h"
#include "match/game_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr Player::Input Up = 1u << 0, Down = 1u << 1, Left = 1u << 2, Right = 1u << 3;

// A motion text as the input words of consecutive steps, for a character
// facing right: one word per group of a direction digit and its buttons.
std::vector<Player::Input> wordsOf(const std::string& motion) {
    std::vector<Player::Input> words;
    for (char c : motion) {
        if (c >= '1' && c <= '9') {
            const int n = c - '1';
            const int x = n % 3 - 1, y = n / 3 - 1;
            Player::Input w = 0;
            if (x < 0) w |= Left;
            if (x > 0) w |= Right;
            if (y < 0) w |= Down;
            if (y > 0) w |= Up;
            words.push_back(w);
        } else if (c >= 'A' && c <= 'D' && !words.empty()) {
            words.back() |= 1u << (4 + (c - 'A'));
        }
    }
    return words;
}

TEST(DataMotionTest, EveryFreeMoveStartsFromItsMotion) {
    std::string why;
    // Each slot's character is loaded below, just before it is checked.
    ASSERT_TRUE(DataSet::installAndLoad(&why, 0)) << why;
    int checked = 0;
    for (int slot = 0; slot < 4; ++slot) {
        g::save.loadPlayerConfig(slot);
        const Player::Config config = g::save.getPlayerConfig(slot);
        for (int m = Move::Custom00; m < Move::Total; ++m) {
            if (config.moves[m].empty()) continue;
            const Animation* a = g::save.getAnimation(config.moves[m]);
            ASSERT_NE(a, nullptr) << config.moves[m];
            const bool air = a->category >= MoveCategory::AirNormal;
            SCOPED_TRACE("player" + std::to_string(slot) + " " + config.moves[m] + " " + config.motions[m]);

            Game game;
            game.threaded = false;
            game.init(2, 3, 99);
            game.players[0].config = config;
            game.players[1].config = g::save.getPlayerConfig(1);
            while (game.timer > game.roundTime * 60) game.advanceFrame();
            // A few steps of standing, so the history holds no intro.
            for (int i = 0; i < 40; ++i) game.advanceFrame();

            std::vector<Player::Input> words;
            if (air) {
                words.push_back(Up);
                for (int i = 0; i < 6; ++i) words.push_back(0);
            }
            const std::vector<Player::Input> motion = wordsOf(config.motions[m]);
            words.insert(words.end(), motion.begin(), motion.end());
            bool started = false;
            int other = -1;
            for (size_t i = 0; i < words.size() + 4 && !started; ++i) {
                game.players[0].input = i < words.size() ? words[i] : 0;
                game.players[1].input = 0;
                game.advanceFrame();
                const int now = game.players[0].state.move;
                if (now == m) started = true;
                else if (now >= Move::Custom00) other = now;
            }
            EXPECT_TRUE(started) << (other >= 0 ? "started " + config.moves[other] + " instead" : "nothing started");
            ++checked;
        }
    }
    EXPECT_GE(checked, 40);
}

}  // namespace
