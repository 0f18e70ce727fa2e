// The rider's drawn pose: nine skinned bones posed from the bike's bodies (two-bone reach for each
// limb), the head placed on its own, and the two foot points that the crash simulation also starts
// from.
//
// The geometry is the definition's: rider_points [0] head, [1]/[2] shoulders and [3]/[4] hips on the
// rider body, [5]/[6] grips on the steering body, [7]/[8] foot pegs on the frame; limb_lengths upper
// arm, forearm, thigh, shin. Bone rotations are three world vectors c0, c1, c2 (the images of the
// model's x, y and z axes) one after the other, always orthonormal with determinant +1.
//
// Nothing here writes a body. The drawing tilts the rider body backwards when the shoulders come
// close to the grips; that tilt lives in a copy of the rider's transform (BikeRiderFrame) that the
// pose routines take, because writing it into the body and back would not restore the body's bits
// exactly and the simulation would then depend on whether a frame was drawn.
#pragma once

#include <ode/ode.h>

#include "bike/bike.h"

// The rider body's transform as the pose routines see it: position and rotation in the physics
// library's layout (row-major with a stride of 4), so a body point is rot * p + pos exactly as the
// library computes it.
struct BikeRiderFrame {
    dReal pos[3];
    dReal rot[12];
};

// The rider body as it is.
void bike_rider_frame(const Bike *bike, BikeRiderFrame *out);

// The rider body as the drawing sees it: its up axis tipped backwards by
// k = clamp(1.25 - |shoulder centre - grip centre|, 0, 1) about the left hip, which stays put.
// Untilted when the shoulders are 1.25 ft or more from the grips.
void bike_rider_draw_frame(const Bike *bike, BikeRiderFrame *out);

// The middle joint of a two-segment limb from root to target (lengths a on the root side, b on the
// target side), bent toward the hint point. A target beyond 0.95 (a + b) leaves the far end short
// on the same line; a target too close or a hint on the root-target line still gives a finite joint.
void bike_solve_limb_joint(float joint[3], const float root[3], float a, const float target[3],
                           float b, const float hint[3]);

// Bones 0 to 3 (forearms at the elbows, upper arms at the shoulders). rider null: the body as it is.
void bike_pose_arms(const Bike *bike, const BikeRiderFrame *rider, RiderPose *pose);

// Bones 4 to 7 (shins at the knees, thighs at the hips).
void bike_pose_legs(const Bike *bike, const BikeRiderFrame *rider, RiderPose *pose);

// Bone 8, the torso at the hip centre.
void bike_pose_torso(const Bike *bike, const BikeRiderFrame *rider, RiderPose *pose);

// All nine bones for drawing, with the drawing tilt.
void bike_pose_rider(const Bike *bike, RiderPose *pose);

// World positions of the left and right foot and how far each has left its peg (0..1; either
// weight may be null): on the pegs while riding, reaching for the ground with crash_blend, and
// drawn toward the free feet while crashed. Reads the ground from g_terrain (flat at 0 without).
void bike_get_foot_points(const Bike *bike, const BikeRiderFrame *rider, float left[3],
                          float *left_weight, float right[3], float *right_weight);

// The head: position and rotation (nine floats, row after row, model to world) looking where the
// rider goes.
void bike_pose_head(const Bike *bike, const BikeRiderFrame *rider, float pos[3], float rot[9]);
