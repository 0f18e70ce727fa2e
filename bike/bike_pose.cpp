// Rider pose: limb solver, arms, legs, torso, feet, head and the drawing tilt of the rider body.
#include "bike/bike_pose.h"
#include "bike/coll_vec.h"

#include <math.h>
#include <string.h>

#include "bike/bike_steer.h"
#include "terrain/terrain.h"

static const float PI_F = 3.14159265358979323846f;
static const float TINY = 1e-12f;        // squared length below which a vector has no direction
static const float MIN_REACH = 1e-4f;    // a limb never folds to a point (the solver divides by it)
static const float FOOT_LIFT = 0.125f;   // a foot put on the ground stands this far above it
static const float TILT_REACH = 1.25f;   // shoulders this far from the grips: no drawing tilt
static const float TILT_AMOUNT = 0.375f; // how far the full tilt tips the up axis backwards
static const float HEAD_SPEED = 32.0f;   // speed at which the head looks fully along the motion
static const float HEAD_NORM = 0.5547002f; // 1 / |(1.5, 1)|

static float clampf(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

static void add3(float out[3], const float a[3], const float b[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] + b[i];
}

// out = a + s b
static void madd3(float out[3], const float a[3], float s, const float b[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] + s * b[i];
}

static float len3(const float v[3])
{
    return sqrtf(dot3(v, v));
}

// v normalised; a vector without a direction becomes the (unit) fallback.
static void unit3(float out[3], const float v[3], const float fallback[3])
{
    float l2 = dot3(v, v);
    if (!(l2 > TINY) || !isfinite(l2)) {
        copy3(out, fallback);
        return;
    }
    float l = sqrtf(l2);
    for (int i = 0; i < 3; i++)
        out[i] = v[i] / l;
}

// Some unit vector perpendicular to the unit vector a.
static void any_perpendicular(float out[3], const float a[3])
{
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float c[3];
    cross3(c, a, fabsf(a[0]) < 0.9f ? x : y);
    unit3(out, c, y);
}

// unit(a x b) for unit a; when a and b are parallel, some unit vector perpendicular to a.
static void unit_cross(float out[3], const float a[3], const float b[3])
{
    float c[3];
    cross3(c, a, b);
    if (!(dot3(c, c) > TINY) || !finite3(c)) {
        any_perpendicular(out, a);
        return;
    }
    unit3(out, c, a);
}

static void store_bone(RiderPose *pose, int bone, const float pivot[3], const float c0[3],
                       const float c1[3], const float c2[3])
{
    copy3(pose->translations[bone], pivot);
    copy3(pose->rotations[bone], c0);
    copy3(pose->rotations[bone] + 3, c1);
    copy3(pose->rotations[bone] + 6, c2);
}

// A bone whose x axis runs along `along` and whose y axis leans toward `hint`:
// c2 = unit(c0 x hint), c1 = c2 x c0.
static void bone_x_y(RiderPose *pose, int bone, const float pivot[3], const float along[3],
                     const float hint[3], const float fallback[3])
{
    float c0[3], c1[3], c2[3];
    unit3(c0, along, fallback);
    unit_cross(c2, c0, hint);
    cross3(c1, c2, c0);
    store_bone(pose, bone, pivot, c0, c1, c2);
}

// A bone whose axis `first` (0 x, 1 y, 2 z) runs along `along` and whose next axis (cyclically)
// is unit(hint x first); the third completes the frame: first x second.
static void bone_cyclic(RiderPose *pose, int bone, const float pivot[3], int first,
                        const float along[3], const float hint[3], const float fallback[3])
{
    float c[3][3];
    int second = (first + 1) % 3, third = (first + 2) % 3;
    unit3(c[first], along, fallback);
    float n[3];
    cross3(n, hint, c[first]);
    if (!(dot3(n, n) > TINY) || !finite3(n))
        any_perpendicular(c[second], c[first]);
    else
        unit3(c[second], n, c[first]);
    cross3(c[third], c[first], c[second]);
    store_bone(pose, bone, pivot, c[0], c[1], c[2]);
}

// --- body points -------------------------------------------------------------------------------

static void frame_point(const BikeRiderFrame *f, const float p[3], float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = (float)(f->rot[4 * i] * p[0] + f->rot[4 * i + 1] * p[1] +
                         f->rot[4 * i + 2] * p[2] + f->pos[i]);
}

static void frame_vector(const BikeRiderFrame *f, const float v[3], float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] =
            (float)(f->rot[4 * i] * v[0] + f->rot[4 * i + 1] * v[1] + f->rot[4 * i + 2] * v[2]);
}

static void body_point(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int i = 0; i < 3; i++)
        out[i] = (float)w[i];
}

static void body_vector(dBodyID body, const float v[3], float out[3])
{
    dVector3 w;
    dBodyVectorToWorld(body, v[0], v[1], v[2], w);
    for (int i = 0; i < 3; i++)
        out[i] = (float)w[i];
}

// The rider frame to use: the given one, or the body as it is in `own`.
static const BikeRiderFrame *rider_or_body(const Bike *bike, const BikeRiderFrame *rider,
                                           BikeRiderFrame *own)
{
    if (rider)
        return rider;
    bike_rider_frame(bike, own);
    return own;
}

static float ground_height(float x, float z)
{
    return g_terrain && g_terrain->heights ? terrain_height_at(g_terrain, x, z) : 0.0f;
}

void bike_rider_frame(const Bike *bike, BikeRiderFrame *out)
{
    dBodyID rider = bike->body[BODY_RIDER];
    const dReal *p = dBodyGetPosition(rider);
    const dReal *r = dBodyGetRotation(rider);
    memcpy(out->pos, p, sizeof out->pos);
    memcpy(out->rot, r, sizeof out->rot);
}

void bike_rider_draw_frame(const Bike *bike, BikeRiderFrame *out)
{
    bike_rider_frame(bike, out);
    const float(*rp)[3] = bike->def.rider_points;
    float cs_local[3] = {0, rp[1][1], rp[1][2]}, cg_local[3] = {0, rp[5][1], rp[5][2]};
    float cs[3], cg[3], d[3];
    frame_point(out, cs_local, cs);
    body_point(bike->body[BODY_STEER], cg_local, cg);
    sub3(d, cs, cg);
    float k = clampf(TILT_REACH - len3(d), 0.0f, 1.0f);
    if (!(k > 0.0f))
        return;
    // Current axes X, Y, Z are the columns; Y' = unit(Y + 0.375 k Z), Z' = X x Y', Y'' = Z' x X.
    double x[3], y[3], z[3];
    for (int i = 0; i < 3; i++) {
        x[i] = out->rot[4 * i];
        y[i] = out->rot[4 * i + 1] + TILT_AMOUNT * k * out->rot[4 * i + 2];
    }
    double yl = sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    if (!(yl > 0.0) || !isfinite(yl))
        return;
    for (int i = 0; i < 3; i++)
        y[i] /= yl;
    z[0] = x[1] * y[2] - x[2] * y[1];
    z[1] = x[2] * y[0] - x[0] * y[2];
    z[2] = x[0] * y[1] - x[1] * y[0];
    double y2[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2],
                    z[0] * x[1] - z[1] * x[0]};
    // The left hip stays where it was: pos' = pos + R h - R' h.
    const float *h = rp[3];
    for (int i = 0; i < 3; i++) {
        double before =
            out->rot[4 * i] * h[0] + out->rot[4 * i + 1] * h[1] + out->rot[4 * i + 2] * h[2];
        double after = x[i] * h[0] + y2[i] * h[1] + z[i] * h[2];
        out->pos[i] += before - after;
        out->rot[4 * i + 1] = y2[i];
        out->rot[4 * i + 2] = z[i];
    }
}

// --- the limb solver ---------------------------------------------------------------------------

void bike_solve_limb_joint(float joint[3], const float root[3], float a, const float target[3],
                           float b, const float hint[3])
{
    const float down[3] = {0, -1, 0};
    float rt[3], rh[3], u[3];
    sub3(rt, target, root);
    sub3(rh, hint, root);
    float d = len3(rt);
    // A target on the root itself gives no line; take the hint's direction (or straight down).
    float toward_hint[3];
    unit3(toward_hint, rh, down);
    unit3(u, rt, toward_hint);
    float reach = fminf(d, 0.95f * (a + b));
    if (!(reach >= MIN_REACH))
        reach = MIN_REACH;
    float h = (reach * reach + a * a - b * b) / (2.0f * reach);
    // Closer than |a - b| the two segments cannot meet; fold the limb flat instead.
    float r = sqrtf(fmaxf(0.0f, a * a - h * h));
    float side[3], bend[3];
    madd3(side, rh, -dot3(rh, u), u);
    float l2 = dot3(side, side);
    if (!(l2 > TINY) || !isfinite(l2))
        any_perpendicular(bend, u);
    else
        unit3(bend, side, u);
    for (int i = 0; i < 3; i++)
        joint[i] = root[i] + h * u[i] + r * bend[i];
}

// --- arms, legs, torso -------------------------------------------------------------------------

void bike_pose_arms(const Bike *bike, const BikeRiderFrame *rider, RiderPose *pose)
{
    BikeRiderFrame own;
    const BikeRiderFrame *f = rider_or_body(bike, rider, &own);
    const float(*rp)[3] = bike->def.rider_points;
    const float *ll = bike->def.limb_lengths;
    dBodyID steer = bike->body[BODY_STEER];
    float sl[3], sr[3], gl[3], gr[3], spine[3], es[3], eg[3];
    frame_point(f, rp[1], sl);
    frame_point(f, rp[2], sr);
    body_point(steer, rp[5], gl);
    body_point(steer, rp[6], gr);
    float spine_local[3] = {0, rp[1][1] - rp[3][1], rp[1][2] - rp[3][2]};
    frame_vector(f, spine_local, spine);
    sub3(es, sr, sl);
    sub3(eg, gr, gl);
    float rise = es[1];

    float hl_local[3] = {rp[1][0] - 0.5f, rp[1][1] - (1.5f * fmaxf(rise, 0.0f) + 1.0f),
                         rp[1][2] + 2};
    float hr_local[3] = {rp[2][0] + 0.5f,
                         rp[2][1] - (0.125f * bike->throttle + 1.5f * fmaxf(-rise, 0.0f) + 0.9f),
                         rp[2][2] + 2};
    float hint_l[3], hint_r[3], el[3], er[3];
    frame_point(f, hl_local, hint_l);
    frame_point(f, hr_local, hint_r);
    sub3(hint_l, hint_l, eg);
    add3(hint_r, hint_r, eg);
    bike_solve_limb_joint(el, sl, ll[0], gl, ll[1], hint_l);
    bike_solve_limb_joint(er, sr, ll[0], gr, ll[1], hint_r);

    // Each segment's x axis points the way the T-pose arm does: -x on the left, +x on the right.
    float left_x[3], right_x[3];
    const float ax[3] = {1, 0, 0};
    frame_vector(f, ax, right_x);
    for (int i = 0; i < 3; i++)
        left_x[i] = -right_x[i];
    float v[3], neg_eg[3];
    for (int i = 0; i < 3; i++)
        neg_eg[i] = -eg[i];
    sub3(v, sl, el);
    bone_x_y(pose, 2, sl, v, spine, left_x);
    sub3(v, el, gl);
    bone_cyclic(pose, 0, el, 0, v, neg_eg, left_x);
    sub3(v, er, sr);
    bone_x_y(pose, 3, sr, v, spine, right_x);
    sub3(v, gr, er);
    bone_cyclic(pose, 1, er, 0, v, eg, right_x);
}

// One leg: knee from hip to foot, the thigh bone at the hip and the shin bone at the knee.
static void pose_leg(const Bike *bike, const BikeRiderFrame *f, RiderPose *pose, int side,
                     const float hip[3], const float foot[3], float weight, const float eh[3])
{
    const float(*rp)[3] = bike->def.rider_points;
    const float *ll = bike->def.limb_lengths;
    const float *h = rp[3 + side];
    float hint_local[3] = {h[0] + (side ? 0.5f : -0.5f), h[1], h[2] - 2};
    float hint[3], knee[3];
    frame_point(f, hint_local, hint);
    bike_solve_limb_joint(knee, hip, ll[2], foot, ll[3], hint);

    const float ay[3] = {0, 1, 0};
    float up[3], v[3];
    frame_vector(f, ay, up);
    sub3(v, hip, knee);
    bone_cyclic(pose, 6 + side, hip, 1, v, eh, up);

    float kf[3], n[3], shin_side[3];
    sub3(kf, foot, knee);
    cross3(n, v, kf);
    copy3(shin_side, eh);
    if (dot3(n, n) >= 0.001f) {
        for (int i = 0; i < 3; i++)
            shin_side[i] = eh[i] + (n[i] - eh[i]) * weight;
    }
    sub3(v, knee, foot);
    bone_cyclic(pose, 4 + side, knee, 1, v, shin_side, up);
}

void bike_pose_legs(const Bike *bike, const BikeRiderFrame *rider, RiderPose *pose)
{
    BikeRiderFrame own;
    const BikeRiderFrame *f = rider_or_body(bike, rider, &own);
    const float(*rp)[3] = bike->def.rider_points;
    float hl[3], hr[3], eh[3], fl[3], fr[3], wl, wr;
    frame_point(f, rp[3], hl);
    frame_point(f, rp[4], hr);
    sub3(eh, hr, hl);
    bike_get_foot_points(bike, f, fl, &wl, fr, &wr);
    pose_leg(bike, f, pose, 0, hl, fl, wl, eh);
    pose_leg(bike, f, pose, 1, hr, fr, wr, eh);
}

void bike_pose_torso(const Bike *bike, const BikeRiderFrame *rider, RiderPose *pose)
{
    BikeRiderFrame own;
    const BikeRiderFrame *f = rider_or_body(bike, rider, &own);
    const float(*rp)[3] = bike->def.rider_points;
    float b_local[3] = {0, rp[3][1], rp[3][2]}, a_local[3] = {0, rp[1][1], rp[1][2]};
    float b[3], a[3], v[3], x[3], up[3];
    const float ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0};
    frame_point(f, b_local, b);
    frame_point(f, a_local, a);
    frame_vector(f, ax, x);
    frame_vector(f, ay, up);
    sub3(v, a, b);
    bone_cyclic(pose, 8, b, 1, v, x, up);
}

void bike_pose_rider(const Bike *bike, RiderPose *pose)
{
    BikeRiderFrame f;
    bike_rider_draw_frame(bike, &f);
    bike_pose_arms(bike, &f, pose);
    bike_pose_legs(bike, &f, pose);
    bike_pose_torso(bike, &f, pose);
}

// --- feet --------------------------------------------------------------------------------------

void bike_get_foot_points(const Bike *bike, const BikeRiderFrame *rider, float left[3],
                          float *left_weight, float right[3], float *right_weight)
{
    const float(*rp)[3] = bike->def.rider_points;
    dBodyID frame = bike->body[BODY_FRAME];
    float pl[3], pr[3], wl = 0.0f, wr = 0.0f;
    copy3(pl, rp[7]);
    copy3(pr, rp[8]);
    if (bike->crash_timer >= 1) {
        float t = (float)(bike->crash_timer < 128 ? bike->crash_timer : 128) / 128.0f;
        float a = clampf(2 * t - 1, 0.0f, 1.0f) * 0.5f;
        float b = clampf(2 * t, 0.0f, 1.0f);
        float c = clampf(4 * t / 3, 0.0f, 1.0f);
        pl[0] -= a;
        pr[0] += a;
        pl[1] += 1.75f * b;
        pr[1] += 1.75f * b;
        pl[2] += c;
        pr[2] += c;
    }
    body_point(frame, pl, pl);
    body_point(frame, pr, pr);

    if (bike->crash_blend != 0.0f && bike->crash_timer < 128) {
        BikeRiderFrame own;
        const BikeRiderFrame *f = rider_or_body(bike, rider, &own);
        float hl[3], hr[3], e[3], fwd[3], o[3];
        frame_point(f, rp[3], hl);
        frame_point(f, rp[4], hr);
        sub3(e, hr, hl);
        const float az[3] = {0, 0, -1};
        body_vector(frame, az, fwd);
        const dReal *lv = dBodyGetLinearVel(frame);
        float v[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
        float s = clampf(dot3(fwd, v) / 15.0f, 0.0f, 1.0f);
        float lean = bike_get_lean_angle(frame);
        float q = clampf(fabsf(lean) * 4.0f / PI_F, 0.0f, 1.0f);
        float reach = (1.25f * s - 0.25f) * q * 2.5f;
        for (int i = 0; i < 3; i++)
            o[i] = fwd[i] * reach;
        float k = 1.0f - bike->crash_blend;
        if (lean > -0.1f) {
            float x[3];
            madd3(x, hl, 0.5f * q - 0.5f, e);
            add3(x, x, o);
            wl = 1.0f - clampf((lean + 0.5f) * 2.5f, 0.0f, 1.0f) * k;
            float g = ground_height(x[0], x[2]) + FOOT_LIFT;
            pl[0] += (x[0] - pl[0]) * wl;
            pl[1] += (g - pl[1]) * wl;
            pl[2] += (x[2] - pl[2]) * wl;
        }
        if (lean < 0.1f) {
            float x[3];
            madd3(x, hr, 0.5f - 0.5f * q, e);
            add3(x, x, o);
            wr = 1.0f - clampf((lean - 0.5f) * -2.5f, 0.0f, 1.0f) * k;
            float g = ground_height(x[0], x[2]) + FOOT_LIFT;
            pr[0] += (x[0] - pr[0]) * wr;
            pr[1] += (g - pr[1]) * wr;
            pr[2] += (x[2] - pr[2]) * wr;
        }
    }

    if (bike->crash_timer >= 1) {
        float g = clampf((float)(2 * bike->crash_timer - 128), 1.0f, 128.0f) / 128.0f;
        for (int i = 0; i < 3; i++) {
            pl[i] += (bike->free_foot[0].pos[i] - pl[i]) * g;
            pr[i] += (bike->free_foot[1].pos[i] - pr[i]) * g;
        }
        wl = wr = 1.0f;
    }
    copy3(left, pl);
    copy3(right, pr);
    if (left_weight)
        *left_weight = wl;
    if (right_weight)
        *right_weight = wr;
}

// --- head --------------------------------------------------------------------------------------

void bike_pose_head(const Bike *bike, const BikeRiderFrame *rider, float pos[3], float rot[9])
{
    BikeRiderFrame own;
    const BikeRiderFrame *f = rider_or_body(bike, rider, &own);
    const float ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    float y[3], z[3];
    frame_vector(f, ay, y);
    frame_vector(f, az, z);
    frame_point(f, bike->def.rider_points[0], pos);
    const dReal *lv = dBodyGetLinearVel(bike->body[BODY_RIDER]);
    float v[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};

    float vz = dot3(v, z);
    if (vz >= 0.0f)
        madd3(v, v, -vz, z); // moving backwards: look along the rest of the motion
    float w[3];
    sub3(w, z, v);
    float wl = len3(w);
    if (wl < HEAD_SPEED) {
        float t = wl / HEAD_SPEED;
        w[0] = z[0] + (w[0] - z[0]) * t;
        w[2] = z[2] + (w[2] - z[2]) * t;
    }
    float hd = sqrtf(w[0] * w[0] + w[2] * w[2]);
    float dd[3] = {w[0], hd / 4 + fmaxf(0.0f, hd * (60 - hd) * 0.0058333334f), w[2]};
    float d[3];
    unit3(d, dd, z); // no horizontal part: the body's own backward axis

    float a[3], b[3];
    for (int i = 0; i < 3; i++) {
        a[i] = (1.5f * y[i] - z[i]) * HEAD_NORM;
        b[i] = (1.5f * y[i] + z[i]) * HEAD_NORM;
    }
    float u[3] = {0, 1, 0}, ua[3];
    sub3(ua, u, a);
    float l = len3(ua);
    if (l > 0.5f)
        madd3(u, a, 0.5f / l, ua);
    float fv[3], fb[3];
    madd3(fv, d, 2 * dot3(d, a), a);
    sub3(fb, fv, b);
    l = len3(fb);
    if (l > 0.75f)
        madd3(fv, b, 0.75f / l, fb);
    madd3(fv, fv, -(2.0f / 3.0f) * dot3(fv, a), a);

    float fh[3], xh[3], yh[3];
    unit3(fh, fv, b);
    unit_cross(xh, fh, u); // unit(U x F) = -unit(F x U)
    for (int i = 0; i < 3; i++)
        xh[i] = -xh[i];
    cross3(yh, fh, xh);
    for (int i = 0; i < 3; i++) {
        rot[3 * i] = xh[i];
        rot[3 * i + 1] = yh[i];
        rot[3 * i + 2] = fh[i];
    }
}
