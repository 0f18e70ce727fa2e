// Sphere and shape contacts: sphere against triangle and terrain, sphere pairs, shapes placed in the world.
#include "bike/coll_sphere.h"
#include "bike/coll_vec.h"

#include <math.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/coll_torus.h"
#include "bike/coll_wheel.h"
#include "bike/shape.h"
#include "bike/coll_world.h"
#include "terrain/terrain.h"

namespace {

const float GROUND_KP = 2500.0f; // sphere against the ground; the sphere's own values are not used
const float GROUND_KD = 250.0f;
const float FORCE_LIMIT = 1000.0f; // lbf, the force mode's clamp
const float COINCIDENT = 1e-12f;   // squared distance (ft^2) below which no direction exists
const float TYRE_FRICTION = 1.0f;  // the tyre sphere of a wheel against a shape
const float TYRE_KP = 25000.0f;
const float TYRE_KD = 2500.0f;

// Contact point r along -normal from the centre.
inline void surface_point(float point[3], const float centre[3], float radius,
                          const float normal[3])
{
    for (int i = 0; i < 3; i++)
        point[i] = centre[i] - radius * normal[i];
}

// A soft contact of stiffness kp and damping kd at pos with the given normal, depth and friction.
void contact_init(dContact *c, const float pos[3], const float normal[3], float depth, float mu,
                  float kp, float kd)
{
    memset(c, 0, sizeof *c);
    c->surface.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;
    c->surface.mu = mu;
    coll_set_softness(c, kp, kd);
    for (int i = 0; i < 3; i++) {
        c->geom.pos[i] = pos[i];
        c->geom.normal[i] = normal[i];
    }
    c->geom.depth = depth;
}

inline bool finite_vec(const dReal *v)
{
    return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]);
}

// Creates the joint in the contact group and attaches it (body1 is pushed along +normal). A
// contact with anything not finite, with softness outside what a spring-damper gives (stiffness or
// damping negative, or both 0, as a malformed shape file can ask for), or between a body and
// itself gets no joint: the physics library would abort on it or blow up.
void contact_attach(const dContact *c, dBodyID body1, dBodyID body2)
{
    const dSurfaceParameters &s = c->surface;
    if (!finite_vec(c->geom.pos) || !finite_vec(c->geom.normal) || !isfinite(c->geom.depth) ||
        !isfinite(s.mu) || !isfinite(s.mu2) || !finite_vec(c->fdir1))
        return;
    if (!(s.soft_erp >= 0 && s.soft_erp <= 1) || !(s.soft_cfm > 0) || !isfinite(s.soft_cfm))
        return;
    if (body1 && body1 == body2) // a body cannot push itself; the library refuses such a joint
        return;
    dJointID joint = dJointCreateContact(g_ode_world, g_contact_group, c);
    dJointAttach(joint, body1, body2);
}

void point_velocity(float out[3], dBodyID body, const float p[3])
{
    if (!body) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

// Writes the instance's world sphere centres from its cached shape's centres and the pose
// (row-major rotation). 0 for a shape that is not an instance: the cache's centres must stay in the
// object's frame.
int shape_place(CollisionShape *shape, const float pos[3], const float rot[9])
{
    const CollisionShape *src = shape->source;
    if (!src || src->sphere_count < shape->sphere_count)
        return 0;
    for (int k = 0; k < shape->sphere_count; k++) {
        const float *c = src->spheres[k].centre;
        float *w = shape->spheres[k].centre;
        for (int i = 0; i < 3; i++)
            w[i] = rot[3 * i] * c[0] + rot[3 * i + 1] * c[1] + rot[3 * i + 2] * c[2] + pos[i];
    }
    return 1;
}

inline float dist2(const float a[3], const float b[3])
{
    float d[3];
    sub3(d, a, b);
    return dot3(d, d);
}

} // namespace

float coll_sphere_triangle(float point[3], float normal[3], const float centre[3], float radius,
                           const float tri[3][3])
{
    float e[3][3], en[3][3], n[3];
    sub3(e[0], tri[1], tri[0]);
    sub3(e[1], tri[2], tri[1]);
    sub3(e[2], tri[0], tri[2]);
    float t2[3];
    sub3(t2, tri[2], tri[0]);
    cross3(n, e[0], t2);
    float n2 = dot3(n, n);
    if (!(n2 > 0.0f) || !isfinite(n2) || !finite3(centre) || !isfinite(radius))
        return 0.0f;
    float nlen = sqrtf(n2);
    float unit[3] = {n[0] / nlen, n[1] / nlen, n[2] / nlen};
    for (int k = 0; k < 3; k++)
        cross3(en[k], e[k], n);

    float rel[3][3]; // centre relative to each vertex
    for (int k = 0; k < 3; k++)
        sub3(rel[k], centre, tri[k]);

    if (dot3(rel[0], en[0]) > 0.0f || dot3(rel[1], en[1]) > 0.0f || dot3(rel[2], en[2]) > 0.0f) {
        // Outside the outline: the nearest point of the three edges, ends included. Equal
        // distances keep the lower edge.
        float best = INFINITY, foot[3] = {0, 0, 0};
        for (int l = 0; l < 3; l++) {
            float t = dot3(rel[l], e[l]) / dot3(e[l], e[l]);
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            float q[3] = {tri[l][0] + t * e[l][0], tri[l][1] + t * e[l][1],
                          tri[l][2] + t * e[l][2]};
            float d2 = dist2(centre, q);
            if (d2 < best) {
                best = d2;
                foot[0] = q[0];
                foot[1] = q[1];
                foot[2] = q[2];
            }
        }
        float d[3];
        sub3(d, centre, foot);
        float len = sqrtf(best);
        if (best < COINCIDENT) {
            // The centre lies on the edge itself: no direction from it, the face's normal serves.
            normal[0] = unit[0];
            normal[1] = unit[1];
            normal[2] = unit[2];
        } else {
            normal[0] = d[0] / len;
            normal[1] = d[1] / len;
            normal[2] = d[2] / len;
        }
        surface_point(point, centre, radius, normal);
        return radius - len;
    }

    float depth = radius - dot3(rel[0], unit);
    if (depth > 2.0f * radius) {
        // More than r behind the plane: only a centre straight below the triangle still counts.
        const float up[3] = {0.0f, 1.0f, 0.0f};
        for (int k = 0; k < 3; k++) {
            float ev[3];
            cross3(ev, e[k], up);
            if (dot3(rel[k], ev) > 0.0f)
                return 0.0f;
        }
    }
    normal[0] = unit[0];
    normal[1] = unit[1];
    normal[2] = unit[2];
    surface_point(point, centre, radius, normal);
    return depth;
}

int coll_sphere_terrain(const Terrain *terrain, const float centre[3], float radius, float point[3],
                        float normal[3], float *depth)
{
    int range[4];
    if (!coll_cell_range(terrain, centre, radius, range))
        return 0;
    float best = 0.0f, best_point[3] = {0, 0, 0}, best_normal[3] = {0, 1, 0};
    // A sphere whose bottom is above every corner of a cell cannot reach its triangles (each point
    // of a triangle lies no higher than its highest corner); the margin covers the triangle test's
    // rounding, so skipping such cells changes no result.
    float scale = fmaxf(fmaxf(fabsf(centre[0]), fabsf(centre[1])), fmaxf(fabsf(centre[2]), radius));
    float clear = centre[1] - radius - (0x1p-8f + scale * 0x1p-16f);
    for (int z = range[2]; z < range[3]; z++) {
        for (int x = range[0]; x < range[1]; x++) {
            float tri[2][3][3];
            terrain_cell_triangles(terrain, x, z, tri);
            float top = fmaxf(fmaxf(tri[0][0][1], tri[0][1][1]), fmaxf(tri[1][0][1], tri[1][1][1]));
            if (top < clear)
                continue;
            for (int k = 0; k < 2; k++) {
                float p[3], n[3];
                float d = coll_sphere_triangle(p, n, centre, radius, tri[k]);
                if (d > best) { // ties keep the earlier triangle
                    best = d;
                    memcpy(best_point, p, sizeof p);
                    memcpy(best_normal, n, sizeof n);
                }
            }
        }
    }
    if (!(best > 0.0f) || !isfinite(best))
        return 0;
    coll_fix_normal(best_normal);
    memcpy(point, best_point, sizeof best_point);
    memcpy(normal, best_normal, sizeof best_normal);
    *depth = best;
    return 1;
}

int coll_add_sphere_contact_dir(const Terrain *terrain, const float centre[3], float radius,
                                float mu, float mu2, const float dir[3], dBodyID body)
{
    float p[3], n[3], depth;
    if (!coll_sphere_terrain(terrain, centre, radius, p, n, &depth))
        return 0;
    if (!body)
        return 1;
    dContact c;
    contact_init(&c, p, n, depth, mu, GROUND_KP, GROUND_KD);
    if (dir) {
        float f[3];
        cross3(f, n, dir);
        float f2 = dot3(f, f);
        if (f2 > 0.0f && isfinite(f2)) {
            float len = sqrtf(f2);
            for (int i = 0; i < 3; i++)
                c.fdir1[i] = f[i] / len;
            c.surface.mu2 = mu2;
            c.surface.mode |= dContactFDir1 | dContactMu2;
        }
    }
    contact_attach(&c, body, 0);
    return 1;
}

int coll_add_sphere_contact(const Terrain *terrain, const float centre[3], float radius,
                            float friction, dBodyID body)
{
    return coll_add_sphere_contact_dir(terrain, centre, radius, friction, 0.0f, nullptr, body);
}

int coll_sphere_sphere(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b, dBodyID body_b,
                       int mode, ContactRecord *record)
{
    float ab[3];
    sub3(ab, b->centre, a->centre);
    float d2 = dot3(ab, ab);
    float reach = a->radius + b->radius;
    if (!(reach * reach > d2))
        return 0;
    if (!body_a && !body_b)
        return 1;

    float dist = sqrtf(d2);
    float pen = reach - dist;
    float n[3], p[3];
    if (d2 < COINCIDENT) {
        // One centre on the other: no direction between them, so push along world up.
        n[0] = 0.0f;
        n[1] = 1.0f;
        n[2] = 0.0f;
        memcpy(p, a->centre, sizeof p);
    } else {
        float along = (a->radius - pen * 0.5f) / dist;
        for (int i = 0; i < 3; i++) {
            n[i] = ab[i] / dist;
            p[i] = a->centre[i] + ab[i] * along;
        }
    }

    if (record) {
        memcpy(record->point, p, sizeof p);
        point_velocity(record->point_velocity, body_a, p);
        memcpy(record->normal, n, sizeof n);
        record->depth = pen;
        memset(&record->feedback, 0, sizeof record->feedback);
    }
    if (mode == CONTACT_TEST_ONLY)
        return 1;

    float kp = fminf(a->stiffness, b->stiffness);
    float kd = fminf(a->damping, b->damping);
    float mu = fminf(a->friction, b->friction);
    if (mode == CONTACT_JOINT) {
        dContact c;
        contact_init(&c, p, n, pen, mu, kp, kd);
        contact_attach(&c, body_b, body_a);
        return 1;
    }

    float va[3], vb[3], rel[3];
    point_velocity(va, body_a, p);
    point_velocity(vb, body_b, p);
    sub3(rel, va, vb);
    float x = pen * kp + dot3(rel, n) * kd;
    if (!isfinite(x) || !finite3(p))
        return 1;
    x = fmaxf(-FORCE_LIMIT, fminf(FORCE_LIMIT, x));
    if (body_b && dBodyIsEnabled(body_b))
        dBodyAddForceAtPos(body_b, x * n[0], x * n[1], x * n[2], p[0], p[1], p[2]);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -x * n[0], -x * n[1], -x * n[2], p[0], p[1], p[2]);
    return 1;
}

int coll_shape_shape(CollisionShape *a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                     CollisionShape *b, dBodyID body_b, const float pos_b[3], const float rot_b[9],
                     int mode)
{
    float reach = a->bounding_radius + b->bounding_radius;
    if (!(dist2(pos_a, pos_b) < reach * reach))
        return 0;
    if (!shape_place(a, pos_a, rot_a) || !shape_place(b, pos_b, rot_b))
        return 0;
    int hit = 0;
    for (int i = 0; i < a->sphere_count; i++)
        for (int j = 0; j < b->sphere_count; j++)
            hit |=
                coll_sphere_sphere(&a->spheres[i], body_a, &b->spheres[j], body_b, mode, nullptr);
    return hit;
}

int coll_shape_wheel(CollisionShape *shape, dBodyID body, const float pos[3], const float rot[9],
                     WheelContact *wheel, int mode)
{
    if (!wheel->body)
        return 0;
    float centre[3], axle[3];
    coll_wheel_pose(wheel, centre, axle);
    float reach = wheel->wheel_radius + wheel->tyre_radius + shape->bounding_radius;
    if (!(dist2(centre, pos) < reach * reach))
        return 0;
    if (!shape_place(shape, pos, rot))
        return 0;

    ShapeSphere tyre;
    tyre.radius = wheel->tyre_radius;
    tyre.friction = TYRE_FRICTION;
    tyre.stiffness = TYRE_KP;
    tyre.damping = TYRE_KD;
    ContactRecord best;
    memset(&best, 0, sizeof best);
    int hit = 0;
    for (int k = 0; k < shape->sphere_count; k++) {
        ShapeSphere *s = &shape->spheres[k];
        coll_ring_closest_point(tyre.centre, centre, axle, wheel->wheel_radius, s->centre);
        ContactRecord rec;
        rec.depth = 0.0f;
        if (coll_sphere_sphere(&tyre, wheel->body, s, body, mode, &rec)) {
            hit = 1;
            if (rec.depth > best.depth)
                best = rec;
        }
    }
    if (best.depth > 0.0f && wheel->depth == 0.0f) {
        memcpy(wheel->point, best.point, sizeof best.point);
        memcpy(wheel->point_velocity, best.point_velocity, sizeof best.point_velocity);
        memcpy(wheel->normal, best.normal, sizeof best.normal);
        wheel->depth = best.depth;
        wheel->feedback = best.feedback;
    }
    return hit;
}

int coll_shape_terrain(CollisionShape *shape, dBodyID body, const float pos[3], const float rot[9],
                       const Terrain *terrain)
{
    if (!shape_place(shape, pos, rot))
        return 0;
    int hit = 0;
    for (int k = 0; k < shape->sphere_count; k++) {
        const ShapeSphere *s = &shape->spheres[k];
        hit |= coll_add_sphere_contact(terrain, s->centre, s->radius, s->friction, body);
    }
    return hit;
}
