// Standings, finish and results: the race order, the finishing lap, penalties and "@results.txt".
#include "race/results.h"

#include <time.h>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "engine/core/util.h"
#include "engine/vfs/stream.h"
#include "race/series.h"
#include "race/timing.h"
#include "race/track_gates.h"
#include "terrain/terrain_files.h"

ResultsNetOps g_results_net_ops;
int g_race_ticks;
int g_race_laps;
int g_halfway_lap = RACE_LAP_UNKNOWN;
int g_results_official;
Standing g_final_standings[MAX_RIDERS];

static int results_online(void)
{
    return g_results_net_ops.online && g_results_net_ops.online();
}

// Online, the local player connected but not in the server's race (warm-up).
static int results_player_out(void)
{
    return results_online() && g_results_net_ops.player_in_race &&
           !g_results_net_ops.player_in_race();
}

int results_cmp_standings(const void *a, const void *b)
{
    const Standing *x = (const Standing *)a, *y = (const Standing *)b;
    if (x->gate_passes != y->gate_passes)
        return y->gate_passes > x->gate_passes ? 1 : -1;
    if (x->last_pass_tick != y->last_pass_tick)
        return x->last_pass_tick > y->last_pass_tick ? 1 : -1;
    return x->slot - y->slot;
}

// One entry per slot with a bike, in slot order, then sorted when asked; the number of entries.
static int results_build(Standing *table, int sorted)
{
    int n = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        const Bike *bike = g_bikes[slot];
        if (!bike)
            continue;
        int G = bike->gate_passes;
        table[n++] = {slot, G, G > 0 ? timing_get_gate_time(bike, G - 1) : 0};
    }
    if (sorted)
        util_heap_sort(table, n, (int)sizeof(Standing), results_cmp_standings);
    return n;
}

// 1 when passes a+1..b-1 of the bike all have a time.
static int results_passes_timed(const Bike *bike, int a, int b)
{
    for (int q = a + 1; q < b; q++)
        if (timing_get_gate_time(bike, q) == -1)
            return 0;
    return 1;
}

int results_avg_section_time(int a, int b)
{
    int F = g_firstlap_gates, N = g_lap_gate_count;
    long long total = 0;
    int riders = 0;
    int skip_local = results_player_out();
    for (int i = 0; i < g_standings_count; i++) {
        int slot = g_standings[i].slot;
        const Bike *bike = slot >= 0 && slot < MAX_RIDERS ? g_bikes[slot] : nullptr;
        if (!bike || (skip_local && g_rider_kind[slot] == RIDER_LOCAL))
            continue;
        if (a < F) {
            int ta = a < 0 ? 0 : timing_get_gate_time(bike, a);
            int tb = timing_get_gate_time(bike, b);
            if (ta != -1 && tb != -1 && results_passes_timed(bike, a, b)) {
                total += tb - ta;
                riders++;
            }
            continue;
        }
        if (N <= 0)
            continue;
        // a later-lap section comes round once a lap: the rider's mean over its laps
        long long sum = 0;
        int laps = 0;
        for (int a1 = F + (a - F) % N, b1 = a1 + (b - a); b1 < bike->gate_passes;
             a1 += N, b1 += N) {
            int ta = timing_get_gate_time(bike, a1), tb = timing_get_gate_time(bike, b1);
            if (ta != -1 && tb != -1 && tb - ta >= 0 && results_passes_timed(bike, a1, b1)) {
                sum += tb - ta;
                laps++;
            }
        }
        if (laps > 0) {
            total += sum / laps;
            riders++;
        }
    }
    return riders ? (int)(total / riders) : RESULTS_NO_SECTION_TIME;
}

int results_cut_penalty(const Bike *bike)
{
    long long penalty = 0;
    int prev = 0, run = 0;
    for (int m = 0; m < bike->gate_passes; m++) {
        int t = timing_get_gate_time(bike, m);
        if (t == -1) {
            run++;
            continue;
        }
        if (run >= 1) {
            int e = results_avg_section_time(m - run - 1, m) + RESULTS_ALLOWANCE;
            if (e > t - prev)
                penalty += e - (t - prev);
        }
        prev = t;
        run = 0;
    }
    return penalty > 0x7FFFFFFF ? 0x7FFFFFFF : (int)penalty;
}

// The best lap among laps 2..d (lap 1 holds the start), 0 when the bike has no second lap;
// its time in *seconds.
static int results_best_lap(const Bike *bike, float *seconds)
{
    int d = timing_get_laps_done(bike), best = 0;
    float best_time = 0.0f;
    if (d > 1) {
        best = 2;
        best_time = timing_get_lap_time(bike, 2);
        for (int n = 3; n <= d; n++) {
            float t = timing_get_lap_time(bike, n);
            if (best_time == 0.0f || (t != 0.0f && t < best_time)) {
                best = n;
                best_time = t;
            }
        }
    }
    *seconds = best_time;
    return best;
}

// Step of the finishing lap: fixed when the race time runs out, raised once per run when the lap
// in progress at that moment had in fact been completed before it.
static void results_update_finish_lap(int leader_laps)
{
    if (g_finish_lap == RACE_LAP_UNKNOWN) {
        g_finish_lap = leader_laps + g_race_laps + 1;
        return;
    }
    int p = g_finish_lap == g_race_laps ? 0 : timing_lap_end_pass(g_finish_lap - g_race_laps);
    for (int i = 0; i < g_standings_count; i++) {
        const Bike *bike = g_bikes[g_standings[i].slot];
        if (!bike)
            continue;
        int t = timing_get_gate_time(bike, p);
        if (t > 0 && t < g_race_ticks) {
            g_finish_lap++;
            return;
        }
    }
}

// 1 when the rider of a standings entry no longer holds the race open.
static int results_rider_done(int slot)
{
    Bike *bike = g_bikes[slot];
    if (bike && timing_check_finished(bike))
        return 1;
    if (!results_online())
        return 0;
    if (g_rider_kind[slot] == RIDER_LOCAL)
        return results_player_out();
    int own = g_results_net_ops.own_slot ? g_results_net_ops.own_slot() : NO_SLOT;
    int rx = g_results_net_ops.last_rx_tick ? g_results_net_ops.last_rx_tick(slot) : g_tick;
    return slot != own && (double)(g_tick - rx) * g_tick_length >= 1.0;
}

// The entry's penalty: whole best laps of it cost laps, the rest is added to its last pass.
static void results_apply_penalty(Standing *entry)
{
    const Bike *bike = g_bikes[entry->slot];
    int F = g_firstlap_gates, N = g_lap_gate_count;
    long long P = results_cut_penalty(bike);
    float unused;
    int B = results_best_lap(bike, &unused);
    if (B > 1 && N > 0) {
        // a lap whose ends were not both recorded has no length to charge by
        int t1 = timing_get_gate_time(bike, timing_lap_end_pass(B));
        int t0 = timing_get_gate_time(bike, timing_lap_end_pass(B - 1));
        int T = t1 - t0;
        if (t1 != -1 && t0 != -1 && T > 0) {
            while (P > T && entry->gate_passes > F) {
                P -= T;
                entry->gate_passes -= N;
            }
        }
    }
    long long tick = entry->last_pass_tick + P;
    entry->last_pass_tick = tick > 0x7FFFFFFF ? 0x7FFFFFFF : (int)tick;
}

// m:ss.mmm of a time in seconds, in the results file's columns.
static void results_print_time(VfsStream *s, float seconds)
{
    int ms = (int)(seconds * 1000.0f);
    stream_printf(s, "%3d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
}

// The lap a pass belongs to, counted from 0.
static int results_lap_of_pass(int p)
{
    int F = g_firstlap_gates, N = g_lap_gate_count;
    return p < F || N <= 0 ? 0 : 1 + (p - F) / N;
}

static void results_write_file(void)
{
    VfsStream *s = stream_open("@results.txt", "wb");
    if (!s)
        return;
    stream_printf(s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", g_race_ticks * g_tick_length,
                  g_race_laps, g_track_dir ? g_track_dir : "", (long)time(nullptr));
    stream_printf(s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps",
                  "Total Time", "BLap", "Best Time");
    for (int i = 0; i < g_standings_count; i++) {
        const Standing *entry = &g_final_standings[i];
        Bike *bike = g_bikes[entry->slot];
        if (!bike || !timing_check_finished(bike))
            continue;
        stream_printf(s, "%4s | %12s | %4d | ", bike_get_number(bike), bike_get_model_name(bike),
                      timing_laps_for_passes(entry->gate_passes));
        results_print_time(s, (float)((entry->last_pass_tick - g_start_tick) * g_tick_length));
        float best_time;
        int best = results_best_lap(bike, &best_time);
        stream_printf(s, " | %4d | ", best);
        results_print_time(s, best_time);
        stream_puts(s, "\r\n");
    }
    for (int i = 0; i < g_standings_count; i++) {
        Bike *bike = g_bikes[g_final_standings[i].slot];
        if (!bike || !timing_check_finished(bike))
            continue;
        int count = bike->gate_passes;
        stream_printf(s, "\r\n%d\r\n", count);
        for (int p = 0; p < count; p++) {
            int t = timing_get_gate_time(bike, p);
            if (t == -1)
                stream_printf(s, "%8d", -1);
            else
                stream_printf(s, "%8.3f", (t - g_start_tick) * g_tick_length);
            int same_lap = p + 1 < count && results_lap_of_pass(p + 1) == results_lap_of_pass(p);
            stream_puts(s, same_lap ? " " : "\r\n");
        }
    }
    stream_close(s);
}

void results_update(void)
{
    if (g_results_official)
        return;
    g_standings_count = results_build(g_standings, 1);
    int leader_laps =
        g_standings_count > 0 ? timing_laps_for_passes(g_standings[0].gate_passes) : 0;
    if (g_halfway_lap == RACE_LAP_UNKNOWN && g_tick >= g_race_ticks / 2)
        g_halfway_lap = leader_laps + 1;
    if (g_tick >= g_race_ticks)
        results_update_finish_lap(leader_laps);

    for (int i = 0; i < g_standings_count; i++)
        if (!results_rider_done(g_standings[i].slot))
            return;

    int m = results_build(g_final_standings, 0);
    for (int i = 0; i < m; i++)
        results_apply_penalty(&g_final_standings[i]);
    util_heap_sort(g_final_standings, m, (int)sizeof(Standing), results_cmp_standings);

    if (g_standings_count > 0 && timing_check_finished(g_bikes[g_final_standings[0].slot]))
        results_write_file();
    g_results_official = 1;
    series_record_event();
}
