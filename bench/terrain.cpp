// Speed of the terrain queries that run thousands of times per physics step, and of the rut brush.
#include <benchmark/benchmark.h>
#include <math.h>

#include <random>
#include <vector>

#include "engine/gfx/view.h"
#include "terrain/deform.h"
#include "tests/support/synthetic_terrain.h"

namespace {

// A 1025 x 1025 field (level count 9) at 1 ft spacing with rolling hills.
Terrain *hills()
{
    static Terrain *t = nullptr;
    if (t)
        return t;
    t = synthetic_terrain(9, 1.0f);
    t->render_mode = 1;
    for (int z = 0; z < t->size; z++) {
        for (int x = 0; x < t->size; x++) {
            synthetic_height(t, x, z) = 6.0f * sinf(x * 0.05f) * cosf(z * 0.037f) + 0.01f * x;
        }
    }
    return t;
}

// Query points spread over the field and a little beyond it.
const std::vector<float> &points()
{
    static std::vector<float> p;
    if (p.empty()) {
        std::mt19937 rng(12345);
        std::uniform_real_distribution<float> coord(-8.0f, 1032.0f);
        p.resize(2 * 65536);
        for (float &v : p)
            v = coord(rng);
    }
    return p;
}

void BM_HeightAt(benchmark::State &state)
{
    Terrain *t = hills();
    const std::vector<float> &p = points();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height_at(t, p[i], p[i + 1]));
        i = (i + 2) & (p.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeightAt);

void BM_TriangleNormal(benchmark::State &state)
{
    Terrain *t = hills();
    const std::vector<float> &p = points();
    size_t i = 0;
    float n[3];
    for (auto _ : state) {
        terrain_get_triangle_normal(t, p[i], p[i + 1], n);
        benchmark::DoNotOptimize(n);
        i = (i + 2) & (p.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TriangleNormal);

void BM_VertexNormal(benchmark::State &state)
{
    Terrain *t = hills();
    const std::vector<float> &p = points();
    size_t i = 0;
    float n[3];
    for (auto _ : state) {
        terrain_vertex_normal(t, (int)p[i], (int)p[i + 1], n);
        benchmark::DoNotOptimize(n);
        i = (i + 2) & (p.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VertexNormal);

// One rut mark: a 16 ft brush that digs and the same brush heaping up again, each with its
// re-lighting of the widened square and the stale marking.
void BM_RutBrush16ft(benchmark::State &state)
{
    Terrain *t = hills();
    g_lighting = TRACK_LIGHTING_DEFAULTS;
    const std::vector<float> &p = points();
    size_t i = 0;
    for (auto _ : state) {
        float x = 20.0f + fmodf(fabsf(p[i]), 980.0f), z = 20.0f + fmodf(fabsf(p[i + 1]), 980.0f);
        terrain_deform(t, x, z, 16.0f, -0.001f);
        terrain_deform(t, x, z, 16.0f, 0.001f);
        i = (i + 2) & (p.size() - 1);
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_RutBrush16ft);

} // namespace
