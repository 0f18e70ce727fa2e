// Tests of the program's MT19937 generator.
#include "engine/core/rng.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Checks the generator against fixed outputs, against std::mt19937 and against its own earlier
// run; all draws advance the one global state g_rng, so each test seeds it before drawing.
TEST(Rng, ReferenceOutputsForSeed5489)
{
    rng_seed(5489);
    EXPECT_EQ(g_rng.index, 624);
    EXPECT_EQ(g_rng.words[0], 5489u);
    uint32_t first = rng_next();
    uint32_t second = rng_next();
    EXPECT_EQ(first, 3499211612u);
    EXPECT_EQ(second, 581869302u);
}

TEST(Rng, FollowsTheStandardGeneratorAcrossEveryWrap)
{
    for (uint32_t seed : {0u, 1u, 5489u, 19650218u, 0xffffffffu}) {
        std::mt19937 reference(seed);
        rng_seed(seed);
        // Passes the end of the 624-word state three times, so refilled words are compared too.
        for (int i = 0; i < 3 * 624 + 5; i++) {
            uint32_t expected = (uint32_t)reference();
            ASSERT_EQ(rng_next(), expected) << "seed " << seed << " output " << i;
        }
    }
}

TEST(Rng, SeedingAgainRepeatsTheSequence)
{
    rng_seed(12345);
    // 700 draws reach past the first 624, so the repeat covers a refill as well.
    uint32_t first[700];
    for (uint32_t &v : first)
        v = rng_next();
    rng_seed(777);
    rng_next();
    rng_seed(12345);
    for (int i = 0; i < 700; i++)
        ASSERT_EQ(rng_next(), first[i]) << i;
}

} // namespace
