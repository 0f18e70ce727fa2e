// Steering torque, balance, counter-steering, arcade roll and the cancelling of joint drift.
#include "bike/bike_steer.h"

#include <math.h>

#include "bike/coll_world.h"
#include "terrain/terrain.h"

// Works out and applies the steering torque for a bike, by simulation or by a simpler arcade
// scheme. bike_steer measures lean, slip and lock at the front wheel, turns slip into torque
// limits, adds balance and rider input, and applies the clamped sum as an opposing pair on front
// wheel and frame. bike_steer_arcade drives the lean with a motor and steers with a servo instead.
// bike_cancel_joint_feedback takes the net push of the bike's own joints back off the frame.
// Positive lean, roll rate and fork torque all mean the left side, while positive rider input
// means right.
static const float PI_F = 3.14159265358979323846f;
static const float QUARTER_PI = 0.7853982f;
static const float SERVO_LIMIT = 0.6666666865348816f;
static const float STEER_OUT_RATE = 3.9269909858703613f; // 5 pi / 4: rolling toward the target
static const float STEER_IN_RATE = 9.817477226257324f;   // 25 pi / 8: rolling back from it
static const float BLAME_REVERSE = 192.0f;               // steps of blame where balance turns
static const float BLAME_RANGE = 64.0f;                  // steps over which it reverses fully
static const float BLAME_BALANCE = 200.0f;               // balance limit without blame
static const float AIR_CENTRING = 50.0f;                 // fork centring in the air
static const float TORQUE_SCALE = 1.5f;
static const float MIN_GRIP = 0.125f;

static float clampf(float x, float lo, float hi)
{
    // A value that is not a number fails both comparisons and passes through unchanged, which is
    // why several callers test isfinite afterwards.
    return x < lo ? lo : (x > hi ? hi : x);
}

static int finite_vec(const float v[3])
{
    return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]);
}

// Unit fork axis in the frame's (and steering body's) coordinates, from the lower fork up to the
// steering head.
static void fork_axis(const Bike *bike, float n[3])
{
    const float *top = bike->def.steer_pos;
    const float *low = bike->def.fork_lower_pos;
    float d[3] = {top[0] - low[0], top[1] - low[1], top[2] - low[2]};
    float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Without a distance between the two points the axis falls back to straight up.
    if (!(len > 0.0f)) {
        n[0] = n[2] = 0.0f;
        n[1] = 1.0f;
        return;
    }
    for (int i = 0; i < 3; i++)
        n[i] = d[i] / len;
}

float bike_get_lean_angle(dBodyID body)
{
    const dReal *p = dBodyGetPosition(body);
    dVector3 u, f;
    dBodyGetRelPointPos(body, 0, 1, 0, u);
    dBodyGetRelPointPos(body, 0, 0, -1, f);
    float up[3] = {(float)(u[0] - p[0]), (float)(u[1] - p[1]), (float)(u[2] - p[2])};
    float fx = (float)(f[0] - p[0]), fz = (float)(f[2] - p[2]);
    float len = sqrtf(fx * fx + fz * fz);
    // A body pointing straight up or down has no heading to lean across.
    if (!(len > 0.0f) || !isfinite(len))
        return 0.0f;
    float hx = fx / len, hz = fz / len;
    // Projects the up vector on the horizontal direction to the right of the heading. Heading
    // along -z and leaning 0.2 toward +x gives c = sin 0.2 and a result of -0.2. The result stays
    // within a quarter turn either way.
    float c = clampf(up[0] * -hz + up[2] * hx, -1.0f, 1.0f);
    if (!isfinite(c))
        return 0.0f;
    return acosf(c) - PI_F / 2.0f;
}

float bike_get_steer_slip_angle(const Bike *bike)
{
    float n[3];
    fork_axis(bike, n);
    const dReal *v = dBodyGetLinearVel(bike->body[BODY_FRONT_WHEEL]);
    dVector3 wl;
    // In the steering body's coordinates the velocity already accounts for how far the bars are
    // turned, so slip is measured against the wheel and not the frame.
    dBodyVectorFromWorld(bike->body[BODY_STEER], v[0], v[1], v[2], wl);
    float w[3] = {(float)wl[0], (float)wl[1], (float)wl[2]};
    float along = -n[2] * w[1] + n[1] * w[2]; // w . (0, -n.z, n.y)
    float forward = w[1] * n[2] - w[2] * n[1];
    float side = w[0];
    // At a speed of 1 or less the direction is mostly noise, so slip counts as 0.
    if (side * side + along * along <= 1.0f)
        return 0.0f;
    // Rolling forward at 10 while drifting right at 1 gives about -0.1. Rolling backward gives
    // values near pi.
    return -atan2f(side, forward);
}

// Moves x toward 0 by band, stopping at 0.
static float dead_band(float x, float band)
{
    if (x >= 0.0f) {
        x -= band;
        return x < 0.0f ? 0.0f : x;
    }
    x += band;
    return x > 0.0f ? 0.0f : x;
}

float bike_steer_servo(float target, float angle, float rate)
{
    // The error is capped at a quarter radian and loses its first 1/32, so tiny errors do not make
    // the bars hunt. Target 0.1 at angle 0 and rate 0 gives 0.06875, then 0.55, and about 0.275 as
    // the result.
    float e = dead_band(clampf(target - angle, -0.25f, 0.25f), 1.0f / 32.0f);
    // Subtracting the hinge rate brakes the movement as the bars approach the target.
    float x = dead_band(8.0f * e - rate, 1.0f / 2400.0f);
    return clampf(x / 2.0f, -SERVO_LIMIT, SERVO_LIMIT);
}

float bike_get_steer_torque(const Bike *bike, float target)
{
    dJointID steer = bike->joint[JOINT_STEER];
    return bike_steer_servo(target, (float)dJointGetHingeAngle(steer),
                            (float)dJointGetHingeAngleRate(steer));
}

// Torque about the fork axis turned into world coordinates by the frame.
static void add_fork_torque(Bike *bike, dBodyID wheel, float torque)
{
    float n[3];
    fork_axis(bike, n);
    dVector3 a;
    dBodyVectorToWorld(bike->body[BODY_FRAME], n[0], n[1], n[2], a);
    float t[3] = {(float)a[0] * torque, (float)a[1] * torque, (float)a[2] * torque};
    if (!finite_vec(t))
        return;
    // The frame takes the equal and opposite torque, so steering adds no net turning to the bike
    // as a whole.
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    dBodyAddTorque(bike->body[BODY_FRAME], -t[0], -t[1], -t[2]);
}

void bike_apply_steer_torque(Bike *bike, float torque)
{
    add_fork_torque(bike, bike->body[BODY_FRONT_WHEEL], torque);
}

float bike_steer_lock(const Bike *bike, float wheel_speed, float mu)
{
    float v = fmaxf(1.0f, wheel_speed);
    float full = bike->full_lock_speed;
    // Kept at least 1 above the full lock speed so the divisor below cannot be 0.
    float restricted = fmaxf(bike->restricted_lock_speed, full + 1.0f);
    float k =
        clampf((1.0f / v - 1.0f / restricted) / (1.0f / full - 1.0f / restricted), 0.0f, 1.0f);
    if (!isfinite(k))
        k = 0.0f;
    // Less grip widens the restricted lock, up to 45 degrees: 0.2 on a grip of 0.5 becomes 0.4.
    // MIN_GRIP keeps the division bounded.
    float rl = fminf(bike->restricted_lock / fmaxf(mu, MIN_GRIP), QUARTER_PI);
    return rl + (QUARTER_PI - rl) * k;
}

void bike_steer_slip_range(const Bike *bike, float wheel_speed, float clearance, float lock,
                           float slip, float *lower, float *upper)
{
    float force = bike->max_steering_force;
    // The limits are left untouched here and for slip within the lock, so the caller must fill
    // them in first.
    if (!(wheel_speed > 1.0f && clearance < 0.5f))
        return;
    // As the wheel lifts from 0 to 0.5 the allowed slip opens up to 45 degrees, so the restriction
    // fades out before it stops applying.
    float l = lock + clampf(2.0f * clearance, 0.0f, 1.0f) * (QUARTER_PI - lock);
    float a = 1.125f * l + 0.015f;
    if (slip > l) {
        // Between l and a the limit moves from full force to a quarter of it pushing the other
        // way. With l = 0.4, a is 0.465; slip 0.4325 gives u = 0.5 and a lower limit of -0.375 *
        // force.
        float u = clampf((slip - a) / (l - a), 0.0f, 1.0f);
        *lower = -force * (1.25f * u - 0.25f);
    } else if (slip < -l) {
        float u = clampf((slip + a) / (a - l), 0.0f, 1.0f);
        *upper = force * (1.25f * u - 0.25f);
    }
}

float bike_steer_lean_limit(const Bike *bike, float speed)
{
    float ms = bike->max_dab_speed;
    float angle = bike->roll_limit_angle;
    if (speed == 0.0f)
        return 0.0f;
    // Two pi is more than any lean, so there is no limit from here up. Testing this first also
    // means the last formula only runs with ms above 15, where its divisor is positive.
    if (speed >= ms)
        return 2.0f * PI_F;
    float v2 = speed * speed;
    if (speed <= 15.0f) {
        // With ms 30 and speed 15, r is 0.75 and the limit is about 0.68 of the angle.
        float r = 1.0f - fminf(v2 / (ms * ms), 1.0f);
        return angle * (1.0f - r * r * r * r);
    }
    // With ms 30 and speed 20 this is 175 / 675, about 26 percent of the way from the limit angle
    // to two pi.
    return angle + clampf((v2 - 225.0f) / (ms * ms - 225.0f), 0.0f, 1.0f) * (2.0f * PI_F - angle);
}

float bike_steer_blame(float balance, float blame)
{
    // Past 192 the balance works against the rider: blame 224 gives minus half the balance, 256
    // and more gives all of it reversed.
    if (blame > BLAME_REVERSE)
        return -clampf((blame - BLAME_REVERSE) / BLAME_RANGE, 0.0f, 1.0f) * balance;
    if (blame > 0.0f) {
        // The allowed balance shrinks evenly to 0 at 192; blame 96 leaves 100 either way.
        float m = BLAME_BALANCE * (BLAME_REVERSE - blame) / BLAME_REVERSE;
        return clampf(balance, -m, m);
    }
    return balance;
}

// The ramp clamp((num) / span, 0, 1), taken as a step at num = 0 when the span has closed (a lock
// of 0): 0 / 0 would otherwise reach the riding aids as a force that is not a number.
static float ramp(float num, float span)
{
    if (!(span > 0.0f))
        return num >= 0.0f ? 1.0f : 0.0f;
    return clampf(num / span, 0.0f, 1.0f);
}

float bike_steer_front_limit(float wheel_speed, float lock, float lean, float angle, float slip)
{
    float p = clampf((wheel_speed - 5.0f) / 10.0f, 0.0f, 1.0f);
    float q = 0.25f * p * lock;
    // The slip band grows with speed: from 0 to 0.125 of the lock at speed 5, from 0.25 to 0.75 of
    // it at 15. With lock 0.4 at speed 15 and lean to the left, slip -0.2 gives (0.2 - 0.1) / 0.2
    // = 0.5.
    float r = (0.125f + 0.625f * p) * lock;
    float w, a;
    if (lean >= 0.0f) {
        w = ramp(-slip - q, r - q);
        // Bars turned toward the lean count from 15 degrees (0) to 30 degrees (1).
        a = 12.0f * angle / PI_F - 1.0f;
    } else {
        w = ramp(slip - q, r - q);
        a = -12.0f * angle / PI_F - 1.0f;
    }
    // The stronger of the two signs wins, and the result stays in 0..1.
    return fmaxf(clampf(a, 0.0f, 1.0f), w);
}

// Grip of the tile under a world point, and the ground's height there.
static float ground_grip(float x, float z)
{
    const Terrain *t = g_terrain;
    // Without a tile map the ground counts as full grip.
    if (!t || !t->tile_map)
        return 1.0f;
    return t->friction_mu[t->tile_map[terrain_tile_index_at(t, x, z)]][0];
}

static float ground_height(float x, float z)
{
    return g_terrain ? terrain_height_at(g_terrain, x, z) : 0.0f;
}

static void frame_rates(const Bike *bike, float *roll_rate, float *speed)
{
    dBodyID frame = bike->body[BODY_FRAME];
    const dReal *w = dBodyGetAngularVel(frame);
    dVector3 wl;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], wl);
    *roll_rate = (float)wl[2];
    const dReal *v = dBodyGetLinearVel(frame);
    float vf[3] = {(float)v[0], (float)v[1], (float)v[2]};
    *speed = sqrtf(vf[0] * vf[0] + vf[1] * vf[1] + vf[2] * vf[2]);
}

// Roll damping and leveling with the front wheel rolling on the ground, then the counter-steering
// controller when direct steering is below 1 (it rewrites the steering term *s).
static float ground_balance(Bike *bike, float lean, float *s)
{
    float dt = (float)g_tick_length;
    float roll_rate, speed;
    frame_rates(bike, &roll_rate, &speed);

    // Uses the factor as it was before this tick's decay, so the first tick on the ground gets the
    // full landing damping.
    float rd = roll_rate * bike->roll_damping * bike->landing_factor;
    if (bike->landing_factor > 1.0f) {
        if (bike->land_damping_falloff != 0.0f)
            bike->landing_factor =
                fmaxf(1.0f, bike->landing_factor - (bike->land_damping_factor - 1.0f) * dt /
                                                       bike->land_damping_falloff);
        else
            bike->landing_factor = 1.0f;
    }
    float lev;
    if (speed < bike->slow_damping_speed) {
        // Rises from slow_damping_factor at standstill to 1 at slow_damping_speed; a factor of 0.4
        // at half that speed gives 0.7. A threshold of 0 never gets here, so the division holds.
        float g = clampf(speed / bike->slow_damping_speed, 0.0f, 1.0f) *
                      (1.0f - bike->slow_damping_factor) +
                  bike->slow_damping_factor;
        lev = lean * bike->leveling * g;
        rd *= g;
    } else {
        lev = lean * bike->leveling;
    }
    // Rolling further away from upright past the limit angle is damped harder.
    if ((lean >= 0.0f) == (roll_rate >= 0.0f) && fabsf(lean) > bike->roll_limit_angle)
        rd *= 1.0f + (fabsf(lean) - bike->roll_limit_angle) * bike->roll_limit_factor;
    // The torque turns the wheel toward the side the bike leans or rolls to, which brings the
    // wheels back under it.
    float b = lev + rd;

    if (bike->direct_steering < 1.0f) {
        float la = bike_steer_lean_limit(bike, speed);
        // The wanted lean has the opposite sign to the rider's input, and its distance from the
        // current lean becomes a roll rate.
        float err = (la * -bike->steer - lean) * 2.5f;
        float c = (err >= 0.0f) == (lean >= 0.0f) ? STEER_OUT_RATE : STEER_IN_RATE;
        float r = clampf(err, -c, c); // the wanted roll rate
        // Taking e out leaves a dead zone of 0.125 around the wanted rate. Wanting 1 while rolling
        // at 0.7 gives 4 * (-0.3 + 0.125) = -0.7: the bars go right to make the bike fall further
        // left.
        float e = clampf(r - roll_rate, -0.125f, 0.125f);
        float q = clampf(4.0f * (roll_rate - r + e), -1.0f, 1.0f);
        float strength = bike->steering_strength;
        *s = q * strength + (*s - q * strength) * bike->direct_steering;
    }
    return b;
}

void bike_steer(Bike *bike)
{
    // Cleared before the early return, so a crashed bike does not keep an old value.
    bike->front_limit = 0.0f;
    if (bike->crash_timer > 0)
        return;

    float force = bike->max_steering_force;
    float s = bike->steering_strength * bike->steer * bike->direct_steering;
    float lower = -force, upper = force;

    const WheelSpec *wheel = &bike->def.front_wheel;
    float axle_rate = (float)dJointGetHingeAngleRate(bike->joint[JOINT_FRONT_AXLE]);
    // The speed of the tyre's outer edge, so it follows the wheel's spin and not the bike's
    // movement.
    float wheel_speed = (wheel->radius + wheel->tyre_radius) * axle_rate;
    float lean = bike_get_lean_angle(bike->body[BODY_FRAME]);
    float angle = (float)dJointGetHingeAngle(bike->joint[JOINT_STEER]);
    float slip = bike_get_steer_slip_angle(bike);

    const dReal *wp = dBodyGetPosition(bike->body[BODY_FRONT_WHEEL]);
    float wx = (float)wp[0], wy = (float)wp[1], wz = (float)wp[2];
    float lock = bike_steer_lock(bike, wheel_speed, ground_grip(wx, wz));
    float clearance = wy - ground_height(wx, wz) - wheel->radius - wheel->tyre_radius;
    bike_steer_slip_range(bike, wheel_speed, clearance, lock, slip, &lower, &upper);

    float b;
    if (bike->front_contact.depth > 0.0f && axle_rate > QUARTER_PI) {
        b = ground_balance(bike, lean, &s);
    } else {
        // In the air, or barely rolling: centre the fork, and leave the bars alone unless the
        // steering assist passes the rider's input straight through.
        bike->landing_factor = bike->land_damping_factor;
        b = -AIR_CENTRING * angle;
        if (!bike_get_steer_assist(bike))
            s = 0.0f;
    }
    // Blame acts on the balance term alone; the rider's own steering in s is not reduced.
    b = bike_steer_blame(b, bike->blame);

    float t = (b + s) * TORQUE_SCALE;
    // Clamped after scaling, so the slip limits hold for the torque that is really applied.
    t = fminf(fmaxf(t, lower), upper);
    bike_apply_steer_torque(bike, t);

    bike->front_limit = bike_steer_front_limit(wheel_speed, lock, lean, angle, slip);
}

void bike_add_world_amotor(dBodyID body, const float axis[3], float vel, float fmax)
{
    if (!finite_vec(axis) || !isfinite(vel) || !isfinite(fmax))
        return;
    if (axis[0] == 0.0f && axis[1] == 0.0f && axis[2] == 0.0f)
        return;
    // Created in the contact group, so the motor lasts only until that group is emptied and must
    // be added again for each step.
    dJointID j = dJointCreateAMotor(g_ode_world, g_contact_group);
    dJointAttach(j, body, 0);
    dJointSetAMotorNumAxes(j, 1);
    // Axis mode 0 means world coordinates, which is why callers turn a body axis into the world
    // first.
    dJointSetAMotorAxis(j, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(j, dParamVel, vel);
    dJointSetAMotorParam(j, dParamFMax, fmax);
}

void bike_steer_arcade(Bike *bike)
{
    dBodyID frame = bike->body[BODY_FRAME];
    float lean = bike_get_lean_angle(frame);
    // Roll damping from 40 to 80 maps to 0..1 and lowers the top roll rate from 1.5 to 1.
    float f = clampf((bike->roll_damping - 40.0f) * 0.025f, 0.0f, 1.0f);
    float target = -bike->steer * QUARTER_PI;
    // Full rate down to 1/16 rad from the target, then proportional, so the lean settles without
    // overshooting hard. A gap of 1/32 at roll damping 60 gives 0.625.
    float rate = fminf(fabsf(lean - target), 1.0f / 16.0f) * (1.5f - 0.5f * f) * 16.0f;
    if (!(target > lean))
        rate = -rate;
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    float axis[3] = {(float)z[0], (float)z[1], (float)z[2]};
    bike_add_world_amotor(frame, axis, rate, 1000.0f);

    float slip = bike_get_steer_slip_angle(bike);
    // The bars aim along the wheel's actual travel, offset by up to half a radian for full rider
    // input.
    bike_apply_steer_torque(bike, bike_get_steer_torque(bike, slip - 0.5f * bike->steer) *
                                      bike->steering_strength);

    // Feathers of an arrow: a drag far behind the frame turns the bike to follow its velocity.
    dVector3 v;
    // The point's velocity includes the frame's spin, so the drag damps yaw too: turning at 1
    // rad/s moves the point 20 sideways, for a force of 5 on an arm of 20.
    dBodyGetRelPointVel(frame, 0, 0, 20, v);
    float tail[3] = {-0.25f * (float)v[0], -0.25f * (float)v[1], -0.25f * (float)v[2]};
    if (finite_vec(tail))
        dBodyAddForceAtRelPos(frame, tail[0], tail[1], tail[2], 0, 0, 20);
}

void bike_cancel_joint_feedback(Bike *bike)
{
    if (g_tick <= 1 || bike->crash_timer > 0)
        return;
    dBodyID frame = bike->body[BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame);
    double force[3] = {0, 0, 0}, moment[3] = {0, 0, 0};
    for (int i = 0; i < BIKE_JOINTS; i++) {
        dBodyID b1 = dJointGetBody(bike->joint[i], 0);
        dBodyID b2 = dJointGetBody(bike->joint[i], 1);
        // A joint missing a body ends the whole correction, since a partial sum would itself push
        // the bike.
        if (!b1 || !b2)
            return;
        const dJointFeedback *fb = &bike->feedback[i];
        const dReal *c1 = dBodyGetPosition(b1);
        const dReal *c2 = dBodyGetPosition(b2);
        double r1[3] = {c1[0] - p[0], c1[1] - p[1], c1[2] - p[2]};
        double r2[3] = {c2[0] - p[0], c2[1] - p[1], c2[2] - p[2]};
        for (int k = 0; k < 3; k++) {
            int a = (k + 1) % 3, b = (k + 2) % 3;
            // Forces between two bodies of the bike should sum to 0; whatever is left over is a
            // push from nowhere on the bike.
            force[k] += fb->f1[k] + fb->f2[k];
            // Moments are taken about the frame's centre, each joint torque plus arm cross force.
            // For k = 0 the indices are 1 and 2, giving r.y * f.z - r.z * f.y.
            moment[k] += fb->t1[k] + (r1[a] * fb->f1[b] - r1[b] * fb->f1[a]) + fb->t2[k] +
                         (r2[a] * fb->f2[b] - r2[b] * fb->f2[a]);
        }
    }
    // Everything is checked before either call, so force and torque are applied together or not at
    // all.
    for (int k = 0; k < 3; k++)
        if (!isfinite(force[k]) || !isfinite(moment[k]))
            return;
    dBodyAddForce(frame, -force[0], -force[1], -force[2]);
    dBodyAddTorque(frame, -moment[0], -moment[1], -moment[2]);
}
