// libFuzzer target for the datagram decoder: whatever arrives must neither
// crash nor read out of bounds, and what decodes must encode back to the
// same bytes.
#include "platform/ggpo/protocol.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the session shape the datagram is read for, and
    // whether to seal it with a valid CRC so the fuzzer reaches the fields.
    int players = 1 + (data[0] & 3);
    int input_size = 1 + ((data[0] >> 2) & 15);
    bool seal = data[0] & 0x40;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (seal) {
        uint32_t c = vhggpo::crc32(bytes.data(), bytes.size());
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(c >> (8 * i)));
    }
    vhggpo::Message m;
    if (!vhggpo::decode(bytes.data(), bytes.size(), input_size, players, m)) return 0;
    uint8_t out[vhggpo::kMaxDatagram];
    size_t n = vhggpo::encode(m, input_size, out, sizeof out);
    if (n != bytes.size() || std::memcmp(out, bytes.data(), n) != 0) std::abort();
    return 0;
}
