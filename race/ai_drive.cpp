// The auto pilot's driving controller: aim point, lean, grip, traffic, jumps, steering and speed.
#include "race/ai_drive.h"

#include <math.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/bike_steer.h"
#include "bike/coll_world.h"
#include "race/ai_local.h"
#include "race/ai_pilot.h"
#include "race/lines.h"
#include "race/race.h"
#include "terrain/terrain.h"

// Steers and throttles a computer-ridden bike for one tick. ai_drive reads the planned speed and
// any coming jump from the path, then lets traffic, grip and jump preparation change the target
// speed in that order, so the later steps have the last word. The aim point becomes a turn radius,
// the radius a wanted lean, and the lean error a roll rate that the steering follows.
// ai_speed_control then sets throttle, brakes and clutch, and ai_drive finally rescales and
// rate-limits that throttle. State carried between ticks lives in the bike: path_stamp,
// path_progress_tick and last_throttle.
static const float MAX_RADIUS = 1e6f;
static const float STUCK_S = 3.0f;
// Large enough that the tests of t_jump against 2 and 3 seconds fail, which also keeps drive_aim
// from using the index kj when there is no jump.
static const float NO_JUMP = 1000000.0f;
// Cuts the friction angle for grips above about 2.41, the tangent of 67.5 degrees.
static const float FRICTION_ANGLE_MAX = 1.1780972f; // 3 pi / 8
static const float JUMP_LEAN = 1.3744469f;          // pi/2 - pi/16
// Largest throttle change per call in the limited direction; going from closed to full takes 32
// calls.
static const float THROTTLE_STEP = 1.0f / 32.0f;
static const float RAD_S_TO_RPM = 9.549296f;

static float drive_dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static int drive_touching(const WheelContact *c)
{
    return c->depth > 0.0f;
}

// The frame follows the direction of travel, not where the bike points. For v = (0, 0, -40) it
// gives back (0, 0, 1) and right (1, 0, 0), the same axes as the resting case. On a slope right
// stays horizontal and becomes shorter than 1, since it is divided by the full speed.
void ai_velocity_frame(const Bike *bike, AiFrame *out)
{
    float v[3];
    ai_body_vel(bike->body[BODY_FRAME], v);
    float l = ai_length3(v);
    out->up[0] = 0.0f, out->up[1] = 1.0f, out->up[2] = 0.0f;
    if (!(l > 0.0f)) {
        out->right[0] = 1.0f, out->right[1] = 0.0f, out->right[2] = 0.0f;
        out->back[0] = 0.0f, out->back[1] = 0.0f, out->back[2] = 1.0f;
        return;
    }
    for (int i = 0; i < 3; i++)
        out->back[i] = -v[i] / l;
    out->right[0] = -v[2] / l;
    out->right[1] = 0.0f;
    out->right[2] = v[0] / l;
}

// Solves the balance tan(lean) = -v^2 / (r f g) for r. At 40 ft/s, lean -45 degrees and f = 1 this
// is 1600 / 32 = 50 ft, a right turn.
float ai_current_radius(float v, float lean, float f)
{
    float t = tanf(lean);
    float r = -v * v / (t * f * AI_G);
    // Written as a negated test so that the infinity from zero lean and the NaN from zero lean at
    // zero speed are both replaced.
    if (!(fabsf(r) <= MAX_RADIUS))
        r = t > 0.0f ? -MAX_RADIUS : MAX_RADIUS;
    return r;
}

// Works in a plane with the bike at the origin, x to the right and z along the travel; the present
// turn then has its centre at (r, 0).
float ai_turn_radius(const Bike *bike, const float aim[3], float r, const AiFrame *frame)
{
    float p[3];
    ai_body_pos(bike->body[BODY_FRAME], p);
    float d[3] = {aim[0] - p[0], aim[1] - p[1], aim[2] - p[2]};
    float x = drive_dot3(d, frame->right), z = -drive_dot3(d, frame->back);
    if (z <= 0.0f)
        return x >= 0.0f ? 10.0f : -10.0f;
    // The aim point's distance from the present circle is tripled along the line from its centre,
    // which exaggerates the correction. With r = 50 and the aim at (50, 100), the centre distance
    // is 100 and push 0.5, so the point moves to (50, 200) and the radius becomes 425 instead of
    // 125.
    float q = 1.0f / sqrtf((r - x) * (r - x) + z * z);
    float push = 1.0f - fabsf(r) * q;
    float x1 = x + 2.0f * (x - r) * push, z1 = z + 2.0f * z * push;
    // Dead ahead would divide by zero below; the tiny offset keeps its sign and yields a very
    // large radius instead.
    if (fabsf(x1) < 1e-6f)
        x1 = x1 < 0.0f ? -1e-6f : 1e-6f;
    return (x1 * x1 + z1 * z1) / (2.0f * x1);
}

void ai_box_corners(float out[4][3], const float centre[3], const AiFrame *frame, float a, float b,
                    float c, float d)
{
    for (int k = 0; k < 4; k++) {
        float side = k < 2 ? a : c, along = (k == 0 || k == 3) ? b : d;
        for (int i = 0; i < 3; i++)
            out[k][i] = centre[i] + frame->right[i] * side + frame->back[i] * along;
    }
}

// The traffic box of a bike: 2 ft to each side, from 4 ft behind to 4 + v ft ahead, at height 0.
static void drive_bike_box(const Bike *bike, const AiFrame *frame, float box[4][3])
{
    // The frame's back axis points rearward, so the front edge has the negative offset: at 40 ft/s
    // the box runs from -44 to +4 along it.
    float p[3], v[3];
    ai_body_pos(bike->body[BODY_FRAME], p);
    ai_body_vel(bike->body[BODY_FRAME], v);
    p[1] = 0.0f;
    ai_box_corners(box, p, frame, -2.0f, -4.0f - ai_length3(v), 2.0f, 4.0f);
}

static LinePoint drive_corner(const float c[3])
{
    LinePoint p = {c[0], c[1], c[2], 0.0f, 0.0f};
    return p;
}

// 1 when some edge k of one box crosses edge k of the other; the first such edge decides.
static int drive_boxes_touch(float a[4][3], float b[4][3])
{
    // With the corner order of drive_bike_box, edges 0 to 3 are the left side, the rear, the right
    // side and the front; the mask closes the last edge back to corner 0.
    for (int k = 0; k < 4; k++) {
        LinePoint a0 = drive_corner(a[k]), a1 = drive_corner(a[(k + 1) & 3]);
        LinePoint b0 = drive_corner(b[k]), b1 = drive_corner(b[(k + 1) & 3]);
        if (lines_segments_cross(&a0, &a1, &b0, &b1) && lines_segments_cross(&b0, &b1, &a0, &a1))
            return 1;
    }
    return 0;
}

float ai_follow_speed(Bike *bike, float r, const AiFrame *frame, float v, float target,
                      const Bike *other)
{
    // k rises from 0 to 1 between 3 and 5 s after the start, stays there until 20 s, then falls to
    // 0.2 at 100 s, where the time is capped. The following distance h is thus 12 ft at first, 20
    // ft at its widest and 13.6 ft later on.
    float ts = fminf((float)((double)(g_tick - g_start_tick) * g_tick_length), 100.0f);
    float k =
        ai_clampf((ts - 3.0f) / 2.0f, 0.0f, 1.0f) * ai_clampf((120.0f - ts) / 100.0f, 0.0f, 1.0f);
    float h = 12.0f + 8.0f * k;
    float p[3], o[3], ov[3];
    ai_body_pos(bike->body[BODY_FRAME], p);
    ai_body_pos(other->body[BODY_FRAME], o);
    ai_body_vel(other->body[BODY_FRAME], ov);
    float dd[3] = {o[0] - p[0], o[1] - p[1], o[2] - p[2]};
    float dist = ai_length3(dd);
    float w[3];
    for (int i = 0; i < 3; i++)
        w[i] = o[i] - (p[i] + frame->right[i] * r);
    // Takes from the other bike's velocity the part along the line from this turn's centre,
    // leaving its speed around the turn. A bike moving against this one's travel counts as
    // standing still.
    float w2 = drive_dot3(w, w);
    float so = 0.0f;
    if (w2 > 0.0f) {
        float along = drive_dot3(ov, w) / w2, t[3];
        for (int i = 0; i < 3; i++)
            t[i] = ov[i] - along * w[i];
        so = drive_dot3(t, frame->back) < 0.0f ? ai_length3(t) : 0.0f;
    }
    if (dist >= h && so < target) {
        // Assumes slowing to the other's speed at 5 ft/s^2; -y is the gap left when the speeds
        // match. With v = 50, so = 30 and h = 20, a gap of 60 ft leaves the target alone, 57 ft or
        // less brings it down to 30, and 58.5 ft goes halfway.
        float tau = (v - so) / 5.0f;
        float y = -2.5f * tau * tau + v * tau - (tau * so + dist);
        if (y > -h) {
            float fr = ai_clampf((y + h) / 3.0f, 0.0f, 1.0f);
            target += (so - target) * fr;
            memset(bike->line_state, 0, sizeof bike->line_state);
        }
        return target;
    }
    if (dist < h) {
        // Inside the following distance the bike drops below the other's speed to reopen the gap,
        // to three quarters of it at k = 1. This can lower the target but not raise it.
        float close = (1.0f - 0.25f * k) * so;
        if (close <= target)
            return close;
    }
    return target;
}

float ai_nearest_bike_ahead(const Bike *bike, float side, const float direction[3])
{
    float p[3];
    ai_body_pos(bike->body[BODY_FRAME], p);
    float best = (float)AI_NO_BIKE_DISTANCE;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *o = g_bikes[s];
        if (!o || o == bike)
            continue;
        float q[3], f[3];
        ai_body_pos(o->body[BODY_FRAME], q);
        ai_frame_forward(o, f);
        float dx = q[0] - p[0], dz = q[2] - p[2];
        // Multiplying by side lets one test serve both directions; the next test keeps just the
        // bikes whose heading opposes that side, so riders going the same way are ignored.
        if ((dx * direction[0] + dz * direction[2]) * side < 0.0f)
            continue;
        if (!((f[0] * direction[0] + f[2] * direction[2]) * side < 0.0f))
            continue;
        best = fminf(best, sqrtf(dx * dx + dz * dz));
    }
    return best;
}

void ai_speed_control(Bike *bike, float v, float target)
{
    // With the rear wheel off the ground the controls serve to adjust pitch, and the target speed
    // is not used. Full throttle is given when the rear wheel is higher and w[0] is negative, or
    // when w[0] is below -pi/4. The rear brake is applied with the clutch at 0 when the front is
    // over 1 ft higher.
    if (!drive_touching(&bike->rear_contact)) {
        bike_set_front_brake(bike, 0.0f);
        bike_set_rear_brake(bike, 0.0f);
        float w[3];
        ai_body_local_angvel(bike->body[BODY_FRAME], w);
        float front = (float)dBodyGetPosition(bike->body[BODY_FRONT_WHEEL])[1];
        float rear = (float)dBodyGetPosition(bike->body[BODY_REAR_WHEEL])[1];
        if ((!(rear > front) || w[0] >= 0.0f) && w[0] >= -AI_PI / 4.0f) {
            bike_set_throttle(bike, 0.0f);
            if (rear < front - 1.0f && w[0] >= -AI_PI / 8.0f) {
                bike_set_clutch(bike, 0.0f);
                bike_set_rear_brake(bike, 1.0f);
            } else {
                bike_set_clutch(bike, 0.125f);
            }
        } else {
            bike_set_throttle(bike, 1.0f);
            bike_set_clutch(bike, 0.125f);
        }
        return;
    }
    if (v < target) {
        // Throttle fades over the last 1 ft/s and the brakes come in over the next, so both are 0
        // at the target itself. For a target of 40, 39.25 gives throttle 0.75 and 40.5 gives
        // brakes 0.5.
        bike_set_throttle(bike, v < target - 1.0f ? 1.0f : 1.0f - (v - (target - 1.0f)));
        bike_set_front_brake(bike, 0.0f);
        bike_set_rear_brake(bike, 0.0f);
    } else {
        float b = ai_clampf(v - target, 0.0f, 1.0f);
        bike_set_throttle(bike, 0.0f);
        bike_set_front_brake(bike, b);
        bike_set_rear_brake(bike, b);
    }
    // Above first gear the clutch is in; in first gear it slips below the down-shift speed, so
    // that a slow bike pulls away without lugging the engine.
    float clutch = 1.0f;
    // For a shift_down_rpm of 4000 the clutch is 0 up to 3000 rpm, 0.25 at 3250 and fully in from
    // 4000.
    if (bike->gear <= 0) {
        float rpm = bike->engine_speed * RAD_S_TO_RPM;
        clutch = ai_clampf((rpm - (bike->def.shift_down_rpm - 1000.0f)) / 1000.0f, 0.0f, 1.0f);
    }
    bike_set_clutch(bike, clutch);
}

// Grip of the tile under a world point (1 without ground).
static float drive_grip(float x, float z)
{
    const Terrain *t = g_terrain;
    if (!t || !t->tile_map)
        return 1.0f;
    return t->friction_mu[t->tile_map[terrain_tile_index_at(t, x, z)]][0];
}

// The path at fractional index y, straight between its points.
static void drive_interp(const Bike *bike, float y, float out[3])
{
    // Truncation picks the point at or before y for non-negative indices: 7.25 is a quarter of the
    // way from point 7 to point 8.
    int k = (int)y;
    float f = y - (float)k;
    LinePoint a = ai_path_point(bike, k), b = ai_path_point(bike, k + 1);
    out[0] = a.x + (b.x - a.x) * f;
    out[1] = a.y + (b.y - a.y) * f;
    out[2] = a.z + (b.z - a.z) * f;
}

// The nearest touching bike ahead in traffic, null when none.
static const Bike *drive_traffic(const Bike *bike, const AiFrame *frame)
{
    float mine[4][3], p[3], vhat[3];
    drive_bike_box(bike, frame, mine);
    ai_body_pos(bike->body[BODY_FRAME], p);
    for (int i = 0; i < 3; i++)
        vhat[i] = -frame->back[i];
    const Bike *cand = nullptr;
    float bound = 1e6f;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *o = g_bikes[s];
        if (!o || o == bike)
            continue;
        AiFrame of;
        float box[4][3], q[3];
        ai_velocity_frame(o, &of);
        drive_bike_box(o, &of, box);
        if (!drive_boxes_touch(mine, box))
            continue;
        ai_body_pos(o->body[BODY_FRAME], q);
        float dx = q[0] - p[0], dz = q[2] - p[2], d2 = dx * dx + dz * dz;
        // Adds both bikes' travel directions, so the other must lie ahead along their common
        // course. For two bikes meeting head-on the sum cancels to 0 and neither is picked here.
        float sum[3] = {vhat[0] - of.back[0], vhat[1] - of.back[1], vhat[2] - of.back[2]};
        float dq[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        if (d2 < bound && drive_dot3(dq, sum) > 0.0f) {
            bound = d2;
            cand = o;
        }
    }
    return cand;
}

// The aim point: four points on before the first gate; later two or three on, and as a jump's
// take-off nears, along the path's direction beyond it. Sets the lean gain g and rate limit m.
static void drive_aim(const Bike *bike, float x, int k0, int kj, float t_jump, float lean, float f,
                      float aim[3], float *g, float *m)
{
    // Returns with g and m untouched, so the caller must have set its defaults before the call.
    if (bike->gate_passes == 0) {
        drive_interp(bike, x + 4.0f, aim);
        return;
    }
    float p[3], fw[3];
    ai_body_pos(bike->body[BODY_FRAME], p);
    ai_frame_forward(bike, fw);
    float fl = sqrtf(fw[0] * fw[0] + fw[2] * fw[2]);
    float fx = fl > 0.0f ? fw[0] / fl : 0.0f, fz = fl > 0.0f ? fw[2] / fl : 0.0f;
    int count = 0;
    // Counts how many of the next six points lie in a narrow wedge ahead, at most 1 ft aside per 8
    // ft forward, stopping at the first outside. Up to three points leave s at 1; six give 14/17,
    // which softens gain and rate on a straight.
    for (int j = k0 + 1; j <= k0 + 6 && j < bike->path.count; j++) {
        LinePoint q = ai_path_point(bike, j);
        float dx = q.x - p[0], dz = q.z - p[2];
        float ahead = dx * fx + dz * fz, side = fabsf(dx * fz - dz * fx);
        if (!(ahead > 0.0f && side <= ahead / 8.0f))
            break;
        count++;
    }
    float s = ai_clampf((20.0f - (float)count) / 17.0f, 0.0f, 1.0f);
    *g = 4.0f * s;
    *m = s * AI_PI / f;
    if (t_jump >= 2.0f) {
        drive_interp(bike, x + (count > 4 && fabsf(lean) < AI_PI / 8.0f ? 3.0f : 2.0f), aim);
        return;
    }
    // Blends over the half second from 2 to 1.5 s before take-off. The final aim is the bike's own
    // position plus the path's step over three points from the take-off, so the bike flies
    // parallel to the path rather than cutting back to it.
    float w = ai_clampf(2.0f * (2.0f - t_jump), 0.0f, 1.0f);
    LinePoint a3 = ai_path_point(bike, k0 + 3), b0 = ai_path_point(bike, kj),
              b3 = ai_path_point(bike, kj + 3);
    aim[0] = a3.x + ((p[0] + b3.x - b0.x) - a3.x) * w;
    aim[1] = a3.y + ((p[1] + b3.y - b0.y) - a3.y) * w;
    aim[2] = a3.z + ((p[2] + b3.z - b0.z) - a3.z) * w;
}

// Holds the lean within the friction angle of the ground's bank at five path points ahead and
// where the front wheel is going; where that bites the target speed drops to what the grip holds.
static float drive_grip_limit(Bike *bike, int k0, float lean, float radius, float f, float want,
                              float *target)
{
    dBodyID frame = bike->body[BODY_FRAME];
    float wp[3], wv[3];
    ai_body_pos(bike->body[BODY_FRONT_WHEEL], wp);
    ai_body_vel(bike->body[BODY_FRONT_WHEEL], wv);
    // Goes from the farthest path point to the nearest and ends with the spot the front wheel
    // reaches in a quarter second, so the most immediate ground has the final say on the lean.
    for (int i = 5; i >= 0; i--) {
        float x, z;
        if (i > 0) {
            LinePoint q = ai_path_point(bike, k0 + i - 1);
            x = q.x, z = q.z;
        } else {
            x = wp[0] + 0.25f * wv[0];
            z = wp[2] + 0.25f * wv[2];
        }
        float n[3] = {0.0f, 1.0f, 0.0f};
        if (g_terrain && g_terrain->heights)
            terrain_get_triangle_normal(g_terrain, x, z, n);
        dVector3 nl;
        dBodyVectorFromWorld(frame, n[0], n[1], n[2], nl);
        // The normal is in the bike's own axes, so lean - sigma is the lean that stands square to
        // the ground. On flat ground it is 0, and a grip of 1 then allows 45 degrees either way.
        float sigma = atan2f((float)nl[0], (float)nl[1]);
        float psi = fminf(atanf(drive_grip(x, z)), FRICTION_ANGLE_MAX);
        float lo = (lean - sigma) - psi, hi = (lean - sigma) + psi;
        float held = ai_clampf(want, lo, hi);
        if (held != want) {
            want = held;
            // Past a quarter turn (a bike leaning hard against a steep bank) no speed makes the
            // lean: the cap is left out rather than taken as a number that is none.
            float cap = sqrtf(tanf(fabsf(want)) * f * fabsf(radius) * AI_G);
            if (isfinite(cap))
                *target = fminf(*target, cap);
            // Marks the tick of the last grip limit; for an eighth of a second ai_drive then lets
            // the throttle rise only slowly.
            bike->path_stamp = g_tick;
        }
    }
    return want;
}

void ai_drive(Bike *bike)
{
    if ((float)((double)(g_tick - bike->path_progress_tick) * g_tick_length) > STUCK_S) {
        bike->recovery = 3;
        return;
    }
    dBodyID frame = bike->body[BODY_FRAME];
    float pos[3], vel[3], w[3];
    ai_body_pos(frame, pos);
    ai_body_vel(frame, vel);
    ai_body_local_angvel(frame, w);
    float v = ai_length3(vel);
    float lean = bike_get_lean_angle(frame);
    bike_set_dab(bike, 0.0f);

    float x = ai_path_index(bike);
    int k0 = (int)x;
    LinePoint p0 = ai_path_point(bike, k0);
    float s0 = fabsf(p0.speed), s1 = fabsf(ai_path_point(bike, k0 + 1).speed);
    // Speeds are taken without their sign and blended along the path: at index 7.25, between 40
    // and 48, the target is 42.
    float target = s0 + (s1 - s0) * (x - (float)k0);

    int kj = ai_jump_ahead(bike, k0);
    float t_jump = NO_JUMP;
    if (kj >= 0) {
        float d[3] = {p0.x - pos[0], p0.y - pos[1], p0.z - pos[2]};
        // Counts each path step as a quarter second and adds the time to reach point k0. Six steps
        // with 10 ft to go at 40 ft/s give 1.75 s; the floor on v avoids a division by zero at
        // rest.
        t_jump = (float)(kj - k0) * 0.25f + ai_length3(d) / fmaxf(v, 0.01f);
    }

    float load = 0.0f;
    if (drive_touching(&bike->front_contact))
        load += (float)bike->front_contact.feedback.f1[1];
    if (drive_touching(&bike->rear_contact))
        load += (float)bike->rear_contact.feedback.f1[1];
    // Load factor from the vertical wheel forces: three times the weight gives 2, while normal
    // load or no contact gives the floor of 1, which keeps the divisions by f valid.
    float f = fmaxf(load / (AI_G * bike->total_mass) - 1.0f, 1.0f);
    float gain = 4.0f, rate = AI_PI / f;
    float r = ai_current_radius(v, lean, f);

    AiFrame vf;
    ai_velocity_frame(bike, &vf);
    const Bike *ahead = drive_traffic(bike, &vf);
    if (ahead)
        target = ai_follow_speed(bike, r, &vf, v, target, ahead);

    float aim[3];
    drive_aim(bike, x, k0, kj, t_jump, lean, f, aim, &gain, &rate);
    float radius = ai_turn_radius(bike, aim, r, &vf);
    float want = atan2f(-v * v / radius, AI_G * f);
    want = drive_grip_limit(bike, k0, lean, radius, f, want, &target);

    float q = 0.0f, h = 1.0f;
    if (drive_touching(&bike->front_contact)) {
        q = ai_length3(bike->front_contact.point_velocity);
        // The throttle factor h falls with the speed of the front contact point, from 1 at 0 to 0
        // at 16 ft/s. The same q later fades out the steering correction.
        h = ai_clampf((16.0f - q) / 16.0f, 0.0f, 1.0f);
    }
    // Below 7.5 ft/s the bike is held upright with throttle unscaled; up to 10 ft/s the computed
    // lean and factor are blended in, half of each at 8.75.
    if (v < 7.5f) {
        want = 0.0f;
        h = 1.0f;
    } else if (v < 10.0f) {
        float u = ai_clampf((v - 7.5f) * 0.4f, 0.0f, 1.0f);
        want *= u;
        h = 1.0f - (1.0f - h) * u;
    }
    // p grows from 0 at 3 s to 1 at 1 s before take-off. It restores the throttle factor, moves
    // the target to at least the present speed and narrows the lean limit from 90 to 11.25
    // degrees. Coming after traffic and grip, it can raise a target they lowered.
    if (t_jump < 3.0f) {
        float p = ai_clampf((3.0f - t_jump) * 0.5f, 0.0f, 1.0f);
        h += (1.0f - h) * p;
        target += (fmaxf(v, fabsf(p0.speed) + 2.0f) - target) * p;
        float lim = AI_PI / 2.0f - JUMP_LEAN * p;
        want = ai_clampf(want, -lim, lim);
        rate += (AI_PI / 8.0f - rate) * ai_clampf((3.0f - t_jump) / 3.0f, 0.0f, 1.0f);
    }

    float e = (want - lean) * gain;
    // Doubles the allowed roll rate when the bike is rolling back toward upright, so it recovers
    // faster than it leans in.
    if ((e < 0.0f && 0.0f <= lean) || (lean < 0.0f && 0.0f <= e))
        rate *= 2.0f;
    e = ai_clampf(e, -rate, rate);

    float u = ai_clampf(fabsf(e) / AI_PI, 0.0f, 1.0f);
    bike_set_full_lock_speed(bike, 1.0f);
    bike_set_restricted_lock_speed(bike, 50.0f);
    // The lock widens with the demanded roll rate, from 1 degree at none to 5 degrees at pi; a
    // demand of pi/4 gives 2 degrees.
    bike_set_restricted_lock(bike,
                             ai_clampf((4.0f * u + 1.0f) * (AI_PI / 180.0f), 0.0f, AI_PI / 4.0f));

    float t0 = bike_get_steer_torque(bike, bike_get_steer_slip_angle(bike));
    float steer = t0;
    if (drive_touching(&bike->front_contact)) {
        // Roll rate errors within 0.125 rad/s give no correction, and beyond that the excess is
        // multiplied by 4: an error of 0.375 yields -1, full steer. As front slip nears 4 ft/s the
        // result returns to the slip-angle torque t0, which is also used with the wheel in the
        // air.
        float dz = ai_clampf(e - w[2], -0.125f, 0.125f);
        float s = (w[2] - (e - dz)) * 4.0f;
        float b = ai_clampf((4.0f - q) / 4.0f, 0.0f, 1.0f);
        steer = t0 + (s - t0) * b;
    }
    bike_set_steer(bike, ai_clampf(steer, -1.0f, 1.0f));

    ai_speed_control(bike, v, target);

    // Must follow ai_speed_control, whose throttle request is scaled here. Normally the throttle
    // may open at once but closes by at most one step per call; shortly after a grip limit it is
    // the reverse, so power returns gently.
    float t = h * bike->throttle;
    if ((float)((double)(g_tick - bike->path_stamp) * g_tick_length) >= 0.125f)
        t = ai_clampf(t, bike->last_throttle - THROTTLE_STEP, 1.0f);
    else
        t = ai_clampf(t, 0.0f, bike->last_throttle + THROTTLE_STEP);
    bike->last_throttle = t;
    bike_set_throttle(bike, t);
}
