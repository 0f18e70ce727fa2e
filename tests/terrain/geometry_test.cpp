// Tests of the terrain's height, triangle-normal, vertex-normal and tile queries.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>

#include "tests/support/synthetic_terrain.h"

namespace {

const float S = 2.0f; // cell spacing of the test grids, so world = cells * 2

// A plane rising 0.5 per cell along x and 0.25 per cell along z, with a bump of 4 added at grid
// point (1, 1). Linear interpolation reproduces the plane exactly, so the expected value of a
// point is the plane's plus the bump's weight in the triangle the split puts the point in.
Terrain *bumped_plane()
{
    Terrain *t = synthetic_terrain(6, S);
    for (int z = 0; z < t->size; z++) {
        for (int x = 0; x < t->size; x++)
            synthetic_height(t, x, z) = 0.5f * x + 0.25f * z;
    }
    synthetic_height(t, 1, 1) += 4.0f;
    return t;
}

struct HeightCase {
    const char *what;
    float cx, cz; // position in cells
    float expected;
};

TEST(TerrainHeight, FollowsTheChequerboardSplit)
{
    Terrain *t = bumped_plane();
    const float NAN_F = nanf("");
    const float INF = INFINITY;
    const HeightCase cases[] = {
        {"grid point at the origin", 0, 0, 0.0f},
        {"grid point on the bump", 1, 1, 4.75f},
        {"grid point elsewhere", 3, 5, 2.75f},
        {"edge along x", 0.5f, 0, 0.25f},
        {"edge along z into the bump", 1, 0.5f, 2.625f},
        {"even cell (0,0) on its diagonal to (1,1)", 0.5f, 0.5f, 2.375f},
        {"even cell (0,0) below the diagonal", 0.75f, 0.25f, 1.4375f},
        {"even cell (0,0) above the diagonal", 0.25f, 0.75f, 1.3125f},
        {"odd cell (1,0) near (1,0)", 1.25f, 0.25f, 1.6875f},
        {"odd cell (1,0) near (2,1)", 1.75f, 0.75f, 2.0625f},
        {"odd cell (1,0) on its diagonal from (2,0) to (1,1)", 1.5f, 0.5f, 2.875f},
        {"half a cell before column 0", -0.5f, 3, 0.75f},
        {"beyond the far corner", 140, 131, 96.0f},
        {"beyond the far side", 200, 2.5f, 64.625f},
        {"NaN position taken as 0", NAN_F, 2, 0.5f},
        {"infinite x uses the far column", INF, 1, 64.25f},
        {"minus infinity uses column 0", -INF, 0, 0.0f},
        {"huge x uses the far column", 1e30f, 4, 65.0f},
        {"huge negative z uses row 0", 6, -3e38f, 3.0f},
    };
    for (const HeightCase &c : cases) {
        EXPECT_NEAR(terrain_height_at(t, c.cx * S, c.cz * S), c.expected, 1e-4f) << c.what;
    }
    synthetic_free(t);
}

TEST(TerrainHeight, BothTrianglesAgreeAlongEveryDiagonal)
{
    Terrain *t = bumped_plane();
    for (int cz = 0; cz < 3; cz++) {
        for (int cx = 0; cx < 3; cx++) {
            for (float a = 0.1f; a < 1.0f; a += 0.2f) {
                // the diagonal of an odd cell runs from (x+1, z) to (x, z+1), of an even one
                // from (x, z) to (x+1, z+1)
                float u = a, v = ((cx + cz) & 1) ? 1.0f - a : a;
                float e = 1e-3f;
                float h1 = terrain_height_at(t, (cx + u - e) * S, (cz + v - e) * S);
                float h2 = terrain_height_at(t, (cx + u + e) * S, (cz + v + e) * S);
                float h3 = terrain_height_at(t, (cx + u + e) * S, (cz + v - e) * S);
                float h4 = terrain_height_at(t, (cx + u - e) * S, (cz + v + e) * S);
                float mid = terrain_height_at(t, (cx + u) * S, (cz + v) * S);
                for (float h : {h1, h2, h3, h4})
                    EXPECT_NEAR(h, mid, 0.05f) << cx << "," << cz;
            }
        }
    }
    synthetic_free(t);
}

struct NormalCase {
    const char *what;
    float cx, cz;
    float nx, ny, nz;
};

TEST(TerrainTriangleNormal, IsTheEdgeCrossProductWithYOfSpacingSquared)
{
    Terrain *flat = synthetic_terrain(6, S);
    float n[3];
    for (float p : {0.3f, 0.7f, 5.5f, 100.25f}) {
        terrain_get_triangle_normal(flat, p * S, (p + 0.4f) * S, n);
        EXPECT_FLOAT_EQ(n[0], 0.0f);
        EXPECT_FLOAT_EQ(n[1], S * S);
        EXPECT_FLOAT_EQ(n[2], 0.0f);
    }
    synthetic_free(flat);

    // On the plane of bumped_plane() (dh 0.5 per cell along x, 0.25 along z) every triangle has
    // the normal (-0.5 s, s^2, -0.25 s); triangles touching the bump tilt away from it.
    Terrain *t = bumped_plane();
    const NormalCase cases[] = {
        {"plane, even cell, lower triangle", 4.75f, 6.25f, -1.0f, 4.0f, -0.5f},
        {"plane, even cell, upper triangle", 4.25f, 6.75f, -1.0f, 4.0f, -0.5f},
        {"plane, odd cell, lower triangle", 5.25f, 6.25f, -1.0f, 4.0f, -0.5f},
        {"plane, odd cell, upper triangle", 5.75f, 6.75f, -1.0f, 4.0f, -0.5f},
        {"triangle (1,0) (0,0) (1,1) under the bump", 0.75f, 0.25f, -1.0f, 4.0f, -8.5f},
        {"left of the grid: flat strip along x", -0.5f, 3.3f, 0.0f, 4.0f, -0.5f},
        {"beyond the far corner: flat", 150, 150, 0.0f, 4.0f, 0.0f},
    };
    for (const NormalCase &c : cases) {
        terrain_get_triangle_normal(t, c.cx * S, c.cz * S, n);
        EXPECT_NEAR(n[0], c.nx, 1e-4f) << c.what;
        EXPECT_NEAR(n[1], c.ny, 1e-4f) << c.what;
        EXPECT_NEAR(n[2], c.nz, 1e-4f) << c.what;
    }
    terrain_get_triangle_normal(t, nanf(""), INFINITY, n);
    EXPECT_TRUE(isfinite(n[0]) && isfinite(n[2]));
    EXPECT_FLOAT_EQ(n[1], S * S);
    synthetic_free(t);
}

TEST(TerrainVertexNormal, MatchesThePlaneInsideAndLeansLessAtTheBorder)
{
    Terrain *t = synthetic_terrain(6, S);
    float n[3];
    terrain_vertex_normal(t, 10, 10, n);
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], 1.0f);
    EXPECT_FLOAT_EQ(n[2], 0.0f);

    for (int z = 0; z < t->size; z++) {
        for (int x = 0; x < t->size; x++)
            synthetic_height(t, x, z) = 0.5f * x + 0.25f * z;
    }
    // world slopes 0.25 along x and 0.125 along z
    float len = sqrtf(0.25f * 0.25f + 1.0f + 0.125f * 0.125f);
    const int points[][2] = {{5, 7}, {64, 64}, {127, 1}};
    for (const auto &p : points) {
        terrain_vertex_normal(t, p[0], p[1], n);
        EXPECT_NEAR(n[0], -0.25f / len, 1e-5f);
        EXPECT_NEAR(n[1], 1.0f / len, 1e-5f);
        EXPECT_NEAR(n[2], -0.125f / len, 1e-5f);
    }
    float middle[3];
    terrain_vertex_normal(t, 5, 7, middle);
    // at column 0 the missing neighbours repeat the border heights, so the normal leans less
    terrain_vertex_normal(t, 0, 7, n);
    EXPECT_LT(n[0], 0.0f);
    EXPECT_GT(n[0], middle[0]);
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
    // far outside the grid the answer is the one just outside
    float outside[3];
    terrain_vertex_normal(t, -1, 7, outside);
    terrain_vertex_normal(t, -2147483647 - 1, 7, n);
    for (int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(n[k], outside[k]);
    terrain_vertex_normal(t, t->size, 2147483647, outside);
    terrain_vertex_normal(t, 2147483647, 2147483647, n);
    for (int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(n[k], outside[k]);
    synthetic_free(t);
}

// Heights of one kind for the comparison of the two vertex-normal routines.
enum HeightKind { HILLS, NOISE, CLIFFS, FLAT, TINY, HUGE_HEIGHTS, KIND_COUNT };

void fill_heights(Terrain *t, HeightKind kind, std::mt19937 *rng)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int z = 0; z < t->size; z++) {
        for (int x = 0; x < t->size; x++) {
            float h = 0.0f;
            switch (kind) {
            case HILLS:
                h = 6.0f * sinf(x * 0.05f) * cosf(z * 0.037f) + 0.3f * sinf(x * 0.9f + z);
                break;
            case NOISE:
                h = 50.0f * unit(*rng);
                break;
            case CLIFFS: // steps of very different sizes, exact repeats between them
                h = ((x / 5 + z / 3) & 1) ? 1000.0f * unit(*rng) : 0.125f;
                break;
            case FLAT:
                h = 3.0f;
                break;
            case TINY: // below the normal range of floats
                h = 1e-40f * unit(*rng);
                break;
            case HUGE_HEIGHTS: // squares and sums overflow to infinity
                h = 3e38f * unit(*rng);
                break;
            default:
                break;
            }
            synthetic_height(t, x, z) = h;
        }
    }
}

// Bit for bit equal; two results that are not numbers count as equal whatever their payload.
bool same_bits(float a, float b)
{
    if (a != a && b != b)
        return true;
    uint32_t ua, ub;
    memcpy(&ua, &a, 4);
    memcpy(&ub, &b, 4);
    return ua == ub;
}

// The run routine must give exactly the single-point answers: the re-lighting uses one and the
// physics and tools the other, and the ground's light must not depend on which was used.
TEST(TerrainVertexNormals, RunsMatchTheSinglePointRoutineBitForBit)
{
    std::mt19937 rng(20261219);
    const float spacings[] = {1.0f, 2.0f, 0.3f, 7.5f};
    const int ROOM = 200;
    float(*runs)[3] = new float[ROOM][3];
    int(*points)[2] = new int[ROOM][2];
    long compared = 0;
    for (int kind = 0; kind < KIND_COUNT; kind++) {
        for (float s : spacings) {
            Terrain *t = synthetic_terrain(6, s);
            int n = t->size;
            fill_heights(t, (HeightKind)kind, &rng);
            std::uniform_int_distribution<int> px(-5, n + 4), pz(-3, n + 2), len(0, ROOM);
            struct Run {
                int x, z, count;
            };
            std::vector<Run> cases = {{0, 0, n},
                                      {-2147483647 - 1, 5, 7},
                                      {2147483647 - 6, n - 1, 7},
                                      {n - 3, 2147483647, 9},
                                      {-3, -2147483647 - 1, 9}};
            for (int i = 0; i < 300; i++)
                cases.push_back({px(rng), pz(rng), len(rng)});
            for (const Run &r : cases) {
                memset(runs, 0x55, sizeof(float) * 3 * ROOM);
                for (int i = 0; i < r.count; i++) {
                    points[i][0] = r.x + i;
                    points[i][1] = r.z;
                }
                terrain_vertex_normals(t, points, r.count, runs);
                for (int i = 0; i < r.count; i++) {
                    float one[3];
                    terrain_vertex_normal(t, r.x + i, r.z, one);
                    for (int c = 0; c < 3; c++) {
                        ASSERT_TRUE(same_bits(runs[i][c], one[c]))
                            << "kind " << kind << " spacing " << s << " point " << r.x + i << ","
                            << r.z << " axis " << c << ": " << runs[i][c] << " vs " << one[c];
                    }
                    compared++;
                }
                // nothing written past the run
                if (r.count < ROOM) {
                    uint32_t guard;
                    memcpy(&guard, &runs[r.count][0], 4);
                    EXPECT_EQ(guard, 0x55555555u);
                }
            }
            synthetic_free(t);
        }
    }
    EXPECT_GT(compared, 100000);
    delete[] runs;
    delete[] points;
}

TEST(TerrainTile, PointsOutsideUseTheBorderTiles)
{
    Terrain *t = synthetic_terrain(6, S); // 64 x 64 tiles of 4 ft
    struct {
        float x, z;
        int index;
    } cases[] = {
        {0, 0, 0},
        {3.9f, 0, 0},
        {4.0f, 0, 1},
        {-5, 9, 2 * 64},
        {1e9f, nanf(""), 63},
        {255.9f, 255.9f, 63 + 63 * 64},
        {-INFINITY, INFINITY, 63 * 64},
    };
    for (const auto &c : cases)
        EXPECT_EQ(terrain_tile_index_at(t, c.x, c.z), c.index) << c.x << "," << c.z;
    synthetic_free(t);
}

} // namespace

namespace {

TEST(TerrainQueries, AnEmptyRecordAnswersFlatGround)
{
    static Terrain empty;
    float n[3] = {5, 5, 5};
    EXPECT_EQ(terrain_height_at(&empty, 3, 4), 0.0f);
    terrain_get_triangle_normal(&empty, 3, 4, n);
    EXPECT_EQ(n[1], 1.0f);
    terrain_vertex_normal(&empty, 3, 4, n);
    EXPECT_EQ(n[1], 1.0f);
    float run[2][3] = {{5, 5, 5}, {5, 5, 5}};
    const int at[2][2] = {{3, 4}, {-7, 9}};
    terrain_vertex_normals(&empty, at, 2, run);
    EXPECT_EQ(run[1][0], 0.0f);
    EXPECT_EQ(run[1][1], 1.0f);
    EXPECT_EQ(run[1][2], 0.0f);
    EXPECT_EQ(terrain_tiles_per_side(&empty), 0);
}

} // namespace
