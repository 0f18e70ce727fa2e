// Speed of riding: physics steps per second for 1, 10, 40 and 160 bikes on a rough track, each
// step every bike collided with the ground, one world step, the contact group emptied and every
// bike's step, as the race tick runs them. The goal is 160 bikes in at least twice real time on
// one core: at most 24 us per bike and step.
#include <benchmark/benchmark.h>

#include <math.h>

#include "bike/bike_steer.h"
#include "tests/support/bike_ride.h"

namespace {

const char *const MODELS[] = {"crf450(2013)", "crf250(2013)", "cr250(2007)", "cr125", "rs50cr"};

// The bikes on a grid over the rough field, all facing -z, riding on part throttle with a slow
// weave, warmed up for two seconds so that every bike is rolling on the ground when the timing
// starts.
void BM_RideRough(benchmark::State &state)
{
    int count = (int)state.range(0);
    BikeRide ride;
    if (!bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_ROUGH))) {
        state.SkipWithError("no temporary folder");
        return;
    }
    for (int i = 0; i < count; i++) {
        Bike *b = bike_ride_add(&ride, MODELS[i % 5], 300.0f + 20.0f * (i % 16),
                                3600.0f - 60.0f * (float)(i / 16), 0.0f);
        bike_set_auto_shift(b, 1);
        bike_set_auto_dab(b, 1);
    }
    auto controls = [&](int step) {
        for (size_t i = 0; i < ride.bikes.size(); i++) {
            Bike *b = ride.bikes[i];
            bike_set_clutch(b, 1);
            bike_set_throttle(b, 0.6f);
            bike_set_steer(b, 0.1f * sinf(step * 0.01f + (float)i));
        }
    };
    int step = 0;
    for (; step < 256; step++) {
        controls(step);
        bike_ride_step(&ride);
    }
    for (auto _ : state) {
        controls(step++);
        bike_ride_step(&ride);
    }
    int crashed = 0, touching = 0;
    for (Bike *b : ride.bikes) {
        crashed += b->crash_count;
        touching += b->front_contact.depth > 0 || b->rear_contact.depth > 0;
    }
    state.SetItemsProcessed(state.iterations() * count); // bike steps
    state.counters["steps_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["us_per_bike_step"] = benchmark::Counter(
        (double)state.iterations() * count,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["crashes"] = crashed;
    state.counters["touching"] = touching;
    bike_ride_close(&ride);
}
BENCHMARK(BM_RideRough)->Arg(1)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

} // namespace
