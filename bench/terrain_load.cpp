// Speed of loading and saving a 1025 x 1025 track directory (run under xvfb-run: the load makes
// textures).
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bench/bench_gl.h"
#include "engine/gfx/gl.h"
#include "engine/image/img.h"
#include "tests/support/temp_folder.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"

namespace {

// Writes a synthetic track folder to disk, then times either terrain_load together with
// terrain_free, or terrain_save alone. make_track builds the files before the timed loop, taking
// its heights from hill_sample. The benchmarks share the one Terrain from record, so a successful
// load is followed by terrain_free before the next load. Both need an OpenGL context first and
// report height samples per second.
const int LEVELS = 9;
// With 9 levels this is (2 << 9) + 1 = 1025 samples a side.
const int N = (2 << LEVELS) + 1;

uint16_t hill_sample(int x, int z)
{
    // The waves move h at most 0.45 from 0.5, so it stays within 0.05 to 0.95 and the scaled value
    // fits 16 bits.
    double h = 0.5 + 0.25 * sin(x * 0.02) * cos(z * 0.017) + 0.2 * sin((x + z) * 0.003);
    return (uint16_t)(h * 65535);
}

// A track folder of rolling hills with its samples inline or in "terrain.png"; its "@" name.
std::string make_track(bool inline_samples)
{
    std::string name = inline_samples ? "bench-inline" : "bench-png";
    std::string path = test_data_tree() + name;
    // The leading 9 repeats LEVELS and has to change with it.
    std::string hf = "9 1.000000 0.000000 40.000000\n";
    std::vector<uint16_t> samples((size_t)N * N);
    for (int z = 0; z < N; z++) {
        for (int x = 0; x < N; x++)
            samples[(size_t)z * N + x] = hill_sample(x, z);
    }
    if (inline_samples) {
        hf += ':';
        for (uint16_t v : samples) {
            // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
            hf += (char)(v & 0xFF);
            hf += (char)(v >> 8);
        }
    }
    std::string ppm = "P6\n" + std::to_string(N) + " " + std::to_string(N) + "\n255\n";
    ppm.append((size_t)N * N * 3, (char)100);
    std::string tilemap;
    // One byte for each of 4^9 = 262144 tiles, 512 a side, cycling through 0, 1 and 2 to match the
    // three lines of texturelist.
    for (size_t i = 0; i < (size_t)1 << (2 * LEVELS); i++)
        tilemap += (char)(i % 3);
    std::string texturelist = "dirt.png\ngrass.png\nsand.png\n";
    vfs_make_parent_dirs((path + "/x").c_str());
    bool ok = test_write_file(path + "/terrain.hf", hf.data(), hf.size()) &&
              test_write_file(path + "/shadingx2.ppm", ppm.data(), ppm.size()) &&
              test_write_file(path + "/tilemap", tilemap.data(), tilemap.size()) &&
              test_write_file(path + "/texturelist", texturelist.data(), texturelist.size());
    if (!inline_samples) {
        ok = ok && img_write_png_gray16((path + "/terrain.png").c_str(), samples.data(), N, N);
    }
    // The name is empty if any write failed.
    return ok ? "@" + name : "";
}

Terrain *record()
{
    static Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    return t;
}

// Arguments: samples inline (1) or from the picture (0), composition kind.
void BM_LoadTrack(benchmark::State &state)
{
    if (!bench_gl_context()) {
        state.SkipWithError("no OpenGL window: run under xvfb-run");
        return;
    }
    std::string dir = make_track(state.range(0) == 1);
    Terrain *t = record();
    for (auto _ : state) {
        if (!terrain_load(t, dir.c_str(), (int)state.range(1))) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(t->heights[12345]);
        // Freed inside the loop, so the reported time covers the load and its release.
        terrain_free(t);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)N * N);
}
BENCHMARK(BM_LoadTrack)->ArgsProduct({{1, 0}, {1, 2}})->Unit(benchmark::kMillisecond);

void BM_SaveTrack(benchmark::State &state)
{
    if (!bench_gl_context()) {
        state.SkipWithError("no OpenGL window: run under xvfb-run");
        return;
    }
    std::string dir = make_track(true);
    Terrain *t = record();
    static std::string track = "bench-inline";
    // g_track_dir points into the string's own buffer, which is static and so outlives this call.
    g_track_dir = &track[0];
    if (!terrain_load(t, dir.c_str(), 1)) {
        state.SkipWithError("load failed");
        return;
    }
    for (auto _ : state) {
        if (!terrain_save(t)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    terrain_free(t);
    g_track_dir = nullptr;
    state.SetItemsProcessed(state.iterations() * (int64_t)N * N);
}
BENCHMARK(BM_SaveTrack)->Unit(benchmark::kMillisecond);

} // namespace
