// Speed of models: reading a ".zv" file of 20 000 triangles, and posing 10 000 vertices of four
// bones each on the processor.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"

namespace {

// A rolling grid of side x side vertices as one part; with `bones`, every vertex weighted to
// that many bones. Written once to a temporary file, whose path is returned.
std::string write_grid(int side, int bones, const char *tag)
{
    // With no bones the header is the plain one; otherwise it carries the bone count, and each
    // vertex line ends with that many weights.
    std::string text = bones ? "ZV2 " + std::to_string(bones) + " grid\n" : "ZV1\n";
    char buf[256];
    int cells = side - 1;
    // The last two numbers must match the lines written below: a side of 101 gives 10201 vertices
    // and 2 * 100 * 100 = 20000 triangles.
    snprintf(buf, sizeof buf, "20 1 0.8 0.8 0.8 %d %d\n", side * side, 2 * cells * cells);
    text += buf;
    for (int z = 0; z < side; z++)
        for (int x = 0; x < side; x++) {
            float y = 0.5f * sinf(x * 0.3f) * cosf(z * 0.2f);
            snprintf(buf, sizeof buf, "%.4f %.4f %.4f 0 1 0 %.5f %.5f", x * 0.25f, y, z * 0.25f,
                     (float)x / cells, (float)z / cells);
            text += buf;
            for (int b = 0; b < bones; b++) {
                // The remainder rotates the weights from vertex to vertex. With four bones each
                // vertex gets 0.1, 0.3, 0.5 and 0.7 in some order, so none is zero.
                snprintf(buf, sizeof buf, " %.3f", 0.1f + 0.2f * (float)((x + z + b) % bones));
                text += buf;
            }
            text += "\n";
        }
    for (int z = 0; z < cells; z++)
        for (int x = 0; x < cells; x++) {
            // Both triangles of a cell wind the same way and face up, like the written normal. For
            // side 101 the first cell gives 0 101 1 and 1 101 102.
            int a = z * side + x, b = a + 1, c = a + side, d = c + 1;
            snprintf(buf, sizeof buf, "%d %d %d\n%d %d %d\n", a, c, b, b, c, d);
            text += buf;
        }
    const char *tmp = getenv("TMPDIR");
    // The tag and the process id keep the files of different benchmarks and of parallel runs
    // apart.
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrun-bench-" + tag + "-" +
                       std::to_string((long)getpid()) + ".zv";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return path;
}

// 101 x 101 vertices: 20 000 triangles.
void BM_ZvRead20000Triangles(benchmark::State &state)
{
    std::string path = write_grid(101, 0, "read");
    for (auto _ : state) {
        Mesh *m = model_parse_file(path.c_str());
        // A rejected or partly read file stops the run instead of yielding a time that looks fast.
        if (!m || m->triangle_count != 20000)
            abort();
        benchmark::DoNotOptimize(m->tangents[0]);
        model_free(m);
    }
    state.SetItemsProcessed(state.iterations() * 20000);
    unlink(path.c_str());
}
BENCHMARK(BM_ZvRead20000Triangles)->Unit(benchmark::kMillisecond);

// 100 x 100 vertices, four bones each.
void BM_SkinTenThousandVerticesFourBones(benchmark::State &state)
{
    std::string path = write_grid(100, 4, "skin");
    Mesh *m = model_parse_file(path.c_str());
    // The mesh is in memory by now, and removing the file before the check leaves nothing behind
    // if that aborts.
    unlink(path.c_str());
    if (!m || m->vertex_count != 10000)
        abort();
    g_shaders_on = 0;
    float centres[12], moves[12], turns[36];
    for (int b = 0; b < 4; b++) {
        float a = 0.2f * (float)(b + 1), c = cosf(a), s = sinf(a);
        // A turn about the y axis, by 0.2 radians for the first bone up to 0.8 for the fourth,
        // stored as nine floats a bone.
        const float turn[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
        for (int i = 0; i < 9; i++)
            turns[9 * b + i] = turn[i];
        for (int i = 0; i < 3; i++) {
            // Bone 1 has its centre at (1, 2, 3) and its moved position at (1.5, 2.5, 3.5).
            centres[3 * b + i] = (float)(b + i);
            moves[3 * b + i] = (float)(b + i) + 0.5f;
        }
    }
    for (auto _ : state) {
        mesh_skin(m, centres, moves, turns, 4);
        benchmark::DoNotOptimize(m->positions[0]);
    }
    state.SetItemsProcessed(state.iterations() * m->vertex_count);
    // Freed last, since the item count above still reads the mesh.
    model_free(m);
}
BENCHMARK(BM_SkinTenThousandVerticesFourBones)->Unit(benchmark::kMicrosecond);

} // namespace
