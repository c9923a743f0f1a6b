#pragma once
// The lobby server's rooms and the five requests the game posts, without
// HTTP: a body as it arrived and the address it came from in, the reply text
// and a line for the log out. Safe to call from several threads.

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace LobbyServer {

using Clock = std::chrono::steady_clock;

// Rooms nobody has joined yet that one address may hold at once, so that
// one address cannot hold every room there may be.
constexpr std::size_t maxEmptyRoomsPerSource = 8;

struct Reply {
    std::string body;  // the JSON text sent back
    // What the log says of the request and its outcome: never a password,
    // never a character text, one line.
    std::string log;
};

class Rooms {
public:
    explicit Rooms(std::chrono::seconds memberTimeout);

    // `source` is the peer address of the connection (dotted IPv4, or an
    // IPv6 text that maps one).
    Reply post(const std::string& body, const std::string& source, Clock::time_point now);

    std::size_t roomCount() const;
    std::size_t memberCount() const;

private:
    struct Member {
        bool present = false;
        std::string remote;  // "a.b.c.d:port", the address part filled in
        std::string config;
        Clock::time_point seen{};
    };
    struct Room {
        std::string password;
        int playerMax = 2;
        std::array<Member, 4> slots;
        // The last time it was created, joined or heard from: an empty room
        // goes once this is older than the member time-out.
        Clock::time_point touched{};
        // The address that created it.
        std::string creator;
        int count() const;
    };

    struct Request;
    Reply list(Request& request);
    Reply create(Request& request);
    Reply join(Request& request);
    Reply leave(Request& request);
    Reply status(Request& request);

    // The request's remote, filled in and checked; null, or why not.
    const char* takeRemote(Request& r, std::string& remote);
    const char* findMember(Request& r, std::map<int, Room>::iterator& room, int& slot, std::string& remote);

    // Frees the slots of silent members and drops empty rooms that are old
    // enough; the whole table at most a few times a second, one room always.
    void expire(Clock::time_point now);
    bool expireRoom(std::map<int, Room>::iterator room, Clock::time_point now);
    // The slot of `remote` in the room, or -1.
    static int slotOf(const Room& room, const std::string& remote);
    // Takes `remote` out of its room unless that is `keep`.
    void removeElsewhere(const std::string& remote, int keep);

    const std::chrono::seconds timeout;
    mutable std::mutex lock;
    std::map<int, Room> rooms;
    // Each member's room: a player is in one room at a time.
    std::map<std::string, int> memberRoom;
    std::mt19937_64 random;
    Clock::time_point lastSweep{};
};

// The address part of a remote, filled from the source when empty, checked
// and written back as "a.b.c.d:port"; empty when it is no such address, or
// none a player can be reached at (0.0.0.0/8, multicast, 240.0.0.0/4 and
// the broadcast address).
std::string memberAddress(const std::string& remote, const std::string& source);

// An IPv4 address as the peer address of an IPv6 socket gives it
// ("::ffff:a.b.c.d") without that prefix; any other text as it is.
std::string withoutMappedPrefix(const std::string& address);

}  // namespace LobbyServer
