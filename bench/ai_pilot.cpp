// Cost of the auto pilot beside the physics: on the default track, 6, 40 and 160 roster riders
// driven by the auto pilot; one benchmark times the whole race tick, the other only the auto
// pilot's ai_update for every rider of a tick (the race then moves on untimed). The track and the
// game data come from the build's program folder.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bike/coll_world.h"
#include "race/ai_pilot.h"
#include "race/lines.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/track.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tests/support/temp_folder.h"
#include "tools/datagen/course.h"

namespace {

// The program folder's archive and default track, seen through KQ_HOME.
bool ai_link_game_data(TestHome *home, const std::string &track)
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0 || !home->make(true, "bench"))
        return false;
    exe[n] = '\0';
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/') + 1);
    bool ok = symlink((dir + "zzzz.vok").c_str(), (home->kq + "zzzz.vok").c_str()) == 0 &&
              symlink((dir + track).c_str(), (home->kq + track).c_str()) == 0;
    vfs_reset();
    return ok;
}

// Starts a race of `count` auto-pilot riders (state.range(0)) and rides it to 5 s after the drop; 0 on failure.
int ai_bench_race(benchmark::State &state, TestHome *home, std::string *track, char **dirs)
{
    int count = (int)state.range(0);
    *track = DG_COURSE_TRACK_DIR;
    if (!ai_link_game_data(home, *track)) {
        state.SkipWithError("no default track");
        return 0;
    }
    dirs[0] = &(*track)[0];
    g_track_dirs = dirs;
    g_track_count = 1;
    g_terrain = &g_terrain_record;
    coll_world_create();
    ai_install_hooks();
    std::vector<int> req(MAX_RIDERS, 0);
    for (int s = 0; s < count; s++)
        req[(size_t)s] = s < RACE_ROSTER_SIZE ? RACE_REQ_ROSTER : 6;
    g_tick = 99;
    race_start(req.data(), 0, 0, 0, 3, 2);
    if (!g_track_dir) {
        state.SkipWithError("the default track did not load");
        coll_world_destroy();
        return 0;
    }
    // The roster holds 80 riders; the plain bikes after them ride with the first personality.
    for (int s = RACE_ROSTER_SIZE; s < count; s++)
        if (g_bikes[s])
            ai_set_personality(g_bikes[s], "birch");
    while (g_tick < g_start_tick + 5 * 128)
        race_tick();
    return count;
}

void ai_bench_end(void)
{
    for (int s = 0; s < MAX_RIDERS; s++)
        race_free_slot(s);
    g_race_tick_ops = RaceTickOps{};
    lines_table_free();
    track_unload();
    g_track_dir = nullptr;
    g_track_dirs = nullptr;
    g_track_count = 0;
    coll_world_destroy();
}

int ai_riders(void)
{
    int n = 0;
    for (int s = 0; s < MAX_RIDERS; s++)
        n += g_bikes[s] && g_rider_kind[s] == RIDER_AI;
    return n;
}

// The whole race tick with the auto pilot driving every rider.
void BM_RaceTickWithAutoPilot(benchmark::State &state)
{
    TestHome home;
    std::string track;
    char *dirs[1];
    if (!ai_bench_race(state, &home, &track, dirs))
        return;
    int riders = ai_riders();
    for (auto _ : state)
        race_tick();
    state.counters["riders"] = riders;
    state.counters["us_per_rider_tick"] = benchmark::Counter(
        (double)state.iterations() * riders,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    ai_bench_end();
}

// The auto pilot alone: ai_update for every rider, the tick itself untimed.
void BM_AutoPilotOnly(benchmark::State &state)
{
    TestHome home;
    std::string track;
    char *dirs[1];
    if (!ai_bench_race(state, &home, &track, dirs))
        return;
    int riders = ai_riders();
    RaceTickOps ops = g_race_tick_ops;
    for (auto _ : state) {
        for (int s = 0; s < MAX_RIDERS; s++)
            if (g_bikes[s] && g_rider_kind[s] == RIDER_AI)
                ai_update(g_bikes[s]);
        state.PauseTiming();
        race_tick();
        state.ResumeTiming();
    }
    g_race_tick_ops = ops;
    state.counters["riders"] = riders;
    state.counters["us_per_rider_tick"] = benchmark::Counter(
        (double)state.iterations() * riders,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    ai_bench_end();
}

BENCHMARK(BM_RaceTickWithAutoPilot)->Arg(6)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AutoPilotOnly)->Arg(6)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

} // namespace
