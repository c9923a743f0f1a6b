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

// ---- Requests ----
// Each posts "data=" and the compact JSON text of the request to the first
// server of save/serverList and blocks until the reply (bounded: about 3 s to
// connect, 10 s in all). A reply succeeds when it is an object whose
// "response" is the string "OK"; the HTTP status is not read.

// The reply: null when nothing was received (no server, no connection, a
// time-out, a reply over the size limit), the object {"response": "BAD"}
// when what came back is not JSON.
nlohmann::json runQuery(std::string url, nlohmann::json request);
// libcurl's write callback: appends to the std::string at userdata.
std::size_t write_callback(char* data, std::size_t size, std::size_t nmemb, void* userdata);

// The listed rooms; empty on failure.
std::vector<Room> fetchRooms();
// The new room's code, -1 on failure.
int createRoom(int player_max, std::string password);
bool joinRoom(int code, std::string password, Player::Config config, int slot);
bool leaveRoom(int code);
// On success the room is replaced by the reply; on failure left as it was.
bool statusRoom(Room& room);
// The same two, telling also whether the server answered at all: false
// when nothing came back (no server, no connection, a time-out).
bool leaveRoom(int code, bool& answered);
bool statusRoom(Room& room, bool& answered);
// A room object of a reply, read leniently: a key of the wrong type keeps
// the default.
Room getRoomFromJSON(nlohmann::json value);

// ---- The lobby screen ----
// Browse, create and join rooms, then wait in one until it is full. One
// call's state; frame() is one frame of the screen.
struct Screen {
    explicit Screen(Player::Config character);

    Room room;                // code -1: the room list is shown
    std::vector<Room> rooms;  // as the last Refresh gave them
    bool open = true;         // cleared by the close button of "Browser"
    int format = 0;           // "Format": 0 "1v1", 1 "2v2"
    int countdown = 0;        // frames to the next status request in a room
    Player::Config config;    // sent with every join

    // Polls input, draws the "Browser" window, runs what it asks, displays.
    // False once the screen is over: the room filled in this frame, or the
    // window or "Browser" has been closed.
    bool frame();
    bool over() const;
    // The room the screen returns. Leaving a room that is not full sends a
    // leave, so no place is held for a player who has gone; not to a server
    // that did not answer the last request at all.
    Room finish();

private:
    void drawRoomList();
    void drawRoom();
    // Join `code`, then take its status; a join whose status fails is left.
    void enter(int code, const std::string& password);
    // The room's status; a room lost by it is also left on the server,
    // unless the server did not answer.
    void poll();
    // The texts of room.player_data's characters, made when the room is
    // replaced rather than on every frame.
    void refreshConfigTexts();
    std::string configText[4];
    bool filled = false;
    // The server answered the last status or leave request (whatever it
    // said). A leave sent after a request that got no answer would only
    // wait out another time-out.
    bool answered = true;
};

// The lobby screen for this character: the full room, or the room as it
// stood when the screen was left.
Room run(Player::Config config);

}  // namespace Lobby
