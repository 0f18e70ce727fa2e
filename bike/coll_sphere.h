// Sphere and shape contacts: spheres against ground triangles, against each other and against a
// wheel, and the shape routines that place a shape's spheres in the world and run those tests.
//
// Contacts become one-step joints in g_contact_group of g_ode_world, or, in the force
// mode, a clamped spring-damper force pair on the bodies. A body given as none counts as static:
// velocity 0, no force, the world on that side of a joint. Nothing that is not finite is ever
// handed to the physics library: such a contact is reported but gets no joint or force.
#pragma once

#include <ode/ode.h>

struct CollisionShape;
struct ShapeSphere;
struct Terrain;
struct WheelContact;

// How a sphere pair responds to an overlap.
enum {
    CONTACT_TEST_ONLY = -1, // detect and record only
    CONTACT_JOINT = 0,      // a soft contact joint
    CONTACT_FORCE = 1       // a spring-damper force pair (any value but the two above)
};

// One sphere contact, laid out as a WheelContact from its point onward so that a wheel can take
// it over as its own contact.
struct ContactRecord {
    float point[3];          // middle of the overlap
    float point_velocity[3]; // velocity of the point as a point of the first body (0 without one)
    float normal[3];         // unit, from the first sphere toward the second
    float depth;             // overlap (ft)
    dJointFeedback feedback; // zeroed
};

// The deepest reach of a sphere into one triangle (centre, radius; the triangle's normal
// (T1 - T0) x (T2 - T0) is its front). Writes the contact point on the sphere and the unit normal
// from the triangle toward the centre. A centre in front of the triangle or within its outline
// behind it measures against the plane (out to 2r behind it, deeper only inside the triangle's
// vertical prism); any other centre against the nearest point of the triangle's edges. A result of
// 0 or less is no contact; 0 also for a triangle without area (outputs untouched then).
float coll_sphere_triangle(float point[3], float normal[3], const float centre[3], float radius,
                           const float tri[3][3]);

// The deepest contact of a sphere with the ground triangles around it: 1 with the contact point,
// the unit upward normal and the depth, else 0 (outputs untouched).
int coll_sphere_terrain(const Terrain *terrain, const float centre[3], float radius, float point[3],
                        float normal[3], float *depth);

// A sphere against the ground with a soft contact joint (kp 2500, kd 250) of the given friction on
// the body; without a body only the test. 1 when the sphere touches.
int coll_add_sphere_contact(const Terrain *terrain, const float centre[3], float radius,
                            float friction, dBodyID body);

// As coll_add_sphere_contact, with friction mu2 along a second direction: the first friction
// direction is normal x dir (none when that is zero).
int coll_add_sphere_contact_dir(const Terrain *terrain, const float centre[3], float radius,
                                float mu, float mu2, const float dir[3], dBodyID body);

// Two spheres (world centres) and their bodies: 1 when they overlap (just touching is not). With a
// record and a body on either side the contact is written to it; then the contact mode decides the
// response. Stiffness, damping and friction are the smaller of the two spheres'; the force mode's
// force is clamped to +-1000 lbf and goes only to enabled bodies. Centres closer than a millionth
// of a foot take the normal (0, 1, 0) and the first centre as the point.
int coll_sphere_sphere(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b, dBodyID body_b,
                       int mode, ContactRecord *record);

// Two shape instances, each with its body, position and row-major rotation: when their bounding
// spheres overlap, their sphere centres are placed in the world and every sphere of A is tested
// against every sphere of B. 1 when any pair overlapped.
int coll_shape_shape(CollisionShape *a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                     CollisionShape *b, dBodyID body_b, const float pos_b[3], const float rot_b[9],
                     int mode);

// A shape instance against a wheel's tyre: each sphere against the tyre sphere at the ring point
// nearest it. When the wheel has no ground contact in this step, the deepest of these contacts
// becomes the wheel's contact (normal from the wheel toward the object, feedback zeroed).
// 1 when any sphere overlaps the tyre.
int coll_shape_wheel(CollisionShape *shape, dBodyID body, const float pos[3], const float rot[9],
                     WheelContact *wheel, int mode);

// A shape instance against the ground: every sphere placed in the world and tested; with a body,
// each touching sphere gets a soft contact joint (kp 2500, kd 250) of its own friction.
// 1 when any sphere touches.
int coll_shape_terrain(CollisionShape *shape, dBodyID body, const float pos[3], const float rot[9],
                       const Terrain *terrain);
