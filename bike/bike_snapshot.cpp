// Bike snapshot codec: packing, posing from snapshots, extrapolation, kept velocities, raw poses.
#include "bike/bike_snapshot.h"

#include <math.h>
#include <string.h>

#include "bike/bike_crash.h"
#include "bike/bike_create.h"
#include "bike/bike_pose.h"
#include "bike/coll_world.h"
#include "terrain/terrain.h"

// Turns a bike's physics state into fixed-point bytes and poses a bike from them again. Packing
// reads the bodies and joint angles and clamps each into its field; unpacking places the frame
// first and hangs the other bodies on it in chain order, then applies the riding or crashed state.
// Both pose setters finish by deriving velocities against last_pos and only then overwrite
// last_pos, which extrapolation also starts from. Orientations have no such store, so they are
// copied from the bodies before a new pose goes in. Velocity saving and restoring form a separate
// pair, saving first.
static const double PI = 3.14159265358979323846;
static const double MAX24 = 16777215.0, MAX16 = 65535.0, MAX8 = 255.0;
static const double RIDER_REACH = 16.0; // ft, the rider offset's range each way
static const double MAX_RPM = 32768.0;
static const float BLEND_RATE = 8.0f; // crash blend per second while it rises

enum { STATE_CRASHED = 7, STATE_BLEND = 8, MAX_RIDING_GEAR = 6, TOP_GEAR = 5 };

// --- field coding -----------------------------------------------------------------------------

// The field value of x in lo..hi with `max` steps: clamped first, a value that is not a number
// counting as above the range, so every input gives defined bytes.
static uint32_t encode(double x, double lo, double hi, double max)
{
    // An empty range has nothing to divide by. It occurs for x and z when the world size is 0, and
    // decode then gives lo back whatever the field holds.
    if (!(hi > lo))
        return 0;
    if (!(x <= hi))
        x = hi;
    if (x < lo)
        x = lo;
    // Flooring makes a decoded value land at or just below the original, and the middle of a range
    // has no exact code. A steering angle of 0 gives 127.5, is stored as 127 and decodes to about
    // -0.0031 rad, while both ends of the range survive exactly.
    double f = floor((x - lo) / (hi - lo) * max);
    return f < 0 ? 0 : (f > max ? (uint32_t)max : (uint32_t)f);
}

static double decode(uint32_t v, double lo, double hi, double max)
{
    // Callers pass the same lo, hi and max as the matching encode call; a differing bound would
    // shift or stretch the value without any error showing.
    return lo + (hi - lo) * ((double)v / max);
}

static void put(uint8_t *p, uint32_t v, int bytes)
{
    // The low byte goes first whatever the machine's byte order, so 0x012345 in 3 bytes becomes 45
    // 23 01. Bits beyond the given byte count are dropped, so max must fit the field.
    for (int i = 0; i < bytes; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t get(const uint8_t *p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= (uint32_t)p[i] << (8 * i);
    return v;
}

// The world the positions are measured in: W and H0 of the terrain, W 0 without one.
static void world_extent(double *w, double *h0)
{
    // Both calls use the terrain loaded at that moment, so a snapshot only decodes to the same
    // place when packer and unpacker have the same world size and lowest height.
    const Terrain *t = g_terrain;
    *w = t && isfinite(t->world_size) && t->world_size > 0 ? t->world_size : 0.0;
    *h0 = t && isfinite(t->min_height) ? t->min_height : 0.0;
}

static void put_quat(uint8_t *p, const dReal *q)
{
    for (int i = 0; i < 4; i++)
        put(p + 2 * i, encode((float)q[i], -1, 1, MAX16), 2);
}

// A decoded quaternion, normalised here so the physics library never sees a zero one.
static void get_quat(const uint8_t *p, dQuaternion q)
{
    double l2 = 0;
    for (int i = 0; i < 4; i++) {
        // The stored parts are rounded separately, so their length is no longer exactly 1; the
        // squares are summed here for the division below.
        q[i] = decode(get(p + 2 * i, 2), -1, 1, MAX16);
        l2 += q[i] * q[i];
    }
    if (!(l2 > 1e-20)) {
        // Too short a quaternion to divide by becomes the identity rotation, w first.
        q[0] = 1;
        q[1] = q[2] = q[3] = 0;
        return;
    }
    double l = sqrt(l2);
    for (int i = 0; i < 4; i++)
        q[i] /= l;
}

// --- packing ----------------------------------------------------------------------------------

static uint8_t pack_state(const Bike *bike)
{
    // The crash case comes first because gear, blend and throttle share its bits.
    if (bike->crash_timer > 0) {
        // Widened before multiplying so that a large timer cannot overflow. Timer 1 gives 0, 64
        // gives 945 / 127 = 7, and everything from 128 up gives 15.
        long long t = ((long long)bike->crash_timer * 15 - 15) / 127;
        return (uint8_t)((t > 15 ? 15 : t) << 4 | STATE_CRASHED);
    }
    // Gear stops at 6 because 7 in the low three bits is the crashed mark.
    int gear = bike->gear < 0 ? 0 : (bike->gear > MAX_RIDING_GEAR ? MAX_RIDING_GEAR : bike->gear);
    // Throttle is floored to fifteenths: 0.5 gives 7, which comes back as about 0.467.
    uint32_t throttle = encode(bike->throttle, 0, 1, 15);
    return (uint8_t)(throttle << 4 | (bike->crash_blend > 0.0f ? STATE_BLEND : 0) | gear);
}

int bike_get_snapshot_size(int version)
{
    return version == 4 ? BIKE_SNAPSHOT_V4_SIZE : (version == 5 ? BIKE_SNAPSHOT_SIZE : 0);
}

void bike_pack_snapshot(const Bike *bike, uint8_t out[BIKE_SNAPSHOT_SIZE])
{
    const BikeDefinition *def = &bike->def;
    double w, h0;
    world_extent(&w, &h0);
    const dReal *fp = dBodyGetPosition(bike->body[BODY_FRAME]);
    const dReal *rp = dBodyGetPosition(bike->body[BODY_RIDER]);
    // Narrowed to float once and used both for the frame fields and as the base of the rider
    // offset, so the two agree.
    float frame[3] = {(float)fp[0], (float)fp[1], (float)fp[2]};
    put(out + 0, encode(frame[0], 0, w, MAX24), 3);
    put(out + 3, encode(frame[1], h0, h0 + w, MAX24), 3);
    put(out + 6, encode(frame[2], 0, w, MAX24), 3);
    put_quat(out + 9, dBodyGetQuaternion(bike->body[BODY_FRAME]));

    float steer = (float)dJointGetHingeAngle(bike->joint[JOINT_STEER]);
    float swing = (float)dJointGetHingeAngle(bike->joint[JOINT_SWINGARM]);
    float fork = (float)dJointGetSliderPosition(bike->joint[JOINT_FORK]);
    // The joint angles are stored instead of the poses of steering body, swingarm, fork and
    // wheels; unpacking rebuilds those from the angles and the definition. One byte over a quarter
    // turn is a step of about 0.35 degrees.
    out[17] = (uint8_t)encode(steer, -PI / 4, PI / 4, MAX8);
    out[18] = (uint8_t)encode(swing, -def->swingarm_travel, 0, MAX8);
    out[19] = (uint8_t)encode(fork, -def->fork_travel, 0, MAX8);
    // The offset is added to the decoded frame position later, so the rider's place relative to
    // the frame has a step of 32 / 65535 ft, however coarse the world's step is.
    for (int i = 0; i < 3; i++)
        put(out + 20 + 2 * i, encode((float)rp[i] - frame[i], -RIDER_REACH, RIDER_REACH, MAX16), 2);
    put_quat(out + 26, dBodyGetQuaternion(bike->body[BODY_RIDER]));

    float front = (float)dJointGetHingeAngle(bike->joint[JOINT_FRONT_AXLE]);
    float rear = (float)dJointGetHingeAngle(bike->joint[JOINT_REAR_AXLE]);
    out[34] = (uint8_t)encode(front, -PI, PI, MAX8);
    out[35] = (uint8_t)encode(rear, -PI, PI, MAX8);
    out[36] = pack_state(bike);
    // engine_speed is in radians per second. 314.16 becomes 3000 rpm, is stored as 5999 and
    // decodes to about 2999.5 rpm.
    float rpm = bike->engine_speed * 60.0f / (float)(2 * PI);
    put(out + 37, encode(rpm, 0, MAX_RPM, MAX16), 2);
}

// --- posing -----------------------------------------------------------------------------------

static void diff3(dReal out[3], const float a[3], const float b[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = (dReal)a[i] - b[i];
}

// A body placed at the point p (body coordinates) of `parent`, turned by `angle` about `axis`
// (parent coordinates, never zero) relative to the parent; without an axis it takes the parent's
// rotation.
static void place_on(dBodyID body, dBodyID parent, const dReal p[3], const dReal *axis,
                     double angle)
{
    // The parent must already have its new pose, since both the point and the rotation are read
    // from it.
    dVector3 w;
    dBodyGetRelPointPos(parent, p[0], p[1], p[2], w);
    dBodySetPosition(body, w[0], w[1], w[2]);
    if (!axis) {
        dBodySetRotation(body, dBodyGetRotation(parent));
        return;
    }
    dMatrix3 turn, rot;
    // The library normalises the axis itself, so callers may pass a plain difference of two
    // points.
    dRFromAxisAndAngle(turn, axis[0], axis[1], axis[2], angle);
    // Parent times turn applies the turn first, in the parent's coordinates. Swapping the factors
    // would turn about a world axis as soon as the bike is not level.
    dMultiply0_333(rot, dBodyGetRotation(parent), turn);
    dBodySetRotation(body, rot);
}

// Velocities from the move since the last applied pose (positions in last_pos, orientations in
// old_q) over `ticks` steps; a body whose result is not finite keeps its velocities.
static void derive_velocities(Bike *bike, const dQuaternion old_q[BIKE_BODIES], int ticks)
{
    // Callers make sure ticks is above 0, as the span is divided by below.
    double span = ticks * g_tick_length;
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodyID b = bike->body[i];
        const dReal *p = dBodyGetPosition(b);
        dReal v[3], w[3];
        // The turn comes back as the shorter way round, at most half a revolution, so a wheel that
        // went 270 degrees forward in the span reads as 90 degrees backward.
        rotation_between(old_q[i], dBodyGetQuaternion(b), w);
        int ok = 1;
        for (int k = 0; k < 3; k++) {
            v[k] = (p[k] - bike->last_pos[i][k]) / span;
            w[k] /= span;
            ok &= isfinite(v[k]) && isfinite(w[k]);
        }
        // Linear and angular parts are accepted or refused together, so a body never gets one new
        // and one old velocity.
        if (!ok)
            continue;
        dBodySetLinearVel(b, v[0], v[1], v[2]);
        dBodySetAngularVel(b, w[0], w[1], w[2]);
    }
}

static void keep_positions(Bike *bike)
{
    // Runs after derive_velocities, which still needs the previous positions; run before it, every
    // derived linear velocity would come out as nearly 0.
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bike->body[i]);
        for (int k = 0; k < 3; k++)
            bike->last_pos[i][k] = (float)p[k];
    }
}

static void keep_orientations(const Bike *bike, dQuaternion q[BIKE_BODIES])
{
    for (int i = 0; i < BIKE_BODIES; i++)
        memcpy(q[i], dBodyGetQuaternion(bike->body[i]), sizeof(dQuaternion));
}

// The first crashed snapshot frees the feet where the posed rider has them; every crashed one
// holds the rider off its joint with the timer it carries.
static void apply_crashed(Bike *bike, int timer_code)
{
    // A timer of 0 marks the change from riding to crashed. The timer set at the end is at least
    // 1, so later crashed snapshots skip this and the loose feet keep their own motion. The rider
    // must be posed already.
    if (bike->crash_timer == 0) {
        bike_get_foot_points(bike, nullptr, bike->free_foot[0].pos, nullptr, bike->free_foot[1].pos,
                             nullptr);
        for (int k = 0; k < 2; k++) {
            dVector3 v;
            const float *p = bike->free_foot[k].pos;
            // These are the rider's velocities from before this snapshot, because
            // bike_unpack_snapshot derives the new ones only at its end.
            dBodyGetPointVel(bike->body[BODY_RIDER], p[0], p[1], p[2], v);
            for (int i = 0; i < 3; i++)
                bike->free_foot[k].vel[i] = (float)v[i];
        }
    }
    // Attached to no body, the joint stays in existence but has no effect.
    dJointAttach(bike->joint[JOINT_RIDER], 0, 0);
    bike->throttle = 0;
    // The inverse of pack_state, rounded down: code 7 gives 889 / 15 + 1 = 60, code 0 gives 1 and
    // code 15 gives 128.
    bike->crash_timer = timer_code * 127 / 15 + 1;
}

static void apply_riding(Bike *bike, int state)
{
    if (bike->crash_timer != 0) {
        // Attaching takes the joint's reference from where the bodies are: seat the rider first so
        // the joint holds it on the seat, then put the snapshot's rider pose back.
        dBodyID rider = bike->body[BODY_RIDER];
        dVector3 pos;
        dQuaternion q;
        // Copied by value, because the library returns pointers into the body, whose contents
        // change when the rider is moved.
        memcpy(pos, dBodyGetPosition(rider), sizeof pos);
        memcpy(q, dBodyGetQuaternion(rider), sizeof q);
        bike_reseat_rider(bike);
        dBodySetPosition(rider, pos[0], pos[1], pos[2]);
        dBodySetQuaternion(rider, q);
    }
    // Cleared only after the test above, which needs the old value to notice the first riding
    // snapshot.
    bike->crash_timer = 0;
    int gear = state & 7;
    if (gear > TOP_GEAR)
        gear = TOP_GEAR;
    // Walks down to a gear the definition gives a positive ratio. With no ratio for 5 and one for
    // 4, a stored 6 becomes 5 and then 4; gear 0 is accepted without a ratio.
    while (gear > 0 && !(bike->def.gear_ratio[gear] > 0.0f))
        gear--;
    bike->gear = gear;
    bike->throttle = (float)(state >> 4) / 15.0f;
}

int bike_unpack_snapshot(Bike *bike, const uint8_t *s, int version, int ticks)
{
    if (version != 4 && version != 5)
        return 0;
    const BikeDefinition *def = &bike->def;
    dQuaternion old_q[BIKE_BODIES];
    // Has to happen before any body moves. The condition matches the one guarding
    // derive_velocities below, so old_q is never read unfilled.
    if (g_tick > 0)
        keep_orientations(bike, old_q);
    double w, h0;
    world_extent(&w, &h0);

    dBodyID frame = bike->body[BODY_FRAME], steer = bike->body[BODY_STEER];
    dBodyID fork = bike->body[BODY_FORK], swingarm = bike->body[BODY_SWINGARM];
    double fx = decode(get(s + 0, 3), 0, w, MAX24);
    double fy = decode(get(s + 3, 3), h0, h0 + w, MAX24);
    double fz = decode(get(s + 6, 3), 0, w, MAX24);
    dQuaternion q;
    get_quat(s + 9, q);
    // The frame is the root of the chain: steering body and swingarm hang on it, the fork on the
    // steering body, and the wheels on fork and swingarm. Each placement reads its parent's new
    // pose, so this order must stay.
    dBodySetPosition(frame, fx, fy, fz);
    dBodySetQuaternion(frame, q);

    dReal p[3], axis[3];
    diff3(p, def->steer_pos, def->frame_pos);
    // The steering axis runs along the fork, from the lower fork up to the steering head.
    diff3(axis, def->steer_pos, def->fork_lower_pos);
    place_on(steer, frame, p, axis, decode(s[17], -PI / 4, PI / 4, MAX8));

    double t = def->swingarm_travel;
    double a = decode(s[18], -t, 0, MAX8);
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 0, 0, a);
    dReal arm[3], turned[3];
    diff3(arm, def->swingarm_pos, def->pivot_pos);
    // The swingarm turns about its pivot, not its own centre, so its centre moves on an arc. An
    // arm of (0, 0, 2) at angle -0.1 turns to about (0, 0.20, 1.99); adding the pivot and
    // subtracting the frame position gives frame coordinates.
    dMultiply0_331(turned, turn, arm);
    const dReal x_axis[3] = {1, 0, 0}, back_axis[3] = {-1, 0, 0};
    for (int i = 0; i < 3; i++)
        p[i] = (dReal)def->pivot_pos[i] + turned[i] - def->frame_pos[i];
    place_on(swingarm, frame, p, x_axis, a);

    double travel = def->fork_travel;
    double slide = decode(s[19], -travel, 0, MAX8);
    dReal leg[3];
    diff3(leg, def->fork_lower_pos, def->steer_pos);
    double len = sqrt(leg[0] * leg[0] + leg[1] * leg[1] + leg[2] * leg[2]);
    for (int i = 0; i < 3; i++)
        p[i] = leg[i] + (len > 0 ? slide * leg[i] / len : 0.0);
    place_on(fork, steer, p, nullptr, 0);

    dBodyID rider = bike->body[BODY_RIDER];
    // Both versions end in the same five bytes (two axle angles, state, two for engine speed);
    // tail points at them, so the code below serves both.
    const uint8_t *tail;
    if (version == 4) {
        const float *axis4 = def->rider_slide_axis, *range = def->rider_slide_range;
        double r = decode(s[20], range[0], range[1], MAX8);
        double l = sqrt((double)axis4[0] * axis4[0] + (double)axis4[1] * axis4[1] +
                        (double)axis4[2] * axis4[2]);
        // The slide axis need not be a unit vector, so it is divided by its length; a zero axis
        // leaves the rider at its seat position.
        for (int i = 0; i < 3; i++)
            p[i] = (dReal)def->rider_pos[i] - def->frame_pos[i] + (l > 0 ? r * axis4[i] / l : 0.0);
        place_on(rider, frame, p, nullptr, 0);
        tail = s + 21;
    } else {
        double d[3];
        for (int i = 0; i < 3; i++)
            d[i] = decode(get(s + 20 + 2 * i, 2), -RIDER_REACH, RIDER_REACH, MAX16);
        dBodySetPosition(rider, fx + d[0], fy + d[1], fz + d[2]);
        get_quat(s + 26, q);
        dBodySetQuaternion(rider, q);
        tail = s + 34;
    }

    diff3(p, def->front_wheel.pos, def->fork_lower_pos);
    // About -x, a positive angle carries the top of the wheel toward -z, the forward side of the
    // bike.
    place_on(bike->body[BODY_FRONT_WHEEL], fork, p, back_axis, decode(tail[0], -PI, PI, MAX8));
    diff3(p, def->rear_wheel.pos, def->swingarm_pos);
    place_on(bike->body[BODY_REAR_WHEEL], swingarm, p, back_axis, decode(tail[1], -PI, PI, MAX8));

    int state = tail[2];
    int blend_rises = 1;
    if ((state & 7) == STATE_CRASHED) {
        apply_crashed(bike, state >> 4);
    } else {
        apply_riding(bike, state);
        // A crashed snapshot raises the blend without a flag of its own. A riding one raises it
        // only with the bit set, and otherwise leaves the blend as it is.
        blend_rises = (state & STATE_BLEND) != 0;
    }
    bike_update_feet(bike);
    if (blend_rises)
        bike->crash_blend = fminf(bike->crash_blend + BLEND_RATE * (float)g_tick_length, 1.0f);
    bike->engine_speed = (float)(decode(get(tail + 3, 2), 0, MAX_RPM, MAX16) * 2 * PI / 60);

    // The frame, wheels and rider all have their final pose by now, and last_pos still holds the
    // previous one.
    if (ticks > 0 && g_tick > 0)
        derive_velocities(bike, old_q, ticks);
    keep_positions(bike);
    return 1;
}

// --- between snapshots ------------------------------------------------------------------------

void bike_extrapolate(Bike *bike, int ticks)
{
    const dReal *v = dBodyGetLinearVel(bike->body[BODY_FRAME]);
    float span = (float)(ticks * g_tick_length);
    float d[3] = {(float)v[0] * span, (float)v[1] * span, (float)v[2] * span};
    // With no usable velocity the bike is shown at its last applied pose, though the lift below
    // can still raise it.
    if (!isfinite(d[0]) || !isfinite(d[1]) || !isfinite(d[2]))
        d[0] = d[1] = d[2] = 0.0f;
    const Terrain *t = g_terrain;
    if (t && t->heights) {
        dVector3 down;
        dBodyVectorToWorld(bike->body[BODY_FRAME], 0, -bike->rear_contact.wheel_radius, 0, down);
        const float *rear = bike->last_pos[BODY_REAR_WHEEL];
        // Starts from last_pos, not from where the bodies are now, so repeated calls with ticks 1,
        // 2, 3 do not add up on each other.
        float qx = rear[0] + d[0] + (float)down[0];
        float qy = rear[1] + d[1] + (float)down[1];
        float qz = rear[2] + d[2] + (float)down[2];
        float h = terrain_height_at(t, qx, qz);
        // With ground at 10.2 and the point at 10.0, all seven bodies go up by 0.2. The lift is
        // shared, so the bike keeps its shape.
        if (h > qy)
            d[1] += h - qy;
    }
    for (int i = 0; i < BIKE_BODIES; i++) {
        const float *p = bike->last_pos[i];
        dBodySetPosition(bike->body[i], p[0] + d[0], p[1] + d[1], p[2] + d[2]);
    }
}

void bike_save_velocities(Bike *bike)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *v = dBodyGetLinearVel(bike->body[i]);
        const dReal *w = dBodyGetAngularVel(bike->body[i]);
        for (int k = 0; k < 3; k++) {
            bike->saved_lin_vel[i][k] = (float)v[k];
            bike->saved_ang_vel[i][k] = (float)w[k];
        }
    }
}

void bike_restore_velocities(Bike *bike)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        const float *v = bike->saved_lin_vel[i], *w = bike->saved_ang_vel[i];
        // Each vector is checked as a whole; one bad component leaves the body with what the world
        // step gave it. The values are those of the latest bike_save_velocities call.
        if (isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]))
            dBodySetLinearVel(bike->body[i], v[0], v[1], v[2]);
        if (isfinite(w[0]) && isfinite(w[1]) && isfinite(w[2]))
            dBodySetAngularVel(bike->body[i], w[0], w[1], w[2]);
    }
}

// --- raw poses --------------------------------------------------------------------------------

void bike_get_raw_pose(const Bike *bike, float out[BIKE_RAW_POSE_FLOATS])
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bike->body[i]);
        const dReal *q = dBodyGetQuaternion(bike->body[i]);
        // Seven floats per body, so body 2 takes 14 to 20, and the seven bodies end just before
        // index 49.
        for (int k = 0; k < 3; k++)
            out[7 * i + k] = (float)p[k];
        for (int k = 0; k < 4; k++)
            out[7 * i + 3 + k] = (float)q[k];
    }
    out[49] = bike->throttle;
    out[50] = bike->engine_speed * 60.0f / (float)(2 * PI);
}

int bike_set_raw_pose(Bike *bike, const float in[BIKE_RAW_POSE_FLOATS])
{
    // All checks come before the first change, so a refused pose leaves nothing half set.
    for (int i = 0; i < BIKE_RAW_POSE_FLOATS; i++)
        if (!isfinite(in[i]))
            return 0;
    for (int i = 0; i < BIKE_BODIES; i++) {
        const float *q = in + 7 * i + 3;
        // A quaternion of nearly no length gives no rotation when normalised, so it refuses the
        // whole pose.
        if (!(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] > 1e-12f))
            return 0;
    }
    dQuaternion old_q[BIKE_BODIES];
    keep_orientations(bike, old_q);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const float *p = in + 7 * i;
        dQuaternion q = {p[3], p[4], p[5], p[6]};
        dBodySetPosition(bike->body[i], p[0], p[1], p[2]);
        dBodySetQuaternion(bike->body[i], q);
    }
    if (g_tick >= 1)
        derive_velocities(bike, old_q, 1);
    keep_positions(bike);
    float throttle = in[49] < 0.0f ? 0.0f : (in[49] > 1.0f ? 1.0f : in[49]);
    // The crash timer is not part of a raw pose, so the bike's own timer decides.
    bike->throttle = bike->crash_timer >= 1 ? 0.0f : throttle;
    bike->engine_speed = in[50] * (float)(2 * PI) / 60.0f;
    return 1;
}

// --- rotations --------------------------------------------------------------------------------

void quat_to_matrix(const dReal q[4], dReal m[9])
{
    // Needs a unit quaternion; another length would scale as well as rotate. A quarter turn about
    // z, (0.7071, 0, 0, 0.7071), gives m[1] = -1 and m[3] = 1, which takes x to y.
    dReal w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
}

static dReal dot(const dReal a[3], const dReal b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static void cross(dReal out[3], const dReal a[3], const dReal b[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void rotation_between(const dReal q1[4], const dReal q2[4], dReal out[3])
{
    out[0] = out[1] = out[2] = 0;
    dReal m1[9], m2[9];
    quat_to_matrix(q1, m1);
    quat_to_matrix(q2, m2);
    // Column k of each matrix is the image of axis k; a turn moves every column in a plane across
    // the turn's axis, so the differences all lie across it and their cross products lie along it.
    dReal col1[3][3], diff[3][3];
    for (int k = 0; k < 3; k++)
        for (int r = 0; r < 3; r++) {
            col1[k][r] = m1[3 * r + k];
            diff[k][r] = m2[3 * r + k] - col1[k][r];
        }
    dReal axis[3] = {0, 0, 0}, best = 0;
    // All three pairs are tried because a turn about a coordinate axis leaves that column still
    // and two of the products vanish. For a quarter turn about z the differences are (-1, 1, 0),
    // (-1, -1, 0) and 0, and only the first pair gives an axis, (0, 0, 2).
    for (int k = 0; k < 3; k++) {
        dReal c[3];
        cross(c, diff[k], diff[(k + 1) % 3]);
        dReal l2 = dot(c, c);
        if (l2 > best) {
            best = l2;
            memcpy(axis, c, sizeof axis);
        }
    }
    // Equal orientations move no column, so the zero vector set at the start stands.
    if (!(best > 0))
        return;
    dReal l = sqrt(best);
    for (int r = 0; r < 3; r++)
        axis[r] /= l;
    // Measure the turn on the column that moved most: it lies farthest from the axis.
    int k = 0;
    for (int j = 1; j < 3; j++)
        if (dot(diff[j], diff[j]) > dot(diff[k], diff[k]))
            k = j;
    dReal before[3], after[3];
    // The part along the axis does not change in the turn; it is removed so that the angle is
    // measured on the circling part alone.
    dReal s1 = dot(col1[k], axis);
    dReal col2[3] = {col1[k][0] + diff[k][0], col1[k][1] + diff[k][1], col1[k][2] + diff[k][2]};
    dReal s2 = dot(col2, axis);
    for (int r = 0; r < 3; r++) {
        before[r] = col1[k][r] - s1 * axis[r];
        after[r] = col2[r] - s2 * axis[r];
    }
    dReal n = sqrt(dot(before, before) * dot(after, after));
    if (!(n > 0))
        return;
    dReal c = dot(before, after) / n;
    // Rounding can push the cosine slightly past 1, where acos gives no number.
    dReal angle = acos(c < -1 ? -1 : (c > 1 ? 1 : c));
    dReal turn[3];
    cross(turn, before, after);
    // The cross product fixes the axis line but not its sense, so the sense is read off the
    // column's own movement. A quarter turn backward about z finds axis +z as well and becomes
    // -pi/2 here.
    if (dot(turn, axis) < 0)
        angle = -angle;
    for (int r = 0; r < 3; r++)
        out[r] = axis[r] * angle;
}
