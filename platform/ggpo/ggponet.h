#ifndef VH_GGPONET_H
#define VH_GGPONET_H
/*
 * Our rollback networking library, called through the C interface the game
 * was written against: a peer-to-peer session over UDP that predicts remote
 * inputs, runs ahead of confirmation by at most GGPO_MAX_PREDICTION_FRAMES
 * frames and rolls back through the game's load and advance-frame callbacks
 * when a prediction was wrong. Every callback runs inside one of the
 * program's own ggpo_* calls, on the calling thread.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GGPO_MAX_PLAYERS 4
#define GGPO_MAX_INPUT_BYTES 64
#define GGPO_MAX_PREDICTION_FRAMES 8
#define GGPO_INVALID_HANDLE (-1)

/* A session handle: opaque, never dereferenced, handed out once in a run.
 * Once the session is closed, its handle is refused by every call. */
typedef struct GGPOSession GGPOSession;
typedef int GGPOPlayerHandle;

typedef enum {
    GGPO_PLAYERTYPE_LOCAL = 0,
    GGPO_PLAYERTYPE_REMOTE = 1
} GGPOPlayerType;

/* The player record: 48 bytes. For a remote player the dotted IPv4 address
 * and its port; a local player leaves them unused. */
typedef struct GGPOPlayer {
    int size;             /* sizeof(GGPOPlayer) */
    GGPOPlayerType type;
    int player_num;       /* 1 .. number of players */
    union {
        struct {
            char unused;
        } local;
        struct {
            char ip_address[32];
            unsigned short port;
        } remote;
    } u;
} GGPOPlayer;

/* Results: 0 is success, every failure has its own code. */
typedef enum {
    GGPO_OK = 0,
    GGPO_ERRORCODE_SUCCESS = 0,
    GGPO_ERRORCODE_GENERAL_FAILURE = 1,
    GGPO_ERRORCODE_INVALID_SESSION = 2,
    GGPO_ERRORCODE_INVALID_PLAYER_HANDLE = 3,
    GGPO_ERRORCODE_PLAYER_OUT_OF_RANGE = 4,
    GGPO_ERRORCODE_PREDICTION_THRESHOLD = 5,
    GGPO_ERRORCODE_UNSUPPORTED = 6,
    GGPO_ERRORCODE_NOT_SYNCHRONIZED = 7,
    GGPO_ERRORCODE_IN_ROLLBACK = 8,
    GGPO_ERRORCODE_INPUT_DROPPED = 9,
    GGPO_ERRORCODE_PLAYER_DISCONNECTED = 10,
    GGPO_ERRORCODE_INVALID_REQUEST = 11,
    GGPO_ERRORCODE_NETWORK = 12,      /* the UDP port could not be opened */
    GGPO_ERRORCODE_INVALID_ADDRESS = 13
} GGPOErrorCode;

#define GGPO_SUCCEEDED(result) ((result) == GGPO_OK)

typedef enum {
    GGPO_EVENTCODE_CONNECTED_TO_PEER = 1000,
    GGPO_EVENTCODE_SYNCHRONIZING_WITH_PEER = 1001,
    GGPO_EVENTCODE_SYNCHRONIZED_WITH_PEER = 1002,
    GGPO_EVENTCODE_RUNNING = 1003,
    GGPO_EVENTCODE_DISCONNECTED_FROM_PEER = 1004,
    GGPO_EVENTCODE_TIMESYNC = 1005,
    GGPO_EVENTCODE_CONNECTION_INTERRUPTED = 1006,
    GGPO_EVENTCODE_CONNECTION_RESUMED = 1007,
    /* Ours: the checksums of a confirmed frame differ between two peers, or
     * a sync-test session found a re-simulated frame that differs. */
    GGPO_EVENTCODE_DESYNC = 1008
} GGPOEventCode;

typedef struct GGPOEvent {
    GGPOEventCode code;
    union {
        struct { GGPOPlayerHandle player; } connected;
        struct { GGPOPlayerHandle player; int count; int total; } synchronizing;
        struct { GGPOPlayerHandle player; } synchronized;
        struct { GGPOPlayerHandle player; } disconnected;
        struct { int frames_ahead; } timesync;
        struct { GGPOPlayerHandle player; int disconnect_timeout; } connection_interrupted;
        struct { GGPOPlayerHandle player; } connection_resumed;
        /* player: the remote player whose checksum differs (0 in a sync test) */
        struct { GGPOPlayerHandle player; int frame; int local_checksum; int remote_checksum; } desync;
    } u;
} GGPOEvent;

/* The callbacks, in this order. log_game_state may be null. */
typedef struct GGPOSessionCallbacks {
    bool (*begin_game)(const char* game);
    /* Hand out a new buffer holding the current state; *checksum is 0 on
     * entry and may be set. frame is the frame number being saved. */
    bool (*save_game_state)(unsigned char** buffer, int* len, int* checksum, int frame);
    bool (*load_game_state)(unsigned char* buffer, int len);
    bool (*log_game_state)(char* filename, unsigned char* buffer, int len);
    void (*free_buffer)(void* buffer);
    /* Simulate one frame again: call ggpo_synchronize_input, step, then
     * ggpo_advance_frame. */
    bool (*advance_frame)(int flags);
    bool (*on_event)(GGPOEvent* info);
} GGPOSessionCallbacks;

/* Figures for tests, benchmarks and a network overlay. */
typedef struct GGPONetworkStats {
    int ping_ms;                 /* smoothed round trip */
    int local_frames_behind;     /* estimate: >0 when the remote is ahead */
    int remote_frames_behind;
    int64_t bytes_sent;          /* UDP payload bytes to this player */
    int64_t bytes_received;
    int64_t packets_sent;
    int64_t packets_received;
    int64_t packets_rejected;    /* from its address, but dropped as invalid */
} GGPONetworkStats;

typedef struct GGPOSessionStats {
    int current_frame;           /* the next frame to simulate */
    int confirmed_frame;         /* every input up to this frame is known, -1 at start */
    int rollbacks;
    int max_rollback_depth;      /* frames simulated again by the deepest rollback */
    int frames_resimulated;
    int max_frames_ahead;        /* most frames simulated ahead of confirmation */
    int desyncs;
    int timesyncs;
    int64_t datagrams_ignored;   /* wrong sender, wrong nonce, malformed */
} GGPOSessionStats;

/* Nothing to set up on POSIX systems; both return 0. */
GGPOErrorCode ggpo_initialize_winsock(void);
GGPOErrorCode ggpo_deinitialize_winsock(void);

/* Opens a session bound to localport on every IPv4 address. num_players is
 * 1..GGPO_MAX_PLAYERS, input_size 1..GGPO_MAX_INPUT_BYTES. */
GGPOErrorCode ggpo_start_session(GGPOSession** session, GGPOSessionCallbacks* cb, const char* game,
                                 int num_players, int input_size, unsigned short localport);

/* A session of local players only that, every frame once past `frames`,
 * rolls back `frames` frames (1..GGPO_MAX_PREDICTION_FRAMES), simulates them
 * again and compares the checksums the save callback reports. */
GGPOErrorCode ggpo_start_synctest(GGPOSession** session, GGPOSessionCallbacks* cb, const char* game,
                                  int num_players, int input_size, int frames);

GGPOErrorCode ggpo_add_player(GGPOSession* session, GGPOPlayer* player, GGPOPlayerHandle* handle);

/* Milliseconds without traffic before a peer counts as gone (0: never), and
 * before the interruption notice (0: no notice). */
GGPOErrorCode ggpo_set_disconnect_timeout(GGPOSession* session, int timeout);
GGPOErrorCode ggpo_set_disconnect_notify_start(GGPOSession* session, int timeout);

/* Milliseconds a handshake may go without progress (default 20000, 0:
 * never). Players start a match a few seconds apart, so this is longer than
 * the disconnect timeout. */
GGPOErrorCode ggpo_set_handshake_timeout(GGPOSession* session, int timeout);

/* The local input for the current frame. Fails with
 * GGPO_ERRORCODE_PREDICTION_THRESHOLD while the session is
 * GGPO_MAX_PREDICTION_FRAMES ahead of the inputs confirmed so far. */
GGPOErrorCode ggpo_add_local_input(GGPOSession* session, GGPOPlayerHandle player, void* values, int size);

/* Every player's input for the frame to simulate, in player-number order,
 * num_players * input_size bytes (size may be larger; the rest is left as it
 * is). Bit i of *disconnect_flags is set when player i+1 is disconnected. */
GGPOErrorCode ggpo_synchronize_input(GGPOSession* session, void* values, int size, int* disconnect_flags);

/* The frame was simulated: saves the new state. */
GGPOErrorCode ggpo_advance_frame(GGPOSession* session);

/* Network work, rollbacks and timers. timeout is a ceiling in milliseconds:
 * it returns as soon as the work is done. */
GGPOErrorCode ggpo_idle(GGPOSession* session, int timeout);

/* Frees every snapshot through the free callback and the session itself.
 * Refused with GGPO_ERRORCODE_INVALID_REQUEST from inside a callback, and
 * with GGPO_ERRORCODE_INVALID_SESSION for a session already closed (every
 * call on a closed session gets that). */
GGPOErrorCode ggpo_close_session(GGPOSession* session);

GGPOErrorCode ggpo_get_network_stats(GGPOSession* session, GGPOPlayerHandle player, GGPONetworkStats* stats);
GGPOErrorCode ggpo_get_session_stats(GGPOSession* session, GGPOSessionStats* stats);

/* The checksum the save callback gave for the latest save of a recent frame
 * (the state before that frame is simulated); GGPO_ERRORCODE_INVALID_REQUEST
 * once it is no longer held. Settled when the frame before it is confirmed. */
GGPOErrorCode ggpo_get_frame_checksum(GGPOSession* session, int frame, int* checksum);

#ifdef __cplusplus
}
#endif

#endif
