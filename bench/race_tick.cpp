// Speed of the race tick: ticks per second for 6, 40 and 160 riders started by race start on the
// default track (its start gate, statues and terrain; bikes under scripted controls in place of
// the auto pilot), each tick with every contact, dirt spray, world step, bike step, gate check,
// particles and the start gate. The goal is 160 riders in at least twice real time on one core:
// 256 ticks per second. The track and the game data come from the build's program folder.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <math.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bike/bike_steer.h"
#include "bike/coll_world.h"
#include "race/lines.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/track.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tests/support/temp_folder.h"
#include "tools/datagen/course.h"

namespace {

void scripted_controls(Bike *bike)
{
    bike_set_clutch(bike, 1);
    bike_set_auto_shift(bike, 1);
    bike_set_throttle(bike, g_tick > g_start_tick ? 0.6f : 0.0f);
    bike_set_steer(bike, 0.1f * sinf((float)g_tick * 0.01f + (float)bike->rider_id));
}

// The program folder's archive and default track, seen through KQ_HOME.
bool link_game_data(TestHome *home, const std::string &track)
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

void BM_RaceTick(benchmark::State &state)
{
    int count = (int)state.range(0);
    TestHome home;
    std::string track = DG_COURSE_TRACK_DIR;
    if (!link_game_data(&home, track)) {
        state.SkipWithError("no default track");
        return;
    }
    char *dirs[1] = {&track[0]};
    g_track_dirs = dirs;
    g_track_count = 1;
    g_terrain = &g_terrain_record;
    coll_world_create();
    std::vector<int> req(MAX_RIDERS, 0);
    // The roster holds 80 riders; the rest are plain bikes of a request the table does not know.
    for (int s = 0; s < count; s++)
        req[(size_t)s] = s < RACE_ROSTER_SIZE ? RACE_REQ_ROSTER : 6;
    g_tick = 0;
    race_start(req.data(), 0, 0, 0, 3, 0);
    if (!g_track_dir) {
        state.SkipWithError("the default track did not load");
        coll_world_destroy();
        return;
    }
    int riders = 0;
    for (Bike *b : g_bikes)
        riders += b != nullptr;
    if (riders != count) {
        state.SkipWithError("not every rider got a bike");
        return;
    }
    g_race_tick_ops.ai_update = scripted_controls;
    g_tick = g_start_tick - 128; // a second before the drop, then every rider rolling
    for (int i = 0; i < 640; i++)
        race_tick();
    for (auto _ : state)
        race_tick();
    state.counters["ticks_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["us_per_rider_tick"] = benchmark::Counter(
        (double)state.iterations() * count,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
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
BENCHMARK(BM_RaceTick)->Arg(6)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

} // namespace
