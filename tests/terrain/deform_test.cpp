// Tests of the height brush, the re-lighting of edited rectangles and the stale marking.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/gfx/view.h"
#include "terrain/deform.h"
#include "terrain/ground_tex.h"
#include "tests/support/synthetic_terrain.h"

namespace {

// Sun straight above, white, half ambient: flat unshadowed ground gets 0.75 of full light.
void set_noon_lighting()
{
    g_lighting.sun_vector[0] = 0.0f;
    g_lighting.sun_vector[1] = 1.0f;
    g_lighting.sun_vector[2] = 0.0f;
    for (int c = 0; c < 3; c++) {
        g_lighting.sun_color[c] = 1.0f;
        g_lighting.ambient[c] = 0.5f;
    }
}

struct Snapshot {
    std::vector<float> heights;
    int change_count, dirty;
    float min_height, max_height;
};

Snapshot snap(const Terrain *t)
{
    return {std::vector<float>(t->heights, t->heights + (size_t)t->size * t->size), t->change_count,
            t->dirty, t->min_height, t->max_height};
}

int changed_points(const Terrain *t, const Snapshot &before, int *x0, int *z0, int *x1, int *z1)
{
    int count = 0;
    *x0 = *z0 = 1 << 30;
    *x1 = *z1 = -1;
    for (int z = 0; z < t->size; z++) {
        for (int x = 0; x < t->size; x++) {
            if (t->heights[x + t->size * z] == before.heights[x + t->size * z])
                continue;
            count++;
            *x0 = x < *x0 ? x : *x0;
            *z0 = z < *z0 ? z : *z0;
            *x1 = x > *x1 ? x : *x1;
            *z1 = z > *z1 ? z : *z1;
        }
    }
    return count;
}

TEST(TerrainDeform, RadiusFourTouchesAnEightByEightSquare)
{
    set_noon_lighting();
    Terrain *t = synthetic_terrain(6, 1.0f);
    Snapshot before = snap(t);
    terrain_deform(t, 20.3f, 30.6f, 4.0f, 1.0f);
    int x0, z0, x1, z1;
    int changed = changed_points(t, before, &x0, &z0, &x1, &z1);
    // the points within 4 ft of the centre, all inside the square 17..24 x 27..34
    EXPECT_GT(changed, 40);
    EXPECT_GE(x0, 17);
    EXPECT_LE(x1, 24);
    EXPECT_GE(z0, 27);
    EXPECT_LE(z1, 34);
    float nearest = synthetic_height(t, 20, 31);
    EXPECT_GT(nearest, 0.9f);
    EXPECT_LE(nearest, 1.0f);
    for (int z = 0; z < t->size; z++) {
        for (int x = 0; x < t->size; x++) {
            float d = hypotf(x - 20.3f, z - 30.6f);
            if (d >= 4.0f)
                EXPECT_EQ(synthetic_height(t, x, z), 0.0f) << x << "," << z;
            else
                EXPECT_GT(synthetic_height(t, x, z), 0.0f) << x << "," << z;
        }
    }
    EXPECT_EQ(t->change_count, before.change_count + 1);
    EXPECT_EQ(t->dirty, 1);
    EXPECT_FLOAT_EQ(t->max_height, nearest);
    // re-lit: the bump's flank is darker than flat ground, the flat corner of the widened
    // square is 191 and the point beyond it was not touched
    uint8_t flank = t->shading[(17 + t->size * 31) * 3];
    EXPECT_GT(flank, 63);
    EXPECT_LT(flank, 191);
    EXPECT_EQ(t->shading[(16 + t->size * 26) * 3], 191);
    EXPECT_EQ(t->shading[(15 + t->size * 26) * 3], 0);
    synthetic_free(t);
}

struct BrushCase {
    const char *what;
    float x, z, radius, amount;
    int locked;
    bool heights_change;
    bool counts;
};

TEST(TerrainDeform, RefusedLockedAndOutsideBrushes)
{
    set_noon_lighting();
    const float NAN_F = nanf("");
    const BrushCase cases[] = {
        {"amount 0 does nothing", 50, 50, 4, 0, 0, false, false},
        {"locked: heights stay, the change still counts", 50, 50, 4, 1, 1, false, true},
        {"wholly outside: nothing changes but it counts", -100, 50, 4, 1, 0, false, true},
        {"partly outside the grid", 1, 1, 4, 1, 0, true, true},
        {"radius 0 refused", 50, 50, 0, 1, 0, false, false},
        {"negative radius refused", 50, 50, -3, 1, 0, false, false},
        {"NaN radius refused", 50, 50, NAN_F, 1, 0, false, false},
        {"infinite radius refused", 50, 50, INFINITY, 1, 0, false, false},
        {"NaN amount refused", 50, 50, 4, NAN_F, 0, false, false},
        {"NaN position refused", NAN_F, 50, 4, 1, 0, false, false},
        {"far away huge radius reaches the grid", -1e7f, 64, 2e7f, 1, 0, true, true},
        {"far away position counts but touches nothing", 3e30f, -3e30f, 4, 1, 0, false, true},
    };
    for (const BrushCase &c : cases) {
        Terrain *t = synthetic_terrain(6, 1.0f);
        t->locked = c.locked;
        Snapshot before = snap(t);
        terrain_deform(t, c.x, c.z, c.radius, c.amount);
        int x0, z0, x1, z1;
        int changed = changed_points(t, before, &x0, &z0, &x1, &z1);
        EXPECT_EQ(changed > 0, c.heights_change) << c.what;
        EXPECT_EQ(t->dirty, c.heights_change ? 1 : 0) << c.what;
        EXPECT_EQ(t->change_count, before.change_count + (c.counts ? 1 : 0)) << c.what;
        if (!c.heights_change) {
            EXPECT_EQ(t->max_height, before.max_height) << c.what;
            EXPECT_EQ(t->min_height, before.min_height) << c.what;
        }
        synthetic_free(t);
    }
}

TEST(TerrainDeform, DiggingWidensTheHeightRangeAtOnce)
{
    set_noon_lighting();
    Terrain *t = synthetic_terrain(6, 1.0f);
    terrain_deform(t, 10, 10, 3, -0.5f);
    EXPECT_LT(t->min_height, -0.4f);
    EXPECT_FLOAT_EQ(t->min_height, synthetic_height(t, 10, 10));
    EXPECT_EQ(t->max_height, 0.0f);
    synthetic_free(t);
}

TEST(TerrainUpdateRect, FlatGroundInFullSunGives191AndShadowDarkens)
{
    set_noon_lighting();
    Terrain *t = synthetic_terrain(6, 1.0f);
    t->normal_maps = 1;
    t->shadow[5 + t->size * 5] = 255;
    terrain_update_rect(t, 3, 3, 6, 6);
    const uint8_t *lit = &t->shading[(4 + t->size * 4) * 3];
    EXPECT_EQ(lit[0], 191);
    EXPECT_EQ(lit[1], 191);
    EXPECT_EQ(lit[2], 191);
    // fully shadowed: only the ambient half of 0.5 remains, 0.25 of 255
    EXPECT_EQ(t->shading[(5 + t->size * 5) * 3], 63);
    // outside the rectangle nothing was computed
    EXPECT_EQ(t->shading[(7 + t->size * 4) * 3], 0);
    const uint8_t *nm = &t->normal_map[(4 + t->size * 4) * 3];
    EXPECT_EQ(nm[0], 128);
    EXPECT_EQ(nm[1], 255);
    EXPECT_EQ(nm[2], 128);
    EXPECT_EQ(t->normal_map[(5 + t->size * 5) * 3 + 1], 0);
    // bright light saturates instead of wrapping
    for (int c = 0; c < 3; c++)
        g_lighting.sun_color[c] = 4.0f;
    terrain_update_rect(t, 4, 4, 4, 4);
    EXPECT_EQ(lit[0], 255);
    set_noon_lighting();
    synthetic_free(t);
}

TEST(TerrainUpdateRect, WidenedEditorRectanglesAreClippedToTheGrid)
{
    set_noon_lighting();
    Terrain *t = synthetic_terrain(6, 1.0f);
    t->render_mode = 1;
    int n = t->size;
    // an editor raises the two corner points and hands in its rectangle widened by one point
    synthetic_height(t, 0, 0) = 3.0f;
    synthetic_height(t, n - 1, n - 1) = 3.0f;
    terrain_update_rect(t, -1, -1, 1, 1);
    terrain_update_rect(t, n - 2, n - 2, n, n);
    t->change_count++;
    float nv[3];
    terrain_vertex_normal(t, 1, 0, nv);
    EXPECT_GT(nv[0], 0.0f); // the neighbour of a raised corner leans away from it
    for (int i : {1, n, (n - 2) + n * (n - 1)}) {
        EXPECT_GT(t->shading[i * 3], 63) << i;
        EXPECT_LT(t->shading[i * 3], 191) << i;
    }
    EXPECT_EQ(t->shading[2 * 3], 0); // not in either rectangle
    EXPECT_NE(t->tile_stamps[0], 0);
    EXPECT_EQ(t->change_count, 2);
    // rectangles entirely outside are clipped onto the border and never index outside
    terrain_update_rect(t, -50, -50, -10, -10);
    terrain_update_rect(t, n + 10, 0, n + 90, 0);
    terrain_update_rect(t, -2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647);
    synthetic_free(t);
}

// The re-lighting as it was first written, one vertex normal at a time: the reference the faster
// re-lighting must match byte for byte.
uint8_t reference_light_byte(float sun, float lit, float ambient)
{
    float c = (sun * lit + ambient) * 0.5f * 255.0f;
    if (!(c > 0.0f))
        return 0;
    if (c >= 255.0f)
        return 255;
    return (uint8_t)(int)c;
}

uint8_t reference_normal_byte(float v)
{
    float c = v * 127.0f;
    if (!(c > -127.0f))
        c = -127.0f;
    if (c > 127.0f)
        c = 127.0f;
    return (uint8_t)((int)c + 128);
}

void reference_update_rect(Terrain *t, int x0, int z0, int x1, int z1)
{
    int n = t->size;
    x0 = std::min(std::max(x0, 0), n - 1);
    x1 = std::min(std::max(x1, 0), n - 1);
    z0 = std::min(std::max(z0, 0), n - 1);
    z1 = std::min(std::max(z1, 0), n - 1);
    const float *sun = g_lighting.sun_vector;
    for (int gz = z0; gz <= z1; gz++) {
        for (int gx = x0; gx <= x1; gx++) {
            int i = gx + n * gz;
            float nv[3];
            terrain_vertex_normal(t, gx, gz, nv);
            float shadow = (float)t->shadow[i];
            float l = sun[0] * nv[0] + sun[1] * nv[1] + sun[2] * nv[2];
            if (!(l > 0.0f))
                l = 0.0f;
            if (l > 1.0f)
                l = 1.0f;
            float lit = l * (1.0f - shadow / 255.0f);
            for (int c = 0; c < 3; c++) {
                t->shading[i * 3 + c] =
                    reference_light_byte(g_lighting.sun_color[c], lit, g_lighting.ambient[c]);
            }
            if (t->normal_maps) {
                t->normal_map[i * 3 + 0] = reference_normal_byte(nv[0]);
                t->normal_map[i * 3 + 1] = (uint8_t)(255 - (int)shadow);
                t->normal_map[i * 3 + 2] = reference_normal_byte(nv[2]);
            }
        }
    }
}

TEST(TerrainUpdateRect, RandomRectanglesLightExactlyAsThePointByPointReference)
{
    std::mt19937 rng(4711);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), level(0.0f, 1.0f);
    std::uniform_int_distribution<int> byte(0, 255);
    TrackLighting saved = g_lighting;
    for (int round = 0; round < 12; round++) {
        int levels = 6 + round % 2;
        float spacing = round % 3 == 0 ? 1.0f : 0.25f + 4.0f * level(rng);
        Terrain *fast = synthetic_terrain(levels, spacing);
        Terrain *slow = synthetic_terrain(levels, spacing);
        int n = fast->size;
        fast->normal_maps = slow->normal_maps = round % 4 != 3;
        float roughness = round % 2 ? 40.0f : 0.5f;
        for (int i = 0; i < n * n; i++) {
            int x = i % n, z = i / n;
            float h = 8.0f * sinf(x * 0.07f + round) * cosf(z * 0.05f) + roughness * unit(rng);
            fast->heights[i] = slow->heights[i] = h;
            fast->shadow[i] = slow->shadow[i] = (uint8_t)(byte(rng) < 160 ? 0 : byte(rng));
        }
        float sun[3] = {unit(rng), level(rng), unit(rng)};
        float len = sqrtf(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
        for (int c = 0; c < 3; c++) {
            g_lighting.sun_vector[c] = sun[c] / len;
            g_lighting.sun_color[c] = 2.0f * level(rng);
            g_lighting.ambient[c] = level(rng);
        }
        std::uniform_int_distribution<int> corner(-8, n + 8), side(0, 90);
        for (int r = 0; r < 40; r++) {
            int x0 = corner(rng), z0 = corner(rng);
            int x1 = x0 + side(rng), z1 = z0 + side(rng) / 3;
            if (r == 0) { // the whole grid
                x0 = z0 = -1;
                x1 = z1 = n;
            }
            terrain_update_rect(fast, x0, z0, x1, z1);
            reference_update_rect(slow, x0, z0, x1, z1);
        }
        size_t bytes = (size_t)n * n * 3;
        EXPECT_EQ(memcmp(fast->shading, slow->shading, bytes), 0) << "round " << round;
        EXPECT_EQ(memcmp(fast->normal_map, slow->normal_map, bytes), 0) << "round " << round;
        // the comparison means something only if the light varies
        int darkest = 255, brightest = 0;
        for (size_t i = 0; i < bytes; i += 3) {
            darkest = std::min(darkest, (int)fast->shading[i]);
            brightest = std::max(brightest, (int)fast->shading[i]);
        }
        EXPECT_LT(darkest + 20, brightest) << "round " << round;
        synthetic_free(fast);
        synthetic_free(slow);
    }
    g_lighting = saved;
}

TEST(TerrainMarkRect, MemoryModeStalesTilesOnceAndKeepsOlderStamps)
{
    Terrain *t = synthetic_terrain(8, 1.0f); // 4 x 4 tile textures of 128 cells
    t->render_mode = 1;
    t->draw_count = 7;
    t->tile_stamps[1] = 3;                          // stale since draw 3
    t->tile_stamps[4] = -1;                         // never composed
    g_ground_texture_detail = 6;                    // tiles only
    terrain_mark_rect_dirty(t, 100, 100, 300, 140); // tiles x 0..2, z 0..1
    const int expected[16] = {7, 3, 7, 0, -1, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(t->tile_stamps[i], expected[i]) << i;
    // a rectangle reaching outside the terrain marks the border tiles
    terrain_mark_rect_dirty(t, 500, -40, 900, 10);
    EXPECT_EQ(t->tile_stamps[3], 7);
    EXPECT_EQ(t->tile_stamps[7], 0);
    for (int l = 0; l < TERRAIN_RING_LEVELS; l++) {
        for (int s = 0; s < 16; s++)
            EXPECT_EQ(t->ring_stamps[l][s], 0);
    }
    g_ground_texture_detail = 0;
    synthetic_free(t);
}

TEST(TerrainMarkRect, MemoryModeStalesTheRingSlotsOverTheRectangle)
{
    Terrain *t = synthetic_terrain(8, 1.0f);
    t->render_mode = 1;
    t->draw_count = 9;
    t->camera_cell_x = 200;
    t->camera_cell_z = 200;
    g_ground_texture_detail = 0;
    t->ring_stamps[0][2] = 4; // already stale: keeps its stamp
    // Level 0: slots of 2 cells from ((200 - 1) >> 1) - 1 = 98, i.e. x and z from 196; the
    // rectangle 199..200 x 196..197 meets columns 198..200 and 200..202 (shared border) of
    // row 196..198. Level 5: slots of 64 cells from ((200 - 32) >> 6) - 1 = 1, i.e. from 64;
    // the rectangle lies in column 192..256 of row 192..256.
    terrain_mark_rect_dirty(t, 199, 196, 200, 197);
    for (int s = 0; s < 16; s++) {
        EXPECT_EQ(t->ring_stamps[0][s], s == 1 ? 9 : (s == 2 ? 4 : 0)) << s;
        EXPECT_EQ(t->ring_stamps[5][s], s == 10 ? 9 : 0) << s;
    }
    // levels finer than the ground texture detail are left alone
    Terrain *u = synthetic_terrain(8, 1.0f);
    u->render_mode = 1;
    u->camera_cell_x = u->camera_cell_z = 200;
    g_ground_texture_detail = 3;
    terrain_mark_rect_dirty(u, 0, 0, 512, 512);
    for (int s = 0; s < 16; s++) {
        EXPECT_EQ(u->ring_stamps[2][s], 0);
        EXPECT_EQ(u->ring_stamps[3][s], 1);
    }
    g_ground_texture_detail = 0;
    // On a level-6 terrain the level-5 ring is as wide as the terrain and starts at 0, so a
    // change near the origin stales its first slot.
    Terrain *small = synthetic_terrain(6, 1.0f);
    small->render_mode = 1;
    small->camera_cell_x = small->camera_cell_z = 100;
    terrain_mark_rect_dirty(small, 10, 10, 20, 20);
    for (int s = 0; s < 16; s++)
        EXPECT_EQ(small->ring_stamps[5][s], s == 0 ? 1 : 0) << s;
    synthetic_free(small);
    synthetic_free(u);
    synthetic_free(t);
}

TEST(TerrainMarkRect, CopyModeMarksEveryShadingBlockTheChangeCrosses)
{
    set_noon_lighting();
    Terrain *t = synthetic_terrain(9, 1.0f); // 1024 cells: b = (8 + 2) / 3 = 3 blocks per side
    ASSERT_EQ(t->blocks_per_side, 3);
    t->render_mode = 2;
    terrain_deform(t, 384.0f, 100.0f, 3.0f, 0.5f); // across the border of blocks 0 and 1 along x
    EXPECT_EQ(t->shading_block_dirty[0], 0x03);    // bits 0 and 1
    EXPECT_EQ(t->shading_block_dirty[1] & 0x01, 0);
    EXPECT_EQ(t->tile_stamps[0], 0);                    // tiles wait for the block refresh
    terrain_mark_rect_dirty(t, 1000, 1000, 5000, 5000); // clamped to the last block
    EXPECT_EQ(t->shading_block_dirty[1], 0x01);         // bit 8
    // a level-6 terrain has one block and no room for a ring to move
    Terrain *small = synthetic_terrain(6, 1.0f);
    small->render_mode = 2;
    terrain_mark_rect_dirty(small, -5, -5, 500, 500);
    EXPECT_EQ(small->shading_block_dirty[0], 0x01);
    synthetic_free(small);
    synthetic_free(t);
}

} // namespace
