// Tests of the wheel torus against one triangle: the contact cases and a brute-force reference.
#include "bike/coll_torus.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <random>

namespace {

const float TUBE = 0.3333f;
const float NOT_WRITTEN = 12345.0f;

// A large flat triangle at y = 0 whose normal points up; its hypotenuse runs along x + z = 0.
const float FLAT[3][3] = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, -10}};

struct TorusCase {
    const char *name;
    float centre[3];
    float axle[3];
    float ring;
    float tri[3][3];
    float depth;     // expected full test
    float quick;     // expected quick test
    float normal[3]; // expected unit normal direction, all 0 when not checked
    float point[3];  // expected contact point, NAN when not checked
    float tol;       // tolerance of depth and point, 0 for 2e-6
};

void expect_near3(const float got[3], const float want[3], float tol, const char *what)
{
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(got[i], want[i], tol) << what << " component " << i;
}

TEST(CollTorus, ContactCases)
{
    const float s = 0.70710678f;
    const float edge_depth = TUBE - 0x1p-20f;
    // Edge through the disc: ring point nearest (0, 0, 0.5) is O + (0, -s, s).
    const float edge_point[3] = {0, 0.5f - s - TUBE * s, s + TUBE * s};
    // Ring wholly below, centre just beyond the edge z = -10: the edge point (0, 0, -10) is
    // |(0, 1.2, 0.1)| - 1 from the ring.
    const float below_gap = sqrtf(1.2f * 1.2f + 0.1f * 0.1f) - 1.0f;
    const TorusCase cases[] = {
        {"upright 0.1 above",
         {0, 1.1f, 0},
         {1, 0, 0},
         1,
         {},
         TUBE - 0.1f,
         TUBE - 0.1f,
         {0, 1, 0},
         {0, 0.1f - TUBE, 0},
         0},
        {"ring 0.05 below inside",
         {0, 0.95f, 0},
         {1, 0, 0},
         1,
         {},
         0.05f + TUBE,
         0.05f + TUBE,
         {0, 1, 0},
         {0, -0.05f - TUBE, 0},
         0},
        {"tilted axle 0.05 below",
         {-3, 0.95f, -2},
         {0.6f, 0, 0.8f},
         1,
         {},
         0.05f + TUBE,
         0.05f + TUBE,
         {0, 1, 0},
         {-3, -0.05f - TUBE, -2},
         0},
        {"edge through disc",
         {0, 0.5f, 0},
         {1, 0, 0},
         1,
         {{-1, 0, 0.5f}, {0, 0, 3}, {1, 0, 0.5f}},
         edge_depth,
         edge_depth,
         {0, s, -s},
         {edge_point[0], edge_point[1], edge_point[2]},
         0},
        {"whole ring below inside", {0, -2, 0}, {1, 0, 0}, 1, {}, 2, 2, {0, 1, 0}, {0, -3, 0}, 0},
        // Found by the edge search: the nearest edge point to within a few Newton steps.
        {"whole ring below beyond edge",
         {0, -1.2f, -10.1f},
         {1, 0, 0},
         1,
         {},
         TUBE - below_gap,
         0,
         {0, 0, 0},
         {0, 0, -10},
         2e-3f},
        {"far above inside",
         {0, 2, 0},
         {1, 0, 0},
         1,
         {},
         TUBE - 1.0f,
         TUBE - 1.0f,
         {0, 1, 0},
         {0, 1 - TUBE, 0},
         0},
        {"vertex at the hub",
         {0, 1, 0},
         {1, 0, 0},
         1,
         {{-5, -1, -3}, {-5, -1, 3}, {-0.2f, 1, 0}},
         TUBE - 0.2f,
         0,
         {1, 0, 0},
         {-0.2f, 1, 0},
         0},
        {"lying flat", {0, 0.1f, 0}, {0, 1, 0}, 1, {}, 0, 0, {0, 0, 0}, {NAN, 0, 0}, 0},
        {"zero axle", {0, 0.5f, 0}, {0, 0, 0}, 1, {}, 0, 0, {0, 0, 0}, {NAN, 0, 0}, 0},
        {"zero-length edge",
         {0, 0.5f, 0},
         {1, 0, 0},
         1,
         {{-1, 0, -1}, {-1, 0, -1}, {1, 0, 1}},
         0,
         0,
         {0, 0, 0},
         {NAN, 0, 0},
         0},
    };
    for (const TorusCase &c : cases) {
        SCOPED_TRACE(c.name);
        const float(*tri)[3] =
            c.tri[0][0] == 0 && c.tri[1][0] == 0 && c.tri[2][0] == 0 ? FLAT : c.tri;
        float point[3] = {NOT_WRITTEN, NOT_WRITTEN, NOT_WRITTEN}, normal[3] = {0, 0, 0};
        float tol = c.tol > 0 ? c.tol : 2e-6f;
        float depth = coll_torus_triangle(point, normal, c.centre, c.axle, c.ring, TUBE, tri);
        EXPECT_NEAR(depth, c.depth, tol);
        if (c.depth == edge_depth) {
            EXPECT_EQ(depth, edge_depth); // a fixed value, whatever the overlap
        }
        float qpoint[3] = {NOT_WRITTEN, NOT_WRITTEN, NOT_WRITTEN}, qnormal[3] = {0, 0, 0};
        float quick =
            coll_torus_triangle_quick(qpoint, qnormal, c.centre, c.axle, c.ring, TUBE, tri);
        EXPECT_NEAR(quick, c.quick, 2e-6f);
        if (c.quick == 0) {
            EXPECT_EQ(qpoint[0], NOT_WRITTEN);
        }
        if (isnan(c.point[0])) {
            EXPECT_EQ(point[0], NOT_WRITTEN);
            continue;
        }
        expect_near3(point, c.point, tol, "point");
        if (c.normal[0] != 0 || c.normal[1] != 0 || c.normal[2] != 0) {
            float len =
                sqrtf(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
            ASSERT_GT(len, 0);
            float unit[3] = {normal[0] / len, normal[1] / len, normal[2] / len};
            expect_near3(unit, c.normal, 2e-6f, "normal");
        }
    }
}

TEST(CollTorus, BoundaryFallbackMatchesBoundaryDistance)
{
    // Whole ring below the plane with the centre outside the triangle's vertical prism.
    const float centre[3] = {0, -1.2f, -10.1f}, axle[3] = {1, 0, 0}, up[3] = {0, 400, 0};
    float p1[3], n1[3], p2[3], n2[3];
    float full = coll_torus_triangle(p1, n1, centre, axle, 1, TUBE, FLAT);
    float dist = coll_ring_boundary_distance(p2, n2, centre, axle, 1, TUBE, FLAT, up);
    EXPECT_EQ(full, TUBE - dist);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(p1[i], p2[i]);
        EXPECT_EQ(n1[i], n2[i]);
    }
    // The normal runs from the edge point toward the nearest ring point.
    EXPECT_LT(n1[1], 0);
    EXPECT_LT(n1[2], 0);
}

TEST(CollTorus, RingClosestPointOnTheAxle)
{
    struct {
        float axle[3];
        float want[3]; // offset from the centre
    } cases[] = {
        {{1, 0, 0}, {0, 2, 0}}, // (R, 0, 0) lies along the axle: next is (0, R, 0)
        {{0, 0, 3}, {2, 0, 0}}, // (R, 0, 0) is in the plane
        {{0, 1, 0}, {2, 0, 0}},
        {{1, 1, 0}, {1.41421356f, -1.41421356f, 0}}, // (R, 0, 0) in the plane: (R/2, -R/2, 0)
    };
    const float centre[3] = {1, 2, 3};
    for (const auto &c : cases) {
        float p[3] = {centre[0] + 5 * c.axle[0], centre[1] + 5 * c.axle[1],
                      centre[2] + 5 * c.axle[2]};
        float out[3];
        coll_ring_closest_point(out, centre, c.axle, 2, p);
        float got[3] = {out[0] - centre[0], out[1] - centre[1], out[2] - centre[2]};
        expect_near3(got, c.want, 2e-6f, "ring point");
    }
    // A ring so small that no fallback direction counts as long enough still answers, R away.
    {
        const float tiny = 1e-7f, origin[3] = {0, 0, 0}, on_axle[3] = {4, 0, 0},
                    x_axle[3] = {1, 0, 0};
        float out[3];
        coll_ring_closest_point(out, origin, x_axle, tiny, on_axle);
        EXPECT_NEAR(sqrtf(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]), tiny, 1e-12f);
        EXPECT_EQ(out[0], 0);
    }
    // Off the axle: the ring point toward p, at distance R from the centre.
    const float axle[3] = {2, 0, 0}, p[3] = {7, 2, 6};
    float out[3];
    coll_ring_closest_point(out, centre, axle, 2, p);
    const float want[3] = {1, 2, 5};
    expect_near3(out, want, 2e-6f, "ring point");
}

TEST(CollTorus, PlaneHelpers)
{
    const float a[3] = {0, 1, 0}, n[3] = {0, 3, 0};
    const float below[3] = {5, -1.5f, 2};
    EXPECT_FLOAT_EQ(coll_plane_distance(a, n, below), 2.5f);
    const float d[3] = {1, 1, 0}, flat[3] = {1, 0, 1}, origin[3] = {0, 0, 0};
    float out[3];
    EXPECT_EQ(coll_line_plane(out, origin, d, a, n), 1);
    EXPECT_FLOAT_EQ(out[0], 1);
    EXPECT_FLOAT_EQ(out[1], 1);
    EXPECT_EQ(coll_line_plane(out, below, flat, a, n), 0); // parallel: stays at the line point
    EXPECT_EQ(out[1], -1.5f);
    float p[3] = {9, 2, 3};
    const float up[3] = {0, 1, 0}, centre[3] = {0, 2, 3}, axle[3] = {0, 0, 1};
    coll_tyre_surface_point(p, up, centre, axle, 1, 0.25f);
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(p[1], 1.75f);
}

// --- brute-force reference -------------------------------------------------------------------

struct D3 {
    double x, y, z;
};
D3 operator-(D3 a, D3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator+(D3 a, D3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 operator*(D3 a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double dot(D3 a, D3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 cross(D3 a, D3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(D3 a)
{
    return sqrt(dot(a, a));
}
D3 d3(const float p[3])
{
    return {p[0], p[1], p[2]};
}

double segment_distance(D3 p, D3 a, D3 b)
{
    D3 e = b - a;
    double t = std::clamp(dot(p - a, e) / dot(e, e), 0.0, 1.0);
    return norm(p - (a + e * t));
}

// Distance from p to the filled triangle.
double triangle_distance(D3 p, const D3 t[3])
{
    D3 n = cross(t[1] - t[0], t[2] - t[0]);
    double h = dot(p - t[0], n) / dot(n, n);
    D3 f = p - n * h;
    bool inside = true;
    for (int i = 0; i < 3; i++)
        if (dot(cross(t[(i + 1) % 3] - t[i], f - t[i]), n) < 0)
            inside = false;
    if (inside)
        return norm(p - f);
    double best = 1e30;
    for (int i = 0; i < 3; i++)
        best = std::min(best, segment_distance(p, t[i], t[(i + 1) % 3]));
    return best;
}

// The wheel's plane spanned by two unit vectors u, v perpendicular to the axle.
struct Wheel {
    D3 o, u, v;
    double ring;
};

Wheel make_wheel(const float centre[3], const float axle[3], float ring)
{
    D3 a = d3(axle);
    a = a * (1 / norm(a));
    D3 side = fabs(a.x) < 0.9 ? D3{1, 0, 0} : D3{0, 1, 0};
    D3 u = cross(a, side);
    u = u * (1 / norm(u));
    return {d3(centre), u, cross(a, u), ring};
}

D3 ring_sample(const Wheel &w, double angle, double radius)
{
    return w.o + w.u * (radius * cos(angle)) + w.v * (radius * sin(angle));
}

const int RING_SAMPLES = 2048;

// r minus the distance from the triangle to the ring, or from a vertex to the ring's filled disc,
// whichever is less, all by sampling the ring.
double reference_depth_above(const Wheel &w, const D3 t[3], double tube)
{
    double best = 1e30;
    for (int k = 0; k < RING_SAMPLES; k++) {
        double angle = 2 * M_PI * k / RING_SAMPLES;
        D3 q = ring_sample(w, angle, w.ring);
        best = std::min(best, triangle_distance(q, t));
        for (int j = 0; j < 3; j++)
            best = std::min(best, segment_distance(t[j], w.o, q));
    }
    return tube - best;
}

// Lowest and highest signed height of the ring over the triangle's plane.
void ring_heights(const Wheel &w, const D3 t[3], double *lowest, double *highest)
{
    D3 n = cross(t[1] - t[0], t[2] - t[0]);
    n = n * (1 / norm(n));
    *lowest = 1e30;
    *highest = -1e30;
    for (int k = 0; k < RING_SAMPLES; k++) {
        double h = dot(ring_sample(w, 2 * M_PI * k / RING_SAMPLES, w.ring) - t[0], n);
        *lowest = std::min(*lowest, h);
        *highest = std::max(*highest, h);
    }
}

float uniform(std::mt19937 &gen, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(gen);
}

void random_axle(std::mt19937 &gen, float axle[3], float max_tilt)
{
    // Mostly horizontal axles, as on a riding bike; tilted up to max_tilt radians.
    float heading = uniform(gen, 0, 6.2831853f), tilt = uniform(gen, -max_tilt, max_tilt);
    float len = uniform(gen, 0.5f, 2.0f); // the routines must not assume a unit axle
    axle[0] = len * cosf(tilt) * cosf(heading);
    axle[1] = len * sinf(tilt);
    axle[2] = len * cosf(tilt) * sinf(heading);
}

TEST(CollTorus, MatchesSampledRingOverALargeTriangle)
{
    // The wheel's shadow lies well inside the triangle: the depth is how far the lowest tyre
    // point reaches below the plane, whether the ring crosses the plane or not.
    std::mt19937 gen(17);
    int checked = 0;
    for (int n = 0; n < 200; n++) {
        float tri[3][3] = {{-30, uniform(gen, -3, 3), -30},
                           {-30, uniform(gen, -3, 3), 30},
                           {30, uniform(gen, -3, 3), -30}};
        float axle[3];
        random_axle(gen, axle, 1.2f);
        float ring = uniform(gen, 0.8f, 1.3f), tube = uniform(gen, 0.2f, 0.45f);
        float centre[3] = {uniform(gen, -8, 0), 0, uniform(gen, -8, 0)};
        // Height of the plane under the centre, then a centre from 2R below to 2R above it.
        D3 t[3] = {d3(tri[0]), d3(tri[1]), d3(tri[2])};
        D3 nn = cross(t[1] - t[0], t[2] - t[0]);
        double y0 = t[0].y - (nn.x * (centre[0] - t[0].x) + nn.z * (centre[2] - t[0].z)) / nn.y;
        centre[1] = (float)y0 + uniform(gen, -0.9f, 2.0f) * ring;
        Wheel w = make_wheel(centre, axle, ring);
        double lowest, highest;
        ring_heights(w, t, &lowest, &highest);
        if (highest <= 1e-4)
            continue; // a ring wholly below the plane reports a fixed 2R
        float point[3], normal[3];
        float depth = coll_torus_triangle(point, normal, centre, axle, ring, tube, tri);
        EXPECT_NEAR(depth, tube - lowest, 1e-4 * (1 + fabs(lowest))) << "pose " << n;
        checked++;
    }
    EXPECT_GT(checked, 150);
}

TEST(CollTorus, MatchesSampledRingAboveSmallTriangles)
{
    // The whole ring above the triangle's plane: the depth is r minus the ring's distance from the
    // triangle (a vertex measured to the filled disc), found by the closed-form cases or by the
    // edge search. Poses are kept near contact, where the result matters. The edge search is a
    // few Newton steps on the stationary points, so it may stop short of the nearest edge point:
    // it never reports more depth than there is, nearly always lands within 1e-3 ft and never far.
    std::mt19937 gen(4711);
    int checked = 0, boundary = 0, close = 0;
    for (int n = 0; n < 3000 && checked < 300; n++) {
        float axle[3];
        random_axle(gen, axle, 0.8f);
        float ring = uniform(gen, 0.8f, 1.3f), tube = uniform(gen, 0.2f, 0.45f);
        float centre[3] = {uniform(gen, -1, 1), uniform(gen, 0.6f, 1.8f), uniform(gen, -1, 1)};
        float tri[3][3];
        for (int j = 0; j < 3; j++) {
            tri[j][0] = uniform(gen, -2.5f, 2.5f);
            tri[j][1] = uniform(gen, -0.5f, 0.5f);
            tri[j][2] = uniform(gen, -2.5f, 2.5f);
        }
        D3 t[3] = {d3(tri[0]), d3(tri[1]), d3(tri[2])};
        D3 nn = cross(t[1] - t[0], t[2] - t[0]);
        if (nn.y < 0) { // ground triangles face up
            std::swap(tri[1], tri[2]);
            std::swap(t[1], t[2]);
            nn = nn * -1;
        }
        if (nn.y < 0.3 * norm(nn) || norm(nn) < 0.5)
            continue; // keep to ground-like, well-shaped triangles
        Wheel w = make_wheel(centre, axle, ring);
        double lowest, highest;
        ring_heights(w, t, &lowest, &highest);
        if (lowest < 1e-3)
            continue; // the ring reaches the plane: another case
        double want = reference_depth_above(w, t, tube);
        if (want < -0.5)
            continue; // far from contact
        float point[3], normal[3];
        float depth = coll_torus_triangle(point, normal, centre, axle, ring, tube, tri);
        EXPECT_LE(depth, want + 1e-4) << "pose " << n;
        EXPECT_GE(depth, want - 2e-2) << "pose " << n;
        close += fabs(depth - want) <= 1e-3;
        float qp[3], qn[3];
        float quick = coll_torus_triangle_quick(qp, qn, centre, axle, ring, tube, tri);
        if (quick != 0.0f) {
            EXPECT_EQ(quick, depth) << "pose " << n;
        } else {
            boundary++;
        }
        checked++;
    }
    EXPECT_GE(checked, 300);
    EXPECT_GT(boundary, 50); // the edge search was exercised
    EXPECT_GE(close, checked * 9 / 10);
}

TEST(CollTorus, RejectedTrianglesNeverTouch)
{
    // Random wheels (upright, leaning, buried) against random triangles near and far: a triangle
    // the cheap test rejects gets no positive depth from either test.
    std::mt19937 gen(99);
    int rejected = 0, touching = 0;
    for (int n = 0; n < 20000; n++) {
        float axle[3];
        random_axle(gen, axle, 1.5f);
        float ring = uniform(gen, 0.8f, 1.3f), tube = uniform(gen, 0.15f, 0.45f);
        float centre[3] = {uniform(gen, -3, 3), uniform(gen, -3, 3), uniform(gen, -3, 3)};
        float tri[3][3];
        float size = uniform(gen, 0.3f, 4);
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++)
                tri[j][i] = uniform(gen, -size, size) + (i == 1 ? 0 : uniform(gen, -1, 1));
        float p[3], nn[3];
        float full = coll_torus_triangle(p, nn, centre, axle, ring, tube, tri);
        float quick = coll_torus_triangle_quick(p, nn, centre, axle, ring, tube, tri);
        touching += full > 0;
        if (coll_torus_may_touch(centre, axle, ring, tube, tri))
            continue;
        rejected++;
        EXPECT_LE(full, 0) << "pose " << n;
        EXPECT_LE(quick, 0) << "pose " << n;
    }
    EXPECT_GT(rejected, 2000);
    EXPECT_GT(touching, 2000);

    // Triangles at the very limits, just clear of the centre's vertical: flat ones under the tyre
    // and over it, and walls beside it leaning in by 0.1 ft per ft, each from 0.02 ft into the tyre
    // to 0.02 ft clear of it.
    const float centre[3] = {0.3f, 1.5f, -0.2f}, axle[3] = {1, 0, 0};
    const float reach = 1 + TUBE;
    int near_touching = 0;
    for (int k = -5; k <= 5; k++) {
        float in = 0.004f * k; // how far into the tyre
        float y_low = centre[1] - reach + in, y_high = centre[1] + reach - in;
        float x_bottom = centre[0] + TUBE - in; // the wall's x level with the bottom of the ring
        const float z0 = centre[2] + 0.01f;
        const float under[3][3] = {{-5, y_low, z0}, {-5, y_low, z0 + 5}, {5, y_low, z0}};
        const float over[3][3] = {{-5, y_high, z0}, {-5, y_high, z0 + 5}, {5, y_high, z0}};
        auto wall_x = [&](float y) { return x_bottom + 0.1f * (y - (centre[1] - 1)); };
        const float wall[3][3] = {{wall_x(-5), -5, -5}, {wall_x(0), 0, 5}, {wall_x(5), 5, -5}};
        for (const auto *tri : {under, over, wall}) {
            float p[3], nn[3];
            float full = coll_torus_triangle(p, nn, centre, axle, 1, TUBE, tri);
            near_touching += full > 0;
            if (!coll_torus_may_touch(centre, axle, 1, TUBE, tri)) {
                EXPECT_LE(full, 0) << "into the tyre " << in;
            }
        }
    }
    EXPECT_GE(near_touching, 15); // every kind, from 0.004 ft in
}

TEST(CollTorus, EdgeThroughTheCentre)
{
    // The centre lies on the line of edge 0, and rounding puts the plane crossing of the ring's
    // diameter just beyond that edge: the edge then crosses the wheel's plane at the centre itself,
    // which leaves no tangent to push along. The contact falls back to the plane's normal.
    const float centre[3] = {0x1.3d4f88p-3f, 0x1.41af38p-3f, 0x1.49c798p-2f};
    const float axle[3] = {1, 0, 0};
    const float tri[3][3] = {{-0x1.53e0cp-2f, 0x1.31786ap-2f, 0x1.c3398p-1f},
                             {0x1.baf05p+0f, -0x1.332136p-2f, -0x1.7cccf2p+0f},
                             {-0x1.94d2a8p-1f, 0x1.329c4cp-2f, -0x1.69b8d4p+0f}};
    float point[3], normal[3];
    float depth = coll_torus_triangle(point, normal, centre, axle, 1, TUBE, tri);
    EXPECT_EQ(depth, TUBE - 0x1p-20f);
    D3 t[3] = {d3(tri[0]), d3(tri[1]), d3(tri[2])};
    D3 n = cross(t[1] - t[0], t[2] - t[0]);
    n = n * (1 / norm(n));
    EXPECT_NEAR(normal[0], n.x, 1e-6);
    EXPECT_NEAR(normal[1], n.y, 1e-6);
    EXPECT_NEAR(normal[2], n.z, 1e-6);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(isfinite(point[i]));
}

TEST(CollTorus, DegenerateInputsStayFinite)
{
    // Centres on a triangle's edge line and on its vertices, at many tilts: whatever case is
    // taken, a result is finite and a contact has a usable normal.
    const float tri[3][3] = {{0.1f, 0.013f, 0.3f}, {0.1f, 0.029f, 1.7f}, {1.3f, 0.031f, 0.7f}};
    int contacts = 0;
    for (int k = 0; k < 64; k++) {
        float f = k / 64.0f;
        for (int edge = 0; edge < 3; edge++) {
            const float *a = tri[edge];
            const float *b = tri[(edge + 1) % 3];
            float centre[3] = {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]),
                               a[2] + f * (b[2] - a[2])};
            float angle = 0.1f * k;
            float axle[3] = {cosf(angle), 0.3f * sinf(3 * angle), sinf(angle)};
            float point[3], normal[3];
            float depth = coll_torus_triangle(point, normal, centre, axle, 1, TUBE, tri);
            ASSERT_TRUE(isfinite(depth));
            if (depth > 0) {
                contacts++;
                EXPECT_TRUE(isfinite(point[0]) && isfinite(point[1]) && isfinite(point[2]));
                float n2 = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
                EXPECT_TRUE(isfinite(n2) && n2 > 0);
            }
        }
    }
    EXPECT_GT(contacts, 0);
}

} // namespace
