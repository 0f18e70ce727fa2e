// Wheel against terrain: triangle gathering, deepest and first contact, the soft contact joint.
#include "bike/coll_wheel.h"
#include "bike/coll_vec.h"

#include <math.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/coll_torus.h"
#include "bike/coll_world.h"
#include "terrain/terrain.h"

namespace {

const float NEAR_VERTICAL = 0x1p-10f; // a down normal with less horizontal part turns straight up
const float SLOW_SLIDE = 0x1p-10f;    // below this squared sliding speed, friction follows the axle
const float CELL_LIMIT = 1073741824.0f; // 2^30: cell indices beyond this are refused
const float MOST_CELLS = 1024.0f;       // cells per side of the largest square searched

// Position and world axle of a wheel.
struct WheelPose {
    float centre[3];
    float axle[3];
    float ring, tube;
};

void wheel_pose(const WheelContact *wheel, WheelPose *pose)
{
    coll_wheel_pose(wheel, pose->centre, pose->axle);
    pose->ring = wheel->wheel_radius;
    pose->tube = wheel->tyre_radius;
}

// Visiting order from the middle outward: the k-th of n indices after first.
inline int middle_out(int first, int n, int k)
{
    int m = (n - 1) >> 1;
    return (k & 1) ? first + m + (k + 1) / 2 : first + m - k / 2;
}

// A curve of up to eight points with ascending keys, a key of 0 ending it. Finds the segment of x
// (compared with squared keys when squared is set): the value is v[lo] + blend (v[hi] - v[lo]).
// Below the first key the first value holds, beyond the last the last.
void curve_segment(const float keys[TERRAIN_CURVE_POINTS], float x, int squared, int *lo, int *hi,
                   float *blend)
{
    int i = 0;
    while (i < TERRAIN_CURVE_POINTS) {
        float k = squared ? keys[i] * keys[i] : keys[i];
        if (keys[i] == 0.0f || x < k)
            break;
        i++;
    }
    *blend = 0.0f;
    if (i == 0) {
        *lo = *hi = 0;
        return;
    }
    *lo = *hi = i - 1;
    if (i < TERRAIN_CURVE_POINTS && keys[i] != 0.0f) {
        float k0 = squared ? keys[i - 1] * keys[i - 1] : keys[i - 1];
        float k1 = squared ? keys[i] * keys[i] : keys[i];
        float t = (x - k0) / (k1 - k0);
        if (!(t >= 0.0f))
            t = 0.0f;
        if (t > 1.0f)
            t = 1.0f;
        *hi = i;
        *blend = t;
    }
}

} // namespace

int coll_cell_range(const Terrain *terrain, const float centre[3], float ext, int range[4])
{
    if (!terrain->heights || terrain->size <= 0 || !(terrain->spacing > 0.0f))
        return 0;
    if (!finite3(centre) || !(ext >= 0.0f) || !isfinite(ext))
        return 0;
    float inv = 1.0f / terrain->spacing;
    float x0 = floorf((centre[0] - ext) * inv), x1 = ceilf((centre[0] + ext) * inv);
    float z0 = floorf((centre[2] - ext) * inv), z1 = ceilf((centre[2] + ext) * inv);
    // A centre so far out that the float grid is coarser than the wheel would give a range that
    // is empty or huge; refuse anything larger than the wheel can cover, and indices near overflow.
    // A body of absurd size (from a damaged shape, say) would search for ever: refuse it too.
    float most = fminf(2.0f * ext * inv + 2.0f, MOST_CELLS);
    if (!(x1 - x0 <= most) || !(z1 - z0 <= most))
        return 0;
    if (!(fabsf(x0) < CELL_LIMIT && fabsf(x1) < CELL_LIMIT && fabsf(z0) < CELL_LIMIT &&
          fabsf(z1) < CELL_LIMIT))
        return 0;
    range[0] = (int)x0;
    range[1] = (int)x1;
    range[2] = (int)z0;
    range[3] = (int)z1;
    return 1;
}

void coll_fix_normal(float normal[3])
{
    if (normal[1] < 0.0f) {
        if (normal[0] * normal[0] + normal[2] * normal[2] >= NEAR_VERTICAL) {
            normal[1] = 0.0f;
        } else {
            normal[0] = 0.0f;
            normal[1] = 1.0f;
            normal[2] = 0.0f;
        }
    }
    float len = sqrtf(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(len > 0.0f) || !isfinite(len)) {
        normal[0] = 0.0f; // nothing to keep: straight up
        normal[1] = 1.0f;
        normal[2] = 0.0f;
        return;
    }
    normal[0] /= len;
    normal[1] /= len;
    normal[2] /= len;
}

void coll_wheel_pose(const WheelContact *wheel, float centre[3], float axle[3])
{
    const dReal *o = dBodyGetPosition(wheel->body);
    dVector3 tip;
    dBodyGetRelPointPos(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], tip);
    for (int i = 0; i < 3; i++) {
        centre[i] = (float)o[i];
        axle[i] = (float)(tip[i] - o[i]);
    }
}

void coll_set_softness(dContact *contact, float kp, float kd)
{
    double dt = g_tick_length;
    contact->surface.soft_erp = dt * kp / (dt * kp + kd);
    contact->surface.soft_cfm = 1.0 / (dt * kp + kd);
}

namespace {

// The triangles under the wheel: with first = 0 the deepest by the full test, cells row by row
// (z outer, x inner); with first = 1 the first touch by the quick test, cells from the middle out.
int wheel_search(const Terrain *terrain, const WheelContact *wheel, int first, float point[3],
                 float normal[3], float *depth)
{
    WheelPose w;
    wheel_pose(wheel, &w);
    int range[4];
    if (!coll_cell_range(terrain, w.centre, w.ring + w.tube, range))
        return 0;
    int rows = range[3] - range[2], cols = range[1] - range[0];
    float best = 0.0f, best_point[3] = {0, 0, 0}, best_normal[3] = {0, 1, 0};
    bool done = false; // the first-touch search has its touch
    for (int kz = 0; kz < rows && !done; kz++) {
        int z = first ? middle_out(range[2], rows, kz) : range[2] + kz;
        for (int kx = 0; kx < cols && !done; kx++) {
            int x = first ? middle_out(range[0], cols, kx) : range[0] + kx;
            float tri[2][3][3];
            terrain_cell_triangles(terrain, x, z, tri);
            for (int k = 0; k < 2 && !done; k++) {
                if (!coll_torus_may_touch(w.centre, w.axle, w.ring, w.tube, tri[k]))
                    continue; // could only give a depth of 0 or less
                float p[3], n[3];
                float d =
                    first
                        ? coll_torus_triangle_quick(p, n, w.centre, w.axle, w.ring, w.tube, tri[k])
                        : coll_torus_triangle(p, n, w.centre, w.axle, w.ring, w.tube, tri[k]);
                if (d > best) { // ties keep the earlier triangle
                    best = d;
                    copy3(best_point, p);
                    copy3(best_normal, n);
                    done = first;
                }
            }
        }
    }
    if (!(best > 0.0f))
        return 0;
    coll_fix_normal(best_normal);
    copy3(point, best_point);
    copy3(normal, best_normal);
    *depth = best;
    return 1;
}

} // namespace

int coll_wheel_terrain(const Terrain *terrain, const WheelContact *wheel, float point[3],
                       float normal[3], float *depth)
{
    return wheel_search(terrain, wheel, 0, point, normal, depth);
}

int coll_wheel_terrain_first(const Terrain *terrain, const WheelContact *wheel, float point[3],
                             float normal[3], float *depth)
{
    return wheel_search(terrain, wheel, 1, point, normal, depth);
}

int coll_wheel_contact(const Terrain *terrain, WheelContact *wheel, float friction_scale)
{
    float point[3], normal[3], depth;
    if (!coll_wheel_terrain(terrain, wheel, point, normal, &depth)) {
        wheel->depth = 0.0f;
        return 0;
    }
    dBodyID body = wheel->body;
    dVector3 pv;
    dBodyGetPointVel(body, point[0], point[1], point[2], pv);
    float velocity[3] = {(float)pv[0], (float)pv[1], (float)pv[2]};
    // Points off the map take the nearest border tile.
    int tile = terrain->tile_map
                   ? terrain->tile_map[terrain_tile_index_at(terrain, point[0], point[2])]
                   : 0;

    // Grip from the sliding speed, interpolated in the squared speed.
    float sp2 = velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2];
    int lo, hi;
    float t;
    curve_segment(terrain->friction_speed[tile], sp2, 1, &lo, &hi, &t);
    const float *mu = terrain->friction_mu[tile];
    float grip = (mu[lo] + t * (mu[hi] - mu[lo])) * friction_scale;

    // Stiffer the deeper the tyre is pressed in.
    float d = fminf(depth / wheel->tyre_radius, 1.0f);
    float d3 = d * d * d;
    float kp = 1000.0f + 24000.0f * d3, kd = 200.0f + 2300.0f * d3;

    // First friction direction: across the sliding direction, or along the rolling direction when
    // the tyre barely slides.
    float f[3] = {normal[1] * velocity[2] - normal[2] * velocity[1],
                  normal[2] * velocity[0] - normal[0] * velocity[2],
                  normal[0] * velocity[1] - normal[1] * velocity[0]};
    if (f[0] * f[0] + f[1] * f[1] + f[2] * f[2] < SLOW_SLIDE) {
        dVector3 ax;
        dBodyVectorToWorld(body, wheel->axle[0], wheel->axle[1], wheel->axle[2], ax);
        float a[3] = {(float)ax[0], (float)ax[1], (float)ax[2]};
        f[0] = normal[1] * a[2] - normal[2] * a[1];
        f[1] = normal[2] * a[0] - normal[0] * a[2];
        f[2] = normal[0] * a[1] - normal[1] * a[0];
    }
    float f2 = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];

    // Rolling resistance against the motion along the ground, fading in below 1 ft/s.
    const dReal *lv = dBodyGetLinearVel(body);
    float v[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    float vn = v[0] * normal[0] + v[1] * normal[1] + v[2] * normal[2];
    float vt[3] = {v[0] - vn * normal[0], v[1] - vn * normal[1], v[2] - vn * normal[2]};
    float spd = sqrtf(vt[0] * vt[0] + vt[1] * vt[1] + vt[2] * vt[2]);
    curve_segment(terrain->roll_speed[tile], spd, 0, &lo, &hi, &t);
    const float(*pairs)[2] = terrain->roll_resist[tile];
    float ra = pairs[lo][0] + t * (pairs[hi][0] - pairs[lo][0]);
    float rb = pairs[lo][1] + t * (pairs[hi][1] - pairs[lo][1]);
    float resist = ra + (rb - ra) * d;
    if (spd > 1.0f) {
        vt[0] /= spd;
        vt[1] /= spd;
        vt[2] /= spd;
    }
    float force[3] = {-resist * vt[0], -resist * vt[1], -resist * vt[2]};

    // Anything not finite here would stop the physics library; such a wheel gets no contact.
    if (!finite3(velocity) || !isfinite(grip) || !isfinite(f2) || !finite3(force)) {
        wheel->depth = 0.0f;
        return 0;
    }

    copy3(wheel->point_velocity, velocity);
    copy3(wheel->point, point);
    copy3(wheel->normal, normal);
    wheel->depth = depth;

    dContact contact;
    memset(&contact, 0, sizeof contact);
    contact.surface.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;
    contact.surface.mu = grip;
    coll_set_softness(&contact, kp, kd);
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = point[i];
        contact.geom.normal[i] = normal[i];
    }
    contact.geom.depth = depth;
    if (f2 > 0.0f) {
        float len = sqrtf(f2);
        for (int i = 0; i < 3; i++)
            contact.fdir1[i] = f[i] / len;
        contact.surface.mode |= dContactFDir1;
    }
    dJointID joint = dJointCreateContact(g_ode_world, g_contact_group, &contact);
    dJointAttach(joint, body, 0);
    dJointSetFeedback(joint, &wheel->feedback);

    dBodyAddForce(body, force[0], force[1], force[2]);
    return 1;
}
