// Engine torque curves, the slipping clutch, automatic shifting and the axle-motor brakes.
#include "bike/bike_engine.h"

#include <math.h>

#include "bike/coll_world.h"

static const float PI_F = 3.14159265358979323846f;
static const float RAD_S_TO_RPM = 9.549296585513721f;
static const float CURVE_STEP = 0.002f;         // curve points per rpm (one per 500 rpm)
static const float CLUTCH_RAMP_RPM = 2000.0f;   // automatic clutch fades in over this
static const float SLIP_DAMPING_LIMIT = 500.0f; // ft*lbf
static const float COUPLING_LIMIT = 1e6f;       // ft*lbf
static const float WIND_LIMIT = 0.7853982f;     // wind-up per unit of engagement (rad)
static const float SLIDE_SPEED2 = 4.0f;         // (2 ft/s)^2: the tyre slips or slides
static const float NOSE_DROP_RATE = -1.0f / 32.0f;
static const float LOADED_SWINGARM = -0.01f; // rad below top-out
enum { SHIFT_CHECK_TICKS = 32 };

static float clampf(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

static int touching(const WheelContact *c)
{
    return c->depth > 0.0f;
}

static int sliding(const WheelContact *c)
{
    const float *v = c->point_velocity;
    return touching(c) && v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > SLIDE_SPEED2;
}

// Overall ratio from crankshaft to rear axle in the present gear.
static float drive_ratio(const Bike *bike)
{
    return bike->def.gear_ratio[bike->gear] * bike->def.primary_ratio * bike->final_drive;
}

float bike_get_rpm(const Bike *bike)
{
    return bike->engine_speed * RAD_S_TO_RPM;
}

float bike_get_engine_torque(const Bike *bike)
{
    float x = clampf(bike_get_rpm(bike) * CURVE_STEP, 0.0f, (float)(BIKEDEF_TORQUE_POINTS - 1));
    if (!(x == x))
        x = 0.0f; // an engine speed that is not a number reads as stopped
    int i = (int)floorf(x);
    float f = x - (float)i;
    int n = i + 1 < BIKEDEF_TORQUE_POINTS ? i + 1 : BIKEDEF_TORQUE_POINTS - 1;
    const float *c = bike->def.coast_torque;
    const float *w = bike->def.full_torque;
    float coast = c[i] + (c[n] - c[i]) * f;
    float full = w[i] + (w[n] - w[i]) * f;
    float t = coast + (full - coast) * bike->throttle;

    if ((bike_get_stop_wheelies(bike) & 1) && !touching(&bike->front_contact) &&
        touching(&bike->rear_contact)) {
        dBodyID frame = bike->body[BODY_FRAME];
        dVector3 w_local;
        const dReal *w_world = dBodyGetAngularVel(frame);
        dBodyVectorFromWorld(frame, w_world[0], w_world[1], w_world[2], w_local);
        if ((float)w_local[0] > NOSE_DROP_RATE && t > 0.0f)
            t = 0.0f;
    }
    return t;
}

float bike_clutch_engagement(const Bike *bike, float rpm)
{
    float lever = bike->clutch;
    if (rpm > bike->auto_clutch_rpms + CLUTCH_RAMP_RPM)
        return lever;
    float ramp = clampf((rpm - bike->auto_clutch_rpms) / CLUTCH_RAMP_RPM, 0.0f, 1.0f);
    return lever < ramp ? lever : ramp;
}

void bike_shift_by_speed(Bike *bike, float axle_rate)
{
    float wheel_rpm = axle_rate * drive_ratio(bike) * RAD_S_TO_RPM;
    if (bike->def.shift_down_rpm > wheel_rpm)
        bike_set_gear(bike, bike->gear - 1);
    else if (wheel_rpm > bike->def.shift_up_rpm)
        bike_set_gear(bike, bike->gear + 1); // stays in the top gear the model has
}

// Brings an angle into [-pi, pi] by whole turns.
static float wrap_angle(float a)
{
    if (!isfinite(a))
        return 0.0f;
    if (fabsf(a) > 64.0f * PI_F)
        return remainderf(a, 2.0f * PI_F);
    while (a > PI_F)
        a -= 2.0f * PI_F;
    while (a < -PI_F)
        a += 2.0f * PI_F;
    return a;
}

float bike_drive_step(Bike *bike, float axle_angle, float axle_rate)
{
    float dt = (float)g_tick_length;
    float te = bike_get_engine_torque(bike);

    float wind = bike->drive_angle - axle_angle;
    if (wind > PI_F)
        wind -= 2.0f * PI_F;
    else if (wind < -PI_F)
        wind += 2.0f * PI_F;

    float h = bike_clutch_engagement(bike, bike_get_rpm(bike));
    float g = drive_ratio(bike);
    float slip = bike->engine_speed - axle_rate * g;
    float k = bike->def.clutch_coupling[0];
    float d = bike->def.clutch_coupling[1];
    float c = clampf(d * slip, -SLIP_DAMPING_LIMIT, SLIP_DAMPING_LIMIT) + k * wind;
    // Engine braking ignores the automatic clutch: only the lever lets the engine run free.
    float e = c >= 0.0f ? h : bike->clutch;
    c = clampf(c, -COUPLING_LIMIT, COUPLING_LIMIT);

    // The clutch slips once the wind-up passes what this engagement can hold.
    float m = e * WIND_LIMIT;
    if (wind > m)
        bike->drive_angle = axle_angle + m;
    else if (wind < -m)
        bike->drive_angle = axle_angle - m;

    float tc = e * e * c;
    bike->engine_speed += dt * (te - tc / g) / bike->engine_inertia;
    bike->drive_angle = wrap_angle(bike->drive_angle + dt * bike->engine_speed / g);
    return tc;
}

void bike_brake_torques(const Bike *bike, float torque[2])
{
    const WheelContact *front = &bike->front_contact;
    const WheelContact *rear = &bike->rear_contact;
    float t = bike->brake_torque * bike->front_brake;
    if (bike_get_front_antilock(bike) && sliding(front))
        t = 0.0f;
    // Releasing the front brake while only the front wheel is down keeps a stoppie from flipping.
    if ((bike_get_stop_wheelies(bike) & 2) && touching(front) && !touching(rear))
        t = 0.0f;
    torque[0] = t;
    t = bike->rear_brake_torque * bike->rear_brake;
    if (bike_get_rear_antilock(bike) && sliding(rear))
        t = 0.0f;
    torque[1] = t;
}

static void auto_shift(Bike *bike)
{
    if ((g_tick & (SHIFT_CHECK_TICKS - 1)) != 0)
        return;
    // Only with the rear suspension loaded, and never while the tyre spins or slides.
    if (!((float)dJointGetHingeAngle(bike->joint[JOINT_SWINGARM]) < LOADED_SWINGARM))
        return;
    if (sliding(&bike->rear_contact))
        return;
    bike_shift_by_speed(bike, (float)dJointGetHingeAngleRate(bike->joint[JOINT_REAR_AXLE]));
}

static void set_brake(dJointID axle, float torque)
{
    dJointSetHingeParam(axle, dParamVel, 0.0);
    dJointSetHingeParam(axle, dParamFMax, isfinite(torque) ? torque : 0.0f);
}

void bike_update_drivetrain(Bike *bike)
{
    if (bike_get_auto_shift(bike))
        auto_shift(bike);

    dJointID axle = bike->joint[JOINT_REAR_AXLE];
    float tc = bike_drive_step(bike, (float)dJointGetHingeAngle(axle),
                               (float)dJointGetHingeAngleRate(axle));
    if (isfinite(tc)) {
        dBodyAddRelTorque(bike->body[BODY_REAR_WHEEL], -tc, 0, 0);
        dBodyAddRelTorque(bike->body[BODY_FRAME], tc, 0, 0);
    }

    float brake[2];
    bike_brake_torques(bike, brake);
    set_brake(bike->joint[JOINT_FRONT_AXLE], brake[0]);
    set_brake(axle, brake[1]);
}
