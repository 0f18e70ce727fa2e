// Speed of the ground's per-frame upkeep on a 1025 x 1025 field with the camera moving: the
// level-of-detail work within its budget, one ground texture composition, and the node selection.
#include <benchmark/benchmark.h>
#include <math.h>

#include <SDL2/SDL.h>
#include <stdlib.h>

#include "engine/gfx/gl.h"
#include "terrain/compose.h"
#include "terrain/ground_tex.h"
#include "terrain/lod.h"
#include "tests/terrain/synthetic.h"

namespace {

// A level-9 terrain (1025 x 1025 points, 1 ft spacing) of rolling hills with ruts, one light
// level and a striped material, in render mode 1 at the default texel side of 128.
Terrain* field()
{
    static Terrain* t = nullptr;
    static uint8_t material[4 * (8 * 8 + 4 * 4 + 2 * 2 + 1)];
    if (t) return t;
    t = synthetic_terrain(9, 1.0f);
    for (int z = 0; z < t->size; z++) {
        for (int x = 0; x < t->size; x++) {
            synthetic_height(t, x, z) = 6.0f * sinf(x * 0.05f) * cosf(z * 0.037f) + 0.3f * sinf(x * 0.9f + z);
        }
    }
    memset(t->shading, 128, (size_t)t->size * t->size * 3);
    for (size_t i = 0; i < sizeof material; i += 4) {
        material[i] = (uint8_t)(i * 7);
        material[i + 1] = 120;
        material[i + 2] = 60;
        material[i + 3] = 255;
    }
    t->tile_count = 1;
    t->tile_pixels[0] = material;
    t->tile_width[0] = t->tile_height[0] = 8;
    t->render_mode = 1;
    t->tile_texels = 128;
    t->detail = 0.02f;
    terrain_lod_create(t);
    terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);
    return t;
}

// The camera on a circle around the field's middle, one step per frame at 60 ft/s.
void move_camera(Terrain* t, long frame)
{
    float a = (float)frame * (1.0f / 60.0f) * (60.0f / 300.0f);
    t->camera_pos[0] = 512.0f + 300.0f * cosf(a);
    t->camera_pos[1] = 12.0f;
    t->camera_pos[2] = 512.0f + 300.0f * sinf(a);
    t->camera_dir[0] = -sinf(a);
    t->camera_dir[1] = -0.2f;
    t->camera_dir[2] = cosf(a);
}

// A hidden window with a compatibility context, for the benchmarks that upload textures.
bool gl_ready()
{
    static int state = -1;
    if (state >= 0) return state == 1;
    state = 0;
    if (!getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* window = SDL_CreateWindow("Kestrun bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context || SDL_GL_MakeCurrent(window, context) != 0) return false;
    gl_init_caps();
    state = 1;
    return true;
}

// The level-of-detail budget of one frame while the heights keep changing, so that every call
// has its full 8000 units of work.
void BM_LodBudgetStep(benchmark::State& state)
{
    Terrain* t = field();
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
void BM_LodFullPass(benchmark::State& state)
{
    Terrain* t = field();
    for (auto _ : state) {
        t->change_count++;
        terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);
    }
}
BENCHMARK(BM_LodFullPass)->Unit(benchmark::kMillisecond);

// The node selection of one frame with the camera moving.
void BM_SelectNodes(benchmark::State& state)
{
    Terrain* t = field();
    long frame = 0;
    for (auto _ : state) {
        move_camera(t, frame++);
        terrain_select_nodes(t);
        benchmark::DoNotOptimize(t->lod_bits[0]);
    }
}
BENCHMARK(BM_SelectNodes)->Unit(benchmark::kMicrosecond);

// One composition in memory of the finest ring slot and of a tile, without the upload.
void BM_ComposeStagingSlot(benchmark::State& state)
{
    Terrain* t = field();
    int m = (int)state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(terrain_compose_staging(t, 64, 64, m));
}
BENCHMARK(BM_ComposeStagingSlot)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

// One whole frame of upkeep with the camera moving: the level-of-detail budget with the heights
// changing, the texture update with its one composition and upload, and the node selection.
void BM_FrameUpkeep(benchmark::State& state)
{
    if (!gl_ready()) {
        state.SkipWithError("needs an X display with OpenGL");
        return;
    }
    Terrain* t = field();
    if (!t->tile_colour_textures) {
        terrain_make_ground_textures(t);
        move_camera(t, 0);
        terrain_update_textures(t);  // every tile once, as the first frame after a load
    }
    long frame = 0, composed = 0;
    for (auto _ : state) {
        move_camera(t, frame++);
        if (frame % 8 == 0) t->change_count++;  // ruts keep the node values under way
        terrain_update_step(t);
        terrain_update_textures(t);
        composed += t->decals_drawn > 0;
        terrain_select_nodes(t);
    }
    glFinish();
    state.counters["compositions_per_frame"] = (double)composed / (double)(frame ? frame : 1);
}
BENCHMARK(BM_FrameUpkeep)->Unit(benchmark::kMicrosecond);

}  // namespace
