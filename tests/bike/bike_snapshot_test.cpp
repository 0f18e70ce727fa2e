// Snapshot codec tests: round trips within the fields' resolution, the state byte, hostile bytes,
// derived velocities, extrapolation over crests and dips, old recordings, the remount seen through
// snapshots, and a bike posed each tick from another bike's snapshots following it.
#include "bike/bike_snapshot.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>

#include "bike/bike_collide.h"
#include "bike/bike_collide_objects.h"
#include "bike/bike_crash.h"
#include "bike/bike_step.h"
#include "tests/support/bike_ride.h"

namespace {

const double PI = 3.14159265358979323846;
const char *const MODEL = "crf250(2013)"; // five gears

// A ride with two bikes of one model standing apart on a ground (flat when none is given).
class BikeSnapshot : public ::testing::Test {
  protected:
    void open(const std::function<float(float, float)> &height)
    {
        Terrain *t = bike_test_terrain_make(9, 4.0f, height);
        bike_ride_dirt(t);
        ASSERT_TRUE(bike_ride_open(&ride, t));
        a = bike_ride_add(&ride, MODEL, 1000, 1000, 0.3f);
        b = bike_ride_add(&ride, MODEL, 1500, 1500, 0.0f);
    }
    void SetUp() override
    {
        open([](float, float) { return 0.0f; });
    }
    void TearDown() override { bike_ride_close(&ride); }

    // Bike a stands with the clutch out and the bars turned for a while, so that its suspension
    // settles under its weight and its steering and wheels are off their construction pose.
    void settle_a(int steps)
    {
        for (int i = 0; i < steps; i++) {
            bike_set_throttle(a, 0.6f);
            bike_set_steer(a, 0.3f);
            bike_ride_step(&ride);
        }
    }

    void pack(const Bike *bike) { bike_pack_snapshot(bike, snap); }

    BikeRide ride;
    Bike *a = nullptr, *b = nullptr;
    uint8_t snap[BIKE_SNAPSHOT_SIZE];
};

double angle(const Bike *bike, int joint)
{
    return dJointGetHingeAngle(bike->joint[joint]);
}

void expect_unit_and_finite(const Bike *bike)
{
    ASSERT_TRUE(bike_ride_finite(bike));
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *q = dBodyGetQuaternion(bike->body[i]);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-9) << i;
    }
}

TEST_F(BikeSnapshot, SizesByVersion)
{
    EXPECT_EQ(bike_get_snapshot_size(4), 26);
    EXPECT_EQ(bike_get_snapshot_size(5), 39);
    for (int v : {-1, 0, 3, 6, 255})
        EXPECT_EQ(bike_get_snapshot_size(v), 0) << v;
}

// A bike at rest packed and unpacked into another: the frame within one position step, every joint
// within one byte step, the rider's offset and orientation within their resolution.
TEST_F(BikeSnapshot, RoundTripWithinResolution)
{
    settle_a(3 * 128);
    ASSERT_TRUE(bike_ride_finite(a));
    a->gear = 2;
    pack(a);
    g_tick = 0; // no velocities
    ASSERT_EQ(bike_unpack_snapshot(b, snap, 5, 0), 1);
    const double W = ride.terrain->world_size;
    const dReal *pa = dBodyGetPosition(a->body[BODY_FRAME]);
    const dReal *pb = dBodyGetPosition(b->body[BODY_FRAME]);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(pb[k], pa[k], W / 16777215) << k;
    const dReal *qa = dBodyGetQuaternion(a->body[BODY_FRAME]);
    const dReal *qb = dBodyGetQuaternion(b->body[BODY_FRAME]);
    for (int k = 0; k < 4; k++)
        EXPECT_NEAR(qb[k], qa[k], 4.0 / 65535) << k;

    struct {
        int joint;
        double step;
    } hinges[] = {{JOINT_STEER, PI / 2 / 255},
                  {JOINT_SWINGARM, b->def.swingarm_travel / 255},
                  {JOINT_FRONT_AXLE, 2 * PI / 255},
                  {JOINT_REAR_AXLE, 2 * PI / 255}};
    for (const auto &h : hinges)
        EXPECT_NEAR(angle(b, h.joint), angle(a, h.joint), h.step + 1e-3) << h.joint;
    EXPECT_NE(angle(a, JOINT_STEER), 0.0) << "the ride turned the bars";
    EXPECT_NEAR(dJointGetSliderPosition(b->joint[JOINT_FORK]),
                dJointGetSliderPosition(a->joint[JOINT_FORK]), b->def.fork_travel / 255 + 1e-3);
    EXPECT_LT(dJointGetSliderPosition(a->joint[JOINT_FORK]), -0.01) << "the fork carries weight";

    const dReal *ra = dBodyGetPosition(a->body[BODY_RIDER]);
    const dReal *rb = dBodyGetPosition(b->body[BODY_RIDER]);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(rb[k] - pb[k], ra[k] - pa[k], 32.0 / 65535 + 1e-5) << k;
    // The wheels follow the quantised joints: within a few thousandths of a foot.
    for (int i : {BODY_FRONT_WHEEL, BODY_REAR_WHEEL, BODY_STEER, BODY_FORK, BODY_SWINGARM}) {
        const dReal *x = dBodyGetPosition(a->body[i]), *y = dBodyGetPosition(b->body[i]);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(y[k], x[k], 0.01) << i << " " << k;
    }
    EXPECT_EQ(b->gear, 2);
    EXPECT_NEAR(b->engine_speed, a->engine_speed, 32768.0 / 65535 * 2 * PI / 60 + 1e-3);
    // Packing the posed bike again gives the same frame and joint bytes.
    uint8_t again[BIKE_SNAPSHOT_SIZE];
    bike_pack_snapshot(b, again);
    EXPECT_EQ(memcmp(again, snap, 9), 0);
}

// Positions outside the world pack as its edges; one that is not a number as the top of its range.
TEST_F(BikeSnapshot, PositionsClampToTheWorld)
{
    const float W = ride.terrain->world_size, H0 = -20.0f;
    ride.terrain->min_height = H0;
    const float nan = NAN;
    struct {
        float in[3];
        float out[3];
    } cases[] = {
        {{0, H0, 0}, {0, H0, 0}},
        {{W / 2, H0 + W / 2, W / 2}, {W / 2, H0 + W / 2, W / 2}},
        {{W, H0 + W, W}, {W, H0 + W, W}},
        {{-5, H0 - 3, W + 7}, {0, H0, W}},
        {{W + 1, H0 + W + 1, -1}, {W, H0 + W, 0}},
        {{nan, nan, 10}, {W, H0 + W, 10}},
    };
    for (const auto &c : cases) {
        dBodySetPosition(a->body[BODY_FRAME], c.in[0], c.in[1], c.in[2]);
        pack(a);
        bike_unpack_snapshot(b, snap, 5, 0);
        const dReal *p = dBodyGetPosition(b->body[BODY_FRAME]);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(p[k], c.out[k], W / 16777215 + 1e-4) << c.in[0] << " " << k;
    }
    dBodySetPosition(a->body[BODY_FRAME], 1000, 2, 1000);
}

TEST_F(BikeSnapshot, CrashedStateByte)
{
    struct {
        int timer;
        uint8_t state;
        int unpacked;
    } cases[] = {{600, 0xF7, 128}, {60, 0x67, 51}, {1, 0x07, 1}, {9, 0x07, 1}, {10, 0x17, 9}};
    for (const auto &c : cases) {
        a->crash_timer = c.timer;
        pack(a);
        EXPECT_EQ(snap[36], c.state) << c.timer;
        bike_reset(b);
        bike_set_throttle(b, 1);
        ASSERT_EQ(bike_unpack_snapshot(b, snap, 5, 0), 1);
        EXPECT_EQ(b->crash_timer, c.unpacked) << c.timer;
        EXPECT_EQ(dJointGetBody(b->joint[JOINT_RIDER], 0), nullptr) << "rider detached";
        EXPECT_EQ(b->throttle, 0.0f);
        EXPECT_GT(b->crash_blend, 0.0f) << "the crashed pose blends in";
        EXPECT_EQ(b->crash_count, 0) << "a remote crash is not counted here";
    }
    a->crash_timer = 0;
}

// Riding: gear, throttle and the blend bit; a gear the model lacks comes down to its top gear.
TEST_F(BikeSnapshot, RidingStateByte)
{
    a->gear = 3;
    a->throttle = 1;
    a->crash_blend = 0.5f;
    pack(a);
    EXPECT_EQ(snap[36], 0xF0 | 0x08 | 3);
    bike_unpack_snapshot(b, snap, 5, 0);
    EXPECT_EQ(b->gear, 3);
    EXPECT_EQ(b->throttle, 1.0f);
    EXPECT_GT(b->crash_blend, 0.0f);

    a->throttle = 0.5f;
    a->crash_blend = 0;
    pack(a);
    EXPECT_EQ(snap[36] >> 4, 7);
    EXPECT_EQ(snap[36] & 8, 0);

    struct {
        const char *model;
        int gear;
    } gears[] = {{"rs50cr", 5}, {MODEL, 4}};
    for (const auto &g : gears) {
        BikeDefinition def = *bikedef_find(g.model);
        ASSERT_EQ(def.gear_ratio[5] > 0, g.gear == 5) << g.model;
        b->def = def;
        snap[36] = 6;
        bike_unpack_snapshot(b, snap, 5, 0);
        EXPECT_EQ(b->gear, g.gear) << g.model;
    }
    b->def = a->def;
}

// Any bytes give a finite pose with unit quaternions; another version leaves the bike untouched.
TEST_F(BikeSnapshot, HostileBytes)
{
    uint8_t zeros[BIKE_SNAPSHOT_SIZE], ones[BIKE_SNAPSHOT_SIZE], middle[BIKE_SNAPSHOT_SIZE];
    memset(zeros, 0, sizeof zeros);
    memset(ones, 0xFF, sizeof ones);
    memset(middle, 0x80, sizeof middle);
    // Quaternion words 32767 and 32768: every component within 1/65535 of zero.
    for (int at : {9, 26})
        for (int k = 0; k < 4; k++) {
            middle[at + 2 * k] = k < 2 ? 0xFF : 0x00;
            middle[at + 2 * k + 1] = k < 2 ? 0x7F : 0x80;
        }
    g_tick = 5;
    for (const uint8_t *s : {zeros, ones, middle}) {
        for (int version : {4, 5}) {
            ASSERT_EQ(bike_unpack_snapshot(b, s, version, 1), 1);
            expect_unit_and_finite(b);
            EXPECT_GE(b->gear, 0);
            EXPECT_LE(b->gear, 5);
            EXPECT_GE(b->throttle, 0.0f);
            EXPECT_LE(b->throttle, 1.0f);
        }
        bike_collide_terrain(b);
        coll_world_step();
        bike_step(b, 0);
        expect_unit_and_finite(b);
    }

    float before[BIKE_RAW_POSE_FLOATS], after[BIKE_RAW_POSE_FLOATS];
    bike_get_raw_pose(b, before);
    int timer = b->crash_timer;
    for (int version : {0, 3, 6, -5})
        EXPECT_EQ(bike_unpack_snapshot(b, ones, version, 1), 0) << version;
    bike_get_raw_pose(b, after);
    EXPECT_EQ(memcmp(before, after, sizeof before), 0);
    EXPECT_EQ(b->crash_timer, timer);
}

// Velocities follow from the move between two poses over the ticks given.
TEST_F(BikeSnapshot, VelocitiesFromTheMove)
{
    g_tick = 10;
    pack(a);
    bike_unpack_snapshot(b, snap, 5, 1);
    const dReal *p0 = dBodyGetPosition(b->body[BODY_FRAME]);
    double x0 = p0[0], z0 = p0[2];
    // Move the first bike 0.25 ft along x and turn it 0.02 rad about the vertical.
    const double turn = 0.02;
    bike_translate(a, 0.25f, 0, 0);
    dMatrix3 r, out;
    dRFromAxisAndAngle(r, 0, 1, 0, turn);
    dMultiply0_333(out, r, dBodyGetRotation(a->body[BODY_FRAME]));
    dBodySetRotation(a->body[BODY_FRAME], out);
    pack(a);
    g_tick = 12;
    bike_unpack_snapshot(b, snap, 5, 2);
    const double span = 2 * g_tick_length;
    const dReal *p1 = dBodyGetPosition(b->body[BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(b->body[BODY_FRAME]);
    EXPECT_NEAR(v[0], (p1[0] - x0) / span, 1e-3);
    EXPECT_NEAR(v[0], 0.25 / span, 0.05);
    EXPECT_NEAR(v[2], (p1[2] - z0) / span, 1e-3);
    const dReal *w = dBodyGetAngularVel(b->body[BODY_FRAME]);
    EXPECT_NEAR(w[1], turn / span, 0.1);
    EXPECT_NEAR(w[0], 0, 0.1);
    EXPECT_NEAR(w[2], 0, 0.1);

    // ticks 0 leaves them alone.
    dBodySetLinearVel(b->body[BODY_FRAME], 1, 2, 3);
    dBodySetAngularVel(b->body[BODY_FRAME], 4, 5, 6);
    bike_translate(a, 1, 0, 0);
    pack(a);
    bike_unpack_snapshot(b, snap, 5, 0);
    v = dBodyGetLinearVel(b->body[BODY_FRAME]);
    w = dBodyGetAngularVel(b->body[BODY_FRAME]);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(w[0], 4);
    EXPECT_EQ(w[2], 6);
}

// The first snapshot after a reset derives velocities from the reset pose.
TEST_F(BikeSnapshot, FirstSnapshotAfterResetMovesFromTheResetPose)
{
    bike_reset(b);
    const float z0 = b->last_pos[BODY_FRAME][2];
    ASSERT_EQ(z0, b->def.frame_pos[2]);
    g_tick = 3;
    pack(a);
    bike_unpack_snapshot(b, snap, 5, 4);
    const dReal *p = dBodyGetPosition(b->body[BODY_FRAME]);
    EXPECT_NEAR(dBodyGetLinearVel(b->body[BODY_FRAME])[2], (p[2] - z0) / (4 * g_tick_length), 1e-2);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(b->last_pos[BODY_FRAME][k], (float)p[k]);
}

TEST_F(BikeSnapshot, SavedVelocitiesComeBack)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodySetLinearVel(b->body[i], i, 2 * i, -i);
        dBodySetAngularVel(b->body[i], -i, 0.5 * i, 3);
    }
    bike_save_velocities(b);
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodySetLinearVel(b->body[i], 9, 9, 9);
        dBodySetAngularVel(b->body[i], 9, 9, 9);
    }
    bike_restore_velocities(b);
    for (int i = 0; i < BIKE_BODIES; i++) {
        EXPECT_EQ(dBodyGetLinearVel(b->body[i])[1], 2 * i);
        EXPECT_EQ(dBodyGetAngularVel(b->body[i])[1], 0.5 * i);
    }
}

// Version 4: the rider slides along (0, 1, 1)/sqrt 2 from -0.6667 to 0.5 ft with the frame's
// rotation.
TEST_F(BikeSnapshot, VersionFourRiderSlide)
{
    pack(a);
    uint8_t v4[BIKE_SNAPSHOT_V4_SIZE];
    memcpy(v4, snap, 20);
    memcpy(v4 + 21, snap + 34, 5);
    for (int byte : {0, 255, 128}) {
        v4[20] = (uint8_t)byte;
        ASSERT_EQ(bike_unpack_snapshot(b, v4, 4, 0), 1);
        double r = -0.6666667 + (0.5 + 0.6666667) * byte / 255.0;
        const float *rp = b->def.rider_pos, *fp = b->def.frame_pos;
        dVector3 want;
        dBodyGetRelPointPos(b->body[BODY_FRAME], rp[0] - fp[0], (rp[1] - fp[1]) + r / sqrt(2.0),
                            (rp[2] - fp[2]) + r / sqrt(2.0), want);
        const dReal *got = dBodyGetPosition(b->body[BODY_RIDER]);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(got[k], want[k], 1e-5) << byte << " " << k;
        const dReal *rr = dBodyGetRotation(b->body[BODY_RIDER]);
        const dReal *fr = dBodyGetRotation(b->body[BODY_FRAME]);
        for (int k = 0; k < 12; k++)
            EXPECT_NEAR(rr[k], fr[k], 1e-9);
    }
    EXPECT_EQ(b->gear, a->gear);
}

// A crashed snapshot, then a riding one of a seated rider: the rider joint is attached again with
// its two anchors together (the joint's reference is the seat).
TEST_F(BikeSnapshot, RemountThroughSnapshots)
{
    a->crash_timer = 300;
    pack(a);
    uint8_t crashed[BIKE_SNAPSHOT_SIZE];
    memcpy(crashed, snap, sizeof crashed);
    // The crashed rider lies 3 ft beside the bike.
    crashed[20] = 0x00;
    crashed[21] = 0x98;
    bike_unpack_snapshot(b, crashed, 5, 0);
    ASSERT_GT(b->crash_timer, 0);
    ASSERT_EQ(dJointGetBody(b->joint[JOINT_RIDER], 0), nullptr);

    a->crash_timer = 0;
    settle_a(20);
    pack(a);
    bike_unpack_snapshot(b, snap, 5, 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(b->joint[JOINT_RIDER], 0), b->body[BODY_RIDER]);
    EXPECT_EQ(dJointGetBody(b->joint[JOINT_RIDER], 1), b->body[BODY_FRAME]);
    dVector3 a1, a2;
    dJointGetHinge2Anchor(b->joint[JOINT_RIDER], a1);
    dJointGetHinge2Anchor2(b->joint[JOINT_RIDER], a2);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(a1[k], a2[k], 0.02) << k;
}

TEST(RotationBetween, AxisAndAngle)
{
    struct {
        double axis[3];
        double angle;
    } cases[] = {{{0, 1, 0}, 0.5},   {{1, 0, 0}, -1.2},       {{0, 0, 1}, 3.0},
                 {{1, 1, 0}, 0.001}, {{0.3, -0.4, 0.8}, 2.2}, {{1, 0, 0}, PI - 1e-6}};
    dQuaternion start;
    dQFromAxisAndAngle(start, 0.2, 0.9, -0.4, 0.7);
    for (const auto &c : cases) {
        dQuaternion turn, end;
        dQFromAxisAndAngle(turn, c.axis[0], c.axis[1], c.axis[2], c.angle);
        dQMultiply0(end, turn, start);
        dReal got[3];
        rotation_between(start, end, got);
        double l = sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(got[k], c.axis[k] / l * c.angle, 1e-6) << c.angle << " " << k;
    }
    dReal none[3];
    rotation_between(start, start, none);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(none[1], 0);
    EXPECT_EQ(none[2], 0);
}

TEST(QuatToMatrix, MatchesThePhysicsLibrary)
{
    dQuaternion q;
    dQFromAxisAndAngle(q, 0.3, -0.5, 0.8, 1.1);
    dMatrix3 r;
    dQtoR(q, r);
    dReal m[9];
    quat_to_matrix(q, m);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            EXPECT_NEAR(m[3 * row + col], r[4 * row + col], 1e-12);
}

// Extrapolation over a crest lifts the whole bike until the point below the rear axle sits on the
// ground; over a dip it does not lower it.
class BikeExtrapolate : public BikeSnapshot {
  protected:
    void SetUp() override {}
    void run(float bump)
    {
        // Flat, with a bump (or dip) of `bump` ft, level from z 980 to 992, across the ground.
        open([bump](float, float z) { return z > 976 && z < 996 ? bump : 0.0f; });
        // Bike a stands clear of the ground at z 1000 facing -z, moving at 40 ft/s toward it.
        bike_reset(a);
        bike_translate(a, 1000, 0, 1000);
        for (int i = 0; i < 200 && bike_collide_terrain(a); i++) {
            dJointGroupEmpty(g_contact_group);
            bike_translate(a, 0, 0.25f, 0);
        }
        dJointGroupEmpty(g_contact_group);
        pack(a);
        bike_unpack_snapshot(a, snap, 5, 0); // last_pos = this pose
        dBodySetLinearVel(a->body[BODY_FRAME], 0, 0, -40);
        memcpy(before, a->last_pos, sizeof before);
        bike_extrapolate(a, 64); // 20 ft on: the rear axle from z 1006 to 986
    }
    float before[BIKE_BODIES][3];
};

TEST_F(BikeExtrapolate, OverACrestLifts)
{
    run(3.0f);
    const dReal *rear = dBodyGetPosition(a->body[BODY_REAR_WHEEL]);
    ASSERT_GT(rear[2], 980);
    ASSERT_LT(rear[2], 992);
    dVector3 down;
    dBodyVectorToWorld(a->body[BODY_FRAME], 0, -a->rear_contact.wheel_radius, 0, down);
    EXPECT_NEAR(rear[1] + down[1], 3.0, 1e-3) << "the point below the axle on the crest";
    const double lift = rear[1] - before[BODY_REAR_WHEEL][1];
    EXPECT_GT(lift, 1.0);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(a->body[i]);
        EXPECT_NEAR(p[0], before[i][0], 1e-4) << i;
        EXPECT_NEAR(p[1] - before[i][1], lift, 1e-4) << i;
        EXPECT_NEAR(p[2], before[i][2] - 20, 1e-3) << i;
    }
    // Extrapolation starts from the last applied pose each time, not from where it moved to.
    bike_extrapolate(a, 0);
    EXPECT_NEAR(dBodyGetPosition(a->body[BODY_FRAME])[2], before[BODY_FRAME][2], 1e-4);
}

TEST_F(BikeExtrapolate, OverADipStays)
{
    run(-3.0f);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(a->body[i]);
        EXPECT_NEAR(p[1], before[i][1], 1e-4) << i;
        EXPECT_NEAR(p[2], before[i][2] - 20, 1e-3) << i;
    }
}

// A second bike posed every tick from the first bike's snapshot (as a replayed rider, in the race
// tick's order) follows it through a ride with throttle and steering.
TEST_F(BikeSnapshot, RemoteBikeFollows)
{
    g_tick = 1;
    float worst = 0, worst_speed = 0;
    for (int i = 0; i < 4 * 128; i++) {
        pack(a);
        ASSERT_EQ(bike_unpack_snapshot(b, snap, 5, 1), 1);
        const dReal *pa = dBodyGetPosition(a->body[BODY_FRAME]);
        const dReal *pb = dBodyGetPosition(b->body[BODY_FRAME]);
        worst = fmaxf(worst, (float)sqrt((pa[0] - pb[0]) * (pa[0] - pb[0]) +
                                         (pa[1] - pb[1]) * (pa[1] - pb[1]) +
                                         (pa[2] - pb[2]) * (pa[2] - pb[2])));
        if (i > 2) {
            const dReal *va = dBodyGetLinearVel(a->body[BODY_FRAME]);
            const dReal *vb = dBodyGetLinearVel(b->body[BODY_FRAME]);
            worst_speed = fmaxf(worst_speed, (float)fabs(sqrt(va[0] * va[0] + va[2] * va[2]) -
                                                         sqrt(vb[0] * vb[0] + vb[2] * vb[2])));
        }
        bike_set_clutch(a, 1);
        bike_set_throttle(a, 1);
        bike_set_steer(a, i > 256 && i < 448 ? 0.25f : 0.0f);
        bike_collide_terrain(a);
        bike_collide_remote_stub(b);
        coll_world_step();
        bike_step(a, 1);
        bike_step(b, 0);
        g_tick++;
    }
    ASSERT_TRUE(bike_ride_finite(a));
    EXPECT_GT(bike_ride_speed(a), 20.0f) << "the leader rode off";
    EXPECT_LT(worst, 0.001f) << "the follower stays on the leader's snapshot";
    EXPECT_LT(worst_speed, 1.0f) << "and moves with it";
    EXPECT_EQ(b->gear, a->gear);
    EXPECT_EQ(b->crash_timer, 0);
}

} // namespace
