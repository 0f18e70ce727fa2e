// Speed of the race tick: ticks per second for 6, 40 and 160 riders lined up on the start grid of
// a rough generated track (bikes under scripted controls in place of the auto pilot), each tick
// with every contact, dirt spray, world step, bike step, gate check, particles and the start
// gate. The goal is 160 riders in at least twice real time on one core: 256 ticks per second.
#include <benchmark/benchmark.h>

#include <math.h>

#include "bike/bike_create.h"
#include "bike/bike_steer.h"
#include "bike/particle.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "tests/support/bike_ride.h"

namespace {

const char *const MODELS[] = {"crf450(2013)", "crf250(2013)", "cr250(2007)", "cr125", "kx125"};

void scripted_controls(Bike *bike)
{
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, g_tick > g_start_tick ? 0.6f : 0.0f);
    bike_set_steer(bike, 0.1f * sinf((float)g_tick * 0.01f + (float)bike->rider_id));
}

void BM_RaceTick(benchmark::State &state)
{
    int count = (int)state.range(0);
    BikeRide ride;
    if (!bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_ROUGH))) {
        state.SkipWithError("no temporary folder");
        return;
    }
    g_start_gate_count = 0; // riders in a line through the centre, 5 ft apart
    for (int s = 0; s < count; s++) {
        float x, z, a;
        race_grid_position(s, &x, &z, &a);
        Bike *bike = bike_create(MODELS[s % 5], s + 1, "1", nullptr, nullptr, nullptr, nullptr);
        race_seat_bike(bike, x, z, a);
        bike_set_auto_shift(bike, 1);
        bike_set_auto_dab(bike, 1);
        g_bikes[s] = bike;
        g_rider_kind[s] = RIDER_AI;
    }
    dJointGroupEmpty(g_contact_group);
    g_race_tick_ops.ai_update = scripted_controls;
    g_tick = 0;
    g_start_tick = 128;
    for (int i = 0; i < 512; i++) // past the drop, every rider rolling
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
    particle_reset();
    g_race_tick_ops = RaceTickOps{};
    bike_ride_close(&ride);
}
BENCHMARK(BM_RaceTick)->Arg(6)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

} // namespace
