// Main loop: frame timing and stepping on a fake clock, the online speed factor, the view rules,
// the engine-sound factor, the message expiry and the --warp restart guards.
#include <gtest/gtest.h>

#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "net/net_client.h"
#include "race/race.h"
#include "race/race_start.h"
#include "race/track_gates.h"
#include "shell/main.h"
#include "shell/main_loop.h"
#include "shell/main_options.h"
#include "shell/menu.h"
#include "terrain/terrain_files.h"
#include "tests/support/global_guard.h"

namespace {

double fake_time;
int fake_sleeps;

double fake_now(void)
{
    return fake_time;
}

void fake_sleep(double seconds)
{
    fake_sleeps++;
    fake_time += seconds;
}

TorvSurface *no_surface(void)
{
    return nullptr;
}

int frame_end_ok(void)
{
    return 1;
}

// The loop over a fake clock and a window that never draws, with no track loaded.
struct FakeLoop : testing::Test {
    GlobalGuard<MainPlatform> platform{g_main_platform};
    GlobalGuard<MainLoopState> state{g_main_loop};
    GlobalGuard<MainOptions> options{g_main_options};
    GlobalGuard<double> clock{g_clock};
    GlobalGuard<int[MAIN_FPS_BUCKETS]> histogram_guard{g_fps_histogram};
    GlobalGuard<double> min_guard{g_frame_time_min};
    GlobalGuard<double> max_guard{g_frame_time_max};
    GlobalGuard<char *> track{g_track_dir};
    GlobalGuard<int> view{g_view_mode};
    void SetUp() override
    {
        g_main_platform = {fake_now, fake_sleep, no_surface, frame_end_ok};
        g_main_loop = MainLoopState{};
        g_main_options = MAIN_OPTIONS_DEFAULTS;
        g_track_dir = nullptr;
        fake_time = 100.0;
        fake_sleeps = 0;
        g_main_loop.frame_start = fake_time;
        memset(g_fps_histogram, 0, sizeof g_fps_histogram);
    }
    // Runs one frame that took `seconds` of wall time; the steps it ran.
    int frame(double seconds)
    {
        fake_time += seconds;
        EXPECT_TRUE(main_frame());
        return g_main_loop.steps;
    }
};

TEST_F(FakeLoop, MeasuredFramesAreClampedAndNeverShorterThanAStep)
{
    EXPECT_EQ(frame(0.5), 16); // clamped to 0.125 s
    EXPECT_EQ(frame(3.0 / 128), 3);
    EXPECT_EQ(fake_sleeps, 0);
    EXPECT_EQ(frame(0.001), 1); // slept up to one step
    EXPECT_GE(fake_sleeps, 1);
    EXPECT_DOUBLE_EQ(g_frame_time_max, 0.125);
    EXPECT_EQ(g_view_mode, MAIN_VIEW_LOADING); // no track
}

TEST_F(FakeLoop, LockFpsAdvancesExactlyOnePeriod)
{
    g_main_options.lock_fps = 30;
    int total = 0;
    for (int i = 0; i < 30; i++) {
        int steps = frame(i == 7 ? 0.5 : 0.001); // a slow frame still advances 1/30 s
        EXPECT_TRUE(steps == 4 || steps == 5) << i;
        total += steps;
    }
    EXPECT_EQ(total, 128);
    EXPECT_NEAR(g_clock - 0, 1.0, 1e-9);
}

TEST_F(FakeLoop, WarpRunsAHundredStepsWithoutSleeping)
{
    g_main_options.warp = 1;
    EXPECT_EQ(frame(0.0001), 100);
    EXPECT_EQ(frame(2.0), 100);
    EXPECT_EQ(fake_sleeps, 0);
    g_main_options.lock_fps = 64; // the lock wins
    EXPECT_EQ(frame(0.0001), 2);
}

TEST_F(FakeLoop, HistogramCountsOnceAFrame)
{
    frame(0.5 / 128); // below 1/128: bucket 0
    frame(5.0 / 128); // below 8/128: bucket 3
    frame(1.0);       // bucket 7
    EXPECT_EQ(g_fps_histogram[0], 1);
    EXPECT_EQ(g_fps_histogram[3], 1);
    EXPECT_EQ(g_fps_histogram[7], 1);
}

TEST_F(FakeLoop, QuitFlagEndsTheLoop)
{
    GlobalGuard<int> quit{g_quit};
    g_quit = 1;
    EXPECT_FALSE(main_frame());
}

TEST(MainLoop, OnlineSpeedFactor)
{
    struct Row {
        int server, tick, start;
        double factor;
    } rows[] = {
        {111, 100, 1000, 1 + 3 * 10.0 / 128},       // 10/128 s behind before the gate drop
        {300, 100, 1000, 4.0},                      // a second or more behind
        {2011, 2000, 1000, 1 + 0.125 * 80.0 / 128}, // after the drop: 8 x lag
        {2200, 2000, 1000, 1.125},                  // at most 1.125
        {2001, 2000, 1000, 1.0},                    // in step
        {100 - 63, 100, 0, 0.75},                   // half a second ahead
        {0, 1000, 0, 0.5},                          // far ahead
    };
    for (const Row &r : rows)
        EXPECT_NEAR(main_speed_factor(r.server, r.tick, r.start), r.factor, 1e-6) << r.server;
}

TEST(MainLoop, ViewRules)
{
    Bike *some = reinterpret_cast<Bike *>(&g_tick);
    struct Row {
        int view, track, local;
        Bike *viewed;
        int expect;
    } rows[] = {
        {MAIN_VIEW_LOADING, 1, 0, some, MAIN_VIEW_BIKE},
        {MAIN_VIEW_TRACKCAM, 1, 1, some, MAIN_VIEW_BIKE}, // a local rider never uses track cameras
        {MAIN_VIEW_CHASE, 1, 1, some, MAIN_VIEW_CHASE},
        {MAIN_VIEW_EDITOR, 1, 1, some, MAIN_VIEW_EDITOR},
        {MAIN_VIEW_TRACKCAM, 1, 0, some, MAIN_VIEW_TRACKCAM},
        {MAIN_VIEW_BIKE, 1, 0, nullptr, MAIN_VIEW_TRACKCAM},
        {MAIN_VIEW_BIKE, 0, 0, some, MAIN_VIEW_LOADING},
    };
    for (const Row &r : rows)
        EXPECT_EQ(main_choose_view(r.view, r.track, r.viewed, r.local), r.expect) << r.view;
}

TEST(MainLoop, EngineSoundFactor)
{
    GlobalGuard<MainLoopState> state{g_main_loop};
    GlobalGuard<int> menu{g_menu_screen};
    GlobalGuard<int> view{g_view_mode};
    GlobalGuard<int> paused{g_paused};
    g_main_loop = MainLoopState{};
    g_view_mode = MAIN_VIEW_BIKE;
    g_paused = 0;
    g_menu_screen = MENU_NONE;
    EXPECT_EQ(main_engine_factor(), 1.0f);
    g_menu_screen = MENU_MAIN;
    g_main_loop.viewed_local = 1;
    EXPECT_EQ(main_engine_factor(), 0.0f);
    g_main_loop.viewed_local = 0;
    EXPECT_EQ(main_engine_factor(), 0.25f);
    g_paused = 1;
    EXPECT_EQ(main_engine_factor(), 0.0f);
    g_paused = 0;
    g_view_mode = MAIN_VIEW_EDITOR;
    EXPECT_EQ(main_engine_factor(), 0.0f);
}

TEST(MainLoop, MessageLinesExpireTwoThenFiveSecondsApart)
{
    GlobalGuard<double> clock{g_clock};
    GlobalGuard<int> visible{g_msg_visible};
    GlobalGuard<double> until{g_msg_show_until};
    g_clock = 10;
    g_msg_visible = 0;
    msg_print("one");
    msg_print("two");
    ASSERT_EQ(g_msg_visible, 2);
    double expiries[2];
    int found = 0;
    for (g_clock = 10; g_clock < 30 && found < 2; g_clock += 1.0 / 64) {
        int before = g_msg_visible;
        main_expire_messages();
        if (g_msg_visible < before)
            expiries[found++] = g_clock;
    }
    ASSERT_EQ(found, 2);
    EXPECT_NEAR(expiries[0], 12.0, 1.0 / 32);
    EXPECT_NEAR(expiries[1], 17.0, 1.0 / 32);
}

TEST(MainLoop, WarpRestartNeedsStandingsAndLaps)
{
    GlobalGuard<MainOptions> options{g_main_options};
    GlobalGuard<int> count{g_standings_count};
    GlobalGuard<int> gates{g_lap_gate_count};
    GlobalGuard<int> first{g_firstlap_gates};
    GlobalGuard<int> finish{g_finish_lap};
    GlobalGuard<int[MAX_RIDERS]> requests{g_slot_requests};
    g_main_options.warp = 1;
    g_finish_lap = 0; // would restart at once if the guards did not hold
    g_slot_requests[0] = 2;
    g_standings_count = 0;
    g_lap_gate_count = 4;
    EXPECT_EQ(main_warp_leader_lap(), 0);
    main_warp_restart();
    g_standings_count = 1;
    g_standings[0].gate_passes = 7;
    g_lap_gate_count = 0; // a track without valid timing
    main_warp_restart();
    EXPECT_EQ(g_slot_requests[0], 2); // no race start, no rotation
    g_lap_gate_count = 3;
    g_firstlap_gates = 1;
    EXPECT_EQ(main_warp_leader_lap(), 3); // (7 - 1) / 3 + 1
}

} // namespace
