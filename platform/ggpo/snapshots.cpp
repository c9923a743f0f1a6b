/*
 * Holds the game's saved states in a vector keyed by frame, together with a 256-slot ring of the
 * checksums the game reported at each save. Every call into the game's save, load and free
 * callbacks runs inside a CallbackScope of the owning session. A buffer stays owned here until
 * discard_before, a new save of the same frame, or destruction hands it to free_buffer.
 */
#include "platform/ggpo/snapshots.h"

#include "platform/ggpo/session.h"

#include <cstdio>

namespace vhggpo {

Snapshots::Snapshots(const GGPOSessionCallbacks& cb, const Session* session) : cb_(cb), session_(session) {
    // -1 marks an empty checksum slot; no saved frame is negative.
    for (int i = 0; i < kChecksumHistory; ++i) checksum_frame_[i] = -1;
}

Snapshots::~Snapshots() { free_all(); }

bool Snapshots::save(int frame) {
    if (!cb_.save_game_state || frame < 0) return false;
    unsigned char* buffer = nullptr;
    int len = 0;
    int cks = 0;
    CallbackScope scope(session_);
    // A failed save or a null buffer leaves the earlier states and checksums untouched.
    if (!cb_.save_game_state(&buffer, &len, &cks, frame) || !buffer) {
        std::fprintf(stderr, "ggpo: the game did not save frame %d\n", frame);
        if (buffer && cb_.free_buffer) cb_.free_buffer(buffer);
        return false;
    }
    // Frame 300 lands in slot 44, overwriting the checksum of frame 44.
    int slot = frame % kChecksumHistory;
    checksum_frame_[slot] = frame;
    checksum_[slot] = cks;
    // Saving a frame again frees its old buffer, so each frame has at most one entry.
    for (Entry& e : entries_) {
        if (e.frame == frame) {
            if (cb_.free_buffer) cb_.free_buffer(e.buffer);
            e.buffer = buffer;
            e.len = len;
            return true;
        }
    }
    entries_.push_back({frame, buffer, len});
    return true;
}

bool Snapshots::load(int frame) {
    for (Entry& e : entries_) {
        if (e.frame == frame) {
            CallbackScope scope(session_);
            if (cb_.load_game_state) cb_.load_game_state(e.buffer, e.len);
            return true;
        }
    }
    return false;
}

bool Snapshots::has(int frame) const {
    for (const Entry& e : entries_)
        if (e.frame == frame) return true;
    return false;
}

void Snapshots::discard_before(int frame) {
    CallbackScope scope(session_);
    // Compacts in place, keeping the order of the remaining entries.
    size_t keep = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].frame < frame) {
            if (cb_.free_buffer) cb_.free_buffer(entries_[i].buffer);
        } else {
            entries_[keep++] = entries_[i];
        }
    }
    entries_.resize(keep);
}

void Snapshots::free_all() {
    CallbackScope scope(session_);
    for (Entry& e : entries_)
        if (cb_.free_buffer) cb_.free_buffer(e.buffer);
    entries_.clear();
}

bool Snapshots::checksum(int frame, int* out) const {
    if (frame < 0) return false;
    int slot = frame % kChecksumHistory;
    // The slot holds another frame: this one is 256 or more frames back, or was never saved.
    if (checksum_frame_[slot] != frame) return false;
    *out = checksum_[slot];
    return true;
}

}  // namespace vhggpo
