// Tests of bike and rider drawing: a bike of flat-coloured boxes drawn from fixed cameras into an
// offscreen target and read back — which parts each view shows, the first-person model, a faded
// bike, the additive reflections, the GL state left behind, the texture units and programs of the
// map binding, and the debug signs of the auto pilot's path; with and without shaders.
#include "bike/bike_draw.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/bike_create.h"
#include "bike/coll_world.h"
#include "engine/core/util.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"
#include "engine/gfx/shader.h"
#include "engine/gfx/view.h"
#include "engine/image/tex.h"
#include "tests/support/box_bike.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/support/global_guard.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace box_bike;

const int W = 320, H = 240;
const uint8_t CLEAR[3] = {64, 96, 128};
const uint8_t ENV_LEVEL = 60; // the solid environment map's grey
const float EYE[3] = {30, 3, 3.5f};

// Parts that carry an environment-mapped shell; the others have none.
const unsigned ENV_PARTS = 1u << FRAME | 1u << FORK_UPPER | 1u << FORK_LOWER | 1u << FRONT_WHEEL |
                           1u << REAR_WHEEL | 1u << RIDER | 1u << HEAD | 1u << FRONT_PLATE |
                           1u << RIDER_PLATE | 1u << RIDER_FP;

// An orthographic camera: three screen rows (right, up, towards the viewer), the world point at
// the middle of the picture and the half extents in feet.
struct Camera {
    float rows[3][3];
    float centre[3];
    float half_w, half_h;
};

// From the bike's right side: its front (-z) to the right of the picture.
const Camera SIDE = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {0, 3.2f, 3.55f}, 4.0f, 3.0f};
// From above: +x to the right, -z up the picture.
const Camera ABOVE = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {0, 0, 3.5f}, 8.0f, 6.0f};

void set_camera(const Camera &c)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-c.half_w, c.half_w, -c.half_h, c.half_h, -50, 50);
    glMatrixMode(GL_MODELVIEW);
    const float(*r)[3] = c.rows;
    const GLfloat m[16] = {r[0][0], r[1][0], r[2][0], 0, r[0][1], r[1][1], r[2][1], 0,
                           r[0][2], r[1][2], r[2][2], 0, 0,       0,       0,       1};
    glLoadMatrixf(m);
    glTranslatef(-c.centre[0], -c.centre[1], -c.centre[2]);
}

// The pixel a world point lands on.
void pixel_of(const Camera &c, const float p[3], int *x, int *y)
{
    float d[3] = {p[0] - c.centre[0], p[1] - c.centre[1], p[2] - c.centre[2]};
    float sx = c.rows[0][0] * d[0] + c.rows[0][1] * d[1] + c.rows[0][2] * d[2];
    float sy = c.rows[1][0] * d[0] + c.rows[1][1] * d[1] + c.rows[1][2] * d[2];
    *x = (int)floorf((sx + c.half_w) / (2 * c.half_w) * W);
    *y = (int)floorf((sy + c.half_h) / (2 * c.half_h) * H);
}

// Light that shows a texture's colour unchanged: only the light model's ambient, at full white;
// light 0 on (the programs read it) but black. No fog, no depth buffer, back faces culled.
void plain_light()
{
    const float one[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 0}, up[4] = {0, 1, 0, 0};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, one);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightfv(GL_LIGHT0, GL_POSITION, up);
    glDisable(GL_FOG);
    glFogf(GL_FOG_DENSITY, 0);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

GLuint solid_texture(uint8_t level)
{
    const uint8_t rgb[12] = {level, level, level, level, level, level,
                             level, level, level, level, level, level};
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// The texture units a drawing made active, recorded through the entry point.
std::vector<GLenum> g_units_made_active;
PFNGLACTIVETEXTUREARBPROC g_real_active_texture;
PFNGLCLIENTACTIVETEXTUREARBPROC g_real_client_active_texture;

void APIENTRY record_active_texture(GLenum unit)
{
    g_units_made_active.push_back(unit);
    g_real_active_texture(unit);
}

void APIENTRY record_client_active_texture(GLenum unit)
{
    g_units_made_active.push_back(unit);
    g_real_client_active_texture(unit);
}

GLint integer(GLenum what)
{
    GLint v = -1;
    glGetIntegerv(what, &v);
    return v;
}

// A bike of boxes in its construction pose with every model (the first-person one too), its skins
// with flat normal maps and a black specular map for the bike, drawn into a 320 x 240 target
// cleared to CLEAR. The parameter says whether the shader programs are in use.
class BikeDraw : public GlTest, public ::testing::WithParamInterface<bool> {
  protected:
    TestHome home;
    SolidDigits digits;
    GLuint target = 0, framebuffer = 0, env = 0;
    Bike *bike = nullptr;
    GlobalGuard<int> shaders_guard{g_shaders_on};
    GlobalGuard<float> alpha_guard{g_bike_alpha};
    GlobalGuard<unsigned int> env_guard{g_env_texture};
    GlobalGuard<int> reflections_guard{g_reflections};
    GlobalGuard<int> debug_guard{g_debug_level};
    GlobalGuard<int> model_generation_guard{g_model_generation};
    GlobalGuard<int> texture_generation_guard{g_texture_generation};

    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(g_gl_has_fbo && g_gl_has_multitexture);
        ASSERT_TRUE(home.make());
        const BikeDefinition *d = bikedef_find("crf450(2013)");
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(write_assets(home.user, d, ENV_PARTS, true));
        ASSERT_TRUE(write_maps(home.user, d));
        g_shaders_on = 0;
        if (GetParam()) {
            g_shaders_on = gl_start_programs(1);
            ASSERT_EQ(g_shaders_on, 1) << "the shader programs did not build";
        }
        // Loaded under a generation of their own, so that TearDown can purge exactly them.
        g_model_generation = g_texture_generation = 7001;
        coll_world_create();
        bike = bike_create(d->name, 1, "8", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike->frame_model, nullptr);
        ASSERT_NE(bike->rider_fp_model, nullptr);
        ASSERT_NE(bike->rider_plate_model, nullptr);
        ASSERT_NE(bike->plate_texture, 0u);
        if (g_shaders_on) {
            ASSERT_NE(bike->bike_normal_map, 0u);
            ASSERT_NE(bike->bike_spec_map, 0u);
        }
        framebuffer = test_draw_target(W, H, &target);
        ASSERT_NE(framebuffer, 0u);
        env = solid_texture(ENV_LEVEL);
        g_env_texture = env;
        g_bike_alpha = 1;
        g_reflections = 1;
        g_debug_level = 0;
    }

    void TearDown() override
    {
        if (bike)
            bike_free(bike);
        coll_world_destroy();
        test_draw_target_release(&framebuffer, &target);
        if (env)
            glDeleteTextures(1, &env);
        if (GetParam())
            gl_delete_programs();
        g_model_generation = g_texture_generation = 7002;
        model_purge_unused();
        tex_purge_unused();
        for (GLenum unit : {GL_TEXTURE2_ARB, GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
            p_glActiveTextureARB(unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
        const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    static bool write_maps(const std::string &user, const BikeDefinition *d)
    {
        const uint8_t flat[3] = {128, 128, 255}, black[3] = {0, 0, 0};
        auto beside = [&](const char *skin, const char *suffix) {
            std::string s = rel_of(skin);
            return user + s.substr(0, s.rfind('.')) + suffix;
        };
        return write_solid(beside(d->bike_skin, "_norm.png"), flat) &&
               write_solid(beside(d->bike_skin, "_spec.png"), black) &&
               write_solid(beside(d->wheel_skin, "_norm.png"), flat);
    }
    static bool write_solid(const std::string &path, const uint8_t rgb[3])
    {
        const uint8_t px[12] = {rgb[0], rgb[1], rgb[2], rgb[0], rgb[1], rgb[2],
                                rgb[0], rgb[1], rgb[2], rgb[0], rgb[1], rgb[2]};
        return img_write_png_rgb(path.c_str(), px, 2, 2) == 1;
    }

    // Draws the bike in a view from a camera and reads the whole picture back (RGBA, bottom row
    // first).
    std::vector<uint8_t> draw(int view, const Camera &camera = SIDE)
    {
        plain_light();
        set_camera(camera);
        glClearColor(CLEAR[0] / 255.0f, CLEAR[1] / 255.0f, CLEAR[2] / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        bike_draw(bike, view, EYE);
        std::vector<uint8_t> rgba((size_t)W * H * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    // Checks the spot of every box: its colour over the clear colour at g_bike_alpha where the lit
    // pass drew it, plus the environment grey where the reflection pass did, else the clear colour.
    void expect_parts(const std::vector<uint8_t> &rgba, unsigned lit, unsigned env)
    {
        env &= ENV_PARTS;
        for (int part = 0; part < PARTS; part++) {
            if (part == RIDER_FP)
                continue; // it has the rider's spot
            // The first-person rider stands where the rider does.
            int shown = part == RIDER && (lit & 1u << RIDER_FP) ? RIDER_FP : part;
            float w[3];
            centre_in_world(bike, shown, w);
            int x, y;
            pixel_of(SIDE, w, &x, &y);
            ASSERT_TRUE(x >= 0 && x < W && y >= 0 && y < H) << PARTS_INFO[part].name;
            const uint8_t *got = &rgba[4 * ((size_t)y * W + x)];
            uint8_t rgb[3];
            colour_of(shown, rgb);
            for (int i = 0; i < 3; i++) {
                float want = CLEAR[i];
                if (lit & 1u << shown)
                    want = roundf(g_bike_alpha * rgb[i] + (1 - g_bike_alpha) * CLEAR[i]);
                if (env & 1u << shown)
                    want = fminf(want + ENV_LEVEL, 255);
                EXPECT_NEAR(got[i], want, 2)
                    << PARTS_INFO[shown].name << " channel " << i << " at " << x << "," << y;
            }
        }
    }
};

const unsigned ALL = (1u << RIDER_FP) - 1; // the eleven models of the outside view
const unsigned OWN_VIEW = 1u << FRAME | 1u << FORK_UPPER | 1u << FORK_LOWER | 1u << FRONT_WHEEL |
                          1u << FRONT_PLATE | 1u << SIDE_PLATES;
const unsigned OWN_VIEW_ENV =
    1u << FRAME | 1u << FORK_UPPER | 1u << FRONT_PLATE | 1u << SIDE_PLATES;
const unsigned BEHIND = 1u << SWINGARM | 1u << REAR_WHEEL; // hidden in the own views
const unsigned BEHIND_ENV = BEHIND | 1u << FORK_LOWER | 1u << FRONT_WHEEL;

// Which boxes each view draws in the lit pass and in the reflection pass.
TEST_P(BikeDraw, EachViewDrawsItsParts)
{
    struct Case {
        const char *name;
        int view;
        int crash_timer;
        bool first_person_model;
        bool head_model;
        unsigned lit, env;
    } cases[] = {
        {"outside", BIKE_VIEW_OUTSIDE, 0, true, true, ALL, ALL},
        {"outside, crashed", BIKE_VIEW_OUTSIDE, 1, true, true, ALL, ALL},
        {"outside, no head model", BIKE_VIEW_OUTSIDE, 0, true, false, ALL & ~(1u << HEAD),
         ALL & ~(1u << HEAD)},
        {"rider hidden", BIKE_VIEW_HIDE_RIDER, 0, true, true, OWN_VIEW, OWN_VIEW_ENV},
        {"rider hidden, crashed", BIKE_VIEW_HIDE_RIDER, 1, true, true, OWN_VIEW | BEHIND,
         OWN_VIEW_ENV | BEHIND_ENV},
        {"first person without its model", BIKE_VIEW_FIRST_PERSON, 0, false, true,
         OWN_VIEW | 1u << RIDER, OWN_VIEW_ENV | 1u << RIDER},
        {"first person without its model, crashed", BIKE_VIEW_FIRST_PERSON, 300, false, true,
         OWN_VIEW | BEHIND | 1u << RIDER, OWN_VIEW_ENV | BEHIND_ENV | 1u << RIDER},
        {"first person model", BIKE_VIEW_FIRST_PERSON, 0, true, true, OWN_VIEW | 1u << RIDER_FP,
         OWN_VIEW_ENV | 1u << RIDER_FP},
    };
    Mesh *fp = bike->rider_fp_model, *head = bike->head_model;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bike->crash_timer = c.crash_timer;
        bike->rider_fp_model = c.first_person_model ? fp : nullptr;
        bike->head_model = c.head_model ? head : nullptr;
        expect_parts(draw(c.view), c.lit, c.env);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    bike->crash_timer = 0;
    bike->rider_fp_model = fp;
    bike->head_model = head;
}

// A faded bike is drawn half way between its colours and what lies behind; the reflections add
// their full strength on top. Reflections switched off add nothing.
TEST_P(BikeDraw, FadedBikeAndReflectionsOff)
{
    g_bike_alpha = 0.5f;
    expect_parts(draw(BIKE_VIEW_OUTSIDE), ALL, ALL);
    g_bike_alpha = 1;
    g_reflections = 0;
    expect_parts(draw(BIKE_VIEW_OUTSIDE), ALL, 0);
}

// The fixed pipeline alone: the lighting programs add light 0's ambient alpha to the material's,
// and the track lighting restored after a self-lit part sets it to 1.
class BikeDrawFixedPipeline : public BikeDraw {};

// A self-lit part puts full opacity back when it is done; the models drawn after it are still
// faded.
TEST_P(BikeDrawFixedPipeline, SelfLitPartKeepsTheRestFaded)
{
    GlobalGuard<TrackLighting> lighting(g_lighting);
    for (int i = 0; i < 3; i++) { // the track lighting as plain_light sets it
        g_lighting.global_ambient[i] = 1;
        g_lighting.ambient[i] = 0;
    }
    const float lamp[3] = {0, -0.5f, 0};
    std::string text = box_model(FRAME, true) + box_block(-2, 1, lamp, 0.1f, 0.5f, 0.5f, 0);
    ASSERT_TRUE(write_text(home.user + "lamp_frame.zv", text));
    bike->frame_model = model_get("@lamp_frame.zv");
    ASSERT_NE(bike->frame_model, nullptr);
    ASSERT_NE(bike->frame_model->next->next, nullptr);
    g_bike_alpha = 0.5f;
    expect_parts(draw(BIKE_VIEW_OUTSIDE), ALL, ALL);
}

// Afterwards: lighting off, additive blending on, unit 0 active, the fixed pipeline current and,
// with shaders, units 1 and 2 empty and off; the bodies are exactly as they were.
TEST_P(BikeDraw, LeavesTheDocumentedStateAndTheBodies)
{
    // The rider moved most of the way from his shoulders to the grips, so the drawing tilts him.
    const float(*rp)[3] = bike->def.rider_points;
    dVector3 cs, cg;
    dBodyGetRelPointPos(bike->body[BODY_RIDER], 0, rp[1][1], rp[1][2], cs);
    dBodyGetRelPointPos(bike->body[BODY_STEER], 0, rp[5][1], rp[5][2], cg);
    const dReal *at = dBodyGetPosition(bike->body[BODY_RIDER]);
    dBodySetPosition(bike->body[BODY_RIDER], at[0] + 0.8 * (cg[0] - cs[0]),
                     at[1] + 0.8 * (cg[1] - cs[1]), at[2] + 0.8 * (cg[2] - cs[2]));
    BikeRiderFrame plain, tilted;
    bike_rider_frame(bike, &plain);
    bike_rider_draw_frame(bike, &tilted);
    ASSERT_NE(memcmp(plain.rot, tilted.rot, sizeof plain.rot), 0) << "the rider is not tilted";

    dReal before[BIKE_BODIES][16];
    for (int b = 0; b < BIKE_BODIES; b++) {
        memcpy(before[b], dBodyGetPosition(bike->body[b]), 3 * sizeof(dReal));
        memcpy(before[b] + 4, dBodyGetRotation(bike->body[b]), 12 * sizeof(dReal));
    }
    for (int view : {BIKE_VIEW_OUTSIDE, BIKE_VIEW_HIDE_RIDER, BIKE_VIEW_FIRST_PERSON}) {
        SCOPED_TRACE(view);
        draw(view);
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);
        EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE);
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE_ARB), (GLint)GL_TEXTURE0_ARB);
        EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), (GLint)env);
        if (g_shaders_on) {
            for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE2_ARB}) {
                p_glActiveTextureARB(unit);
                EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0) << unit;
                EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << unit;
            }
            p_glActiveTextureARB(GL_TEXTURE0_ARB);
        }
        for (int b = 0; b < BIKE_BODIES; b++) {
            EXPECT_EQ(memcmp(before[b], dBodyGetPosition(bike->body[b]), 3 * sizeof(dReal)), 0);
            EXPECT_EQ(memcmp(before[b] + 4, dBodyGetRotation(bike->body[b]), 12 * sizeof(dReal)),
                      0);
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

// Without shaders no texture unit but 0 is made active and no program is selected; with them the
// maps go to units 1 and 2 and the programs change.
TEST_P(BikeDraw, TextureUnitsAndPrograms)
{
    GlobalGuard<PFNGLACTIVETEXTUREARBPROC> active_guard(p_glActiveTextureARB);
    GlobalGuard<PFNGLCLIENTACTIVETEXTUREARBPROC> client_guard(p_glClientActiveTextureARB);
    g_real_active_texture = p_glActiveTextureARB;
    g_real_client_active_texture = p_glClientActiveTextureARB;
    p_glActiveTextureARB = record_active_texture;
    p_glClientActiveTextureARB = record_client_active_texture;
    g_units_made_active.clear();
    int switches = g_gl_program_switches;
    draw(BIKE_VIEW_OUTSIDE);
    bool other = false, unit1 = false, unit2 = false;
    for (GLenum unit : g_units_made_active) {
        other = other || unit != GL_TEXTURE0_ARB;
        unit1 = unit1 || unit == GL_TEXTURE1_ARB;
        unit2 = unit2 || unit == GL_TEXTURE2_ARB;
    }
    if (g_shaders_on) {
        EXPECT_TRUE(unit1 && unit2);
        EXPECT_GT(g_gl_program_switches, switches);
    } else {
        EXPECT_FALSE(other);
        EXPECT_EQ(g_gl_program_switches, switches);
    }
}

// The map binding: which unit holds which map, which units are off and which program is current.
TEST_P(BikeDraw, MapBinding)
{
    GLuint colour = solid_texture(10), normal = solid_texture(20), specular = solid_texture(30);
    struct Case {
        GLuint normal, specular;
        int program;
        GLuint unit1, unit2; // bound, 0 = off and empty
    } cases[] = {
        {normal, specular, PROGRAM_NORM_SPEC_LIT, normal, specular},
        {normal, 0, PROGRAM_NORM_LIT, normal, 0},
        {0, specular, PROGRAM_LIT, 0, 0}, // a specular map needs the normal map beside it
        {0, 0, PROGRAM_LIT, 0, 0},
    };
    auto unit_holds = [](GLenum unit, GLuint texture) {
        p_glActiveTextureARB(unit);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), (GLint)texture) << unit;
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), texture != 0) << unit;
        p_glActiveTextureARB(GL_TEXTURE0_ARB);
    };
    int switches = g_gl_program_switches;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        bike_bind_lit_maps(colour, c.normal, c.specular);
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE_ARB), (GLint)GL_TEXTURE0_ARB);
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), (GLint)colour);
        if (g_shaders_on) {
            EXPECT_EQ(integer(GL_CURRENT_PROGRAM), (GLint)gl_get_program(c.program));
            unit_holds(GL_TEXTURE1_ARB, c.unit1);
            unit_holds(GL_TEXTURE2_ARB, c.unit2);
        }
    }
    for (GLuint n : {normal, 0u}) {
        bike_bind_env_maps(n);
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE_ARB), (GLint)GL_TEXTURE0_ARB);
        if (g_shaders_on) {
            EXPECT_EQ(integer(GL_CURRENT_PROGRAM),
                      (GLint)gl_get_program(n ? PROGRAM_NORM_ENV : PROGRAM_ENV));
            unit_holds(GL_TEXTURE1_ARB, n);
        }
    }
    if (!g_shaders_on) {
        EXPECT_EQ(g_gl_program_switches, switches);
    }
    gl_use_program(PROGRAM_FIXED);
    GLuint names[3] = {colour, normal, specular};
    glDeleteTextures(3, names);
}

// At debug level 2 every point of the auto pilot's path gets a sign seen from above: a black
// square around a coloured one — white for the point steered for, grey on the ground, light blue
// where the line was airborne; below level 2 there are none.
TEST_P(BikeDraw, PathSignsAtDebugLevelTwo)
{
    const float points[3][5] = {{-5, 0, 0.5f, 30, 0}, {-5, 0, 6, 30, 0}, {5, 0, 3.5f, -1, 0}};
    for (const auto &p : points)
        ASSERT_TRUE(util_array_append(&bike->path, p));
    bike->path_index = 1;
    const uint8_t want[3][3] = {{128, 128, 128}, {255, 255, 255}, {128, 128, 255}};
    for (int level : {2, 1}) {
        SCOPED_TRACE(level);
        g_debug_level = level;
        std::vector<uint8_t> rgba = draw(BIKE_VIEW_OUTSIDE, ABOVE);
        for (int k = 0; k < 3; k++) {
            int x, y, rx, ry;
            pixel_of(ABOVE, points[k], &x, &y);
            const float ring[3] = {points[k][0] + 1.25f, 0, points[k][2]};
            pixel_of(ABOVE, ring, &rx, &ry);
            const uint8_t *centre = &rgba[4 * ((size_t)y * W + x)];
            const uint8_t *edge = &rgba[4 * ((size_t)ry * W + rx)];
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(centre[i], level == 2 ? want[k][i] : CLEAR[i], 2) << k;
                EXPECT_NEAR(edge[i], level == 2 ? 0 : CLEAR[i], 2) << k;
            }
        }
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(integer(GL_BLEND_SRC), GL_ONE);
    }
}

INSTANTIATE_TEST_SUITE_P(Shaders, BikeDrawFixedPipeline, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Shaders, BikeDraw, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Programs" : "FixedPipeline";
                         });

} // namespace
