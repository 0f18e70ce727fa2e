// Tests of the default track as the game shows it: loaded with the terrain loader without a
// warning, and drawn under the virtual X server from three cameras — over the whole course, down
// the start straight from the gate and beside the double — each view written as a PNG into
// track-views/ of the build for looking at.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "shell/main.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/terrain_draw.h"
#include "terrain/terrain_files.h"
#include "tests/support/gl_context.h"
#include "tests/tools/datagen_home.h"
#include "tools/datagen/course.h"
#include "tools/datagen/ground.h"
#include "tests/support/gl_target.h"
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

    // The sky box as the world view draws it: the five faces around the camera, scaled by 2886,
    // in decal mode with depth writes off.
    void draw_sky(const unsigned int faces[5])
    {
        static const float CORNERS[5][4][3] = {
            {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
            {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
            {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
            {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
            {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
        };
        static const float ST[4][2] = {{1 / 128.0f, 1 / 128.0f},
                                       {1 / 128.0f, 127 / 128.0f},
                                       {127 / 128.0f, 127 / 128.0f},
                                       {127 / 128.0f, 1 / 128.0f}};
        glDepthMask(GL_FALSE);
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        glPushMatrix();
        glScalef(2886, 2886, 2886);
        for (int f = 0; f < 5; f++) {
            glBindTexture(GL_TEXTURE_2D, faces[f]);
            glBegin(GL_QUADS);
            glColor3f(1, 1, 1);
            for (int k = 0; k < 4; k++) {
                glTexCoord2fv(ST[k]);
                glVertex3fv(CORNERS[f][k]);
            }
            glEnd();
        }
        glPopMatrix();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        glDepthMask(GL_TRUE);
    }

    // Draws the ground from a camera as the world view does (90 degrees across, the track's
    // near and far planes, the sky when given, then the ground farthest first with the depth test
    // passing every fragment) and reads the picture back, bottom row first.
    std::vector<uint8_t> draw_view(const Camera &cam, const unsigned int *sky)
    {
        Terrain *t = &g_terrain_record;
        float f[3], m[16];
        camera_basis(cam.eye, cam.at, f, m);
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
        float hh = 0.75f * tanf(90.0f * 3.14159265f / 360.0f), hw = hh * VIEW_W / VIEW_H;
        const float n = g_lighting.near_plane, fa = g_lighting.far_plane;
        glFrustum(-hw * n, hw * n, -hh * n, hh * n, n, fa);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(m);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        if (sky)
            draw_sky(sky);
        glTranslatef(-cam.eye[0], -cam.eye[1], -cam.eye[2]);
        terrain_draw(t);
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
