// Dirt particles: pool, emission, ballistic flight with drag and the particle billboards.
#include "bike/particle.h"

#include "bike/coll_vec.h"
#include "bike/coll_world.h"
#include "engine/core/util.h"
#include "terrain/terrain.h"

// Keeps a fixed pool of particles on two singly linked lists, free and active, that share the
// nodes' next pointers. Emission moves a node from the free head to the active head, and the
// update moves it back once it lands. Until a reset has built the free list, emission returns 0. A
// node keeps its billboard between flights, with texture 0 while it is idle.
DynArray g_billboards = {nullptr, 0, 0, (int)sizeof(Billboard)};

Particle g_particles[PARTICLE_COUNT];
Particle *g_particle_active;
Particle *g_particle_free;

static const float PARTICLE_GRAVITY = 32.0f; // ft/s^2

// The billboard a node shows, or null when its index names none.
static Billboard *particle_billboard(const Particle *p)
{
    return (Billboard *)util_array_at(&g_billboards, p->billboard);
}

void particle_create_billboards(void)
{
    Billboard b = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0, 0, {255, 255, 255, 255}, nullptr};
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        int index = g_billboards.count;
        // The index is taken before the append, so it names the new entry; after a failed append,
        // -1 leaves the particle flying without a billboard.
        g_particles[i].billboard = util_array_append(&g_billboards, &b) ? index : -1;
    }
}

void particle_reset(void)
{
    g_particle_active = nullptr;
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        Particle *p = &g_particles[i];
        p->next = i + 1 < PARTICLE_COUNT ? &g_particles[i + 1] : nullptr;
        if (Billboard *b = particle_billboard(p))
            b->texture = 0;
    }
    g_particle_free = &g_particles[0];
}

int particle_emit(const float position[3], const float velocity[3], const RoostType *type)
{
    // A particle that is not at a finite place would never land and would keep its node.
    if (!g_particle_free || !type || !finite3(position) || !finite3(velocity))
        return 0;
    Particle *p = g_particle_free;
    g_particle_free = p->next;
    p->type = type;
    copy3(p->position, position);
    copy3(p->velocity, velocity);
    if (Billboard *b = particle_billboard(p)) {
        b->x = position[0];
        b->y = position[1];
        b->z = position[2];
        b->height = type->size;
        b->texture = type->texture;
        b->tint[0] = type->r;
        b->tint[1] = type->g;
        b->tint[2] = type->b;
        b->tint[3] = type->a;
    }
    p->next = g_particle_active;
    g_particle_active = p;
    return 1;
}

static uint8_t particle_fade(uint8_t value, int8_t fade)
{
    // The sum is made in int so it can leave the byte range before clamping: 250 + 10 gives 255, 5
    // - 10 gives 0. The fade applies per update, not scaled by the tick length.
    int v = value + fade;
    return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void particle_update(void)
{
    float dt = (float)g_tick_length;
    Particle **link = &g_particle_active;
    // link addresses the pointer that leads to p, so unlinking the head needs no special case.
    while (Particle *p = *link) {
        const RoostType *type = p->type;
        float lost = dt * type->drag; // share of the velocity the drag takes this step
        for (int i = 0; i < 3; i++) {
            // Position moves with the velocity from before this step's drag and gravity.
            p->position[i] += p->velocity[i] * dt;
            p->velocity[i] -= p->velocity[i] * lost;
        }
        p->velocity[1] -= PARTICLE_GRAVITY * dt;
        Billboard *b = particle_billboard(p);
        if (b) {
            b->x = p->position[0];
            b->y = p->position[1];
            b->z = p->position[2];
            b->height += dt * type->grow;
            b->tint[0] = particle_fade(b->tint[0], type->fade_r);
            b->tint[1] = particle_fade(b->tint[1], type->fade_g);
            b->tint[2] = particle_fade(b->tint[2], type->fade_b);
            b->tint[3] = particle_fade(b->tint[3], type->fade_a);
        }
        bool landed = false;
        // NaN fails both comparisons below, so such a particle would never count as landed.
        if (!finite3(p->position) || !finite3(p->velocity)) {
            // Only a falling particle can land, so one emitted below the ground survives while it
            // rises.
            landed = true;
        } else if (p->velocity[1] < 0.0f) {
            float ground =
                g_terrain ? terrain_height_at(g_terrain, p->position[0], p->position[2]) : 0.0f;
            landed = p->position[1] < ground;
        }
        if (!landed) {
            link = &p->next;
            continue;
        }
        if (b)
            b->texture = 0;
        *link = p->next;
        // The active list must already skip p here, because this overwrites its next; link stays
        // put and now leads to the following particle.
        p->next = g_particle_free;
        g_particle_free = p;
    }
}
