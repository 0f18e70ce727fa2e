// Tests of the ground texture upkeep under the test display: slot and stamp order after a load,
// camera moves and full refreshes, in memory and framebuffer-object modes; shading blocks;
// placeholders; the smallest terrain.
#include <gtest/gtest.h>

#include <string.h>

#include <utility>
#include <vector>

#include "engine/core/cpu.h"
#include "terrain/compose.h"
#include "terrain/deform.h"
#include "terrain/ground_tex.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/upkeep.h"
#include "tests/support/gl_context.h"
#include "tests/support/synthetic_terrain.h"

namespace {

const int R = 16;                         // texel side of every composed texture in these tests
const uint8_t GROUND[3] = {200, 100, 50}; // the one material

std::vector<uint8_t> read_level0(int texture, int width, int height = 0)
{
    if (!height)
        height = width;
    std::vector<uint8_t> out((size_t)width * height * 3);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// A loaded ground: one material everywhere, light at 128 (unchanged colour), the textures a
// load makes, the camera over the terrain.
class GroundTex : public GlTest {
  protected:
    Terrain *t = nullptr;
    std::vector<uint8_t> material;
    GLuint material_texture = 0;
    std::vector<GLuint> extra;

    int cpu_mmx = 0;

    void load(int levels, int mode)
    {
        // the expected texels are those of the plain spans, whatever an earlier test chose
        cpu_mmx = g_cpu_mmx;
        g_cpu_mmx = 0;
        t = synthetic_terrain(levels, 1.0f);
        t->render_mode = mode;
        t->tile_texels = R;
        t->tile_count = 1;
        memset(t->shading, 128, (size_t)t->size * t->size * 3);
        material.clear();
        for (int i = 0; i < 4 * 4 + 2 * 2 + 1; i++) { // 4 x 4 with its smaller levels
            material.insert(material.end(), {GROUND[0], GROUND[1], GROUND[2], 255});
        }
        t->tile_pixels[0] = material.data();
        t->tile_width[0] = t->tile_height[0] = 4;
        if (mode == 3) {
            ASSERT_TRUE(g_gl_has_fbo);
            GLuint fbo = 0;
            p_glGenFramebuffersEXT(1, &fbo);
            t->framebuffer = fbo;
            glGenTextures(1, &material_texture);
            glBindTexture(GL_TEXTURE_2D, material_texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         material.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glBindTexture(GL_TEXTURE_2D, 0);
            t->tile_texture[0] = (int)material_texture;
        }
        terrain_make_ground_textures(t);
        place_camera(0.45f * t->world_size + 0.5f, 0.55f * t->world_size + 0.5f);
    }
    void TearDown() override
    {
        if (!t)
            return;
        terrain_free_ground_textures(t);
        if (t->framebuffer)
            p_glDeleteFramebuffersEXT(1, &t->framebuffer);
        if (material_texture)
            glDeleteTextures(1, &material_texture);
        if (!extra.empty())
            glDeleteTextures((GLsizei)extra.size(), extra.data());
        material_texture = 0;
        extra.clear();
        synthetic_free(t);
        t = nullptr;
        g_ground_texture_detail = 0;
        g_ground_mipmaps = 1;
        g_cpu_mmx = cpu_mmx;
    }
    void place_camera(float x, float z)
    {
        t->camera_pos[0] = x;
        t->camera_pos[1] = 10.0f;
        t->camera_pos[2] = z;
    }
    int waiting() const
    {
        int count = 0;
        for (int s = 0; s < TERRAIN_RING_LEVELS; s++) {
            for (int k = 0; k < TERRAIN_RING_SLOTS; k++)
                count += t->ring_slots[s][k] == 0;
        }
        return count;
    }
    // Updates until no ring slot waits; the number of updates that composed something.
    int compose_all()
    {
        int composed = 0;
        for (int i = 0; i < 200 && waiting() > 0; i++) {
            terrain_update_textures(t);
            composed += t->decals_drawn > 0;
        }
        return composed;
    }
    // A texture name with no image: nothing can be drawn into it.
    int empty_texture()
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glBindTexture(GL_TEXTURE_2D, 0);
        extra.push_back(name);
        return (int)name;
    }
    void expect_ground(int texture, int tolerance)
    {
        std::vector<uint8_t> texels = read_level0(texture, R);
        for (size_t i = 0; i < texels.size(); i++) {
            ASSERT_NEAR(texels[i], GROUND[i % 3], tolerance) << "texel " << i / 3;
        }
    }
};

class GroundTexModes : public GroundTex, public ::testing::WithParamInterface<int> {};

// After a load every tile is composed by the first update; the ring slots follow one per update,
// coarsest level first and in scan order, and each replaces its chequered placeholder.
TEST_P(GroundTexModes, LoadComposesTilesThenOneSlotPerUpdate)
{
    load(7, GetParam());
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(t->tile_stamps[i], -1);
    std::vector<std::pair<int, int>> order;
    for (int s = 5; s >= 0; s--) {
        for (int k = 0; k < 16; k++)
            order.push_back({s, k});
    }
    for (size_t step = 0; step < order.size(); step++) {
        terrain_update_textures(t);
        int s = order[step].first, k = order[step].second;
        ASSERT_EQ(t->ring_slots[s][k], 1) << "update " << step;
        ASSERT_EQ(waiting(), 95 - (int)step) << "update " << step;
        // exactly one composition of the slot's 2^s x 2^s entries counted since the reset
        ASSERT_EQ(t->decals_drawn, 1 << (2 * s)) << "update " << step;
        if (step == 0) {
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(t->tile_stamps[i], 0);
        }
    }
    terrain_update_textures(t);
    EXPECT_EQ(t->decals_drawn, 0); // nothing left to compose
    int tolerance = GetParam() == 1 ? 0 : 2;
    expect_ground(t->ring_colour[0][5], tolerance);
    expect_ground(t->ring_colour[4][15], tolerance);
    expect_ground(t->tile_colour_textures[3], tolerance);
}

// A camera move of one cell shifts the windows that it crosses by one square: their textures turn
// with their areas, and only the column that entered waits to be composed again.
TEST_P(GroundTexModes, CameraMoveLeavesOnlyTheEnteringColumnWaiting)
{
    load(7, GetParam());
    place_camera(100.5f, 140.5f);
    compose_all();
    int before[6][16];
    memcpy(before, t->ring_colour, sizeof before);
    int old_cell = t->camera_cell_x;
    place_camera(101.5f, 140.5f);
    terrain_update_textures(t);
    ASSERT_EQ(t->camera_cell_x, old_cell + 1);
    int moved = 0, first_moved = -1;
    for (int s = 5; s >= 0; s--) {
        int dx =
            terrain_window_origin(t, s, t->camera_cell_x) - terrain_window_origin(t, s, old_cell);
        ASSERT_TRUE(dx == 0 || dx == 1);
        if (dx && first_moved < 0)
            first_moved = s;
        moved += dx;
        for (int i = 0; i < 4; i++) {
            for (int k = 0; k < 4; k++) {
                int slot = 4 * i + k;
                EXPECT_EQ(t->ring_colour[s][slot], before[s][4 * i + ((k + dx) & 3)])
                    << s << " " << slot;
                bool entering = dx && k == 3;
                // the coarsest entering slot was composed by this update already
                bool composed_now = entering && s == first_moved && i == 0;
                EXPECT_EQ(t->ring_slots[s][slot], entering && !composed_now ? 0 : 1)
                    << s << " " << slot;
            }
        }
    }
    EXPECT_GE(moved, 1);
    EXPECT_EQ(waiting(), 4 * moved - 1);
    EXPECT_EQ(compose_all(), 4 * moved - 1);
}

// Stale textures are composed oldest first, one per update; equal stamps go to ring slots
// (levels ascending, then scan order) before tiles (scan order).
TEST_P(GroundTexModes, OldestStaleFirstRingSlotsBeforeTiles)
{
    load(7, GetParam());
    compose_all();
    t->tile_stamps[1] = 5;
    t->tile_stamps[0] = 5;
    t->ring_stamps[3][6] = 5;
    t->ring_stamps[1][2] = 5;
    t->ring_stamps[4][0] = 7;
    t->ring_stamps[2][9] = 3;
    int *expected[] = {&t->ring_stamps[2][9], &t->ring_stamps[1][2], &t->ring_stamps[3][6],
                       &t->tile_stamps[0],    &t->tile_stamps[1],    &t->ring_stamps[4][0]};
    for (size_t step = 0; step < 6; step++) {
        terrain_update_textures(t);
        for (size_t j = 0; j < 6; j++)
            ASSERT_EQ(*expected[j] == 0, j <= step) << "update " << step << " entry " << j;
    }
    terrain_update_textures(t);
    EXPECT_EQ(t->decals_drawn, 0);
}

// The complete upkeep sends every window back: all 96 slots wait and are composed again one per
// update, coarsest first.
TEST_P(GroundTexModes, UpdateAllSendsEverySlotBackToWaiting)
{
    load(7, GetParam());
    compose_all();
    terrain_update_all(t);
    terrain_update_textures(t);
    EXPECT_EQ(waiting(), 95);
    EXPECT_EQ(t->ring_slots[5][0], 1);
    EXPECT_EQ(compose_all(), 95);
}

// On the smallest terrain the coarsest window is twice as wide as the terrain: the slots beyond
// it count as composed without being composed, and no camera, however far, makes the upkeep read
// outside the tile map or the shading.
TEST_P(GroundTexModes, SmallestTerrainStaysInsideItsMaps)
{
    load(6, GetParam());
    EXPECT_EQ(compose_all(), 96 - 12);
    const float path[][2] = {{-500, -500}, {1e9f, 20}, {127.9f, 127.9f},
                             {64, -3},     {0, 0},     {300, 300}};
    for (const auto &p : path) {
        place_camera(p[0], p[1]);
        terrain_update_textures(t);
        for (int s = 0; s < TERRAIN_RING_LEVELS; s++) {
            for (int k = 0; k < 16; k++)
                t->ring_stamps[s][k] = 9; // everything stale at once
        }
        compose_all();
        for (int i = 0; i < 100; i++)
            terrain_update_textures(t);
        EXPECT_EQ(t->decals_drawn, 0) << p[0] << "," << p[1];
        for (int k : {2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
            EXPECT_EQ(t->ring_stamps[5][k], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFramebufferObject, GroundTexModes, ::testing::Values(1, 3));

// With a texture detail of 6 or more no ring slot is composed or staled; the tiles stay up to date.
TEST_F(GroundTex, DetailSixKeepsOnlyTheTiles)
{
    load(7, 1);
    g_ground_texture_detail = 6;
    for (int i = 0; i < 5; i++)
        terrain_update_textures(t);
    EXPECT_EQ(waiting(), 96);
    EXPECT_EQ(t->decals_drawn, 0);
    terrain_mark_rect_dirty(t, 200, 200, 240, 240); // tile (1, 1) only
    for (int s = 0; s < 6; s++) {
        for (int k = 0; k < 16; k++)
            ASSERT_EQ(t->ring_stamps[s][k], 0);
    }
    EXPECT_EQ(t->tile_stamps[3], t->draw_count);
    terrain_update_textures(t);
    EXPECT_EQ(t->tile_stamps[3], 0);
    EXPECT_EQ(t->decals_drawn, 64 * 64);
    EXPECT_EQ(waiting(), 96);
}

// A composition that fails (here an incomplete framebuffer object) leaves the entry waiting or
// stale, so it is tried again instead of counting as up to date.
TEST_F(GroundTex, FailedCompositionStaysWaiting)
{
    load(7, 3);
    int good_slot = t->ring_colour[5][0], good_tile = t->tile_colour_textures[2];
    t->ring_colour[5][0] = empty_texture();
    t->tile_colour_textures[2] = empty_texture();
    terrain_update_textures(t);
    EXPECT_EQ(t->ring_slots[5][0], 0);
    EXPECT_GT(t->tile_stamps[2],
              0); // stale, so it waits its turn instead of being redone every time
    EXPECT_EQ(t->tile_stamps[1], 0);
    terrain_update_textures(t);
    EXPECT_EQ(waiting(), 96);
    // the textures work again: the slot is composed next, the tile once it is the oldest
    t->ring_colour[5][0] = good_slot;
    t->tile_colour_textures[2] = good_tile;
    terrain_update_textures(t);
    EXPECT_EQ(t->ring_slots[5][0], 1);
    EXPECT_EQ(waiting(), 95);
    compose_all();
    EXPECT_GT(t->tile_stamps[2], 0);
    terrain_update_textures(t);
    EXPECT_EQ(t->tile_stamps[2], 0);
    expect_ground(good_tile, 2);
}

// An entry whose texture could not be made at load is passed over: the others are still composed
// around it, waiting ones and stale ones alike.
TEST_F(GroundTex, EntryWithoutTextureHoldsUpNothing)
{
    load(7, 3);
    int slot_name = t->ring_colour[5][0], tile_name = t->tile_colour_textures[2];
    t->ring_colour[5][0] = 0;
    t->tile_colour_textures[2] = 0;
    compose_all();
    EXPECT_EQ(waiting(), 1);
    EXPECT_EQ(t->ring_slots[5][0], 0);
    EXPECT_EQ(t->tile_stamps[2], -1);
    EXPECT_EQ(t->tile_stamps[1], 0);
    // everything goes stale at once; the texture-less slot is among the oldest but not taken
    t->draw_count = 50;
    terrain_mark_textures_stale(t, 0, 0, 2 << t->levels, 2 << t->levels);
    ASSERT_EQ(t->ring_stamps[5][0], 50);
    ASSERT_EQ(t->tile_stamps[1], 50);
    for (int i = 0; i < 120; i++)
        terrain_update_textures(t);
    for (int tile : {0, 1, 3})
        EXPECT_EQ(t->tile_stamps[tile], 0) << tile;
    EXPECT_EQ(t->ring_stamps[4][0], 0);
    t->ring_colour[5][0] = slot_name;
    t->tile_colour_textures[2] = tile_name;
}

// A shading block is rebuilt from the current light, one per call in round-robin order, and the
// textures over it go stale; mode 1 has no blocks.
TEST_F(GroundTex, ShadingBlocksRefreshRoundRobin)
{
    load(8, 3);
    compose_all();
    for (int i = 0; i < 10; i++)
        terrain_update_textures(t);
    ASSERT_EQ(t->blocks_per_side, 2);
    EXPECT_FLOAT_EQ(t->shading_block_texel_scale, 1.0f / 256);
    for (int z = 0; z < t->size; z++) {
        for (int x = 0; x < t->size; x++)
            t->shading[((size_t)z * t->size + x) * 3 + 1] = (uint8_t)(x ^ z);
    }
    t->shading_block_dirty[0] = 0x6; // blocks 1 (bx 1, bz 0) and 2 (bx 0, bz 1)
    t->draw_count = 40;
    terrain_update_shading_blocks(t, 1);
    EXPECT_EQ(t->shading_block_dirty[0], 0x4);
    EXPECT_EQ(t->next_shading_block, 2);
    // block 1 covers cells 384 .. 768 along x and 0 .. 384 along z: tile column 3, rows 0 .. 3
    for (int tz = 0; tz < 4; tz++) {
        for (int tx = 0; tx < 4; tx++)
            EXPECT_EQ(t->tile_stamps[tz * 4 + tx], tx == 3 ? 40 : 0) << tx << "," << tz;
    }
    // 256 texels wide (the last column of blocks), 512 high
    std::vector<uint8_t> texels = read_level0(t->shading_block_textures[1], 256, 512);
    for (int v = 0; v < 512; v += 17) {
        for (int u = 0; u < 256; u += 13) {
            int gx = 384 - 64 + u > 512 ? 512 : 384 - 64 + u;
            int gz = v - 64 < 0 ? 0 : (v - 64 > 512 ? 512 : v - 64);
            ASSERT_EQ(texels[((size_t)v * 256 + u) * 3 + 1], (uint8_t)(gx ^ gz)) << u << "," << v;
        }
    }
    // every position is tried once at most: 2, then 3, 0 and 1, which are clean
    terrain_update_shading_blocks(t, 5);
    EXPECT_EQ(t->shading_block_dirty[0], 0);
    EXPECT_EQ(t->next_shading_block, 2);

    TearDown();
    load(7, 1);
    EXPECT_EQ(t->shading_block_textures, nullptr);
    t->shading_block_dirty[0] = 1;
    terrain_update_shading_blocks(t, 1);
    EXPECT_EQ(t->shading_block_dirty[0], 1);
}

// The block images: sides the smallest powers of two holding the block and 64 grid points of
// border, at most 512, edge values repeated outside the terrain.
TEST(GroundTexBlocks, BlockSizesAndBorders)
{
    const struct {
        int levels, bx, width;
    } cases[] = {{6, 0, 256}, {7, 0, 512}, {8, 0, 512}, {8, 1, 256}, {9, 1, 512}, {9, 2, 512}};
    for (const auto &c : cases) {
        Terrain *t = synthetic_terrain(c.levels, 1.0f);
        for (int z = 0; z < t->size; z++) {
            for (int x = 0; x < t->size; x++)
                t->shading[((size_t)z * t->size + x) * 3] = (uint8_t)(x + 3 * z);
        }
        int w = 0, h = 0;
        ASSERT_EQ(terrain_fill_shading_block(t, c.bx, 0, &w, &h), 1);
        EXPECT_EQ(w, c.width) << c.levels << " " << c.bx;
        EXPECT_EQ(h, c.levels == 6 ? 256 : 512);
        int last = t->size - 1;
        for (int v : {0, 63, 64, h - 1}) {
            for (int u : {0, 63, 64, w - 1}) {
                int gx = 384 * c.bx - 64 + u, gz = v - 64;
                gx = gx < 0 ? 0 : (gx > last ? last : gx);
                gz = gz < 0 ? 0 : (gz > last ? last : gz);
                EXPECT_EQ(t->staging[((size_t)v * w + u) * 3], (uint8_t)(gx + 3 * gz))
                    << u << "," << v;
            }
        }
        EXPECT_EQ(terrain_fill_shading_block(t, t->blocks_per_side, 0, &w, &h), 0);
        synthetic_free(t);
    }
}

// Placeholders: a chequer of `period` texels scaled to the brightness, filtered nearest unless the
// mode mipmaps the ground.
TEST_F(GroundTex, CheckerPlaceholder)
{
    t = synthetic_terrain(6, 1.0f);
    t->tile_texels = R;
    const struct {
        int mode, mipmaps, filter;
    } cases[] = {{1, 1, GL_LINEAR_MIPMAP_NEAREST},
                 {1, 0, GL_NEAREST},
                 {2, 1, GL_LINEAR_MIPMAP_NEAREST},
                 {3, 1, GL_LINEAR_MIPMAP_NEAREST},
                 {3, 0, GL_NEAREST}};
    for (const auto &c : cases) {
        t->render_mode = c.mode;
        g_ground_mipmaps = c.mipmaps;
        int name = terrain_make_checker_texture(t, 2, 170);
        ASSERT_NE(name, 0);
        extra.push_back((GLuint)name);
        std::vector<uint8_t> texels = read_level0(name, R);
        for (int r = 0; r < R; r++) {
            for (int col = 0; col < R; col++) {
                uint8_t expect = ((col / 2) ^ (r / 2)) & 1 ? 170 : 0;
                ASSERT_EQ(texels[((size_t)r * R + col) * 3 + 2], expect) << col << "," << r;
            }
        }
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, (GLuint)name);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(filter, c.filter) << c.mode << " " << c.mipmaps;
    }
    // the load's ring placeholders darken with distance: level 5 at period 2, brightness 42
    t->render_mode = 1;
    terrain_make_ground_textures(t);
    std::vector<uint8_t> far = read_level0(t->ring_colour[5][3], R);
    EXPECT_EQ(far[(2 * R + 0) * 3], 42);
    EXPECT_EQ(far[(2 * R + 2) * 3], 0);
    EXPECT_EQ(read_level0(t->tile_colour_textures[0], R), std::vector<uint8_t>(R * R * 3, 0));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
