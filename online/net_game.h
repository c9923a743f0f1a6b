#pragma once
// The online match: one GGPO session for a full lobby room, the global match
// it steps, and the session's callbacks. GGPO decides when a step runs: each
// frame hands it the local input word and steps only when it reports every
// player's word; after a rollback it calls back to restore a snapshot and
// simulate frames again.

#include "match/game_state.h"
#include "online/lobby.h"
#include "platform/ggpo/ggponet.h"

#include <vector>

// The online match, built before main after the four services (defined with
// them, in their order) and reused by every online match of the run.
extern Game game;

namespace NetGame {

// Plays one online match for a full room: checks the room, punches the UDP
// holes, opens the session, runs the frame loop until a player refuses the
// rematch or the window closes, and closes the session. True when the hole
// punch and the session start succeeded.
bool run(Lobby::Room room);

// A room a match can be played in: full, of 2 or 4 players, exactly one of
// its slots "localhost" (this player) and every other one "a.b.c.d:port".
// Otherwise one line on standard error and false.
bool checkRoom(const Lobby::Room& room);

// Opens the session on the local game port, seats the room's players and
// starts the match (sound on). False, with one line on standard error, on
// any failure; what was opened stays open until close().
bool start(Lobby::Room room);

// A session of local players only, as start() seats them, that rolls back
// `frames` frames every frame and reports a desync when a frame simulated
// again differs: the determinism check of the match and its callbacks.
bool startSyncTest(const std::vector<Player::Config>& configs, int frames);

// One frame of the match without the window: every local player's input
// word goes to the session (read from its controller, or word i of
// `scripted`), and one step runs when the session has every word. True when
// a step ran.
bool frame(const Player::Input* scripted = nullptr);

// GGPO's own time in each frame.
void idle();

// One frame of the match in the window: events, frame(), the match drawn
// (with a line while the players are still being waited for), GGPO's time.
// False when the match is over: a player refused the rematch, or it could
// never start.
bool windowFrame();

// Repeats windowFrame() while the window is open.
bool loop();

// Closes the session (if one is open) and the network layer.
bool close();

// What the session has said so far in this match.
struct Status {
    bool running = false;          // every player synchronised, the match runs
    bool handshakeFailed = false;  // a player was lost before it ran: it never will
    bool desyncReported = false;   // the players' matches differ
};
const Status& status();
GGPOSession* session();

// The checksum the save callback reports: of the snapshot without what is
// not a pure function of the inputs (the two announcement flags that
// drawing sets, and each player's head angle, which comes from the C
// library's atan2f and is read by nothing in the step).
int checksum(Game::SaveState state);

// Milliseconds the program pauses on a time-sync event: frames ahead at 60
// frames per second, never below 0 or above 150.
int timeSyncPause(int framesAhead);

// The session callbacks.
bool beginGame(const char* name);
bool saveGameState(unsigned char** buffer, int* len, int* checksum, int frame);
bool loadGameState(unsigned char* buffer, int len);
void freeBuffer(void* buffer);
bool advanceFrame(int flags);
bool onEvent(GGPOEvent* info);

}  // namespace NetGame
