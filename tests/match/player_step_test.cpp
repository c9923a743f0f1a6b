// The player step: hit-stop, hits and blocks, motion and spacing, the
// fixed-move state machine, knock-outs and tagging.
#include "support/player_kit.h"

#include "engine/audio.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

using namespace PlayerKit;

namespace {

// An attacker at x 0 facing right on the first active step of slot 17, and a
// defender standing 35 away facing it: the hit box (10..10+reach) touches the
// defender's hurt box (23..47).
struct Duel {
    // attacker() and defender() return references into this vector, so they stay valid only while
    // the vector is not reassigned or resized; the constructor fills it before any test takes
    // them.
    std::vector<Player> players;
    Player& attacker() { return players[0]; }
    Player& defender() { return players[1]; }

    // Both fighters share one config with the attack placed in slot 17. The attacker is set into
    // that move at frameInMove equal to attack.startup, and the defaults keep the two 35 apart.
    explicit Duel(const Attack& attack, float defenderX = 35, float attackerX = 0) {
        Player::Config config = fighter("duel");
        addAttack(config, "duel", 17, attack);
        players = {player(config, 0, 0, attackerX, 1), player(config, 1, 1, defenderX, -1)};
        attacker().state.move = 17;
        attacker().state.frameInMove = attack.startup;
    }
};

// One step lands the hit, and damage 12 takes health from 100 to 88. The hit-stop that follows
// lasts as many steps as the damage.
TEST(PlayerStep, HitStopFreezesEveryoneForTheDamage) {
    Attack at;
    at.damage = 12;
    at.hitStun = 20;
    Duel duel(at);
    stepAll(duel.players);
    Player& d = duel.defender();
    Player& a = duel.attacker();
    EXPECT_EQ(d.state.health, 88);
    // On a hit the request equals the damage (12 here). The Blocking cases show that on a block it
    // equals blockStun instead: 9 against 8.
    EXPECT_EQ(d.state.hitStopReq, 12);
    EXPECT_EQ(d.state.move, 10);  // StandCombo
    EXPECT_EQ(d.state.stun, 20);
    const int counterA = a.state.counter, counterD = d.state.counter;
    const int frameA = a.state.frameInMove;

    // The next step everybody freezes; 12 steps count, that one included.
    for (int step = 1; step <= 12; ++step) {
        // A new input word is written on every frozen step, so the test can check that the history
        // still records it at index 0 while the counters and frameInMove stay put.
        a.input = step;  // the history still ages
        stepAll(duel.players);
        // The attacker's freeze is positive and the defender's negative, and both shrink by one
        // each step: step 1 gives 12 and -12, step 12 gives 1 and -1.
        EXPECT_EQ(a.state.freeze, 13 - step) << step;
        EXPECT_EQ(d.state.freeze, -(13 - step)) << step;
        EXPECT_EQ(a.state.counter, counterA);
        EXPECT_EQ(d.state.counter, counterD);
        EXPECT_EQ(a.state.frameInMove, frameA);
        EXPECT_EQ(d.state.hitStopReq, 0);
        EXPECT_EQ(a.state.inputHistory[0], static_cast<Player::Input>(step));
        // A frozen step keeps the input word and the request.
        EXPECT_EQ(a.input, static_cast<Player::Input>(step));
    }
    // The thirteenth step is the first to run again: freeze reaches 0 and each counter moves on by
    // exactly one.
    stepAll(duel.players);
    EXPECT_EQ(a.state.freeze, 0);
    EXPECT_EQ(a.state.counter, counterA + 1);
    EXPECT_EQ(d.state.counter, counterD + 1);
    // The key frame that struck does not strike again.
    EXPECT_EQ(d.state.health, 88);
}

// The move, input and request fields are written into the defender before the single step, and y
// is its height. blocked and moveAfter are the expected outcome. forceY is the attack's vertical
// force; the "Flat" cases set it to 0 so a hit leaves the defender on the ground.
struct BlockCase {
    const char* name;
    int move;
    Player::Input input;
    int request;
    float y;
    bool blocked;
    int moveAfter;
    float forceY = 2;
};

// Lets gtest name the case in failure output instead of dumping its bytes.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class Blocking : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Blocking, BlockSetsTheForceAHitAddsIt) {
    const BlockCase& c = GetParam();
    Attack at;
    at.damage = 9;
    at.hitStun = 14;
    at.blockStun = 8;
    at.force = {3, c.forceY};
    Duel duel(at);
    Player& d = duel.defender();
    d.state.move = c.move;
    d.input = c.input;
    d.state.request = c.request;
    d.state.position.y = c.y;
    // A horizontal speed of -5 (and 1.5 upwards in the air) shows whether the force replaced the
    // speed, as on a block, or was added to it, as on a hit.
    d.state.velocity = {-5, c.y > 0 ? 1.5f : 0.f};
    stepAll(duel.players);
    EXPECT_EQ(d.state.move, c.moveAfter);
    if (c.blocked) {
        EXPECT_EQ(d.state.health, 100);
        EXPECT_EQ(d.state.stun, 8);
        EXPECT_EQ(d.state.hitStopReq, 8);
    } else {
        EXPECT_EQ(d.state.health, 91);
        EXPECT_EQ(d.state.hitStopReq, 9);
        // Hit-stun only for a hit that keeps the defender on the ground.
        EXPECT_EQ(d.state.stun, c.moveAfter == 9 || c.moveAfter == 10 ? 14 : 0);
    }
    if (c.y > 0) {
        // In the air nothing else touches the speed: set (3) or added (-5 + 3),
        // and the vertical force only on a hit; then gravity.
        EXPECT_FLOAT_EQ(d.state.velocity.x, c.blocked ? 3.f : -2.f);
        // Traced: a block keeps the 1.5 and gravity takes 0.25, giving 1.25. A hit adds the force
        // of 2 to reach 3.5, then 3.25 after gravity.
        EXPECT_FLOAT_EQ(d.state.velocity.y, c.blocked ? 1.25f : 3.25f);
    } else if (c.blocked) {
        // Set to 3 whatever it was, then one step of ground friction.
        EXPECT_FLOAT_EQ(d.state.velocity.x, 2.75f);
    }
}

// The lambda turns each case's name into its test name. Holding back alone gives 7 and back plus
// Down gives 8, and a block request of 7 or 8 works without input. Move 4 cannot block even with
// the request.
INSTANTIATE_TEST_SUITE_P(
    Cases, Blocking,
    ::testing::Values(
        // The defender faces -x, so holding Right is holding back.
        BlockCase{"StandHoldingBack", 1, Right, -1, 0, true, 7},
        BlockCase{"WalkForwardsHoldingBack", 2, Right, -1, 0, true, 7},
        BlockCase{"WalkForwardsComputerRequest", 2, 0, 7, 0, true, 7},
        BlockCase{"CrouchHoldingDownBack", 0, Right | Down, -1, 0, true, 8},
        BlockCase{"CrouchComputerRequest", 0, 0, 8, 0, true, 8},
        BlockCase{"StandBlockInTheAir", 1, Right, -1, 30, true, 7},
        // A hit with an upward force lifts the defender off the ground.
        BlockCase{"StandNotHoldingBack", 1, Left, -1, 0, false, 11},
        BlockCase{"CrouchLifted", 0, 0, -1, 0, false, 11},
        BlockCase{"StandFlat", 1, Left, -1, 0, false, 10, 0},
        BlockCase{"WalkBackwardsFlat", 3, 0, -1, 0, false, 10, 0},
        BlockCase{"CrouchFlat", 0, 0, -1, 0, false, 9, 0},
        BlockCase{"CrouchBlockFlat", 8, 0, -1, 0, false, 9, 0},
        BlockCase{"StandComboFlat", 10, Right, -1, 0, false, 10, 0},
        BlockCase{"HitInTheAir", 1, 0, -1, 30, false, 11},
        BlockCase{"JumpCannotBlock", 4, Right, 7, 30, false, 11}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// A force of 1 moves the defender to y 1 in the same step, and gravity leaves its speed at 1 -
// 0.25. Stun stays 0 despite hitStun 30, because a lifting hit gives 11 rather than a ground
// combo.
TEST(PlayerStep, GroundHitThatLiftsGivesJumpComboWithoutStun) {
    Attack at;
    at.force = {0, 1};
    at.hitStun = 30;
    Duel duel(at);
    stepAll(duel.players);
    Player& d = duel.defender();
    EXPECT_EQ(d.state.move, 11);
    EXPECT_EQ(d.state.stun, 0);
    EXPECT_FLOAT_EQ(d.state.position.y, 1);
    EXPECT_FLOAT_EQ(d.state.velocity.y, 0.75f);
}

// Stun starts at 3 and ends at 2, which is just one step's countdown: a knockdown hit does not
// apply its hitStun. The lift decides between move 12 and move 13.
TEST(PlayerStep, KnockdownHitLeavesStunAlone) {
    for (float lift : {2.f, 0.f}) {
        Attack at;
        at.knockdown = true;
        at.hitStun = 30;
        at.force = {0, lift};
        Duel duel(at);
        duel.defender().state.stun = 3;
        stepAll(duel.players);
        // Thrown up it stays down; on the ground it gets up at once.
        EXPECT_EQ(duel.defender().state.move, lift > 0 ? 12 : 13);
        EXPECT_EQ(duel.defender().state.stun, 2);
    }
}

// Damage 10 plays the light sound and 11 the hard one, so the threshold is strictly above 10. A
// default Attack leaves health at 92, so it deals 8.
TEST(PlayerStep, HardHitsSoundHarderThanTen) {
    SoundOn soundOn;
    sf::SoundBuffer* hard = installSound("hit_hard");
    sf::SoundBuffer* light = installSound("hit_light");
    sf::SoundBuffer* block = installSound("block");
    for (int damage : {10, 11}) {
        const int hardBefore = channelsWith(hard), lightBefore = channelsWith(light);
        Attack at;
        at.damage = damage;
        Duel duel(at);
        stepAll(duel.players);
        ASSERT_EQ(duel.defender().state.health, 100 - damage);
        EXPECT_EQ(channelsWith(hard) - hardBefore, damage > 10 ? 1 : 0) << damage;
        EXPECT_EQ(channelsWith(light) - lightBefore, damage > 10 ? 0 : 1) << damage;
    }
    Attack at;
    Duel duel(at);
    duel.defender().input = Right;
    const int before = channelsWith(block);
    stepAll(duel.players);
    EXPECT_EQ(duel.defender().state.move, 7);
    EXPECT_EQ(channelsWith(block) - before, 1);
    // With sound off nothing is asked for, and the step is the same.
    AudioManager::disable();
    Duel quiet(at);
    const int hardBefore = channelsWith(hard), lightBefore = channelsWith(light);
    stepAll(quiet.players);
    AudioManager::enable();
    EXPECT_EQ(quiet.defender().state.health, 92);
    EXPECT_EQ(channelsWith(hard) + channelsWith(light), hardBefore + lightBefore);
}

// The defender at 368 is at the stage edge (the clamp value other tests reach). The -3 push is
// therefore stored on it, and its own speed and position do not change.
TEST(PlayerStep, CornerPushGoesToTheAttackerOnce) {
    Attack at;
    at.force = {3, 0};
    at.damage = 5;
    Duel duel(at, 368, 333);
    Player& a = duel.attacker();
    Player& d = duel.defender();
    stepAll(duel.players);
    ASSERT_EQ(d.state.health, 95);
    EXPECT_FLOAT_EQ(d.state.push.x, -3);
    EXPECT_FLOAT_EQ(d.state.velocity.x, 0);  // cornered: the attacker takes it
    EXPECT_FLOAT_EQ(d.state.position.x, 368);
    // Frozen steps hand nothing over.
    for (int i = 0; i < 5; ++i) stepAll(duel.players);
    EXPECT_FLOAT_EQ(a.state.position.x, 333);
    EXPECT_FLOAT_EQ(d.state.push.x, -3);
    // The first step that runs: pushed back by 3, then ground friction.
    stepAll(duel.players);
    ASSERT_EQ(a.state.freeze, 0);
    // Traced: 333 - 3 = 330, then friction turns -3 into -2.75. The push is cleared so it is
    // handed over only once, and the next step moves on by the remaining speed to 327.25.
    EXPECT_FLOAT_EQ(a.state.position.x, 330);
    EXPECT_FLOAT_EQ(a.state.velocity.x, -2.75f);
    EXPECT_FLOAT_EQ(d.state.push.x, 0);
    stepAll(duel.players);
    EXPECT_FLOAT_EQ(a.state.position.x, 327.25f);
}

TEST(PlayerStep, PushApartStepsOneUnitAtATime) {
    Player::Config config = fighter("apart");
    std::vector<Player> snapshot{player(config, 0, 0, 10, 1), player(config, 1, 1, 10, -1)};
    Player p = snapshot[0];
    // Stepping a copy against an unchanged snapshot isolates one player's step from the other's.
    p.advanceFrame(snapshot);
    // From a tie at 10 the player ends 25 to the left. The next cases end 25 to the right of the
    // other, at 35 and then at 22.
    EXPECT_FLOAT_EQ(p.state.position.x, -15);
    // Left of the target it moves left; right of it, right.
    snapshot[0].state.position.x = 20;
    p = snapshot[0];
    p.advanceFrame(snapshot);
    EXPECT_FLOAT_EQ(p.state.position.x, 35);
    snapshot[0].state.position.x = -3;
    snapshot[1].state.position.x = -3;
    p = snapshot[0];
    p.advanceFrame(snapshot);
    // Equal positions at -3 resolve to the right, while equal positions at 10 resolved to the
    // left, so facing alone does not pick the side.
    EXPECT_FLOAT_EQ(p.state.position.x, 22);
    // Far out, where a float no longer moves by one, the loop still ends.
    snapshot[0].state.position.x = 1e9f;
    snapshot[1].state.position.x = 1e9f;
    p = snapshot[0];
    p.advanceFrame(snapshot);
    // After the separation loop the stage clamp still applies, bringing 1e9 down to 368.
    EXPECT_FLOAT_EQ(p.state.position.x, 368);
}

// x is this fighter's position, other is its target's, and expected is the x after one step.
struct ViewCase {
    float x, other, expected;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << "x " << c.x << " other " << c.other; }

class CameraWindow : public ::testing::TestWithParam<ViewCase> {};

TEST_P(CameraWindow, KeepsTheFighterNearTheCentreAndOnStage) {
    const ViewCase c = GetParam();
    Player::Config config = fighter("view");
    std::vector<Player> snapshot{player(config, 0, 0, c.x, 1), player(config, 1, 1, c.other, -1)};
    Player p = snapshot[0];
    p.advanceFrame(snapshot);
    EXPECT_FLOAT_EQ(p.state.position.x, c.expected);
}

// The window is 112 either side of the midpoint: 300 against 0 gives a centre of 150, so x is
// capped at 262. In the second case the cap of 462 is then clamped to the stage at 368. At 100 the
// fighter is already inside and stays.
INSTANTIATE_TEST_SUITE_P(Cases, CameraWindow,
                         ::testing::Values(ViewCase{300, 0, 262},     // centre 150
                                           ViewCase{400, 300, 368},   // centre 350, then the stage
                                           ViewCase{-300, 0, -262},   // centre -150
                                           ViewCase{-500, -420, -368},
                                           ViewCase{100, 0, 100}));

// Stun 10 holds the StandCombo, so only motion and friction act. Traced: the speed 0.6 becomes
// 0.35, 0.1 and then 0, while the position reaches 0.6, then 0.95 and 1.05.
TEST(PlayerStep, GroundFrictionAfterMotion) {
    Player p = player(fighter("friction"), 0, 0, 0, 1, false);
    p.state.move = 10;  // StandCombo
    p.state.stun = 10;
    p.state.velocity.x = 0.6f;
    const float expected[] = {0.35f, 0.1f, 0.f, 0.f};
    float x = 0;
    for (float v : expected) {
        const float before = p.state.velocity.x;
        p.advanceFrame();
        x += before;  // the position moves first, then friction
        EXPECT_FLOAT_EQ(p.state.velocity.x, v);
        EXPECT_FLOAT_EQ(p.state.position.x, x);
        EXPECT_EQ(p.state.move, 10);
    }
    // Negative speeds slow down too, without crossing 0.
    p.state.velocity.x = -0.2f;
    p.advanceFrame();
    EXPECT_FLOAT_EQ(p.state.velocity.x, 0);
}

// Traced: y rises from 1 to 1.5 and gravity then leaves 0.25. A speed of -3 from 1.5 would pass
// the ground, so y is clamped to 0 and both speeds are zeroed.
TEST(PlayerStep, GravityInTheAirAndLanding) {
    Player p = player(fighter("gravity"), 0, 0, 0, 1, false);
    p.state.move = 4;
    p.state.frameInMove = 5;
    p.state.position.y = 1;
    p.state.velocity = {2, 0.5f};
    p.advanceFrame();
    EXPECT_FLOAT_EQ(p.state.position.y, 1.5f);
    EXPECT_FLOAT_EQ(p.state.velocity.y, 0.25f);
    EXPECT_FLOAT_EQ(p.state.velocity.x, 2);
    p.state.velocity.y = -3;
    p.advanceFrame();
    EXPECT_FLOAT_EQ(p.state.position.y, 0);
    EXPECT_FLOAT_EQ(p.state.velocity.y, 0);
    EXPECT_FLOAT_EQ(p.state.velocity.x, 0);  // jumps stop on landing
}

// With team -1 and no snapshot there is no target: facing stays -1, the head turns level towards
// -x, the stage clamp still gives 368, and the counter advances.
TEST(PlayerStep, EditorStepIsAloneOnStage) {
    Player p = player(fighter("editor"), 0, -1, 500, -1, false);
    p.state.headAngle = 1;
    p.advanceFrame();
    EXPECT_FLOAT_EQ(p.state.position.x, 368);
    EXPECT_EQ(p.state.facing, -1);
    EXPECT_FLOAT_EQ(p.state.headAngle, 3.1415927f);
    EXPECT_EQ(p.state.counter, 1);
}

struct ControlCase {
    const char* name;
    int move;
    Player::Input input;
    int request;
    int expected;
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class Control : public ::testing::TestWithParam<ControlCase> {};

// Whatever the case, the step consumes both channels: request returns to -1 and input to 0.
TEST_P(Control, RequestsComeBeforeInputs) {
    const ControlCase& c = GetParam();
    Player::Config config = fighter("control");
    std::vector<Player> snapshot{player(config, 0, 0, -100, 1), player(config, 1, 1, 100, -1)};
    Player p = snapshot[0];
    p.state.move = c.move;
    p.input = c.input;
    p.state.request = c.request;
    p.advanceFrame(snapshot);
    EXPECT_EQ(p.state.move, c.expected);
    EXPECT_EQ(p.state.request, -1);
    EXPECT_EQ(p.input, 0u);
}

// Facing is +1, so Right is forward. From these cases, Up with a side gives 5 or 6, Up beats
// Taunt, and any request beats the input. A block request of 7 is ignored here and Right still
// walks (2).
INSTANTIATE_TEST_SUITE_P(
    Cases, Control,
    ::testing::Values(ControlCase{"Neutral", 0, 0, -1, 1}, ControlCase{"Forward", 1, Right, -1, 2},
                      ControlCase{"Back", 1, Left, -1, 3}, ControlCase{"UpForward", 1, Up | Right, -1, 5},
                      ControlCase{"UpBack", 1, Up | Left, -1, 6}, ControlCase{"Up", 1, Up, -1, 4},
                      ControlCase{"Down", 1, Down | Left, -1, 0}, ControlCase{"Taunt", 1, Taunt, -1, 16},
                      ControlCase{"TauntNeedsNoUp", 1, Taunt | Up, -1, 4},
                      ControlCase{"RequestJump", 1, 0, 4, 4}, ControlCase{"RequestJumpForwards", 1, 0, 5, 5},
                      ControlCase{"RequestJumpBackwards", 1, 0, 6, 6}, ControlCase{"RequestCrouch", 1, 0, 0, 0},
                      ControlCase{"RequestWalk", 1, 0, 2, 2}, ControlCase{"RequestBack", 0, 0, 3, 3},
                      ControlCase{"RequestStand", 0, 0, 1, 1}, ControlCase{"RequestTaunt", 1, 0, 16, 16},
                      ControlCase{"RequestBeatsInput", 1, Down, 4, 4},
                      ControlCase{"BlockRequestLeavesInputs", 1, Right, 7, 2}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

TEST(PlayerStep, FacingFollowsTheTarget) {
    Player::Config config = fighter("facing");
    // Both start facing +1; the test checks that facing turns toward the other fighter's x rather
    // than keeping its start.
    std::vector<Player> snapshot{player(config, 0, 0, 50, 1), player(config, 1, 1, -50, 1)};
    Player p = snapshot[0];
    p.advanceFrame(snapshot);
    EXPECT_EQ(p.state.facing, -1);
    EXPECT_FLOAT_EQ(p.state.headAngle, 3.1415927f);  // level heads, facing -x
    Player q = snapshot[1];
    q.advanceFrame(snapshot);
    EXPECT_EQ(q.state.facing, 1);
    EXPECT_FLOAT_EQ(q.state.headAngle, 0);
}

struct HeadCase {
    const char* name;
    float dx, dy;  // the target, relative to the combatant at (0, 0)
    int stun;
    float expected;  // NaN: the plain angle to the target's head
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

class HeadTurn : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadTurn, LooksAtTheTargetWithinWhatANeckCanTurn) {
    const HeadCase& c = GetParam();
    Player::Config config = fighter("head");
    // Both are given the facing that points at the target, so the step keeps it and only the neck
    // limit decides the angle.
    const int facing = c.dx > 0 ? 1 : -1;
    std::vector<Player> snapshot{player(config, 0, 0, 0, facing), player(config, 1, 1, c.dx, facing)};
    snapshot[1].state.position.y = c.dy;
    snapshot[0].state.stun = c.stun;
    Player p = snapshot[0];
    p.advanceFrame(snapshot);
    ASSERT_EQ(p.state.facing, facing);
    ASSERT_FLOAT_EQ(p.state.position.x, 0);
    // A NaN expected value means the head is not limited here, and the angle is plain atan2 to the
    // target.
    const float expected = std::isnan(c.expected) ? std::atan2(c.dy, c.dx) : c.expected;
    EXPECT_FLOAT_EQ(p.state.headAngle, expected);
}

const float plain = std::nanf("");

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadTurn,
    ::testing::Values(HeadCase{"RightWithin", 100, 30, 0, plain}, HeadCase{"RightUp", 60, 120, 0, 0.7853982f},
                      HeadCase{"RightDown", 60, -120, 0, -0.7853982f},
                      HeadCase{"RightStunned", 60, 120, 2, 0},
                      HeadCase{"LeftLevel", -100, 0, 0, 3.1415927f},
                      HeadCase{"LeftWithinUp", -100, 30, 0, plain},
                      HeadCase{"LeftWithinDown", -100, -30, 0, plain},
                      HeadCase{"LeftUp", -60, 120, 0, 2.3561945f},
                      HeadCase{"LeftDown", -60, -120, 0, -2.3561945f},
                      HeadCase{"LeftStunned", -60, 120, 2, 3.1415927f}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

TEST(PlayerStep, TauntEndingRaisesTheTagOrderAlone) {
    Player::Config config = fighter("taunt");
    std::vector<Player> players{player(config, 0, 0, -50, 1), player(config, 1, 1, 50, -1)};
    players[0].state.move = 16;
    // A taunt at frame 28 ends on the second step: after the first, tagOrder is still 0. Once it
    // ends, the move is Stand and the tag order rises by one.
    players[0].state.frameInMove = 28;
    stepAll(players);
    EXPECT_EQ(players[0].state.tagOrder, 0);
    stepAll(players);
    EXPECT_EQ(players[0].state.move, 1);
    EXPECT_EQ(players[0].state.tagOrder, 1);
    // With only two players there is no partner to take over, so the raised order still counts as
    // tagged in.
    EXPECT_TRUE(players[0].getTaggedIn(players));
}

TEST(PlayerStep, KnockOutInTheAirWaitsForTheGround) {
    // Each fighter is built with its own name and the given length.
    for (int length : {10, 30}) {
        Player::Config config = fighter("ko" + std::to_string(length), length);
        std::vector<Player> players{player(config, 0, 0, -50, 1), player(config, 1, 1, 50, -1)};
        Player& p = players[0];
        p.state.health = 0;
        p.state.move = 11;
        p.state.position.y = 20;
        p.state.velocity.y = 1;
        int steps = 0;
        while (p.state.position.y > 0 && steps < 100) {
            stepAll(players);
            ++steps;
            if (p.state.position.y > 0) {
                EXPECT_EQ(p.state.move, 11);
            }
        }
        ASSERT_LT(steps, 100);
        EXPECT_EQ(p.state.move, 12);
        EXPECT_EQ(p.state.frameInMove, 0);
        // Done after the whole move, or once the ground cap of 15 is reached
        // by a longer one, which never reaches its end on the ground.
        const int expected = std::min(length, 15);
        for (int i = 1; i < expected; ++i) {
            stepAll(players);
            EXPECT_EQ(p.state.tagOrder, 0) << length << " " << i;
        }
        stepAll(players);
        EXPECT_EQ(p.state.tagOrder, -1) << length;
        EXPECT_FALSE(p.getTaggedIn(players));
        // Once the fighter is out, the opponent has no target left, and getTarget gives -1.
        EXPECT_EQ(players[1].getTarget(players), -1);
    }
}

TEST(PlayerStep, GetUpAfterCombos) {
    Player::Config config = fighter("getup");
    Player p = player(config, 0, 0, 0, 1, false);
    p.state.move = 11;
    // On the ground 11 turns into 13, and 13 returns to Stand within 10 steps for this fighter.
    p.advanceFrame();
    EXPECT_EQ(p.state.move, 13);
    for (int i = 0; i < 10; ++i) p.advanceFrame();
    EXPECT_EQ(p.state.move, 1);
    p.state.move = 9;
    p.state.stun = 2;
    p.input = Down;
    // While stun is above zero the combo holds against Down; once it runs out, Down crouches.
    p.advanceFrame();
    EXPECT_EQ(p.state.move, 9);
    p.input = Down;
    p.advanceFrame();
    EXPECT_EQ(p.state.move, 0);
}

TEST(PlayerStep, CancelStartsTheMatchedMoveAndClearsTheHistory) {
    Player::Config config = fighter("cancel");
    Attack at;
    at.motion = "6A";
    addAttack(config, "cancel", 18, at);
    Player p = player(config, 0, 0, 0, 1, true);
    // Facing +1 makes Right the "6" of the motion, so Right followed by Right|A matches "6A".
    p.input = Right;
    p.advanceFrame();
    EXPECT_EQ(p.state.move, 2);
    p.input = Right | A;
    p.advanceFrame();
    EXPECT_EQ(p.state.move, 18);
    EXPECT_EQ(p.state.frameInMove, 0);
    // The history is cleared, so holding A alone during the move cannot match "6A" again and
    // restart it.
    for (Player::Input w : p.state.inputHistory) EXPECT_EQ(w, 0u);
    // The move runs its 12 steps, then ends in Stand.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(p.state.move, 18);
        p.input = A;
        p.advanceFrame();
    }
    EXPECT_EQ(p.state.move, 1);
}

// Four players, teams {0, 1} and {2, 3}, at the starting places.
std::vector<Player> fourPlayers(const Player::Config& config) {
    // Fronts stand at ±25 and partners at ±75; in each team the partner is the farther one.
    const float xs[4] = {-75, -25, 75, 25};
    const int facing[4] = {1, 1, -1, -1};
    std::vector<Player> players;
    for (int i = 0; i < 4; ++i) players.push_back(player(config, i, i < 2 ? 0 : 1, xs[i], facing[i]));
    return players;
}

TEST(PlayerTagging, TauntHandsOverToThePartner) {
    Player::Config config = fighter("handover");
    std::vector<Player> players = fourPlayers(config);
    Player& front = players[0];
    Player& partner = players[1];

    // Waiting partners walk out of view, then wait off-stage behind their front.
    bool partnerTaggedOut = false;
    int steps = 0;
    // Both partners must settle at ±448, outside the window, before the taunt; the 200-step limit
    // keeps the loop from hanging.
    while ((partner.state.position.x != -448 || players[3].state.position.x != 448) && steps < 200) {
        stepAll(players);
        partnerTaggedOut = partnerTaggedOut || partner.state.move == 15;
        ++steps;
    }
    ASSERT_LT(steps, 200);
    EXPECT_TRUE(partnerTaggedOut);
    // Each waiting partner faces the same way as its front.
    EXPECT_EQ(partner.state.facing, 1);
    EXPECT_EQ(players[3].state.facing, -1);
    EXPECT_FLOAT_EQ(partner.state.velocity.x, 0);
    stepAll(players);
    EXPECT_FLOAT_EQ(partner.state.position.x, -448);

    // The front taunts: the partner comes into the camera window with TagIn.
    front.input = Taunt;
    stepAll(players);
    EXPECT_EQ(front.state.move, 16);
    stepAll(players);
    // Partner comes in one step after the taunt starts, already inside the window edge at -144.
    EXPECT_EQ(partner.state.move, 14);
    EXPECT_GE(partner.state.position.x, -144);

    // The taunt ends: the partner is in front, the former front walks out.
    steps = 0;
    // Tag order rises only when the taunt ends, so the loop waits for that change.
    while (front.state.tagOrder == 0 && steps < 100) {
        stepAll(players);
        ++steps;
    }
    ASSERT_LT(steps, 100);
    EXPECT_EQ(front.state.tagOrder, 1);
    EXPECT_TRUE(partner.getTaggedIn(players));
    EXPECT_FALSE(front.getTaggedIn(players));
    // The opponent's front (index 2) now targets the new front, index 1.
    EXPECT_EQ(players[2].getTarget(players), 1);

    bool frontTaggedOut = false;
    steps = 0;
    while (front.state.position.x != -448 && steps < 200) {
        stepAll(players);
        frontTaggedOut = frontTaggedOut || front.state.move == 15;
        ++steps;
    }
    ASSERT_LT(steps, 200);
    EXPECT_TRUE(frontTaggedOut);
    // Former front leaves through move 15 and waits on the partner's side, facing the same way.
    EXPECT_EQ(front.state.facing, partner.state.facing);
}

TEST(PlayerTagging, PartnerComesInWhenTheFrontFalls) {
    // Length 10 sets how long the knock-down lasts, which the 12 extra steps below outlast.
    Player::Config config = fighter("fall", 10);
    std::vector<Player> players = fourPlayers(config);
    players[1].state.position.x = -448;
    players[0].state.health = 0;
    stepAll(players);
    // Still tagged in while knocked down; the partner comes in meanwhile.
    EXPECT_EQ(players[0].state.move, 12);
    EXPECT_TRUE(players[0].getTaggedIn(players));
    stepAll(players);
    EXPECT_EQ(players[1].state.move, 14);
    // One step after the fall the partner already stands at -141, which the test writes as the
    // window edge -144 plus 3.
    EXPECT_FLOAT_EQ(players[1].state.position.x, -144 + 3);
    for (int i = 0; i < 12; ++i) stepAll(players);
    // After those steps the fallen front is out (-1), and the opponent targets the partner.
    EXPECT_EQ(players[0].state.tagOrder, -1);
    EXPECT_TRUE(players[1].getTaggedIn(players));
    EXPECT_EQ(players[2].getTarget(players), 1);
}

}  // namespace
