// The lobby client: the five room requests (posted by runQuery, in
// lobby_query.cpp), and the reading of rooms from replies. Servers are untrusted: a reply of any shape or size
// gives a failure or a room of defaults, never an exception.
#include "online/lobby.h"

#include "engine/json_read.h"
#include "engine/save.h"
#include "online/lobby_protocol.h"

namespace Lobby {

namespace {

using JsonRead::json;

bool succeeded(const json& reply) {
    const json* response = JsonRead::member(reply, "response");
    return response && response->is_string() && response->get_ref<const std::string&>() == "OK";
}

json ask(json request) { return runQuery(g::save.getServer(0), std::move(request)); }

std::string remote() { return g::save.getNetworkAddress(); }

}  // namespace

// Replies are handed on by moving them: copying a JSON value recurses as deep
// as it nests, and a reply of a million brackets would overflow the stack.
std::vector<Room> fetchRooms() {
    json reply = ask({{"reason", "list-room"}, {"remote", remote()}});
    std::vector<Room> list;
    if (!succeeded(reply)) return list;
    json* rooms = reply.is_object() && reply.contains("rooms") ? &reply["rooms"] : nullptr;
    // An array in its order, an object in the order of its keys (the JSON
    // library keeps them sorted); a server holds at most maxRooms rooms.
    if (!rooms || !(rooms->is_array() || rooms->is_object())) return list;
    for (json& entry : *rooms) {
        if (list.size() >= LobbyProtocol::maxRooms) break;
        list.push_back(getRoomFromJSON(std::move(entry)));
    }
    return list;
}

int createRoom(int player_max, std::string password) {
    const json reply = ask({{"reason", "create-room"}, {"player_max", player_max}, {"password", std::move(password)}});
    int code = -1;
    if (!succeeded(reply) || !JsonRead::takeInt(reply, "code", code)) return -1;
    return code;
}

bool joinRoom(int code, std::string password, Player::Config config, int slot) {
    return succeeded(ask({{"reason", "join-room"},
                          {"code", code},
                          {"password", std::move(password)},
                          {"slot", slot},
                          {"remote", remote()},
                          {"config", config.saveToText()}}));
}

bool leaveRoom(int code) {
    bool answered = false;
    return leaveRoom(code, answered);
}

bool leaveRoom(int code, bool& answered) {
    const json reply = ask({{"reason", "leave-room"}, {"code", code}, {"remote", remote()}});
    answered = !reply.is_null();
    return succeeded(reply);
}

bool statusRoom(Room& room) {
    bool answered = false;
    return statusRoom(room, answered);
}

bool statusRoom(Room& room, bool& answered) {
    json reply = ask({{"reason", "status-room"}, {"code", room.code}, {"remote", remote()}});
    answered = !reply.is_null();
    if (!succeeded(reply)) return false;
    room = getRoomFromJSON(std::move(reply));
    return true;
}

Room getRoomFromJSON(json value) {
    Room room;
    JsonRead::takeInt(value, "code", room.code);
    JsonRead::takeInt(value, "player_max", room.player_max);
    JsonRead::takeInt(value, "player_count", room.player_count);
    const json* players = JsonRead::member(value, "player_data");
    if (!players || !players->is_array()) return room;
    for (std::size_t i = 0; i < players->size() && i < 4; i++) {
        const json& entry = (*players)[i];
        Room::Slot& slot = room.player_data[i];
        JsonRead::takeString(entry, "remote", slot.remote);
        // Another player's character, read over a fresh default one; a text
        // far beyond any character's is not read at all.
        std::string config;
        if (JsonRead::takeString(entry, "config", config) && config.size() <= LobbyProtocol::maxConfigBytes)
            slot.config.loadFromText(std::move(config));
    }
    return room;
}

}  // namespace Lobby
