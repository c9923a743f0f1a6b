// The computer player: its score, when it decides nothing, and what it
// chooses by looking 20 steps ahead.
#include "support/player_kit.h"

#include "engine/audio.h"
#include "engine/save.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace PlayerKit;

namespace {

struct ScoreCase {
    const char* name;
    int level;
    int counter;
    int health, targetHealth;
    float distance;
    int expected;
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class LookAheadScore : public ::testing::TestWithParam<ScoreCase> {};

// Player 0 stands at x 0 facing +1 and player 1 stands at the case's distance facing -1. The
// level, counter and health go on player 1, the scorer, and targetHealth goes on player 0.
TEST_P(LookAheadScore, WeighsHealthDamageAndDistanceByLevelAndPhase) {
    const ScoreCase& c = GetParam();
    Player::Config config = fighter("score");
    std::vector<Player> list{player(config, 0, 0, 0, 1), player(config, 1, 1, c.distance, -1)};
    list[1].aiLevel = c.level;
    list[1].state.counter = c.counter;
    list[1].state.health = c.health;
    list[0].state.health = c.targetHealth;
    EXPECT_EQ(Player::lookAheadScore(list, 1), c.expected);
}

// The worked cases fit a weight of 0.75 shared between damage dealt and own health while
// aggressive: 0.375/0.375 at level 5, 0.6 damage and 0.15 health at level 2, and nothing for
// damage at level 10. Defensive gives all 0.75 to health. Distance adds (256 - |x|) / 256 x 25. At
// level 5 the counter is aggressive for 0 to 249, defensive for 250 to 499, and repeats from 500.
// "Negative" shows truncation toward zero: -170.3 becomes -170.
INSTANTIATE_TEST_SUITE_P(
    Cases, LookAheadScore,
    ::testing::Values(
        // 0 x 0.375 + 100 x 0.375 + 25 = 62.5, truncated.
        ScoreCase{"SameXAggressive", 5, 0, 100, 100, 0, 62},
        ScoreCase{"SameXDefensive", 5, 250, 100, 100, 0, 100},
        ScoreCase{"LastAggressiveStep", 5, 249, 100, 100, 0, 62},
        ScoreCase{"PhaseWraps", 5, 500, 100, 100, 0, 62},
        ScoreCase{"LastDefensiveStep", 5, 999, 100, 100, 0, 100},
        // (256 - 300) / 256 x 25 = -4.3 for the distance.
        ScoreCase{"FarDefensive", 5, 250, 100, 100, 300, 70},
        ScoreCase{"FarAggressive", 5, 0, 100, 100, 300, 33},
        ScoreCase{"FarLeft", 5, 250, 100, 100, -300, 70},
        // 30 x 0.6 + 90 x 0.15 + 156 / 256 x 25 = 18 + 13.5 + 15.23.
        ScoreCase{"DamageCounts", 2, 99, 90, 70, 100, 46},
        ScoreCase{"DamageIgnoredWhenDefensive", 2, 100, 90, 70, 100, 82},
        ScoreCase{"LevelTenNeverValuesDamage", 10, 0, 100, 0, 0, 100},
        ScoreCase{"Negative", 1, 50, 0, 100, 2000, -170}),
    [](const ::testing::TestParamInfo<ScoreCase>& info) { return std::string(info.param.name); });

// With player 0's tagOrder at -1 there is no target, so the score is a flat 100 even though health
// 10 would otherwise pull it down.
TEST(LookAheadScore, NoTargetScoresOneHundred) {
    Player::Config config = fighter("notarget");
    std::vector<Player> list{player(config, 0, 0, 0, 1), player(config, 1, 1, 0, -1)};
    list[1].aiLevel = 5;
    list[1].state.health = 10;
    list[0].state.tagOrder = -1;
    EXPECT_EQ(Player::lookAheadScore(list, 1), 100);
}

// The choice of player id from a snapshot of the players, as the match's
// input worker makes it.
int decide(std::vector<Player>& players, int id) {
    // Sound is switched on for the whole decision. The check after readInput expects it still on,
    // so the look-ahead must leave sound as it found it.
    SoundOn soundOn;
    // Each player is copied and memo-prepared before the decision, so readInput reads a frozen
    // copy, not the players it writes the request into.
    std::vector<Player> snapshot = players;
    for (Player& p : snapshot) p.prepareMemo();
    EXPECT_EQ(players[id].readInput(snapshot), 0u);
    EXPECT_TRUE(AudioManager::isEnabled());
    return players[id].state.request;
}

// A computer player (id 1) 30 units from a standing person (id 0).
struct Bout {
    std::vector<Player> players;
    // Attacks take slots 17, 18, … in list order, so a test names its nth attack by slot 16 + n.
    explicit Bout(const std::vector<Attack>& attacks, float distance = 30, int level = 1) {
        Player::Config config = fighter("bout");
        int slot = 17;
        for (const Attack& at : attacks) addAttack(config, "bout", slot++, at);
        players = {player(config, 0, 0, 0, 1), player(config, 1, 1, distance, -1)};
        players[1].aiLevel = level;
    }
    Player& computer() { return players[1]; }
    int decide() { return ::decide(players, 1); }
};

// Force is zeroed so that a hit pushes no one and reach and damage alone decide the outcome.
Attack reaching(float reach, int damage = 8) {
    Attack at;
    at.reach = reach;
    at.damage = damage;
    at.force = {0, 0};
    return at;
}

// At distance 30 the reach-5 attack in slot 17 misses and the reach-30 attack in slot 18 wins. One
// step then starts move 18 and clears the request back to -1.
TEST(ComputerPlayer, ChoosesAnAttackThatReaches) {
    Bout bout({reaching(5), reaching(30)});
    EXPECT_EQ(bout.decide(), 18);
    // The step carries the request out on the next cancel frame.
    stepAll(bout.players);
    EXPECT_EQ(bout.computer().state.move, 18);
    EXPECT_EQ(bout.computer().state.request, -1);
}

// Every candidate is simulated 20 steps ahead, hits and blocks included:
// none of that may be heard. Only the steps the match really takes sound.
TEST(ComputerPlayer, TheLookAheadIsSilent) {
    // The three sounds are installed so that any playback during the look-ahead would show up as
    // an occupied channel.
    const sf::SoundBuffer* sounds[] = {installSound("hit_light"), installSound("hit_hard"), installSound("block")};
    Bout bout({reaching(30)});
    ASSERT_EQ(bout.decide(), 17);  // a candidate that strikes within the look-ahead
    for (const sf::SoundBuffer* sound : sounds) EXPECT_EQ(channelsWith(sound), 0);

    SoundOn soundOn;
    const int health = bout.players[0].state.health;
    // This steps the real match for at most 20 steps and stops at the first drop in player 0's
    // health.
    for (int step = 0; step < 20 && bout.players[0].state.health == health; ++step) stepAll(bout.players);
    ASSERT_LT(bout.players[0].state.health, health);
    EXPECT_EQ(channelsWith(sounds[0]), 1);  // the real hit is heard
}

// A reach of 5 cannot touch a target 30 away, so slot 17 loses to some other candidate.
TEST(ComputerPlayer, AShortAttackIsNotWorthIt) {
    Bout bout({reaching(5)});
    EXPECT_NE(bout.decide(), 17);
}

// Slots 17 and 19 are identical and score alike. Only a strictly greater score replaces the best,
// so the earlier slot 17 stays.
TEST(ComputerPlayer, EqualBestScoresKeepTheFirstCandidate) {
    Bout bout({reaching(30), reaching(5), reaching(30)});
    EXPECT_EQ(bout.decide(), 17);
}

TEST(ComputerPlayer, AMoveMayFollowByTheCurrentMoveName) {
    // No follow-up flags: slot 17 names another move, slot 18 the current
    // one (Stand, "bout_1"). Were 17 a candidate, it would win the tie.
    Bout bout({reaching(30), reaching(30)});
    // Every category flag is cleared so that customFrom alone decides which slots may follow the
    // current move.
    for (int slot : {17, 18}) {
        Animation* a = g::save.getAnimation(bout.computer().config.moves[slot]);
        ASSERT_NE(a, nullptr);
        for (bool& flag : a->from) flag = false;
        a->customFrom = slot == 17 ? "bout_2" : "bout_1";
    }
    EXPECT_EQ(bout.decide(), 18);
}

TEST(ComputerPlayer, NothingBetterMeansNoRequest) {
    // Only Stand may follow Stand: both candidates score alike and "no
    // request", listed first, stays.
    Player::Config config;
    // The only move is Stand, allowed to follow its own category. The preset request of 1 shows
    // that the decision overwrites it with -1.
    Animation stand = animation("alone_1", 1, {body(10, {}, true)});
    stand.from[1] = true;
    install(stand);
    config.moves[1] = stand.name;
    std::vector<Player> players{player(config, 0, 0, 0, 1), player(config, 1, 1, 200, -1)};
    players[1].aiLevel = 4;
    players[1].state.request = 1;
    EXPECT_EQ(decide(players, 1), -1);
}

// Each field feeds one early exit of the decision. Stun above 0, health at 0, any nonzero freeze
// (positive or negative) or a target whose tagOrder is -1 all skip the look-ahead.
struct NoDecisionCase {
    const char* name;
    int stun, health, freeze, targetTagOrder;
};

void PrintTo(const NoDecisionCase& c, std::ostream* os) { *os << c.name; }

class NoDecision : public ::testing::TestWithParam<NoDecisionCase> {};

TEST_P(NoDecision, RequestsNothingAndRestoresSound) {
    const NoDecisionCase& c = GetParam();
    Bout bout({reaching(30)});
    Player& cpu = bout.computer();
    cpu.state.stun = c.stun;
    cpu.state.health = c.health;
    cpu.state.freeze = c.freeze;
    // Request 18 is preset so that the -1 result proves the decision cleared it rather than left
    // it.
    cpu.state.request = 18;
    bout.players[0].state.tagOrder = c.targetTagOrder;
    EXPECT_EQ(bout.decide(), -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDecision,
                         ::testing::Values(NoDecisionCase{"HitStun", 1, 100, 0, 0},
                                           NoDecisionCase{"KnockedOut", 0, 0, 0, 0},
                                           NoDecisionCase{"HitStop", 0, 100, 3, 0},
                                           NoDecisionCase{"StruckInHitStop", 0, 100, -2, 0},
                                           NoDecisionCase{"NoTarget", 0, 100, 0, -1}),
                         [](const ::testing::TestParamInfo<NoDecisionCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ComputerPlayer, APersonReadsItsControllerWithoutTouchingSound) {
    Bout bout({reaching(30)});
    Player& person = bout.players[0];
    // With a controller set, the player counts as a person despite aiLevel 5. Its request stays at
    // 4, and the disabled sound is not switched back on.
    person.aiLevel = 5;
    person.controller = 3;  // no device behind it
    person.state.request = 4;
    SoundOn soundOn;
    AudioManager::disable();
    std::vector<Player> snapshot = bout.players;
    EXPECT_EQ(person.readInput(snapshot), 0u);
    EXPECT_FALSE(AudioManager::isEnabled());
    AudioManager::enable();
    EXPECT_EQ(person.state.request, 4);
    // Level 0 without a controller is no computer player either.
    person.controller = -1;
    person.aiLevel = 0;
    EXPECT_EQ(person.readInput(snapshot), 0u);
    EXPECT_EQ(person.state.request, 4);
}

// The rule of the look-ahead written out serially, as a reference.
int serialChoice(const std::vector<Player>& players, int id) {
    std::vector<Player> list = players;
    Player& me = list[id];
    // These are the same four early exits the NoDecision cases cover.
    if (me.state.stun > 0 || me.state.health <= 0 || me.state.freeze != 0 || me.getTarget(list) < 0) return -1;
    // "No request" (-1) is listed first, so it wins any tie with a real move.
    std::vector<int> candidates{-1};
    const std::vector<Animation*>& animations = me.getAnimations();
    const Animation* current = animations[me.state.move];
    for (int j = 0; j < 42; ++j) {
        const Animation* a = animations[j];
        // A slot is a candidate if its animation may follow the current move's category, or if its
        // customFrom names the current move.
        if (a && ((current && a->from[current->category]) || a->customFrom == me.config.moves[me.state.move]))
            candidates.push_back(j);
    }
    // best starts at -100000, below any score the cases reach, such as -170, so the first
    // candidate is always taken.
    int best = -100000, chosen = -1;
    for (int k : candidates) {
        // Each candidate runs on its own copy, so one simulation cannot leak into the next.
        std::vector<Player> copy = list;
        copy[id].state.request = k;
        for (int s = 0; s < 20; ++s) stepAll(copy);
        const int score = Player::lookAheadScore(copy, id);
        if (score > best) {
            best = score;
            chosen = k;
        }
    }
    return chosen;
}

TEST(ComputerPlayer, ThreadedLookAheadMatchesTheSerialRule) {
    Player::Config config = fighter("serial", 20);
    Attack jab = reaching(30, 9);
    jab.motion = "A";
    jab.force = {1.5f, 0};
    addAttack(config, "serial", 17, jab);
    Attack sweep = reaching(40, 12);
    sweep.knockdown = true;
    sweep.force = {2, 3};
    sweep.startup = 5;
    addAttack(config, "serial", 18, sweep);
    Attack lunge = reaching(25, 14);
    lunge.impulse = {4, 0};
    lunge.followsNormals = true;
    addAttack(config, "serial", 19, lunge);
    std::vector<Player> players{player(config, 0, 0, -60, 1), player(config, 1, 1, 60, -1)};
    players[0].aiLevel = 3;
    players[1].aiLevel = 7;
    for (int step = 0; step < 16; ++step) {
        // Both players decide from the same snapshot, so player 0's fresh request cannot change
        // what player 1 sees that step. This matches what the serial rule assumes.
        std::vector<Player> snapshot = players;
        for (Player& p : snapshot) p.prepareMemo();
        for (int id = 0; id < 2; ++id) {
            const int expected = serialChoice(snapshot, id);
            players[id].readInput(snapshot);
            ASSERT_EQ(players[id].state.request, expected) << "step " << step << " player " << id;
        }
        stepAll(players);
    }
}

}  // namespace
