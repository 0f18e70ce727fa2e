// Tests of the server-set rules of the multiplayer client that the bike simulation reads.
#include <gtest/gtest.h>

#include "bike/bike.h"
#include "net/net.h"

namespace {

// Passes net_set_knockout_ticks a full array of values and checks that each lands in
// g_knockout_ticks limited to 0 through NET_KNOCKOUT_MAX_TICKS.
TEST(NetRules, KnockoutTicksAreClampedToASaneRange)
{
    // Holds only while nothing earlier in the process has set the ticks.
    for (int i = 0; i < NET_KNOCKOUT_ENTRIES; i++)
        EXPECT_EQ(g_knockout_ticks[i], 0) << "entry " << i << " before any command";
    // Covers both limits and their far sides: -5 becomes 0, and the maximum plus one becomes the
    // maximum.
    long values[NET_KNOCKOUT_ENTRIES] = {100,
                                         200,
                                         -5,
                                         2147483647L,
                                         0,
                                         NET_KNOCKOUT_MAX_TICKS,
                                         NET_KNOCKOUT_MAX_TICKS + 1,
                                         -2147483647L - 1};
    const int expected[NET_KNOCKOUT_ENTRIES] = {
        100, 200, 0, NET_KNOCKOUT_MAX_TICKS, 0, NET_KNOCKOUT_MAX_TICKS, NET_KNOCKOUT_MAX_TICKS, 0};
    net_set_knockout_ticks(values);
    for (int i = 0; i < NET_KNOCKOUT_ENTRIES; i++)
        EXPECT_EQ(g_knockout_ticks[i], expected[i]) << "entry " << i;
    // Entry 1 held 200, so reading 0 proves a later call overwrites it; this also restores the
    // starting state.
    long zeros[NET_KNOCKOUT_ENTRIES] = {};
    net_set_knockout_ticks(zeros);
    EXPECT_EQ(g_knockout_ticks[1], 0);
}

} // namespace
