// Tests of the timing-gates and cameras files: fixtures to the published tables, the limits of
// the lists, the start-gate statues, save and reload, and the track cameras.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "race/lines.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "tests/race/race_track.h"

namespace {

using namespace race_test;

// Each checkpoint can be told from the others by its numbers: number i has radius 5 + i and x
// equal to i. The table test relies on this when it expects radius 6 and x 1 for the second one.
std::string checkpoint_lines(int n)
{
    std::string out = "checkpoints:\n";
    for (int i = 0; i < n; i++)
        out += std::to_string(5 + i) + " [" + std::to_string(i) + " 2 3] [0 0 1]\n";
    return out;
}

// Alternates between first and first + 1, so integers(4, 0) gives "0 1 0 1" on one line. Long
// lists thus need only two checkpoints.
std::string integers(int n, int first)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += std::to_string(first + i % 2) + " ";
    return out + "\n";
}

// Places the modules half a unit apart from x 10 on, so even 161 of them reach only to x 90.
std::string module_lines(int n)
{
    std::string out = "startinggate:\n";
    for (int i = 0; i < n; i++)
        out += "[" + std::to_string(10 + i * 0.5) + " 0 40] 0\n";
    return out;
}

// Has to stay above GATE_CASES: both are built at program start in the order they are written
// here, and the table copies this text.
const std::string TWO_CHECKPOINTS = checkpoint_lines(2);

// One timing_gates file and what a load must publish from it. The name becomes part of the test's
// name, so it may hold no spaces and must not repeat.
struct GateCase {
    const char *name;
    std::string text;
    // Checked on its own, since modules read before a fault are kept even when the timing part is
    // refused.
    int modules;
    int checkpoints;
    int firstlap;             // entries of the first lap
    std::vector<int> entries; // the whole gate-pass list, or its first entries for long lists
    // Entries without the untimed mark, counted for each lap list. Their sum is the number of rows
    // in the line table.
    int firstlap_timed, lap_timed;
};

// Timing is all or nothing: a missing heading, an empty list or a lap without a timed entry leaves
// no checkpoints at all. Numbers out of range are adjusted instead: with three checkpoints -4
// becomes 0, 7 becomes 2, and 200001 becomes 100001, keeping a single untimed mark. Lists too long
// are cut at 160 modules, 256 checkpoints and 256 entries for each lap. The extra "1" in
// GateEntryLimit gives its normal lap the one timed entry it needs.
const GateCase GATE_CASES[] = {
    {"OnlyCheckpointsAndLaps",
     TWO_CHECKPOINTS + "firstlap:\n0 1\nnormallap:\n1 0\n",
     0,
     2,
     2,
     {0, 1, 1, 0},
     2,
     2},
    {"UntimedFirstLapEntry",
     checkpoint_lines(3) + "firstlap:\n0 1 100002\nnormallap:\n0 1 2\n",
     0,
     3,
     3,
     {0, 1, 100002, 0, 1, 2},
     2,
     3},
    {"EntriesLimitedToCheckpoints",
     checkpoint_lines(3) + "firstlap:\n-4 7 200001\nnormallap:\n0\n",
     0,
     3,
     3,
     {0, 2, 100001, 0},
     2,
     1},
    {"NormalLapAllUntimed",
     TWO_CHECKPOINTS + "firstlap:\n0 1\nnormallap:\n100000 100001\n",
     0,
     0,
     0,
     {},
     0,
     0},
    {"FirstLapAllUntimed",
     TWO_CHECKPOINTS + "firstlap:\n100001\nnormallap:\n0 1\n",
     0,
     0,
     0,
     {},
     0,
     0},
    {"EmptyFirstLap", TWO_CHECKPOINTS + "firstlap:\nnormallap:\n0\n", 0, 0, 0, {}, 0, 0},
    {"NoNormalLap", TWO_CHECKPOINTS + "firstlap:\n0 1\n", 0, 0, 0, {}, 0, 0},
    {"NoCheckpointEntries", "checkpoints:\nfirstlap:\n0\nnormallap:\n0\n", 0, 0, 0, {}, 0, 0},
    {"HeadingRunsIntoItsEntry",
     "checkpoints:5 [1 2 3] [0 0 1]\nfirstlap:\n0\nnormallap:\n0\n",
     0,
     0,
     0,
     {},
     0,
     0},
    {"ModulesThenTiming",
     "startinggate:\n[10 0 40] 0\n[12 0 40] 0.5 @a.zv @a.png @a.shp\n" + TWO_CHECKPOINTS +
         "firstlap:\n0\nnormallap:\n1\n",
     2,
     2,
     1,
     {0, 1},
     1,
     1},
    {"MalformedModuleLine",
     "startinggate:\n[10 0 40] 0\n[12 0 40]\n" + TWO_CHECKPOINTS + "firstlap:\n0\nnormallap:\n1\n",
     1,
     0,
     0,
     {},
     0,
     0},
    {"BlankLineInStartGate",
     "startinggate:\n[10 0 40] 0\n\n[12 0 40] 0\n" + TWO_CHECKPOINTS +
         "firstlap:\n0\nnormallap:\n1\n",
     1,
     0,
     0,
     {},
     0,
     0},
    {"StartGateWithoutCheckpointsHeading",
     "startinggate:\n[10 0 40] 0\nfirstlap:\n0\n",
     1,
     0,
     0,
     {},
     0,
     0},
    {"ModuleLimit",
     module_lines(161) + TWO_CHECKPOINTS + "firstlap:\n0\nnormallap:\n1\n",
     160,
     2,
     1,
     {0, 1},
     1,
     1},
    {"CheckpointLimit",
     checkpoint_lines(257) + "firstlap:\n255 256\nnormallap:\n0\n",
     0,
     256,
     2,
     {255, 255, 0},
     2,
     1},
    {"GateEntryLimit",
     TWO_CHECKPOINTS + "firstlap:\n" + integers(257, 0) + "normallap:\n1 " + integers(257, 100000),
     0,
     2,
     256,
     {0, 1, 1, 100000},
     256,
     1},
    {"NormalLapEntryLimit",
     TWO_CHECKPOINTS + "firstlap:\n1 0\nnormallap:\n" + integers(300, 0),
     0,
     2,
     2,
     {1, 0, 0, 1},
     2,
     256},
    {"EmptyFile", "", 0, 0, 0, {}, 0, 0},
};

class TimingGates : public TrackTest, public ::testing::WithParamInterface<GateCase> {};

// Runs once for each row of GATE_CASES. The load must return 1 even for a refused file, as a track
// without timing is still a track.
TEST_P(TimingGates, PublishesTheTables)
{
    const GateCase &c = GetParam();
    dir.ground();
    dir.put("timing_gates", c.text);
    ASSERT_EQ(track_load(), 1);
    EXPECT_EQ(g_start_gate_count, c.modules);
    EXPECT_EQ(g_statues.count, c.modules) << "one statue per module";
    EXPECT_EQ(g_checkpoint_count, c.checkpoints);
    EXPECT_EQ(g_firstlap_gates, c.firstlap);
    EXPECT_EQ(g_firstlap_timed, c.firstlap_timed);
    EXPECT_EQ(g_lap_timed, c.lap_timed);
    EXPECT_EQ(g_line_rows, c.firstlap_timed + c.lap_timed);
    // A refused file must leave null pointers and zero counts. The test ends here because the
    // checks below read through those pointers.
    if (c.checkpoints == 0) {
        EXPECT_EQ(g_checkpoints, nullptr);
        EXPECT_EQ(g_lap_gates, nullptr);
        EXPECT_EQ(g_lap_gate_count, 0);
        EXPECT_EQ(g_line_slots, nullptr);
        return;
    }
    ASSERT_NE(g_lap_gates, nullptr);
    ASSERT_GE(g_firstlap_gates + g_lap_gate_count, (int)c.entries.size());
    // Cases of ordinary length list every entry, so the two lap lists, which lie one after the
    // other in g_lap_gates, are compared in one go.
    if ((int)c.entries.size() == g_firstlap_gates + g_lap_gate_count) {
        EXPECT_EQ(std::vector<int>(g_lap_gates, g_lap_gates + c.entries.size()), c.entries);
    } else {
        // long lists: the first entries of each lap list
        size_t half = c.entries.size() / 2;
        EXPECT_EQ(std::vector<int>(g_lap_gates, g_lap_gates + half),
                  std::vector<int>(c.entries.begin(), c.entries.begin() + half));
        EXPECT_EQ(
            std::vector<int>(g_lap_gates + g_firstlap_gates, g_lap_gates + g_firstlap_gates + half),
            std::vector<int>(c.entries.begin() + half, c.entries.end()));
    }
    // Indexed by the result of a comparison: place 1 counts the timed entries of the first lap,
    // place 0 those of the normal lap.
    int timed[2] = {0, 0};
    for (int i = 0; i < g_firstlap_gates + g_lap_gate_count; i++) {
        int e = g_lap_gates[i];
        // Taking the remainder removes the untimed mark and leaves the checkpoint index, which
        // must be in range for untimed entries too.
        ASSERT_GE(e % TRACK_UNTIMED, 0);
        ASSERT_LT(e % TRACK_UNTIMED, g_checkpoint_count);
        timed[i < g_firstlap_gates] += e < TRACK_UNTIMED;
    }
    EXPECT_EQ(timed[1], g_firstlap_timed);
    EXPECT_EQ(timed[0], g_lap_timed);
    // Holds for every case that gets this far, since each takes two or more checkpoints from
    // checkpoint_lines().
    EXPECT_EQ(g_checkpoints[1].radius, 6.0f);
    EXPECT_EQ(g_checkpoints[1].position[0], 1.0f);
    EXPECT_EQ(g_checkpoints[1].direction[2], 1.0f);
    EXPECT_EQ(g_checkpoints[1].rider_down, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, TimingGates, ::testing::ValuesIn(GATE_CASES),
                         [](const ::testing::TestParamInfo<GateCase> &info) {
                             // The test framework accepts only letters, digits and underscores in
                             // these names.
                             return std::string(info.param.name);
                         });

TEST_F(TrackTest, LineTableStartsEmpty)
{
    dir.ground();
    dir.put("timing_gates", checkpoint_lines(3) + "firstlap:\n0 1 100002\nnormallap:\n0 1 2\n");
    // Any value but 0 will do: it shows that the load itself resets the counter.
    g_line_id_counter = 17;
    ASSERT_EQ(track_load(), 1);
    // Six entries in the two laps, of which 100002 is untimed and gets no row.
    ASSERT_EQ(g_line_rows, 5);
    EXPECT_EQ(g_line_id_counter, 0);
    for (int i = 0; i < 5 * LINES_SLOTS_PER_ROW; i++) {
        const LineSlot &s = g_line_slots[i];
        ASSERT_EQ(s.points, nullptr);
        ASSERT_EQ(s.count, 0);
        ASSERT_EQ(s.rec_time, 1000000);
        ASSERT_EQ(s.rec_time2, 1000000);
        ASSERT_EQ(s.best_time, 1000000);
        ASSERT_EQ(s.best_time2, 1000000);
        ASSERT_EQ(s.runs + s.sum_time + s.sum_time2 + s.failures + s.last_picked + s.id, 0);
    }
    for (int i = 0; i < LINES_SETS * 5; i++)
        ASSERT_EQ(g_line_choice[i], 0);
}

// The first module gives no names and a heading beyond pi, which is brought into range: 4 - 2 * pi
// = -2.283185. The second has a heading already in range and names only a model, so its picture
// and shape must fall back to the defaults.
TEST_F(TrackTest, ModuleHeadingWrapsAndPlacesItsStatue)
{
    dir.ground();
    dir.put("timing_gates", "startinggate:\n[100 1.5 60] 4\n[20 0 30] -3 @pole.zv\n");
    ASSERT_EQ(track_load(), 1);
    ASSERT_EQ(g_start_gate_count, 2);
    float wrapped = g_start_gate_angle[0];
    EXPECT_NEAR(wrapped, 4.0 - 2 * M_PI, 1e-5);
    EXPECT_EQ(g_start_gate_angle[1], -3.0f) << "inside -pi..pi: kept";
    EXPECT_EQ(g_start_gate_pos[0][0], 100.0f);
    // The module keeps the height as the file gives it. Only its statue gets the ground added.
    EXPECT_EQ(g_start_gate_pos[0][1], 1.5f);
    EXPECT_EQ(g_start_gate_pos[0][2], 60.0f);

    const Statue *st = (const Statue *)util_array_at(&g_statues, g_start_gate_statue[0]);
    ASSERT_NE(st, nullptr);
    // 3 ft behind the module along its heading, its height above the ground there
    EXPECT_FLOAT_EQ(st->x, 100.0f - 3.0f * sinf(wrapped));
    EXPECT_FLOAT_EQ(st->z, 60.0f - 3.0f * cosf(wrapped));
    // The ground is taken under the statue, not under the module 3 ft away, so on a slope the two
    // differ.
    EXPECT_FLOAT_EQ(st->y, terrain_height_at(g_terrain, st->x, st->z) + 1.5f);
    // On ground at 0 the check above would pass even if the load forgot to add the terrain height.
    EXPECT_GT(st->y, 10.0f) << "the ground there is well above 0";
    EXPECT_EQ(st->yaw, wrapped);
    EXPECT_EQ(st->facing_distance, 0.0f);
    EXPECT_STREQ(st->model_name, TRACK_START_GATE_MODEL);
    EXPECT_STREQ(st->texture_name, TRACK_START_GATE_TEXTURE);
    EXPECT_STREQ(st->shape_name, TRACK_START_GATE_SHAPE);

    const Statue *pole = (const Statue *)util_array_at(&g_statues, g_start_gate_statue[1]);
    ASSERT_NE(pole, nullptr);
    EXPECT_STREQ(pole->model_name, "@pole.zv");
    EXPECT_STREQ(pole->texture_name, TRACK_START_GATE_TEXTURE);
    EXPECT_EQ(pole->model, nullptr) << "no such model here";
    EXPECT_EQ(pole->shape, nullptr);
}

// The published timing globals, for comparing two loads.
struct TimingTables {
    // Four numbers for each module, three of position and then the angle.
    std::vector<float> modules; // position, angle
    std::vector<std::string> names;
    std::vector<float> checkpoints;
    std::vector<int> entries;
    int firstlap = 0, firstlap_timed = 0, lap_timed = 0;

    // Copies everything out of the globals, names included, because the reload that follows
    // replaces the tables they point to.
    static TimingTables current()
    {
        TimingTables t;
        for (int i = 0; i < g_start_gate_count; i++) {
            t.modules.insert(t.modules.end(), g_start_gate_pos[i], g_start_gate_pos[i] + 3);
            t.modules.push_back(g_start_gate_angle[i]);
            const Statue *st = (const Statue *)util_array_at(&g_statues, g_start_gate_statue[i]);
            // A name may be null, and a std::string cannot be built from a null pointer, so a
            // marker takes its place.
            for (const char *n : {st->model_name, st->texture_name, st->shape_name})
                t.names.push_back(n ? n : "(none)");
        }
        for (int i = 0; i < g_checkpoint_count; i++) {
            const Checkpoint &c = g_checkpoints[i];
            t.checkpoints.push_back(c.radius);
            t.checkpoints.insert(t.checkpoints.end(), c.position, c.position + 3);
            t.checkpoints.insert(t.checkpoints.end(), c.direction, c.direction + 3);
        }
        t.entries.assign(g_lap_gates, g_lap_gates + g_firstlap_gates + g_lap_gate_count);
        t.firstlap = g_firstlap_gates;
        t.firstlap_timed = g_firstlap_timed;
        t.lap_timed = g_lap_timed;
        return t;
    }
    // The same tables; numbers agree to the six decimals the file keeps.
    void expect_same(const TimingTables &o) const
    {
        ASSERT_EQ(modules.size(), o.modules.size());
        // Half a unit of the sixth decimal. Module angles need this margin because a wrapped one
        // such as 4 - 2 * pi is rounded when written; the checkpoint numbers used here read back
        // exactly.
        for (size_t i = 0; i < modules.size(); i++)
            EXPECT_NEAR(modules[i], o.modules[i], 5e-7) << "module value " << i;
        EXPECT_EQ(names, o.names);
        EXPECT_EQ(checkpoints, o.checkpoints);
        EXPECT_EQ(entries, o.entries);
        EXPECT_EQ(firstlap, o.firstlap);
        EXPECT_EQ(firstlap_timed, o.firstlap_timed);
        EXPECT_EQ(lap_timed, o.lap_timed);
    }
};

TEST_F(TrackTest, SaveReloadGivesTheSameTablesAndTheSameBytes)
{
    dir.ground();
    // Spaces inside the brackets, an indented line and entries on the same line as "firstlap:" are
    // all accepted on loading, and the save writes them in one fixed form.
    dir.put("timing_gates", "startinggate:\n"
                            "  [ 100 0 60 ] 0.25\n"
                            "[104.125 0.5 60] 4 @gate2.zv\n"
                            "[108 0 60] 0 @startgate.zv @startgate.ppm @startgate.shp\n"
                            "checkpoints:\n"
                            "12.5 [ 1 2 3 ] [ 0 0 1 ]\n"
                            "8 [40.333 2 -7.1] [0.7071 0 0.7071]\n"
                            "firstlap: 0 100001 1\n"
                            "normallap:\n1 0\n");
    ASSERT_EQ(track_load(), 1);
    TimingTables first = TimingTables::current();
    // 3 modules of 4 numbers each, and below that 3 entries of the first lap plus 2 of the normal
    // lap. This stops the test from comparing two empty tables.
    ASSERT_EQ(first.modules.size(), 12u);
    ASSERT_EQ(first.entries.size(), 5u);

    ASSERT_EQ(track_save_timing_gates(), 1);
    std::string saved_path = dir.saved_dir() + "/timing_gates";
    std::string saved = read_file(saved_path);
    // a module with the three default names is written as its place alone; one whose model is
    // missing here keeps the names it was read with
    EXPECT_EQ(saved, "startinggate:\n"
                     "[100.000000 0.000000 60.000000] 0.250000\n"
                     "[104.125000 0.500000 60.000000] -2.283185 @gate2.zv @startgate.ppm "
                     "@startgate.shp\n"
                     "[108.000000 0.000000 60.000000] 0.000000\n"
                     "checkpoints:\n"
                     "12.500000 [1.000000 2.000000 3.000000] [0.000000 0.000000 1.000000]\n"
                     "8.000000 [40.333000 2.000000 -7.100000] [0.707100 0.000000 0.707100]\n"
                     "firstlap:\n0 100001 1 \n"
                     "normallap:\n1 0 \n");

    ASSERT_EQ(reload(), 1); // reads the saved copy, which the user folder holds first
    TimingTables::current().expect_same(first);
    ASSERT_EQ(track_save_timing_gates(), 1);
    EXPECT_EQ(read_file(saved_path), saved) << "a second save is byte-identical";
}

// With no checkpoints the save ends after the modules: no empty "checkpoints:" or lap headings are
// written.
TEST_F(TrackTest, TrackWithoutTimingSavesOnlyItsModules)
{
    dir.ground();
    dir.put("timing_gates", "startinggate:\n[10 0 40] 0\n");
    ASSERT_EQ(track_load(), 1);
    ASSERT_EQ(g_checkpoint_count, 0);
    ASSERT_EQ(track_save_timing_gates(), 1);
    EXPECT_EQ(read_file(dir.saved_dir() + "/timing_gates"),
              "startinggate:\n[10.000000 0.000000 40.000000] 0.000000\n");
}

TEST_F(TrackTest, SaveWithoutATrackFails)
{
    g_track_dir = nullptr;
    // The next message goes into this slot, so it is noted before the save adds its own.
    int head = g_msg_head;
    EXPECT_EQ(track_save_timing_gates(), 0);
    ASSERT_NE(g_msg_head, head);
    EXPECT_STREQ(g_msg_ring[head], "Can't open 'timing_gates'\n");
}

TEST_F(TrackTest, CamerasAndTheGatesTheyFilm)
{
    dir.ground();
    // The fov, size and gate lines gather settings for the next camera, and "addcamera" completes
    // it. The gate list stops at 300, which is beyond the last checkpoint, so 9 is never assigned.
    // The indented "addcamera", the one with two numbers and the word "gates" have no effect,
    // while a "gate" between tabs does. The last fov has no camera after it and goes unused.
    dir.put("cameras", "fov 60\n"
                       "addcamera 1 2 3\n"
                       "autofovsize -5\n"
                       "gate 3 7 300 9\n"
                       "  addcamera 5 5 5\n"
                       "addcamera 6 6\n"
                       "gates 4\n"
                       "\tgate\t11\n"
                       "addcamera 10 0.5 20\n"
                       "fov -45\n");
    ASSERT_EQ(track_load(), 1);
    ASSERT_EQ(g_track_cameras.count, 2);
    const TrackCamera *cam = (const TrackCamera *)g_track_cameras.data;
    EXPECT_EQ(cam[0].fov, 60.0f);
    EXPECT_EQ(cam[0].autofov_size, 0.0f);
    EXPECT_EQ(cam[0].position[0], 1.0f);
    // As with statues, the middle number is a height above the ground: 2 on top of the terrain at
    // x 1, z 3.
    EXPECT_FLOAT_EQ(cam[0].position[1], terrain_height_at(g_terrain, 1, 3) + 2.0f);
    EXPECT_GT(cam[0].position[1], 2.25f) << "the ground under it is above 0";
    EXPECT_EQ(cam[0].position[2], 3.0f);
    EXPECT_EQ(cam[1].fov, 90.0f) << "the pending camera was reset";
    // The file's -5 was given after the first camera, so it belongs to the second, and it loses
    // its sign.
    EXPECT_EQ(cam[1].autofov_size, 5.0f);
    EXPECT_FLOAT_EQ(cam[1].position[1], terrain_height_at(g_terrain, 10, 20) + 0.5f);
    for (const TrackCamera &c : {cam[0], cam[1]})
        EXPECT_EQ(c.yaw + c.pitch + c.yaw_rate + c.pitch_rate, 0.0f);
    for (int i = 0; i < TRACK_MAX_CHECKPOINTS; i++) {
        // Gates 3, 7 and 11 were all named after camera 0 was added, so they go to the next one,
        // index 1. Every other checkpoint stays at -1, no camera.
        int expected = (i == 3 || i == 7 || i == 11) ? 1 : -1;
        ASSERT_EQ(g_gate_cameras[i], expected) << "checkpoint " << i;
    }

    // the next load empties the list and the gate assignments
    remove_file(dir.file("cameras"));
    ASSERT_EQ(reload(), 1);
    EXPECT_EQ(g_track_cameras.count, 0);
    EXPECT_EQ(g_gate_cameras[3], -1);
}

} // namespace
