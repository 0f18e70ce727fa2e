// Tests of the world view's projection and of its pure parts: the ghost fade, depth keys, the
// billboard sort and the texture batching.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <vector>

#include "bike/particle.h"
#include "engine/core/util.h"
#include "engine/gfx/view.h"
#include "bike/coll_world.h"
#include "race/race.h"
#include "race/results.h"
#include "race/view_world.h"
#include "tests/support/gl_context.h"
#include "tests/support/global_guard.h"

namespace {

TEST(ViewGhostFade, VanishesWithinHalfTheDistanceAndIsSolidBeyondIt)
{
    struct Case {
        float d, g, fade;
    } cases[] = {
        {4, 10, 0}, {5, 10, 0}, {7.5f, 10, 0.5f}, {10, 10, 1}, {12, 10, 1},
        {0, 0, 1},  {3, 0, 1},  {0, 10, 0},       {1, 2, 0},   {1.5f, 2, 0.5f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(view_ghost_fade(c.d, c.g), c.fade) << c.d << " ft, G " << c.g;
}

TEST(ViewDepthKey, KeepsOrderAndStaysWithinThePositiveRange)
{
    EXPECT_EQ(view_depth_key(0), 1 << 24);
    EXPECT_EQ(view_depth_key(1), (1 << 24) + 1024);
    EXPECT_EQ(view_depth_key(-0.0005), (1 << 24) - 1);
    EXPECT_EQ(view_depth_key(-16384), 0);
    EXPECT_EQ(view_depth_key(-20000), 0);       // nearer than the range: nearest key
    EXPECT_EQ(view_depth_key(3e6), 2147483647); // farther: farthest key, never negative
    EXPECT_EQ(view_depth_key(NAN), 0);
    EXPECT_LT(view_depth_key(2000000), view_depth_key(2000001));
}

TEST(ViewRadixSort, SortsAscendingAndKeepsTheOrderOfEqualKeys)
{
    // Keys that differ in every byte, with repeats, read through a stride as in the billboards.
    const int stride = 3;
    std::vector<int> keys;
    std::vector<int> order;
    unsigned x = 12345;
    for (int i = 0; i < 300; i++) {
        x = x * 1103515245u + 12345u;
        int key = (int)((x >> 1) & (i % 3 ? 0x7fffffffu : 0x0f0f0f0fu));
        if (i % 7 == 0)
            key = 0x01020304;
        keys.insert(keys.end(), {-1, -1, -1});
        keys[(size_t)i * stride] = key;
        order.push_back(i);
    }
    std::reverse(order.begin(), order.end());
    std::vector<int> want = order;
    std::stable_sort(want.begin(), want.end(), [&](int a, int b) {
        return keys[(size_t)a * stride] < keys[(size_t)b * stride];
    });
    std::vector<int> scratch(order.size());
    view_radix_sort(order.data(), scratch.data(), (int)order.size(), keys.data(), stride);
    EXPECT_EQ(order, want);
}

// Billboards side by side on a line across the view of a camera at the origin looking along -z
// (right vector +x), each 2 ft wide: x centres and textures as given.
class ViewBatch : public ::testing::Test {
  protected:
    GlobalGuard<DynArray> billboards{g_billboards};
    const float P[3] = {0, 0, 0};
    const float r[3] = {1, 0, 0};

    void SetUp() override { g_billboards = DynArray{nullptr, 0, 0, (int)sizeof(Billboard)}; }
    void TearDown() override { util_array_free(&g_billboards); }
    void add(float x, float z, int texture)
    {
        Billboard b{};
        b.x = x;
        b.z = z;
        b.height = 2;
        b.aspect = 1;
        b.texture = texture;
        util_array_append(&g_billboards, &b);
    }
};

TEST_F(ViewBatch, PullsTheSameTextureForwardUnlessSomethingBetweenCoversIt)
{
    add(-10, -10, 1); // 0
    add(0, -10, 2);   // 1: apart from 2 on screen
    add(10, -10, 1);  // 2
    add(10, -5, 3);   // 3: in front of 4, covering it
    add(20, -10, 1);  // 4
    std::vector<int> order = {0, 1, 2, 3, 4};
    view_batch_textures(order.data(), 5, 1, P, r);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4})); // lookahead 1: unchanged
    view_batch_textures(order.data(), 5, 8, P, r);
    // 2 moves up beside 0; then 4 is covered by 3 and stays behind it.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 3, 4}));
    EXPECT_TRUE(view_billboards_overlap(&((Billboard *)g_billboards.data)[3],
                                        &((Billboard *)g_billboards.data)[4], P, r));
    EXPECT_FALSE(view_billboards_overlap(&((Billboard *)g_billboards.data)[1],
                                         &((Billboard *)g_billboards.data)[2], P, r));
    // A lookahead of 2 looks one place ahead only.
    std::vector<int> short_look = {0, 1, 2};
    view_batch_textures(short_look.data(), 3, 2, P, r);
    EXPECT_EQ(short_look, (std::vector<int>{0, 1, 2}));
}

// Online rider fades from the network's state; the bikes are never looked into online, so any
// non-null pointer stands for one.
TEST(ViewRiderFades, OnlineWarmUpStaleStatesAndPassedThroughRiders)
{
    GlobalGuard<decltype(g_bikes)> bikes{g_bikes};
    GlobalGuard<decltype(g_rider_kind)> kinds{g_rider_kind};
    GlobalGuard<ResultsNetOps> net{g_results_net_ops};
    GlobalGuard<ViewWorldOps> ops{g_view_world_ops};
    GlobalGuard<int> tick{g_tick};
    static char stand_in;
    memset(g_bikes, 0, sizeof g_bikes);
    const int kinds_of[] = {RIDER_LOCAL, RIDER_REMOTE, RIDER_REMOTE,
                            RIDER_LOCAL, RIDER_REMOTE, RIDER_AI};
    for (int s = 0; s < 6; s++) {
        g_bikes[s] = (Bike *)&stand_in;
        g_rider_kind[s] = kinds_of[s];
    }
    g_tick = 10000;
    static int in_race, own;
    g_results_net_ops.online = [] { return 1; };
    g_results_net_ops.own_slot = [] { return own; };
    g_results_net_ops.player_in_race = [] { return in_race; };
    // Slot 2's newest state is exactly one second old, slot 4's just younger.
    g_results_net_ops.last_rx_tick = [](int s) { return s == 2 ? 10000 - 128 : 10000 - 127; };
    g_view_world_ops.passes_through = [](int s) { return s == 4 ? 1 : 0; };
    float fade[MAX_RIDERS];

    in_race = 1, own = 0;
    view_rider_fades(fade, 0);
    const float racing[] = {1, 1, 0, 1, 0, 1};
    for (int s = 0; s < 6; s++)
        EXPECT_FLOAT_EQ(fade[s], racing[s]) << s;
    g_view_world_ops.passes_through = nullptr;
    view_rider_fades(fade, 0);
    EXPECT_FLOAT_EQ(fade[4], 1);

    in_race = 0; // warm-up: of the local riders only the watched one shows
    view_rider_fades(fade, 3);
    EXPECT_FLOAT_EQ(fade[0], 0);
    EXPECT_FLOAT_EQ(fade[3], 1);
    EXPECT_FLOAT_EQ(fade[2], 0);

    in_race = 1, own = 7; // the own slot holds no bike: remote riders all show
    view_rider_fades(fade, 0);
    EXPECT_FLOAT_EQ(fade[2], 1);
    own = 2; // a stale own slot still shows
    view_rider_fades(fade, 0);
    EXPECT_FLOAT_EQ(fade[2], 1);
}

class ViewProjection : public GlTest {
  protected:
    GlobalGuard<TrackLighting> lighting{g_lighting};
    GlobalGuard<float> hw{g_view_half_width}, hh{g_view_half_height};
    void TearDown() override
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    // The projection matrix is finite and no GL error is pending.
    void expect_sound_frustum()
    {
        float m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        for (float v : m)
            EXPECT_TRUE(isfinite(v));
        EXPECT_NE(m[0], 0.0f);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
};

TEST_F(ViewProjection, HalfExtentsFollowTheWindowShape)
{
    struct Case {
        float width, height, w, h;
    } cases[] = {
        {1280, 720, 4.0f / 3, 0.75f},
        {800, 600, 1, 0.75f},
        {600, 800, 1, 4.0f / 3},
        {640, 0, 480, 0.75f}, // no height: counted as one pixel, a very wide window
    };
    for (const Case &c : cases) {
        view_set_projection(c.width, c.height, 90);
        EXPECT_NEAR(g_view_half_width, c.w, 1e-6) << c.width << "x" << c.height;
        EXPECT_NEAR(g_view_half_height, c.h, 1e-6) << c.width << "x" << c.height;
        expect_sound_frustum();
    }
    view_set_projection(64, 64, 90);
}

TEST_F(ViewProjection, EqualPlanesStillGiveAFrustumAndADepth)
{
    g_lighting.near_plane = g_lighting.far_plane = 0.5f;
    view_set_projection(64, 48, 90);
    expect_sound_frustum();
    EXPECT_FLOAT_EQ(view_linear_depth(0), 0);
    EXPECT_FLOAT_EQ(view_linear_depth(1), 1);
    EXPECT_TRUE(isfinite(view_linear_depth(0.5f)));
    view_set_projection(64, 64, 90);
}

} // namespace
