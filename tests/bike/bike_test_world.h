// Test fixture: a physics world and a bike record of one model with its frame and rider bodies;
// in-memory terrains for the contact tests.
#ifndef KESTRUN_TESTS_BIKE_BIKE_TEST_WORLD_H
#define KESTRUN_TESTS_BIKE_BIKE_TEST_WORLD_H

#include <stdlib.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "bike/bike.h"
#include "terrain/terrain.h"

// A bike record of one built-in model with the default setup and no bodies.
inline std::unique_ptr<Bike> bike_test_record(const char *model)
{
    std::unique_ptr<Bike> bike(new Bike());
    bike->def = *bikedef_find(model);
    bike->engine_inertia = bike->def.engine_inertia;
    bike_set_default_setup(bike.get());
    return bike;
}

class BikeTestWorld : public ::testing::Test {
  protected:
    // The model the bike is made of; a name that is no model leaves the definition zeroed.
    explicit BikeTestWorld(const char *model) : model_(model) {}

    void SetUp() override
    {
        dInitODE2(0);
        dAllocateODEDataForThread(dAllocateMaskAll);
        world = dWorldCreate();
        bike.reset(new Bike());
        if (const BikeDefinition *d = bikedef_find(model_))
            bike->def = *d;
        bike->body[BODY_FRAME] = dBodyCreate(world);
        bike->body[BODY_RIDER] = dBodyCreate(world);
    }

    void TearDown() override
    {
        dWorldDestroy(world);
        dCloseODE();
    }

    dWorldID world = nullptr;
    std::unique_ptr<Bike> bike;

  private:
    const char *model_;
};

// An in-memory terrain of 2^levels tile squares per side at the given spacing, every tile with the
// tile-rule defaults: grip 1 and rolling resistance (5, 15), each one point at 1 ft/s.
inline Terrain *bike_test_terrain_make(int levels, float spacing,
                                       const std::function<float(float, float)> &height)
{
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    t->levels = levels;
    t->size = (2 << levels) + 1;
    t->spacing = spacing;
    t->world_size = (float)(t->size - 1) * spacing;
    t->heights = (float *)calloc((size_t)t->size * t->size, sizeof(float));
    for (int z = 0; z < t->size; z++)
        for (int x = 0; x < t->size; x++)
            t->heights[x + t->size * z] = height(x * spacing, z * spacing);
    int tiles = 1 << levels;
    t->tile_map = (uint8_t *)calloc((size_t)tiles * tiles, 1);
    for (int k = 0; k < TERRAIN_MAX_TILES; k++) {
        for (int i = 0; i < TERRAIN_CURVE_POINTS; i++) {
            t->friction_mu[k][i] = 1;
            t->roll_resist[k][i][0] = 5;
            t->roll_resist[k][i][1] = 15;
        }
        t->friction_speed[k][0] = 1;
        t->roll_speed[k][0] = 1;
    }
    return t;
}

inline void bike_test_terrain_free(Terrain *t)
{
    free(t->heights);
    free(t->tile_map);
    free(t);
}

#endif
