#pragma once
// A move: key frames, each a pose held for some match steps, with the boxes
// that hit and can be hit, an impulse, a cancel flag and a sound.

#include "character/move.h"
#include "character/skeleton.h"
#include "engine/math.h"

#include <filesystem>
#include <string>
#include <vector>

struct HitBox {
    float x = 0, y = 0, w = 0, h = 0;  // world rectangle, hangs down from y
    Vector2 force;
    int damage = 0;
    int hitStun = 0;
    int blockStun = 0;
    bool knockdown = false;
};

struct HurtBox {
    float x = 0, y = 0, w = 0, h = 0;
    int armour = 0;
};

struct Frame {
    int keyFrame = 0;
    int duration = 1;
    Skeleton skeleton;
    Vector2 impulse;
    bool cancel = false;
    std::string sound;
    std::vector<HitBox> hitBoxes;
    std::vector<HurtBox> hurtBoxes;
};

class Animation {
public:
    std::string name;
    int category = MoveCategory::Normal;
    bool from[MoveCategory::Total] = {};
    std::string customFrom;
    std::vector<Frame> keyFrames;

    int getKeyFrameCount() const { return static_cast<int>(keyFrames.size()); }
    Frame& getKeyFrame(int i) { return keyFrames[i]; }
    void insertKeyFrame(int i, Frame frame);
    void removeKeyFrame(int i);
    void swapKeyFrame(int i, int j);

    // Frame data. Sums are taken in 64 bits and saturate to the int range.
    int getFrameCount() const;
    int getStartup() const;
    int getDamage() const;
    int getOnHit() const;
    int getOnBlock() const;

    // The frame shown at step n of the move (clamped to the move).
    Frame getFrame(int n) const;
    // Fills `out` like getFrame(n) would, reusing its storage.
    void getFrameInto(int n, Frame& out) const;

    // The move may follow a move of this animation.
    bool canFollow(const Animation& current) const {
        return (current.category >= 0 && current.category < MoveCategory::Total && from[current.category]) ||
               customFrom == current.name;
    }

    bool loadFromFile(std::filesystem::path path);
    // Through a temporary file renamed over the target; false when that fails.
    bool saveToFile(std::filesystem::path path) const;
};
