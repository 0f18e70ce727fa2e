// Fuzz target for the tile-rules parsers: "tileinfo" lines (first byte even) or "texturelist" lines.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "terrain/terrain.h"

static Terrain g_fuzz_terrain;

static void fuzz_check(bool ok)
{
    if (!ok) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    Terrain* t = &g_fuzz_terrain;
    bool tileinfo = (data[0] & 1) == 0;
    TileReader r;
    terrain_tiles_begin(t, &r);
    size_t pos = 1;
    while (pos < size) {
        // lines as a file reader hands them over: at most 1023 characters with their line feed
        size_t end = pos;
        while (end < size && end - pos < TERRAIN_TILE_LINE_BYTES - 1 && data[end] != '\n') end++;
        if (end < size && data[end] == '\n') end++;
        std::string line((const char*)data + pos, end - pos);
        line = line.c_str();  // a NUL byte ends the text, as it would for a line buffer
        pos = end;
        int more = tileinfo ? terrain_tileinfo_line(t, &r, &line[0])
                            : terrain_texturelist_line(t, &r, line.c_str());
        if (!more) break;
    }
    terrain_tiles_finish(t, &r);
    fuzz_check(t->tile_count >= 0 && t->tile_count <= TERRAIN_MAX_TILES);
    for (int i = 0; i < t->tile_count; i++) {
        for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
            fuzz_check(isfinite(t->friction_mu[i][k]) && isfinite(t->friction_speed[i][k]));
            fuzz_check(isfinite(t->roll_resist[i][k][0]) && isfinite(t->roll_resist[i][k][1]));
            fuzz_check(isfinite(t->roll_speed[i][k]));
        }
        for (int k = 0; k < TERRAIN_ROOST_TYPES; k++) {
            const RoostType& rt = t->roost_types[i][k];
            fuzz_check(rt.type >= 0 && rt.type <= 2 && isfinite(rt.count) && isfinite(rt.size));
        }
        fuzz_check(isfinite(t->erosion[i].radius) && isfinite(t->erosion[i].depth));
        int d = t->tile_descriptor[i];
        fuzz_check(d == -256 || (d >= 0 && (d >> 16) < t->tile_count));
    }
    for (int i = 0; i < TERRAIN_MAX_TILES; i++) fuzz_check(r.names[i] == nullptr);
    return 0;
}
