// Bikes and courses for the timing, results, series and gate-passing tests: bike records that
// carry only what the race code reads (the gate and line fields, a number and a model name, and
// on request real bodies placed by hand), a course of checkpoints and lap lists, and a fixture
// that keeps every race global it changes and puts it back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "engine/core/util.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/results.h"
#include "race/series.h"
#include "race/track_gates.h"
#include "terrain/terrain_files.h"
#include "tests/support/global_guard.h"

namespace race_test {

// A bike record with empty gate and line arrays, its number and model name set; bodies only
// when asked for (the physics world must exist then).
inline Bike *bike_record(const char *number, const char *model, bool bodies = false)
{
    Bike *bike = (Bike *)calloc(1, sizeof(Bike));
    util_array_init(&bike->gate_times, (int)sizeof(int));
    util_array_init(&bike->line_points[0], (int)sizeof(LinePoint));
    util_array_init(&bike->line_points[1], (int)sizeof(LinePoint));
    util_array_init(&bike->path, (int)sizeof(LinePoint));
    snprintf(bike->number, sizeof bike->number, "%s", number);
    bike->def.name = model;
    for (int i = 0; bodies && i < BIKE_BODIES; i++)
        bike->body[i] = dBodyCreate(g_ode_world);
    return bike;
}

inline void bike_record_free(Bike *bike)
{
    for (int i = 0; i < BIKE_BODIES; i++)
        if (bike->body[i])
            dBodyDestroy(bike->body[i]);
    util_array_free(&bike->gate_times);
    util_array_free(&bike->line_points[0]);
    util_array_free(&bike->line_points[1]);
    util_array_free(&bike->path);
    free(bike);
}

// Ticks of whole seconds after the gate drop.
inline int after_drop(double seconds)
{
    return g_start_tick + (int)(seconds * 128.0);
}

// Keeps the race, course, series and line globals, and frees the bikes it made.
class RaceTest : public ::testing::Test {
  protected:
    GlobalGuard<Bike *[MAX_RIDERS]> bikes_guard { g_bikes };
    GlobalGuard<int[MAX_RIDERS]> kind_guard{g_rider_kind};
    GlobalGuard<Standing[MAX_RIDERS]> standings_guard{g_standings};
    GlobalGuard<Standing[MAX_RIDERS]> final_guard{g_final_standings};
    GlobalGuard<int> standings_count_guard{g_standings_count};
    GlobalGuard<int> finish_guard{g_finish_lap};
    GlobalGuard<int> halfway_guard{g_halfway_lap};
    GlobalGuard<int> ticks_guard{g_race_ticks};
    GlobalGuard<int> laps_guard{g_race_laps};
    GlobalGuard<int> official_guard{g_results_official};
    GlobalGuard<int> tick_guard{g_tick};
    GlobalGuard<int> start_guard{g_start_tick};
    GlobalGuard<ResultsNetOps> net_guard{g_results_net_ops};
    GlobalGuard<Checkpoint *> checkpoints_guard{g_checkpoints};
    GlobalGuard<int> checkpoint_count_guard{g_checkpoint_count};
    GlobalGuard<int *> gates_guard{g_lap_gates};
    GlobalGuard<int> firstlap_guard{g_firstlap_gates};
    GlobalGuard<int> lap_count_guard{g_lap_gate_count};
    GlobalGuard<int> firstlap_timed_guard{g_firstlap_timed};
    GlobalGuard<int> lap_timed_guard{g_lap_timed};
    GlobalGuard<char *> track_dir_guard{g_track_dir};
    GlobalGuard<char **> track_dirs_guard{g_track_dirs};
    GlobalGuard<int> track_count_guard{g_track_count};
    GlobalGuard<int> series_racing_guard{g_series_racing};
    GlobalGuard<int> series_event_guard{g_series_event_racing};
    GlobalGuard<int> debug_guard{g_debug_level};

    std::vector<Checkpoint> checkpoints;
    std::vector<int> gates;
    std::vector<Bike *> made;

    void SetUp() override
    {
        memset(g_bikes, 0, sizeof g_bikes);
        memset(g_rider_kind, 0, sizeof g_rider_kind);
        g_standings_count = 0;
        g_finish_lap = RACE_LAP_UNKNOWN;
        g_halfway_lap = RACE_LAP_UNKNOWN;
        g_race_ticks = 0;
        g_race_laps = 0;
        g_results_official = 0;
        g_tick = 0;
        g_start_tick = 1664;
        g_results_net_ops = ResultsNetOps{};
        g_series_racing = g_series_event_racing = -1;
        no_course();
    }
    void TearDown() override
    {
        for (Bike *b : made)
            bike_record_free(b);
        lines_table_free();
    }

    // A track without timing.
    void no_course()
    {
        g_checkpoints = nullptr;
        g_checkpoint_count = 0;
        g_lap_gates = nullptr;
        g_firstlap_gates = g_lap_gate_count = g_firstlap_timed = g_lap_timed = 0;
    }
    // The lap lists (entries as in "timing_gates": + TRACK_UNTIMED for an untimed gate) over
    // `count` checkpoints, each at x = 20 * index on z = 0, radius 5, facing +z; the line table
    // sized as the timing-gates reader sizes it when `with_lines`.
    void course(const std::vector<int> &firstlap, const std::vector<int> &normallap, int count = 0,
                bool with_lines = false)
    {
        gates = firstlap;
        gates.insert(gates.end(), normallap.begin(), normallap.end());
        int top = 0;
        for (int e : gates)
            top = std::max(top, e % TRACK_UNTIMED + 1);
        count = std::max(count, top);
        checkpoints.assign((size_t)count, Checkpoint{});
        for (int i = 0; i < count; i++) {
            checkpoints[i].position[0] = 20.0f * (float)i;
            checkpoints[i].direction[2] = 1.0f;
            checkpoints[i].radius = 5.0f;
        }
        g_checkpoints = checkpoints.data();
        g_checkpoint_count = count;
        g_lap_gates = gates.data();
        g_firstlap_gates = (int)firstlap.size();
        g_lap_gate_count = (int)normallap.size();
        g_firstlap_timed = g_lap_timed = 0;
        for (int e : firstlap)
            g_firstlap_timed += e < TRACK_UNTIMED;
        for (int e : normallap)
            g_lap_timed += e < TRACK_UNTIMED;
        if (with_lines)
            lines_table_create(g_firstlap_timed + g_lap_timed);
        else
            lines_table_free();
    }
    // A course of `first` first-lap and `normal` normal-lap gates, all timed, over checkpoints
    // 0..n-1 of each list.
    void plain_course(int first, int normal, bool with_lines = false)
    {
        std::vector<int> a, b;
        for (int i = 0; i < first; i++)
            a.push_back(i);
        for (int i = 0; i < normal; i++)
            b.push_back(i);
        course(a, b, 0, with_lines);
    }

    // A bike in the slot, with the kind given.
    Bike *add(int slot, const char *number = "1", const char *model = "rm125", int kind = RIDER_AI,
              bool bodies = false)
    {
        Bike *bike = bike_record(number, model, bodies);
        made.push_back(bike);
        g_bikes[slot] = bike;
        g_rider_kind[slot] = kind;
        return bike;
    }
    // Replaces the bike's passes by these ticks (-1 = skipped).
    static void set_passes(Bike *bike, const std::vector<int> &ticks)
    {
        util_array_clear(&bike->gate_times);
        for (int t : ticks)
            util_array_append(&bike->gate_times, &t);
        bike->gate_passes = (int)ticks.size();
    }
    // Passes whose times are the given seconds after the gate drop (negative = skipped).
    static void set_pass_seconds(Bike *bike, const std::vector<double> &seconds)
    {
        std::vector<int> ticks;
        for (double s : seconds)
            ticks.push_back(s < 0 ? -1 : after_drop(s));
        set_passes(bike, ticks);
    }
};

} // namespace race_test
