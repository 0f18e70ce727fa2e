// The clamping setters through which every control input and riding setting enters a bike, the
// default setup of a new bike and the player's setup with its unit conversions.
#include <math.h>

#include "bike/bike.h"

// Holds a bike's control inputs, gear, riding aids and riding settings to usable ranges before
// they are stored on the Bike. The numeric setters share one clamp, while the aids are packed as
// bits into two flag bytes. Two paths fill the settings: bike_set_default_setup writes constants
// in the bike's own units, and bike_apply_setup builds a BikeSetup in player units, lets the
// reader hook change it and passes it through conversions into the same setters. Gearing,
// suspension and mass split are worked out afresh from bike->def on each call, so repeated calls
// never accumulate.
void (*g_bike_setup_reader)(BikeSetup *setup);
// Nonzero forces arcade off. It is consulted only while bike_apply_setup_values runs, so a change
// takes effect at the next apply, and a direct call of bike_set_arcade does not look at it.
int g_arcade_disabled;
int g_knockout_ticks[BIKE_KNOCKOUT_ENTRIES];

static const float PI_F = 3.14159265358979323846f;

// x held to lo..hi; a value that is not a number counts as above the range, so every stored
// setting is finite whatever a setup file, the console or the network sent.
static float setting_clamp(float x, float lo, float hi)
{
    if (x < lo)
        return lo;
    // Written as a negated <= because any comparison with NaN is false: NaN passes the first test,
    // fails this one and becomes hi. The plainer x > hi would let it through to the return below.
    if (!(x <= hi))
        return hi;
    return x;
}

// Gates throttle, dab, back-up, lean and shifting. Clutch, brakes, steering and bike_set_gear work
// the same whether crashed or not.
static int bike_is_crashed(const Bike *bike)
{
    return bike->crash_timer > 0;
}

// --- control inputs ---------------------------------------------------------------------------

void bike_set_throttle(Bike *bike, float x)
{
    // The crash test runs only when the setter is called, so a value stored before a crash stays
    // until the next call replaces it with 0.
    bike->throttle = bike_is_crashed(bike) ? 0.0f : setting_clamp(x, 0.0f, 1.0f);
}

void bike_set_clutch(Bike *bike, float x)
{
    bike->clutch = setting_clamp(x, 0.0f, 1.0f);
}

void bike_set_front_brake(Bike *bike, float x)
{
    bike->front_brake = setting_clamp(x, 0.0f, 1.0f);
}

void bike_set_rear_brake(Bike *bike, float x)
{
    bike->rear_brake = setting_clamp(x, 0.0f, 1.0f);
}

void bike_set_steer(Bike *bike, float x)
{
    bike->steer = setting_clamp(x, -1.0f, 1.0f);
}

void bike_set_dab(Bike *bike, float x)
{
    bike->dab = bike_is_crashed(bike) ? 0.0f : setting_clamp(x, 0.0f, 1.0f);
}

void bike_set_back_up(Bike *bike, float x)
{
    bike->back_up = bike_is_crashed(bike) ? 0.0f : setting_clamp(x, 0.0f, 1.0f);
}

void bike_set_lean(Bike *bike, float x)
{
    bike->lean = bike_is_crashed(bike) ? 0.0f : setting_clamp(x, -1.0f, 1.0f);
}

// --- gears ------------------------------------------------------------------------------------

// g held to 0..5, then lowered past the gears the model lacks (ratio <= 0).
static int bike_usable_gear(const Bike *bike, int g)
{
    if (g < 0)
        g = 0;
    // Both bounds must be applied before the loop, which uses g as an index into gear_ratio. The
    // loop stops at 0 without looking at that ratio, so gear 0 is always available. With ratios 4
    // and 5 at zero, a request for 5 ends at 3.
    if (g > BIKEDEF_GEARS - 1)
        g = BIKEDEF_GEARS - 1;
    while (g > 0 && !(bike->def.gear_ratio[g] > 0.0f))
        g--;
    return g;
}

// The shift controls report their state every step; only a change of state shifts, so holding
// a shift control changes gear once and releasing it (request 0) re-arms it.
void bike_shift_gear(Bike *bike, int request)
{
    // Returning before the request is stored means a press made during a crash is not remembered;
    // if still held afterwards, it counts as a change and shifts then. Requests outside -1..1 are
    // dropped in the same way.
    if (bike_is_crashed(bike) || request == bike->shift_request || request < -1 || request > 1)
        return;
    // Starting in gear 2 with all gears present, the requests 1, 1, 0, 1 give gears 3, 3, 3, 4.
    // Going straight from 1 to -1 also shifts, with no 0 needed between.
    bike->shift_request = request;
    // request is -1..1 and gear 0..5 here, so the sum cannot overflow.
    bike->gear = bike_usable_gear(bike, bike->gear + request);
}

void bike_set_gear(Bike *bike, int gear)
{
    // Selects a gear directly and leaves shift_request alone, so a shift control that is being
    // held does not fire again because of it.
    bike->gear = bike_usable_gear(bike, gear);
}

// --- riding aids ------------------------------------------------------------------------------

static void assist_bit(Bike *bike, uint8_t bit, int on)
{
    // Only the lowest bit of on counts: 1 and 3 switch the aid on, 0 and 2 switch it off. The
    // casts bring the int results of the bit operators back to one byte.
    if (on & 1)
        bike->assists = (uint8_t)(bike->assists | bit);
    else
        bike->assists = (uint8_t)(bike->assists & ~bit);
}

void bike_set_stop_wheelies(Bike *bike, int value)
{
    // This aid is a two-bit value rather than a switch, so the old bits are cleared before the new
    // ones are merged in; a plain OR could only add bits. Masking with 3 keeps a large value out
    // of the neighbouring aids: 5 is stored as 1.
    bike->assists = (uint8_t)((bike->assists & ~BIKE_ASSIST_STOP_WHEELIES) |
                              ((value & 3) << BIKE_STOP_WHEELIES_SHIFT));
}

void bike_set_front_antilock(Bike *bike, int on)
{
    assist_bit(bike, BIKE_ASSIST_FRONT_ANTILOCK, on);
}

void bike_set_rear_antilock(Bike *bike, int on)
{
    assist_bit(bike, BIKE_ASSIST_REAR_ANTILOCK, on);
}

void bike_set_auto_shift(Bike *bike, int on)
{
    assist_bit(bike, BIKE_ASSIST_AUTO_SHIFT, on);
}

void bike_set_auto_dab(Bike *bike, int on)
{
    assist_bit(bike, BIKE_ASSIST_AUTO_DAB, on);
}

void bike_set_auto_align(Bike *bike, int on)
{
    assist_bit(bike, BIKE_ASSIST_AUTO_ALIGN, on);
}

void bike_set_steer_assist(Bike *bike, int on)
{
    assist_bit(bike, BIKE_ASSIST_STEER, on);
}

void bike_set_arcade(Bike *bike, int on)
{
    if (on & 1)
        bike->mode_flags = (uint8_t)(bike->mode_flags | BIKE_MODE_ARCADE);
    else
        bike->mode_flags = (uint8_t)(bike->mode_flags & ~BIKE_MODE_ARCADE);
}

// --- riding settings --------------------------------------------------------------------------

#define BIKE_SETTING(setter, field, lo, hi)                                                        \
    void setter(Bike *bike, float x)                                                               \
    {                                                                                              \
        bike->field = setting_clamp(x, (lo), (hi));                                                \
    }

// Each line expands to a complete setter for one field. Limits are in the bike's units, so angles
// are radians (restricted_lock stops at 45 degrees) and max_dab_speed is feet per second. Fields
// are clamped one by one: nothing here keeps full_lock_speed below restricted_lock_speed.
BIKE_SETTING(bike_set_roll_damping, roll_damping, 0.0f, 100.0f)
BIKE_SETTING(bike_set_leveling, leveling, 0.0f, 100.0f)
BIKE_SETTING(bike_set_roll_limit_factor, roll_limit_factor, 0.0f, 64.0f)
BIKE_SETTING(bike_set_roll_limit_angle, roll_limit_angle, 0.0f, PI_F)
BIKE_SETTING(bike_set_steering_damping, steering_damping, 0.0f, 100.0f)
BIKE_SETTING(bike_set_steering_strength, steering_strength, 0.0f, 100.0f)
BIKE_SETTING(bike_set_max_steering_force, max_steering_force, 0.0f, 1000.0f)
BIKE_SETTING(bike_set_direct_steering, direct_steering, 0.0f, 1.0f)
BIKE_SETTING(bike_set_slow_damping_speed, slow_damping_speed, 0.0f, 100.0f)
BIKE_SETTING(bike_set_slow_damping_factor, slow_damping_factor, 1.0f, 10.0f)
BIKE_SETTING(bike_set_land_damping_falloff, land_damping_falloff, 0.0f, 0.5f)
BIKE_SETTING(bike_set_land_damping_factor, land_damping_factor, 1.0f, 3.0f)
BIKE_SETTING(bike_set_auto_clutch_rpms, auto_clutch_rpms, 0.0f, 5000.0f)
BIKE_SETTING(bike_set_brake_torque, brake_torque, 0.0f, 500.0f)
BIKE_SETTING(bike_set_rear_brake_torque, rear_brake_torque, 0.0f, 500.0f)
BIKE_SETTING(bike_set_max_dab_speed, max_dab_speed, 7.0f, 100.0f)
BIKE_SETTING(bike_set_full_lock_speed, full_lock_speed, 1.0f, 100.0f)
BIKE_SETTING(bike_set_restricted_lock_speed, restricted_lock_speed, 1.0f, 100.0f)
BIKE_SETTING(bike_set_restricted_lock, restricted_lock, 0.0f, PI_F / 4.0f)

#undef BIKE_SETTING

// --- suspension, gearing and rider ------------------------------------------------------------

// Sprocket teeth after an adjustment; never fewer than 3.
static float sprocket_teeth(float teeth, float adjust)
{
    // The adjustment is limited to two teeth either way before rounding down, so a fraction never
    // adds a tooth but can remove one: 13 + 0.5 gives 13, 13 - 0.5 gives 12.
    float t = floorf(teeth + setting_clamp(adjust, -2.0f, 2.0f));
    return t > 3.0f ? t : 3.0f;
}

void bike_set_gearing(Bike *bike, float front_adjust, float rear_adjust)
{
    // Rear over front, so a bigger rear or a smaller front sprocket raises the ratio: 50 and 13
    // teeth adjusted by +1 and -1 give 51 / 12 = 4.25. The floor of 3 teeth also keeps the divisor
    // away from zero.
    bike->final_drive = sprocket_teeth(bike->def.rear_sprocket, rear_adjust) /
                        sprocket_teeth(bike->def.front_sprocket, front_adjust);
}

// The point at setting s (held to 0..1) of a range, linear between its two entries.
static float range_point(const float range[2], float s)
{
    // A range of 40 to 60 at 0.25 gives 45. The entries may also run downwards, since only s is
    // clamped and not the result.
    return range[0] + (range[1] - range[0]) * setting_clamp(s, 0.0f, 1.0f);
}

// Damping factors run from half to twice the model's value.
static float damping_factor(float x)
{
    return setting_clamp(x, 0.5f, 2.0f);
}

void bike_set_fork(Bike *bike, float compression, float rebound, float spring, float preload,
                   float oil)
{
    const BikeDefinition *d = &bike->def;
    // Damping arguments multiply the model's value, with 1 leaving it unchanged, whereas spring,
    // preload and oil are 0..1 positions within the model's ranges.
    bike->fork_compression = damping_factor(compression) * d->fork_compression;
    bike->fork_rebound = damping_factor(rebound) * d->fork_rebound;
    bike->fork_spring = range_point(d->fork_spring_range, spring);
    bike->fork_preload = range_point(d->fork_preload_range, preload);
    bike->fork_oil_level = range_point(d->fork_oil_range, oil);
}

void bike_set_shock(Bike *bike, float compression, float rebound, float spring, float preload)
{
    const BikeDefinition *d = &bike->def;
    bike->shock_compression = damping_factor(compression) * d->shock_compression;
    bike->shock_rebound = damping_factor(rebound) * d->shock_rebound;
    bike->shock_spring = range_point(d->shock_spring_range, spring);
    bike->shock_preload = range_point(d->shock_preload_range, preload);
}

void bike_set_rider_springs(Bike *bike, float y, float z)
{
    bike->rider_yspring = setting_clamp(y, 0.0f, 1.0f);
    bike->rider_zspring = setting_clamp(z, 0.0f, 1.0f);
}

void bike_set_rider_damping(Bike *bike, float y, float z)
{
    bike->rider_ydamping = setting_clamp(y, 0.0f, 1.0f);
    bike->rider_zdamping = setting_clamp(z, 0.0f, 1.0f);
}

// The rider's mass is shared between the rider body and the frame; moving the split changes how
// the rider's weight acts on the seat, never the bike's total mass. The floor is 0.33, not 1/3.
void bike_set_rider_mass_distribution(Bike *bike, float c)
{
    dBodyID frame = bike->body[BODY_FRAME];
    dBodyID rider = bike->body[BODY_RIDER];
    // The split is written only into the two bodies and not remembered on the bike, so a call
    // before both exist has no effect and must be repeated once they do.
    if (!frame || !rider)
        return;
    const BikeDefinition *d = &bike->def;
    // Clamping comes first because both masses use c, and their sum stays frame_mass + rider_mass
    // only if they use the same value. For a rider mass of 150, c = 0.33 puts 49.5 on the rider
    // body and 100.5 on the frame.
    c = setting_clamp(c, 0.33f, 0.5f);
    dMass m;
    // The rider's share on the frame is treated as spread through the frame's box, so it raises
    // the frame's rotational inertia as well as its weight.
    dMassSetBoxTotal(&m, (1.0f - c) * d->rider_mass + d->frame_mass, d->frame_box[0],
                     d->frame_box[1], d->frame_box[2]);
    // The physics library refuses a mass whose centre is off the body origin by any rounding.
    m.c[0] = m.c[1] = m.c[2] = 0;
    dBodySetMass(frame, &m);
    // The rider body gets the inertia of a sphere of radius 1, which scales with its share of the
    // mass. Reusing m is fine because dBodySetMass has already copied the frame's values.
    dMassSetSphereTotal(&m, c * d->rider_mass, 1.0);
    m.c[0] = m.c[1] = m.c[2] = 0;
    dBodySetMass(rider, &m);
}

// --- default and player setup -----------------------------------------------------------------

void bike_set_default_setup(Bike *bike)
{
    // Leaves the control inputs, the gear and the rider's mass split as they are.
    const BikeDefinition *d = &bike->def;
    bike_set_gearing(bike, 0.0f, 0.0f);
    // From here on the fields are mostly assigned directly, without the setters' clamps, so a
    // changed constant has to be kept within the matching setter's range by hand.
    bike->fork_compression = d->fork_compression;
    bike->fork_rebound = d->fork_rebound;
    bike->fork_spring = range_point(d->fork_spring_range, 0.5f);
    bike->fork_preload = range_point(d->fork_preload_range, 0.5f);
    // Oil starts at the first entry of its range, while spring and preload start at the midpoint.
    // The player's default of 50 gives the midpoint for oil too.
    bike->fork_oil_level = d->fork_oil_range[0];
    bike->shock_compression = d->shock_compression;
    bike->shock_rebound = d->shock_rebound;
    bike->shock_spring = range_point(d->shock_spring_range, 0.5f);
    bike->shock_preload = range_point(d->shock_preload_range, 0.5f);
    bike->rider_yspring = 0.5f;
    bike->rider_ydamping = 0.5f;
    bike->rider_zspring = 0.5f;
    bike->rider_zdamping = 0.5f;

    bike->roll_damping = 60.0f;
    bike->leveling = 20.0f;
    bike->roll_limit_factor = 10.0f;
    bike->roll_limit_angle = PI_F / 4.0f;
    bike->steering_damping = 45.0f;
    bike->steering_strength = 75.0f;
    bike->max_steering_force = 400.0f;
    bike->direct_steering = 1.0f;
    // Speed 0 and factor 1 here differ from the player's defaults of 40 and 2. The two default
    // sets are separate, so a change to one does not carry over to the other.
    bike->slow_damping_speed = 0.0f;
    bike->slow_damping_factor = 1.0f;
    bike->land_damping_falloff = 0.25f;
    bike->land_damping_factor = 2.0f;
    bike->auto_clutch_rpms = 5000.0f;
    bike->brake_torque = 250.0f;
    bike->rear_brake_torque = 250.0f;
    bike->max_dab_speed = 30.0f;
    bike->full_lock_speed = 10.0f;
    bike->restricted_lock_speed = 50.0f;
    bike->restricted_lock = 0.08726646f; // 5 degrees

    // Steer assist, stop-wheelies value 2, front antilock and realign after a fall; arcade off.
    bike->assists = BIKE_ASSIST_STEER | (2 << BIKE_STOP_WHEELIES_SHIFT) |
                    BIKE_ASSIST_FRONT_ANTILOCK | BIKE_ASSIST_AUTO_ALIGN;
    // Only the arcade bit is cleared and the other mode flags survive. The assists byte above is
    // replaced whole, which also switches off auto shift, auto dab and rear antilock.
    bike->mode_flags = (uint8_t)(bike->mode_flags & ~BIKE_MODE_ARCADE);
}

// Fills in player units every field that bike_apply_setup_values reads: angles in degrees, dab
// speed in miles per hour, suspension and rider sliders 0..100. A field added there needs a
// default here too, because bike_apply_setup starts from an uninitialised structure.
void bike_setup_defaults(BikeSetup *s)
{
    s->leveling = 20;
    s->roll_damping = 60;
    s->roll_limit_angle = 45;
    s->roll_limit_factor = 10;
    s->steering_damping = 45;
    s->steering_strength = 75;
    s->max_steering_force = 400;
    s->arcade = 1;
    // Despite their names, front_brake and rear_brake are the on/off switches for front and rear
    // antilock.
    s->front_brake = 1;
    s->rear_brake = 0;
    // A menu item index, not the aid's value; stop_wheelies_value translates it.
    s->stop_wheelies = 0;
    s->auto_shift = 1;
    s->auto_dab = 1;
    s->auto_align = 1;
    s->direct_steering = 1;
    s->slow_damping_speed = 40;
    s->slow_damping_factor = 2;
    s->land_damping_falloff = 0.25;
    s->land_damping_factor = 2;
    s->full_lock_speed = 10;
    s->restricted_lock_speed = 50;
    s->restricted_lock = 7.5;
    s->auto_clutch_rpms = 5000;
    s->brake_torque = 250;
    s->rear_brake_torque = 250;
    s->max_dab_speed = 20;
    s->front_sprocket_adjustment = 0;
    s->rear_sprocket_adjustment = 0;
    s->fork_compression_adjustment = 50;
    s->fork_rebound_adjustment = 50;
    s->fork_spring_rate_adjustment = 50;
    s->fork_preload_adjustment = 50;
    s->fork_oil_level_adjustment = 50;
    s->shock_compression_adjustment = 50;
    s->shock_rebound_adjustment = 50;
    s->shock_spring_rate_adjustment = 50;
    s->shock_preload_adjustment = 50;
    s->rider_yspring = 50;
    s->rider_ydamping = 50;
    s->rider_zspring = 50;
    s->rider_zdamping = 50;
    // Already a fraction, unlike the sliders above, and passed on without the percent conversion.
    s->rider_mass_distribution = 0.33;
}

static const double RADIANS_PER_DEGREE = 3.14159265358979323846 / 180.0;
static const double FEET_PER_SECOND_PER_MPH = 1.466666666666666563;

// Damping click 0..100 to a factor: 0.5 at click 0, 1 at the middle, 2 at click 100.
static float damping_click(double click)
{
    // The scale is exponential, so every 50 clicks double the damping: click 25 gives about 0.71,
    // 50 gives 1 and 75 about 1.41. Click 150 would give 4, which damping_factor then holds to 2.
    return (float)exp2(0.02 * click - 1.0);
}

// A 0..100 slider to a 0..1 setting.
static float percent(double x)
{
    // Does no clamping itself; 120 becomes 1.2 and is held to 1 by the setter or range_point that
    // receives it.
    return (float)(0.01 * x);
}

// The "Stop Wheelies" items "No", "Yes", "Front Only" as the riding aid's values.
static int stop_wheelies_value(int item)
{
    static const int VALUES[3] = {0, 3, 2};
    // The bounds are tested before the table is indexed, so an unknown item read from a setup
    // means "No".
    return item >= 0 && item < 3 ? VALUES[item] : 0;
}

void bike_apply_setup_values(Bike *bike, const BikeSetup *s)
{
    bike_set_leveling(bike, (float)s->leveling);
    bike_set_roll_damping(bike, (float)s->roll_damping);
    bike_set_roll_limit_angle(bike, (float)(s->roll_limit_angle * RADIANS_PER_DEGREE));
    bike_set_roll_limit_factor(bike, (float)s->roll_limit_factor);
    bike_set_steering_damping(bike, (float)s->steering_damping);
    bike_set_steering_strength(bike, (float)s->steering_strength);
    bike_set_max_steering_force(bike, (float)s->max_steering_force);
    // The race server may forbid arcade physics whatever the player chose.
    bike_set_arcade(bike, g_arcade_disabled ? 0 : s->arcade);
    bike_set_front_antilock(bike, s->front_brake);
    bike_set_rear_antilock(bike, s->rear_brake);
    bike_set_stop_wheelies(bike, stop_wheelies_value(s->stop_wheelies));
    bike_set_auto_shift(bike, s->auto_shift);
    bike_set_auto_dab(bike, s->auto_dab);
    bike_set_auto_align(bike, s->auto_align);
    bike_set_direct_steering(bike, (float)s->direct_steering);
    bike_set_slow_damping_speed(bike, (float)s->slow_damping_speed);
    bike_set_slow_damping_factor(bike, (float)s->slow_damping_factor);
    bike_set_land_damping_falloff(bike, (float)s->land_damping_falloff);
    bike_set_land_damping_factor(bike, (float)s->land_damping_factor);
    bike_set_full_lock_speed(bike, (float)s->full_lock_speed);
    bike_set_restricted_lock_speed(bike, (float)s->restricted_lock_speed);
    // The setter's limit is in radians, so degrees must be converted before the call: 7.5 becomes
    // about 0.131, while an unconverted 7.5 would be clamped to 45 degrees.
    bike_set_restricted_lock(bike, (float)(s->restricted_lock * RADIANS_PER_DEGREE));
    bike_set_auto_clutch_rpms(bike, (float)s->auto_clutch_rpms);
    bike_set_brake_torque(bike, (float)s->brake_torque);
    bike_set_rear_brake_torque(bike, (float)s->rear_brake_torque);
    // The player's default of 20 mph becomes about 29.3 ft/s. The setter's floor of 7 ft/s applies
    // after the conversion, so anything under about 4.8 mph ends up there.
    bike_set_max_dab_speed(bike, (float)(s->max_dab_speed * FEET_PER_SECOND_PER_MPH));

    bike_set_gearing(bike, (float)s->front_sprocket_adjustment, (float)s->rear_sprocket_adjustment);
    bike_set_fork(bike, damping_click(s->fork_compression_adjustment),
                  damping_click(s->fork_rebound_adjustment),
                  percent(s->fork_spring_rate_adjustment), percent(s->fork_preload_adjustment),
                  percent(s->fork_oil_level_adjustment));
    bike_set_shock(bike, damping_click(s->shock_compression_adjustment),
                   damping_click(s->shock_rebound_adjustment),
                   percent(s->shock_spring_rate_adjustment), percent(s->shock_preload_adjustment));
    // The setters take the y and z values of one property together, while the setup lists spring
    // and damping axis by axis; swapped arguments would still compile.
    bike_set_rider_springs(bike, percent(s->rider_yspring), percent(s->rider_zspring));
    bike_set_rider_damping(bike, percent(s->rider_ydamping), percent(s->rider_zdamping));
    // Takes effect only if the frame and rider bodies exist by now, so the setup has to be applied
    // after they are created.
    bike_set_rider_mass_distribution(bike, (float)s->rider_mass_distribution);
}

void bike_apply_setup(Bike *bike)
{
    BikeSetup s;
    bike_setup_defaults(&s);
    // The defaults go in first so that a field the reader leaves alone still has a value. With no
    // reader installed the player defaults apply as they are.
    if (g_bike_setup_reader)
        g_bike_setup_reader(&s);
    bike_apply_setup_values(bike, &s);
}
