/*
 * Tests how Animation maps a step number to a frame. The tests cover blending and clamping into
 * the move, the cancel and sound rules, key frames of zero or negative length, and getFrameInto
 * matching getFrame. They also cover reading from several threads at once and the derived startup,
 * damage and advantage values, including saturation at int's limits. keyFrame shifts every joint
 * by (shift, -2·shift), so the blend between two key frames can be read back from any joint.
 */
#include "character/animation.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

namespace {

Frame keyFrame(int duration, float shift, const std::string& sound = "", bool cancel = false) {
    Frame f;
    f.duration = duration;
    // The shift is added onto the default pose, so the checks compare against a default Skeleton
    // plus the shift.
    for (int j = 0; j < Skeleton::JointCount; ++j) f.skeleton.joints[j] += Vector2(shift, -shift * 2);
    f.sound = sound;
    f.cancel = cancel;
    return f;
}

HitBox hitBox(int damage, int hitStun, int blockStun) {
    HitBox b;
    b.x = 1;
    b.y = 2;
    b.w = 3;
    b.h = 4;
    b.damage = damage;
    b.hitStun = hitStun;
    b.blockStun = blockStun;
    return b;
}

// Of the boxes, only a few fields each are compared. That is enough to tell whether the lists and
// their contents were replaced.
void expectSameFrame(const Frame& a, const Frame& b) {
    EXPECT_EQ(a.keyFrame, b.keyFrame);
    EXPECT_EQ(a.duration, b.duration);
    for (int j = 0; j < Skeleton::JointCount; ++j) {
        EXPECT_EQ(a.skeleton.joints[j].x, b.skeleton.joints[j].x) << j;
        EXPECT_EQ(a.skeleton.joints[j].y, b.skeleton.joints[j].y) << j;
    }
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a.skeleton.order[k], b.skeleton.order[k]);
    EXPECT_EQ(a.impulse.x, b.impulse.x);
    EXPECT_EQ(a.impulse.y, b.impulse.y);
    EXPECT_EQ(a.cancel, b.cancel);
    EXPECT_EQ(a.sound, b.sound);
    ASSERT_EQ(a.hitBoxes.size(), b.hitBoxes.size());
    for (size_t i = 0; i < a.hitBoxes.size(); ++i) {
        EXPECT_EQ(a.hitBoxes[i].x, b.hitBoxes[i].x);
        EXPECT_EQ(a.hitBoxes[i].damage, b.hitBoxes[i].damage);
        EXPECT_EQ(a.hitBoxes[i].hitStun, b.hitBoxes[i].hitStun);
    }
    ASSERT_EQ(a.hurtBoxes.size(), b.hurtBoxes.size());
    for (size_t i = 0; i < a.hurtBoxes.size(); ++i) EXPECT_EQ(a.hurtBoxes[i].w, b.hurtBoxes[i].w);
}

// Durations 3 and 2; key frame 0 has a sound, a hit box, a hurt box, an impulse
// and its own draw order.
Animation threeTwo() {
    Animation a;
    Frame first = keyFrame(3, 0, "swing");
    first.impulse = Vector2(2, 3);
    first.hitBoxes.push_back(hitBox(5, 10, 4));
    HurtBox hurt;
    hurt.w = 9;
    first.hurtBoxes.push_back(hurt);
    const int order[6] = {5, 4, 3, 2, 1, 0};
    std::copy(order, order + 6, first.skeleton.order);
    a.insertKeyFrame(0, first);
    a.insertKeyFrame(1, keyFrame(2, 6, "land"));
    return a;
}

}  // namespace

TEST(AnimationFrame, StepsAreClampedIntoTheMove) {
    const Animation a = threeTwo();
    EXPECT_EQ(a.getFrameCount(), 5);
    struct Case {
        int step;
        int keyFrame;
        int duration;
        float shift;  // of joint positions from the default pose
        const char* sound;
    };
    // Key frame 0 covers steps 0 to 2, with duration counting the steps left (3, 2, 1) and joints
    // moving a third of the way toward shift 6 per step (0, 2, 4). From step 3 on, key frame 1
    // shows at shift 6 with duration 2. Negative steps clamp to step 0 and keep its sound, while
    // steps past the end give key frame 1 without its sound.
    const Case cases[] = {
        {-4, 0, 3, 0, "swing"}, {INT_MIN, 0, 3, 0, "swing"}, {0, 0, 3, 0, "swing"}, {1, 0, 2, 2, ""},
        {2, 0, 1, 4, ""},       {3, 1, 2, 6, "land"},        {4, 1, 2, 6, ""},      {9, 1, 2, 6, ""},
        {INT_MAX, 1, 2, 6, ""},
    };
    // A default Skeleton gives the rest pose that keyFrame shifts from.
    const Skeleton rest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        Frame f = a.getFrame(c.step);
        EXPECT_EQ(f.keyFrame, c.keyFrame);
        EXPECT_EQ(f.duration, c.duration);
        EXPECT_EQ(f.sound, c.sound);
        for (int j = 0; j < Skeleton::JointCount; ++j) {
            EXPECT_NEAR(f.skeleton.joints[j].x, rest.joints[j].x + c.shift, 1e-4) << j;
            EXPECT_NEAR(f.skeleton.joints[j].y, rest.joints[j].y - 2 * c.shift, 1e-4) << j;
        }
        // Only the joints are blended: the rest comes from the current key frame.
        EXPECT_EQ(f.hitBoxes.size(), c.keyFrame == 0 ? 1u : 0u);
        EXPECT_EQ(f.hurtBoxes.size(), c.keyFrame == 0 ? 1u : 0u);
        EXPECT_EQ(f.impulse.x, c.keyFrame == 0 ? 2 : 0);
        EXPECT_EQ(f.skeleton.order[0], c.keyFrame == 0 ? 5 : 0);
    }
}

TEST(AnimationFrame, CancelAndSoundRules) {
    struct Case {
        int duration;
        bool hitBox;
        std::vector<bool> cancel;      // per step
        std::vector<std::string> sound;  // per step
    };
    // A cancelable key frame with a hit box refuses cancel on its first step only when it has
    // further steps. Without a hit box, every step may cancel. The sound comes only on step 0.
    const Case cases[] = {
        {2, true, {false, true}, {"s", ""}},
        {2, false, {true, true}, {"s", ""}},
        {1, true, {true}, {"s"}},
        {4, false, {true, true, true, true}, {"s", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        Animation a;
        Frame k = keyFrame(c.duration, 0, "s", true);
        if (c.hitBox) k.hitBoxes.push_back(hitBox(1, 1, 1));
        a.insertKeyFrame(0, k);
        for (int n = 0; n < c.duration; ++n) {
            Frame f = a.getFrame(n);
            EXPECT_EQ(f.cancel, c.cancel[n]) << "step " << n;
            EXPECT_EQ(f.sound, c.sound[n]) << "step " << n;
        }
    }
}

TEST(AnimationFrame, ZeroDurationKeyFramesAreNeverShownButBlendedTowards) {
    Animation a;
    a.insertKeyFrame(0, keyFrame(0, 100, "never"));
    a.insertKeyFrame(1, keyFrame(2, 0));
    a.insertKeyFrame(2, keyFrame(0, 10));
    a.insertKeyFrame(3, keyFrame(3, 20));
    EXPECT_EQ(a.getFrameCount(), 5);

    // Key frame 0 covers no step, so step 0 already belongs to key frame 1 and the "never" sound
    // is not played.
    Frame f = a.getFrame(0);
    EXPECT_EQ(f.keyFrame, 1);
    EXPECT_EQ(f.sound, "");
    f = a.getFrame(1);
    EXPECT_EQ(f.keyFrame, 1);
    EXPECT_EQ(f.duration, 1);
    const Skeleton rest;
    EXPECT_NEAR(f.skeleton.joints[4].x, rest.joints[4].x + 5, 1e-4);  // halfway to key frame 2
    // Key frame 2 also covers no step, so step 2 starts key frame 3, with all three of its steps
    // left.
    f = a.getFrame(2);
    EXPECT_EQ(f.keyFrame, 3);
    EXPECT_EQ(f.duration, 3);

    // Only zero-length key frames: nothing to show, the default frame.
    Animation empty;
    empty.insertKeyFrame(0, keyFrame(0, 7, "x"));
    f = empty.getFrame(0);
    EXPECT_EQ(f.keyFrame, 0);
    EXPECT_EQ(f.duration, 1);
    EXPECT_EQ(f.sound, "");
    // The same 70 is expected with no key frames at all, so the pose is the default one and not
    // the key frame's shifted pose.
    EXPECT_EQ(f.skeleton.joints[0].y, 70);
}

// getStartup gives -1 when no key frame hits, and the other derived values are 0.
TEST(AnimationFrame, WithoutKeyFramesEverythingIsDefault) {
    Animation a;
    Frame f = a.getFrame(3);
    EXPECT_EQ(f.duration, 1);
    EXPECT_EQ(f.keyFrame, 0);
    EXPECT_EQ(f.skeleton.joints[0].y, 70);
    EXPECT_EQ(a.getFrameCount(), 0);
    EXPECT_EQ(a.getStartup(), -1);
    EXPECT_EQ(a.getDamage(), 0);
    EXPECT_EQ(a.getOnHit(), 0);
    EXPECT_EQ(a.getOnBlock(), 0);
}

TEST(AnimationFrame, FrameIntoGivesWhatGetFrameGivesWhateverItHeld) {
    Animation longer = threeTwo();
    longer.insertKeyFrame(2, keyFrame(4, -3));
    longer.getKeyFrame(2).hitBoxes = {hitBox(1, 2, 3), hitBox(4, 5, 6)};
    Animation zero;
    zero.insertKeyFrame(0, keyFrame(0, 1, "z"));
    const Animation none;
    // The moves differ in key frame count, box count and sound, and longer comes again last. Each
    // fill therefore starts from leftovers of another kind. Steps -2 to 11 cover before, inside
    // and past each move.
    const Animation* moves[] = {&longer, &zero, &none, &longer};

    Frame reused;  // carried across moves and steps, as the match does
    for (const Animation* a : moves)
        for (int n = -2; n < 12; ++n) {
            SCOPED_TRACE(n);
            a->getFrameInto(n, reused);
            expectSameFrame(reused, a->getFrame(n));
            // The bones must point into reused's own joints, not into those of any frame it was
            // filled from.
            EXPECT_EQ(reused.skeleton.bones[16].end, &reused.skeleton.joints[17]);
        }
}

TEST(AnimationFrame, ConcurrentReadersSeeTheSameFrames) {
    const Animation a = threeTwo();
    std::vector<Frame> expected;
    for (int n = 0; n < 5; ++n) expected.push_back(a.getFrame(n));
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            Frame into;
            for (int round = 0; round < 200; ++round)
                for (int n = 0; n < 5; ++n) {
                    Frame f = a.getFrame(n);
                    a.getFrameInto(n, into);
                    // For threeTwo, getOnHit is hit stun 10 minus the 5 steps from the hitting key
                    // frame's start to the end, that is 5. Each thread counts only into its own
                    // slot of mismatches.
                    if (f.keyFrame != expected[n].keyFrame || f.sound != expected[n].sound ||
                        into.skeleton.joints[3].x != expected[n].skeleton.joints[3].x || a.getFrameCount() != 5 ||
                        a.getOnHit() != expected[0].hitBoxes[0].hitStun - 5)
                        ++mismatches[t];
                }
        });
    for (auto& t : threads) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(AnimationData, StartupDamageAndAdvantage) {
    Animation a;
    a.insertKeyFrame(0, keyFrame(5, 0));
    Frame hit = keyFrame(3, 0);
    hit.hitBoxes = {hitBox(4, 12, 6), hitBox(9, 2, 8)};
    a.insertKeyFrame(1, hit);
    a.insertKeyFrame(2, keyFrame(10, 0));
    // Within one key frame, the largest damage (9), hit stun (12) and block stun (8) are used.
    // Advantage subtracts the 13 steps from the hitting key frame's start to the end (3 + 10).
    EXPECT_EQ(a.getStartup(), 5);
    EXPECT_EQ(a.getDamage(), 9);
    EXPECT_EQ(a.getOnHit(), 12 - 13);
    EXPECT_EQ(a.getOnBlock(), 8 - 13);

    // A later hitting key frame of zero stun does not count; negative damage adds 0.
    Frame weak = keyFrame(2, 0);
    weak.hitBoxes = {hitBox(-20, 0, 0)};
    a.insertKeyFrame(3, weak);
    EXPECT_EQ(a.getDamage(), 9);
    EXPECT_EQ(a.getOnHit(), 12 - 15);
    EXPECT_EQ(a.getStartup(), 5);

    // Only zero stun: minus the whole length. A first key frame that hits: startup 0.
    Animation flat;
    Frame f0 = keyFrame(4, 0);
    f0.hitBoxes = {hitBox(3, 0, -5)};
    flat.insertKeyFrame(0, f0);
    flat.insertKeyFrame(1, keyFrame(6, 0));
    // Block stun -5 gives the same -10 as zero stun, that is minus the whole 10 steps.
    EXPECT_EQ(flat.getStartup(), 0);
    EXPECT_EQ(flat.getOnHit(), -10);
    EXPECT_EQ(flat.getOnBlock(), -10);
    EXPECT_EQ(flat.getDamage(), 3);
}

TEST(AnimationData, SumsSaturateInsteadOfWrapping) {
    Animation a;
    Frame first = keyFrame(1, 0);
    first.hitBoxes = {hitBox(INT_MAX, 5, 5)};
    a.insertKeyFrame(0, first);
    a.insertKeyFrame(1, keyFrame(INT_MAX, 0));
    Frame late = keyFrame(INT_MAX, 0);
    late.hitBoxes = {hitBox(INT_MAX, 0, 0)};
    a.insertKeyFrame(2, late);
    // The true values would be 1 + 2·INT_MAX steps, 2·INT_MAX damage and 5 minus those steps on
    // hit. Each is clamped into int's range instead of wrapping.
    EXPECT_EQ(a.getFrameCount(), INT_MAX);
    EXPECT_EQ(a.getDamage(), INT_MAX);
    EXPECT_EQ(a.getOnHit(), INT_MIN);

    Animation slow;
    slow.insertKeyFrame(0, keyFrame(INT_MAX, 0));
    slow.insertKeyFrame(1, keyFrame(INT_MAX, 0));
    slow.insertKeyFrame(2, late);
    EXPECT_EQ(slow.getStartup(), INT_MAX);

    // Key frame 0 takes step 0, so key frame 1 starts at step 1.
    Frame f = a.getFrame(INT_MAX);
    EXPECT_EQ(f.keyFrame, 1);
    EXPECT_EQ(f.duration, 2);  // steps 1 .. INT_MAX-1 of key frame 1, the last one shown

    Animation negative;
    negative.insertKeyFrame(0, keyFrame(INT_MIN, 0));
    negative.insertKeyFrame(1, keyFrame(INT_MIN, 0));
    // In 32-bit arithmetic, INT_MIN + INT_MIN would wrap to 0. Here it stays at INT_MIN.
    EXPECT_EQ(negative.getFrameCount(), INT_MIN);
    EXPECT_EQ(negative.getFrame(0).duration, 1);  // nothing covers any step
}

TEST(AnimationEditing, InsertRemoveSwap) {
    Animation a;
    a.insertKeyFrame(0, keyFrame(1, 0));
    a.insertKeyFrame(1, keyFrame(2, 0));
    // Inserting at 0 moves the others up, giving durations 3, 1, 2. The swap then gives 2, 1, 3,
    // and removing index 0 leaves 1, 3.
    a.insertKeyFrame(0, keyFrame(3, 0));
    ASSERT_EQ(a.getKeyFrameCount(), 3);
    EXPECT_EQ(a.getKeyFrame(0).duration, 3);
    a.swapKeyFrame(0, 2);
    EXPECT_EQ(a.getKeyFrame(0).duration, 2);
    EXPECT_EQ(a.getKeyFrame(2).duration, 3);
    a.removeKeyFrame(0);
    ASSERT_EQ(a.getKeyFrameCount(), 2);
    EXPECT_EQ(a.getKeyFrame(0).duration, 1);
    // The stored copies own their bones.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(a.getKeyFrame(i).skeleton.bones[0].end, &a.getKeyFrame(i).skeleton.joints[0]);
}
