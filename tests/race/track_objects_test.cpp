// Tests of making statues: their orientation on level and sloping ground, the reserved yaw
// ranges, and the names they keep.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "engine/core/msg.h"
#include "race/track.h"
#include "race/track_objects.h"
#include "tests/race/race_track.h"

namespace {

using namespace race_test;

void expect_orthonormal(const float m[9])
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            float dot = m[i] * m[j] + m[3 + i] * m[3 + j] + m[6 + i] * m[6 + j];
            EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-5) << "columns " << i << ", " << j;
        }
    }
}

// The rotation about +y by yaw, row-major.
void expect_turn_about_y(const float m[9], float yaw)
{
    const float c = cosf(yaw), s = sinf(yaw);
    const float expected[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m[i], expected[i], 1e-6) << "element " << i;
}

TEST(TrackOrient, LevelGroundTurnsAboutUp)
{
    Terrain *saved = g_terrain;
    Terrain level = {}; // no heights: level ground at 0 everywhere
    g_terrain = &level;
    for (float yaw : {0.0f, 0.5f, -2.0f, 3.0f}) {
        float m[9];
        track_orient_on_terrain(m, 10, 20, yaw);
        SCOPED_TRACE(yaw);
        expect_turn_about_y(m, yaw);
    }
    g_terrain = saved;
}

TEST_F(TrackTest, SlopeUprightAndCameraFacingStatues)
{
    dir.ground();
    ASSERT_EQ(track_load(), 1);
    float m[9];
    // on the slope the up column is the ground's normal there
    track_orient_on_terrain(m, 101, 61, 0.0f);
    expect_orthonormal(m);
    float n[3];
    terrain_get_triangle_normal(g_terrain, 101, 61, n);
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    EXPECT_NEAR(m[1], n[0] / len, 1e-4);
    EXPECT_NEAR(m[4], n[1] / len, 1e-4);
    EXPECT_NEAR(m[7], n[2] / len, 1e-4);
    EXPECT_LT(m[4], 0.999f) << "the ground slopes there";

    // yaw -7 stands upright: the plain turn, whatever the slope
    track_orient_on_terrain(m, 101, 61, -7.0f);
    expect_turn_about_y(m, -7.0f);

    // so far out that a one-foot step is lost in single precision: level, not undefined
    track_orient_on_terrain(m, 3e9f, 3e9f, 1.0f);
    expect_turn_about_y(m, 1.0f);

    int i = track_add_statue(101, 2, 61, 4.0f, nullptr, "@tree.png", nullptr);
    const Statue *st = (const Statue *)util_array_at(&g_statues, i);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->facing_distance, 16.0f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(memcmp(st->orientation, identity, sizeof identity), 0);
    EXPECT_EQ(st->texture, 0) << "no model: no textures";
    EXPECT_STREQ(st->texture_name, "@tree.png") << "kept for the save";
    EXPECT_EQ(st->model_name, nullptr);
    EXPECT_FLOAT_EQ(st->y, terrain_height_at(g_terrain, 101, 61) + 2.0f);
    EXPECT_EQ(st->last_hit_tick, 0);
}

TEST_F(TrackTest, StatueShapesAreOwnInstancesOrWarned)
{
    dir.ground();
    std::string shape = test_data_tree() + "pole.shp";
    write_file(shape, shape_file(2.0f));
    ASSERT_EQ(track_load(), 1);
    int a = track_add_statue(10, 0, 10, 0, nullptr, nullptr, "@pole.shp");
    int b = track_add_statue(20, 0, 20, 0, nullptr, nullptr, "@pole.shp");
    int head = g_msg_head;
    int c = track_add_statue(30, 0, 30, 0, nullptr, nullptr, "@gone.shp");
    const Statue *st = (const Statue *)g_statues.data;
    ASSERT_NE(st[a].shape, nullptr);
    ASSERT_NE(st[b].shape, nullptr);
    EXPECT_NE(st[a].shape, st[b].shape) << "each statue owns its instance";
    EXPECT_EQ(st[c].shape, nullptr);
    EXPECT_STREQ(st[c].shape_name, "@gone.shp");
    ASSERT_NE(g_msg_head, head);
    EXPECT_STREQ(g_msg_ring[head], "Warning: missing shape file @gone.shp");
    remove_file(shape);
}

} // namespace
