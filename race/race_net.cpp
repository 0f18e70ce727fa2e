// The network rider tables and the per-slot snapshot history, with the history's one writer.
#include "race/race_net.h"

#include <string.h>

const char *g_net_rider_bike[MAX_RIDERS];
char g_net_rider_number[MAX_RIDERS][NET_NUMBER_CHARS + 1];
const char *g_net_rider_name[MAX_RIDERS];
const char *g_net_rider_skin[MAX_RIDERS];
const char *g_net_head_skin[MAX_RIDERS];
const char *g_net_bike_skin[MAX_RIDERS];
const char *g_net_wheel_skin[MAX_RIDERS];
int g_net_slot_state[MAX_RIDERS];
int g_net_last_rx_tick[MAX_RIDERS];
int g_net_ping[MAX_RIDERS];

uint8_t g_snap_ring[MAX_RIDERS][SNAP_HISTORY][BIKE_SNAPSHOT_SIZE];
int g_snap_head[MAX_RIDERS];

// Every ring is empty from the start, written out at compile time so that no start-up code has
// to run before the first reader: 160 slots of 128 ticks of -1.
static_assert(MAX_RIDERS == 160 && SNAP_HISTORY == 128 && SNAP_EMPTY == -1, "the table below");
#define EMPTY8 -1, -1, -1, -1, -1, -1, -1, -1
#define EMPTY_RING                                                                                 \
    {                                                                                              \
        EMPTY8, EMPTY8, EMPTY8, EMPTY8, EMPTY8, EMPTY8, EMPTY8, EMPTY8, EMPTY8, EMPTY8, EMPTY8,    \
            EMPTY8, EMPTY8, EMPTY8, EMPTY8, EMPTY8                                                 \
    }
#define EMPTY_RINGS10                                                                              \
    EMPTY_RING, EMPTY_RING, EMPTY_RING, EMPTY_RING, EMPTY_RING, EMPTY_RING, EMPTY_RING,            \
        EMPTY_RING, EMPTY_RING, EMPTY_RING
int g_snap_ticks[MAX_RIDERS][SNAP_HISTORY] = {
    EMPTY_RINGS10, EMPTY_RINGS10, EMPTY_RINGS10, EMPTY_RINGS10, EMPTY_RINGS10, EMPTY_RINGS10,
    EMPTY_RINGS10, EMPTY_RINGS10, EMPTY_RINGS10, EMPTY_RINGS10, EMPTY_RINGS10, EMPTY_RINGS10,
    EMPTY_RINGS10, EMPTY_RINGS10, EMPTY_RINGS10, EMPTY_RINGS10};
#undef EMPTY_RINGS10
#undef EMPTY_RING
#undef EMPTY8

void race_clear_net_riders(void)
{
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        g_net_rider_bike[slot] = nullptr;
        g_net_rider_name[slot] = nullptr;
        g_net_rider_skin[slot] = nullptr;
        g_net_head_skin[slot] = nullptr;
        g_net_bike_skin[slot] = nullptr;
        g_net_wheel_skin[slot] = nullptr;
        g_net_slot_state[slot] = NET_SLOT_NONE;
        g_net_last_rx_tick[slot] = 0;
        g_net_ping[slot] = 0;
        for (int i = 0; i < SNAP_HISTORY; i++)
            g_snap_ticks[slot][i] = SNAP_EMPTY;
        g_snap_head[slot] = 0;
    }
    memset(g_net_rider_number, 0, sizeof g_net_rider_number);
}

int race_push_history(int slot, int tick, const uint8_t snapshot[BIKE_SNAPSHOT_SIZE])
{
    if (slot < 0 || slot >= MAX_RIDERS || tick < 0 || !snapshot)
        return 0;
    int newest = g_snap_ticks[slot][g_snap_head[slot]];
    // A tick equal to the newest is a repeat (the player's own state is offered every step); an
    // older one would break the order the lookups walk by, so it is dropped as well.
    if (newest != SNAP_EMPTY && tick <= newest)
        return 0;
    int head = (g_snap_head[slot] + 1) % SNAP_HISTORY;
    memcpy(g_snap_ring[slot][head], snapshot, BIKE_SNAPSHOT_SIZE);
    g_snap_ticks[slot][head] = tick;
    g_snap_head[slot] = head;
    return 1;
}
