#pragma once
// The lobby client: a room as this player knows it, the five room requests
// posted to the first server of save/serverList, and the lobby screen.

#include "match/player.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace Lobby {

struct Room {
    struct Slot {
        // "a.b.c.d:port" of a peer, "localhost" for this player's own slot,
        // empty for a free slot.
        std::string remote;
        Player::Config config;
    };

    int code = -1;  // -1: not in a room
    std::string password;
    int player_max = 2;
    int player_count = 0;
    Slot player_data[4];

    // The room is full.
    bool good() const { return player_count == player_max; }
};

// The lobby screen for this character: the full room, or the room as it
// stood when the screen was left.
Room run(Player::Config config);

}  // namespace Lobby
