// Tests of race start: the request table, the roster shuffle against a generator written here,
// the gate drop, the grid, the track reload, the time trial's flying start, and the cases where
// the input would have led astray (an exhausted roster, an unknown track name, no leader, a start
// gate position that is not finite).
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "bike/bike_create.h"
#include "race/race_start.h"
#include "race/timing.h"
#include "tests/race/race_start_fixture.h"

using namespace race_test;

namespace {

// MT19937 from its published definition, to check the shuffle and the gate drop against.
struct Mt {
    uint32_t w[624];
    // Starts past the end, so the first next() builds a new block before it hands out a word.
    int i = 624;
    explicit Mt(uint32_t seed)
    {
        w[0] = seed;
        for (int k = 1; k < 624; k++)
            w[k] = 1812433253u * (w[k - 1] ^ (w[k - 1] >> 30)) + (uint32_t)k;
    }
    uint32_t next()
    {
        if (i >= 624) {
            // Renews the words in place, so later ones mix in words already renewed: at k = 227
            // the index (k + 397) % 624 wraps to 0, which this pass has rewritten. Working from a
            // copy of the old block would give other numbers.
            for (int k = 0; k < 624; k++) {
                uint32_t y = (w[k] & 0x80000000u) | (w[(k + 1) % 624] & 0x7fffffffu);
                w[k] = w[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1) ? 0x9908b0dfu : 0);
            }
            i = 0;
        }
        // The shifts below change only the word handed out; the stored word stays as it is for the
        // next block.
        uint32_t y = w[i++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        return y ^ (y >> 18);
    }
};

// Holds the pointers as passed, in the order of the calls, so an index into it counts calls and is
// not a slot. It outlives a test, hence the clear() in SetUp.
std::vector<const char *> g_personalities;
void note_personality(Bike *, const char *name)
{
    g_personalities.push_back(name);
}

const char *g_player_bike = "yz125";
void player_profile(RaceRider *r)
{
    r->number = "7";
    r->bike = g_player_bike;
}

class RaceStart : public RaceStartTest {
  protected:
    void SetUp() override
    {
        RaceStartTest::SetUp();
        g_personalities.clear();
        g_race_start_ops.ai_set_personality = note_personality;
        g_race_start_ops.player = player_profile;
    }
};

TEST_F(RaceStart, RequestsBecomeKindsModelsNumbersAndPersonalities)
{
    // Each pair is a slot and its request. 1042 asks for roster number 42; 1100 names a number
    // past the roster's 20..99 and falls back to the row at the cursor; 1 is the player; 7 is no
    // known request and gives an rm125 with number 5; 2 takes the next roster row.
    start(requests({{0, 1042}, {1, 1100}, {2, 1}, {3, 1}, {4, 7}, {5, 2}}));
    // Read after the start, which shuffles the order. Entry 0 is left to request 1042, so the
    // fallback is expected at entry 1 and the plain roster request at entry 2.
    const RosterRider &at_cursor = g_roster[g_roster_order[1]];
    const RosterRider &next = g_roster[g_roster_order[2]];
    struct Case {
        int slot, kind;
        const char *model, *number;
    } cases[] = {
        {0, RIDER_AI, "crf250(2008)", "42"},
        {1, RIDER_AI, race_bike_alias(at_cursor.bike), at_cursor.number},
        {2, RIDER_LOCAL, "yz125", "7"},
        {4, RIDER_AI, "rm125", "5"},
        {5, RIDER_AI, race_bike_alias(next.bike), next.number},
    };
    for (const Case &c : cases) {
        ASSERT_NE(g_bikes[c.slot], nullptr) << "slot " << c.slot;
        EXPECT_EQ(g_rider_kind[c.slot], c.kind) << "slot " << c.slot;
        EXPECT_STREQ(bike_get_model_name(g_bikes[c.slot]), c.model) << "slot " << c.slot;
        EXPECT_STREQ(bike_get_number(g_bikes[c.slot]), c.number) << "slot " << c.slot;
    }
    EXPECT_EQ(g_bikes[3], nullptr) << "a second player's slot stays empty";
    EXPECT_EQ(g_rider_kind[3], RIDER_REMOTE);
    EXPECT_EQ(g_view_slot, 2) << "the player is viewed";
    // Four robots ride but three are reported: slots 0, 1 and 5. Slot 4 has no roster row and so
    // no personality.
    ASSERT_EQ(g_personalities.size(), 3u) << "roster riders only, not the unknown request";
    EXPECT_STREQ(g_personalities[0], "birch");
    EXPECT_STREQ(g_personalities[1], at_cursor.personality);
    EXPECT_STREQ(g_personalities[2], next.personality);
    EXPECT_EQ(bikes(), 5);
}

TEST_F(RaceStart, ClassRequestsTakeTheNextRowOfThatClass)
{
    start(requests({{0, 3}, {1, 4}, {2, 3}}));
    // A row picked for its class has to be moved up to the cursor, so that entry n of the order is
    // still the row of the nth roster rider. The bike names in entries 0 to 2 show that.
    EXPECT_NE(strstr(g_roster[g_roster_order[0]].bike, "125"), nullptr);
    EXPECT_NE(strstr(g_roster[g_roster_order[1]].bike, "250"), nullptr);
    EXPECT_NE(strstr(g_roster[g_roster_order[2]].bike, "125"), nullptr);
    EXPECT_STREQ(bike_get_number(g_bikes[2]), g_roster[g_roster_order[2]].number);
}

TEST_F(RaceStart, PracticeMakesEveryRosterRiderTheTester)
{
    g_race_practice = 1;
    start(requests({{0, 2}, {1, 2}}));
    ASSERT_EQ(g_personalities.size(), 2u);
    EXPECT_STREQ(g_personalities[0], "tester");
    EXPECT_STREQ(g_personalities[1], "tester");
}

TEST_F(RaceStart, NoRequestGivesOneRobotAndViewsTheLeader)
{
    // A slot that gets no bike here, so the check below can tell that the start chose the view
    // anew.
    g_view_slot = 7;
    start(requests({}));
    ASSERT_NE(g_bikes[0], nullptr);
    EXPECT_EQ(g_rider_kind[0], RIDER_AI);
    EXPECT_EQ(bikes(), 1);
    ASSERT_GT(g_standings_count, 0);
    EXPECT_EQ(g_view_slot, g_standings[0].slot);
    EXPECT_EQ(g_view_slot, 0);
}

TEST_F(RaceStart, ShuffleAndGateDropFollowTheGeneratorSeededWithTheTick)
{
    // The last seed does not fit an int: g_tick holds it as -294967296, and the shuffle must still
    // see the same 32 bits.
    for (uint32_t seed : {0u, 1u, 5489u, 123456u, 0x7fffffffu, 4000000000u}) {
        // Set again in each round, because the start uses the tick as its seed and then resets it
        // to 0.
        g_tick = (int)seed;
        start(requests({}));
        Mt mt(seed);
        int order[80];
        for (int i = 0; i < 80; i++)
            order[i] = i;
        // The remainder is taken by i, not i + 1, so m is at most i - 1 and entry i is swapped
        // away at each step; that is why no entry keeps its place. The step i = 1 can only give m
        // = 0 but still uses up a number, so the shuffle takes 79.
        for (int i = 79; i >= 1; i--) {
            int m = (int)((mt.next() >> 16) % (uint32_t)i);
            std::swap(order[i], order[m]);
        }
        for (int i = 0; i < 80; i++)
            ASSERT_EQ(g_roster_order[i], order[i]) << "seed " << seed << " entry " << i;
        for (int i = 1; i < 80; i++)
            EXPECT_NE(g_roster_order[i], i) << "no entry past 0 stays in place";
        // The 80th number sets the gate drop. Its low 31 bits become a fraction below 1 of the two
        // seconds: 0x40000000 is one half, giving 14 s or 1792 ticks.
        uint32_t r = mt.next() & 0x7fffffffu;
        int drop = (int)((13.0 + 2.0 * r / 2147483648.0) * 128.0);
        EXPECT_EQ(g_start_tick, drop) << "seed " << seed;
    }
}

TEST_F(RaceStart, GateDropFallsBetween13And15Seconds)
{
    int low = 1 << 30, high = 0;
    for (uint32_t seed = 0; seed < 4000; seed++) {
        // The odd multiplier spreads the 4000 seeds over the 32-bit range without repeating one.
        // Shuffling first puts the generator where the start draws the gate drop.
        race_shuffle_roster(seed * 2654435761u);
        uint32_t r = rng_next() & 0x7fffffffu;
        int drop = (int)((13.0 + 2.0 * r / 2147483648.0) / g_tick_length);
        low = std::min(low, drop);
        high = std::max(high, drop);
    }
    // 13 s are 1664 ticks. 15 s would be 1920, but the fraction stays below 1 and the cast cuts
    // down, so 1919 is the last possible tick.
    EXPECT_GE(low, 1664);
    EXPECT_LE(high, 1919);
    // 4000 draws over 256 possible ticks are about 16 for each, so both ends of the range should
    // be reached.
    EXPECT_LT(low, 1680) << "the range is covered";
    EXPECT_GT(high, 1900);
    g_tick = 99;
    start(requests({}));
    EXPECT_GE(g_start_tick, 1664);
    EXPECT_LE(g_start_tick, 1919);
    EXPECT_EQ(g_tick, 0);
    EXPECT_EQ(g_prestart_tick, 640);
}

TEST_F(RaceStart, LapTargetsOfLapAndTimeRaces)
{
    start(requests({}), 0, 5);
    EXPECT_EQ(g_halfway_lap, 3);
    EXPECT_EQ(g_finish_lap, 5);
    // 76800 ticks, ten minutes. A race by time can't know its halfway and finishing laps at the
    // start; results_update() sets them as the time runs.
    start(requests({}), 128 * 600, 2);
    EXPECT_EQ(g_halfway_lap, RACE_LAP_UNKNOWN);
    EXPECT_EQ(g_finish_lap, RACE_LAP_UNKNOWN);
    EXPECT_EQ(g_race_ticks, 128 * 600);
}

TEST_F(RaceStart, GridPlacesBehindThePiecesOrAlongTheCentre)
{
    GlobalGuard<int> count_guard{g_start_gate_count};
    g_terrain_record.world_size = 256;
    g_terrain = &g_terrain_record;
    float x, z, a;
    g_start_gate_count = 0;
    // Without gate pieces the riders stand 5 ft apart from the middle of the world: slot 3 at x =
    // 128 + 15 = 143.
    race_grid_position(3, &x, &z, &a);
    EXPECT_FLOAT_EQ(x, 5 * 3 + 128.0f);
    EXPECT_FLOAT_EQ(z, 128.0f);
    EXPECT_EQ(a, 0.0f);
    g_start_gate_count = 4;
    for (int i = 0; i < 4; i++) {
        g_start_gate_pos[i][0] = 100.0f + 8 * i;
        g_start_gate_pos[i][2] = 50.0f;
        g_start_gate_angle[i] = 0.5f;
    }
    // Slot 9 with 4 pieces is 2 * 4 + 1: piece 1, at x = 108, in the third row. The row lies
    // 20.625 ft along (sin 0.5, cos 0.5) from the piece, at about (117.89, 68.10).
    race_grid_position(9, &x, &z, &a);
    EXPECT_FLOAT_EQ(x, 108.0f + 20.625f * sinf(0.5f));
    EXPECT_FLOAT_EQ(z, 50.0f + 20.625f * cosf(0.5f));
    EXPECT_FLOAT_EQ(a, 0.5f);
    g_terrain_record.world_size = 0;
}

TEST_F(RaceStart, BikesSitClearOfTheGround)
{
    start(requests({{0, 2}, {1, 2}, {2, 1}}));
    for (int s = 0; s < 3; s++) {
        ASSERT_NE(g_bikes[s], nullptr);
        EXPECT_EQ(bike_collide_terrain(g_bikes[s]), 0) << "slot " << s;
        // Drops the contact joints of this bike's check, so they don't pile up in the group or act
        // in a later step.
        dJointGroupEmpty(g_contact_group);
    }
    const dReal *p = dBodyGetPosition(bike_get_frame_body(g_bikes[2]));
    EXPECT_FLOAT_EQ(g_player_start_pos[0], (float)p[0]);
    EXPECT_FLOAT_EQ(g_player_start_pos[1], (float)p[1]);
    EXPECT_EQ(g_false_start_ticks, 0);
}

TEST_F(RaceStart, SeatingGivesUpAtAPositionThatIsNotFinite)
{
    start(requests({}));
    Bike *bike = g_bikes[0];
    ASSERT_NE(bike, nullptr);
    // No height clears the ground at such a place, so the search has to give up and return 0
    // instead of going on. The next call seats the same bike, so the failed try must leave it
    // usable.
    EXPECT_EQ(race_seat_bike(bike, INFINITY, NAN, 0), 0);
    EXPECT_EQ(race_seat_bike(bike, 60, 60, 0), 1);
    dJointGroupEmpty(g_contact_group);
}

TEST_F(RaceStart, TheSameTrackIsNotReloadedUnlessForced)
{
    start(requests({}));
    ASSERT_NE(g_track_dir, nullptr);
    // The counter goes up by one with a track load, which makes it a count of reloads here.
    int gen = g_texture_generation;
    start(requests({}));
    EXPECT_EQ(g_texture_generation, gen) << "same track, no reload";
    g_force_reload = 1;
    start(requests({}));
    EXPECT_EQ(g_texture_generation, gen + 1);
    EXPECT_EQ(g_force_reload, 0);
    EXPECT_STREQ(g_track_dir, dir_name.c_str());
}

TEST_F(RaceStart, RosterRunsOutAfterEightyRiders)
{
    // One entry per slot, where 0 asks for no rider. 82 requests meet 80 roster rows, so the last
    // two slots must stay empty.
    std::vector<int> req(MAX_RIDERS, 0);
    for (int s = 0; s < 82; s++)
        req[(size_t)s] = 2;
    start(req);
    EXPECT_EQ(bikes(), 80);
    EXPECT_EQ(g_bikes[80], nullptr);
    EXPECT_EQ(g_bikes[81], nullptr);
    EXPECT_EQ(g_rider_kind[81], RIDER_REMOTE);
    std::vector<int> seen(80, 0);
    // Relies on the roster numbers being 20..99: number 20 counts in seen[0], number 99 in
    // seen[79].
    for (int s = 0; s < 80; s++)
        seen[(size_t)atoi(bike_get_number(g_bikes[s])) - 20]++;
    for (int n : seen)
        EXPECT_EQ(n, 1) << "every row once";
}

// Kept apart from g_demo_play_stream, which the start sets to null, to prove that the hook did
// open a stream. It may only be compared with null afterwards, as the stream is closed by then.
VfsStream *g_opened_demo;
int open_escaping_demo(void)
{
    g_opened_demo = stream_open((test_data_tree() + "demo.kqdemo").c_str(), "rb");
    g_demo_play_stream = g_opened_demo;
    // Leads out of the data tree and is not in the track list, so the start must turn it down
    // although the hook reports success.
    g_demo_track_dir = "../../elsewhere";
    g_demo_rider_count = 0;
    return g_opened_demo != nullptr;
}

TEST_F(RaceStart, ARecordingNamingAnUnknownTrackIsNotPlayed)
{
    write_file(test_data_tree() + "demo.kqdemo", "x");
    g_race_start_ops.demo_play_open = open_escaping_demo;
    race_start(requests({}).data(), 1, 0, 0, 3, 0);
    EXPECT_NE(g_opened_demo, nullptr);
    EXPECT_EQ(g_demo_play_stream, nullptr) << "the recording is closed";
    ASSERT_NE(g_track_dir, nullptr);
    EXPECT_STREQ(g_track_dir, dir_name.c_str()) << "the menu's track instead";
    remove_file(test_data_tree() + "demo.kqdemo");
}

TEST_F(RaceStart, AFailedTrackLoadLeavesNoBikesAndNoPlayback)
{
    start(requests({{0, 2}}));
    ASSERT_EQ(bikes(), 1);
    std::string missing = "no-such-track";
    // The name is in the track list this time, so it passes as known and the failure comes from
    // the load itself.
    dirs = {&missing[0]};
    g_track_dirs = dirs.data();
    write_file(test_data_tree() + "demo.kqdemo", "x");
    g_race_start_ops.demo_play_open = [] {
        g_demo_play_stream = stream_open((test_data_tree() + "demo.kqdemo").c_str(), "rb");
        g_demo_track_dir = "no-such-track";
        return 1;
    };
    race_start(requests({{0, 2}}).data(), 1, 0, 0, 3, 0);
    EXPECT_EQ(bikes(), 0);
    EXPECT_EQ(g_track_dir, nullptr);
    EXPECT_EQ(g_demo_play_stream, nullptr);
    remove_file(test_data_tree() + "demo.kqdemo");
}

TEST_F(RaceStart, TimeTrialStartsTwoPassesBeforeTheLapLine)
{
    dir.put("timing_gates", TRIAL_COURSE);
    // No requests, no playback and no recording: this is what makes the start a time trial.
    race_start(nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(g_time_trial, 1);
    EXPECT_EQ(g_tick, RACE_TIME_TRIAL_TICK);
    ASSERT_EQ(g_firstlap_gates, 3);
    Bike *bike = g_bikes[0];
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(g_rider_kind[0], RIDER_LOCAL);
    EXPECT_EQ(bikes(), 1);
    // One pass is already credited. With F = 3 the next is pass 1, counted from 0, and the lap
    // line is pass 2, so the first timed lap begins at speed.
    EXPECT_EQ(timing_get_gates_passed(bike), 1) << "pass F - 2";
    const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
    EXPECT_NEAR(p[0], 120.0, 5.0) << "the frame sits a few feet behind the bike's origin";
    EXPECT_NEAR(p[2], 60.0, 5.0);
    // ODE keeps the rotation as three rows of four, so elements 2, 6 and 10 are the frame's z axis
    // in world space.
    const dReal *R = dBodyGetRotation(bike_get_frame_body(bike));
    // The bike's forward axis (-z of its own frame) along the checkpoint's direction (0, 0, 1).
    EXPECT_NEAR(-R[2], 0.0, 1e-3);
    EXPECT_NEAR(-R[10], 1.0, 1e-3);
}

} // namespace
