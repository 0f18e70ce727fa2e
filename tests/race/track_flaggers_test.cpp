// Tests of the flaggers: the start flagger's walk and signs on the race clock, the lap flagger's
// sign from the leader's lap, and section flaggers alerting for downed riders.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "bike/particle.h"
#include "engine/image/tex.h"
#include "race/race.h"
#include "race/results.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/track_objects.h"
#include "terrain/terrain.h"
#include "tests/support/global_guard.h"

namespace {

// Flaggers on billboards made by hand, with their sign textures as plain numbers: no ground (the
// base is at the height offset), a course of three checkpoints and the race globals kept.
class Flaggers : public ::testing::Test {
  protected:
    // The guards are members, so they put the globals back when the fixture is destroyed, after
    // TearDown() has freed the lists made here.
    GlobalGuard<Terrain *> terrain_guard{g_terrain};
    GlobalGuard<int> tick_guard{g_tick};
    GlobalGuard<int> prestart_guard{g_prestart_tick};
    GlobalGuard<int> finish_guard{g_finish_lap};
    GlobalGuard<Standing[MAX_RIDERS]> standings_guard{g_standings};
    GlobalGuard<int> standings_count_guard{g_standings_count};
    GlobalGuard<Bike *[MAX_RIDERS]> bikes_guard { g_bikes };
    GlobalGuard<int[MAX_RIDERS]> kind_guard{g_rider_kind};
    GlobalGuard<int> halfway_guard{g_halfway_lap};
    GlobalGuard<StartFlagger> start_guard{g_start_flagger};
    GlobalGuard<LapFlagger> lap_guard{g_second_flagger};
    GlobalGuard<ResultsNetOps> net_guard{g_results_net_ops};
    GlobalGuard<DynArray> billboards_guard{g_billboards};
    GlobalGuard<DynArray> sections_guard{g_section_flaggers};
    GlobalGuard<Checkpoint *> checkpoints_guard{g_checkpoints};
    GlobalGuard<int> checkpoint_count_guard{g_checkpoint_count};
    GlobalGuard<int *> gates_guard{g_lap_gates};
    GlobalGuard<int> firstlap_guard{g_firstlap_gates};
    GlobalGuard<int> lap_count_guard{g_lap_gate_count};

    // g_checkpoints, g_lap_gates and g_bikes point straight into these members during a test, so a
    // test can change a rider or read rider_down without going through the globals.
    Checkpoint checkpoints[3] = {};
    // first lap: checkpoint 0, then 1 untimed; every later lap: 2, 0
    int gates[4] = {0, 1 + TRACK_UNTIMED, 2, 0};
    Bike bikes[2] = {};

    void SetUp() override
    {
        g_terrain = nullptr;
        // The race clock runs at 128 ticks a second, so the gate drops at 640 / 128 = 5 s.
        g_prestart_tick = 640;
        // The old list header is overwritten without freeing its data, since the guard holds that
        // header and restores it. The last field is the element size, which appending needs.
        g_billboards = DynArray{nullptr, 0, 0, (int)sizeof(Billboard)};
        g_section_flaggers = DynArray{nullptr, 0, 0, (int)sizeof(SectionFlagger)};
        g_checkpoints = checkpoints;
        g_checkpoint_count = 3;
        g_lap_gates = gates;
        // Splits the four entries of gates: the first two are the first lap, and the other two
        // repeat for every later lap.
        g_firstlap_gates = 2;
        g_lap_gate_count = 2;
        g_results_net_ops = ResultsNetOps{};
        g_standings_count = 0;
        memset(g_bikes, 0, sizeof g_bikes);
        memset(g_rider_kind, 0, sizeof g_rider_kind);
        Billboard b = {};
        // Eight blank billboards, because the tests put flaggers on indexes 2 to 7 and the flagger
        // code writes to those entries directly.
        for (int i = 0; i < 8; i++)
            util_array_append(&g_billboards, &b);
    }
    // Has to run while the globals still hold the test's own lists. The guards bring the former
    // ones back only afterwards.
    void TearDown() override
    {
        util_array_free(&g_billboards);
        util_array_free(&g_section_flaggers);
    }
    static const Billboard *board(int i)
    {
        return (const Billboard *)util_array_at(&g_billboards, i);
    }
};

// Checks both sides of each change of sign. At 652, 12 / 128 = 0.094 s after the drop, the first
// still shows; at 653, 0.102 s, the second does. The third comes between 691 (0.398 s) and 692
// (0.406 s). The walk starts at 768 and lasts 2 s, or 256 ticks: at 896 it is half done, so x is
// 10 + 20 * 0.5 = 20.
TEST_F(Flaggers, StartFlaggerWalksAfterTheDrop)
{
    g_start_flagger = StartFlagger{2, {11, 12, 13, 14, 15}, {10, 0, 20}, {30, 4, 40}, 2.0f};
    struct Case {
        int tick; // the gate drops at 5 s (640), the flagger steps off at 6 s
        int texture;
        float x, height_offset;
    } cases[] = {
        {0, 11, 10, 0},    {640, 11, 10, 0},
        {652, 11, 10, 0},  {653, 12, 10, 0},
        {691, 12, 10, 0},  {692, 13, 10, 0},
        {767, 13, 10, 0},  {768, 14, 10, 0},
        {896, 14, 20, 2},  {1023, 14, 29.921875f, 3.984375f},
        {1024, 15, 30, 4}, {5000, 15, 30, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tick);
        g_tick = c.tick;
        track_animate_flaggers();
        const Billboard *b = board(2);
        EXPECT_EQ(b->texture, c.texture);
        EXPECT_FLOAT_EQ(b->x, c.x);
        // Both x and z grow by 20 on the way from (10, 20) to (30, 40), so z stays 10 ahead of x.
        EXPECT_FLOAT_EQ(b->z, c.x + 10);
        EXPECT_FLOAT_EQ(b->height_offset, c.height_offset);
        EXPECT_FLOAT_EQ(b->y, c.height_offset) << "level ground at 0";
    }
}

// With a move time of zero or less the walk is over on the tick it would begin: the flagger goes
// from the third sign at 767 to the last at 768, and the walking sign never shows.
TEST_F(Flaggers, StartFlaggerWithoutMoveTimeGoesAtOnce)
{
    for (float move_time : {0.0f, -1.0f}) {
        SCOPED_TRACE(move_time);
        g_start_flagger =
            StartFlagger{2, {11, 12, 13, 14, 15}, {10, 0, 20}, {30, 4, 40}, move_time};
        g_tick = 767;
        track_animate_flaggers();
        EXPECT_EQ(board(2)->x, 10.0f);
        EXPECT_EQ(board(2)->texture, 13);
        g_tick = 768; // 0 / 0 here with a plain division
        track_animate_flaggers();
        EXPECT_EQ(board(2)->x, 30.0f);
        EXPECT_EQ(board(2)->y, 4.0f);
        EXPECT_EQ(board(2)->texture, 15);
    }
}

// A texture's animation restarts each time it comes back on a flagger; the one left is paused.
TEST_F(Flaggers, NewSignRestartsItsAnimation)
{
    GlobalGuard<DynArray> anims_guard(g_anim_list);
    // The list holds pointers to animations, not the animations themselves, which is why the
    // element size is that of a pointer and the loop below appends the address of p.
    g_anim_list = DynArray{nullptr, 0, 0, (int)sizeof(TextureAnim *)};
    TextureAnim anims[2] = {};
    anims[0].texture = 13;
    anims[1].texture = 14;
    for (TextureAnim &a : anims) {
        TextureAnim *p = &a;
        util_array_append(&g_anim_list, &p);
    }
    g_start_flagger = StartFlagger{2, {11, 12, 13, 14, 15}, {10, 0, 20}, {30, 4, 40}, 2.0f};
    // 60 ticks after the drop, which is 0.47 s: the third sign, texture 13, has just come up for
    // the first time here.
    g_tick = 700;
    track_animate_flaggers();
    EXPECT_EQ(anims[0].start, 700);
    EXPECT_EQ(anims[0].paused, 0);
    g_tick = 701;
    track_animate_flaggers();
    EXPECT_EQ(anims[0].start, 700) << "the same sign goes on playing";
    // 32 ticks into the walk, so texture 14 replaces 13.
    g_tick = 800;
    track_animate_flaggers();
    EXPECT_EQ(anims[0].paused, 1);
    EXPECT_EQ(anims[1].start, 800);
    // Frees the list of pointers before the guard restores the former one. The animations are
    // locals and need no freeing.
    util_array_free(&g_anim_list);
}

// With two gates in each lap, lap 2 shows at 3 passes, lap 3 at 5 and lap 4 at 7. A finish lap of
// 4 therefore makes lap 3 the last one, and a finish lap of 3 makes that lap 2, which is also the
// halfway lap. While the finish lap is unknown the first sign stays, even at 9 passes.
TEST_F(Flaggers, LapFlaggerShowsTheLeadersLap)
{
    g_second_flagger = LapFlagger{3, {21, 22, 23, 24}};
    struct Case {
        int passes; // of the leader; F = 2, N = 2
        int finish_lap;
        bool halfway_known;
        int texture;
    } cases[] = {
        {0, 4, true, 21},  // lap 0
        {1, 4, true, 21},  // lap 1
        {3, 4, true, 22},  // lap 2: halfway
        {3, 4, false, 21}, // halfway not known yet
        {5, 4, true, 23},  // lap 3: last lap
        {7, 4, true, 24},  // lap 4: finished
        {9, 4, true, 24},
        {3, 3, true, 23}, // the last lap wins over halfway
        {9, RACE_LAP_UNKNOWN, true, 21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.passes);
        // The leader is the first entry of the standings, so one entry with the wanted number of
        // passes is enough.
        g_standings[0] = Standing{0, c.passes, 0};
        g_standings_count = 1;
        g_finish_lap = c.finish_lap;
        g_halfway_lap = c.halfway_known ? 2 : RACE_LAP_UNKNOWN;
        track_animate_flaggers();
        EXPECT_EQ(board(3)->texture, c.texture);
    }
}

TEST_F(Flaggers, SectionFlaggersAlertForDownedRiders)
{
    // Each flagger has its checkpoint in a different place among the four, with -1 around it, so
    // an unused place must be skipped and must not end the search.
    const SectionFlagger sections[] = {
        {4, 31, 41, {0, -1, -1, -1}},
        {5, 32, 42, {-1, 1, -1, -1}},
        {6, 33, 43, {-1, -1, -1, 2}},
        {7, 34, 44, {-1, -1, -1, -1}}, // watches nothing: never alerts
    };
    for (const SectionFlagger &f : sections)
        util_array_append(&g_section_flaggers, &f);
    // the network's view of slot 3: whether online, the player's own slot, its newest state
    static int online, own_slot, last_rx;
    g_results_net_ops.online = [] { return online; };
    g_results_net_ops.own_slot = [] { return own_slot; };
    g_results_net_ops.last_rx_tick = [](int) { return last_rx; };
    g_bikes[3] = &bikes[0];
    g_bikes[9] = &bikes[1];
    // The rider who may be down is second in the standings, so the update has to look past the
    // leader.
    g_standings[0] = Standing{9, 0, 0}; // up, at the first gate
    g_standings[1] = Standing{3, 0, 0};
    g_standings_count = 2;
    g_tick = 1000;

    // At tick 1000 a state 127 ticks old still counts as heard from, and one 128 ticks old, a full
    // second, does not.
    enum { FRESH = 1000 - 127, STALE = 1000 - 128 }; // newest state of slot 3
    struct Case {
        const char *name;
        int passes, down, finished, kind;
        int online, last_rx, own_slot;
        int alert; // index of the section flagger alerting, -1 none
    } cases[] = {
        {"up", 0, 0, 0, RIDER_LOCAL, 0, STALE, NO_SLOT, -1},
        {"down before gate 0", 0, 1, 0, RIDER_LOCAL, 0, STALE, NO_SLOT, 0},
        {"down after the finish", 0, 1, 1, RIDER_LOCAL, 0, STALE, NO_SLOT, -1},
        {"untimed entry: gate 1", 1, 1, 0, RIDER_AI, 0, STALE, NO_SLOT, 1},
        {"first entry of a later lap: gate 2", 2, 1, 0, RIDER_LOCAL, 0, STALE, NO_SLOT, 2},
        {"second entry of a later lap: gate 0", 5, 1, 0, RIDER_LOCAL, 0, STALE, NO_SLOT, 0},
        {"replayed rider offline", 0, 1, 0, RIDER_REMOTE, 0, STALE, NO_SLOT, 0},
        {"silent remote rider", 0, 1, 0, RIDER_REMOTE, 1, STALE, NO_SLOT, -1},
        {"remote rider heard from", 0, 1, 0, RIDER_REMOTE, 1, FRESH, NO_SLOT, 0},
        {"the player's own slot", 0, 1, 0, RIDER_REMOTE, 1, STALE, 3, 0},
        {"only remote riders fall silent", 0, 1, 0, RIDER_LOCAL, 1, STALE, NO_SLOT, 0},
    };
    // A downed rider is placed at the gate he has to pass next. With 5 passes, 2 belong to the
    // first lap and (5 - 2) % 2 = 1 picks the second entry of the normal lap, checkpoint 0. The
    // cases share their state, so each update must also clear the alert and the checkpoint mark of
    // the case before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_standings[1].gate_passes = c.passes;
        bikes[0].down = c.down;
        bikes[0].finished = c.finished;
        g_rider_kind[3] = c.kind;
        online = c.online;
        last_rx = c.last_rx;
        own_slot = c.own_slot;
        track_update_flaggers();
        for (int i = 0; i < 4; i++) {
            const SectionFlagger &f = sections[i];
            EXPECT_EQ(board(f.billboard)->texture,
                      i == c.alert ? f.alert_texture : f.normal_texture)
                << "flagger " << i;
        }
        for (int k = 0; k < 3; k++) // flagger i watches checkpoint i
            EXPECT_EQ(checkpoints[k].rider_down, k == c.alert ? 1 : 0) << "checkpoint " << k;
    }
}

} // namespace
