// Tests of the line estimates and the line analysis: circle centres, which lines follow which,
// the costs of the line sets, the chain search and the lap chains it picks per line set.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "race/ai_lines.h"
#include "race/lines.h"
#include "race/track_gates.h"
#include "tests/race/race_lines.h"

namespace {

using namespace race_test;

LinePoint at(float x, float z, float y = 0)
{
    return {x, y, z, 30.0f, 0.0f};
}

TEST(AiCircleCenter, ThroughThreePoints)
{
    struct Case {
        LinePoint a, b, e;
        float x, z;
    };
    const Case cases[] = {
        {at(0, 0, 7), at(1, 1), at(2, 0), 1, 0},
        {at(1, 0, 7), at(0, 1), at(-1, 0), 0, 0},
        {at(0, 0, 7), at(2, 0), at(2, 2), 1, 1},
        {at(10, 10, 7), at(10, 30), at(30, 30), 20, 20},
        // collinear: 10^6 steps away, square to the first step at its middle
        {at(0, 0, 7), at(1, 0), at(2, 0), 0.5f, -1000000.0f},
        {at(0, 0, 7), at(0, 2), at(0, 4), 2000000.0f, 1.0f},
    };
    for (const Case &c : cases) {
        LinePoint z = ai_circle_center(&c.a, &c.b, &c.e);
        EXPECT_NEAR(z.x, c.x, 1e-3f) << c.b.x << " " << c.b.z;
        EXPECT_NEAR(z.z, c.z, 1e-3f) << c.b.x << " " << c.b.z;
        EXPECT_EQ(z.y, 7.0f);
    }
}

// A line of the given points.
struct Line {
    LineSlot slot{};
    explicit Line(const std::vector<LinePoint> &points) { put_line(&slot, points); }
    ~Line() { lines_slot_clear(&slot); }
};

TEST(AiLineFollows, StartOnTheClosingArc)
{
    GlobalGuard<int> counter(g_line_id_counter);
    Line straight(lane_line(0, 0, 0));
    // on a circle of radius 20 about the origin, ending at angle 0.2
    std::vector<LinePoint> arc;
    for (int i = 0; i < 3; i++)
        arc.push_back(at(20 * cosf(0.1f * i), 20 * sinf(0.1f * i)));
    Line curve(arc);
    auto on_radius = [](float r, float r2 = -1) {
        return std::vector<LinePoint>{
            at(r * cosf(0.3f), r * sinf(0.3f)),
            at((r2 < 0 ? r : r2) * cosf(0.4f), (r2 < 0 ? r : r2) * sinf(0.4f))};
    };
    struct Case {
        const LineSlot *a;
        std::vector<LinePoint> b;
        int follows;
    };
    const Case cases[] = {
        {&straight.slot, lane_line(14, 0, 0, 2), 1},
        {&straight.slot, lane_line(14, 2.4f, 2.4f, 2), 1},
        {&straight.slot, lane_line(14, -2.4f, -2.4f, 2), 1},
        {&straight.slot, lane_line(14, 2.6f, 2.6f, 2), 0},
        {&straight.slot, {at(14, 0), at(16, 2.1f)}, 0}, // leaves the arc's radius
        {&straight.slot, {at(14, 0), at(16, 1.9f)}, 1},
        {&straight.slot, lane_line(-50, 0, 0, 2), 1}, // far behind, on the same straight
        {&curve.slot, on_radius(21), 1},
        {&curve.slot, on_radius(17.6f), 1},
        {&curve.slot, on_radius(22.6f), 0},
        {&curve.slot, on_radius(21, 23.5f), 0},
        {&curve.slot, {at(20, 0), at(19, 0)}, 1}, // anywhere on the circle, any direction
        {&curve.slot, {at(0, 0), at(1, 0)}, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        Line b(cases[i].b);
        EXPECT_EQ(ai_line_follows(cases[i].a, &b.slot), cases[i].follows) << "case " << i;
    }
}

TEST(AiLineFollows, SpeedAndPointCounts)
{
    GlobalGuard<int> counter(g_line_id_counter);
    Line fast(lane_line(0, 0, 0, 6, 50));
    Line airborne(lane_line(0, 0, 0, 6, -50)); // negative: in the air, the size counts
    Line slow(lane_line(14, 0, 0, 6, 34.5f));
    Line enough(lane_line(14, 0, 0, 6, 35));
    Line two(lane_line(14, 0, 0, 2));
    Line two_before(lane_line(0, 0, 0, 2));
    Line three(lane_line(0, 0, 0, 3));
    EXPECT_EQ(ai_line_follows(&fast.slot, &slow.slot), 0);
    EXPECT_EQ(ai_line_follows(&fast.slot, &enough.slot), 1);
    EXPECT_EQ(ai_line_follows(&airborne.slot, &slow.slot), 0);
    EXPECT_EQ(ai_line_follows(&airborne.slot, &enough.slot), 1);
    EXPECT_EQ(ai_line_follows(&three.slot, &two.slot), 1) << "two points can follow";
    EXPECT_EQ(ai_line_follows(&two_before.slot, &two.slot), 0) << "but are never followed";
    LineSlot empty{};
    lines_slot_clear(&empty);
    EXPECT_EQ(ai_line_follows(&three.slot, &empty), 0);
    EXPECT_EQ(ai_line_follows(&empty, &two.slot), 0);
}

TEST(AiLineCost, PerLineSet)
{
    struct Case {
        int set, runs, failures, sum_time, cost;
    };
    const Case cases[] = {
        {0, 5, 0, 500, 100},
        {0, 4, 0, 400, 1000000}, // too few runs
        {0, 5, 5, 1000, 520},    // half failed: 640 / 2 + 200
        {0, 6, 1, 600, 191},     // 640 / 7 + 100
        {1, 6, 1, 600, 204},     // 640 * 8 / 49 + 100
        {1, 1, 0, 100, 1000000},
        {2, 1, 0, 77, 77},  // one run is enough
        {2, 1, 1, 77, 717}, // the failure rate times 4 is capped at 1
        {2, 0, 3, 0, 1000000},
        {3, 1, 0, 0, 5000},
        {3, 3, 1, 0, 7000}, // m = 7, three binary digits: (3 + 4) * 1000
        {3, 1, 5, 0, 100000},
        {3, 0, 0, 0, 0}, // untried lines cost nothing
        {3, 0, 1, 0, 7000},
        {3, 2, 8, 0, 10000}, // 8 failures are not more than 4 * 2 runs: m = 34
    };
    for (const Case &c : cases) {
        LineSlot s{};
        lines_slot_clear(&s);
        s.runs = c.runs;
        s.failures = c.failures;
        s.sum_time = c.sum_time;
        EXPECT_EQ(ai_line_cost(&s, c.set), c.cost)
            << "set " << c.set << " runs " << c.runs << " failures " << c.failures;
    }
}

TEST(AiLineEstimate, AveragePlusPenaltyOrRecordedTime)
{
    struct Case {
        int runs, failures, sum_time2, rec_time2, estimate;
    };
    const Case cases[] = {
        {4, 1, 800, 0, 328},         // 200 + 640 / 5
        {4, 0, 803, 0, 200},         // integer division
        {0, 0, 0, 1000, 1250},       // 5/4 of the recorded time
        {0, 2, 0, 1000, 1890},       // plus the penalty after a failure
        {0, 0, 0, 1000000, 1250000}, // an empty slot
        {1, 4000000, 100, 0, 739},   // counters grown past what a file may hold
    };
    for (const Case &c : cases) {
        LineSlot s{};
        lines_slot_clear(&s);
        s.runs = c.runs;
        s.failures = c.failures;
        s.sum_time2 = c.sum_time2;
        s.rec_time2 = c.rec_time2;
        EXPECT_EQ(ai_line_estimate(&s), c.estimate) << c.runs << " " << c.failures;
    }
    EXPECT_EQ(ai_failure_penalty(), 640);
}

// Three rows, one of the first lap and two of the normal lap, on two lanes 10 ft apart (A at
// z = 0, B at z = 10). Lines keep their lane or change it:
//   row 0: a0 A (500)  a1 B (10)
//   row 1: b0 A (100)  b1 B (50)  b2 A->B (40 + failures)
//   row 2: c0 A (100)  c1 B (60)  c2 B->A (30)
// Lap cycles: b0 c0 = 200, b1 c1 = 110, b2 c2 = 70 plus b2's failure penalty.
class AiAnalysis : public LinesTest {
  protected:
    int ids[3][3];

    // One line: a lane line of row `row` (starting at x = 20 * row) in the slot, with `runs`
    // runs averaging `average` ticks.
    struct LineEntry {
        int row, slot;
        float z0, z1;
        int average;
        int runs = 5, failures = 0;
    };
    void put_all(const std::vector<LineEntry> &lines)
    {
        for (const LineEntry &l : lines)
            put_line(&row(l.row)[l.slot], lane_line(20.0f * l.row, l.z0, l.z1), l.runs, l.failures,
                     l.average);
    }
    void build(int runs = 5, int b2_runs = 20, int b2_failures = 1)
    {
        put_all({{0, 0, 0, 0, 500, runs},
                 {0, 1, 10, 10, 10, runs},
                 {1, 0, 0, 0, 100, runs},
                 {1, 1, 10, 10, 50, runs},
                 {1, 2, 0, 10, 40, b2_runs, b2_failures},
                 {2, 0, 0, 0, 100, runs},
                 {2, 1, 10, 10, 60, runs},
                 {2, 2, 10, 0, 30, runs}});
        for (int r = 0; r < 3; r++)
            for (int i = 0; i < 3; i++)
                ids[r][i] = row(r)[i].id;
    }
};

TEST_F(AiAnalysis, ChainSearchOverTheNormalLap)
{
    build();
    static uint8_t pred[AI_PRED_BLOCK];
    static AiChainCost k;
    ai_line_dp(pred, k, 1, 2, 0);
    EXPECT_EQ(k[0][0], 200);
    EXPECT_EQ(k[1][1], 110);
    EXPECT_EQ(k[2][2], 100); // 40 + 640 / 21 truncated, + 30
    EXPECT_EQ(k[1][0], 80);  // b1 c2 into b0
    EXPECT_EQ(k[1][2], 80);
    EXPECT_EQ(k[0][1], AI_NO_CHAIN); // c0 ends in lane A, b1 starts in B
    EXPECT_EQ(k[3][3], AI_NO_CHAIN); // empty slots join nothing
    EXPECT_EQ(pred[2 * LINES_SLOTS_PER_ROW + 2], 2);
    EXPECT_EQ(pred[1 * LINES_SLOTS_PER_ROW + 0], 2);
    EXPECT_EQ(pred[0 * LINES_SLOTS_PER_ROW + 0], 0);
    EXPECT_EQ(pred[0 * LINES_SLOTS_PER_ROW + 1], AI_NO_LINE);
}

TEST_F(AiAnalysis, LapChainsPerLineSet)
{
    build();
    ai_analyze_lines();
    // sets 0 and 1: the cheap lane change; set 2 weighs its one failure in 21 runs fourfold
    for (int set = 0; set < 2; set++) {
        EXPECT_EQ(choice(set, 0), ids[0][0]) << set;
        EXPECT_EQ(choice(set, 1), ids[1][2]) << set;
        EXPECT_EQ(choice(set, 2), ids[2][2]) << set;
    }
    EXPECT_EQ(choice(2, 0), ids[0][1]);
    EXPECT_EQ(choice(2, 1), ids[1][1]);
    EXPECT_EQ(choice(2, 2), ids[2][1]);
}

TEST_F(AiAnalysis, LinesWithFewRunsAreNotChosen)
{
    build(4, 4, 0);
    ai_analyze_lines();
    for (int set = 0; set < LINES_SETS; set++)
        for (int r = 0; r < 3; r++)
            EXPECT_EQ(choice(set, r), 0) << set << " " << r;
    build(0, 0, 0);
    for (int r = 0; r < 3; r++)
        for (int i = 0; i < 3; i++) {
            const LineSlot *s = &row(r)[i];
            if (s->count > 0) {
                EXPECT_EQ(ai_line_cost(s, 0), AI_UNTRIED_COST);
                EXPECT_EQ(ai_line_cost(s, 3), 0);
            }
        }
    ai_analyze_lines();
    for (int set = 0; set < LINES_SETS; set++)
        for (int r = 0; r < 3; r++)
            EXPECT_EQ(choice(set, r), 0) << set << " " << r;
}

TEST_F(AiAnalysis, NormalLapThatDoesNotClose)
{
    lines_table_free();
    make_table(1, 3);
    // row 3 leaves lane A for lane C (z = 50), where no line of row 1 starts
    put_all({{0, 0, 0, 0, 100}, {1, 0, 0, 0, 100}, {2, 0, 0, 0, 100}, {3, 0, 0, 50, 100}});
    ai_analyze_lines();
    for (int set = 0; set < LINES_SETS; set++) {
        EXPECT_EQ(choice(set, 0), row(0)[0].id) << set;
        EXPECT_EQ(choice(set, 1), row(1)[0].id) << "the lap's start line, line 0";
        EXPECT_EQ(choice(set, 2), 0);
        EXPECT_EQ(choice(set, 3), 0);
    }
}

TEST_F(AiAnalysis, LongFirstLapWalksBackThroughEveryRow)
{
    lines_table_free();
    make_table(3, 1);
    // a first lap of three rows into a one-row lap whose line follows itself; the cheap start
    // in lane B must change to lane A on the way
    put_all({{0, 0, 0, 0, 300},
             {0, 1, 10, 10, 10},
             {1, 0, 0, 0, 100},
             {1, 1, 10, 0, 200},
             {1, 2, 10, 10, 1},
             {2, 0, 0, 0, 100},
             {2, 4, 10, 0, 250},
             {3, 0, 0, 0, 100}});
    ai_analyze_lines();
    // B: 10 + (200 + 100 | 1 + 250) = 261 beats A: 300 + 100 + 100
    EXPECT_EQ(choice(0, 0), row(0)[1].id);
    EXPECT_EQ(choice(0, 1), row(1)[2].id);
    EXPECT_EQ(choice(0, 2), row(2)[4].id);
    EXPECT_EQ(choice(0, 3), row(3)[0].id);
}

TEST_F(AiAnalysis, NothingWithoutATable)
{
    lines_table_free();
    ai_analyze_lines(); // must not touch the freed table
    EXPECT_EQ(g_line_choice, nullptr);
}

} // namespace
