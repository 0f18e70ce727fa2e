// The multiplayer client's rules that the race server sets: the setter of the knockout table the
// bike simulation reads (g_knockout_ticks and g_arcade_disabled live in bike/bike.h); and the
// connection state that the menus read and change.
#pragma once

#include "bike/bike.h"
#include "net/udp.h"

enum {
    NET_KNOCKOUT_ENTRIES = BIKE_KNOCKOUT_ENTRIES, // extra crash steps by crash count
    NET_KNOCKOUT_MAX_TICKS = 128 * 600 // ten minutes: longest extra crash time a server may ask
};

// 1 when the seven generic bike collision shapes match the digest the race server expects (the
// shell's start-up check sets it); while it is 0 the client does not connect ("Fixed file
// mismatch"). 0 until checked.
extern int g_fixed_files_ok;

// Stores the 16 values of a "knockout" command, each clamped to 0..NET_KNOCKOUT_MAX_TICKS so that
// a negative or huge number from the network can neither end a crash at once nor keep it forever.
void net_set_knockout_ticks(const long values[NET_KNOCKOUT_ENTRIES]);

// --- connection state ----------------------------------------------------------------------------
// The part of the client's connection state that the menus read and change. The connection phases
// and packets that move it are the race-server protocol's.

// Connection phases (g_net_phase).
enum NetPhase {
    NET_PHASE_HELLO = 0,
    NET_PHASE_INFO = 3,
    NET_PHASE_TRACK_ACK = 5,
    NET_PHASE_INFO_ACK = 7,
    NET_PHASE_READY = 9,
    NET_PHASE_RACING = 11,
    NET_PHASE_RESTARTING = 14,
    NET_PHASE_DISCONNECTING = 15,
};

enum {
    NET_PACKET_RESTART_REQUEST = 13, // client to server: asks the server to restart its race
    NET_RESTART_REQUEST_SIZE = 13,
};

extern const char *g_net_connect_host; // host to connect to, null = stay offline
extern int g_net_socket;               // the UDP socket, -1 offline
extern UdpAddress g_net_server_addr;   // the resolved server address (kept by net_reset)
extern int g_net_phase;                // NetPhase (0)
extern double g_net_phase_time;        // g_clock when the phase's packet was last sent (0)
extern int g_net_own_slot;             // own rider slot from the server, 160 = none
extern int g_net_conn_id;              // connection id from the welcome (0)
extern int g_net_session;              // race id (0)
extern int g_net_grid_pos;             // own grid position, 160 = not in the race

// The network reset: closes the socket when open and sets the connection state back to offline
// (host null, socket -1, phase 0, no slot, no race, arcade allowed, the server-set rules and the
// reliable channel back to their start; see net/net_client.h). Sends nothing.
void net_reset(void);
// Sends the restart request [13][own slot][connection id][1] (little-endian 32-bit words) to the
// server: the bytes sent, or -1 with the socket layer's error in g_udp_error.
int net_send_restart_request(void);
