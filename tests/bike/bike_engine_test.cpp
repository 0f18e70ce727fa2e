// Tests of the engine torque curves, the clutch, gear choice, the drive step and the brakes.
#include "bike/bike_engine.h"

#include <gtest/gtest.h>

#include <math.h>

#include <memory>

#include "bike/coll_world.h"
#include "tests/bike/bike_test_world.h"

namespace {

const float PI_F = 3.14159265358979323846f;
const float RPM = 9.549296585513721f;

void set_rpm(Bike *bike, float rpm)
{
    bike->engine_speed = rpm / RPM;
}

TEST(BikeEngine, TorqueFollowsTheCurvesBetweenPoints)
{
    auto bike = bike_test_record("crf450(2013)");
    const float *c = bike->def.coast_torque;
    const float *w = bike->def.full_torque;
    struct Case {
        float rpm, throttle, expected;
    } cases[] = {
        {0, 0, c[0]},
        {0, 1, w[0]},
        {-800, 0, c[0]}, // turning backwards reads as stopped
        {750, 1, w[1] + 0.5f * (w[2] - w[1])},
        {2250, 0.5f, 0.5f * (c[4] + 0.5f * (c[5] - c[4])) + 0.5f * (w[4] + 0.5f * (w[5] - w[4]))},
        {24500, 1, w[49]},
        {40000, 0, c[49]},
        {40000, 1, w[49]},
    };
    for (const Case &k : cases) {
        set_rpm(bike.get(), k.rpm);
        bike->throttle = k.throttle;
        EXPECT_NEAR(bike_get_engine_torque(bike.get()), k.expected, 1e-3f)
            << k.rpm << " rpm, throttle " << k.throttle;
    }
    bike->engine_speed = NAN;
    bike->throttle = 0;
    EXPECT_FLOAT_EQ(bike_get_engine_torque(bike.get()), c[0]);
}

TEST(BikeEngine, ClutchEngagementFadesInAboveTheAutoClutchSpeed)
{
    auto bike = bike_test_record("crf450(2013)");
    bike->auto_clutch_rpms = 5000;
    struct Case {
        float lever, rpm, expected;
    } cases[] = {
        {1, 0, 0},    {1, 4000, 0},       {1, 5000, 0},       {1, 6000, 0.5f}, {0.3f, 6000, 0.3f},
        {1, 7000, 1}, {0.6f, 7000, 0.6f}, {0.6f, 9000, 0.6f}, {0, 9000, 0},
    };
    for (const Case &k : cases) {
        bike->clutch = k.lever;
        EXPECT_FLOAT_EQ(bike_clutch_engagement(bike.get(), k.rpm), k.expected)
            << "lever " << k.lever << " at " << k.rpm;
    }
}

// The drive step of a bike at an engine speed with the axle at angle 0.
class BikeDrive : public ::testing::Test {
  protected:
    void SetUp() override
    {
        bike = bike_test_record("crf450(2013)");
        bike->auto_clutch_rpms = 5000;
        bike->clutch = 1;
        bike->gear = 1;
    }
    float ratio() const
    {
        return bike->def.gear_ratio[bike->gear] * bike->def.primary_ratio * bike->final_drive;
    }
    std::unique_ptr<Bike> bike;
};

TEST_F(BikeDrive, NegativeCouplingUsesTheLeverBelowTheAutoClutchSpeed)
{
    // Wheel faster than the engine at 3000 rpm: engine braking passes through the lever.
    set_rpm(bike.get(), 3000);
    float axle_rate = 2.0f * bike->engine_speed / ratio();
    float slip = bike->engine_speed - axle_rate * ratio();
    float tc = bike_drive_step(bike.get(), 0, axle_rate);
    float expected = fmaxf(bike->def.clutch_coupling[1] * slip, -500.0f);
    EXPECT_LT(tc, 0.0f);
    EXPECT_NEAR(tc, expected, 1e-3f);

    // The engine driving the wheel at the same speed passes nothing.
    bike->drive_angle = 0;
    set_rpm(bike.get(), 3000);
    EXPECT_EQ(bike_drive_step(bike.get(), 0, 0.5f * bike->engine_speed / ratio()), 0.0f);
}

TEST_F(BikeDrive, WindUpHoldsUpToAQuarterTurnAtFullEngagement)
{
    set_rpm(bike.get(), 8000);
    float w = bike->engine_speed / ratio(); // no slip
    float k = bike->def.clutch_coupling[0];
    float dt = (float)g_tick_length;

    // Within the limit the spring carries the wind-up and the angle is only advanced.
    bike->drive_angle = 0.5f;
    float es = bike->engine_speed;
    float te = bike_get_engine_torque(bike.get());
    float tc = bike_drive_step(bike.get(), 0, w);
    EXPECT_NEAR(tc, k * 0.5f, 1e-2f);
    EXPECT_NEAR(bike->engine_speed, es + dt * (te - tc / ratio()) / bike->engine_inertia, 1e-3f);
    EXPECT_NEAR(bike->drive_angle, 0.5f + dt * bike->engine_speed / ratio(), 1e-5f);

    // Past it the clutch slips to pi/4; this step's torque is the one from before the slip.
    set_rpm(bike.get(), 8000);
    bike->drive_angle = 1.25f;
    tc = bike_drive_step(bike.get(), 0.25f, w);
    EXPECT_NEAR(tc, k * 1.0f, 1e-2f);
    EXPECT_NEAR(bike->drive_angle, 0.25f + PI_F / 4 + dt * bike->engine_speed / ratio(), 1e-5f);

    // The other way likewise.
    set_rpm(bike.get(), 8000);
    bike->drive_angle = -1.5f;
    bike_drive_step(bike.get(), 0, w);
    EXPECT_NEAR(bike->drive_angle, -PI_F / 4 + dt * bike->engine_speed / ratio(), 1e-5f);
}

TEST_F(BikeDrive, WithTheLeverInTheDriveAngleFollowsTheWheel)
{
    bike->clutch = 0;
    bike->throttle = 1;
    set_rpm(bike.get(), 9000);
    bike->drive_angle = 2.0f;
    float es = bike->engine_speed;
    float tc = bike_drive_step(bike.get(), -0.4f, 3.0f);
    EXPECT_EQ(tc, 0.0f);
    float dt = (float)g_tick_length;
    EXPECT_GT(bike->engine_speed, es); // the free engine revs up under throttle
    EXPECT_NEAR(bike->drive_angle, -0.4f + dt * bike->engine_speed / ratio(), 1e-5f);
}

TEST_F(BikeDrive, DriveAngleStaysWithinHalfATurn)
{
    set_rpm(bike.get(), 12000);
    bike->throttle = 1;
    float axle = 0;
    for (int i = 0; i < 2000; i++) {
        float w = bike->engine_speed / ratio();
        axle += w * (float)g_tick_length;
        if (axle > PI_F)
            axle -= 2 * PI_F;
        bike_drive_step(bike.get(), axle, w);
        ASSERT_LE(fabsf(bike->drive_angle), PI_F + 1e-5f) << i;
        ASSERT_TRUE(isfinite(bike->engine_speed));
    }
}

TEST(BikeGears, AutomaticShiftingPicksTheNeighbouringExistingGear)
{
    auto b450 = bike_test_record("crf450(2013)"); // five gears; the sixth slot is missing
    auto b50 = bike_test_record("rs50cr");        // six gears
    struct Case {
        Bike *bike;
        int gear;
        float engine_rpm; // what the axle rate means in the present gear
        int expected;
    } cases[] = {
        {b450.get(), 0, 1000, 0},  // no gear below first
        {b450.get(), 2, 1000, 1},  // below shift-down
        {b450.get(), 2, 8000, 2},  // between the two points
        {b450.get(), 2, 11000, 3}, // above shift-up
        {b450.get(), 4, 11000, 4}, // top existing gear: the missing sixth is never taken
        {b50.get(), 4, 13000, 5},  {b50.get(), 5, 13000, 5}, {b50.get(), 5, 9000, 4},
    };
    for (const Case &k : cases) {
        Bike *b = k.bike;
        b->gear = k.gear;
        float g = b->def.gear_ratio[k.gear] * b->def.primary_ratio * b->final_drive;
        bike_shift_by_speed(b, k.engine_rpm / RPM / g);
        EXPECT_EQ(b->gear, k.expected)
            << b->def.name << " gear " << k.gear << " at " << k.engine_rpm;
    }
}

TEST(BikeBrakes, AntilockAndStopWheeliesReleaseOnlyOnTheGround)
{
    auto bike = bike_test_record("crf450(2013)");
    bike->brake_torque = 200;
    bike->rear_brake_torque = 150;
    bike->front_brake = 0.5f;
    bike->rear_brake = 1;
    enum { AIR, ROLL, SLIDE };
    struct Case {
        int front, rear; // AIR, ROLL or SLIDE
        int front_abs, rear_abs, stop_wheelies;
        float expected_front, expected_rear;
    } cases[] = {
        {ROLL, ROLL, 0, 0, 0, 100, 150}, {SLIDE, SLIDE, 0, 0, 0, 100, 150},
        {SLIDE, SLIDE, 1, 0, 0, 0, 150}, {SLIDE, SLIDE, 0, 1, 0, 100, 0},
        {AIR, AIR, 1, 1, 0, 100, 150},   // in the air the antilock holds
        {ROLL, AIR, 0, 0, 2, 0, 150},    // a stoppie: the front lets go
        {ROLL, AIR, 0, 0, 1, 100, 150},  // the torque cut alone leaves the brake
        {ROLL, ROLL, 0, 0, 3, 100, 150}, // both wheels down
        {AIR, ROLL, 0, 0, 2, 100, 150},
    };
    for (const Case &k : cases) {
        WheelContact *wheels[2] = {&bike->front_contact, &bike->rear_contact};
        int kinds[2] = {k.front, k.rear};
        for (int i = 0; i < 2; i++) {
            wheels[i]->depth = kinds[i] == AIR ? 0.0f : 0.05f;
            wheels[i]->point_velocity[0] = kinds[i] == ROLL ? 1.9f : 0.0f;
            wheels[i]->point_velocity[2] = kinds[i] == SLIDE ? -2.1f : 0.3f;
        }
        bike_set_front_antilock(bike.get(), k.front_abs);
        bike_set_rear_antilock(bike.get(), k.rear_abs);
        bike_set_stop_wheelies(bike.get(), k.stop_wheelies);
        float t[2];
        bike_brake_torques(bike.get(), t);
        EXPECT_FLOAT_EQ(t[0], k.expected_front) << k.front << k.rear << k.stop_wheelies;
        EXPECT_FLOAT_EQ(t[1], k.expected_rear) << k.front << k.rear << k.stop_wheelies;
    }
}

// The torque cut needs the frame's pitch rate.
class BikeTorqueCut : public ::testing::Test {
  protected:
    void SetUp() override
    {
        coll_world_create();
        bike = bike_test_record("crf450(2013)");
        bike->body[BODY_FRAME] = dBodyCreate(g_ode_world);
        bike_set_stop_wheelies(bike.get(), 1);
        set_rpm(bike.get(), 8000);
    }
    void TearDown() override { coll_world_destroy(); }
    std::unique_ptr<Bike> bike;
};

TEST_F(BikeTorqueCut, NoPositiveTorqueWithTheFrontUpUnlessTheNoseDrops)
{
    struct Case {
        float front_depth, rear_depth, pitch_rate, throttle;
        bool cut;
    } cases[] = {
        {0, 0.05f, 0, 1, true},       {0, 0.05f, 0.5f, 1, true}, {0, 0.05f, -0.03f, 1, true},
        {0, 0.05f, -0.05f, 1, false},                      // the nose drops faster than 1/32 rad/s
        {0.05f, 0.05f, 0, 1, false},  {0, 0, 0, 1, false}, // both wheels in the air
        {0, 0.05f, 0, 0, false},                           // engine braking stays
    };
    // Turn the frame so that its own x axis is not the world's: the rate is read in its frame.
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 1, 0, PI_F / 2);
    dBodySetRotation(bike->body[BODY_FRAME], r);
    for (const Case &k : cases) {
        bike->front_contact.depth = k.front_depth;
        bike->rear_contact.depth = k.rear_depth;
        bike->throttle = k.throttle;
        dVector3 w;
        dBodyVectorToWorld(bike->body[BODY_FRAME], k.pitch_rate, 0, 0, w);
        dBodySetAngularVel(bike->body[BODY_FRAME], w[0], w[1], w[2]);
        float t = bike_get_engine_torque(bike.get());
        bike_set_stop_wheelies(bike.get(), 0);
        float plain = bike_get_engine_torque(bike.get());
        bike_set_stop_wheelies(bike.get(), 1);
        EXPECT_EQ(t, k.cut ? fminf(plain, 0) : plain) << k.pitch_rate << " " << k.throttle;
    }
}

} // namespace
