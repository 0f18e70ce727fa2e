// The engine, clutch, gearbox and brakes of a bike: engine speed as one integrated value, coupled to
// the rear wheel through a springy, slipping clutch; automatic shifting; brakes as axle motors.
//
// The engine is no rigid body. Its speed (Bike::engine_speed, rad/s) and the angle of the engine
// side of the drive train mapped to the rear axle (Bike::drive_angle) persist between steps; the
// difference between that angle and the rear axle's hinge angle is the clutch's wind-up, a spring of
// stiffness clutch_coupling[0] with slip damping clutch_coupling[1]. The clutch torque goes onto the
// rear wheel about its axle and the reaction onto the frame, so throttle lifts the front.
//
// Signs follow the joints as built: the rear axle hinge (swingarm, rear wheel) reads a positive rate
// when the wheel rolls forward; the swingarm hinge reads 0 at top-out and negative angles under load.
#pragma once

#include "bike/bike.h"

// Engine speed in revolutions per minute.
float bike_get_rpm(const Bike *bike);

// Engine torque at the present speed and throttle, interpolated between the coast and full-throttle
// curves (ft*lbf). With the stop-wheelies torque cut on, a bike whose front wheel is up while the
// rear is down and whose nose is not dropping faster than 1/32 rad/s gets no positive torque.
float bike_get_engine_torque(const Bike *bike);

// How far the clutch passes the engine's drive at this engine speed: the lever's engagement, faded
// to 0 over the 2000 rpm above auto_clutch_rpms so that the engine cannot stall.
float bike_clutch_engagement(const Bike *bike, float rpm);

// Automatic shifting's choice at this rear-axle rate (rad/s): one gear down below shift_down_rpm,
// one up above shift_up_rpm (the engine speed the wheel implies in the present gear), never into a
// gear the model lacks.
void bike_shift_by_speed(Bike *bike, float axle_rate);

// One step of the drive train given the rear axle hinge's angle and rate: integrates engine_speed
// and drive_angle and returns the clutch torque Tc that drives the wheel forward (the caller puts
// -Tc about the wheel's x axis and +Tc about the frame's).
float bike_drive_step(Bike *bike, float axle_angle, float axle_rate);

// Brake torques of this step, front and rear, with the antilock and stop-wheelies releases.
void bike_brake_torques(const Bike *bike, float torque[2]);

// Automatic shifting (when its assist is on), the drive and the brakes for one step of a simulated
// bike, crashed or not. Forces act in the next world step.
void bike_update_drivetrain(Bike *bike);
