// Earth-moving operations: tile painting with corner re-tiling, and the downhill spill of earth.
#include "terrain/earthwork.h"

#include <math.h>

#include "terrain/earthwork_local.h"
#include "terrain/terrain.h"

static int earth_clamp(int v, int n)
{
    return v < 0 ? 0 : (v > n - 1 ? n - 1 : v);
}

float terrain_earth_height(const Terrain *t, int x, int z)
{
    int n = t->size;
    return t->heights[earth_clamp(x, n) + n * earth_clamp(z, n)];
}

int terrain_earth_write(Terrain *t, int x, int z, float h, int box[4])
{
    int n = t->size;
    if (t->locked || x < 0 || z < 0 || x >= n || z >= n)
        return 0;
    t->heights[x + n * z] = h;
    t->dirty = 1;
    if (h > t->max_height)
        t->max_height = h;
    if (h < t->min_height)
        t->min_height = h;
    if (box[0] > box[2]) {
        box[0] = box[2] = x;
        box[1] = box[3] = z;
    } else {
        box[0] = x < box[0] ? x : box[0];
        box[1] = z < box[1] ? z : box[1];
        box[2] = x > box[2] ? x : box[2];
        box[3] = z > box[3] ? z : box[3];
    }
    return 1;
}

// --- tiles ----------------------------------------------------------------------------------

// Cells per side of the tile map: one per 2 x 2 grid cells.
static int earth_tile_side(const Terrain *t)
{
    return (t->size - 1) / 2;
}

static int earth_tile_at(const Terrain *t, int x, int z)
{
    int r = earth_tile_side(t);
    return t->tile_map[earth_clamp(x, r) + r * earth_clamp(z, r)];
}

static void earth_tile_set(Terrain *t, int x, int z, int type)
{
    int r = earth_tile_side(t);
    if (x >= 0 && z >= 0 && x < r && z < r)
        t->tile_map[x + r * z] = (uint8_t)type;
}

static int earth_tile_count(const Terrain *t)
{
    return t->tile_count < TERRAIN_MAX_TILES ? t->tile_count : TERRAIN_MAX_TILES;
}

// The material of one corner (a single mask bit) of a tile type.
static int earth_corner_type(const Terrain *t, int type, int corner)
{
    int d = t->tile_descriptor[type];
    return (d & corner) ? (d >> 8) & 0xFF : (d >> 16) & 0xFF;
}

static const int EARTH_CORNERS[4] = {8, 4, 2, 1};

void terrain_retile_corners(Terrain *t, int x, int z, int type, int mask)
{
    if (!t->tile_map || earth_tile_side(t) <= 0)
        return;
    int current = earth_tile_at(t, x, z);
    int wanted[4];
    for (int k = 0; k < 4; k++) {
        int bit = EARTH_CORNERS[k];
        wanted[k] = (mask & bit) ? type : earth_corner_type(t, current, bit);
    }
    int count = earth_tile_count(t);
    for (int i = 0; i < count; i++) {
        int k = 0;
        while (k < 4 && earth_corner_type(t, i, EARTH_CORNERS[k]) == wanted[k])
            k++;
        if (k == 4) {
            earth_tile_set(t, x, z, i);
            return;
        }
    }
}

void terrain_paint_tile(Terrain *t, int x, int z, int type)
{
    // A type the terrain does not define has no picture or grip: it is never stored.
    if (!t->tile_map || earth_tile_side(t) <= 0 || type < 0 || type >= earth_tile_count(t))
        return;
    if (earth_tile_at(t, x, z) == type)
        return;
    earth_tile_set(t, x, z, type);
    // each neighbour with the mask of its corners that touch (x, z)
    static const int around[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                     {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
    for (int i = 0; i < 8; i++)
        terrain_retile_corners(t, x + around[i][0], z + around[i][1], type, around[i][2]);
}

// --- spill ----------------------------------------------------------------------------------

void terrain_spill_box(Terrain *t, int x, int z, const float direction[3], float amount,
                       int skip_first, int box[4])
{
    float s = t->spacing;
    if (!t->heights || !(s > 0.0f) || !isfinite(s))
        return;
    int n = t->size;
    int sx = direction[0] < 0.0f ? -1 : 1;
    int sz = direction[2] < 0.0f ? -1 : 1;
    float a = amount;
    float e = 0.0f;
    for (int first = 1;; first = 0) {
        // The walk only moves along sx and sz: once past the grid's edge on that side it never
        // comes back, and every write from there on would be dropped.
        if ((sx > 0 ? x >= n : x < 0) || (sz > 0 ? z >= n : z < 0))
            return;
        float hx = terrain_earth_height(t, x + sx, z);
        float hz = terrain_earth_height(t, x, z + sz);
        int nx = x, nz = z + sz;
        float low = hz;
        if (hx < hz) {
            nx = x + sx;
            nz = z;
            low = hx;
        }
        if (!(first && skip_first)) {
            float ground = terrain_earth_height(t, x, z);
            e = a + ground;
            // Not a number never compares as settled: without this the walk would not end.
            if (!isfinite(e))
                return;
            if (!isfinite(low) || (e - low) / s <= 0.5f)
                break;
            float step = low + 0.5f * s;
            if (step < ground)
                step = ground;
            a -= step - ground;
            terrain_earth_write(t, x, z, step, box);
        }
        x = nx;
        z = nz;
    }
    terrain_earth_write(t, x, z, e, box);
}

void terrain_spill(Terrain *t, int x, int z, const float direction[3], float amount, int skip_first)
{
    int box[4] = {0, 0, -1, -1};
    terrain_spill_box(t, x, z, direction, amount, skip_first, box);
}
