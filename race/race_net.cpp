// The network rider tables and the per-slot snapshot history, with the history's one writer.
#include "race/race_net.h"

#include <math.h>
#include <string.h>

#include "bike/bike_snapshot.h"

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

// Fixed-point fields of a packed snapshot as the blend treats them.
struct SnapField {
    int offset;
    int bytes;
};
static const SnapField LINEAR_FIELDS[] = {
    {0, 3},  {3, 3},  {6, 3},  // frame position
    {17, 1}, {18, 1}, {19, 1}, // steering, swingarm, fork
    {20, 2}, {22, 2}, {24, 2}, // rider offset from the frame
    {37, 2},                   // engine speed
};
enum {
    SNAP_FRAME_QUAT = 9,
    SNAP_RIDER_QUAT = 26,
    SNAP_FRONT_AXLE = 34,
    SNAP_REAR_AXLE = 35,
    SNAP_STATE = 36
};

static uint32_t snap_get(const uint8_t *p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

static void snap_put(uint8_t *p, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes; i++, v >>= 8)
        p[i] = (uint8_t)(v & 0xFF);
}

// floor(f * top) for f in 0..1. The blend of two whole field values is often whole again in
// exact arithmetic (100 and 120 halfway are 110) but lands a rounding error below it in floating
// point; the hair added keeps such values whole instead of one less.
static uint32_t snap_quantise(double f, uint32_t top)
{
    if (!(f > 0))
        return 0;
    if (f >= 1)
        return top;
    double v = floor(f * (double)top + 1e-6);
    return v >= (double)top ? top : (uint32_t)v;
}

static void snap_blend_quat(uint8_t *out, const uint8_t *a, const uint8_t *b, float t)
{
    double qa[4], qb[4], q[4], dot = 0, len = 0;
    for (int i = 0; i < 4; i++) {
        qa[i] = 2.0 * snap_get(a + 2 * i, 2) / 65535.0 - 1.0;
        qb[i] = 2.0 * snap_get(b + 2 * i, 2) / 65535.0 - 1.0;
        dot += qa[i] * qb[i];
    }
    // q and -q are one orientation: blend towards the nearer sign so the turn takes the short way.
    for (int i = 0; dot < 0 && i < 4; i++)
        qa[i] = -qa[i];
    for (int i = 0; i < 4; i++) {
        q[i] = qa[i] + (qb[i] - qa[i]) * t;
        len += q[i] * q[i];
    }
    len = sqrt(len);
    // Opposite corrupt states can cancel out: such a blend has no direction, so a's pose stays.
    if (!(len > 0) || !isfinite(len)) {
        memcpy(out, a, 8);
        return;
    }
    for (int i = 0; i < 4; i++) {
        double c = q[i] / len;
        c = c < -1 ? -1 : c > 1 ? 1 : c;
        snap_put(out + 2 * i, 2, snap_quantise((c + 1) * 0.5, 65535));
    }
}

static uint8_t snap_blend_wheel(uint8_t a8, uint8_t b8, float t)
{
    double a = a8 / 255.0, b = b8 / 255.0;
    if (b < a - 0.125)
        a -= 1;
    else if (b > a + 0.875)
        b -= 1;
    double f = a + (b - a) * t;
    if (f < 0)
        f += 1;
    return (uint8_t)snap_quantise(f, 255);
}

void race_interpolate_snapshot(uint8_t out[BIKE_SNAPSHOT_SIZE], const uint8_t a[BIKE_SNAPSHOT_SIZE],
                               const uint8_t b[BIKE_SNAPSHOT_SIZE], float t)
{
    memcpy(out, a, BIKE_SNAPSHOT_SIZE);
    if (t == 0)
        return;
    for (const SnapField &f : LINEAR_FIELDS) {
        uint32_t top = f.bytes == 3 ? 0xFFFFFFu : f.bytes == 2 ? 0xFFFFu : 0xFFu;
        double fa = snap_get(a + f.offset, f.bytes) / (double)top;
        double fb = snap_get(b + f.offset, f.bytes) / (double)top;
        snap_put(out + f.offset, f.bytes, snap_quantise(fa + (fb - fa) * t, top));
    }
    snap_blend_quat(out + SNAP_FRAME_QUAT, a + SNAP_FRAME_QUAT, b + SNAP_FRAME_QUAT, t);
    snap_blend_quat(out + SNAP_RIDER_QUAT, a + SNAP_RIDER_QUAT, b + SNAP_RIDER_QUAT, t);
    out[SNAP_FRONT_AXLE] = snap_blend_wheel(a[SNAP_FRONT_AXLE], b[SNAP_FRONT_AXLE], t);
    out[SNAP_REAR_AXLE] = snap_blend_wheel(a[SNAP_REAR_AXLE], b[SNAP_REAR_AXLE], t);
    int la = a[SNAP_STATE] & 0x0F, lb = b[SNAP_STATE] & 0x0F;
    int low = (int)((float)la + (float)(lb - la) * t); // truncated towards zero
    low = low < 0 ? 0 : low > 15 ? 15 : low;
    out[SNAP_STATE] = (uint8_t)((a[SNAP_STATE] & 0xF0) | low);
}

// The live bike's pose, or nothing at all for a slot without one.
static void race_pack_live(int slot, uint8_t out[BIKE_SNAPSHOT_SIZE])
{
    if (g_bikes[slot])
        bike_pack_snapshot(g_bikes[slot], out);
    else
        memset(out, 0, BIKE_SNAPSHOT_SIZE);
}

void race_get_history_snapshot(int slot, int tick, uint8_t out[BIKE_SNAPSHOT_SIZE])
{
    if (slot < 0 || slot >= MAX_RIDERS) {
        memset(out, 0, BIKE_SNAPSHOT_SIZE);
        return;
    }
    const int *ticks = g_snap_ticks[slot];
    int h = g_snap_head[slot], i = 0;
    if (h < 0 || h >= SNAP_HISTORY)
        h = 0;
    // Back from the newest entry to the newest one older than the tick; i counts those passed.
    while (ticks[h] >= tick && i < SNAP_HISTORY) {
        h = (h + SNAP_HISTORY - 1) % SNAP_HISTORY;
        i++;
    }
    int n = (h + 1) % SNAP_HISTORY;
    int tb = ticks[h], tn = ticks[n];
    const uint8_t *eh = g_snap_ring[slot][h], *en = g_snap_ring[slot][n];
    if (i == 0) {
        if (tb < 0)
            race_pack_live(slot, out);
        else
            memcpy(out, eh, BIKE_SNAPSHOT_SIZE);
    } else if (i == SNAP_HISTORY || (tb < 0 && tn < 0)) {
        race_pack_live(slot, out);
    } else if (tb < 0 || tick >= tn) {
        memcpy(out, en, BIKE_SNAPSHOT_SIZE);
    } else if (tn <= tb || tick <= tb) {
        memcpy(out, eh, BIKE_SNAPSHOT_SIZE);
    } else {
        float t = (float)(tick - tb) / (float)(tn - tb);
        race_interpolate_snapshot(out, eh, en, t);
    }
}

const uint8_t *race_history_lookup(int slot, int tick)
{
    static uint8_t pose[BIKE_SNAPSHOT_SIZE];
    if (slot < 0 || slot >= MAX_RIDERS || !g_bikes[slot])
        return nullptr;
    race_get_history_snapshot(slot, tick, pose);
    return pose;
}
