// Tests of the auto pilot's path and start: personalities, the start timeline from a seed, the
// position along the path, picking and joining lines, and auto align's target point, on bike
// records whose frame body is placed by hand.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "bike/coll_world.h"
#include "engine/core/rng.h"
#include "race/ai_pilot.h"
#include "race/lines.h"
#include "race/timing.h"
#include "tests/race/race_bikes.h"
#include "tests/race/race_lines.h"

using namespace race_test;

namespace {

class AiPilot : public RaceTest {
  protected:
    GlobalGuard<int> prestart_guard{g_prestart_tick};
    Bike *bike = nullptr;

    void SetUp() override
    {
        coll_world_create();
        RaceTest::SetUp();
        bike = bike_record("7", "test", true);
        made.push_back(bike);
        bike->rider_id = 1;
        g_bikes[0] = bike;
        bike->def.gear_ratio[0] = 3.0f;
        bike->def.gear_ratio[1] = 2.0f;
        bike->path_stamp = -1000000;
        place(0, 0, 0);
    }
    void TearDown() override
    {
        RaceTest::TearDown();
        made.clear();
        coll_world_destroy();
    }
    // The frame at (x, y, z) heading -z (no rotation), at rest.
    void place(float x, float y, float z)
    {
        dBodySetPosition(bike->body[BODY_FRAME], x, y, z);
        dBodySetLinearVel(bike->body[BODY_FRAME], 0, 0, 0);
    }
    void path(const std::vector<LinePoint> &points)
    {
        util_array_clear(&bike->path);
        for (const LinePoint &p : points)
            util_array_append(&bike->path, &p);
    }
};

// Points along -z (ahead of a frame at the origin) every `step` ft from z0.
std::vector<LinePoint> ahead(float z0, int n, float step = 5.0f, float speed = 30.0f)
{
    std::vector<LinePoint> p;
    for (int i = 0; i < n; i++)
        p.push_back({0.0f, 0.0f, z0 - step * (float)i, speed, 0.0f});
    return p;
}

TEST_F(AiPilot, PersonalitiesByExactNameElseBirch)
{
    struct {
        const char *name;
        int want;
    } cases[] = {{"birch", 1}, {"alder", 2}, {"cedar", 3}, {"tester", 4},
                 {"empty", 1}, {"Alder", 1}, {"", 1}};
    for (auto &c : cases) {
        bike->personality = -5;
        ai_set_personality(bike, c.name);
        EXPECT_EQ(bike->personality, c.want) << c.name;
    }
}

// The controls of every tick from the race's first to the gate drop + 3 s, from one seed.
struct Timeline {
    std::vector<float> throttle, clutch, brake, dab;
    std::vector<int> auto_shift;
    float reaction = 0;
};

TEST_F(AiPilot, StartTimelineHoldsBlipsRevsReactsAndLaunches)
{
    for (int personality : {2, 3}) {
        const Personality &p = g_personalities[personality];
        for (uint32_t seed : {1u, 77u, 4242u}) {
            rng_seed(seed);
            bike->personality = personality;
            bike->start_time = 0;
            path(ahead(-100, 20)); // far ahead: the aim point stays put
            g_prestart_tick = 640;
            g_start_tick = 1792; // 14 s
            int end = g_start_tick + 3 * 128;
            Timeline tl;
            for (g_tick = 0; g_tick < end; g_tick++) {
                float r = bike->start_time;
                if (g_tick >= g_start_tick && r > 0 && (float)g_tick / 128.0f >= r + 2.0f)
                    break; // normal driving from here, which needs a whole bike
                bike->path_progress_tick = g_tick; // no stuck test here
                ai_update(bike);
                tl.throttle.push_back(bike->throttle);
                tl.clutch.push_back(bike->clutch);
                tl.brake.push_back(bike->front_brake);
                tl.dab.push_back(bike->dab);
                tl.auto_shift.push_back(bike_get_auto_shift(bike));
            }
            float reaction = bike->start_time - (float)g_start_tick / 128.0f;
            SCOPED_TRACE(p.name);
            SCOPED_TRACE(seed);
            ASSERT_GE(reaction, p.react_min - 1e-4f);
            ASSERT_LT(reaction, p.react_max);
            int blips = 0;
            for (int k = 0; k < 640; k++) {
                EXPECT_EQ(tl.brake[k], 1.0f) << "held before the 5-s point, tick " << k;
                EXPECT_EQ(tl.dab[k], 1.0f);
                EXPECT_EQ(tl.clutch[k], 0.0f);
                blips += k > 0 && tl.throttle[k] == 1.0f && tl.throttle[k - 1] == 0.0f;
            }
            EXPECT_GE(blips, 1) << "throttle blips while waiting";
            EXPECT_LE(blips, 3);
            for (int k = 640; k < 640 + 16; k++)
                EXPECT_EQ(tl.throttle[k], 0.0f) << "a short idle after the 5-s point";
            int go = (int)ceilf((g_start_tick / 128.0f + reaction) * 128.0f);
            for (int k = g_start_tick - 64; k < go - 1; k++) {
                EXPECT_EQ(tl.throttle[k], 1.0f) << "full revs on the brakes, tick " << k;
                EXPECT_EQ(tl.brake[k], 1.0f);
            }
            for (int k = go + 1; k < go + 48 && k < (int)tl.clutch.size(); k++) {
                float t = (float)k / 128.0f - (g_start_tick / 128.0f + reaction);
                float c = fminf(4.0f * t, 1.0f);
                EXPECT_NEAR(tl.clutch[k], c, 1e-3f) << "clutch = 4t, tick " << k;
                EXPECT_NEAR(tl.dab[k], 1.0f - c, 1e-3f);
                EXPECT_EQ(tl.brake[k], 0.0f);
                if (4.0f * t >= 0.75f + 1e-3f) {
                    EXPECT_EQ(tl.auto_shift[k], 1) << "automatic shifting from c = 0.75";
                } else if (4.0f * t < 0.75f - 1e-3f) {
                    EXPECT_EQ(tl.auto_shift[k], 0) << "first gear by hand below c = 0.75";
                }
            }
        }
    }
}

TEST_F(AiPilot, PathIndexLevelWithAPointAndHalfwayBetweenTwo)
{
    // Points 5 ft apart along -z from z = 10 (behind) forwards; the frame faces -z.
    path(ahead(10, 6));
    bike->path_index = 4;
    place(0, 0, 0); // level with point 2 (z = 0), point 1 behind
    EXPECT_FLOAT_EQ(ai_path_index(bike), 2.0f);
    place(0, 0, 2.5f); // between point 1 (z = 5, behind) and point 2 (ahead by the same)
    EXPECT_FLOAT_EQ(ai_path_index(bike), 2.5f);
    place(0, 0, 7.5f);
    EXPECT_FLOAT_EQ(ai_path_index(bike), 1.5f);
    place(0, 0, 50.0f); // every scanned point ahead
    EXPECT_FLOAT_EQ(ai_path_index(bike), 0.0f);
    bike->path_index = 0;
    EXPECT_FLOAT_EQ(ai_path_index(bike), 0.0f);
}

TEST_F(AiPilot, LeaderBeyondLeadTimeRidesTheOtherLineSet)
{
    Bike *second = bike_record("8", "test", true);
    made.push_back(second);
    g_bikes[1] = second;
    second->rider_id = 2;
    bike->personality = 2; // alder: set 2, set 1 when 10 s ahead
    g_standings_count = 2;
    g_standings[0] = {0, 3, 0};
    g_standings[1] = {1, 3, 0};
    struct {
        int lead_ticks;
        int want;
    } cases[] = {{0, 2}, {1280, 2}, {1344, 1}};
    for (auto &c : cases) {
        util_array_clear(&bike->gate_times);
        util_array_clear(&second->gate_times);
        for (int p = 0; p < 3; p++) {
            timing_set_gate_time(bike, p, 1000 + 500 * p);
            timing_set_gate_time(second, p, 1000 + 500 * p + (p == 2 ? c.lead_ticks : 0));
        }
        EXPECT_EQ(ai_current_line_set(bike), c.want) << c.lead_ticks;
    }
    g_standings[0] = {1, 3, 0}; // not leading
    g_standings[1] = {0, 3, 0};
    EXPECT_EQ(ai_current_line_set(bike), 2);
}

class AiPick : public AiPilot {
  protected:
    void SetUp() override
    {
        AiPilot::SetUp();
        lines_table_create(4);
        g_firstlap_timed = 2;
        g_lap_timed = 2;
        bike->personality = 1;
        g_tick = 10000;
    }
    LineSlot *row(int r) { return lines_row(r); }
};

TEST_F(AiPick, TheLineThatContinuesThePathsArcWins)
{
    // The path ends on a circle of radius 50 about (50, 0, 0)... running toward -z along x = 0.
    std::vector<LinePoint> arc;
    for (int i = 0; i < 12; i++) {
        float a = 0.04f * (float)i;
        arc.push_back({50.0f - 50.0f * cosf(a), 0, -50.0f * sinf(a), 30.0f, 0.0f});
    }
    path(arc);
    bike->path_index = 5;
    bike->path_gate = 1;
    float a1 = 0.04f * 12, a2 = 0.04f * 13, a3 = 0.04f * 14;
    std::vector<LinePoint> on = {{50 - 50 * cosf(a1), 0, -50 * sinf(a1), 30, 0},
                                 {50 - 50 * cosf(a2), 0, -50 * sinf(a2), 30, 0},
                                 {50 - 50 * cosf(a3), 0, -50 * sinf(a3), 30, 0}};
    std::vector<LinePoint> off = on;
    for (LinePoint &p : off)
        p.x -= 6.0f;
    put_line(&row(1)[0], off);
    put_line(&row(1)[1], on);
    EXPECT_GT(ai_line_match(bike, on.data(), 3), 0.99f);
    EXPECT_EQ(ai_line_match(bike, off.data(), 3), 0.0f);
    ai_pick_line(bike);
    EXPECT_EQ(bike->path_gate, 2);
    EXPECT_EQ(bike->line_state[1], row(1)[1].id);
    EXPECT_EQ(row(1)[1].last_picked, g_tick);
    EXPECT_EQ(bike->path.count, 12 + 3);
}

TEST_F(AiPick, ALineTakenJustNowLosesToAnother)
{
    path(ahead(0, 12));
    bike->path_index = 5;
    bike->path_gate = 2;
    // Both far from the path's end: no match, only weight and recency count.
    std::vector<LinePoint> l0 = lane_line(500, 500, 500), l1 = lane_line(500, 700, 700);
    put_line(&row(2)[0], l0);
    put_line(&row(2)[1], l1);
    row(2)[0].last_picked = g_tick - 100;
    row(2)[1].last_picked = g_tick - 1000;
    ai_pick_line(bike);
    EXPECT_EQ(bike->line_state[2], row(2)[1].id);
    EXPECT_EQ(row(2)[1].last_picked, g_tick);
    EXPECT_EQ(row(2)[0].last_picked, g_tick - 100) << "its end lies far from the picked one's";

    // Every line taken this instant: the empty slot 0 scores as high and nothing is appended.
    int count = bike->path.count;
    lines_slot_clear(&row(3)[0]);
    put_line(&row(3)[1], l0);
    row(3)[1].last_picked = g_tick;
    ASSERT_EQ(bike->path_gate, 3);
    ai_pick_line(bike);
    EXPECT_EQ(bike->path_gate, 3);
    EXPECT_EQ(bike->path.count, count);
}

TEST_F(AiPick, TheJunctionIsAHermiteCurveFromThePathsEndToTheLine)
{
    // The path runs along -z on x = 0; the line starts 3 ft to the side, also along -z.
    path(ahead(0, 10));
    bike->path_index = 6;
    bike->path_gate = 1;
    std::vector<LinePoint> line = {
        {3, 0, -60, 20, 0.2f}, {3, 0, -65, 20, 0.2f}, {3, 0, -70, 20, 0.2f}};
    put_line(&row(1)[0], line);
    ai_pick_line(bike);
    ASSERT_EQ(bike->path.count, 13);
    const LinePoint *p = (const LinePoint *)bike->path.data;
    int i0 = 6, c = 10; // max(c - 5, path_index), the line's first point
    EXPECT_FLOAT_EQ(p[i0].x, 0.0f) << "starts at the path point";
    EXPECT_FLOAT_EQ(p[c].x, 3.0f) << "ends at the line's first point";
    // Start tangent along the path, end tangent along the line: the curve leaves and meets
    // both straight, and it runs between them.
    EXPECT_LT(p[i0 + 1].x, 0.5f);
    EXPECT_GT(p[c - 1].x, 2.5f);
    for (int k = i0 + 1; k < c; k++) {
        float s = (float)(k - i0) / (float)(c - i0);
        EXPECT_GT(p[k].x, p[k - 1].x);
        EXPECT_NEAR(p[k].z, -5.0f * (float)i0 + (-60.0f + 5.0f * (float)i0) * s, 1.5f);
        EXPECT_FLOAT_EQ(p[k].speed, fminf(30.0f, 30.0f + (20.0f - 30.0f) * s));
        EXPECT_FLOAT_EQ(p[k].lean, 0.2f * s);
    }
}

TEST_F(AiPick, AOnePointLineJoinsWithoutReadingPastThePath)
{
    path(ahead(0, 10));
    bike->path_index = 6;
    bike->path_gate = 1;
    put_line(&row(1)[0], {{3, 0, -60, 20, 0}});
    ai_pick_line(bike);
    ASSERT_EQ(bike->path.count, 11);
    const LinePoint *p = (const LinePoint *)bike->path.data;
    for (int k = 0; k < 11; k++)
        EXPECT_TRUE(std::isfinite(p[k].x) && std::isfinite(p[k].z)) << k;
    EXPECT_FLOAT_EQ(p[10].x, 3.0f);
}

TEST_F(AiPick, TheFirstLineStartsTheAimTenFeetOn)
{
    bike->path_gate = 0;
    std::vector<LinePoint> line = ahead(-2, 8, 4.0f);
    put_line(&row(0)[0], line);
    ai_pick_line(bike);
    // 5 copies of the first point, then the line: the first point more than 10 ft from it.
    ASSERT_EQ(bike->path.count, 5 + 8);
    EXPECT_EQ(bike->path_index, 5 + 3);
    EXPECT_EQ(bike->path_progress_tick, AI_FIRST_LINE_TICK);
}

class AiTarget : public AiPick {};

TEST_F(AiTarget, ThePlayersTargetFollowsTheFastestLineIntoTheNextRow)
{
    course({0, 1, 2, 3}, {0, 1, 2, 3}, 4, true);
    bike->personality = 0;
    bike->gate_passes = 0;
    std::vector<LinePoint> fast = ahead(0, 6), slow = ahead(0, 6);
    for (LinePoint &p : slow)
        p.x = 10;
    put_line(&row(0)[0], slow, 0, 0, 0, 900);
    put_line(&row(0)[1], fast, 0, 0, 0, 700);
    std::vector<LinePoint> next = ahead(-100, 6);
    put_line(&row(1)[0], next);
    float out[3];
    place(0, 0, -5); // nearest point 1: the target is point 5
    ASSERT_EQ(ai_get_target_point(bike, out, 0), 1);
    EXPECT_FLOAT_EQ(out[2], -25.0f);
    place(0, 0, -15); // nearest point 3: past the end, into the next row's line
    ai_get_target_point(bike, out, 0);
    EXPECT_FLOAT_EQ(out[2], -100.0f - 5.0f * 1);
    place(0, 0, -25); // the last point: the next row's line decides
    ai_get_target_point(bike, out, 0);
    EXPECT_FLOAT_EQ(out[2], -120.0f) << "point 0 of the next line is nearest, 4 on";
    place(0, 0, -125); // at the next line's last point too: two rows on, the gate
    ai_get_target_point(bike, out, 1);
    EXPECT_FLOAT_EQ(out[0], checkpoints[0].position[0]);
    EXPECT_FLOAT_EQ(out[2], checkpoints[0].position[2]);
}

TEST_F(AiTarget, AnAutoPilotBikeAimsAtItsPathAndWithoutTimingAtItself)
{
    bike->personality = 2;
    path(ahead(0, 6));
    bike->path_index = 3;
    float out[3];
    ai_get_target_point(bike, out, 0);
    EXPECT_FLOAT_EQ(out[2], -15.0f);
    bike->path_index = 6; // no path ahead, no checkpoints
    place(7, 1, 9);
    ai_get_target_point(bike, out, 0);
    EXPECT_FLOAT_EQ(out[0], 7.0f);
    EXPECT_FLOAT_EQ(out[2], 9.0f);
    course({0, 1, 2}, {0, 1, 2}, 3);
    bike->gate_passes = 1;
    ai_get_target_point(bike, out, 0);
    EXPECT_FLOAT_EQ(out[0], checkpoints[1].position[0]);
}

} // namespace
