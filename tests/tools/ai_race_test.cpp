// The auto pilot in a closed loop on the default track: four robots race two laps headless; every
// rider passes every gate in order and finishes, nothing becomes not-a-number, and the same race
// from the same seed gives the same gate times. The lap times are printed beside the lines'
// recorded times.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "race/ai_pilot.h"
#include "race/lines.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/timing.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tests/tools/datagen_home.h"

namespace {

using datagen_test::DataHome;

// Drives the race code without a display: the fixture sets up the track globals, the pilot hooks
// and the collision world, race() starts four roster riders and calls race_tick until the run
// ends, and the test judges the collected gate times. The race state is global, so the second
// race() starts on top of what the first left behind, and comparing the two runs covers that as
// well.
const int RIDERS = 4;
const int LAPS = 2;
// 128 ticks make a second, so this is 400 seconds or 51200 ticks. race() compares it with g_tick
// itself.
const int LIMIT_TICKS = 128 * 400; // far more than two laps take

// The outer vectors have one entry per rider slot, the gate lists inside them one per gate pass.
// They stay empty when the track did not load, which the test takes as its sign to stop.
struct RaceRun {
    std::vector<std::vector<int>> gate_times; // per rider
    std::vector<std::vector<int>> gate_entries;
    int ticks = 0;
    bool finite = true;
    int finished = 0;
    std::vector<std::string> personalities;
};

// isfinite refuses infinity as well as not-a-number. The controls are checked too, so a bad pilot
// output shows even while the bodies are still sound.
bool bike_finite(const Bike *bike)
{
    for (int b = 0; b < BIKE_BODIES; b++) {
        const dReal *p = dBodyGetPosition(bike->body[b]);
        const dReal *v = dBodyGetLinearVel(bike->body[b]);
        for (int i = 0; i < 3; i++)
            if (!std::isfinite(p[i]) || !std::isfinite(v[i]))
                return false;
    }
    return std::isfinite(bike->throttle) && std::isfinite(bike->steer) &&
           std::isfinite(bike->front_brake) && std::isfinite(bike->rear_brake) &&
           std::isfinite(bike->clutch) && std::isfinite(bike->last_throttle);
}

class AiRace : public ::testing::Test {
  protected:
    DataHome data;
    std::string track = DG_COURSE_TRACK_DIR;
    // The global track list borrows this array and the characters of track, so track must not be
    // resized while a race uses it, and TearDown clears the pointers.
    char *dirs[1];
    RaceTickOps saved_tick_ops;
    RaceStartOps saved_start_ops;

    void SetUp() override
    {
        ASSERT_TRUE(data.make());
        dirs[0] = &track[0];
        g_track_dirs = dirs;
        g_track_count = 1;
        g_terrain = &g_terrain_record;
        // Copied before ai_install_hooks runs, so that TearDown can put the tables back as they
        // were.
        saved_tick_ops = g_race_tick_ops;
        saved_start_ops = g_race_start_ops;
        coll_world_create();
        ai_install_hooks();
    }
    void TearDown() override
    {
        // Riders, lines and track are released before the collision world is destroyed, the
        // reverse of the set-up.
        for (int s = 0; s < MAX_RIDERS; s++)
            race_free_slot(s);
        lines_table_free();
        track_unload();
        g_track_dir = nullptr;
        g_track_dirs = nullptr;
        g_track_count = 0;
        coll_world_destroy();
        g_race_tick_ops = saved_tick_ops;
        g_race_start_ops = saved_start_ops;
    }

    RaceRun race(uint32_t seed)
    {
        RaceRun run;
        std::vector<int> req(MAX_RIDERS, 0);
        for (int s = 0; s < RIDERS; s++)
            req[(size_t)s] = RACE_REQ_ROSTER;
        // The starting tick serves as the seed, so it has to be set before race_start.
        g_tick = (int)seed;
        race_start(req.data(), 0, 0, 0, LAPS, 2);
        if (!g_track_dir)
            return run;
        for (int s = 0; s < RIDERS; s++)
            run.personalities.push_back(g_bikes[s] ? g_personalities[g_bikes[s]->personality].name
                                                   : "none");
        while (g_tick < LIMIT_TICKS) {
            race_tick();
            int done = 0;
            for (int s = 0; s < RIDERS; s++) {
                Bike *b = g_bikes[s];
                if (!b)
                    continue;
                // Testing run.finite first reports only the first bad rider; the loop then ends
                // after this tick.
                if (run.finite && !bike_finite(b)) {
                    run.finite = false;
                    ADD_FAILURE() << "rider " << s << " not finite at tick " << g_tick;
                }
                done += b->finished != 0;
            }
            if (done == RIDERS || !run.finite)
                break;
        }
        run.ticks = g_tick;
        for (int s = 0; s < RIDERS; s++) {
            Bike *b = g_bikes[s];
            std::vector<int> t, e;
            // An empty slot still adds two empty lists, which keeps the index equal to the rider
            // slot.
            for (int p = 0; b && p < timing_get_gates_passed(b); p++) {
                t.push_back(timing_get_gate_time(b, p));
                e.push_back(timing_gate_entry(p));
            }
            run.gate_times.push_back(t);
            run.gate_entries.push_back(e);
            run.finished += b && b->finished;
        }
        return run;
    }
};

TEST_F(AiRace, FourRobotsRaceTwoLapsAndTheSameSeedRidesAlike)
{
    RaceRun a = race(4242);
    ASSERT_FALSE(a.gate_times.empty()) << "the default track did not load";
    int passes = timing_lap_end_pass(LAPS) + 1;
    // The lines' own lap: the fastest recorded section of every row of a normal lap.
    double recorded = 0;
    for (int row = g_firstlap_timed; row < g_firstlap_timed + g_lap_timed; row++) {
        const LineSlot *slots = lines_row(row);
        // 0 stands for no time found yet, so a row without a recorded slot adds nothing. Ticks
        // become seconds: a best of 640 adds 5.00.
        int best = 0;
        for (int k = 0; slots && k < LINES_SLOTS_PER_ROW; k++)
            if (slots[k].count > 0 && (best == 0 || slots[k].rec_time < best))
                best = slots[k].rec_time;
        recorded += best / 128.0;
    }
    printf("the lines' recorded lap: %.2f s\n", recorded);
    for (int s = 0; s < RIDERS; s++) {
        const std::vector<int> &t = a.gate_times[(size_t)s];
        printf("rider %d (%s): %zu passes, laps", s, a.personalities[(size_t)s].c_str(), t.size());
        // The lap times come from the live bikes, so they have to be printed before the second
        // race takes over the slots.
        for (int lap = 1; lap <= LAPS; lap++)
            printf(" %.2f s", (double)timing_get_lap_time(g_bikes[s], lap));
        printf("\n");
        EXPECT_GE((int)t.size(), passes) << "rider " << s << " passed every gate of two laps";
        for (size_t p = 0; p < t.size(); p++) {
            EXPECT_GT(t[p], 0) << "rider " << s << " missed pass " << p;
            if (p > 0) {
                EXPECT_GT(t[p], t[p - 1]) << "rider " << s << " pass " << p << " in order";
            }
        }
    }
    EXPECT_EQ(a.finished, RIDERS) << "every rider finished by tick " << a.ticks;
    EXPECT_TRUE(a.finite);

    RaceRun b = race(4242);
    EXPECT_EQ(a.gate_times, b.gate_times) << "the same seed gives the same gate times";
}

} // namespace
