#include "character/animation.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace {
// Durations come from files; adding them in 64 bits and saturating keeps a
// move of absurd key frames from wrapping into a short or negative one.
int saturate(std::int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

constexpr int DefaultOrder[6] = {0, 2, 4, 5, 1, 3};

// hitStun or blockStun advantage: the stun of the last key frame that gives
// some, minus the length from that key frame to the end of the move.
template <typename Stun>
int advantage(const std::vector<Frame>& keyFrames, Stun stunOf) {
    std::int64_t stun = 0, tail = 0;
    for (const Frame& f : keyFrames) {
        if (!f.hitBoxes.empty()) {
            int m = 0;
            for (const HitBox& b : f.hitBoxes) m = std::max(m, stunOf(b));
            if (m > 0) {
                stun = m;
                tail = 0;
            }
        }
        tail += f.duration;
    }
    return saturate(stun - tail);
}
}  // namespace

void Animation::insertKeyFrame(int i, Frame frame) { keyFrames.insert(keyFrames.begin() + i, std::move(frame)); }

void Animation::removeKeyFrame(int i) { keyFrames.erase(keyFrames.begin() + i); }

void Animation::swapKeyFrame(int i, int j) { std::swap(keyFrames[i], keyFrames[j]); }

int Animation::getFrameCount() const {
    std::int64_t total = 0;
    for (const Frame& f : keyFrames) total += f.duration;
    return saturate(total);
}

int Animation::getStartup() const {
    std::int64_t before = 0;
    for (const Frame& f : keyFrames) {
        if (!f.hitBoxes.empty()) return saturate(before);
        before += f.duration;
    }
    return -1;
}

int Animation::getDamage() const {
    std::int64_t total = 0;
    for (const Frame& f : keyFrames) {
        int m = 0;
        for (const HitBox& b : f.hitBoxes) m = std::max(m, b.damage);
        total += m;
    }
    return saturate(total);
}

int Animation::getOnHit() const {
    return advantage(keyFrames, [](const HitBox& b) { return b.hitStun; });
}

int Animation::getOnBlock() const {
    return advantage(keyFrames, [](const HitBox& b) { return b.blockStun; });
}

Frame Animation::getFrame(int n) const {
    Frame frame;
    getFrameInto(n, frame);
    return frame;
}

void Animation::getFrameInto(int n, Frame& out) const {
    // Assignments below reuse the storage `out` already has, so the match's
    // per-step lookups do not allocate once their frame has grown.
    auto setDefaultFrame = [&out] {
        out.keyFrame = 0;
        out.duration = 1;
        out.skeleton.setDefault();
        std::copy(std::begin(DefaultOrder), std::end(DefaultOrder), out.skeleton.order);
        out.impulse = Vector2();
        out.cancel = false;
        out.sound.clear();
        out.hitBoxes.clear();
        out.hurtBoxes.clear();
    };
    if (keyFrames.empty()) {
        setDefaultFrame();
        return;
    }

    const int total = getFrameCount();
    std::int64_t step = n;
    if (step < 0) step = 0;
    if (step > static_cast<std::int64_t>(total) - 1) step = static_cast<std::int64_t>(total) - 1;

    std::int64_t start = 0;
    std::size_t index = keyFrames.size();
    for (std::size_t i = 0; i < keyFrames.size(); ++i) {
        const std::int64_t duration = keyFrames[i].duration;
        if (start <= step && step < start + duration) {
            index = i;
            break;
        }
        start += duration;
    }
    if (index == keyFrames.size()) {
        setDefaultFrame();
        return;
    }

    const Frame& key = keyFrames[index];
    out.keyFrame = static_cast<int>(index);
    out.duration = key.duration;
    out.skeleton = key.skeleton;
    out.impulse = key.impulse;
    out.cancel = key.cancel;
    out.hitBoxes.assign(key.hitBoxes.begin(), key.hitBoxes.end());
    out.hurtBoxes.assign(key.hurtBoxes.begin(), key.hurtBoxes.end());

    const std::int64_t into = step - start;
    if (into == 0) {
        out.sound = key.sound;
        // A hitting key frame cannot be cancelled on its first step.
        if (key.duration > 1 && !key.hitBoxes.empty()) out.cancel = false;
    } else {
        out.sound.clear();
    }

    if (index + 1 < keyFrames.size()) {
        const Frame& next = keyFrames[index + 1];
        out.duration = static_cast<int>(key.duration - into);
        const float t = static_cast<float>(into) / static_cast<float>(key.duration);
        const Vector2* a = key.skeleton.jointsPtr;
        const Vector2* b = next.skeleton.jointsPtr;
        Vector2* joints = out.skeleton.jointsPtr;
        for (int j = 0; j < Skeleton::JointCount; ++j) joints[j] = a[j] + (b[j] - a[j]) * t;
    }
}
