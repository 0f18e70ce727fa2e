// The bike snapshot codec and remote posing: a bike packed into 39 bytes, posed back from them,
// moved on between snapshots, and its velocities kept across a world step.
//
// Version 5 (39 bytes, little-endian, unsigned; W the terrain's world size, H0 its lowest height;
// a field's fraction is its value over 2^bits - 1):
//   0  3  frame x       fraction * W                 3  3  frame y   H0 + fraction * W
//   6  3  frame z       fraction * W                 9  8  frame quaternion w, x, y, z: 2f - 1
//   17 1  steering angle  -pi/4 .. pi/4             18  1  swingarm angle  -swingarm_travel .. 0
//   19 1  fork position   -fork_travel .. 0         20  6  rider - frame position, -16 .. 16 ft
//   26 8  rider quaternion as bytes 9-16             34  1  front axle angle  -pi .. pi
//   35 1  rear axle angle -pi .. pi                  36  1  state (below)
//   37 2  engine speed 0 .. 32768 rpm
// State: riding, bits 0-2 gear (0..6), bit 3 set while the crash blend is above 0, bits 4-7 the
// throttle in fifteenths; crashed, bits 0-2 all set, bit 3 clear, bits 4-7 the crash timer
// (min((timer * 15 - 15) / 127, 15)).
// Version 4 (26 bytes, old recordings only) has bytes 0-19 as version 5, then the rider's slide
// along the definition's rider_slide_axis over rider_slide_range (1 byte), the two axle angles, the
// state and the engine speed; it carries no rider orientation.
//
// Packing clamps every value into its field (a value that is not a number packs as the top of its
// range), so a bike off the world or a diverged one still packs to defined bytes. Unpacking takes
// any bytes: every decoded value lies in its range and every quaternion is normalised before it
// reaches the physics library. Reads g_terrain for W and H0 (a world size of 0 without one) and
// g_tick (coll_world.h): velocities are only derived once the race clock runs.
#pragma once

#include <stdint.h>

#include <ode/ode.h>

#include "bike/bike.h"

enum {
    BIKE_SNAPSHOT_SIZE = 39,    // version 5
    BIKE_SNAPSHOT_V4_SIZE = 26, // version 4
    BIKE_SNAPSHOT_VERSION = 5,  // what bike_pack_snapshot writes
    BIKE_RAW_POSE_FLOATS = 51   // seven bodies of position and quaternion, throttle, rpm
};

// 26 for version 4, 39 for version 5, 0 for any other version.
int bike_get_snapshot_size(int version);

// Writes the bike's version-5 snapshot into out (39 bytes). Does not change the bike.
void bike_pack_snapshot(const Bike *bike, uint8_t out[BIKE_SNAPSHOT_SIZE]);

// Poses the bike from a snapshot of that version (bike_get_snapshot_size(version) bytes): all seven
// bodies, the joint states they imply, the rider's crash or riding state, gear, throttle, crash
// blend and engine speed. With ticks > 0 (the ticks since the previously applied pose) and g_tick
// > 0 the bodies' velocities are derived from the move since then; ticks 0 leaves them alone.
// A crashed snapshot detaches the rider; the first riding one after it seats and re-attaches the
// rider before putting its snapshot pose back. Another version changes nothing and gives 0, else 1.
int bike_unpack_snapshot(Bike *bike, const uint8_t *snapshot, int version, int ticks);

// Moves every body from its last applied pose by the frame's velocity over `ticks` steps, lifted
// (never lowered) so that the point one wheel radius below the rear axle is not under the ground.
// Orientations and velocities stay. Without a terrain there is nothing to lift over.
void bike_extrapolate(Bike *bike, int ticks);

// Keep the seven bodies' linear and angular velocities in the bike, and put them back (remote bikes
// online around the world step, so a contact with the local bike does not change their motion).
void bike_save_velocities(Bike *bike);
void bike_restore_velocities(Bike *bike);

// An uncompressed pose: per body (BODY_ order) position and quaternion w, x, y, z, then throttle and
// engine speed in rpm.
void bike_get_raw_pose(const Bike *bike, float out[BIKE_RAW_POSE_FLOATS]);
// Sets the pose, with velocities derived over one tick when g_tick >= 1; throttle clamped to 0..1
// (0 while crashed). A pose with a value that is not finite is refused (0, the bike unchanged).
int bike_set_raw_pose(Bike *bike, const float in[BIKE_RAW_POSE_FLOATS]);

// The rotation matrix (row-major, nine values) of a unit quaternion w, x, y, z.
void quat_to_matrix(const dReal q[4], dReal m[9]);

// The rotation vector (unit axis times angle, angle 0..pi) of the turn from orientation q1 to q2;
// the zero vector for equal orientations.
void rotation_between(const dReal q1[4], const dReal q2[4], dReal out[3]);
