// Riding harness for the bike tests and benchmarks: in-memory terrains, the seven bike collision
// shapes as fixtures in a temporary user folder, and bikes stepped as the race tick steps them
// (every bike against the ground, one world step, the contact group emptied, every bike's step).
#pragma once

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bike/bike_collide.h"
#include "bike/bike_create.h"
#include "bike/bike_step.h"
#include "bike/coll_world.h"
#include "engine/vfs/vfs.h"
#include "terrain/terrain.h"

// An in-memory terrain of 2^levels tile squares per side at the given spacing, every tile with the
// tile-rule defaults: grip 1 and rolling resistance (5, 15), each one point at 1 ft/s.
inline Terrain *bike_test_terrain_make(int levels, float spacing,
                                       const std::function<float(float, float)> &height)
{
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    t->levels = levels;
    t->size = (2 << levels) + 1;
    t->spacing = spacing;
    t->tile_cell_size = 2 * spacing;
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

// Ground of a riding course: grip and drag of packed dirt, falling off as the tyre slides.
inline void bike_ride_dirt(Terrain *t)
{
    static const float mu[3] = {1.1f, 1.0f, 0.8f}, mu_speed[3] = {2, 10, 35};
    for (int i = 0; i < TERRAIN_CURVE_POINTS; i++) {
        int k = i < 3 ? i : 2;
        t->friction_mu[0][i] = mu[k];
        t->friction_speed[0][i] = i < 3 ? mu_speed[i] : 0.0f;
        t->roll_resist[0][i][0] = i == 0 ? 5.0f : 6.0f;
        t->roll_resist[0][i][1] = i == 0 ? 18.0f : 22.0f;
        t->roll_speed[0][i] = i == 0 ? 5.0f : (i == 1 ? 60.0f : 0.0f);
    }
}

// The synthetic courses: 4096 ft square at 4 ft spacing (the border continues flat beyond).
enum BikeRideGround {
    BIKE_RIDE_FLAT = 0,
    BIKE_RIDE_SLOPE = 1, // rising 1 in 16 along -z (uphill for a bike facing -z)
    BIKE_RIDE_ROUGH = 2  // rolling hills, bumps and grit: the benchmark's rough track
};

inline Terrain *bike_ride_terrain(int ground)
{
    std::function<float(float, float)> h;
    if (ground == BIKE_RIDE_SLOPE)
        h = [](float, float z) { return (4096.0f - z) * 0.0625f; };
    else if (ground == BIKE_RIDE_ROUGH)
        h = [](float x, float z) {
            // A fixed pattern rather than random numbers, so every run rides the same ground.
            float grit = 0.08f * sinf(x * 2.3f + z * 1.7f) * cosf(x * 0.9f - z * 3.1f);
            return 6.0f * sinf(x * 0.013f) * cosf(z * 0.017f) + 0.6f * sinf(x * 0.11f + z * 0.07f) +
                   grit;
        };
    else
        h = [](float, float) { return 0.0f; };
    Terrain *t = bike_test_terrain_make(9, 4.0f, h);
    bike_ride_dirt(t);
    return t;
}

// The seven bike collision shapes (body coordinates, each sphere: centre, radius, friction,
// stiffness, damping against other spheres).
struct BikeRideShape {
    const char *name;
    const char *text;
};

inline const BikeRideShape *bike_ride_shapes(int *count)
{
    static const BikeRideShape shapes[] = {
        {"generic_frame.shp", "3\n0 0 0 0.6 0.6 25000 2500\n0 0.3 -0.8 0.5 0.6 25000 2500\n"
                              "0 0.6 1.2 0.45 0.6 25000 2500\n"},
        {"generic_fork_upper.shp", "3\n0 0 0 0.35 0.6 25000 2500\n-1 1.1 0.7 0.25 0.6 25000 2500\n"
                                   "1 1.1 0.7 0.25 0.6 25000 2500\n"},
        {"generic_fork_lower.shp", "1\n0 0 0 0.25 0.6 25000 2500\n"},
        {"generic_swingarm.shp", "1\n0 0 0 0.3 0.6 25000 2500\n"},
        {"generic_rider.shp", "3\n0 0.81 -0.94 0.45 0.8 25000 2500\n0 0 0 0.65 0.8 25000 2500\n"
                              "0 -0.57 0.67 0.5 0.8 25000 2500\n"},
        {"front_wheel.shp", "1\n0 0 0 1.1 1 25000 2500\n"},
        {"rear_wheel.shp", "1\n0 0 0 1.05 1 25000 2500\n"},
    };
    *count = (int)(sizeof shapes / sizeof shapes[0]);
    return shapes;
}

// One ride: a temporary user folder holding the shapes, the physics world, the ground and bikes.
struct BikeRide {
    std::string root;     // the temporary folder ($XDG_DATA_HOME while the ride lasts)
    std::string old_home; // XDG_DATA_HOME before
    int had_home = 0;
    Terrain *terrain = nullptr;
    Terrain *old_terrain = nullptr;
    std::vector<Bike *> bikes;
};

// Opens a ride on the given ground (owned by the ride from here on). 0 when the folder could not
// be made. Without `fixture_shapes` the user folder stays empty, so the bikes take their shapes
// from whatever data KQ_HOME holds (the generated game data).
inline int bike_ride_open(BikeRide *ride, Terrain *terrain, int fixture_shapes = 1)
{
    char name[] = "/tmp/kestrun-ride-XXXXXX";
    if (!mkdtemp(name))
        return 0;
    ride->root = name;
    const char *old = getenv("XDG_DATA_HOME");
    ride->had_home = old != nullptr;
    ride->old_home = old ? old : "";
    setenv("XDG_DATA_HOME", name, 1);
    std::string user = ride->root + "/Kestrun/";
    std::filesystem::create_directories(user);
    int count;
    const BikeRideShape *shapes = bike_ride_shapes(&count);
    for (int i = 0; i < count && fixture_shapes; i++) {
        FILE *f = fopen((user + shapes[i].name).c_str(), "wb");
        if (!f)
            return 0;
        fputs(shapes[i].text, f);
        fclose(f);
    }
    vfs_reset();
    coll_world_create();
    ride->terrain = terrain;
    ride->old_terrain = g_terrain;
    g_terrain = terrain;
    g_tick = 0;
    g_start_tick = 0;
    return 1;
}

inline void bike_ride_close(BikeRide *ride)
{
    for (Bike *b : ride->bikes)
        bike_free(b);
    ride->bikes.clear();
    if (g_ode_world)
        coll_world_destroy();
    g_terrain = ride->old_terrain;
    if (ride->terrain)
        bike_test_terrain_free(ride->terrain);
    ride->terrain = nullptr;
    if (ride->had_home)
        setenv("XDG_DATA_HOME", ride->old_home.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    vfs_reset();
    if (!ride->root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(ride->root, ec);
    }
    g_tick = 0;
    g_start_tick = 0;
}

// A bike of the model placed as race start places one: turned by `heading` about the vertical
// (0 faces -z), moved to (x, ground, z) and raised by 0.25 ft at a time until it no longer touches.
inline Bike *bike_ride_add(BikeRide *ride, const char *model, float x, float z, float heading)
{
    Bike *bike =
        bike_create(model, (int)ride->bikes.size() + 1, "1", nullptr, nullptr, nullptr, nullptr);
    bike_reset(bike);
    bike_rotate(bike, 0, 1, 0, heading);
    bike_translate(bike, x, terrain_height_at(ride->terrain, x, z), z);
    for (int i = 0; i < 400 && bike_collide_terrain(bike); i++) {
        dJointGroupEmpty(g_contact_group);
        bike_translate(bike, 0, 0.25f, 0);
    }
    dJointGroupEmpty(g_contact_group);
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodySetForce(bike->body[i], 0, 0, 0);
        dBodySetTorque(bike->body[i], 0, 0, 0);
    }
    bike->down = 0;
    ride->bikes.push_back(bike);
    return bike;
}

// One physics step of every bike, in the race tick's order.
inline void bike_ride_step(BikeRide *ride)
{
    for (Bike *b : ride->bikes)
        bike_collide_terrain(b);
    coll_world_step();
    for (Bike *b : ride->bikes)
        bike_step(b, 1);
    g_tick++;
}

// The frame's speed (ft/s) and a finite check over all seven bodies.
inline float bike_ride_speed(const Bike *bike)
{
    const dReal *v = dBodyGetLinearVel(bike->body[BODY_FRAME]);
    return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

inline int bike_ride_finite(const Bike *bike)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bike->body[i]);
        const dReal *v = dBodyGetLinearVel(bike->body[i]);
        const dReal *w = dBodyGetAngularVel(bike->body[i]);
        for (int k = 0; k < 3; k++)
            if (!isfinite(p[k]) || !isfinite(v[k]) || !isfinite(w[k]))
                return 0;
    }
    return 1;
}
