#pragma once
// The game's saved states of the recent frames, owned until handed back to
// the game's free callback, and the checksum the game reported for each
// recent frame.

#include "platform/ggpo/ggponet.h"

#include <cstddef>
#include <vector>

namespace vhggpo {

struct Session;

class Snapshots {
public:
    static constexpr int kChecksumHistory = 256;

    // The callbacks run as those of `session` (see CallbackScope).
    Snapshots(const GGPOSessionCallbacks& cb, const Session* session);
    ~Snapshots();
    Snapshots(const Snapshots&) = delete;
    Snapshots& operator=(const Snapshots&) = delete;

    // Asks the game for the current state as frame `frame`, replacing an older
    // save of the same frame.
    bool save(int frame);
    bool load(int frame);
    bool has(int frame) const;
    // Hands every state older than `frame` to the free callback.
    void discard_before(int frame);
    void free_all();
    size_t held() const { return entries_.size(); }

    // The checksum of the latest save of a recent frame.
    bool checksum(int frame, int* out) const;

private:
    struct Entry {
        int frame;
        unsigned char* buffer;
        int len;
    };
    GGPOSessionCallbacks cb_;
    const Session* session_;
    std::vector<Entry> entries_;
    int checksum_frame_[kChecksumHistory];
    int checksum_[kChecksumHistory];
};

}  // namespace vhggpo
