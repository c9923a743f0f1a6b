/*
 * Tracks, per thread, which sessions are inside a game callback, supplies the millisecond clock,
 * and runs the frame machinery both session kinds share. Each call into the game is wrapped in a
 * CallbackScope, so in_callback only has to walk this thread's chain of open scopes. gather_inputs
 * fills the game's input array from the per-player queues and keeps the disconnect flags of each
 * frame in a ring of InputQueue::kCapacity slots. rollback_to loads a snapshot and calls the
 * game's advance-frame callback until frame_ is back where it was.
 */
#include "platform/ggpo/session.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace vhggpo {

namespace {
// Head of this thread's chain of open scopes; being thread_local, no thread ever reaches another
// thread's chain.
thread_local const CallbackScope* innermost = nullptr;
}  // namespace

// Pushes: the new scope remembers the scope that was innermost and takes its place as head.
CallbackScope::CallbackScope(const Session* session) : session_(session), outer_(innermost) { innermost = this; }

// Pops by restoring the scope that was innermost when this one opened.
CallbackScope::~CallbackScope() { innermost = outer_; }

bool CallbackScope::open_for(const Session* session) {
    // Walks outward, so a callback nested inside another session's callback reports true for both
    // sessions.
    for (const CallbackScope* s = innermost; s; s = s->outer_)
        if (s->session_ == session) return true;
    return false;
}

bool Session::in_callback() const { return CallbackScope::open_for(this); }

uint32_t now_ms() {
    using namespace std::chrono;
    // Fixed at the first call, so all times count from then.
    static const steady_clock::time_point origin = steady_clock::now();
    // Starts at 1 so that 0 can mean "no time" on the wire.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now() - origin).count()) + 1;
}

SessionCore::SessionCore(const GGPOSessionCallbacks& cb, int num_players, int input_size)
    : cb_(cb), num_players_(num_players), input_size_(input_size), local_(num_players, false),
      added_(num_players, false), snapshots_(cb, this),
      used_flags_frame_(InputQueue::kCapacity, -1), used_flags_(InputQueue::kCapacity, 0) {
    // One queue per player, each holding inputs of input_size bytes.
    for (int i = 0; i < num_players; ++i) queues_.emplace_back(input_size);
}

void SessionCore::emit(GGPOEvent& ev) {
    CallbackScope scope(this);
    if (cb_.on_event) cb_.on_event(&ev);
}

void SessionCore::begin_game(const char* game) {
    CallbackScope scope(this);
    if (cb_.begin_game) cb_.begin_game(game);
}

int SessionCore::used_flags(int frame) const {
    if (frame < 0) return -1;
    // Ring slot tagged with its frame: once frame f + kCapacity overwrites the slot, asking for f
    // gives -1.
    int slot = frame % InputQueue::kCapacity;
    return used_flags_frame_[size_t(slot)] == frame ? used_flags_[size_t(slot)] : -1;
}

void SessionCore::gather_inputs(uint8_t* values, int* disconnect_flags) {
    uint8_t tmp[kMaxInputBytes];
    int flags = 0;
    for (int p = 0; p < num_players_; ++p) {
        queues_[p].predict(frame_, tmp);
        // The input handed to the game, predicted or real, is recorded as the one used for frame_.
        queues_[p].record_used(frame_, tmp);
        std::memcpy(values + size_t(p) * input_size_, tmp, input_size_);
        // Only the agreed drop frame decides, never the moment of the call,
        // so every peer gives the same flags for the same frame.
        if (frame_ >= queues_[p].drop_frame()) flags |= 1 << p;
    }
    // Negative frames are not recorded, since their remainder would be a negative slot.
    if (frame_ >= 0) {
        int slot = frame_ % InputQueue::kCapacity;
        used_flags_frame_[size_t(slot)] = frame_;
        used_flags_[size_t(slot)] = flags;
    }
    if (disconnect_flags) *disconnect_flags = flags;
}

bool SessionCore::rollback_to(int frame) {
    if (!snapshots_.has(frame)) {
        std::fprintf(stderr, "ggpo: no saved state for frame %d, cannot roll back\n", frame);
        return false;
    }
    // With frame_ 10 and a rollback to 7, state 7 is loaded and the callback runs three times, for
    // a depth of 3.
    int target = frame_;
    snapshots_.load(frame);
    frame_ = frame;
    in_rollback_ = true;
    // Each callback call must run one frame and bump frame_ by exactly one; otherwise the replay
    // stops early.
    while (frame_ < target) {
        int before = frame_;
        {
            CallbackScope scope(this);
            if (cb_.advance_frame) cb_.advance_frame(0);
        }
        if (frame_ != before + 1) {
            std::fprintf(stderr, "ggpo: the advance-frame callback did not advance frame %d\n", before);
            break;
        }
    }
    in_rollback_ = false;
    int depth = target - frame;
    // The counters take the requested depth even when the replay stopped early; the result tells
    // whether frame_ got back to the target.
    stats_.rollbacks++;
    stats_.frames_resimulated += depth;
    if (depth > stats_.max_rollback_depth) stats_.max_rollback_depth = depth;
    return frame_ == target;
}

}  // namespace vhggpo
