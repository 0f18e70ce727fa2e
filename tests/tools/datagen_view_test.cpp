// Tests of the default track as the game shows it: loaded with the terrain loader without a
// warning, and drawn under the virtual X server from three cameras — over the whole course, down
// the start straight from the gate and beside the double — and with a bike of boxes and its rider
// standing on the start straight, each view written as a PNG into track-views/ of the build for
// looking at.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "bike/bike_create.h"
#include "bike/bike_draw.h"
#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "engine/gfx/font.h"
#include "engine/gfx/model.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "race/view_world.h"
#include "shell/main.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/terrain_draw.h"
#include "terrain/terrain_files.h"
#include "tests/support/gl_context.h"
#include "tests/tools/datagen_home.h"
#include "tools/datagen/course.h"
#include "tools/datagen/ground.h"
#include "tests/support/box_bike.h"
#include "tests/support/gl_target.h"
#include "tests/support/global_guard.h"
#include "tests/support/temp_folder.h"

using namespace datagen_test;

namespace {

const int VIEW_W = 800, VIEW_H = 450;
const unsigned char CLEAR[3] = {255, 0, 255}; // magenta: any pixel left so is not ground

// A camera: position and the point it looks at.
struct Camera {
    const char *name;
    float eye[3];
    float at[3];
};

// A camera's forward, right and up directions (unit vectors): right = forward x up, up = right x
// forward, so the rotation's columns are right, up and back.
void camera_axes(const Camera &cam, float f[3], float r[3], float u[3])
{
    for (int i = 0; i < 3; i++)
        f[i] = cam.at[i] - cam.eye[i];
    float fl = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (int i = 0; i < 3; i++)
        f[i] /= fl;
    r[0] = -f[2];
    r[1] = 0.0f;
    r[2] = f[0];
    float rl = sqrtf(r[0] * r[0] + r[2] * r[2]);
    r[0] /= rl;
    r[2] /= rl;
    u[0] = r[1] * f[2] - r[2] * f[1];
    u[1] = r[2] * f[0] - r[0] * f[2];
    u[2] = r[0] * f[1] - r[1] * f[0];
}

// Half the extents of the view at distance 1 for a view so many degrees across (at 4:3).
float view_half_height(float degrees_across)
{
    return 0.75f * tanf(degrees_across * 3.14159265f / 360.0f);
}

class TrackViews : public GlTest {
  protected:
    TestFolder log_folder{"views"};
    DataHome home;
    GLuint target = 0, framebuffer = 0;
    std::string log_path;

    void SetUp() override
    {
        // The log file of this test, named before anything logs, to look for warnings in.
        ASSERT_TRUE(log_folder.made());
        log_path = log_folder.at("lastlog.txt");
        setenv("TORV_LOGFILE", log_path.c_str(), 1);
        GlTest::SetUp();
        ASSERT_TRUE(home.make());
        ASSERT_TRUE(g_gl_has_fbo);
        // Made now, bound only for drawing: loading the track composes with its own target.
        framebuffer = test_draw_target(VIEW_W, VIEW_H, &target);
        ASSERT_NE(framebuffer, 0u);
        p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    void TearDown() override
    {
        terrain_free(&g_terrain_record);
        test_draw_target_release(&framebuffer, &target);
        home.remove();
    }
    void bind_target()
    {
        p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        ASSERT_EQ(p_glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
                  (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
    }

    // The sky box as the world view draws it, leaving texturing off afterwards.
    void draw_sky(const unsigned int faces[SKY_FACES])
    {
        int ids[SKY_FACES];
        for (int f = 0; f < SKY_FACES; f++)
            ids[f] = (int)faces[f];
        view_draw_sky(ids);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }

    // Draws the ground from a camera as the world view does (90 degrees across unless told, the
    // track's near and far planes, the sky when given, then the ground farthest first with the
    // depth test passing every fragment), then what `more` draws in world coordinates, and reads
    // the picture back, bottom row first.
    std::vector<uint8_t> draw_view(const Camera &cam, const unsigned int *sky,
                                   const std::function<void()> &more = nullptr,
                                   float degrees_across = 90.0f)
    {
        Terrain *t = &g_terrain_record;
        float f[3], r[3], u[3];
        camera_axes(cam, f, r, u);
        memcpy(t->camera_pos, cam.eye, sizeof cam.eye);
        memcpy(t->camera_dir, f, sizeof f);
        // The upkeep composes every tile at once and one more texture per frame: a few frames
        // bring the rings around the camera up to date.
        for (int frame = 0; frame < 200; frame++)
            terrain_update_textures(t);

        bind_target();
        glViewport(0, 0, VIEW_W, VIEW_H);
        glClearColor(CLEAR[0] / 255.0f, CLEAR[1] / 255.0f, CLEAR[2] / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        float hh = view_half_height(degrees_across), hw = hh * VIEW_W / VIEW_H;
        const float n = g_lighting.near_plane, fa = g_lighting.far_plane;
        glFrustum(-hw * n, hw * n, -hh * n, hh * n, n, fa);
        glMatrixMode(GL_MODELVIEW);
        const float m[16] = {r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0,
                             r[2], u[2], -f[2], 0, 0,    0,    0,     1};
        glLoadMatrixf(m);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        if (sky)
            draw_sky(sky);
        glTranslatef(-cam.eye[0], -cam.eye[1], -cam.eye[2]);
        terrain_draw(t);
        if (more)
            more();
        glDepthFunc(GL_LESS);
        glDisable(GL_DEPTH_TEST);
        std::vector<uint8_t> rgb((size_t)VIEW_W * VIEW_H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, VIEW_W, VIEW_H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        return rgb;
    }
};

// What kind of ground a pixel shows, by its colour.
enum Shade { SHADE_CLEAR, SHADE_GRASS, SHADE_DIRT, SHADE_OTHER };

Shade shade_of(const uint8_t *p)
{
    if (p[0] == CLEAR[0] && p[1] == CLEAR[1] && p[2] == CLEAR[2])
        return SHADE_CLEAR;
    if (p[1] > p[0] + 8 && p[1] > p[2] + 8)
        return SHADE_GRASS;
    if (p[0] > p[1] + 8 && p[1] > p[2])
        return SHADE_DIRT;
    return SHADE_OTHER;
}

} // namespace

TEST_F(TrackViews, TheDefaultTrackLoadsAndShowsItsCourse)
{
    main_apply_ground_detail(70.0f); // the game's default ground detail
    int head = g_msg_head;
    ASSERT_EQ(terrain_load(&g_terrain_record, "@" DG_COURSE_TRACK_DIR, 3), 1);
    for (int i = head; i != g_msg_head; i = (i + 1) % MSG_RING_LINES) {
        std::string line = g_msg_ring[i];
        EXPECT_EQ(line.find("arning"), std::string::npos) << line;
        EXPECT_EQ(line.find("Can't"), std::string::npos) << line;
        EXPECT_EQ(line.find("Bad"), std::string::npos) << line;
    }
    Bytes log_bytes = read_bytes(log_path);
    std::string log(log_bytes.begin(), log_bytes.end());
    EXPECT_EQ(log.find("arning"), std::string::npos) << log;
    EXPECT_EQ(g_terrain_record.tile_count, (int)dg_ground_tiles().size());
    EXPECT_GT(g_terrain_record.decal_list.count, 0);

    DgCoursePoint gate, dbl;
    dg_course_point(DG_COURSE_START_GATE_S - 30.0f, &gate);
    int count = 0;
    const DgCourseFeature *f = dg_course_features(&count);
    for (int i = 0; i < count; i++)
        if (f[i].kind == FEATURE_DOUBLE)
            dg_course_point(f[i].start + f[i].length * 0.5f, &dbl);
    const float mid = DG_COURSE_WORLD_SIZE * 0.5f;
    const Camera cameras[] = {
        {"overview", {mid + 200.0f, 190.0f, mid + 330.0f}, {mid - 40.0f, 0.0f, mid - 60.0f}},
        {"start",
         {gate.x, gate.height + 5.0f, gate.z},
         {gate.x + gate.dir_x * 100.0f, gate.height, gate.z + gate.dir_z * 100.0f}},
        {"double",
         {dbl.x - dbl.dir_z * 60.0f - dbl.dir_x * 20.0f, dbl.height + 18.0f,
          dbl.z + dbl.dir_x * 60.0f - dbl.dir_z * 20.0f},
         {dbl.x, dbl.height + 2.0f, dbl.z}},
    };
    unsigned int sky[5];
    const char *const faces[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                  "@sky-u.ppm"};
    for (int k = 0; k < 5; k++)
        ASSERT_NE(sky[k] = tex_load(faces[k]), 0u) << faces[k];
    vfs_make_parent_dirs(built("track-views/").c_str());
    for (const Camera &cam : cameras) {
        SCOPED_TRACE(cam.name);
        // The picture to look at, under the generated sky.
        std::vector<uint8_t> picture = draw_view(cam, sky);
        std::string png = built(std::string("track-views/") + cam.name + ".png");
        EXPECT_TRUE(img_write_png_rgb(png.c_str(), picture.data(), VIEW_W, VIEW_H)) << png;
        EXPECT_GT(picture[3 * ((size_t)(VIEW_H - 4) * VIEW_W + VIEW_W / 2) + 2], 150)
            << "blue sky above";
        // The ground alone over the clear colour: the lower half looks down onto ground
        // everywhere, with no hole.
        std::vector<uint8_t> rgb = draw_view(cam, nullptr);
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        int counts[4] = {0, 0, 0, 0};
        for (int y = 0; y < VIEW_H / 2; y++)
            for (int x = 0; x < VIEW_W; x++)
                counts[shade_of(&rgb[3 * ((size_t)y * VIEW_W + x)])]++;
        EXPECT_EQ(counts[SHADE_CLEAR], 0);
        EXPECT_GT(counts[SHADE_DIRT], VIEW_W * VIEW_H / 40) << "the course is in view";
        if (strcmp(cam.name, "start") != 0) {
            EXPECT_GT(counts[SHADE_GRASS], VIEW_W * VIEW_H / 20) << "the meadow around it";
        }
    }
}

// The track's lighting as the world view sets it: the sun as light 0, the ambient light model.
static void track_light()
{
    const TrackLighting &l = g_lighting;
    const float sun[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    const float colour[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
    const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
    glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glEnable(GL_LIGHT0);
}

// A bike of boxes with its rider (and race number 12 from the game's digit font) standing on the
// start straight, drawn from beside it: the picture track-views/bike.png. The boxes show where the
// bike and its posed rider are; the middle of every box but the plates (which show the number)
// differs from the ground drawn alone.
TEST_F(TrackViews, ABikeAndRiderOnTheStartStraight)
{
    main_apply_ground_detail(70.0f);
    ASSERT_EQ(terrain_load(&g_terrain_record, "@" DG_COURSE_TRACK_DIR, 3), 1);
    Font saved_digits = g_font_digits;
    g_font_digits = Font{};
    ASSERT_TRUE(font_load_sheet(&g_font_digits, "@numbers.png", "0123456789"));
    GlobalGuard<unsigned int> env_guard(g_env_texture);
    GlobalGuard<int> model_generation(g_model_generation);
    GlobalGuard<int> texture_generation(g_texture_generation);
    g_model_generation = g_texture_generation = 7001;
    const BikeDefinition *d = bikedef_find("crf450(2013)");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(box_bike::write_assets(home.home.user, d,
                                       1u << box_bike::FRAME | 1u << box_bike::FRONT_WHEEL |
                                           1u << box_bike::REAR_WHEEL | 1u << box_bike::HEAD,
                                       false, 0.3f));
    g_env_texture = tex_load("@sky-env.ppm");
    EXPECT_NE(g_env_texture, 0u);
    coll_world_create();
    Bike *bike = bike_create(d->name, 1, "12", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bike->rider_model, nullptr);

    // Facing along the course, wheels on the ground.
    DgCoursePoint at;
    dg_course_point(DG_COURSE_START_GATE_S + 20.0f, &at);
    bike_rotate(bike, 0, 1, 0, atan2f(-at.dir_x, -at.dir_z));
    bike_translate(bike, at.x, terrain_height_at(&g_terrain_record, at.x, at.z), at.z);
    const dReal *frame = dBodyGetPosition(bike->body[BODY_FRAME]);
    const float centre[3] = {(float)frame[0], (float)frame[1] + 1.0f, (float)frame[2]};
    // From the bike's right and a little ahead, at head height.
    const float side[2] = {-at.dir_z, at.dir_x};
    const Camera cam = {"bike",
                        {centre[0] + side[0] * 9.0f - at.dir_x * 4.0f, centre[1] + 2.5f,
                         centre[2] + side[1] * 9.0f - at.dir_z * 4.0f},
                        {centre[0], centre[1], centre[2]}};
    unsigned int sky[5];
    const char *const faces[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                  "@sky-u.ppm"};
    for (int k = 0; k < 5; k++)
        ASSERT_NE(sky[k] = tex_load(faces[k]), 0u) << faces[k];
    auto draw_bike = [&] {
        track_light();
        glEnable(GL_CULL_FACE);
        bike_draw(bike, BIKE_VIEW_OUTSIDE, cam.eye);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_LIGHT0);
    };
    std::vector<uint8_t> picture = draw_view(cam, sky, draw_bike, 50.0f);
    std::vector<uint8_t> ground = draw_view(cam, sky, nullptr, 50.0f);
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    vfs_make_parent_dirs(built("track-views/").c_str());
    std::string png = built("track-views/bike.png");
    EXPECT_TRUE(img_write_png_rgb(png.c_str(), picture.data(), VIEW_W, VIEW_H)) << png;

    // Where each box's centre projects to (the same 50-degree view as draw_view's).
    float f[3], r[3], u[3];
    camera_axes(cam, f, r, u);
    float hh = view_half_height(50.0f), hw = hh * VIEW_W / VIEW_H;
    int covered = 0;
    for (int part = 0; part < box_bike::FRONT_PLATE; part++) {
        SCOPED_TRACE(box_bike::PARTS_INFO[part].name);
        float w[3];
        box_bike::centre_in_world(bike, part, w);
        float d3[3] = {w[0] - cam.eye[0], w[1] - cam.eye[1], w[2] - cam.eye[2]};
        float z = d3[0] * f[0] + d3[1] * f[1] + d3[2] * f[2];
        ASSERT_GT(z, 1.0f);
        int x =
            (int)((d3[0] * r[0] + d3[1] * r[1] + d3[2] * r[2]) / z / hw * VIEW_W / 2 + VIEW_W / 2);
        int y =
            (int)((d3[0] * u[0] + d3[1] * u[1] + d3[2] * u[2]) / z / hh * VIEW_H / 2 + VIEW_H / 2);
        ASSERT_TRUE(x >= 0 && x < VIEW_W && y >= 0 && y < VIEW_H);
        const uint8_t *a = &picture[3 * ((size_t)y * VIEW_W + x)];
        const uint8_t *b = &ground[3 * ((size_t)y * VIEW_W + x)];
        int diff = abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]);
        EXPECT_GT(diff, 30) << "the box is drawn over the ground";
        covered++;
    }
    EXPECT_EQ(covered, 8);
    // Far from the bike the picture is the ground and sky alone.
    for (int y : {2, VIEW_H - 3})
        for (int x : {2, VIEW_W - 3})
            EXPECT_EQ(memcmp(&picture[3 * ((size_t)y * VIEW_W + x)],
                             &ground[3 * ((size_t)y * VIEW_W + x)], 3),
                      0);

    bike_free(bike);
    coll_world_destroy();
    g_model_generation = g_texture_generation = 7002;
    model_purge_unused();
    tex_purge_unused();
    free(g_font_digits.pixels);
    if (g_font_digits.texture)
        glDeleteTextures(1, &g_font_digits.texture);
    g_font_digits = saved_digits;
}

// The generated bike (its models, skins and number plate from the archive) with its rider on the
// start straight, drawn by the game's bike drawing: track-views/generated-bike.png. The maker's
// red plastics and the rider's blue kit show.
TEST_F(TrackViews, TheGeneratedBikeOnTheStartStraight)
{
    main_apply_ground_detail(70.0f);
    ASSERT_EQ(terrain_load(&g_terrain_record, "@" DG_COURSE_TRACK_DIR, 3), 1);
    Font saved_digits = g_font_digits;
    g_font_digits = Font{};
    ASSERT_TRUE(font_load_sheet(&g_font_digits, "@numbers.png", "0123456789"));
    GlobalGuard<unsigned int> env_guard(g_env_texture);
    g_env_texture = tex_load("@sky-env.ppm");
    coll_world_create();
    int head = g_msg_head;
    Bike *bike = bike_create("crf450(2013)", 1, "12", nullptr, nullptr, nullptr, nullptr);
    for (int i = head; i != g_msg_head; i = (i + 1) % MSG_RING_LINES)
        ADD_FAILURE() << g_msg_ring[i];
    DgCoursePoint at;
    dg_course_point(DG_COURSE_START_GATE_S + 20.0f, &at);
    bike_rotate(bike, 0, 1, 0, atan2f(-at.dir_x, -at.dir_z));
    bike_translate(bike, at.x, terrain_height_at(&g_terrain_record, at.x, at.z), at.z);
    const dReal *frame = dBodyGetPosition(bike->body[BODY_FRAME]);
    const float centre[3] = {(float)frame[0], (float)frame[1] + 1.0f, (float)frame[2]};
    const Camera cam = {"generated-bike",
                        {centre[0] - at.dir_z * 10.0f - at.dir_x * 6.0f, centre[1] + 2.5f,
                         centre[2] + at.dir_x * 10.0f - at.dir_z * 6.0f},
                        {centre[0], centre[1], centre[2]}};
    unsigned int sky[5];
    const char *const faces[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                  "@sky-u.ppm"};
    for (int k = 0; k < 5; k++)
        ASSERT_NE(sky[k] = tex_load(faces[k]), 0u) << faces[k];
    std::vector<uint8_t> picture = draw_view(
        cam, sky,
        [&] {
            track_light();
            glEnable(GL_CULL_FACE);
            bike_draw(bike, BIKE_VIEW_OUTSIDE, cam.eye);
            glDisable(GL_CULL_FACE);
            glDisable(GL_BLEND);
            glDisable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_LIGHT0);
        },
        50.0f);
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::string png = built("track-views/generated-bike.png");
    vfs_make_parent_dirs(png.c_str());
    EXPECT_TRUE(img_write_png_rgb(png.c_str(), picture.data(), VIEW_W, VIEW_H)) << png;
    int red = 0, blue = 0;
    for (size_t i = 0; i < picture.size(); i += 3) {
        int r = picture[i], g = picture[i + 1], b = picture[i + 2];
        red += r > 110 && r > 2 * g && r > 2 * b;
        blue += b > 100 && b > 2 * r && b > g + 40;
    }
    EXPECT_GT(red, VIEW_W * VIEW_H / 150) << "red plastics";
    EXPECT_GT(blue, VIEW_W * VIEW_H / 300) << "the blue jersey";
    bike_free(bike);
    coll_world_destroy();
    free(g_font_digits.pixels);
    if (g_font_digits.texture)
        glDeleteTextures(1, &g_font_digits.texture);
    g_font_digits = saved_digits;
}
