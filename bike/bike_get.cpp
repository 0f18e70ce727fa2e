// Read-only accessors of the Bike record for the race code, HUD, cameras, sound and network.
#include "bike/bike.h"

#include "engine/image/tex.h"

// Collapses the masked bit to exactly 0 or 1, so the result does not depend on where the bit sits
// in assists.
static int assist_on(const Bike *bike, uint8_t bit)
{
    return (bike->assists & bit) ? 1 : 0;
}

int bike_get_steer_assist(const Bike *bike)
{
    return assist_on(bike, BIKE_ASSIST_STEER);
}

// Not a plain on/off value: the field is shifted down to bit 0 and its bits act separately. Bit 0
// cuts positive engine torque in bike_get_engine_torque, bit 1 releases the front brake in
// bike_brake_torques, so 3 turns on both.
int bike_get_stop_wheelies(const Bike *bike)
{
    return (bike->assists & BIKE_ASSIST_STOP_WHEELIES) >> BIKE_STOP_WHEELIES_SHIFT;
}

int bike_get_front_antilock(const Bike *bike)
{
    return assist_on(bike, BIKE_ASSIST_FRONT_ANTILOCK);
}

int bike_get_rear_antilock(const Bike *bike)
{
    return assist_on(bike, BIKE_ASSIST_REAR_ANTILOCK);
}

// Read on each drive-train update, though the shift check behind it acts only on every 32nd tick.
int bike_get_auto_shift(const Bike *bike)
{
    return assist_on(bike, BIKE_ASSIST_AUTO_SHIFT);
}

int bike_get_auto_dab(const Bike *bike)
{
    return assist_on(bike, BIKE_ASSIST_AUTO_DAB);
}

// Comes from mode_flags, not from the assists byte the neighbouring getters test.
int bike_get_arcade(const Bike *bike)
{
    return (bike->mode_flags & BIKE_MODE_ARCADE) ? 1 : 0;
}

float bike_get_direct_steering(const Bike *bike)
{
    return bike->direct_steering;
}

float bike_get_slow_damping_speed(const Bike *bike)
{
    return bike->slow_damping_speed;
}

float bike_get_slow_damping_factor(const Bike *bike)
{
    return bike->slow_damping_factor;
}

// The lever's own engagement, before the low-rpm fade that bike_clutch_engagement applies; engine
// braking uses this raw value.
float bike_get_clutch(const Bike *bike)
{
    return bike->clutch;
}

// The simulated body itself, without the drawing tilt, which bike_rider_draw_frame applies to a
// copy.
dBodyID bike_get_rider_body(const Bike *bike)
{
    return bike->body[BODY_RIDER];
}

dBodyID bike_get_frame_body(const Bike *bike)
{
    return bike->body[BODY_FRAME];
}

// Doubles as the index into def.gear_ratio.
int bike_get_gear(const Bike *bike)
{
    return bike->gear;
}

float bike_get_leveling(const Bike *bike)
{
    return bike->leveling;
}

float bike_get_max_steering_force(const Bike *bike)
{
    return bike->max_steering_force;
}

// The bike faces -z in its own frame, so forward speed is minus the velocity along the frame's z
// axis (the third column of its rotation); 1 ft/s is 15/22 mph.
float bike_get_speed_mph(const Bike *bike)
{
    dBodyID frame = bike->body[BODY_FRAME];
    const dReal *v = dBodyGetLinearVel(frame);
    const dReal *r = dBodyGetRotation(frame);
    // ODE stores the rotation in rows with a stride of 4, so elements 2, 6 and 10 form the third
    // column. The dot product drops sideways and vertical slip relative to the frame.
    double along_z = v[0] * r[2] + v[1] * r[6] + v[2] * r[10];
    // With along_z at -44 ft/s this gives 30 mph; rolling backwards gives a negative speed.
    return (float)(-along_z * 0.6818181818181819);
}

const char *bike_get_model_name(const Bike *bike)
{
    return bike->def.name;
}

const char *bike_get_number(const Bike *bike)
{
    return bike->number;
}

float bike_get_max_rpm(const Bike *bike)
{
    return bike->def.max_rpm;
}

float bike_get_roll_damping(const Bike *bike)
{
    return bike->roll_damping;
}

float bike_get_roll_limit_angle(const Bike *bike)
{
    return bike->roll_limit_angle;
}

float bike_get_roll_limit_factor(const Bike *bike)
{
    return bike->roll_limit_factor;
}

float bike_get_steering_damping(const Bike *bike)
{
    return bike->steering_damping;
}

float bike_get_steering_strength(const Bike *bike)
{
    return bike->steering_strength;
}

// Blends linearly between the coast and full-throttle curves: 0.25 gives the coast torque plus a
// quarter of the difference.
float bike_get_throttle(const Bike *bike)
{
    return bike->throttle;
}

const char *bike_get_class(const Bike *bike)
{
    return bike->def.class_name;
}

// Names of the bike's skins as the texture cache knows them; null for a missing texture.
const char *bike_get_rider_texture_name(const Bike *bike)
{
    // OpenGL reserves texture name 0 for no texture, so it is tested before the lookup.
    return bike->rider_texture ? tex_name(bike->rider_texture) : nullptr;
}

const char *bike_get_head_texture_name(const Bike *bike)
{
    return bike->head_texture ? tex_name(bike->head_texture) : nullptr;
}

const char *bike_get_bike_texture_name(const Bike *bike)
{
    return bike->bike_texture ? tex_name(bike->bike_texture) : nullptr;
}

const char *bike_get_wheel_texture_name(const Bike *bike)
{
    return bike->wheel_texture ? tex_name(bike->wheel_texture) : nullptr;
}
