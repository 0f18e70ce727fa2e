// Texture cache lookups per second over a warm cache of 2000 names, and the upload time of a
// 1024 x 1024 RGBA mip chain (run under an X display; llvmpipe under xvfb-run).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/gfx/gl.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "bench/bench_gl.h"

// Times a texture lookup and a texture upload separately. The lookup benchmark fills the global
// texture list by hand with made-up names, then asks tex_load for them in scattered order without
// creating an OpenGL context. The upload benchmark needs a real context: it builds one mip chain
// in memory and sends that same chain to the driver in every iteration.
static const int CACHED_NAMES = 2000;

static std::string bench_name(int i)
{
    char name[64];
    snprintf(name, sizeof name, "@tracks/motocross/objects/texture%04d.png", i);
    return name;
}

// Records as tex_load leaves them after a track load, without touching the driver.
static void bench_fill_cache(void)
{
    // The library may call a benchmark function several times while it settles on an iteration
    // count; this keeps the names from being appended again.
    if (g_texture_list.count >= CACHED_NAMES)
        return;
    for (int i = 0; i < CACHED_NAMES; i++) {
        std::string name = bench_name(i);
        TextureRecord *record = (TextureRecord *)util_xmalloc(sizeof(TextureRecord) + name.size());
        memset(record, 0, sizeof(TextureRecord));
        memcpy(record->name, name.c_str(), name.size() + 1);
        // Ids start at 1 because 0 stands for a missing texture.
        record->texture = (unsigned int)(i + 1);
        record->generation = 1;
        record->bytes = 1024;
        util_array_append(&g_texture_list, &record);
    }
}

static void BM_TexCacheLookup(benchmark::State &state)
{
    bench_fill_cache();
    // Matches the generation written into the records above.
    g_texture_generation = 1;
    std::vector<std::string> names;
    // 7919 shares no factor with 2000, so each index comes up exactly once: 0, 1919, 1838 and so
    // on.
    for (int i = 0; i < CACHED_NAMES; i++)
        names.push_back(bench_name((i * 7919) % CACHED_NAMES)); // every name, scattered
    size_t next = 0;
    for (auto _ : state) {
        unsigned int texture = tex_load(names[next].c_str());
        benchmark::DoNotOptimize(texture);
        if (++next == names.size())
            next = 0;
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

static void BM_TexUpload1024Rgba(benchmark::State &state)
{
    if (!bench_gl_context()) {
        state.SkipWithError("no OpenGL context (run under xvfb-run)");
        return;
    }
    const int SIDE = 1024;
    size_t bytes = tex_chain_bytes(SIDE, SIDE, 4);
    std::vector<uint8_t> chain(bytes);
    // i >> 12 is the row number, as a row has 4096 bytes. Without it all rows would be equal,
    // since 4096 * 131 is a multiple of 256.
    for (size_t i = 0; i < (size_t)SIDE * SIDE * 4; i++)
        chain[i] = (uint8_t)(i * 131 + (i >> 12));
    img_build_mips(chain.data(), SIDE, SIDE, 4, 0);
    for (auto _ : state) {
        unsigned int texture = tex_upload(chain.data(), SIDE, SIDE, 4, 0);
        glFinish();
        state.PauseTiming();
        // Deleting is kept off the clock, and the second glFinish stops its cost from running into
        // the next upload.
        glDeleteTextures(1, &texture);
        glFinish();
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

BENCHMARK(BM_TexCacheLookup);
BENCHMARK(BM_TexUpload1024Rgba)->Unit(benchmark::kMillisecond);
