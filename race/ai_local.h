// Helpers the auto pilot's path and driving files share: path reads, body queries in the frame's
// terms and the small arithmetic both use.
#pragma once

#include "bike/bike.h"
#include "race/race.h"

static const float AI_PI = 3.14159265f;
static const float AI_G = 32.0f; // ft/s^2

float ai_clampf(float x, float lo, float hi);
// Path point k, the index held to the path (the path must not be empty).
LinePoint ai_path_point(const Bike *bike, int k);
// The first k from k0 to min(k0 + 20, path length) - 1 whose point and the next both have a
// negative speed (the take-off of a jump ahead), -1 when none.
int ai_jump_ahead(const Bike *bike, int k0);
// Position and linear velocity of a body, angular velocity in its own coordinates.
void ai_body_pos(dBodyID body, float out[3]);
void ai_body_vel(dBodyID body, float out[3]);
void ai_body_local_angvel(dBodyID body, float out[3]);
// A world point in the body's coordinates.
void ai_body_local_point(dBodyID body, const float p[3], float out[3]);
// The frame's forward axis (the negated third column of its rotation).
void ai_frame_forward(const Bike *bike, float out[3]);
float ai_length3(const float v[3]);
