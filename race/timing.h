// Lap and gate timing: each bike's gate-pass count and the tick of every pass, and what follows
// from them — laps completed, lap times, the count of timed gates, the finish test and the
// rider-down test of the flaggers.
//
// Passes are numbered from 0 in course order. Pass p uses entry p of the gate-pass list while
// p < F = g_firstlap_gates, else entry F + (p - F) mod N, N = g_lap_gate_count
// (race/track_gates.h). Lap 1 is passes 0..F-1, lap k >= 2 passes F + (k-2)N .. F + (k-1)N - 1.
// A pass time of -1 marks a pass that was skipped. On a track without timing (no checkpoints,
// F = N = 0) every lap operation gives 0 and nobody finishes by the lap rule.
//
// Reads the race clock of bike/coll_world.h, g_finish_lap and the leader in g_standings[0]
// (race/race.h).
#pragma once

struct Bike;

enum {
    // Setting a pass time may grow the pass array by at most this many entries past its end: pass
    // numbers also arrive from the race server, and one absurd number must not make the array
    // grow towards gigabytes of -1.
    TIMING_MAX_GROWTH = 4096
};

// The gate-pass count G: passes made so far, also the number of the next pass.
int timing_get_gates_passed(const Bike *bike);
// The tick of pass p; -1 when p is negative, beyond the recorded passes or skipped.
int timing_get_gate_time(const Bike *bike, int p);
// Stores the tick of pass p, first appending -1 entries until the array holds element p (when it
// cannot grow the time is dropped). A negative p, or one more than TIMING_MAX_GROWTH past the
// recorded passes, is ignored.
void timing_set_gate_time(Bike *bike, int p, int tick);
// Puts the bike back to pass p: clears `finished` when p < G, cuts the pass times to at most p
// entries, G = p, `down` = 0. A negative p is ignored.
void timing_reset_to_gate(Bike *bike, int p);
// Laps completed (0 without checkpoints).
int timing_get_laps_done(const Bike *bike);
// Position of the next pass within the current lap: G while G < F, else (G - F) mod N + 1;
// 0 without checkpoints.
int timing_get_lap_pass(const Bike *bike);
// The time of lap n in seconds (n < 0: the latest completed lap): from the gate drop for lap 1,
// else from the end of lap n - 1, to the end of lap n; 0 when n is not a completed lap or either
// end was skipped.
float timing_get_lap_time(const Bike *bike, int n);
// The number of timed gates among passes 0..n-1 (0 for n <= 0 and without checkpoints).
int timing_count_timed_gates(int n);
// 1 when the bike has finished, setting `finished`: once the leader has completed the finishing
// lap, each rider finishes at its first lap-completing pass made at or after the leader's.
int timing_check_finished(Bike *bike);
// 1 when the bike is down and has not finished (the flaggers wave for it).
int race_is_rider_down(const Bike *bike);

// Laps completed with a pass count of `passes`: 0 below F, else (passes - F) / N + 1; 0 without
// checkpoints.
int timing_laps_for_passes(int passes);
// The gate-pass list entry of pass p (checkpoint index, + TRACK_UNTIMED when untimed); -1 for a
// negative p or without checkpoints.
int timing_gate_entry(int p);
// The pass that completes lap k >= 1: F + (k - 1)N - 1.
int timing_lap_end_pass(int k);
