// The client side of the race-server protocol: joining a server, following its race and leaving.
//
// net_tick runs once per physics step, before the race tick, whenever g_net_connect_host is set.
// It opens the connection, keeps the player's own state in the snapshot history, drains the
// socket (net_receive), sends the next part of a file upload (net/net_command.h), resends the
// reliable channel's head (net/net_reliable.h) and sends the packet of the current phase. The client is online exactly while g_net_socket is not -1.
//
// Phases, each of which but racing repeats its packet once a second until the server answers:
//   0 hello -> (welcome, server version 6) 3 rider info -> (track packet) 5 track acknowledged
//   -> (rider infos, one slot at a time) 7 -> (own info: race_start runs) 9 ready
//   -> (first tick or states packet) 11 racing -> (restart) 14 -> (new track packet) 5 ...
//   15 disconnecting or failed, left only by the server's packet 15 or a local reset.
//
// Wire format: byte 0 is the type, every integer u32 little-endian (state entries: u16 slot and
// ping), texts run to the end of the datagram. Server packets are taken only from the server's
// address and port, only in the phases that expect them, and only when they hold their whole
// fixed part; a server text is shown only after its control characters are taken out.
#pragma once

#include <stdint.h>

#include "bike/bike_snapshot.h"
#include "engine/core/rmd160.h"
#include "net/net.h"
#include "net/udp.h"

// Packet types (byte 0). Some numbers mean one thing from the client and another from the server.
enum NetPacketType {
    NET_PK_HELLO = 0,        // client
    NET_PK_FULL = 1,         // server
    NET_PK_WELCOME = 2,      // server
    NET_PK_INFO = 3,         // client
    NET_PK_TRACK = 4,        // server
    NET_PK_TRACK_ACK = 5,    // client
    NET_PK_RIDER_INFO = 6,   // server
    NET_PK_INFO_ACK = 7,     // client
    NET_PK_OWN_INFO = 8,     // server
    NET_PK_READY = 9,        // client
    NET_PK_TICK = 10,        // server
    NET_PK_STATE = 11,       // client: own state; server: states of others
    NET_PK_RESTART_REQ = 13, // client; from the server a value without effect
    NET_PK_RESTART = 14,     // server: new race id; client: restart ack
    NET_PK_DISCONNECT = 15,  // both
    NET_PK_ERROR = 16,       // server
    NET_PK_RELIABLE = 17,    // both
    NET_PK_ACK = 18          // both
};

enum {
    NET_DEFAULT_PORT = 19800,
    NET_CLIENT_REVISION = 17, // the last field of the hello
    NET_SERVER_VERSION = 6,   // the one server version this client speaks with
    NET_DATAGRAM_MAX = 1023,  // longest datagram either side sends
    NET_HELLO_OPAQUE = 4,     // bytes of the hello carried as zeros
    NET_INFO_OPAQUE = 28,     // bytes of the info packet carried as zeros
    NET_INFO_HEADER = 41,     // the info packet before the rider-info text
    NET_STATE_PACKET = 60,    // the client's state packet
    NET_STATES_HEADER = 17,   // the server's states packet before its entries
    NET_STATE_ENTRY = 47,     // u16 slot, u16 ping, u32 tick, the snapshot
    NET_STATE_INTERVAL = 4,   // the client sends its state on ticks divisible by this
    NET_DELAY_QUEUE = 1024,   // datagrams held for --fake-lag / --fake-loss
    NET_TRACK_DIGEST = RMD160_DIGEST_SIZE
};

// --- connection state beyond net/net.h's (net_reset restores the values given) ----------------
extern int g_net_race_ticks;        // race length of the track packet (0 = laps only), 0
extern int g_net_race_laps;         // laps of the track packet, never negative, 0
extern int g_net_start_tick;        // gate-drop tick of the track packet, 0
extern const char *g_net_track_dir; // the server's track, an installed directory (kept)
extern uint8_t g_net_track_digest[NET_TRACK_DIGEST]; // the server's track digest (kept)
extern int g_net_last_info_index; // slot of the last rider info taken, 160 = none (kept)
extern int g_net_server_tick;     // estimate of the server's tick, +1 a step while above 0, 0
extern int g_net_rx_server_tick;  // newest server tick received, 0
extern int g_net_last_gate_sent;  // own gate-pass count last reported, 0
extern int g_net_info_dirty;      // own rider info changed and must be resent, 0

// --- settings the shell writes ----------------------------------------------------------------
// "--password": null or empty = none. The proof sent is 32 bits of a digest of the password and
// the connection id, which guards access to the server but does not keep the password secret from
// anyone who sees the traffic; the text itself is never sent, logged or stored.
extern const char *g_net_password;
extern double g_fake_lag; // "--fake-lag": seconds each received datagram is held, 0..1 (0)
extern int g_fake_loss;   // "--fake-loss": percent of received datagrams dropped, 0..100 (0)

// What the client calls in the race and the shell. Entries default to the real functions (race
// start, the snapshot codec); the shell fills the others; a null entry reads as 0.
struct NetRaceOps {
    void (*race_start)(const int *requests, int play, int record, int race_ticks, int laps,
                       int skill);
    void (*pack_snapshot)(const Bike *bike, uint8_t out[BIKE_SNAPSHOT_SIZE]);
    int (*unpack_snapshot)(Bike *bike, const uint8_t *snapshot, int version, int ticks);
    int (*record_demo)(void);     // the "Record Demo" choice
    int (*menu_screen)(void);     // the open menu screen, -1 for none
    void (*results_update)(void); // after the server's gate times were applied
    int (*arcade_choice)(void);   // the player's "Arcade Physics" choice
};
extern NetRaceOps g_net_race_ops;

// One step of the client (see the header).
void net_tick(void);
// Takes and handles every waiting datagram; called by net_tick.
void net_receive(void);
// Handles one datagram from the server: `length` bytes (1..NET_DATAGRAM_MAX) followed by a zero
// byte at buf[length], which ends its texts; anything else is ignored.
void net_handle_datagram(const uint8_t *buf, int length);
// Leaving at shutdown: packet 15 once (when connected), "Disconnecting\n", then the reset.
void net_disconnect(void);
// Fills the online entries of race start's and the results' hook tables (net_tick does it on
// connecting).
void net_install_race_hooks(void);
// g_net_server_tick: the server's tick as the client estimates it, 0 before the first arrived
// (what the main loop's net_server_tick entry asks).
int net_get_server_tick(void);
// 1 while the race clock may run: offline, or online once the server's tick has arrived.
int net_race_clock_running(void);

// Sends one datagram to the server; a failure with an error text is reported as a message.
void net_send_datagram(const void *data, int length);
// Writes the client packet of `type` as the connection state gives it into `out` (at least
// NET_DATAGRAM_MAX bytes) and returns its length, 0 for a type the client does not send. `arg`
// is the sequence of an ack (18); the state packet (11) carries the own slot's newest history
// entry; the reliable packet (17) is built by the channel.
int net_build_packet(int type, uint32_t arg, uint8_t *out);
// The password proof for a connection id: digest bytes 3, 2, 1, 0 of RIPEMD-160(password bytes,
// conn id as 4 little-endian bytes), read as a little-endian u32; 0 without a password.
uint32_t net_password_proof(const char *password, uint32_t conn_id);
// Copies a text from the server into `out` (always terminated), stopping at the first zero and
// leaving out control characters other than newline, tab and the escape of colour codes.
void net_clean_text(const uint8_t *text, int length, char *out, int size);
// A server text of `length` bytes shown as a message, cleaned first (net_clean_text).
void net_print_server_text(const uint8_t *text, int length);
