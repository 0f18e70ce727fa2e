// Speed of the ruts of a full field of bikes per physics step: the dig and heap brushes and the
// re-lighting of the ground they touched, on the 1025 x 1025 field of the ground benchmarks.
#include <benchmark/benchmark.h>

#include <math.h>

#include <memory>
#include <vector>

#include "bench/bench_field.h"
#include "bike/bike.h"
#include "bike/coll_world.h"
#include "bike/rut.h"
#include "terrain/deform.h"
#include "terrain/terrain.h"

namespace {

const float SPEED = 40.0f;    // ft/s along the course
const float RADIUS = 300.0f;  // ft, the innermost of four lanes round the field's middle
const float HALF_BASE = 2.4f; // ft from the frame to each wheel
const float DRIVE = 150.0f;   // lbf on the rear tyre: full rut force
const float CORNER = 120.0f;  // lbf sideways on the front tyre
const int WARM_UP = 200;      // steps until every bike digs as many marks as it makes

// A pack of bikes riding round the field in four lanes, every wheel pushing hard enough to rut.
struct Pack {
    std::vector<std::unique_ptr<Bike>> bikes;
    std::vector<float> angle; // each bike's place on its lane (radians)
    std::vector<float> lane;  // lane radius
    int steps = 0;
};

// Moves every bike one step along its lane and sets its wheels' contacts and ground forces as a
// world step would have left them.
void pack_move(Pack *pack)
{
    Terrain *t = g_terrain;
    float cx = 0.5f * t->world_size, cz = cx;
    for (size_t i = 0; i < pack->bikes.size(); i++) {
        Bike *bike = pack->bikes[i].get();
        float r = pack->lane[i];
        float a = pack->angle[i] += SPEED * (float)g_tick_length / r;
        float x = cx + r * cosf(a), z = cz + r * sinf(a);
        float tx = -sinf(a), tz = cosf(a); // direction of travel
        dBodySetPosition(bike->body[BODY_FRAME], x, terrain_height_at(t, x, z) + 2, z);
        WheelContact *wheels[2] = {&bike->front_contact, &bike->rear_contact};
        for (int w = 0; w < 2; w++) {
            WheelContact *wc = wheels[w];
            float along = w == 0 ? HALF_BASE : -HALF_BASE;
            wc->point[0] = x + tx * along;
            wc->point[2] = z + tz * along;
            wc->point[1] = terrain_height_at(t, wc->point[0], wc->point[2]);
            wc->depth = 0.05f;
            dBodySetLinearVel(wc->body, tx * SPEED, 0, tz * SPEED);
            // the rear tyre drives forwards, the front one holds the bike in the corner
            float fx = w == 0 ? -cosf(a) * CORNER : tx * DRIVE;
            float fz = w == 0 ? -sinf(a) * CORNER : tz * DRIVE;
            wc->feedback.f1[0] = fx;
            wc->feedback.f1[2] = fz;
        }
    }
}

// Ruts of every bike, then the one re-lighting of the step; the number of marks dug.
long pack_ruts(Pack *pack)
{
    long dug = 0;
    for (auto &bike : pack->bikes) {
        int before = bike->wheel_mark_read;
        rut_apply(bike.get());
        dug += (bike->wheel_mark_read - before + BIKE_WHEEL_MARKS) % BIKE_WHEEL_MARKS;
    }
    rut_refresh();
    return dug;
}

Pack *pack_make(int count)
{
    static bool world = false;
    if (!world) {
        coll_world_create();
        world = true;
    }
    g_terrain = bench_field(0.02f);
    for (TileErosion &e : g_terrain->erosion)
        e = TileErosion{1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f}; // the tile defaults
    g_erode_amount = 1.0f;
    Pack *pack = new Pack();
    for (int i = 0; i < count; i++) {
        std::unique_ptr<Bike> bike(new Bike());
        bike->body[BODY_FRAME] = dBodyCreate(g_ode_world);
        bike->front_contact.body = dBodyCreate(g_ode_world);
        bike->rear_contact.body = dBodyCreate(g_ode_world);
        pack->bikes.push_back(std::move(bike));
        pack->lane.push_back(RADIUS + 4.0f * (float)(i % 4));
        pack->angle.push_back(15.0f * (float)(i / 4) / RADIUS); // rows 15 ft apart
    }
    for (int s = 0; s < WARM_UP; s++) {
        pack_move(pack);
        pack_ruts(pack);
    }
    return pack;
}

void pack_free(Pack *pack)
{
    for (auto &bike : pack->bikes) {
        dBodyDestroy(bike->body[BODY_FRAME]);
        dBodyDestroy(bike->front_contact.body);
        dBodyDestroy(bike->rear_contact.body);
    }
    delete pack;
}

// What the race tick pays for ruts per step: each bike's marks, their brushes, one refresh.
void BM_RutsPerStep(benchmark::State &state)
{
    Pack *pack = pack_make((int)state.range(0));
    long dug = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pack_move(pack);
        state.ResumeTiming();
        dug += pack_ruts(pack);
    }
    // two marks per bike and step: the steady state, as many dug as made
    state.counters["marks/bike/step"] =
        (double)dug / ((double)state.iterations() * (double)pack->bikes.size());
    state.SetItemsProcessed(state.iterations() * (long)pack->bikes.size());
    pack_free(pack);
}
BENCHMARK(BM_RutsPerStep)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

// The same marks with every brush re-lighting its own square at once, as a brush on its own
// does: what the step would cost without batching the light.
void BM_RutsEachBrushRelit(benchmark::State &state)
{
    Pack *pack = pack_make((int)state.range(0));
    Terrain *t = g_terrain;
    // a dig and a heap 2 ft behind it for each wheel's contact of this step
    for (auto _ : state) {
        state.PauseTiming();
        pack_move(pack);
        state.ResumeTiming();
        for (auto &bike : pack->bikes) {
            const float *p[2] = {bike->front_contact.point, bike->rear_contact.point};
            for (int w = 0; w < 2; w++) {
                terrain_deform(t, p[w][0], p[w][2], 4.0f, -1.0f / 2048.0f);
                terrain_deform(t, p[w][0] - 2.0f, p[w][2], 4.0f, 1.0f / 2048.0f);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * (long)pack->bikes.size());
    pack_free(pack);
}
BENCHMARK(BM_RutsEachBrushRelit)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

} // namespace
