// Lap and gate timing: pass counts and times, laps, lap times, timed-gate counts, the finish test.
#include "race/timing.h"

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "race/race.h"
#include "race/track_gates.h"

// Turns the pass ticks recorded for each bike into laps, lap times and the finish decision. Ticks
// are stored by timing_set_gate_time and cut back by timing_reset_to_gate, and the lap arithmetic
// works from g_firstlap_gates and g_lap_gate_count, so both must describe the current track.
// Storing a tick leaves gate_passes alone; the count has to be moved separately. The finish test
// also reads the standings, so entry 0 must already be the leader.
int timing_get_gates_passed(const Bike *bike)
{
    return bike->gate_passes;
}

int timing_get_gate_time(const Bike *bike, int p)
{
    const int *tick = (const int *)util_array_at(&bike->gate_times, p);
    return tick ? *tick : -1;
}

void timing_set_gate_time(Bike *bike, int p, int tick)
{
    if (p < 0 || p - bike->gate_times.count > TIMING_MAX_GROWTH)
        return;
    const int skipped = -1;
    while (bike->gate_times.count <= p)
        if (!util_array_append(&bike->gate_times, &skipped))
            return;
    *(int *)util_array_at(&bike->gate_times, p) = tick;
}

void timing_reset_to_gate(Bike *bike, int p)
{
    if (p < 0)
        return;
    if (p < bike->gate_passes)
        bike->finished = 0;
    // This only shortens: when fewer than p ticks are recorded the array stays as it is, and the
    // absent passes read as -1.
    if (bike->gate_times.count > p)
        bike->gate_times.count = p;
    bike->gate_passes = p;
    bike->down = 0;
}

int timing_laps_for_passes(int passes)
{
    if (g_lap_gate_count <= 0 || passes < g_firstlap_gates)
        return 0;
    // With F = 5 and N = 4, 5 to 8 passes give 1 lap and the 9th completes lap 2.
    return (passes - g_firstlap_gates) / g_lap_gate_count + 1;
}

int timing_gate_entry(int p)
{
    if (p < 0 || g_checkpoint_count == 0 || !g_lap_gates || g_lap_gate_count <= 0)
        return -1;
    int F = g_firstlap_gates;
    return g_lap_gates[p < F ? p : F + (p - F) % g_lap_gate_count];
}

int timing_lap_end_pass(int k)
{
    // The product is 64-bit so that a huge lap number saturates below instead of overflowing. With
    // F = 5 and N = 4, lap 1 ends at pass 4 and lap 2 at pass 8.
    long long p = g_firstlap_gates + (long long)(k - 1) * g_lap_gate_count - 1;
    return p < -1 ? -1 : p > 0x7FFFFFFF ? 0x7FFFFFFF : (int)p;
}

int timing_get_laps_done(const Bike *bike)
{
    return g_checkpoint_count ? timing_laps_for_passes(bike->gate_passes) : 0;
}

int timing_get_lap_pass(const Bike *bike)
{
    int G = bike->gate_passes, F = g_firstlap_gates;
    if (g_checkpoint_count == 0 || g_lap_gate_count <= 0)
        return 0;
    return G < F ? G : (G - F) % g_lap_gate_count + 1;
}

float timing_get_lap_time(const Bike *bike, int n)
{
    if (g_checkpoint_count == 0)
        return 0.0f;
    int d = timing_get_laps_done(bike);
    if (n < 0)
        n = d;
    if (n <= 0 || n > d)
        return 0.0f;
    int start = n == 1 ? g_start_tick : timing_get_gate_time(bike, timing_lap_end_pass(n - 1));
    int end = timing_get_gate_time(bike, timing_lap_end_pass(n));
    if (start == -1 || end == -1)
        return 0.0f;
    return (float)((end - start) * g_tick_length);
}

// Timed entries among the first n entries of one lap list.
static int timing_timed_in(const int *entries, int n)
{
    int timed = 0;
    for (int i = 0; i < n; i++)
        timed += entries[i] < TRACK_UNTIMED;
    return timed;
}

int timing_count_timed_gates(int n)
{
    // Without checkpoints both lists are empty: no timed gates, and no lap length to divide by.
    int F = g_firstlap_gates, N = g_lap_gate_count;
    if (n <= 0 || g_checkpoint_count == 0 || !g_lap_gates || N <= 0)
        return 0;
    if (n < F)
        return timing_timed_in(g_lap_gates, n);
    // With F = 5, N = 4 and n = 15, q = 2 and r = 2: the first lap, two whole later laps and the
    // first two entries of the later-lap list.
    long long q = (n - F) / N;
    int r = (n - F) % N;
    long long timed = g_firstlap_timed + q * g_lap_timed + timing_timed_in(g_lap_gates + F, r);
    return timed > 0x7FFFFFFF ? 0x7FFFFFFF : (int)timed;
}

int timing_check_finished(Bike *bike)
{
    if (bike->finished)
        return 1;
    if (g_lap_gate_count <= 0 || g_standings_count <= 0)
        return 0;
    int b = g_finish_lap == 0 ? 0 : timing_lap_end_pass(g_finish_lap);
    const Standing *leader = &g_standings[0];
    // Pass b is made only once the count exceeds b, so a count equal to b is still one pass short.
    if (leader->gate_passes <= b || leader->slot < 0 || leader->slot >= MAX_RIDERS)
        return 0;
    const Bike *leader_bike = g_bikes[leader->slot];
    int d = leader_bike ? timing_get_gate_time(leader_bike, b) : -1;
    if (d == -1)
        return 0;
    int G = bike->gate_passes, F = g_firstlap_gates;
    // Before lap 1 is complete, pass 0 stands in for the lap end. If the leader finished at tick
    // 9000, a rider whose latest lap ended at 8990 rides on, and one at 9100 finishes however many
    // laps down.
    int last = G < F ? 0 : timing_lap_end_pass(timing_laps_for_passes(G));
    int t = timing_get_gate_time(bike, last);
    if (t == -1 || t < d)
        return 0;
    bike->finished = 1;
    return 1;
}

int race_is_rider_down(const Bike *bike)
{
    return bike->down != 0 && !bike->finished;
}
