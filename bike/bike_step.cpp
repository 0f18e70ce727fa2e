// The bike step: stopped test, remote path, back up, automatic dab, steering damping, the ring.
#include "bike/bike_step.h"

#include <math.h>

#include "bike/bike_assist.h"
#include "bike/bike_crash.h"
#include "bike/bike_engine.h"
#include "bike/bike_steer.h"
#include "bike/bike_suspension.h"
#include "bike/coll_world.h"

// Drives one bike through a step: bike_step takes the stopped test, then for a simulated bike
// calls the crash, suspension, steering, drive train, joint and assist code of the other modules
// in a fixed order. Those calls communicate through the Bike fields, so back_up and auto_dab act
// on everything after them simply by overwriting dab and the brakes. bike_step saves these three
// beforehand and puts them back before the feet are updated. Both helpers move the frame through
// bike_push_toward_velocity, which adds a force instead of setting a velocity.
static const float PI_F = 3.1415927f;
static const float STOPPED2 = 25.0f;     // (5 ft/s)^2: slower counts as stopped, may back up
static const float FAST2 = 225.0f;       // (15 ft/s)^2
static const float BACK_UP_SPEED = 4.0f; // ft/s at the top of the wave
static const float BACK_UP_PUSH = 2000.0f;
static const float BACK_UP_TURN = 2000.0f; // FMax of the turning motor
static const float DAB_PUSH = 1000.0f;
static const float PROTECTED_DAB_SPEED = 75.0f;
static const float PROTECTED_BLAME = -512.0f;

static float clampf(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

static float speed2(dBodyID body)
{
    const dReal *v = dBodyGetLinearVel(body);
    float x = (float)v[0], y = (float)v[1], z = (float)v[2];
    return x * x + y * y + z * z;
}

// The vertical error counts toward the distance and so toward the ramp, but no vertical force is
// applied. The ramp is linear: an error of 0.75 ft/s gives (0.75 - 0.25) * 0.8 = 0.4 of the
// strength.
void bike_push_toward_velocity(dBodyID body, float strength, const float target[3])
{
    const dReal *v = dBodyGetLinearVel(body);
    float d[3] = {(float)v[0] - target[0], (float)v[1] - target[1], (float)v[2] - target[2]};
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (d2 < 0.0625f || !isfinite(d2) || !isfinite(strength))
        return;
    float l = sqrtf(d2);
    float k = clampf((l - 0.25f) * 0.8f, 0.0f, 1.0f);
    dBodyAddForce(body, -strength * k * d[0] / l, 0, -strength * k * d[2] / l);
}

float bike_back_up_wave(int tick, int start_tick)
{
    float w = (1.0f - cosf((float)(tick & 127) * (2.0f * PI_F / 127.0f))) * 0.5f;
    // With start_tick 1000 the bound is 1128 & ~127 = 1024, so ticks 1000 to 1023 give 0 and the
    // wave starts at phase 0 on tick 1024.
    if (tick < ((start_tick + 128) & ~127) && (tick & 511) >= 128)
        w = 0.0f;
    return w;
}

// Walking the bike backwards: pushed back at up to 4 ft/s in a wave, turned against the bars.
static void back_up(Bike *bike)
{
    dBodyID frame = bike->body[BODY_FRAME];
    float w = bike_back_up_wave(g_tick, g_start_tick);
    bike->dab = bike->crash_timer <= 0 ? 1.0f : 0.0f;
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    float target[3] = {BACK_UP_SPEED * w * (float)z[0], BACK_UP_SPEED * w * (float)z[1],
                       BACK_UP_SPEED * w * (float)z[2]};
    // When the wave is at 0 the target is standstill, so this push brakes the bike and the motor
    // below holds its heading.
    bike_push_toward_velocity(frame, BACK_UP_PUSH, target);
    const float up[3] = {0, 1, 0};
    bike_add_world_amotor(frame, up, -bike->steer * w * (PI_F / 2.0f), BACK_UP_TURN);
}

// "Dab When Stopped": the foot goes down as the bike slows, and at a standstill with the drive off
// the brakes hold it.
static void auto_dab(Bike *bike, float v2)
{
    float v = sqrtf(v2);
    float limit = bike->max_dab_speed;
    if (bike->blame <= PROTECTED_BLAME && limit < PROTECTED_DAB_SPEED)
        limit = PROTECTED_DAB_SPEED;
    if (v2 > limit * limit)
        return;
    // Fast or under power, the foot goes down only if the bike leans enough. Above 15 ft/s the
    // lean needed grows with speed: pi/8 at 22.5 ft/s, pi/4 from 30 ft/s.
    if (v2 > FAST2 || (bike->throttle != 0.0f && bike->clutch != 0.0f && v2 >= STOPPED2)) {
        float lean = fabsf(bike_get_lean_angle(bike->body[BODY_FRAME]));
        if (v2 > FAST2 && !(lean >= clampf((v - 15.0f) / 15.0f, 0.0f, 1.0f) * (PI_F / 4.0f)))
            return;
        if (bike->throttle != 0.0f && bike->clutch != 0.0f && v2 >= STOPPED2 &&
            !(lean > PI_F / 16.0f))
            return;
    }
    // The rider's own dab is kept if larger. With a limit of 20 ft/s, a speed of 5 gives 0.75.
    float dab = fmaxf(bike->dab, clampf(1.0f - v / limit, 0.0f, 1.0f));
    if (bike->crash_timer > 0)
        dab = 0.0f;
    bike->dab = clampf(dab, 0.0f, 1.0f);
    if (v2 < STOPPED2 && (bike->throttle == 0.0f || bike->clutch == 0.0f) &&
        bike->front_contact.depth > 0.0f && bike->rear_contact.depth > 0.0f) {
        bike->front_brake = 1.0f;
        bike->rear_brake = 1.0f;
        const float still[3] = {0, 0, 0};
        bike_push_toward_velocity(bike->body[BODY_FRAME], DAB_PUSH, still);
    }
}

// Damps the front wheel's spin across its axle (the steering's wobble) against the frame.
static void steering_damping(Bike *bike)
{
    dBodyID wheel = bike->body[BODY_FRONT_WHEEL];
    const dReal *wr = dBodyGetAngularVel(wheel);
    dVector3 ar;
    dBodyVectorToWorld(wheel, 1, 0, 0, ar);
    float w[3] = {(float)wr[0], (float)wr[1], (float)wr[2]};
    float a[3] = {(float)ar[0], (float)ar[1], (float)ar[2]};
    float wa = w[0] * a[0] + w[1] * a[1] + w[2] * a[2];
    float c = bike->steering_damping;
    // This is -c times the part of the spin perpendicular to the axle, so rolling is not slowed.
    float t[3] = {c * (a[0] * wa - w[0]), c * (a[1] * wa - w[1]), c * (a[2] * wa - w[2])};
    if (!(isfinite(t[0]) && isfinite(t[1]) && isfinite(t[2])))
        return;
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    dBodyAddTorque(bike->body[BODY_FRAME], -t[0], -t[1], -t[2]);
}

void bike_step(Bike *bike, int simulated)
{
    dBodyID frame = bike->body[BODY_FRAME];
    double dt = g_tick_length;
    // Nothing here clears the flag again, and remote bikes take this test too.
    if (!bike->down && g_tick * dt > g_start_tick * dt + 2.0 && speed2(frame) < STOPPED2)
        bike->down = 1;
    if (!simulated) {
        for (int i = 0; i < BIKE_BODIES; i++) {
            dBodySetForce(bike->body[i], 0, 0, 0);
            dBodySetTorque(bike->body[i], 0, 0, 0);
        }
        return;
    }
    bike_decay_blame(bike);
    bike_check_ejection(bike);
    if (bike->crash_timer > 0)
        bike_update_crash(bike);

    // Saved after the crash update, so what that call leaves in these fields is what gets
    // restored.
    float dab = bike->dab, front_brake = bike->front_brake, rear_brake = bike->rear_brake;
    float v2 = speed2(frame);
    if (bike->back_up > 0.0f && v2 < STOPPED2)
        back_up(bike);
    else if (bike->assists & BIKE_ASSIST_AUTO_DAB)
        auto_dab(bike, v2);

    bike_update_suspension(bike);
    if (!(bike->mode_flags & BIKE_MODE_ARCADE))
        bike_steer(bike);
    else if (bike->crash_timer <= 0)
        bike_steer_arcade(bike);
    bike_update_drivetrain(bike);
    steering_damping(bike);
    bike_cancel_joint_feedback(bike);
    bike_update_assists(bike);

    // Restored before the feet are updated, so they see the rider's own dab, not the automatic
    // one.
    bike->dab = dab;
    bike->front_brake = front_brake;
    bike->rear_brake = rear_brake;
    bike_update_feet(bike);

    const dReal *rv = dBodyGetLinearVel(bike->body[BODY_RIDER]);
    // The mask picks the right slot only while BIKE_RIDER_VEL_STEPS is a power of two.
    float *ring = bike->rider_vel_ring[g_tick & (BIKE_RIDER_VEL_STEPS - 1)];
    ring[0] = (float)rv[0];
    ring[1] = (float)rv[1];
    ring[2] = (float)rv[2];
}
