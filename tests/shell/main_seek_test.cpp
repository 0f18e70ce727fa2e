// Tests of the replay seek on a synthetic demo of two riders whose records tell their index:
// Rewind and Skip land on the right records and ticks, undo later gate passes, and do nothing
// outside a pure replay or in a file that cannot seek.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "bike/bike_snapshot.h"
#include "bike/roost.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/results.h"
#include "race/timing.h"
#include "shell/main_seek.h"
#include "tests/support/bike_ride.h"
#include "tests/support/global_guard.h"
#include "tests/support/temp_folder.h"

namespace {

// Checks main_seek_demo, which moves a running replay 128 ticks per call, back for -1 and forward
// for 1. The fixture writes a 400-record demo, opens it and reads it up to tick 300, so the last
// record played is g_tick - 1. Because each frame position belongs to one record and one rider,
// record_of can pack a bike again and tell which record posed it. The tests compare that index
// with g_tick to see that the file position and the clock moved together.
enum { RECORDS = 400, RIDERS = 2 };

// Frame x of rider j in record k: a 24-bit fraction of the world that names both.
uint32_t frame_x(int k, int j)
{
    // Over 400 records rider 0 spans 10000 to 4000000 and rider 1 spans 5010000 to 9000000, so the
    // ranges never meet and the top stays below 2^24 = 16777216. Larger RECORDS or RIDERS must
    // keep both true.
    return (uint32_t)(k + 1) * 10000 + (uint32_t)j * 5000000;
}

std::string synthetic_demo()
{
    std::string d = "KQ05 2 0 3 100\ntrack\nrm125\n1\nrm125\n2\n";
    for (int k = 0; k < RECORDS; k++) {
        for (int j = 0; j < RIDERS; j++) {
            uint8_t s[BIKE_SNAPSHOT_SIZE];
            memset(s, 0x80, sizeof s);
            uint32_t x = frame_x(k, j);
            // Low byte first, the order in which record_of puts the value together again.
            s[0] = (uint8_t)x, s[1] = (uint8_t)(x >> 8), s[2] = (uint8_t)(x >> 16);
            s[3] = s[4] = s[5] = 0;
            s[9] = s[10] = 0xFF; // w = 1: no turn
            s[36] = 0x01;
            // The length is passed because a snapshot holds zero bytes, which would end a C string
            // early.
            d.append((const char *)s, sizeof s);
        }
    }
    return d;
}

// The record a replayed bike was last posed from, by its frame x; -1 when none fits.
int record_of(int slot)
{
    uint8_t s[BIKE_SNAPSHOT_SIZE];
    bike_pack_snapshot(g_bikes[slot], s);
    int x = s[0] | s[1] << 8 | s[2] << 16;
    // The position has been through the bike and back, so a difference of 2 is accepted;
    // neighbouring records lie 10000 apart, so at most one can match.
    for (int k = 0; k < RECORDS; k++)
        if (abs(x - (int)frame_x(k, slot)) <= 2)
            return k;
    return -1;
}

class ReplaySeek : public ::testing::Test {
  protected:
    GlobalGuard<Bike *[MAX_RIDERS]> bikes_guard { g_bikes };
    GlobalGuard<int[MAX_RIDERS]> kind_guard{g_rider_kind};
    GlobalGuard<const char *> path_guard{g_demo_play_path};
    GlobalGuard<int> accurate_guard{g_accurate_skip};
    GlobalGuard<int> official_guard{g_results_official};
    GlobalGuard<int> roost_guard{g_roost_frequency};
    GlobalGuard<RaceTickOps> tick_ops_guard{g_race_tick_ops};
    BikeRide ride;
    std::string file;

    void SetUp() override
    {
        ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT)));
        memset(g_bikes, 0, sizeof g_bikes);
        g_race_tick_ops = RaceTickOps{};
        // Seeking needs a pure replay, so each slot starts out as remote; one test changes a slot
        // to show the refusal.
        for (int s = 0; s < MAX_RIDERS; s++)
            g_rider_kind[s] = RIDER_REMOTE;
        for (int j = 0; j < RIDERS; j++) {
            g_bikes[j] = bike_ride_add(&ride, "rm125", 100.0f + 20 * j, 100, 0);
            bike_disable(g_bikes[j]);
        }
        g_accurate_skip = 0;
        open(synthetic_demo(), false);
    }
    void TearDown() override
    {
        race_close_demos();
        memset(g_bikes, 0, sizeof g_bikes);
        bike_ride_close(&ride);
    }
    // Opens the demo (gzip-compressed when asked) and plays it up to tick `tick`.
    void open(const std::string &bytes, bool gzip, int tick = 300)
    {
        race_close_demos();
        file = ride.root + (gzip ? "/packed.kqdemo.gz" : "/seek.kqdemo");
        if (gzip) {
            gzFile g = gzopen(file.c_str(), "wb");
            ASSERT_NE(g, nullptr);
            gzwrite(g, bytes.data(), (unsigned)bytes.size());
            gzclose(g);
            // Drops ".gz" from the name: the demo is opened as packed.kqdemo although the file on
            // disk is packed.kqdemo.gz.
            file.resize(file.size() - 3);
        } else {
            ASSERT_TRUE(test_write_file(file, bytes));
        }
        g_demo_play_path = file.c_str();
        ASSERT_EQ(demo_play_open(), 1);
        // Reads records 0 to tick - 1 with g_tick as the counter, leaving g_tick at the next
        // record to play.
        for (g_tick = 0; g_tick < tick; g_tick++)
            race_demo_read_records();
    }
};

TEST_F(ReplaySeek, RewindAndSkipLandOnTheirRecords)
{
    ASSERT_EQ(record_of(0), 299);
    // 300 - 128 = 172, so the last record played must be 171.
    main_seek_demo(-1.0f);
    EXPECT_EQ(g_tick, 172);
    EXPECT_EQ(record_of(0), 171) << "records 170 and 171 read";
    EXPECT_EQ(record_of(1), 171);
    race_demo_read_records();
    EXPECT_EQ(record_of(0), 172) << "the next record played";
    EXPECT_EQ(record_of(1), 172);
    // The read above played record 172 without moving the clock, so it is advanced by hand; 173 +
    // 128 then gives 301.
    g_tick = 173;

    main_seek_demo(1.0f);
    EXPECT_EQ(g_tick, 301);
    EXPECT_EQ(record_of(0), 300);

    // Only the clock is changed here; the file still stands after record 300, so the landing place
    // has to come from g_tick.
    g_tick = 100;
    main_seek_demo(-1.0f);
    EXPECT_EQ(g_tick, 2) << "below tick 130 Rewind goes to the start";
    EXPECT_EQ(record_of(0), 1);
    EXPECT_EQ(record_of(1), 1);
}

TEST_F(ReplaySeek, RewindUndoesLaterGatePassesOnly)
{
    // Rewind lands on tick 172: the passes at 100 and 150 stay, the one at 250 goes, and each
    // rider keeps one gate.
    timing_set_gate_time(g_bikes[0], 0, 100);
    timing_set_gate_time(g_bikes[0], 1, 250);
    timing_set_gate_time(g_bikes[1], 0, 150);
    timing_set_gate_time(g_bikes[1], 1, -1); // a skipped pass is undone too
    g_bikes[0]->gate_passes = 2;
    g_bikes[1]->gate_passes = 2;
    g_results_official = 1;
    main_seek_demo(-1.0f);
    EXPECT_EQ(timing_get_gates_passed(g_bikes[0]), 1);
    EXPECT_EQ(timing_get_gates_passed(g_bikes[1]), 1);
    EXPECT_EQ(timing_get_gate_time(g_bikes[0], 0), 100);
    EXPECT_EQ(g_results_official, 0);

    // Set again because Rewind cleared it; the jump from 172 to 300 must leave both the flag and
    // the gate counts alone.
    g_results_official = 1;
    main_seek_demo(1.0f);
    EXPECT_EQ(timing_get_gates_passed(g_bikes[0]), 1) << "a jump forward recomputes nothing";
    EXPECT_EQ(g_results_official, 1);
}

TEST_F(ReplaySeek, AccurateSkipRunsTheRaceTicks)
{
    open(synthetic_demo(), false, 200);
    g_accurate_skip = 1;
    g_roost_frequency = 77;
    main_seek_demo(1.0f);
    EXPECT_EQ(g_tick, 200 + 128);
    EXPECT_EQ(record_of(0), 199 + 128) << "each tick played its record";
    EXPECT_EQ(g_roost_frequency, 77) << "dirt spray back on";
    main_seek_demo(-1.0f);
    EXPECT_EQ(g_tick, 200) << "Rewind still jumps";
    EXPECT_EQ(record_of(0), 199);
}

TEST_F(ReplaySeek, NothingOutsideAPureReplayOrInAGzipDemo)
{
    VfsStream fake{};
    // A non-null pointer is enough to count as recording. No guard in the fixture covers this
    // global, so the test resets it before its first check.
    g_demo_record_stream = &fake; // recording
    main_seek_demo(-1.0f);
    g_demo_record_stream = nullptr;
    EXPECT_EQ(g_tick, 300);
    g_rider_kind[1] = RIDER_AI; // a bike that is not replayed
    main_seek_demo(-1.0f);
    EXPECT_EQ(g_tick, 300);
    g_rider_kind[1] = RIDER_REMOTE;

    open(synthetic_demo(), true);
    ASSERT_EQ(record_of(0), 299);
    main_seek_demo(-1.0f);
    EXPECT_EQ(g_tick, 300) << "a gzip demo cannot seek";
    EXPECT_EQ(record_of(0), 299);
}

} // namespace
