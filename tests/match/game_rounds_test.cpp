// Rounds, timer, score, slow motion and the rematch vote of a match, stepped
// with input words written by the test (as the online match does).
#include "engine/audio.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "match/game_state.h"
#include "match/local_game.h"
#include "support/match_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace MatchKit;

namespace {

// The match's sounds are not what these tests look at.
struct QuietSound : ::testing::Environment {
    void SetUp() override { AudioManager::disable(); }
};
const auto* quiet = ::testing::AddGlobalTestEnvironment(new QuietSound);

// Seconds in a round; the match timer counts steps at 60 a second. Play starts at RoundTime * 60 =
// 5940, and a round begins at (RoundTime + 3) * 60 = 6120, leaving 180 intro steps.
constexpr int RoundTime = 99;

// What a round start may play: its announcer call, the match's music, the
// match-point music; installed as buffers of the store.
const std::vector<std::string> RoundCalls = {"round_1", "round_2", "round_3", "round_4", "round_5", "round_final"};
const std::vector<std::string> RoundMusic = {"Metalmania", "Rocket Power"};
const std::vector<std::string> MatchPointMusic = {"Exhilarate", "Ready Aim Fire"};

// Installs every call and every track, so whichever one a round start picks from a list is present
// in the store.
void installRoundSounds() {
    for (const std::string& call : RoundCalls) PlayerKit::installSound(call);
    for (const auto* list : {&RoundMusic, &MatchPointMusic})
        for (const std::string& track : *list) PlayerKit::installMusic(track);
}

// The track on the music channel, by its name in the store; "" for none.
std::string musicTrack() {
    // Finds the track by comparing buffer pointers with the store's entries. A channel emptied by
    // resetBuffer matches none of them, and the result is "".
    const sf::SoundBuffer* buffer = g::audio.sounds[AudioManager::MusicChannel].getBuffer();
    for (const auto& entry : g::save.musics)
        if (entry.second == buffer) return entry.first;
    return std::string();
}

bool isOneOf(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Two or four fighters with the standard attacks, the round already past
// its intro; players 0 and 1 (2 players) or 0 and 2 (4 players) face each
// other 40 units apart, close enough for a jab.
Game closeRange(int count) {
    // Made once and shared by every call, so all close-range games use the same fighter config.
    static const Player::Config fighter = makeFighter("rounds", standardAttacks());
    Game game;
    setUpMatch(game, count, 3, RoundTime, {fighter});
    // Starts at the round time itself, which skips the 180-step intro that setUpMatch would
    // otherwise leave.
    game.timer = RoundTime * 60;
    // With four players the teams are 0, 0, 1, 1 (as InitStartsRoundOneWithTeams checks). Player 2
    // is the opponent tagged in first, so it is the one placed 40 units from player 0.
    int right = count == 2 ? 1 : 2;
    game.players[0].state.position = {-20, 0};
    game.players[right].state.position = {20, 0};
    return game;
}

// Players past the end of `inputs` get 0, so step(game) is a step in which nobody presses
// anything.
void step(Game& game, std::vector<Player::Input> inputs = {}) {
    for (int i = 0; i < game.playerCount; ++i)
        game.players[i].input = i < static_cast<int>(inputs.size()) ? inputs[i] : 0;
    game.advanceFrame();
}

// Steps with the given first-step inputs until the round ends (at most 100 steps).
int stepUntilRoundEnds(Game& game, std::vector<Player::Input> first) {
    // The first inputs are given on step 1 only, as a single tap (e.g. {A}, one jab). Returns the
    // step on which roundEnd turned non-zero, or -1 after 100 steps.
    for (int n = 1; n <= 100; ++n) {
        step(game, n == 1 ? first : std::vector<Player::Input>{});
        if (game.roundEnd != 0) return n;
    }
    return -1;
}

// Steps until some player's health changes; the count of steps, -1 if none.
int stepsUntilHit(Game game, std::vector<Player::Input> first) {
    // Reads all four players' health whatever the count; only the first playerCount entries are
    // compared.
    int before[4];
    for (int i = 0; i < 4; ++i) before[i] = game.players[i].state.health;
    for (int n = 1; n <= 100; ++n) {
        step(game, n == 1 ? first : std::vector<Player::Input>{});
        for (int i = 0; i < game.playerCount; ++i)
            if (game.players[i].state.health != before[i]) return n;
    }
    return -1;
}

// roundEnd as these cases use it: 1 is a knock-out, 2 a double knock-out, 3 time up. timer 0 means
// the round has just ended, and negative values count the pause after it.
struct Expect {
    int roundEnd, wins0, wins1, timer, slowMotion, round;
    bool gameOver;
};

struct RoundCase {
    std::string name;
    int count;
    std::function<void(Game&)> prepare;
    std::vector<Player::Input> first;  // inputs of the first step
    int stepsAfterEnd;                 // further steps once the round has ended
    Expect expect;
};

}  // namespace

TEST(GameRounds, RoundEndsFollowTheTable) {
    // A knock-out sets the timer to 0 and slowMotion to 120. The pause then counts the timer down
    // to -240, and the 241st step starts the next round or ends the game.
    const std::vector<RoundCase> cases = {
        {"knock-out", 2, [](Game& g) { g.players[1].state.health = 5; }, {A}, 0, {1, 1, 0, 0, 120, 1, false}},
        {"double knock-out", 2,
         [](Game& g) {
             g.players[0].state.health = 5;
             g.players[1].state.health = 5;
         },
         {A, A}, 0, {2, 1, 1, 0, 120, 1, false}},
        {"knock-out as the timer reaches 0 counts as time up", 2,
         [](Game& g) {
             g.players[1].state.health = 5;
             // The timer is set to the number of steps the jab needs to land, so the hit and the
             // timer reaching 0 fall on the same step.
             g.timer = stepsUntilHit(g, {A});
         },
         {A}, 0, {3, 1, 0, 0, 120, 1, false}},
        {"time up by summed team health, not the players on stage", 4,
         [](Game& g) {
             // Team sums are 30 + 50 = 80 against 60 + 10 = 70, so team 0 scores even though
             // player 2 alone has more health than player 0.
             const int hp[4] = {30, 50, 60, 10};
             for (int i = 0; i < 4; ++i) g.players[i].state.health = hp[i];
             // The next step takes the timer from 1 to 0, ending the round by time up.
             g.timer = 1;
         },
         {}, 0, {3, 1, 0, 0, 0, 1, false}},
        {"time up with equal sums scores nobody", 4,
         [](Game& g) {
             // Sums are 50 + 50 = 100 against 40 + 60 = 100: a tie, so neither team scores.
             const int hp[4] = {50, 50, 40, 60};
             for (int i = 0; i < 4; ++i) g.players[i].state.health = hp[i];
             g.timer = 1;
         },
         {}, 0, {3, 0, 0, 0, 0, 1, false}},
        {"the pause lasts 240 steps after the knock-out", 2, [](Game& g) { g.players[1].state.health = 5; }, {A},
         240, {1, 1, 0, -240, 0, 1, false}},
        {"the next round starts on the 241st step", 2, [](Game& g) { g.players[1].state.health = 5; }, {A}, 241,
         {0, 1, 0, (RoundTime + 3) * 60, 0, 2, false}},
        {"the third win ends the game on the 241st step", 2,
         [](Game& g) {
             // With roundsToWin 3, the third win ends the game on the 241st step instead of
             // starting round 2. round stays 1 and the timer keeps counting down to -241.
             g.wins[0] = 2;
             g.players[1].state.health = 5;
         },
         {A}, 241, {1, 3, 0, -241, 0, 1, true}},
        {"both at match point and a double knock-out", 2,
         [](Game& g) {
             // A double knock-out gives a win to both teams, so both reach 3.
             g.wins[0] = g.wins[1] = 2;
             g.players[0].state.health = 5;
             g.players[1].state.health = 5;
         },
         {A, A}, 241, {2, 3, 3, -241, 0, 1, true}},
        {"a fall during the pause scores nothing", 2,
         [](Game& g) { g.players[1].state.health = 5; }, {A}, 10, {1, 1, 0, -10, 110, 1, false}},
    };
    for (const RoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        Game game = closeRange(c.count);
        c.prepare(game);
        ASSERT_GT(stepUntilRoundEnds(game, c.first), 0);
        // Only this case fells player 0, after the round has already ended. The expected wins stay
        // 1 : 0 and slowMotion has counted 120 down to 110 over the 10 further steps.
        if (c.name == "a fall during the pause scores nothing") game.players[0].state.health = 0;
        for (int n = 0; n < c.stepsAfterEnd; ++n) step(game);
        EXPECT_EQ(game.roundEnd, c.expect.roundEnd);
        EXPECT_EQ(game.wins[0], c.expect.wins0);
        EXPECT_EQ(game.wins[1], c.expect.wins1);
        EXPECT_EQ(game.timer, c.expect.timer);
        EXPECT_EQ(game.slowMotion, c.expect.slowMotion);
        EXPECT_EQ(game.round, c.expect.round);
        EXPECT_EQ(game.gameOver, c.expect.gameOver);
    }
}

TEST(GameRounds, NextRoundStartsFromTheStartingPlaces) {
    // Player 2 is jabbed out and player 3 is already out, so team 1 loses the round. The next
    // round must still bring every player back.
    Game game = closeRange(4);
    game.players[2].state.health = 5;
    game.players[3].state.health = 0;
    game.players[3].state.tagOrder = -1;
    ASSERT_GT(stepUntilRoundEnds(game, {A}), 0);
    for (int n = 0; n < 241; ++n) step(game);
    ASSERT_EQ(game.round, 2);
    // Team 0 starts at -75 and -25 facing right; team 1 starts at 75 and 25 facing left.
    const float x[4] = {-75, -25, 75, 25};
    const int facing[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Player::State& s = game.players[i].state;
        EXPECT_EQ(s.position.x, x[i]);
        EXPECT_EQ(s.position.y, 0);
        EXPECT_EQ(s.facing, facing[i]);
        EXPECT_EQ(s.health, 100);
        EXPECT_EQ(s.tagOrder, 0);
        EXPECT_EQ(s.move, 1);
        EXPECT_EQ(s.request, -1);
        EXPECT_EQ(game.players[i].team, i < 2 ? 0 : 1);
        EXPECT_EQ(game.players[i].id, i);
    }
}

TEST(GameRounds, IntroIgnoresInputFor180Steps) {
    static const Player::Config fighter = makeFighter("intro", standardAttacks());
    // Read from the keyboard as a local match does: player 0 holds Right (D).
    Game local;
    setUpMatch(local, 2, 3, RoundTime, {fighter});
    local.players[0].controller = 0;
    // Sets the keyboard's held state directly, so readInput sees D held without any window events.
    g::input.controllers[InputInterpreter::Keyboard].held[sf::Keyboard::D] = true;
    // All 180 intro steps: readInput fills nothing, and every player stays in move 1.
    for (int n = 1; n <= 180; ++n) {
        local.readInput();
        local.advanceFrame();
        ASSERT_EQ(local.players[0].state.move, 1) << "step " << n;
    }
    local.readInput();
    // On step 181 the timer is at the round time, so readInput now turns the held D into Right.
    EXPECT_EQ(local.players[0].input, static_cast<Player::Input>(Right));
    local.advanceFrame();
    EXPECT_EQ(local.players[0].state.move, 2);  // walks from the 181st step on
    // On the first walking step only the move changes to 2; the position first moves on the
    // following step.
    EXPECT_EQ(local.players[0].state.position.x, -75);
    local.readInput();
    local.advanceFrame();
    EXPECT_GT(local.players[0].state.position.x, -75);
    g::input.controllers[InputInterpreter::Keyboard].held[sf::Keyboard::D] = false;

    // Input words written directly (online): zeroed before the players step
    // until the timer reaches the round time.
    Game online;
    setUpMatch(online, 2, 3, RoundTime, {fighter});
    // Steps 1 to 179 of the intro. A word written before readInput survives it, but advanceFrame
    // zeroes it, so it never reaches the player.
    for (int n = 1; n < 180; ++n) {
        online.players[0].input = Right;
        online.readInput();  // reads nothing during the intro
        ASSERT_EQ(online.players[0].input, static_cast<Player::Input>(Right));
        online.advanceFrame();
        ASSERT_EQ(online.players[0].input, 0u);
        ASSERT_EQ(online.players[0].state.move, 1) << "step " << n;
    }
    online.players[0].input = Right;
    // The 180th step brings the timer to the round time, and the directly written Right is taken
    // on that same step. The local match only reads D from step 181 on.
    online.advanceFrame();
    EXPECT_EQ(online.timer, RoundTime * 60);
    EXPECT_EQ(online.players[0].state.move, 2);
}

TEST(GameRounds, SlowMotionStepsThePlayersOnEverySecondStep) {
    Game game = closeRange(2);
    game.players[1].state.health = 5;
    ASSERT_GT(stepUntilRoundEnds(game, {A}), 0);
    // A knock-out starts 120 steps of slow motion.
    ASSERT_EQ(game.slowMotion, 120);
    std::vector<int> stepped;
    for (int n = 1; n <= 121; ++n) {
        // A marker word shows whether the player's step took this input in.
        // High bits only: no button or direction of the step.
        Player::Input marker = static_cast<Player::Input>(n) << 16;
        game.players[0].input = marker;
        game.players[1].input = marker;
        int timer = game.timer;
        game.advanceFrame();
        // The match timer drops by one on every step, even while the players skip theirs.
        EXPECT_EQ(game.timer, timer - 1);
        bool p0 = game.players[0].state.inputHistory[0] == marker;
        bool p1 = game.players[1].state.inputHistory[0] == marker;
        EXPECT_EQ(p0, p1) << "step " << n;
        if (p0) stepped.push_back(n);
    }
    // The players step on the even steps 2, 4, …, 120 (k = 0 gives 2, k = 59 gives 120), then on
    // step 121 once slow motion is over.
    ASSERT_EQ(stepped.size(), 61u);  // 60 of the 120, and the first step after them
    for (std::size_t k = 0; k < 60; ++k) EXPECT_EQ(stepped[k], static_cast<int>(2 * k + 2));
    EXPECT_EQ(stepped[60], 121);
}

TEST(GameRounds, KnockedOutPlayerIsThrownBack) {
    struct Case {
        const char* name;
        Vector2 force;
        bool thrown;
    };
    // The threshold is a horizontal speed of 2. A force of {1, 0} leaves the felled player slower
    // and is replaced; {5, 1} is fast enough to keep.
    const Case cases[] = {{"slow is thrown at 2", {1, 0}, true}, {"fast keeps its speed", {5, 1}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attack hit;
        hit.motion = "A";
        hit.force = c.force;
        const Player::Config fighter = makeFighter(std::string("throw") + c.name, {hit});
        Game game;
        setUpMatch(game, 2, 3, RoundTime, {fighter});
        game.timer = RoundTime * 60;
        game.players[0].state.position = {-20, 0};
        game.players[1].state.position = {20, 0};
        game.players[1].state.health = 5;
        bool done = false;
        for (int n = 1; n <= 60 && !done; ++n) {
            Player::Input in = n == 1 ? Player::Input(A) : Player::Input(0);
            game.players[0].input = in;
            game.players[1].input = 0;
            // What the players' own steps give, without the match's rule.
            std::vector<Player> alone(game.players, game.players + 2);
            std::vector<Player> snapshot = alone;
            for (Player& p : alone) p.advanceFrame(snapshot);
            game.advanceFrame();
            if (game.players[1].state.health > 0) continue;
            done = true;
            Vector2 v = alone[1].state.velocity;
            ASSERT_EQ(std::fabs(v.x) < 2, c.thrown);
            // A slow fall is thrown at -2 × facing, i.e. backwards from where the player faces.
            // Either way it gets 3 more upward speed, and the attacker's velocity is left as its
            // own step gave it.
            float expectX = c.thrown ? -2.0f * static_cast<float>(alone[1].state.facing) : v.x;
            EXPECT_EQ(game.players[1].state.velocity.x, expectX);
            EXPECT_EQ(game.players[1].state.velocity.y, v.y + 3);
            EXPECT_EQ(game.players[0].state.velocity.x, alone[0].state.velocity.x);
        }
        EXPECT_TRUE(done);
    }
}

namespace {

// A game just won 3 : 2, with the timer at -241 as on the 241st pause step and both musics marked
// started. The rematch vote runs from here.
Game atGameOver(bool withComputer) {
    static const Player::Config fighter = makeFighter("vote", standardAttacks());
    Game game;
    setUpMatch(game, 2, 3, RoundTime, {fighter});
    if (withComputer) game.players[1].aiLevel = 5;
    game.wins[0] = 3;
    game.wins[1] = 2;
    game.round = 5;
    game.roundEnd = 1;
    game.timer = -241;
    game.gameOver = true;
    game.musicStarted = true;
    game.finalMusicStarted = true;
    return game;
}

}  // namespace

TEST(GameRounds, RematchVote) {
    struct Case {
        const char* name;
        std::vector<std::vector<Player::Input>> steps;
        bool finished, restarted;
        int vote0, vote1;
    };
    // B accepts (1) and D refuses (-1); B and D pressed together count as a refusal. A later press
    // replaces the earlier vote. One refusal finishes the match, and two accepts restart it with
    // the votes back at 0.
    const Case cases[] = {
        {"both accept", {{B, B}}, false, true, 0, 0},
        {"accepts one by one", {{B, 0}, {0, 0}, {0, B}}, false, true, 0, 0},
        {"one refuses", {{B, D}}, true, false, 1, -1},
        {"B and D together refuse", {{B | D, B}}, true, false, -1, 1},
        {"a later press changes the vote", {{B, 0}, {D, 0}}, true, false, -1, 0},
        {"one vote is not enough", {{B, 0}, {0, 0}, {0, 0}}, false, false, 1, 0},
        {"other buttons do not vote", {{A | C | Taunt | Right, Up}}, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game = atGameOver(false);
        for (const auto& inputs : c.steps) step(game, inputs);
        EXPECT_EQ(game.finished, c.finished);
        EXPECT_EQ(game.done(), c.finished);
        // After every step the input words are zero again, so a press votes only on the step that
        // carries it.
        EXPECT_EQ(game.players[0].input, 0u);
        EXPECT_EQ(game.players[1].input, 0u);
        if (c.restarted) {
            EXPECT_FALSE(game.gameOver);
            EXPECT_EQ(game.round, 1);
            EXPECT_EQ(game.wins[0], 0);
            EXPECT_EQ(game.wins[1], 0);
            EXPECT_EQ(game.roundEnd, 0);
            EXPECT_EQ(game.timer, (RoundTime + 3) * 60);
            EXPECT_FALSE(game.finalMusicStarted);
            EXPECT_TRUE(game.musicStarted);  // round 1 started its music again
            EXPECT_EQ(game.players[1].state.position.x, 75);
        } else {
            EXPECT_TRUE(game.gameOver);
            EXPECT_EQ(game.round, 5);
            EXPECT_EQ(game.wins[0], 3);
            // While the vote runs, the timer keeps falling by one per step.
            EXPECT_EQ(game.timer, -241 - static_cast<int>(c.steps.size()));
        }
        EXPECT_EQ(game.rematch[0], c.vote0);
        EXPECT_EQ(game.rematch[1], c.vote1);
        // Once finished, nothing moves any more.
        if (c.finished) {
            // A copy before one more step. Equal save-state bytes after it show that even two
            // accepts change nothing once the match is finished.
            Game before = game;
            step(game, {B, B});
            EXPECT_EQ(bytes(game.saveState()), bytes(before.saveState()));
        }
    }
}

// readInput leaves the computer player's word at 0, so it never votes. Player 0's accept stays 1
// without a restart, and only its refusal ends the match.
TEST(GameRounds, MatchWithTheComputerCannotRematch) {
    Game game = atGameOver(true);
    for (int n = 0; n < 20; ++n) {
        game.readInput();
        EXPECT_EQ(game.players[1].input, 0u);
        game.players[0].input = B;
        game.advanceFrame();
    }
    EXPECT_TRUE(game.gameOver);
    EXPECT_FALSE(game.finished);
    EXPECT_EQ(game.rematch[0], 1);
    EXPECT_EQ(game.rematch[1], 0);
    game.readInput();
    game.players[0].input = D;
    game.advanceFrame();
    EXPECT_TRUE(game.done());
}

TEST(GameRounds, InitRefusesOtherPlayerCounts) {
    // Only 2 and 4 are valid counts. init leaves the game as constructed, and run refuses without
    // opening the window.
    for (int count : {-1, 0, 1, 3, 5, 8}) {
        SCOPED_TRACE(count);
        Game game;
        EXPECT_FALSE(game.init(count, 3, 99));
        EXPECT_EQ(game.playerCount, 0);
        EXPECT_EQ(game.round, 0);
        EXPECT_EQ(game.timer, 0);
        EXPECT_FALSE(game.players[0].cache.enabled);
        // A negative count gives an empty config list rather than a negative size.
        std::vector<Player::Config> configs(static_cast<std::size_t>(count < 0 ? 0 : count));
        EXPECT_FALSE(LocalGame::run(configs));
        EXPECT_FALSE(g::video.isOpen());
    }
}

TEST(GameRounds, InitStartsRoundOneWithTeams) {
    Game game;
    ASSERT_TRUE(game.init(4, 3, 99));
    EXPECT_EQ(game.round, 1);
    // The intro's three seconds on top of the round time: (99 + 3) * 60 = 6120.
    EXPECT_EQ(game.timer, 102 * 60);
    EXPECT_TRUE(game.musicStarted);
    EXPECT_FALSE(game.finalMusicStarted);
    const int team[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(game.players[i].team, team[i]);
        EXPECT_TRUE(game.players[i].cache.enabled);
    }
    // Re-initialising for two players disables the caches of players 2 and 3, which the
    // four-player init had enabled.
    ASSERT_TRUE(game.init(2, 3, 99));
    EXPECT_EQ(game.players[1].team, 1);
    EXPECT_FALSE(game.players[2].cache.enabled);
    EXPECT_FALSE(game.players[3].cache.enabled);
}

// The match-point music starts on the first match-point round of a game and
// not again when the next round is a match point too: the music channel is
// emptied before each round start, so only a track started by it is there.
TEST(GameRounds, MatchPointMusicStartsOnce) {
    PlayerKit::SoundOn soundOn;
    installRoundSounds();
    sf::Sound& channel = g::audio.sounds[AudioManager::MusicChannel];
    Game game;
    game.init(2, 3, 99);
    EXPECT_TRUE(isOneOf(RoundMusic, musicTrack())) << musicTrack();

    // Two wins out of 3 puts team 0 at match point, so this round start switches to the
    // match-point music.
    game.wins[0] = 2;
    channel.resetBuffer();
    game.resetRound();
    EXPECT_TRUE(game.finalMusicStarted);
    EXPECT_TRUE(isOneOf(MatchPointMusic, musicTrack())) << musicTrack();

    // Now both teams are at match point. finalMusicStarted is already set, so the emptied channel
    // stays empty.
    game.wins[1] = 2;
    channel.resetBuffer();
    game.resetRound();
    EXPECT_TRUE(game.finalMusicStarted);
    EXPECT_EQ(channel.getBuffer(), nullptr) << "started again: " << musicTrack();
    // init gives round 1, and each resetRound adds one.
    EXPECT_EQ(game.round, 3);
}

// What a round start plays: the announcer's "round_" and the round number,
// or "round_final" only when both teams are one win from the match; the
// match's music, and once a team is at match point the match-point music.
TEST(GameRounds, RoundStartPlaysItsCallAndItsMusic) {
    PlayerKit::SoundOn soundOn;
    installRoundSounds();
    const std::vector<std::string>& calls = RoundCalls;
    const auto playing = [](const std::string& name) {
        return PlayerKit::channelsWith(g::save.sounds[name]) > 0;
    };
    const auto silence = [] {
        for (sf::Sound& channel : g::audio.sounds) channel.resetBuffer();
    };

    silence();
    Game game;
    game.init(2, 3, 99);
    for (const std::string& call : calls) EXPECT_EQ(playing(call), call == "round_1") << call;
    EXPECT_TRUE(isOneOf(RoundMusic, musicTrack())) << musicTrack();

    struct Case {
        int wins0, wins1;
        const char* call;
    };
    const Case cases[] = {{1, 0, "round_2"}, {2, 1, "round_4"}, {1, 2, "round_4"}, {2, 2, "round_5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wins0) + ":" + std::to_string(c.wins1));
        game.init(2, 3, 99);
        game.wins[0] = c.wins0;
        game.wins[1] = c.wins1;
        // round is set to the sum of the wins, so resetRound announces the next one: 1 : 0 gives
        // round_2 and 2 : 1 gives round_4.
        game.round = c.wins0 + c.wins1;
        silence();
        game.resetRound();
        const bool matchPoint = c.wins0 == 2 || c.wins1 == 2;
        // At 2 : 2, round_final replaces the case's round_5.
        const std::string expected = c.wins0 == 2 && c.wins1 == 2 ? "round_final" : c.call;
        for (const std::string& call : calls) EXPECT_EQ(playing(call), call == expected) << call;
        // The match's music was started by the first round: only match point starts a track.
        const std::vector<std::string>& tracks = matchPoint ? MatchPointMusic : std::vector<std::string>{""};
        EXPECT_TRUE(isOneOf(tracks, musicTrack())) << musicTrack();
    }
}

TEST(GameRounds, CameraWithoutWindowStaysFinite) {
    // Depends on no earlier test leaving the window open.
    ASSERT_FALSE(g::video.isOpen());
    static const Player::Config fighter = makeFighter("camera", standardAttacks());
    Game game;
    setUpMatch(game, 2, 3, RoundTime, {fighter});
    const Rectangle& cam = g::video.camera;
    // The view is 256 × 144 with its top-left at (-128, 144), so (0, 72) is its centre.
    EXPECT_EQ(cam.w, 256);
    EXPECT_EQ(cam.h, 144);
    EXPECT_EQ(cam.x, -128);
    EXPECT_EQ(cam.y, 144);
    // 300 steps of both players walking apart, with no window to size the view from.
    for (int n = 0; n < 300; ++n) step(game, {Right, Left});
    EXPECT_TRUE(std::isfinite(cam.x) && std::isfinite(cam.y));
    EXPECT_EQ(cam.w, 256);
    EXPECT_EQ(cam.h, 144);
}

TEST(GameRounds, CameraEasesTowardTheMiddleAndStaysOnStage) {
    static const Player::Config fighter = makeFighter("camera2", standardAttacks());
    Game game;
    setUpMatch(game, 2, 3, RoundTime, {fighter});
    Rectangle& cam = g::video.camera;

    // Nobody tagged in: the centre is (0, 0).
    for (int i = 0; i < 2; ++i) game.players[i].state.tagOrder = -1;
    // One call moves y 10% of the way to its target: 144 + (72 - 144) × 0.1 = 136.8. x is already
    // at its target of -128.
    setCamera(game.players, 2);
    EXPECT_FLOAT_EQ(cam.x, -128);
    EXPECT_FLOAT_EQ(cam.y, 144 + (72 - 144) * 0.1f);

    // Far up in the right corner the upper bounds hold the view on the stage.
    for (int i = 0; i < 2; ++i) {
        game.players[i].state.tagOrder = 0;
        game.players[i].state.position = {368, 300};
    }
    // 200 calls give the easing time to settle against the clamp. The right edge stops at 384, so
    // x = 128, and the top stops at 224.
    for (int n = 0; n < 200; ++n) setCamera(game.players, 2);
    EXPECT_EQ(cam.x, 384 - 256);
    EXPECT_EQ(cam.y, 224);
    // Down in the left corner the lower bounds hold it.
    for (int i = 0; i < 2; ++i) game.players[i].state.position = {-368, -500};
    for (int n = 0; n < 200; ++n) setCamera(game.players, 2);
    // The left edge stops at -384. The bottom edge stops at -32, which with h = 144 puts the top
    // at 112.
    EXPECT_EQ(cam.x, -384);
    EXPECT_EQ(cam.y, cam.h - 32);
    // The real players' memos are left alone by the camera.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(game.players[i].cache.frameKey, (std::pair<int, int>{-1, -1}));
}
