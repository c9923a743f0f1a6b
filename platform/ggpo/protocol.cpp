/*
 * Turns session messages into checksummed datagrams and back. `encode` writes a fixed header, then
 * the fields of one message type, then a CRC-32 of everything before it. `decode` checks length
 * and CRC first, then reads the same fields in the same order and rejects any value the session
 * could not use. `Writer` and `Reader` handle the little-endian integers and bounds for both.
 * `input_header_size` mirrors the Input layout so the sender knows how many block bytes remain.
 */
#include "platform/ggpo/protocol.h"

#include <cstring>

namespace vhggpo {
namespace {

// Failure is sticky: once one `put` would pass the capacity, `ok_` stays false, later writes do
// nothing and `done` reports 0, so callers check once at the end.
class Writer {
public:
    Writer(uint8_t* out, size_t cap) : out_(out), cap_(cap) {}
    void u8(uint8_t v) { put(&v, 1); }
    void u16(uint16_t v) {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        put(b, 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        put(b, 4);
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void put(const void* p, size_t n) {
        // `len_` never exceeds `cap_`, so `cap_ - len_` cannot wrap and the comparison cannot
        // overflow the way `len_ + n` could.
        if (!ok_ || n > cap_ - len_) {
            ok_ = false;
            return;
        }
        std::memcpy(out_ + len_, p, n);
        len_ += n;
    }
    size_t done() const { return ok_ ? len_ : 0; }

private:
    uint8_t* out_;
    size_t cap_;
    size_t len_ = 0;
    bool ok_ = true;
};

class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool u8(uint8_t& v) { return get(&v, 1); }
    bool u16(uint16_t& v) {
        uint8_t b[2];
        if (!get(b, 2)) return false;
        v = uint16_t(b[0] | (b[1] << 8));
        return true;
    }
    bool u32(uint32_t& v) {
        uint8_t b[4];
        if (!get(b, 4)) return false;
        v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        return true;
    }
    bool i32(int32_t& v) {
        uint32_t u;
        if (!u32(u)) return false;
        v = int32_t(u);
        return true;
    }
    bool get(void* out, size_t n) {
        // `pos_` stays at most `n_`, so this subtraction is the exact number of bytes left.
        if (n > n_ - pos_) return false;
        std::memcpy(out, p_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool at_end() const { return pos_ == n_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

}  // namespace

// Table-driven reflected CRC-32 with initial and final inversion; the table is filled once by the
// static initializer on first call.
uint32_t crc32(const uint8_t* p, size_t n) {
    static uint32_t table[256];
    static bool ready = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)ready;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

namespace {

bool shape_ok(int input_size, int num_players) {
    return input_size >= 1 && input_size <= kMaxInputBytes && num_players >= 1 && num_players <= kMaxPlayers;
}

}  // namespace

size_t input_header_size(int num_players, uint8_t disconnected) {
    // Must follow `encode`'s Input field order byte for byte. With 2 players and one disconnected:
    // 11 + 16 + 9 + 4 + 9 = 49, plus `kTrailer`.
    size_t n = 2 + 1 + 4 + 4;          // tag, type, magics
    n += 4 + 1 + 4 + 4 + 2 + 1;        // frame, advantage, times, player count
    n += 4 * size_t(num_players) + 1;  // last frames, disconnect mask
    for (int i = 0; i < num_players; ++i)
        if (disconnected & (1u << i)) n += 4;
    n += 4 + 4 + 1;  // checksum, block count
    n += kTrailer;
    return n;
}

size_t encode(const Message& m, int input_size, uint8_t* out, size_t capacity) {
    // Never produces more than a peer's `decode` accepts, whatever buffer is given.
    if (capacity > kMaxDatagram) capacity = kMaxDatagram;
    Writer w(out, capacity);
    w.u16(kProtocolTag);
    w.u8(uint8_t(m.type));
    w.u32(m.from_magic);
    w.u32(m.to_magic);
    switch (m.type) {
    case MsgType::SyncRequest:
    case MsgType::SyncReply:
        w.u32(m.challenge);
        w.u8(m.num_players);
        w.u8(m.input_size);
        break;
    case MsgType::Input: {
        int np = m.num_players;
        if (!shape_ok(input_size, np) || m.block_count > kMaxBlocks) return 0;
        w.i32(m.frame);
        w.u8(uint8_t(m.advantage));
        w.u32(m.time);
        w.u32(m.echo_time);
        w.u16(m.echo_delay);
        w.u8(uint8_t(np));
        for (int i = 0; i < np; ++i) w.i32(m.last[i]);
        // Bits for players beyond `np` are dropped, since `decode` rejects a mask with any of them
        // set.
        uint8_t mask = uint8_t(m.disconnected & ((1u << np) - 1));
        w.u8(mask);
        for (int i = 0; i < np; ++i)
            if (mask & (1u << i)) w.i32(m.disconnect_last[i]);
        w.i32(m.checksum_frame);
        w.i32(m.checksum);
        w.u8(m.block_count);
        for (int b = 0; b < m.block_count; ++b) {
            const InputBlock& blk = m.blocks[b];
            size_t bytes = size_t(blk.count) * size_t(input_size);
            // A block whose bytes would fall outside `payload` makes the whole message unsendable
            // rather than sending part of it.
            if (blk.count == 0 || blk.player >= np || blk.offset + bytes > sizeof m.payload) return 0;
            w.u8(blk.player);
            w.i32(blk.start);
            w.u8(blk.count);
            w.put(m.payload + blk.offset, bytes);
        }
        break;
    }
    default:
        return 0;
    }
    // The CRC covers only the body; if even its four bytes do not fit, `done` turns 0 and nothing
    // is sent.
    size_t n = w.done();
    if (n == 0) return 0;
    w.u32(crc32(out, n));
    return w.done();
}

bool decode(const uint8_t* data, size_t len, int input_size, int num_players, Message& m) {
    // 11 is the smallest body: two-byte tag, type byte and two four-byte magics.
    if (!data || len < 11 + kTrailer || len > kMaxDatagram || !shape_ok(input_size, num_players)) return false;
    len -= kTrailer;
    uint32_t crc = uint32_t(data[len]) | (uint32_t(data[len + 1]) << 8) | (uint32_t(data[len + 2]) << 16) |
                   (uint32_t(data[len + 3]) << 24);
    if (crc != crc32(data, len)) return false;
    Reader r(data, len);
    uint16_t tag;
    uint8_t type;
    if (!r.u16(tag) || tag != kProtocolTag || !r.u8(type)) return false;
    if (!r.u32(m.from_magic) || !r.u32(m.to_magic)) return false;
    // A session's own magic is never 0, so a zero sender magic cannot come from any session.
    if (m.from_magic == 0) return false;
    switch (type) {
    case uint8_t(MsgType::SyncRequest):
    case uint8_t(MsgType::SyncReply):
        m.type = MsgType(type);
        if (!r.u32(m.challenge) || !r.u8(m.num_players) || !r.u8(m.input_size)) return false;
        // Peers with a different player count or input size are refused at the handshake, before
        // any input is read.
        if (m.num_players != num_players || m.input_size != input_size) return false;
        return r.at_end();
    case uint8_t(MsgType::Input): {
        m.type = MsgType::Input;
        uint8_t adv, np;
        if (!r.i32(m.frame) || !r.u8(adv) || !r.u32(m.time) || !r.u32(m.echo_time) || !r.u16(m.echo_delay) ||
            !r.u8(np))
            return false;
        m.advantage = int8_t(adv);
        if (np != num_players || m.frame < 0) return false;
        m.num_players = np;
        m.input_size = uint8_t(input_size);
        // Slots past `np` are set to -1 so later loops over all slots never see bytes left over
        // from an earlier message.
        for (int i = 0; i < kMaxPlayers; ++i) {
            m.last[i] = -1;
            m.disconnect_last[i] = -1;
        }
        for (int i = 0; i < np; ++i)
            if (!r.i32(m.last[i]) || m.last[i] < -1) return false;
        // Any bit at or above `np` names a player that does not exist, so the message is rejected.
        if (!r.u8(m.disconnected) || (m.disconnected >> np) != 0) return false;
        for (int i = 0; i < np; ++i)
            if ((m.disconnected & (1u << i)) && (!r.i32(m.disconnect_last[i]) || m.disconnect_last[i] < -1))
                return false;
        if (!r.i32(m.checksum_frame) || m.checksum_frame < -1 || !r.i32(m.checksum)) return false;
        if (!r.u8(m.block_count) || m.block_count > kMaxBlocks) return false;
        size_t used = 0;
        for (int b = 0; b < m.block_count; ++b) {
            InputBlock& blk = m.blocks[b];
            if (!r.u8(blk.player) || blk.player >= np || !r.i32(blk.start) || blk.start < 0 || !r.u8(blk.count) ||
                blk.count == 0)
                return false;
            size_t bytes = size_t(blk.count) * size_t(input_size);
            // Blocks are stored back to back in `payload`; the offset is set here from the running
            // total, not read from the wire.
            if (used + bytes > sizeof m.payload || !r.get(m.payload + used, bytes)) return false;
            // The last frame must stay representable.
            if (int64_t(blk.start) + blk.count - 1 > INT32_MAX) return false;
            blk.offset = uint16_t(used);
            used += bytes;
        }
        // Trailing bytes before the CRC make the message invalid, so one layout has only one
        // accepted encoding.
        return r.at_end();
    }
    default:
        return false;
    }
}

}  // namespace vhggpo
