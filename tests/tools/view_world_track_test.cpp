// The world view over the default track: twenty bikes of boxes on the start straight seen from
// the on-bike and the chase camera (pictures track-views/world-onbike.png and world-chase.png of
// the build, for looking at), and a replayed ghost that fades out near the player's bike.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/bike_create.h"
#include "bike/bike_draw.h"
#include "bike/bikedef.h"
#include "bike/coll_world.h"
#include "engine/gfx/font.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/model.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "race/race.h"
#include "race/track.h"
#include "race/track_lighting.h"
#include "race/view_world.h"
#include "shell/main.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tests/support/box_bike.h"
#include "tests/support/camera.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/support/global_guard.h"
#include "tests/tools/datagen_home.h"
#include "tools/datagen/course.h"

using namespace datagen_test;

namespace {

const int VIEW_W = 800, VIEW_H = 600;
const int BIKES = 20;

class WorldView : public GlTest {
  protected:
    DataHome home;
    GLuint framebuffer = 0, colour = 0, depth = 0;
    std::string track_dir = DG_COURSE_TRACK_DIR;
    GlobalGuard<Terrain *> terrain_guard{g_terrain};
    GlobalGuard<char *> track_dir_guard{g_track_dir};
    GlobalGuard<TrackLoadOps> ops_guard{g_track_load_ops};
    GlobalGuard<TrackLighting> lighting_guard{g_lighting};
    GlobalGuard<unsigned int> env_guard{g_env_texture};
    GlobalGuard<int> ww{g_window_width}, wh{g_window_height};
    GlobalGuard<float> ghost_guard{g_view_ghost_fade};
    GlobalGuard<decltype(g_sky_textures)> sky_guard{g_sky_textures};
    GlobalGuard<decltype(g_bikes)> bikes_guard{g_bikes};
    GlobalGuard<decltype(g_rider_kind)> kinds_guard{g_rider_kind};
    GlobalGuard<int> model_generation{g_model_generation}, texture_generation{g_texture_generation};
    Font saved_digits = g_font_digits;
    std::vector<Bike *> made;

    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(home.make());
        ASSERT_TRUE(g_gl_has_fbo);
        main_apply_ground_detail(70.0f);
        g_model_generation = g_texture_generation = 7101;
        g_font_digits = Font{};
        ASSERT_TRUE(font_load_sheet(&g_font_digits, "@numbers.png", "0123456789"));
        const BikeDefinition *d = bikedef_find("crf450(2013)");
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(box_bike::write_assets(
            home.home.user, d, 1u << box_bike::FRAME | 1u << box_bike::HEAD, false, 0.3f));
        g_terrain = &g_terrain_record;
        g_track_load_ops = TrackLoadOps{};
        g_track_load_ops.read_lighting = track_load_lighting;
        g_track_load_ops.free_lens_flares = flare_free;
        g_track_dir = &track_dir[0];
        ASSERT_EQ(track_load(), 1);
        // The default track has no lighting file yet: its sky is the default faces.
        const char *const faces[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                              "@sky-w.ppm", "@sky-u.ppm"};
        for (int f = 0; f < SKY_FACES; f++)
            ASSERT_NE(g_sky_textures[f] = (int)tex_load(faces[f]), 0) << faces[f];
        coll_world_create();
        memset(g_bikes, 0, sizeof g_bikes);
        g_window_width = VIEW_W;
        g_window_height = VIEW_H;
        framebuffer = test_draw_target_depth(VIEW_W, VIEW_H, &colour, &depth);
        ASSERT_NE(framebuffer, 0u);
    }
    void TearDown() override
    {
        test_draw_target_release(&framebuffer, &colour);
        glDeleteTextures(1, &depth);
        memset(g_bikes, 0, sizeof g_bikes);
        for (Bike *b : made)
            bike_free(b);
        coll_world_destroy();
        track_unload();
        g_model_generation = g_texture_generation = 7102;
        model_purge_unused();
        tex_purge_unused();
        free(g_font_digits.pixels);
        if (g_font_digits.texture)
            glDeleteTextures(1, &g_font_digits.texture);
        g_font_digits = saved_digits;
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        home.remove();
    }
    // A bike in slot `slot` standing on the ground at distance s along the course, `side` feet
    // to the right of the centre line, `lift` feet above the ground.
    Bike *place(int slot, int kind, float s, float side, float lift = 0)
    {
        Bike *bike = bike_create("crf450(2013)", 1, "12", nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(bike, nullptr);
        made.push_back(bike);
        DgCoursePoint at;
        dg_course_point(s, &at);
        bike_rotate(bike, 0, 1, 0, atan2f(-at.dir_x, -at.dir_z));
        float x = at.x - at.dir_z * side, z = at.z + at.dir_x * side;
        bike_translate(bike, x, terrain_height_at(&g_terrain_record, x, z) + lift, z);
        g_bikes[slot] = bike;
        g_rider_kind[slot] = kind;
        return bike;
    }
    std::vector<uint8_t> draw(const float eye[3], const float at[3], int watched, float fov)
    {
        float M[9];
        test_look_at(eye, at, M);
        for (int frame = 0; frame < 100; frame++) { // brings the ground rings up to date
            memcpy(g_terrain_record.camera_pos, eye, 3 * sizeof(float));
            terrain_update_textures(&g_terrain_record);
        }
        p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer); // the compositor unbinds it
        while (glGetError() != GL_NO_ERROR) { // what the ground upkeep left is not the view's
        }
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        view_draw_world(eye, M, fov, watched);
        std::vector<uint8_t> rgb((size_t)VIEW_W * VIEW_H * 3);
        glReadPixels(0, 0, VIEW_W, VIEW_H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        return rgb;
    }
    // The pixel a world point lands on under the last view (fov up to 4:3 windows).
    static void project(const float eye[3], const float at[3], const float w[3], int *x, int *y)
    {
        float M[9];
        test_look_at(eye, at, M);
        float d[3] = {w[0] - eye[0], w[1] - eye[1], w[2] - eye[2]};
        float e[3];
        for (int k = 0; k < 3; k++)
            e[k] = M[k] * d[0] + M[3 + k] * d[1] + M[6 + k] * d[2];
        *x = (int)((-e[0] / e[2] / g_view_half_width + 1) * VIEW_W / 2);
        *y = (int)((-e[1] / e[2] / g_view_half_height + 1) * VIEW_H / 2);
    }
};

int magenta_pixels(const std::vector<uint8_t> &rgb)
{
    int n = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        n += rgb[i] == 255 && rgb[i + 1] == 0 && rgb[i + 2] == 255;
    return n;
}

TEST_F(WorldView, TwentyBikesOnTheStartStraightFromTheBikeAndTheChaseCamera)
{
    for (int i = 0; i < BIKES; i++)
        place(i, i == 0 ? RIDER_LOCAL : RIDER_AI, DG_COURSE_START_GATE_S + 10.0f + 8.0f * (i / 5),
              -6.0f + 3.0f * (i % 5));
    DgCoursePoint at;
    dg_course_point(DG_COURSE_START_GATE_S + 10.0f, &at);
    const dReal *frame = dBodyGetPosition(bike_get_frame_body(g_bikes[0]));
    const float head[3] = {(float)frame[0], (float)frame[1] + 2.5f, (float)frame[2]};
    // On the bike: from the rider's head along the course over the other riders.
    const float ahead[3] = {head[0] + at.dir_x * 100, head[1] - 4, head[2] + at.dir_z * 100};
    vfs_make_parent_dirs(built("track-views/").c_str());
    std::vector<uint8_t> onbike = draw(head, ahead, 0, 90);
    EXPECT_TRUE(img_write_png_rgb(built("track-views/world-onbike.png").c_str(), onbike.data(),
                                  VIEW_W, VIEW_H));
    EXPECT_EQ(magenta_pixels(onbike), 0) << "sky and ground cover the frame";
    EXPECT_GT(g_mesh_triangles_drawn, 0);
    // The chase camera: behind and above the grid.
    const float chase[3] = {head[0] - at.dir_x * 20, head[1] + 8, head[2] - at.dir_z * 20};
    const float grid[3] = {head[0] + at.dir_x * 20, head[1] - 2, head[2] + at.dir_z * 20};
    std::vector<uint8_t> behind = draw(chase, grid, -1, 90);
    EXPECT_TRUE(img_write_png_rgb(built("track-views/world-chase.png").c_str(), behind.data(),
                                  VIEW_W, VIEW_H));
    EXPECT_EQ(magenta_pixels(behind), 0);
    // The sky: blue at the top of both views.
    for (const std::vector<uint8_t> *v : {&onbike, &behind}) {
        const uint8_t *top = &(*v)[3 * ((size_t)(VIEW_H - 3) * VIEW_W + VIEW_W / 2)];
        EXPECT_GT(top[2], top[0]);
    }
}

TEST_F(WorldView, AReplayedGhostFadesOutNearThePlayer)
{
    const float s = DG_COURSE_START_GATE_S + 30.0f;
    Bike *ghost = place(1, RIDER_REMOTE, s, 0);
    g_view_ghost_fade = 10;
    const dReal *g = dBodyGetPosition(bike_get_frame_body(ghost));
    const float centre[3] = {(float)g[0], (float)g[1], (float)g[2]};
    DgCoursePoint at;
    dg_course_point(s, &at);
    const float eye[3] = {centre[0] - at.dir_z * 9, centre[1] + 1.5f, centre[2] + at.dir_x * 9};
    int x, y;
    // The player's bike straight below the ghost, out of sight under the ground, d feet away.
    Bike *player = place(0, RIDER_LOCAL, s, 0);
    float lowered = 0;
    auto put_player = [&](float d) {
        bike_translate(player, 0, -(d - lowered), 0);
        lowered = d;
    };
    put_player(12);
    std::vector<uint8_t> solid = draw(eye, centre, -1, 50);
    float wheel_box[3];
    box_bike::centre_in_world(ghost, box_bike::FRONT_WHEEL, wheel_box);
    project(eye, centre, wheel_box, &x, &y);
    ASSERT_TRUE(x >= 0 && x < VIEW_W && y >= 0 && y < VIEW_H);
    g_bikes[1] = nullptr;
    std::vector<uint8_t> ground = draw(eye, centre, -1, 50);
    g_bikes[1] = ghost;
    const uint8_t *a = &solid[3 * ((size_t)y * VIEW_W + x)];
    const uint8_t *b = &ground[3 * ((size_t)y * VIEW_W + x)];
    ASSERT_GT(abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]), 60) << "the ghost shows";
    put_player(7.5f);
    std::vector<uint8_t> half = draw(eye, centre, -1, 50);
    put_player(4);
    std::vector<uint8_t> gone = draw(eye, centre, -1, 50);
    const uint8_t *h = &half[3 * ((size_t)y * VIEW_W + x)];
    const uint8_t *o = &gone[3 * ((size_t)y * VIEW_W + x)];
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(h[c], (a[c] + b[c]) / 2.0, 6) << c;
        EXPECT_NEAR(o[c], b[c], 2) << c;
    }
}

} // namespace
