/*
 * Keeps one player's inputs in two rings of kCapacity frames, each indexed by frame modulo
 * kCapacity: confirmed inputs, appended strictly in order, and the inputs handed to the game, each
 * tagged with its frame. predict falls back to the newest confirmed input, and used_matches lets
 * the caller compare an earlier guess with a confirmed value.
 */
#include "platform/ggpo/input_queue.h"

#include <cstring>

namespace vhggpo {

InputQueue::InputQueue(int input_size)
    : size_(input_size), data_(size_t(kCapacity) * input_size), used_(size_t(kCapacity) * input_size),
      used_frame_(kCapacity, -1) {}

bool InputQueue::add(int frame, const uint8_t* input) {
    // Only the next frame is taken, so a duplicate or a gap is refused and last_ stays put.
    if (frame != last_ + 1 || frame < 0) return false;
    std::memcpy(&data_[size_t(frame % kCapacity) * size_], input, size_);
    last_ = frame;
    return true;
}

const uint8_t* InputQueue::confirmed(int frame) const {
    // The last bound drops overwritten frames: with last_ at 200, frame 72 shares slot 72 with
    // frame 200, so 72 and below give null.
    if (frame < 0 || frame > last_ || frame <= last_ - kCapacity) return nullptr;
    return &data_[size_t(frame % kCapacity) * size_];
}

void InputQueue::predict(int frame, uint8_t* out) const {
    if (frame >= drop_) {
        std::memset(out, 0, size_);
        return;
    }
    const uint8_t* c = confirmed(frame);
    // A frame past the confirmed ones repeats the newest confirmed input; a frame already gone
    // from the ring gets zeros.
    if (!c && frame > last_ && last_ >= 0) c = confirmed(last_);
    if (c)
        std::memcpy(out, c, size_);
    else
        std::memset(out, 0, size_);
}

void InputQueue::record_used(int frame, const uint8_t* input) {
    if (frame < 0) return;
    int slot = frame % kCapacity;
    // The tag tells a later frame that reused this slot apart from the one recorded.
    used_frame_[slot] = frame;
    std::memcpy(&used_[size_t(slot) * size_], input, size_);
}

bool InputQueue::used_matches(int frame, const uint8_t* input) const {
    if (frame < 0) return true;
    int slot = frame % kCapacity;
    if (used_frame_[slot] != frame) return true;  // never simulated with a guess
    return std::memcmp(&used_[size_t(slot) * size_], input, size_) == 0;
}

}  // namespace vhggpo
