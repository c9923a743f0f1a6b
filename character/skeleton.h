#pragma once
// One pose of a character: 19 joints, the 18 bones that join them and the
// order in which the six body-part groups are drawn.

#include "engine/math.h"

#include <vector>

namespace sf {
class RenderTarget;
}
class Clothing;

struct Bone {
    Vector2* start;
    Vector2* end;
};

class Skeleton {
public:
    static constexpr int JointCount = 19;
    static constexpr int BoneCount = 18;

    Vector2 joints[JointCount];
    Bone bones[BoneCount];
    int order[6];
    // Always this skeleton's own arrays, also after copies and moves.
    Vector2* jointsPtr;
    Bone* bonesPtr;

    Skeleton();
    Skeleton(const Skeleton& other);
    Skeleton(Skeleton&& other) noexcept;
    Skeleton& operator=(const Skeleton& other);
    Skeleton& operator=(Skeleton&& other) noexcept;

    void setDefault();
    Bone& getBone(int i) { return bones[i]; }
    Vector2& getJoint(int i) { return joints[i]; }

    void moveJoint(Vector2& joint, Vector2 delta);
    void moveJoint(int index, Vector2 delta);
    void rotateJoint(Vector2& joint, Vector2& origin, float angle);
    void rotateJoint(int index, float angle);

    // Drawing, dressed in clothing layers (layer 0 is the base layer).
    void draw(sf::RenderTarget* target, const std::vector<Clothing>& clothes, float headAngle);
    void draw(const std::vector<Clothing>& clothes, float headAngle);
    bool torsoTopFlipped() const;
    bool torsoBottomFlipped() const;
    // draw() confines each pass to the pixels the figure can touch; set, every
    // pass clears and copies the whole target instead, the plain form the
    // confined one matches pixel for pixel (for tests and benchmarks).
    static bool fullTargetPasses;

    void drawTorso(sf::RenderTarget* target, const std::vector<Clothing>& clothes);
    void drawNeck(sf::RenderTarget* target, const std::vector<Clothing>& clothes);
    void drawHead(sf::RenderTarget* target, const std::vector<Clothing>& clothes, float headAngle);
    void drawUpperArm(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side);
    void drawForeArm(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side);
    void drawHand(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side);
    void drawThigh(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side);
    void drawCalf(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side);
    void drawFoot(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int side);
    void drawBone(sf::RenderTarget* target, const std::vector<Clothing>& clothes, int slot, Bone& bone,
                  float width, bool flip);

private:
    void wireBones();
    int indexOf(const Vector2& joint) const { return static_cast<int>(&joint - joints); }
};
