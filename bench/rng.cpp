// MT19937 words per second: ours beside std::mt19937.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/core/rng.h"

// Draws words in batches of 1024 from each generator and reports words per second. Both are seeded
// once with 5489 before timing, so seeding is left out and the state runs on from batch to batch.
static const int WORDS_PER_ITERATION = 1024;

static void BM_Rng_Ours(benchmark::State &state)
{
    rng_seed(5489);
    for (auto _ : state) {
        // The sum may wrap; it only keeps the draws from being optimised away.
        uint32_t sum = 0;
        for (int i = 0; i < WORDS_PER_ITERATION; i++)
            sum += rng_next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * WORDS_PER_ITERATION);
}

static void BM_Rng_StdMt19937(benchmark::State &state)
{
    std::mt19937 gen(5489);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int i = 0; i < WORDS_PER_ITERATION; i++)
            sum += (uint32_t)gen();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * WORDS_PER_ITERATION);
}

BENCHMARK(BM_Rng_Ours);
BENCHMARK(BM_Rng_StdMt19937);
