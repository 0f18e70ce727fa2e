// Tests of the settings that start-up derives from the graphics configuration.
#include "engine/gfx/mesh.h"
#include "shell/main.h"
#include "terrain/terrain_files.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

// Checks how detail percentages become drawing factors. Up to 50 the scale fits (2 - detail / 50)
// cubed, so 20 gives 1.6 cubed = 4.096; above that it falls linearly to 0 at 100. Values outside 0
// to 100 act like the nearer end.
TEST(MainSettings, ModelDetailGivesScaleAndBias)
{
    struct {
        float model_detail, scale, bias;
    } cases[] = {
        {0, 8.0f, 50.0f},   {10, 5.832f, 50.0f}, {20, 4.096f, 25.0f},
        {30, 2.744f, 0.0f}, {50, 1.0f, 0.0f},    {75, 0.5f, 0.0f},
        {100, 0.0f, 0.0f},  {150, 0.0f, 0.0f},   {-20, 8.0f, 50.0f},
    };
    for (auto &c : cases) {
        main_apply_model_detail(c.model_detail);
        EXPECT_NEAR(g_lod_scale, c.scale, 1e-4) << c.model_detail;
        EXPECT_NEAR(g_lod_bias, c.bias, 1e-4) << c.model_detail;
    }
}

// The factor is 0.125 / detail; anything below 1, and NAN, counts as 1, which avoids division by
// zero.
TEST(MainSettings, GroundDetailStaysPositiveAndFinite)
{
    struct {
        float ground_detail, factor;
    } cases[] = {
        {70, 0.125f / 70}, {100, 0.00125f}, {1, 0.125f},   {0.5f, 0.125f},
        {0, 0.125f},       {-5, 0.125f},    {NAN, 0.125f},
    };
    for (auto &c : cases) {
        main_apply_ground_detail(c.ground_detail);
        EXPECT_FLOAT_EQ(g_terrain_detail, c.factor) << c.ground_detail;
    }
}

} // namespace
