// Tests of the drive train and the steering on built bikes: stability of the clutch spring with the
// rear wheel in the air, the directions of the drive, brake and steering torques, shift timing,
// the arcade roll motor and the cancelling of joint drift.
#include "bike/bike_engine.h"
#include "bike/bike_steer.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "bike/bike_create.h"
#include "bike/bike_suspension.h"
#include "bike/coll_world.h"
#include "terrain/terrain.h"
#include "tests/support/synthetic_terrain.h"

namespace {

const float PI_F = 3.14159265358979323846f;

// A built bike in the physics world; the world step advances the race tick.
class BikeBuilt : public ::testing::Test {
  protected:
    void SetUp() override
    {
        coll_world_create();
        g_tick = 0;
    }
    void TearDown() override
    {
        if (bike)
            bike_free(bike);
        coll_world_destroy();
        g_tick = 0;
    }
    void build(const char *model)
    {
        bike = bike_create(model, 1, "1", nullptr, nullptr, nullptr, nullptr);
        bike_translate(bike, 0, 10, 0);
    }
    // Holds the frame still in the air: the wheels hang at full extension and spin freely.
    void hang()
    {
        dJointID hold = dJointCreateFixed(g_ode_world, 0);
        dJointAttach(hold, bike->body[BODY_FRAME], 0);
        dJointSetFixed(hold);
    }
    // One step of the drive train with the rider kept on the seat.
    void drive_step()
    {
        bike_update_suspension(bike);
        bike_update_drivetrain(bike);
        step();
    }
    void step()
    {
        coll_world_step();
        g_tick++;
    }
    float axle_rate(int joint) const { return (float)dJointGetHingeAngleRate(bike->joint[joint]); }
    float ratio() const
    {
        return bike->def.gear_ratio[bike->gear] * bike->def.primary_ratio * bike->final_drive;
    }
    // The steering torque now accumulated on the front wheel, along the fork axis in the world.
    float fork_torque() const
    {
        const float *t = bike->def.steer_pos, *l = bike->def.fork_lower_pos;
        dReal n[3] = {t[0] - l[0], t[1] - l[1], t[2] - l[2]};
        dReal len = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        dVector3 a;
        dBodyVectorToWorld(bike->body[BODY_FRAME], n[0] / len, n[1] / len, n[2] / len, a);
        const dReal *q = dBodyGetTorque(bike->body[BODY_FRONT_WHEEL]);
        return (float)(q[0] * a[0] + q[1] * a[1] + q[2] * a[2]);
    }
    Bike *bike = nullptr;
};

// Full throttle with the rear wheel in the air, then the throttle snapped shut: the clutch spring
// against the light wheel is the stiffest explicit term of the drive, so this is where a step too
// long for it would show as a growing oscillation.
struct StabilityCase {
    const char *model;
    int gear; // 5 = the model's top gear
};

class BikeDriveStability : public BikeBuilt, public ::testing::WithParamInterface<StabilityCase> {};

TEST_P(BikeDriveStability, RearWheelInTheAirStaysBounded)
{
    build(GetParam().model);
    hang();
    bike_set_gear(bike, GetParam().gear);
    bike_set_auto_shift(bike, 0);
    bike->clutch = 1;
    const float limit = (float)BIKEDEF_TORQUE_POINTS * BIKEDEF_RPM_PER_ENTRY;
    float peak_rpm = 0, slip_after_snap = 0, slip_late = 0;
    for (int i = 0; i < 6 * 128; i++) {
        bike->throttle = i < 3 * 128 ? 1.0f : 0.0f;
        drive_step();
        float rpm = bike_get_rpm(bike);
        float wheel = axle_rate(JOINT_REAR_AXLE);
        float slip = fabsf(bike->engine_speed - wheel * ratio());
        float wind = bike->drive_angle - (float)dJointGetHingeAngle(bike->joint[JOINT_REAR_AXLE]);
        wind = remainderf(wind, 2 * PI_F);
        ASSERT_TRUE(isfinite(rpm) && isfinite(wheel)) << i;
        ASSERT_LT(fabsf(rpm), limit) << i;
        ASSERT_LE(fabsf(wind), PI_F / 4 + 0.05f) << i; // the clutch slips beyond a quarter turn
        peak_rpm = fmaxf(peak_rpm, rpm);
        if (i >= 3 * 128 && i < 3 * 128 + 64)
            slip_after_snap = fmaxf(slip_after_snap, slip);
        if (i >= 6 * 128 - 64)
            slip_late = fmaxf(slip_late, slip);
        const dReal *p = dBodyGetPosition(bike->body[BODY_REAR_WHEEL]);
        ASSERT_LT(fabs(p[1] - (bike->def.rear_wheel.pos[1] + 10)), 0.5) << i;
    }
    // The engine revved up and the wheel was driven with it; after the snap the drive train settles
    // instead of ringing up.
    EXPECT_GT(peak_rpm, 5000);
    EXPECT_LE(slip_late, fmaxf(slip_after_snap, 1.0f));
    EXPECT_LT(slip_late, 5.0f);
    EXPECT_GE(bike_get_rpm(bike), 0);
}

INSTANTIATE_TEST_SUITE_P(Groups, BikeDriveStability,
                         ::testing::Values(StabilityCase{"crf450(2013)", 0},
                                           StabilityCase{"crf450(2013)", 5},
                                           StabilityCase{"rs50cr", 0}, StabilityCase{"rs50cr", 5}),
                         [](const ::testing::TestParamInfo<StabilityCase> &info) {
                             std::string name = info.param.model;
                             name = name.substr(0, name.find('('));
                             return name + (info.param.gear ? "_top" : "_first");
                         });

TEST_F(BikeBuilt, ThrottleTurnsTheRearWheelForwardAndTheBrakeHoldsIt)
{
    build("kx250f(2013)");
    hang();
    bike->clutch = 1;
    bike->throttle = 1;
    for (int i = 0; i < 128; i++)
        drive_step();
    float spin = axle_rate(JOINT_REAR_AXLE);
    EXPECT_GT(spin, 10); // forward rolling reads positive
    EXPECT_NEAR(axle_rate(JOINT_FRONT_AXLE), 0, 1e-3);

    // The rear brake stops the wheel and never turns it backwards.
    bike->throttle = 0;
    bike->clutch = 0;
    bike->rear_brake = 1;
    float last = spin;
    for (int i = 0; i < 64; i++) {
        drive_step();
        float now = axle_rate(JOINT_REAR_AXLE);
        ASSERT_LE(now, last + 1e-3f) << i;
        ASSERT_GE(now, -1e-3f) << i;
        last = now;
    }
    EXPECT_NEAR(last, 0, 1e-3);
}

TEST_F(BikeBuilt, AutomaticShiftingWaitsForItsTickAndALoadedSwingarm)
{
    build("crf450(2013)");
    bike_set_auto_shift(bike, 1);
    bike->gear = 1;
    auto pose = [&](float swingarm) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, 1, 0, 0, swingarm);
        dBodySetRotation(bike->body[BODY_SWINGARM], r);
        // The wheel spinning fast enough to shift up.
        float w = 1.2f * bike->def.shift_up_rpm / 9.549296585513721f / ratio();
        dBodySetAngularVel(bike->body[BODY_REAR_WHEEL], -w, 0, 0);
        dBodySetAngularVel(bike->body[BODY_SWINGARM], 0, 0, 0);
        bike->engine_speed = w * ratio();
        bike->drive_angle = (float)dJointGetHingeAngle(bike->joint[JOINT_REAR_AXLE]);
    };
    struct Case {
        int tick;
        float swingarm;
        float rear_depth, rear_slide;
        int expected;
    } cases[] = {
        {0, 0, 0, 0, 1},            // top-out: the rear wheel is in the air
        {64, -0.005f, 0, 0, 1},     // barely loaded
        {33, -0.05f, 0, 0, 1},      // not a shift tick
        {32, -0.05f, 0.05f, 3, 1},  // the tyre spins on the ground
        {32, -0.05f, 0, 3, 2},      // in the air a spinning tyre does not count
        {-64, -0.05f, 0.05f, 0, 2}, // a tick before the start still counts by its low bits
    };
    for (const Case &k : cases) {
        bike->gear = 1;
        pose(k.swingarm);
        g_tick = k.tick;
        bike->rear_contact.depth = k.rear_depth;
        bike->rear_contact.point_velocity[2] = k.rear_slide;
        bike_update_drivetrain(bike);
        EXPECT_EQ(bike->gear, k.expected) << "tick " << k.tick << " swingarm " << k.swingarm;
    }
}

TEST_F(BikeBuilt, InTheAirTheForkIsOnlyCentred)
{
    build("crf450(2013)");
    const float *t = bike->def.steer_pos, *l = bike->def.fork_lower_pos;
    dMatrix3 r;
    dRFromAxisAndAngle(r, t[0] - l[0], t[1] - l[1], t[2] - l[2], 0.1);
    dBodySetRotation(bike->body[BODY_STEER], r);
    struct Case {
        float steer;
        int assist;
        float max_force, expected;
    } cases[] = {
        {0, 1, 400, -50 * 0.1f * 1.5f},
        {0.5f, 0, 400, -50 * 0.1f * 1.5f},
        {0.5f, 1, 400, (-50 * 0.1f + 75 * 0.5f) * 1.5f},
        {-1, 1, 400, (-50 * 0.1f - 75) * 1.5f},
        {-1, 1, 100, -100}, // within max_steering_force
        {1, 1, 20, 20},
    };
    for (const Case &k : cases) {
        bike->max_steering_force = k.max_force;
        dBodySetTorque(bike->body[BODY_FRONT_WHEEL], 0, 0, 0);
        dBodySetTorque(bike->body[BODY_FRAME], 0, 0, 0);
        bike->steer = k.steer;
        bike_set_steer_assist(bike, k.assist);
        bike_steer(bike);
        EXPECT_NEAR(fork_torque(), k.expected, 1e-3f) << k.steer << " " << k.assist;
        const dReal *a = dBodyGetTorque(bike->body[BODY_FRONT_WHEEL]);
        const dReal *b = dBodyGetTorque(bike->body[BODY_FRAME]);
        EXPECT_NEAR(a[0] + b[0], 0, 1e-9);
        EXPECT_NEAR(a[1] + b[1], 0, 1e-9);
        EXPECT_EQ(bike->landing_factor, bike->land_damping_factor);
    }

    // Let go, the centring turns the fork back toward straight ahead: a positive steering
    // torque turns the bars in the positive (left) sense.
    bike_set_steer_assist(bike, 0);
    dWorldSetGravity(g_ode_world, 0, 0, 0);
    for (int i = 0; i < 8; i++) {
        bike_steer(bike);
        step();
    }
    float angle = (float)dJointGetHingeAngle(bike->joint[JOINT_STEER]);
    EXPECT_LT(angle, 0.1f);
    EXPECT_LT(dJointGetHingeAngleRate(bike->joint[JOINT_STEER]), 0);

    // No torque at all while crashed.
    dBodySetTorque(bike->body[BODY_FRONT_WHEEL], 0, 0, 0);
    bike->crash_timer = 10;
    bike->front_limit = 0.7f;
    bike_steer(bike);
    EXPECT_EQ(fork_torque(), 0);
    EXPECT_EQ(bike->front_limit, 0);
}

// A bike rolling on its front wheel (the contact depth set by hand) at 30 ft/s.
class BikeDriveRolling : public BikeBuilt {
  protected:
    void roll(float lean)
    {
        build("crf450(2013)");
        bike_rotate(bike, 0, 0, 1, lean);
        for (int i = 0; i < BIKE_BODIES; i++)
            dBodySetLinearVel(bike->body[i], 0, 0, -30);
        const WheelSpec *w = &bike->def.front_wheel;
        dBodySetAngularVel(bike->body[BODY_FRONT_WHEEL], -30 / (w->radius + w->tyre_radius), 0, 0);
        bike->front_contact.depth = 0.02f;
    }
};

TEST_F(BikeDriveRolling, BalanceSteersIntoTheLean)
{
    roll(0.2f); // leaning left
    bike_steer(bike);
    EXPECT_NEAR(fork_torque(), 0.2f * bike->leveling * 1.5f, 1e-3f);
    EXPECT_EQ(bike->landing_factor, 1.0f);
}

TEST_F(BikeDriveRolling, CounterSteeringTurnsTheBarsAwayFromTheWantedLean)
{
    // Steering right asks for a lean to the right, which starts with the bars turned left.
    roll(0);
    bike->direct_steering = 0;
    bike->steer = 0.5f;
    bike_steer(bike);
    EXPECT_NEAR(fork_torque(), bike->steering_strength * 1.5f, 1e-3f);

    // And steering left starts with the bars turned right.
    dBodySetTorque(bike->body[BODY_FRONT_WHEEL], 0, 0, 0);
    bike->steer = -0.5f;
    bike_steer(bike);
    EXPECT_NEAR(fork_torque(), -bike->steering_strength * 1.5f, 1e-3f);
}

TEST_F(BikeDriveRolling, LandingDampingFadesOverTheFalloff)
{
    roll(0);
    bike->land_damping_factor = 3;
    bike->land_damping_falloff = 0.25f;
    bike->landing_factor = 3;
    bike_steer(bike);
    EXPECT_NEAR(bike->landing_factor, 3 - 2 * (1.0f / 128) / 0.25f, 1e-6f);
    for (int i = 0; i < 64; i++)
        bike_steer(bike);
    EXPECT_EQ(bike->landing_factor, 1.0f);
    bike->front_contact.depth = 0; // off the ground it is raised again
    bike_steer(bike);
    EXPECT_EQ(bike->landing_factor, 3.0f);
}

// Past the lock on grippy ground the torque range is pushed over to the other side; the same slip
// on a slippery tile is inside its wider lock.
TEST_F(BikeBuilt, FrontSlipPastTheLockPushesTheTorqueRange)
{
    Terrain *ground = synthetic_terrain(6, 1.0f);
    Terrain *saved = g_terrain;
    g_terrain = ground;
    int side = 1 << ground->levels;
    ground->tile_map[10 + side * 10] = 1; // x and z 20..22
    ground->friction_mu[0][0] = 1.0f;
    ground->friction_mu[1][0] = 0.1f;
    struct Case {
        float x, z; // where the front wheel is
        float expected;
    } cases[] = {
        {30, 30, 0.25f * 400},  // grip 1: lock about 0.2 rad at 30 ft/s
        {21, 21, 0},            // grip 0.1: lock about 0.71 rad
        {-40, 30, 0.25f * 400}, // off the map: the border tile
    };
    build("crf450(2013)");
    const float *front = bike->def.front_wheel.pos;
    float moved[2] = {0, 0};
    for (const Case &k : cases) {
        bike_translate(bike, k.x - front[0] - moved[0], -10, k.z - front[2] - moved[1]);
        moved[0] = k.x - front[0];
        moved[1] = k.z - front[2];
        for (int i = 0; i < BIKE_BODIES; i++)
            dBodySetLinearVel(bike->body[i], 0, 0, -30);
        const WheelSpec *w = &bike->def.front_wheel;
        dBodySetAngularVel(bike->body[BODY_FRONT_WHEEL], -30 / (w->radius + w->tyre_radius), 0, 0);
        dBodySetLinearVel(bike->body[BODY_FRONT_WHEEL], -15, 0, -30); // sliding to the left
        bike->front_contact.depth = 0.02f;
        dBodySetTorque(bike->body[BODY_FRONT_WHEEL], 0, 0, 0);
        ASSERT_GT(bike_get_steer_slip_angle(bike), 0.4f);
        bike_steer(bike);
        EXPECT_NEAR(fork_torque(), k.expected, 1e-3f) << k.x << " " << k.z;
        bike_translate(bike, 0, 10, 0);
    }
    g_terrain = saved;
    synthetic_free(ground);
}

TEST_F(BikeBuilt, ArcadeRollsTheFrameTowardTheTargetLean)
{
    build("crf450(2013)");
    dWorldSetGravity(g_ode_world, 0, 0, 0);
    bike_set_arcade(bike, 1);
    bike->steer = 1; // target lean -pi/4, to the right
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(bike->body[i], 0, 0, -30);
    for (int i = 0; i < 16; i++) {
        bike_steer_arcade(bike);
        step();
    }
    EXPECT_LT(bike_get_lean_angle(bike->body[BODY_FRAME]), -0.1f);
    dVector3 w;
    const dReal *wg = dBodyGetAngularVel(bike->body[BODY_FRAME]);
    dBodyVectorFromWorld(bike->body[BODY_FRAME], wg[0], wg[1], wg[2], w);
    float f = (bike->roll_damping - 40) * 0.025f;
    EXPECT_NEAR(w[2], -(1.0 / 16) * (1.5 - 0.5 * f) * 16, 1e-3);
    EXPECT_LT(dJointGetHingeAngle(bike->joint[JOINT_STEER]), -0.05); // bars to the right
}

TEST_F(BikeBuilt, JointDriftIsTakenOffTheFrameAfterTheFirstTwoSteps)
{
    build("crf450(2013)");
    dJointFeedback *fb = &bike->feedback[JOINT_STEER];
    const dReal f1[3] = {1, 2, 3};
    auto check = [&](int tick, float scale, const char *what) {
        for (int i = 0; i < 3; i++)
            fb->f1[i] = f1[i];
        dBodySetForce(bike->body[BODY_FRAME], 0, 0, 0);
        dBodySetTorque(bike->body[BODY_FRAME], 0, 0, 0);
        g_tick = tick;
        bike_cancel_joint_feedback(bike);
        const dReal *c = dBodyGetPosition(bike->body[BODY_STEER]);
        const dReal *p = dBodyGetPosition(bike->body[BODY_FRAME]);
        dReal r[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
        dReal m[3] = {r[1] * f1[2] - r[2] * f1[1], r[2] * f1[0] - r[0] * f1[2],
                      r[0] * f1[1] - r[1] * f1[0]};
        const dReal *force = dBodyGetForce(bike->body[BODY_FRAME]);
        const dReal *torque = dBodyGetTorque(bike->body[BODY_FRAME]);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(force[i], -scale * f1[i], 1e-9) << what;
            EXPECT_NEAR(torque[i], -scale * m[i], 1e-6) << what;
        }
    };
    check(0, 0, "first step");
    check(1, 0, "second step");
    check(2, 1, "third step");
    bike->crash_timer = 5;
    check(9, 0, "crashed");
    bike->crash_timer = 0;
    dJointAttach(bike->joint[JOINT_RIDER], 0, 0);
    check(9, 0, "rider off");
}

} // namespace
