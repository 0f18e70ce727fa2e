// Speed of the wheel-terrain contact: queries per second for a wheel rolling over a rough field.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdlib.h>

#include <random>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_wheel.h"
#include "bike/coll_world.h"
#include "terrain/terrain.h"

namespace {

const int LEVELS = 9;       // 1025 x 1025 grid points
const float SPACING = 1.0f; // feet between grid points
const float RING = 0.95f;   // a motocross front wheel: ring and tyre radius in feet
const float TUBE = 0.18f;
const int PATH = 4096; // wheel poses along the path, visited in turn

struct Field {
    Terrain *terrain;
    WheelContact wheel;
    std::vector<float> pose; // per pose: x, y, z and a lean angle
};

// A rough field: rolling hills, bumps of a few feet and grit of a few inches; a wheel rolling
// along a winding line, always pressed a little into the ground and leaning a little.
void field_place(Field *f, int k);

Field *field_make()
{
    static Field field;
    if (field.terrain)
        return &field;
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    t->levels = LEVELS;
    t->size = (2 << LEVELS) + 1;
    t->spacing = SPACING;
    t->world_size = (t->size - 1) * SPACING;
    t->heights = (float *)malloc(sizeof(float) * t->size * t->size);
    std::mt19937 gen(1025);
    std::uniform_real_distribution<float> grit(-0.15f, 0.15f);
    for (int z = 0; z < t->size; z++)
        for (int x = 0; x < t->size; x++)
            t->heights[x + t->size * z] = 6 * sinf(x * 0.013f) * cosf(z * 0.017f) +
                                          1.5f * sinf(x * 0.31f + z * 0.17f) + grit(gen);
    t->tile_map = (uint8_t *)calloc((size_t)1 << (2 * LEVELS), 1);
    for (int i = 0; i < TERRAIN_CURVE_POINTS; i++) {
        t->friction_mu[0][i] = 1;
        t->roll_resist[0][i][0] = 5;
        t->roll_resist[0][i][1] = 15;
    }
    t->friction_speed[0][0] = 4;
    t->roll_speed[0][0] = 1;
    field.terrain = t;

    coll_world_create();
    field.wheel.body = dBodyCreate(g_ode_world);
    dMass m;
    dMassSetSphereTotal(&m, 0.4, RING + TUBE);
    dBodySetMass(field.wheel.body, &m);
    field.wheel.axle[0] = 1;
    field.wheel.wheel_radius = RING;
    field.wheel.tyre_radius = TUBE;
    std::vector<float> path;

    // Along z with the axle along x, each pose lowered until the tyre is 0.02 to 0.1 ft in.
    for (int k = 0; k < PATH; k++) {
        float s = 20 + k * 0.23f; // about 0.23 ft per pose: 30 ft/s at 128 steps a second
        float pose[4] = {500 + 120 * sinf(s * 0.004f), 0, s, 0.3f * sinf(k * 0.01f)};
        float lo = -20, hi = 30;
        for (int i = 0; i < 40; i++) {
            pose[1] = (lo + hi) / 2;
            field.pose.assign(pose, pose + 4);
            field_place(&field, 0);
            float point[3], normal[3], depth = 0;
            if (!coll_wheel_terrain(t, &field.wheel, point, normal, &depth))
                hi = pose[1];
            else if (depth > 0.1f)
                lo = pose[1];
            else if (depth < 0.02f)
                hi = pose[1];
            else
                break;
        }
        path.insert(path.end(), pose, pose + 4);
    }
    field.pose.swap(path);
    return &field;
}

void field_place(Field *f, int k)
{
    const float *p = &f->pose[4 * (k % (int)(f->pose.size() / 4))];
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, p[3]); // lean about the rolling direction
    dBodySetRotation(f->wheel.body, r);
    dBodySetPosition(f->wheel.body, p[0], p[1], p[2]);
    dBodySetLinearVel(f->wheel.body, 0, 0, -30);
    dBodySetAngularVel(f->wheel.body, 30 / (RING + TUBE), 0, 0);
}

void BM_WheelTerrainDeepest(benchmark::State &state)
{
    Field *f = field_make();
    int k = 0, hits = 0;
    float point[3], normal[3], depth;
    for (auto _ : state) {
        field_place(f, k++);
        hits += coll_wheel_terrain(f->terrain, &f->wheel, point, normal, &depth);
        benchmark::DoNotOptimize(depth);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["touching"] = (double)hits / (double)state.iterations();
}
BENCHMARK(BM_WheelTerrainDeepest);

void BM_WheelTerrainFirst(benchmark::State &state)
{
    Field *f = field_make();
    int k = 0, hits = 0;
    for (auto _ : state) {
        field_place(f, k++);
        hits += coll_wheel_terrain_first(f->terrain, &f->wheel, f->wheel.point, f->wheel.normal,
                                         &f->wheel.depth);
        benchmark::DoNotOptimize(f->wheel.depth);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["touching"] = (double)hits / (double)state.iterations();
}
BENCHMARK(BM_WheelTerrainFirst);

// The whole per-wheel work of a step: search, contact joint, rolling resistance; the contact
// group is emptied after each, as the world step would.
void BM_WheelContactJoint(benchmark::State &state)
{
    Field *f = field_make();
    int k = 0, hits = 0;
    for (auto _ : state) {
        field_place(f, k++);
        hits += coll_wheel_contact(f->terrain, &f->wheel, 1);
        dJointGroupEmpty(g_contact_group);
        dBodySetForce(f->wheel.body, 0, 0, 0);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["touching"] = (double)hits / (double)state.iterations();
}
BENCHMARK(BM_WheelContactJoint);

} // namespace
