// Drawing tests of the world view under the virtual X server: sky faces, --fugly, the billboard
// depth order, statues culled and turned, and the lens flares' occlusion test and edge fade, read
// back from a framebuffer with colour and depth.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/bike_draw.h"
#include "bike/particle.h"
#include "engine/core/util.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"
#include "engine/gfx/view.h"
#include "race/track.h"
#include "race/track_lighting.h"
#include "race/view_world.h"
#include "terrain/terrain.h"
#include "tests/race/race_track.h"
#include "tests/support/box_bike.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/support/global_guard.h"
#include "tests/support/pixels.h"

using namespace race_test;

namespace {

const int W = 160, H = 120; // 4:3, so a fov of 90 gives half extents 1 and 0.75

// Camera rotations (columns right, up, back), row after row.
const float LOOK_NORTH[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};   // along -z
const float LOOK_SOUTH[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1}; // along +z (yaw 0)
const float LOOK_UP[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};     // along +y
const float LOOK_DOWN[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};   // along -y
const float ORIGIN[3] = {0, 0, 0};

GLuint solid(uint8_t r, uint8_t g, uint8_t b)
{
    return test_rgb_texture(1, 1, {r, g, b});
}

int g_readbacks; // pixel reads of the flare test while a test counts them

void counting_read_pixels(int x, int y, int w, int h, unsigned format, unsigned type, void *out)
{
    g_readbacks++;
    glReadPixels(x, y, w, h, format, type, out);
}

class ViewDraw : public GlTest {
  protected:
    TrackDir dir;
    GLuint framebuffer = 0, colour = 0, depth = 0;
    std::vector<GLuint> textures;
    GlobalGuard<TrackLighting> lighting{g_lighting};
    GlobalGuard<int> ww{g_window_width}, wh{g_window_height}, fugly{g_view_fugly};
    GlobalGuard<int> detail{g_view_model_detail}, flares_on{g_lens_flares_on};
    GlobalGuard<decltype(g_sky_textures)> sky{g_sky_textures};
    GlobalGuard<float> hw{g_view_half_width}, hh{g_view_half_height}, fog{g_fog_density};
    GlobalGuard<Terrain *> terrain{g_terrain};
    GlobalGuard<DynArray> billboards{g_billboards}, sort{g_billboard_sort}, statues{g_statues};
    GlobalGuard<DynArray> flares{g_flares};
    GlobalGuard<decltype(g_flare_read_pixels)> reader{g_flare_read_pixels};
    GlobalGuard<float> lod_scale{g_lod_scale}, lod_bias{g_lod_bias};
    GlobalGuard<unsigned int> env{g_env_texture};
    Mesh *cube = nullptr;

    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(g_gl_has_fbo);
        ASSERT_FALSE(dir.path.empty());
        g_window_width = W;
        g_window_height = H;
        g_terrain = nullptr;
        g_view_fugly = 0;
        g_fog_density = 0;
        g_env_texture = 0;
        g_lighting = TRACK_LIGHTING_DEFAULTS;
        g_billboards = DynArray{nullptr, 0, 0, (int)sizeof(Billboard)};
        g_billboard_sort = DynArray{nullptr, 0, 0, (int)sizeof(int)};
        g_statues = DynArray{nullptr, 0, 0, (int)sizeof(Statue)};
        g_flares = DynArray{nullptr, 0, 0, (int)sizeof(FlareSet)};
        g_lens_flares_on = 1;
        g_readbacks = 0;
        g_flare_read_pixels = counting_read_pixels;
        // Colour and depth, so that the flares' depth reads see what the view drew.
        framebuffer = test_draw_target_depth(W, H, &colour, &depth);
        ASSERT_NE(framebuffer, 0u);
        glClearColor(0, 0, 1, 1);
    }
    void TearDown() override
    {
        util_array_free(&g_billboards);
        util_array_free(&g_billboard_sort);
        util_array_free(&g_statues);
        util_array_free(&g_flares);
        if (cube)
            model_free(cube);
        test_draw_target_release(&framebuffer, &colour);
        glDeleteTextures(1, &depth);
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
    }
    GLuint keep(GLuint t)
    {
        textures.push_back(t);
        return t;
    }
    void sky_faces(const GLuint faces[SKY_FACES])
    {
        for (int f = 0; f < SKY_FACES; f++)
            g_sky_textures[f] = (int)faces[f];
    }
    void white_sky()
    {
        GLuint white = keep(solid(255, 255, 255));
        for (int f = 0; f < SKY_FACES; f++)
            g_sky_textures[f] = (int)white;
    }
    std::vector<uint8_t> draw(const float P[3], const float M[9])
    {
        glClear(GL_COLOR_BUFFER_BIT);
        view_draw_world(P, M, 90, -1);
        std::vector<uint8_t> rgb((size_t)W * H * 3);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    static const uint8_t *at(const std::vector<uint8_t> &rgb, int x, int y)
    {
        return &rgb[((size_t)y * W + x) * 3];
    }
    void add_billboard(float x, float y, float z, float height, GLuint texture,
                       const uint8_t tint[4])
    {
        Billboard b{};
        b.x = x, b.y = y, b.z = z;
        b.height = height;
        b.aspect = 1;
        b.texture = (int)texture;
        memcpy(b.tint, tint, 4);
        ASSERT_TRUE(util_array_append(&g_billboards, &b));
        const int zero = 0;
        util_array_append(&g_billboard_sort, &zero);
        util_array_append(&g_billboard_sort, &zero);
    }
    // A cube statue of half side h standing on `at`, in a solid grey texture (255: lit, it
    // shows white).
    Statue *add_statue(const float at[3], float h, uint8_t grey = 255)
    {
        if (!cube) {
            const float centre[3] = {0, h, 0};
            dir.put("cube.zv", "ZV1\n" + box_bike::box_block(20, 0, centre, h, 0.5f, 0.5f, 0));
            cube = model_read_file(("@" + dir.name + "/cube.zv").c_str());
        }
        EXPECT_NE(cube, nullptr);
        Statue s{};
        s.model = cube;
        s.texture = (int)keep(solid(grey, grey, grey));
        s.x = at[0], s.y = at[1], s.z = at[2];
        s.orientation[0] = s.orientation[4] = s.orientation[8] = 1;
        util_array_append(&g_statues, &s);
        return (Statue *)util_array_at(&g_statues, g_statues.count - 1);
    }
    // A direction flare towards `direction` with one element.
    FlareSet *add_flare(const float direction[3], float across, float along, float size,
                        const float rgb[3], GLuint texture)
    {
        FlareSet f{};
        memcpy(f.vector, direction, sizeof f.vector);
        f.kind = FLARE_DIRECTION;
        f.element_count = 1;
        f.across_along[0][0] = across;
        f.across_along[0][1] = along;
        memcpy(f.color[0], rgb, sizeof f.color[0]);
        f.size[0] = size;
        f.texture[0] = (int)texture;
        util_array_append(&g_flares, &f);
        return (FlareSet *)util_array_at(&g_flares, g_flares.count - 1);
    }
};

// True when the pixel is within `tol` of the colour.
::testing::AssertionResult near_colour(const uint8_t *p, int r, int g, int b, int tol = 8)
{
    if (abs(p[0] - r) <= tol && abs(p[1] - g) <= tol && abs(p[2] - b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << (int)p[0] << "," << (int)p[1] << ","
                                         << (int)p[2] << " wanted " << r << "," << g << "," << b;
}

TEST_F(ViewDraw, EachSkyFaceShowsWhereTheCameraLooks)
{
    const GLuint faces[SKY_FACES] = {keep(solid(255, 0, 0)), keep(solid(0, 255, 0)),
                                     keep(solid(255, 255, 0)), keep(solid(0, 255, 255)),
                                     keep(solid(255, 0, 255))};
    sky_faces(faces);
    EXPECT_TRUE(near_colour(at(draw(ORIGIN, LOOK_SOUTH), W / 2, H / 2), 255, 255, 0));
    EXPECT_TRUE(near_colour(at(draw(ORIGIN, LOOK_NORTH), W / 2, H / 2), 255, 0, 0));
    EXPECT_TRUE(near_colour(at(draw(ORIGIN, LOOK_UP), W / 2, H / 2), 255, 0, 255));
    const float look_east[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0}; // along +x
    EXPECT_TRUE(near_colour(at(draw(ORIGIN, look_east), W / 2, H / 2), 0, 255, 0));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // --fugly: the clear colour and no sky.
    g_view_fugly = 1;
    glClearColor(0.5f, 0.25f, 0, 1);
    std::vector<uint8_t> rgb = draw(ORIGIN, LOOK_SOUTH);
    EXPECT_TRUE(near_colour(at(rgb, W / 2, H / 2), 128, 64, 0, 2));
    EXPECT_TRUE(near_colour(at(rgb, 3, 3), 128, 64, 0, 2));
}

TEST_F(ViewDraw, BillboardsDrawFarthestFirstAndOnlyInFrontOfTheCamera)
{
    white_sky();
    GLuint white = keep(solid(255, 255, 255));
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255},
                  blue[4] = {0, 0, 255, 255}, clear[4] = {255, 0, 255, 0};
    add_billboard(0, -1, -10, 2, white, red);   // near
    add_billboard(0, -2, -20, 6, white, green); // far, behind it on screen
    add_billboard(0, -1, -2, 2, white, blue);   // key at the camera's own depth: not drawn
    add_billboard(0, -1, -5, 2, white, clear);  // fully transparent tint: not drawn
    add_billboard(0, -1, 30, 2, white, blue);   // behind the camera
    std::vector<uint8_t> rgb = draw(ORIGIN, LOOK_NORTH);
    EXPECT_EQ(g_billboards_drawn, 2);
    EXPECT_TRUE(near_colour(at(rgb, W / 2, H / 2), 255, 0, 0));
    // Above the near one (its top 0.1 up the view plane) the far one shows (up to 0.2).
    int y_far = H / 2 + (int)(0.15f / 0.75f * (H / 2));
    EXPECT_TRUE(near_colour(at(rgb, W / 2, y_far), 0, 255, 0));
    EXPECT_EQ(g_gl_texture_binds,
              5 + 1 + 1); // sky faces, the environment map, one billboard texture
    // Straight down no billboard is drawn.
    draw(ORIGIN, LOOK_DOWN);
    EXPECT_EQ(g_billboards_drawn, 0);
}

TEST_F(ViewDraw, StatuesFarAwayAreCulledOnlyAtLowDetail)
{
    white_sky();
    g_view_model_detail = 5; // reach 20 x 25 = 500 ft
    for (float z : {499.0f, 501.0f}) {
        util_array_clear(&g_statues);
        const float at_z[3] = {0, -20, -z};
        add_statue(at_z, 20, 128); // its position 499.4 or 501.4 ft away
        std::vector<uint8_t> rgb = draw(ORIGIN, LOOK_NORTH);
        bool drawn = z < 500;
        EXPECT_EQ(g_mesh_triangles_drawn > 0, drawn) << z;
        EXPECT_EQ((bool)near_colour(at(rgb, W / 2, H / 2), 128, 128, 128, 2), drawn) << z;
    }
    g_view_model_detail = 11;
    draw(ORIGIN, LOOK_NORTH);
    EXPECT_GT(g_mesh_triangles_drawn, 0);
}

TEST_F(ViewDraw, AFacingStatueTurnsUntilTheCameraIsWithinItsDistance)
{
    white_sky();
    g_lod_scale = 1;
    g_lod_bias = 0;
    Statue *s = add_statue(ORIGIN, 1);
    s->facing_distance = 32; // yaw 5
    const float far_east[3] = {40, 0, 0};
    view_draw_statue(s, far_east, 0);
    const float want[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0}; // columns (0,0,-1), (0,1,0), (1,0,0)
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(s->orientation[i], want[i], 1e-6) << i;
    const float near_south[3] = {0, 0, 30};
    view_draw_statue(s, near_south, 0);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(s->orientation[i], want[i], 1e-6) << i; // within 32 ft: no more turning
    const float overhead[3] = {0, 100, 0};
    view_draw_statue(s, overhead, 0);
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(s->orientation[i], want[i], 1e-6) << i; // straight above: kept, no NaN
    const float far_south[3] = {0, 0, 40};
    view_draw_statue(s, far_south, 0);
    EXPECT_NEAR(s->orientation[0], 1, 1e-6);
    EXPECT_NEAR(s->orientation[8], 1, 1e-6);
}

TEST_F(ViewDraw, AFlareOnWhiteSkyDrawsItsElementAndAStatueHidesIt)
{
    // The north face black on its left half and white on its right, the others black: the
    // source lies on white, its element on black.
    GLuint black = keep(solid(0, 0, 0));
    const GLuint faces[SKY_FACES] = {keep(test_rgb_texture(2, 1, {0, 0, 0, 255, 255, 255})), black,
                                     black, black, black};
    sky_faces(faces);
    const float direction[3] = {0.5f, 0, -1}; // screen x 0.5, on the white half
    const float orange[3] = {1, 0.5f, 0};
    FlareSet *f = add_flare(direction, 0, -1, 0.05f, orange, keep(solid(255, 255, 255)));
    std::vector<uint8_t> rgb = draw(ORIGIN, LOOK_NORTH);
    EXPECT_FLOAT_EQ(f->visibility, 1);
    EXPECT_NEAR(f->screen_x, 0.5f, 1e-6);
    EXPECT_EQ(g_readbacks, 2); // one colour and one depth pixel
    // The element at -1 x the source: screen x -0.5, a quarter of the way across.
    EXPECT_TRUE(near_colour(at(rgb, W / 4, H / 2), 255, 128, 0, 3));
    EXPECT_TRUE(near_colour(at(rgb, W / 4 + 8, H / 2), 0, 0, 0, 0)); // outside its square

    // A white cube in front of the source: its pixel passes the colour test, and its depth hides
    // the flare.
    const float in_front[3] = {5, -2, -10};
    add_statue(in_front, 2);
    rgb = draw(ORIGIN, LOOK_NORTH);
    EXPECT_FLOAT_EQ(f->visibility, 0);
    EXPECT_TRUE(near_colour(at(rgb, W / 4, H / 2), 0, 0, 0, 0));
    EXPECT_TRUE(near_colour(at(rgb, W * 3 / 4, H / 2), 255, 255, 255, 0)); // the lit cube
}

TEST_F(ViewDraw, AFlareFadesAtTheEdgeAndWithFlaresOffNothingIsRead)
{
    white_sky();
    // N = min(1, 0.75) / 32; the source half of that inside the left edge fades to one half.
    const float band = 0.75f / 32;
    const float direction[3] = {-(1 - band / 2), 0, -1};
    const float white[3] = {1, 1, 1};
    FlareSet *f = add_flare(direction, 0, 1, 0.01f, white, keep(solid(255, 255, 255)));
    const float behind[3] = {0, 0, 1};
    FlareSet *back = add_flare(behind, 0, 1, 0.01f, white, 0);
    draw(ORIGIN, LOOK_NORTH);
    EXPECT_NEAR(f->visibility, 0.5f, 1e-3);
    EXPECT_FLOAT_EQ(back->visibility, 0);
    EXPECT_EQ(g_readbacks, 2); // only the one on screen is read
    g_readbacks = 0;
    g_lens_flares_on = 0;
    draw(ORIGIN, LOOK_NORTH);
    EXPECT_EQ(g_readbacks, 0);
}

} // namespace
