// Test fixture: a flat in-memory ground as g_terrain and an idle particle pool with its billboards.
#pragma once

#include <gtest/gtest.h>

#include "bike/particle.h"
#include "engine/core/util.h"
#include "terrain/terrain.h"
#include "tests/support/synthetic_terrain.h"

class ParticleGround : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_terrain = g_terrain;
        ground = synthetic_terrain(6, 1.0f); // 129 x 129 points 1 ft apart, flat at 0, tile 0
        g_terrain = ground;
        util_array_free(&g_billboards);
        particle_create_billboards();
        particle_reset();
    }
    void TearDown() override
    {
        particle_reset();
        util_array_free(&g_billboards);
        g_terrain = saved_terrain;
        synthetic_free(ground);
    }
    // Number of particles in flight.
    static int flying()
    {
        int n = 0;
        for (Particle *p = g_particle_active; p; p = p->next)
            n++;
        return n;
    }

    Terrain *saved_terrain = nullptr;
    Terrain *ground = nullptr;
};
