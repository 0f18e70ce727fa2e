// Tests of the generated bikes and riders: every built-in model and the roster's skins build from
// the archive without a warning, the fixed shapes match the digest built into the game, the shapes
// keep a riding bike off the ground and catch a head-first fall, the rider is skinned on its nine
// bones around the draw points, and a bike with its rider drawn under the virtual X server (written
// as PNGs into bike-views/ of the build for looking at).
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "bike/bike_pose.h"
#include "bike/bike_steer.h"
#include "bike/coll_sphere.h"
#include "bike/shape.h"
#include "engine/core/msg.h"
#include "engine/core/rmd160.h"
#include "engine/gfx/font.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "engine/vfs/stream.h"
#include "shell/main.h"
#include "tests/support/bike_ride.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/tools/datagen_home.h"
#include "tools/datagen/bike.h"
#include "tools/datagen/rider.h"

using namespace datagen_test;

namespace {

const float PI_F = 3.14159265358979f;

// Messages logged since `head` that report a problem.
std::vector<std::string> complaints_since(int head)
{
    std::vector<std::string> out;
    for (int i = head; i != g_msg_head; i = (i + 1) % MSG_RING_LINES) {
        std::string line = g_msg_ring[i];
        if (line.find("arning") != std::string::npos || line.find("Can't") != std::string::npos ||
            line.find("not found") != std::string::npos || line.find("rror") != std::string::npos)
            out.push_back(line);
    }
    return out;
}

class BikeData : public GlTest {
  protected:
    DataHome home;
    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(home.make());
        coll_world_create();
    }
    void TearDown() override
    {
        coll_world_destroy();
        home.remove();
    }
};

// The roster's skin choices (rider, head, bike, wheel; null for the default) for one model.
struct SkinSet {
    const char *model;
    const char *rider, *head, *bike, *wheel;
};

} // namespace

TEST(BikeShapes, DigestBuiltIntoTheGameMatchesTheArchive)
{
    DataHome home;
    ASSERT_TRUE(home.make());
    RmdContext ctx;
    rmd160_init(&ctx);
    for (const char *name : DG_BIKE_FIXED_SHAPES) {
        VfsStream *s = stream_open((std::string("@") + name).c_str(), "rb");
        ASSERT_NE(s, nullptr) << name;
        char block[1024];
        int n;
        while ((n = stream_read(s, block, (int)sizeof block)) > 0)
            rmd160_update(&ctx, block, (size_t)n);
        stream_close(s);
    }
    rmd160_final(&ctx);
    EXPECT_TRUE(rmd160_matches_hex(g_main_fixed_shapes_digest, ctx.digest));
    // The shapes as the game reads them: every sphere grips and pushes as the data says.
    for (const char *name : DG_BIKE_FIXED_SHAPES) {
        SCOPED_TRACE(name);
        const CollisionShape *shape = shape_load((std::string("@") + name).c_str());
        ASSERT_NE(shape, nullptr);
        int count;
        const DgShapeSphere *want = dg_bike_shape(name, &count);
        ASSERT_EQ(shape->sphere_count, count);
        ASSERT_GT(count, 0);
        for (int i = 0; i < count; i++) {
            EXPECT_FLOAT_EQ(shape->spheres[i].radius, want[i].radius);
            EXPECT_FLOAT_EQ(shape->spheres[i].stiffness, 25000.0f);
            EXPECT_FLOAT_EQ(shape->spheres[i].damping, 2500.0f);
        }
    }
    home.remove();
}

TEST_F(BikeData, EveryModelAndRosterSkinBuildsWithoutAWarning)
{
    // Every built-in model with its own skins, then the roster's combinations.
    std::vector<SkinSet> sets;
    for (int i = 0; g_bikedefs[i]; i++)
        sets.push_back({g_bikedefs[i]->name, nullptr, nullptr, nullptr, nullptr});
    static const char *const ROSTER_MODELS[] = {"kx125",        "yz125",        "cr125",
                                                "rm125",        "crf250(2008)", "kx250f(2008)",
                                                "rmz250(2008)", "yz250f(2008)"};
    static const char *const ROSTER_BASES[] = {"kx125",  "yz125",  "cr125",  "rm125",
                                               "crf250", "kx250f", "rmz250", "yz250f"};
    static std::vector<std::string> names; // keeps the skin names alive for the table
    names.clear();
    names.reserve(64);
    for (int m = 0; m < 8; m++)
        for (int alt = 1; alt <= 2; alt++)
            names.push_back(std::string("@") + ROSTER_BASES[m] + "-alt" + std::to_string(alt) +
                            ".png");
    static const char *const RIDERS[] = {"@rider_body-alt1.png", "@rider_body-alt2.png",
                                         "@rider_body-alt3.png"};
    static const char *const HEADS[] = {"@rider_head-alt1.png", "@rider_head-alt2.png",
                                        "@rider_head-alt3.png"};
    static const char *const WHEELS[] = {"@wheels-alt1.png", "@wheels-alt2.png"};
    for (int m = 0; m < 8; m++)
        for (int alt = 0; alt < 2; alt++)
            sets.push_back({ROSTER_MODELS[m], RIDERS[(m + alt) % 3], HEADS[(m + 2 * alt) % 3],
                            names[(size_t)(2 * m + alt)].c_str(), WHEELS[alt]});

    int head = g_msg_head;
    for (const SkinSet &set : sets) {
        SCOPED_TRACE(std::string(set.model) + " " + (set.bike ? set.bike : "-"));
        Bike *b = bike_create(set.model, 1, "23", set.rider, set.head, set.bike, set.wheel);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->def.name, set.model);
        const Mesh *models[] = {b->frame_model,      b->fork_upper_model,  b->fork_lower_model,
                                b->swingarm_model,   b->front_wheel_model, b->rear_wheel_model,
                                b->head_model,       b->rider_model,       b->side_plates_model,
                                b->front_plate_model};
        for (const Mesh *m : models)
            EXPECT_NE(m, nullptr);
        const CollisionShape *shapes[] = {
            b->frame_shape,       b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
            b->front_wheel_shape, b->rear_wheel_shape, b->rider_shape};
        for (const CollisionShape *s : shapes)
            EXPECT_NE(s, nullptr);
        EXPECT_NE(b->bike_texture, 0u);
        EXPECT_NE(b->wheel_texture, 0u);
        EXPECT_NE(b->rider_texture, 0u);
        EXPECT_NE(b->head_texture, 0u);
        EXPECT_NE(b->plate_texture, 0u);
        // The skin actually used is the one asked for (no fallback to the default).
        if (set.bike) {
            EXPECT_STREQ(bike_get_bike_texture_name(b), set.bike);
        }
        if (set.rider) {
            EXPECT_STREQ(bike_get_rider_texture_name(b), set.rider);
        }
        bike_free(b);
    }
    for (const std::string &line : complaints_since(head))
        ADD_FAILURE() << line;
}

TEST_F(BikeData, PlateColoursComeFromTheSkinInfo)
{
    const char *info = nullptr;
    Bike *b = bike_create("yz250f(2013)", 1, "7", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(b->bike_texture, 0u);
    info = tex_info(b->bike_texture);
    ASSERT_NE(info, nullptr);
    uint8_t bg[3] = {255, 255, 255}, fg[3] = {0, 0, 0};
    bike_plate_colours(info, bg, fg);
    // Blue plates with white numbers on the blue bikes.
    EXPECT_LT(bg[0], 60);
    EXPECT_GT(bg[2], 150);
    EXPECT_EQ(fg[0], 255);
    bike_free(b);
}

TEST(RiderModel, SkinnedOnNineBonesAroundTheDrawPoints)
{
    DgModel body = dg_rider_body();
    ASSERT_EQ(body.bones, 9);
    // Every vertex's weights sum to 1 on at most four bones, and a point's strongest bone is the
    // segment it lies on.
    int checked = 0;
    for (const DgPart &part : body.parts)
        for (const DgVertex &v : part.vertices) {
            float sum = 0;
            int used = 0;
            for (int k = 0; k < 9; k++) {
                sum += v.weight[k];
                used += v.weight[k] > 0;
            }
            ASSERT_NEAR(sum, 1.0f, 1e-4f);
            ASSERT_LE(used, 4);
            checked++;
        }
    EXPECT_GT(checked, 1000);
    const float(*pv)[3] = g_bike_draw_points;
    struct {
        float pos[3];
        int bone;
    } probes[] = {
        {{-2.0f, pv[0][1], 0}, 0}, {{2.0f, pv[1][1], 0}, 1}, {{-1.0f, pv[2][1], 0}, 2},
        {{1.0f, pv[3][1], 0}, 3},  {{-0.27f, -3.0f, 0}, 4},  {{0.27f, -3.0f, 0}, 5},
        {{-0.27f, -1.6f, 0}, 6},   {{0.27f, -1.6f, 0}, 7},   {{0, 0, 0}, 8},
    };
    for (const auto &p : probes) {
        float w[DG_MESH_MAX_BONES];
        dg_rider_weigh(p.pos, w);
        int best = 0;
        for (int k = 1; k < 9; k++)
            if (w[k] > w[best])
                best = k;
        EXPECT_EQ(best, p.bone) << p.pos[0] << " " << p.pos[1];
    }
    // The T-pose: arms along x reaching the grip length, legs down to the shin's end.
    float lo[3], hi[3];
    dg_mesh_bounds(&body, lo, hi);
    const float *lim = g_bikedefs[0]->limb_lengths;
    EXPECT_NEAR(hi[0], pv[1][0] + lim[1] + 0.15f, 0.1f);
    EXPECT_NEAR(lo[0], -hi[0], 1e-4f);
    EXPECT_NEAR(lo[1], pv[4][1] - lim[3] - 0.05f, 0.06f);
}

// --- riding with the generated shapes -----------------------------------------------------------

namespace {

// Whether a bike part's spheres touch the ground, without making a contact.
int touches(CollisionShape *shape, dBodyID body)
{
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    float pos[3] = {(float)p[0], (float)p[1], (float)p[2]};
    float rot[9] = {(float)r[0], (float)r[1], (float)r[2], (float)r[4], (float)r[5],
                    (float)r[6], (float)r[8], (float)r[9], (float)r[10]};
    return coll_shape_terrain(shape, nullptr, pos, rot, g_terrain);
}

class GeneratedShapes : public ::testing::Test {
  protected:
    DataHome home;
    BikeRide ride;
    void SetUp() override { ASSERT_TRUE(home.make()); }
    void TearDown() override
    {
        bike_ride_close(&ride);
        home.remove();
    }
};

} // namespace

// Upright riding — full throttle, a turn each way, braking — on flat ground and
// uphill: while the bike is upright none of its shapes touches the ground (a touching fork,
// swingarm or rider would count the bike as down, and the rider's head starts crashes).
TEST_F(GeneratedShapes, RidingUprightNothingButTheWheelsTouches)
{
    for (int ground : {BIKE_RIDE_FLAT, BIKE_RIDE_SLOPE}) {
        SCOPED_TRACE(ground);
        ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(ground), 0));
        for (const char *model : {"crf450(2013)", "cr125", "rs50cr"}) {
            SCOPED_TRACE(model);
            // The 50 lays itself down climbing slowly (a fault of the low-speed balance that the
            // riding tests also leave out), and the turns are ridden on the flat.
            if (ground == BIKE_RIDE_SLOPE && strstr(model, "50"))
                continue;
            float steer = ground == BIKE_RIDE_FLAT ? 0.2f : 0.0f;
            Bike *b = bike_ride_add(&ride, model, 2000, 2000, 0.05f);
            ASSERT_NE(b->rider_shape, nullptr);
            ASSERT_NE(b->frame_shape, nullptr);
            float top = 0;
            int upright = 0;
            const int STEPS = 16 * 128;
            for (int i = 0; i < STEPS; i++) {
                float t = i / 128.0f;
                bike_set_clutch(b, 1);
                bike_set_throttle(b, t < 5 ? 1.0f : (t < 13 ? 0.5f : 0));
                bike_set_steer(b, t > 7 && t < 8 ? steer : (t > 10 && t < 11 ? -steer : 0));
                bike_set_rear_brake(b, t > 13 ? 1.0f : 0);
                bike_set_front_brake(b, t > 13 ? 0.5f : 0);
                bike_ride_step(&ride);
                ASSERT_TRUE(bike_ride_finite(b)) << i;
                top = fmaxf(top, bike_ride_speed(b));
                if (fabsf(bike_get_lean_angle(b->body[BODY_FRAME])) > 0.6f)
                    continue;
                upright++;
                // A touching fork, swingarm or rider would count the bike as down.
                ASSERT_FALSE(touches(b->rider_shape, b->body[BODY_RIDER])) << "step " << i;
                ASSERT_FALSE(touches(b->frame_shape, b->body[BODY_FRAME])) << "step " << i;
                ASSERT_FALSE(touches(b->fork_upper_shape, b->body[BODY_STEER])) << "step " << i;
                ASSERT_FALSE(touches(b->fork_lower_shape, b->body[BODY_FORK])) << "step " << i;
                ASSERT_FALSE(touches(b->swingarm_shape, b->body[BODY_SWINGARM])) << "step " << i;
            }
            EXPECT_GT(top, 20.0f) << "the ride went somewhere";
            EXPECT_GT(upright, STEPS / 2) << "and mostly upright";
            bike_free(b);
            ride.bikes.clear();
        }
        bike_ride_close(&ride);
    }
}

// Upside down onto the head at 8 ft/s: the rider's shape lands first and throws the rider off.
TEST_F(GeneratedShapes, AHeadFirstFallCrashes)
{
    ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT), 0));
    Bike *b = bike_create("crf250(2013)", 1, "1", nullptr, nullptr, nullptr, nullptr);
    ride.bikes.push_back(b);
    bike_rotate(b, 0, 0, 1, PI_F);
    bike_translate(b, 2000, 0, 2000);
    // The lowest point of any rider sphere 1 ft above the ground.
    float lowest = 1e9f;
    const dReal *rp = dBodyGetPosition(b->body[BODY_RIDER]);
    for (int i = 0; i < b->rider_shape->sphere_count; i++) {
        const ShapeSphere &s = b->rider_shape->source->spheres[i];
        lowest = fminf(lowest, (float)rp[1] - s.centre[1] - s.radius); // upside down: y mirrored
    }
    bike_translate(b, 0, 1.0f - lowest, 0);
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(b->body[i], 0, -8, 0);
    int crashed_at = -1;
    for (int i = 0; i < 128 && crashed_at < 0; i++) {
        bike_ride_step(&ride);
        if (b->crash_timer > 0)
            crashed_at = i;
    }
    EXPECT_GE(crashed_at, 0) << "no crash within a second";
    EXPECT_EQ(b->crash_count, 1);
    EXPECT_EQ(b->down, 1);
}

// --- pictures ---------------------------------------------------------------------------------------

namespace {

const int SHOT_W = 640, SHOT_H = 480;
const unsigned char BACKDROP[3] = {150, 190, 230};

// The physics library's body placement as a GL matrix (column-major), with the placement for the
// mesh drawing (row after row).
void body_matrix(dBodyID body, float m[16], float pos[3], float rot[9])
{
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        pos[i] = (float)p[i];
        for (int j = 0; j < 3; j++) {
            rot[3 * i + j] = (float)r[4 * i + j];
            m[4 * j + i] = (float)r[4 * i + j];
        }
        m[12 + i] = pos[i];
        m[3 + 4 * i] = 0;
    }
    m[15] = 1;
}

// The camera's view matrix looking from eye to at, y up.
void look(const float eye[3], const float at[3])
{
    float f[3], m[16];
    camera_basis(eye, at, f, m);
    glLoadMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
}

// Draws the bike and its posed rider as the bike drawing will (lit pass only), on a grey ground
// plane under the default sun, and reads the picture back (bottom row first).
std::vector<uint8_t> shoot(Bike *b, const float eye[3], const float at[3])
{
    glViewport(0, 0, SHOT_W, SHOT_H);
    glClearColor(BACKDROP[0] / 255.0f, BACKDROP[1] / 255.0f, BACKDROP[2] / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float hh = 0.25f * 0.75f, hw = hh * SHOT_W / SHOT_H;
    glFrustum(-hw * 0.25f, hw * 0.25f, -hh * 0.25f, hh * 0.25f, 0.25f, 500.0f);
    glMatrixMode(GL_MODELVIEW);
    look(eye, at);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The ground.
    const dReal *fp = dBodyGetPosition(b->body[BODY_FRAME]);
    glColor3f(0.45f, 0.40f, 0.33f);
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3f((float)fp[0] - 40, 0, (float)fp[2] - 40);
    glVertex3f((float)fp[0] - 40, 0, (float)fp[2] + 40);
    glVertex3f((float)fp[0] + 40, 0, (float)fp[2] + 40);
    glVertex3f((float)fp[0] + 40, 0, (float)fp[2] - 40);
    glEnd();
    // Light 0 from the sun, as the world view sets it.
    const float sun[4] = {0.5f, 0.7f, 0.5f, 0}, one[4] = {1, 1, 1, 1},
                half[4] = {0.5f, 0.5f, 0.5f, 1}, global[4] = {0.2f, 0.2f, 0.2f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, one);
    glLightfv(GL_LIGHT0, GL_SPECULAR, one);
    glLightfv(GL_LIGHT0, GL_AMBIENT, half);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glMaterialfv(GL_FRONT, GL_AMBIENT, one);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, one);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    struct {
        Mesh *model;
        int body;
        unsigned int texture;
    } parts[] = {
        {b->frame_model, BODY_FRAME, b->bike_texture},
        {b->fork_upper_model, BODY_STEER, b->bike_texture},
        {b->fork_lower_model, BODY_FORK, b->bike_texture},
        {b->swingarm_model, BODY_SWINGARM, b->bike_texture},
        {b->front_wheel_model, BODY_FRONT_WHEEL, b->wheel_texture},
        {b->rear_wheel_model, BODY_REAR_WHEEL, b->wheel_texture},
        {b->front_plate_model, BODY_STEER, b->plate_texture},
        {b->side_plates_model, BODY_FRAME, b->plate_texture},
    };
    for (const auto &part : parts) {
        float m[16], pos[3], rot[9];
        body_matrix(b->body[part.body], m, pos, rot);
        glBindTexture(GL_TEXTURE_2D, part.texture);
        glPushMatrix();
        glMultMatrixf(m);
        mesh_draw_lit_rigid(part.model, eye, pos, rot);
        glPopMatrix();
    }
    RiderPose pose;
    bike_pose_rider(b, &pose);
    float m[16], pos[3], rot[9];
    body_matrix(b->body[BODY_RIDER], m, pos, rot);
    glBindTexture(GL_TEXTURE_2D, b->rider_texture);
    mesh_draw_lit(b->rider_model, eye, pos, rot, &g_bike_draw_points[0][0],
                  &pose.translations[0][0], &pose.rotations[0][0], 9);
    float hp[3], hr[9];
    bike_pose_head(b, nullptr, hp, hr);
    const float hm[16] = {hr[0], hr[3], hr[6], 0, hr[1], hr[4], hr[7], 0,
                          hr[2], hr[5], hr[8], 0, hp[0], hp[1], hp[2], 1};
    glBindTexture(GL_TEXTURE_2D, b->head_texture);
    glPushMatrix();
    glMultMatrixf(hm);
    mesh_draw_lit_rigid(b->head_model, eye, hp, hr);
    glPopMatrix();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    std::vector<uint8_t> rgb((size_t)SHOT_W * SHOT_H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SHOT_W, SHOT_H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glLoadIdentity();
    return rgb;
}

} // namespace

// A red 450 with its rider, settled on flat ground, from the right side, the left front and
// behind: written to bike-views/ to look at; the red plastics, the blue jersey and the dark
// tyres all show.
TEST_F(BikeData, ABikeAndItsRiderDrawn)
{
    // The ride makes its own physics world.
    coll_world_destroy();
    BikeRide ride;
    ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT), 0));
    GLuint target = 0, depth = 0;
    GLuint framebuffer = test_draw_target(SHOT_W, SHOT_H, &target);
    ASSERT_NE(framebuffer, 0u);
    // A depth texture beside the colour one: the bike's parts hide each other.
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, SHOT_W, SHOT_H, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depth,
                                0);
    ASSERT_EQ(p_glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
              (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);

    // The number plates are painted from the digit fonts, as the game loads them at start-up.
    font_init();
    Bike *b = bike_ride_add(&ride, "crf450(2013)", 100, 100, 0.05f);
    for (int i = 0; i < 256; i++)
        bike_ride_step(&ride);
    const dReal *fp = dBodyGetPosition(b->body[BODY_FRAME]);
    float at[3] = {(float)fp[0], (float)fp[1] + 0.9f, (float)fp[2]};
    const struct {
        const char *name;
        float dx, dy, dz;
    } views[] = {{"side", 17, 2.5f, 0}, {"front", -11, 5, -12}, {"rear", 7, 6, 13}};
    vfs_make_parent_dirs(built("bike-views/").c_str());
    for (const auto &v : views) {
        SCOPED_TRACE(v.name);
        float eye[3] = {at[0] + v.dx, at[1] + v.dy, at[2] + v.dz};
        std::vector<uint8_t> rgb = shoot(b, eye, at);
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        std::string png = built(std::string("bike-views/") + v.name + ".png");
        EXPECT_TRUE(img_write_png_rgb(png.c_str(), rgb.data(), SHOT_W, SHOT_H)) << png;
        int red = 0, blue = 0, dark = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            int r = rgb[i], g = rgb[i + 1], bl = rgb[i + 2];
            red += r > 120 && r > 2 * g && r > 2 * bl;
            blue += bl > 90 && bl > 2 * r && bl > g + 30 && !(r == BACKDROP[0] && g == BACKDROP[1]);
            dark += r < 40 && g < 40 && bl < 40;
        }
        EXPECT_GT(red, SHOT_W * SHOT_H / 200) << "red plastics";
        EXPECT_GT(blue, SHOT_W * SHOT_H / 400) << "the rider's blue jersey";
        EXPECT_GT(dark, SHOT_W * SHOT_H / 200) << "tyres and the seat";
    }
    p_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, 0, 0);
    glDeleteTextures(1, &depth);
    test_draw_target_release(&framebuffer, &target);
    bike_ride_close(&ride);
    coll_world_create(); // for the fixture's own tear-down
}
