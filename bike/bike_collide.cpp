// Bike against terrain: wheel contacts, part shapes, the down state and the head-first crash.
#include "bike/bike_collide.h"

#include <math.h>

#include "bike/bike_crash.h"
#include "bike/bike_steer.h"
#include "bike/coll_sphere.h"
#include "bike/coll_wheel.h"
#include "terrain/terrain.h"

// Tests the wheels and part shapes of one bike against g_terrain and turns the hits into state.
// Wheel and frame hits only count as touching, while fork, swingarm and rider hits also set the
// down state. The rider's hit can go on to bike_start_crash. bike_body_pose supplies the poses for
// these shape tests and for those against objects and other bikes.
static const float INV_PI = 0.3183098861837907f;
static const float ARCADE_GRIP_LOSS = 0.375f; // grip lost in arcade mode from a lean of pi/4
static const float HEAD_FIRST_SPEED2 = 25.0f; // (ft/s)^2 above which landing on the head crashes

void bike_body_pose(dBodyID body, float pos[3], float rot[9])
{
    const dReal *p = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        pos[i] = (float)p[i];
        // ODE stores a rotation as three rows of four, so the source steps by 4 and the padding
        // entry is dropped.
        rot[3 * i] = (float)r[4 * i];
        rot[3 * i + 1] = (float)r[4 * i + 1];
        rot[3 * i + 2] = (float)r[4 * i + 2];
    }
}

// A part shape on its body against the ground; 0 without the shape.
static int shape_on_ground(CollisionShape *shape, dBodyID body, const Terrain *terrain)
{
    if (!shape)
        return 0;
    float pos[3], rot[9];
    bike_body_pose(body, pos, rot);
    return coll_shape_terrain(shape, body, pos, rot, terrain);
}

int bike_collide_terrain(Bike *bike)
{
    const Terrain *t = g_terrain;
    if (!t || !t->heights) {
        // The depths are cleared because other code, such as the riding aids, reads them as wheel
        // contact; old values would keep a wheel on the ground.
        bike->front_contact.depth = 0.0f;
        bike->rear_contact.depth = 0.0f;
        return 0;
    }
    float scale = 1.0f;
    if (bike->mode_flags & BIKE_MODE_ARCADE) {
        float lean = bike_get_lean_angle(bike->body[BODY_FRAME]);
        float k = 4.0f * fabsf(lean) * INV_PI;
        // A lean of pi/8 gives k = 0.5 and a scale of 0.8125; from pi/4 on it stays at 0.625.
        scale = 1.0f - ARCADE_GRIP_LOSS * (k < 0.0f ? 0.0f : (k > 1.0f ? 1.0f : k));
    }
    int r = coll_wheel_contact(t, &bike->front_contact, scale);
    r |= coll_wheel_contact(t, &bike->rear_contact, scale);
    r |= shape_on_ground(bike->frame_shape, bike->body[BODY_FRAME], t);

    int d = shape_on_ground(bike->fork_upper_shape, bike->body[BODY_STEER], t);
    d |= shape_on_ground(bike->fork_lower_shape, bike->body[BODY_FORK], t);
    d |= shape_on_ground(bike->swingarm_shape, bike->body[BODY_SWINGARM], t);

    dBodyID rider = bike->body[BODY_RIDER];
    if (shape_on_ground(bike->rider_shape, rider, t)) {
        d |= 1;
        const dReal *rot = dBodyGetRotation(rider);
        const dReal *v = dBodyGetLinearVel(rider);
        float vx = (float)v[0], vy = (float)v[1], vz = (float)v[2];
        // rot[5] is the vertical part of the rider's up axis, negative when upside down.
        if (rot[5] < 0 && vx * vx + vy * vy + vz * vz > HEAD_FIRST_SPEED2 &&
            bike->crash_timer < 1 && bike->blame >= 0.0f)
            bike_start_crash(bike);
    }
    // The flag is only ever set here; a step without contact does not clear it.
    if (d && !bike->down)
        bike->down = 1;
    return r | d;
}
