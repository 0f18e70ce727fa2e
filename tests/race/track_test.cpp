// Tests of track loading and unloading: the digest against an independent RIPEMD-160 of the
// files it covers, the order of the object arrays, the title, the loading line, and a track
// whose terrain fails.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "bike/particle.h"
#include "engine/core/rmd160.h"
#include "engine/vfs/scan.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "tests/race/race_track.h"

namespace {

using namespace race_test;

// RIPEMD-160 of `bytes` by the openssl tool, as 40 hexadecimal digits.
std::string openssl_ripemd160(const std::string &bytes)
{
    // The bytes go through a file in the test data tree, which is removed again before returning.
    std::string scratch = test_data_tree() + "digest-input";
    write_file(scratch, bytes);
    // With -r the tool prints the digest first and the file name after it, so the digits can be
    // cut from the start of the line.
    FILE *p = popen(("openssl dgst -ripemd160 -r '" + scratch + "'").c_str(), "r");
    char out[128] = "";
    if (p) {
        // A tool that prints nothing leaves an empty string, which cannot equal a real digest, so
        // the comparison fails instead of passing unnoticed.
        if (!fgets(out, sizeof out, p))
            out[0] = 0;
        pclose(p);
    }
    remove_file(scratch);
    // The digest has 20 bytes, hence 40 digits; substr also accepts the empty string.
    return std::string(out).substr(0, 40);
}

std::string hex_of(const uint8_t digest[RMD160_DIGEST_SIZE])
{
    char hex[RMD160_HEX_SIZE];
    rmd160_to_hex(digest, hex);
    return hex;
}

const char CHECKPOINTS_ONLY[] = "checkpoints:\n10 [1 2 3] [0 0 1]\nfirstlap:\n0\nnormallap:\n0\n";
// The two modules name no shape of their own, so both fall back on startgate.shp. They also become
// the first two statues of the track.
const char TWO_MODULES[] = "startinggate:\n[100 0 100] 0\n[110 0 100] 0\n"
                           "checkpoints:\n10 [1 2 3] [0 0 1]\nfirstlap:\n0\nnormallap:\n0\n";

struct DigestCase {
    // Used as the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char *name;
    std::map<std::string, std::string> track_files; // besides the ground
    std::map<std::string, std::string> home_files;  // in the data tree's top ("@" names)
    // Each shape is listed once, at its first use, and a shape whose file does not exist is left
    // out.
    std::vector<std::string> shapes_digested;       // home files after the track's own
};

// These must stay above DIGEST_CASES: objects at namespace scope are initialised from top to
// bottom within a file, and the table copies both strings.
const std::string SHAPE_A = shape_file(1.5f), SHAPE_B = shape_file(2.5f);

// In the case with four statues the modules bring in startgate.shp first, then the statues add
// b.shp and a.shp; the second b.shp and the repeated startgate.shp add nothing. The extra space in
// a.shp keeps its bytes different from startgate.shp, as otherwise swapping those two would give
// the same digest.
const DigestCase DIGEST_CASES[] = {
    {"GroundOnly", {}, {}, {}},
    {"TimingGates", {{"timing_gates", CHECKPOINTS_ONLY}}, {}, {}},
    {"ModulesShareTheDefaultShape",
     {{"timing_gates", TWO_MODULES}},
     {{"startgate.shp", SHAPE_A}},
     {"startgate.shp"}},
    {"ModuleShapeMissing",
     {{"timing_gates", "startinggate:\n[100 0 100] 0 @m.zv @m.png @nosuch.shp\n"}},
     {},
     {}},
    {"StatueWithModelMissing",
     {{"statues", "[5 0 5] 0 @m.zv @m.png @a.shp\n"}},
     {{"a.shp", SHAPE_A}},
     {"a.shp"}},
    {"StatueShapesOnceInStatueOrder",
     {{"timing_gates", TWO_MODULES},
      {"statues", "[5 0 5] 0 @m.zv @m.png @b.shp\n[9 0 9] 1 null null @a.shp\n"
                  "[7 0 7] 2 null null @b.shp\n[8 0 8] 2 null null @startgate.shp\n"}},
     {{"startgate.shp", SHAPE_A}, {"a.shp", SHAPE_A + " "}, {"b.shp", SHAPE_B}},
     {"startgate.shp", "b.shp", "a.shp"}},
    {"TileRulesInTileinfo", {{"tileinfo", "texture dirt.png\naddtile\n"}}, {}, {}},
    {"FilesOutsideTheDigest",
     {{"lighting", "sun 1 1 1\n"},
      {"flaggers", "[1 0 1] [2 0 2] 6 1 2\n"},
      {"billboards", "[1 0 1] 0 6 1 @tree.png\n"},
      {"cameras", "addcamera 1 2 3\n"},
      {"map.png", "not a picture"},
      {"decals", "[ 10 10 ] 0 4 1 @d.ppm\n"},
      {"lines_novice", "ct03 0\n"}},
     {},
     {}},
};

class TrackDigest : public TrackTest, public ::testing::WithParamInterface<DigestCase> {
  protected:
    // The shapes lie in the data tree and not in the track's directory. Their names are kept in a
    // member so that TearDown can remove them even when an ASSERT leaves the test early, and no
    // later test finds them.
    std::vector<std::string> home_written;
    void TearDown() override
    {
        TrackTest::TearDown();
        for (const std::string &f : home_written)
            remove_file(test_data_tree() + f);
    }
};

TEST_P(TrackDigest, EqualsRipemd160OfTheFilesInOrder)
{
    const DigestCase &c = GetParam();
    dir.ground();
    for (const auto &f : c.track_files)
        dir.put(f.first, f.second);
    for (const auto &f : c.home_files) {
        write_file(test_data_tree() + f.first, f.second);
        home_written.push_back(f.first);
    }
    ASSERT_EQ(track_load(), 1);

    std::string all;
    // This order is part of the digest: the ground's files, then the gates, then the statues, with
    // the shapes after them all. The bytes are joined without names or separators.
    for (const char *f : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo",
                          "timing_gates", "statues"}) {
        // A track need not have all of these files; an absent one contributes no bytes.
        if (std::filesystem::exists(dir.file(f)))
            all += read_file(dir.file(f));
    }
    for (const std::string &f : c.shapes_digested)
        all += read_file(test_data_tree() + f);
    EXPECT_EQ(hex_of(g_track_hash), openssl_ripemd160(all));
}

INSTANTIATE_TEST_SUITE_P(Tracks, TrackDigest, ::testing::ValuesIn(DIGEST_CASES),
                         [](const ::testing::TestParamInfo<DigestCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(TrackTest, DigestFollowsTheDigestedFilesOnly)
{
    dir.ground();
    dir.put("timing_gates", CHECKPOINTS_ONLY);
    dir.put("statues", "[5 0 5] 0 null null null\n");
    ASSERT_EQ(track_load(), 1);
    std::string first = hex_of(g_track_hash);
    ASSERT_EQ(reload(), 1);
    EXPECT_EQ(hex_of(g_track_hash), first) << "the same track twice";

    dir.put("billboards", "[1 0 1] 0 6 1 @tree.png\n");
    dir.put("cameras", "fov 30\naddcamera 1 2 3\n");
    ASSERT_EQ(reload(), 1);
    EXPECT_EQ(hex_of(g_track_hash), first) << "billboards and cameras are not digested";

    // Only one digit of the position changes, and the file keeps its length, so the digest must
    // depend on the content.
    dir.put("statues", "[5 0 6] 0 null null null\n");
    ASSERT_EQ(reload(), 1);
    std::string statue_edit = hex_of(g_track_hash);
    EXPECT_NE(statue_edit, first);

    dir.put("timing_gates", "checkpoints:\n11 [1 2 3] [0 0 1]\nfirstlap:\n0\nnormallap:\n0\n");
    ASSERT_EQ(reload(), 1);
    // Compared with the digest after the statue edit, which is still in place. Against the first
    // digest this would pass even if the gates were not covered.
    EXPECT_NE(hex_of(g_track_hash), statue_edit);
}

TEST_F(TrackTest, GroundOnlyTrackHasParticleSlotsAndNothingElse)
{
    dir.ground();
    ASSERT_EQ(track_load(), 1);
    EXPECT_STREQ(g_track_title, dir.name.c_str()) << "not in the track list: its directory";
    EXPECT_EQ(g_checkpoint_count, 0);
    EXPECT_EQ(g_lap_gates, nullptr);
    EXPECT_EQ(g_start_gate_count, 0);
    EXPECT_EQ(g_statues.count, 0);
    EXPECT_EQ(g_first_user_statue, 0);
    // The particles take the first billboards, one each, so the user's billboards start at
    // PARTICLE_COUNT even when there are none. The sort array has two entries for each billboard.
    ASSERT_EQ(g_billboards.count, PARTICLE_COUNT);
    EXPECT_EQ(g_user_billboards_start, PARTICLE_COUNT);
    EXPECT_EQ(g_billboard_sort.count, 2 * PARTICLE_COUNT);
    EXPECT_EQ(g_map_texture, 0);
    EXPECT_EQ(g_track_cameras.count, 0);
    for (int i = 0; i < PARTICLE_COUNT; i++) {
        // ASSERT stops at the first bad slot, where EXPECT could report every one of the
        // PARTICLE_COUNT slots.
        ASSERT_EQ(g_particles[i].billboard, i);
        const Billboard *b = (const Billboard *)util_array_at(&g_billboards, i);
        ASSERT_EQ(b->texture, 0);
        ASSERT_EQ(b->height, 1.0f);
        ASSERT_EQ(b->aspect, 1.0f);
    }
    EXPECT_NE(g_terrain->heights, nullptr);
}

// The two hooks below receive nothing but a string, so they record their calls in this global; a
// test clears it before loading.
std::vector<std::string> g_calls;
const char *title_for_test(const char *dir)
{
    g_calls.push_back(std::string("title ") + dir);
    return "Pine Gully";
}
void loading_for_test(const char *line)
{
    // The suffix tells whether the ground's heights existed at the moment of the call, which shows
    // where in the load the line appears.
    g_calls.push_back(std::string("line ") + line + (g_terrain->heights ? " after" : " before"));
}

TEST_F(TrackTest, ObjectArraysInTheirOrder)
{
    dir.ground();
    dir.put("timing_gates", TWO_MODULES);
    // three flagger billboards of height 7, two user billboards of height 9, one user statue
    dir.put("flaggers", "[1 0 1] [2 0 2] 7 1 2\n@s1.png @s2.png @s3.png @s4.png @s5.png\n"
                        "[3 0 3] 7 1\n@l1.png @l2.png @l3.png @l4.png\n"
                        "[4 0 4] 7 1 0 -1 -1 -1\n@n.png @a.png\n");
    // The heights mark the groups: particles have 1, flaggers 7 and user billboards 9, so the
    // checks can find the borders between the groups by height alone.
    dir.put("billboards", "[5 0 5] 9 1 @tree.png\n[6 0 6] 9 1 @sign.png\n");
    dir.put("statues", "[50 0 50] 0 null null @pole.shp\n");
    std::string shape = test_data_tree() + "pole.shp";
    write_file(shape, shape_file(1.0f));
    g_track_load_ops.track_list_title = title_for_test;
    g_track_load_ops.show_loading = loading_for_test;
    g_calls.clear();
    ASSERT_EQ(track_load(), 1);
    remove_file(shape);
    EXPECT_STREQ(g_track_title, "Pine Gully");
    // Comparing the whole list checks that each hook ran exactly once, the title before the line,
    // and that the line came before the terrain was loaded.
    std::vector<std::string> expected = {"title " + dir.name, "line Loading track... before"};
    EXPECT_EQ(g_calls, expected);

    ASSERT_EQ(g_statues.count, 3);
    EXPECT_EQ(g_first_user_statue, 2) << "the start-gate modules come first";
    EXPECT_EQ(g_start_gate_statue[0], 0);
    EXPECT_EQ(g_start_gate_statue[1], 1);
    EXPECT_EQ(((const Statue *)util_array_at(&g_statues, 2))->x, 50.0f);
    // Three flagger boards and two user boards follow the particles. Start flagger, second flagger
    // and section flagger take offsets 0 to 2, and the user boards offsets 3 and 4.
    ASSERT_EQ(g_billboards.count, PARTICLE_COUNT + 5);
    EXPECT_EQ(g_user_billboards_start, PARTICLE_COUNT + 3);
    EXPECT_EQ(g_billboard_sort.count, 2 * g_billboards.count);
    const Billboard *b = (const Billboard *)g_billboards.data;
    EXPECT_EQ(b[PARTICLE_COUNT - 1].height, 1.0f);
    EXPECT_EQ(b[PARTICLE_COUNT].height, 7.0f);
    EXPECT_EQ(b[PARTICLE_COUNT + 2].height, 7.0f);
    EXPECT_EQ(b[PARTICLE_COUNT + 3].height, 9.0f);
    EXPECT_EQ(g_start_flagger.billboard, PARTICLE_COUNT);
    EXPECT_EQ(g_second_flagger.billboard, PARTICLE_COUNT + 1);
    ASSERT_EQ(g_section_flaggers.count, 1);

    // the grid is built after every statue is read: the middle statue is in its cell
    int cell = track_grid_cell(50.0f);
    // The statue stands at 50 on both axes, so one cell number serves for both indices. The cell's
    // list holds indices into g_statues, here 2, and the modules at 100 and 110 must not appear in
    // it.
    const DynArray &list = g_statue_grid[cell][cell];
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(((const int *)list.data)[0], 2);
}

TEST_F(TrackTest, FailedTerrainLeavesNoTrackAndUnloads)
{
    // The timing gates are valid, so a checkpoint count of 0 below can only mean that the load
    // stopped before reading them.
    dir.put("timing_gates", CHECKPOINTS_ONLY); // everything but a ground
    dir.put("texturelist", "dirt.png\n");
    ASSERT_EQ(track_load(), 0);
    EXPECT_EQ(g_track_dir, nullptr);
    EXPECT_EQ(g_track_title, nullptr);
    EXPECT_EQ(g_checkpoint_count, 0) << "nothing after the terrain is read";
    EXPECT_NE(g_statues.data, nullptr) << "the arrays exist for the unload";
    // A failed load leaves its arrays allocated, so the caller has to unload after a result of 0
    // as well.
    track_unload();
    EXPECT_EQ(g_statues.data, nullptr);
    EXPECT_EQ(g_billboards.data, nullptr);
    EXPECT_EQ(g_statue_grid[7][7].data, nullptr);
    track_unload(); // and once more with nothing loaded
}

TEST_F(TrackTest, UnloadLeavesNoTiming)
{
    dir.ground();
    // This track has a checkpoint, start gates and module statues, so the counts checked after the
    // unload had something to clear.
    dir.put("timing_gates", TWO_MODULES);
    ASSERT_EQ(track_load(), 1);
    ASSERT_EQ(g_checkpoint_count, 1);
    track_unload();
    EXPECT_EQ(g_checkpoint_count, 0);
    EXPECT_EQ(g_checkpoints, nullptr);
    EXPECT_EQ(g_lap_gates, nullptr);
    // One sum covers the four values: a single count left above zero makes it fail.
    EXPECT_EQ(g_firstlap_gates + g_lap_gate_count + g_firstlap_timed + g_lap_timed, 0);
    EXPECT_EQ(g_start_gate_count, 0);
    EXPECT_EQ(g_statues.count, 0);
    // The terrain object itself outlives the unload and can still be read; only its heights are
    // gone.
    EXPECT_EQ(g_terrain->heights, nullptr);
}

TEST(TrackTerrainMode, RenderingMethodItems)
{
    // Software, Hardware/Copy, Hardware/Direct, Shaders/Copy, Shaders/Direct
    const int expected[] = {1, 2, 3, 2, 3};
    for (int item = 0; item < 5; item++)
        EXPECT_EQ(track_terrain_mode(item), expected[item]) << item;
    // Items outside 0 to 4 give 3, the same mode as both Direct items; -1 and 5 are the nearest
    // values on either side.
    EXPECT_EQ(track_terrain_mode(-1), 3);
    EXPECT_EQ(track_terrain_mode(5), 3);
}

} // namespace
