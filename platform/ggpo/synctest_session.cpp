/*
 * Runs every player locally to check that the game is deterministic. Once the game has advanced
 * past check_distance_ frames, each new frame rolls back that many frames and replays them. Each
 * replayed frame's checksum is compared with the one recorded on the first run, kept in a ring of
 * kChecksumHistory slots tagged by frame. A mismatch counts a desync and raises a DESYNC event
 * naming player 0.
 */
#include "platform/ggpo/session.h"

#include <cstring>

namespace vhggpo {

SyncTestSession::SyncTestSession(const GGPOSessionCallbacks& cb, const char* game, int num_players,
                                 int input_size, int frames)
    : SessionCore(cb, num_players, input_size), check_distance_(frames),
      first_checksums_(Snapshots::kChecksumHistory, 0), first_frames_(Snapshots::kChecksumHistory, -1) {
    // A null game name is passed on as an empty string.
    begin_game(game ? game : "");
}

GGPOErrorCode SyncTestSession::add_player(const GGPOPlayer& player, GGPOPlayerHandle* handle) {
    if (player.size != int(sizeof(GGPOPlayer))) return GGPO_ERRORCODE_INVALID_REQUEST;
    if (player.player_num < 1 || player.player_num > num_players_) return GGPO_ERRORCODE_PLAYER_OUT_OF_RANGE;
    if (player.type != GGPO_PLAYERTYPE_LOCAL) return GGPO_ERRORCODE_UNSUPPORTED;
    // Handles are the 1-based player numbers: player 2 uses queue index 1.
    int p = player.player_num - 1;
    if (added_[p]) return GGPO_ERRORCODE_INVALID_REQUEST;
    added_[p] = true;
    local_[p] = true;
    *handle = player.player_num;
    return GGPO_OK;
}

GGPOErrorCode SyncTestSession::add_local_input(GGPOPlayerHandle player, const void* values, int size) {
    if (in_rollback_) return GGPO_ERRORCODE_IN_ROLLBACK;
    int p = player - 1;
    if (p < 0 || p >= num_players_ || !local_[p]) return GGPO_ERRORCODE_INVALID_PLAYER_HANDLE;
    if (!values || size != input_size_) return GGPO_ERRORCODE_INVALID_REQUEST;
    // Frame 0 is saved at the first local input, so a rollback to frame 0 has a state to load;
    // later frames are saved by advance_frame.
    if (frame_ == 0 && !snapshots_.has(0)) {
        snapshots_.save(0);
        int cks = 0;
        if (snapshots_.checksum(0, &cks)) {
            first_checksums_[0] = cks;
            first_frames_[0] = 0;
        }
    }
    // A second input for a frame that already has one is ignored, and still reports OK.
    if (queues_[p].last() >= frame_) return GGPO_OK;
    if (!queues_[p].add(frame_, static_cast<const uint8_t*>(values))) return GGPO_ERRORCODE_INPUT_DROPPED;
    return GGPO_OK;
}

GGPOErrorCode SyncTestSession::synchronize_input(void* values, int size, int* disconnect_flags) {
    if (!values || size < num_players_ * input_size_) return GGPO_ERRORCODE_INVALID_REQUEST;
    // During a replay the queues already hold every input, so the check is skipped.
    if (!in_rollback_) {
        for (int p = 0; p < num_players_; ++p)
            if (!added_[p] || queues_[p].last() < frame_) return GGPO_ERRORCODE_NOT_SYNCHRONIZED;
    }
    gather_inputs(static_cast<uint8_t*>(values), disconnect_flags);
    return GGPO_OK;
}

GGPOErrorCode SyncTestSession::advance_frame() {
    if (!in_rollback_) {
        for (int p = 0; p < num_players_; ++p)
            if (!added_[p] || queues_[p].last() < frame_) return GGPO_ERRORCODE_NOT_SYNCHRONIZED;
    }
    frame_++;
    // Saved after the increment, so the snapshot of frame f is the state before frame f is
    // simulated.
    snapshots_.save(frame_);
    int cks = 0;
    bool have = snapshots_.checksum(frame_, &cks);
    int slot = frame_ % Snapshots::kChecksumHistory;
    if (!in_rollback_) {
        if (have) {
            first_frames_[slot] = frame_;
            first_checksums_[slot] = cks;
        }
        // With a distance of 3, reaching frame 10 rolls back to frame 7 and replays 8, 9 and 10,
        // whose checksums the branch below compares; the states before frame 7 are then freed.
        if (frame_ > check_distance_) {
            rollback_to(frame_ - check_distance_);
            snapshots_.discard_before(frame_ - check_distance_);
        }
    } else if (have && first_frames_[slot] == frame_ && first_checksums_[slot] != cks) {
        // Reported through the event only: the game decides what to say.
        stats_.desyncs++;
        GGPOEvent ev{};
        ev.code = GGPO_EVENTCODE_DESYNC;
        ev.u.desync.player = 0;
        ev.u.desync.frame = frame_;
        ev.u.desync.local_checksum = cks;
        ev.u.desync.remote_checksum = first_checksums_[slot];
        emit(ev);
    }
    return GGPO_OK;
}

GGPOErrorCode SyncTestSession::session_stats(GGPOSessionStats* out) {
    *out = stats_;
    out->current_frame = frame_;
    // All inputs are local, so every frame before the current one is reported as confirmed.
    out->confirmed_frame = frame_ - 1;
    return GGPO_OK;
}

}  // namespace vhggpo
