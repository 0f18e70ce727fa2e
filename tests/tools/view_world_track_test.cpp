// The world view over the default track: twenty bikes of boxes on the start straight seen from
// the on-bike and the chase camera (pictures track-views/world-onbike.png and world-chase.png of
// the build, for looking at), a replayed ghost that fades out near the player's bike, and the
// heads-up display over a race from the bike and from a track camera (track-views/hud-*.png).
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
#include "engine/core/msg.h"
#include "race/hud.h"
#include "race/race.h"
#include "race/race_start.h"
#include "race/results.h"
#include "race/timing.h"
#include "race/track_gates.h"
#include "race/view_cam.h"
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

// The HUD over a race on the default track: the player second on lap 3, the leader about to lap
// him, the start title fading, and the running order from a track camera with the results board.
class HudOverRace : public WorldView {
  protected:
    GlobalGuard<Standing[MAX_RIDERS]> standings_guard{g_standings};
    GlobalGuard<int> count_guard{g_standings_count}, tick_guard{g_tick}, start_guard{g_start_tick};
    GlobalGuard<int> finish_guard{g_finish_lap}, ticks_guard{g_race_ticks}, laps_guard{g_race_laps};
    GlobalGuard<int> view_guard{g_view_slot}, fps_guard{g_draw_fps}, choice_guard{g_camera_choice};
    GlobalGuard<double> fmax_guard{g_frame_time_max}, clock_guard{g_clock};
    GlobalGuard<unsigned int> tach_guard{g_tach_texture}, shifter_guard{g_shifter_texture},
        pitboard_guard{g_pitboard_texture};
    GlobalGuard<const char *> title_guard{g_track_title};
    Font saved_text = g_font_text;

    void SetUp() override
    {
        WorldView::SetUp();
        ASSERT_TRUE(load_text_font(&g_font_text));
        hud_load_images();
        ASSERT_NE(g_tach_texture, 0u);
        ASSERT_NE(g_map_texture, 0);
        ASSERT_GT(g_lap_gate_count, 0) << "the default track is timed";
        g_start_tick = 1664;
        g_race_ticks = 0;
        g_race_laps = 5;
        g_finish_lap = RACE_LAP_UNKNOWN;
        g_view_slot = 0;
    }
    void TearDown() override
    {
        for (Bike *b : made)
            util_array_clear(&b->gate_times);
        free(g_font_text.pixels);
        if (g_font_text.texture)
            glDeleteTextures(1, &g_font_text.texture);
        g_font_text = saved_text;
        WorldView::TearDown();
    }
    // Passes of a bike at evenly spaced seconds from `first` to `last` after the gate drop.
    static void passes(Bike *b, int n, double first, double last)
    {
        util_array_clear(&b->gate_times);
        for (int i = 0; i < n; i++) {
            const int t =
                g_start_tick + (int)((first + (last - first) * i / (n > 1 ? n - 1 : 1)) * 128);
            util_array_append(&b->gate_times, &t);
        }
        b->gate_passes = n;
    }
    // The frame of the on-bike view of slot 0 with the HUD drawn at race tick `hud_tick`.
    std::vector<uint8_t> onbike(int hud_tick)
    {
        view_draw_first_person(bike_get_rider_body(g_bikes[0]), 0); // places g_camera_pos
        const float *eye = g_camera_pos;
        for (int frame = 0; frame < 100; frame++) {
            memcpy(g_terrain_record.camera_pos, eye, 3 * sizeof(float));
            terrain_update_textures(&g_terrain_record);
        }
        p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        while (glGetError() != GL_NO_ERROR) {
        }
        glClear(GL_COLOR_BUFFER_BIT);
        view_draw_first_person(bike_get_rider_body(g_bikes[0]), 0);
        const int world_tick = g_tick;
        g_tick = hud_tick;
        hud_draw_race(0);
        hud_draw_results_and_stats(0);
        g_tick = world_tick;
        std::vector<uint8_t> rgb((size_t)VIEW_W * VIEW_H * 3);
        glReadPixels(0, 0, VIEW_W, VIEW_H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        return rgb;
    }
    // Sum of colour differences in the middle fifth of the frame.
    static long centre_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
    {
        long d = 0;
        for (int y = VIEW_H * 2 / 5; y < VIEW_H * 3 / 5; y++)
            for (int x = VIEW_W * 2 / 5; x < VIEW_W * 3 / 5; x++)
                for (int c = 0; c < 3; c++) {
                    const size_t i = ((size_t)y * VIEW_W + x) * 3 + (size_t)c;
                    d += abs(a[i] - b[i]);
                }
        return d;
    }
};

TEST_F(HudOverRace, FromTheBikeAndFromATrackCamera)
{
    const int F = g_firstlap_gates, N = g_lap_gate_count;
    for (int i = 0; i < BIKES; i++)
        place(i, i == 0 ? RIDER_LOCAL : RIDER_AI, DG_COURSE_START_GATE_S + 30.0f + 9.0f * (i / 4),
              -4.5f + 3.0f * (i % 4));
    g_bikes[0]->gear = 2;
    // The player: three laps done and the fourth begun; the leader a lap ahead, through the player's
    // latest gate 2 s after him; the others behind, one gate apart.
    const int mine = F + 2 * N + 1;
    passes(g_bikes[0], mine, 10, 200);
    passes(g_bikes[1], mine + N, 9, 202);
    g_standings_count = 0;
    g_standings[g_standings_count++] = {1, mine + N, g_start_tick + 202 * 128};
    g_standings[g_standings_count++] = {0, mine, g_start_tick + 200 * 128};
    for (int i = 2; i < BIKES; i++) {
        passes(g_bikes[i], mine - i, 11, 200.0 - i);
        g_standings[g_standings_count++] = {i, mine - i, g_start_tick + (200 - i) * 128};
    }
    g_tick = g_start_tick + 203 * 128;
    g_draw_fps = 1;
    g_frame_time_max = 1.0 / 60;
    msg_print("Lap record for rider 12");
    vfs_make_parent_dirs(built("track-views/").c_str());

    // The race, with the start title gone; then the title at 1 s, 2.5 s and 3 s of race time.
    const std::vector<uint8_t> race = onbike(g_tick);
    EXPECT_TRUE(
        img_write_png_rgb(built("track-views/hud-race.png").c_str(), race.data(), VIEW_W, VIEW_H));
    const std::vector<uint8_t> t1 = onbike(128), t25 = onbike(320), t3 = onbike(384);
    EXPECT_TRUE(
        img_write_png_rgb(built("track-views/hud-start.png").c_str(), t1.data(), VIEW_W, VIEW_H));
    const long full = centre_difference(t1, t3), half = centre_difference(t25, t3);
    EXPECT_GT(full, 0) << "the title shows at 1 s";
    EXPECT_GT(half, 0) << "and fades at 2.5 s";
    EXPECT_LT(half, full * 3 / 4);
    // The dial's dark face in the bottom-right corner, below its centre, over the sunlit track.
    const int side = (int)(0.46680502547313985 * VIEW_H / 2);
    const uint8_t *face = &race[3 * ((size_t)(side / 2 - side / 4) * VIEW_W + VIEW_W - side / 2)];
    EXPECT_LT(face[0] + face[1] + face[2], 150);

    // The track camera nearest the start, aimed at the player: the ticker, the lap box and,
    // with the leader past the finishing lap, the results board.
    ASSERT_GT(g_track_cameras.count, 0);
    const dReal *p = dBodyGetPosition(bike_get_frame_body(g_bikes[0]));
    int best = 0;
    float best_d = 1e30f;
    for (int c = 0; c < g_track_cameras.count; c++) {
        const TrackCamera *cam = (const TrackCamera *)util_array_at(&g_track_cameras, c);
        const float dx = (float)p[0] - cam->position[0], dz = (float)p[2] - cam->position[2];
        if (dx * dx + dz * dz < best_d)
            best_d = dx * dx + dz * dz, best = c;
    }
    TrackCamera *cam = (TrackCamera *)util_array_at(&g_track_cameras, best);
    const float d[3] = {(float)p[0] - cam->position[0], (float)p[1] - cam->position[1],
                        (float)p[2] - cam->position[2]};
    cam->yaw = atan2f(d[0], d[2]);
    cam->pitch = atan2f(d[1], sqrtf(d[0] * d[0] + d[2] * d[2]));
    g_camera_choice = best;
    g_finish_lap = timing_laps_for_passes(mine + N);
    g_clock = 5.0;
    for (int frame = 0; frame < 100; frame++) {
        memcpy(g_terrain_record.camera_pos, cam->position, 3 * sizeof(float));
        terrain_update_textures(&g_terrain_record);
    }
    p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    while (glGetError() != GL_NO_ERROR) {
    }
    glClear(GL_COLOR_BUFFER_BIT);
    view_draw_trackcam();
    hud_draw_results_and_stats(0);
    std::vector<uint8_t> tv((size_t)VIEW_W * VIEW_H * 3);
    glReadPixels(0, 0, VIEW_W, VIEW_H, GL_RGB, GL_UNSIGNED_BYTE, tv.data());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_TRUE(img_write_png_rgb(built("track-views/hud-trackcam.png").c_str(), tv.data(), VIEW_W,
                                  VIEW_H));
    EXPECT_EQ(magenta_pixels(tv), 0);
    // The lap box, chequered: its top-left square black, the one beside it white.
    const float unit = VIEW_H / 40.0f;
    const int bx = (int)(VIEW_W - 5 * unit), top = VIEW_H - 1;
    const uint8_t *black = &tv[3 * ((size_t)(top - (int)(1.4f * unit)) * VIEW_W + bx + 3)];
    const uint8_t *white =
        &tv[3 * ((size_t)(top - (int)(1.4f * unit)) * VIEW_W + bx + (int)(1.8f * unit))];
    EXPECT_LT(black[0] + black[1] + black[2], 30);
    EXPECT_GT(white[0] + white[1] + white[2], 720);
}

} // namespace
