// Tests of the camera views: the yaw-pitch and quaternion matrices, the on-bike eye and tilt,
// keyframe playback, the ticker's layout over time, the ticker's gaps and the lap box, with
// pixel probes of the lap box's colours and a track without timing.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine/core/msg.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/view.h"
#include "race/race_start.h"
#include "race/track_gates.h"
#include "race/track_lighting.h"
#include "race/view_cam.h"
#include "race/view_world.h"
#include "terrain/terrain.h"
#include "tests/race/race_bikes.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/support/global_guard.h"
#include "tests/support/pixels.h"

using namespace race_test;

namespace {

void expect_matrix(const float *m, const std::vector<float> &want, const char *what)
{
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m[i], want[(size_t)i], 1e-6f) << what << " entry " << i;
}

// The direction a camera rotation looks along: minus its backward column.
std::vector<float> forward(const float *m)
{
    return {-m[2], -m[5], -m[8]};
}

TEST(ViewCamMatrix, YawPitchTable)
{
    const struct {
        float yaw, pitch;
        std::vector<float> looks;
    } cases[] = {
        {0, 0, {0, 0, 1}},
        {(float)M_PI / 2, 0, {1, 0, 0}},
        {(float)M_PI, 0, {0, 0, -1}},
        {0, (float)M_PI / 2, {0, 1, 0}},
        {0, -(float)M_PI / 4, {0, -(float)M_SQRT1_2, (float)M_SQRT1_2}},
    };
    for (const auto &c : cases) {
        float m[9];
        view_matrix_yaw_pitch(m, c.pitch, c.yaw);
        const std::vector<float> f = forward(m);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(f[(size_t)k], c.looks[(size_t)k], 1e-6f) << c.yaw << " " << c.pitch;
    }
    float m[9];
    view_matrix_yaw_pitch(m, 0, 0);
    // Columns right (-1, 0, 0), up (0, 1, 0), backward (0, 0, -1).
    expect_matrix(m, {-1, 0, 0, 0, 1, 0, 0, 0, -1}, "yaw 0, pitch 0");
}

TEST(ViewCamMatrix, QuaternionsAndTheHalfTurnOfKeyframes)
{
    float m[9];
    view_matrix_from_quat(m, 1, 0, 0, 0);
    expect_matrix(m, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "identity");
    const float h = (float)M_SQRT1_2;
    view_matrix_from_quat(m, h, 0, h, 0); // a quarter turn about y: +z goes to +x
    expect_matrix(m, {0, 0, 1, 0, 1, 0, -1, 0, 0}, "quarter turn about y");
    view_matrix_from_quat(m, 2, 0, 0, 0); // not normalised: the formula as it stands
    EXPECT_FLOAT_EQ(m[0], 1.0f);
}

TEST(ViewCamFirstPerson, EyeAndTilt)
{
    float e[3];
    view_first_person_eye(0, e);
    EXPECT_FLOAT_EQ(e[1], 0.5f);
    EXPECT_FLOAT_EQ(e[2], -0.4f);
    view_first_person_eye(1, e);
    EXPECT_FLOAT_EQ(e[0], 0.0f);
    EXPECT_FLOAT_EQ(e[1], 1.0583829879760742f);
    EXPECT_FLOAT_EQ(e[2], -1.1933695077896118f);
    float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // looking along -z
    const float a = 40.0f * (float)M_PI / 180.0f;
    view_tilt_down(R, a);
    const std::vector<float> f = forward(R);
    EXPECT_NEAR(f[0], 0, 1e-6f);
    EXPECT_NEAR(f[1], -sinf(a), 1e-6f) << "40 degrees down";
    EXPECT_NEAR(f[2], -cosf(a), 1e-6f);
}

class Keyframes : public ::testing::Test {
  protected:
    GlobalGuard<DynArray> keys{g_keyframes};
    void SetUp() override { g_keyframes = DynArray{nullptr, 0, 0, (int)sizeof(CameraKeyframe)}; }
    void TearDown() override { util_array_free(&g_keyframes); }
    void key(int tick, float x, const std::vector<float> &q, float fov = 90)
    {
        CameraKeyframe k{{x, 2, 3}, {q[0], q[1], q[2], q[3]}, fov, tick};
        ASSERT_TRUE(util_array_append(&g_keyframes, &k));
    }
};

TEST_F(Keyframes, HeldBeforeTheFirstAfterTheLastAndAlone)
{
    float p[3], q[4] = {0, 0, 0, 1}, fov = 0;
    EXPECT_EQ(view_keyframe_pose(0, p, q, &fov), 0) << "no keyframes";
    key(100, 10, {0, 0, 0, 1}, 60);
    for (int tick : {0, 100, 5000}) {
        ASSERT_EQ(view_keyframe_pose(tick, p, q, &fov), 1);
        EXPECT_FLOAT_EQ(p[0], 10) << tick;
        EXPECT_FLOAT_EQ(fov, 60) << tick;
    }
    key(200, 30, {0, 0, 0, 1}, 80);
    view_keyframe_pose(50, p, q, &fov);
    EXPECT_FLOAT_EQ(p[0], 10) << "before the first";
    view_keyframe_pose(150, p, q, &fov);
    EXPECT_FLOAT_EQ(p[0], 20) << "halfway";
    EXPECT_FLOAT_EQ(fov, 70);
    view_keyframe_pose(900, p, q, &fov);
    EXPECT_FLOAT_EQ(p[0], 30) << "after the last";
    EXPECT_FLOAT_EQ(fov, 80);
}

TEST_F(Keyframes, OppositeQuaternionsBlendWithoutAFlipAndAZeroBlendHoldsTheLast)
{
    const float s = sinf(0.25f), c = cosf(0.25f); // half angles of 0.5 rad about y
    key(0, 0, {0, 0, 0, 1});
    key(100, 0, {0, -s, 0, -c}); // the same turn as (0, s, 0, c)
    float p[3], q[4] = {0, 0, 0, 1}, fov;
    view_keyframe_pose(50, p, q, &fov);
    // Halfway from the identity to a 0.5 rad turn: a 0.25 rad turn, not the long way round.
    const float angle = 2.0f * acosf(fabsf(q[3]));
    EXPECT_NEAR(angle, 0.25f, 1e-3f);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);
    util_array_clear(&g_keyframes);
    key(0, 0, {0, 0, 0, 0});
    key(100, 0, {0, 0, 0, 0});
    const float held[4] = {0.1f, 0.2f, 0.3f, 0.9f};
    memcpy(q, held, sizeof q);
    view_keyframe_pose(50, p, q, &fov);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(q[k], held[k]) << "a blend of zero length keeps the rotation shown";
}

TEST(ViewCamTicker, ThreeEntriesAndASeparatorAdvanceOneCellEveryTwoSeconds)
{
    const struct {
        double clock;
        std::vector<int> cells;
        float x0;
    } cases[] = {
        {0.0, {0, 1, 2, -1, 0}, 0.0f},
        {1.0, {0, 1, 2, -1, 0, 1}, -10.75f}, // half a cell in: one more fits
        {2.0, {1, 2, -1, 0, 1}, 0.0f},
        {6.0, {-1, 0, 1, 2, -1}, 0.0f},
        {8.0, {0, 1, 2, -1, 0}, 0.0f}, // after the separator the list starts again with entry 1
    };
    for (const auto &c : cases) {
        int cells[VIEW_TICKER_MAX_CELLS];
        float x0 = 1;
        // 100 units: cells start at x0, x0 + 21.5, ... while the previous end stays within.
        const int n = view_ticker_layout(c.clock, 3, 100.0f, cells, &x0);
        EXPECT_FLOAT_EQ(x0, c.x0) << c.clock;
        EXPECT_EQ(std::vector<int>(cells, cells + n), c.cells) << c.clock;
    }
    int cells[VIEW_TICKER_MAX_CELLS];
    float x0;
    EXPECT_EQ(view_ticker_layout(3.0, 0, 100.0f, cells, &x0), 0) << "no entries";
    EXPECT_EQ(view_ticker_layout(1e12, 3, 1e9f, cells, &x0), VIEW_TICKER_MAX_CELLS)
        << "a huge screen stops at the cell buffer";
}

class ViewCamRace : public RaceTest {};

TEST_F(ViewCamRace, LapBoxFromTheLeadersPassesAndNoneWithoutTiming)
{
    int lap = -1;
    EXPECT_EQ(view_lap_box(12, &lap), VIEW_LAP_BOX_NONE) << "a track without timing";
    EXPECT_EQ(lap, 0);
    plain_course(2, 3);
    g_finish_lap = RACE_LAP_UNKNOWN;
    EXPECT_EQ(view_lap_box(1, &lap), VIEW_LAP_BOX_GREEN);
    EXPECT_EQ(lap, 0);
    g_finish_lap = 3;
    EXPECT_EQ(view_lap_box(4, &lap), VIEW_LAP_BOX_GREEN);
    EXPECT_EQ(lap, 1) << "(4 - 2) / 3 + 1 laps done";
    EXPECT_EQ(view_lap_box(5, &lap), VIEW_LAP_BOX_WHITE) << "2 laps done: the last lap";
    EXPECT_EQ(lap, 2);
    EXPECT_EQ(view_lap_box(8, &lap), VIEW_LAP_BOX_CHEQUERED) << "3 laps done";
}

TEST_F(ViewCamRace, TickerGapAtTheLastGateBothPassed)
{
    plain_course(2, 3);
    Bike *a = add(0, "1"), *b = add(1, "2"), *c = add(2, "3");
    set_pass_seconds(a, {5, 10, 20});
    set_pass_seconds(b, {6, 13, 24});
    set_pass_seconds(c, {7, 15});
    Standing list[3] = {{0, 3, after_drop(20)}, {1, 3, after_drop(24)}, {2, 2, after_drop(15)}};
    EXPECT_EQ(view_ticker_gap(list, 0), 0);
    EXPECT_EQ(view_ticker_gap(list, 1), 4 * 128);
    EXPECT_EQ(view_ticker_gap(list, 2), 5 * 128) << "at pass 1: 15 s against 10 s";
    list[2].gate_passes = 0;
    EXPECT_EQ(view_ticker_gap(list, 2), 0) << "no common gate";
}

// --- drawing --------------------------------------------------------------------------------

class ViewCamDraw : public RaceTest {
  protected:
    const int W = 640, H = 480; // a 40-unit screen: 12 pixels a unit, 53.3 units wide
    GLuint framebuffer = 0, colour = 0, depth = 0;
    GlobalGuard<TrackLighting> lighting{g_lighting};
    GlobalGuard<int> ww{g_window_width}, wh{g_window_height}, fugly{g_view_fugly};
    GlobalGuard<float> hw{g_view_half_width}, hh{g_view_half_height};
    GlobalGuard<Terrain *> terrain{g_terrain};
    GlobalGuard<DynArray> cams{g_track_cameras}, keys{g_keyframes};
    GlobalGuard<int> choice{g_camera_choice}, keycam{g_keycam_on}, view_slot{g_view_slot};
    GlobalGuard<double> clock{g_clock};
    GlobalGuard<TrackCamera> free_cam{g_free_cam};

    void SetUp() override
    {
        RaceTest::SetUp();
        ASSERT_TRUE(test_gl_context()) << "needs an X display with OpenGL: run under xvfb-run";
        while (glGetError() != GL_NO_ERROR) {
        }
        framebuffer = test_draw_target_depth(W, H, &colour, &depth);
        ASSERT_NE(framebuffer, 0u);
        g_window_width = W;
        g_window_height = H;
        g_view_fugly = 1; // the frame cleared to the clear colour, no sky
        g_lighting = TRACK_LIGHTING_DEFAULTS;
        g_terrain = nullptr;
        g_keyframes = DynArray{nullptr, 0, 0, (int)sizeof(CameraKeyframe)};
        g_track_cameras = DynArray{nullptr, 0, 0, (int)sizeof(TrackCamera)};
        const TrackCamera cam = {{0, 10, 0}, 0, 0, 0, 0, 90, 0};
        ASSERT_TRUE(util_array_append(&g_track_cameras, &cam));
        g_camera_choice = 0;
        g_keycam_on = 0;
        g_view_slot = 0;
        g_clock = 0;
        glClearColor(0.5f, 0.5f, 0.5f, 1);
    }
    void TearDown() override
    {
        util_array_free(&g_track_cameras);
        util_array_free(&g_keyframes);
        test_draw_target_release(&framebuffer, &colour);
        glDeleteTextures(1, &depth);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        RaceTest::TearDown();
    }
    std::vector<uint8_t> draw()
    {
        view_draw_trackcam();
        std::vector<uint8_t> rgb((size_t)W * H * 3);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        return rgb;
    }
    // A pixel of the 40-unit screen, from its unit coordinates (x right, y down from the top).
    const uint8_t *unit_px(const std::vector<uint8_t> &rgb, float ux, float uy_down) const
    {
        const int x = (int)(ux * 12.0f), y = H - 1 - (int)(uy_down * 12.0f);
        return &rgb[((size_t)y * W + x) * 3];
    }
    // The standings of a leader with that many passes. No bike stands in the slot: the world
    // view would draw it, and the ticker and the lap box read the standings alone.
    void leader(int passes)
    {
        g_standings[0] = {0, passes, passes ? after_drop(4.0 + passes) : 0};
        g_standings_count = 1;
    }
};

TEST_F(ViewCamDraw, LapBoxGreenThenWhiteThenChequered)
{
    plain_course(1, 2);
    const float width = 40.0f * 4.0f / 3.0f;
    // The box spans x W - 5 .. W, from 1.25 to 2.25 units below the top edge; the lap text sits
    // in its middle, so the probes keep to its left end.
    const float bx = width - 5.0f, by = 1.75f;
    g_finish_lap = 3;
    leader(2); // lap 2 of 3
    std::vector<uint8_t> rgb = draw();
    EXPECT_TRUE(test_rgb_near(unit_px(rgb, bx + 0.3f, by), 0, 255, 0));
    leader(5); // (5 - 1) / 2 + 1 = 3 laps done: chequered
    rgb = draw();
    EXPECT_TRUE(test_rgb_near(unit_px(rgb, bx + 0.3f, 1.4f), 0, 0, 0)) << "top-left square black";
    EXPECT_TRUE(test_rgb_near(unit_px(rgb, bx + 1.8f, 1.4f), 255, 255, 255))
        << "top, second square white";
    EXPECT_TRUE(test_rgb_near(unit_px(rgb, bx + 0.3f, 2.1f), 255, 255, 255)) << "bottom-left white";
    leader(4); // 2 laps done: the last lap
    rgb = draw();
    EXPECT_TRUE(test_rgb_near(unit_px(rgb, bx + 0.3f, by), 255, 255, 255));
    // The ticker's black cells along the top, left of the box.
    EXPECT_TRUE(test_rgb_near(unit_px(rgb, 1.0f, 0.5f), 0, 0, 0));
    // The free camera draws neither.
    g_camera_choice = -1;
    g_free_cam = *(TrackCamera *)util_array_at(&g_track_cameras, 0);
    rgb = draw();
    EXPECT_TRUE(test_rgb_near(unit_px(rgb, bx + 0.3f, by), 128, 128, 128));
    EXPECT_TRUE(test_rgb_near(unit_px(rgb, 1.0f, 0.5f), 128, 128, 128));
}

TEST_F(ViewCamDraw, ATrackWithoutTimingDrawsTheTickerAndNoLapBox)
{
    no_course();
    leader(0);
    g_standings[1] = {1, 0, 0};
    g_standings_count = 2;
    std::vector<uint8_t> rgb = draw();
    const float width = 40.0f * 4.0f / 3.0f;
    EXPECT_TRUE(test_rgb_near(unit_px(rgb, width - 4.7f, 1.75f), 0, 0, 0))
        << "the ticker where the box would be";
    EXPECT_TRUE(test_rgb_near(unit_px(rgb, 1.0f, 0.5f), 0, 0, 0));
    EXPECT_TRUE(test_rgb_near(unit_px(rgb, 10.0f, 10.0f), 128, 128, 128)) << "the world below";
}

} // namespace
