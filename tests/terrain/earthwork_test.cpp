// Tests of the earth-moving operations: tile painting with corner re-tiling, and the spill.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "terrain/earthwork.h"
#include "tests/support/synthetic_terrain.h"

namespace {

// Tile types of a field of material B (1) that material A (0) is painted into: 0 and 1 plain,
// then one A-over-B transition per corner mask a single painted cell gives its neighbours.
const int TRANSITION_MASKS[8] = {1, 2, 3, 4, 5, 8, 10, 12};

int transition_type(int mask)
{
    for (int i = 0; i < 8; i++)
        if (TRANSITION_MASKS[i] == mask)
            return 2 + i;
    return -1;
}

// Tile map all B; with transitions 0 the terrain knows only the two plain types.
void set_tile_types(Terrain *t, int transitions)
{
    t->tile_count = 2;
    t->tile_descriptor[0] = (0 << 16) | (0 << 8);
    t->tile_descriptor[1] = (1 << 16) | (1 << 8);
    for (int i = 0; transitions && i < 8; i++) {
        t->tile_descriptor[2 + i] = (1 << 16) | (0 << 8) | TRANSITION_MASKS[i];
        t->tile_count++;
    }
    memset(t->tile_map, 1, (size_t)64 * 64);
}

uint8_t &tile(Terrain *t, int x, int z)
{
    return t->tile_map[x + 64 * z];
}

double height_sum(const Terrain *t)
{
    double sum = 0.0;
    for (int i = 0; i < t->size * t->size; i++)
        sum += t->heights[i];
    return sum;
}

// Largest rise of a point that differs from `before` over the lower of its neighbours towards +x
// and +z: the staircase's step.
float steepest_stair(const Terrain *t, const std::vector<float> &before)
{
    float most = 0.0f;
    int n = t->size;
    for (int z = 0; z + 1 < n; z++) {
        for (int x = 0; x + 1 < n; x++) {
            const float *h = &t->heights[x + n * z];
            if (*h == before[x + n * z])
                continue;
            most = fmaxf(most, *h - fminf(h[1], h[n]));
        }
    }
    return most;
}

TEST(TerrainPaintTile, NeighboursTakeTheCornersThatTouchThePaintedCell)
{
    Terrain *t = synthetic_terrain(6, 1.0f);
    set_tile_types(t, 1);
    terrain_paint_tile(t, 10, 10, 0);
    const struct {
        int dx, dz, mask;
    } around[8] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                   {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
    EXPECT_EQ(tile(t, 10, 10), 0);
    for (const auto &c : around)
        EXPECT_EQ(tile(t, 10 + c.dx, 10 + c.dz), transition_type(c.mask)) << c.dx << "," << c.dz;
    EXPECT_EQ(tile(t, 12, 10), 1);
    EXPECT_EQ(tile(t, 8, 8), 1);

    // a second cell next to it: the shared neighbours above grow the wider edge
    terrain_paint_tile(t, 11, 10, 0);
    EXPECT_EQ(tile(t, 11, 10), 0);
    EXPECT_EQ(tile(t, 10, 10), 0);
    EXPECT_EQ(tile(t, 11, 9), transition_type(3));
    EXPECT_EQ(tile(t, 10, 9), transition_type(3));
    EXPECT_EQ(tile(t, 12, 9), transition_type(2));
    EXPECT_EQ(tile(t, 12, 10), transition_type(10));
    synthetic_free(t);
}

TEST(TerrainPaintTile, CasesThatLeaveTheMapAlone)
{
    struct Case {
        const char *what;
        int transitions;
        int tile_count; // -1 as set up
        int centre;     // tile type put at (20, 20) first
        int x, z, type;
    } cases[] = {
        {"the cell has the type already", 1, -1, 0, 20, 20, 0},
        {"type beyond the defined ones", 1, -1, 1, 20, 20, 10},
        {"negative type", 1, -1, 1, 20, 20, -1},
        {"no tile types at all", 1, 0, 1, 20, 20, 0},
    };
    for (const Case &c : cases) {
        Terrain *t = synthetic_terrain(6, 1.0f);
        set_tile_types(t, c.transitions);
        if (c.tile_count >= 0)
            t->tile_count = c.tile_count;
        tile(t, 20, 20) = (uint8_t)c.centre;
        tile(t, 21, 20) = 7; // a neighbour that re-tiling would change
        std::vector<uint8_t> before(t->tile_map, t->tile_map + 64 * 64);
        terrain_paint_tile(t, c.x, c.z, c.type);
        EXPECT_EQ(std::vector<uint8_t>(t->tile_map, t->tile_map + 64 * 64), before) << c.what;
        synthetic_free(t);
    }
}

TEST(TerrainPaintTile, JustOutsideTheLowEdgeRetilesTheBorder)
{
    Terrain *t = synthetic_terrain(6, 1.0f);
    set_tile_types(t, 1);
    terrain_paint_tile(t, -1, 10, 0);
    EXPECT_EQ(tile(t, 0, 9), transition_type(2));
    EXPECT_EQ(tile(t, 0, 10), transition_type(10));
    EXPECT_EQ(tile(t, 0, 11), transition_type(8));
    EXPECT_EQ(tile(t, 1, 10), 1);
    terrain_paint_tile(t, 10, -1, 0);
    EXPECT_EQ(tile(t, 9, 0), transition_type(4));
    EXPECT_EQ(tile(t, 10, 0), transition_type(12));
    EXPECT_EQ(tile(t, 11, 0), transition_type(8));
    synthetic_free(t);
}

TEST(TerrainRetileCorners, NoMatchingTypeKeepsTheCell)
{
    Terrain *t = synthetic_terrain(6, 1.0f);
    set_tile_types(t, 0);
    terrain_retile_corners(t, 5, 5, 0, 1);
    EXPECT_EQ(tile(t, 5, 5), 1);
    // all four corners wanted as material 0: the plain type matches
    terrain_retile_corners(t, 5, 5, 0, 15);
    EXPECT_EQ(tile(t, 5, 5), 0);
    // a transition back: corners 1 and 2 of material 1 on a cell of material 0
    set_tile_types(t, 1);
    tile(t, 6, 6) = 0;
    terrain_retile_corners(t, 6, 6, 1, 12);
    EXPECT_EQ(tile(t, 6, 6), transition_type(3));
    synthetic_free(t);
}

TEST(TerrainSpill, SmallAmountsRestOnTheFirstCellOrItsLowerNeighbour)
{
    const struct {
        int skip_first;
        float dir_x, dir_z;
        int rest_x, rest_z;
    } cases[] = {
        {0, 1.0f, 1.0f, 20, 20},
        {1, 1.0f, 1.0f, 20, 21}, // z neighbour on a tie
        {1, -1.0f, -1.0f, 20, 19},
        {1, -1.0f, 0.0f, 20, 21}, // 0 counts as positive
    };
    for (const auto &c : cases) {
        Terrain *t = synthetic_terrain(6, 1.0f);
        float dir[3] = {c.dir_x, 0.0f, c.dir_z};
        terrain_spill(t, 20, 20, dir, 0.3f, c.skip_first);
        EXPECT_FLOAT_EQ(synthetic_height(t, c.rest_x, c.rest_z), 0.3f) << c.skip_first;
        EXPECT_NEAR(height_sum(t), 0.3, 1e-6);
        EXPECT_EQ(t->dirty, 1);
        EXPECT_FLOAT_EQ(t->max_height, 0.3f);
        synthetic_free(t);
    }
    // with a lower neighbour along x the earth goes there
    Terrain *t = synthetic_terrain(6, 1.0f);
    synthetic_height(t, 21, 20) = -0.2f;
    float dir[3] = {1.0f, 0.0f, 1.0f};
    terrain_spill(t, 20, 20, dir, 0.3f, 1);
    EXPECT_FLOAT_EQ(synthetic_height(t, 21, 20), 0.1f);
    synthetic_free(t);
}

TEST(TerrainSpill, StaircaseNeverRisesMoreThanHalfACell)
{
    const struct {
        float spacing, amount;
        float slope; // height rise per cell along +z
    } cases[] = {{1.0f, 10.0f, 0.0f}, {2.0f, 7.3f, 0.0f}, {0.5f, 3.0f, -0.1f}, {1.0f, 5.0f, 0.3f}};
    for (const auto &c : cases) {
        Terrain *t = synthetic_terrain(6, c.spacing);
        for (int z = 0; z < t->size; z++)
            for (int x = 0; x < t->size; x++)
                synthetic_height(t, x, z) = c.slope * (float)z;
        double before = height_sum(t);
        std::vector<float> heights(t->heights, t->heights + t->size * t->size);
        float dir[3] = {1.0f, 0.0f, 1.0f};
        terrain_spill(t, 40, 40, dir, c.amount, 0);
        float stair = steepest_stair(t, heights);
        EXPECT_LE(stair, 0.5f * c.spacing + 1e-4f) << c.spacing << " " << c.amount;
        EXPECT_GT(stair, 0.0f);
        // nothing is lost while the spill stays on the grid
        EXPECT_NEAR(height_sum(t) - before, c.amount, 1e-3) << c.spacing << " " << c.amount;
        synthetic_free(t);
    }
}

TEST(TerrainSpill, EndsOnValuesThatAreNotNumbersAndOffTheGrid)
{
    const float inf = INFINITY;
    const struct {
        const char *what;
        float amount;
        float start_height;
        int x, z, skip_first;
    } cases[] = {
        {"amount NaN", NAN, 0.0f, 30, 30, 0},
        {"amount NaN, first passed over", NAN, 0.0f, 30, 30, 1},
        {"amount infinite", inf, 0.0f, 30, 30, 0},
        {"ground NaN", 1.0f, NAN, 30, 30, 0},
        {"huge amount near the far corner", 1e30f, 0.0f, 127, 127, 0},
        {"start beyond the far edge", 5.0f, 0.0f, 400, 400, 0},
    };
    for (const auto &c : cases) {
        Terrain *t = synthetic_terrain(6, 1.0f);
        synthetic_height(t, c.x < t->size ? c.x : 0, c.z < t->size ? c.z : 0) = c.start_height;
        std::vector<float> before(t->heights, t->heights + t->size * t->size);
        float dir[3] = {1.0f, 0.0f, 1.0f};
        terrain_spill(t, c.x, c.z, dir, c.amount, c.skip_first);
        int changed = 0, not_finite = 0;
        for (int i = 0; i < t->size * t->size; i++) {
            changed += memcmp(&t->heights[i], &before[i], sizeof(float)) != 0;
            not_finite += !isfinite(t->heights[i]) && isfinite(before[i]);
        }
        EXPECT_EQ(not_finite, 0) << c.what;
        if (c.amount != c.amount || c.amount == inf || c.start_height != c.start_height ||
            c.x >= t->size) {
            EXPECT_EQ(changed, 0) << c.what;
        } else {
            EXPECT_GT(changed, 0) << c.what;
        }
        synthetic_free(t);
    }
}

TEST(TerrainSpill, LockedTerrainKeepsItsHeights)
{
    Terrain *t = synthetic_terrain(6, 1.0f);
    t->locked = 1;
    float dir[3] = {1.0f, 0.0f, 1.0f};
    terrain_spill(t, 20, 20, dir, 4.0f, 0);
    EXPECT_EQ(height_sum(t), 0.0);
    EXPECT_EQ(t->dirty, 0);
    synthetic_free(t);
}

} // namespace
