// Tests of lap and gate timing: laps and lap passes, lap times, timed-gate counts, setting and
// resetting passes, and the finish test, on bikes that carry only their gate fields.
#include <gtest/gtest.h>

#include "race/timing.h"
#include "tests/race/race_bikes.h"

using namespace race_test;

namespace {

// Adds nothing to RaceTest; it gives these tests a suite name of their own.
class TimingTest : public RaceTest {};

TEST_F(TimingTest, LapsAndLapPassWithFiveFirstLapAndFourNormalGates)
{
    // Lap 1 takes 5 passes and each later lap 4, so laps complete at G = 5, 9 and 13. The pass
    // that ends a lap is also pass 1 of the next: G = 8 gives lap pass 4, and G = 9 gives 1 again.
    plain_course(5, 4);
    Bike *bike = add(0);
    struct Case {
        int G, laps, lap_pass;
    } cases[] = {{0, 0, 0}, {4, 0, 4}, {5, 1, 1}, {8, 1, 4}, {9, 2, 1}, {13, 3, 1}};
    for (const Case &c : cases) {
        // The count is set without any gate times, so these three results must come from the count
        // alone.
        bike->gate_passes = c.G;
        EXPECT_EQ(timing_get_laps_done(bike), c.laps) << "G = " << c.G;
        EXPECT_EQ(timing_get_lap_pass(bike), c.lap_pass) << "G = " << c.G;
        EXPECT_EQ(timing_get_gates_passed(bike), c.G);
    }
}

TEST_F(TimingTest, LapTimesRunFromTheGateDropThenFromLapEndToLapEnd)
{
    plain_course(5, 4);
    Bike *bike = add(0);
    // passes 0..12 a second apart from 10 s after the drop: lap 1 ends at pass 4, lap 2 at 8
    std::vector<double> s;
    // Thirteen passes are exactly three laps: 5 + 4 + 4.
    for (int p = 0; p < 13; p++)
        s.push_back(10.0 + p);
    set_pass_seconds(bike, s);
    // Pass 4 falls at 10 + 4 = 14 s. Lap 2 then runs from 14 to 18 s and lap 3 from 18 to 22 s.
    EXPECT_FLOAT_EQ(timing_get_lap_time(bike, 1), 14.0f) << "from the gate drop, not tick 0";
    EXPECT_FLOAT_EQ(timing_get_lap_time(bike, 2), 4.0f);
    EXPECT_FLOAT_EQ(timing_get_lap_time(bike, 3), 4.0f);
    EXPECT_FLOAT_EQ(timing_get_lap_time(bike, -1), 4.0f) << "the latest completed lap";
    EXPECT_EQ(timing_get_lap_time(bike, 4), 0.0f) << "not completed";
    EXPECT_EQ(timing_get_lap_time(bike, 0), 0.0f);
    // Pass 8 both ends lap 2 and starts lap 3, so skipping it leaves neither lap with a time.
    s[8] = -1;
    set_pass_seconds(bike, s);
    EXPECT_EQ(timing_get_lap_time(bike, 2), 0.0f) << "its end was skipped";
    EXPECT_EQ(timing_get_lap_time(bike, 3), 0.0f) << "its start was skipped";
    // The recorded times stay in the array; the lower pass count is what makes lap 1 incomplete.
    bike->gate_passes = 3;
    EXPECT_EQ(timing_get_lap_time(bike, -1), 0.0f) << "still in lap 1";
}

TEST_F(TimingTest, TimedGateCountsOverUntimedEntries)
{
    // The entries 100001 and 100004 are passed but not counted. Seven passes go 0, 100001, 2, 3,
    // 100004, 3, 100004, of which four are timed.
    course({0, 100001, 2}, {3, 100004});
    const int expected[] = {0, 1, 1, 2, 3, 3, 4, 4, 5};
    for (int n = 0; n < 9; n++)
        EXPECT_EQ(timing_count_timed_gates(n), expected[n]) << "n = " << n;
    EXPECT_EQ(timing_count_timed_gates(-4), 0);
}

TEST_F(TimingTest, ATrackWithoutTimingGivesZeroEverywhere)
{
    // No course is set up here, while the bike has passes, and a leader stands in the table, so
    // the zeros must come from the missing gates.
    Bike *bike = add(0);
    set_passes(bike, {100, 200, 300});
    g_standings[0] = {0, 3, 300};
    g_standings_count = 1;
    g_finish_lap = 0;
    for (int n : {0, 1, 5, 1000})
        EXPECT_EQ(timing_count_timed_gates(n), 0) << n;
    EXPECT_EQ(timing_get_laps_done(bike), 0);
    EXPECT_EQ(timing_get_lap_pass(bike), 0);
    EXPECT_EQ(timing_get_lap_time(bike, 1), 0.0f);
    EXPECT_EQ(timing_check_finished(bike), 0);
    EXPECT_EQ(bike->finished, 0);
}

TEST_F(TimingTest, SettingAPassFillsTheGapWithSkippedPasses)
{
    Bike *bike = add(0);
    set_passes(bike, {10, 20, 30});
    // The array grows from 3 entries to 8, and passes 3 to 6, which nobody timed, are filled with
    // -1.
    timing_set_gate_time(bike, 7, 99);
    ASSERT_EQ(bike->gate_times.count, 8);
    for (int p = 3; p < 7; p++)
        EXPECT_EQ(timing_get_gate_time(bike, p), -1) << p;
    EXPECT_EQ(timing_get_gate_time(bike, 7), 99);
    EXPECT_EQ(timing_get_gate_time(bike, 1), 20);
    EXPECT_EQ(timing_get_gate_time(bike, 8), -1) << "beyond the array";
    EXPECT_EQ(timing_get_gate_time(bike, -1), -1);
    EXPECT_EQ(bike->gate_passes, 3) << "the pass count is not the setter's";
}

TEST_F(TimingTest, PassNumbersFromOutsideAreBounded)
{
    Bike *bike = add(0);
    set_passes(bike, {10, 20});
    // All three calls must be ignored and leave the array at 2 entries.
    timing_set_gate_time(bike, -5, 1);
    timing_set_gate_time(bike, 0x7FFFFFF0, 1);
    timing_set_gate_time(bike, 2 + TIMING_MAX_GROWTH + 1, 1);
    EXPECT_EQ(bike->gate_times.count, 2);
    // The furthest pass accepted is 2 + TIMING_MAX_GROWTH. Passes count from 0, so the array then
    // holds one entry more than that number.
    timing_set_gate_time(bike, 2 + TIMING_MAX_GROWTH, 5);
    EXPECT_EQ(bike->gate_times.count, 3 + TIMING_MAX_GROWTH);
    timing_reset_to_gate(bike, -3);
    EXPECT_EQ(bike->gate_passes, 2) << "a negative pass is no place to go back to";
}

TEST_F(TimingTest, ResetToAGateCutsTheTimesAndClearsTheFinishOnlyWhenGoingBack)
{
    Bike *bike = add(0);
    std::vector<int> ticks;
    for (int p = 0; p < 12; p++)
        ticks.push_back(100 * (p + 1));
    set_passes(bike, ticks);
    bike->finished = 1;
    bike->down = 2;
    // Going to pass 12 with 12 passes made is not going back, so finish and times stay.
    timing_reset_to_gate(bike, 12);
    EXPECT_EQ(bike->finished, 1) << "p equal to G";
    EXPECT_EQ(bike->gate_times.count, 12);
    // Passes 0 and 1 are kept, which makes pass 2 the next one to make.
    timing_reset_to_gate(bike, 2);
    EXPECT_EQ(bike->finished, 0);
    EXPECT_EQ(bike->gate_times.count, 2);
    EXPECT_EQ(bike->gate_passes, 2);
    EXPECT_EQ(bike->down, 0);
    // The pass count may now run ahead of the times: passes 2 to 5 have no entry.
    timing_reset_to_gate(bike, 6);
    EXPECT_EQ(bike->gate_times.count, 2) << "going forward adds no times";
    EXPECT_EQ(bike->gate_passes, 6);
}

// Two riders behind a leader that finished lap 2 (F = 3, N = 2: lap 2 ends at pass 4).
TEST_F(TimingTest, OthersFinishAtTheirFirstLineCrossingAfterTheLeader)
{
    plain_course(3, 2);
    g_finish_lap = 2;
    Bike *leader = add(0), *lapped = add(1), *late = add(2);
    set_passes(leader, {100, 200, 300, 400, 500});
    // Bike 0 leads with 5 passes, the last at tick 500. That is the leader's finish, against which
    // the cases below are measured.
    g_standings[0] = {0, 5, 500};
    g_standings_count = 1;
    EXPECT_EQ(timing_check_finished(leader), 1);

    struct Case {
        std::vector<int> ticks;
        int finished;
        const char *what;
    } cases[] = {
        {{150, 250}, 0, "in lap 1, first pass before the leader's finish"},
        {{150, 250, 350}, 0, "completed lap 1 before the leader finished"},
        {{150, 250, 520}, 1, "completed lap 1 after the leader finished"},
        {{150, 250, 350, 450, 550}, 1, "completed lap 2 after the leader"},
        {{150, 250, 350, 450}, 0, "in lap 2"},
        {{}, 0, "no pass yet"},
        {{600}, 1, "first pass only after the leader's finish"},
    };
    // Lap 1 ends at pass 2, so 350 there is before the leader's 500 and the rider goes on, while
    // 520 finishes him a lap down. With four passes he is inside lap 2 and has yet to reach the
    // line.
    for (const Case &c : cases) {
        lapped->finished = 0;
        set_passes(lapped, c.ticks);
        EXPECT_EQ(timing_check_finished(lapped), c.finished) << c.what;
        EXPECT_EQ(lapped->finished, c.finished) << c.what;
    }
    // the leader has not yet completed the finishing lap
    g_standings[0] = {2, 4, 400};
    // Bike 2 now leads with 4 passes, one short of the 5 that finish lap 2, so the crossing at 520
    // that counted before no longer ends the race for the lapped rider.
    set_passes(late, {100, 200, 300, 400});
    lapped->finished = 0;
    set_passes(lapped, {150, 250, 520});
    EXPECT_EQ(timing_check_finished(lapped), 0);
    lapped->finished = 1;
    EXPECT_EQ(timing_check_finished(lapped), 1) << "once finished, always finished";
}

TEST_F(TimingTest, RiderDownOnlyWhileRacing)
{
    Bike *bike = add(0);
    EXPECT_EQ(race_is_rider_down(bike), 0);
    // Any value other than 0 can mean down, but the answer expected is 1, not the stored 2.
    bike->down = 2;
    EXPECT_EQ(race_is_rider_down(bike), 1);
    bike->finished = 1;
    EXPECT_EQ(race_is_rider_down(bike), 0);
}

} // namespace
