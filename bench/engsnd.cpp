// Benchmark of the engine-sound synthesis: one full batch (8820 samples, 0.2 s of sound) of the
// built-in four-stroke with its pipe.
#include <benchmark/benchmark.h>

#include <memory>

#include "bike/bike.h"
#include "bike/engsnd.h"

// One call making a full batch: the sound is moved back so the play position is far ahead.
static void BM_EngsndBatch(benchmark::State &state)
{
    std::unique_ptr<EngineSound> sound(new EngineSound());
    std::unique_ptr<Bike> bike(new Bike());
    engsnd_init(sound.get(), nullptr, nullptr);
    bike->engine_speed = 600; // about 5700 rpm
    bike->throttle = 1;
    for (auto _ : state) {
        sound->write_pos = 11025;
        engsnd_synth(bike.get(), sound.get(), 1);
        benchmark::DoNotOptimize(sound->ring[0]);
    }
    state.SetItemsProcessed(state.iterations() * ENGSND_MAX_BATCH);
}
BENCHMARK(BM_EngsndBatch);
