// Figures of the whole race on the default track, measured the same way on every run:
//  - BM_WholeRace/R/D: R auto-pilot riders (6, 40, 160) raced headless with dirt spray and ruts on
//    (D = 1) or off (D = 0): race ticks per second of CPU time (the race runs on one thread),
//    the same against the wall clock, and the process's peak resident memory;
//  - BM_WorldView20: the world view with its HUD at 800 x 600 from the last of 20 auto-pilot
//    riders, in frames per second (needs an X display; run under xvfb-run).
// Each figure is one fixed stretch of one race: the riders wait on the grid from the race's start,
// launch when the gate drops, and the timing starts 3 s after the drop (1 s for the view, so that
// the frames show the field leaving the gate). Run one benchmark per process
// (--benchmark_filter) for a peak memory of that race alone; bench/run does that and prints the
// table with the goals. The track and the game data come from the build's program folder.
#include <benchmark/benchmark.h>
#include <math.h>
#include <time.h>

#include <string>

#include "bench/bench_gl.h"
#include "bench/bench_race.h"
#include "bike/bike.h"
#include "bike/roost.h"
#include "bike/rut.h"
#include "engine/gfx/font.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/vfs/vfs.h"
#include "race/hud.h"
#include "race/track_lighting.h"
#include "race/view_cam.h"
#include "race/view_world.h"
#include "shell/main.h"
#include "terrain/upkeep.h"
#include "tests/support/gl_target.h"

namespace {

const int HZ = 128;
const int RACE_LAUNCH = 3 * HZ; // ticks after the drop before a headless race is timed
const int RACE_TICKS = 10 * HZ; // the timed stretch of a headless race
const float RUT_AMOUNT = 10;    // --erode while the ruts are on
const int ROOST_ON = 1000;      // the game's roost density
const int VIEW_W = 800, VIEW_H = 600, VIEW_RIDERS = 20;
const int VIEW_LAUNCH = HZ;  // ticks after the drop before the frames are timed
const int VIEW_FRAMES = 180; // 3 s of race at 60 frames per second: the field leaving the gate
const double FRAME_TICKS = HZ / 60.0; // race ticks the game runs per frame at 60 frames per second

double clock_seconds(clockid_t id)
{
    struct timespec t;
    clock_gettime(id, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The auto-pilot race of `count` riders from its start through the countdown on the grid (13 to
// 15 s, as in the game) to `launch` ticks after the drop.
bool start_auto_pilot_race(benchmark::State &state, BenchRace *race, int count, int launch)
{
    if (!bench_auto_pilot_race_start(state, race, count))
        return false;
    while (g_tick < g_start_tick + launch)
        race_tick();
    return true;
}

// Riders whose frame moves faster than 5 ft/s: the auto pilot is racing, not lying in a heap.
int riders_moving(void)
{
    int n = 0;
    for (Bike *b : g_bikes) {
        if (!b)
            continue;
        const dReal *v = dBodyGetLinearVel(bike_get_frame_body(b));
        n += v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 25.0;
    }
    return n;
}

void BM_WholeRace(benchmark::State &state)
{
    int count = (int)state.range(0), dirt = (int)state.range(1);
    int saved_roost = g_roost_frequency;
    float saved_erode = g_erode_amount;
    g_roost_frequency = dirt ? ROOST_ON : 0;
    g_erode_amount = dirt ? RUT_AMOUNT : 0;
    BenchRace race;
    if (start_auto_pilot_race(state, &race, count, RACE_LAUNCH)) {
        double cpu = 0, wall = 0;
        for (auto _ : state) {
            double c0 = clock_seconds(CLOCK_THREAD_CPUTIME_ID), w0 = clock_seconds(CLOCK_MONOTONIC);
            for (int i = 0; i < RACE_TICKS; i++)
                race_tick();
            double c = clock_seconds(CLOCK_THREAD_CPUTIME_ID) - c0;
            double w = clock_seconds(CLOCK_MONOTONIC) - w0;
            state.SetIterationTime(w);
            cpu += c;
            wall += w;
        }
        double ticks = (double)state.iterations() * RACE_TICKS;
        state.counters["riders"] = count;
        state.counters["moving"] = riders_moving();
        state.counters["ticks_per_s"] = ticks / cpu;
        state.counters["wall_ticks_per_s"] = ticks / wall;
        state.counters["x_real_time"] = ticks / cpu / HZ;
        state.counters["peak_mib"] = bench_peak_rss_mib();
        bench_race_end();
    }
    g_roost_frequency = saved_roost;
    g_erode_amount = saved_erode;
}

// One frame as the game draws it on the bike: the world, the HUD and the results over it,
// finished so that the time is the drawing's; then the ground's per-frame upkeep.
void draw_frame(int slot)
{
    view_set_projection((float)VIEW_W, (float)VIEW_H, (float)g_fov.value);
    view_draw_first_person(bike_get_rider_body(g_bikes[slot]), slot);
    hud_draw_race(slot);
    hud_draw_results_and_stats(slot);
    glFinish();
    terrain_update_step(g_terrain);
}

// The last frame into bench-views/race-view.png beside the program, for looking at what was timed.
void save_frame(void)
{
    std::vector<uint8_t> rgb((size_t)VIEW_W * VIEW_H * 3);
    glReadPixels(0, 0, VIEW_W, VIEW_H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::string path = bench_program_dir();
    if (path.empty())
        return;
    path += "bench-views/race-view.png";
    vfs_make_parent_dirs(path.c_str());
    img_write_png_rgb(path.c_str(), rgb.data(), VIEW_W, VIEW_H);
}

void BM_WorldView20(benchmark::State &state)
{
    if (!bench_gl_context() || !g_gl_has_fbo) {
        state.SkipWithError("no display or no framebuffer objects");
        return;
    }
    BenchRace race;
    TrackLoadOps saved_ops = g_track_load_ops;
    g_track_load_ops.read_lighting = track_load_lighting;
    g_track_load_ops.free_lens_flares = flare_free;
    main_apply_ground_detail(70.0f); // the game's ground detail setting
    // The fonts and pictures come from the archive, which the race's data folder serves.
    if (!bench_link_game_data(&race.home, race.track)) {
        state.SkipWithError("no game data");
        g_track_load_ops = saved_ops;
        return;
    }
    font_init();
    hud_load_images();
    GLuint colour = 0, depth = 0;
    GLuint target = test_draw_target_depth(VIEW_W, VIEW_H, &colour, &depth);
    g_window_width = VIEW_W;
    g_window_height = VIEW_H;
    const int slot = VIEW_RIDERS - 1; // at the back of the grid, the field ahead
    g_view_slot = slot;
    if (!target)
        state.SkipWithError("no 800 x 600 framebuffer");
    if (target && start_auto_pilot_race(state, &race, VIEW_RIDERS, VIEW_LAUNCH)) {
        double draw = 0, ticks = 0, due = 0;
        for (auto _ : state) {
            double drawn = draw;
            for (int f = 0; f < VIEW_FRAMES; f++) {
                double t0 = clock_seconds(CLOCK_MONOTONIC);
                for (due += FRAME_TICKS; due >= 1; due--)
                    race_tick();
                double t1 = clock_seconds(CLOCK_MONOTONIC);
                p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target);
                draw_frame(slot);
                double t2 = clock_seconds(CLOCK_MONOTONIC);
                ticks += t1 - t0;
                draw += t2 - t1;
            }
            state.SetIterationTime(draw - drawn);
        }
        double frames = (double)state.iterations() * VIEW_FRAMES;
        save_frame();
        state.counters["riders"] = VIEW_RIDERS;
        state.counters["moving"] = riders_moving();
        state.counters["fps"] = frames / draw;
        state.counters["fps_with_ticks"] = frames / (draw + ticks);
        state.counters["triangles"] = g_mesh_triangles_drawn;
        state.counters["peak_mib"] = bench_peak_rss_mib();
        bench_race_end();
    }
    if (target)
        test_draw_target_release(&target, &colour);
    glDeleteTextures(1, &depth);
    g_track_load_ops = saved_ops;
}

BENCHMARK(BM_WholeRace)
    ->ArgsProduct({{6, 40, 160}, {0, 1}})
    ->ArgNames({"riders", "dirt"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldView20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
