// Tests of the heads-up display: the race-length, clock and message-ring rules, best laps, gaps
// and the lapping list over small courses, the frame rate, and pixel probes of the gear cell, the
// tachometer's corner, the riders' squares on the map and the lean indicator.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/view.h"
#include "race/hud.h"
#include "race/race_start.h"
#include "race/results.h"
#include "race/timing.h"
#include "race/track.h"
#include "race/view_world.h"
#include "terrain/terrain.h"
#include "tests/race/race_bikes.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/support/global_guard.h"
#include "tests/support/pixels.h"
#include "tests/support/synthetic_terrain.h"

using namespace race_test;

namespace {

class Hud : public RaceTest {
  protected:
    GlobalGuard<double> fmin{g_frame_time_min}, fmax{g_frame_time_max};
    GlobalGuard<int> tt{g_time_trial};

    void SetUp() override
    {
        RaceTest::SetUp();
        g_time_trial = 0;
    }
    // Standings entries in this order from the bikes' own passes.
    void rank(const std::vector<int> &slots)
    {
        g_standings_count = 0;
        for (int s : slots) {
            const Bike *b = g_bikes[s];
            const int n = b->gate_passes;
            g_standings[g_standings_count++] = {
                s, n, n ? *(const int *)util_array_at(&b->gate_times, n - 1) : 0};
        }
    }
};

TEST_F(Hud, RaceLengthTexts)
{
    const struct {
        int ticks, laps;
        const char *text;
    } cases[] = {
        {100 * 128, 0, "2 minutes"}, // 1.67 rounds up
        {80 * 128, 0, "1 minutes"},
        {90 * 128, 0, "2 minutes"}, // halves round up
        {0, 3, "3 laps"},
        {300 * 128, 2, "5 minutes + 2 laps"},
    };
    for (const auto &c : cases) {
        g_race_ticks = c.ticks;
        g_race_laps = c.laps;
        char text[64];
        hud_format_race_length(text, (int)sizeof text);
        EXPECT_STREQ(text, c.text) << c.ticks << " ticks, " << c.laps << " laps";
    }
    char tiny[4];
    g_race_ticks = 300 * 128;
    hud_format_race_length(tiny, (int)sizeof tiny);
    EXPECT_STREQ(tiny, "5 m") << "the text is cut at the buffer";
}

TEST_F(Hud, ClockTexts)
{
    const struct {
        float t;
        int minutes, seconds, tenths, thousandths;
    } cases[] = {
        {0.0f, 0, 0, 0, 0},
        {75.25f, 1, 15, 2, 250},
        {59.999f, 0, 59, 9, 999},
        {3600.5f, 60, 0, 5, 500},
    };
    for (const auto &c : cases) {
        const HudClock k = hud_clock(c.t);
        EXPECT_EQ(k.minutes, c.minutes) << c.t;
        EXPECT_EQ(k.seconds, c.seconds) << c.t;
        EXPECT_EQ(k.tenths, c.tenths) << c.t;
        EXPECT_EQ(k.thousandths, c.thousandths) << c.t;
    }
}

TEST_F(Hud, MessageRingIndicesWrapWithATrueModulo)
{
    const struct {
        int head, i, line;
    } cases[] = {
        {1, 3, 998},  {1, 2, 999},   {1, 1, 0},
        {0, 1000, 0}, {500, 1, 499}, {3, 1500, 503}, // more visible lines than the ring holds
        {5, 2005, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hud_msg_ring_index(c.head, c.i), c.line) << c.head << " " << c.i;
}

TEST_F(Hud, TitleFadesInTheThirdSecond)
{
    EXPECT_FLOAT_EQ(hud_title_alpha(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(hud_title_alpha(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(hud_title_alpha(2.5f), 0.5f);
    EXPECT_FLOAT_EQ(hud_title_alpha(3.0f), 0.0f);
    EXPECT_FLOAT_EQ(hud_title_alpha(300.0f), 0.0f);
}

TEST_F(Hud, FrameRateFromTheLongestFrameAndItsReset)
{
    g_frame_time_max = 0.02;
    g_frame_time_min = 0.01;
    EXPECT_EQ(hud_take_frame_rate(), 50);
    EXPECT_EQ(g_frame_time_max, 0.0);
    EXPECT_EQ(g_frame_time_min, 1.0);
    // A second read in the same frame has no frame time to divide by.
    EXPECT_EQ(hud_take_frame_rate(), 0);
}

TEST_F(Hud, BestLapSkipsLapOneAndKeepsTheEarlierOnATie)
{
    plain_course(2, 3); // lap 1 ends at pass 1, lap k at pass 3k - 2
    Bike *b = add(0, "7");
    // Lap 1 in 10 s (fastest, never counts); laps 2..5: 30, 20, 20, 25 s.
    set_pass_seconds(b, {5, 10, 20, 30, 40, 50, 55, 60, 65, 70, 80, 90, 95, 105});
    EXPECT_EQ(timing_get_laps_done(b), 5);
    EXPECT_EQ(hud_best_lap(b), 3);
    set_pass_seconds(b, {5, 10, 20});
    EXPECT_EQ(hud_best_lap(b), 0) << "one lap done";
    // Lap 2 skipped at its end (time 0): lap 3 takes over.
    set_pass_seconds(b, {5, 10, 20, 30, -1, 50, 60, 70});
    EXPECT_EQ(hud_best_lap(b), 3);
}

TEST_F(Hud, GapsAgainstTheEntryAheadOrTheSecond)
{
    plain_course(2, 3);
    Bike *a = add(0, "1"), *b = add(1, "2"), *c = add(2, "3");
    set_pass_seconds(a, {5, 10, 20, 30});
    set_pass_seconds(b, {6, 12, 23, 34});
    set_pass_seconds(c, {7, 14});
    rank({0, 1, 2});
    EXPECT_EQ(hud_gap(g_standings, 3, 0), 4 * 128) << "the leader's lead over the second";
    EXPECT_EQ(hud_gap(g_standings, 3, 1), -4 * 128);
    EXPECT_EQ(hud_gap(g_standings, 3, 2), -2 * 128) << "at the last gate both passed";
    EXPECT_EQ(hud_gap(g_standings, 3, 3), 0) << "an entry past the list";
    EXPECT_EQ(hud_gap(g_standings, 1, 0), 0) << "a single rider";
    set_pass_seconds(c, {});
    rank({0, 1, 2});
    EXPECT_EQ(hud_gap(g_standings, 3, 2), 0) << "no time at a common gate";
    EXPECT_EQ(hud_standing_of_slot(2), 2);
    EXPECT_EQ(hud_standing_of_slot(9), 3) << "a slot without an entry";
}

TEST_F(Hud, LappingListNamesRidersALapAheadWithinThreeSeconds)
{
    plain_course(1, 4);
    Bike *lead = add(0, "41"), *other = add(1, "52"), *me = add(2, "9");
    // The viewed rider has made passes 0..3 (its last at 30 s); the leader is a lap ahead and
    // passed the same gate (pass 7 = pass 3 + one lap) 2 s after the viewed rider.
    set_pass_seconds(me, {5, 15, 25, 30});
    set_pass_seconds(lead, {3, 8, 13, 18, 22, 26, 29, 32});
    set_pass_seconds(other, {4, 10, 16, 22, 27, 31, 34, 36}); // 6 s after: not named
    rank({0, 1, 2});
    char text[HUD_LAPPING_SIZE];
    hud_lapping_text(me, 2, text, (int)sizeof text);
    EXPECT_STREQ(text, " 41 (2.0) ");
    hud_lapping_text(me, 3, text, (int)sizeof text);
    EXPECT_STREQ(text, "") << "a viewed rider missing from the standings";
    hud_lapping_text(lead, 0, text, (int)sizeof text);
    EXPECT_STREQ(text, "") << "nobody ahead of the leader";
    // Text that would pass the bar's size is not appended.
    hud_lapping_text(me, 2, text, 40);
    EXPECT_STREQ(text, "");
    no_course();
    hud_lapping_text(me, 2, text, (int)sizeof text);
    EXPECT_STREQ(text, "") << "no lap without a normal lap list";
}

// --- drawing --------------------------------------------------------------------------------

class HudDraw : public Hud {
  protected:
    GlobalGuard<unsigned int> tach{g_tach_texture}, shifter{g_shifter_texture},
        pitboard{g_pitboard_texture};
    GlobalGuard<int> map{g_map_texture}, view_slot{g_view_slot};
    GlobalGuard<Terrain *> terrain{g_terrain};
    GlobalGuard<UiChoice> lean{g_lean_indicator_choice};
    GlobalGuard<float> hw{g_view_half_width}, hh{g_view_half_height};
    GlobalGuard<int> msgs{g_msg_visible};
    GlobalGuard<const char *> title{g_track_title};
    int W = 160, H = 120;
    GLuint framebuffer = 0, colour = 0;
    std::vector<GLuint> textures;
    Terrain *ground = nullptr;

    void SetUp() override
    {
        Hud::SetUp();
        ASSERT_TRUE(test_gl_context()) << "needs an X display with OpenGL: run under xvfb-run";
        while (glGetError() != GL_NO_ERROR) {
        }
        coll_world_create();
        g_tach_texture = g_shifter_texture = g_pitboard_texture = 0;
        g_map_texture = 0;
        g_terrain = nullptr;
        g_lean_indicator_choice.current = 0;
        g_msg_visible = 0;
        g_track_title = nullptr;
        g_view_slot = 159;
        g_tick = 10 * 128; // past the start title
    }
    void TearDown() override
    {
        for (Bike *b : made)
            for (int i = 0; i < BIKE_BODIES; i++)
                if (b->body[i]) {
                    dBodyDestroy(b->body[i]);
                    b->body[i] = nullptr;
                }
        coll_world_destroy();
        if (framebuffer)
            test_draw_target_release(&framebuffer, &colour);
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
        if (ground)
            synthetic_free(ground);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        Hud::TearDown();
    }
    // A w x h frame cleared to grey with the view's projection (fov 90: a 4:3 frame has half
    // extents 1 and 0.75).
    void frame(int w, int h)
    {
        W = w, H = h;
        framebuffer = test_draw_target(W, H, &colour);
        ASSERT_NE(framebuffer, 0u);
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        view_set_projection((float)W, (float)H, 90.0f);
    }
    GLuint keep(GLuint t)
    {
        textures.push_back(t);
        return t;
    }
    std::vector<uint8_t> read()
    {
        std::vector<uint8_t> rgb((size_t)W * H * 3);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        return rgb;
    }
    const uint8_t *at(const std::vector<uint8_t> &rgb, int x, int y) const
    {
        return &rgb[((size_t)y * W + x) * 3];
    }
    Bike *rider(int slot, const char *number, float x, float z)
    {
        Bike *b = add(slot, number, "rm125", RIDER_AI, true);
        dBodySetPosition(b->body[BODY_FRAME], x, 0, z);
        return b;
    }
};

TEST_F(HudDraw, GearFourShowsTheMiddleCellAtTheDialCentreInTheBottomRightCorner)
{
    frame(160, 120);
    // Nine distinct cells, row after row from the top.
    std::vector<uint8_t> cells;
    for (int g = 0; g < 9; g++)
        cells.insert(cells.end(), {(uint8_t)(20 * g + 10), (uint8_t)(250 - 20 * g), 128});
    g_shifter_texture = keep(test_rgb_texture(3, 3, cells));
    g_tach_texture = keep(test_rgb_texture(1, 1, {255, 0, 0}));
    Bike *b = rider(0, "5", 0, 0);
    b->gear = 4;
    rank({0});
    hud_draw_race(0);
    std::vector<uint8_t> rgb = read();
    // The dial is 0.4668 h = 28 pixels on a side; its centre 14 pixels in from the corner.
    const int side = (int)(0.46680502547313985 * H / 2);
    EXPECT_TRUE(test_rgb_near(at(rgb, W - side / 2, side / 2), 90, 170, 128, 2))
        << "cell 4: row 1, column 1";
    EXPECT_TRUE(test_rgb_near(at(rgb, W - 2, 1), 255, 0, 0, 2)) << "the dial in the corner";
    EXPECT_TRUE(test_rgb_near(at(rgb, W - side - 2, side / 2), 128, 128, 128, 2))
        << "left of the dial";
    EXPECT_TRUE(test_rgb_near(at(rgb, W - 2, side + 2), 128, 128, 128, 2)) << "above the dial";
    b->gear = 2;
    hud_draw_race(0);
    rgb = read();
    EXPECT_TRUE(test_rgb_near(at(rgb, W - side / 2, side / 2), 50, 210, 128, 2))
        << "cell 2: row 0, column 2";
}

TEST_F(HudDraw, MapSquaresLeaderGreenOnTopOthersWhiteFinishedGrey)
{
    frame(1280, 960); // the map is 224 pixels on a side, the riders' squares 3.5
    g_map_texture = (int)keep(test_rgb_texture(1, 1, {0, 0, 255}));
    ground = synthetic_terrain(7, 4.0f); // 1024 ft
    g_terrain = ground;
    plain_course(1, 2);
    g_finish_lap = RACE_LAP_UNKNOWN;
    // Map pixel (x, z) -> (W - side + x / S * side, H - z / S * side).
    const float S = ground->world_size, side = 0.46680502547313985f * H / 2;
    auto px = [&](float x) { return (int)(W - side + x / S * side); };
    auto py = [&](float z) { return (int)(H - z / S * side); };
    Bike *lead = rider(3, "1", 0.5f * S, 0.25f * S);
    Bike *second = rider(4, "2", 0.25f * S, 0.5f * S);
    rider(5, "3", 0.75f * S, 0.75f * S); // no standings entry: black square only
    set_pass_seconds(lead, {5, 10});
    set_pass_seconds(second, {6});
    rank({3, 4});
    hud_draw_race(159);
    std::vector<uint8_t> rgb = read();
    EXPECT_TRUE(test_rgb_near(at(rgb, px(0.5f * S), py(0.25f * S)), 0, 255, 0, 2)) << "the leader";
    EXPECT_TRUE(test_rgb_near(at(rgb, px(0.25f * S), py(0.5f * S)), 255, 255, 255, 2))
        << "the second";
    EXPECT_TRUE(test_rgb_near(at(rgb, px(0.75f * S), py(0.75f * S)), 0, 0, 0, 2))
        << "outside the standings";
    EXPECT_TRUE(test_rgb_near(at(rgb, px(0.1f * S), py(0.9f * S)), 0, 0, 255, 2))
        << "the map itself";
    EXPECT_TRUE(test_rgb_near(at(rgb, px(0) - 4, py(0.5f * S)), 128, 128, 128, 2))
        << "left of the map";
}

TEST_F(HudDraw, ViewedBikeArrowPointsAlongItsHeadingAndAnUprightFrameHasNone)
{
    frame(1280, 960);
    g_map_texture = (int)keep(test_rgb_texture(1, 1, {0, 0, 255}));
    ground = synthetic_terrain(7, 4.0f);
    g_terrain = ground;
    const float S = ground->world_size, side = 0.46680502547313985f * H / 2;
    Bike *me = rider(0, "9", 0.5f * S, 0.5f * S);
    g_view_slot = 0;
    // Facing north (the frame's forward axis is its -z, as the camera's): the arrow's red tip
    // lies above the square on the map.
    const int cx = (int)(W - side / 2), cy = (int)(H - side / 2);
    const int tip = (int)(0.009f * side); // inside the red tip, which reaches 0.0234 of the map
    hud_draw_race(0);
    std::vector<uint8_t> rgb = read();
    EXPECT_TRUE(test_rgb_near(at(rgb, cx, cy + tip), 255, 0, 0, 2)) << "ahead of the bike";
    EXPECT_TRUE(test_rgb_near(at(rgb, cx + 20, cy), 0, 0, 255, 2)) << "beside the arrow";
    // Turned to face east (+x): the tip lies right of the square.
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, -M_PI / 2);
    dBodySetRotation(me->body[BODY_FRAME], R);
    glClear(GL_COLOR_BUFFER_BIT);
    hud_draw_race(0);
    rgb = read();
    EXPECT_TRUE(test_rgb_near(at(rgb, cx + tip, cy), 255, 0, 0, 2)) << "east of the bike";
    // A frame whose forward axis stands straight up points nowhere on the ground.
    dRFromAxisAndAngle(R, 1, 0, 0, M_PI / 2);
    dBodySetRotation(me->body[BODY_FRAME], R);
    glClear(GL_COLOR_BUFFER_BIT);
    hud_draw_race(0);
    rgb = read();
    for (int d = 1; d <= 6; d++)
        EXPECT_NE(at(rgb, cx + d, cy + d)[0], 255) << "no arrow drawn";
}

TEST_F(HudDraw, LeanArcTurnsRedBeyondAFifthOfPi)
{
    frame(160, 120);
    ground = synthetic_terrain(7, 4.0f);
    g_terrain = ground;
    g_lean_indicator_choice.current = 1;
    Bike *b = rider(0, "5", 100, 100);
    // Probe the middle of the arc: the sector rises from the horizontal on the left when the
    // ground tilts to positive angles in the bike's frame, on the right for negative ones.
    auto probe = [&](float lean) {
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, lean);
        dBodySetRotation(b->body[BODY_FRAME], R);
        glClear(GL_COLOR_BUFFER_BIT);
        hud_draw_ground_angle(b);
        std::vector<uint8_t> rgb = read();
        const float a = fabsf(lean), r = 0.9f * 0.9336100509462797f * 0.75f; // view units
        const float th = (float)M_PI / 2 - a / 2, sx = lean > 0 ? -1.0f : 1.0f;
        const int x = (int)(W / 2 + sx * r * sinf(th) * W / 2);
        const int y = (int)(H / 2 + r * cosf(th) * H / 2 / 0.75f);
        return std::vector<int>{at(rgb, x, y)[0], at(rgb, x, y)[1]};
    };
    const std::vector<int> red = probe(0.7f), black = probe(0.5f);
    EXPECT_GT(red[0], 140) << "red over grey";
    EXPECT_LT(red[1], 120);
    EXPECT_LT(black[0], 120) << "black over grey";
    EXPECT_LT(black[1], 120);
    const std::vector<int> mirrored = probe(-0.7f);
    EXPECT_GT(mirrored[0], 140) << "the other side";
}

TEST_F(HudDraw, ATrackWithoutTimingOrARiderOutsideTheStandingsDrawsWithoutFaults)
{
    frame(160, 120);
    no_course();
    g_map_texture = (int)keep(test_rgb_texture(1, 1, {0, 0, 255}));
    ground = synthetic_terrain(7, 4.0f);
    g_terrain = ground;
    rider(0, "5", 100, 100);
    rider(1, "6", 200, 100);
    rank({0});
    g_msg_visible = 3;
    g_frame_time_max = 0; // the first frame
    hud_draw_race(1);     // slot 1 has no standings entry
    hud_draw_race(0);
    hud_draw_results_and_stats(0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::vector<uint8_t> rgb = read();
    EXPECT_TRUE(test_rgb_near(at(rgb, W - 3, H - 3), 0, 0, 255, 2)) << "the map still shows";
}

} // namespace
