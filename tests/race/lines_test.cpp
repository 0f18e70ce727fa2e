// Tests of the lines files and the line table: reading (row counts, full rows, damaged records,
// counter limits), saving and reading back, remembering, pruning on loading, the crossing test
// and the choice of the slot a new line replaces.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "race/ai_lines.h"
#include "race/lines.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "tests/race/race_lines.h"

namespace {

using namespace race_test;

// n lines of one lane each, lanes 10 ft apart: none crosses another.
std::string lane_records(int n, float x0 = 0)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += line_record(lane_line(x0, 10.0f * i, 10.0f * i));
    return out;
}

TEST_F(LinesTest, FileOfAnotherGateLayoutIsIgnored)
{
    dir.put("lines_novice", "ct03 4\n1\n" + lane_records(1) + "1\n" + lane_records(1) + "0\n0\n");
    lines_load(0);
    EXPECT_EQ(g_lines_skill, 0);
    for (int r = 0; r < 3; r++)
        EXPECT_EQ(used_slots(row(r)), 0) << r;
    EXPECT_EQ(g_line_id_counter, 0);
}

TEST_F(LinesTest, FullRowReadsPastTheRestAndTheNextRowLoads)
{
    // rows 1 and 2 are normal-lap rows, which loading does not prune
    dir.put("lines_expert", "ct03 3\n0\n50\n" + lane_records(50) + "2\n" + lane_records(2, 40));
    lines_load(2);
    EXPECT_EQ(g_lines_skill, 2);
    EXPECT_EQ(used_slots(row(1)), 45);
    EXPECT_EQ(row(1)[44].points[0].z, 440.0f);
    ASSERT_EQ(used_slots(row(2)), 2);
    EXPECT_EQ(row(2)[1].points[0].x, 40.0f);
    EXPECT_EQ(row(2)[1].points[0].z, 10.0f);
    EXPECT_EQ(row(2)[1].id, 47);
    EXPECT_EQ(g_line_id_counter, 47);
}

struct CounterCase {
    const char *name;
    std::string counters; // the eight numbers after the point count
    int rec_time, rec_time2, runs, best_time, best_time2, sum_time, sum_time2, failures;
};

const CounterCase COUNTER_CASES[] = {
    {"InRangeAsRead", "100 200 7 90 180 700 1400 3", 100, 200, 7, 90, 180, 700, 1400, 3},
    // halved once: 35000 runs, sums scaled so that the averages per run stay
    {"RunsHalvedKeepingAverages", "100 200 70000 90 180 7000000 14000000 900", 100, 200, 35000, 90,
     180, 3500000, 7000000, 450},
    {"FailuresHalvedTwice", "100 200 8 90 180 800 1600 200000", 100, 200, 2, 90, 180, 200, 400,
     50000},
    // one run cannot be halved: 17 passes halve the failures, then the sums are capped
    {"SumCappedWhenRunsCannotHalve", "100 200 1 90 180 300000000 300000000 17", 100, 200, 1, 90,
     180, 100000000, 100000000, 0},
    // negative values would divide by zero (runs + failures) or make a line infinitely fast
    {"NegativesBecomeZero", "-5 -6 1 -7 -8 -9 -10 -1", 0, 0, 1, 0, 0, 0, 0, 0},
    {"TimesCappedAtNoTime", "2000000 3000000 0 4000000 1000001 0 0 0", 1000000, 1000000, 0, 1000000,
     1000000, 0, 0, 0},
};

class LinesCounters : public LinesTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(LinesCounters, AreKeptWithinRange)
{
    const CounterCase &c = GetParam();
    dir.put("lines_novice", "ct03 3\n1\n" + line_record(lane_line(0, 0, 0), c.counters) + "0\n0\n");
    lines_load(0);
    const LineSlot &s = row(0)[0];
    ASSERT_EQ(s.count, 6);
    EXPECT_EQ(s.rec_time, c.rec_time);
    EXPECT_EQ(s.rec_time2, c.rec_time2);
    EXPECT_EQ(s.runs, c.runs);
    EXPECT_EQ(s.best_time, c.best_time);
    EXPECT_EQ(s.best_time2, c.best_time2);
    EXPECT_EQ(s.sum_time, c.sum_time);
    EXPECT_EQ(s.sum_time2, c.sum_time2);
    EXPECT_EQ(s.failures, c.failures);
    EXPECT_GE(ai_line_estimate(&s), 0);
}

INSTANTIATE_TEST_SUITE_P(Records, LinesCounters, ::testing::ValuesIn(COUNTER_CASES),
                         [](const ::testing::TestParamInfo<CounterCase> &i) {
                             return std::string(i.param.name);
                         });

struct RecordCase {
    const char *name;
    std::string record; // the first record of row 1, followed by one good record
    int first_used;     // points of slot 0 (0 = left empty)
    bool rest_read;     // the good record after it and row 2 were read (a bad point ends
                        // the slot where reading can go on, a bad token ends the file)
};

const std::string GOOD_POINT = "[1 2 3] 4 5\n";
const std::string COUNTERS = " 100 200 0 1000000 1000000 0 0 0\n";

const RecordCase RECORD_CASES[] = {
    {"TwoPoints", "2" + COUNTERS + GOOD_POINT + GOOD_POINT, 2, true},
    {"NoPoints", "0" + COUNTERS, 0, true},
    {"NegativeCount", "-3" + COUNTERS, 0, true},
    // a count far beyond the file: nothing is sized from it, the points end the slot
    {"CountPastTheData", "2000000000" + COUNTERS + GOOD_POINT, 0, true},
    {"MalformedPoint", "2" + COUNTERS + GOOD_POINT + "[1 2] 4 5\n", 0, false},
    {"NanCoordinate", "2" + COUNTERS + GOOD_POINT + "[nan 2 3] 4 5\n", 0, false},
    {"InfiniteLean", "2" + COUNTERS + GOOD_POINT + "[1 2 3] 4 1e39\n", 0, true},
    {"ShortHeader", "2 100 200\n", 0, false},
};

class LinesRecords : public LinesTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(LinesRecords, DamagedRecordLeavesItsSlotEmpty)
{
    const RecordCase &c = GetParam();
    dir.put("lines_amateur", "ct03 3\n0\n2\n" + c.record + line_record(lane_line(0, 0, 0)) + "1\n" +
                                 line_record(lane_line(50, 0, 0)));
    lines_load(1);
    const LineSlot &first = row(1)[0];
    EXPECT_EQ(first.count, c.first_used);
    EXPECT_EQ(first.points != nullptr, c.first_used > 0);
    if (c.first_used)
        EXPECT_EQ(first.points[1].lean, 5.0f);
    else
        EXPECT_EQ(first.id, 0);
    EXPECT_EQ(row(1)[1].count, c.rest_read ? 6 : 0);
    EXPECT_EQ(used_slots(row(2)), c.rest_read ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Records, LinesRecords, ::testing::ValuesIn(RECORD_CASES),
                         [](const ::testing::TestParamInfo<RecordCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(LinesTest, HugeRowCountOfGarbageEndsReading)
{
    // every record fails at the same byte; reading must stop rather than try 2^31 of them
    dir.put("lines_novice", "ct03 3\n2147483647\nx\n");
    lines_load(0);
    EXPECT_EQ(used_slots(row(0)), 0);
}

TEST_F(LinesTest, SavedSlotsComeBackInOrderWithNewIds)
{
    g_learn_lines = 1;
    put_line(&row(1)[3], lane_line(0, 0, 0, 3), 7, 2, 150);
    put_line(&row(1)[17], {{1.5f, -2.25f, 3.0f, -20.5f, 0.125f}, {2, 0, 3, 21, -0.5f}});
    put_line(&row(1)[40], lane_line(5, 10, 10, 4));
    row(1)[40].best_time = 77;
    row(1)[17].last_picked = 999;
    ASSERT_EQ(lines_save("lines_amateur"), 1);
    std::string text = read_file(saved("lines_amateur"));
    const std::string head = "ct03 3\n0\n3\n3 250 500 7 1000000 1000000 1050 2100 2\n"
                             "[0.000000 0.000000 0.000000] 30.000000 0.000000\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("2 250 500 0 1000000 1000000 0 0 0\n"
                        "[1.500000 -2.250000 3.000000] -20.500000 0.125000\n"
                        "[2.000000 0.000000 3.000000] 21.000000 -0.500000\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "0\n");

    int ids_before = g_line_id_counter;
    g_lines_skill = -1;
    lines_remember(); // g_lines_skill is -1: nothing saved, every slot emptied
    EXPECT_EQ(used_slots(row(1)), 0);
    EXPECT_EQ(row(1)[17].last_picked, 999);
    lines_load(1);
    ASSERT_EQ(used_slots(row(1)), 3);
    const LineSlot *r = row(1);
    EXPECT_EQ(r[0].count, 3);
    EXPECT_EQ(r[0].runs, 7);
    EXPECT_EQ(r[0].failures, 2);
    EXPECT_EQ(r[0].sum_time2, 2100);
    EXPECT_EQ(r[1].count, 2);
    EXPECT_EQ(r[1].points[0].speed, -20.5f);
    EXPECT_EQ(r[1].points[1].lean, -0.5f);
    EXPECT_EQ(r[2].count, 4);
    EXPECT_EQ(r[2].best_time, 77);
    EXPECT_EQ(r[2].points[3].x, 11.0f);
    EXPECT_EQ(r[0].id, ids_before + 1);
    EXPECT_EQ(r[1].id, ids_before + 2);
    EXPECT_EQ(r[2].id, ids_before + 3);
    EXPECT_EQ(r[3].count, 0);
}

TEST_F(LinesTest, RememberSavesTheLoadedSkillOnlyWhenLearning)
{
    dir.put("lines_expert", "ct03 3\n1\n" + lane_records(1) + "0\n0\n");
    lines_load(2);
    ASSERT_EQ(used_slots(row(0)), 1);
    lines_remember();
    EXPECT_EQ(used_slots(row(0)), 0);
    EXPECT_TRUE(read_file(saved("lines_expert")).empty()) << "written without --learn";

    lines_load(2);
    g_learn_lines = 1;
    lines_remember();
    EXPECT_EQ(read_file(saved("lines_expert")).substr(0, 11), "ct03 3\n1\n6 ");
    EXPECT_EQ(used_slots(row(0)), 0);
}

TEST_F(LinesTest, SaveNeedsLearningATableAndASafeDirectory)
{
    EXPECT_EQ(lines_save("lines_novice"), 0);
    g_learn_lines = 1;
    std::string outside = "../" + dir_name + "-escape";
    g_track_dir = &outside[0];
    EXPECT_EQ(lines_save("lines_novice"), 0) << "a directory outside the base folders";
    g_track_dir = &dir_name[0];
    lines_table_free();
    EXPECT_EQ(lines_save("lines_novice"), 0) << "no table";
    EXPECT_TRUE(read_file(saved("lines_novice")).empty());
}

TEST_F(LinesTest, LoadShowsAnalyzingLines)
{
    static std::vector<std::string> shown;
    shown.clear();
    g_track_load_ops.show_loading = [](const char *line) { shown.push_back(line); };
    lines_load(0); // no file: the table stays empty, the step still runs
    EXPECT_EQ(shown, std::vector<std::string>{"Analyzing lines..."});
}

struct PruneCase {
    const char *name;
    int row;            // 0 first lap, 1 normal lap
    int crossing;       // lines crossing every lane line (added after the lanes)
    int after;          // used slots after loading
    int crossing_after; // of the crossing lines
};

const PruneCase PRUNE_CASES[] = {
    {"FirstLapLosesOneAPassWithoutCrossings", 0, 0, 43, 0},
    {"FirstLapLosesTheCrossingLine", 0, 1, 43, 0},
    {"NormalLapIsKept", 1, 1, 45, 1},
};

class LinesPrune : public LinesTest, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(LinesPrune, OnLoading)
{
    const PruneCase &c = GetParam();
    std::string rows[3] = {"0\n", "0\n", "0\n"};
    // lanes 12 ft long; the crossing line runs across all of them at x = 6
    std::string records = lane_records(45 - c.crossing);
    for (int i = 0; i < c.crossing; i++)
        records += line_record({{6, 0, -5, 30, 0}, {6.5f, 0, 500, 30, 0}});
    rows[c.row] = "45\n" + records;
    dir.put("lines_novice", "ct03 3\n" + rows[0] + rows[1] + rows[2]);
    lines_load(0);
    const LineSlot *r = row(c.row);
    EXPECT_EQ(used_slots(r), c.after);
    int crossing = 0;
    for (int i = 0; i < LINES_SLOTS_PER_ROW; i++)
        crossing += r[i].count == 2;
    EXPECT_EQ(crossing, c.crossing_after);
}

INSTANTIATE_TEST_SUITE_P(Rows, LinesPrune, ::testing::ValuesIn(PRUNE_CASES),
                         [](const ::testing::TestParamInfo<PruneCase> &i) {
                             return std::string(i.param.name);
                         });

TEST_F(LinesTest, PruneTakesTheMostCrossedThenTheEstimatesChoice)
{
    LineSlot *r = row(0);
    for (int i = 0; i < 44; i++)
        put_line(&r[i], lane_line(0, 10.0f * i, 10.0f * i), 0, 0, 0, 500 + i);
    // slot 44 crosses lanes 0, 1 and 2, slot 5 only lane 0: lane 0 crosses two, 44 three
    put_line(&r[44], {{4, 0, -3, 30, 0}, {4, 0, 23, 30, 0}});
    put_line(&r[5], {{8, 0, -4, 30, 0}, {8, 0, 4, 30, 0}});
    lines_prune_row(r);
    EXPECT_EQ(r[44].count, 0) << "the line crossing the most";
    // then the estimate's choice: no line is reliable, the slowest lone start goes: slot 43
    EXPECT_EQ(r[43].count, 0);
    EXPECT_EQ(used_slots(r), 43);
}

TEST_F(LinesTest, PruneTieGoesToTheTriedLineThenTheFasterOne)
{
    LineSlot *r = row(0);
    for (int i = 0; i < 40; i++)
        put_line(&r[i], lane_line(0, 10.0f * i, 10.0f * i));
    // two pairs of crossing lines far from the lanes, each line crossing one other
    put_line(&r[40], {{1000, 0, 0, 30, 0}, {1010, 0, 10, 30, 0}}, 0, 0, 0, 300);
    put_line(&r[41], {{1000, 0, 10, 30, 0}, {1010, 0, 0, 30, 0}}, 0, 0, 0, 200);
    put_line(&r[42], {{2000, 0, 0, 30, 0}, {2010, 0, 10, 30, 0}}, 3, 0, 90);
    put_line(&r[43], {{2000, 0, 10, 30, 0}, {2010, 0, 0, 30, 0}}, 3, 0, 80);
    put_line(&r[44], lane_line(0, 500, 500));
    lines_prune_row(r);
    // one pass (45 -> 43): slot 43 (tried, 160 per run against 180) and the estimate's choice
    EXPECT_EQ(r[43].count, 0);
    EXPECT_EQ(r[42].count, 2);
    EXPECT_EQ(r[41].count, 2);
    EXPECT_EQ(used_slots(r), 43);
}

struct CrossCase {
    LinePoint a, b, e, f;
    int result;
};

TEST(LinesSegmentsCross, SidesOfTheLine)
{
    const CrossCase cases[] = {
        // E on the line counts as the non-negative side
        {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0.5f, 0, 0, 0, 0}, {0.5f, 0, -1, 0, 0}, 1},
        {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0.5f, 0, 0, 0, 0}, {0.5f, 0, 1, 0, 0}, 0},
        {{0, 0, 0, 0, 0},
         {1, 0, 0, 0, 0},
         {5, 0, 1, 0, 0},
         {5, 0, -1, 0, 0},
         1}, // the line, not the segment
        {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {1, 0, 2, 0, 0}, 0},
        {{0, 0, 0, 0, 0},
         {1, 0, 0, 0, 0},
         {0.5f, 9, 1, 0, 0},
         {0.5f, -9, -1, 0, 0},
         1}, // heights play no part
        {{0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {-1, 0, 0.5f, 0, 0}, {1, 0, 0.5f, 0, 0}, 1},
    };
    for (const CrossCase &c : cases)
        EXPECT_EQ(lines_segments_cross(&c.a, &c.b, &c.e, &c.f), c.result)
            << c.e.x << " " << c.e.z << " / " << c.f.x << " " << c.f.z;
}

TEST_F(LinesTest, PickNeverTakesAReliableLineWhileFew)
{
    LineSlot *r = row(1);
    for (int i = 0; i < 30; i++) {
        // slots 0..19 reliable but slow, so that they would score highest
        bool reliable = i < 20;
        put_line(&r[i], lane_line(0, 10.0f * i, 10.0f * i), reliable ? 5 : 1, reliable ? 1 : 2,
                 reliable ? 5000 : 100);
    }
    int pick = ai_pick_line_slot(r);
    EXPECT_GE(pick, 20);
    EXPECT_LT(pick, 30);
    for (int i = 20; i < 30; i++)
        lines_slot_clear(&r[i]);
    EXPECT_EQ(ai_pick_line_slot(r), -1) << "only reliable lines left";
}

TEST_F(LinesTest, PickTakesTheHighestScoreLoneStartsCountingLess)
{
    LineSlot *r = row(1);
    // estimates (runs 0): 5/4 of rec_time2
    put_line(&r[2], lane_line(0, 0, 0), 0, 0, 0, 800);   // lone start: 1000 * 3/4 = 750
    put_line(&r[5], lane_line(0, 50, 50), 0, 0, 0, 640); // 800, start shared with slot 9
    put_line(&r[9], lane_line(1, 50, 50), 0, 0, 0, 640); // 800, a tie: the lower index wins
    EXPECT_EQ(ai_pick_line_slot(r), 5);
    // with 23 reliable lines even those may go
    for (int i = 10; i < 33; i++)
        put_line(&r[i], lane_line(0, 100.0f + 10 * i, 100.0f + 10 * i), 3, 0, 2000);
    EXPECT_GE(ai_pick_line_slot(r), 10);
    EXPECT_EQ(ai_pick_line_slot(row(2)), -1) << "an empty row";
}

TEST_F(TrackTest, LinesLoadIntoTheTableTheTimingReaderSized)
{
    GlobalGuard<int> counter(g_line_id_counter), skill(g_lines_skill);
    dir.ground();
    dir.put("timing_gates", "checkpoints:\n5 [10 0 10] [1 0 0]\n5 [20 0 10] [1 0 0]\n"
                            "firstlap:\n0 1\nnormallap:\n100000 1 0\n");
    ASSERT_EQ(track_load(), 1);
    ASSERT_EQ(g_line_rows, 4);
    dir.put("lines_amateur",
            "ct03 4\n1\n" + lane_records(1) + "0\n2\n" + lane_records(2) + "1\n" + lane_records(1));
    lines_load(1);
    const int expected[4] = {1, 0, 2, 1};
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(used_slots(&g_line_slots[r * LINES_SLOTS_PER_ROW]), expected[r]) << r;
    EXPECT_EQ(g_line_id_counter, 4);
    track_unload();
    EXPECT_EQ(g_line_slots, nullptr);
}

} // namespace
