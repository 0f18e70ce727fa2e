// Fuzz target for the height-field reader: the input is a track's "terrain.hf" (header, then
// inline samples after a ':' or none, which falls back to the flat ground of a missing picture).
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "engine/vfs/stream.h"
#include "tests/support/temp_folder.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"

static Terrain g_fuzz_terrain;

// Grids above this level count are the same code over more memory; they only slow the search.
enum { FUZZ_MAX_LEVELS = 8 };

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char lead[32];
    size_t n = size < sizeof lead - 1 ? size : sizeof lead - 1;
    memcpy(lead, data, n);
    lead[n] = '\0';
    if (strtoll(lead, nullptr, 10) > FUZZ_MAX_LEVELS)
        return 0;

    const std::string dir = test_data_tree() + "track";
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/terrain.hf";
    if (!test_write_file(path, data, size))
        return 0;
    VfsStream *s = stream_open(path.c_str(), "rb");
    if (!s)
        return 0;

    Terrain *t = &g_fuzz_terrain;
    RmdContext digest;
    int ok = terrain_read_heights(t, s, dir.c_str(), &digest);
    stream_close(s);
    if (ok) {
        fuzz_check(t->levels >= TERRAIN_MIN_LEVELS && t->levels <= TERRAIN_MAX_LEVELS);
        fuzz_check(t->size == (2 << t->levels) + 1);
        fuzz_check(isfinite(t->spacing) && t->spacing > 0 && isfinite(1.0f / t->spacing));
        fuzz_check(isfinite(t->world_size) && t->min_height <= t->max_height);
        fuzz_check(t->heights != nullptr);
        const size_t points = (size_t)t->size * (size_t)t->size;
        for (size_t i = 0; i < points; i++) {
            float h = t->heights[i];
            fuzz_check(h >= t->min_height && h <= t->max_height);
        }
    }
    terrain_free(t);
    fuzz_check(t->heights == nullptr && t->lod_bits == nullptr && t->shading == nullptr);
    return 0;
}
