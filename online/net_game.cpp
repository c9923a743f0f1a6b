// The online match over a GGPO session. Everything runs on the main thread:
// GGPO calls the callbacks only from inside the program's own GGPO calls.
#include "online/net_game.h"

#include "engine/audio.h"
#include "engine/input_interpreter.h"
#include "engine/save.h"
#include "engine/video.h"
#include "online/net_tools.h"

#include <SFML/Graphics/Text.hpp>
#include <SFML/System/Sleep.hpp>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// GGPO's player handles by seat, filled by ggpo_add_player in start() and startSyncTest(); frame()
// sends each local seat's word under handle[i]. Seats beyond the room's count keep whatever an
// earlier match left there.
GGPOPlayerHandle handle[4] = {0, 0, 0, 0};
// The one open session, null when none is open: a failed start and close() both reset it, and
// frame() and idle() do nothing while it is null.
GGPOSession* ggpo = nullptr;
// Reset to its defaults by each start, set by onEvent (and by startSyncTest for running), and read
// through status().
NetGame::Status state;

// Flushed at once, so each event line shows up as it happens even when standard output is
// buffered.
void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// Every callback is a NetGame free function working on the global game and session; log_game_state
// is left null.
GGPOSessionCallbacks callbacks() {
    GGPOSessionCallbacks cb{};
    cb.begin_game = NetGame::beginGame;
    cb.save_game_state = NetGame::saveGameState;
    cb.load_game_state = NetGame::loadGameState;
    cb.log_game_state = nullptr;
    cb.free_buffer = NetGame::freeBuffer;
    cb.advance_frame = NetGame::advanceFrame;
    cb.on_event = NetGame::onEvent;
    return cb;
}

// One step, shared by the frame and the advance-frame callback: the words
// into the players, the match step with sound off, then GGPO is told.
void step(const Player::Input* words) {
    // Sound stays off for every step, both the live one and those run again from advanceFrame
    // after a rollback.
    g::audio.disable();
    // Bounded by 4 as well, because words always points at a block of four.
    for (int i = 0; i < game.playerCount && i < 4; ++i) game.players[i].input = words[i];
    game.advanceFrame();
    g::audio.enable();
    // GGPO is told only after the match has stepped, so the next snapshot it asks for holds the
    // frame just run.
    ggpo_advance_frame(ggpo);
}

// Every player's word for the frame to step, when the session has them all.
bool synchronizedStep() {
    // Zeroed so that seats beyond the room's count step with an empty word; sizeof block covers
    // all four words.
    Player::Input block[4] = {0, 0, 0, 0};
    int disconnectFlags = 0;
    // When GGPO cannot give every player's word for this frame, nothing steps and the caller sees
    // false.
    if (ggpo_synchronize_input(ggpo, block, sizeof block, &disconnectFlags) != GGPO_OK) return false;
    step(block);
    return true;
}

// Players beyond the room keep what they held and take no part. The match
// steps its players on this thread: the bytes are those of the worker
// threads, and starting threads costs more than the work, several times a
// frame after a rollback.
void beginMatch(int count) {
    game.threaded = false;
    game.init(count, 3, 99);
}

void drawWaiting() {
    // Without the font the line is simply not drawn; the match is still shown.
    sf::Font* font = g::save.getFont("Anton-Regular");
    if (!font) return;
    sf::Text text("Waiting for the other players", *font, 32);
    text.setFillColor(sf::Color::White);
    text.setOutlineColor(sf::Color::Black);
    text.setOutlineThickness(1);
    // Centred across the window, and 96 pixels below its middle.
    text.setPosition(0.5f * (static_cast<float>(g::video.width()) - text.getLocalBounds().width),
                     0.5f * static_cast<float>(g::video.height()) + 96);
    g::video.draw(text);
}

}  // namespace

namespace NetGame {

bool checkRoom(const Lobby::Room& room) {
    int count = room.player_count;
    // Both tests matter: a room of 4 with 3 seated fails the first, and a full room of 3 fails the
    // second, which also keeps every index below the 4 slots.
    if (count != room.player_max || (count != 2 && count != 4)) {
        std::fprintf(stderr, "NetGame: a room of %d players with %d seated cannot play; it takes a full room of 2 or 4\n",
                     room.player_max, count);
        return false;
    }
    int own = 0;
    for (int i = 0; i < count; ++i) {
        const std::string& remote = room.player_data[i].remote;
        std::string host;
        if (remote == "localhost") {
            ++own;
        } else if (!parsePeerAddress(remote, &host, nullptr)) {
            std::fprintf(stderr, "NetGame: slot %d of the room has no peer address of the form a.b.c.d:port\n", i + 1);
            return false;
        } else if (host == "0.0.0.0") {
            // The any-address reaches this very machine, no peer.
            std::fprintf(stderr, "NetGame: slot %d of the room names the any-address, no peer\n", i + 1);
            return false;
        }
        // Compares whole strings against each earlier slot, so one host on two different ports
        // counts as two peers.
        for (int j = 0; j < i; ++j) {
            if (remote != "localhost" && room.player_data[j].remote == remote) {
                // One peer cannot stand for two players; the punch could
                // never tell their answers apart.
                std::fprintf(stderr, "NetGame: slots %d and %d of the room name the same peer\n", j + 1, i + 1);
                return false;
            }
        }
    }
    if (own != 1) {
        std::fprintf(stderr, "NetGame: %d slots of the room are this player's (\"localhost\"); one must be\n", own);
        return false;
    }
    return true;
}

bool run(Lobby::Room room) {
    if (!checkRoom(room)) return false;
    std::vector<std::string> remotes;
    // checkRoom has already proved each of these slots non-empty.
    for (int i = 0; i < room.player_count; ++i)
        if (!room.player_data[i].remote.empty()) remotes.push_back(room.player_data[i].remote);
    // The port the store kept for us is the punch's and then the session's.
    g::save.releasePort();
    bool started = false;
    if (verify_UDP_hole_punch(g::save.getPort(), remotes)) {
        started = start(room);
        if (started) loop();
        // Runs even when start() failed, since start() can leave the session or the network layer
        // open.
        close();
    }
    g::save.holdPort();
    return started;
}

bool start(Lobby::Room room) {
    if (!checkRoom(room)) return false;
    // A session still open is closed first, and the status starts fresh, so flags from an earlier
    // match never carry over.
    if (ggpo) close();
    state = Status{};
    GGPOSessionCallbacks cb = callbacks();
    if (ggpo_initialize_winsock() != GGPO_OK) {
        std::fputs("GGPO: Failed to initialize windows sockets\n", stderr);
        return false;
    }
    int count = room.player_count;
    if (ggpo_start_session(&ggpo, &cb, "Varnhollow", count, sizeof(Player::Input),
                           static_cast<unsigned short>(g::save.getPort())) != GGPO_OK) {
        // A failed start leaves no session behind.
        ggpo = nullptr;
        std::fputs("GGPO: Failed to start session\n", stderr);
        return false;
    }
    // Milliseconds: a silent peer is reported after 1 second and dropped after 3.
    ggpo_set_disconnect_timeout(ggpo, 3000);
    ggpo_set_disconnect_notify_start(ggpo, 1000);
    for (int i = 0; i < count; ++i) {
        const Lobby::Room::Slot& slot = room.player_data[i];
        // Configs are copied before beginMatch so the match is built with them; controller -1
        // marks a remote seat that frame() skips.
        game.players[i].config = slot.config;
        GGPOPlayer player{};
        player.size = sizeof player;
        player.player_num = i + 1;
        if (slot.remote == "localhost") {
            game.players[i].controller = 0;
            player.type = GGPO_PLAYERTYPE_LOCAL;
        } else {
            game.players[i].controller = -1;
            player.type = GGPO_PLAYERTYPE_REMOTE;
            std::string host;
            std::uint16_t port = 0;
            // The result is ignored because checkRoom accepted this address above.
            parsePeerAddress(slot.remote, &host, &port);  // checked with the room
            // snprintf cuts the host to the buffer's size and always ends it with a terminator.
            std::snprintf(player.u.remote.ip_address, sizeof player.u.remote.ip_address, "%s", host.c_str());
            player.u.remote.port = port;
        }
        if (ggpo_add_player(ggpo, &player, &handle[i]) != GGPO_OK) {
            std::fputs("GGPO: Failed to add local player\n", stderr);
            return false;
        }
    }
    beginMatch(count);
    return true;
}

bool startSyncTest(const std::vector<Player::Config>& configs, int frames) {
    int count = static_cast<int>(configs.size());
    if (count != 2 && count != 4) return false;
    if (ggpo) close();
    state = Status{};
    GGPOSessionCallbacks cb = callbacks();
    if (ggpo_start_synctest(&ggpo, &cb, "Varnhollow", count, sizeof(Player::Input), frames) != GGPO_OK) {
        ggpo = nullptr;
        std::fputs("GGPO: Failed to start session\n", stderr);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        game.players[i].config = configs[static_cast<std::size_t>(i)];
        game.players[i].controller = 0;
        GGPOPlayer player{};
        player.size = sizeof player;
        player.player_num = i + 1;
        player.type = GGPO_PLAYERTYPE_LOCAL;
        if (ggpo_add_player(ggpo, &player, &handle[i]) != GGPO_OK) {
            std::fputs("GGPO: Failed to add local player\n", stderr);
            return false;
        }
    }
    // No peer takes part in a sync test, so no running event is awaited: the match runs at once.
    state.running = true;
    beginMatch(count);
    return true;
}

bool frame(const Player::Input* scripted) {
    if (!ggpo) return false;
    // Starts as a failure, so a session with no local seat never steps; otherwise the code
    // returned by the last local seat's add decides.
    GGPOErrorCode added = GGPO_ERRORCODE_GENERAL_FAILURE;
    for (int i = 0; i < game.playerCount && i < 4; ++i) {
        Player& player = game.players[i];
        if (player.controller < 0) continue;
        // scripted is indexed by seat, so it must hold a word for every seat up to playerCount.
        Player::Input word = scripted ? scripted[i] : player.readInput();
        added = ggpo_add_local_input(ggpo, handle[i], &word, sizeof word);
    }
    if (added != GGPO_OK) return false;
    return synchronizedStep();
}

void idle() {
    // GGPO is given 16 milliseconds of its own time.
    if (ggpo) ggpo_idle(ggpo, 16);
}

bool windowFrame() {
    g::input.pollEvents();
    // Whether a step ran, the match is drawn again every frame.
    frame();
    g::video.clear();
    game.draw();
    if (!state.running) drawWaiting();
    g::video.display();
    // A match whose handshake failed never starts: back to the menu.
    if (game.done() || state.handshakeFailed) return false;
    idle();
    return true;
}

bool loop() {
    // Ends when the window closes or windowFrame() reports the match over; the result is always
    // true.
    while (g::video.isOpen() && windowFrame()) {
    }
    return true;
}

bool close() {
    if (ggpo) ggpo_close_session(ggpo);
    ggpo = nullptr;
    // The network layer is deinitialized on every call, whether a session was open or not.
    ggpo_deinitialize_winsock();
    return true;
}

const Status& status() { return state; }

GGPOSession* session() { return ggpo; }

// The snapshot is taken by value, so zeroing these fields leaves GGPO's stored copy untouched.
int checksum(Game::SaveState s) {
    s.endAnnounced = 0;
    s.fightAnnounced = 0;
    for (Player::State& p : s.players) p.headAngle = 0;
    // FNV-1a over the 864 bytes, which have no padding of the compiler's.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&s);
    // The 32-bit FNV-1a offset basis and prime.
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < sizeof s; ++i) h = (h ^ bytes[i]) * 16777619u;
    return static_cast<int>(h);
}

// Three frames ahead give 3000 / 60 = 50 ms and eight give 133 ms; nine or more are held at 150.
int timeSyncPause(int framesAhead) {
    if (framesAhead <= 0) return 0;
    if (framesAhead >= 9) return 150;  // 9 frames are 150 ms
    return framesAhead * 1000 / 60;
}

bool beginGame(const char*) { return true; }

bool saveGameState(unsigned char** buffer, int* len, int* sum, int) {
    // Allocated without throwing, so a failed allocation reaches GGPO as false; freeBuffer deletes
    // it as the same type.
    auto* saved = new (std::nothrow) Game::SaveState(game.saveState());
    if (!saved) return false;
    *buffer = reinterpret_cast<unsigned char*>(saved);
    *len = static_cast<int>(sizeof(Game::SaveState));
    *sum = checksum(*saved);
    return true;
}

bool loadGameState(unsigned char* buffer, int len) {
    // Any buffer that is not exactly one snapshot is refused before it is copied.
    if (!buffer || len != static_cast<int>(sizeof(Game::SaveState))) {
        std::fprintf(stderr, "GGPO: a snapshot of %d bytes is not the match's %d\n", len,
                     static_cast<int>(sizeof(Game::SaveState)));
        return false;
    }
    Game::SaveState saved;
    // Copied into a local snapshot before loadState reads it.
    std::memcpy(&saved, buffer, sizeof saved);
    game.loadState(saved);
    return true;
}

void freeBuffer(void* buffer) { delete static_cast<Game::SaveState*>(buffer); }

bool advanceFrame(int) {
    // The step's own result is not passed on: GGPO is always told the frame advanced.
    synchronizedStep();
    return true;
}

bool onEvent(GGPOEvent* info) {
    if (!info) return true;
    switch (info->code) {
    case GGPO_EVENTCODE_CONNECTED_TO_PEER: say("GGPO Connected to Peer\n"); break;
    case GGPO_EVENTCODE_SYNCHRONIZING_WITH_PEER: say("GGPO Synchronizing\n"); break;
    case GGPO_EVENTCODE_SYNCHRONIZED_WITH_PEER: say("GGPO Synchronized!\n"); break;
    case GGPO_EVENTCODE_RUNNING:
        state.running = true;
        say("GGPO Running\n");
        break;
    case GGPO_EVENTCODE_DISCONNECTED_FROM_PEER:
        // Losing a peer before the match runs ends windowFrame() for good; once it runs, a loss is
        // only printed.
        if (!state.running) state.handshakeFailed = true;
        say("GGPO Disconnected from Peer\n");
        break;
    case GGPO_EVENTCODE_TIMESYNC:
        say("GGPO Timesync\n");
        // The pause runs on the main thread, so this player's frames wait while the others catch
        // up.
        sf::sleep(sf::milliseconds(timeSyncPause(info->u.timesync.frames_ahead)));
        break;
    case GGPO_EVENTCODE_CONNECTION_INTERRUPTED: say("GGPO Connection Interupted\n"); break;
    case GGPO_EVENTCODE_CONNECTION_RESUMED: say("GGPO Connection Resumed\n"); break;
    case GGPO_EVENTCODE_DESYNC:
        // Once a match: every later frame differs too.
        if (!state.desyncReported) {
            // start() and startSyncTest() reset this flag, so each match reports its first desync
            // once.
            state.desyncReported = true;
            std::fprintf(stderr,
                         "GGPO: the match differs from player %d's from frame %d on; do both play with the same data set?\n",
                         info->u.desync.player, info->u.desync.frame);
        }
        break;
    default: break;
    }
    return true;
}

}  // namespace NetGame
