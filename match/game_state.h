#pragma once
// One match of 2 or 4 players: rounds, timer, score, rematch vote, and the
// rollback snapshot of everything that changes from step to step.

#include "match/player.h"

#include <cstddef>
#include <cstdint>

class Game {
public:
    // The part of a running match that changes from step to step: 864 bytes
    // in a fixed layout, handed to the rollback library as an opaque buffer.
    struct SaveState {
        std::uint8_t finished = 0;
        std::uint8_t gameOver = 0;
        std::uint8_t endAnnounced = 0;
        std::uint8_t fightAnnounced = 0;
        std::int32_t rematch[4] = {};
        std::int32_t roundEnd = 0;
        std::int32_t slowMotion = 0;
        std::int32_t round = 0;
        std::int32_t wins[2] = {};
        std::int32_t timer = 0;
        std::uint8_t musicStarted = 0;
        std::uint8_t finalMusicStarted = 0;
        std::uint8_t padding[2] = {};
        Player::State players[4];
    };

    int playerCount = 0;
    int roundsToWin = 0;
    int roundTime = 0;
    Player players[4];

    bool finished = false;
    bool gameOver = false;
    bool endAnnounced = false;
    bool fightAnnounced = false;
    int rematch[4] = {};
    int roundEnd = 0;
    int slowMotion = 0;
    int round = 0;
    int wins[2] = {};
    int timer = 0;
    bool musicStarted = false;
    bool finalMusicStarted = false;

    // Runs the per-player work of a step on one thread per player (the
    // default) or on the calling thread; both give the same bytes.
    bool threaded = true;

    Game();

    // False (and nothing changes) for a player count other than 2 or 4.
    bool init(int playerCount, int roundsToWin, int roundTime);
    void resetRound();
    void readInput();
    void advanceFrame();
    bool done() const { return finished; }
    void draw();
    SaveState saveState() const;
    void loadState(SaveState state);
    void resetGame();
    void nextRound();

private:
    void clearRoundFields();
};

static_assert(sizeof(Game::SaveState) == 864, "the rollback snapshot is 864 bytes");
static_assert(offsetof(Game::SaveState, rematch) == 4, "");
static_assert(offsetof(Game::SaveState, roundEnd) == 20, "");
static_assert(offsetof(Game::SaveState, slowMotion) == 24, "");
static_assert(offsetof(Game::SaveState, round) == 28, "");
static_assert(offsetof(Game::SaveState, wins) == 32, "");
static_assert(offsetof(Game::SaveState, timer) == 40, "");
static_assert(offsetof(Game::SaveState, musicStarted) == 44, "");
static_assert(offsetof(Game::SaveState, finalMusicStarted) == 45, "");
static_assert(offsetof(Game::SaveState, padding) == 46, "");
static_assert(offsetof(Game::SaveState, players) == 48, "");

// Free functions of the match's drawing and camera.
void setCamera(std::vector<Player>& players);
void setCamera(Player* players, int count);
void drawStage(int stage);
void drawHealthBars(std::vector<Player>& players);
void drawHealthBars(Player* players, int count);
void drawRoundTokens(int leftWins, int rightWins, int total);
