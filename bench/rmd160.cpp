// RIPEMD-160 throughput: ours beside OpenSSL's on the same 1 KiB and 1 MiB buffers.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/ripemd.h>

#include <vector>

#include "engine/core/rmd160.h"

// Hashes one pseudo-random buffer over and over, once with each library, and reports bytes per
// second. make_buffer starts from a fixed seed, so both benchmarks hash identical bytes at a given
// size, and it runs before the timed loop.
static std::vector<unsigned char> make_buffer(size_t size)
{
    std::vector<unsigned char> buf(size);
    // The xorshift state must start non-zero: zero maps to itself and would fill the buffer with
    // zeros.
    uint32_t x = 2463534242u;
    for (unsigned char &b : buf) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (unsigned char)x;
    }
    return buf;
}

static void BM_Rmd160_Ours(benchmark::State &state)
{
    std::vector<unsigned char> buf = make_buffer((size_t)state.range(0));
    for (auto _ : state) {
        // A fresh context per pass puts init and final inside the timing, a fixed cost that weighs
        // more at 1 KiB than at 1 MiB.
        RmdContext ctx;
        rmd160_init(&ctx);
        rmd160_update(&ctx, buf.data(), buf.size());
        rmd160_final(&ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

static void BM_Rmd160_OpenSSL(benchmark::State &state)
{
    std::vector<unsigned char> buf = make_buffer((size_t)state.range(0));
    unsigned char digest[RIPEMD160_DIGEST_LENGTH];
    for (auto _ : state) {
        RIPEMD160_CTX ctx;
        RIPEMD160_Init(&ctx);
        RIPEMD160_Update(&ctx, buf.data(), buf.size());
        RIPEMD160_Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}

BENCHMARK(BM_Rmd160_Ours)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_Rmd160_OpenSSL)->Arg(1024)->Arg(1 << 20);
