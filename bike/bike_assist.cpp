// Riding aids: crash blend, righting with a foot down, and auto align toward the course.
#include "bike/bike_assist.h"

#include <math.h>

#include "bike/bike_steer.h"
#include "bike/coll_sphere.h"
#include "bike/coll_world.h"
#include "terrain/terrain.h"

// Turns a dab or a crash into blend changes and into forces on the bike's ODE bodies.
// bike_update_assists is the gate: crash, dab, front wheel, speed and blame are tested in that
// order, and each test can end the step. What passes may go to auto_align, which turns a fallen,
// slow bike about the vertical, and then to righting unless auto_align took the full turn. Race
// questions go through g_bike_race_ops, and the lean limit decides how much righting pushes.
static const float PI_F = 3.1415927f;
static const float HALF_PI_F = 1.5707964f;
static const float TWO_PI_F = 6.2831855f;
static const float BLEND_RATE = 8.0f;                    // crash blend per second
static const float FAST2 = 225.0f;                       // (15 ft/s)^2
static const float SLOW2 = 25.0f;                        // (5 ft/s)^2
static const float FOOT_LEAN = 0.5890486225480862f;      // 3 pi / 16
static const float ALIGN_LEAN_MIN = 0.39269908f;         // pi / 8
static const float ALIGN_LEAN_MAX = 1.0995574287564276f; // 0.35 pi
static const float RIGHTING_RATE = 0.39269909f;          // pi / 8 rad/s
static const float RIGHTING_PUSH = 400.0f;
static const float RIGHTING_HEIGHT = 4.0f;
static const float PROTECTED_DAB_SPEED = 75.0f; // ft/s, the dab limit of a protected victim
static const float PROTECTED_BLAME = -512.0f;

static int no_checkpoints(void)
{
    return 0;
}

static int never_finished(Bike *)
{
    return 0;
}

static int no_target(Bike *, float *, int)
{
    return 0;
}

BikeRaceOps g_bike_race_ops = {no_checkpoints, never_finished, no_target};

static float clampf(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

float bike_assist_lean_limit(const Bike *bike, float v2)
{
    // The early returns matter to the divisions below: past them v2 lies between 0 and m2, so m2
    // is positive, and the last line is reached only with m2 above FAST2. With max_dab_speed 30,
    // v2 = 100 gives about 0.98 of roll_limit_angle, v2 = 225 practically all of it, and v2 =
    // 562.5 the midpoint between it and 2 pi.
    float m = bike->max_dab_speed, m2 = m * m;
    float rla = bike->roll_limit_angle;
    if (v2 <= 0.0f)
        return 0.0f;
    if (v2 >= m2)
        return TWO_PI_F;
    if (v2 <= FAST2)
        return rla * (1.0f - powf(1.0f - v2 / m2, 32.0f));
    return rla + clampf((v2 - FAST2) / (m2 - FAST2), 0.0f, 1.0f) * (TWO_PI_F - rla);
}

static void raise_blend(Bike *bike)
{
    // bike_update_feet takes off 4 per second, so with both running each step the blend still
    // climbs, and it fades once this stops being called.
    bike->crash_blend = fminf(1.0f, bike->crash_blend + BLEND_RATE * (float)g_tick_length);
}

static int race_has_checkpoints(void)
{
    return g_bike_race_ops.has_checkpoints ? g_bike_race_ops.has_checkpoints() : 0;
}

// Auto align: returns 1 when the bike is turned with the full torque (then no righting this step).
static int auto_align(Bike *bike, float blame)
{
    if (!race_has_checkpoints() || bike->gate_passes <= 0 || bike->finished)
        return 0;
    // The result is latched in bike->finished, so the test is not asked again for this bike while
    // the flag stays set.
    if (g_bike_race_ops.check_finished && g_bike_race_ops.check_finished(bike)) {
        bike->finished = 1;
        return 0;
    }
    if (!(bike->assists & BIKE_ASSIST_AUTO_ALIGN) || bike->back_up > 0.125f)
        return 0;
    dBodyID frame = bike->body[BODY_FRAME];
    float target[3];
    if (!g_bike_race_ops.target_point || !g_bike_race_ops.target_point(bike, target, 0))
        return 0;
    const dReal *p = dBodyGetPosition(frame);
    const dReal *r = dBodyGetRotation(frame);
    float dx = target[0] - (float)p[0], dz = target[2] - (float)p[2];
    float zx = (float)r[2], zz = (float)r[10]; // the frame's z axis (backward), horizontal part
    float zl2 = zx * zx + zz * zz;
    // A horizontal part of 1/32 or less means the frame points almost straight up or down; it has
    // no usable heading and the division would blow up noise.
    if (zl2 <= 1.0f / 1024.0f)
        return 0;
    float zl = sqrtf(zl2);
    zx /= zl;
    zz /= zl;
    float a = dx * zx + dz * zz; // negative with the target ahead
    float b = zz * dx - zx * dz; // sideways offset
    float kmax = 320.0f * bike->total_mass;
    float rate = blame < 0.0f ? PI_F : HALF_PI_F;
    const float up[3] = {0, 1, 0};
    // Within a 4 to 1 cone ahead the torque shrinks with the sideways offset. With the z axis at
    // (0, 1) and the target at dx 2, dz -10, a is -10 and b is 2, so the factor is 2 / 2.5 = 0.8.
    // The return of 0 lets righting run in the same step.
    if (a < 0.0f && -0.25f * a > fabsf(b)) {
        bike_add_world_amotor(frame, up, b < 0.0f ? rate : -rate, fabsf(b / (0.25f * a)) * kmax);
        return 0;
    }
    bike_add_world_amotor(frame, up, b < 0.0f ? rate : -rate, kmax);
    // The upward force takes load off each touching wheel while the frame is being turned.
    float lift = 32.0f * bike->total_mass;
    if (bike->rear_contact.depth > 0.0f)
        dBodyAddForce(bike->body[BODY_REAR_WHEEL], 0, lift, 0);
    if (bike->front_contact.depth > 0.0f)
        dBodyAddForce(bike->body[BODY_FRONT_WHEEL], 0, lift, 0);
    return 1;
}

// The foot pushes the bike toward upright.
static void righting(Bike *bike, float lean, float v2)
{
    dBodyID frame = bike->body[BODY_FRAME];
    const dReal *w = dBodyGetAngularVel(frame);
    dVector3 wl;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], wl);
    float wz = (float)wl[2];
    float alean = fabsf(lean);
    // F is the wanted roll rate about the frame's z axis, opposite in sign to the lean.
    float F = lean >= 0.0f ? -RIGHTING_RATE : RIGHTING_RATE;
    if ((bike->assists & BIKE_ASSIST_AUTO_DAB) && bike->blame < 0.0f)
        F *= 3.0f;
    // The factor is 16 / pi, so the rate fades evenly to 0 at upright: a lean of pi/32 gives half.
    if (alean < PI_F / 16.0f)
        F *= alean * 5.092958178940651f;
    float g = 0.0f;
    // The push acts only while the roll is slower than F. Its sign is opposite to F because a
    // force along x applied above the origin gives a torque about z of the opposite sign.
    if (F > 0.0f && wz < F)
        g = -RIGHTING_PUSH;
    else if (F < 0.0f && wz > F)
        g = RIGHTING_PUSH;
    if (alean < PI_F / 32.0f)
        g *= alean * 10.185916357881302f;
    if (bike->back_up < 0.125f) {
        float la = bike_assist_lean_limit(bike, v2);
        float s = F >= 0.0f ? -bike->steer : bike->steer;
        // H grows from 0 to 1 as the steer toward the matching side goes from 0.5 to 1.
        float H = clampf(2.0f * (s - 0.5f), 0.0f, 1.0f);
        float K = clampf((alean - 1.25f * la) / 0.25f, 0.0f, 1.0f);
        // Either a lean well past the limit (K) or hard steering (H) brings the push in. With la
        // 0.4, lean 0.6 and s 0.75, K is 0.4 and H is 0.5, which leaves 0.7 of g.
        g *= K + H * (1.0f - K);
        if (v2 > SLOW2)
            g *= bike->front_limit;
    }
    if (g == 0.0f || !isfinite(g))
        return;
    const dReal *r = dBodyGetRotation(frame);
    // r[5] is the vertical part of the frame's up axis, so 0.707 is a tilt of about 45 degrees.
    // Below that tilt the push goes sideways in the frame with an eighth of it added upward.
    if (r[5] >= 0.707) {
        dBodyAddForceAtRelPos(frame, 0, 0.125f * fabsf(g), 0, 0, RIGHTING_HEIGHT, 0);
        dBodyAddRelForceAtRelPos(frame, g, 0, 0, 0, RIGHTING_HEIGHT, 0);
    } else {
        dBodyAddForceAtRelPos(frame, 0, fabsf(g), 0, 0, RIGHTING_HEIGHT, 0); // lift the lying bike
    }
}

void bike_update_assists(Bike *bike)
{
    if (bike->crash_timer > 0) {
        raise_blend(bike);
        return;
    }
    if (bike->dab == 0.0f)
        return;
    dBodyID frame = bike->body[BODY_FRAME];
    const dReal *lv = dBodyGetLinearVel(frame);
    float vx = (float)lv[0], vy = (float)lv[1], vz = (float)lv[2];
    float v2 = vx * vx + vy * vy + vz * vz;
    float lean = bike_get_lean_angle(frame);
    if (bike->front_contact.depth <= 0.0f) {
        // With the front wheel up the foot helps only when the ground is within reach of the rider.
        const dReal *rp = dBodyGetPosition(bike->body[BODY_RIDER]);
        float centre[3] = {(float)rp[0], (float)rp[1], (float)rp[2]}, point[3], normal[3], depth;
        if (!g_terrain || !coll_sphere_terrain(g_terrain, centre, 1.0f + bike->def.rider_pos[1],
                                               point, normal, &depth))
            return;
    }
    float limit = bike->max_dab_speed;
    // A fresh victim at -640 loses one point per bike_decay_blame call, so the raised limit lasts
    // for roughly 128 steps.
    if (bike->blame <= PROTECTED_BLAME && limit < PROTECTED_DAB_SPEED)
        limit = PROTECTED_DAB_SPEED;
    if (v2 > limit * limit)
        return;
    // Above 15 ft/s the foot counts only with both wheels down and a lean of at least 3 pi / 16.
    if (v2 > FAST2 && !(bike->front_contact.depth > 0.0f && bike->rear_contact.depth > 0.0f &&
                        fabsf(lean) >= FOOT_LEAN))
        return;
    // The blend rises before the next test, so arcade riders and riders to blame still show the
    // foot but get no force from it.
    raise_blend(bike);
    if ((bike->mode_flags & BIKE_MODE_ARCADE) || bike->blame > 0.0f)
        return;
    float alean = fabsf(lean);
    if (v2 < SLOW2 && alean > ALIGN_LEAN_MIN && alean < ALIGN_LEAN_MAX &&
        auto_align(bike, bike->blame))
        return;
    righting(bike, lean, v2);
}
