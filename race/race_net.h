// The network riders as the race sees them: the rider tables the race server fills and every
// slot's history of packed bike states.
//
// The multiplayer client (net/) writes all of it, from the server's rider infos and state packets
// and from the player's own bike each step; race start builds the network riders from the tables,
// and the race tick, the online demo recorder and the HUD read the tables and the history. The
// state lives here, below the client, so that those readers need nothing of net/.
//
// History layout and invariant: g_snap_head[slot] is the newest entry; older entries follow it
// backwards (head - 1, head - 2, ..., wrapping from 0 to 127) and their ticks fall strictly as
// they go back, until an empty entry (tick -1) or the entry just after the head, the oldest. A new
// entry takes head + 1 and becomes the head, so after 128 entries each new one overwrites the
// oldest.
#pragma once

#include <stdint.h>

#include "bike/bike_snapshot.h"
#include "race/race.h"

enum {
    SNAP_HISTORY = 128, // entries per slot
    SNAP_EMPTY = -1     // the tick of an entry that holds nothing
};

// What g_net_slot_state says of a slot; online it is also race start's request array.
enum NetSlotState {
    NET_SLOT_NONE = 0,   // no rider
    NET_SLOT_PLAYER = 1, // the player's own slot
    NET_SLOT_REMOTE = 5  // a rider whose info the server sent
};

enum { NET_NUMBER_CHARS = 3 }; // a network rider's race number keeps at most 3 characters

// Rider tables, one entry per slot. Texts are interned (util_intern_string) or null when not
// known; all of it is null or 0 until the first race of a server, and race_clear_net_riders
// empties it again for every new race.
extern const char *g_net_rider_bike[MAX_RIDERS];                  // bike model
extern char g_net_rider_number[MAX_RIDERS][NET_NUMBER_CHARS + 1]; // race number, terminated
extern const char *g_net_rider_name[MAX_RIDERS];
extern const char *g_net_rider_skin[MAX_RIDERS]; // rider (body) skin
extern const char *g_net_head_skin[MAX_RIDERS];
extern const char *g_net_bike_skin[MAX_RIDERS];
extern const char *g_net_wheel_skin[MAX_RIDERS];
extern int g_net_slot_state[MAX_RIDERS]; // NetSlotState
// Tick of the newest snapshot received for the slot; the rider is silent once g_tick is a second
// or more past it.
extern int g_net_last_rx_tick[MAX_RIDERS];
// The slot's ping in ticks (for the player's own slot the measured round trip).
extern int g_net_ping[MAX_RIDERS];

// Snapshot history of every slot: packed states (bike_pack_snapshot), their ticks (SNAP_EMPTY = none) and the index of
// the newest entry. Every ring starts empty.
extern uint8_t g_snap_ring[MAX_RIDERS][SNAP_HISTORY][BIKE_SNAPSHOT_SIZE];
extern int g_snap_ticks[MAX_RIDERS][SNAP_HISTORY];
extern int g_snap_head[MAX_RIDERS];

// The slate of a new race: every rider table entry null or 0, every ring empty with head 0.
void race_clear_net_riders(void);

// Adds a packed state of `slot` at `tick` as the slot's newest entry. It is taken only when the
// slot is 0..159 and the tick is not negative and newer than the newest entry's (or the ring is
// empty), which keeps the ring ordered by tick for the lookups; 1 when it was added, else 0.
int race_push_history(int slot, int tick, const uint8_t snapshot[BIKE_SNAPSHOT_SIZE]);

// The slot's pose at race tick `tick` from its history, into out (39 bytes): the two entries
// around the tick blended, the newest entry when the tick is past it, the oldest held entry when
// the tick is before it; the live bike of the slot packed when the history cannot serve at all
// (no entry, or every entry at or after the tick), 39 zero bytes when the slot has no bike
// either. Walks at most SNAP_HISTORY entries and allocates nothing.
void race_get_history_snapshot(int slot, int tick, uint8_t out[BIKE_SNAPSHOT_SIZE]);
// Blends two snapshots field by field in their packed form, t 0 = a .. 1 = b: positions, joint
// angles, the rider offset and the engine speed linearly; both quaternions along the shorter arc
// and renormalised (a blend without a length keeps a's bytes); wheel angles with wrap-around
// (forward up to 7/8 of a turn, backward up to 1/8); byte 36's high nibble from a, its low
// nibble blended and truncated. t = 0 is a plain copy of a.
void race_interpolate_snapshot(uint8_t out[BIKE_SNAPSHOT_SIZE], const uint8_t a[BIKE_SNAPSHOT_SIZE],
                               const uint8_t b[BIKE_SNAPSHOT_SIZE], float t);
// race_get_history_snapshot for the race tick's hook: the pose in a buffer kept until the next
// call, null for a slot outside 0..159 or without a bike.
const uint8_t *race_history_lookup(int slot, int tick);
