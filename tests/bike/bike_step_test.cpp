// Tests of the bike step's rules, the crash rules and the riding aids on a built bike: ejection and
// its guards, the knockout table, tethers, free feet, the remote path, the stopped test, back up,
// automatic dab, the velocity push, and auto align with the race's hooks stubbed.
#include "bike/bike_step.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>

#include "bike/bike_assist.h"
#include "bike/bike_crash.h"
#include "bike/bike_steer.h"
#include "tests/support/bike_ride.h"

namespace {

// Drives one bike on flat ground through the crash rules, the step's own rules and the riding
// aids, calling single rules directly or the whole step through bike_step. The fixture builds the
// ride and puts back the knockout table and the race hooks, which are global and which some tests
// overwrite. Contacts and motors made by a direct call stay on the bodies until g_contact_group is
// emptied, so the tests that make them empty it themselves. The race stubs get their target
// through g_target, which the auto align test fills before each call.
const float PI_F = 3.14159265358979323846f;

// Gives every body the same velocity and no spin, so no part moves relative to another until the
// caller changes one of them.
void set_all_velocities(Bike *b, float x, float y, float z)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodySetLinearVel(b->body[i], x, y, z);
        dBodySetAngularVel(b->body[i], 0, 0, 0);
    }
}

// Counts by type because the bike's own joints hang on the same bodies as the contacts and motors
// made for one step.
int joints_on(dBodyID body, int type)
{
    int n = 0;
    for (int i = 0; i < dBodyGetNumJoints(body); i++)
        if (dJointGetType(dBodyGetJoint(body, i)) == type)
            n++;
    return n;
}

// The one-step angular motor on the body, or null.
dJointID amotor_on(dBodyID body)
{
    for (int i = 0; i < dBodyGetNumJoints(body); i++)
        if (dJointGetType(dBodyGetJoint(body, i)) == dJointTypeAMotor)
            return dBodyGetJoint(body, i);
    return nullptr;
}

class BikeStepRules : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT)));
        bike = bike_ride_add(&ride, "crf250(2013)", 1000, 1000, 0.05f);
        for (int i = 0; i < BIKE_KNOCKOUT_ENTRIES; i++)
            saved_knockout[i] = g_knockout_ticks[i];
        saved_ops = g_bike_race_ops;
    }
    void TearDown() override
    {
        for (int i = 0; i < BIKE_KNOCKOUT_ENTRIES; i++)
            g_knockout_ticks[i] = saved_knockout[i];
        g_bike_race_ops = saved_ops;
        bike_ride_close(&ride);
    }
    // Settles the bike on its wheels (upright, held by the auto dab) for a second.
    void settle()
    {
        // The dab holds the bike for 128 steps and then goes off again, so a test that needs it
        // must turn it back on.
        bike_set_auto_dab(bike, 1);
        for (int i = 0; i < 128; i++)
            bike_ride_step(&ride);
        bike_set_auto_dab(bike, 0);
        // Both wheels must press into the ground, or the tests that build on this would run on an
        // airborne bike.
        ASSERT_GT(bike->front_contact.depth, 0);
        ASSERT_GT(bike->rear_contact.depth, 0);
    }
    BikeRide ride;
    Bike *bike = nullptr;
    int saved_knockout[BIKE_KNOCKOUT_ENTRIES];
    BikeRaceOps saved_ops;
};

// The rows reach the two limits separately: a speed between rider and frame, and an acceleration
// of the rider measured against the velocity ring. With the ring at zero, 45 ft/s counts as 45 *
// 32 = 1440 ft/s^2 and ejects, while 42 * 32 = 1344 does not. A negative blame protects the rider
// from both.
TEST_F(BikeStepRules, EjectionByRelativeSpeedAndAcceleration)
{
    struct {
        const char *name;
        float rider[3], frame[3]; // velocities
        float blame;
        int crash;
    } cases[] = {
        {"at rest, ring empty: only gravity", {0, 0, 0}, {0, 0, 0}, 0, 0},
        {"31 ft/s off the seat", {31.5f, 0, 0}, {0, 0, 0}, 0, 1},
        {"30 ft/s off the seat", {30, 0, 0}, {30, 0, 0}, 0, 0},
        {"protected rider", {40, 0, 0}, {0, 0, 0}, -1, 0},
        {"1440 ft/s^2 together with the bike", {45, 0, 0}, {45, 0, 0}, 0, 1},
        {"1344 ft/s^2 together with the bike", {42, 0, 0}, {42, 0, 0}, 0, 0},
        {"blame 0 is not protected", {40, 0, 0}, {0, 0, 0}, 0, 1},
    };
    for (const auto &c : cases) {
        // Clears the crash of the previous row and empties the ring, so the acceleration is
        // measured from zero.
        bike_reset(bike);
        set_all_velocities(bike, c.frame[0], c.frame[1], c.frame[2]);
        // Must follow the call above, which also sets the rider to the frame's velocity.
        dBodySetLinearVel(bike->body[BODY_RIDER], c.rider[0], c.rider[1], c.rider[2]);
        bike->blame = c.blame;
        bike_check_ejection(bike);
        EXPECT_EQ(bike->crash_count, c.crash) << c.name;
        EXPECT_EQ(bike->crash_timer > 0, c.crash != 0) << c.name;
        if (c.crash) {
            // A crash lets go of the rider, so the joint no longer has a body on its first side.
            EXPECT_EQ(dJointGetBody(bike->joint[JOINT_RIDER], 0), nullptr) << c.name;
            bike_check_ejection(bike); // a second test in the same step
            EXPECT_EQ(bike->crash_count, 1) << c.name;
        }
    }
}

// The length is 512 steps plus one table entry, chosen by the crash count. The count is held to
// 0..15 and the entry to 0..BIKE_KNOCKOUT_LIMIT: 15, 16 and 1000 all give 512 + 150 = 662, and -5
// reads entry 0.
TEST_F(BikeStepRules, KnockoutStepsFromTheRaceServerAreHeldInRange)
{
    for (int i = 0; i < BIKE_KNOCKOUT_ENTRIES; i++)
        g_knockout_ticks[i] = 10 * i;
    g_knockout_ticks[3] = -1000;
    g_knockout_ticks[4] = INT_MAX;
    struct {
        int count, steps;
    } cases[] = {{0, 512},  {1, 522},  {3, 512},    {4, 512 + BIKE_KNOCKOUT_LIMIT},
                 {15, 662}, {16, 662}, {1000, 662}, {-5, 512}};
    for (const auto &c : cases)
        EXPECT_EQ(bike_crash_steps(c.count), c.steps) << c.count;
    // The entry is looked up with the count before it goes up: entry 3 is -1000 and adds nothing,
    // whereas entry 4 would add the whole limit.
    bike->crash_count = 3;
    bike_start_crash(bike);
    EXPECT_EQ(bike->crash_timer, 512) << "a negative entry still starts a whole crash";
    EXPECT_EQ(bike->crash_count, 4);
}

TEST_F(BikeStepRules, TetherOnlyBeyondItsLength)
{
    dBodyID a = bike->body[BODY_FRAME], b = bike->body[BODY_RIDER];
    dBodySetPosition(a, 0, 0, 0);
    // A 3-4-5 triangle puts the two origins exactly 5 ft apart, so the length 5 tests the strict
    // comparison.
    dBodySetPosition(b, 3, 4, 0);
    const float origin[3] = {0, 0, 0};
    int before = joints_on(a, dJointTypeContact);
    bike_tether(a, origin, b, origin, 5.0f);
    EXPECT_EQ(joints_on(a, dJointTypeContact), before) << "exactly L apart";
    bike_tether(a, origin, b, origin, 4.99f);
    EXPECT_EQ(joints_on(a, dJointTypeContact), before + 1);
    // No world step runs here to remove the contact, so it is removed by hand.
    dJointGroupEmpty(g_contact_group);
}

TEST_F(BikeStepRules, FreeFootBelowTheGroundIsLiftedAndStopped)
{
    bike->crash_timer = 600;
    // Taking the rider off the bike, together with the running crash timer, puts the feet in the
    // free state that the update handles.
    dJointAttach(bike->joint[JOINT_RIDER], 0, 0);
    const dReal *rp = dBodyGetPosition(bike->body[BODY_RIDER]);
    dBodySetPosition(bike->body[BODY_RIDER], rp[0], 3.1, rp[2]); // hips about 2.5 ft up
    dVector3 hip;
    const float *h = bike->def.rider_points[3];
    dBodyGetRelPointPos(bike->body[BODY_RIDER], h[0], h[1], h[2], hip);
    BikeFreeFoot *f = &bike->free_foot[0];
    f->pos[0] = (float)hip[0];
    f->pos[1] = -0.5f;
    f->pos[2] = (float)hip[2];
    f->vel[0] = 1;
    f->vel[1] = -10;
    f->vel[2] = 0;
    bike_update_feet(bike);
    // The foot is set to a fixed height, and its whole velocity is dropped, the sideways 1 ft/s as
    // well as the fall.
    EXPECT_EQ(f->pos[1], 0.25f);
    EXPECT_EQ(f->vel[0], 0.0f);
    EXPECT_EQ(f->vel[1], 0.0f);
    EXPECT_EQ(f->vel[2], 0.0f);
}

// With 0 as the second argument the step clears forces and torques and leaves the inputs and the
// velocity history as they were.
TEST_F(BikeStepRules, RemoteBikeOnlyLosesItsForces)
{
    bike->throttle = 0.5f;
    bike->dab = 0.25f;
    // A marker in the slot of the current tick, which recording the rider's velocity would
    // overwrite.
    bike->rider_vel_ring[g_tick & 3][0] = 7;
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodyAddForce(bike->body[i], 1, 2, 3);
        dBodyAddTorque(bike->body[i], 4, 5, 6);
    }
    bike_step(bike, 0);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *f = dBodyGetForce(bike->body[i]), *t = dBodyGetTorque(bike->body[i]);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(f[k], 0.0);
            EXPECT_EQ(t[k], 0.0);
        }
    }
    EXPECT_EQ(bike->throttle, 0.5f);
    EXPECT_EQ(bike->dab, 0.25f);
    EXPECT_EQ(bike->rider_vel_ring[g_tick & 3][0], 7.0f);
}

// The limit is strict: 1000 + 2 * 128 = 1256 is still too early, and 1257 is the first tick that
// marks the bike as down.
TEST_F(BikeStepRules, StoppedOnlyTwoSecondsAfterTheGateDrop)
{
    g_start_tick = 1000;
    struct {
        int tick, down;
    } cases[] = {{900, 0}, {1000, 0}, {1256, 0}, {1257, 1}};
    for (const auto &c : cases) {
        // The step only sets this flag, so each row has to clear it first.
        bike->down = 0;
        g_tick = c.tick;
        bike_step(bike, 0);
        EXPECT_EQ(bike->down, c.down) << c.tick;
    }
    // Never cleared by the step.
    set_all_velocities(bike, 20, 0, 0);
    bike_step(bike, 0);
    EXPECT_EQ(bike->down, 1);
}

TEST_F(BikeStepRules, BackUpWave)
{
    // The wave is zero on the first and last step of a 128-step second and peaks near 1 in the
    // middle.
    EXPECT_EQ(bike_back_up_wave(128 * 20, 0), 0.0f);
    EXPECT_EQ(bike_back_up_wave(128 * 20 + 127, 0), 0.0f);
    EXPECT_NEAR(bike_back_up_wave(128 * 20 + 63, 0), 1.0f, 1e-3);
    // Held back before the first whole second after the gate drop + 1 s, except in the first 128
    // steps of every 512.
    // Gate drop at 2000: held until 2048 (2128 with its low 7 bits cleared).
    EXPECT_EQ(bike_back_up_wave(2000, 2000), 0.0f);
    // 1900 & 511 = 364 is past the first 128 steps, and 1900 is before 2048, so the wave is held
    // at zero.
    EXPECT_EQ(bike_back_up_wave(1900, 2000), 0.0f);
    EXPECT_GT(bike_back_up_wave(1560, 2000), 0.0f); // 1560 & 511 = 24: the first 128 of 512
    EXPECT_GT(bike_back_up_wave(2048 + 40, 2000), 0.0f);
}

TEST_F(BikeStepRules, AutoDabAtRestHoldsTheBikeForOneStep)
{
    settle();
    // All inputs are zeroed after this, so full brake torque on the axles can only come from the
    // automatic dab.
    bike_set_auto_dab(bike, 1);
    bike->dab = 0;
    bike->front_brake = 0;
    bike->rear_brake = 0;
    bike->throttle = 0;
    set_all_velocities(bike, 0, 0, 0);
    bike_step(bike, 1);
    EXPECT_EQ(dJointGetHingeParam(bike->joint[JOINT_FRONT_AXLE], dParamFMax), bike->brake_torque);
    EXPECT_EQ(dJointGetHingeParam(bike->joint[JOINT_REAR_AXLE], dParamFMax),
              bike->rear_brake_torque);
    EXPECT_EQ(bike->dab, 0.0f) << "the rider's own inputs are back after the step";
    EXPECT_EQ(bike->front_brake, 0.0f);
    EXPECT_EQ(bike->rear_brake, 0.0f);
    EXPECT_GT(bike->crash_blend, 0.0f) << "the riding aids saw the foot down";
    dJointGroupEmpty(g_contact_group);
}

// Only the horizontal difference counts. Up to 0.25 ft/s there is no push, and from 1.5 ft/s the
// rows expect the full strength.
TEST_F(BikeStepRules, PushTowardVelocity)
{
    dBodyID frame = bike->body[BODY_FRAME];
    struct {
        float vel[3], target[3];
        float force; // magnitude of the horizontal force at strength 1000
    } cases[] = {
        {{0.25f, 0, 0}, {0, 0, 0}, 0},   {{0.1f, 0, 0}, {0, 0, 0}, 0},
        {{1.5f, 0, 0}, {0, 0, 0}, 1000}, {{0, 0, 3}, {0, 0, -1}, 1000},
        {{0, 1.5f, 0}, {0, 0, 0}, 0}, // vertical difference: no vertical force
    };
    for (const auto &c : cases) {
        // Forces add up on a body until a world step, so the previous row's push must go first.
        dBodySetForce(frame, 0, 0, 0);
        dBodySetLinearVel(frame, c.vel[0], c.vel[1], c.vel[2]);
        bike_push_toward_velocity(frame, 1000, c.target);
        const dReal *f = dBodyGetForce(frame);
        EXPECT_NEAR(hypot(f[0], f[2]), c.force, 1e-3) << c.vel[0] << "," << c.vel[2];
        EXPECT_EQ(f[1], 0.0);
        if (c.force > 0) { // against the difference
            // A negative dot product means the force opposes the difference: with vel z = 3 and
            // target z = -1 the difference is 4, so the push must point toward -z.
            EXPECT_LT(f[0] * (c.vel[0] - c.target[0]) + f[2] * (c.vel[2] - c.target[2]), 0);
        }
    }
    dBodySetForce(frame, 0, 0, 0);
}

// --- riding aids ------------------------------------------------------------------------------

int stub_checkpoints(void)
{
    return 1;
}
int stub_not_finished(Bike *)
{
    return 0;
}
int stub_finished(Bike *)
{
    return 1;
}
// Shared by the test, which writes it, and stub_target, which hands it out as the next gate.
float g_target[3];
int stub_target(Bike *, float p[3], int depth)
{
    // Auto align must ask for the nearest target only, at depth 0.
    EXPECT_EQ(depth, 0);
    for (int i = 0; i < 3; i++)
        p[i] = g_target[i];
    return 1;
}

// With the foot up and no crash, nothing may act on the frame. During a crash one call raises the
// blend by 8/128 = 0.0625 but still adds no force.
TEST_F(BikeStepRules, NoFootNoAid)
{
    bike->dab = 0;
    bike->crash_blend = 0;
    dBodySetForce(bike->body[BODY_FRAME], 0, 0, 0);
    bike_update_assists(bike);
    EXPECT_EQ(bike->crash_blend, 0.0f);
    EXPECT_EQ(dBodyGetForce(bike->body[BODY_FRAME])[0], 0.0);
    EXPECT_EQ(amotor_on(bike->body[BODY_FRAME]), nullptr);
    bike->crash_timer = 10;
    bike_update_assists(bike);
    EXPECT_NEAR(bike->crash_blend, 8.0f / 128, 1e-7) << "only the blend rises while crashed";
}

// The motor's torque limit grows with the angle to the target: 5 ft aside at 40 ft ahead is a
// ratio of 1/8 and gives half the limit, and a target behind gives all of it plus a lift on the
// rear wheel. Straight ahead the motor still exists, with a limit of zero. A finished race,
// backing up or 6 ft/s leaves no motor at all.
TEST_F(BikeStepRules, AutoAlignTowardTheTarget)
{
    g_bike_race_ops = {stub_checkpoints, stub_not_finished, stub_target};
    struct {
        const char *name;
        float target_ahead, target_side; // in the bike's frame: ahead along -z, side along +x
        int finished_hook;
        float back_up;
        float speed;
        int motor;        // 1: a motor, -1: none
        float fmax_share; // share of 320 x total mass
        int lift;
    } cases[] = {
        {"straight ahead", 50, 0, 0, 0, 0, 1, 0, 0},
        {"ahead to the side", 40, 5, 0, 0, 0, 1, 0.5f, 0},
        {"behind", -50, 0, 0, 0, 0, 1, 1, 1},
        {"finished", -50, 0, 1, 0, 0, -1, 0, 0},
        {"backing up", -50, 0, 0, 0.5f, 0, -1, 0, 0},
        {"too fast", -50, 0, 0, 0, 6, -1, 0, 0},
    };
    for (const auto &c : cases) {
        bike_reset(bike);
        bike_rotate(bike, 0, 0, 1, 0.6f); // lying at 0.6 rad, between pi/8 and 0.35 pi
        bike_translate(bike, 1000, 0, 1000);
        set_all_velocities(bike, c.speed, 0, 0);
        bike->gate_passes = 1;
        bike->finished = 0;
        bike->dab = 1;
        bike->back_up = c.back_up;
        // The depths are set by hand because no collision pass runs here, and the aids read them
        // to see the wheels on the ground.
        bike->front_contact.depth = 0.1f;
        bike->rear_contact.depth = 0.1f;
        g_bike_race_ops.check_finished = c.finished_hook ? stub_finished : stub_not_finished;
        // Read after the bike has been moved, since the target is placed relative to the frame's
        // final position.
        const dReal *p = dBodyGetPosition(bike->body[BODY_FRAME]);
        g_target[0] = (float)p[0] + c.target_side;
        g_target[1] = 0;
        g_target[2] = (float)p[2] - c.target_ahead;
        // The lift is read from this accumulator below, so it must start at zero.
        dBodySetForce(bike->body[BODY_REAR_WHEEL], 0, 0, 0);
        bike_update_assists(bike);
        dJointID m = amotor_on(bike->body[BODY_FRAME]);
        if (c.motor < 0) {
            EXPECT_EQ(m, nullptr) << c.name;
        } else {
            ASSERT_NE(m, nullptr) << c.name;
            float kmax = 320 * bike->total_mass;
            EXPECT_NEAR(dJointGetAMotorParam(m, dParamFMax), c.fmax_share * kmax, 1e-3 * kmax)
                << c.name;
        }
        float lift = (float)dBodyGetForce(bike->body[BODY_REAR_WHEEL])[1];
        EXPECT_NEAR(lift, c.lift ? 32 * bike->total_mass : 0.0f, 1e-3) << c.name;
        // The update copies the hook's answer into the bike.
        EXPECT_EQ(bike->finished, c.finished_hook) << c.name;
        // Otherwise amotor_on could find this row's motor in the next row and report one where
        // none was made.
        dJointGroupEmpty(g_contact_group);
    }
}

// Without the race (the default hooks) auto align never acts.
TEST_F(BikeStepRules, NoRaceNoAutoAlign)
{
    // The lean, the gate pass and the foot are those of the rows that do get a motor above, so the
    // null hooks are what prevents it.
    g_bike_race_ops = {nullptr, nullptr, nullptr};
    bike_rotate(bike, 0, 0, 1, 0.6f);
    bike_translate(bike, 1000, 0, 1000);
    bike->gate_passes = 1;
    bike->dab = 1;
    bike->front_contact.depth = 0.1f;
    bike_update_assists(bike);
    EXPECT_EQ(amotor_on(bike->body[BODY_FRAME]), nullptr);
    dJointGroupEmpty(g_contact_group);
}

// A bike lying at 60 degrees with the foot down is pushed back up by the foot.
TEST_F(BikeStepRules, FootRightsAFallenBike)
{
    bike_reset(bike);
    bike_rotate(bike, 0, 0, 1, PI_F / 3);
    bike_translate(bike, 1000, 1.5f, 1000);
    float lean = 1;
    int step = 0;
    // Allows at most five seconds, 640 steps, and stops at the first step with the lean under 0.1
    // rad.
    for (; step < 5 * 128; step++) {
        bike_set_dab(bike, 1);
        bike_ride_step(&ride);
        lean = bike_get_lean_angle(bike->body[BODY_FRAME]);
        if (fabsf(lean) < 0.1f)
            break;
    }
    EXPECT_LT(fabsf(lean), 0.1f) << "after " << step << " steps";
    // Getting up must not itself be taken for a crash.
    EXPECT_EQ(bike->crash_count, 0);
}

} // namespace
