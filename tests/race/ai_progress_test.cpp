// Tests of gate passing and line learning: bikes whose front wheel and frame bodies are placed by
// hand each tick (no world step) over a course of gates 20 ft apart along x, each of radius 5
// facing +z; passes, skips, going back, the lap's last gate, finishing, line recording, learning
// with its log lines, and the auto pilot's credits and charges.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "bike/bike_steer.h"
#include "race/ai_lines.h"
#include "race/ai_progress.h"
#include "race/lines.h"
#include "race/timing.h"
#include "tests/race/race_bikes.h"
#include "tests/support/child_log.h"
#include "tests/support/temp_folder.h"

using namespace race_test;

namespace {

class ProgressTest : public RaceTest {
  protected:
    GlobalGuard<float (*)(Bike *)> path_index_guard{g_ai_path_index};
    TestHome home; // a race that closes writes its results here

    void SetUp() override
    {
        RaceTest::SetUp();
        ASSERT_TRUE(home.make());
        coll_world_create();
        g_ai_path_index = nullptr;
        g_start_tick = 0;
        // a long race of laps, as race start sets one up
        g_race_laps = g_finish_lap = 100;
        g_halfway_lap = 50;
    }
    void TearDown() override
    {
        RaceTest::TearDown(); // the bikes' bodies go before the world
        coll_world_destroy();
    }

    Bike *rider(int slot = 0, int personality = 0)
    {
        Bike *bike = add(slot, "1", "rm125", personality ? RIDER_AI : RIDER_LOCAL, true);
        bike->personality = personality;
        place(bike, -100, -100);
        return bike;
    }
    // Front wheel at (x, 0, z), the frame 3 ft behind it.
    static void place(Bike *bike, float x, float z)
    {
        dBodySetPosition(bike->body[BODY_FRONT_WHEEL], x, 0, z);
        dBodySetPosition(bike->body[BODY_FRAME], x, 1, z - 3);
    }
    // One tick with the wheel there.
    static void tick_at(Bike *bike, float x, float z)
    {
        place(bike, x, z);
        ai_track_progress(bike);
        g_tick++;
    }
    // Through the gate of checkpoint c: one tick in front of it, one just past its line.
    static void through(Bike *bike, int c)
    {
        tick_at(bike, 20.0f * c, -2);
        tick_at(bike, 20.0f * c, 1);
    }
    static std::vector<int> times(const Bike *bike)
    {
        std::vector<int> t;
        for (int p = 0; p < bike->gate_times.count; p++)
            t.push_back(timing_get_gate_time(bike, p));
        return t;
    }
};

TEST_F(ProgressTest, AGateCountsOnlyFromItsForwardSide)
{
    plain_course(4, 4);
    Bike *bike = rider();
    tick_at(bike, 0, -4); // inside the circle, behind the line
    tick_at(bike, 3, -0.5f);
    EXPECT_EQ(bike->gate_passes, 0);
    tick_at(bike, 3, 0.5f);
    EXPECT_EQ(bike->gate_passes, 1);
    EXPECT_EQ(times(bike), std::vector<int>{2});
    tick_at(bike, 0, 6); // outside the circle in front of the next-but-one lines
    EXPECT_EQ(bike->gate_passes, 1);
    EXPECT_EQ(g_standings_count, 1) << "every pass refreshes the standings";
    EXPECT_EQ(g_standings[0].gate_passes, 1);
}

TEST_F(ProgressTest, SkippingGoingBackAndRepeatingAGate)
{
    plain_course(6, 6);
    Bike *bike = rider();
    through(bike, 0);
    int t0 = g_tick - 1;
    through(bike, 0);
    EXPECT_EQ(bike->gate_passes, 1) << "the gate just passed again changes nothing";
    LinePoint point = {1, 2, 3, 4, 5};
    util_array_append(&bike->line_points[0], &point);
    util_array_append(&bike->line_points[1], &point);
    through(bike, 2); // gate 1 missed
    int t2 = g_tick - 1;
    EXPECT_EQ(bike->gate_passes, 3);
    EXPECT_EQ(times(bike), (std::vector<int>{t0, -1, t2}));
    EXPECT_EQ(bike->line_points[0].count + bike->line_points[1].count, 0) << "a skip empties both";
    through(bike, 4); // gate 3 missed
    int t4 = g_tick - 1;
    EXPECT_EQ(bike->gate_passes, 5);
    through(bike, 3); // back through it
    int t3 = g_tick - 1;
    EXPECT_EQ(bike->gate_passes, 4) << "the count goes to just after the gate gone back through";
    EXPECT_EQ(times(bike), (std::vector<int>{t0, -1, t2, t3, t4})) << "later times are kept";
    through(bike, 1); // three passes back, through the gate missed first
    int t1 = g_tick - 1;
    EXPECT_EQ(bike->gate_passes, 2);
    EXPECT_EQ(times(bike), (std::vector<int>{t0, t1, t2, t3, t4}));
    through(bike, 1);
    through(bike, 0); // going back over no gap counts nothing
    EXPECT_EQ(bike->gate_passes, 2);
    EXPECT_EQ(times(bike), (std::vector<int>{t0, t1, t2, t3, t4}));
}

TEST_F(ProgressTest, TheLapsLastGateCannotBeSkipped)
{
    plain_course(3, 3);
    Bike *bike = rider();
    through(bike, 0);
    through(bike, 1);
    ASSERT_EQ(bike->gate_passes, 2);
    through(bike, 0); // pass 3 lies beyond the lap's last gate, pass 2
    EXPECT_EQ(bike->gate_passes, 2);
    through(bike, 1); // pass 4, also beyond it
    EXPECT_EQ(bike->gate_passes, 2);
    through(bike, 2);
    EXPECT_EQ(bike->gate_passes, 3);
    through(bike, 2); // skipping passes 3 and 4 into pass 5 is allowed within the lap
    EXPECT_EQ(bike->gate_passes, 6);
    EXPECT_EQ(timing_get_gate_time(bike, 3), -1);
    EXPECT_EQ(timing_get_gate_time(bike, 4), -1);
}

TEST_F(ProgressTest, OnceTheLeaderFinishedOthersFinishAtTheirLapEnd)
{
    plain_course(2, 2);
    g_finish_lap = 3; // ends at pass 5
    Bike *leader = add(1);
    set_passes(leader, {10, 20, 30, 40, 50, 60});
    Bike *bike = rider();
    through(bike, 0);
    EXPECT_EQ(bike->finished, 0) << "not a lap end";
    through(bike, 1);
    EXPECT_EQ(bike->finished, 1) << "end of its lap 1";
    through(bike, 0);
    EXPECT_EQ(bike->gate_passes, 2) << "a finished bike passes no more gates";

    // without a finished leader a bike finishes by its own laps
    g_results_official = 0;
    g_bikes[1] = nullptr;
    bike->finished = 0;
    timing_reset_to_gate(bike, 0);
    g_standings_count = 0;
    for (int lap = 0; lap < 3; lap++) {
        EXPECT_EQ(bike->finished, 0) << lap;
        through(bike, 0);
        through(bike, 1);
    }
    EXPECT_EQ(bike->finished, 1);
    EXPECT_EQ(bike->gate_passes, 6);
}

TEST_F(ProgressTest, ATrackWithoutTimingPassesNothing)
{
    Bike *bike = rider();
    tick_at(bike, 0, 1);
    EXPECT_EQ(bike->gate_passes, 0);
    EXPECT_EQ(bike->line_points[0].count, 0) << "nothing recorded either";
    EXPECT_EQ(g_standings_count, 0);
}

TEST_F(ProgressTest, RecordingFourTimesASecond)
{
    plain_course(3, 3);
    Bike *bike = rider();
    dBodySetLinearVel(bike->body[BODY_FRAME], 3, 0, 4);
    for (int i = 0; i < 64; i++)
        tick_at(bike, -50, 10);
    ASSERT_EQ(bike->line_points[0].count, 2) << "ticks 0 and 32";
    const LinePoint *p = (const LinePoint *)bike->line_points[0].data;
    EXPECT_EQ(p[0].x, -50.0f);
    EXPECT_EQ(p[0].y, 1.0f);
    EXPECT_EQ(p[0].z, 7.0f);
    EXPECT_FLOAT_EQ(p[0].speed, -5.0f) << "neither wheel on the ground";
    EXPECT_FLOAT_EQ(p[0].lean, bike_get_lean_angle(bike->body[BODY_FRAME]));
    bike->rear_contact.depth = 0.01f;
    tick_at(bike, -50, 10); // tick 64
    ASSERT_EQ(bike->line_points[0].count, 3);
    EXPECT_FLOAT_EQ(((const LinePoint *)bike->line_points[0].data)[2].speed, 5.0f);
    // a frame thrown out of the world leaves no point
    g_tick = 128;
    dBodySetPosition(bike->body[BODY_FRAME], INFINITY, 0, 0);
    ai_track_progress(bike);
    EXPECT_EQ(bike->line_points[0].count, 3);
    // an auto-pilot bike records nothing
    Bike *robot = rider(1, 1);
    g_tick = 160;
    tick_at(robot, -50, 10);
    EXPECT_EQ(robot->line_points[0].count, 0);
}

// Learning over three timed gates (F = N = 3): the section from the start to gate 0 is offered
// at gate 1, once the time of the section after it is known.
class LearningTest : public ProgressTest {
  protected:
    int pass0 = 0, pass1 = 0;

    // From tick 0: 100 ticks towards gate 0, through it, 60 ticks, through gate 1. With
    // `crash` the rider is down for a moment in the first section.
    void ride(Bike *bike, bool crash = false)
    {
        timing_reset_to_gate(bike, 0);
        util_array_clear(&bike->line_points[0]);
        util_array_clear(&bike->line_points[1]);
        g_tick = 0;
        for (int i = 0; i < 100; i++) {
            if (crash && i == 40)
                bike->down = 1;
            tick_at(bike, -40.0f + 0.4f * i, -3);
        }
        through(bike, 0);
        pass0 = g_tick - 1;
        for (int i = 0; i < 60; i++)
            tick_at(bike, 0.3f * i, 8);
        through(bike, 1);
        pass1 = g_tick - 1;
    }
    static int used(int row)
    {
        int n = 0;
        for (int i = 0; i < LINES_SLOTS_PER_ROW; i++)
            n += lines_row(row)[i].count > 0;
        return n;
    }
};

TEST_F(LearningTest, ARideLearnsOneLineAndTheSameRideIsADuplicate)
{
    plain_course(3, 3, true);
    Bike *bike = rider();
    ride(bike);
    ASSERT_EQ(used(0), 1);
    for (int row = 1; row < g_line_rows; row++)
        EXPECT_EQ(used(row), 0) << row;
    const LineSlot *slot = &lines_row(0)[0];
    EXPECT_EQ(slot->rec_time, pass0) << "from the race's first tick";
    EXPECT_EQ(slot->rec_time2, pass1);
    EXPECT_EQ(slot->count, 4) << "ticks 0, 32, 64 and 96";
    EXPECT_FLOAT_EQ(slot->points[1].x, -40.0f + 0.4f * 32);
    EXPECT_EQ(slot->runs, 0);
    EXPECT_EQ(slot->best_time, LINES_NO_TIME);
    EXPECT_EQ(slot->id, g_line_id_counter);
    EXPECT_EQ(bike->line_points[0].count, 0) << "the offered recording is emptied";

    ride(bike);
    EXPECT_EQ(used(0), 1) << "the identical ride is a duplicate";
    ride(bike, true);
    EXPECT_EQ(used(0), 1) << "a crash in the section cancels it";
    EXPECT_EQ(bike->line_mask, 0) << "the cancelled recording's bit goes with it";
}

TEST_F(LearningTest, AFullRowTakesOnlyALineFasterThanTheOneItWouldReplace)
{
    plain_course(3, 3, true);
    LineSlot *row = lines_row(0);
    for (int i = 0; i < LINES_SLOTS_PER_ROW; i++) {
        row[i].points = (LinePoint *)util_xmalloc(2 * sizeof(LinePoint));
        row[i].points[0] = {100.0f + 10 * i, 0, 0, 10, 0};
        row[i].points[1] = {101.0f + 10 * i, 0, 0, 10, 0};
        row[i].count = 2;
        row[i].rec_time2 = 100; // estimate 125 ticks, 93 with the lone-start discount
        row[i].id = ++g_line_id_counter;
    }
    Bike *bike = rider();
    ride(bike);
    for (int i = 0; i < LINES_SLOTS_PER_ROW; i++)
        EXPECT_EQ(row[i].rec_time2, 100) << "too slow for slot " << i;
    for (int i = 0; i < LINES_SLOTS_PER_ROW; i++) {
        row[i].rec_time2 = 100000;
        row[i].failures = 3;
    }
    row[7].rec_time2 = 200000;
    int target = ai_pick_line_slot(row);
    ASSERT_EQ(target, 7);
    ride(bike);
    EXPECT_EQ(row[7].rec_time2, pass1);
    EXPECT_EQ(row[7].failures, 0) << "its statistics start again";
    EXPECT_EQ(row[7].count, 4);
}

TEST_F(LearningTest, TheDecisionsAreLoggedInDebugMode)
{
    plain_course(3, 3, true);
    std::string log = run_in_child_with_log("learning", [&] {
        g_debug_level = 1;
        Bike *bike = rider();
        ride(bike);
        ride(bike);
        ride(bike, true);
        LineSlot *row = lines_row(0);
        for (int i = 0; i < LINES_SLOTS_PER_ROW; i++) {
            lines_slot_clear(&row[i]);
            row[i].points = (LinePoint *)util_xmalloc(sizeof(LinePoint));
            row[i].points[0] = {500.0f + 10 * i, 0, 0, 10, 0};
            row[i].count = 1;
            row[i].rec_time2 = 10;
            row[i].id = ++g_line_id_counter;
        }
        ride(bike);
    });
    std::string lines = strip_log_prefixes(log);
    int p0 = 101, p1 = 163;
    char evict[200];
    snprintf(evict, sizeof evict,
             "auto pilot: evicting 0 (times: 7812.50 7812.50 tested (0 0): 0.00 0.00 repl: "
             "%f %f)\n",
             p0 / 128.0, p1 / 128.0);
    EXPECT_NE(lines.find(evict), std::string::npos) << lines;
    EXPECT_NE(lines.find("auto pilot: 0 rejected (duplicate)\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("auto pilot: 0 canceled\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("auto pilot: 0 rejected (too slow)\n"), std::string::npos) << lines;
}

// An auto-pilot rider (personality 1) over F = N = 3 with a line id per section.
class AutoPilotCheckTest : public ProgressTest {
  protected:
    static float index_one(Bike *) { return 1.0f; }

    void SetUp() override
    {
        ProgressTest::SetUp();
        plain_course(3, 3, true);
        g_ai_path_index = index_one;
    }

    // A line with the id in row `row`, slot `slot`.
    static void line(int row, int slot, int id)
    {
        LineSlot *s = &lines_row(row)[slot];
        s->points = (LinePoint *)util_xmalloc(2 * sizeof(LinePoint));
        s->points[0] = s->points[1] = {0, 0, 0, 10, 0};
        s->count = 2;
        s->id = id;
    }
    // A path along z = 0 at x -10 .. 10 with speed 30 at its points.
    static void path(Bike *bike, float y = 1)
    {
        util_array_clear(&bike->path);
        for (int k = 0; k < 3; k++) {
            LinePoint p = {-10.0f + 10 * k, y, -2, 30, 0};
            util_array_append(&bike->path, &p);
        }
    }
};

TEST_F(AutoPilotCheckTest, ARunOnTheLineCreditsTheSectionBefore)
{
    line(0, 5, 41);
    line(1, 2, 42);
    Bike *bike = rider(0, 1);
    path(bike);
    bike->line_state[0] = 41;
    bike->line_state[1] = 42;
    through(bike, 0);
    int t0 = g_tick - 1;
    through(bike, 1);
    int t1 = g_tick - 1;
    const LineSlot *s = &lines_row(0)[5];
    EXPECT_EQ(s->runs, 1);
    EXPECT_EQ(s->sum_time, t0);
    EXPECT_EQ(s->sum_time2, t1);
    EXPECT_EQ(s->best_time, t0);
    EXPECT_EQ(s->best_time2, t1);
    EXPECT_EQ(s->failures, 0);
    EXPECT_EQ(bike->line_state[1], 42) << "the ids stay";
    EXPECT_EQ(lines_row(1)[2].runs, 0);
}

TEST_F(AutoPilotCheckTest, LeavingTheLineOrCuttingASectionIsCharged)
{
    line(1, 0, 51);
    line(2, 0, 52);
    Bike *bike = rider(0, 1);
    path(bike, 20); // the path runs 19 ft above the frame
    bike->line_state[1] = 51;
    through(bike, 0);
    through(bike, 1);
    EXPECT_EQ(lines_row(1)[0].failures, 1) << "the line of the section just ridden";
    EXPECT_EQ(bike->line_state[1], 0);

    // on the line, but gate 1 of lap 2 was missed in the section before
    path(bike);
    through(bike, 2);
    bike->line_state[0] = 52; // the section ending at timed gate 4, row 4
    line(4, 0, 52);
    through(bike, 0); // pass 3 (timed gate 3)
    through(bike, 2); // pass 5, pass 4 skipped
    EXPECT_EQ(lines_row(4)[0].failures, 1) << "the line of the section with the missed gate";
    EXPECT_EQ(bike->line_state[0], 0);
    through(bike, 0); // pass 6
    EXPECT_EQ(lines_row(4)[0].failures, 1) << "charged once";
}

TEST_F(AutoPilotCheckTest, ACrashJustAfterAGateChargesTwoLines)
{
    line(1, 3, 61);
    line(2, 4, 62);
    Bike *bike = rider(0, 1);
    set_passes(bike, {100, 200});
    bike->line_state[2] = 62; // riding the section ending at timed gate 2
    bike->line_state[1] = 61; // the section just ended
    bike->line_state[3] = 99;
    g_tick = 200 + 127;
    bike->down = 1;
    ai_track_progress(bike);
    EXPECT_EQ(bike->down, 2);
    EXPECT_EQ(lines_row(2)[4].failures, 1);
    EXPECT_EQ(lines_row(1)[3].failures, 1) << "within a second of the gate";
    EXPECT_EQ(bike->line_state[3], 0);
    bike->down = 1;
    ai_track_progress(bike);
    EXPECT_EQ(lines_row(2)[4].failures, 1) << "ids already cleared";

    bike->line_state[2] = 62;
    bike->line_state[1] = 61;
    g_tick = 200 + 128;
    bike->down = 1;
    ai_track_progress(bike);
    EXPECT_EQ(lines_row(2)[4].failures, 2);
    EXPECT_EQ(lines_row(1)[3].failures, 1) << "a second after the gate";
}

TEST_F(AutoPilotCheckTest, AFinishingRobotRollsOut)
{
    plain_course(2, 2);
    g_finish_lap = 1;
    g_ai_path_index = [](Bike *) { return 2.5f; };
    Bike *bike = rider(0, 1);
    for (int k = 0; k < 6; k++) {
        LinePoint p = {0, 0, 0, 40, 0};
        util_array_append(&bike->path, &p);
    }
    through(bike, 0);
    through(bike, 1);
    ASSERT_EQ(bike->finished, 1);
    const float expected[] = {40, 40, 40, 32.5f, 25, 17.5f};
    for (int k = 0; k < 6; k++)
        EXPECT_FLOAT_EQ(((const LinePoint *)bike->path.data)[k].speed, expected[k]) << k;
}

} // namespace
