// Tests of bike creation: definition fallbacks, skin variants, plate colours, masses, the joints'
// rest readings and signs, turning and moving, and the rider re-seated by a reset.
#include "bike/bike_create.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/model.h"
#include "engine/image/tex.h"
#include "engine/vfs/vfs.h"
#include "tests/support/gl_context.h"
#include "tests/support/temp_folder.h"

namespace {

// A one-triangle model in the text form the model reader takes.
const char *TRIANGLE_ZV = "ZV1\n20 1 0.5 0.5 0.5 3 1\n"
                          "-0.5 -0.5 0 0 0 1 0 0\n0.5 -0.5 0 0 0 1 1 0\n0 0.5 0 0 0 1 0.5 1\n"
                          "0 1 2\n";
// A 2 x 2 picture read by its first word whatever the file is called.
const char *PIXELS_PPM = "P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  255 255 255\n";

// A physics world and a temporary user folder ($XDG_DATA_HOME/Kestrun/) for asset fixtures.
class BikeCreate : public ::testing::Test {
  protected:
    void SetUp() override
    {
        root = test_make_temp_folder("bike");
        ASSERT_FALSE(root.empty());
        user = root + "/Kestrun/";
        const char *old = getenv("XDG_DATA_HOME");
        old_home = old ? old : "";
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        vfs_make_parent_dirs(user.c_str());
        vfs_reset();
        coll_world_create();
    }
    void TearDown() override
    {
        coll_world_destroy();
        setenv("XDG_DATA_HOME", old_home.c_str(), 1);
        vfs_reset();
        EXPECT_TRUE(test_remove_folder(root));
    }
    // Writes a file under the user folder ("@" + rel names it).
    void put(const std::string &rel, const char *text)
    {
        std::string path = user + rel;
        vfs_make_parent_dirs(path.c_str());
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        fputs(text, f);
        fclose(f);
    }
    std::string root, user, old_home;
};

const BikeDefinition *def_named(const char *name)
{
    const BikeDefinition *d = bikedef_find(name);
    EXPECT_NE(d, nullptr) << name;
    return d;
}

TEST_F(BikeCreate, DefinitionLookupAndFallbacks)
{
    struct {
        const char *requested;
        const char *chosen;
        int message;
    } cases[] = {
        {"rm125", "rm125", 0},
        {"cr125x", "cr125", 1},
        {"xyz", "kx250f(2013)", 1},
        {"crf450(2013)", "crf450(2013)", 0},
        {"CRF450(2013)", "kx250f(2013)", 1}, // case matters
    };
    for (const auto &c : cases) {
        msg_clear_ring();
        const BikeDefinition *d = bike_lookup_definition(c.requested);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->name, c.chosen) << c.requested;
        const char *line = msg_get_line(1);
        if (c.message) {
            char want[128];
            snprintf(want, sizeof want, "bike info for '%s' not found using '%s' instead",
                     c.requested, c.chosen);
            ASSERT_NE(line, nullptr);
            EXPECT_NE(strstr(line, want), nullptr) << line;
        } else {
            EXPECT_TRUE(line == nullptr || line[0] == '\0') << line;
        }
    }
    for (int i = 0; g_bikedefs[i]; i++)
        EXPECT_EQ(bike_lookup_definition(g_bikedefs[i]->name), g_bikedefs[i]);
}

TEST_F(BikeCreate, VariantNames)
{
    struct {
        const char *path;
        const char *skin;
        const char *ext;
        const char *want; // null: no variant
    } cases[] = {
        {"@crf450v2013_frame.zv", "@bikes/crf450v2013-red-2.png", ".zv",
         "@crf450v2013_frame-red.zv"},
        {"@crf450v2013_frame.zv", "@mybike.png", ".zv", nullptr},
        {"@crf450v2013_frame.zv", "@my-bike.png", ".zv", nullptr},
        {"@crf450v2013.png", "@bikes/crf450v2013-red-2.png", ".png", "@crf450v2013-red.png"},
        {"@noext", "@a-b-c.png", ".zv", nullptr},
        {"@dir.v2/noext", "@a-b-c.png", ".zv", nullptr},           // the "." is not in the file
        {"@frame.zv", "@my-skins/plain.png", ".zv", nullptr},      // dashes in the folder only
        {"@frame.zv", "@my-skins/x--y.png", ".zv", "@frame-.zv"},  // an empty variant word
        {"@frame.zv", "@x-blue-y-z.png", ".zv", "@frame-blue.zv"}, // only up to the second "-"
        {"@frame.zv", "@x-blue-y-z.png", nullptr, "@frame-blue"},  // no extension given
    };
    for (const auto &c : cases) {
        std::string out = "untouched";
        int got = bike_skin_variant_name(c.path, c.skin, c.ext, &out);
        if (c.want) {
            EXPECT_EQ(got, 1) << c.path << " " << c.skin;
            EXPECT_EQ(out, c.want) << c.path << " " << c.skin;
        } else {
            EXPECT_EQ(got, 0) << c.path << " " << c.skin;
            EXPECT_EQ(out, "untouched");
        }
    }
    // Every model's frame in a variant of its own skin, as skin packs name them.
    for (int i = 0; g_bikedefs[i]; i++) {
        const BikeDefinition *d = g_bikedefs[i];
        std::string skin(d->bike_skin);
        skin.insert(skin.rfind('.'), "-red-2");
        std::string frame(d->frame_model);
        std::string want = frame.substr(0, frame.rfind('.')) + "-red.zv";
        std::string out;
        ASSERT_EQ(bike_skin_variant_name(d->frame_model, skin.c_str(), ".zv", &out), 1) << d->name;
        EXPECT_EQ(out, want) << d->name;
    }
}

TEST_F(BikeCreate, SkinnedModelsTryTheVariantThenTheSkinFolder)
{
    put("crf450v2013_frame.zv", TRIANGLE_ZV);
    put("bikes/crf450v2013_frame-blue.zv", TRIANGLE_ZV);
    put("crf450v2013_frame-green.zv", TRIANGLE_ZV);
    Mesh *plain = model_get("@crf450v2013_frame.zv");
    ASSERT_NE(plain, nullptr);

    EXPECT_EQ(bike_load_skinned_model("@crf450v2013_frame.zv", nullptr, 1), plain);
    EXPECT_EQ(bike_load_skinned_model("@crf450v2013_frame.zv", "@mybike.png", 1), plain);
    EXPECT_EQ(bike_load_skinned_model("@crf450v2013_frame.zv", "@bikes/crf450v2013-blue-1.png", 1),
              model_get("@bikes/crf450v2013_frame-blue.zv"));
    EXPECT_EQ(bike_load_skinned_model("@crf450v2013_frame.zv", "@bikes/crf450v2013-green-1.png", 1),
              model_get("@crf450v2013_frame-green.zv"));

    msg_clear_ring();
    EXPECT_EQ(bike_load_skinned_model("@crf450v2013_frame.zv", "@bikes/crf450v2013-red-2.png", 1),
              nullptr);
    const char *line = msg_get_line(1);
    ASSERT_NE(line, nullptr);
    EXPECT_NE(strstr(line, "Warning: Can't load @crf450v2013_frame-red.zv or "
                           "@bikes/crf450v2013_frame-red.zv"),
              nullptr)
        << line;

    msg_clear_ring();
    EXPECT_EQ(bike_load_skinned_model("@crf450v2013_frame.zv", "@crf450v2013-red-2.png", 1),
              nullptr);
    line = msg_get_line(1);
    ASSERT_NE(line, nullptr);
    EXPECT_NE(strstr(line, "Warning: Can't load @crf450v2013_frame-red.zv"), nullptr) << line;

    msg_clear_ring();
    EXPECT_EQ(bike_load_skinned_model("@crf450v2013_frame.zv", "@crf450v2013-red-2.png", 0),
              nullptr);
    line = msg_get_line(1);
    EXPECT_TRUE(line == nullptr || line[0] == '\0') << line;
}

TEST_F(BikeCreate, PlateColours)
{
    struct {
        const char *info;
        uint8_t background[3];
        uint8_t foreground[3];
    } cases[] = {
        {nullptr, {255, 255, 255}, {0, 0, 0}},
        {"[numberbackground:2,0.5,-1]", {255, 127, 0}, {0, 0, 0}},
        {"x [numberforeground:0.5,nan,0] y", {255, 255, 255}, {127, 255, 0}},
        {"[numberforeground:inf,-inf,0.999]", {255, 255, 255}, {255, 0, 254}},
        {"[numberbackground:0.25,0.25]", {255, 255, 255}, {0, 0, 0}}, // two numbers: unchanged
        {"[numberbackground:0,0,0][numberforeground:1,1,1]", {0, 0, 0}, {255, 255, 255}},
    };
    for (const auto &c : cases) {
        uint8_t bg[3] = {255, 255, 255}, fg[3] = {0, 0, 0};
        bike_plate_colours(c.info, bg, fg);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(bg[i], c.background[i]) << (c.info ? c.info : "null") << " " << i;
            EXPECT_EQ(fg[i], c.foreground[i]) << (c.info ? c.info : "null") << " " << i;
        }
    }
}

// Every hinge angle and the fork slider of a bike.
void expect_joints_at_rest(const Bike *bike, const char *what)
{
    const int hinges[] = {JOINT_FRONT_AXLE, JOINT_REAR_AXLE, JOINT_STEER, JOINT_SWINGARM};
    for (int j : hinges)
        EXPECT_NEAR(dJointGetHingeAngle(bike->joint[j]), 0, 1e-6) << what << " joint " << j;
    EXPECT_NEAR(dJointGetSliderPosition(bike->joint[JOINT_FORK]), 0, 1e-6) << what;
    EXPECT_NEAR(dJointGetHinge2Angle1(bike->joint[JOINT_RIDER]), 0, 1e-6) << what;
}

TEST_F(BikeCreate, EveryModelBuildsWithItsMassesAndJointsAtRest)
{
    for (int i = 0; g_bikedefs[i]; i++) {
        const BikeDefinition *d = g_bikedefs[i];
        Bike *bike = bike_create(d->name, 3, "7", nullptr, nullptr, nullptr, nullptr);
        EXPECT_STREQ(bike->def.name, d->name);
        EXPECT_EQ(bike->rider_id, 3);
        double sum = 0;
        for (int b = 0; b < BIKE_BODIES; b++) {
            dMass m;
            dBodyGetMass(bike->body[b], &m);
            sum += m.mass;
            EXPECT_EQ(m.c[0], 0.0);
            EXPECT_EQ(m.c[1], 0.0);
            EXPECT_EQ(m.c[2], 0.0);
        }
        double expected = d->rider_mass + d->frame_mass + 2.0 * d->fork_mass +
                          2.0 * d->swingarm_mass + d->front_wheel.hub_mass +
                          d->front_wheel.rim_mass + d->rear_wheel.hub_mass + d->rear_wheel.rim_mass;
        EXPECT_NEAR(bike->total_mass, sum, 1e-4) << d->name;
        EXPECT_NEAR(bike->total_mass, expected, 1e-4) << d->name;
        expect_joints_at_rest(bike, d->name);
        // The construction pose: wheels just touching y = 0 from above their axles.
        const dReal *front = dBodyGetPosition(bike->body[BODY_FRONT_WHEEL]);
        EXPECT_FLOAT_EQ((float)front[1], d->front_wheel.pos[1]);
        EXPECT_EQ(bike->front_contact.body, bike->body[BODY_FRONT_WHEEL]);
        EXPECT_EQ(bike->rear_contact.body, bike->body[BODY_REAR_WHEEL]);
        EXPECT_EQ(bike->rear_contact.wheel_radius, d->rear_wheel.radius);
        EXPECT_EQ(dJointGetBody(bike->joint[JOINT_RIDER], 0), bike->body[BODY_RIDER]);
        bike_free(bike);
    }
}

TEST_F(BikeCreate, WheelInertiaAndRecordState)
{
    Bike *bike = bike_create("crf450(2013)", 1, "12345678", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(bike->number, "1234567");
    dMass m;
    dBodyGetMass(bike->body[BODY_FRONT_WHEEL], &m);
    EXPECT_NEAR(m.I[0], 0.3158, 5e-4);  // about the axle
    EXPECT_NEAR(m.I[5], 0.1747, 5e-4);  // across it
    EXPECT_NEAR(m.I[10], m.I[5], 1e-9); // the rim spheres spread evenly
    EXPECT_NEAR(m.I[6], 0.0, 1e-9);     // no product of inertia in the wheel plane
    EXPECT_EQ(bike->gate_times.elem_size, 4);
    EXPECT_EQ(bike->path.elem_size, 20);
    EXPECT_EQ(bike->line_points[1].count, 0);
    EXPECT_EQ(bike->path_stamp, -1000000);
    EXPECT_EQ(bike->last_bike_contact_step, -1);
    EXPECT_EQ(bike->landing_factor, 1.0f);
    EXPECT_EQ(bike->engine_inertia, bike->def.engine_inertia);
    EXPECT_EQ(bike->steering_damping, 45.0f); // the default setup went in
    // With no OpenGL context the bike holds no pictures (each test runs in a process of its own).
    if (!gl_context_current()) {
        EXPECT_EQ(bike->plate_texture, 0u);
        EXPECT_EQ(bike->bike_texture, 0u);
    }
    bike_free(bike);

    Bike *none = bike_create("rm125", 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(none->number, "");
    bike_free(none);
}

// The hinge and slider readings grow with the first body's turn or travel along the axis; both
// suspension joints read negative when compressed.
TEST_F(BikeCreate, JointSigns)
{
    Bike *bike = bike_create("crf450(2013)", 1, "1", nullptr, nullptr, nullptr, nullptr);
    const BikeDefinition *d = &bike->def;
    dReal axis[3];
    for (int i = 0; i < 3; i++)
        axis[i] = d->steer_pos[i] - d->fork_lower_pos[i];
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, axis[0], axis[1], axis[2], 0.1);
    dBodySetRotation(bike->body[BODY_STEER], turn);
    EXPECT_NEAR(dJointGetHingeAngle(bike->joint[JOINT_STEER]), 0.1, 1e-6);

    // The lower fork pushed up the fork axis: compression.
    dReal len = sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const float *p = d->fork_lower_pos;
    dBodySetPosition(bike->body[BODY_FORK], p[0] + 0.1 * axis[0] / len, p[1] + 0.1 * axis[1] / len,
                     p[2] + 0.1 * axis[2] / len);
    EXPECT_NEAR(dJointGetSliderPosition(bike->joint[JOINT_FORK]), -0.1, 1e-6);

    // The swingarm turned so that the rear axle rises: compression.
    dRFromAxisAndAngle(turn, 1, 0, 0, -0.05);
    dBodySetRotation(bike->body[BODY_SWINGARM], turn);
    EXPECT_NEAR(dJointGetHingeAngle(bike->joint[JOINT_SWINGARM]), -0.05, 1e-6);
    dReal rise[3];
    dBodyGetRelPointPos(bike->body[BODY_SWINGARM], 0, 0, 1, rise);
    EXPECT_GT(rise[1], dBodyGetPosition(bike->body[BODY_SWINGARM])[1]);

    // The front wheel rolling forward (toward -z) turns it about -x: the axle rate reads positive.
    dBodySetAngularVel(bike->body[BODY_FRONT_WHEEL], -5, 0, 0);
    EXPECT_NEAR(dJointGetHingeAngleRate(bike->joint[JOINT_FRONT_AXLE]), 5, 1e-9);

    bike_reset(bike);
    expect_joints_at_rest(bike, "after reset");
    bike_free(bike);
}

TEST_F(BikeCreate, RotateAndTranslate)
{
    Bike *bike = bike_create("kx250f(2013)", 1, "1", nullptr, nullptr, nullptr, nullptr);
    float before[BIKE_BODIES][3];
    for (int i = 0; i < BIKE_BODIES; i++)
        for (int k = 0; k < 3; k++)
            before[i][k] = (float)dBodyGetPosition(bike->body[i])[k];

    bike_rotate(bike, 0, 1, 0, (float)M_PI);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bike->body[i]);
        EXPECT_NEAR(p[0], -before[i][0], 1e-5) << i;
        EXPECT_NEAR(p[1], before[i][1], 1e-5) << i;
        EXPECT_NEAR(p[2], -before[i][2], 1e-5) << i;
        // Facing +z now: the body's forward axis (-z) points along world +z.
        dVector3 forward;
        dBodyVectorToWorld(bike->body[i], 0, 0, -1, forward);
        EXPECT_NEAR(forward[2], 1, 1e-6) << i;
    }
    expect_joints_at_rest(bike, "turned");

    bike_translate(bike, 10, 2.5f, -4);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bike->body[i]);
        EXPECT_NEAR(p[0], -before[i][0] + 10, 1e-5) << i;
        EXPECT_NEAR(p[1], before[i][1] + 2.5, 1e-5) << i;
        EXPECT_NEAR(p[2], -before[i][2] - 4, 1e-5) << i;
    }
    expect_joints_at_rest(bike, "moved");

    // Values that are not numbers move nothing (they would end the program in the library).
    bike_translate(bike, NAN, 0, 0);
    bike_rotate(bike, 0, 1, 0, INFINITY);
    bike_rotate(bike, NAN, 1, 0, 1);
    EXPECT_NEAR(dBodyGetPosition(bike->body[BODY_FRAME])[0], -before[BODY_FRAME][0] + 10, 1e-5);
    // A zero axis gives no turn.
    bike_reset(bike);
    bike_rotate(bike, 0, 0, 0, 1);
    EXPECT_NEAR(dBodyGetPosition(bike->body[BODY_FRAME])[2], before[BODY_FRAME][2], 1e-6);

    bike_disable(bike);
    for (int i = 0; i < BIKE_BODIES; i++)
        EXPECT_FALSE(dBodyIsEnabled(bike->body[i]));
    bike_enable(bike);
    for (int i = 0; i < BIKE_BODIES; i++)
        EXPECT_TRUE(dBodyIsEnabled(bike->body[i]));
    bike_free(bike);
}

TEST_F(BikeCreate, ResetReseatsACrashedRiderAndClearsTheRace)
{
    Bike *bike = bike_create("crf450(2013)", 1, "1", nullptr, nullptr, nullptr, nullptr);
    dJointID rider_joint = bike->joint[JOINT_RIDER];
    dVector3 anchor0;
    dJointGetHinge2Anchor(rider_joint, anchor0);
    EXPECT_NEAR(anchor0[1], bike->def.rider_pos[1], 1e-6);
    EXPECT_NEAR(anchor0[2], -50, 1e-6);

    // A crash: the rider leaves and tumbles away while the bike lies elsewhere.
    dJointAttach(rider_joint, nullptr, nullptr);
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 2, 3, 1.2);
    dBodySetPosition(bike->body[BODY_RIDER], 3, 1, 7);
    dBodySetRotation(bike->body[BODY_RIDER], turn);
    bike_translate(bike, 40, 0, 40);
    bike->crash_timer = 300;
    bike->crash_count = 2;
    bike->gear = 3;
    bike->throttle = 1;
    bike->clutch = 0.5f;
    bike->crash_blend = 1;
    bike->blame = -40;
    bike->down = 1;
    bike->personality = 4;
    bike->engine_speed = 900;
    bike->wheel_mark_write = 17;
    bike->rider_vel_ring[2][1] = 5;
    bike->feedback[JOINT_FORK].f1[1] = 99;
    int marker = 5;
    util_array_append(&bike->gate_times, &marker);
    bike->roll_damping = 12; // a setting: kept

    bike_reset(bike);
    EXPECT_EQ(dJointGetBody(rider_joint, 0), bike->body[BODY_RIDER]);
    EXPECT_EQ(dJointGetBody(rider_joint, 1), bike->body[BODY_FRAME]);
    dVector3 a1, a2;
    dJointGetHinge2Anchor(rider_joint, a1);
    dJointGetHinge2Anchor2(rider_joint, a2);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(a1[k], a2[k], 1e-9) << k;
        EXPECT_NEAR(a1[k], anchor0[k], 1e-9) << k;
    }
    expect_joints_at_rest(bike, "reset");
    for (int i = 0; i < BIKE_BODIES; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(bike->last_pos[i][k], (float)dBodyGetPosition(bike->body[i])[k]);
    EXPECT_FLOAT_EQ(bike->last_pos[BODY_RIDER][2], bike->def.rider_pos[2]);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_EQ(bike->crash_count, 0);
    EXPECT_EQ(bike->gear, 0);
    EXPECT_EQ(bike->throttle, 0.0f);
    EXPECT_EQ(bike->clutch, 0.0f);
    EXPECT_EQ(bike->crash_blend, 0.0f);
    EXPECT_EQ(bike->blame, 0.0f);
    EXPECT_EQ(bike->down, 0);
    EXPECT_EQ(bike->personality, 0);
    EXPECT_EQ(bike->engine_speed, 0.0f);
    EXPECT_EQ(bike->wheel_mark_write, 0);
    EXPECT_EQ(bike->rider_vel_ring[2][1], 0.0f);
    EXPECT_EQ(bike->feedback[JOINT_FORK].f1[1], 0.0);
    EXPECT_EQ(bike->gate_times.count, 0);
    EXPECT_NE(bike->gate_times.data, nullptr); // the storage stays
    EXPECT_EQ(bike->roll_damping, 12.0f);

    // The bike keeps together under gravity: a second of free fall leaves every joint at rest.
    for (int step = 0; step < 128; step++)
        coll_world_step();
    expect_joints_at_rest(bike, "falling");
    EXPECT_NEAR(dBodyGetPosition(bike->body[BODY_FRAME])[1], bike->def.frame_pos[1] - 16, 0.2);
    bike_free(bike);
}

// The end of a crash re-seats the rider wherever the bike lies: the joint must come back with its
// anchor 50 ft ahead of the frame, the same seen from either body.
TEST_F(BikeCreate, ReseatAttachesAtTheSeatOfATurnedBike)
{
    Bike *bike = bike_create("yz125", 1, "1", nullptr, nullptr, nullptr, nullptr);
    bike_rotate(bike, 0, 1, 0, 0.7f);
    bike_translate(bike, 100, 3, -20);
    dJointAttach(bike->joint[JOINT_RIDER], nullptr, nullptr);
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 2, 3, 1.2);
    dBodySetPosition(bike->body[BODY_RIDER], 90, 1, -10);
    dBodySetRotation(bike->body[BODY_RIDER], turn);

    bike_reseat_rider(bike);
    const BikeDefinition *d = &bike->def;
    dVector3 a1, a2, want, seat;
    dJointGetHinge2Anchor(bike->joint[JOINT_RIDER], a1);
    dJointGetHinge2Anchor2(bike->joint[JOINT_RIDER], a2);
    dBodyGetRelPointPos(bike->body[BODY_FRAME], -d->frame_pos[0], d->rider_pos[1] - d->frame_pos[1],
                        -50 - d->frame_pos[2], want);
    dBodyGetRelPointPos(bike->body[BODY_FRAME], d->rider_pos[0] - d->frame_pos[0],
                        d->rider_pos[1] - d->frame_pos[1], d->rider_pos[2] - d->frame_pos[2], seat);
    const dReal *r = dBodyGetPosition(bike->body[BODY_RIDER]);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(a1[k], a2[k], 1e-9) << k;
        EXPECT_NEAR(a1[k], want[k], 1e-5) << k; // 50 ft out
        EXPECT_NEAR(r[k], seat[k], 1e-9) << k;
    }
    expect_joints_at_rest(bike, "re-seated");
    bike_free(bike);
}

// A drawn bike: skins with textures, the variant models beside them, and the group fallback when
// the key model of a variant is missing. Needs the X display the test command provides.
TEST_F(BikeCreate, SkinsAndFallbacksWithTextures)
{
    ASSERT_TRUE(test_gl_context()) << "needs an X display with OpenGL: run under xvfb-run";
    const BikeDefinition *d = def_named("crf450(2013)");
    ASSERT_NE(d, nullptr);
    put("crf450v2013.png", PIXELS_PPM);
    put("crf450v2013_frame.zv", TRIANGLE_ZV);
    put("bikes/crf450v2013-blue-1.png", PIXELS_PPM);
    put("bikes/crf450v2013-red-2.png", PIXELS_PPM);
    put("bikes/crf450v2013_frame-blue.zv", TRIANGLE_ZV);
    put("wheels.png", PIXELS_PPM);
    put("rider_body.png", PIXELS_PPM);
    put("rider_head.png", PIXELS_PPM);
    std::string outside = root + "/outside/crf450v2013-blue-1.png";
    vfs_make_parent_dirs(outside.c_str());
    FILE *f = fopen(outside.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(PIXELS_PPM, f);
    fclose(f);

    Bike *blue =
        bike_create(d->name, 1, "12", nullptr, nullptr, "@bikes/crf450v2013-blue-1.png", nullptr);
    EXPECT_STREQ(bike_get_bike_texture_name(blue), "@bikes/crf450v2013-blue-1.png");
    EXPECT_EQ(blue->frame_model, model_get("@bikes/crf450v2013_frame-blue.zv"));
    EXPECT_NE(blue->plate_texture, 0u);
    // The wheel, rider and head groups had no skin and took the definition's.
    EXPECT_STREQ(bike_get_wheel_texture_name(blue), "@wheels.png");
    EXPECT_STREQ(bike_get_rider_texture_name(blue), "@rider_body.png");

    // Red has a texture but no frame model of its own: the whole group takes the model's skin.
    Bike *red =
        bike_create(d->name, 2, "3", nullptr, nullptr, "@bikes/crf450v2013-red-2.png", nullptr);
    EXPECT_STREQ(bike_get_bike_texture_name(red), "@crf450v2013.png");
    EXPECT_EQ(red->frame_model, model_get("@crf450v2013_frame.zv"));

    // A skin name that leaves the data folders is not opened, even though the file is there.
    Bike *outsider = bike_create(d->name, 3, "4", nullptr, nullptr, outside.c_str(), nullptr);
    EXPECT_STREQ(bike_get_bike_texture_name(outsider), "@crf450v2013.png");

    int bytes = g_texture_bytes;
    bike_free(outsider);
    EXPECT_EQ(g_texture_bytes, bytes - BIKE_PLATE_BYTES);
    bike_free(red);
    bike_free(blue);
}

} // namespace
