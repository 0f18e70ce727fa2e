// Race globals shared with the rest of the program: the rider slots and their bikes and engine
// sounds and the standings. The lap layout is in race/track_gates.h; the camera, frustum and
// lighting the race sets each frame live in engine/gfx/view.h; the race tick and the gate-drop
// tick, which the bike step reads, in bike/coll_world.h; the environment map and the faded riders'
// opacity, which the bike drawing reads, in bike/bike_draw.h.
#pragma once

#include "bike/engsnd.h"
#include "engine/core/util.h"

struct Bike;

enum {
    MAX_RIDERS = 160, // rider slots 0..159; 160 stored in a slot field means none
    NO_SLOT = MAX_RIDERS,
    RACE_LAP_UNKNOWN = 1000000 // g_finish_lap before the finishing lap is known
};

// What drives the bike of a slot.
enum RiderKind {
    RIDER_LOCAL = 0,  // the player: local controls and physics
    RIDER_REMOTE = 1, // a network or replayed rider posed from snapshots
    RIDER_AI = 2,     // an auto-pilot rider
};

// One row of the race order.
struct Standing {
    int slot;
    int gate_passes;
    int last_pass_tick; // tick of the last gate pass, 0 when none
};

// A point of a racing line or of an auto-pilot path (20 bytes).
struct LinePoint {
    float x, y, z;
    float speed; // frame speed in ft/s, negative when neither wheel touched the ground
    float lean;  // lean angle of the frame in radians
};

static_assert(sizeof(Standing) == 12, "three 32-bit ints");
static_assert(sizeof(LinePoint) == 20, "five 32-bit floats, the element of line and path arrays");

extern int g_prestart_tick;              // 640: 5 s of race time
extern Bike *g_bikes[MAX_RIDERS];        // bike of each slot, null = empty
extern int g_rider_kind[MAX_RIDERS];     // RiderKind of each slot
extern Standing g_standings[MAX_RIDERS]; // race order, leader first
extern int g_standings_count;
extern int g_finish_lap; // lap whose end finishes the race, RACE_LAP_UNKNOWN until known
// The track list the shell builds at start-up: the directory of each installed track, in the
// list's sorted order (race start, the points series and the network look tracks up in it).
extern char **g_track_dirs;
extern int g_track_count;

// Engine sound of each slot: initialised with the slot's bike, its voice freed with it.
extern EngineSound g_engine_sounds[MAX_RIDERS];
