// Tests of the suspension and rider seat: the fork and shock force tables, the motors they drive,
// the seat contacts' zones, and a bike standing and dropped on flat ground.
#include "bike/bike_suspension.h"

#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "bike/bike_create.h"
#include "bike/coll_wheel.h"
#include "bike/coll_world.h"
#include "tests/bike/bike_test_world.h"

namespace {

class Suspension : public ::testing::Test {
  protected:
    void SetUp() override { coll_world_create(); }
    void TearDown() override
    {
        for (Bike *b : bikes)
            bike_free(b);
        coll_world_destroy();
    }
    Bike *make(const char *model)
    {
        Bike *b = bike_create(model, 1, "1", nullptr, nullptr, nullptr, nullptr);
        bikes.push_back(b);
        return b;
    }
    std::vector<Bike *> bikes;
};

// The air spring as written on the workshop sheet, in double precision.
double fork_air(double travel, double oil, double c)
{
    return 82.4616928100586 * pow((travel + oil) / (travel + oil - c), 1.4) - 82.4616928100586;
}

TEST_F(Suspension, ForkForceTable)
{
    const char *models[] = {"crf450(2013)", "rs50kx"};
    for (const char *model : models) {
        Bike *bike = make(model);
        double t = bike->def.fork_travel, oil = bike->fork_oil_level;
        double k = bike->fork_spring, pre = bike->fork_preload;
        ASSERT_GT(oil, 0) << model;
        struct {
            double x;
            double fade;
        } rows[] = {{0, 0}, {-t / 64, 0.5}, {-t / 32, 1}, {-t / 2, 1}, {-t, 1}};
        for (const auto &r : rows) {
            double want = (fork_air(t, oil, -r.x) + (pre - r.x) * k) * r.fade;
            float got = bike_fork_force(bike, (float)r.x, 0);
            EXPECT_NEAR(got, want, 1e-4 * fabs(want) + 1e-3) << model << " x=" << r.x;
        }
        // Full compression: the air term of the whole column squeezed down to the oil level.
        double full = bike_fork_force(bike, (float)-t, 0) - (pre + t) * k;
        EXPECT_NEAR(full, 82.4616928100586 * (pow((t + oil) / oil, 1.4) - 1), 1e-3 * full);
        // Beyond the stop the air term stays at full compression (no division by the oil level
        // running out).
        EXPECT_TRUE(isfinite(bike_fork_force(bike, (float)(-3 * t), 0)));
        // At full extension nothing acts whatever the rate.
        EXPECT_EQ(bike_fork_force(bike, 0, -20), 0.0f);
        // Rebound damping while extending, compression damping while compressing.
        float x = (float)(-t / 2);
        float still = bike_fork_force(bike, x, 0);
        EXPECT_NEAR(bike_fork_force(bike, x, 2), still - 2 * bike->fork_rebound, 1e-2);
        EXPECT_NEAR(bike_fork_force(bike, x, -2), still + 2 * bike->fork_compression, 1e-2);
    }
}

TEST_F(Suspension, ShockTorqueTable)
{
    const char *models[] = {"crf450(2013)", "rs50kx"};
    for (const char *model : models) {
        Bike *bike = make(model);
        const BikeDefinition *d = &bike->def;
        double t = d->swingarm_travel, l0 = d->shock_linkage[0], l1 = d->shock_linkage[1];
        double k = bike->shock_spring, pre = bike->shock_preload;
        // Angle, fade, leverage and shock stroke of each row.
        double u64 = 1.0 / 64, k64 = (l1 - l0) * u64 / t;
        double u32 = 1.0 / 32, k32 = (l1 - l0) * u32 / t;
        struct {
            double a, fade, lever, stroke;
        } rows[] = {
            {0, 0, l0, 0},
            {-t / 64, 0.5, l0 + k64, u64 * (l0 + 0.5 * k64)},
            {-t / 32, 1, l0 + k32, u32 * (l0 + 0.5 * k32)},
            {-t, 1, l0 + (l1 - l0) / t, l0 + 0.5 * (l1 - l0) / t},
        };
        for (const auto &r : rows) {
            double want = r.fade * r.lever * (r.stroke + pre) * k;
            float got = bike_shock_torque(bike, (float)r.a, 0);
            EXPECT_NEAR(got, want, 1e-4 * fabs(want) + 1e-3) << model << " a=" << r.a;
        }
        EXPECT_EQ(bike_shock_torque(bike, 0, 5), 0.0f);
        // The damping acts through the leverage twice: once on the rate, once on the torque.
        float a = (float)(-t / 2);
        float still = bike_shock_torque(bike, a, 0);
        double lever = l0 + (l1 - l0) * 0.5 / t;
        EXPECT_NEAR(bike_shock_torque(bike, a, 1), still - lever * lever * bike->shock_rebound,
                    1e-2 * lever * lever * bike->shock_rebound);
        EXPECT_NEAR(bike_shock_torque(bike, a, -1), still + lever * lever * bike->shock_compression,
                    1e-2 * lever * lever * bike->shock_compression);
    }
}

// The fork pushed up its axis by `travel` feet and moving along it at `rate` (extension > 0).
void pose_fork(Bike *bike, double travel, double rate)
{
    const BikeDefinition *d = &bike->def;
    double axis[3], len = 0;
    for (int i = 0; i < 3; i++) {
        axis[i] = d->steer_pos[i] - d->fork_lower_pos[i];
        len += axis[i] * axis[i];
    }
    len = sqrt(len);
    const float *p = d->fork_lower_pos;
    dBodySetPosition(bike->body[BODY_FORK], p[0] + travel * axis[0] / len,
                     p[1] + travel * axis[1] / len, p[2] + travel * axis[2] / len);
    dBodySetLinearVel(bike->body[BODY_FORK], -rate * axis[0] / len, -rate * axis[1] / len,
                      -rate * axis[2] / len);
}

TEST_F(Suspension, MotorsCarryTheForceAndOnlyHoldWhenItIsNegative)
{
    Bike *bike = make("kx250f(2013)");
    dJointID fork = bike->joint[JOINT_FORK];
    float t = bike->def.fork_travel;

    pose_fork(bike, 0.5 * t, 0);
    ASSERT_NEAR(dJointGetSliderPosition(fork), -0.5 * t, 1e-6);
    bike_update_fork(bike);
    float pushing = bike_fork_force(bike, -0.5f * t, 0);
    ASSERT_GT(pushing, 0);
    EXPECT_EQ(dJointGetSliderParam(fork, dParamVel), 100);
    EXPECT_NEAR(dJointGetSliderParam(fork, dParamFMax), pushing, 1e-3 * pushing);

    // Springing back fast: the rebound damping outweighs the springs and the motor only holds.
    pose_fork(bike, 0.5 * t, 200);
    ASSERT_NEAR(dJointGetSliderPositionRate(fork), 200, 1e-6);
    float holding = bike_fork_force(bike, -0.5f * t, 200);
    ASSERT_LT(holding, 0);
    bike_update_fork(bike);
    EXPECT_EQ(dJointGetSliderParam(fork, dParamVel), 0);
    EXPECT_NEAR(dJointGetSliderParam(fork, dParamFMax), -holding, 1e-3 * -holding);

    // The shock at rest at top-out: no torque at all.
    bike_update_shock(bike);
    EXPECT_EQ(dJointGetHingeParam(bike->joint[JOINT_SWINGARM], dParamFMax), 0);
    EXPECT_EQ(dJointGetHingeParam(bike->joint[JOINT_SWINGARM], dParamVel), 100);
}

TEST_F(Suspension, SeatZones)
{
    Bike *bike = make("crf450(2013)");
    const double m = bike->def.rider_mass * BIKE_SEAT_MASS_FACTOR;
    struct {
        float zspring, yspring, ydamping, dab, lean, dy, dz;
        int fa_made;
        float fa_sign, fa_depth, fa_kp, fa_kd; // stiffness per unit of rider-mass factor
        int v_made;
        float v_sign, v_depth, v_kp, v_kd;
    } rows[] = {
        // On the seat: soft fore-aft spring, vertical target 1/8 ft below the seat point.
        {0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 1, 1, 0, 300, 0, 1, 1, 0.125f, 200, 50},
        // No fore-aft spring and no error: no fore-aft contact at all.
        {0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0.125f, 200, 50},
        // No fore-aft spring: the error alone stiffens it.
        {0, 0.5f, 0.5f, 0, 0, 0, -0.2f, 1, -1, 0.2f, 20, 0, 1, 1, 0.125f, 200, 50},
        // Vertical spring and damping off: no vertical contact; damping alone makes one.
        {0.5f, 0, 0, 0, 0, 0, 0, 1, 1, 0, 300, 0, 0, 1, 0.125f, 0, 0},
        {0.5f, 0, 0.5f, 0, 0, 0, 0, 1, 1, 0, 300, 0, 1, 1, 0.125f, 0, 50},
        // Far forward or back of the seat: held hard.
        {0.5f, 0.5f, 0.5f, 0, 0, 0, 0.8f, 1, 1, 0.8f, 2500, 2500, 1, 1, 0.125f, 200, 50},
        {0.5f, 0.5f, 0.5f, 0, 0, 0, -0.76f, 1, -1, 0.76f, 2500, 2500, 1, 1, 0.125f, 200, 50},
        // Above the soft zone (dy > 0.5 means the rider sits low) and below it.
        {0.5f, 0.5f, 0.5f, 0, 0, 0.5f, 0.25f, 1, 1, 0, 300, 0, 1, 1, 0.625f, 200, 50},
        {0.5f, 0.5f, 0.5f, 0, 0, 0.6f, 0.3f, 1, 1, 0, 300, 0, 1, 1, 0.725f, 2500, 2500},
        {0.5f, 0.5f, 0.5f, 0, 0, -0.8f, -0.4f, 1, 1, 0, 300, 0, 1, -1, 0.675f, 2500, 2500},
        // A foot down: vertical target at dy = 0.375, fore-aft target dy itself.
        {0.5f, 0.5f, 0.5f, 1, 0, 0.375f, 0.375f, 1, 1, 0, 300, 0, 1, 1, 0, 200, 50},
        {0.5f, 0.5f, 0.5f, 1, 0, -0.6f, -0.7f, 1, -1, 0.1f, 310, 0, 1, -1, 0.975f, 200, 50},
        // Lean moves the fore-aft target directly, up to the +-0.75 clamp.
        {0.5f, 0.5f, 0.5f, 0, 0.5f, 0, -0.5f, 1, 1, 0, 300, 0, 1, 1, 0.125f, 200, 50},
        {0.5f, 0.5f, 0.5f, 0, -1, 0, 0.5f, 1, -1, 0.25f, 325, 0, 1, 1, 0.125f, 200, 50},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const auto &r = rows[i];
        bike->rider_zspring = r.zspring;
        bike->rider_yspring = r.yspring;
        bike->rider_ydamping = r.ydamping;
        bike->dab = r.dab;
        bike->lean = r.lean;
        BikeSeatContact fa, v;
        bike_seat_contacts(bike, r.dy, r.dz, &fa, &v);
        EXPECT_EQ(fa.made, r.fa_made) << "row " << i;
        EXPECT_EQ(v.made, r.v_made) << "row " << i;
        EXPECT_EQ(fa.sign, r.fa_sign) << "row " << i;
        EXPECT_EQ(v.sign, r.v_sign) << "row " << i;
        EXPECT_NEAR(fa.depth, r.fa_depth, 1e-6) << "row " << i;
        EXPECT_NEAR(v.depth, r.v_depth, 1e-6) << "row " << i;
        EXPECT_NEAR(fa.kp, r.fa_kp * m, 1e-3) << "row " << i;
        EXPECT_NEAR(fa.kd, r.fa_kd * m, 1e-3) << "row " << i;
        EXPECT_NEAR(v.kp, r.v_kp * m, 1e-3) << "row " << i;
        EXPECT_NEAR(v.kd, r.v_kd * m, 1e-3) << "row " << i;
    }
}

TEST_F(Suspension, SeatMakesOneStepContactsAndDampsTheRiderJoint)
{
    Bike *bike = make("yz250");
    dBodyID rider = bike->body[BODY_RIDER];
    ASSERT_EQ(dBodyGetNumJoints(rider), 1); // the rider joint
    bike_update_rider_seat(bike);
    EXPECT_EQ(dBodyGetNumJoints(rider), 3);
    double want = 1.0 / ((30 * 0.5 + 5) * bike->def.rider_mass * BIKE_SEAT_MASS_FACTOR);
    EXPECT_NEAR(dJointGetHinge2Param(bike->joint[JOINT_RIDER], dParamSuspensionCFM), want,
                1e-9 * want);
    EXPECT_EQ(dJointGetHinge2Param(bike->joint[JOINT_RIDER], dParamSuspensionERP), 0);
    coll_world_step();
    EXPECT_EQ(dBodyGetNumJoints(rider), 1);

    // Without the fore-aft spring a rider exactly on target gets only the vertical contact.
    bike_reset(bike);
    bike->rider_zspring = 0;
    bike_update_rider_seat(bike);
    EXPECT_EQ(dBodyGetNumJoints(rider), 2);
    dJointGroupEmpty(g_contact_group);
}

// A bike on flat ground with its wheels in contact and the suspension pass each step, as the
// race tick and the bike step run them; nothing steers, so the runs are short.
class SuspensionRide : public Suspension {
  protected:
    void SetUp() override
    {
        Suspension::SetUp();
        ground = bike_test_terrain_make(6, 1.0f, [](float, float) { return 0.0f; });
    }
    void TearDown() override
    {
        bike_test_terrain_free(ground);
        Suspension::TearDown();
    }
    void step(Bike *bike)
    {
        coll_wheel_contact(ground, &bike->front_contact, 1);
        coll_wheel_contact(ground, &bike->rear_contact, 1);
        coll_world_step();
        bike_update_suspension(bike);
    }
    Terrain *ground = nullptr;
};

TEST_F(SuspensionRide, StaticSagAndADropThatSettles)
{
    const char *models[] = {"crf450(2013)", "cr250", "rm125", "rs50yz"};
    for (const char *model : models) {
        Bike *bike = make(model);
        float ft = bike->def.fork_travel, st = bike->def.swingarm_travel;

        // Standing: two seconds to settle into the sag.
        bike_translate(bike, 64, 0.05f, 64);
        for (int i = 0; i < 256; i++)
            step(bike);
        float fork = (float)dJointGetSliderPosition(bike->joint[JOINT_FORK]);
        float arm = (float)dJointGetHingeAngle(bike->joint[JOINT_SWINGARM]);
        EXPECT_LT(fork, -0.1f * ft) << model;
        EXPECT_GT(fork, -0.6f * ft) << model;
        EXPECT_LT(arm, -0.1f * st) << model;
        EXPECT_GT(arm, -0.7f * st) << model;
        float sag_height = (float)dBodyGetPosition(bike->body[BODY_FRAME])[1];

        // Dropped from 2 ft: it lands, rebounds a little and comes back to the same sag.
        bike_reset(bike);
        bike_translate(bike, 64, 2.0f, 64);
        int crossings = 0, above = 1;
        float lowest = 1e9f;
        for (int i = 0; i < 3 * 128; i++) {
            step(bike);
            float y = (float)dBodyGetPosition(bike->body[BODY_FRAME])[1];
            ASSERT_TRUE(isfinite(y)) << model;
            lowest = fminf(lowest, y);
            int now_above = y > sag_height + 0.02f ? 1 : (y < sag_height - 0.02f ? 0 : above);
            crossings += now_above != above;
            above = now_above;
        }
        float y = (float)dBodyGetPosition(bike->body[BODY_FRAME])[1];
        EXPECT_NEAR(y, sag_height, 0.03f) << model;
        EXPECT_LE(crossings, 6) << model;
        // The stops held: the frame never came down onto the ground.
        EXPECT_GT(lowest, bike->def.frame_pos[1] - 1.0f) << model;
        float fork_after = (float)dJointGetSliderPosition(bike->joint[JOINT_FORK]);
        EXPECT_NEAR(fork_after, fork, 0.05f * ft) << model;
        // Upright all along: the frame's up axis still points up.
        dVector3 up;
        dBodyVectorToWorld(bike->body[BODY_FRAME], 0, 1, 0, up);
        EXPECT_GT(up[1], 0.99) << model;
    }
}

} // namespace
