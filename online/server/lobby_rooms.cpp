// The lobby server's rules. Every request is a body "data=" + a JSON object
// whose "reason" names it; every reply is a JSON object whose "response" is
// "OK" on success and "ERROR" (with an "error" text) otherwise.
#include "online/server/lobby_rooms.h"

#include "engine/json_read.h"
#include "online/lobby_protocol.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace LobbyServer {

namespace {

using JsonRead::json;

// Codes are six digits, so a player can read one out to a friend.
const int firstCode = 100000;
const int lastCode = 999999;
const auto sweepInterval = std::chrono::milliseconds(250);

// A JSON integer within [min, max]; a float, a string or a number out of
// range is refused rather than converted.
bool takeExactInt(const json& doc, const char* key, std::int64_t min, std::int64_t max, int& out) {
    const json* v = JsonRead::member(doc, key);
    if (!v || !v->is_number_integer()) return false;
    std::int64_t s = 0;
    if (v->is_number_unsigned()) {
        const std::uint64_t u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        s = static_cast<std::int64_t>(u);
    } else {
        s = v->get<std::int64_t>();
    }
    if (s < min || s > max) return false;
    out = static_cast<int>(s);
    return true;
}

bool takeCode(const json& doc, int& code) {
    return takeExactInt(doc, "code", 1, std::numeric_limits<int>::max(), code);
}

bool takeLimitedString(const json& doc, const char* key, std::size_t limit, std::string& out) {
    const json* v = JsonRead::member(doc, key);
    if (!v || !v->is_string()) return false;
    const auto& text = v->get_ref<const std::string&>();
    if (text.size() > limit) return false;
    out = text;
    return true;
}

Reply ok(json reply, const std::string& log, const std::string& detail = "") {
    reply["response"] = "OK";
    return {JsonRead::write(reply), log + " -> OK" + detail};
}

Reply failure(const std::string& log, const char* why) {
    json reply = {{"response", "ERROR"}, {"error", why}};
    return {JsonRead::write(reply), log + " -> ERROR " + why};
}

// The integer the request gave as "code", for the log; a number's text
// holds nothing a log line must not.
std::string codeForLog(const json& doc) {
    const json* v = JsonRead::member(doc, "code");
    if (!v) return "";
    return " code=" + (v->is_number_integer() ? v->dump() : std::string("?"));
}

}  // namespace

struct Rooms::Request {
    const json& doc;
    const std::string& source;  // dotted, without an IPv4-mapped prefix
    Clock::time_point now;
    std::string log;
};

std::string withoutMappedPrefix(const std::string& address) {
    const std::string mapped = "::ffff:";
    return address.compare(0, mapped.size(), mapped) == 0 ? address.substr(mapped.size()) : address;
}

std::string memberAddress(const std::string& remote, const std::string& source) {
    if (remote.size() > LobbyProtocol::maxRemoteBytes) return "";
    const auto colon = remote.rfind(':');
    if (colon == std::string::npos) return "";
    const std::string port = remote.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port[0] == '0') return "";
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return "";
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return "";

    std::string host = remote.substr(0, colon);
    if (host.empty()) {
        // A player who does not know its public address: the address its
        // request came from is the one the other players can reach.
        host = withoutMappedPrefix(source);
    }
    if (host.find('\0') != std::string::npos) return "";
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return "";
    // Another player's game sends its datagrams there.
    const std::uint32_t first = ntohl(address.s_addr) >> 24;
    if (first == 0 || first >= 224) return "";
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text)) return "";
    return std::string(text) + ":" + port;
}

int Rooms::Room::count() const {
    int n = 0;
    for (const Member& m : slots) n += m.present ? 1 : 0;
    return n;
}

Rooms::Rooms(std::chrono::seconds memberTimeout, RoomLimits limits_)
    : timeout(memberTimeout), limits(limits_), random(std::random_device{}()) {}

std::size_t Rooms::roomCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return rooms.size();
}

std::size_t Rooms::memberCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return memberRoom.size();
}

std::size_t Rooms::guesserCount() const {
    std::lock_guard<std::mutex> guard(lock);
    return sourceTries.size();
}

Reply Rooms::post(const std::string& body, const std::string& source, Clock::time_point now) {
    if (body.compare(0, 5, "data=") != 0) return failure("?", "the body must be data= and a JSON object");
    const json doc = JsonRead::parse(body.data() + 5, body.data() + body.size());
    if (doc.is_discarded() || !doc.is_object()) return failure("?", "the body must be data= and a JSON object");
    std::string reason;
    JsonRead::takeString(doc, "reason", reason);

    std::lock_guard<std::mutex> guard(lock);
    expire(now);
    const std::string from = withoutMappedPrefix(source);
    Request request{doc, from, now, ""};
    const std::string codeText = codeForLog(doc);
    // Only the five known reasons reach the log as they were sent.
    if (reason == "list-room") {
        request.log = reason;
        return list(request);
    }
    if (reason == "create-room") {
        request.log = reason;
        return create(request);
    }
    if (reason == "join-room") {
        request.log = reason + codeText;
        return join(request);
    }
    if (reason == "leave-room") {
        request.log = reason + codeText;
        return leave(request);
    }
    if (reason == "status-room") {
        request.log = reason + codeText;
        return status(request);
    }
    return failure("?", "unknown reason");
}

Reply Rooms::list(Request& r) {
    std::string remote;
    // A sign of life of the requester's own, never of someone it names.
    if (!takeRemote(r, remote)) {
        const auto member = memberRoom.find(remote);
        const auto it = member == memberRoom.end() ? rooms.end() : rooms.find(member->second);
        const int slot = it == rooms.end() ? -1 : slotOf(it->second, remote);
        if (slot != -1) {
            it->second.slots[static_cast<std::size_t>(slot)].seen = r.now;
            it->second.touched = r.now;
        }
    }
    // Rooms with a free place: a full room has started its match, and a
    // new one is its creator's until the creator is in.
    json list = json::array();
    for (const auto& entry : rooms) {
        const int count = entry.second.count();
        if (count >= entry.second.playerMax || creatorPlaceKept(entry.second, r.now)) continue;
        list.push_back({{"code", entry.first}, {"player_count", count}, {"player_max", entry.second.playerMax}});
    }
    const std::string detail = " rooms=" + std::to_string(list.size());
    return ok({{"rooms", std::move(list)}}, r.log, detail);
}

Reply Rooms::create(Request& r) {
    int playerMax = 0;
    if (!takeExactInt(r.doc, "player_max", 2, 4, playerMax) || (playerMax != 2 && playerMax != 4))
        return failure(r.log, "player_max must be 2 or 4");
    std::string password;
    if (!takeLimitedString(r.doc, "password", LobbyProtocol::maxPasswordBytes, password))
        return failure(r.log, "password must be a string of at most 256 bytes");
    if (rooms.size() >= LobbyProtocol::maxRooms) return failure(r.log, "too many rooms");
    if (roomsHeld(r.source, 0, "", r.now) >= limits.roomsPerSource)
        return failure(r.log, "too many rooms from this address");
    std::uniform_int_distribution<int> pick(firstCode, lastCode);
    int code = pick(random);
    while (rooms.count(code)) code = pick(random);
    Room& room = rooms[code];
    room.password = std::move(password);
    room.playerMax = playerMax;
    room.touched = r.now;
    room.created = r.now;
    room.creator = r.source;
    r.log += " player_max=" + std::to_string(playerMax);
    return ok({{"code", code}}, r.log, " code=" + std::to_string(code));
}

Reply Rooms::join(Request& r) {
    int code = 0;
    if (!takeCode(r.doc, code)) return failure(r.log, "code must be a room code");
    std::string password;
    if (!takeLimitedString(r.doc, "password", LobbyProtocol::maxPasswordBytes, password))
        return failure(r.log, "password must be a string of at most 256 bytes");
    std::string config;
    if (!takeLimitedString(r.doc, "config", LobbyProtocol::maxConfigBytes, config))
        return failure(r.log, "config must be a string of at most 64 KiB");
    int slot = 0;
    if (!takeExactInt(r.doc, "slot", -1, 3, slot)) return failure(r.log, "slot must be -1 to 3");
    std::string remote;
    if (const char* why = takeRemote(r, remote)) return failure(r.log, why);
    r.log += " slot=" + std::to_string(slot);

    auto it = rooms.find(code);
    if (it == rooms.end() || expireRoom(it, r.now)) return failure(r.log, "no such room");
    Room& room = it->second;
    const int own = slotOf(room, remote);
    if (const char* why = passwordRefusal(room, password, own, r)) return failure(r.log, why);
    const bool fromCreator = r.source == room.creator;
    if (own != -1) {
        // A member back at its own room (its hole punch failed, say) keeps
        // its place.
        if (slot != -1 && slot != own) return failure(r.log, "already in another slot of this room");
        Member& member = room.slots[static_cast<std::size_t>(own)];
        member.config = std::move(config);
        member.seen = r.now;
        room.touched = r.now;
        if (fromCreator) room.creatorIn = true;
        return ok({{"slot", own}}, r.log, " slot " + std::to_string(own) + " again");
    }
    if (!holds(room, r.source, remote, r.now) && roomsHeld(r.source, code, remote, r.now) >= limits.roomsPerSource)
        return failure(r.log, "too many rooms from this address");
    // The last free place of a new room is its creator's.
    const int kept = !fromCreator && creatorPlaceKept(room, r.now) ? 1 : 0;
    if (room.count() + kept >= room.playerMax) return failure(r.log, "the room is full");
    if (slot == -1) {
        for (int i = 0; i < room.playerMax && slot == -1; i++)
            if (!room.slots[static_cast<std::size_t>(i)].present) slot = i;
        if (slot == -1) return failure(r.log, "the room is full");
    } else if (slot >= room.playerMax) {
        return failure(r.log, "no such slot");
    } else if (room.slots[static_cast<std::size_t>(slot)].present) {
        return failure(r.log, "the slot is taken");
    }
    // One room per player: a join elsewhere is a leave here.
    removeElsewhere(remote, code);
    Member& member = room.slots[static_cast<std::size_t>(slot)];
    member.present = true;
    member.remote = remote;
    member.config = std::move(config);
    member.seen = r.now;
    room.touched = r.now;
    if (fromCreator) room.creatorIn = true;
    memberRoom[remote] = code;
    return ok({{"slot", slot}}, r.log, " slot " + std::to_string(slot));
}

const char* Rooms::takeRemote(Request& r, std::string& remote) {
    std::string text;
    if (!JsonRead::takeString(r.doc, "remote", text)) return "remote must be a string";
    remote = memberAddress(text, r.source);
    if (remote.empty()) return "remote must be a.b.c.d:port or :port";
    // A requester speaks for itself only: the address it names is the one
    // its request came from (the one the IP echo of this server tells it).
    if (remote.compare(0, remote.rfind(':'), r.source) != 0) {
        remote.clear();
        return "remote must be the address the request came from";
    }
    return nullptr;
}

// The room of the request's code and the requester's slot in it; null, or
// why there is none.
const char* Rooms::findMember(Request& r, std::map<int, Room>::iterator& room, int& slot, std::string& remote) {
    int code = 0;
    if (!takeCode(r.doc, code)) return "code must be a room code";
    if (const char* why = takeRemote(r, remote)) return why;
    room = rooms.find(code);
    if (room == rooms.end() || expireRoom(room, r.now)) return "no such room";
    slot = slotOf(room->second, remote);
    return slot == -1 ? "not in this room" : nullptr;
}

Reply Rooms::leave(Request& r) {
    std::map<int, Room>::iterator it;
    int slot = -1;
    std::string remote;
    if (const char* why = findMember(r, it, slot, remote)) return failure(r.log, why);
    it->second.slots[static_cast<std::size_t>(slot)] = Member{};
    memberRoom.erase(remote);
    if (it->second.count() == 0) rooms.erase(it);
    return ok(json::object(), r.log);
}

Reply Rooms::status(Request& r) {
    std::map<int, Room>::iterator it;
    int own = -1;
    std::string remote;
    // Only members see who is in a room.
    if (const char* why = findMember(r, it, own, remote)) return failure(r.log, why);
    const int code = it->first;
    Room& room = it->second;
    room.slots[static_cast<std::size_t>(own)].seen = r.now;
    room.touched = r.now;

    json players = json::array();
    for (int i = 0; i < room.playerMax; i++) {
        const Member& m = room.slots[static_cast<std::size_t>(i)];
        players.push_back({{"remote", i == own ? std::string("localhost") : m.remote}, {"config", m.config}});
    }
    const int count = room.count();
    return ok({{"code", code},
               {"player_max", room.playerMax},
               {"player_count", count},
               {"player_data", std::move(players)}},
              r.log, " players=" + std::to_string(count) + "/" + std::to_string(room.playerMax));
}

int Rooms::slotOf(const Room& room, const std::string& remote) {
    for (int i = 0; i < 4; i++) {
        const Member& m = room.slots[static_cast<std::size_t>(i)];
        if (m.present && m.remote == remote) return i;
    }
    return -1;
}

void Rooms::removeElsewhere(const std::string& remote, int keep) {
    const auto member = memberRoom.find(remote);
    if (member == memberRoom.end() || member->second == keep) return;
    const auto it = rooms.find(member->second);
    memberRoom.erase(member);
    if (it == rooms.end()) return;
    const int slot = slotOf(it->second, remote);
    if (slot != -1) it->second.slots[static_cast<std::size_t>(slot)] = Member{};
    if (it->second.count() == 0) rooms.erase(it);
}

bool Rooms::creatorPlaceKept(const Room& room, Clock::time_point now) const {
    return !room.creatorIn && now - room.created < limits.creatorHold;
}

bool Rooms::holds(const Room& room, const std::string& source, const std::string& except,
                  Clock::time_point now) const {
    if (room.creator == source && creatorPlaceKept(room, now)) return true;
    for (const Member& m : room.slots)
        if (m.present && m.remote != except && m.remote.size() > source.size() && m.remote[source.size()] == ':' &&
            m.remote.compare(0, source.size(), source) == 0)
            return true;
    return false;
}

std::size_t Rooms::roomsHeld(const std::string& source, int code, const std::string& except,
                             Clock::time_point now) const {
    std::size_t held = 0;
    for (const auto& entry : rooms)
        if (entry.first != code && holds(entry.second, source, except, now)) held++;
    return held;
}

const char* Rooms::passwordRefusal(Room& room, const std::string& password, int own, const Request& r) {
    const bool right = password == room.password;
    // Nothing to guess: nothing is counted, nothing locked.
    if (room.password.empty()) return right ? nullptr : "wrong password";

    auto& guessers = room.guessers;
    guessers.erase(std::remove_if(guessers.begin(), guessers.end(),
                                  [&](const auto& g) { return r.now - g.second >= limits.wrongPasswordTime; }),
                   guessers.end());
    const bool guessedHere = std::any_of(guessers.begin(), guessers.end(),
                                         [&](const auto& g) { return g.first == r.source; });
    // A member back at its own place, and the creator's address taking the
    // place kept for it, bring the password they joined with or set: they
    // pass every lock. But anyone at that address may name that place, so a
    // wrong password there is counted even during a lock (else the answer
    // would tell the right password from the wrong), and after it the
    // address has no pass until its minute is over.
    const bool creatorsPlace = r.source == room.creator && creatorPlaceKept(room, r.now);
    const bool passes = !guessedHere && (own != -1 || creatorsPlace);
    if (passes && right) return nullptr;

    // An address's count across rooms is over with its minute, whether or
    // not the sweep has come by yet.
    const auto source = sourceTries.find(r.source);
    const bool sourceLocked = source != sourceTries.end() && r.now - source->second.since < limits.wrongPasswordTime &&
                              source->second.count >= limits.wrongPasswordsPerSource;
    if (!passes) {
        if (sourceLocked) return "too many wrong passwords from this address: try again in a minute";
        // One address counts once in a room's budget: its further tries
        // would be guesses of its own beyond it.
        if (guessedHere) return "a wrong password from this address for this room: try again in a minute";
        if (guessers.size() >= static_cast<std::size_t>(limits.guessersPerRoom))
            return "too many wrong passwords for this room: try again in a minute";
        if (right) return nullptr;
    }
    guessers.emplace_back(r.source, r.now);
    Tries& tries = sourceTries[r.source];
    if (tries.count == 0 || r.now - tries.since >= limits.wrongPasswordTime) tries = Tries{0, r.now};
    tries.count++;
    return "wrong password";
}

bool Rooms::expireRoom(std::map<int, Room>::iterator it, Clock::time_point now) {
    Room& room = it->second;
    for (Member& m : room.slots) {
        if (!m.present || now - m.seen < timeout) continue;
        memberRoom.erase(m.remote);
        m = Member{};
    }
    // A room that its creator never joined goes when its place is no
    // longer kept.
    if (room.count() == 0 &&
        (now - room.touched >= timeout || (!room.creatorIn && now - room.created >= limits.creatorHold))) {
        rooms.erase(it);
        return true;
    }
    return false;
}

void Rooms::expire(Clock::time_point now) {
    if (lastSweep != Clock::time_point{} && now - lastSweep < sweepInterval && now >= lastSweep) return;
    lastSweep = now;
    for (auto it = rooms.begin(); it != rooms.end();) {
        auto next = std::next(it);
        expireRoom(it, now);
        it = next;
    }
    for (auto it = sourceTries.begin(); it != sourceTries.end();) {
        if (now - it->second.since >= limits.wrongPasswordTime)
            it = sourceTries.erase(it);
        else
            ++it;
    }
}

}  // namespace LobbyServer
