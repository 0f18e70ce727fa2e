// Tests of the wheel against the terrain: triangle gathering, contact search, joint and forces.
#include "bike/coll_wheel.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>

#include "bike/bike.h"
#include "bike/coll_torus.h"
#include "bike/coll_world.h"
#include "tests/bike/bike_test_world.h"
#include "terrain/terrain.h"

namespace {

const float RING = 1.0f;
const float TUBE = 0.3333f;
const float OLD = -777.0f; // marks fields a call must leave alone

class CollWheel : public ::testing::Test {
  protected:
    void SetUp() override
    {
        coll_world_create();
        memset(&wheel, 0, sizeof wheel);
        wheel.body = dBodyCreate(g_ode_world);
        dMass m;
        dMassSetSphereTotal(&m, 0.6, RING + TUBE);
        dBodySetMass(wheel.body, &m);
        wheel.axle[0] = 1;
        wheel.wheel_radius = RING;
        wheel.tyre_radius = TUBE;
        flat = bike_test_terrain_make(6, 1.0f, [](float, float) { return 2.0f; });
    }
    void TearDown() override
    {
        bike_test_terrain_free(flat);
        coll_world_destroy();
    }
    void place(float x, float y, float z) { dBodySetPosition(wheel.body, x, y, z); }
    // Turns the wheel so that its axle points along world z (rolling along x).
    void axle_along_z()
    {
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 1, 0, -M_PI / 2);
        dBodySetRotation(wheel.body, r);
    }
    void mark_old()
    {
        for (int i = 0; i < 3; i++)
            wheel.point[i] = wheel.normal[i] = wheel.point_velocity[i] = OLD;
        wheel.depth = OLD;
    }
    WheelContact wheel;
    Terrain *flat;
};

// --- triangles, cell squares and normals -------------------------------------------------------

TEST_F(CollWheel, CellTrianglesFollowTheGridSplit)
{
    Terrain *t =
        bike_test_terrain_make(6, 2.0f, [](float x, float z) { return 0.01f * x + 0.02f * z; });
    struct {
        int x, z;
        int corners[2][3][2];
    } cases[] = {
        {0, 0, {{{0, 0}, {0, 1}, {1, 1}}, {{1, 1}, {1, 0}, {0, 0}}}}, // even: diagonal (0,0)-(1,1)
        {1, 0, {{{1, 0}, {1, 1}, {2, 0}}, {{2, 1}, {2, 0}, {1, 1}}}}, // odd: diagonal (2,0)-(1,1)
        {-1, -2, {{{-1, -2}, {-1, -1}, {0, -2}}, {{0, -1}, {0, -2}, {-1, -1}}}}, // odd, outside
        {200, 200, {{{200, 200}, {200, 201}, {201, 201}}, {{201, 201}, {201, 200}, {200, 200}}}},
    };
    for (const auto &c : cases) {
        float tri[2][3][3];
        terrain_cell_triangles(t, c.x, c.z, tri);
        for (int k = 0; k < 2; k++) {
            for (int v = 0; v < 3; v++) {
                int i = c.corners[k][v][0], j = c.corners[k][v][1];
                int ci = std::min(std::max(i, 0), t->size - 1),
                    cj = std::min(std::max(j, 0), t->size - 1);
                EXPECT_EQ(tri[k][v][0], i * 2.0f);
                EXPECT_EQ(tri[k][v][2], j * 2.0f);
                EXPECT_EQ(tri[k][v][1], t->heights[ci + t->size * cj]) << c.x << "," << c.z;
            }
            float e1[3], e2[3];
            for (int i = 0; i < 3; i++) {
                e1[i] = tri[k][1][i] - tri[k][0][i];
                e2[i] = tri[k][2][i] - tri[k][0][i];
            }
            EXPECT_FLOAT_EQ(e1[2] * e2[0] - e1[0] * e2[2], 4.0f); // normal y = s^2: up
        }
    }
    bike_test_terrain_free(t);
}

TEST_F(CollWheel, CellRangeRefusesWildPositions)
{
    int range[4];
    const float centre[3] = {10.5f, 3, 20.25f};
    ASSERT_EQ(coll_cell_range(flat, centre, 1.3333f, range), 1);
    EXPECT_EQ(range[0], 9);
    EXPECT_EQ(range[1], 12);
    EXPECT_EQ(range[2], 18);
    EXPECT_EQ(range[3], 22);
    const float wild[][3] = {
        {NAN, 0, 0}, {0, 0, INFINITY}, {1e30f, 0, 0}, {-3e9f, 0, 5}, {5, 0, 1e12f}};
    for (const auto &w : wild)
        EXPECT_EQ(coll_cell_range(flat, w, 1.3333f, range), 0) << w[0] << " " << w[2];
    const float far_out[3] = {-5000, 0, 7000}; // far outside the grid, but usable
    EXPECT_EQ(coll_cell_range(flat, far_out, 1.3333f, range), 1);
    EXPECT_EQ(coll_cell_range(flat, centre, 1e6f, range), 0); // a body of absurd size
    EXPECT_EQ(coll_cell_range(flat, centre, 400, range), 1);
}

TEST(CollWheelNormal, DownwardNormalsAreFixed)
{
    struct {
        float in[3];
        float out[3];
    } cases[] = {
        {{0, 2, 0}, {0, 1, 0}},
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{0.1f, -1, 0}, {1, 0, 0}},            // 0.01 >= 2^-10: keeps its horizontal part
        {{0.03f, -1, 0.04f}, {0.6f, 0, 0.8f}}, // 0.0025: horizontal part kept
        {{0.01f, -1, 0.02f}, {0, 1, 0}},       // 0.0005 < 2^-10: straight up
        {{0, -1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 1, 0}}, // no direction at all
    };
    for (const auto &c : cases) {
        float n[3] = {c.in[0], c.in[1], c.in[2]};
        coll_fix_normal(n);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(n[i], c.out[i], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

// --- the deepest contact ----------------------------------------------------------------------

TEST_F(CollWheel, DeepestContactOnSmallTerrains)
{
    const float slope = tanf((float)M_PI / 6);
    Terrain *sloped =
        bike_test_terrain_make(6, 1.0f, [slope](float x, float) { return slope * x; });
    const float sn[3] = {-0.5f, 0.8660254f, 0}; // unit normal of the slope
    const float reach = RING + TUBE;
    struct {
        const char *name;
        Terrain *terrain;
        float centre[3];
        int turned;  // axle along z
        float depth; // 0: no contact
        float normal[3];
        float point[3];
    } cases[] = {
        {"flat, 0.1 above", flat, {40.5f, 2 + reach + 0.1f, 30.25f}, 0, 0, {}, {}},
        {"flat, 0.05 in",
         flat,
         {40.5f, 2 + reach - 0.05f, 30.25f},
         0,
         0.05f,
         {0, 1, 0},
         {40.5f, 1.95f, 30.25f}},
        {"flat, on a grid point",
         flat,
         {40, 2 + reach - 0.05f, 30},
         1,
         0.05f,
         {0, 1, 0},
         {40, 1.95f, 30}},
        {"outside the grid",
         flat,
         {-20, 2 + reach - 0.05f, 300},
         0,
         0.05f,
         {0, 1, 0},
         {-20, 1.95f, 300}},
        {"30 degree slope",
         sloped,
         {60.3f + (reach - 0.05f) * sn[0], 60.3f * slope + (reach - 0.05f) * sn[1], 30.7f},
         1,
         0.05f,
         {sn[0], sn[1], sn[2]},
         {60.3f - 0.05f * sn[0], 60.3f * slope - 0.05f * sn[1], 30.7f}},
        {"far off", flat, {1e30f, 2, 0}, 0, 0, {}, {}},
        {"not a number", flat, {NAN, 2, 30}, 0, 0, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dMatrix3 r;
        dRSetIdentity(r);
        dBodySetRotation(wheel.body, r);
        if (c.turned)
            axle_along_z();
        place(c.centre[0], c.centre[1], c.centre[2]);
        float point[3] = {OLD, OLD, OLD}, normal[3] = {OLD, OLD, OLD}, depth = OLD;
        int hit = coll_wheel_terrain(c.terrain, &wheel, point, normal, &depth);
        if (c.depth == 0) {
            EXPECT_EQ(hit, 0);
            EXPECT_EQ(depth, OLD);
            EXPECT_EQ(point[0], OLD);
            continue;
        }
        ASSERT_EQ(hit, 1);
        EXPECT_NEAR(depth, c.depth, 2e-5f);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(normal[i], c.normal[i], 2e-5f) << i;
            EXPECT_NEAR(point[i], c.point[i], 1e-4f) << i;
        }
    }
    bike_test_terrain_free(sloped);
}

TEST_F(CollWheel, EqualDepthsKeepTheFirstInRowOrder)
{
    // A ridge along z at x = 64 with the wheel buried under it, its plane across the ridge and its
    // centre below the ridge line: the triangles on both sides hold the centre in their vertical
    // prisms and report the same depth 2R; their lowest ring points lie on opposite sides.
    Terrain *ridge =
        bike_test_terrain_make(6, 1.0f, [](float x, float) { return 20 - 0.5f * fabsf(x - 64); });
    axle_along_z();
    const float centre[3] = {64, 18, 40.5f};
    place(centre[0], centre[1], centre[2]);
    float point[3], normal[3], depth;
    ASSERT_EQ(coll_wheel_terrain(ridge, &wheel, point, normal, &depth), 1);
    EXPECT_FLOAT_EQ(depth, 2 * RING);
    // The west side (cell 63, its second triangle) comes first: its lowest ring point lies
    // against the west slope's normal (-0.5, 1, 0), east of the centre.
    EXPECT_NEAR(point[0], 64 + RING * 0.4472136f, 1e-5f);
    EXPECT_NEAR(point[1], 18 - RING * 0.8944272f, 1e-5f);

    // The east side's triangle reports the same depth on its own.
    float tri[2][3][3], p[3], n[3];
    terrain_cell_triangles(ridge, 64, 40, tri);
    float axle[3] = {0, 0, 1};
    EXPECT_FLOAT_EQ(coll_torus_triangle(p, n, centre, axle, RING, TUBE, tri[0]), 2 * RING);
    EXPECT_NEAR(p[0], 64 - RING * 0.4472136f, 1e-5f);
    bike_test_terrain_free(ridge);
}

TEST_F(CollWheel, DeepestContactOverRoughGround)
{
    // Wheels at random heights, leans and headings over bumpy ground: the search reports the
    // deepest of all the triangles in its cell square, each tried with the full torus test.
    Terrain *rough = bike_test_terrain_make(6, 1.5f, [](float x, float z) {
        return 3 * sinf(0.21f * x) * cosf(0.17f * z) + 0.4f * sinf(1.3f * x + 0.7f * z);
    });
    srand(5);
    auto uniform = [](float lo, float hi) {
        return lo + (hi - lo) * (float)rand() / (float)RAND_MAX;
    };
    int touching = 0;
    for (int n = 0; n < 400; n++) {
        dMatrix3 r, lean, turn;
        dRFromAxisAndAngle(turn, 0, 1, 0, uniform(0, 6.283f));
        dRFromAxisAndAngle(lean, 0, 0, 1, uniform(-0.8f, 0.8f));
        dMultiply0(r, turn, lean, 3, 3, 3);
        dBodySetRotation(wheel.body, r);
        float x = uniform(5, 90), z = uniform(5, 90);
        place(x, 3.4f * uniform(-1, 1) + 1.3f, z);
        float point[3], normal[3], depth = 0;
        int hit = coll_wheel_terrain(rough, &wheel, point, normal, &depth);

        const dReal *o = dBodyGetPosition(wheel.body);
        dVector3 ax;
        dBodyVectorToWorld(wheel.body, 1, 0, 0, ax);
        float centre[3] = {(float)o[0], (float)o[1], (float)o[2]};
        float axle[3] = {(float)ax[0], (float)ax[1], (float)ax[2]};
        int range[4];
        ASSERT_EQ(coll_cell_range(rough, centre, RING + TUBE, range), 1);
        float best = 0, best_point[3] = {}, best_normal[3] = {};
        for (int cz = range[2]; cz < range[3]; cz++)
            for (int cx = range[0]; cx < range[1]; cx++) {
                float tri[2][3][3];
                terrain_cell_triangles(rough, cx, cz, tri);
                for (int k = 0; k < 2; k++) {
                    float p[3], nn[3];
                    float d = coll_torus_triangle(p, nn, centre, axle, RING, TUBE, tri[k]);
                    if (d > best) {
                        best = d;
                        memcpy(best_point, p, sizeof p);
                        memcpy(best_normal, nn, sizeof nn);
                    }
                }
            }
        ASSERT_EQ(hit, best > 0) << "pose " << n;
        if (!hit)
            continue;
        touching++;
        coll_fix_normal(best_normal);
        EXPECT_EQ(depth, best) << "pose " << n;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(point[i], best_point[i]) << "pose " << n;
            EXPECT_EQ(normal[i], best_normal[i]) << "pose " << n;
        }
        EXPECT_GE(normal[1], 0);
    }
    EXPECT_GT(touching, 100);
    bike_test_terrain_free(rough);
}

TEST_F(CollWheel, FirstContactSearchesFromTheMiddle)
{
    // A wheel sunk to its hub: every cell its plane crosses has an edge through the disc (depth
    // r - 2^-20), but the middle cell holds the point under the hub and is visited first.
    place(10.5f, 2.2f, 20.5f);
    float point[3], normal[3], depth = OLD;
    ASSERT_EQ(coll_wheel_terrain_first(flat, &wheel, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.8f + TUBE, 1e-5f);
    EXPECT_NEAR(point[2], 20.5f, 1e-5f);

    // The deepest search agrees here; the row-order first touch would have been a shallow one.
    float dp[3], dn[3], dd;
    ASSERT_EQ(coll_wheel_terrain(flat, &wheel, dp, dn, &dd), 1);
    EXPECT_EQ(dd, depth);
    float tri[2][3][3], p[3], n[3];
    terrain_cell_triangles(flat, 10, 19, tri);
    const float centre[3] = {10.5f, 2.2f, 20.5f}, axle[3] = {1, 0, 0};
    EXPECT_EQ(coll_torus_triangle_quick(p, n, centre, axle, RING, TUBE, tri[1]), TUBE - 0x1p-20f);

    // The dirt spray passes the wheel's own fields; with no touch they stay as they were.
    place(10.5f, 2 + RING + TUBE + 0.2f, 20.5f);
    mark_old();
    EXPECT_EQ(coll_wheel_terrain_first(flat, &wheel, wheel.point, wheel.normal, &wheel.depth), 0);
    EXPECT_EQ(wheel.depth, OLD);
    EXPECT_EQ(wheel.point[1], OLD);
    place(10.5f, 2 + RING + TUBE - 0.1f, 20.5f);
    EXPECT_EQ(coll_wheel_terrain_first(flat, &wheel, wheel.point, wheel.normal, &wheel.depth), 1);
    EXPECT_NEAR(wheel.depth, 0.1f, 1e-5f);
    EXPECT_NEAR(wheel.normal[1], 1, 1e-6f);
}

// --- the contact joint and its forces --------------------------------------------------------

TEST_F(CollWheel, NoContactLeavesTheWheelAlone)
{
    place(40.5f, 2 + RING + TUBE + 0.1f, 30.5f);
    dBodySetLinearVel(wheel.body, 0, 0, 3);
    mark_old();
    EXPECT_EQ(coll_wheel_contact(flat, &wheel, 1), 0);
    EXPECT_EQ(wheel.depth, 0);
    EXPECT_EQ(wheel.point[0], OLD);
    EXPECT_EQ(wheel.normal[1], OLD);
    EXPECT_EQ(wheel.point_velocity[2], OLD);
    EXPECT_EQ(dBodyGetNumJoints(wheel.body), 0);
    const dReal *f = dBodyGetForce(wheel.body);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[1], 0);
    EXPECT_EQ(f[2], 0);
}

// The ground force of one step on a wheel held at a depth, starting at rest with no gravity:
// the soft contact is an implicit spring-damper, f = kp depth / (1 + h (h kp + kd) / m).
TEST_F(CollWheel, ContactStiffensWithDepth)
{
    dWorldSetGravity(g_ode_world, 0, 0, 0);
    dMass m;
    dBodyGetMass(wheel.body, &m);
    const double h = g_tick_length;
    struct {
        float depth;
        double kp, kd;
    } cases[] = {
        {TUBE / 2, 4000, 487.5},
        {TUBE, 25000, 2500},
        {TUBE * 1.5f, 25000, 2500},
        {TUBE / 8, 1000 + 24000 / 512.0, 200 + 2300 / 512.0},
    };
    for (const auto &c : cases) {
        place(40.5f, 2 + RING + TUBE - c.depth, 30.5f);
        dBodySetLinearVel(wheel.body, 0, 0, 0);
        dBodySetAngularVel(wheel.body, 0, 0, 0);
        ASSERT_EQ(coll_wheel_contact(flat, &wheel, 1), 1);
        EXPECT_NEAR(wheel.depth, c.depth, 1e-6f);
        coll_world_step();
        double want = c.kp * wheel.depth / (1 + h * (h * c.kp + c.kd) / m.mass);
        EXPECT_NEAR(wheel.feedback.f1[1], want, want * 1e-5) << "depth " << c.depth;
        EXPECT_NEAR(wheel.feedback.f1[0], 0, 1e-9);
    }
}

TEST_F(CollWheel, GripFollowsTheSlidingSpeed)
{
    // A wheel lightly pressed in, sliding sideways faster than one step of grip can stop: the
    // ground force is the grip limit, grip times the normal force.
    dWorldSetGravity(g_ode_world, 0, 0, 0);
    const float keys[3] = {2, 4, 8}, mu[3] = {1.0f, 0.8f, 0.5f};
    for (int i = 0; i < 3; i++) {
        flat->friction_speed[0][i] = keys[i];
        flat->friction_mu[0][i] = mu[i];
        flat->roll_resist[0][i][0] = flat->roll_resist[0][i][1] = 0;
    }
    flat->friction_speed[0][3] = 0;
    struct {
        float speed, scale, grip;
    } cases[] = {
        {1, 1, 1.0f},                           // below the first key
        {3, 1, 1.0f + (9 - 4) / 12.0f * -0.2f}, // between keys: in squared speed
        {4, 1, 0.8f},                           // on a key
        {20, 1, 0.5f},                          // beyond the last
        {20, 0.625f, 0.5f * 0.625f},            // arcade grip
    };
    for (const auto &c : cases) {
        dMatrix3 r;
        dRSetIdentity(r);
        dBodySetRotation(wheel.body, r);
        place(40.5f, 2 + RING + TUBE - TUBE / 8, 30.5f);
        dBodySetLinearVel(wheel.body, c.speed, 0, 0); // along the axle: pure sliding
        dBodySetAngularVel(wheel.body, 0, 0, 0);
        ASSERT_EQ(coll_wheel_contact(flat, &wheel, c.scale), 1);
        EXPECT_FLOAT_EQ(wheel.point_velocity[0], c.speed);
        coll_world_step();
        const dReal *f = wheel.feedback.f1;
        EXPECT_GT(f[1], 10);
        EXPECT_NEAR(-f[0] / f[1], c.grip, 1e-5) << "speed " << c.speed;
        EXPECT_NEAR(f[2], 0, 1e-6 * f[1]);
    }
}

TEST_F(CollWheel, RollingResistanceFromTheTile)
{
    // A second tile with a three-point curve; the border tiles serve points off the map.
    int side = 1 << flat->levels;
    flat->tile_map[3 + side * 5] = 1;                   // covers x 6..8, z 10..12
    flat->tile_map[0 + side * 20] = 2;                  // west border, z 40..42
    flat->tile_map[(side - 1) + side * (side - 1)] = 3; // far corner
    const float keys[3] = {2, 6, 10};
    const float pairs[3][2] = {{4, 8}, {8, 16}, {2, 2}};
    for (int i = 0; i < 3; i++) {
        flat->roll_speed[1][i] = keys[i];
        flat->roll_resist[1][i][0] = pairs[i][0];
        flat->roll_resist[1][i][1] = pairs[i][1];
    }
    flat->roll_speed[1][3] = 0;
    flat->roll_resist[2][0][0] = 1;
    flat->roll_resist[2][0][1] = 3;
    flat->roll_resist[3][0][0] = 7;
    flat->roll_resist[3][0][1] = 7;
    struct {
        const char *name;
        float x, z;
        float vel[3];
        float force; // A + (B - A) d with d = 0.5; below 1 ft/s scaled by the speed
    } cases[] = {
        {"slow on a one-point tile", 40.5f, 30.5f, {0, 0, 0.5f}, (5 + 15) / 2.0f},
        {"normal velocity ignored", 40.5f, 30.5f, {0, -4, 0.5f}, (5 + 15) / 2.0f},
        {"fast on a one-point tile", 40.5f, 30.5f, {0, 0, 7}, (5 + 15) / 2.0f},
        {"between keys", 7, 11, {3, 0, 0}, 0.5f * (5 + 10)}, // t = 0.25: A 5, B 10
        {"beyond the last key", 7, 11, {0, 0, 12}, 2},
        {"off the west border", -30, 41, {0, 0, 5}, 2},
        {"off the far corner", 500, 500, {5, 0, 0}, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dBodySetForce(wheel.body, 0, 0, 0);
        place(c.x, 2 + RING + TUBE - TUBE / 2, c.z);
        dBodySetLinearVel(wheel.body, c.vel[0], c.vel[1], c.vel[2]);
        ASSERT_EQ(coll_wheel_contact(flat, &wheel, 1), 1);
        const dReal *f = dBodyGetForce(wheel.body);
        float vt[3] = {c.vel[0], 0, c.vel[2]};
        float spd = sqrtf(vt[0] * vt[0] + vt[2] * vt[2]);
        float scale = spd > 1 ? spd : 1;
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(f[i], -c.force * vt[i] / scale, 1e-4f) << i;
        dJointGroupEmpty(g_contact_group);
    }
}

// --- dynamics ---------------------------------------------------------------------------------

TEST_F(CollWheel, DroppedWheelSettlesAtAConstantDepth)
{
    dMass m;
    dBodyGetMass(wheel.body, &m);
    place(40.5f, 2 + RING + TUBE + 0.5f, 30.5f);
    float last = 0;
    for (int step = 0; step < 1024; step++) {
        coll_wheel_contact(flat, &wheel, 1);
        coll_world_step();
        const dReal *p = dBodyGetPosition(wheel.body);
        ASSERT_TRUE(isfinite(p[0]) && isfinite(p[1]) && isfinite(p[2])) << "step " << step;
        last = wheel.depth;
    }
    // At rest the spring carries the weight: (1000 + 24000 (d/r)^3) d = 32 m.
    double lo = 0, hi = TUBE;
    for (int i = 0; i < 60; i++) {
        double d = (lo + hi) / 2, x = d / TUBE;
        ((1000 + 24000 * x * x * x) * d > 32 * m.mass ? hi : lo) = d;
    }
    EXPECT_NEAR(last, lo, 1e-5);
    coll_wheel_contact(flat, &wheel, 1);
    coll_world_step();
    EXPECT_NEAR(wheel.depth, last, 1e-6f);
    const dReal *p = dBodyGetPosition(wheel.body);
    EXPECT_NEAR(p[0], 40.5, 1e-9);
    EXPECT_NEAR(p[2], 30.5, 1e-9);
}

// Speed after rolling for two seconds along x on flat ground with resistance A = B = resist,
// starting at 20 ft/s without slip; eff_mass is the mass the resistance decelerates.
double rolled_speed(WheelContact *wheel, Terrain *ground, float resist, double *eff_mass)
{
    for (int i = 0; i < TERRAIN_CURVE_POINTS; i++)
        ground->roll_resist[0][i][0] = ground->roll_resist[0][i][1] = resist;
    dMass m;
    dBodyGetMass(wheel->body, &m);
    const double rho = RING + TUBE, v0 = 20;
    *eff_mass = m.mass + m.I[0] / (rho * rho); // a sphere's inertia: the same about every axis
    dBodySetPosition(wheel->body, 10, 2 + rho - 0.01, 30.5);
    dBodySetLinearVel(wheel->body, v0, 0, 0);
    dBodySetAngularVel(wheel->body, 0, 0, -v0 / rho); // the ground point at rest
    for (int step = 0; step < 256; step++) {
        coll_wheel_contact(ground, wheel, 1);
        coll_world_step();
    }
    return dBodyGetLinearVel(wheel->body)[0];
}

TEST_F(CollWheel, RollingWheelSlowsByTheTileResistance)
{
    axle_along_z();
    double eff;
    double free_speed = rolled_speed(&wheel, flat, 0, &eff);
    EXPECT_NEAR(free_speed, 20, 0.2); // without resistance it keeps rolling
    for (float resist : {1.0f, 2.5f}) {
        axle_along_z();
        double speed = rolled_speed(&wheel, flat, resist, &eff);
        double expected = free_speed - resist * 2.0 / eff;
        EXPECT_NEAR(speed, expected, 0.05 * (free_speed - expected)) << "resistance " << resist;
    }
}

} // namespace
