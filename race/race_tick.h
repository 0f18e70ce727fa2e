// The race tick: one physics step of 1/128 s of the whole race — remote riders posed, the
// contacts of the step made, the world stepped, the auto pilot and the bikes acting, gate passes,
// the falling start gate, the race clock, the recorded race and the time trial's ghost.
//
// Order within a tick: remote poses; contacts (offline every simulated bike against the ground
// and statues, then every pair fastest first; online only the local bike); dirt spray in a
// rotating order; the world step; ruts; per slot the auto pilot, the false-start hold, the bike
// step and gate passing; particles; the start gate; the clock; demo records; the time trial.
// Forces set by the bike step act in the next tick's world step.
//
// Online state comes through g_results_net_ops (race/results.h); the auto pilot, gate passing,
// and the snapshot lookup come through g_race_tick_ops until they stand; an entry left null
// leaves that step out.
#pragma once

#include <stdint.h>

struct Bike;

extern float g_off_course_bias;  // seconds a section may take beyond the scaled leader's (10)
extern float g_off_course_scale; // factor on the leader's section time (1.5)

struct RaceTickOps {
    void (*ai_update)(Bike *bike); // the auto pilot's controls for one tick
    // The slot's snapshot for a tick of its history, null when it has none.
    const uint8_t *(*history_snapshot)(int slot, int tick);
};
extern RaceTickOps g_race_tick_ops;

// Advances the race by one tick (see the header).
void race_tick(void);
// Collision order: -1 when a's frame body (a and b point at Bike pointers) is faster than b's,
// 1 when slower, 0 when equal, speeds in single precision.
int race_cmp_speed(const void *a, const void *b);
// The ghosting test: 1 when the bike took at least the leader's time for section n-1 -> n times
// g_off_course_scale plus g_off_course_bias (n >= 1).
int race_is_off_course(const Bike *bike, int n);
// The time trial's lap copy: "lastlap.kqdemo" of the track to "fastlap.kqdemo" in 1024-byte
// blocks. The target is written beside the old file and replaces it only when every block was
// written, so a failed copy keeps the stored best lap. 1 when copied.
int race_copy_fast_lap(void);
// The time trial's lap line, reached by the player with p0 passes while the ghost has p1 (-1 =
// no ghost): the ghosts go, the lap is timed into g_tt_last_lap and g_tt_best_lap, the lap becomes
// the fast lap when there is none yet or the player beat the ghost on a whole lap, and the new
// ghosts and recording start from the lap line.
void race_time_trial_lap(int p0, int p1);
