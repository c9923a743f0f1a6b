// The online match in its window under the X server, the other player played
// by hand on loopback: what the person holds on controller mapping 0 leaves
// as this player's input, and closing the window ends the match.
#include "online/net_game.h"

#include "engine/save.h"
#include "engine/video.h"
#include "support/child_process.h"
#include "support/match_kit.h"
#include "support/match_window.h"
#include "support/match_window_driver.h"
#include "tests/ggpo/tools/hand_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

TEST(NetWindow, HeldKeysLeaveAsTheLocalInputAndClosingTheWindowEndsTheMatch) {
    ASSERT_TRUE(MatchKit::openMatchWindow());
    MatchKit::installFonts();

    ggpotest::HandPeer hand;
    ASSERT_TRUE(hand.open(0xCAFE, 2));
    {
        sockpp::datagram_socket s = sockpp::datagram_socket::create();
        s.bind(sockpp::inet_address::create("127.0.0.1", 0));
        g::save.port = s.address().port();
    }
    hand.session_addr = sockpp::inet_address::create("127.0.0.1", uint16_t(g::save.port));
    Lobby::Room room;
    room.player_max = room.player_count = 2;
    room.player_data[0].remote = "localhost";
    room.player_data[1].remote = "127.0.0.1:" + std::to_string(hand.port());
    ASSERT_TRUE(NetGame::start(room));

    std::atomic<bool> stop{false}, sawRight{false};
    std::thread remote([&] {
        int frames = 1;
        while (!stop) {
            for (const vhggpo::Message& m : hand.serve())
                for (int b = 0; b < m.block_count; ++b)
                    for (int k = 0; m.blocks[b].player == 0 && k < m.blocks[b].count; ++k) {
                        std::uint32_t w;
                        std::memcpy(&w, m.payload + m.blocks[b].offset + 4 * k, 4);
                        if (w & (1u << 3)) sawRight = true;  // Right
                    }
            if (hand.session_magic != 0) {
                hand.send(hand.inputs(1, frames));
                frames = std::min(frames + 1, 100);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    unsigned long window = static_cast<unsigned long>(g::video.getSystemHandle());
    std::thread person([&] {
        MatchKit::WindowDriver driver(window);
        if (!driver.ok()) return;
        driver.key("d", true);  // mapping 0 is the keyboard: D is Right
        // The session has to get running first: generous on a loaded machine.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(ChildProcess::Patience);
        while (!sawRight && std::chrono::steady_clock::now() < end) MatchKit::WindowDriver::pause(20);
        driver.key("d", false);
        driver.close();
    });
    EXPECT_TRUE(NetGame::loop());
    stop = true;
    person.join();
    remote.join();
    EXPECT_TRUE(NetGame::status().running);
    EXPECT_TRUE(sawRight);
    EXPECT_FALSE(g::video.isOpen());
    GGPOSessionStats st{};
    ASSERT_EQ(ggpo_get_session_stats(NetGame::session(), &st), GGPO_OK);
    EXPECT_GT(st.current_frame, 0) << "the match stepped";
    NetGame::close();
    EXPECT_EQ(NetGame::session(), nullptr);
    MatchKit::closeMatchWindow();
}

}  // namespace
