// Speed of the ground's per-frame upkeep on a 1025 x 1025 field with the camera moving: the
// level-of-detail work within its budget, one ground texture composition, and the node selection.
#include <benchmark/benchmark.h>
#include <math.h>

#include <stdlib.h>

#include "bench/bench_field.h"
#include "bench/bench_gl.h"
#include "engine/gfx/gl.h"
#include "terrain/compose.h"
#include "terrain/ground_tex.h"
#include "terrain/lod.h"
#include "terrain/upkeep.h"
#include "tests/support/synthetic_terrain.h"

namespace {

Terrain *field()
{
    return bench_field(0.02f);
}

// The camera on a circle around the field's middle, one step per frame at 60 ft/s.
void move_camera(Terrain *t, long frame)
{
    float a = (float)frame * (1.0f / 60.0f) * (60.0f / 300.0f);
    t->camera_pos[0] = 512.0f + 300.0f * cosf(a);
    t->camera_pos[1] = 12.0f;
    t->camera_pos[2] = 512.0f + 300.0f * sinf(a);
    t->camera_dir[0] = -sinf(a);
    t->camera_dir[1] = -0.2f;
    t->camera_dir[2] = cosf(a);
}

// The level-of-detail budget of one frame while the heights keep changing, so that every call
// has its full 8000 units of work.
void BM_LodBudgetStep(benchmark::State &state)
{
    Terrain *t = field();
    long passes = 0;
    for (auto _ : state) {
        if (terrain_lod_update(t, TERRAIN_LOD_FRAME_BUDGET)) {
            t->change_count++;
            passes++;
        }
    }
    state.counters["passes"] = (double)passes;
}
BENCHMARK(BM_LodBudgetStep);

// The whole recomputation at once, as a load does it.
void BM_LodFullPass(benchmark::State &state)
{
    Terrain *t = field();
    for (auto _ : state) {
        t->change_count++;
        terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);
    }
}
BENCHMARK(BM_LodFullPass)->Unit(benchmark::kMillisecond);

// The node selection of one frame with the camera moving.
void BM_SelectNodes(benchmark::State &state)
{
    Terrain *t = field();
    long frame = 0;
    for (auto _ : state) {
        move_camera(t, frame++);
        terrain_select_nodes(t);
        benchmark::DoNotOptimize(t->lod_bits[0]);
    }
}
BENCHMARK(BM_SelectNodes)->Unit(benchmark::kMicrosecond);

// One composition in memory of the finest ring slot and of a tile, without the upload.
void BM_ComposeStagingSlot(benchmark::State &state)
{
    Terrain *t = field();
    int m = (int)state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(terrain_compose_staging(t, 64, 64, m));
}
BENCHMARK(BM_ComposeStagingSlot)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

// One whole frame of upkeep with the camera moving: the level-of-detail budget with the heights
// changing, the texture update with its one composition and upload, and the node selection.
void BM_FrameUpkeep(benchmark::State &state)
{
    if (!bench_gl_context()) {
        state.SkipWithError("needs an X display with OpenGL");
        return;
    }
    Terrain *t = field();
    if (!t->tile_colour_textures) {
        terrain_make_ground_textures(t);
        move_camera(t, 0);
        terrain_update_textures(t); // every tile once, as the first frame after a load
    }
    long frame = 0, composed = 0;
    for (auto _ : state) {
        move_camera(t, frame++);
        if (frame % 8 == 0)
            t->change_count++; // ruts keep the node values under way
        terrain_update_step(t);
        terrain_update_textures(t);
        composed += t->decals_drawn > 0;
        terrain_select_nodes(t);
    }
    glFinish();
    state.counters["compositions_per_frame"] = (double)composed / (double)(frame ? frame : 1);
}
BENCHMARK(BM_FrameUpkeep)->Unit(benchmark::kMicrosecond);

} // namespace
