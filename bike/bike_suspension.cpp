// Suspension and rider seat: fork and shock force laws, their joint motors, and the seat contacts.
#include "bike/bike_suspension.h"

#include <math.h>
#include <string.h>

#include "bike/coll_vec.h"
#include "bike/coll_wheel.h"
#include "bike/coll_world.h"

// The fork's air spring: the air above the oil is squeezed adiabatically as the fork compresses.
static const float FORK_AIR = 82.4616928100586f;
static const float FORK_AIR_EXPONENT = 1.399999976158142f;
static const float MOTOR_VELOCITY = 100.0f;
static const double SEAT_HARD = 2500.0;
// How far inside its position a top-out stop is put while the joint sits exactly on it (ft on
// the fork, rad on the swingarm).
static const double TOP_OUT_BIAS = 0x1p-40;

static float clamp01(float x)
{
    if (x < 0.0f)
        return 0.0f;
    if (x > 1.0f)
        return 1.0f;
    return x;
}

static float clampf(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

float bike_fork_force(const Bike *bike, float x, float v)
{
    float travel = bike->def.fork_travel;
    float column = travel + bike->fork_oil_level; // air column at full extension
    float c = clampf(-x, 0.0f, travel);
    // Every model's oil level is above 0, so the squeezed column never reaches 0.
    float air = FORK_AIR * powf(column / (column - c), FORK_AIR_EXPONENT) - FORK_AIR;
    float spring = (bike->fork_preload - x) * bike->fork_spring;
    float damp = v * (v >= 0.0f ? bike->fork_rebound : bike->fork_compression);
    return (air + spring - damp) * clamp01(-32.0f * x / travel);
}

float bike_shock_torque(const Bike *bike, float a, float w)
{
    const BikeDefinition *d = &bike->def;
    float travel = d->swingarm_travel;
    float l0 = d->shock_linkage[0];
    float l1 = d->shock_linkage[1];
    float u = -a / travel;
    float k = (l1 - l0) * u / travel;
    float leverage = l0 + k;
    float stroke = u * (l0 + 0.5f * k);
    float damp = -w * (w >= 0.0f ? bike->shock_rebound : bike->shock_compression);
    return clamp01(-32.0f * a / travel) * leverage *
           ((stroke + bike->shock_preload) * bike->shock_spring + leverage * damp);
}

// A spring-damper force through a joint's motor. A force that is not a number (a joint reading
// gone wrong) drives nothing: the library would stop the program on it.
static void set_motor(dJointID joint, void (*set_param)(dJointID, int, dReal), float force)
{
    if (!isfinite(force))
        force = 0.0f;
    set_param(joint, dParamVel, force >= 0.0f ? MOTOR_VELOCITY : 0.0f);
    set_param(joint, dParamFMax, fabsf(force));
}

// The high stop of the fork slider or the swingarm hinge, whose top-out is at 0, for a joint now
// at `position`.
//
// Creation and reset put both joints exactly on their top-out stops, and a bike at rest that is
// turned onto an axis keeps every number exact. The library then makes each stop's constraint
// row with an error of exactly 0 and, with nothing moving, a residual of exactly 0 too. When the
// first load comes through a later row (the seat contact lifting the rider, which pitches the
// frame so that the fork or the swingarm would extend), its solver has to move that row off its
// bound from a point where both its force and its residual are 0: a degenerate complementarity
// it cannot leave (its step comes out as -0). It reports "LCP internal error, s <= 0", zeroes
// the rest of the bike's constraint forces, and the bike falls through the ground, again every
// step, because the dropped forces keep the pose exact.
//
// So while the joint sits exactly on the stop, the stop goes 2^-40 inside it: the row carries a
// tiny error that makes the problem regular, and the stop still holds. A joint off the stop by
// so much as one rounding keeps the stop at 0, so riding is unchanged.
static double top_out_stop(double position)
{
    return position == 0 ? -TOP_OUT_BIAS : 0.0;
}

void bike_update_fork(Bike *bike)
{
    dJointID fork = bike->joint[JOINT_FORK];
    double position = dJointGetSliderPosition(fork);
    float x = (float)position;
    float v = (float)dJointGetSliderPositionRate(fork);
    set_motor(fork, dJointSetSliderParam, bike_fork_force(bike, x, v));
    dJointSetSliderParam(fork, dParamHiStop, top_out_stop(position));
}

void bike_update_shock(Bike *bike)
{
    dJointID swingarm = bike->joint[JOINT_SWINGARM];
    double angle = dJointGetHingeAngle(swingarm);
    float a = (float)angle;
    float w = (float)dJointGetHingeAngleRate(swingarm);
    set_motor(swingarm, dJointSetHingeParam, bike_shock_torque(bike, a, w));
    dJointSetHingeParam(swingarm, dParamHiStop, top_out_stop(angle));
}

// The contact's direction and depth from the error e along its axis.
static void seat_error(BikeSeatContact *c, float e)
{
    c->sign = e >= 0.0f ? 1.0f : -1.0f;
    c->depth = fabsf(e);
}

void bike_seat_contacts(const Bike *bike, float dy, float dz, BikeSeatContact *fore_aft,
                        BikeSeatContact *vertical)
{
    double mass = bike->def.rider_mass * BIKE_SEAT_MASS_FACTOR;

    // Fore-aft: the target follows the rider's height above the seat (fully with a foot down,
    // by half otherwise) and moves directly with the lean input.
    float target = clampf((0.5f * bike->dab + 0.5f) * dy - bike->lean, -0.75f, 0.75f);
    float e = dz - target;
    seat_error(fore_aft, e);
    double kp = SEAT_HARD, kd = SEAT_HARD;
    if (dz >= -0.75f && dz <= 0.75f) {
        kp = 600.0 * bike->rider_zspring + 100.0 * fabsf(e);
        kd = 0.0;
    }
    fore_aft->kp = (float)(kp * mass);
    fore_aft->kd = (float)(kd * mass);
    fore_aft->made = fore_aft->kp > 0.0f;

    // Vertical: the rider sits 1/8 ft above the seat point, half a foot lower with a foot down.
    e = dy + 0.125f - 0.5f * bike->dab;
    seat_error(vertical, e);
    kp = SEAT_HARD;
    kd = SEAT_HARD;
    if (dy >= -0.75f && dy <= 0.5f) {
        kp = 400.0 * bike->rider_yspring;
        kd = 100.0 * bike->rider_ydamping;
    }
    vertical->kp = (float)(kp * mass);
    vertical->kd = (float)(kd * mass);
    vertical->made = vertical->kp + vertical->kd > 0.0f;
}

// One soft frictionless contact pushing the rider along sign * axis.
static void seat_joint(Bike *bike, const BikeSeatContact *c, const float axis[3],
                       const dReal *rider_pos)
{
    if (!c->made)
        return;
    dContact contact;
    memset(&contact, 0, sizeof contact);
    contact.surface.mode = dContactSoftERP | dContactSoftCFM;
    contact.surface.mu = 0;
    coll_set_softness(&contact, c->kp, c->kd);
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = rider_pos[i];
        contact.geom.normal[i] = c->sign * axis[i];
    }
    contact.geom.depth = c->depth;
    float normal[3] = {(float)contact.geom.normal[0], (float)contact.geom.normal[1],
                       (float)contact.geom.normal[2]};
    float pos[3] = {(float)rider_pos[0], (float)rider_pos[1], (float)rider_pos[2]};
    if (!finite3(normal) || !finite3(pos) || !isfinite(contact.geom.depth) ||
        !isfinite(contact.surface.soft_erp) || !isfinite(contact.surface.soft_cfm))
        return;
    dJointID joint = dJointCreateContact(g_ode_world, g_contact_group, &contact);
    dJointAttach(joint, bike->body[BODY_RIDER], bike->body[BODY_FRAME]);
}

void bike_update_rider_seat(Bike *bike)
{
    const BikeDefinition *d = &bike->def;
    dBodyID frame = bike->body[BODY_FRAME];
    dBodyID rider = bike->body[BODY_RIDER];
    dVector3 seat, y_axis, z_axis;
    dBodyGetRelPointPos(frame, d->rider_pos[0] - d->frame_pos[0], d->rider_pos[1] - d->frame_pos[1],
                        d->rider_pos[2] - d->frame_pos[2], seat);
    dBodyVectorToWorld(frame, 0, 1, 0, y_axis);
    dBodyVectorToWorld(frame, 0, 0, 1, z_axis);
    const dReal *r = dBodyGetPosition(rider);
    float to_seat[3] = {(float)(seat[0] - r[0]), (float)(seat[1] - r[1]), (float)(seat[2] - r[2])};
    float y[3] = {(float)y_axis[0], (float)y_axis[1], (float)y_axis[2]};
    float z[3] = {(float)z_axis[0], (float)z_axis[1], (float)z_axis[2]};

    BikeSeatContact fore_aft, vertical;
    bike_seat_contacts(bike, dot3(to_seat, y), dot3(to_seat, z), &fore_aft, &vertical);
    seat_joint(bike, &fore_aft, z, r);
    seat_joint(bike, &vertical, y, r);

    // The rider joint only damps the rider's motion along axis 1; the seat contacts place it.
    double damping = (30.0 * bike->rider_zdamping + 5.0) * d->rider_mass * BIKE_SEAT_MASS_FACTOR;
    dJointID joint = bike->joint[JOINT_RIDER];
    dJointSetHinge2Param(joint, dParamSuspensionERP, 0);
    if (damping > 0 && isfinite(damping))
        dJointSetHinge2Param(joint, dParamSuspensionCFM, 1.0 / damping);
}

void bike_update_suspension(Bike *bike)
{
    bike_update_rider_seat(bike);
    bike_update_fork(bike);
    bike_update_shock(bike);
}
