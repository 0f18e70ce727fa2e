// Crashes: ejection tests, crash start, tethers, the crash timer and remount, free feet, blame decay.
#include "bike/bike_crash.h"
#include "bike/coll_vec.h"

#include <math.h>
#include <string.h>

#include "bike/bike_collide.h"
#include "bike/bike_create.h"
#include "bike/bike_pose.h"
#include "bike/bike_steer.h"
#include "bike/coll_sphere.h"
#include "bike/coll_wheel.h"
#include "bike/coll_world.h"
#include "terrain/terrain.h"

// Carries a rider from being thrown off to sitting again. bike_check_ejection or a collision calls
// bike_start_crash, which frees the rider's body and sets crash_timer. bike_update_crash then
// holds the loose rider near the bike with one-step tethers, counts the timer down only while the
// rider is slow, hands over to bike_remount near the end and reseats the rider at 0. The feet are
// two free points without bodies: bike_update_feet moves them and keeps them within reach of the
// hips, and bike_remount steers one back to its peg.
static const float EJECT_SPEED2 = 961.0f;     // (31 ft/s)^2 against the seat
static const float EJECT_ACCEL2 = 1893376.0f; // (1376 ft/s^2)^2 over four steps
static const float MOVING2 = 4.0f;            // (2 ft/s)^2: the crash timer holds while faster
static const float GRAVITY = 32.0f;
static const float TETHER_KP = 5000.0f;
static const float TETHER_KD = 500.0f;
static const float ARM_SLACK = 0.875f;   // the arm tethers' length in arm lengths
static const float HIP_LEASH = 8.0f;     // the hips stay this close to a point behind the bars
static const float HIP_BEHIND = 10.0f;   // that point's distance behind the grips
static const float REMOUNT_REACH = 5.0f; // remount tether length at 512 steps left
static const float REMOUNT_RATE = 0.0026041667f; // 1/384
static const float FOOT_FLOAT = 0.25f;           // free feet rest this far above the ground
static const float FOOT_DRAG = 0.9375f; // free feet keep this much of their velocity per step
static const float FOOT_SWING = 4.0f;   // ft/s at which the remounting foot swings to its peg
static const int FOOT_SWING_STEPS = 319;

static float clampf(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

static float step_dt(void)
{
    return (float)g_tick_length;
}

static float ground_height(float x, float z)
{
    return g_terrain && g_terrain->heights ? terrain_height_at(g_terrain, x, z) : 0.0f;
}

static void to_float3(float out[3], const dReal *v)
{
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

static void get_vel(dBodyID body, float v[3])
{
    to_float3(v, dBodyGetLinearVel(body));
}

static void point_vel(dBodyID body, const float p[3], float v[3])
{
    dVector3 w;
    dBodyGetPointVel(body, p[0], p[1], p[2], w);
    to_float3(v, w);
}

static void rel_point(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    to_float3(out, w);
}

int bike_crash_steps(int crash_count)
{
    // Crashes beyond the table reuse its last entry.
    int i = crash_count < 0 ? 0
                            : (crash_count > BIKE_KNOCKOUT_ENTRIES - 1 ? BIKE_KNOCKOUT_ENTRIES - 1
                                                                       : crash_count);
    // The entries come from the race server: a negative one would start a crash that never ends,
    // a huge one would overflow the timer.
    int extra = g_knockout_ticks[i];
    if (extra < 0)
        extra = 0;
    if (extra > BIKE_KNOCKOUT_LIMIT)
        extra = BIKE_KNOCKOUT_LIMIT;
    return BIKE_CRASH_STEPS + extra;
}

void bike_decay_blame(Bike *bike)
{
    // Values within 1 of zero snap to 0, so fractions cannot swing around it. Blame of -640 takes
    // 640 calls to clear.
    if (bike->blame < -1.0f)
        bike->blame += 1.0f;
    else if (bike->blame > 1.0f)
        bike->blame -= 1.0f;
    else
        bike->blame = 0.0f;
}

void bike_start_crash(Bike *bike)
{
    // A joint attached to no bodies has no effect in ODE, so from here the rider moves freely.
    dJointAttach(bike->joint[JOINT_RIDER], 0, 0);
    bike_get_foot_points(bike, nullptr, bike->free_foot[0].pos, nullptr, bike->free_foot[1].pos,
                         nullptr);
    // Each foot starts with the velocity the rider's body has at that point, spin included, so it
    // does not jump when it comes loose.
    for (int i = 0; i < 2; i++)
        point_vel(bike->body[BODY_RIDER], bike->free_foot[i].pos, bike->free_foot[i].vel);
    // The steps are read before the count goes up, so a count of 0 uses the first entry. There is
    // no guard against a running crash: callers test crash_timer and blame first, and a second
    // call would restart the timer and raise the count again.
    bike->crash_timer = bike_crash_steps(bike->crash_count);
    bike->crash_count++;
}

void bike_check_ejection(Bike *bike)
{
    if (bike->crash_timer != 0)
        return;
    dBodyID rider = bike->body[BODY_RIDER];
    const dReal *rp = dBodyGetPosition(rider);
    float r[3] = {(float)rp[0], (float)rp[1], (float)rp[2]};
    float v[3], seat[3], rel[3];
    get_vel(rider, v);
    // The seat's velocity is the frame's at the rider's position, so a spinning bike does not look
    // like a rider leaving it.
    point_vel(bike->body[BODY_FRAME], r, seat);
    sub3(rel, v, seat);
    if (dot3(rel, rel) > EJECT_SPEED2 && bike->blame >= 0.0f) {
        bike_start_crash(bike);
        return;
    }
    // The mask needs BIKE_RIDER_VEL_STEPS to be a power of two, and the 0.25 in k needs this slot
    // to hold the velocity of four steps back. Storing this tick's velocity in the slot before the
    // test would break it.
    const float *old = bike->rider_vel_ring[g_tick & (BIKE_RIDER_VEL_STEPS - 1)];
    float k = 0.25f / step_dt();
    // Adding gravity makes this the load the rider feels: free fall reads 0, rest reads 32. The
    // limit of 1376 is 43 times that.
    float a[3] = {(v[0] - old[0]) * k, (v[1] - old[1]) * k + GRAVITY, (v[2] - old[2]) * k};
    if (dot3(a, a) > EJECT_ACCEL2 && bike->blame >= 0.0f)
        bike_start_crash(bike);
}

void bike_tether(dBodyID b1, const float p1[3], dBodyID b2, const float p2[3], float L)
{
    // The world points stay in double: the contact takes its position straight from the first,
    // with no float round trip that an optimising build may drop while a debugging one keeps it
    // (that made the two builds ride different races).
    dVector3 w1, w2;
    dBodyGetRelPointPos(b1, p1[0], p1[1], p1[2], w1);
    dBodyGetRelPointPos(b2, p2[0], p2[1], p2[2], w2);
    float d[3] = {(float)(w2[0] - w1[0]), (float)(w2[1] - w1[1]), (float)(w2[2] - w1[2])};
    float d2 = dot3(d, d);
    // A slack tether adds nothing, so it pulls but never pushes. Written as a negated test it also
    // rejects NaN, and with L = 0 it rejects coinciding points, which would divide by zero below.
    if (!(d2 > L * L) || !isfinite(d2) || !isfinite(w1[0]) || !isfinite(w1[1]) || !isfinite(w1[2]))
        return;
    float len = sqrtf(d2);
    dContact c;
    memset(&c, 0, sizeof c);
    c.surface.mode = dContactSoftERP | dContactSoftCFM;
    // Without friction the joint acts only along the line between the points.
    c.surface.mu = 0;
    coll_set_softness(&c, TETHER_KP, TETHER_KD);
    for (int i = 0; i < 3; i++) {
        c.geom.pos[i] = w1[i];
        // ODE pushes the first body along the normal, here toward the second point, so the contact
        // draws the two together. Points 10 apart with L = 8 give a depth of 2.
        c.geom.normal[i] = d[i] / len;
    }
    c.geom.depth = len - L;
    // The joint goes into g_contact_group and lasts one step, so the tether has to be made again
    // in every step that needs it.
    dJointID j = dJointCreateContact(g_ode_world, g_contact_group, &c);
    dJointAttach(j, b1, b2);
}

void bike_remount(Bike *bike)
{
    const BikeDefinition *def = &bike->def;
    dBodyID frame = bike->body[BODY_FRAME], rider = bike->body[BODY_RIDER];
    // The length shrinks with the timer: 512 gives 5, 320 gives 2.5, and from 128 down it is 0,
    // which leaves the last steps to settle the rider in place.
    float a = clampf((float)(bike->crash_timer - 128) * REMOUNT_RATE, 0.0f, 1.0f);
    float L = REMOUNT_REACH * a;
    float s[3];
    sub3(s, def->rider_pos, def->frame_pos);
    // Three point pairs fixed to the seat pull the rider into its seated place and orientation.
    static const float offsets[3][3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
    for (int k = 0; k < 3; k++) {
        float on_frame[3] = {s[0] + offsets[k][0], s[1] + offsets[k][1], s[2] + offsets[k][2]};
        bike_tether(frame, on_frame, rider, offsets[k], L);
    }
    if (bike->crash_timer > FOOT_SWING_STEPS)
        return;
    float lean = bike_get_lean_angle(frame);
    const float *peg = def->rider_points[lean >= 0.0f ? 8 : 7];
    BikeFreeFoot *foot = &bike->free_foot[lean >= 0.0f ? 1 : 0];
    float above[3] = {peg[0], peg[1] + 3, peg[2] + 1}, target[3], d[3];
    rel_point(frame, above, target);
    sub3(d, target, foot->pos);
    if (dot3(d, d) > 0.0f) {
        // Scaling by 32 before the cap makes the foot slow down close to its target: beyond 1/32
        // ft it moves at 4 ft/s, at 1/64 ft at 2 ft/s.
        for (int i = 0; i < 3; i++)
            d[i] *= 32.0f;
        float l2 = dot3(d, d);
        if (l2 > 1.0f) {
            float l = sqrtf(l2);
            for (int i = 0; i < 3; i++)
                d[i] /= l;
        }
    }
    for (int i = 0; i < 3; i++)
        foot->vel[i] = FOOT_SWING * d[i];
}

// The rider's shape against one part shape of the bike, so the fallen rider lies on the bike.
static void rider_against(Bike *bike, CollisionShape *part, dBodyID body)
{
    if (!part)
        return;
    float pa[3], ra[9], pr[3], rr[9];
    bike_body_pose(body, pa, ra);
    bike_body_pose(bike->body[BODY_RIDER], pr, rr);
    coll_shape_shape(part, body, pa, ra, bike->rider_shape, bike->body[BODY_RIDER], pr, rr,
                     CONTACT_JOINT);
}

void bike_update_crash(Bike *bike)
{
    if (bike->crash_timer <= 0)
        return;
    const BikeDefinition *def = &bike->def;
    const float(*rp)[3] = def->rider_points;
    dBodyID rider = bike->body[BODY_RIDER], steer = bike->body[BODY_STEER];
    float v[3];
    get_vel(rider, v);
    // A rider still sliding at 2 ft/s or more is tied by the arms and the timer stands still; a
    // slower one loses these ties and the timer runs.
    if (dot3(v, v) >= MOVING2) {
        float arm = ARM_SLACK * (def->limb_lengths[0] + def->limb_lengths[1]);
        bike_tether(rider, rp[1], steer, rp[5], arm);
        bike_tether(rider, rp[2], steer, rp[6], arm);
        // The hip leash ends when remounting begins, since it would pull against the seat tethers.
        if (bike->crash_timer > BIKE_REMOUNT_STEPS) {
            float hips[3] = {0, rp[4][1], rp[4][2]};
            float behind[3] = {0, rp[6][1], rp[6][2] + HIP_BEHIND};
            bike_tether(rider, hips, steer, behind, HIP_LEASH);
        }
        if (bike->rider_shape) {
            rider_against(bike, bike->frame_shape, bike->body[BODY_FRAME]);
            rider_against(bike, bike->fork_upper_shape, steer);
        }
    } else {
        bike->crash_timer--;
    }
    if (bike->crash_timer > 0 && bike->crash_timer <= BIKE_REMOUNT_STEPS)
        bike_remount(bike);
    // Reached once per crash, in the step that counts the timer to 0; after that the early return
    // at the top applies.
    if (bike->crash_timer == 0)
        bike_reseat_rider(bike);
}

void bike_limit_foot_reach(dBodyID body, const float hip[3], float L, BikeFreeFoot *foot)
{
    float d[3];
    sub3(d, foot->pos, hip);
    float l = sqrtf(dot3(d, d));
    // Past this test l is greater than L, so the division below has a nonzero length for any L of
    // 0 or more.
    if (!(l > L))
        return;
    float n[3] = {d[0] / l, d[1] / l, d[2] / l}, vh[3];
    for (int i = 0; i < 3; i++)
        foot->pos[i] = hip[i] + n[i] * L;
    point_vel(body, hip, vh);
    float along = dot3(n, foot->vel), hip_along = dot3(n, vh);
    // Only the part of the velocity along the leg is replaced by the hip's. A foot leaving at 5
    // with the hip moving at 2 drops to 2 along the leg and keeps its sideways motion.
    for (int i = 0; i < 3; i++)
        foot->vel[i] += n[i] * (hip_along - along);
}

void bike_limit_foot_height(dBodyID body, const float P[3], const float D[3], BikeFreeFoot *foot)
{
    float d[3];
    sub3(d, foot->pos, P);
    // D must be a unit vector, so that s is the distance from the plane through P. A foot at s =
    // -0.5 is moved 0.5 along D, back onto the plane.
    float s = dot3(d, D);
    if (!(s < 0.0f))
        return;
    for (int i = 0; i < 3; i++)
        foot->pos[i] -= s * D[i];
    float vp[3];
    point_vel(body, foot->pos, vp);
    float along = dot3(D, foot->vel), plane_along = dot3(D, vp);
    for (int i = 0; i < 3; i++)
        foot->vel[i] += D[i] * (plane_along - along);
}

void bike_update_feet(Bike *bike)
{
    float dt = step_dt();
    // This comes before the crash test so that the blend also fades for a seated rider after a
    // dab.
    bike->crash_blend = fmaxf(0.0f, bike->crash_blend - 4.0f * dt);
    if (bike->crash_timer <= 0)
        return;
    const BikeDefinition *def = &bike->def;
    dBodyID rider = bike->body[BODY_RIDER];
    float hips[2][3], D[3];
    rel_point(rider, def->rider_points[3], hips[0]);
    rel_point(rider, def->rider_points[4], hips[1]);
    float L = def->limb_lengths[2] + def->limb_lengths[3];
    dVector3 dw;
    dBodyVectorToWorld(rider, 0, -1, 0, dw);
    to_float3(D, dw);
    for (int k = 0; k < 2; k++) {
        BikeFreeFoot *foot = &bike->free_foot[k];
        // Positions use the velocity left by earlier code, before this step's gravity and drag are
        // applied.
        for (int i = 0; i < 3; i++)
            foot->pos[i] += foot->vel[i] * dt;
    }
    for (int k = 0; k < 2; k++) {
        BikeFreeFoot *foot = &bike->free_foot[k];
        foot->vel[1] -= GRAVITY * dt;
        float g = ground_height(foot->pos[0], foot->pos[2]) + FOOT_FLOAT;
        if (foot->pos[1] < g) {
            foot->pos[1] = g;
            foot->vel[0] = foot->vel[1] = foot->vel[2] = 0.0f;
        }
        for (int i = 0; i < 3; i++)
            foot->vel[i] *= FOOT_DRAG;
        // The leg limits follow the ground test and so override it, and the height limit has the
        // last word. Its plane lies 1 below each hip along the rider's own down direction, which
        // keeps the feet from folding up past the body.
        bike_limit_foot_reach(rider, hips[k], L, foot);
        float plane[3] = {hips[k][0] + D[0], hips[k][1] + D[1], hips[k][2] + D[2]};
        bike_limit_foot_height(rider, plane, D, foot);
    }
}
