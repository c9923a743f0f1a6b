#include "character/skeleton.h"

namespace {
// Bone i runs from joint BoneJoints[i][0] to joint BoneJoints[i][1]. Every
// joint but the neck (1) ends exactly one bone, so the bones form a tree.
constexpr int BoneJoints[Skeleton::BoneCount][2] = {
    {1, 0}, {1, 2}, {1, 3}, {1, 4}, {3, 5}, {4, 6}, {5, 7}, {6, 8}, {2, 9},
    {2, 10}, {9, 11}, {10, 12}, {11, 13}, {12, 14}, {13, 15}, {14, 16}, {7, 17}, {8, 18},
};
constexpr int DefaultOrder[6] = {0, 2, 4, 5, 1, 3};
// The pelvis splits the tree: walking down from the upper body never enters it.
constexpr int Pelvis = 2;
}  // namespace

Skeleton::Skeleton() {
    wireBones();
    for (int i = 0; i < 6; ++i) order[i] = DefaultOrder[i];
    setDefault();
}

// Copies take the pose only; the bones keep pointing into this skeleton.
Skeleton::Skeleton(const Skeleton& other) {
    wireBones();
    for (int i = 0; i < JointCount; ++i) joints[i] = other.jointsPtr[i];
    for (int i = 0; i < 6; ++i) order[i] = other.order[i];
}

Skeleton::Skeleton(Skeleton&& other) noexcept : Skeleton(static_cast<const Skeleton&>(other)) {}

Skeleton& Skeleton::operator=(const Skeleton& other) {
    if (this != &other) {
        for (int i = 0; i < JointCount; ++i) joints[i] = other.jointsPtr[i];
        for (int i = 0; i < 6; ++i) order[i] = other.order[i];
    }
    return *this;
}

Skeleton& Skeleton::operator=(Skeleton&& other) noexcept { return *this = static_cast<const Skeleton&>(other); }

void Skeleton::wireBones() {
    jointsPtr = joints;
    bonesPtr = bones;
    for (int i = 0; i < BoneCount; ++i) bones[i] = Bone{&joints[BoneJoints[i][0]], &joints[BoneJoints[i][1]]};
}

void Skeleton::setDefault() {
    static const Vector2 pose[JointCount] = {
        {0, 70},  {0, 60},   {0, 30},  {10, 60}, {-10, 60}, {20, 55}, {-20, 55}, {8, 45},  {-8, 45}, {15, 30},
        {-15, 30}, {17, 15}, {-17, 15}, {15, 0},  {-15, 0},  {20, 0},  {-20, 0},  {13, 45}, {-13, 45},
    };
    for (int i = 0; i < JointCount; ++i) joints[i] = pose[i];
}

void Skeleton::moveJoint(Vector2& joint, Vector2 delta) {
    joint += delta;
    for (int i = 0; i < BoneCount; ++i)
        if (bones[i].start == &joint && bones[i].end != &joints[Pelvis]) moveJoint(*bones[i].end, delta);
}

void Skeleton::moveJoint(int index, Vector2 delta) { moveJoint(joints[index], delta); }

void Skeleton::rotateJoint(Vector2& joint, Vector2& origin, float angle) {
    // The origin may itself lie below the joint; it is taken before anything moves.
    const Vector2 pivot = origin;
    joint = joint.rotate(angle, pivot);
    for (int i = 0; i < BoneCount; ++i)
        if (bones[i].start == &joint && bones[i].end != &joints[Pelvis]) {
            Vector2 o = pivot;
            rotateJoint(*bones[i].end, o, angle);
        }
}

void Skeleton::rotateJoint(int index, float angle) {
    Vector2 pivot = joints[index];
    for (int i = 0; i < BoneCount; ++i)
        if (bones[i].start == &joints[index] && bones[i].end != &joints[Pelvis])
            rotateJoint(*bones[i].end, pivot, angle);
}
