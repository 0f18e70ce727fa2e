// Terrain grid geometry: the split of a cell into triangles, surface height, triangle and vertex
// normals, the tile under a point, the camera cell and the ring windows around it.
#include "terrain/terrain.h"

#include <math.h>
#include <string.h>

#if defined(__SSE2__)
#include <immintrin.h>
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
// Vertex normals several at a time: four lanes with SSE, eight with AVX where the processor has
// it. Every lane performs the single-point routine's operations in its order, and the vector
// square root and division round exactly as the scalar ones do, so each lane's result is bit for
// bit that routine's.
typedef float TerrainLanes4 __attribute__((vector_size(16)));
typedef float TerrainLanes8 __attribute__((vector_size(32)));

enum { TERRAIN_MAX_LANES = 8 };

// One group of points: the face parts that do not depend on the heights (the ring's x and z and
// each face's y, as the single-point routine computes them) and every lane's ring height
// differences.
struct TerrainNormalGroup {
    float rx[8], rz[8], fy[8];
    float d[8][TERRAIN_MAX_LANES]; // [k][lane]: neighbour k minus the point
};

// The kernel for one vector width V; the square root is the one operation without an operator.
// Vectors pass only through memory so that the eight-lane form stays inside the AVX code.
template <typename V, void (*SQRT)(V *)>
static inline __attribute__((always_inline)) void terrain_normal_lanes(const TerrainNormalGroup *g,
                                                                       float out[][3])
{
    const int lanes = (int)(sizeof(V) / sizeof(float));
    V zero;
    memset(&zero, 0, sizeof zero);
    // a scalar minus +0 is that scalar in every lane, a negative zero included
    V one = 1.0f - zero, rx[8], rz[8], fy[8], d[8];
    for (int k = 0; k < 8; k++) {
        rx[k] = g->rx[k] - zero;
        rz[k] = g->rz[k] - zero;
        fy[k] = g->fy[k] - zero;
        memcpy(&d[k], g->d[k], sizeof(V));
    }
    V sx = zero, sy = zero, sz = zero;
    for (int k = 0; k < 8; k++) {
        int k1 = (k + 1) & 7; // the face is ring[k1] x ring[k]
        V f0 = d[k1] * rz[k] - rz[k1] * d[k];
        V f2 = rx[k1] * d[k] - d[k1] * rx[k];
        V len = f0 * f0 + fy[k] * fy[k] + f2 * f2;
        SQRT(&len);
        auto ok = len > zero; // otherwise the face adds nothing
        sx = ok ? sx + f0 / len : sx;
        sy = ok ? sy + fy[k] / len : sy;
        sz = ok ? sz + f2 / len : sz;
    }
    V len = sx * sx + sy * sy + sz * sz;
    SQRT(&len);
    auto ok = len > zero;
    V nx = ok ? sx / len : zero;
    V ny = ok ? sy / len : one;
    V nz = ok ? sz / len : zero;
    for (int i = 0; i < lanes; i++) {
        out[i][0] = nx[i];
        out[i][1] = ny[i];
        out[i][2] = nz[i];
    }
}

static void terrain_sqrt4(TerrainLanes4 *v)
{
    *v = (TerrainLanes4)_mm_sqrt_ps((__m128)*v);
}

static void terrain_normals4(const TerrainNormalGroup *g, float out[][3])
{
    terrain_normal_lanes<TerrainLanes4, terrain_sqrt4>(g, out);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TERRAIN_AVX 1
__attribute__((target("avx"))) static void terrain_sqrt8(TerrainLanes8 *v)
{
    *v = (TerrainLanes8)_mm256_sqrt_ps((__m256)*v);
}

__attribute__((target("avx"))) static void terrain_normals8(const TerrainNormalGroup *g,
                                                            float out[][3])
{
    terrain_normal_lanes<TerrainLanes8, terrain_sqrt8>(g, out);
}
#endif

// A grid index along one axis held to the grid, as terrain_grid_height holds it.
static int terrain_clamp_wide(long long v, int n)
{
    return v < 0 ? 0 : (v > n - 1 ? n - 1 : (int)v);
}

void terrain_vertex_normals(const Terrain *t, const int (*points)[2], int count, float out[][3])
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
    TerrainNormalGroup g;
    for (int k = 0; k < 8; k++) {
        g.rx[k] = (float)TERRAIN_RING[k][0] * s;
        g.rz[k] = (float)TERRAIN_RING[k][1] * s;
    }
    int step[8]; // index offsets of the neighbours of a point with all of them inside
    for (int k = 0; k < 8; k++) {
        int k1 = (k + 1) & 7;
        g.fy[k] = g.rz[k1] * g.rx[k] - g.rx[k1] * g.rz[k];
        step[k] = TERRAIN_RING[k][0] + n * TERRAIN_RING[k][1];
    }
    int wide = 0;
#if TERRAIN_AVX
    wide = __builtin_cpu_supports("avx");
#endif
    for (int done = 0; done < count;) {
        int m = count - done;
        int lanes = wide && m > 4 ? 8 : 4; // a short tail in one group of four
        if (m > lanes)
            m = lanes;
        for (int l = 0; l < lanes; l++) {
            // lanes past the end repeat the last point; their results are dropped
            const int *p = points[done + (l < m ? l : m - 1)];
            if (p[0] >= 1 && p[0] <= n - 2 && p[1] >= 1 && p[1] <= n - 2) {
                const float *o = t->heights + p[0] + (size_t)n * (size_t)p[1];
                for (int k = 0; k < 8; k++)
                    g.d[k][l] = o[step[k]] - o[0];
                continue;
            }
            // Clamping each neighbour's index gives the heights the single-point routine reads
            // after holding the point to -1 .. N.
            int xs[3], zs[3];
            for (int j = 0; j < 3; j++) {
                xs[j] = terrain_clamp_wide((long long)p[0] - 1 + j, n);
                zs[j] = n * terrain_clamp_wide((long long)p[1] - 1 + j, n);
            }
            float ho = t->heights[xs[1] + zs[1]];
            for (int k = 0; k < 8; k++) {
                float h = t->heights[xs[1 + TERRAIN_RING[k][0]] + zs[1 + TERRAIN_RING[k][1]]];
                g.d[k][l] = h - ho;
            }
        }
        float group[TERRAIN_MAX_LANES][3];
#if TERRAIN_AVX
        if (lanes == 8)
            terrain_normals8(&g, group);
        else
#endif
            terrain_normals4(&g, group);
        memcpy(out[done], group, sizeof(float) * 3 * (size_t)m);
        done += m;
    }
}
#else
void terrain_vertex_normals(const Terrain *t, const int (*points)[2], int count, float out[][3])
{
    for (int i = 0; i < count; i++)
        terrain_vertex_normal(t, points[i][0], points[i][1], out[i]);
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
