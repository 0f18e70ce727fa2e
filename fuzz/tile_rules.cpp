// Fuzz target for the tile-rules readers: "tileinfo" (first byte even) or "texturelist" read as a stream.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "engine/vfs/stream.h"
#include "tests/support/temp_folder.h"
#include "terrain/terrain.h"
#include "terrain/tiles.h"

static Terrain g_fuzz_terrain;

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // Pictures named by the input are looked for in the empty private folder ("@" names) or
    // relative to the working folder, which fuzz/run makes empty: none loads, so no texture is
    // ever made. The target never changes the working folder, so libFuzzer's relative corpus and
    // artifact paths keep working.
    const std::string &home = test_data_tree();
    std::string path = home + "tile-rules";
    if (!test_write_file(path, data + 1, size - 1))
        return 0;
    VfsStream *s = stream_open(path.c_str(), "rb");
    if (!s)
        return 0;

    Terrain *t = &g_fuzz_terrain;
    t->render_mode = (data[0] & 2) ? 1 : 2; // images in memory, or textures
    if ((data[0] & 1) == 0) {
        fuzz_check(terrain_read_tileinfo(t, s) == 1);
    } else {
        terrain_read_texturelist(t, s);
    }
    stream_close(s);

    fuzz_check(t->tile_count >= 0 && t->tile_count <= TERRAIN_MAX_TILES);
    for (int i = 0; i < t->tile_count; i++) {
        for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
            fuzz_check(isfinite(t->friction_mu[i][k]) && isfinite(t->friction_speed[i][k]));
            fuzz_check(isfinite(t->roll_resist[i][k][0]) && isfinite(t->roll_resist[i][k][1]));
            fuzz_check(isfinite(t->roll_speed[i][k]));
        }
        for (int k = 0; k < TERRAIN_ROOST_TYPES; k++) {
            const RoostType &rt = t->roost_types[i][k];
            fuzz_check(rt.type >= 0 && rt.type <= 2 && isfinite(rt.count) && isfinite(rt.size));
            fuzz_check(rt.texture == 0);
        }
        fuzz_check(isfinite(t->erosion[i].radius) && isfinite(t->erosion[i].depth));
        fuzz_check(t->tile_texture[i] == 0 && t->tile_pixels[i] == nullptr);
        int d = t->tile_descriptor[i];
        fuzz_check(d == -256 || (d >= 0 && (d >> 16) < t->tile_count));
    }
    return 0;
}
