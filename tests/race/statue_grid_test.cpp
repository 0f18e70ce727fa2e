// Tests of the statue grid and of bikes hitting statues: the cell of a coordinate, the cells a
// statue is entered into, and a bike against the statues of the cells around it.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bike/bike_collide.h"
#include "bike/bike_collide_objects.h"
#include "race/track.h"
#include "race/track_objects.h"
#include "tests/race/race_track.h"
#include "tests/support/bike_ride.h"

namespace {

using namespace race_test;

TEST(StatueGrid, CellOfACoordinate)
{
    GlobalGuard<Terrain *> terrain_guard(g_terrain);
    Terrain ground = {};
    ground.world_size = 256; // the cells cover 32..224, each 24 ft
    g_terrain = &ground;
    const struct {
        float v;
        int cell;
    } cases[] = {
        {0, 0},       {31.9f, 0},    {32, 0},       {55.9f, 0},     {56, 1},
        {127.9f, 3},  {128, 4},      {199.9f, 6},   {200, 7},       {223.9f, 7},
        {224, 7},     {256, 7},      {-5, 0},       {1e30f, 7},     {-1e30f, 0},
        {FLT_MAX, 7}, {-FLT_MAX, 0}, {INFINITY, 7}, {-INFINITY, 0}, {NAN, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(track_grid_cell(c.v), c.cell) << c.v;

    // no terrain size: every coordinate lands in a border cell, never an undefined conversion
    ground.world_size = 0;
    for (float v : {0.0f, 10.0f, -10.0f})
        EXPECT_TRUE(track_grid_cell(v) == 0 || track_grid_cell(v) == 7) << v;
}

class StatueGridTrack : public TrackTest {
  protected:
    // shapes are cached by name for the whole run: a name of this test's own
    std::string pole = test_data_tree() + "gridpole.shp";
    void SetUp() override
    {
        TrackTest::SetUp();
        write_file(pole, shape_file(1.5f));
        dir.ground(); // 256 ft across
    }
    void TearDown() override
    {
        TrackTest::TearDown();
        remove_file(pole);
    }
    // Every non-empty cell with its list.
    static std::map<std::pair<int, int>, std::vector<int>> cells()
    {
        std::map<std::pair<int, int>, std::vector<int>> out;
        for (int row = 0; row < TRACK_GRID_CELLS; row++) {
            for (int col = 0; col < TRACK_GRID_CELLS; col++) {
                const DynArray &cell = g_statue_grid[row][col];
                if (cell.count)
                    out[{row, col}] =
                        std::vector<int>((int *)cell.data, (int *)cell.data + cell.count);
            }
        }
        return out;
    }
};

TEST_F(StatueGridTrack, StatuesEnterTheCellsTheyReach)
{
    dir.put("statues", "[128 0 128] 0 null null @gridpole.shp\n" // on the corner of four cells
                       "[10 0 10] 0 null null @gridpole.shp\n"   // outside the covered middle
                       "[250 0 20] 0 null null @gridpole.shp\n"
                       "[100 0 100] 0 null null null\n" // no shape: not in the grid
                       "[56 0 150] 0 null null @gridpole.shp\n"
                       "[128 0 128] 3 null null @gridpole.shp\n");
    ASSERT_EQ(track_load(), 1);
    const std::map<std::pair<int, int>, std::vector<int>> expected = {
        {{0, 0}, {1}},    {{0, 7}, {2}},    {{3, 3}, {0, 5}}, {{3, 4}, {0, 5}},
        {{4, 3}, {0, 5}}, {{4, 4}, {0, 5}}, {{4, 0}, {4}},    {{4, 1}, {4}},
    };
    EXPECT_EQ(cells(), expected) << "[row, column]: ascending statue indices";

    // a moved statue after a rebuild; a rebuild twice adds nothing twice
    Statue *st = (Statue *)util_array_at(&g_statues, 2);
    st->x = 20;
    track_place_statue(st);
    track_grid_rebuild();
    track_grid_rebuild();
    auto moved = expected;
    moved.erase({0, 7});
    moved[{0, 0}] = {1, 2};
    EXPECT_EQ(cells(), moved);
    EXPECT_FLOAT_EQ(st->y, terrain_height_at(g_terrain, 20, 20));
}

const char *const MODEL = "crf250(2013)";

// A bike on the flat riding course (4096 ft across: a cell border at x = 896) with statues made
// of a 1 ft sphere; the statue arrays are the test's own.
class BikeAgainstStatues : public ::testing::Test {
  protected:
    BikeRide ride;
    Bike *bike = nullptr;
    GlobalGuard<int> first_statue_guard{g_first_user_statue};

    void SetUp() override
    {
        ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT)));
        std::string user = ride.root + "/Kestrun/";
        write_file(user + "statue-pillar.shp", "1\n0 0 0 1 0.5 25000 2500\n");
        write_file(user + "statue-offset.shp", "1\n2 0 0 1 0.5 25000 2500\n");
        track_free_statues();
        bike = bike_ride_add(&ride, MODEL, 896, 2000, 0);
        dJointGroupEmpty(g_contact_group);
    }
    void TearDown() override
    {
        track_free_statues();
        dJointGroupEmpty(g_contact_group);
        bike_ride_close(&ride);
    }
    int joints() const
    {
        int n = 0;
        for (dBodyID body : bike->body)
            n += dBodyGetNumJoints(body);
        return n;
    }
    // The place 1.5 ft ahead of the front wheel, at its height.
    void ahead_of_front_wheel(float at[3]) const
    {
        const dReal *w = dBodyGetPosition(bike->body[BODY_FRONT_WHEEL]);
        at[0] = (float)w[0];
        at[1] = (float)w[1];
        at[2] = (float)w[2] - 1.5f;
    }
};

TEST_F(BikeAgainstStatues, HitRecordsTheTickAndEachStatueIsTestedOnce)
{
    float at[3];
    ahead_of_front_wheel(at);
    int hit = track_add_statue(at[0], at[1], at[2], 0, nullptr, nullptr, "@statue-pillar.shp");
    int far = track_add_statue(at[0] + 40, at[1], at[2], 0, nullptr, nullptr, "@statue-pillar.shp");
    track_grid_rebuild();
    const Statue *st = (const Statue *)util_array_at(&g_statues, hit);
    ASSERT_NE(st->shape, nullptr);
    int row = track_grid_cell(at[2]);
    // the statue straddles the border at 896; the far one is in the second cell only
    ASSERT_EQ(g_statue_grid[row][0].count, 1);
    ASSERT_EQ(g_statue_grid[row][1].count, 2);

    // what the ground and the statue give apart
    int base = joints();
    bike_collide_terrain(bike);
    int ground = joints() - base;
    dJointGroupEmpty(g_contact_group);
    const float pos[3] = {st->x, st->y, st->z};
    ASSERT_NE(bike_collide_object(bike, st->shape, nullptr, pos, st->orientation), 0);
    int statue = joints() - base;
    dJointGroupEmpty(g_contact_group);
    ASSERT_GT(statue, 0);

    g_tick = 77;
    track_collide_statues(bike);
    EXPECT_EQ(joints() - base, ground + statue) << "the statue of both cells is tested once";
    EXPECT_EQ(((const Statue *)util_array_at(&g_statues, hit))->last_hit_tick, 77);
    EXPECT_EQ(((const Statue *)util_array_at(&g_statues, far))->last_hit_tick, 0);
}

TEST_F(BikeAgainstStatues, CameraFacingStatueCollidesUnrotated)
{
    float at[3];
    ahead_of_front_wheel(at);
    // its sphere sits 2 ft along +x of its position: put that on the front wheel's path
    int i = track_add_statue(at[0] - 2, at[1], at[2], 4.0f, nullptr, nullptr, "@statue-offset.shp");
    track_grid_rebuild();
    Statue *st = (Statue *)util_array_at(&g_statues, i);
    ASSERT_EQ(st->facing_distance, 16.0f);
    // the world view turns a camera-facing statue to the camera: a half turn here, which would
    // carry the sphere 4 ft away if the collision used it
    const float half_turn[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    memcpy(st->orientation, half_turn, sizeof half_turn);
    g_tick = 9;
    track_collide_statues(bike);
    EXPECT_EQ(st->last_hit_tick, 9);

    // an ordinary statue with that shape and that orientation misses
    st->facing_distance = 0;
    st->last_hit_tick = 0;
    dJointGroupEmpty(g_contact_group);
    track_collide_statues(bike);
    EXPECT_EQ(st->last_hit_tick, 0);
}

} // namespace
