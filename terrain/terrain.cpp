// Terrain grid geometry: the split of a cell into triangles, surface height, triangle and vertex
// normals, the tile under a point, the camera cell and the ring windows around it.
#include "terrain/terrain.h"

#include <math.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The eight neighbours of a grid point in the order the vertex normal walks them; each pair of
// consecutive ones spans one face around the point.
static const int TERRAIN_RING[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                       {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};

void terrain_vertex_normal(const Terrain *t, int x, int z, float out[3])
{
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
        int dx = TERRAIN_RING[k][0], dz = TERRAIN_RING[k][1];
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

#if defined(__SSE2__)
// Selects a where mask is set and b elsewhere: the branches of the single-point routine.
static __m128 terrain_select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// Four vertex normals side by side from their ring height differences d[k] (neighbour k minus
// the point). Every lane performs the single-point routine's operations in its order, and the
// SSE square root and division round exactly as the scalar ones do, so each lane's result is
// bit for bit that routine's. The face parts that do not depend on the heights (the ring's x
// and z and the face's y) are the same scalars it computes.
static void terrain_normals4(const float rx[8], const float rz[8], const float fy[8],
                             const __m128 d[8], float out[][3])
{
    const __m128 zero = _mm_setzero_ps();
    __m128 sx = zero, sy = zero, sz = zero;
    for (int k = 0; k < 8; k++) {
        int k1 = (k + 1) & 7; // the face is ring[k1] x ring[k]
        __m128 f0 = _mm_sub_ps(_mm_mul_ps(d[k1], _mm_set1_ps(rz[k])),
                               _mm_mul_ps(_mm_set1_ps(rz[k1]), d[k]));
        __m128 f1 = _mm_set1_ps(fy[k]);
        __m128 f2 = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(rx[k1]), d[k]),
                               _mm_mul_ps(d[k1], _mm_set1_ps(rx[k])));
        __m128 len = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(f0, f0), _mm_mul_ps(f1, f1)), _mm_mul_ps(f2, f2)));
        __m128 ok = _mm_cmpgt_ps(len, zero);
        sx = terrain_select(ok, _mm_add_ps(sx, _mm_div_ps(f0, len)), sx);
        sy = terrain_select(ok, _mm_add_ps(sy, _mm_div_ps(f1, len)), sy);
        sz = terrain_select(ok, _mm_add_ps(sz, _mm_div_ps(f2, len)), sz);
    }
    __m128 len = _mm_sqrt_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, sx), _mm_mul_ps(sy, sy)), _mm_mul_ps(sz, sz)));
    __m128 ok = _mm_cmpgt_ps(len, zero);
    float nx[4], ny[4], nz[4];
    _mm_storeu_ps(nx, terrain_select(ok, _mm_div_ps(sx, len), zero));
    _mm_storeu_ps(ny, terrain_select(ok, _mm_div_ps(sy, len), _mm_set1_ps(1.0f)));
    _mm_storeu_ps(nz, terrain_select(ok, _mm_div_ps(sz, len), zero));
    for (int i = 0; i < 4; i++) {
        out[i][0] = nx[i];
        out[i][1] = ny[i];
        out[i][2] = nz[i];
    }
}

// A grid index along one axis held to the grid, as terrain_grid_height holds it; 64 bits so
// that a run starting near the end of the int range cannot overflow.
static int terrain_clamp_wide(long long v, int n)
{
    return v < 0 ? 0 : (v > n - 1 ? n - 1 : (int)v);
}

void terrain_vertex_normals(const Terrain *t, int x, int z, int count, float out[][3])
{
    if (!t->heights) {
        for (int i = 0; i < count; i++) {
            out[i][0] = out[i][2] = 0.0f;
            out[i][1] = 1.0f;
        }
        return;
    }
    int n = t->size;
    float s = t->spacing;
    // what the single-point routine computes from the spacing alone
    float rx[8], rz[8], fy[8];
    for (int k = 0; k < 8; k++) {
        rx[k] = (float)TERRAIN_RING[k][0] * s;
        rz[k] = (float)TERRAIN_RING[k][1] * s;
    }
    for (int k = 0; k < 8; k++) {
        int k1 = (k + 1) & 7;
        fy[k] = rz[k1] * rx[k] - rx[k1] * rz[k];
    }
    // Rows z - 1 .. z + 1 held to the grid: clamping each neighbour's index gives the same
    // heights as clamping the point first and then its neighbours.
    const float *rows[3];
    for (int j = 0; j < 3; j++)
        rows[j] = t->heights + (size_t)n * (size_t)terrain_clamp_wide((long long)z - 1 + j, n);
    enum { RUN = 64 };
    for (int done = 0; done < count; done += RUN) {
        int m = count - done < RUN ? count - done : RUN;
        int lanes = (m + 3) & ~3; // the last group of four is padded with real neighbours
        // heights of columns x + done - 1 .. x + done + lanes in the three rows
        float h[3][RUN + 2];
        for (int c = 0; c < lanes + 2; c++) {
            int gx = terrain_clamp_wide((long long)x + done - 1 + c, n);
            for (int j = 0; j < 3; j++)
                h[j][c] = rows[j][gx];
        }
        for (int i = 0; i < lanes; i += 4) {
            __m128 ho = _mm_loadu_ps(&h[1][i + 1]);
            __m128 d[8];
            for (int k = 0; k < 8; k++) {
                const float *p = &h[1 + TERRAIN_RING[k][1]][i + 1 + TERRAIN_RING[k][0]];
                d[k] = _mm_sub_ps(_mm_loadu_ps(p), ho);
            }
            float group[4][3];
            terrain_normals4(rx, rz, fy, d, group);
            for (int l = 0; l < 4 && i + l < m; l++) {
                for (int c = 0; c < 3; c++)
                    out[done + i + l][c] = group[l][c];
            }
        }
    }
}
#else
void terrain_vertex_normals(const Terrain *t, int x, int z, int count, float out[][3])
{
    for (int i = 0; i < count; i++)
        terrain_vertex_normal(t, (int)((long long)x + i), z, out[i]);
}
#endif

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
