// A race on a generated track for the race start and race tick tests: the track directory with
// the bike collision shapes in the data tree, the physics world, the track list naming the track,
// and every race global the tests change kept and put back.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "engine/core/rng.h"
#include "engine/image/tex.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_net.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/results.h"
#include "race/series.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "tests/race/race_track.h"
#include "tests/support/bike_ride.h"
#include "tests/support/global_guard.h"

namespace race_test {

// Requests with every slot 0 but the given ones.
inline std::vector<int> requests(std::initializer_list<std::pair<int, int>> set)
{
    std::vector<int> r(MAX_RIDERS, 0);
    for (auto &p : set)
        r[(size_t)p.first] = p.second;
    return r;
}

// Three checkpoints, every lap through all three: the lap line is checkpoint 2, the time
// trial's flying start checkpoint 1 at (120, 60) facing +z.
constexpr const char *TRIAL_COURSE = "checkpoints:\n"
                                     "5 [ 60 0 60 ] [ 1 0 0 ]\n"
                                     "5 [ 120 0 60 ] [ 0 0 1 ]\n"
                                     "5 [ 120 0 150 ] [ -0.6 0 -0.8 ]\n"
                                     "firstlap: 0 1 2\nnormallap: 0 1 2\n";

// Scripted riders in place of the auto pilot: throttle and steering that vary with the tick and
// the rider, so that the bikes spread out, lean and meet.
inline void scripted_controls(Bike *bike)
{
    int id = bike->rider_id;
    float t = (float)(g_tick - g_start_tick) / 128.0f;
    bike_set_throttle(bike, g_tick > g_start_tick ? 0.55f + 0.1f * (float)(id % 3) : 0.0f);
    bike_set_steer(bike, 0.3f * sinf(t * 0.7f + (float)id));
}

class RaceStartTest : public TrackTest {
  protected:
    GlobalGuard<Bike *[MAX_RIDERS]> bikes_guard { g_bikes };
    GlobalGuard<int[MAX_RIDERS]> kind_guard{g_rider_kind};
    GlobalGuard<int> standings_count_guard{g_standings_count};
    GlobalGuard<int> finish_guard{g_finish_lap};
    GlobalGuard<int> halfway_guard{g_halfway_lap};
    GlobalGuard<int> ticks_guard{g_race_ticks};
    GlobalGuard<int> laps_guard{g_race_laps};
    GlobalGuard<int> official_guard{g_results_official};
    GlobalGuard<int> tick_guard{g_tick};
    GlobalGuard<int> start_guard{g_start_tick};
    GlobalGuard<ResultsNetOps> net_guard{g_results_net_ops};
    GlobalGuard<char **> track_dirs_guard{g_track_dirs};
    GlobalGuard<int> track_count_guard{g_track_count};
    GlobalGuard<int> series_racing_guard{g_series_racing};
    GlobalGuard<int> view_guard{g_view_slot};
    GlobalGuard<int> trial_guard{g_time_trial};
    GlobalGuard<int> reload_guard{g_force_reload};
    GlobalGuard<int> practice_guard{g_race_practice};
    GlobalGuard<int> false_start_guard{g_false_start_ticks};
    GlobalGuard<int> best_guard{g_tt_best_lap};
    GlobalGuard<int> last_guard{g_tt_last_lap};
    GlobalGuard<RaceStartOps> start_ops_guard{g_race_start_ops};
    GlobalGuard<RaceTickOps> tick_ops_guard{g_race_tick_ops};
    GlobalGuard<int> demo_count_guard{g_demo_rider_count};
    GlobalGuard<const char *> demo_dir_guard{g_demo_track_dir};
    GlobalGuard<float> bias_guard{g_off_course_bias};
    GlobalGuard<float> scale_guard{g_off_course_scale};

    std::vector<char *> dirs;

    void SetUp() override
    {
        TrackTest::SetUp();
        dir.ground();
        int count;
        const BikeRideShape *shapes = bike_ride_shapes(&count);
        for (int i = 0; i < count; i++)
            write_file(test_data_tree() + shapes[i].name, shapes[i].text);
        coll_world_create();
        g_track_dir = nullptr;
        dirs = {&dir_name[0]};
        g_track_dirs = dirs.data();
        g_track_count = 1;
        g_race_start_ops = RaceStartOps{};
        g_race_tick_ops = RaceTickOps{};
        g_results_net_ops = ResultsNetOps{};
        g_series_racing = -1;
        g_demo_rider_count = 0;
        g_force_reload = 0;
        g_race_practice = 0;
        g_tick = 0;
        memset(g_bikes, 0, sizeof g_bikes);
        for (int &k : g_rider_kind)
            k = RIDER_REMOTE;
    }
    void TearDown() override
    {
        for (int s = 0; s < MAX_RIDERS; s++)
            race_free_slot(s);
        race_close_demos();
        lines_table_free();
        TrackTest::TearDown();
        coll_world_destroy();
    }
    void start(const std::vector<int> &req, int race_ticks = 0, int laps = 3)
    {
        race_start(req.data(), 0, 0, race_ticks, laps, 0);
    }
    int bikes() const
    {
        int n = 0;
        for (Bike *b : g_bikes)
            n += b != nullptr;
        return n;
    }
};

} // namespace race_test
