// Tests of the race tick on a generated track: two scripted races from one seed recorded byte for
// byte alike, the start gate's fall and a touched piece holding, which bikes get ground contacts,
// the collision order, the online false start and standings refresh, and the fast-lap copy.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "bike/bike_create.h"
#include "engine/core/msg.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/timing.h"
#include "race/track_objects.h"
#include "tests/race/race_start_fixture.h"
#include "tests/support/file_limit.h"

using namespace race_test;

namespace {

// The recording hook takes no arguments, so race() leaves the path here before it starts.
std::string g_record_path;
void open_recording(void)
{
    g_demo_record_stream = stream_open(g_record_path.c_str(), "wb");
}
// Called both as the start's hook and by race() itself. Setting the stream to null makes a second
// call do nothing.
void close_recording(void)
{
    if (g_demo_record_stream)
        stream_close(g_demo_record_stream);
    g_demo_record_stream = nullptr;
}

int online_yes()
{
    return 1;
}
int own_slot_zero()
{
    return 0;
}

class RaceTick : public RaceStartTest {
  protected:
    std::string folder;
    void SetUp() override
    {
        RaceStartTest::SetUp();
        folder = test_make_temp_folder("tick");
        g_race_start_ops.demo_record_start = open_recording;
        g_race_start_ops.demo_record_close = close_recording;
        // Scripted controls stand in for the robots' own driving, so a test decides what the
        // riders do.
        g_race_tick_ops.ai_update = scripted_controls;
    }
    void TearDown() override
    {
        RaceStartTest::TearDown();
        test_remove_folder(folder);
    }
    // A scripted race of six robots from tick 0, recorded to `name`.
    std::string race(const std::string &name, int ticks)
    {
        g_record_path = folder + "/" + name;
        // The tick seeds the roster shuffle and the gate drop. A race leaves it at its last tick,
        // so without this the second race would start from another seed.
        g_tick = 0;
        std::vector<int> req = requests({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}});
        race_start(req.data(), 0, 1, 0, 3, 0);
        for (int i = 0; i < ticks; i++)
            race_tick();
        // Closed before it is read, so that the file holds all that was written.
        close_recording();
        return read_file(g_record_path);
    }
    // Called after start(), so the race is set up offline and only the ticks that follow see the
    // online rules.
    void go_online()
    {
        g_results_net_ops.online = online_yes;
        g_results_net_ops.own_slot = own_slot_zero;
    }
};

TEST_F(RaceTick, TwoScriptedRacesFromOneSeedRecordAlike)
{
    // 3840 ticks. The gate drops at tick 1919 at the latest, so the riders have at least 15
    // seconds of racing to compare.
    const int ticks = 30 * 128;
    std::string a = race("a.kqdemo", ticks);
    float moved = 0;
    for (int s = 0; s < 6; s++) {
        ASSERT_NE(g_bikes[s], nullptr);
        const dReal *p = dBodyGetPosition(bike_get_frame_body(g_bikes[s]));
        // Takes off the grid place, x = 128 + 5 * slot and z = 128. Without real movement two
        // equal recordings would prove little.
        moved = std::max(moved, (float)fabs(p[0] - 128.0 - 5.0 * s) + (float)fabs(p[2] - 128.0));
    }
    EXPECT_GT(moved, 5.0f)
        << "the riders left the grid (the steep test ground soon tips them over)";
    std::string b = race("b.kqdemo", ticks);
    ASSERT_EQ(a.size(), (size_t)(ticks + 1) * 6 * BIKE_SNAPSHOT_SIZE) << "a record set per tick";
    size_t first = 0;
    // Finds the first differing byte, so that a failure names a tick instead of printing both
    // recordings.
    while (first < a.size() && a[first] == b[first])
        first++;
    EXPECT_EQ(first, a.size()) << "differs from tick " << first / (6 * BIKE_SNAPSHOT_SIZE);
}

TEST_F(RaceTick, StartGateFallsIn16TicksAndATouchedPieceHolds)
{
    dir.put("timing_gates", "startinggate:\n [ 100 0 60 ] 0\n [ 110 0 60 ] 0.5\n");
    start(requests({}));
    ASSERT_EQ(g_start_gate_count, 2);
    int drop = g_start_tick;
    // Two ticks early, so the first race_tick() still shows the gate fully raised.
    g_tick = drop - 2;
    Statue *touched = (Statue *)util_array_at(&g_statues, g_start_gate_statue[1]);
    Statue *free_piece = (Statue *)util_array_at(&g_statues, g_start_gate_statue[0]);
    race_tick();
    float base[9];
    // The piece's orientation when it lies flat on the ground, which it must reach again once its
    // lift is 0.
    track_orient_on_terrain(base, free_piece->x, free_piece->z, free_piece->yaw);
    EXPECT_GT(fabs(free_piece->orientation[4] - base[4]) +
                  fabs(free_piece->orientation[5] - base[5]),
              0.1f)
        << "a raised gate is turned about its x axis";
    while (g_tick < drop + 16) {
        // The stamps cover ticks up to drop + 4. The fall begins with tick drop + 1, so the
        // touched piece loses four of its falling ticks.
        if (g_tick < drop + 5)
            touched->last_hit_tick = g_tick;
        race_tick();
        if (g_tick <= drop + 1)
            EXPECT_EQ(g_start_gate_lift[0], 1.0f) << "up until the drop, tick " << g_tick;
    }
    // The last tick run was drop + 15, which leaves a lift of 1 - 15/16 = 1/16.
    EXPECT_GT(g_start_gate_lift[0], 0.0f) << "one tick short";
    race_tick();
    EXPECT_EQ(g_start_gate_lift[0], 0.0f) << "down 16 ticks after the drop";
    // 16 falling ticks less the 4 held ones make 12, so the lift is 0.25.
    EXPECT_FLOAT_EQ(g_start_gate_lift[1], 1.0f - 12.0f / 16.0f) << "held while touched";
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(free_piece->orientation[i], base[i], 1e-6) << i;
}

TEST_F(RaceTick, ReplayedRidersTakeNoPartInBikeContacts)
{
    // The grid sets the slots 5 ft apart along x, so moving slot s back by 5 * s brings it onto
    // slot 0.
    start(requests({{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}));
    // All five on one spot: every simulated pair touches, the replayed riders touch nobody.
    for (int s = 1; s < 5; s++)
        bike_translate(g_bikes[s], -5.0f * (float)s, 0, 0);
    for (int s : {1, 3}) {
        g_rider_kind[s] = RIDER_REMOTE;
        bike_disable(g_bikes[s]);
    }
    // Taken before the call, because race_tick() stamps contacts with the tick it runs and then
    // moves g_tick on. A bike without a contact keeps -1.
    int tick = g_tick;
    race_tick();
    for (int s : {0, 2, 4})
        EXPECT_EQ(g_bikes[s]->last_bike_contact_step, tick) << "slot " << s;
    for (int s : {1, 3})
        EXPECT_EQ(g_bikes[s]->last_bike_contact_step, -1) << "slot " << s;
}

TEST_F(RaceTick, CollisionOrderIsFastestFirst)
{
    start(requests({{0, 2}, {1, 2}, {2, 2}}));
    float speeds[3] = {3, 12, 7};
    // Forward is -z, hence the sign. The speeds 3, 12 and 7 should sort to slots 1, 2, 0.
    for (int s = 0; s < 3; s++)
        dBodySetLinearVel(bike_get_frame_body(g_bikes[s]), 0, 0, -speeds[s]);
    struct Case {
        int a, b, want;
    } cases[] = {{1, 0, -1}, {0, 1, 1}, {2, 2, 0}, {2, 0, -1}};
    // The comparison takes pointers to list elements, which are themselves Bike pointers. A
    // negative result puts the first one ahead, so it means faster.
    for (const Case &c : cases)
        EXPECT_EQ(race_cmp_speed(&g_bikes[c.a], &g_bikes[c.b]), c.want) << c.a << " vs " << c.b;
    Bike *list[3] = {g_bikes[0], g_bikes[1], g_bikes[2]};
    util_heap_sort(list, 3, (int)sizeof(Bike *), race_cmp_speed);
    EXPECT_EQ(list[0], g_bikes[1]);
    EXPECT_EQ(list[1], g_bikes[2]);
    EXPECT_EQ(list[2], g_bikes[0]);
}

TEST_F(RaceTick, OnlineFalseStartHoldsTheRiderUntil15SecondsAfterTheDrop)
{
    start(requests({{0, 1}}));
    go_online();
    g_tick = g_start_tick - 100;
    // Far enough from the recorded start position to count as leaving the gate early.
    bike_translate(g_bikes[0], 3.5f, 0, 0);
    race_tick();
    // The hold lasts the 100 ticks left to the drop plus 15 s, 1920 ticks. The tick that finds the
    // false start already counts one off: 2019.
    EXPECT_EQ(g_false_start_ticks, 1920 + 100 - 1) << "set, then the first held tick";
    EXPECT_EQ(g_bikes[0]->throttle, 0.0f);
    EXPECT_EQ(g_bikes[0]->front_brake, 1.0f);
    EXPECT_EQ(g_bikes[0]->rear_brake, 1.0f);
    for (int i = 0; i < 20; i++)
        race_tick();
    EXPECT_EQ(g_false_start_ticks, 1920 + 100 - 21);
    // The bike stays out of place for all 21 ticks, so this also checks that the penalty is
    // announced once and not again on each tick.
    int told = 0;
    for (int age = 1; age <= 40; age++) {
        const char *line = msg_get_line(age);
        told += line && strstr(line, "15 second false start penalty") != nullptr;
    }
    EXPECT_EQ(told, 1);
}

TEST_F(RaceTick, OfflineThereIsNoFalseStart)
{
    start(requests({{0, 1}}));
    // The same tick and the same move as in the online test, so the online hooks alone make the
    // difference.
    g_tick = g_start_tick - 100;
    bike_translate(g_bikes[0], 3.5f, 0, 0);
    race_tick();
    EXPECT_EQ(g_false_start_ticks, 0);
}

TEST_F(RaceTick, OnlineStandingsAreRefreshedEvery512Ticks)
{
    start(requests({{0, 1}}));
    go_online();
    for (int at : {511, 1023, 1535}) {
        // The first call brings g_tick to at - 1 and the second to at, so the refresh must come
        // exactly in the second. Clearing the count by hand makes it visible.
        g_tick = at - 2;
        g_standings_count = 0;
        race_tick();
        EXPECT_EQ(g_standings_count, 0) << "not at tick " << at - 1;
        race_tick();
        EXPECT_EQ(g_standings_count, 1) << "at tick " << at;
    }
}

TEST_F(RaceTick, FastLapCopyKeepsTheOldFileWhenTheWriteFails)
{
    start(requests({}));
    std::string saved = dir.saved_dir();
    ASSERT_FALSE(saved.empty());
    // Longer than the 2048 bytes allowed below, so the copy fails partway through and not at the
    // opening.
    std::string lap(5000, 'L');
    dir.put("lastlap.kqdemo", lap);
    write_file(saved + "/fastlap.kqdemo", "best");
    // The limit applies in a child process, so the copy after it runs without one. The lambda's 0
    // is the copy's own failure result.
    int status = test_run_with_file_limit(2048, [] { return race_copy_fast_lap(); });
    EXPECT_EQ(status, 0) << "the copy failed";
    EXPECT_EQ(read_file(saved + "/fastlap.kqdemo"), "best");
    EXPECT_EQ(race_copy_fast_lap(), 1);
    EXPECT_EQ(read_file(saved + "/fastlap.kqdemo"), lap);
}

} // namespace

namespace {

struct LapCase {
    const char *what;
    bool fast_lap_exists;
    bool missed_gate;
    int p0, p1;
    int last_lap;  // g_tt_last_lap afterwards
    bool replaced; // fastlap.kqdemo now holds the last lap
};

// Builds on RaceTick for its track and hooks, and runs the one test below once per LapCase.
class TimeTrialLap : public RaceTick, public ::testing::WithParamInterface<LapCase> {};

TEST_P(TimeTrialLap, TimesTheLapAndKeepsTheFastestRecording)
{
    const LapCase &c = GetParam();
    dir.put("timing_gates", TRIAL_COURSE);
    race_start(nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(g_bikes[0], nullptr);
    std::string saved = dir.saved_dir();
    dir.put("lastlap.kqdemo", "this lap");
    if (c.fast_lap_exists)
        write_file(saved + "/fastlap.kqdemo", "best lap");
    // Passes 0..5: the lap line is pass 2, the next lap line pass 5; 4 s a gate.
    Bike *bike = g_bikes[0];
    // Drops the pass credited by the flying start, so that the list holds just the six times
    // written here.
    util_array_clear(&bike->gate_times);
    for (int p = 0; p < 6; p++) {
        // 512 ticks are 4 s, so the lap from pass 2 to pass 5 takes 3 * 512 = 1536 ticks. A time
        // of -1 marks a missed gate.
        int t = c.missed_gate && p == 4 ? -1 : 1000 + 512 * p;
        util_array_append(&bike->gate_times, &t);
    }
    // Has to agree with the number of times appended, since the list is filled by hand.
    bike->gate_passes = 6;
    // 0 means no best lap yet, so a timed lap becomes the best at once and both values are
    // compared with the same number.
    g_tt_best_lap = 0;
    race_time_trial_lap(c.p0, c.p1);
    EXPECT_EQ(g_tt_last_lap, c.last_lap) << c.what;
    EXPECT_EQ(g_tt_best_lap, c.last_lap) << c.what;
    EXPECT_EQ(read_file(saved + "/fastlap.kqdemo"), c.replaced ? "this lap" : "best lap") << c.what;
    // The rider goes from six passes back to two, ready for the next lap over the same gates.
    EXPECT_EQ(timing_get_gates_passed(bike), 2) << "back at the lap line";
    std::filesystem::remove(saved + "/fastlap.kqdemo");
}

// A missed gate leaves the lap time at 0 and keeps an existing recording. With no recording yet,
// even such a lap is saved, so that there is a ghost to ride against.
INSTANTIATE_TEST_SUITE_P(
    Laps, TimeTrialLap,
    ::testing::Values(LapCase{"a whole lap ahead of the ghost", true, false, 6, 5, 1536, true},
                      LapCase{"behind the ghost", true, false, 6, 6, 1536, false},
                      LapCase{"a missed gate does not count", true, true, 6, 5, 0, false},
                      LapCase{"the first lap becomes the ghost", false, true, 6, -1, 0, true}));

} // namespace
