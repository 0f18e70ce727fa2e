// Fuzz target for the "lighting" reader: any bytes as the file; the planes, the sun and the flare
// list checked.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "engine/gfx/view.h"
#include "race/track_lighting.h"
#include "race/view_world.h"
#include "tests/support/temp_folder.h"

// Loads the input as a lighting file and tests the resulting globals against fixed ranges,
// aborting on the first value outside them. The flare list is released at the end so that it does
// not outlive the input.
static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = test_data_tree() + "lighting";
    if (!test_write_file(path, data, size))
        return 0;
    track_load_lighting(path.c_str());
    const TrackLighting &l = g_lighting;
    fuzz_check(l.near_plane >= 1.0f / 1024 && l.near_plane <= 0.875f);
    fuzz_check(l.far_plane > l.near_plane && l.far_plane <= 1048576.0f);
    fuzz_check(isfinite(view_linear_depth(0.5f)));
    float len2 = 0;
    for (float v : l.sun_vector)
        len2 += v * v;
    // This is the squared length, so 1e-3 allows the length itself to be off by about 0.0005.
    fuzz_check(fabsf(len2 - 1) < 1e-3f);
    fuzz_check(l.dynamic_lighting == 0 || l.dynamic_lighting == 1);
    // Starts at 1 to count a last line without a newline: "a\nb" has one newline but two lines.
    int lines = 1;
    for (size_t i = 0; i < size; i++)
        lines += data[i] == '\n';
    fuzz_check(g_flares.count <= lines);
    for (int i = 0; i < g_flares.count; i++) {
        const FlareSet *f = (const FlareSet *)util_array_at(&g_flares, i);
        fuzz_check(f->element_count >= 0 && f->element_count <= FLARE_MAX_ELEMENTS);
        fuzz_check(f->kind == FLARE_POINT || f->kind == FLARE_DIRECTION);
    }
    flare_free();
    return 0;
}
