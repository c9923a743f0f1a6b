#pragma once
// What the game and our lobby server (online/server/) agree on beyond the
// JSON keys: the sizes each side accepts and how long a silent member stays.

#include "match/character_text.h"

#include <cstddef>

namespace LobbyProtocol {

// A whole request body: "data=" and the JSON text.
constexpr std::size_t maxBodyBytes = 64 * 1024;
// A character text, in a join request or in a slot of a reply.
constexpr std::size_t maxConfigBytes = characterTextLimit;
// Rooms the server holds at once, and rooms the game reads from one list.
constexpr std::size_t maxRooms = 1000;
// A reply the game reads: far above a full list or a room of four, far
// below what would hurt if a server sent without end.
constexpr std::size_t maxReplyBytes = 1024 * 1024;
// A password and a "remote" ("a.b.c.d:port") in a request.
constexpr std::size_t maxPasswordBytes = 256;
constexpr std::size_t maxRemoteBytes = 64;
// A member that sends nothing for this long has left its room. The screen
// asks for its room's status every 151 frames: 2.5 s at 60 frames a second,
// 15 s for a game held down to 10 (a loaded machine, a sanitizer build).
constexpr int memberTimeoutSeconds = 60;

}  // namespace LobbyProtocol
