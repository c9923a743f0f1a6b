#pragma once
// One player's inputs by frame: the confirmed ones (contiguous from frame 0),
// what the session handed the game for each recent frame, and the frame from
// which a disconnected player's input is zero.

#include <climits>
#include <cstdint>
#include <vector>

namespace vhggpo {

class InputQueue {
public:
    // Frames kept behind the newest; bounds how far back a late peer can be
    // served and how far ahead a remote may send.
    static constexpr int kCapacity = 128;
    static constexpr int kNoDrop = INT32_MAX;

    explicit InputQueue(int input_size = 4);

    int input_size() const { return size_; }
    // Last frame up to which every input is known (-1: none).
    int last() const { return last_; }
    // Every frame up to this one is settled, counting the zero inputs after a
    // drop frame.
    int confirmed_through() const { return last_ >= drop_ - 1 ? INT32_MAX : last_; }

    // Appends the input of frame last()+1; other frames are ignored (false).
    bool add(int frame, const uint8_t* input);
    // The confirmed input of a frame still held, or null.
    const uint8_t* confirmed(int frame) const;
    // What the game should use: confirmed, zero from the drop frame, else the
    // last confirmed input repeated (zero before any).
    void predict(int frame, uint8_t* out) const;

    // The input handed to the game for a frame; returns false when it differs
    // from a confirmed value now known (or that frame was never handed out).
    void record_used(int frame, const uint8_t* input);
    bool used_matches(int frame, const uint8_t* input) const;

    void set_drop_frame(int frame) { drop_ = frame; }
    int drop_frame() const { return drop_; }

private:
    int size_;
    int last_ = -1;
    int drop_ = kNoDrop;
    std::vector<uint8_t> data_;
    std::vector<uint8_t> used_;
    std::vector<int> used_frame_;
};

}  // namespace vhggpo
