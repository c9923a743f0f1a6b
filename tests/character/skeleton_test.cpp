/*
 * Checks the skeleton's 19 joints, its 18 bones that hold pointers into the skeleton's own joint
 * array, and its draw order of six groups. The tests cover the default pose, bone wiring after
 * copies, moves, assignments and vector reallocation, how moveJoint and rotateJoint carry a
 * joint's subtree, and the name and category tables of moves. Every joint check compares against
 * the DefaultPose and Wiring tables below, so a change to the skeleton's default pose or bones
 * must be made in both places.
 */
#include "character/move.h"
#include "character/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

// Joint positions a default-constructed Skeleton must have, indexed by joint. For example, joint 0
// sits at (0, 70) just above joint 1 at (0, 60), and joint 2 sits at (0, 30).
const Vector2 DefaultPose[19] = {
    {0, 70},  {0, 60},   {0, 30},  {10, 60}, {-10, 60}, {20, 55}, {-20, 55}, {8, 45},  {-8, 45}, {15, 30},
    {-15, 30}, {17, 15}, {-17, 15}, {15, 0},  {-15, 0},  {20, 0},  {-20, 0},  {13, 45}, {-13, 45},
};
// Bone i runs from joint Wiring[i][0] to joint Wiring[i][1]. Following starts to ends gives the
// chains the move tests expect, e.g. 3 → 5 → 7 → 17.
const int Wiring[18][2] = {{1, 0}, {1, 2}, {1, 3},  {1, 4},   {3, 5},   {4, 6},   {5, 7},   {6, 8},  {2, 9},
                           {2, 10}, {9, 11}, {10, 12}, {11, 13}, {12, 14}, {13, 15}, {14, 16}, {7, 17}, {8, 18}};
// Half and quarter turns built from this float land within the 1e-4 tolerance of expectNear.
const float Pi = 3.14159265358979f;

// Every bone and both references point into this very skeleton, wired as the table says.
void expectOwnBones(const Skeleton& s) {
    // Both pointers must refer to this object's arrays, not to those of a skeleton it was copied
    // or moved from.
    EXPECT_EQ(s.jointsPtr, s.joints);
    EXPECT_EQ(s.bonesPtr, s.bones);
    for (int i = 0; i < 18; ++i) {
        // Comparing addresses, not values, catches a bone that still points into another skeleton
        // holding the same pose.
        EXPECT_EQ(s.bones[i].start, &s.joints[Wiring[i][0]]) << "bone " << i;
        EXPECT_EQ(s.bones[i].end, &s.joints[Wiring[i][1]]) << "bone " << i;
    }
}

// A tolerance is needed here because rotations round. expectSamePose compares exactly instead.
void expectNear(Vector2 a, Vector2 b, const char* what, int i) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what << " joint " << i;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what << " joint " << i;
}

// Each joint gets a distinct non-default place, joint i at (3i+1, −2i−5), so joint 0 is at (1,
// −5). The order is reversed, so a copy that fell back to defaults shows up.
Skeleton oddPose() {
    Skeleton s;
    for (int i = 0; i < 19; ++i) s.joints[i] = Vector2(float(i) * 3 + 1, float(i) * -2 - 5);
    const int order[6] = {5, 4, 3, 2, 1, 0};
    std::copy(order, order + 6, s.order);
    return s;
}

void expectSamePose(const Skeleton& a, const Skeleton& b) {
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(a.joints[i].x, b.joints[i].x) << i;
        EXPECT_EQ(a.joints[i].y, b.joints[i].y) << i;
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a.order[i], b.order[i]) << i;
}

}  // namespace

TEST(Skeleton, DefaultPoseWiringAndOrder) {
    Skeleton s;
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(s.joints[i].x, DefaultPose[i].x) << i;
        EXPECT_EQ(s.joints[i].y, DefaultPose[i].y) << i;
    }
    // The default draw order differs from both 0..5 and the reversed order used by oddPose.
    const int order[6] = {0, 2, 4, 5, 1, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.order[i], order[i]);
    expectOwnBones(s);
    // Bone 0 is wired from joint 1 (y 60) to joint 0 (y 70), so getBone must return the wired bone
    // with its start at joint 1.
    EXPECT_EQ(s.getBone(0).start->y, 60);
    EXPECT_EQ(s.getBone(0).end->y, 70);

    // setDefault restores the joints and leaves the order alone.
    s.joints[5] = Vector2(99, 99);
    s.order[0] = 5;
    s.setDefault();
    EXPECT_EQ(s.getJoint(5).x, 20);
    EXPECT_EQ(s.order[0], 5);
}

TEST(Skeleton, CopiesMovesAndAssignmentsOwnTheirBones) {
    const Skeleton source = oddPose();

    Skeleton copied(source);
    expectOwnBones(copied);
    expectSamePose(copied, source);

    Skeleton donor = oddPose();
    Skeleton moved(std::move(donor));
    expectOwnBones(moved);
    expectSamePose(moved, source);
    expectOwnBones(donor);
    expectSamePose(donor, source);  // a move leaves its source as it was

    Skeleton assigned;
    assigned = source;
    expectOwnBones(assigned);
    expectSamePose(assigned, source);

    Skeleton moveAssigned;
    Skeleton donor2 = oddPose();
    moveAssigned = std::move(donor2);
    expectOwnBones(moveAssigned);
    expectSamePose(moveAssigned, source);
    expectSamePose(donor2, source);

    // Editing the copy touches neither the source nor anything but the copy.
    copied.moveJoint(0, Vector2(100, 0));
    // Moving joint 0 of the copy by 100 leaves the source at x 1. The copy's bone 0 reads 101
    // through its end pointer, which proves the bone points into the copy.
    EXPECT_EQ(source.joints[0].x, 1);
    EXPECT_EQ(copied.bones[0].end->x, 101);
}

// push_back, insert and erase copy or move skeletons to new storage, and each must re-point its
// bones at its own joints.
TEST(Skeleton, BonesSurviveVectorGrowth) {
    std::vector<Skeleton> poses;
    for (int i = 0; i < 40; ++i) {
        Skeleton s;
        s.joints[0].x = float(i);
        poses.push_back(s);  // reallocates several times
    }
    poses.insert(poses.begin(), Skeleton());
    poses.erase(poses.begin() + 3);
    for (size_t i = 0; i < poses.size(); ++i) {
        SCOPED_TRACE(i);
        expectOwnBones(poses[i]);
    }
    // After the shifts, an edit to one element must not reach its neighbours. Joint 1 is at x 0 by
    // default and moves to x 1 only in poses[5].
    poses[5].moveJoint(1, Vector2(1, 0));
    EXPECT_EQ(poses[4].joints[1].x, 0);
    EXPECT_EQ(poses[5].bones[1].start->x, 1);
    EXPECT_EQ(poses[6].joints[1].x, 0);
}

TEST(Skeleton, MoveJointCarriesItsSubtreeOnly) {
    struct Case {
        int joint;
        Vector2 delta;
        std::set<int> moved;
    };
    // Joint 1 carries the upper body (0, 3–8, 17, 18) but not joint 2. Joint 2 carries the legs
    // 9–16 but not joint 1. The end joints 17 and 0 move alone.
    const Case cases[] = {
        {1, {5, 0}, {0, 1, 3, 4, 5, 6, 7, 8, 17, 18}},
        {2, {0, 5}, {2, 9, 10, 11, 12, 13, 14, 15, 16}},
        {17, {2, -3}, {17}},
        {0, {1, 1}, {0}},
        {3, {-1, 2}, {3, 5, 7, 17}},
        {10, {4, 4}, {10, 12, 14, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joint);
        Skeleton byIndex, byRef;
        byIndex.moveJoint(c.joint, c.delta);
        // The by-index and by-reference overloads must give the same result.
        byRef.moveJoint(byRef.joints[c.joint], c.delta);
        for (int i = 0; i < 19; ++i) {
            Vector2 expected = DefaultPose[i] + (c.moved.count(i) ? c.delta : Vector2());
            expectNear(byIndex.joints[i], expected, "by index", i);
            expectNear(byRef.joints[i], expected, "by reference", i);
        }
    }
}

TEST(Skeleton, RotateJointTurnsTheSubtreeAboutThePivot) {
    Skeleton s;
    // A half turn about joint 1 maps each turned joint p to 2·neck − p. Joint 0 at (0, 70) ends at
    // (0, 50), while the pivot itself stays put.
    s.rotateJoint(1, Pi);
    const std::set<int> turned = {0, 3, 4, 5, 6, 7, 8, 17, 18};
    const Vector2 neck = DefaultPose[1];
    for (int i = 0; i < 19; ++i) {
        Vector2 expected = turned.count(i) ? neck - (DefaultPose[i] - neck) : DefaultPose[i];
        expectNear(s.joints[i], expected, "half turn", i);
    }

    // Pelvis as pivot: both legs turn, the upper body stays.
    Skeleton legs;
    // A quarter turn maps an offset d to (−d.y, d.x). Joint 9 at (15, 30) has d = (15, 0), becomes
    // (0, 15), and ends at (0, 45).
    legs.rotateJoint(2, Pi / 2);
    const Vector2 pelvis = DefaultPose[2];
    for (int i = 0; i < 19; ++i) {
        bool leg = i == 9 || i == 10 || (i >= 11 && i <= 16);
        Vector2 d = DefaultPose[i] - pelvis;
        Vector2 expected = leg ? pelvis + Vector2(-d.y, d.x) : DefaultPose[i];
        expectNear(legs.joints[i], expected, "legs", i);
    }
}

TEST(Skeleton, RotateAboutAnOriginTurnsTheWristAndHandTip) {
    Skeleton s;
    const float a = 0.5f;
    // Turning joint 7 about joint 5 moves joint 7's subtree {7, 17}. The expected places come from
    // Vector2::rotate about the elbow.
    s.rotateJoint(s.joints[7], s.joints[5], a);
    const Vector2 elbow = DefaultPose[5];
    for (int i = 0; i < 19; ++i) {
        Vector2 expected = (i == 7 || i == 17) ? DefaultPose[i].rotate(a, elbow) : DefaultPose[i];
        expectNear(s.joints[i], expected, "wrist", i);
    }
    // An origin below the turned joint is used where it stood before the turn.
    Skeleton t;
    t.rotateJoint(t.joints[3], t.joints[5], Pi);
    expectNear(t.joints[5], DefaultPose[5], "origin", 5);
    // With elbow (20, 55), the shoulder (10, 60) goes to (30, 50) and the wrist (8, 45) goes to
    // (32, 65).
    expectNear(t.joints[3], DefaultPose[5] - (DefaultPose[3] - DefaultPose[5]), "shoulder", 3);
    expectNear(t.joints[7], DefaultPose[5] - (DefaultPose[7] - DefaultPose[5]), "wrist", 7);
}

TEST(MoveTables, ValidCategoriesAndNames) {
    const std::vector<int> attacks = {17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
    // Indices outside 0–41 give no categories. Fixed moves 0–16 each accept only their own
    // category, and every custom slot from 17 to 41 accepts the ten categories 17–26.
    EXPECT_TRUE(Move::getValidCategories(-1).empty());
    EXPECT_TRUE(Move::getValidCategories(42).empty());
    EXPECT_EQ(Move::getValidCategories(0), std::vector<int>{0});
    EXPECT_EQ(Move::getValidCategories(16), std::vector<int>{16});
    EXPECT_EQ(Move::getValidCategories(17), attacks);
    EXPECT_EQ(Move::getValidCategories(41), attacks);

    // Custom slots are named by their index minus 17 in two digits, so 17 is Custom00 and 41 is
    // Custom24. Index 42 is Total.
    EXPECT_STREQ(Move::String[17], "Custom00");
    EXPECT_STREQ(Move::String[26], "Custom09");
    EXPECT_STREQ(Move::String[27], "Custom10");
    EXPECT_STREQ(Move::String[41], "Custom24");
    EXPECT_STREQ(Move::String[42], "Total");
    // Category names match move names for the fixed moves. Category 17 is Normal and 27 is Total.
    EXPECT_STREQ(MoveCategory::String[12], Move::String[12]);
    EXPECT_STREQ(MoveCategory::String[17], "Normal");
    EXPECT_STREQ(MoveCategory::String[27], "Total");
    EXPECT_STREQ(SkeletonDrawOrder::String[5], "Head");
}
