// Steering and balance: the steering torque about the fork axis that the rider's input, the bike's
// lean and roll rate, the front wheel's slip and the ground under it make each step, the arcade
// roll motor, the lean and slip angles, the steering servo and the cancelling of joint drift.
//
// The rider never sets the steering angle: a torque goes between the front wheel and the frame and
// the physics turns the fork. The fork axis is the unit vector from fork_lower_pos to steer_pos in
// the frame's coordinates. Angles keep the physics library's signs for the joints as built: the
// steering hinge (steer, frame) reads 0 straight ahead and positive when the bars turn left, the
// front axle hinge (fork, front wheel) a positive rate rolling forward. The lean angle is positive
// toward the rider's left. A positive steering torque turns the front wheel toward the left.
//
// Reads the ground under the front wheel from g_terrain (terrain module); with no terrain the
// ground counts as flat at height 0 with grip 1.
#pragma once

#include "bike/bike.h"

// Signed roll of a body about its forward (-z) axis, in [-pi/2, pi/2]: 0 upright and also upside
// down, positive leaning toward the body's -x side, +-pi/2 lying flat. 0 for a body whose forward
// axis is vertical (no heading).
float bike_get_lean_angle(dBodyID body);

// Slip angle of the front wheel: the angle between its velocity in the fork's plane and the
// wheel's heading; 0 while it moves at 1 ft/s or less in that plane.
float bike_get_steer_slip_angle(const Bike *bike);

// Servo torque that turns the steering toward the target angle, in [-2/3, 2/3]; 0 within 1/32 rad
// of the target with the hinge at rest.
float bike_get_steer_torque(const Bike *bike, float target);

// The servo's rule from the hinge's angle and rate.
float bike_steer_servo(float target, float angle, float rate);

// Applies a torque about the fork axis to the front wheel and its opposite to the frame.
void bike_apply_steer_torque(Bike *bike, float torque);

// Steering lock (rad) at the front wheel's ground speed (ft/s) on ground of grip mu: pi/4 up to
// full_lock_speed, narrowing in 1/speed to restricted_lock / max(mu, 0.125) at
// restricted_lock_speed (taken as at least full_lock_speed + 1), never above pi/4.
float bike_steer_lock(const Bike *bike, float wheel_speed, float mu);

// The torque range [lower, upper] once the front tyre slips past the lock: the lock opens as the
// wheel lifts (clearance over the ground under its centre, ft); past it the range is pushed over to
// the other side, up to a quarter of max_steering_force. Unchanged at a wheel speed of 1 ft/s or
// less or a clearance of 0.5 ft or more.
void bike_steer_slip_range(const Bike *bike, float wheel_speed, float clearance, float lock,
                           float slip, float *lower, float *upper);

// The lean (rad) the counter-steering controller aims for at full steering input and this speed.
float bike_steer_lean_limit(const Bike *bike, float speed);

// The balance term after collision blame: reversed from 256 steps, weakened below 192.
float bike_steer_blame(float balance, float blame);

// How close the front end is to its limits, 0..1: 1 with the fork turned pi/6 or more toward the
// lean, or with the front slip at the lock's outer ramp point.
float bike_steer_front_limit(float wheel_speed, float lock, float lean, float angle, float slip);

// The steering and balance of a riding bike for one step (none while crashed); sets front_limit
// and landing_factor.
void bike_steer(Bike *bike);

// Arcade steering: a one-step angular motor rolls the frame to the target lean, the servo follows
// the front slip and a tail force turns the bike to follow its velocity.
void bike_steer_arcade(Bike *bike);

// Takes off the frame the net force and moment the bike's own six joints left in the last world
// step (solver drift between the two sides of a joint). Nothing in the first two steps of a race,
// while crashed, or when a joint has lost a body.
void bike_cancel_joint_feedback(Bike *bike);

// A one-step angular motor in the contact group between the body and the world about a world axis:
// it turns the body at the given rate with at most fmax. Nothing for an axis or value that is not
// finite or a zero axis.
void bike_add_world_amotor(dBodyID body, const float axis[3], float vel, float fmax);
