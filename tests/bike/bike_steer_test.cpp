// Tests of the steering rules: servo, lock, slip range, lean limit, blame, front limit, lean and
// slip angles.
#include "bike/bike_steer.h"

#include <gtest/gtest.h>

#include <math.h>

#include <memory>

#include "bike/coll_world.h"
#include "tests/bike/bike_test_world.h"

namespace {

const float PI_F = 3.14159265358979323846f;
const float SERVO_MAX = 0.6666666865348816f;

TEST(BikeSteerServo, DeadBandsAndLimit)
{
    struct Case {
        float target, angle, rate, expected;
    } cases[] = {
        {0.02f, 0, 0, 0},
        {-0.03f, 0, 0, 0},
        {0.5f, 0.47f, 0, 0},
        {0, 0, 1.0f / 4800, 0}, // inside the rate's dead band
        {0.1f, 0, 0, (8 * (0.1f - 1.0f / 32) - 1.0f / 2400) / 2},
        {0.5f, 0.45f, 0, (8 * (0.05f - 1.0f / 32) - 1.0f / 2400) / 2},
        {-0.1f, 0, 0.1f, (8 * (-0.1f + 1.0f / 32) - 0.1f + 1.0f / 2400) / 2},
        {1, 0, 0, SERVO_MAX},
        {-1, 0.2f, 0, -SERVO_MAX},
        {0, 0, 10, -SERVO_MAX},
        {0, 0, -10, SERVO_MAX},
    };
    for (const Case &k : cases)
        EXPECT_NEAR(bike_steer_servo(k.target, k.angle, k.rate), k.expected, 1e-6f)
            << k.target << " " << k.angle << " " << k.rate;
}

TEST(BikeSteerLock, NarrowsWithSpeedAndSlipperyGround)
{
    auto bike = bike_test_record("crf450(2013)");
    Bike *b = bike.get();
    b->full_lock_speed = 10;
    b->restricted_lock_speed = 50;
    b->restricted_lock = 0.1f;
    float quarter = 0.7853982f;
    float k20 = (1.0f / 20 - 1.0f / 50) / (1.0f / 10 - 1.0f / 50);
    struct Case {
        float speed, mu, expected;
    } cases[] = {
        {-5, 1, quarter},     {0.5f, 0.1f, quarter}, {10, 1, quarter},
        {10, 0.01f, quarter}, {50, 1, 0.1f},         {80, 1, 0.1f},
        {80, 0.5f, 0.2f},     {80, 0.1f, quarter},   {20, 1, 0.1f + (quarter - 0.1f) * k20},
    };
    for (const Case &k : cases)
        EXPECT_FLOAT_EQ(bike_steer_lock(b, k.speed, k.mu), k.expected) << k.speed << " " << k.mu;

    // A friction of 0.1 counts as 0.125.
    b->restricted_lock = 0.05f;
    EXPECT_FLOAT_EQ(bike_steer_lock(b, 80, 0.1f), 0.4f);
    EXPECT_FLOAT_EQ(bike_steer_lock(b, 80, 0.0f), 0.4f);

    // A restricted-lock speed at the full-lock speed acts as full-lock speed + 1.
    b->restricted_lock_speed = 10;
    EXPECT_FLOAT_EQ(bike_steer_lock(b, 11, 1), 0.05f);
    float k = (1.0f / 10.5f - 1.0f / 11) / (1.0f / 10 - 1.0f / 11);
    EXPECT_FLOAT_EQ(bike_steer_lock(b, 10.5f, 1), 0.05f + (quarter - 0.05f) * k);
    b->restricted_lock_speed = 11;
    EXPECT_FLOAT_EQ(bike_steer_lock(b, 10.5f, 1), 0.05f + (quarter - 0.05f) * k);
}

TEST(BikeSteerSlip, RangeShiftsPastTheLock)
{
    auto bike = bike_test_record("crf450(2013)");
    bike->max_steering_force = 400;
    float quarter = 0.7853982f;
    float open = 0.2f + 0.5f * (quarter - 0.2f); // clearance 0.25 ft
    struct Case {
        float speed, clearance, slip, lower, upper;
    } cases[] = {
        {10, 0, 0.2f, -400, 400},  // at the lock
        {10, 0, 0.21f, -275, 400}, // u = 0.75
        {10, 0, 0.3f, 100, 400},   // past the outer point: pushed a quarter over
        {10, 0, -0.21f, -400, 275},   {10, 0, -0.3f, -400, -100},
        {1, 0, 0.3f, -400, 400},     // barely rolling
        {10, 0.5f, 0.3f, -400, 400}, // well clear of the ground
        {10, 0.25f, open, -400, 400}, {10, -0.1f, 0.3f, 100, 400},
    };
    for (const Case &k : cases) {
        float lower = -400, upper = 400;
        bike_steer_slip_range(bike.get(), k.speed, k.clearance, 0.2f, k.slip, &lower, &upper);
        EXPECT_NEAR(lower, k.lower, 1e-3f) << k.speed << " " << k.clearance << " " << k.slip;
        EXPECT_NEAR(upper, k.upper, 1e-3f) << k.speed << " " << k.clearance << " " << k.slip;
    }
}

TEST(BikeSteerBalance, BlameWeakensThenReverses)
{
    struct Case {
        float balance, blame, expected;
    } cases[] = {
        {300, -40, 300}, {300, 0, 300},    {300, 96, 100},   {-300, 96, -100},  {50, 96, 50},
        {300, 192, 0},   {300, 224, -150}, {300, 256, -300}, {-300, 1000, 300},
    };
    for (const Case &k : cases)
        EXPECT_FLOAT_EQ(bike_steer_blame(k.balance, k.blame), k.expected)
            << k.balance << " at " << k.blame;
}

TEST(BikeSteerBalance, LeanLimitRisesWithSpeed)
{
    auto bike = bike_test_record("crf450(2013)");
    bike->max_dab_speed = 30;
    bike->roll_limit_angle = PI_F / 4;
    float r10 = 1 - 100.0f / 900;
    struct Case {
        float speed, expected;
    } cases[] = {
        {0, 0},
        {10, PI_F / 4 * (1 - r10 * r10 * r10 * r10)},
        {15, PI_F / 4 * (1 - powf(1 - 225.0f / 900, 4))},
        {20, PI_F / 4 + (400.0f - 225) / (900 - 225) * (2 * PI_F - PI_F / 4)},
        {30, 2 * PI_F},
        {90, 2 * PI_F},
    };
    for (const Case &k : cases)
        EXPECT_NEAR(bike_steer_lean_limit(bike.get(), k.speed), k.expected, 1e-5f) << k.speed;
}

TEST(BikeSteerBalance, FrontLimitFromForkAngleAndSlip)
{
    struct Case {
        float speed, lock, lean, angle, slip, expected;
    } cases[] = {
        {15, 0.5f, 0.1f, 0, -0.25f, 0.5f}, // half-way up the slip ramp
        {15, 0.5f, 0.1f, 0, -0.5f, 1},
        {15, 0.5f, 0.1f, 0, 0.25f, 0},
        {15, 0.5f, -0.1f, 0, 0.25f, 0.5f},
        {15, 0.5f, -0.1f, 0, -0.25f, 0},
        {0, 0.5f, 0.1f, 0, -0.0625f, 1},  // standing: the ramp ends at lock / 8
        {15, 0.5f, 0.1f, PI_F / 6, 0, 1}, // fork turned toward the lean
        {15, 0.5f, 0.1f, PI_F / 8, 0, 0.5f},
        {15, 0.5f, -0.1f, -PI_F / 6, 0, 1},
        {15, 0.5f, -0.1f, PI_F / 6, 0, 0},
        // A lock of 0 closes the ramp: a step at zero slip instead of 0 / 0.
        {20, 0, 0.1f, 0, 0, 1},
        {20, 0, -0.1f, 0, 0, 1},
        {20, 0, 0.1f, 0, 0.01f, 0},
        {20, 0, -0.1f, 0, -0.01f, 0},
    };
    for (const Case &k : cases) {
        float f = bike_steer_front_limit(k.speed, k.lock, k.lean, k.angle, k.slip);
        EXPECT_NEAR(f, k.expected, 1e-5f)
            << k.speed << " " << k.lock << " " << k.lean << " " << k.angle << " " << k.slip;
    }
}

// Bodies posed by hand in the physics world.
class BikeSteerPose : public ::testing::Test {
  protected:
    void SetUp() override
    {
        coll_world_create();
        bike = bike_test_record("crf450(2013)");
        for (int i = 0; i < BIKE_BODIES; i++)
            bike->body[i] = dBodyCreate(g_ode_world);
    }
    void TearDown() override { coll_world_destroy(); }
    void turn(dBodyID body, float ax, float ay, float az, float angle)
    {
        dMatrix3 r;
        dRFromAxisAndAngle(r, ax, ay, az, angle);
        dBodySetRotation(body, r);
    }
    std::unique_ptr<Bike> bike;
};

TEST_F(BikeSteerPose, LeanAngleIsTheRollAcrossTheHeading)
{
    dBodyID b = bike->body[BODY_FRAME];
    dBodySetPosition(b, 3, 2, -7);
    struct Case {
        float ax, ay, az, angle, expected;
    } cases[] = {
        {0, 0, 1, 0, 0},
        {0, 0, 1, 0.3f, 0.3f}, // top toward -x: the rider's left is positive
        {0, 0, 1, -0.3f, -0.3f},
        {0, 0, 1, PI_F / 2, PI_F / 2},
        {0, 0, 1, -PI_F / 2, -PI_F / 2},
        {0, 0, 1, PI_F, 0},     // upside down
        {1, 0, 0, 0.4f, 0},     // pitch alone is no lean
        {1, 0, 0, PI_F / 2, 0}, // nose straight up: no heading
        {1, 0, 0, -PI_F / 2, 0},
        {0, 1, 0, 2.0f, 0}, // heading alone
    };
    for (const Case &k : cases) {
        turn(b, k.ax, k.ay, k.az, k.angle);
        float lean = bike_get_lean_angle(b);
        EXPECT_NEAR(lean, k.expected, 1e-5f) << k.ax << k.ay << k.az << " " << k.angle;
        EXPECT_TRUE(lean >= -PI_F / 2 && lean <= PI_F / 2);
    }

    // Leaning 0.3 toward the left while heading elsewhere.
    dMatrix3 heading, roll, r;
    dRFromAxisAndAngle(heading, 0, 1, 0, 2.0);
    dRFromAxisAndAngle(roll, 0, 0, 1, 0.3);
    dMultiply0_333(r, heading, roll);
    dBodySetRotation(b, r);
    EXPECT_NEAR(bike_get_lean_angle(b), 0.3f, 1e-5f);

    // An exactly vertical forward axis.
    dQuaternion q = {sqrt(0.5), sqrt(0.5), 0, 0};
    dBodySetQuaternion(b, q);
    EXPECT_TRUE(isfinite(bike_get_lean_angle(b)));
}

TEST_F(BikeSteerPose, SlipAngleOfTheFrontWheelInTheForkPlane)
{
    const float *top = bike->def.steer_pos, *low = bike->def.fork_lower_pos;
    float n[3] = {top[0] - low[0], top[1] - low[1], top[2] - low[2]};
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float &c : n)
        c /= len;
    // Forward in the steering plane, perpendicular to the fork axis.
    float fwd[3] = {0, n[2], -n[1]};
    dBodyID wheel = bike->body[BODY_FRONT_WHEEL];
    struct Case {
        float forward, right, along_axis, expected;
    } cases[] = {
        {20, 0, 0, 0},
        {20, 5, 0, -atan2f(5, 20)}, // sliding to the right
        {20, -5, 3, atan2f(5, 20)}, // the axis component does not count
        {-10, 2, 0, -atan2f(2, -10)},
        {0.6f, 0.7f, 8, 0}, // under 1 ft/s in the plane
        {0, 0, 30, 0},
    };
    for (const Case &k : cases) {
        float v[3];
        for (int i = 0; i < 3; i++)
            v[i] = k.forward * fwd[i] + k.along_axis * n[i];
        v[0] += k.right;
        dBodySetLinearVel(wheel, v[0], v[1], v[2]);
        EXPECT_NEAR(bike_get_steer_slip_angle(bike.get()), k.expected, 1e-5f)
            << k.forward << " " << k.right << " " << k.along_axis;
    }

    // Read in the steering body's own frame: bars turned 0.5 rad, the wheel rolling along them.
    turn(bike->body[BODY_STEER], n[0], n[1], n[2], 0.5f);
    dVector3 w;
    dBodyVectorToWorld(bike->body[BODY_STEER], 20 * fwd[0], 20 * fwd[1], 20 * fwd[2], w);
    dBodySetLinearVel(wheel, w[0], w[1], w[2]);
    EXPECT_NEAR(bike_get_steer_slip_angle(bike.get()), 0, 1e-5f);
}

TEST_F(BikeSteerPose, WorldMotorRefusesAxesItCannotUse)
{
    float zero[3] = {0, 0, 0}, bad[3] = {NAN, 0, 1}, up[3] = {0, 1, 0};
    dBodyID b = bike->body[BODY_FRAME];
    bike_add_world_amotor(b, zero, 1, 100);
    bike_add_world_amotor(b, bad, 1, 100);
    bike_add_world_amotor(b, up, NAN, 100);
    EXPECT_EQ(dBodyGetNumJoints(b), 0);

    // A motor that turns the body about the vertical, for one world step.
    dMass m;
    dMassSetSphereTotal(&m, 1, 1);
    dBodySetMass(b, &m);
    dWorldSetGravity(g_ode_world, 0, 0, 0);
    bike_add_world_amotor(b, up, 1.5f, 1000);
    EXPECT_EQ(dBodyGetNumJoints(b), 1);
    coll_world_step();
    EXPECT_NEAR(dBodyGetAngularVel(b)[1], 1.5, 1e-6);
    EXPECT_EQ(dBodyGetNumJoints(b), 0);
}

} // namespace
