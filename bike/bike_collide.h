// A bike against the ground before each world step: both wheels and the five part shapes, the
// down state and the head-first crash.
//
// The contacts are one-step joints in g_contact_group; they and the forces added here act in the
// next world step. Reads the ground from g_terrain; without a terrain nothing touches.
#pragma once

#include "bike/bike.h"

// Part bits of collision results.
enum {
    BIKE_PART_FRAME = 1,
    BIKE_PART_FRONT_WHEEL = 2,
    BIKE_PART_REAR_WHEEL = 4,
    BIKE_PART_FORK_UPPER = 8,
    BIKE_PART_FORK_LOWER = 16,
    BIKE_PART_SWINGARM = 32,
    BIKE_PART_RIDER = 64,
    BIKE_PARTS_FRONT = BIKE_PART_FRONT_WHEEL | BIKE_PART_FORK_LOWER
};

// A body's pose as the shape routines take it: position and the first three entries of each row
// of its rotation (row-major, model to world), rounded to float.
void bike_body_pose(dBodyID body, float pos[3], float rot[9]);

// Collides the bike's wheels and shapes with the ground. Nonzero when anything touches. A touching
// fork, swingarm or rider makes the bike down; a rider landing upside down faster than 5 ft/s is
// thrown off (not while crashed or protected by negative blame). Also used to lift a bike clear of
// the ground when it is placed.
int bike_collide_terrain(Bike *bike);
