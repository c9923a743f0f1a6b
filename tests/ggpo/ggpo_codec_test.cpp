// The datagram codec: what encodes decodes to the same message, and nothing
// short, long, damaged or of another session's shape gets through.
#include "platform/ggpo/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace vhggpo;

namespace {

// Builds an Input message with one block from player 1 starting at frame 1201, carrying
// inputs*input_size payload bytes set to i*7+1. last[i] is 1200+i, so last[1] is 1201. Bit 2 of
// the disconnected mask is set only with more than two players, though disconnect_last[2] is
// always filled.
Message sample_input(int players, int input_size, int inputs) {
    Message m;
    m.type = MsgType::Input;
    m.from_magic = 0x11223344;
    m.to_magic = 0x55667788;
    m.frame = 1234;
    m.advantage = -3;
    m.time = 99;
    m.echo_time = 77;
    m.echo_delay = 5;
    m.num_players = uint8_t(players);
    for (int i = 0; i < players; ++i) m.last[i] = 1200 + i;
    m.disconnected = uint8_t(players > 2 ? 0b100 : 0);
    m.disconnect_last[2] = 1100;
    m.checksum_frame = 1190;
    m.checksum = -42;
    m.block_count = 1;
    m.blocks[0].player = 1;
    m.blocks[0].start = 1201;
    m.blocks[0].count = uint8_t(inputs);
    m.blocks[0].offset = 0;
    for (int i = 0; i < inputs * input_size; ++i) m.payload[i] = uint8_t(i * 7 + 1);
    return m;
}

// Encodes into a kMaxDatagram buffer, then shrinks it to the returned length. Because encode
// returns 0 when it refuses, a refused message gives an empty vector.
std::vector<uint8_t> bytes_of(const Message& m, int input_size) {
    std::vector<uint8_t> out(kMaxDatagram);
    out.resize(encode(m, input_size, out.data(), out.size()));
    return out;
}

TEST(GgpoCodec, InputMessageRoundTrips) {
    for (int players : {2, 4}) {
        // 12 inputs of 4 bytes make 48 payload bytes, the length compared through the decoded
        // block's offset below.
        Message m = sample_input(players, 4, 12);
        auto wire = bytes_of(m, 4);
        ASSERT_FALSE(wire.empty());
        EXPECT_LT(wire.size(), 508u);
        Message d;
        ASSERT_TRUE(decode(wire.data(), wire.size(), 4, players, d));
        EXPECT_EQ(d.frame, 1234);
        EXPECT_EQ(d.advantage, -3);
        EXPECT_EQ(d.echo_delay, 5);
        EXPECT_EQ(d.last[1], 1201);
        EXPECT_EQ(d.disconnected, m.disconnected);
        // Checked only for four players, the only case in which sample_input marks player 2 as
        // disconnected.
        if (players > 2) {
            EXPECT_EQ(d.disconnect_last[2], 1100);
        }
        EXPECT_EQ(d.checksum, -42);
        ASSERT_EQ(d.block_count, 1);
        EXPECT_EQ(d.blocks[0].start, 1201);
        ASSERT_EQ(d.blocks[0].count, 12);
        EXPECT_EQ(std::memcmp(d.payload + d.blocks[0].offset, m.payload, 48), 0);
    }
}

TEST(GgpoCodec, SyncMessagesCarryTheSessionShape) {
    Message m;
    m.type = MsgType::SyncRequest;
    m.from_magic = 5;
    m.challenge = 0xABCDEF;
    m.num_players = 2;
    m.input_size = 4;
    auto wire = bytes_of(m, 4);
    Message d;
    ASSERT_TRUE(decode(wire.data(), wire.size(), 4, 2, d));
    EXPECT_EQ(d.type, MsgType::SyncRequest);
    EXPECT_EQ(d.challenge, 0xABCDEFu);
    // The sync request carries num_players and input_size, so decoding it with any other session
    // shape fails.
    EXPECT_FALSE(decode(wire.data(), wire.size(), 4, 4, d)) << "another player count";
    EXPECT_FALSE(decode(wire.data(), wire.size(), 8, 2, d)) << "another input size";
}

TEST(GgpoCodec, EveryTruncationEveryExtensionAndEveryBitFlipIsRejected) {
    Message m = sample_input(4, 4, 10);
    auto wire = bytes_of(m, 4);
    Message d;
    // Every prefix of the datagram, from length 0 up to one byte short, must fail to decode.
    for (size_t n = 0; n < wire.size(); ++n) EXPECT_FALSE(decode(wire.data(), n, 4, 4, d)) << n;
    auto longer = wire;
    longer.push_back(0);
    EXPECT_FALSE(decode(longer.data(), longer.size(), 4, 4, d));
    // Flips each bit of the datagram one at a time, size*8 cases in all, and every damaged copy
    // must be rejected.
    for (size_t i = 0; i < wire.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            auto bad = wire;
            bad[i] ^= uint8_t(1u << bit);
            EXPECT_FALSE(decode(bad.data(), bad.size(), 4, 4, d)) << i << ":" << bit;
        }
    const uint8_t echo[] = {'E', 'C', 'H', 'O'};
    EXPECT_FALSE(decode(echo, 4, 4, 4, d));
    EXPECT_FALSE(decode(nullptr, 0, 4, 4, d));
    std::vector<uint8_t> huge(kMaxDatagram + 1, 0);
    EXPECT_FALSE(decode(huge.data(), huge.size(), 4, 4, d));
}

TEST(GgpoCodec, EncoderRefusesWhatDoesNotFitOrIsNotWellFormed) {
    Message m = sample_input(2, 64, 7);  // 448 input bytes: over the limit with the header
    std::vector<uint8_t> out(1024);
    EXPECT_EQ(encode(m, 64, out.data(), out.size()), 0u);
    m = sample_input(2, 4, 3);
    m.blocks[0].player = 2;  // no such player
    EXPECT_EQ(encode(m, 4, out.data(), out.size()), 0u);
    m = sample_input(2, 4, 3);
    m.blocks[0].count = 0;
    // An empty block is refused even though it adds no payload.
    EXPECT_EQ(encode(m, 4, out.data(), out.size()), 0u);
}

TEST(GgpoCodec, RandomBytesNeverDecodeOrCrash) {
    // The fixed seed makes every run see the same 20000 inputs, with lengths from 0 to 599.
    std::mt19937 rng(17);
    Message d;
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> junk(rng() % 600);
        for (auto& b : junk) b = uint8_t(rng());
        if (junk.size() >= 3 && (i & 1)) {  // with a plausible header
            junk[0] = 0x48;
            junk[1] = 0x56;
            junk[2] = uint8_t(1 + rng() % 3);
        }
        // decode's bool adds 0 or 1, so a single accepted input fails the final check.
        accepted += decode(junk.data(), junk.size(), 4, 2, d);
    }
    EXPECT_EQ(accepted, 0);
}

}  // namespace
