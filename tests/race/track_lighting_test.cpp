// Tests of the track's lighting file: values, clamps, the sun's direction, flare sets, fog, the
// stop at an unknown key, and the linear depth of the planes it sets.
#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "bike/bike_draw.h"
#include "engine/gfx/view.h"
#include "race/track_lighting.h"
#include "race/view_world.h"
#include "tests/race/race_track.h"
#include "tests/support/global_guard.h"

using namespace race_test;

namespace {

// Every test writes its own lighting file and loads it through track_load_lighting, then checks
// the globals. The guards are bound to the globals that a load or a test overwrites; g_flares has
// no guard, so TearDown hands it to flare_free.
class LightingTest : public ::testing::Test {
  protected:
    TrackDir dir;
    GlobalGuard<TrackLighting> lighting{g_lighting};
    GlobalGuard<decltype(g_fog_color)> fog_color{g_fog_color};
    GlobalGuard<float> fog_density{g_fog_density};
    GlobalGuard<unsigned int> env{g_env_texture};

    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
    void TearDown() override { flare_free(); }
    // Replaces the file and loads it again. A test may call this several times, since each load
    // starts from the defaults and not from the values of the previous read.
    void read(const std::string &text)
    {
        dir.put("lighting", text);
        track_load_lighting(("@" + dir.name + "/lighting").c_str());
    }
    // Dereferences the array's answer at once, so assert g_flares.count before asking for an
    // index.
    const FlareSet &flare(int i) { return *(const FlareSet *)util_array_at(&g_flares, i); }
};

TEST_F(LightingTest, PlanesAreKeptWithinTheirRangeAndFarStaysAboveNear)
{
    // Near is held between 1/1024 and 0.875, and far to at most 1048576. A far plane not beyond
    // near becomes near + 1, so 0.5 with 0.1 gives 1.5, while 0.6 is already beyond 0.5 and stays.
    struct Case {
        const char *text;
        float near_plane, far_plane;
    } cases[] = {
        {"near_plane 0\n", 1.0f / 1024, 5000},
        {"near_plane 2\n", 0.875f, 5000},
        {"near_plane -3\nfar_plane 9e9\n", 1.0f / 1024, 1048576},
        {"near_plane 0.5\nfar_plane 0.1\n", 0.5f, 1.5f}, // below near: one foot beyond it
        {"near_plane 0.5\nfar_plane 0.5\n", 0.5f, 1.5f}, // equal planes leave no depth range
        {"near_plane 0.5\nfar_plane 0.6\n", 0.5f, 0.6f},
        {"near_plane x\nfar_plane\n", 0.25f, 5000},      // unreadable numbers keep the defaults
        {"  \t near_plane\t 0.125  \r\n", 0.125f, 5000}, // blanks around key and value
    };
    for (const Case &c : cases) {
        read(c.text);
        EXPECT_FLOAT_EQ(g_lighting.near_plane, c.near_plane) << c.text;
        EXPECT_FLOAT_EQ(g_lighting.far_plane, c.far_plane) << c.text;
        // The two ends of the depth range map to themselves whatever the planes are, so these
        // checks need no expected value per case.
        EXPECT_FLOAT_EQ(view_linear_depth(0.0f), 0.0f) << c.text;
        EXPECT_FLOAT_EQ(view_linear_depth(1.0f), 1.0f) << c.text;
    }
}

TEST_F(LightingTest, VectorsColoursAndDynamicLighting)
{
    // The sun vector has length 2 and must come back as (0, 1, 0), while the colours are kept as
    // written. A dynamic_lighting of 5 is cut to 1.
    read("sun_vector [0 2 0]\nsun_color [ 0.5 0.25 1 ]\nambient [0.1 0.2 0.3]\n"
         "global_ambient [0.4 0.5 0.6]\ndynamic_lighting 5\n");
    EXPECT_FLOAT_EQ(g_lighting.sun_vector[0], 0);
    EXPECT_FLOAT_EQ(g_lighting.sun_vector[1], 1);
    EXPECT_FLOAT_EQ(g_lighting.sun_vector[2], 0);
    EXPECT_FLOAT_EQ(g_lighting.sun_color[1], 0.25f);
    EXPECT_FLOAT_EQ(g_lighting.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(g_lighting.global_ambient[0], 0.4f);
    EXPECT_EQ(g_lighting.dynamic_lighting, 1);
    read("dynamic_lighting -1\n");
    EXPECT_EQ(g_lighting.dynamic_lighting, 0);
    // A sun vector with only two numbers leaves the default, normalised.
    read("sun_vector [0 2]\n");
    // The default points equally along the three axes, so each component is 1 / sqrt(3), about
    // 0.577.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(g_lighting.sun_vector[i], 1 / sqrtf(3), 1e-6);
}

TEST_F(LightingTest, ASunVectorWithoutLengthKeepsTheDefaultDirection)
{
    // None of these can be normalised: zero length would divide by zero, and infinity over
    // infinity or any sum with nan gives nan, which would spread into the lighting.
    for (const char *text :
         {"sun_vector [0 0 0]\n", "sun_vector [inf 0 0]\n", "sun_vector [nan 1 0]\n"}) {
        read(text);
        for (int i = 0; i < 3; i++) {
            EXPECT_TRUE(isfinite(g_lighting.sun_vector[i])) << text;
            EXPECT_NEAR(g_lighting.sun_vector[i], 1 / sqrtf(3), 1e-6) << text;
        }
    }
}

TEST_F(LightingTest, FlareSetsAreBuiltInTheFilesOrder)
{
    // Elements collect in a pending set until a flare_vector or flare_point line closes it. The
    // two incomplete lines add nothing, so the first set ends with two elements.
    std::string text = "flare_element [0.1 1] [1 0.5 0.25] 0.2 none.png\n"
                       "flare_element [0 -0.5] [0 1 0] 0.05 y.png\n"
                       "flare_element [0 0] [1 1 1] 0.3\n" // no texture name: ignored
                       "flare_element [0 0] [1 1 1]\n"     // too few values
                       "flare_vector [0 1 0]\n";
    // Each element's second number is its own index, 0 to 8, which lets the checks tell which of
    // the nine were kept.
    for (int i = 0; i < 9; i++)
        text += "flare_element [0 " + std::to_string(i) + "] [1 1 1] 0.1 x.png\n";
    text += "flare_point [10 20 30]\n"
            "flare_element [0 0] [1 1 1] 0.1 x.png\n"; // after the last flare: dropped
    read(text);
    ASSERT_EQ(g_flares.count, 2);
    const FlareSet &a = flare(0);
    EXPECT_EQ(a.kind, FLARE_DIRECTION);
    EXPECT_EQ(a.element_count, 2);
    EXPECT_FLOAT_EQ(a.vector[1], 1);
    EXPECT_FLOAT_EQ(a.across_along[0][0], 0.1f);
    EXPECT_FLOAT_EQ(a.across_along[1][1], -0.5f);
    EXPECT_FLOAT_EQ(a.color[0][2], 0.25f);
    EXPECT_FLOAT_EQ(a.size[1], 0.05f);
    EXPECT_EQ(a.texture[0], 0); // no picture of that name (and no context)
    // Unused places keep the pending set's start values.
    EXPECT_FLOAT_EQ(a.size[2], 1);
    EXPECT_FLOAT_EQ(a.color[7][0], 1);
    const FlareSet &b = flare(1);
    EXPECT_EQ(b.kind, FLARE_POINT);
    EXPECT_EQ(b.element_count, 8); // the ninth is ignored
    // The eighth place holds 7, so the places were filled in order and the element numbered 8 was
    // the one left out.
    EXPECT_FLOAT_EQ(b.across_along[7][1], 7);
    EXPECT_FLOAT_EQ(b.vector[2], 30);
}

TEST_F(LightingTest, FogNeedsAllFourNumbersAndEveryReadStartsWithoutFog)
{
    // A marker value: the fog line without a density must leave the colour untouched as well as
    // the density at 0.
    g_fog_color[0] = 0.9f;
    read("\n   \n\t\nfog [0.1 0.2 0.3]\n");
    EXPECT_FLOAT_EQ(g_fog_density, 0);
    EXPECT_FLOAT_EQ(g_fog_color[0], 0.9f);
    read("fog [0.1 0.2 0.3] 0.002\n");
    EXPECT_FLOAT_EQ(g_fog_density, 0.002f);
    EXPECT_FLOAT_EQ(g_fog_color[1], 0.2f);
    read("near_plane 0.5\n");
    EXPECT_FLOAT_EQ(g_fog_density, 0);
    EXPECT_FLOAT_EQ(g_fog_color[1], 0.2f); // the colour stays between tracks
}

TEST_F(LightingTest, AnUnknownKeyStopsTheReadingButTheClampsStillRun)
{
    // The key sunvector lacks its underscore and ends the reading, so far_plane 10 is never taken.
    // The near plane of 0 was read before the stop and still comes out as 1/1024.
    read("near_plane 0\nflare_element [0 1] [1 1 1] 0.1 x\nflare_vector [0 0 -1]\n"
         "sunvector [0 1 0]\nfar_plane 10\nflare_vector [1 0 0]\n");
    EXPECT_FLOAT_EQ(g_lighting.near_plane, 1.0f / 1024);
    EXPECT_FLOAT_EQ(g_lighting.far_plane, 5000);
    EXPECT_EQ(g_flares.count, 1);
}

TEST_F(LightingTest, AMissingFileLeavesTheDefaultsAndNoFlares)
{
    // Loads a good file first, so that near plane, flares and fog all differ from the defaults and
    // the missing file has something to reset.
    read("near_plane 0.5\nflare_element [0 1] [1 1 1] 0.1 x\nflare_vector [0 0 -1]\n");
    ASSERT_EQ(g_flares.count, 1);
    g_fog_density = 0.5f;
    track_load_lighting(("@" + dir.name + "/no-such-file").c_str());
    EXPECT_EQ(g_flares.count, 0);
    EXPECT_FLOAT_EQ(g_lighting.near_plane, 0.25f);
    EXPECT_FLOAT_EQ(g_fog_density, 0);
    for (int f = 0; f < SKY_FACES; f++)
        EXPECT_EQ(g_sky_textures[f], 0);
}

} // namespace
