// Roost: the dirt a wheel throws each physics step, a spray flung off a slipping tyre and, on
// tiles whose rules ask for it, a splash thrown to both sides, as particles of the pool.
//
// What is thrown comes from the dirt-spray kinds of the tile under the contact (g_terrain) and
// from how the tyre slips and spins; the random numbers come from the shared generator, in a
// fixed order so that a recorded race throws the same dirt again: one draw per bike for the
// frequency, one per dirt kind for its count, then four per particle.
#pragma once

struct Bike;
struct WheelContact;

// Dirt particles per wheel per physics step, times 100: 0..1000, initial 1000 (at most ten per
// dirt kind and wheel). The shell sets it from --roostfrequency and the roost density setting.
extern int g_roost_frequency;

// Throws both wheels' dirt for this step; the race tick calls it for every bike after the
// collisions and before the world step. contacts_ready is 1 when the wheels went through this
// step's collisions (their depth holds), 0 for posed riders, whose contacts are looked up here.
void roost_update(Bike *bike, int contacts_ready);

// Throws one wheel's dirt: at most `limit` particles per dirt kind, the spray of a spinning tyre
// in a cone of at most `spread` radians. Without contact, or on a tile with no dirt kinds,
// nothing is thrown and no number drawn. A splash from a wheel with no speed along the ground has
// no direction and throws nothing. When a kind's slow and fast spin speeds leave no ramp between
// them, the cone switches from the slow to the fast angle at the fast speed.
void roost_emit(WheelContact *wc, int contacts_ready, int limit, float spread);
