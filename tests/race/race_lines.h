// Line tables for the racing-line tests: a table of given first-lap and normal-lap rows with the
// track globals put back afterwards, lines placed into slots, and lines files as text.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/core/util.h"
#include "race/lines.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "terrain/terrain_files.h"
#include "tests/race/race_track.h"
#include "tests/support/global_guard.h"

namespace race_test {

// A straight run of n points 2 ft apart along +x from x0, at height 0 and the given speed,
// starting at z0 and ending (its last three points) at z1: a line that keeps to one lane, or
// one that changes lanes in its middle.
inline std::vector<LinePoint> lane_line(float x0, float z0, float z1, int n = 6,
                                        float speed = 30.0f)
{
    std::vector<LinePoint> points;
    for (int i = 0; i < n; i++) {
        float z = i < n - 3 ? z0 : z1;
        points.push_back({x0 + 2.0f * i, 0.0f, z, speed, 0.0f});
    }
    return points;
}

// Puts a line into a slot with the given auto-pilot record: `runs` runs averaging `average`
// ticks over the section (twice that over two sections), `failures` failures.
inline void put_line(LineSlot *slot, const std::vector<LinePoint> &points, int runs = 0,
                     int failures = 0, int average = 0, int rec_time2 = 500)
{
    lines_slot_clear(slot);
    slot->points = (LinePoint *)util_xmalloc(points.size() * sizeof(LinePoint));
    memcpy(slot->points, points.data(), points.size() * sizeof(LinePoint));
    slot->count = (int)points.size();
    slot->rec_time = rec_time2 / 2;
    slot->rec_time2 = rec_time2;
    slot->runs = runs;
    slot->failures = failures;
    slot->sum_time = average * runs;
    slot->sum_time2 = 2 * average * runs;
    slot->id = ++g_line_id_counter;
}

inline int used_slots(const LineSlot *row)
{
    int n = 0;
    for (int i = 0; i < LINES_SLOTS_PER_ROW; i++)
        n += row[i].count > 0;
    return n;
}

// One slot record of a lines file: the point count, the eight counters as given, the points.
inline std::string line_record(const std::vector<LinePoint> &points,
                               const std::string &counters = "100 200 0 1000000 1000000 0 0 0")
{
    std::string out = std::to_string(points.size()) + " " + counters + "\n";
    char buf[160];
    for (const LinePoint &p : points) {
        snprintf(buf, sizeof buf, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
        out += buf;
    }
    return out;
}

// A line table of first + lap rows in an empty track directory of its own, as the timing
// reader leaves it; the track, timing and line globals are put back when the test ends.
class LinesTest : public ::testing::Test {
  protected:
    TrackDir dir;
    std::string dir_name;
    GlobalGuard<char *> track_dir_guard{g_track_dir};
    GlobalGuard<TrackLoadOps> ops_guard{g_track_load_ops};
    GlobalGuard<int> first_guard{g_firstlap_timed};
    GlobalGuard<int> lap_guard{g_lap_timed};
    GlobalGuard<int> counter_guard{g_line_id_counter};
    GlobalGuard<int> skill_guard{g_lines_skill};
    GlobalGuard<int> learn_guard{g_learn_lines};
    GlobalGuard<int> debug_guard{g_debug_level};

    void SetUp() override
    {
        ASSERT_FALSE(dir.path.empty());
        dir_name = dir.name;
        g_track_dir = &dir_name[0];
        g_track_load_ops = TrackLoadOps{};
        make_table(1, 2);
    }
    void TearDown() override { lines_table_free(); }

    void make_table(int first, int lap)
    {
        lines_table_create(first + lap);
        g_firstlap_timed = first;
        g_lap_timed = lap;
    }
    LineSlot *row(int r) { return &g_line_slots[r * LINES_SLOTS_PER_ROW]; }
    int choice(int set, int r) const { return g_line_choice[set * g_line_rows + r]; }
    // Where saves of the track's files go.
    std::string saved(const char *name) const { return dir.saved_dir() + "/" + name; }
};

} // namespace race_test
