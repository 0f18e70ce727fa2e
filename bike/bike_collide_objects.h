// A bike against the objects of the track and against other bikes before each world step: the
// part tests, the rider hitting a statue hard enough to be thrown off, and the blame for contacts
// between two bikes.
//
// Objects are shape instances handed in by their owner with an optional body (none counts as
// standing still) and a pose: position and row-major rotation, model to world. Results are part
// bits (BIKE_PART_, bike_collide.h). Contacts are one-step joints in g_contact_group, or, for a
// bike's second bike contact in one step (g_tick, coll_world.h), clamped penalty forces that act
// in the next world step.
//
// Blame (counted in steps, moved toward 0 by one per step): both riders of a head-on contact at
// 10 ft/s or more get at least 192; a rider whose front end runs at 10 ft/s or more into a
// rider moving at 5 ft/s or more who is not down gets at least 256. That victim, unless already to
// blame (positive), is protected with at most -640: negative blame keeps a rider on the bike.
#pragma once

#include "bike/bike.h"

struct CollisionShape;

enum { BIKE_HEAD_ON_BLAME = 192, BIKE_RAM_BLAME = 256, BIKE_VICTIM_BLAME = -640 };

// Remote and replayed riders take no part in collisions: 0, nothing changes.
int bike_collide_remote_stub(Bike *bike);

// The bike's parts against one shape on `body` (may be none) at pos/rot, in the given contact mode
// (CONTACT_, coll_sphere.h): front wheel, rear wheel, frame, upper fork, lower fork, swingarm,
// rider, each only when the bike has its shape. With front_test_only set the front wheel and both
// fork parts only detect. The part bits of the bike that touched.
int bike_collide_parts(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                       const float rot[9], int mode, int front_test_only);

// The bike against a statue (body may be none) with contact joints. A rider hitting it faster than
// 20 ft/s relative to the statue is thrown off (not while crashed or protected by negative blame).
// The part bits that touched.
int bike_collide_object(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                        const float rot[9]);

// A's parts against B's, with the blame this contact gives both and their racing-line records
// spoiled. With one_sided set (the local bike A against a remote B) B's front wheel and forks only
// detect when A's rear wheel, frame, swingarm or rider meets them. The part bits of B that A
// touched; 0 changes nothing.
int bike_collide_bike(Bike *a, Bike *b, int one_sided);
