// Wheel torus against one ground triangle: the geometry of the wheel contacts, all in float.
#include "bike/coll_torus.h"

#include <math.h>

namespace {

struct V3 {
    float x, y, z;
};

inline V3 vec(const float p[3])
{
    return V3{p[0], p[1], p[2]};
}
inline void put(float out[3], V3 v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
inline V3 operator+(V3 a, V3 b)
{
    return V3{a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b)
{
    return V3{a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator-(V3 a)
{
    return V3{-a.x, -a.y, -a.z};
}
inline V3 operator*(V3 a, float s)
{
    return V3{a.x * s, a.y * s, a.z * s};
}
inline V3 operator/(V3 a, float s)
{
    return V3{a.x / s, a.y / s, a.z / s};
}
inline float dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b)
{
    return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(V3 a)
{
    return sqrtf(dot(a, a));
}
inline bool finite3(V3 a)
{
    return isfinite(a.x) && isfinite(a.y) && isfinite(a.z);
}

const float EDGE_CROSS_DEPTH_MARGIN = 0x1p-20f; // edge-through-disc depth is r minus this
const float TOUCH_DISTANCE = 0x1p-20f;          // an edge this close touches the ring
const float SHORT_NORMAL2 = 0x1p-20f;           // a squared push direction too short to use
const float NEWTON_FLAT_SLOPE = 0x1p-30f;       // Newton stops on a flatter derivative
const int NEWTON_STEPS = 4;

// The part of v in the wheel's plane.
inline V3 in_plane(V3 v, V3 a, float aa)
{
    return v - a * (dot(v, a) / aa);
}

V3 ring_closest(V3 o, V3 a, float ring, V3 p)
{
    float aa = dot(a, a);
    float limit = ring * 1e-6f;
    V3 d = in_plane(p - o, a, aa);
    if (dot(d, d) < limit) {
        // On the axle line every ring point is as near; pick a fixed one.
        for (int k = 0; k < 8; k++) {
            V3 v{(k & 1) ? ring : 0.0f, (k & 2) ? ring : 0.0f, (k & 4) ? ring : 0.0f};
            d = in_plane(v, a, aa);
            if (dot(d, d) >= limit)
                break;
        }
    }
    float dl = length(d);
    if (!(dl > 0.0f))
        return o;
    return o + d * (ring / dl);
}

float plane_distance(V3 a, V3 n, V3 p)
{
    return length(n * (dot(p - a, n) / dot(n, n)));
}

int line_plane(V3 *out, V3 a, V3 d, V3 b, V3 n)
{
    float den = dot(d, n);
    if (den != 0.0f) {
        *out = a + d * (dot(b - a, n) / den);
        return 1;
    }
    *out = a;
    return 0;
}

// x inside the prism over the triangle along the normal of the edge normals e.
bool inside_prism(V3 x, const V3 t[3], const V3 e[3])
{
    for (int i = 0; i < 3; i++)
        if (dot(x - t[i], e[i]) > 0.0f)
            return false;
    return true;
}

// The centre over or under the triangle: inside its prism along the vertical.
bool over_triangle(V3 o, const V3 t[3], const V3 e[3])
{
    for (int i = 0; i < 3; i++) {
        V3 ev{-e[i].z, 0.0f, e[i].x}; // e x (0, 1, 0)
        if (dot(o - t[i], ev) > 0.0f)
            return false;
    }
    return true;
}

float quartic(const float c[5], float t)
{
    return c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * c[4])));
}
float quartic_slope(const float c[5], float t)
{
    return c[1] + t * (2.0f * c[2] + t * (3.0f * c[3] + t * (4.0f * c[4])));
}

// Newton's method on the quartic from one start, bounded and never accepting a worse step.
float newton_refine(const float c[5], float t)
{
    float f = quartic(c, t);
    for (int accepted = 0; accepted < NEWTON_STEPS; accepted++) {
        float slope = quartic_slope(c, t);
        if (!(fabsf(slope) >= NEWTON_FLAT_SLOPE))
            break;
        float tn = t - f / slope;
        float fn = quartic(c, tn);
        if (fabsf(fn) > fabsf(f))
            break;
        t = tn;
        f = fn;
    }
    return t;
}

inline float clamp01(float t)
{
    if (!(t >= 0.0f))
        return 0.0f; // also a NaN
    return t > 1.0f ? 1.0f : t;
}

// Distance from p to its nearest ring point.
inline float ring_distance(V3 o, V3 a, float ring, V3 p)
{
    return length(ring_closest(o, a, ring, p) - p);
}

// The edge point a + t e nearest the ring, by the stationary points of the squared distance.
float edge_ring_distance(V3 o, V3 a, float ring, V3 start, V3 e, V3 *point)
{
    V3 q = o - start;
    float e2 = dot(e, e);
    float k = dot(q, e);
    float q2 = dot(q, q);
    float g = dot(a, e);
    float h = dot(q, a);
    float ia = 1.0f / dot(a, a);
    // With u(t) = t E2 - k, m(t) = u(t) - ia g s(t) (half the slope of the squared distance from
    // the axle line) and rho2(t) that squared distance, the squared distance to the ring is
    // stationary where G(t) = R^2 m(t)^2 - u(t)^2 rho2(t) = 0.
    float m1 = e2 - ia * g * g, m0 = ia * g * h - k;
    float p2 = m1, p1 = 2.0f * m0, p0 = q2 - ia * h * h;
    float u2 = e2 * e2, u1 = -2.0f * e2 * k, u0 = k * k;
    float r2 = ring * ring;
    float c[5];
    c[4] = -(u2 * p2);
    c[3] = -(u2 * p1 + u1 * p2);
    c[2] = r2 * m1 * m1 - (u2 * p0 + u1 * p1 + u0 * p2);
    c[1] = 2.0f * r2 * m1 * m0 - (u1 * p0 + u0 * p1);
    c[0] = r2 * m0 * m0 - u0 * p0;

    float tc = k / e2;
    V3 p = cross(cross(e, a), a);
    float pl2 = dot(p, p);
    float delta;
    if (pl2 >= ring * 1e-6f)
        delta = fabsf(dot(p * (ring / sqrtf(pl2)), e)) / e2;
    else
        delta = 0.001f * ring; // the edge runs along the axle

    float t0 = clamp01(newton_refine(c, tc - delta));
    float t1 = clamp01(newton_refine(c, tc + delta));
    V3 x0 = start + e * t0, x1 = start + e * t1;
    float d0 = ring_distance(o, a, ring, x0), d1 = ring_distance(o, a, ring, x1);
    if (d1 < d0) {
        *point = x1;
        return d1;
    }
    *point = x0;
    return d0;
}

float boundary_distance(V3 *point, V3 *normal, V3 o, V3 a, float ring, float tube, const V3 t[3],
                        V3 ref)
{
    float aa = dot(a, a);
    float best = INFINITY;
    int won = -1;
    V3 best_point{0, 0, 0};
    for (int i = 0; i < 3; i++) {
        V3 e = t[(i + 1) % 3] - t[i];
        if (!(dot(e, e) > 0.0f))
            continue; // a zero-length edge is covered by its vertices
        V3 x;
        float d = edge_ring_distance(o, a, ring, t[i], e, &x);
        if (d < best) {
            best = d;
            won = i;
            best_point = x;
        }
    }
    for (int j = 0; j < 3; j++) {
        V3 w = in_plane(t[j] - o, a, aa);
        float wl2 = dot(w, w);
        if (wl2 > ring * ring)
            w = w * (ring / sqrtf(wl2));
        float d = length(o + w - t[j]); // to the filled disc of the ring
        if (d < best) {
            best = d;
            won = 3 + j;
            best_point = t[j];
        }
    }
    if (won < 0)
        return NAN;

    if (won >= 3) {
        *point = best_point;
        *normal = dot(best_point - o, a) > 0.0f ? -a : a;
        return best;
    }
    V3 q = ring_closest(o, a, ring, best_point);
    if (best > TOUCH_DISTANCE) {
        *point = best_point;
        *normal = q - best_point;
        return best;
    }
    // The edge touches the ring: push across the edge, away from the side ref points to.
    V3 e = t[(won + 1) % 3] - t[won];
    V3 tangent = cross(q - o, a);
    if (dot(tangent, ref) < 0.0f)
        tangent = -tangent;
    V3 n = cross(e, tangent);
    if (dot(n, n) < SHORT_NORMAL2)
        n = ref;
    n = n / length(n);
    *normal = n;
    *point = q - n * tube;
    return best;
}

// The full (boundary != 0) and the quick test.
float torus_triangle(float out_point[3], float out_normal[3], const float centre[3],
                     const float axle[3], float ring, float tube, const float tri[3][3],
                     int boundary)
{
    V3 o = vec(centre), a = vec(axle);
    V3 t[3] = {vec(tri[0]), vec(tri[1]), vec(tri[2])};
    V3 n = cross(t[1] - t[0], t[2] - t[0]);
    V3 e[3] = {t[1] - t[0], t[2] - t[1], t[0] - t[2]};
    V3 en[3] = {cross(e[0], n), cross(e[1], n), cross(e[2], n)};

    // The direction in the wheel's plane that points most against the triangle's normal. It is
    // zero for a wheel lying flat on the plane, a zero axle or a triangle without area.
    V3 w = cross(cross(n, a), a);
    if (dot(w, n) > 0.0f)
        w = -w;
    float wl2 = dot(w, w);
    if (!(wl2 > 0.0f) || !isfinite(wl2))
        return 0.0f;
    V3 wu = w / sqrtf(wl2);
    V3 low = o + wu * ring;
    V3 high = o - wu * ring;
    V3 nu = n / length(n);

    float depth;
    V3 point, normal;
    bool found = false;
    if (dot(low - t[0], n) <= 0.0f) {
        if (dot(high - t[0], n) > 0.0f) {
            // The ring crosses the plane: where does its diameter from high to low cross it?
            V3 x;
            line_plane(&x, o, w, t[0], n);
            if (inside_prism(x, t, en)) {
                normal = nu;
                depth = plane_distance(t[0], n, low) + tube;
                point = ring_closest(o, a, ring, low) - normal * tube;
                found = true;
            } else {
                bool side[3];
                for (int k = 0; k < 3; k++)
                    side[k] = dot(t[k] - o, a) <= 0.0f;
                for (int i = 0; i < 3 && !found; i++) {
                    if (!(dot(x - t[i], en[i]) > 0.0f) || side[i] == side[(i + 1) % 3])
                        continue;
                    V3 p;
                    line_plane(&p, t[i], e[i], o, a);
                    V3 po = p - o;
                    if (!(dot(po, po) < ring * ring))
                        continue;
                    // The edge passes through the ring's disc: push it out across the edge.
                    V3 tangent = cross(po, a);
                    if (dot(tangent, n) < 0.0f)
                        tangent = -tangent;
                    V3 m = cross(e[i], tangent);
                    float ml2 = dot(m, m);
                    // An edge through the very centre leaves no tangent; use the plane's normal.
                    normal = ml2 > 0.0f ? m / sqrtf(ml2) : nu;
                    point = ring_closest(o, a, ring, p) - normal * tube;
                    depth = tube - EDGE_CROSS_DEPTH_MARGIN;
                    found = true;
                }
            }
        } else {
            // The whole ring is below the plane: inside when the centre is over the triangle.
            if (over_triangle(o, t, e)) {
                point = low;
                normal = V3{0.0f, 1.0f, 0.0f};
                depth = 2.0f * ring;
                found = true;
            }
        }
    } else if (inside_prism(low, t, en)) {
        V3 foot = low - n * (dot(low - t[0], n) / dot(n, n));
        normal = nu;
        depth = tube - length(foot - low);
        point = ring_closest(o, a, ring, foot) - normal * tube;
        found = true;
    }
    if (!found) {
        if (!boundary)
            return 0.0f;
        depth = tube - boundary_distance(&point, &normal, o, a, ring, tube, t, n);
    }
    if (!isfinite(depth) || !finite3(point) || !finite3(normal))
        return 0.0f;
    put(out_point, point);
    put(out_normal, normal);
    return depth;
}

} // namespace

float coll_torus_triangle(float point[3], float normal[3], const float centre[3],
                          const float axle[3], float ring_radius, float tube_radius,
                          const float tri[3][3])
{
    return torus_triangle(point, normal, centre, axle, ring_radius, tube_radius, tri, 1);
}

float coll_torus_triangle_quick(float point[3], float normal[3], const float centre[3],
                                const float axle[3], float ring_radius, float tube_radius,
                                const float tri[3][3])
{
    return torus_triangle(point, normal, centre, axle, ring_radius, tube_radius, tri, 0);
}

int coll_torus_may_touch(const float centre[3], const float axle[3], float ring_radius,
                         float tube_radius, const float tri[3][3])
{
    V3 o = vec(centre), a = vec(axle);
    V3 t[3] = {vec(tri[0]), vec(tri[1]), vec(tri[2])};
    V3 e[3] = {t[1] - t[0], t[2] - t[1], t[0] - t[2]};
    // A ring wholly under the triangle's plane counts when the centre is over the triangle,
    // however far away the triangle is.
    if (over_triangle(o, t, e))
        return 1;
    // Every other case needs a point of the triangle within the tube radius of the wheel's
    // plane and within R + r of the centre. The margin covers the rounding of both tests.
    float scale =
        fmaxf(fmaxf(fabsf(o.x), fabsf(o.y)), fmaxf(fabsf(o.z), ring_radius + tube_radius));
    float margin = 0x1p-8f + scale * 0x1p-16f;
    float al = length(a);
    if (!(al > 0.0f))
        return 1; // the tests themselves refuse it
    float slab = (tube_radius + margin) * al;
    float reach = ring_radius + tube_radius + margin;
    int beyond = 0, before = 0, below = 0, above = 0;
    for (int k = 0; k < 3; k++) {
        float side = dot(t[k] - o, a);
        beyond += side > slab;
        before += side < -slab;
        below += t[k].y < o.y - reach;
        above += t[k].y > o.y + reach;
    }
    return !(beyond == 3 || before == 3 || below == 3 || above == 3);
}

float coll_ring_boundary_distance(float point[3], float normal[3], const float centre[3],
                                  const float axle[3], float ring_radius, float tube_radius,
                                  const float tri[3][3], const float ref[3])
{
    V3 t[3] = {vec(tri[0]), vec(tri[1]), vec(tri[2])};
    V3 p{0, 0, 0}, n{0, 0, 0};
    float d =
        boundary_distance(&p, &n, vec(centre), vec(axle), ring_radius, tube_radius, t, vec(ref));
    if (!isnan(d)) {
        put(point, p);
        put(normal, n);
    }
    return d;
}

void coll_ring_closest_point(float out[3], const float centre[3], const float axle[3],
                             float ring_radius, const float p[3])
{
    put(out, ring_closest(vec(centre), vec(axle), ring_radius, vec(p)));
}

float coll_plane_distance(const float a[3], const float n[3], const float p[3])
{
    return plane_distance(vec(a), vec(n), vec(p));
}

int coll_line_plane(float out[3], const float a[3], const float d[3], const float b[3],
                    const float n[3])
{
    V3 x;
    int hit = line_plane(&x, vec(a), vec(d), vec(b), vec(n));
    put(out, x);
    return hit;
}

void coll_tyre_surface_point(float p[3], const float dir[3], const float centre[3],
                             const float axle[3], float ring_radius, float offset)
{
    put(p, ring_closest(vec(centre), vec(axle), ring_radius, vec(p)) - vec(dir) * offset);
}
