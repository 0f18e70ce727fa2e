// Tests of the level-of-detail node values, their budgeted upkeep and the node selection.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/upkeep.h"
#include "tests/support/synthetic_terrain.h"

namespace {

const float DETAIL = 0.02f;

// A synthetic terrain with its quadtree arrays, values not yet computed.
Terrain *lod_terrain(int levels, float spacing, float detail = DETAIL)
{
    Terrain *t = synthetic_terrain(levels, spacing);
    t->detail = detail;
    terrain_lod_create(t);
    return t;
}

void lod_free(Terrain *t)
{
    terrain_lod_destroy(t);
    synthetic_free(t);
}

std::vector<float> values(const Terrain *t)
{
    return std::vector<float>(t->lod_nodes_a, t->lod_nodes_a + terrain_lod_node_count(t->levels));
}

float value(const Terrain *t, int d, int x, int z)
{
    return t->lod_nodes_a[terrain_lod_index(d, x, z)];
}

// Rolling ground with a few sharp bumps, the same for a seed.
void rough_heights(Terrain *t, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    float fx = 0.02f + 0.1f * unit(rng), fz = 0.02f + 0.1f * unit(rng), a = 10.0f * unit(rng);
    for (int z = 0; z < t->size; z++) {
        for (int x = 0; x < t->size; x++)
            synthetic_height(t, x, z) = a * sinf(fx * x) * cosf(fz * z);
    }
    for (int i = 0; i < 12; i++) {
        int x = (int)(unit(rng) * (t->size - 1)), z = (int)(unit(rng) * (t->size - 1));
        synthetic_height(t, x, z) += 8.0f * (unit(rng) - 0.5f);
    }
}

// Runs the upkeep with one budget until it completes; the number of calls that ran out.
int run_budgeted(Terrain *t, int budget)
{
    int partial = 0;
    while (!terrain_lod_update(t, budget)) {
        partial++;
        if (partial > 10000000)
            break;
    }
    return partial;
}

TEST(TerrainLod, NodeCountIsFourThirdsOfTheTilesSquared)
{
    for (int n = TERRAIN_MIN_LEVELS; n <= TERRAIN_MAX_LEVELS; n++) {
        long long r = 1LL << n;
        EXPECT_EQ(terrain_lod_node_count(n), (int)(4 * r * r / 3)) << n;
        // the last node of depth n is the last of the arrays
        EXPECT_EQ(terrain_lod_index(n, (1 << n) - 1, (1 << n) - 1), terrain_lod_node_count(n) - 1);
    }
}

// Flat ground has no deviation anywhere: every node of a depth gets one value, built from the
// half-diagonals, the children and the margin to the children's neighbours alone.
TEST(TerrainLod, FlatGroundGivesOneValuePerDepth)
{
    const struct {
        int levels;
        float spacing;
    } cases[] = {{6, 1.0f}, {7, 2.5f}};
    for (const auto &c : cases) {
        Terrain *t = lod_terrain(c.levels, c.spacing);
        ASSERT_EQ(terrain_lod_update(t, TERRAIN_LOD_UNLIMITED), 1);
        double w = t->world_size;
        double reach = 3.1622776985168457 * 0.50048828125;
        double expect = 0;
        for (int d = c.levels; d >= 0; d--) {
            double half_diagonal = w * 0.7071067811865476 / (double)(1 << d);
            double k = half_diagonal * half_diagonal;
            if (d < c.levels) {
                // the root's children have no neighbours outside them
                double m = d > 0 ? expect : 0.0;
                double p = sqrt(m) + reach * w / (double)(2 << d);
                p = p * p;
                if (expect > p)
                    p = expect;
                if (p > k)
                    k = p;
            }
            expect = (float)k;
            for (int z = 0; z < (1 << d); z++) {
                for (int x = 0; x < (1 << d); x++) {
                    ASSERT_FLOAT_EQ(value(t, d, x, z), (float)expect)
                        << "depth " << d << " " << x << "," << z;
                }
            }
        }
        lod_free(t);
    }
}

// The deviation of a finest node is measured against the plane of its two triangles, split
// along one diagonal or the other by the parity of the node.
TEST(TerrainLod, DeviationFollowsTheNodeSplit)
{
    struct Point {
        int x, z;
        float h;
    };
    const struct {
        const char *what;
        int node_x, node_z;
        std::vector<Point> points;
        float deviation;
    } cases[] = {
        // corners (x0, z0) and (x1, z1) raised: off the diagonal of an even node, on that of an odd
        {"even node, raised diagonal corners", 3, 5, {{6, 10, 1.0f}, {8, 12, 1.0f}}, 0.5f},
        {"odd node, raised diagonal corners", 4, 5, {{8, 10, 1.0f}, {10, 12, 1.0f}}, 1.0f},
        // the centre belongs to both triangles
        {"spike at the centre", 9, 2, {{19, 5, 3.0f}}, 3.0f},
        {"dip on an edge", 9, 2, {{18, 5, -2.0f}}, 2.0f},
        {"flat", 9, 2, {}, 0.0f},
    };
    for (const auto &c : cases) {
        Terrain *t = lod_terrain(6, 1.0f);
        for (const Point &p : c.points)
            synthetic_height(t, p.x, p.z) = p.h;
        ASSERT_EQ(terrain_lod_update(t, TERRAIN_LOD_UNLIMITED), 1);
        double q = t->world_size * 0.7071067811865476 / 64.0;
        double k = c.deviation / DETAIL + q;
        EXPECT_FLOAT_EQ(value(t, 6, c.node_x, c.node_z), (float)(k * k)) << c.what;
        lod_free(t);
    }
}

// A tilted plane is as smooth as flat ground: every value equals the flat terrain's.
TEST(TerrainLod, TiltedPlaneIsAsSmoothAsFlatGround)
{
    Terrain *flat = lod_terrain(6, 1.0f);
    Terrain *tilted = lod_terrain(6, 1.0f);
    for (int z = 0; z < tilted->size; z++) {
        for (int x = 0; x < tilted->size; x++)
            synthetic_height(tilted, x, z) = 0.25f * x - 0.5f * z;
    }
    terrain_lod_update(flat, TERRAIN_LOD_UNLIMITED);
    terrain_lod_update(tilted, TERRAIN_LOD_UNLIMITED);
    EXPECT_EQ(values(flat), values(tilted));
    lod_free(flat);
    lod_free(tilted);
}

// A rough node is refined from farther away than the same node on flat ground, and its parents
// at least as readily as it.
TEST(TerrainLod, RoughNodesAndTheirParentsRefineFromFarther)
{
    Terrain *flat = lod_terrain(6, 1.0f);
    Terrain *bump = lod_terrain(6, 1.0f);
    synthetic_height(bump, 41, 77) = 5.0f;
    terrain_lod_update(flat, TERRAIN_LOD_UNLIMITED);
    terrain_lod_update(bump, TERRAIN_LOD_UNLIMITED);
    for (int d = 6; d >= 0; d--) {
        int x = 20 >> (6 - d), z = 38 >> (6 - d);
        EXPECT_GT(value(bump, d, x, z), value(flat, d, x, z)) << d;
        if (d > 0) {
            EXPECT_GE(value(bump, d - 1, x / 2, z / 2), value(bump, d, x, z)) << d;
        }
    }
    lod_free(flat);
    lod_free(bump);
}

// Any sequence of budgets gives exactly the values of one unlimited pass.
TEST(TerrainLod, BudgetedPassesEqualOneUnlimitedPass)
{
    const int budgets[] = {0, 1, 37, 8000, 10000000};
    for (int levels : {6, 7}) {
        Terrain *reference = lod_terrain(levels, 1.5f);
        rough_heights(reference, 7 + levels);
        ASSERT_EQ(terrain_lod_update(reference, TERRAIN_LOD_UNLIMITED), 1);
        for (int budget : budgets) {
            if (levels == 7 && budget < 37)
                continue; // the row-by-row case is counted below
            Terrain *t = lod_terrain(levels, 1.5f);
            rough_heights(t, 7 + levels);
            int partial = run_budgeted(t, budget);
            EXPECT_EQ(partial > 0, budget < 10000000) << budget;
            EXPECT_EQ(values(t), values(reference)) << "levels " << levels << " budget " << budget;
            EXPECT_EQ(t->lod_upkeep.lod_done, t->change_count);
            lod_free(t);
        }
        lod_free(reference);
    }
}

// With no budget every call measures exactly one row of one triangle: as many calls run out as
// the triangles of all nodes have rows, and the next one completes the pass.
TEST(TerrainLod, EmptyBudgetAdvancesOneRowPerCall)
{
    Terrain *t = lod_terrain(6, 1.0f);
    rough_heights(t, 3);
    long long rows = 0;
    for (int d = 0; d <= 6; d++)
        rows += (1LL << (2 * d)) * 2 * ((2 << (6 - d)) + 1);
    EXPECT_EQ(run_budgeted(t, 0), rows);
    // complete: nothing more to do, and nothing changes
    std::vector<float> done = values(t);
    TerrainLodUpkeep upkeep = t->lod_upkeep;
    EXPECT_EQ(terrain_lod_update(t, 0), 1);
    EXPECT_EQ(values(t), done);
    EXPECT_EQ(memcmp(&upkeep, &t->lod_upkeep, sizeof upkeep), 0);
    lod_free(t);
}

// A height change during a pass doesn't restart it: the pass completes for the count it began
// with, and the next call begins a second pass that ends with the new heights' values.
TEST(TerrainLod, HeightChangeDuringAPassLeadsToASecondPass)
{
    Terrain *reference = lod_terrain(6, 1.0f);
    rough_heights(reference, 11);
    synthetic_height(reference, 64, 64) += 9.0f;
    terrain_lod_update(reference, TERRAIN_LOD_UNLIMITED);

    Terrain *t = lod_terrain(6, 1.0f);
    rough_heights(t, 11);
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(terrain_lod_update(t, 500), 0);
    synthetic_height(t, 64, 64) += 9.0f;
    t->change_count++;
    run_budgeted(t, 500);
    EXPECT_EQ(t->lod_upkeep.lod_done, 1);
    EXPECT_EQ(terrain_lod_update(t, 500), 0);
    EXPECT_EQ(t->lod_upkeep.lod_done, -2);
    run_budgeted(t, 500);
    EXPECT_EQ(t->lod_upkeep.lod_done, 2);
    EXPECT_EQ(values(t), values(reference));
    lod_free(t);
    lod_free(reference);
}

// The complete upkeep finishes a pending pass in one call, whatever its progress, and sends the
// ring textures back to a full rebuild.
TEST(TerrainLod, UpdateAllFinishesAPendingPass)
{
    Terrain *reference = lod_terrain(7, 1.0f);
    rough_heights(reference, 5);
    terrain_lod_update(reference, TERRAIN_LOD_UNLIMITED);
    for (int calls : {0, 1, 40}) {
        Terrain *t = lod_terrain(7, 1.0f);
        rough_heights(t, 5);
        for (int i = 0; i < calls; i++)
            terrain_lod_update(t, 8000);
        t->camera_cell_x = 12;
        terrain_update_all(t);
        EXPECT_EQ(t->lod_upkeep.lod_done, 1) << calls;
        EXPECT_EQ(values(t), values(reference)) << calls;
        EXPECT_EQ(t->camera_cell_x, TERRAIN_FULL_REFRESH_CELL);
        lod_free(t);
    }
    lod_free(reference);
}

// An error factor of 0 or below would make the values undefined: it is raised to the minimum.
TEST(TerrainLod, DetailIsKeptPositive)
{
    for (float detail : {0.0f, -1.0f, NAN}) {
        Terrain *t = lod_terrain(6, 1.0f, detail);
        EXPECT_EQ(t->detail, TERRAIN_MIN_DETAIL);
        synthetic_height(t, 19, 5) = 1.0f;
        terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);
        for (float v : values(t))
            ASSERT_TRUE(isfinite(v));
        lod_free(t);
    }
}

// Drawing as the renderer walks it: the nodes visited from the root (a child only while its bit
// is set) and, per finest node, the depth of the fan that covers it.
struct Walk {
    std::vector<char> visited;
    std::vector<int> owner;
};

void walk_fill(const Terrain *t, Walk *w, int d, int x, int z, int owner)
{
    int side = 1 << (t->levels - d), row = 1 << t->levels;
    for (int j = z * side; j < (z + 1) * side; j++) {
        for (int i = x * side; i < (x + 1) * side; i++)
            w->owner[(size_t)j * row + i] = owner;
    }
}

void walk_node(const Terrain *t, Walk *w, int d, int x, int z)
{
    w->visited[terrain_lod_index(d, x, z)] = 1;
    if (d == t->levels) {
        walk_fill(t, w, d, x, z, d);
        return;
    }
    for (int c = 0; c < 4; c++) {
        int cx = 2 * x + (c & 1), cz = 2 * z + (c >> 1);
        if (terrain_lod_active(t, d + 1, cx, cz))
            walk_node(t, w, d + 1, cx, cz);
        else
            walk_fill(t, w, d + 1, cx, cz, d);
    }
}

Walk walk(const Terrain *t)
{
    Walk w;
    w.visited.assign(terrain_lod_node_count(t->levels), 0);
    w.owner.assign((size_t)1 << (2 * t->levels), -1);
    walk_node(t, &w, 0, 0, 0);
    return w;
}

// Fans of neighbouring drawn areas differ by at most one depth, and a visited node's neighbour
// is marked active only when it is drawn at that depth too: the fans skip an edge midpoint
// exactly where the neighbour is coarser, so no crack can open.
void expect_crack_free(const Terrain *t, const char *where)
{
    Walk w = walk(t);
    int n = t->levels, row = 1 << n;
    for (int j = 0; j < row; j++) {
        for (int i = 0; i < row; i++) {
            int o = w.owner[(size_t)j * row + i];
            ASSERT_GE(o, 0);
            int right = i + 1 < row ? w.owner[(size_t)j * row + i + 1] : o;
            int below = j + 1 < row ? w.owner[(size_t)(j + 1) * row + i] : o;
            ASSERT_LE(abs(o - right), 1) << where << " at " << i << "," << j;
            ASSERT_LE(abs(o - below), 1) << where << " at " << i << "," << j;
        }
    }
    const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int d = 1; d <= n; d++) {
        for (int z = 0; z < (1 << d); z++) {
            for (int x = 0; x < (1 << d); x++) {
                if (!w.visited[terrain_lod_index(d, x, z)])
                    continue;
                for (const auto &dir : dirs) {
                    int nx = x + dir[0], nz = z + dir[1];
                    if (nx < 0 || nz < 0 || nx >= (1 << d) || nz >= (1 << d))
                        continue;
                    bool drawn_there = w.visited[terrain_lod_index(d, nx, nz)];
                    ASSERT_TRUE(!terrain_lod_active(t, d, nx, nz) || drawn_there)
                        << where << " depth " << d;
                }
            }
        }
    }
}

TEST(TerrainLodSelect, NeighbouringFansDifferByAtMostOneDepth)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int levels : {6, 7}) {
        for (float detail : {0.002f, 0.02f, 0.3f}) {
            for (unsigned seed = 1; seed <= 3; seed++) {
                Terrain *t = lod_terrain(levels, 2.0f, detail);
                rough_heights(t, seed * 31 + levels);
                terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);
                for (int i = 0; i < 12; i++) {
                    t->camera_pos[0] = (1.4f * unit(rng) - 0.2f) * t->world_size;
                    t->camera_pos[1] = 50.0f * unit(rng);
                    t->camera_pos[2] = (1.4f * unit(rng) - 0.2f) * t->world_size;
                    t->camera_dir[0] = unit(rng) - 0.5f;
                    t->camera_dir[1] = -0.3f;
                    t->camera_dir[2] = unit(rng) - 0.5f;
                    terrain_select_nodes(t);
                    char where[96];
                    snprintf(where, sizeof where, "levels %d detail %g seed %u camera %g,%g",
                             levels, detail, seed, t->camera_pos[0], t->camera_pos[2]);
                    expect_crack_free(t, where);
                    if (HasFatalFailure())
                        break;
                }
                lod_free(t);
            }
        }
    }
}

// Under every ring texture around the camera the nodes are drawn at least as deep as the
// texture: a level-s texture covers one node of depth n - s, which is visited.
TEST(TerrainLodSelect, WindowsAroundTheCameraAreDrawn)
{
    Terrain *t = lod_terrain(7, 1.0f, 0.3f);
    const float cameras[][2] = {{130.0f, 77.0f}, {3.0f, 250.0f}, {255.9f, 0.0f}, {-40.0f, 128.0f}};
    for (const auto &cam : cameras) {
        t->camera_pos[0] = cam[0];
        t->camera_pos[2] = cam[1];
        terrain_select_nodes(t);
        Walk w = walk(t);
        for (int s = 0; s < TERRAIN_RING_LEVELS; s++) {
            int d = 7 - s, side = 1 << d;
            int ox = terrain_window_origin(t, s, t->camera_cell_x),
                oz = terrain_window_origin(t, s, t->camera_cell_z);
            for (int z = oz; z < oz + 4 && z < side; z++) {
                for (int x = ox; x < ox + 4 && x < side; x++) {
                    EXPECT_TRUE(w.visited[terrain_lod_index(d, x, z)])
                        << cam[0] << "," << cam[1] << " s " << s;
                }
            }
        }
        // the finest node under the camera, when it is over the terrain, is drawn at the finest depth
        if (cam[0] >= 0 && cam[1] >= 0 && cam[0] < t->world_size && cam[1] < t->world_size) {
            int fx = (int)(cam[0] / 2), fz = (int)(cam[1] / 2);
            EXPECT_EQ(w.owner[(size_t)fz * 128 + fx], 7);
        }
    }
    lod_free(t);
}

// Far from the terrain (or at no number at all) the windows stop at its edge and only the
// forced nodes are active: all of depths 0 .. n - 6 and a 4 x 4 window at each depth below.
TEST(TerrainLodSelect, FarCameraLeavesOnlyTheForcedNodes)
{
    const struct {
        float x, z;
        bool high_x, high_z;
    } cases[] = {
        {-1e7f, -1e7f, false, false},       {-3000.0f, 2e30f, false, true},
        {1e30f, 900.0f, true, true},        {NAN, NAN, false, false},
        {INFINITY, -INFINITY, true, false},
    };
    for (int levels : {6, 7}) {
        Terrain *t = lod_terrain(levels, 1.0f);
        rough_heights(t, 9);
        terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);
        for (const auto &c : cases) {
            t->camera_pos[0] = c.x;
            t->camera_pos[2] = c.z;
            terrain_select_nodes(t);
            for (int d = 0; d <= levels; d++) {
                int side = 1 << d;
                for (int z = 0; z < side; z++) {
                    for (int x = 0; x < side; x++) {
                        bool in_x = c.high_x ? x >= side - 4 : x < 4;
                        bool in_z = c.high_z ? z >= side - 4 : z < 4;
                        bool expect = d <= levels - 6 || (in_x && in_z);
                        ASSERT_EQ(terrain_lod_active(t, d, x, z), expect ? 1 : 0)
                            << c.x << "," << c.z << " node " << d << " " << x << "," << z;
                    }
                }
            }
        }
        lod_free(t);
    }
}

// The camera's looking direction only sets the octant; on flat ground (or any ground) the chosen
// nodes depend on where the camera is, not where it looks.
TEST(TerrainLodSelect, DirectionSetsTheOctantOnly)
{
    Terrain *t = lod_terrain(6, 1.0f);
    terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);
    t->camera_pos[0] = 51.0f;
    t->camera_pos[1] = 4.0f;
    t->camera_pos[2] = 70.0f;
    const struct {
        float dir[3];
        int octant;
    } cases[] = {{{1, 1, 1}, 7},
                 {{-1, -1, -1}, 0},
                 {{0, -1, 0}, 5},
                 {{NAN, 1, -1}, 2},
                 {{-0.5f, 0.2f, 3}, 6}};
    std::vector<uint8_t> first;
    size_t bytes = (size_t)(terrain_lod_node_count(6) + 7) / 8;
    for (const auto &c : cases) {
        memcpy(t->camera_dir, c.dir, sizeof c.dir);
        terrain_select_nodes(t);
        EXPECT_EQ(t->camera_octant, c.octant);
        std::vector<uint8_t> bits(t->lod_bits, t->lod_bits + bytes);
        if (first.empty())
            first = bits;
        EXPECT_EQ(bits, first);
    }
    EXPECT_EQ(t->camera_cell_x, 51);
    EXPECT_EQ(t->camera_cell_z, 70);
    lod_free(t);
}

TEST(TerrainLodSelect, WindowOriginStopsAtTheEdge)
{
    Terrain *t = lod_terrain(6, 1.0f);
    const struct {
        int s, cell, origin;
    } cases[] = {
        {0, 40, 18}, // ((40 - 1) >> 1) - 1: the camera's square in the second column
        {0, -5, 0},
        {0, 500, 60}, // 2^6 - 4
        {3, 70, 2},   // ((70 - 8) >> 4) - 1
        {5, 100, 0},  // 2^(6-5) - 4 is below 0: the window starts at 0
        {4, 128, 0},  // 2^(6-4) - 4 = 0
        {0, TERRAIN_FULL_REFRESH_CELL, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(terrain_window_origin(t, c.s, c.cell), c.origin) << c.s << " " << c.cell;
    lod_free(t);
}

} // namespace
