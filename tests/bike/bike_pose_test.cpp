// Tests of the rider pose: the limb solver's lengths and its degenerate cases, the feet on the pegs,
// on the ground and toward the free feet, the drawing tilt, and orthonormal bone frames.
#include "bike/bike_pose.h"

#include <gtest/gtest.h>

#include <math.h>

#include "tests/support/bike_ride.h"

namespace {

const float PI_F = 3.14159265358979323846f;

float dist(const float a[3], const float b[3])
{
    return sqrtf((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                 (a[2] - b[2]) * (a[2] - b[2]));
}

void world_point(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int i = 0; i < 3; i++)
        out[i] = (float)w[i];
}

// Columns c0, c1, c2 of a bone are unit, perpendicular and right-handed.
void expect_orthonormal(const float c[9], const char *what)
{
    const float *x = c, *y = c + 3, *z = c + 6;
    auto dot = [](const float *a, const float *b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    EXPECT_NEAR(dot(x, x), 1, 1e-4) << what;
    EXPECT_NEAR(dot(y, y), 1, 1e-4) << what;
    EXPECT_NEAR(dot(z, z), 1, 1e-4) << what;
    EXPECT_NEAR(dot(x, y), 0, 1e-4) << what;
    EXPECT_NEAR(dot(y, z), 0, 1e-4) << what;
    EXPECT_NEAR(dot(x, z), 0, 1e-4) << what;
    float det = x[0] * (y[1] * z[2] - y[2] * z[1]) - x[1] * (y[0] * z[2] - y[2] * z[0]) +
                x[2] * (y[0] * z[1] - y[1] * z[0]);
    EXPECT_NEAR(det, 1, 1e-4) << what;
}

TEST(BikeLimbSolver, LengthsAndDegenerateCases)
{
    struct {
        const char *name;
        float root[3], target[3], hint[3];
        float a, b;
        int reachable; // 1: both lengths kept to the target
    } cases[] = {
        {"bent arm", {0, 0, 0}, {1.2f, 0.5f, 0}, {0.5f, -1, 0}, 0.9f, 1.15f, 1},
        {"straight out of reach", {0, 0, 0}, {5, 0, 0}, {1, -1, 0}, 0.9f, 1.15f, 0},
        {"target on the root", {1, 1, 1}, {1, 1, 1}, {1, 0, 1}, 0.9f, 1.15f, -1},
        {"hint on the line", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0.9f, 1.15f, 1},
        {"closer than the difference", {0, 0, 0}, {0.1f, 0, 0}, {0, 1, 0}, 0.5f, 1.5f, -1},
    };
    for (const auto &c : cases) {
        float j[3];
        bike_solve_limb_joint(j, c.root, c.a, c.target, c.b, c.hint);
        ASSERT_TRUE(isfinite(j[0]) && isfinite(j[1]) && isfinite(j[2])) << c.name;
        if (c.reachable < 0)
            continue;
        EXPECT_NEAR(dist(j, c.root), c.a, 1e-4) << c.name;
        if (c.reachable) {
            EXPECT_NEAR(dist(j, c.target), c.b, 1e-4) << c.name;
        } else {
            // The hand stops short on the root-target line, the elbow still bent.
            float reach = 0.95f * (c.a + c.b), u[3], hand[3];
            float d = dist(c.target, c.root);
            for (int i = 0; i < 3; i++) {
                u[i] = (c.target[i] - c.root[i]) / d;
                hand[i] = c.root[i] + reach * u[i];
            }
            EXPECT_NEAR(dist(j, hand), c.b, 1e-4) << c.name;
            EXPECT_GT(fabsf(j[1]), 0.1f) << c.name << ": bent toward the hint";
        }
    }
    // The elbow bends toward the hint's side.
    float j[3];
    const float root[3] = {0, 0, 0}, target[3] = {1.2f, 0, 0}, hint[3] = {0.5f, -1, 0};
    bike_solve_limb_joint(j, root, 0.9f, target, 1.15f, hint);
    EXPECT_LT(j[1], 0);
}

// A bike standing on flat ground at rest.
class BikePose : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT)));
        bike = bike_ride_add(&ride, "crf450(2013)", 1000, 1000, 0);
    }
    void TearDown() override { bike_ride_close(&ride); }
    // The bike turned about its forward axis by `lean` (positive leans to the rider's left).
    void lean_by(float lean)
    {
        bike_reset(bike);
        bike_rotate(bike, 0, 0, 1, lean);
        bike_translate(bike, 1000, 0, 1000);
    }
    BikeRide ride;
    Bike *bike = nullptr;
};

TEST_F(BikePose, FeetOnThePegsWhileRiding)
{
    float l[3], r[3], wl = -1, wr = -1, pl[3], pr[3];
    bike_get_foot_points(bike, nullptr, l, &wl, r, &wr);
    world_point(bike->body[BODY_FRAME], bike->def.rider_points[7], pl);
    world_point(bike->body[BODY_FRAME], bike->def.rider_points[8], pr);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(l[i], pl[i]);
        EXPECT_EQ(r[i], pr[i]);
    }
    EXPECT_EQ(wl, 0.0f);
    EXPECT_EQ(wr, 0.0f);
}

TEST_F(BikePose, FullBlendAtRestPutsBothFeetOnTheGround)
{
    bike->crash_blend = 1;
    float l[3], r[3], wl, wr, hl[3], hr[3];
    bike_get_foot_points(bike, nullptr, l, &wl, r, &wr);
    world_point(bike->body[BODY_RIDER], bike->def.rider_points[3], hl);
    world_point(bike->body[BODY_RIDER], bike->def.rider_points[4], hr);
    float half = 0.5f * dist(hl, hr);
    EXPECT_EQ(wl, 1.0f);
    EXPECT_EQ(wr, 1.0f);
    EXPECT_NEAR(l[1], 0.125f, 1e-6); // the ground is at 0
    EXPECT_NEAR(r[1], 0.125f, 1e-6);
    EXPECT_NEAR(hl[0] - l[0], half, 1e-5); // half a hip width outside each hip
    EXPECT_NEAR(r[0] - hr[0], half, 1e-5);
    EXPECT_NEAR(l[2], hl[2], 1e-5);
}

TEST_F(BikePose, OnlyTheFootOnTheLeaningSideReachesDown)
{
    struct {
        float lean;
        int left_down, right_down;
    } cases[] = {{0.2f, 1, 0}, {-0.2f, 0, 1}, {0.05f, 1, 1}};
    for (const auto &c : cases) {
        lean_by(c.lean);
        bike->crash_blend = 1;
        float l[3], r[3], wl, wr;
        bike_get_foot_points(bike, nullptr, l, &wl, r, &wr);
        EXPECT_EQ(wl > 0, c.left_down != 0) << c.lean;
        EXPECT_EQ(wr > 0, c.right_down != 0) << c.lean;
    }
}

TEST_F(BikePose, CrashOffsetsThenTheFreeFeet)
{
    for (int k = 0; k < 2; k++) {
        bike->free_foot[k].pos[0] = 990.0f + 20 * k;
        bike->free_foot[k].pos[1] = 0.25f;
        bike->free_foot[k].pos[2] = 1010.0f;
    }
    // At 64 steps left the feet have left the pegs by (-+0, 1.75, 2/3) and moved 1/128 of the way
    // to the free feet.
    bike->crash_timer = 64;
    float l[3], r[3], wl, wr;
    bike_get_foot_points(bike, nullptr, l, &wl, r, &wr);
    const float *peg = bike->def.rider_points[7];
    float off[3] = {peg[0], peg[1] + 1.75f, peg[2] + 4.0f / 3.0f * 0.5f}, p[3];
    world_point(bike->body[BODY_FRAME], off, p);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(l[i], p[i] + (bike->free_foot[0].pos[i] - p[i]) / 128.0f, 1e-4) << i;
    EXPECT_EQ(wl, 1.0f);
    EXPECT_EQ(wr, 1.0f);
    // From 128 steps left on, exactly at the free feet.
    bike->crash_timer = 300;
    bike_get_foot_points(bike, nullptr, l, &wl, r, &wr);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(l[i], bike->free_foot[0].pos[i], 1e-4);
        EXPECT_NEAR(r[i], bike->free_foot[1].pos[i], 1e-4);
    }
}

TEST_F(BikePose, LimbLengthsKeptAndFramesOrthonormal)
{
    struct {
        const char *name;
        float lean, blend;
        int crash;
        float rider_shift[3];
    } cases[] = {
        {"seated", 0, 0, 0, {0, 0, 0}},
        {"leaning, foot down", 0.4f, 1, 0, {0, 0, 0}},
        {"crashed", 1.0f, 1, 300, {0.5f, -1, 1}},
        {"shoulders at the bars", 0, 0, 0, {0, -1.0f, -0.56f}},
    };
    for (const auto &c : cases) {
        lean_by(c.lean);
        bike->crash_blend = c.blend;
        bike->crash_timer = c.crash;
        const dReal *rp = dBodyGetPosition(bike->body[BODY_RIDER]);
        dBodySetPosition(bike->body[BODY_RIDER], rp[0] + c.rider_shift[0], rp[1] + c.rider_shift[1],
                         rp[2] + c.rider_shift[2]);
        RiderPose pose;
        bike_pose_rider(bike, &pose);
        for (int b = 0; b < BIKE_POSE_BONES; b++)
            expect_orthonormal(pose.rotations[b], c.name);
        float hp[3], hr[9], ht[9];
        bike_pose_head(bike, nullptr, hp, hr);
        for (int i = 0; i < 3; i++) // columns of the row-major head rotation
            for (int k = 0; k < 3; k++)
                ht[3 * i + k] = hr[3 * k + i];
        expect_orthonormal(ht, c.name);
        if (c.crash)
            continue;
        // Upper arm shoulder to elbow; legs hip to knee; both reachable in these poses.
        const float *ll = bike->def.limb_lengths;
        EXPECT_NEAR(dist(pose.translations[2], pose.translations[0]), ll[0], 1e-3) << c.name;
        EXPECT_NEAR(dist(pose.translations[3], pose.translations[1]), ll[0], 1e-3) << c.name;
        EXPECT_NEAR(dist(pose.translations[6], pose.translations[4]), ll[2], 1e-3) << c.name;
        EXPECT_NEAR(dist(pose.translations[7], pose.translations[5]), ll[2], 1e-3) << c.name;
        if (c.blend == 0 && c.rider_shift[1] == 0) {
            float g[3], f[3], wl, wr, rf[3];
            world_point(bike->body[BODY_STEER], bike->def.rider_points[5], g);
            EXPECT_NEAR(dist(pose.translations[0], g), ll[1], 1e-3) << c.name;
            bike_get_foot_points(bike, nullptr, f, &wl, rf, &wr);
            EXPECT_NEAR(dist(pose.translations[4], f), ll[3], 1e-3) << c.name;
        }
    }
}

TEST_F(BikePose, DrawingTiltByShoulderReach)
{
    const float(*rp)[3] = bike->def.rider_points;
    float cs_local[3] = {0, rp[1][1], rp[1][2]}, cg_local[3] = {0, rp[5][1], rp[5][2]};
    struct {
        float distance; // shoulder centre to grip centre
        float k;        // expected tilt
    } cases[] = {{2.0f, 0}, {1.25f, 0}, {0.75f, 0.5f}, {0.25f, 1}, {0.1f, 1}};
    for (const auto &c : cases) {
        bike_reset(bike);
        bike_translate(bike, 1000, 0, 1000);
        // Put the shoulder centre straight above the grip centre at the distance asked for.
        float cs[3], cg[3];
        world_point(bike->body[BODY_RIDER], cs_local, cs);
        world_point(bike->body[BODY_STEER], cg_local, cg);
        const dReal *p = dBodyGetPosition(bike->body[BODY_RIDER]);
        dBodySetPosition(bike->body[BODY_RIDER], p[0] + cg[0] - cs[0],
                         p[1] + cg[1] - cs[1] + c.distance, p[2] + cg[2] - cs[2]);
        BikeRiderFrame body, drawn;
        bike_rider_frame(bike, &body);
        bike_rider_draw_frame(bike, &drawn);
        // The up axis tips toward +z by atan(0.375 k); the left hip stays put.
        float tip = atan2f((float)drawn.rot[9], (float)drawn.rot[5]);
        EXPECT_NEAR(tip, atanf(0.375f * c.k), 1e-4) << c.distance;
        float h0[3], h1[3];
        for (int i = 0; i < 3; i++) {
            h0[i] = (float)(body.rot[4 * i] * rp[3][0] + body.rot[4 * i + 1] * rp[3][1] +
                            body.rot[4 * i + 2] * rp[3][2] + body.pos[i]);
            h1[i] = (float)(drawn.rot[4 * i] * rp[3][0] + drawn.rot[4 * i + 1] * rp[3][1] +
                            drawn.rot[4 * i + 2] * rp[3][2] + drawn.pos[i]);
        }
        EXPECT_LT(dist(h0, h1), 1e-4) << c.distance;
        // The body itself is never written.
        const dReal *q = dBodyGetQuaternion(bike->body[BODY_RIDER]);
        EXPECT_EQ(q[0], 1.0);
    }
}

// A rider whose backward axis points straight up while at rest: the head still gets a finite,
// orthonormal frame (the direction falls back to the body's own axis).
TEST_F(BikePose, HeadWithNoHorizontalDirection)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, -PI_F / 2); // z axis to +y
    dBodySetRotation(bike->body[BODY_RIDER], r);
    dBodySetLinearVel(bike->body[BODY_RIDER], 0, 0, 0);
    float p[3], rot[9], cols[9];
    bike_pose_head(bike, nullptr, p, rot);
    for (int i = 0; i < 9; i++)
        ASSERT_TRUE(isfinite(rot[i])) << i;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            cols[3 * i + k] = rot[3 * k + i];
    expect_orthonormal(cols, "vertical z");
}

} // namespace
