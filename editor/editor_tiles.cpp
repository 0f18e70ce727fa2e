// Tile-map operations of the editor: the corner fix of one tile and the painting brush stroke.
#include "editor/editor_tiles.h"

#include <math.h>
#include <stdlib.h>

#include "editor/editor.h"
#include "editor/editor_panel.h"
#include "terrain/deform.h"
#include "terrain/terrain.h"

static const int CORNERS[4] = {1, 2, 4, 8};

int editor_tile_corner_material(int descriptor, int corner)
{
    return (descriptor & corner) ? (descriptor >> 8) & 0xff : (descriptor >> 16) & 0xff;
}

static int tile_side(const Terrain *t)
{
    return 1 << t->levels;
}

static int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A grid coordinate held to 0..hi before the conversion, so that no value converts undefined.
static int grid_clamp(float v, int hi)
{
    if (!(v >= 0.0f))
        return 0;
    if (v > (float)hi)
        return hi;
    return (int)v;
}

static void tile_store(Terrain *t, int tx, int tz, int tile)
{
    const int side = tile_side(t);
    if (tx < 0 || tz < 0 || tx >= side || tz >= side || t->locked)
        return;
    t->dirty = 1;
    t->tile_map[tx + side * tz] = (uint8_t)tile;
}

void editor_tile_set_corners(Terrain *t, int tx, int tz, int material, int mask)
{
    if (!t || !t->tile_map)
        return;
    const int side = tile_side(t);
    const int tile = t->tile_map[clamp_int(tx, 0, side - 1) + side * clamp_int(tz, 0, side - 1)];
    const int descriptor = tile < t->tile_count ? t->tile_descriptor[tile] : 0;
    int wanted[4];
    int changes = 0;
    for (int k = 0; k < 4; k++) {
        const int current = editor_tile_corner_material(descriptor, CORNERS[k]);
        wanted[k] = (mask & CORNERS[k]) ? material : current;
        changes += wanted[k] != current;
    }
    if (changes == 0)
        return;
    for (int i = 0; i < t->tile_count && i < TERRAIN_MAX_TILES; i++) {
        int k = 0;
        while (k < 4 && editor_tile_corner_material(t->tile_descriptor[i], CORNERS[k]) == wanted[k])
            k++;
        if (k == 4) {
            tile_store(t, tx, tz, i);
            return;
        }
    }
}

// Squared distance from (px, pz) to the segment from (x0, z0) to (x1, z1).
static float segment_dist2(float px, float pz, float x0, float z0, float x1, float z1)
{
    const float dx = x1 - x0, dz = z1 - z0;
    const float along = (px - x0) * dx + (pz - z0) * dz;
    const float len2 = dx * dx + dz * dz;
    float qx = x0, qz = z0;
    if (along >= len2 && len2 > 0.0f) {
        qx = x1;
        qz = z1;
    } else if (along > 0.0f) {
        qx = x0 + dx * (along / len2);
        qz = z0 + dz * (along / len2);
    }
    return (px - qx) * (px - qx) + (pz - qz) * (pz - qz);
}

// The tile to paint for the slider's tile `tile`: one of the tiles sharing its descriptor, at
// random, so that large areas don't repeat one picture.
static int tile_variant(const Terrain *t, int tile)
{
    int variants[TERRAIN_MAX_TILES];
    int count = 0;
    for (int i = 0; i < t->tile_count && i < TERRAIN_MAX_TILES; i++) {
        if (t->tile_descriptor[i] == t->tile_descriptor[tile])
            variants[count++] = i;
    }
    return count >= 2 ? variants[rand() % count] : tile;
}

// Neighbour offsets with the corners each shares with the painted tile, in the order they are
// fixed.
static const int NEIGHBOURS[8][3] = {
    {-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5}, {1, 0, 10}, {-1, 1, 4}, {0, 1, 12}, {1, 1, 8},
};

void editor_tile_paint(float x0, float z0, float x1, float z1, float radius)
{
    Terrain *t = g_editor.terrain;
    if (!t || !t->tile_map || t->spacing <= 0.0f ||
        !(isfinite(x0) && isfinite(z0) && isfinite(x1) && isfinite(z1) && isfinite(radius)))
        return;
    const float s = t->spacing;
    const int hi = t->size - 2;
    const int c0 = grid_clamp(floorf((fminf(x0, x1) - radius) / s), hi);
    const int c1 = grid_clamp(ceilf((fmaxf(x0, x1) + radius) / s), hi);
    const int r0 = grid_clamp(floorf((fminf(z0, z1) - radius) / s), hi);
    const int r1 = grid_clamp(ceilf((fmaxf(z0, z1) + radius) / s), hi);
    terrain_update_rect(t, c0, r0, c1, r1);
    if (t->tile_count <= 0)
        return;

    // A slider value kept from a track with more tiles names none here.
    const int tile = clamp_int((int)g_editor_tile.value, 0, t->tile_count - 1);
    // Tile centres are the odd grid points. The last row and column (N - 2) are centres too, so
    // the bounds are inclusive: the map's far edge can be painted.
    for (int gz = r0 | 1; gz <= r1; gz += 2) {
        for (int gx = c0 | 1; gx <= c1; gx += 2) {
            if (segment_dist2((float)gx * s, (float)gz * s, x0, z0, x1, z1) > radius * radius)
                continue;
            const int tx = gx / 2, tz = gz / 2;
            tile_store(t, tx, tz, tile_variant(t, tile));
            for (const int *nb : NEIGHBOURS)
                editor_tile_set_corners(t, tx + nb[0], tz + nb[1], tile, nb[2]);
        }
    }
}
