// Speed of the sphere contacts: a twelve-sphere shape against rolling ground, and two such shapes
// against each other, in the test-only mode (no physics world needed).
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdlib.h>

#include <vector>

#include "bike/coll_sphere.h"
#include "bike/shape.h"
#include "terrain/terrain.h"

namespace {

const int SPHERES = 12;
const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A cached shape of a dozen spheres along a frame-like line and its instance, in one block each.
struct BenchShape {
    std::vector<ShapeSphere> local, world;
    CollisionShape cached, inst;
    BenchShape() : local(SPHERES), world(SPHERES)
    {
        for (int i = 0; i < SPHERES; i++)
            local[i] = {
                {0.0f, 0.3f * (float)(i % 3), -2.5f + 0.45f * (float)i}, 0.4f, 1, 25000, 2500};
        world = local;
        cached = {(char *)"bench", SPHERES, local.data(), nullptr, 3.3f};
        inst = {(char *)"bench", SPHERES, world.data(), &cached, 3.3f};
    }
};

Terrain *rolling_terrain()
{
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    t->levels = 6;
    t->size = (2 << 6) + 1;
    t->spacing = 2.0f;
    t->world_size = (float)(t->size - 1) * t->spacing;
    t->heights = (float *)calloc((size_t)t->size * t->size, sizeof(float));
    for (int z = 0; z < t->size; z++)
        for (int x = 0; x < t->size; x++)
            t->heights[x + t->size * z] = 1.5f * sinf(0.3f * (float)x) * cosf(0.2f * (float)z);
    return t;
}

void BM_ShapeTerrain(benchmark::State &state)
{
    Terrain *t = rolling_terrain();
    BenchShape s;
    float pos[3] = {100, 1.2f, 100};
    int hits = 0;
    for (auto _ : state) {
        pos[0] = 100 + 0.01f * (float)(hits & 1023);
        hits += coll_shape_terrain(&s.inst, nullptr, pos, IDENTITY, t);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * SPHERES);
    free(t->heights);
    free(t);
}
BENCHMARK(BM_ShapeTerrain);

// Argument 0: the shapes overlap and every sphere pair is tested; 1: the bounding test rejects.
void BM_ShapePair(benchmark::State &state)
{
    BenchShape a, b;
    const float pa[3] = {0, 0, 0};
    const float pb[3] = {state.range(0) ? 7.0f : 0.5f, 0.2f, 0.3f};
    int hits = 0;
    for (auto _ : state)
        hits += coll_shape_shape(&a.inst, nullptr, pa, IDENTITY, &b.inst, nullptr, pb, IDENTITY,
                                 CONTACT_TEST_ONLY);
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_ShapePair)->Arg(0)->Arg(1);

} // namespace
