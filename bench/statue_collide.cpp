// Speed of a bike's collisions with the ground and the statues of a track: 512 statues spread over
// the riding course, the bike in the middle of a grid cell (one cell's list) or on the corner of
// four (their lists merged), against testing every statue without the grid.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <string>

#include "bike/bike_collide.h"
#include "bike/bike_collide_objects.h"
#include "race/track.h"
#include "race/track_objects.h"
#include "tests/support/bike_ride.h"
#include "tests/support/temp_folder.h"

namespace {

enum { STATUES = 512, WHERE_MIDDLE = 0, WHERE_CORNER = 1, WHERE_MIDDLE_NO_GRID = 2 };

// The course is 4096 ft across: cell borders every 384 ft from 512, so 704 is the middle of a
// cell and 896 a corner of four.
void BM_CollideStatues(benchmark::State &state)
{
    BikeRide ride;
    if (!bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT)) ||
        !test_write_file(ride.root + "/Kestrun/bench-tree.shp", "1\n0 0 0 1 0.5 25000 2500\n")) {
        state.SkipWithError("no temporary folder");
        return;
    }
    track_free_statues();
    for (int i = 0; i < STATUES; i++) // a fixed scatter over the course, none touching the bike
        track_add_statue(40.0f + (float)((i * 797) % 4000), 0, 40.0f + (float)((i * 331) % 4000), 0,
                         nullptr, nullptr, "@bench-tree.shp");
    track_grid_rebuild();
    int where = (int)state.range(0);
    float at = where == WHERE_CORNER ? 896.0f : 704.0f;
    Bike *bike = bike_ride_add(&ride, "crf250(2013)", at, at, 0);
    for (auto _ : state) {
        if (where == WHERE_MIDDLE_NO_GRID) {
            bike_collide_terrain(bike);
            for (int i = 0; i < g_statues.count; i++) {
                Statue *st = (Statue *)util_array_at(&g_statues, i);
                const float pos[3] = {st->x, st->y, st->z};
                if (bike_collide_object(bike, st->shape, nullptr, pos, st->orientation))
                    st->last_hit_tick = g_tick;
            }
        } else {
            track_collide_statues(bike);
        }
        dJointGroupEmpty(g_contact_group);
    }
    state.counters["us_per_call"] = benchmark::Counter(
        (double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    track_free_statues();
    bike_ride_close(&ride);
}

BENCHMARK(BM_CollideStatues)
    ->ArgName("middle0_corner1_nogrid2")
    ->Arg(WHERE_MIDDLE)
    ->Arg(WHERE_CORNER)
    ->Arg(WHERE_MIDDLE_NO_GRID);

} // namespace
