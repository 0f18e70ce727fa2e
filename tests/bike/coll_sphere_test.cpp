// Tests of sphere contacts: sphere against triangle and ground, sphere pairs in their three modes,
// and shapes against shapes, wheels and the ground.
#include "bike/coll_sphere.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "bike/shape.h"
#include "terrain/terrain.h"
#include "tests/support/synthetic_terrain.h"

namespace {

const float OLD = -777.0f; // marks outputs a call must leave alone
const float HALF_SQRT2 = 0.70710678f;
const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

ShapeSphere sphere(float x, float y, float z, float r, float mu = 1, float kp = 25000,
                   float kd = 2500)
{
    ShapeSphere s = {{x, y, z}, r, mu, kp, kd};
    return s;
}

// A cached shape and one instance of it, laid out by hand (the instance's centres start as copies).
struct HandShape {
    std::vector<ShapeSphere> local, world;
    CollisionShape cached, inst;

    explicit HandShape(std::vector<ShapeSphere> spheres) : local(spheres), world(spheres)
    {
        float bound = 0;
        for (const ShapeSphere &s : local)
            bound = fmaxf(bound, sqrtf(s.centre[0] * s.centre[0] + s.centre[1] * s.centre[1] +
                                       s.centre[2] * s.centre[2]) +
                                     s.radius);
        cached = {(char *)"hand", (int)local.size(), local.data(), nullptr, bound};
        inst = {(char *)"hand", (int)world.size(), world.data(), &cached, bound};
    }
};

class CollSphere : public ::testing::Test {
  protected:
    void SetUp() override
    {
        coll_world_create();
        flat = synthetic_terrain(6, 1.0f);
        for (int i = 0; i < flat->size * flat->size; i++)
            flat->heights[i] = 2.0f;
    }
    void TearDown() override
    {
        synthetic_free(flat);
        coll_world_destroy();
    }
    dBodyID body_at(float x, float y, float z, float mass = 1.0f)
    {
        dBodyID b = dBodyCreate(g_ode_world);
        dMass m;
        dMassSetSphereTotal(&m, mass, 0.5);
        dBodySetMass(b, &m);
        dBodySetPosition(b, x, y, z);
        return b;
    }
    Terrain *flat;
};

void expect_vec(const float *got, float x, float y, float z, float tol, const char *what)
{
    EXPECT_NEAR(got[0], x, tol) << what;
    EXPECT_NEAR(got[1], y, tol) << what;
    EXPECT_NEAR(got[2], z, tol) << what;
}

// --- sphere against one triangle ----------------------------------------------------------------

TEST(CollSphereTriangle, CasesOfPlaneEdgeAndCorner)
{
    // Flat, facing up: (0,0,0), (0,0,1), (1,0,1); and a steep face rising along +x.
    const float flat_tri[3][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    const float big_flat[3][3] = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}};
    const float s = sqrtf(0.18f);
    struct {
        const char *what;
        const float (*tri)[3];
        float centre[3], radius;
        float depth, normal[3], point_drop; // point = centre - point_drop * normal
    } cases[] = {
        {"0.3 above the inside", flat_tri, {0.25f, 0.3f, 0.75f}, 0.5f, 0.2f, {0, 1, 0}, 0.5f},
        {"beyond the corner at the origin",
         flat_tri,
         {-0.3f, 0, -0.3f},
         0.5f,
         0.5f - s,
         {-HALF_SQRT2, 0, -HALF_SQRT2},
         0.5f},
        {"1.5 r below, inside", big_flat, {1, -0.75f, 1}, 0.5f, 1.25f, {0, 1, 0}, 0.5f},
        // Beyond the diagonal: the nearest edge is the diagonal (0.3/sqrt2 away), although the
        // centre also projects inside the first edge's span.
        {"beyond the diagonal",
         flat_tri,
         {0.5f, 0, 0.2f},
         0.3f,
         0.3f - 0.3f * HALF_SQRT2,
         {HALF_SQRT2, 0, -HALF_SQRT2},
         0.3f},
    };
    for (const auto &c : cases) {
        float point[3], normal[3];
        float depth = coll_sphere_triangle(point, normal, c.centre, c.radius, c.tri);
        EXPECT_NEAR(depth, c.depth, 1e-5f) << c.what;
        expect_vec(normal, c.normal[0], c.normal[1], c.normal[2], 1e-5f, c.what);
        expect_vec(point, c.centre[0] - c.point_drop * c.normal[0],
                   c.centre[1] - c.point_drop * c.normal[1],
                   c.centre[2] - c.point_drop * c.normal[2], 1e-5f, c.what);
    }

    // A triangle without area gives nothing and leaves the outputs alone.
    const float line[3][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const float on_line[3] = {1, 0.1f, 0};
    float point[3] = {OLD, OLD, OLD}, normal[3] = {OLD, OLD, OLD};
    EXPECT_EQ(coll_sphere_triangle(point, normal, on_line, 0.5f, line), 0.0f);
    expect_vec(point, OLD, OLD, OLD, 0, "no area");
    expect_vec(normal, OLD, OLD, OLD, 0, "no area");
}

TEST(CollSphereTriangle, CentreRoundedOntoAnEdgeKeepsAFiniteNormal)
{
    // Rounding puts this centre, the middle of the first edge, just outside the triangle and at
    // distance 0 from the edge: the face's normal serves.
    const float tri[3][3] = {{0, 4.47893524f, 0}, {0, 4.6923852f, 1}, {1, 9.08595467f, 1}};
    const float centre[3] = {0, 4.58565998f, 0.5f};
    float n[3] = {-4.39357f, 1, -0.21345f}; // (T1 - T0) x (T2 - T0), to about 1e-5
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    float point[3], normal[3];
    EXPECT_FLOAT_EQ(coll_sphere_triangle(point, normal, centre, 0.4f, tri), 0.4f);
    expect_vec(normal, n[0] / len, n[1] / len, n[2] / len, 1e-5f, "face normal");
    expect_vec(point, centre[0] - 0.4f * normal[0], centre[1] - 0.4f * normal[1],
               centre[2] - 0.4f * normal[2], 1e-6f, "point");
}

TEST(CollSphereTriangle, BehindASteepFaceOnlyUpToTwoRadii)
{
    // A steep face (normal mostly toward -x) and centres behind a point inside it, within its
    // outline along the normal but outside its thin vertical prism: plane depth up to 2r, then 0.
    const float steep[3][3] = {{0, 0, 0}, {0, 0, 4}, {0.4f, 4, 4}};
    float n[3] = {-16, 1.6f, 0}; // (T1 - T0) x (T2 - T0)
    float len = sqrtf(n[0] * n[0] + n[1] * n[1]);
    n[0] /= len;
    n[1] /= len;
    const float inside[3] = {0.2f, 2, 3}; // T0 + e0 / 4 + (T2 - T0) / 2
    struct {
        float behind, depth;
    } cases[] = {{0.4f, 0.9f}, {0.49f, 0.99f}, {0.75f, 0.0f}};
    for (const auto &c : cases) {
        float centre[3] = {inside[0] - c.behind * n[0], inside[1] - c.behind * n[1], inside[2]};
        float point[3] = {OLD, OLD, OLD}, normal[3] = {OLD, OLD, OLD};
        EXPECT_NEAR(coll_sphere_triangle(point, normal, centre, 0.5f, steep), c.depth, 1e-5f)
            << c.behind;
        if (c.depth > 0)
            expect_vec(normal, n[0], n[1], n[2], 1e-5f, "steep normal");
        else
            expect_vec(normal, OLD, OLD, OLD, 0, "refused: outputs untouched");
    }
}

// --- sphere against the ground ------------------------------------------------------------------

TEST_F(CollSphere, TerrainDeepestContactAndNoContact)
{
    float point[3] = {OLD, OLD, OLD}, normal[3] = {OLD, OLD, OLD}, depth = OLD;
    const float above[3] = {10.3f, 2.6f, 20.7f};
    EXPECT_EQ(coll_sphere_terrain(flat, above, 0.5f, point, normal, &depth), 0);
    EXPECT_EQ(depth, OLD);
    expect_vec(point, OLD, OLD, OLD, 0, "untouched");

    const float low[3] = {10.3f, 2.3f, 20.7f};
    ASSERT_EQ(coll_sphere_terrain(flat, low, 0.5f, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.2f, 1e-5f);
    expect_vec(normal, 0, 1, 0, 1e-6f, "normal");
    expect_vec(point, 10.3f, 1.8f, 20.7f, 1e-5f, "point");

    // A centre sunk 1.5 r into the ground still finds its way out upward.
    const float sunk[3] = {10.3f, 2 - 0.75f, 20.7f};
    ASSERT_EQ(coll_sphere_terrain(flat, sunk, 0.5f, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 1.25f, 1e-5f);
    expect_vec(normal, 0, 1, 0, 1e-6f, "sunk normal");
}

TEST_F(CollSphere, GroundContactJointOnlyWithBody)
{
    const float c[3] = {30, 2.4f, 30};
    EXPECT_EQ(coll_add_sphere_contact(flat, c, 0.5f, 1.0f, nullptr), 1);
    dBodyID b = body_at(c[0], c[1], c[2]);
    EXPECT_EQ(dBodyGetNumJoints(b), 0);
    EXPECT_EQ(coll_add_sphere_contact(flat, c, 0.5f, 1.0f, b), 1);
    EXPECT_EQ(dBodyGetNumJoints(b), 1);
    const float clear[3] = {30, 2.6f, 30};
    EXPECT_EQ(coll_add_sphere_contact(flat, clear, 0.5f, 1.0f, b), 0);
    EXPECT_EQ(dBodyGetNumJoints(b), 1);
    coll_world_step();
    EXPECT_GT(dBodyGetLinearVel(b)[1], 0.0) << "pressed 0.1 ft in, the ground pushes up";
}

TEST_F(CollSphere, DirectedGroundContactGripsAcrossTheDirectionOnly)
{
    // mu2 = 0 along x (the given direction), full grip across it: sliding along x goes on, the
    // sideways slide stops.
    const float along_x[3] = {1, 0, 0};
    dBodyID b = body_at(40, 2.45f, 40);
    dBodySetLinearVel(b, 5, 0, 5);
    const dReal *p = dBodyGetPosition(b);
    float c[3] = {(float)p[0], (float)p[1], (float)p[2]};
    ASSERT_EQ(coll_add_sphere_contact_dir(flat, c, 0.5f, 1000.0f, 0.0f, along_x, b), 1);
    coll_world_step();
    // The ball rolls: its bottom stops sliding sideways while it keeps sliding along x.
    dVector3 v;
    dBodyGetRelPointVel(b, 0, -0.5, 0, v);
    EXPECT_NEAR(v[0], 5.0, 1e-6);
    EXPECT_NEAR(v[2], 0.0, 0.05);
    EXPECT_LT(dBodyGetLinearVel(b)[2], 4.0);
}

// --- sphere pairs -------------------------------------------------------------------------------

TEST_F(CollSphere, SpherePairOverlapTable)
{
    dBodyID a = body_at(0, 0, 0), b = body_at(0, 0, 0);
    struct {
        const char *what;
        ShapeSphere sa, sb;
        int overlap;
        float depth, normal[3], point[3];
    } cases[] = {
        {"touching exactly", sphere(0, 0, 0, 1), sphere(2, 0, 0, 1), 0, 0, {0, 0, 0}, {0, 0, 0}},
        {"1.5 apart", sphere(1, 5, 1, 1), sphere(1, 5, 2.5f, 1), 1, 0.5f, {0, 0, 1}, {1, 5, 1.75f}},
        {"unequal radii",
         sphere(0, 0, 0, 2),
         sphere(0, 2.5f, 0, 1),
         1,
         0.5f,
         {0, 1, 0},
         {0, 1.75f, 0}},
        {"one centre on the other",
         sphere(3, 4, 5, 1),
         sphere(3, 4, 5, 0.5f),
         1,
         1.5f,
         {0, 1, 0},
         {3, 4, 5}},
    };
    for (const auto &c : cases) {
        ContactRecord rec;
        memset(&rec, 0x55, sizeof rec);
        EXPECT_EQ(coll_sphere_sphere(&c.sa, a, &c.sb, b, CONTACT_TEST_ONLY, &rec), c.overlap)
            << c.what;
        if (!c.overlap)
            continue;
        EXPECT_NEAR(rec.depth, c.depth, 1e-6f) << c.what;
        expect_vec(rec.normal, c.normal[0], c.normal[1], c.normal[2], 1e-6f, c.what);
        expect_vec(rec.point, c.point[0], c.point[1], c.point[2], 1e-6f, c.what);
        expect_vec(rec.point_velocity, 0, 0, 0, 0, c.what);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(rec.feedback.f1[i] + rec.feedback.t1[i] + rec.feedback.f2[i] +
                          rec.feedback.t2[i],
                      0.0)
                << c.what;
    }
    EXPECT_EQ(dBodyGetNumJoints(a), 0) << "test-only makes no joint";

    // Without bodies an overlap is reported and nothing is written.
    ContactRecord rec;
    rec.depth = OLD;
    ShapeSphere sa = sphere(0, 0, 0, 1), sb = sphere(1, 0, 0, 1);
    EXPECT_EQ(coll_sphere_sphere(&sa, nullptr, &sb, nullptr, CONTACT_JOINT, &rec), 1);
    EXPECT_EQ(rec.depth, OLD);
}

TEST_F(CollSphere, ForceModeClampsAndSkipsDisabledBodies)
{
    struct {
        const char *what;
        float kp, kd, closing; // closing: A's speed toward B along the normal (+x)
        float force;           // on B along +x
    } cases[] = {
        {"spring clamped", 25000, 2500, 0, 1000},
        {"spring alone", 1000, 2500, 0, 500},
        {"spring and damper", 1000, 100, 2, 700},
        {"separating fast", 1000, 2500, -2, -1000},
    };
    for (const auto &c : cases) {
        dBodyID a = body_at(0, 10, 0), b = body_at(1.5f, 10, 0);
        dBodySetLinearVel(a, c.closing, 0, 0);
        ShapeSphere sa = sphere(0, 10, 0, 1, 1, c.kp, c.kd),
                    sb = sphere(1.5f, 10, 0, 1, 1, 90000, 9000);
        EXPECT_EQ(coll_sphere_sphere(&sa, a, &sb, b, CONTACT_FORCE, nullptr), 1) << c.what;
        const dReal *fb = dBodyGetForce(b);
        const dReal *fa = dBodyGetForce(a);
        EXPECT_NEAR(fb[0], c.force, 1e-3) << c.what;
        EXPECT_NEAR(fa[0], -c.force, 1e-3) << c.what;
        EXPECT_EQ(fb[1], 0.0) << c.what;
        EXPECT_EQ(dBodyGetNumJoints(a), 0) << c.what;
        dBodyDestroy(a);
        dBodyDestroy(b);
    }

    // A disabled body gets nothing; a missing one counts as static.
    dBodyID a = body_at(0, 10, 0), b = body_at(1.5f, 10, 0);
    dBodyDisable(b);
    ShapeSphere sa = sphere(0, 10, 0, 1), sb = sphere(1.5f, 10, 0, 1);
    EXPECT_EQ(coll_sphere_sphere(&sa, a, &sb, b, CONTACT_FORCE, nullptr), 1);
    EXPECT_EQ(dBodyGetForce(b)[0], 0.0);
    EXPECT_NEAR(dBodyGetForce(a)[0], -1000.0, 1e-3);
    EXPECT_EQ(coll_sphere_sphere(&sa, nullptr, &sb, a, CONTACT_FORCE, nullptr), 1);
    EXPECT_NEAR(dBodyGetForce(a)[0], 0.0, 1e-3) << "-1000 before, +1000 now as the second body";
}

TEST_F(CollSphere, CoincidentCentresStayFiniteInEveryMode)
{
    for (int mode : {CONTACT_JOINT, CONTACT_FORCE}) {
        dBodyID a = body_at(5, 10, 5), b = body_at(5, 10, 5);
        ShapeSphere sa = sphere(5, 10, 5, 1), sb = sphere(5, 10, 5, 1);
        EXPECT_EQ(coll_sphere_sphere(&sa, a, &sb, b, mode, nullptr), 1);
        coll_world_step(); // a NaN reaching the library would end the program here
        const dReal *pa = dBodyGetPosition(a);
        const dReal *pb = dBodyGetPosition(b);
        EXPECT_TRUE(isfinite(pa[1]) && isfinite(pb[1]));
        EXPECT_GT(pb[1], pa[1]) << "pushed apart along world up, mode " << mode;
        dBodyDestroy(a);
        dBodyDestroy(b);
    }
}

TEST_F(CollSphere, JointModePushesBodiesApart)
{
    dBodyID a = body_at(0, 10, 0), b = body_at(1.5f, 10, 0);
    dWorldSetGravity(g_ode_world, 0, 0, 0);
    ShapeSphere sa = sphere(0, 10, 0, 1), sb = sphere(1.5f, 10, 0, 1);
    ASSERT_EQ(coll_sphere_sphere(&sa, a, &sb, b, CONTACT_JOINT, nullptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(a), 1);
    EXPECT_EQ(dBodyGetNumJoints(b), 1);
    coll_world_step();
    EXPECT_LT(dBodyGetLinearVel(a)[0], 0.0);
    EXPECT_GT(dBodyGetLinearVel(b)[0], 0.0);
    EXPECT_NEAR(dBodyGetLinearVel(a)[0], -dBodyGetLinearVel(b)[0], 1e-9);

    // A statue without a body: only the bike part is pushed, away from it.
    ASSERT_EQ(coll_sphere_sphere(&sa, nullptr, &sb, b, CONTACT_JOINT, nullptr), 1);
    double before = dBodyGetLinearVel(b)[0];
    coll_world_step();
    EXPECT_GT(dBodyGetLinearVel(b)[0], before);
}

TEST_F(CollSphere, MalformedSoftnessMakesNoJoint)
{
    dBodyID a = body_at(0, 10, 0), b = body_at(1.5f, 10, 0);
    struct {
        float kp, kd;
    } bad[] = {{0, 0}, {-100, 250}, {100, -50}};
    for (const auto &c : bad) {
        ShapeSphere sa = sphere(0, 10, 0, 1, 1, c.kp, c.kd), sb = sphere(1.5f, 10, 0, 1);
        EXPECT_EQ(coll_sphere_sphere(&sa, a, &sb, b, CONTACT_JOINT, nullptr), 1)
            << c.kp << " " << c.kd;
        EXPECT_EQ(dBodyGetNumJoints(a), 0) << c.kp << " " << c.kd;
    }
    ShapeSphere sa = sphere(0, 10, 0, 1), sb = sphere(1.5f, 10, 0, 1);
    EXPECT_EQ(coll_sphere_sphere(&sa, a, &sb, a, CONTACT_JOINT, nullptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(a), 0) << "a body is never jointed to itself";
}

// --- shapes -------------------------------------------------------------------------------------

TEST_F(CollSphere, ShapePairPlacesCentresOnlyPastTheBoundingTest)
{
    HandShape a({sphere(0, 0, -1, 0.5f), sphere(0, 0, 1, 0.5f)}); // bounding radius 1.5
    HandShape b({sphere(0, 0, 0, 0.5f)});                         // 0.5
    // A turned a quarter about y: its local z becomes world x (row-major: x' = z, z' = -x).
    const float quarter[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    const float pa[3] = {10, 3, 10};

    const float far_b[3] = {12.1f, 3, 10}; // 2.1 > 1.5 + 0.5
    EXPECT_EQ(coll_shape_shape(&a.inst, nullptr, pa, quarter, &b.inst, nullptr, far_b, IDENTITY,
                               CONTACT_TEST_ONLY),
              0);
    expect_vec(a.world[0].centre, 0, 0, -1, 0, "untouched before a passing test");

    const float near_b[3] = {11.8f, 3, 10}; // the second sphere of A at x = 11 reaches it
    EXPECT_EQ(coll_shape_shape(&a.inst, nullptr, pa, quarter, &b.inst, nullptr, near_b, IDENTITY,
                               CONTACT_TEST_ONLY),
              1);
    expect_vec(a.world[0].centre, 9, 3, 10, 1e-6f, "first sphere in the world");
    expect_vec(a.world[1].centre, 11, 3, 10, 1e-6f, "second sphere in the world");
    expect_vec(b.world[0].centre, 11.8f, 3, 10, 1e-6f, "other shape in the world");
    expect_vec(a.local[1].centre, 0, 0, 1, 0, "cached centres stay in the object's frame");

    const float beside_b[3] = {10, 3,
                               11.2f}; // inside the bounding spheres, no sphere pair overlaps
    EXPECT_EQ(coll_shape_shape(&a.inst, nullptr, pa, quarter, &b.inst, nullptr, beside_b, IDENTITY,
                               CONTACT_TEST_ONLY),
              0);

    // A cached shape is never moved into the world.
    EXPECT_EQ(coll_shape_shape(&a.cached, nullptr, pa, quarter, &b.inst, nullptr, near_b, IDENTITY,
                               CONTACT_TEST_ONLY),
              0);
    expect_vec(a.local[0].centre, 0, 0, -1, 0, "cache untouched");
}

class CollShapeWheel : public CollSphere {
  protected:
    void SetUp() override
    {
        CollSphere::SetUp();
        memset(&wheel, 0, sizeof wheel);
        wheel.body = body_at(20, 5, 20);
        wheel.axle[0] = 1;
        wheel.wheel_radius = 1.0f;
        wheel.tyre_radius = 0.3f;
    }
    WheelContact wheel;
};

TEST_F(CollShapeWheel, TakesOverTheContactOnlyWithoutGroundContact)
{
    // A sphere of radius 0.5 in front of the wheel (along -z), 1.6 ft from the axle: the tyre
    // sphere at the ring point (20, 5, 19) reaches 0.2 into it.
    HandShape s({sphere(0, 0, 0, 0.5f)});
    const float pos[3] = {20, 5, 18.4f};
    dBodyID statue = nullptr;

    for (float ground_depth : {0.0f, 0.05f}) {
        wheel.depth = ground_depth;
        for (int i = 0; i < 3; i++)
            wheel.point[i] = wheel.normal[i] = OLD;
        wheel.feedback.f1[0] = OLD;
        EXPECT_EQ(coll_shape_wheel(&s.inst, statue, pos, IDENTITY, &wheel, CONTACT_TEST_ONLY), 1);
        if (ground_depth > 0) {
            EXPECT_EQ(wheel.depth, ground_depth) << "the ground contact stays";
            EXPECT_EQ(wheel.point[0], OLD);
            EXPECT_EQ(wheel.feedback.f1[0], OLD);
            continue;
        }
        EXPECT_NEAR(wheel.depth, 0.2f, 1e-5f);
        expect_vec(wheel.normal, 0, 0, -1, 1e-6f, "from the wheel toward the object");
        expect_vec(wheel.point, 20, 5, 18.8f, 1e-5f, "middle of the overlap");
        EXPECT_EQ(wheel.feedback.f1[0], 0.0);
    }

    // Out of reach of the bounding test: nothing.
    wheel.depth = 0;
    const float away[3] = {20, 5, 17.1f}; // 2.9 > 1 + 0.3 + 0.5
    EXPECT_EQ(coll_shape_wheel(&s.inst, statue, away, IDENTITY, &wheel, CONTACT_JOINT), 0);
    EXPECT_EQ(wheel.depth, 0.0f);
    EXPECT_EQ(dBodyGetNumJoints(wheel.body), 0);

    // Joint mode joins the wheel to the world and pushes it back from the object.
    EXPECT_EQ(coll_shape_wheel(&s.inst, statue, pos, IDENTITY, &wheel, CONTACT_JOINT), 1);
    EXPECT_EQ(dBodyGetNumJoints(wheel.body), 1);
    coll_world_step();
    EXPECT_GT(dBodyGetLinearVel(wheel.body)[2], 0.0);
}

TEST_F(CollSphere, ShapeOnGroundOneJointPerTouchingSphere)
{
    // Three spheres across a body turned upside down; two reach the ground at y = 2.
    HandShape s(
        {sphere(-1, 0.6f, 0, 0.5f, 0.7f), sphere(0, 0, 0, 0.5f), sphere(1, 0.6f, 0, 0.5f, 0.7f)});
    const float flip[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    const float pos[3] = {50, 2.95f, 50};
    EXPECT_EQ(coll_shape_terrain(&s.inst, nullptr, pos, flip, flat), 1);
    expect_vec(s.world[0].centre, 49, 2.35f, 50, 1e-5f, "turned over");
    dBodyID b = body_at(pos[0], pos[1], pos[2]);
    EXPECT_EQ(coll_shape_terrain(&s.inst, b, pos, flip, flat), 1);
    EXPECT_EQ(dBodyGetNumJoints(b), 2);
    const float high[3] = {50, 4, 50};
    EXPECT_EQ(coll_shape_terrain(&s.inst, b, high, flip, flat), 0);
    EXPECT_EQ(dBodyGetNumJoints(b), 2);
}

} // namespace
