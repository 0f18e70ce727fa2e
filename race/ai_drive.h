// The auto pilot's driving controller: from the path to the bike's control inputs on every tick of
// normal driving.
//
// ai_drive aims a few path points ahead, works out the lean the arc to that point needs at the
// present speed, holds it within the grip and bank of the ground ahead (slowing down where that
// bites), backs off behind other bikes, gets ready for jumps and steers so that the roll rate
// follows the wanted lean; throttle, brakes and clutch come from the path's planned speed through
// ai_speed_control, which also handles the bike in the air. Feet, seconds, radians, g = 32 ft/s^2.
//
// Signs: lean is positive toward the rider's left; a positive radius turns right. Reads g_bikes
// for traffic and g_terrain for the ground (flat with grip 1 without one).
#pragma once

struct Bike;

// The velocity frame of a bike: back is minus the unit velocity, up (0, 1, 0), right
// (-v.z, 0, v.x); a bike at rest has right (1, 0, 0) and back (0, 0, 1).
struct AiFrame {
    float right[3];
    float up[3];
    float back[3];
};

enum { AI_NO_BIKE_DISTANCE = 1000 }; // ai_nearest_bike_ahead with no such bike

// The velocity frame of the bike's frame body.
void ai_velocity_frame(const Bike *bike, AiFrame *out);
// Normal driving for one tick (see the header); sets recovery = 3 and leaves the controls alone
// after 3 s without progress along the path.
void ai_drive(Bike *bike);
// Throttle, both brakes and the clutch for speed v toward the target speed.
void ai_speed_control(Bike *bike, float v, float target);
// Signed radius of the circle through the bike, tangent to its travel, that reaches the aim point
// pushed away from the present turn of radius r; +-10 for an aim point behind.
float ai_turn_radius(const Bike *bike, const float aim[3], float r, const AiFrame *frame);
// Corner k = centre + right x (a for k = 0, 1; c for 2, 3) + back x (b for k = 0, 3; d for 1, 2).
void ai_box_corners(float out[4][3], const float centre[3], const AiFrame *frame, float a, float b,
                    float c, float d);
// The target speed behind `other`: matched to its speed around this bike's turn when closing in,
// eased off further when within the following distance (12 to 20 ft); clears line_state when the
// bike has to slow for it.
float ai_follow_speed(Bike *bike, float r, const AiFrame *frame, float v, float target,
                      const Bike *other);
// Horizontal distance to the nearest other bike on the given side (+1 / -1) of the direction that
// heads against it; AI_NO_BIKE_DISTANCE when none.
float ai_nearest_bike_ahead(const Bike *bike, float side, const float direction[3]);
// The radius of the bike's present turn from its lean at speed v and load factor f, kept within
// +-10^6 ft (straight travel, and a bike at rest, read as 10^6 with the sign of -tan(lean)).
float ai_current_radius(float v, float lean, float f);
