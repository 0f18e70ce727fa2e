// Tests of the standings and the close of a race: the order, the halfway and finishing laps,
// cut-track penalties and penalty laps, the online rule for silent riders, and the results file
// and series standings of a scripted race, byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "race/results.h"
#include "race/series.h"
#include "race/timing.h"
#include "tests/race/race_bikes.h"
#include "tests/support/file_limit.h"
#include "tests/support/temp_folder.h"

using namespace race_test;

namespace {

class ResultsTest : public RaceTest {};

TEST_F(ResultsTest, StandingsOrderByPassesThenLastPassThenSlot)
{
    struct Case {
        Standing a, b;
        int sign; // of results_cmp_standings(a, b)
    } cases[] = {
        {{3, 12, 900}, {1, 11, 500}, -1}, // more passes first
        {{3, 12, 900}, {1, 12, 800}, 1},  // then the earlier 12th pass
        {{3, 12, 800}, {1, 12, 800}, 1},  // then the lower slot
        {{1, 12, 800}, {1, 12, 800}, 0},
    };
    for (const Case &c : cases) {
        int r = results_cmp_standings(&c.a, &c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.slot << " vs " << c.b.slot;
    }
    plain_course(3, 2);
    set_passes(add(5), {100, 200, 300});
    set_passes(add(2), {100, 200, 300});
    set_passes(add(9), {100, 200, 250});
    set_passes(add(0), {100, 200});
    results_update();
    ASSERT_EQ(g_standings_count, 4);
    const int order[] = {9, 2, 5, 0};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(g_standings[i].slot, order[i]) << i;
    EXPECT_EQ(g_standings[0].gate_passes, 3);
    EXPECT_EQ(g_standings[0].last_pass_tick, 250);
    EXPECT_EQ(g_standings[3].last_pass_tick, 200);
}

// A 10-minute race with 2 laps more; F = 3, N = 2, so lap k ends at pass 2k.
TEST_F(ResultsTest, FinishingLapOfATimedRace)
{
    plain_course(3, 2);
    g_race_ticks = 10 * 60 * 128;
    g_race_laps = 2;
    Bike *leader = add(0);
    std::vector<int> ticks;
    for (int p = 0; p < 11; p++)
        ticks.push_back(1000 + 6000 * p); // 5 laps done, well inside the time
    set_passes(leader, ticks);
    g_tick = g_race_ticks / 2 - 1;
    results_update();
    EXPECT_EQ(g_halfway_lap, RACE_LAP_UNKNOWN);
    g_tick = g_race_ticks / 2;
    results_update();
    EXPECT_EQ(g_halfway_lap, 6);
    EXPECT_EQ(g_finish_lap, RACE_LAP_UNKNOWN);

    g_tick = g_race_ticks;
    results_update();
    EXPECT_EQ(g_finish_lap, 8) << "the lap in progress and 2 more";
    // the leader's 6th lap had ended before the time ran out, but its pass arrived late
    timing_set_gate_time(leader, 11, g_race_ticks - 600);
    timing_set_gate_time(leader, 12, g_race_ticks - 100);
    leader->gate_passes = 13;
    results_update();
    EXPECT_EQ(g_finish_lap, 9);
    results_update();
    EXPECT_EQ(g_finish_lap, 9) << "raised once per lap that was in fact complete";
    EXPECT_EQ(g_results_official, 0);
}

TEST_F(ResultsTest, ATrackWithoutTimingNeverCloses)
{
    g_finish_lap = 2;
    set_passes(add(0), {100, 200, 300});
    add(1);
    g_tick = 100000;
    results_update();
    EXPECT_EQ(g_standings_count, 2);
    EXPECT_EQ(g_standings[0].slot, 0);
    EXPECT_EQ(g_results_official, 0) << "nobody finishes by the lap rule";
    EXPECT_EQ(g_bikes[0]->finished, 0);
}

TEST_F(ResultsTest, ARaceWithoutRidersClosesWithoutALeader)
{
    plain_course(3, 2);
    g_tick = 5000;
    results_update();
    EXPECT_EQ(g_standings_count, 0);
    EXPECT_EQ(g_results_official, 1);
    EXPECT_EQ(g_finish_lap, 1);
}

// The field rides sections of 20 s; the skipper misses passes 1 and 2 (lap 1 is passes 0..4).
TEST_F(ResultsTest, SkippingGatesFasterThanTheFieldIsCharged)
{
    plain_course(5, 4);
    set_pass_seconds(add(0), {20, 40, 60, 80, 100});
    set_pass_seconds(add(1), {20, 40, 60, 80, 100});
    Bike *skipper = add(2);
    g_standings_count = 0;
    struct Case {
        double third; // seconds of the pass after the gap
        double charged;
    } cases[] = {
        {76, 5}, // 0 -> 3 in 56 s, 4 s under the field's 60 s: 4 s + the 1 s allowance
        {79.5, 1.5},
        {81, 0}, // within the allowance
        {82, 0}, // 2 s slower
    };
    for (const Case &c : cases) {
        set_pass_seconds(skipper, {20, -1, -1, c.third, 120});
        results_update();
        EXPECT_EQ(results_cut_penalty(skipper), (int)(c.charged * 128)) << c.third;
    }
    // alone on the course nobody times the section: the unit is 60 s
    g_bikes[0] = g_bikes[1] = nullptr;
    set_pass_seconds(skipper, {20, -1, 30, 40});
    results_update();
    EXPECT_EQ(results_avg_section_time(0, 2), RESULTS_NO_SECTION_TIME);
    EXPECT_EQ(results_cut_penalty(skipper), RESULTS_NO_SECTION_TIME + 128 - 10 * 128);
}

// A later-lap section is timed over every lap of every rider that rode it whole.
TEST_F(ResultsTest, SectionTimeOfALaterLapAveragesOverLaps)
{
    plain_course(2, 2);
    // laps 2 and 3 take passes 2,3 and 4,5; section 2 -> 3 lasts 10 s, then 14 s
    set_pass_seconds(add(0), {10, 20, 30, 40, 50, 64});
    set_pass_seconds(add(1), {10, 20, 30, 36, 50, -1}); // 6 s, then not ridden whole
    results_update();
    // rider 0: (10 + 14) / 2 = 12 s; rider 1: 6 s; the field: 9 s
    EXPECT_EQ(results_avg_section_time(2, 3), 9 * 128);
    EXPECT_EQ(results_avg_section_time(4, 5), 9 * 128) << "the same section a lap later";
}

// F = N = 2, two laps. The gate-skipper's lap 2 has no time (its lap line was skipped too), so
// there is no lap length to charge laps by: all of the penalty goes on its last pass.
TEST_F(ResultsTest, NoPenaltyLapsWithoutATimedBestLap)
{
    plain_course(2, 2);
    g_finish_lap = 2;
    Bike *field = add(1), *rider = add(0);
    set_pass_seconds(field, {100, 200, 300, 400});
    set_pass_seconds(rider, {10, -1, 30, -1});
    field->finished = rider->finished = 1;
    results_update();
    ASSERT_EQ(g_results_official, 1);
    // the field took 200 s from pass 0 to pass 2, the rider 20 s
    int P = results_cut_penalty(rider);
    EXPECT_EQ(P, (200 + 1 - 20) * 128);
    const Standing *entry = &g_final_standings[g_final_standings[0].slot == 0 ? 0 : 1];
    EXPECT_EQ(entry->gate_passes, 4) << "no lap taken";
    EXPECT_EQ(entry->last_pass_tick, -1 + P);
}

static int g_test_rx_tick;
static int net_online(void)
{
    return 1;
}
static int net_own_slot(void)
{
    return 0;
}
static int net_in_race(void)
{
    return 1;
}
static int net_not_in_race(void)
{
    return 0;
}
static int net_rx_tick(int)
{
    return g_test_rx_tick;
}

TEST_F(ResultsTest, OnlineASilentRiderCountsAsDone)
{
    plain_course(2, 2);
    g_finish_lap = 1;
    Bike *own = add(0, "1", "rm125", RIDER_LOCAL);
    add(1, "2", "rm125", RIDER_REMOTE);
    set_passes(own, {100, 200});
    g_results_net_ops = {net_online, net_own_slot, net_in_race, net_rx_tick};
    g_tick = 1000;
    g_test_rx_tick = g_tick - 127;
    results_update();
    EXPECT_EQ(g_results_official, 0) << "heard from within the second";
    g_test_rx_tick = g_tick - 128;
    results_update();
    EXPECT_EQ(g_results_official, 1);

    // the local player waiting in warm-up holds nothing open either
    g_results_official = 0;
    g_bikes[1] = nullptr;
    own->finished = 0;
    set_passes(own, {100});
    g_results_net_ops.player_in_race = net_not_in_race;
    results_update();
    EXPECT_EQ(g_results_official, 1);
}

// The scripted race: F = N = 4, 3 laps, the player A clean at 60 s a section, B missing pass 9
// 4 s faster than the field (charged 5 s, which puts it behind A), C fast but missing passes 5
// and 6, charged 130 s against a best lap of 60 s: two laps and 10 s.
class ScriptedRaceTest : public RaceTest {
  protected:
    TestHome home;
    std::string track = "hollow";
    char *dirs[1] = {&track[0]};

    void SetUp() override
    {
        RaceTest::SetUp();
        ASSERT_TRUE(home.make());
        g_track_dir = &track[0];
        g_track_dirs = dirs;
        g_track_count = 1;
    }
    void TearDown() override
    {
        series_free_all();
        RaceTest::TearDown();
    }

    // A series of the roster numbers 33 and 7 with `events` events on "hollow" of 3 laps.
    std::string series_text(int events)
    {
        std::string points, rounds;
        for (int i = 0; i < 40; i++) {
            points += std::to_string(i < 3 ? 25 - 3 * i : 0) + " ";
            rounds += std::to_string(i < 3 ? 50 - 10 * i : 0) + " ";
        }
        std::string text = "\"Golden Cup\"\n2 Amateur\n33 7\n" + std::to_string(events) + "\n";
        for (int e = 0; e < events; e++)
            text += "\"Moto " + std::to_string(e + 1) + "\" hollow 0 3\n" + points + "\n" + rounds +
                    "\n";
        return text;
    }
    void put_series(int events)
    {
        vfs_make_parent_dirs((home.kq + "series/golden.series").c_str());
        ASSERT_TRUE(test_write_file(home.kq + "series/golden.series", series_text(events)));
        series_load_all();
        ASSERT_EQ(g_series_count, 1);
    }

    void race()
    {
        plain_course(4, 4);
        g_race_laps = 3;
        g_finish_lap = 3;
        g_halfway_lap = 2;
        Bike *a = add(0, "12", "crf450", RIDER_LOCAL);
        Bike *b = add(1, "7", "kx250", RIDER_AI);
        Bike *c = add(2, "33", "yz125", RIDER_AI);
        std::vector<double> sa;
        for (int p = 0; p < 12; p++)
            sa.push_back(60.0 * (p + 1));
        set_pass_seconds(a, sa);
        set_pass_seconds(b, {63, 126, 189, 252, 315, 378, 441, 504, 567, -1, 655, 718});
        set_pass_seconds(c, {15, 30, 45, 60, 115, -1, -1, 124, 139, 154, 169, 184});
        g_tick = after_drop(720);
    }
};

TEST_F(ScriptedRaceTest, FinalOrderAndPenalties)
{
    race();
    results_update();
    ASSERT_EQ(g_results_official, 1);
    EXPECT_EQ(results_cut_penalty(g_bikes[1]), 5 * 128);
    EXPECT_EQ(results_cut_penalty(g_bikes[2]), 130 * 128);
    const Standing expected[] = {
        {0, 12, after_drop(720)}, {1, 12, after_drop(723)}, {2, 4, after_drop(194)}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(g_final_standings[i].slot, expected[i].slot) << i;
        EXPECT_EQ(g_final_standings[i].gate_passes, expected[i].gate_passes) << i;
        EXPECT_EQ(g_final_standings[i].last_pass_tick, expected[i].last_pass_tick) << i;
    }
    EXPECT_EQ(g_standings[0].slot, 2) << "the live order knows no penalties";
}

TEST_F(ScriptedRaceTest, ResultsFileAndSeriesStandings)
{
    put_series(1);
    g_series_racing = 0;
    g_series_event_racing = 0;

    race();
    results_update();
    ASSERT_EQ(g_results_official, 1);

    std::string text = test_file_text(home.user + "results.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m,
                                  std::regex("^Time=0\\.00\\|Laps=3\\|Track=hollow\\|"
                                             "Date=[0-9]+\r\n")))
        << text;
    EXPECT_EQ(text.substr(m.length()),
              " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
              "  12 |       crf450 |    3 |  12:00.000 |    2 |   4:00.000\r\n"
              "   7 |        kx250 |    3 |  12:03.000 |    3 |   3:34.000\r\n"
              "  33 |        yz125 |    1 |   3:14.000 |    3 |   1:00.000\r\n"
              "\r\n12\r\n"
              "  60.000  120.000  180.000  240.000\r\n"
              " 300.000  360.000  420.000  480.000\r\n"
              " 540.000  600.000  660.000  720.000\r\n"
              "\r\n12\r\n"
              "  63.000  126.000  189.000  252.000\r\n"
              " 315.000  378.000  441.000  504.000\r\n"
              " 567.000       -1  655.000  718.000\r\n"
              "\r\n12\r\n"
              "  15.000   30.000   45.000   60.000\r\n"
              " 115.000       -1       -1  124.000\r\n"
              " 139.000  154.000  169.000  184.000\r\n");

    // roster rider 0 is number 33 (C, third), rider 1 number 7 (B, second), the player won
    EXPECT_EQ(test_file_text(home.user + "series/golden.series_standings"), "3 2 1 \n");
    const SeriesEvent *ev = &g_series[0].events[0];
    EXPECT_EQ(g_series[0].events_done, 1);
    EXPECT_EQ(ev->ranks[2], 0);
    EXPECT_EQ(ev->ranks[1], 1);
    EXPECT_EQ(ev->ranks[0], 2);
    EXPECT_EQ(g_series_racing, -1);
    EXPECT_EQ(g_series_event_racing, -1);
}

TEST_F(ScriptedRaceTest, FailedSavesKeepThePreviousFiles)
{
    ASSERT_TRUE(test_write_file(home.user + "results.txt", "previous race\r\n"));
    vfs_make_parent_dirs((home.user + "series/x").c_str());
    ASSERT_TRUE(test_write_file(home.user + "series/golden.series_standings", "1 2 3 \n"));
    put_series(2);
    ASSERT_EQ(g_series[0].events_done, 1);
    g_series_racing = 0;
    g_series_event_racing = 1;
    // both saves run out of room (a file-size limit in a child process)
    int status = test_run_with_file_limit(4, [&] {
        race();
        results_update();
        return g_results_official == 1 && g_series[0].events_done == 2 ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "the race closed and the event was recorded";
    EXPECT_EQ(test_file_text(home.user + "results.txt"), "previous race\r\n");
    EXPECT_EQ(test_file_text(home.user + "series/golden.series_standings"), "1 2 3 \n");
}

TEST_F(ScriptedRaceTest, NoFileWhenTheWinnerHasNotFinished)
{
    race();
    // online, every rider left: the remaining leader never finished
    g_results_net_ops = {net_online, net_own_slot, net_not_in_race, net_rx_tick};
    g_test_rx_tick = -100000;
    for (int slot = 0; slot < 3; slot++)
        g_bikes[slot]->gate_passes = 2;
    results_update();
    EXPECT_EQ(g_results_official, 1);
    EXPECT_EQ(test_file_text(home.user + "results.txt"), "");
}

} // namespace
