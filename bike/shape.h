// Collision shapes: sets of spheres read once per name from ".shp" files, and per-object instances.
//
// A ".shp" file is text: a sphere count, then per sphere its centre x, y, z in the object's frame
// (ft), radius, friction, stiffness kp and damping kd, separated by any white space. The cache keeps
// every shape loaded for the whole run; each object that collides owns an instance, a copy whose
// sphere centres the contact routines overwrite with world positions before each test while the
// cached shape keeps the centres in the object's own frame.
#pragma once

#include "engine/core/util.h"

// More spheres than any object needs; a file claiming more is refused before anything is
// allocated for it.
enum { SHAPE_MAX_SPHERES = 65536 };

struct ShapeSphere {
    float
        centre[3]; // object frame in a cached shape; world position of the last test in an instance
    float radius;  // ft
    float friction;  // friction coefficient of contacts with other spheres and the ground
    float stiffness; // contact stiffness kp against other spheres (lbf/ft)
    float damping;   // contact damping kd against other spheres (lbf s/ft)
};

// One block of memory: these fields, the sphere array, then the name with its zero.
struct CollisionShape {
    char *name;             // the file name, the copy at the end of the block
    int sphere_count;       // number of spheres
    ShapeSphere *spheres;   // the array inside the block, right after these fields
    CollisionShape *source; // an instance's cached shape; none in the cached shape
    float bounding_radius;  // largest |centre| + radius in the object's frame; 0 without spheres
};

// Every shape loaded so far (CollisionShape pointers); created by the first load, never freed.
extern DynArray g_shape_cache;

// The cached shape of this file name (exact, case-sensitive match), read on first use; none when
// the file is missing or malformed. A failed load is not cached.
CollisionShape *shape_load(const char *name);

// A new instance of the named shape, one block the caller frees with free(); none when the shape
// cannot be loaded.
CollisionShape *shape_create_instance(const char *name);

const char *shape_get_name(const CollisionShape *shape);
float shape_get_bounding_radius(const CollisionShape *shape);
