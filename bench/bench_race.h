// Benchmark support: the build's game data served to the file system, and a race on the default
// track started with a given number of riders and torn down again, for the race benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <limits.h>
#include <sys/resource.h>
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

// The folder of the running program, with a trailing "/"; "" when it cannot be read.
inline std::string bench_program_dir(void)
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return std::string();
    exe[n] = '\0';
    std::string dir(exe);
    return dir.substr(0, dir.rfind('/') + 1);
}

// The program folder's archive and the track folder `track`, seen through KQ_HOME of `home`.
inline bool bench_link_game_data(TestHome *home, const std::string &track)
{
    std::string dir = bench_program_dir();
    if (dir.empty() || !home->make(true, "bench"))
        return false;
    bool ok = symlink((dir + "zzzz.vok").c_str(), (home->kq + "zzzz.vok").c_str()) == 0 &&
              symlink((dir + track).c_str(), (home->kq + track).c_str()) == 0;
    vfs_reset();
    return ok;
}

// Frees every rider, the lines and the track, and leaves the race hooks empty.
inline void bench_race_end(void)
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

// One race on the default track; the record keeps the data folder and the track list alive.
struct BenchRace {
    TestHome home;
    std::string track = DG_COURSE_TRACK_DIR;
    char *dirs[1] = {nullptr};
};

// Starts a race of `count` riders (roster riders, then plain auto-pilot bikes once the roster's 80
// are placed) with `laps` laps on the lines of `skill`, race->home linked to the game data first
// unless the caller did so already; the caller installs the auto pilot or its stand-in. Skips the benchmark with a reason and returns
// false when the track does not load or a rider gets no bike.
inline bool bench_race_start(benchmark::State &state, BenchRace *race, int count, int laps,
                             int skill)
{
    if (race->home.root.empty() && !bench_link_game_data(&race->home, race->track)) {
        state.SkipWithError("no default track");
        return false;
    }
    race->dirs[0] = &race->track[0];
    g_track_dirs = race->dirs;
    g_track_count = 1;
    g_terrain = &g_terrain_record;
    coll_world_create();
    std::vector<int> req(MAX_RIDERS, 0);
    for (int s = 0; s < count; s++)
        req[(size_t)s] = s < RACE_ROSTER_SIZE ? RACE_REQ_ROSTER : 6;
    g_tick = 99; // the same roster order every run
    race_start(req.data(), 0, 0, 0, laps, skill);
    if (!g_track_dir) {
        state.SkipWithError("the default track did not load");
        coll_world_destroy();
        return false;
    }
    int riders = 0;
    for (Bike *b : g_bikes)
        riders += b != nullptr;
    if (riders != count) {
        state.SkipWithError("not every rider got a bike");
        bench_race_end();
        return false;
    }
    return true;
}

// bench_race_start with the auto pilot driving every rider on the fastest lines; the plain bikes
// after the roster's 80 ride with its first personality.
inline bool bench_auto_pilot_race_start(benchmark::State &state, BenchRace *race, int count)
{
    ai_install_hooks();
    if (!bench_race_start(state, race, count, 3, 2))
        return false;
    for (int s = RACE_ROSTER_SIZE; s < count; s++)
        if (g_bikes[s])
            ai_set_personality(g_bikes[s], "birch");
    return true;
}

// The process's peak resident memory so far in MiB.
inline double bench_peak_rss_mib(void)
{
    struct rusage u;
    if (getrusage(RUSAGE_SELF, &u) != 0)
        return 0;
    return (double)u.ru_maxrss / 1024.0; // kilobytes on Linux
}
