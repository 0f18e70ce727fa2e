// Crashes: the rider thrown off by violent motion, the free rider tethered by its arms while the
// crash timer runs, the remount that pulls it back onto the seat, the free feet, and the decay of
// the collision blame.
//
// Riding: crash_timer 0 and the rider joint attached. A crash detaches the joint and starts the
// timer at 512 plus the knockout steps of the rider's crash count. The timer counts down only in
// steps where the rider body is slower than 2 ft/s; from 511 down three shrinking tethers pull the
// rider onto the seat, from 319 down one foot swings up to its peg, and at 0 the rider is seated
// and the joint re-attached. A rider with negative blame is never thrown off.
//
// Reads g_knockout_ticks (bike.h) and the ground from g_terrain (flat at 0 without one). Joints
// made here live one world step in g_contact_group.
#pragma once

#include <ode/ode.h>

#include "bike/bike.h"

enum {
    BIKE_CRASH_STEPS = 512,       // the crash timer without knockout steps
    BIKE_REMOUNT_STEPS = 511,     // from here down the remount tethers pull
    BIKE_KNOCKOUT_LIMIT = 1 << 20 // largest knockout entry taken (about 2 h 16 min of steps)
};

// The crash timer a crash starts with after `crash_count` earlier crashes: 512 plus the knockout
// entry of min(crash_count, 15), the entry held to 0 .. BIKE_KNOCKOUT_LIMIT.
int bike_crash_steps(int crash_count);

// Blame moves one step toward 0 (to 0 from within 1).
void bike_decay_blame(Bike *bike);

// Starts a crash when the rider moves faster than 31 ft/s against the seat or accelerated by more
// than 1376 ft/s^2 over the last four steps (gravity taken off). Not while crashed or with
// negative blame.
void bike_check_ejection(Bike *bike);

// Detaches the rider, frees its feet where they are and starts the crash timer; counts the crash.
void bike_start_crash(Bike *bike);

// A one-step soft tether (kp 5000, kd 500) pulling body point p1 of b1 and body point p2 of b2
// together while they are farther apart than L; nothing at L or closer.
void bike_tether(dBodyID b1, const float p1[3], dBodyID b2, const float p2[3], float L);

// The remount forces of one step while 0 < crash_timer <= 511.
void bike_remount(Bike *bike);

// The crash timer of one bike step while crash_timer > 0: tethers while the rider moves, the count
// down, the remount, and the rider seated and attached at 0.
void bike_update_crash(Bike *bike);

// The crash blend's decay and, while crashed, the free feet of one step.
void bike_update_feet(Bike *bike);

// Keeps a foot within L of the hip H (world): the foot keeps its sideways velocity and takes the
// hip's along the leg.
void bike_limit_foot_reach(dBodyID body, const float hip[3], float L, BikeFreeFoot *foot);

// Keeps a foot on the far side of the plane through P (world) across direction D (world, unit).
void bike_limit_foot_height(dBodyID body, const float P[3], const float D[3], BikeFreeFoot *foot);
