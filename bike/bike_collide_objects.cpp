// Bike against statues and other bikes: part tests, the statue crash, bike-pair blame.
#include "bike/bike_collide_objects.h"

#include <math.h>
#include <string.h>

#include "bike/bike_collide.h"
#include "bike/bike_crash.h"
#include "bike/coll_sphere.h"
#include "bike/coll_world.h"
#include "bike/shape.h"

// Runs every part of a bike against a foreign shape and collects the touches as bits.
// bike_collide_parts is the common core: bike_collide_object calls it once for a statue, and
// bike_collide_bike calls it once for each shape of A against the whole of B. The callers then
// read the bits to decide on a crash or on blame. Bike pairs also share last_bike_contact_step,
// which selects the contact mode for later pairs in the same tick.
static const float STATUE_CRASH_SPEED2 = 400.0f; // (20 ft/s)^2 of the rider against a statue
static const float RAM_SPEED = 10.0f;            // ft/s: head-on and ramming blame from here
static const float VICTIM_SPEED = 5.0f;          // ft/s: a slower rider is not rammed

int bike_collide_remote_stub(Bike *bike)
{
    (void)bike;
    return 0;
}

// One part of a bike: its shape, the body it rides on and its bit.
struct BikePart {
    CollisionShape *shape;
    dBodyID body;
    int bit;
};

static int part_shape_test(const BikePart *part, CollisionShape *shape, dBodyID body,
                           const float pos[3], const float rot[9], int mode)
{
    float ppos[3], prot[9];
    bike_body_pose(part->body, ppos, prot);
    return coll_shape_shape(part->shape, part->body, ppos, prot, shape, body, pos, rot, mode);
}

int bike_collide_parts(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                       const float rot[9], int mode, int front_test_only)
{
    if (!shape)
        return 0;
    // Only the front wheel and the two fork parts use m. Their bits are set on a touch even when
    // they merely detect, so blame can still follow from a contact that moves nothing.
    int m = front_test_only ? CONTACT_TEST_ONLY : mode;
    int bits = 0;
    if (bike->front_wheel_shape && coll_shape_wheel(shape, body, pos, rot, &bike->front_contact, m))
        bits |= BIKE_PART_FRONT_WHEEL;
    if (bike->rear_wheel_shape &&
        coll_shape_wheel(shape, body, pos, rot, &bike->rear_contact, mode))
        bits |= BIKE_PART_REAR_WHEEL;
    const BikePart parts[5] = {
        {bike->frame_shape, bike->body[BODY_FRAME], BIKE_PART_FRAME},
        {bike->fork_upper_shape, bike->body[BODY_STEER], BIKE_PART_FORK_UPPER},
        {bike->fork_lower_shape, bike->body[BODY_FORK], BIKE_PART_FORK_LOWER},
        {bike->swingarm_shape, bike->body[BODY_SWINGARM], BIKE_PART_SWINGARM},
        {bike->rider_shape, bike->body[BODY_RIDER], BIKE_PART_RIDER},
    };
    for (const BikePart &p : parts) {
        int front = p.bit == BIKE_PART_FORK_UPPER || p.bit == BIKE_PART_FORK_LOWER;
        if (p.shape && part_shape_test(&p, shape, body, pos, rot, front ? m : mode))
            bits |= p.bit;
    }
    return bits;
}

int bike_collide_object(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                        const float rot[9])
{
    int bits = bike_collide_parts(bike, shape, body, pos, rot, CONTACT_JOINT, 0);
    if ((bits & BIKE_PART_RIDER) && bike->crash_timer == 0) {
        const dReal *v = dBodyGetLinearVel(bike->body[BODY_RIDER]);
        float rel[3] = {(float)v[0], (float)v[1], (float)v[2]};
        // Without a body rel stays the rider's own velocity. A rider at 15 ft/s meeting a statue
        // that comes the other way at 10 gives 25, and 625 is above the limit of 400.
        if (body) {
            const dReal *sv = dBodyGetLinearVel(body);
            for (int i = 0; i < 3; i++)
                rel[i] -= (float)sv[i];
        }
        float r2 = rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2];
        if (r2 > STATUE_CRASH_SPEED2 && bike->crash_timer < 1 && bike->blame >= 0.0f)
            bike_start_crash(bike);
    }
    return bits;
}

static float frame_speed(const Bike *bike)
{
    const dReal *v = dBodyGetLinearVel(bike->body[BODY_FRAME]);
    return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The rider rammed from behind or the side is protected for a while unless already to blame.
static void protect_victim(Bike *victim)
{
    // Repeated hits renew the protection rather than add to it: blame of -300 goes back to -640,
    // while a positive value is left alone.
    if (victim->blame <= 0.0f)
        victim->blame = fminf(victim->blame, (float)BIKE_VICTIM_BLAME);
}

// The rammer's front end ran into a victim who rides on at speed.
static void ram(Bike *rammer, float rammer_speed, Bike *victim)
{
    if (rammer_speed >= RAM_SPEED)
        rammer->blame = fmaxf(rammer->blame, (float)BIKE_RAM_BLAME);
    // This stands outside the speed test, so the victim is protected even when the rammer is too
    // slow to be blamed.
    protect_victim(victim);
}

int bike_collide_bike(Bike *a, Bike *b, int one_sided)
{
    // This has to be read before the stamps at the end of the function. If A has touched B in this
    // tick, a following test of A against C uses forces, because A's stamp already equals g_tick.
    int mode = (g_tick == a->last_bike_contact_step || g_tick == b->last_bike_contact_step)
                   ? CONTACT_FORCE
                   : CONTACT_JOINT;
    struct {
        BikePart part;
        // Passed on as front_test_only: A's front wheel and forks always meet B's front end in the
        // full mode, the other parts only when one_sided is 0.
        int flag;
    } parts[7] = {
        {{a->front_wheel_shape, a->body[BODY_FRONT_WHEEL], BIKE_PART_FRONT_WHEEL}, 0},
        {{a->rear_wheel_shape, a->body[BODY_REAR_WHEEL], BIKE_PART_REAR_WHEEL}, one_sided},
        {{a->frame_shape, a->body[BODY_FRAME], BIKE_PART_FRAME}, one_sided},
        {{a->fork_upper_shape, a->body[BODY_STEER], BIKE_PART_FORK_UPPER}, 0},
        {{a->fork_lower_shape, a->body[BODY_FORK], BIKE_PART_FORK_LOWER}, 0},
        {{a->swingarm_shape, a->body[BODY_SWINGARM], BIKE_PART_SWINGARM}, one_sided},
        {{a->rider_shape, a->body[BODY_RIDER], BIKE_PART_RIDER}, one_sided},
    };
    int hit_a = 0, hit_b = 0;
    for (const auto &p : parts) {
        if (!p.part.shape)
            continue;
        float pos[3], rot[9];
        bike_body_pose(p.part.body, pos, rot);
        int bits = bike_collide_parts(b, p.part.shape, p.part.body, pos, rot, mode, p.flag);
        if (bits) {
            // Bits from all pairs are merged before blame is judged, so the result does not depend
            // on the order of the parts.
            hit_b |= bits;
            hit_a |= p.part.bit;
        }
    }
    if (!hit_b)
        return 0;

    float speed_a = frame_speed(a), speed_b = frame_speed(b);
    // The same front bit must be set on both sides. Wheel against wheel gives 2 & 2, but A's wheel
    // against only B's lower fork gives 2 & 16, which is 0, and falls through to the ram tests.
    if (hit_a & hit_b & BIKE_PARTS_FRONT) {
        if (speed_a >= RAM_SPEED)
            a->blame = fmaxf(a->blame, (float)BIKE_HEAD_ON_BLAME);
        if (speed_b >= RAM_SPEED)
            b->blame = fmaxf(b->blame, (float)BIKE_HEAD_ON_BLAME);
    } else if ((hit_a & BIKE_PARTS_FRONT) && b->crash_timer <= 0 && speed_b >= VICTIM_SPEED) {
        // A is tried first, so when both front ends have hit something without sharing a bit, and
        // B is upright and fast enough, A counts as the rammer.
        ram(a, speed_a, b);
    } else if ((hit_b & BIKE_PARTS_FRONT) && a->crash_timer <= 0 && speed_a >= VICTIM_SPEED) {
        ram(b, speed_b, a);
    }

    // Stamped only after a touch; a pair that missed leaves the next pair free to use joints.
    a->last_bike_contact_step = g_tick;
    b->last_bike_contact_step = g_tick;
    memset(a->line_state, 0, sizeof a->line_state);
    memset(b->line_state, 0, sizeof b->line_state);
    return hit_b;
}
