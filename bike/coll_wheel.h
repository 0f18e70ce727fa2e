// Wheel against terrain: the ground triangles under a wheel, its deepest or first contact, and the
// soft contact joint with the tile's grip and rolling resistance.
//
// The joints live in the physics world's per-step contact group (g_contact_group of g_ode_world);
// the contact stiffness uses the step length g_tick_length.
#pragma once

#include <ode/ode.h>

struct Terrain;
struct WheelContact;

// Collides the wheel with the ground. On contact makes one soft contact joint on the wheel body,
// adds the rolling-resistance force, stores point, point velocity, normal and depth and returns 1.
// Without contact sets depth to 0, keeps the other fields and returns 0. friction_scale is 1
// normally, lower in arcade mode.
int coll_wheel_contact(const Terrain *terrain, WheelContact *wheel, float friction_scale);

// The deepest contact of the wheel with the ground triangles under it: 1 with point, unit upward
// normal and depth, else 0 (outputs untouched). Equal depths keep the first in row order.
int coll_wheel_terrain(const Terrain *terrain, const WheelContact *wheel, float point[3],
                       float normal[3], float *depth);

// The first contact found, searching from the middle cell outward with the quick torus test: 1 with
// point, unit upward normal and depth, else 0 (outputs untouched). The outputs may be the wheel's
// own fields.
int coll_wheel_terrain_first(const Terrain *terrain, const WheelContact *wheel, float point[3],
                             float normal[3], float *depth);

// --- shared by the ground contacts of wheels and spheres ---------------------------------------

// The square of cells within ext of the centre: x0 <= x < x1, z0 <= z < z1 into range[0..3] as
// x0, x1, z0, z1. 0 (no cells) for a centre that is not finite, a square far larger than 2 ext, or
// a terrain with no heights.
int coll_cell_range(const Terrain *terrain, const float centre[3], float ext, int range[4]);

// Makes a ground contact normal upward and unit length: a downward normal loses its vertical part,
// or becomes (0, 1, 0) when it points almost straight down.
void coll_fix_normal(float normal[3]);

// Soft contact of stiffness kp and damping kd at the simulation step: ERP and CFM on the contact.
void coll_set_softness(dContact *contact, float kp, float kd);

// A wheel body's centre and its axle direction in world space.
void coll_wheel_pose(const WheelContact *wheel, float centre[3], float axle[3]);
