// Tests of the ghosting test of online races on bikes that carry only their gate passes: a rider
// is off course in a section when it took 1.5 times the leader's time for it plus 10 s or more.
#include <gtest/gtest.h>

#include <vector>

#include "race/race_tick.h"
#include "tests/race/race_bikes.h"

using namespace race_test;

namespace {

class OffCourse : public RaceTest {
  protected:
    GlobalGuard<float> bias_guard{g_off_course_bias};
    GlobalGuard<float> scale_guard{g_off_course_scale};
    void SetUp() override
    {
        RaceTest::SetUp();
        g_off_course_bias = 10.0f;
        g_off_course_scale = 1.5f;
        plain_course(3, 3);
    }
    void standings(std::initializer_list<int> slots)
    {
        g_standings_count = 0;
        for (int s : slots)
            g_standings[g_standings_count++] = Standing{s, 0, 0};
    }
};

struct OffCase {
    const char *what;
    std::vector<double> leader; // pass seconds after the drop of slot 0 (negative = skipped)
    std::vector<double> second; // of slot 1, the next in the standings
    std::vector<double> rider;  // of the rider tested (slot 2)
    double now;                 // seconds after the drop
    int n;
    int want;
};

class OffCourseCases : public OffCourse, public ::testing::WithParamInterface<OffCase> {};

TEST_P(OffCourseCases, Decides)
{
    const OffCase &c = GetParam();
    set_pass_seconds(add(0, "1"), c.leader);
    set_pass_seconds(add(1, "2"), c.second);
    Bike *rider = add(2, "3");
    set_pass_seconds(rider, c.rider);
    standings({0, 1, 2});
    g_tick = after_drop(c.now);
    EXPECT_EQ(race_is_off_course(rider, c.n), c.want) << c.what;
}

// Leader: section 1 -> 2 took 10 s, so the limit is 15 s + 10 s = 25 s after the rider's pass 1.
INSTANTIATE_TEST_SUITE_P(
    Sections, OffCourseCases,
    ::testing::Values(
        OffCase{"exactly at the limit", {10, 20, 30, 40}, {}, {10, 20, 45}, 60, 2, 1},
        OffCase{"just inside it", {10, 20, 30, 40}, {}, {10, 20, 44.9}, 60, 2, 0},
        OffCase{
            "not through yet, the clock past the limit", {10, 20, 30, 40}, {}, {10, 20}, 46, 2, 1},
        OffCase{"not through yet, within the limit", {10, 20, 30, 40}, {}, {10, 20}, 40, 2, 0},
        OffCase{"the rider's pass 1 skipped: from pass 0",
                {10, 20, 30, 40},
                {},
                {10, -1, 35},
                60,
                2,
                1},
        OffCase{"no pass before: from the drop", {10, 20, 30, 40}, {}, {}, 24.9, 1, 0},
        OffCase{"the leader has not passed beyond n", {10, 20}, {}, {10, 20}, 200, 2, 0},
        OffCase{"the leader skipped the section: the next rider decides",
                {10, -1, 30, 40},
                {10, 30, 35, 40},
                {10, 30, 47.5},
                60,
                2,
                1},
        OffCase{"the next rider's short section",
                {10, -1, 30, 40},
                {10, 30, 35, 40},
                {10, 30, 44},
                60,
                2,
                0}));

TEST_F(OffCourse, NobodyToCompareWithIsNeverOffCourse)
{
    Bike *rider = add(2, "3");
    set_pass_seconds(rider, {10, 20});
    standings({});
    g_tick = after_drop(1000);
    EXPECT_EQ(race_is_off_course(rider, 2), 0);
    standings({5, 2}); // slot 5 has no bike and is skipped; the rider itself ends the search
    EXPECT_EQ(race_is_off_course(rider, 2), 0);
}

} // namespace
