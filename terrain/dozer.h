// The terrain-shaping vehicle: a box chassis on eight motor-driven wheels with a blade in front
// that cuts, fills or smooths the ground under it, paints what it touches with tile type 0 and
// lets the moved earth spill downhill (terrain/earthwork.h).
//
// Nothing in the game creates one; it is a set of operations for a caller that wants it. Its
// bodies and hinges live in the physics world of the bike simulation, which sits above the
// terrain: that layer hands the world and its sphere-against-ground contact to the vehicle
// through g_dozer_physics. Per physics step a caller runs dozer_shape_terrain (contacts and
// ground shaping) before the world step and dozer_update_blade after it. Frame: the vehicle
// faces -z with +y up; feet and seconds.
#pragma once

#include <ode/ode.h>

struct Terrain;

enum {
    DOZER_WHEELS = 8,
    // blade modes
    DOZER_CUT_PUSH = 0,   // cut and push the earth away
    DOZER_CUT_REMOVE = 1, // cut and remove it
    DOZER_FILL = 2,       // fill up to the blade
    DOZER_SMOOTH = 3      // smooth
};

struct DozerRig {
    dBodyID wheels[DOZER_WHEELS]; // even on the -x side, odd on +x; 0 and 1 at z = -5, then
                                  // -5/3, 5/3, 5
    dBodyID chassis;
    dJointID hinges[DOZER_WHEELS]; // each wheel to the chassis, axis x
    float turn;         // taken from the -x wheels' motor speed and added to the +x wheels'
    float blade_level;  // tilt of the blade, -1 .. 1
    float blade_target; // level the blade settles to while the vehicle moves
    float blade_rate;   // manual lift rate of the blade, per second
    int mode;           // DOZER_CUT_PUSH .. DOZER_SMOOTH
};

// What the vehicle uses of the physics world above the terrain; the physics world module fills
// it when it creates the world and empties it when it destroys it. Until then no vehicle can be
// made, and a vehicle's wheels touch nothing without the contact.
struct DozerPhysics {
    dWorldID world;     // where the bodies and hinges are made; null: none
    double step_length; // seconds per physics step (the blade's walk is per step); 0 before
    // A sphere against the ground with friction mu, and mu2 along the direction normal x dir;
    // 1 when it touches (coll_add_sphere_contact_dir).
    int (*sphere_contact)(const Terrain *terrain, const float centre[3], float radius, float mu,
                          float mu2, const float dir[3], dBodyID body);
};
extern DozerPhysics g_dozer_physics;

// The vehicle the shell's vehicle view follows (through dozer_get_chassis); nothing sets it.
extern DozerRig *g_dozer;

// A new vehicle at rest with its chassis at (0, 2, 0), blade level 0.5 and mode 0; null when the
// record cannot be allocated or there is no physics world.
DozerRig *dozer_create(void);
// Destroys its bodies and hinges and frees the record; before the world goes. Null is ignored.
void dozer_free(DozerRig *rig);
// Every body back to its place of creation at rest, the control fields to their start values;
// the wheel motors are left as they are.
void dozer_reset(DozerRig *rig);
// Moves every body by (dx, dy, dz); an offset that is not finite moves nothing.
void dozer_translate(DozerRig *rig, float dx, float dy, float dz);
// Wheel motors: speed - turn on the -x wheels, speed + turn on the +x wheels, at most 10000
// ft*lbf. Positive drives forward (-z). A speed that is not finite leaves the motors alone.
void dozer_set_speed(DozerRig *rig, float speed);
// Store the control values (the turn acts from the next dozer_set_speed). A value that is not
// finite is not stored: it would reach the physics world.
void dozer_set_turn(DozerRig *rig, float turn);
void dozer_set_blade_target(DozerRig *rig, float level);
void dozer_set_blade_rate(DozerRig *rig, float rate);
void dozer_set_mode(DozerRig *rig, int mode);
dBodyID dozer_get_chassis(const DozerRig *rig);
// One physics step of the blade level: while the vehicle moves at speed v it walks towards the
// target by v * dt * |target| / 14 and stops there; then the manual rate moves it, held to
// -1 .. 1.
void dozer_update_blade(DozerRig *rig);
// One physics step: wheel contacts with g_terrain, then the blade shapes the ground it reaches
// (cut, fill or smooth by mode), paints it with tile type 0, spills the moved earth, and
// re-lights and counts the change.
void dozer_shape_terrain(DozerRig *rig);
