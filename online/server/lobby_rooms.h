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
#include <utility>
#include <vector>

namespace LobbyServer {

using Clock = std::chrono::steady_clock;

// The bounds the rules keep against greedy or guessing clients; the
// defaults are the server's, a test may set its own.
struct RoomLimits {
    // Rooms one address holds at once: those it created that still keep
    // their creator's place, and those it has a member in. A household or a
    // LAN party behind one address makes and fills a few; nobody holds the
    // table.
    std::size_t roomsPerSource = 8;
    // A new room is not listed and keeps a place for its creator's address
    // until a player from there joins (the game does so at once) or this
    // has passed; a room that nobody joined by then goes.
    std::chrono::seconds creatorHold{10};
    // Wrong passwords. A room without a password has nothing to guess and
    // is never locked. At a room with one, an address has one checked try a
    // `wrongPasswordTime`: after a wrong password there, its next joins to
    // that room are refused without a look at the password until that time
    // has passed since it. While `guessersPerRoom` addresses have had a
    // wrong password at a room within that time, every join to it is refused
    // without a look, so a room is checked at most that many times wrong in
    // any such time from addresses outside it, whatever their number (and
    // once more at each member's or the creator's place, below), and only
    // that many addresses at once shut it to its friends. Besides, an address with
    // `wrongPasswordsPerSource` wrong passwords to any rooms, counted from
    // the first of them for that time, is refused at every room until the
    // time is over. A member back at its own place and the creator's address
    // taking the place kept for it, each with the password, pass every lock;
    // but since anyone at that address may name that place, a wrong password
    // there is counted even during a lock, and the address then has its one
    // try there as anyone.
    int guessersPerRoom = 8;
    int wrongPasswordsPerSource = 10;
    std::chrono::seconds wrongPasswordTime{60};
};

struct Reply {
    std::string body;  // the JSON text sent back
    // What the log says of the request and its outcome: never a password,
    // never a character text, one line.
    std::string log;
};

class Rooms {
public:
    explicit Rooms(std::chrono::seconds memberTimeout, RoomLimits limits = {});

    // `source` is the peer address of the connection (dotted IPv4, or an
    // IPv6 text that maps one).
    Reply post(const std::string& body, const std::string& source, Clock::time_point now);

    std::size_t roomCount() const;
    std::size_t memberCount() const;
    // The addresses whose wrong passwords to all rooms are being counted.
    std::size_t guesserCount() const;

private:
    // Wrong passwords within a time that began with the first of them.
    struct Tries {
        int count = 0;
        Clock::time_point since{};
    };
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
        Clock::time_point created{};
        // The address that created it, and whether a player from there has
        // joined (until then, and for a while, a place is kept for it: see
        // RoomLimits::creatorHold).
        std::string creator;
        bool creatorIn = false;
        // The addresses that had a wrong password here, each with the time
        // of it; while still counted, at most RoomLimits::guessersPerRoom
        // and those of its members' and creator's addresses, since no other
        // password is checked then.
        std::vector<std::pair<std::string, Clock::time_point>> guessers;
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
    // Whether the room still keeps a place for its creator.
    bool creatorPlaceKept(const Room& room, Clock::time_point now) const;
    // Whether `source` holds the room (RoomLimits::roomsPerSource), leaving
    // out the member `except`.
    bool holds(const Room& room, const std::string& source, const std::string& except, Clock::time_point now) const;
    // The rooms but `code` that `source` holds, leaving out `except`.
    std::size_t roomsHeld(const std::string& source, int code, const std::string& except, Clock::time_point now) const;
    // Why a join with `password` from `source`, whose remote is in `own`
    // slot of the room (-1 when none), is refused before its place is
    // looked at; null when it is let through. A wrong password is counted.
    const char* passwordRefusal(Room& room, const std::string& password, int own, const Request& r);

    const std::chrono::seconds timeout;
    const RoomLimits limits;
    mutable std::mutex lock;
    std::map<int, Room> rooms;
    // Each member's room: a player is in one room at a time.
    std::map<std::string, int> memberRoom;
    // Wrong passwords per address; an address goes once its time is over.
    std::map<std::string, Tries> sourceTries;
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
