#pragma once
// The datagrams peers exchange, and their strict decoder. Every length and
// count is checked against the bytes received; a datagram that does not
// decode exactly is dropped by the caller. All numbers are little-endian.

#include <cstddef>
#include <cstdint>

namespace vhggpo {

// Keeps every datagram under the 508 bytes that survive any IPv4 path
// without fragmentation.
constexpr size_t kMaxDatagram = 500;
constexpr uint16_t kProtocolTag = 0x5648;  // "HV" on the wire
constexpr int kMaxPlayers = 4;
constexpr int kMaxInputBytes = 64;
constexpr int kMaxBlocks = 8;

enum class MsgType : uint8_t { SyncRequest = 1, SyncReply = 2, Input = 3 };

struct InputBlock {
    uint8_t player = 0;    // 0-based
    int32_t start = 0;     // frame of the first input
    uint8_t count = 0;     // >= 1
    uint16_t offset = 0;   // into Message::payload
};

struct Message {
    MsgType type = MsgType::Input;
    uint32_t from_magic = 0;
    uint32_t to_magic = 0;  // 0 while the sender does not know it yet

    // SyncRequest / SyncReply
    uint32_t challenge = 0;
    uint8_t num_players = 0;
    uint8_t input_size = 0;

    // Input (also the keep-alive, with no blocks)
    int32_t frame = 0;        // the sender's current frame
    int8_t advantage = 0;     // frames the sender thinks it is ahead of the receiver
    uint32_t time = 0;        // sender's clock, ms
    uint32_t echo_time = 0;   // the latest time value the sender got from the receiver
    uint16_t echo_delay = 0;  // ms between getting it and sending this
    // per player: the last frame up to which the sender holds every input
    int32_t last[kMaxPlayers] = {-1, -1, -1, -1};
    uint8_t disconnected = 0;  // bit i: the sender counts player i as gone
    int32_t disconnect_last[kMaxPlayers] = {-1, -1, -1, -1};  // its own last frame from that player
    int32_t checksum_frame = -1;  // -1: none
    int32_t checksum = 0;
    uint8_t block_count = 0;
    InputBlock blocks[kMaxBlocks];
    uint8_t payload[kMaxDatagram];  // input bytes of the blocks
};

// Bytes written, or 0 when the message does not fit kMaxDatagram or is not
// well formed. input_size and num_players are the session's.
size_t encode(const Message& m, int input_size, uint8_t* out, size_t capacity);

// True only for a datagram that is exactly one well-formed message of this
// session's shape (num_players, input_size).
bool decode(const uint8_t* data, size_t len, int input_size, int num_players, Message& m);

// Bytes of an input message before its blocks, for budgeting.
size_t input_header_size(int num_players, uint8_t disconnected);
constexpr size_t kBlockHeader = 6;
// Every datagram ends with a CRC-32 of the bytes before it.
constexpr size_t kTrailer = 4;
// CRC-32 (IEEE), so a datagram damaged on the way is never taken for inputs.
uint32_t crc32(const uint8_t* data, size_t n);

}  // namespace vhggpo
