// Standings, finish and results: the race order rebuilt after every gate pass, the halfway and
// finishing laps of timed races, and the close of the race — cut-track penalties, the final
// order, "@results.txt" and the hand-over to the points series.
//
// results_update runs after every pass change (gate passing, server timing, demo seek), from race
// start and the time trial, and every 512 ticks online. Once g_results_official is set nothing
// changes until race start clears it.
//
// The network's rider state lives with the multiplayer client above the race; results_update
// reads it through g_results_net_ops, which the client fills. Until it does the race is offline.
#pragma once

#include "race/race.h"

enum {
    RESULTS_NO_SECTION_TIME = 7680, // 60 s: the penalty unit when no rider timed a section
    RESULTS_ALLOWANCE = 128         // 1 s a gate-skipper may beat the field's section time by
};

// What the results need to know of an online race. Every entry may be null (offline).
struct ResultsNetOps {
    int (*online)(void);           // 1 while connected to a race server
    int (*own_slot)(void);         // the slot of the local player on the server
    int (*player_in_race)(void);   // 0 while the local player is connected but not racing
    int (*last_rx_tick)(int slot); // race tick of the newest state received for a slot
};
extern ResultsNetOps g_results_net_ops;

extern int g_race_ticks;  // race length in ticks, 0 = laps only (race start sets it)
extern int g_race_laps;   // laps of a laps-only race, extra laps after the time of a timed one
extern int g_halfway_lap; // the leader's lap at half the race time, RACE_LAP_UNKNOWN until then
extern int g_results_official;                 // 1 once the race has closed
extern Standing g_final_standings[MAX_RIDERS]; // final order after penalties, once official

// Rebuilds the standings and, when every rider is done, closes the race (see the header).
void results_update(void);
// The order of standings entries for util_heap_sort: more passes first, then the earlier last
// pass, then the lower slot.
int results_cmp_standings(const void *a, const void *b);
// Expected ticks from pass a to pass b: the mean over the riders of the standings of each one's
// time for that section (for a section of a later lap, the rider's mean over its laps);
// RESULTS_NO_SECTION_TIME when nobody timed it.
int results_avg_section_time(int a, int b);
// The cut-track penalty of a bike in ticks: for every run of skipped passes, how much faster than
// the field's section time plus RESULTS_ALLOWANCE the rider got from the pass before the run to
// the pass after it.
int results_cut_penalty(const Bike *bike);
