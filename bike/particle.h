// Dirt particles: the fixed pool of 2000 flying clods the roost throws, each shown by one
// camera-facing billboard of the track's billboard list, and that list itself.
//
// The billboard list lives here because the particles are its busiest writer; the race code
// fills the rest of it from the track files and draws it. Every pool node is in exactly one of
// the two lists, the flying one (newest first) or the free one. Nothing here allocates: when the
// pool is used up a new particle is simply not made.
#pragma once

#include <stdint.h>

#include "platform/torv_array.h"

struct RoostType;

// A flat textured quad that always turns towards the camera (spectators, signs, flaggers, dirt).
struct Billboard {
    float x, y, z;       // base point
    float height;        // height of the quad; a particle's size
    float height_offset; // height of the base above the terrain, as read from the track file
    float aspect;        // width / height; the quad is centred on the base point
    int sort_key;        // depth key the world view writes every frame
    int texture;         // GL texture, 0 = not drawn
    uint8_t tint[4];     // R, G, B, A multiplied with the texture
    const char *name;    // pooled texture name as given, without its tint; null = none. Kept
                         // so that a save writes back a picture that did not load here
};

// The track's billboards; the track load puts the particle billboards at its front. An index
// outside 0..count-1 names no billboard.
extern DynArray g_billboards;

enum { PARTICLE_COUNT = 2000 };

// One node of the pool.
struct Particle {
    float position[3]; // ft
    float velocity[3]; // ft/s
    int billboard;     // index in g_billboards of the billboard that shows it
    const RoostType *type;
    Particle *next; // next node of the list it is in
};

extern Particle g_particles[PARTICLE_COUNT]; // the pool, for the whole run
extern Particle *g_particle_active;          // flying particles, newest first
extern Particle *g_particle_free;            // idle nodes

// Appends the particle billboards to g_billboards (at the base point (0, 0, 0), height 1,
// aspect 1, white, no texture) and gives node i the index of the i-th; a billboard the array
// cannot take leaves its node with no billboard (-1). The track load calls it first thing, so
// node i shows billboard i.
void particle_create_billboards(void);

// Race start: no particle flying, every node on the free list in pool order, and the texture of
// every particle billboard 0 so nothing of an earlier race stays drawn.
void particle_reset(void);

// Starts one particle of the given dirt type: 1, or 0 when the pool is used up. A position or
// velocity that is not finite, or no type, makes no particle (0) and uses no node.
int particle_emit(const float position[3], const float velocity[3], const RoostType *type);

// One physics step of every flying particle: motion with drag and gravity, its billboard's
// place, growth and fading. A particle falling below the ground returns to the free list, and so
// does one whose position or velocity is no longer finite (it could never land).
void particle_update(void);
