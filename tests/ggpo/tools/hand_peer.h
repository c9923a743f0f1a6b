#pragma once
// A remote player of a session played by hand from a test: a socket that
// answers the handshake and sends input messages with the session's nonces,
// so its messages pass every check but the ones on their content.

#include "platform/ggpo/protocol.h"
#include "platform/sockpp/sockpp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ggpotest {

struct HandPeer {
    sockpp::datagram_socket sock = sockpp::datagram_socket::create();
    sockpp::inet_address session_addr;
    uint32_t magic = 0;
    uint32_t session_magic = 0;
    int players = 0;

    bool open(uint32_t my_magic, int num_players) {
        magic = my_magic;
        players = num_players;
        return sock.bind(sockpp::inet_address::create("127.0.0.1", 0)) && sock.set_non_blocking(true);
    }
    int port() const { return sock.address().port(); }
    void send(const vhggpo::Message& m) {
        uint8_t wire[vhggpo::kMaxDatagram];
        size_t n = vhggpo::encode(m, 4, wire, sizeof wire);
        ASSERT_GT(n, 0u);
        sock.send_to(wire, n, session_addr);
    }
    // Answers every sync request waiting; the input messages read are
    // handed back, the rest is dropped.
    std::vector<vhggpo::Message> serve() {
        std::vector<vhggpo::Message> inputs;
        uint8_t buf[2048];
        sockpp::inet_address from;
        ssize_t k;
        while ((k = sock.recv_from(buf, sizeof buf, 0, &from)) >= 0) {
            vhggpo::Message m;
            if (!vhggpo::decode(buf, size_t(k), 4, players, m)) continue;
            if (m.type == vhggpo::MsgType::Input) inputs.push_back(m);
            if (m.type != vhggpo::MsgType::SyncRequest) continue;
            session_magic = m.from_magic;
            vhggpo::Message r;
            r.type = vhggpo::MsgType::SyncReply;
            r.from_magic = magic;
            r.to_magic = m.from_magic;
            r.challenge = m.challenge;
            r.num_players = uint8_t(players);
            r.input_size = 4;
            send(r);
        }
        return inputs;
    }
    // Its own input words (player `me`, 0-based) for frames 0 .. frames-1.
    vhggpo::Message inputs(int me, int frames) const {
        vhggpo::Message m;
        m.type = vhggpo::MsgType::Input;
        m.from_magic = magic;
        m.to_magic = session_magic;
        m.num_players = uint8_t(players);
        m.frame = frames;
        m.last[me] = frames - 1;
        m.block_count = 1;
        m.blocks[0].player = uint8_t(me);
        m.blocks[0].start = 0;
        m.blocks[0].count = uint8_t(frames);
        m.blocks[0].offset = 0;
        std::memset(m.payload, 0, size_t(frames) * 4);
        return m;
    }
};

}  // namespace ggpotest
