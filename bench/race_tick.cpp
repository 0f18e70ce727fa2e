// Speed of the race tick: ticks per second for 6, 40 and 160 riders started by race start on the
// default track (its start gate, statues and terrain; bikes under scripted controls in place of
// the auto pilot), each tick with every contact, dirt spray, world step, bike step, gate check,
// particles and the start gate. The goal is 160 riders in at least twice real time on one core:
// 256 ticks per second. The track and the game data come from the build's program folder.
#include <benchmark/benchmark.h>
#include <math.h>

#include "bench/bench_race.h"
#include "bike/bike_steer.h"

namespace {

void scripted_controls(Bike *bike)
{
    bike_set_clutch(bike, 1);
    bike_set_auto_shift(bike, 1);
    bike_set_throttle(bike, g_tick > g_start_tick ? 0.6f : 0.0f);
    bike_set_steer(bike, 0.1f * sinf((float)g_tick * 0.01f + (float)bike->rider_id));
}

void BM_RaceTick(benchmark::State &state)
{
    int count = (int)state.range(0);
    BenchRace race;
    if (!bench_race_start(state, &race, count, 3, 0))
        return;
    g_race_tick_ops.ai_update = scripted_controls;
    g_tick = g_start_tick - 128; // a second before the drop, then every rider rolling
    for (int i = 0; i < 640; i++)
        race_tick();
    for (auto _ : state)
        race_tick();
    state.counters["ticks_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["us_per_rider_tick"] = benchmark::Counter(
        (double)state.iterations() * count,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    bench_race_end();
}
BENCHMARK(BM_RaceTick)->Arg(6)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

} // namespace
