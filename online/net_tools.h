#pragma once
// Before an online match: the UDP hole punch to every peer of the room, and
// the one reading of a peer's address text that the punch and the match
// share.

#include <cstdint>
#include <string>
#include <vector>

// The most datagrams one try of the punch reads: other programs' traffic on
// the game port, however much arrives, cannot hold it past its tries.
constexpr int PunchReadsPerTry = 512;

// A peer's address exactly as "a.b.c.d:port": four decimal numbers 0..255
// without leading zeros, a colon, a port 1..65535, nothing before, between
// or after. On success *host is "a.b.c.d" and *port the port.
bool parsePeerAddress(const std::string& text, std::string* host, std::uint16_t* port);

// Checks the addresses of the list in turn: sends "ECHO" from the local game
// port, up to ten times half a second apart, and waits for a datagram from
// exactly that address; "" and "localhost" need no answer. Each try sends to
// every address of the list and reads the datagrams waiting (at most
// PunchReadsPerTry), and any datagram from a listed address answers for it;
// a last "ECHO" goes to every address at the end. True when every address
// answered. Writes "msg: " (the answer's bytes, non-printable ones escaped)
// and "from: " lines to standard output for each answer, and "bind: ",
// "send_to: ", "recv: ", "remote: " and "address: " lines to standard error.
bool verify_UDP_hole_punch(int port, std::vector<std::string> addresses);
