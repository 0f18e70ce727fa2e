// Suspension and rider seat: the fork and rear shock as spring-damper forces delivered through
// their joints' motors, and the rider held on the seat by two soft one-step contacts plus the
// damping of the rider joint.
//
// Signs: the fork slider reads 0 at full extension and down to -fork_travel when compressed; the
// swingarm hinge reads 0 at top-out and down to -swingarm_travel. A positive force extends. A
// motor with velocity 100 and maximum force F pushes toward extension with at most F; a negative
// (damping) force only holds the joint still with at most |F|, so the damper never pulls the fork
// in and never adds energy. Both forces fade in over the first 1/32 of the travel, so there is no
// jump at top-out.
#pragma once

#include "bike/bike.h"

// The bike step's suspension pass, every step of a simulated bike, crashed or not: the seat, then
// the fork, then the shock.
void bike_update_suspension(Bike *bike);

// Fore-aft and vertical seat contacts (made in g_contact_group, attached rider then frame) and the
// rider joint's suspension damping.
void bike_update_rider_seat(Bike *bike);
// The fork motor from the slider's position and rate.
void bike_update_fork(Bike *bike);
// The swingarm motor from the hinge's angle and rate.
void bike_update_shock(Bike *bike);

// The fork force (lbf) at slider position x (ft, <= 0) and rate v (ft/s): air spring, coil spring
// with preload, and damping (rebound while extending, compression while compressing).
float bike_fork_force(const Bike *bike, float x, float v);
// The shock torque on the swingarm (ft*lbf) at hinge angle a (rad, <= 0) and rate w (rad/s),
// through the linkage's rising leverage.
float bike_shock_torque(const Bike *bike, float a, float w);

// One seat contact: along the frame axis times `sign`, how deep, and its stiffness and damping
// (already scaled by the rider's mass); `made` is 0 when the contact would have no effect.
struct BikeSeatContact {
    float sign; // +1 or -1
    float depth;
    float kp;
    float kd;
    int made;
};

// The two seat contacts for a rider at (dy, dz) from the seat along the frame's y and z axes
// (seat minus rider).
void bike_seat_contacts(const Bike *bike, float dy, float dz, BikeSeatContact *fore_aft,
                        BikeSeatContact *vertical);

// The seat's stiffness and damping scale with the rider's mass by this factor.
#define BIKE_SEAT_MASS_FACTOR 0.21333333333333335
