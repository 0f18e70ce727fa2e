// Tests of the per-slot snapshot history of the network riders: repeats, order and wrapping.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "race/race_net.h"

namespace {

// A packed state whose bytes tell the tick it was made for.
static std::vector<uint8_t> state_of(int tick)
{
    std::vector<uint8_t> s(BIKE_SNAPSHOT_SIZE);
    for (int i = 0; i < BIKE_SNAPSHOT_SIZE; i++)
        s[i] = (uint8_t)(tick * 7 + i);
    return s;
}

// The ticks of a slot from the newest entry backwards, as far as entries are held.
static std::vector<int> ticks_newest_first(int slot)
{
    std::vector<int> out;
    for (int k = 0; k < SNAP_HISTORY; k++) {
        int i = ((g_snap_head[slot] - k) % SNAP_HISTORY + SNAP_HISTORY) % SNAP_HISTORY;
        if (g_snap_ticks[slot][i] == SNAP_EMPTY)
            break;
        out.push_back(g_snap_ticks[slot][i]);
        EXPECT_EQ(memcmp(g_snap_ring[slot][i], state_of(g_snap_ticks[slot][i]).data(),
                         BIKE_SNAPSHOT_SIZE),
                  0)
            << "entry " << i;
    }
    return out;
}

class SnapshotHistory : public ::testing::Test {
  protected:
    void SetUp() override { race_clear_net_riders(); }
    void TearDown() override { race_clear_net_riders(); }
};

TEST_F(SnapshotHistory, RingsAreEmptyBeforeAnyRace)
{
    // Slot 150 is touched by no test: it shows the state the program starts with.
    for (int i = 0; i < SNAP_HISTORY; i++)
        ASSERT_EQ(g_snap_ticks[150][i], SNAP_EMPTY) << i;
    EXPECT_EQ(g_snap_head[150], 0);
    EXPECT_TRUE(ticks_newest_first(150).empty());
}

TEST_F(SnapshotHistory, RepeatedTickIsStoredOnceAndTheOldestGoAfterAFullRing)
{
    const int slot = 7;
    const int pushes[] = {10, 10, 11};
    const int added[] = {1, 0, 1};
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(race_push_history(slot, pushes[k], state_of(pushes[k]).data()), added[k]) << k;
    EXPECT_EQ(ticks_newest_first(slot), (std::vector<int>{11, 10}));
    EXPECT_EQ(g_snap_head[slot], 2) << "each entry goes after the head";

    // 128 more: the ring holds the newest 128, 12..139, and 10 and 11 are overwritten.
    for (int t = 12; t < 12 + SNAP_HISTORY; t++)
        ASSERT_EQ(race_push_history(slot, t, state_of(t).data()), 1) << t;
    std::vector<int> expected;
    for (int t = 11 + SNAP_HISTORY; t >= 12; t--)
        expected.push_back(t);
    EXPECT_EQ(ticks_newest_first(slot), expected);
    EXPECT_EQ(g_snap_head[slot], (2 + SNAP_HISTORY) % SNAP_HISTORY);
    EXPECT_TRUE(ticks_newest_first(slot + 1).empty()) << "slots keep their own rings";
}

TEST_F(SnapshotHistory, OlderTicksAndBadSlotsAreRefused)
{
    const int slot = 0;
    ASSERT_EQ(race_push_history(slot, 100, state_of(100).data()), 1);
    const struct {
        int slot, tick;
    } refused[] = {{slot, 99}, {slot, 100}, {slot, -5}, {-1, 101}, {MAX_RIDERS, 101}};
    for (const auto &r : refused)
        EXPECT_EQ(race_push_history(r.slot, r.tick, state_of(r.tick).data()), 0)
            << r.slot << " " << r.tick;
    EXPECT_EQ(race_push_history(slot, 101, nullptr), 0);
    EXPECT_EQ(ticks_newest_first(slot), (std::vector<int>{100}));
    EXPECT_EQ(race_push_history(slot, 0x7fffffff, state_of(0x7fffffff).data()), 1);
    EXPECT_EQ(ticks_newest_first(slot), (std::vector<int>{0x7fffffff, 100}));
    EXPECT_EQ(race_push_history(159, 0, state_of(0).data()), 1) << "tick 0 is a tick";
    EXPECT_EQ(ticks_newest_first(159), (std::vector<int>{0}));
}

TEST_F(SnapshotHistory, ANewRaceEmptiesRingsAndRiderTables)
{
    race_push_history(3, 50, state_of(50).data());
    g_net_slot_state[3] = NET_SLOT_REMOTE;
    g_net_last_rx_tick[3] = 50;
    g_net_ping[3] = 12;
    g_net_rider_name[3] = "Gil";
    strcpy(g_net_rider_number[3], "9");
    race_clear_net_riders();
    EXPECT_TRUE(ticks_newest_first(3).empty());
    EXPECT_EQ(g_snap_head[3], 0);
    EXPECT_EQ(g_net_slot_state[3], NET_SLOT_NONE);
    EXPECT_EQ(g_net_last_rx_tick[3], 0);
    EXPECT_EQ(g_net_ping[3], 0);
    EXPECT_EQ(g_net_rider_name[3], nullptr);
    EXPECT_STREQ(g_net_rider_number[3], "");
    // After the clear the ring starts over behind head 0.
    EXPECT_EQ(race_push_history(3, 1, state_of(1).data()), 1);
    EXPECT_EQ(ticks_newest_first(3), (std::vector<int>{1}));
}

} // namespace
