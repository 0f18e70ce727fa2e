// The physics world every body, joint and contact lives in: library start, world, contact group,
// the checked world step, and the library's error texts routed to the log.
//
// The library's errors end the program through the core utilities' fatal path. Creating the world
// also hands it, with the sphere contact, to the terrain's earth-moving vehicle (terrain/dozer.h).
#pragma once

#include <ode/ode.h>

extern dWorldID g_ode_world;          // the physics world, gravity (0, -32, 0); null before start
extern dJointGroupID g_contact_group; // joints that live one physics step
extern int g_tick;                    // race tick, + 1 per physics step (the race advances it)
extern int g_start_tick;              // tick of the start-gate drop (the race sets it)
extern double g_tick_length;          // seconds per physics step: 1/128, never changed; every
                                      // stiffness and damping constant is tuned for it

enum { COLL_WORLD_GRAVITY = -32 }; // ft/s^2 along y

// Starts the physics library (with this thread's data), installs the error, debug and message
// handlers, creates g_ode_world with gravity (0, -32, 0) and the empty g_contact_group. Used by the
// shell's start-up and by every test that simulates.
void coll_world_create(void);

// Destroys the contact group and the world and closes the physics library.
void coll_world_destroy(void);

// One world step of g_tick_length, then the contact group emptied. A step the library could not
// take (no working memory) is the fatal out-of-memory path.
void coll_world_step(void);
