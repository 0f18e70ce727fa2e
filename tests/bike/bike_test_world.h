// Test fixture: a physics world and a bike record of one model with its frame and rider bodies;
// in-memory terrains for the contact tests (tests/support/bike_ride.h).
#pragma once

#include <stdlib.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "bike/bike.h"
#include "terrain/terrain.h"
#include "tests/support/bike_ride.h"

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
