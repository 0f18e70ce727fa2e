// Tests of the snapshot history lookup by tick and of the field-by-field blend of two snapshots.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "bike/bike_create.h"
#include "bike/bike_snapshot.h"
#include "race/race_net.h"
#include "tests/race/race_start_fixture.h"

namespace {

using Snap = std::vector<uint8_t>;

// A snapshot whose every byte is `v`, with a valid-looking quaternion left to the caller.
static Snap filled(uint8_t v)
{
    return Snap(BIKE_SNAPSHOT_SIZE, v);
}

static uint32_t field(const Snap &s, int offset, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | s[(size_t)(offset + i)];
    return v;
}

static void set_field(Snap &s, int offset, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes; i++, v >>= 8)
        s[(size_t)(offset + i)] = (uint8_t)v;
}

static void set_quat(Snap &s, int offset, const double q[4])
{
    for (int i = 0; i < 4; i++)
        set_field(s, offset + 2 * i, 2, (uint32_t)lround((q[i] + 1) * 0.5 * 65535));
}

static void get_quat(const Snap &s, int offset, double q[4])
{
    for (int i = 0; i < 4; i++)
        q[i] = 2.0 * field(s, offset + 2 * i, 2) / 65535.0 - 1.0;
}

static Snap blend(const Snap &a, const Snap &b, float t)
{
    Snap out(BIKE_SNAPSHOT_SIZE);
    race_interpolate_snapshot(out.data(), a.data(), b.data(), t);
    return out;
}

// A snapshot that says which tick it stands for: its frame x is tick * 1000.
static Snap at_tick(int tick)
{
    Snap s = filled(0);
    set_field(s, 0, 3, (uint32_t)tick * 1000);
    const double q[4] = {1, 0, 0, 0};
    set_quat(s, 9, q);
    set_quat(s, 26, q);
    return s;
}

static Snap lookup(int slot, int tick)
{
    Snap out(BIKE_SNAPSHOT_SIZE, 0xAA);
    race_get_history_snapshot(slot, tick, out.data());
    return out;
}

class HistoryLookup : public ::testing::Test {
  protected:
    GlobalGuard<Bike *[MAX_RIDERS]> bikes_guard { g_bikes };
    void SetUp() override
    {
        race_clear_net_riders();
        memset(g_bikes, 0, sizeof g_bikes);
    }
    void TearDown() override { race_clear_net_riders(); }
    void push(int slot, std::initializer_list<int> ticks)
    {
        for (int t : ticks)
            ASSERT_TRUE(race_push_history(slot, t, at_tick(t).data()));
    }
};

TEST_F(HistoryLookup, TicksAroundNewestAndOldest)
{
    push(3, {96, 100, 104});
    struct Case {
        int tick;
        uint32_t frame_x; // which entry or blend came back
    } cases[] = {
        {102, 102000}, // halfway between 100 and 104
        {101, 101000}, // a quarter of the way
        {104, 104000}, // the newest itself, copied
        {200, 104000}, // past the newest: the newest, no extrapolation
        {100, 100000}, // on an entry that has a newer neighbour
        {50, 96000},   // before every entry of a partly filled ring: the oldest
    };
    for (const Case &c : cases) {
        Snap s = lookup(3, c.tick);
        EXPECT_NEAR((double)field(s, 0, 3), (double)c.frame_x, 1.0) << "tick " << c.tick;
    }
    EXPECT_EQ(lookup(3, 104), at_tick(104)) << "copied unchanged";
}

TEST_F(HistoryLookup, FullRingOlderThanTheTickAndEmptyRingWithoutBikeGiveZeros)
{
    for (int t = 1000; t < 1000 + SNAP_HISTORY; t++)
        ASSERT_TRUE(race_push_history(5, t, at_tick(t).data()));
    EXPECT_EQ(lookup(5, 500), filled(0)) << "every entry is at or after the tick, no bike";
    EXPECT_EQ(lookup(6, 500), filled(0)) << "empty ring, no bike";
    EXPECT_EQ(race_history_lookup(6, 500), nullptr);
    EXPECT_EQ(lookup(-1, 5), filled(0));
    EXPECT_EQ(lookup(MAX_RIDERS, 5), filled(0));
}

TEST(SnapshotBlend, WheelsNibblesAndLinearFields)
{
    struct Wheel {
        uint8_t a, b, want;
    } wheels[] = {{100, 120, 110}, {250, 10, 2}, {10, 250, 2}, {100, 60, 207}, {7, 7, 7}};
    for (const Wheel &w : wheels) {
        Snap a = at_tick(0), b = at_tick(0);
        a[34] = a[35] = w.a;
        b[34] = b[35] = w.b;
        Snap o = blend(a, b, 0.5f);
        EXPECT_EQ(o[34], w.want) << (int)w.a << " -> " << (int)w.b;
        EXPECT_EQ(o[35], w.want) << (int)w.a << " -> " << (int)w.b;
    }
    Snap a = at_tick(0), b = at_tick(0);
    a[36] = 0x52;
    b[36] = 0xA3;
    EXPECT_EQ(blend(a, b, 0.5f)[36], 0x52) << "high nibble from a, low 2.5 truncated";
    a[36] = 0x36;
    b[36] = 0x31;
    EXPECT_EQ(blend(a, b, 0.5f)[36], 0x33) << "low 3.5 truncated";

    // Linear fields: each blended on its own width, whole results kept whole.
    set_field(a, 0, 3, 0);
    set_field(b, 0, 3, 0xFFFFFF);
    set_field(a, 20, 2, 1000);
    set_field(b, 20, 2, 3000);
    a[17] = 10;
    b[17] = 30;
    set_field(a, 37, 2, 60000);
    set_field(b, 37, 2, 20000);
    Snap o = blend(a, b, 0.25f);
    EXPECT_NEAR((double)field(o, 0, 3), 0xFFFFFF * 0.25, 1.0);
    EXPECT_EQ(field(o, 20, 2), 1500u);
    EXPECT_EQ(o[17], 15);
    EXPECT_EQ(field(o, 37, 2), 50000u);
    EXPECT_EQ(blend(a, b, 0.0f), a) << "t = 0 copies a";
    // A blend of equal snapshots changes nothing, but for the renormalised quaternions, whose
    // packed components are never exactly unit length: they may move by one in the last place.
    Snap same = blend(a, a, 0.7f);
    for (int i = 0; i < BIKE_SNAPSHOT_SIZE; i++) {
        bool quat = (i >= 9 && i < 17) || (i >= 26 && i < 34);
        if (!quat) {
            EXPECT_EQ(same[(size_t)i], a[(size_t)i]) << "byte " << i;
        }
    }
    for (int offset : {9, 11, 13, 15, 26, 28, 30, 32})
        EXPECT_NEAR((double)field(same, offset, 2), (double)field(a, offset, 2), 1.0) << offset;
}

TEST(SnapshotBlend, QuaternionSignsAndDegenerateBlends)
{
    // A turn of 60 degrees about y and the same orientation with every sign flipped.
    const double q[4] = {cos(M_PI / 6), 0, sin(M_PI / 6), 0};
    const double nq[4] = {-q[0], -q[1], -q[2], -q[3]};
    Snap a = at_tick(0), b = at_tick(0);
    set_quat(a, 9, q);
    set_quat(b, 9, nq);
    set_quat(a, 26, nq);
    set_quat(b, 26, q);
    for (float t : {0.1f, 0.5f, 0.9f}) {
        Snap o = blend(a, b, t);
        for (int offset : {9, 26}) {
            double r[4];
            get_quat(o, offset, r);
            double dot = r[0] * q[0] + r[1] * q[1] + r[2] * q[2] + r[3] * q[3];
            EXPECT_NEAR(fabs(dot), 1.0, 1e-4) << "t " << t << " at " << offset;
        }
    }
    // Halfway from no turn to a half turn about x: a quarter turn, of unit length.
    const double id[4] = {1, 0, 0, 0}, half[4] = {0, 1, 0, 0};
    set_quat(a, 9, id);
    set_quat(b, 9, half);
    double r[4];
    get_quat(blend(a, b, 0.5f), 9, r);
    EXPECT_NEAR(r[0], sqrt(0.5), 1e-4);
    EXPECT_NEAR(r[1], sqrt(0.5), 1e-4);
    // A blend without a direction (here from a blend factor that is not a number) keeps a's
    // orientation bytes instead of dividing by a zero or undefined length.
    Snap o = blend(a, b, NAN);
    EXPECT_TRUE(std::equal(o.begin() + 9, o.begin() + 17, a.begin() + 9));
    EXPECT_TRUE(std::equal(o.begin() + 26, o.begin() + 34, a.begin() + 26));
}

// The live bike stands in where the history holds nothing older or nothing at all.
class HistoryLiveBike : public race_test::RaceStartTest {};

TEST_F(HistoryLiveBike, EmptyOrTooNewHistoryPacksTheLiveBike)
{
    race_clear_net_riders();
    Bike *bike = bike_create("rm125", 9, "9", nullptr, nullptr, nullptr, nullptr);
    g_bikes[8] = bike;
    race_seat_bike(bike, 100, 100, 0.5f);
    Snap live(BIKE_SNAPSHOT_SIZE);
    bike_pack_snapshot(bike, live.data());
    EXPECT_EQ(lookup(8, 300), live) << "empty ring";
    const uint8_t *hook = race_history_lookup(8, 300);
    ASSERT_NE(hook, nullptr);
    EXPECT_TRUE(std::equal(live.begin(), live.end(), hook));
    for (int t = 1000; t < 1000 + SNAP_HISTORY; t++)
        ASSERT_TRUE(race_push_history(8, t, at_tick(t).data()));
    EXPECT_EQ(lookup(8, 900), live) << "all 128 entries at or after the tick";
    EXPECT_EQ(lookup(8, 2000), at_tick(1127)) << "the newest entry";
    race_clear_net_riders();
}

} // namespace
