// The combatant's record: frames placed and mirrored, the memo, tagging,
// targets, collisions, bounding box and clothing layers.
#include "support/player_kit.h"

#include "engine/save.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

using namespace PlayerKit;

namespace {

// A Stand of one key frame with a hit box, a hurt box, an impulse and a
// moved joint, so every placement rule shows.
Player::Config placementFighter() {
    Player::Config config = fighter("place");
    Frame f = body(10, {2, 1});
    f.hurtBoxes[0] = HurtBox{-5, 40, 10, 40, 0};
    HitBox hit;
    hit.x = 10;
    hit.y = 50;
    hit.w = 20;
    hit.h = 10;
    hit.force = {3, 2};
    hit.damage = 5;
    f.hitBoxes.push_back(hit);
    f.skeleton.joints[3] = {10, 60};
    install(animation("place_1", 1, {f}));
    return config;
}

struct PlacementCase {
    int facing;
    float hitX, forceX, hurtX, impulseX, jointX;
    int order0;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << "facing " << c.facing; }

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, BoxesJointsAndImpulseFollowFacingAndPosition) {
    const PlacementCase c = GetParam();
    for (bool memo : {false, true}) {
        Player p = player(placementFighter(), 0, 0, 100, c.facing, memo);
        const Frame& f = p.getFrame();
        ASSERT_EQ(f.hitBoxes.size(), 1u);
        EXPECT_FLOAT_EQ(f.hitBoxes[0].x, c.hitX);
        EXPECT_FLOAT_EQ(f.hitBoxes[0].y, 50);
        EXPECT_FLOAT_EQ(f.hitBoxes[0].w, 20);
        EXPECT_FLOAT_EQ(f.hitBoxes[0].force.x, c.forceX);
        EXPECT_FLOAT_EQ(f.hitBoxes[0].force.y, 2);
        EXPECT_FLOAT_EQ(f.hurtBoxes[0].x, c.hurtX);
        EXPECT_FLOAT_EQ(f.hurtBoxes[0].y, 40);
        EXPECT_FLOAT_EQ(f.impulse.x, c.impulseX);
        EXPECT_FLOAT_EQ(f.impulse.y, 1);
        EXPECT_FLOAT_EQ(f.skeleton.joints[3].x, c.jointX);
        EXPECT_FLOAT_EQ(f.skeleton.joints[3].y, 60);
        EXPECT_EQ(f.skeleton.order[0], c.order0);
    }
}

INSTANTIATE_TEST_SUITE_P(Facing, Placement,
                         ::testing::Values(PlacementCase{1, 110, 3, 95, 2, 110, 0},
                                           // Mirrored: a box spans -x - w .. -x around the feet.
                                           PlacementCase{-1, 70, -3, 95, -2, 90, 3}));

TEST(PlayerMemo, HitGivesExactlyTheFreshFrame) {
    Player memo = player(placementFighter(), 0, 0, 100, 1, true);
    Player fresh = memo;
    fresh.cache.enabled = false;
    // Same move and frame, but a new position or facing must not find the
    // frame placed for the old one.
    const struct {
        float x, y;
        int facing;
    } states[] = {{100, 0, 1}, {100, 0, 1}, {50, 0, 1}, {50, 0, -1}, {50, 7.5f, -1}, {-0.0f, 0, 1}, {0, 0, 1}};
    for (const auto& s : states) {
        for (Player* p : {&memo, &fresh}) {
            p->state.position = {s.x, s.y};
            p->state.facing = s.facing;
        }
        const Frame& a = memo.getFrame();
        const Frame& b = fresh.getFrame();
        EXPECT_EQ(std::memcmp(&a.hitBoxes[0], &b.hitBoxes[0], sizeof(HitBox)), 0) << s.x << " " << s.facing;
        EXPECT_EQ(std::memcmp(&a.hurtBoxes[0], &b.hurtBoxes[0], sizeof(HurtBox)), 0);
        EXPECT_EQ(std::memcmp(a.skeleton.joints, b.skeleton.joints, sizeof(a.skeleton.joints)), 0);
        EXPECT_EQ(std::memcmp(a.skeleton.order, b.skeleton.order, sizeof(a.skeleton.order)), 0);
    }
}

TEST(PlayerMemo, KeysAreWrittenWhileOffAndTrustedOnceOn) {
    Player p = player(placementFighter(), 0, 0, 100, 1, false);
    EXPECT_FLOAT_EQ(p.getFrame().hitBoxes[0].x, 110);
    EXPECT_EQ(p.cache.frameKey, std::make_pair(1, 0));
    // Changed in place (as only the editor does): an enabled memo keeps the
    // frame it holds for the same key, a disabled one recomputes.
    Animation* a = g::save.getAnimation("place_1");
    ASSERT_NE(a, nullptr);
    a->keyFrames[0].hitBoxes[0].x = 0;
    p.cache.enabled = true;
    EXPECT_FLOAT_EQ(p.getFrame().hitBoxes[0].x, 110);
    p.cache.enabled = false;
    EXPECT_FLOAT_EQ(p.getFrame().hitBoxes[0].x, 100);
}

TEST(PlayerMemo, ResetForgetsEverything) {
    Player p = player(fighter("reset"), 0, 0, 10, 1, true);
    p.config.clothes.clear();
    p.getFrame();
    ASSERT_EQ(p.cache.animations.size(), 42u);
    p.cache.reset();
    EXPECT_TRUE(p.cache.enabled);
    EXPECT_TRUE(p.cache.animations.empty());
    EXPECT_TRUE(p.cache.clothes.empty());
    EXPECT_EQ(p.cache.frameKey, std::make_pair(-1, -1));
    EXPECT_EQ(p.cache.frameAnimation, nullptr);
    EXPECT_TRUE(p.cache.frame.hurtBoxes.empty());
    // A new build after the reset is seen at once.
    p.config.moves[1] = "place_missing";
    EXPECT_EQ(p.getAnimations()[1], nullptr);
}

struct CapCase {
    float y, vy;
    int frameIn, frameOut;
};

void PrintTo(const CapCase& c, std::ostream* os) {
    *os << "y " << c.y << " vy " << c.vy << " frame " << c.frameIn;
}

class KnockDownCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(KnockDownCap, LimitsTheFrameAndWritesItBack) {
    const CapCase c = GetParam();
    for (bool memo : {false, true}) {
        Player p = player(fighter("cap", 30), 0, 0, 0, 1, memo);
        p.state.move = 12;
        p.state.position.y = c.y;
        p.state.velocity.y = c.vy;
        p.state.frameInMove = c.frameIn;
        p.getFrame();
        EXPECT_EQ(p.state.frameInMove, c.frameOut);
        EXPECT_EQ(p.cache.frameKey, std::make_pair(12, c.frameOut));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KnockDownCap,
                         ::testing::Values(CapCase{0, 0, 20, 15}, CapCase{0, 0, 15, 15}, CapCase{0, 0, 9, 9},
                                           CapCase{10, 0.5f, 9, 4}, CapCase{10, -1, 9, 4},
                                           CapCase{10, 2, 9, 3}, CapCase{10, -2, 20, 11},
                                           CapCase{10, -2, 2, 2}));

TEST(PlayerMemo, KnockDownOnTheGroundEndsOnlyWhenShort) {
    for (int length : {15, 16}) {
        Player p = player(fighter("kdlen" + std::to_string(length), length), 0, 0, 0, 1, true);
        p.state.move = 12;
        p.state.frameInMove = 40;
        p.getFrame();
        EXPECT_EQ(p.doneMove(), length <= 15) << length;
    }
}

// A slot without a move shows the default pose, placed and mirrored, with no
// boxes: a function of the state alone, not of what was shown before.
TEST(PlayerMemo, SlotWithoutAnimationShowsTheDefaultPose) {
    Player p = player(placementFighter(), 0, 0, 100, 1, true);
    ASSERT_FALSE(p.getFrame().hitBoxes.empty());
    p.setMove(20, false);  // no move in slot 20
    EXPECT_EQ(p.state.move, 1);
    p.state.move = 20;
    p.state.position.x = -50;
    p.state.facing = -1;
    const Frame& after = p.getFrame();
    EXPECT_TRUE(after.hitBoxes.empty());
    EXPECT_TRUE(after.hurtBoxes.empty());
    const Skeleton pose;
    EXPECT_FLOAT_EQ(after.skeleton.joints[3].x, -50 - pose.joints[3].x);
    EXPECT_FLOAT_EQ(after.skeleton.joints[3].y, pose.joints[3].y);
    EXPECT_TRUE(p.doneMove());

    Player fresh = player(placementFighter(), 0, 0, 100, 1, true);
    fresh.state = p.state;
    EXPECT_FLOAT_EQ(fresh.getFrame().skeleton.joints[3].x, after.skeleton.joints[3].x);
}

TEST(PlayerRecord, SetMoveRestartsOnlyAFinishedMove) {
    Player p = player(fighter("setmove"), 0, 0, 0, 1, true);
    p.state.frameInMove = 5;
    p.setMove(1, true);
    EXPECT_EQ(p.state.frameInMove, 5);  // Stand lasts 20 steps
    p.state.frameInMove = 20;
    p.setMove(1, false);
    EXPECT_EQ(p.state.frameInMove, 20);
    p.setMove(1, true);
    EXPECT_EQ(p.state.frameInMove, 0);
    p.state.frameInMove = 7;
    p.setMove(0, false);
    EXPECT_EQ(p.state.move, 0);
    EXPECT_EQ(p.state.frameInMove, 0);
    p.setMove(-1, true);
    p.setMove(42, true);
    EXPECT_EQ(p.state.move, 0);
    EXPECT_TRUE(p.inMove(0));
    p.state.move = 3;
    EXPECT_TRUE(p.inMove(1));
    p.state.move = 6;
    EXPECT_TRUE(p.inMove(4));
    p.state.move = 30;
    EXPECT_TRUE(p.inMove(17));
    p.state.move = 12;
    EXPECT_TRUE(p.inMove(12));
}

TEST(PlayerRecord, BoundingBoxReachesTheGround) {
    Player p = player(fighter("bbox"), 0, 0, 0, 1, false);
    p.state.position = {0, 50};
    p.state.velocity = {0, 0};
    // The default pose spans x -20..20 and y 0..70 around the feet.
    const Rectangle r = p.getRealBoundingBox();
    EXPECT_FLOAT_EQ(r.x, -20);
    EXPECT_FLOAT_EQ(r.y, 120);
    EXPECT_FLOAT_EQ(r.w, 40);
    EXPECT_FLOAT_EQ(r.h, 120);
}

struct TagCase {
    int tagOrder[4];
    bool tagged[4];
    int target[4];
    float centerX;
};

void PrintTo(const TagCase& c, std::ostream* os) {
    *os << "tag orders";
    for (int t : c.tagOrder) *os << ' ' << t;
}

class Tagging : public ::testing::TestWithParam<TagCase> {};

TEST_P(Tagging, FrontOfEachTeamIsInAndFacesTheOtherFront) {
    const TagCase c = GetParam();
    Player::Config config = fighter("tag");
    const float xs[4] = {-75, -25, 75, 25};
    std::vector<Player> players;
    for (int i = 0; i < 4; ++i) {
        players.push_back(player(config, i, i < 2 ? 0 : 1, xs[i], 1));
        players.back().state.tagOrder = c.tagOrder[i];
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(players[i].getTaggedIn(players), c.tagged[i]) << i;
        EXPECT_EQ(players[i].getTarget(players), c.target[i]) << i;
    }
    const Vector2 center = players[0].getCameraCenter(players);
    EXPECT_FLOAT_EQ(center.x, c.centerX);
    EXPECT_FLOAT_EQ(center.y, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, Tagging,
    ::testing::Values(TagCase{{0, 0, 0, 0}, {true, false, true, false}, {2, -1, 0, -1}, 0},
                      TagCase{{1, 0, 0, 1}, {false, true, true, false}, {-1, 2, 1, -1}, 25},
                      TagCase{{-1, 5, 3, 2}, {false, true, false, true}, {-1, 3, -1, 1}, 0},
                      // Nobody on stage: the centre is the stage's middle.
                      TagCase{{-1, -1, -1, -1}, {false, false, false, false}, {-1, -1, -1, -1}, 0}));

TEST(PlayerRecord, EditorPreviewIsTaggedInAloneWithoutTarget) {
    Player p = player(fighter("alone"), 0, -1, 33, 1, false);
    std::vector<Player> list{p};
    EXPECT_TRUE(p.getTaggedIn(list));
    EXPECT_EQ(p.getTarget(list), -1);
    EXPECT_FLOAT_EQ(p.getCameraCenter(list).x, 33);
    EXPECT_EQ(p.getCollision(list).damage, 0);
}

// An attacker whose key frames 1 and 2 both hit, and another move whose key
// frame 1 hits too.
Player::Config collisionFighter() {
    Player::Config config = fighter("coll");
    auto hitFrame = [](int duration, int damage) {
        Frame f = body(duration);
        HitBox h;
        h.x = 10;
        h.y = 55;
        h.w = 30;
        h.h = 14;
        h.damage = damage;
        f.hitBoxes.push_back(h);
        return f;
    };
    Animation a = animation("coll_17", 17, {body(3), hitFrame(3, 7), hitFrame(3, 9), body(3)});
    install(a);
    config.moves[17] = a.name;
    Animation b = animation("coll_18", 17, {body(3), hitFrame(3, 4)});
    install(b);
    config.moves[18] = b.name;
    return config;
}

TEST(PlayerCollision, EachKeyFrameStrikesOnce) {
    Player::Config config = collisionFighter();
    std::vector<Player> list{player(config, 0, 0, 0, 1), player(config, 1, 1, 40, -1)};
    Player& attacker = list[0];
    Player defender = list[1];
    attacker.state.move = 17;
    const int expected[] = {0, 0, 0, 7, 0, 0, 9, 0, 0, 0};
    for (int n = 0; n < 10; ++n) {
        attacker.state.frameInMove = n;
        EXPECT_EQ(defender.getCollision(list).damage, expected[n]) << "step " << n;
    }
    // Another move on the key frame of the same index counts as the same key
    // frame; a key frame without a hit drops the memory of it.
    attacker.state.frameInMove = 3;
    EXPECT_EQ(defender.getCollision(list).damage, 7);
    attacker.state.move = 18;
    EXPECT_EQ(defender.getCollision(list).damage, 0);
    attacker.state.frameInMove = 0;
    EXPECT_EQ(defender.getCollision(list).damage, 0);
    EXPECT_EQ(defender.state.lastHit[0], -1);
    attacker.state.frameInMove = 3;
    EXPECT_EQ(defender.getCollision(list).damage, 4);
    EXPECT_EQ(defender.state.lastHit[0], 1);
}

TEST(PlayerCollision, EarlierAttackerAndFirstBoxWin) {
    Player::Config config = collisionFighter();
    // A frame with two boxes: the first misses, the second and third touch.
    Frame f = body(5);
    for (int i = 0; i < 3; ++i) {
        HitBox h;
        h.x = i == 0 ? 200.f : 10.f;
        h.y = 55;
        h.w = 30;
        h.h = 14;
        h.damage = 20 + i;
        h.force = {2, 1};
        f.hitBoxes.push_back(h);
    }
    install(animation("coll_19", 17, {f}));
    config.moves[19] = "coll_19";
    std::vector<Player> list{player(config, 0, 0, 40, -1), player(config, 1, 1, 0, 1), player(config, 2, 1, 5, 1)};
    list[1].state.move = 19;
    list[2].state.move = 17;
    list[2].state.frameInMove = 3;
    // Players 1 and 2 are on one team; only 1 is tagged in, which the
    // attackers need not be.
    Player defender = list[0];
    const HitBox h = defender.getCollision(list);
    EXPECT_EQ(h.damage, 21);
    EXPECT_FLOAT_EQ(h.force.x, 2);  // player 1 faces +x
    EXPECT_EQ(defender.state.lastHit[1], 0);
    EXPECT_EQ(defender.state.lastHit[2], -1);
    // The same key frame again: player 2 gets its turn.
    EXPECT_EQ(defender.getCollision(list).damage, 7);
    // A defender who is not tagged in is never hit.
    Player waiting = list[0];
    waiting.state.tagOrder = -1;
    EXPECT_EQ(waiting.getCollision(list).damage, 0);
}

TEST(PlayerRecord, ClothesStartWithSkinAndTakeTheLowBitsOfColours) {
    Clothing* skin = new Clothing();
    skin->name = "skin";
    skin->color = sf::Color(1, 2, 3, 4);
    g::save.clothing["skin"] = skin;
    Clothing* shirt = new Clothing();
    shirt->name = "shirt";
    g::save.clothing["shirt"] = shirt;
    Player p;
    p.config.clothes = {{"shirt", 300, -1, 128}, {"no such layer", 1, 1, 1}, {"", 1, 1, 1}};
    const std::vector<Clothing>& clothes = p.getClothes();
    ASSERT_EQ(clothes.size(), 2u);
    EXPECT_EQ(clothes[0].name, "skin");
    EXPECT_EQ(clothes[0].color, sf::Color(1, 2, 3, 4));
    EXPECT_EQ(clothes[1].name, "shirt");
    EXPECT_EQ(clothes[1].color, sf::Color(44, 255, 128, 255));
}

}  // namespace
