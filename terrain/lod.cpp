// Level-of-detail quadtree of the ground: node values, their budgeted upkeep and node selection.
#include "terrain/lod.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/core/util.h"
#include "terrain/terrain.h"

enum { LOD_MAX_DEPTHS = TERRAIN_MAX_LEVELS + 2 };

// (4^d - 1) / 3: the nodes above depth d
static const int LOD_FIRST[LOD_MAX_DEPTHS] = {
    0, 1, 5, 21, 85, 341, 1365, 5461, 21845, 87381, 349525, 1398101, 5592405, 22369621};

// 2^-d
static const double LOD_SCALE[LOD_MAX_DEPTHS] = {
    1.0,          0.5,           0.25,           0.125,          0.0625,
    0.03125,      0.015625,      0.0078125,      0.00390625,     0.001953125,
    0.0009765625, 0.00048828125, 0.000244140625, 0.0001220703125};

static const double LOD_SQRT_HALF = 0.7071067811865476;
// Distance between the centres of a child and its farthest outside neighbour in child sides,
// sqrt(10) / 2, with a margin of 1/1024 (the root of 10 taken at float precision).
static const double LOD_NEIGHBOUR_REACH = 3.1622776985168457 * 0.50048828125;

// Children-level neighbours of a node's four children, as offsets from its first child.
static const int LOD_NEIGHBOURS[8][2] = {{0, -1}, {1, -1}, {2, 0},  {2, 1},
                                         {1, 2},  {0, 2},  {-1, 1}, {-1, 0}};

int terrain_lod_first(int depth)
{
    if (depth < 0)
        return 0;
    if (depth >= LOD_MAX_DEPTHS)
        depth = LOD_MAX_DEPTHS - 1;
    return LOD_FIRST[depth];
}

int terrain_lod_node_count(int levels)
{
    return terrain_lod_first(levels + 1);
}

int terrain_lod_index(int depth, int x, int z)
{
    return LOD_FIRST[depth] + (z << depth) + x;
}

static int lod_valid_levels(const Terrain *t)
{
    return t->levels >= TERRAIN_MIN_LEVELS && t->levels <= TERRAIN_MAX_LEVELS;
}

static void lod_set_start(TerrainLodUpkeep *u, int levels)
{
    u->lod_max = 0.0f;
    u->lod_done = 0;
    u->lod_budget = 0;
    u->lod_depth = levels;
    u->lod_x = u->lod_z = 0;
    u->lod_half = 0;
    u->lod_row = 0;
}

void terrain_lod_create(Terrain *t)
{
    terrain_lod_destroy(t);
    if (!lod_valid_levels(t))
        return;
    size_t count = (size_t)terrain_lod_node_count(t->levels);
    t->lod_nodes_a = (float *)util_xmalloc(count * sizeof(float));
    t->lod_nodes_b = (float *)util_xmalloc(count * sizeof(float));
    t->lod_bits = (uint8_t *)util_xmalloc((count + 7) / 8);
    memset(t->lod_nodes_a, 0, count * sizeof(float));
    memset(t->lod_nodes_b, 0, count * sizeof(float));
    memset(t->lod_bits, 0, (count + 7) / 8);
    if (!(t->detail >= TERRAIN_MIN_DETAIL))
        t->detail = TERRAIN_MIN_DETAIL;
    t->change_count = 1;
    lod_set_start(&t->lod_upkeep, t->levels);
}

void terrain_lod_destroy(Terrain *t)
{
    free(t->lod_nodes_a);
    free(t->lod_nodes_b);
    free(t->lod_bits);
    t->lod_nodes_a = t->lod_nodes_b = nullptr;
    t->lod_bits = nullptr;
}

// The count a recomputation is keyed by, always in 1 .. 2147483647 so that its negation is the
// "under way" mark. Counts that have wrapped past the largest int are folded into that range;
// the one count whose low 31 bits are 0 takes a key far from those of its neighbours.
static int lod_key(int change_count)
{
    int key = (int)((unsigned)change_count & 0x7fffffffu);
    return key ? key : 0x40000000;
}

// One triangle of a node: the right-angle corner, the directions of its legs along x and z,
// and the heights at the corner and at the ends of the two legs.
struct LodTriangle {
    int cx, cz, sx, sz;
    float hc, ha, hb;
};

static float lod_height(const Terrain *t, int x, int z)
{
    return t->heights[x + t->size * z];
}

// Triangle `half` (0 or 1) of node (d, x, z). Nodes whose x and z have the same parity are split
// along the diagonal from (x1, z0) to (x0, z1), the others along (x0, z0) to (x1, z1).
static LodTriangle lod_triangle(const Terrain *t, int d, int x, int z, int half)
{
    int span = 2 << (t->levels - d);
    int x0 = x * span, z0 = z * span, x1 = x0 + span, z1 = z0 + span;
    LodTriangle tri;
    if (((x ^ z) & 1) == 0) {
        if (half == 0)
            tri = {x0, z0, 1, 1, 0, 0, 0};
        else
            tri = {x1, z1, -1, -1, 0, 0, 0};
    } else {
        if (half == 0)
            tri = {x0, z1, 1, -1, 0, 0, 0};
        else
            tri = {x1, z0, -1, 1, 0, 0, 0};
    }
    tri.hc = lod_height(t, tri.cx, tri.cz);
    tri.ha = lod_height(t, tri.cx + tri.sx * span, tri.cz);
    tri.hb = lod_height(t, tri.cx, tri.cz + tri.sz * span);
    return tri;
}

// Largest distance between the samples of row r and the triangle's plane: the row runs from
// the corner's column along the x leg and holds span - r + 1 samples (the diagonal included).
static float lod_measure_row(const Terrain *t, const LodTriangle *tri, int span, int r, float max)
{
    float ga = (tri->ha - tri->hc) / (float)span;
    float gb = (tri->hb - tri->hc) / (float)span;
    float base = tri->hc + (float)r * gb;
    const float *row = t->heights + (size_t)t->size * (size_t)(tri->cz + tri->sz * r) + tri->cx;
    for (int c = 0; c <= span - r; c++) {
        float dev = fabsf(row[tri->sx * c] - (base + (float)c * ga));
        if (dev > max)
            max = dev;
    }
    return max;
}

// Refine distance of node (d, x, z) with deviation `dev`: the camera must come within dev/detail
// of the node's bounding circle, at least as readily as its children and, allowing for the
// distance between centres, as readily as the nodes of its children's depth around it. The
// children and those neighbours were stored in lod_nodes_b earlier in the same recomputation.
static float lod_node_value(const Terrain *t, int d, int x, int z, float dev)
{
    double f = t->detail >= TERRAIN_MIN_DETAIL ? (double)t->detail : (double)TERRAIN_MIN_DETAIL;
    double w = (double)t->world_size;
    double k = (double)dev / f + w * LOD_SQRT_HALF * LOD_SCALE[d];
    k *= k;
    if (d == t->levels)
        return (float)k;
    const float *b = t->lod_nodes_b;
    int cd = d + 1, side = 1 << cd, cx = 2 * x, cz = 2 * z;
    float m = 0.0f;
    for (const int *o : LOD_NEIGHBOURS) {
        int nx = cx + o[0], nz = cz + o[1];
        if (nx < 0 || nz < 0 || nx >= side || nz >= side)
            continue;
        float v = b[terrain_lod_index(cd, nx, nz)];
        if (v > m)
            m = v;
    }
    double p = sqrt((double)m) + LOD_NEIGHBOUR_REACH * w * LOD_SCALE[cd];
    p *= p;
    for (int c = 0; c < 4; c++) {
        double v = (double)b[terrain_lod_index(cd, cx + (c & 1), cz + (c >> 1))];
        if (v > p)
            p = v;
    }
    return (float)(k > p ? k : p);
}

// A resume position that a caller's record could not have produced starts the pass over.
static void lod_check_position(TerrainLodUpkeep *u, int levels)
{
    int d = u->lod_depth;
    int ok = d >= 0 && d <= levels;
    if (ok) {
        int side = 1 << d, span = 2 << (levels - d);
        ok = u->lod_x >= 0 && u->lod_x < side && u->lod_z >= 0 && u->lod_z < side &&
             (u->lod_half == 0 || u->lod_half == 1) && u->lod_row >= 0 && u->lod_row <= span + 1;
    }
    if (!ok) {
        int done = u->lod_done;
        lod_set_start(u, levels);
        u->lod_done = done;
    }
}

int terrain_lod_update(Terrain *t, int budget)
{
    if (!t->heights || !t->lod_nodes_a || !t->lod_nodes_b || !lod_valid_levels(t))
        return 1;
    TerrainLodUpkeep *u = &t->lod_upkeep;
    int key = lod_key(t->change_count);
    if (u->lod_done >= 0) {
        if (u->lod_done == key)
            return 1;
        u->lod_done = -key;
    }
    lod_check_position(u, t->levels);
    u->lod_budget = budget > 0 ? budget : 0;
    int n = t->levels;
    for (int d = u->lod_depth; d >= 0; d--) {
        int side = 1 << d, span = 2 << (n - d);
        for (int z = u->lod_z; z < side; z++) {
            for (int x = u->lod_x; x < side; x++) {
                for (; u->lod_half < 2; u->lod_half++) {
                    LodTriangle tri = lod_triangle(t, d, x, z, u->lod_half);
                    u->lod_budget -= TERRAIN_LOD_TRIANGLE_COST;
                    for (int r = u->lod_row; r <= span; r++) {
                        u->lod_max = lod_measure_row(t, &tri, span, r, u->lod_max);
                        // the row's samples less two: the last row, a single sample, gives one back
                        u->lod_budget -= span - r - 1;
                        if (u->lod_budget < 0) {
                            u->lod_depth = d;
                            u->lod_x = x;
                            u->lod_z = z;
                            u->lod_row = r + 1;
                            return 0;
                        }
                    }
                    u->lod_row = 0;
                }
                t->lod_nodes_b[terrain_lod_index(d, x, z)] = lod_node_value(t, d, x, z, u->lod_max);
                u->lod_max = 0.0f;
                u->lod_half = 0;
                u->lod_row = 0;
            }
            u->lod_x = 0;
        }
        u->lod_z = 0;
    }
    u->lod_depth = n;
    u->lod_x = u->lod_z = 0;
    u->lod_done = -u->lod_done;
    float *swap = t->lod_nodes_a;
    t->lod_nodes_a = t->lod_nodes_b;
    t->lod_nodes_b = swap;
    return 1;
}

// --- selection -----------------------------------------------------------------------------

static void lod_set_bit(uint8_t *bits, int k)
{
    bits[k >> 3] |= (uint8_t)(1u << (k & 7));
}

int terrain_lod_active(const Terrain *t, int depth, int x, int z)
{
    int k = terrain_lod_index(depth, x, z);
    return (t->lod_bits[k >> 3] >> (k & 7)) & 1;
}

void terrain_refine_node(Terrain *t, int depth, int x, int z)
{
    int h = 1 << (t->levels - depth);
    float dx = (float)((2 * x + 1) * h) * t->spacing - t->camera_pos[0];
    float dz = (float)((2 * z + 1) * h) * t->spacing - t->camera_pos[2];
    int k = terrain_lod_index(depth, x, z);
    if (!(t->lod_nodes_a[k] > dx * dx + dz * dz))
        return;
    lod_set_bit(t->lod_bits, k);
    if (depth == t->levels)
        return;
    terrain_refine_node(t, depth + 1, 2 * x, 2 * z);
    terrain_refine_node(t, depth + 1, 2 * x + 1, 2 * z);
    terrain_refine_node(t, depth + 1, 2 * x, 2 * z + 1);
    terrain_refine_node(t, depth + 1, 2 * x + 1, 2 * z + 1);
}

// One axis of the window forced at a depth: [start, end) in nodes of that depth, widened by one
// where it would share an edge with the finer window inside it, kept within 0 .. side.
static void lod_window_axis(int origin, int finer_start, int finer_end, int side, int *start,
                            int *end)
{
    *start = 2 * origin == finer_start ? origin - 1 : origin;
    *end = 2 * (origin + 4) == finer_end ? origin + 5 : origin + 4;
    if (*start < 0)
        *start = 0;
    if (*end > side)
        *end = side;
}

void terrain_select_nodes(Terrain *t)
{
    if (!t->lod_bits || !t->lod_nodes_a || !lod_valid_levels(t))
        return;
    int n = t->levels;
    t->camera_cell_x = terrain_camera_cell(t, t->camera_pos[0]);
    t->camera_cell_z = terrain_camera_cell(t, t->camera_pos[2]);
    // a component that is not a number fails every test and counts as negative
    t->camera_octant = (t->camera_dir[0] >= 0.0f ? 1 : 0) + (t->camera_dir[1] >= 0.0f ? 2 : 0) +
                       (t->camera_dir[2] >= 0.0f ? 4 : 0);
    int count = terrain_lod_node_count(n);
    memset(t->lod_bits, 0, (size_t)(count + 7) / 8);
    // A node of depth n - 6 covers exactly one tile texture, so no fan straddles two of them.
    int forced = terrain_lod_first(n - TERRAIN_FORCED_TILE_DEPTHS + 1);
    memset(t->lod_bits, 0xff, (size_t)forced / 8);
    for (int k = forced & ~7; k < forced; k++)
        lod_set_bit(t->lod_bits, k);
    // The windows under the ring textures, each with a margin of coarser nodes around the finer
    // one inside it. The deepest has no finer window: -1 never matches.
    int fx0 = -1, fx1 = -1, fz0 = -1, fz1 = -1;
    for (int depth = n; depth >= 1; depth--) {
        int s = n - depth, side = 1 << depth;
        int x0, x1, z0, z1;
        lod_window_axis(terrain_window_origin(t, s, t->camera_cell_x), fx0, fx1, side, &x0, &x1);
        lod_window_axis(terrain_window_origin(t, s, t->camera_cell_z), fz0, fz1, side, &z0, &z1);
        for (int z = z0; z < z1; z++) {
            for (int x = x0; x < x1; x++)
                lod_set_bit(t->lod_bits, terrain_lod_index(depth, x, z));
        }
        fx0 = x0;
        fx1 = x1;
        fz0 = z0;
        fz1 = z1;
    }
    terrain_refine_node(t, 0, 0, 0);
}
