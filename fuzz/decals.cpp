// Fuzz target for the "decals" reader: a decal file read through a stream into the decal list and grid.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "engine/vfs/stream.h"
#include "tests/support/temp_folder.h"
#include "terrain/decals.h"
#include "terrain/terrain.h"

static Terrain g_fuzz_terrain;
static int g_fuzz_tile_stamps[4];

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

// The picture "@d.ppm" lives only in the image cache: it was loaded from a file that is gone,
// so decals composed on the CPU can name it while no texture is ever made.
static void fuzz_cache_picture(const std::string &home)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const char ppm[] = "P6\n2 2\n255\n\x10\x20\x30\x10\x20\x30\x10\x20\x30\x10\x20\x30";
    std::string path = home + "d.ppm";
    uint8_t *pixels;
    int w, h;
    fuzz_check(test_write_file(path, ppm, sizeof ppm - 1));
    fuzz_check(img_load_cached("@d.ppm", &pixels, &w, &h) == 1);
    unlink(path.c_str());
}

static int fuzz_cell(float v, float world)
{
    float c = floorf(v / world * TERRAIN_DECAL_CELLS);
    return c < 0 ? 0 : (c > TERRAIN_DECAL_CELLS - 1 ? TERRAIN_DECAL_CELLS - 1 : (int)c);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // Pictures are named with "@" (the private folder) or relative to the working folder, which
    // fuzz/run makes empty; the target never changes it, so libFuzzer's own relative paths hold.
    const std::string &home = test_data_tree();
    fuzz_cache_picture(home);
    std::string path = home + "decals";
    if (!test_write_file(path, data + 1, size - 1))
        return 0;
    VfsStream *s = stream_open(path.c_str(), "rb");
    if (!s)
        return 0;

    // a level-7 terrain (2 x 2 tile textures) whose spacing comes from the first byte
    Terrain *t = &g_fuzz_terrain;
    t->levels = 7;
    t->size = (2 << 7) + 1;
    t->spacing = 0.25f * (float)(1 + (data[0] >> 4));
    t->world_size = (float)(t->size - 1) * t->spacing;
    t->tile_stamps = g_fuzz_tile_stamps;
    t->draw_count = 1;
    t->render_mode = (data[0] & 1) ? 1 : 2;
    t->normal_maps = t->render_mode == 2 && (data[0] & 2);
    int kept = terrain_read_decals(t, s);
    stream_close(s);

    fuzz_check(kept == t->decal_list.count);
    std::vector<int> seen(kept, 0);
    for (int cz = 0; cz < TERRAIN_DECAL_CELLS; cz++) {
        for (int cx = 0; cx < TERRAIN_DECAL_CELLS; cx++) {
            const DynArray &cell = t->decal_grid[cz][cx];
            const int *v = (const int *)cell.data;
            for (int k = 0; k < cell.count; k++) {
                fuzz_check(v[k] >= 0 && v[k] < kept && (k == 0 || v[k - 1] < v[k]));
                seen[v[k]] = 1;
            }
        }
    }
    const TerrainDecal *d = (const TerrainDecal *)t->decal_list.data;
    for (int i = 0; i < kept; i++) {
        fuzz_check(seen[i] == 1);
        fuzz_check(isfinite(d[i].x) && isfinite(d[i].z) && isfinite(d[i].angle));
        fuzz_check(d[i].size > 0 && d[i].aspect > 0 && isfinite(d[i].size * d[i].aspect));
        fuzz_check(d[i].image != nullptr && d[i].texture == 0);
        // the cell of the centre holds the decal
        int cx = fuzz_cell(d[i].x, t->world_size), cz = fuzz_cell(d[i].z, t->world_size);
        const DynArray &cell = t->decal_grid[cz][cx];
        bool found = false;
        for (int k = 0; k < cell.count; k++)
            found = found || ((const int *)cell.data)[k] == i;
        fuzz_check(found);
    }
    const DynArray *all = terrain_query_decals(t, 0, 0, t->world_size, t->world_size);
    fuzz_check(all->count == kept);
    for (int k = 0; k < kept; k++)
        fuzz_check(((const int *)all->data)[k] == k);
    for (int stamp : g_fuzz_tile_stamps)
        fuzz_check(stamp == 0 || stamp == 1);
    terrain_free_decals(t);
    return 0;
}
