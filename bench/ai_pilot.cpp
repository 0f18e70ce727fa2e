// Cost of the auto pilot beside the physics: on the default track, 6, 40 and 160 roster riders
// driven by the auto pilot; one benchmark times the whole race tick, the other only the auto
// pilot's ai_update for every rider of a tick (the race then moves on untimed). The track and the
// game data come from the build's program folder.
#include <benchmark/benchmark.h>

#include "bench/bench_race.h"

namespace {

// Starts a race of `count` auto-pilot riders (state.range(0)) and rides it to 5 s after the drop; 0 on failure.
int ai_bench_race(benchmark::State &state, BenchRace *race)
{
    int count = (int)state.range(0);
    if (!bench_auto_pilot_race_start(state, race, count))
        return 0;
    while (g_tick < g_start_tick + 5 * 128)
        race_tick();
    return count;
}

int ai_riders(void)
{
    int n = 0;
    for (int s = 0; s < MAX_RIDERS; s++)
        n += g_bikes[s] && g_rider_kind[s] == RIDER_AI;
    return n;
}

// The whole race tick with the auto pilot driving every rider.
void BM_RaceTickWithAutoPilot(benchmark::State &state)
{
    BenchRace race;
    if (!ai_bench_race(state, &race))
        return;
    int riders = ai_riders();
    for (auto _ : state)
        race_tick();
    state.counters["riders"] = riders;
    state.counters["us_per_rider_tick"] = benchmark::Counter(
        (double)state.iterations() * riders,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    bench_race_end();
}

// The auto pilot alone: ai_update for every rider, the tick itself untimed.
void BM_AutoPilotOnly(benchmark::State &state)
{
    BenchRace race;
    if (!ai_bench_race(state, &race))
        return;
    int riders = ai_riders();
    RaceTickOps ops = g_race_tick_ops;
    for (auto _ : state) {
        for (int s = 0; s < MAX_RIDERS; s++)
            if (g_bikes[s] && g_rider_kind[s] == RIDER_AI)
                ai_update(g_bikes[s]);
        state.PauseTiming();
        race_tick();
        state.ResumeTiming();
    }
    g_race_tick_ops = ops;
    state.counters["riders"] = riders;
    state.counters["us_per_rider_tick"] = benchmark::Counter(
        (double)state.iterations() * riders,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    bench_race_end();
}

BENCHMARK(BM_RaceTickWithAutoPilot)->Arg(6)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AutoPilotOnly)->Arg(6)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

} // namespace
