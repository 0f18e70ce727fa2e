// Drawing tests of the ground: no cracks between nodes of different depths from above and from
// tilted views, behind-camera culling, texture levels, fan points at borders and coarser
// neighbours, and the immediate and vertex-array paths giving the same picture.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/shader.h"
#include "terrain/ground_tex.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/terrain_draw.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/support/synthetic_terrain.h"

namespace {

const int VIEW = 256; // side of the picture in pixels
const int LEVELS = 7; // 257 x 257 points
const uint8_t MAGENTA[3] = {255, 0, 255};

// How the picture looks at the ground: from straight above, or tilted by 30 degrees about the
// x or the z axis (a tilt shows the heights, so a crack between fans opens there).
enum View { ABOVE, TILT_X, TILT_Z };

GLuint solid_texture(uint8_t r, uint8_t g, uint8_t b)
{
    const uint8_t texels[4 * 3] = {r, g, b, r, g, b, r, g, b, r, g, b};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

class TerrainDraw : public GlTest {
  protected:
    Terrain *t = nullptr;
    GLuint target = 0, target_texture = 0;
    GLuint tile_texture = 0, ring_texture = 0;
    int tiles[4] = {};

    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(g_gl_has_fbo);
        target = test_draw_target(VIEW, VIEW, &target_texture);
        ASSERT_NE(target, 0u);
        t = synthetic_terrain(LEVELS, 1.0f);
        rough_ground(7);
        t->detail = 0.02f;
        terrain_lod_create(t);
        ASSERT_EQ(terrain_lod_update(t, TERRAIN_LOD_UNLIMITED), 1);
        tile_texture = solid_texture(255, 255, 255);
        ring_texture = solid_texture(255, 255, 255);
        white_ground();
        look_down(0.5f, 0.5f);
    }
    // Every tile and ring slot shows white, every ring slot composed.
    void white_ground()
    {
        for (int &tile : tiles)
            tile = (int)tile_texture;
        t->tile_colour_textures = tiles;
        for (int s = 0; s < TERRAIN_RING_LEVELS; s++) {
            for (int k = 0; k < TERRAIN_RING_SLOTS; k++) {
                t->ring_colour[s][k] = (int)ring_texture;
                t->ring_slots[s][k] = 1;
            }
        }
    }
    void TearDown() override
    {
        g_no_vertex_arrays = 0;
        g_ground_texture_detail = 0;
        if (t) {
            terrain_lod_destroy(t);
            synthetic_free(t);
        }
        GLuint names[2] = {tile_texture, ring_texture};
        glDeleteTextures(2, names);
        test_draw_target_release(&target, &target_texture);
    }
    // Rolling hills with sharp bumps, so the level of detail varies across the picture.
    void rough_ground(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int z = 0; z < t->size; z++) {
            for (int x = 0; x < t->size; x++) {
                synthetic_height(t, x, z) =
                    8.0f * sinf(0.07f * x) * cosf(0.05f * z) + 0.5f * sinf(0.9f * x + z);
            }
        }
        for (int i = 0; i < 40; i++) {
            int x = (int)(unit(rng) * (t->size - 1)), z = (int)(unit(rng) * (t->size - 1));
            synthetic_height(t, x, z) += 12.0f * (unit(rng) - 0.5f);
        }
        t->min_height = t->max_height = t->heights[0];
        for (int i = 0; i < t->size * t->size; i++) {
            t->min_height = fminf(t->min_height, t->heights[i]);
            t->max_height = fmaxf(t->max_height, t->heights[i]);
        }
    }
    // The level-of-detail camera at (fx, fz) times the terrain's side, looking straight down.
    void look_down(float fx, float fz)
    {
        t->camera_pos[0] = fx * t->world_size;
        t->camera_pos[1] = t->max_height + 50.0f;
        t->camera_pos[2] = fz * t->world_size;
        t->camera_dir[0] = 0.0f;
        t->camera_dir[1] = -1.0f;
        t->camera_dir[2] = 0.0f;
    }
    // Tilt of a view: sine and cosine of its angle (none from above).
    static void tilt(View v, float *s, float *c)
    {
        *s = v == ABOVE ? 0.0f : 0.5f;
        *c = v == ABOVE ? 1.0f : 0.8660254f;
    }
    // Draws the ground over a magenta clear and reads the picture back (RGB, row 0 at the bottom).
    // The projection puts the terrain's side (as the tilted view shows it) across the picture.
    std::vector<uint8_t> render(View v)
    {
        float s, c;
        tilt(v, &s, &c);
        const float w = t->world_size;
        glViewport(0, 0, VIEW, VIEW);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (v == TILT_Z)
            glOrtho(t->min_height * s, w * c + t->max_height * s, 0, w, -1000, 1000);
        else if (v == TILT_X)
            glOrtho(0, w, t->min_height * s, w * c + t->max_height * s, -1000, 1000);
        else
            glOrtho(0, w, 0, w, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        // columns: where world x, y and z go on the screen (x right, y up, z depth)
        GLfloat m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        if (v == TILT_X) {
            GLfloat tilted[16] = {1, 0, 0, 0, 0, s, c, 0, 0, c, -s, 0, 0, 0, 0, 1};
            memcpy(m, tilted, sizeof m);
        } else if (v == TILT_Z) {
            GLfloat tilted[16] = {c, 0, -s, 0, s, 0, c, 0, 0, 1, 0, 0, 0, 0, 0, 1};
            memcpy(m, tilted, sizeof m);
        }
        glLoadMatrixf(m);
        terrain_draw(t);
        std::vector<uint8_t> pixels((size_t)VIEW * VIEW * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, VIEW, VIEW, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        return pixels;
    }
    // The span of picture rows (TILT_X) or columns (TILT_Z) that the ground must cover whatever
    // its heights: every line of constant x (or z) runs without a break from the near edge, at
    // most max_height high, to the far edge, at least min_height high. Whole picture from above.
    void covered_span(View v, int *lo, int *hi) const
    {
        float s, c;
        tilt(v, &s, &c);
        if (v == ABOVE) {
            *lo = 0;
            *hi = VIEW;
            return;
        }
        float bottom = t->min_height * s, top = t->world_size * c + t->max_height * s;
        float scale = VIEW / (top - bottom);
        *lo = (int)ceilf((t->max_height * s - bottom) * scale) + 1;
        *hi = (int)floorf((t->world_size * c + t->min_height * s - bottom) * scale) - 1;
    }
    static bool is(const std::vector<uint8_t> &p, int x, int y, const uint8_t *rgb)
    {
        const uint8_t *q = &p[((size_t)y * VIEW + x) * 3];
        return q[0] == rgb[0] && q[1] == rgb[1] && q[2] == rgb[2];
    }
    int active_finest() const
    {
        int count = 0, side = 1 << t->levels;
        for (int z = 0; z < side; z++) {
            for (int x = 0; x < side; x++)
                count += terrain_lod_active(t, t->levels, x, z);
        }
        return count;
    }
    void set_active(int depth, int x, int z)
    {
        int k = terrain_lod_index(depth, x, z);
        t->lod_bits[k >> 3] |= (uint8_t)(1u << (k & 7));
    }
};

// From above and from both tilts, at camera positions in all four quadrants, near the corners
// and edges and outside, by both drawing paths: no magenta pixel where the ground must be.
TEST_F(TerrainDraw, NoCracksBetweenNodesOfDifferentDepths)
{
    const float cameras[][2] = {{0.3f, 0.3f},  {0.7f, 0.3f},   {0.3f, 0.7f},
                                {0.7f, 0.7f},  {0.01f, 0.01f}, {0.99f, 0.5f},
                                {0.5f, 0.99f}, {-0.4f, 0.5f},  {1.6f, 1.3f}};
    for (const auto &cam : cameras) {
        look_down(cam[0], cam[1]);
        for (int arrays : {0, 1}) {
            g_no_vertex_arrays = !arrays;
            for (View v : {ABOVE, TILT_X, TILT_Z}) {
                SCOPED_TRACE(testing::Message() << "camera " << cam[0] << "," << cam[1]
                                                << " arrays " << arrays << " view " << v);
                std::vector<uint8_t> p = render(v);
                // the detail varies: the finest depth is drawn near the camera only
                int finest = active_finest();
                ASSERT_GT(finest, 0);
                ASSERT_LT(finest, (1 << LEVELS) * (1 << LEVELS));
                int lo, hi;
                covered_span(v, &lo, &hi);
                ASSERT_LT(lo + 100, hi);
                int holes = 0;
                for (int y = 0; y < VIEW; y++) {
                    for (int x = 0; x < VIEW; x++) {
                        int along = v == TILT_Z ? x : y;
                        if (along >= lo && along < hi && is(p, x, y, MAGENTA))
                            holes++;
                    }
                }
                EXPECT_EQ(holes, 0);
                EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
            }
        }
    }
}

// Nodes wholly behind the camera's plane are left out; a direction of (0, 0, 0), as the editor
// gives, and a camera looking straight down leave every node in; looking up from above the
// highest ground leaves every node out.
TEST_F(TerrainDraw, NodesBehindTheCameraAreLeftOut)
{
    struct Case {
        float x, z; // camera position as fractions of the side
        float dir[3];
        int axis;  // -1: the same everywhere; 0 or 2: across x or z
        int drawn; // axis -1: 1 all drawn, 0 nothing; else the side drawn, +1 or -1
    };
    const Case cases[] = {
        {0.5f, 0.5f, {0, 0, 0}, -1, 1},   {0.5f, 0.5f, {0, -1, 0}, -1, 1},
        {0.5f, 0.5f, {0, 1, 0}, -1, 0},   {0.52f, 0.5f, {1, 0, 0}, 0, 1},
        {0.48f, 0.5f, {-1, 0, 0}, 0, -1}, {0.5f, 0.52f, {0, 0, 1}, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir[0] << "," << c.dir[1] << "," << c.dir[2]);
        look_down(c.x, c.z);
        memcpy(t->camera_dir, c.dir, sizeof c.dir);
        t->draw_count = 2147483647;
        std::vector<uint8_t> p = render(ABOVE);
        EXPECT_EQ(t->draw_count, 1); // continues at 1, never 0
        const float cam = (c.axis == 2 ? c.z : c.x) * VIEW;
        int wrong = 0, drawn = 0;
        for (int y = 0; y < VIEW; y++) {
            for (int x = 0; x < VIEW; x++) {
                bool magenta = is(p, x, y, MAGENTA);
                drawn += !magenta;
                if (c.axis < 0) {
                    wrong += magenta == (c.drawn == 1);
                    continue;
                }
                // the half behind the camera is one node of depth 1, left out whole; everything
                // ahead of the camera is drawn
                float u = (c.axis == 0 ? x : y) + 0.5f;
                bool behind = c.drawn > 0 ? u < VIEW / 2 : u > VIEW / 2;
                bool ahead = c.drawn > 0 ? u > cam + 1 : u < cam - 1;
                wrong += (behind && !magenta) || (ahead && magenta);
            }
        }
        EXPECT_EQ(wrong, 0) << drawn << " pixels drawn";
    }
}

// The finest ring level whose window holds the node and whose slot shows its area, else the
// tiles; never finer than the node's depth allows or the detail setting.
TEST_F(TerrainDraw, TextureLevelFollowsTheRingsTheDetailAndTheDepth)
{
    t->camera_pos[0] = 100.5f; // camera cell (100, 100): finest node (50, 50)
    t->camera_pos[2] = 100.5f;
    terrain_select_nodes(t);
    ASSERT_EQ(t->camera_cell_x, 100);
    struct Case {
        int depth, x, z;
        int detail;
        int invalid_below; // ring levels below this have no valid slot
        int level;
    };
    const int n = LEVELS;
    const Case cases[] = {
        {n, 50, 50, 0, 0, 0},   {n, 50, 50, 2, 0, 2},   {n, 50, 50, 0, 1, 1},
        {n - 3, 6, 6, 0, 0, 3}, {n, 50, 50, 6, 0, 6},   {n, 50, 50, 0, 6, 6},
        {n, 0, 0, 0, 0, 5},     {n - 6, 1, 1, 0, 0, 6}, {n, 127, 127, 0, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.depth << " " << c.x << "," << c.z << " detail " << c.detail);
        g_ground_texture_detail = c.detail;
        for (int s = 0; s < TERRAIN_RING_LEVELS; s++) {
            for (int k = 0; k < TERRAIN_RING_SLOTS; k++)
                t->ring_slots[s][k] = s >= c.invalid_below;
        }
        EXPECT_EQ(terrain_node_texture_level(t, c.depth, c.x, c.z), c.level);
    }
}

// Distinct colours for tiles and rings: detail 6, or rings not composed yet, draw tiles only;
// otherwise the ground under the camera shows a ring texture.
TEST_F(TerrainDraw, TileTexturesOnlyAtDetailSix)
{
    const uint8_t RED[3] = {255, 0, 0}, GREEN[3] = {0, 255, 0};
    GLuint red = solid_texture(255, 0, 0), green = solid_texture(0, 255, 0);
    for (int &tile : tiles)
        tile = (int)red;
    for (int s = 0; s < TERRAIN_RING_LEVELS; s++) {
        for (int k = 0; k < TERRAIN_RING_SLOTS; k++)
            t->ring_colour[s][k] = (int)green;
    }
    struct Case {
        int detail, slots;
        bool ring_under_camera;
    };
    for (const Case &c : {Case{6, 1, false}, Case{0, 0, false}, Case{0, 1, true}}) {
        SCOPED_TRACE(c.detail * 10 + c.slots);
        g_ground_texture_detail = c.detail;
        for (int s = 0; s < TERRAIN_RING_LEVELS; s++) {
            for (int k = 0; k < TERRAIN_RING_SLOTS; k++)
                t->ring_slots[s][k] = c.slots;
        }
        look_down(0.3f, 0.6f);
        std::vector<uint8_t> p = render(ABOVE);
        int reds = 0, greens = 0;
        for (int y = 0; y < VIEW; y++) {
            for (int x = 0; x < VIEW; x++) {
                reds += is(p, x, y, RED);
                greens += is(p, x, y, GREEN);
            }
        }
        EXPECT_EQ(reds + greens, VIEW * VIEW);
        EXPECT_EQ(is(p, (int)(0.3f * VIEW), (int)(0.6f * VIEW), GREEN), c.ring_under_camera);
        EXPECT_EQ(greens > 0, c.ring_under_camera);
    }
    GLuint names[2] = {red, green};
    glDeleteTextures(2, names);
}

// Perimeter points of single fans: midpoints towards inactive neighbours inside the grid are
// left out, those on the terrain's border always kept; a fan of no points emits nothing.
TEST_F(TerrainDraw, FanPointsAtBordersAndCoarserNeighbours)
{
    const int n = LEVELS, last = (1 << LEVELS) - 1;
    struct Case {
        int x, z, start, count;
        bool neighbours_active;
        int points;
    };
    const Case cases[] = {
        {0, 0, 1, 9, false, 7},       {5, 5, 1, 9, false, 5},    {5, 5, 1, 9, true, 9},
        {5, 5, 0, 0, true, 0},        {5, 5, 2, 3, false, 1},    {5, 5, 2, 3, true, 3},
        {last, last, 1, 9, false, 7}, {last, 0, 4, 5, false, 4},
    };
    static const int D[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1},
                                {0, 1},  {1, 1},   {1, 0},  {1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.x << "," << c.z << " from " << c.start << " x" << c.count);
        memset(t->lod_bits, 0, (size_t)(terrain_lod_node_count(n) + 7) / 8);
        for (int k = 0; c.neighbours_active && k < 8; k += 2)
            set_active(n, c.x + D[k][0], c.z + D[k][1]);
        t->ground_polygons = 0;
        terrain_draw_fan(t, n, c.x, c.z, c.start, c.count, TERRAIN_TILE_LEVEL);
        EXPECT_EQ(t->ground_polygons, c.points);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Immediate mode and the vertex arrays draw the same fans: same point count, same picture, on
// flat and on rough ground.
TEST_F(TerrainDraw, ImmediateModeAndArraysDrawTheSame)
{
    for (int flat : {1, 0}) {
        if (flat) {
            for (int i = 0; i < t->size * t->size; i++)
                t->heights[i] = 0.0f;
            t->min_height = t->max_height = 0.0f;
        }
        t->change_count++;
        terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);
        look_down(0.4f, 0.35f);
        g_no_vertex_arrays = 1;
        std::vector<uint8_t> immediate = render(TILT_X);
        int immediate_points = t->ground_polygons;
        g_no_vertex_arrays = 0;
        std::vector<uint8_t> arrays = render(TILT_X);
        EXPECT_GT(immediate_points, 0);
        EXPECT_EQ(t->ground_polygons, immediate_points) << "flat " << flat;
        EXPECT_TRUE(immediate == arrays) << "flat " << flat;
        if (flat)
            rough_ground(7);
    }
}

// With normal maps the fans are drawn by the terrain program with the normal and specular
// textures on units 1 and 2; afterwards the fixed pipeline is current again and both units are
// off with nothing bound.
TEST_F(TerrainDraw, NormalMapsDrawWithTheTerrainProgram)
{
    ASSERT_EQ(gl_start_programs(1), 1);
    GLuint normal = solid_texture(128, 255, 128), specular = solid_texture(40, 40, 40);
    int tile_normals[4], tile_specs[4];
    for (int i = 0; i < 4; i++) {
        tile_normals[i] = (int)normal;
        tile_specs[i] = (int)specular;
    }
    t->tile_normal_textures = tile_normals;
    t->tile_spec_textures = tile_specs;
    for (int s = 0; s < TERRAIN_RING_LEVELS; s++) {
        for (int k = 0; k < TERRAIN_RING_SLOTS; k++) {
            t->ring_normal[s][k] = (int)normal;
            t->ring_spec[s][k] = (int)specular;
        }
    }
    t->normal_maps = 1;
    int switches = g_gl_program_switches;
    std::vector<uint8_t> p = render(ABOVE);
    EXPECT_EQ(g_gl_program_switches, switches + 2); // to the terrain program and back
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE2_ARB, GL_TEXTURE0_ARB}) {
        p_glActiveTextureARB(unit);
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0) << unit;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << unit;
    }
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, (GLint)GL_TEXTURE0_ARB);
    int holes = 0;
    for (int y = 0; y < VIEW; y++) {
        for (int x = 0; x < VIEW; x++)
            holes += is(p, x, y, MAGENTA);
    }
    EXPECT_EQ(holes, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    t->normal_maps = 0;
    GLuint names[2] = {normal, specular};
    glDeleteTextures(2, names);
    gl_delete_programs();
}

// On the smallest terrain the coarser ring windows are wider than the ground; it is still drawn
// whole, from inside and from outside, and every node keeps to the textures that exist.
TEST_F(TerrainDraw, SmallestTerrainIsDrawnWhole)
{
    terrain_lod_destroy(t);
    synthetic_free(t);
    t = synthetic_terrain(6, 2.0f);
    rough_ground(3);
    t->detail = 0.02f;
    terrain_lod_create(t);
    ASSERT_EQ(terrain_lod_update(t, TERRAIN_LOD_UNLIMITED), 1);
    white_ground();
    const float cameras[][2] = {{0.5f, 0.5f}, {0.9f, 0.1f}, {-1.0f, -1.0f}, {2.0f, 0.5f}};
    for (const auto &cam : cameras) {
        look_down(cam[0], cam[1]);
        for (View v : {ABOVE, TILT_X, TILT_Z}) {
            SCOPED_TRACE(testing::Message()
                         << "camera " << cam[0] << "," << cam[1] << " view " << v);
            std::vector<uint8_t> p = render(v);
            int lo, hi, holes = 0;
            covered_span(v, &lo, &hi);
            for (int y = 0; y < VIEW; y++) {
                for (int x = 0; x < VIEW; x++) {
                    int along = v == TILT_Z ? x : y;
                    holes += along >= lo && along < hi && is(p, x, y, MAGENTA);
                }
            }
            EXPECT_EQ(holes, 0);
        }
        // levels 4 and 5 have fewer than four squares a side: their windows start at the corner
        for (int level : {4, 5}) {
            EXPECT_EQ(terrain_window_origin(t, level, t->camera_cell_x), 0) << level;
            EXPECT_EQ(terrain_window_origin(t, level, t->camera_cell_z), 0) << level;
        }
    }
}

} // namespace
