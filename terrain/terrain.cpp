// Terrain grid geometry: the split of a cell into triangles, surface height, triangle and vertex
// normals, the tile under a point, the camera cell and the ring windows around it.
#include "terrain/terrain.h"

#include <math.h>

Terrain g_terrain_record;
Terrain *g_terrain;

// A cell coordinate (position in cells) made safe for conversion to int. Outside the grid every
// corner index is clamped to the border anyway, so limiting the coordinate to [-1, hi] gives the
// same result for every finite position; NaN has no meaningful answer and is taken as 0.
static float terrain_clamp_cell(float v, float hi)
{
    if (v != v)
        return 0.0f;
    if (v < -1.0f)
        return -1.0f;
    if (v > hi)
        return hi;
    return v;
}

static int terrain_clamp_index(int v, int n)
{
    if (v < 0)
        return 0;
    if (v > n - 1)
        return n - 1;
    return v;
}

static float terrain_grid_height(const Terrain *t, int x, int z)
{
    int n = t->size;
    return t->heights[terrain_clamp_index(x, n) + n * terrain_clamp_index(z, n)];
}

// The grid's one triangle split: 1 when cell (x, z) is divided along the diagonal from (x, z) to
// (x + 1, z + 1), 0 when along (x + 1, z) to (x, z + 1).
static int terrain_cell_rising(int x, int z)
{
    return ((x + z) & 1) == 0;
}

// The triangle under a point: corner A, its neighbour B along x and D along z (unclamped grid
// indices) and the weights p towards B and q towards D.
struct TerrainTriangle {
    int ax, az, bx, bz, dx, dz;
    float p, q;
};

static void terrain_pick_triangle(const Terrain *t, float x, float z, TerrainTriangle *tri)
{
    float f = 1.0f / t->spacing;
    float hi = (float)t->size;
    float fx = terrain_clamp_cell(x * f, hi);
    float fz = terrain_clamp_cell(z * f, hi);
    int ix = (int)floorf(fx);
    int iz = (int)floorf(fz);
    float u = fx - (float)ix;
    float v = fz - (float)iz;
    if (!terrain_cell_rising(ix, iz)) {
        if (u + v <= 1.0f) {
            *tri = {ix, iz, ix + 1, iz, ix, iz + 1, u, v};
        } else {
            *tri = {ix + 1, iz + 1, ix, iz + 1, ix + 1, iz, 1.0f - u, 1.0f - v};
        }
    } else {
        if (v <= u) {
            *tri = {ix + 1, iz, ix, iz, ix + 1, iz + 1, 1.0f - u, v};
        } else {
            *tri = {ix, iz + 1, ix + 1, iz + 1, ix, iz, u, 1.0f - v};
        }
    }
}

void terrain_cell_triangles(const Terrain *t, int x, int z, float tri[2][3][3])
{
    int p = terrain_cell_rising(x, z);
    const int corners[2][3][2] = {{{0, 0}, {0, 1}, {1, p}}, {{1, 1}, {1, 0}, {0, 1 - p}}};
    float s = t->spacing;
    for (int k = 0; k < 2; k++) {
        for (int v = 0; v < 3; v++) {
            int i = x + corners[k][v][0], j = z + corners[k][v][1];
            tri[k][v][0] = (float)i * s;
            tri[k][v][1] = terrain_grid_height(t, i, j);
            tri[k][v][2] = (float)j * s;
        }
    }
}

float terrain_height_at(const Terrain *t, float x, float z)
{
    if (!t->heights)
        return 0.0f;
    TerrainTriangle tri;
    terrain_pick_triangle(t, x, z, &tri);
    float ha = terrain_grid_height(t, tri.ax, tri.az);
    float hb = terrain_grid_height(t, tri.bx, tri.bz);
    float hd = terrain_grid_height(t, tri.dx, tri.dz);
    return ha + tri.p * (hb - ha) + tri.q * (hd - ha);
}

static void terrain_cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void terrain_get_triangle_normal(const Terrain *t, float x, float z, float out[3])
{
    if (!t->heights) {
        out[0] = out[2] = 0.0f;
        out[1] = 1.0f;
        return;
    }
    TerrainTriangle tri;
    terrain_pick_triangle(t, x, z, &tri);
    float s = t->spacing;
    float ha = terrain_grid_height(t, tri.ax, tri.az);
    float e1[3] = {(float)(tri.bx - tri.ax) * s, terrain_grid_height(t, tri.bx, tri.bz) - ha,
                   (float)(tri.bz - tri.az) * s};
    float e2[3] = {(float)(tri.dx - tri.ax) * s, terrain_grid_height(t, tri.dx, tri.dz) - ha,
                   (float)(tri.dz - tri.az) * s};
    terrain_cross(e1, e2, out);
    if (out[1] < 0.0f) {
        out[0] = -out[0];
        out[1] = -out[1];
        out[2] = -out[2];
    }
}

void terrain_vertex_normal(const Terrain *t, int x, int z, float out[3])
{
    static const int RING[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                   {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
    if (!t->heights) {
        out[0] = out[2] = 0.0f;
        out[1] = 1.0f;
        return;
    }
    // Beyond the border every neighbour repeats the border heights, so the answer at any point
    // outside equals the one at the first point outside; this also keeps x + 1 from overflowing.
    x = x < -1 ? -1 : (x > t->size ? t->size : x);
    z = z < -1 ? -1 : (z > t->size ? t->size : z);
    float s = t->spacing;
    float ho = terrain_grid_height(t, x, z);
    float ring[8][3];
    for (int k = 0; k < 8; k++) {
        int dx = RING[k][0], dz = RING[k][1];
        ring[k][0] = (float)dx * s;
        ring[k][1] = terrain_grid_height(t, x + dx, z + dz) - ho;
        ring[k][2] = (float)dz * s;
    }
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 8; k++) {
        float face[3];
        terrain_cross(ring[(k + 1) & 7], ring[k], face);
        float len = sqrtf(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]);
        if (len > 0.0f) {
            sum[0] += face[0] / len;
            sum[1] += face[1] / len;
            sum[2] += face[2] / len;
        }
    }
    float len = sqrtf(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (len > 0.0f) {
        out[0] = sum[0] / len;
        out[1] = sum[1] / len;
        out[2] = sum[2] / len;
    } else {
        out[0] = 0.0f;
        out[1] = 1.0f;
        out[2] = 0.0f;
    }
}

int terrain_tile_index_at(const Terrain *t, float x, float z)
{
    int r = 1 << t->levels;
    float hi = (float)(r - 1);
    float half = (1.0f / t->spacing) * 0.5f;
    float fx = x * half, fz = z * half;
    if (!(fx > 0.0f))
        fx = 0.0f; // also NaN
    if (!(fz > 0.0f))
        fz = 0.0f;
    if (fx > hi)
        fx = hi;
    if (fz > hi)
        fz = hi;
    return (int)fx + r * (int)fz;
}

int terrain_tiles_per_side(const Terrain *t)
{
    return t->levels >= TERRAIN_MIN_LEVELS ? 1 << (t->levels - TERRAIN_MIN_LEVELS) : 0;
}

// --- camera cell and ring windows -----------------------------------------------------------

int terrain_camera_cell(const Terrain *t, float coord)
{
    // Limited before the conversion: a camera far away or not a number would not fit an int.
    // Every window clamps at the terrain's edge long before these limits are reached.
    float lo = -(float)t->size, hi = 2.0f * (float)t->size;
    float c = floorf(coord * (1.0f / t->spacing));
    if (!(c >= lo))
        return (int)lo;
    if (c > hi)
        return (int)hi;
    return (int)c;
}

int terrain_window_origin(const Terrain *t, int s, int cell)
{
    int room = (1 << (t->levels - s)) - 4;
    if (room < 0)
        room = 0;
    int o = ((cell - (1 << s)) >> (s + 1)) - 1;
    return o < 0 ? 0 : (o > room ? room : o);
}
