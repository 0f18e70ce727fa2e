// Tests of the track's object files: "statues", "billboards" and "flaggers" read by the track
// load and the first two saved back, tint names, and names kept when their files are missing.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "bike/particle.h"
#include "engine/core/msg.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/track_objects.h"
#include "tests/race/race_track.h"

namespace {

using namespace race_test;

// Reads g_statues afresh at each call, so a test that has reloaded the track sees the current
// entry. The index counts the whole list: statues of start-gate modules come before those of the
// statues file.
const Statue *statue(int i)
{
    return (const Statue *)util_array_at(&g_statues, i);
}

// The index counts the whole list, in which particles and flaggers hold the lower places, so tests
// add g_user_billboards_start to reach a line of the billboards file.
const Billboard *billboard(int i)
{
    return (const Billboard *)util_array_at(&g_billboards, i);
}

// Every picture and model named here is missing, and so is every shape but "@filespole.shp": the
// save must still write each name as the file gave it.
const char STATUES[] = "[10.000000 0.000000 20.000000] 0.500000 @tree.zv @tree.png @tree.shp\n"
                       "[30.500000 1.250000 40.000000] 4.000000 @banner.zv @banner.png null\n"
                       "[60.000000 0.000000 70.000000] -7.000000 null @hay.png @filespole.shp\n"
                       "[80.000000 -2.000000 90.000000] 1.000000 null null null\n";

// One line for each form of the picture word: a plain name, a tint with a name, a tint alone, and
// a prefix whose "zz" is no hex number, which must stay part of the name.
const char BILLBOARDS[] = "[1.000000 0.000000 2.000000] 6.000000 0.500000 @tree.png\n"
                          "[3.000000 1.500000 4.000000] 8.000000 1.000000 #ff8000#@flag.png\n"
                          "[5.000000 0.000000 6.000000] 2.000000 2.000000 #102030#\n"
                          "[7.000000 0.000000 8.000000] 2.000000 2.000000 #zz0000#@odd.png\n";

// The two modules put two statues ahead of the statues file, and the two checkpoints make 1 the
// highest gate a section flagger can watch. Tests below rely on both numbers.
const char TWO_MODULES[] = "startinggate:\n[100 0 100] 0\n[110 0 100] 0\n"
                           "checkpoints:\n10 [1 2 3] [0 0 1]\n10 [4 5 6] [0 0 1]\n"
                           "firstlap:\n0 1\nnormallap:\n0 1\n";

// Adds to TrackTest what object files need: ground for the heights, one shape that really exists,
// and guards for the two flagger globals that a load overwrites.
class TrackFiles : public TrackTest {
  protected:
    GlobalGuard<StartFlagger> start_guard{g_start_flagger};
    GlobalGuard<LapFlagger> lap_guard{g_second_flagger};
    // The name is appended with no separator, so test_data_tree() has to end in one. STATUES
    // refers to this file as "@filespole.shp".
    std::string pole = test_data_tree() + "filespole.shp";

    // The shape has to be on disk before a test calls track_load(), or the statue naming it would
    // get a null shape. The ground gives the terrain heights that the y checks add to.
    void SetUp() override
    {
        TrackTest::SetUp();
        write_file(pole, shape_file(1.5f));
        dir.ground();
    }
    // The shape lies in the test data tree and not in a folder of this test's own, so it is
    // removed by hand.
    void TearDown() override
    {
        TrackTest::TearDown();
        remove_file(pole);
    }
    // Returns the whole text a saver wrote, so tests can compare it byte by byte, number format
    // and line ends included.
    std::string saved(const char *file) const { return read_file(dir.saved_dir() + "/" + file); }
};

TEST_F(TrackFiles, StatuesSaveBackByteForByte)
{
    dir.put("timing_gates", TWO_MODULES);
    dir.put("statues", STATUES);
    ASSERT_EQ(track_load(), 1);
    // The modules' statues take indexes 0 and 1, so the file's four lines become 2 to 5 and the
    // list holds 2 + 4 = 6.
    ASSERT_EQ(g_first_user_statue, 2);
    ASSERT_EQ(g_statues.count, 6);
    EXPECT_EQ(statue(2)->model, nullptr) << "the model file is missing";
    EXPECT_EQ(statue(2)->shape, nullptr);
    // The distance is held squared: the file's 4 becomes 4 * 4 = 16. The save must undo this, as
    // the text compared below has 4.000000 again.
    EXPECT_EQ(statue(3)->facing_distance, 16.0f);
    EXPECT_EQ(statue(3)->shape_name, nullptr) << "\"null\" names none";
    // Model and shape load independently: this line has "null" for its model, yet its shape is the
    // one SetUp wrote.
    EXPECT_NE(statue(4)->shape, nullptr) << "no model, but it collides";
    EXPECT_EQ(statue(4)->texture, 0);
    EXPECT_EQ(statue(5)->model_name, nullptr);
    // The second number in the brackets is a height above the ground at that x and z, so -2 sinks
    // the statue 2 below the surface. The save has to take the ground off again to give back
    // -2.000000.
    EXPECT_FLOAT_EQ(statue(5)->y, terrain_height_at(g_terrain, 80, 90) - 2.0f);

    ASSERT_EQ(track_save_statues(), 1);
    EXPECT_EQ(saved("statues"), STATUES) << "start-gate modules left out, every name kept";

    // and the saved file reads back to the same statues
    std::string first = saved("statues");
    dir.put("statues", first);
    ASSERT_EQ(reload(), 1);
    ASSERT_EQ(track_save_statues(), 1);
    EXPECT_EQ(saved("statues"), first);
}

// The second line has "zero" where a number belongs. Reading stops there and does not resume at
// the next good line, so only the first statue exists, while the load itself still succeeds.
TEST_F(TrackFiles, StatuesEndAtTheFirstIncompleteLine)
{
    dir.put("statues", "[1 0 1] 0 null null null\n[2 0 2] zero null null null\n"
                       "[3 0 3] 0 null null null\n");
    ASSERT_EQ(track_load(), 1);
    ASSERT_EQ(g_statues.count, 1);
    EXPECT_EQ(statue(0)->x, 1.0f);
}

TEST_F(TrackFiles, BillboardsSaveBackByteForByteWithTints)
{
    dir.put("billboards", BILLBOARDS);
    ASSERT_EQ(track_load(), 1);
    ASSERT_EQ(g_billboards.count, g_user_billboards_start + 4);
    // The sort list is sized with the billboards, two entries for each, whatever kind of billboard
    // it is.
    EXPECT_EQ(g_billboard_sort.count, 2 * g_billboards.count);
    // The second line of the file, at x 3 and z 4 with a height of 1.5 above the ground.
    const Billboard *b = billboard(g_user_billboards_start + 1);
    EXPECT_FLOAT_EQ(b->y, terrain_height_at(g_terrain, 3, 4) + 1.5f);
    EXPECT_EQ(b->height, 8.0f);
    EXPECT_EQ(b->aspect, 1.0f);
    EXPECT_EQ(b->texture, 0) << "the picture is missing";

    ASSERT_EQ(track_save_billboards(), 1);
    EXPECT_EQ(saved("billboards"), BILLBOARDS) << "none dropped for a missing picture";
}

// Follows one picture word through both directions: track_add_billboard() splits it into tint and
// name, and the save joins them again. Hex digits come back in lower case, a white tint is
// dropped, and a malformed prefix is left in the name with a white tint.
TEST_F(TrackFiles, TintNames)
{
    // The cases add billboards by hand, but saving still needs a loaded track: without a track
    // folder it fails.
    ASSERT_EQ(track_load(), 1);
    struct Case {
        const char *name;
        uint8_t tint[3];
        const char *texture_name; // kept for the save
        const char *saved;        // the word written back
    } cases[] = {
        {"@tree.png", {255, 255, 255}, "@tree.png", "@tree.png"},
        {"#ff8000#@flag.png", {255, 128, 0}, "@flag.png", "#ff8000#@flag.png"},
        {"#FF8000#@flag.png", {255, 128, 0}, "@flag.png", "#ff8000#@flag.png"},
        {"#102030#", {16, 32, 48}, "", "#102030#"},
        {"#ffffff#@a.png", {255, 255, 255}, "@a.png", "@a.png"},
        {"#zz0000#@odd.png", {255, 255, 255}, "#zz0000#@odd.png", "#zz0000#@odd.png"},
        {"#12345#x", {255, 255, 255}, "#12345#x", "#12345#x"},
        {"#123456", {255, 255, 255}, "#123456", "#123456"},
        {"#abc#", {255, 255, 255}, "#abc#", "#abc#"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the list and moving the user start to 0 makes the new billboard index 0 and the
        // only one saved, so the file holds exactly one line for each case.
        util_array_clear(&g_billboards);
        g_user_billboards_start = 0;
        int i = track_add_billboard(1, 0, 2, 3, 1, c.name);
        ASSERT_EQ(i, 0);
        const Billboard *b = billboard(i);
        EXPECT_EQ(b->tint[0], c.tint[0]);
        EXPECT_EQ(b->tint[1], c.tint[1]);
        EXPECT_EQ(b->tint[2], c.tint[2]);
        EXPECT_EQ(b->tint[3], 255);
        EXPECT_STREQ(b->name, c.texture_name);
        EXPECT_EQ(b->texture, 0);
        ASSERT_EQ(track_save_billboards(), 1);
        // The arguments 1, 0, 2, 3, 1 come back as x, height above ground, z, height and aspect.
        // Only the last word differs between cases.
        EXPECT_EQ(saved("billboards"),
                  std::string("[1.000000 0.000000 2.000000] 3.000000 1.000000 ") + c.saved + "\n");
    }
}

TEST_F(TrackFiles, BillboardWithoutANameIsNotSaved)
{
    ASSERT_EQ(track_load(), 1);
    track_add_billboard(1, 0, 1, 1, 1, nullptr);
    track_add_billboard(2, 0, 2, 1, 1, "#ffffff#"); // white and no picture: nothing to write
    // The index is taken from the call because the two billboards added before it stay in the
    // list, though neither is written.
    int tinted = track_add_billboard(3, 0, 3, 1, 1, "@a.png");
    Billboard *b = (Billboard *)util_array_at(&g_billboards, tinted);
    b->tint[1] = 0; // the editor gives a copy the tint of the original
    ASSERT_EQ(track_save_billboards(), 1);
    // The prefix is made from the current tint, not from the word first given: white with its
    // green set to 0 is ff00ff, so "@a.png" gains a prefix it never had.
    EXPECT_EQ(saved("billboards"),
              "[3.000000 0.000000 3.000000] 1.000000 1.000000 #ff00ff#@a.png\n");
}

TEST_F(TrackFiles, SavesWithoutATrackFail)
{
    g_track_dir = nullptr;
    const struct {
        int (*save)(void);
        const char *message;
    } savers[] = {{track_save_statues, "Can't open 'statues'\n"},
                  {track_save_billboards, "Can't open 'billboards'\n"}};
    for (const auto &saver : savers) {
        // The head is the slot the next message goes into, so it is noted before the save. The
        // head must have moved before the slot is read, or an old message could be compared.
        int head = g_msg_head;
        EXPECT_EQ(saver.save(), 0);
        ASSERT_NE(g_msg_head, head);
        EXPECT_STREQ(g_msg_ring[head], saver.message);
    }
}

// In file order: the start flagger (from, to, height, aspect, move time, five pictures), the lap
// flagger (position, height, aspect, four pictures), then section flaggers up to the end
// (position, height, aspect, four watched gates, normal and alert pictures).
const char FLAGGERS[] = "[10 0 20] [30 1 40] 6 0.5 2\n"
                        "@start1.png @start2.png @start3.png @start4.png @start5.png\n"
                        "[50 2 60] 7 0.75\n"
                        "@lap1.png @lap2.png @lap3.png @lap4.png\n"
                        "[70 0 80] 5 1 1 -5 9 -1\n"
                        "@flag.png @alert.png\n"
                        "[90 0 100] 5 1 0 0 0 0\n"
                        "#ff0000#@flag.png @alert.png\n";

TEST_F(TrackFiles, FlaggersOfAllThreeKinds)
{
    dir.put("timing_gates", TWO_MODULES);
    dir.put("flaggers", FLAGGERS);
    ASSERT_EQ(track_load(), 1);
    // The particles own the first PARTICLE_COUNT billboards. The four flaggers follow in file
    // order, and the billboards file starts after them.
    const int first = PARTICLE_COUNT;
    EXPECT_EQ(g_user_billboards_start, first + 4);

    const StartFlagger &st = g_start_flagger;
    EXPECT_EQ(st.billboard, first);
    const float from[3] = {10, 0, 20}, to[3] = {30, 1, 40};
    EXPECT_EQ(memcmp(st.from, from, sizeof from), 0);
    EXPECT_EQ(memcmp(st.to, to, sizeof to), 0);
    EXPECT_EQ(st.move_time, 2.0f);
    const Billboard *b = billboard(first);
    EXPECT_EQ(b->x, 10.0f);
    EXPECT_FLOAT_EQ(b->y, terrain_height_at(g_terrain, 10, 20));
    EXPECT_EQ(b->height, 6.0f);
    EXPECT_EQ(b->aspect, 0.5f);
    EXPECT_STREQ(b->name, "@start1.png");

    EXPECT_EQ(g_second_flagger.billboard, first + 1);
    EXPECT_EQ(billboard(first + 1)->height_offset, 2.0f);
    EXPECT_STREQ(billboard(first + 1)->name, "@lap1.png");

    ASSERT_EQ(g_section_flaggers.count, 2);
    const SectionFlagger *f = (const SectionFlagger *)g_section_flaggers.data;
    EXPECT_EQ(f[0].billboard, first + 2);
    // With two checkpoints the limits are -1 and 1, so the file's 1 -5 9 -1 becomes 1 -1 1 -1.
    const int clamped[4] = {1, -1, 1, -1}; // to -1..checkpoint count - 1
    EXPECT_EQ(memcmp(f[0].watched, clamped, sizeof clamped), 0);
    EXPECT_EQ(f[1].billboard, first + 3);
    EXPECT_EQ(billboard(first + 3)->tint[1], 0) << "a flagger's billboard takes a tint too";
}

// Cuts the file off at different points. A flagger exists once its numbers and at least its first
// picture are read, even if later pictures are missing; with its numbers incomplete it gets no
// billboard.
TEST_F(TrackFiles, FlaggersDefinedInPartAndReset)
{
    struct Case {
        const char *name;
        const char *file;
        int start_billboard, lap_billboard, sections;
    } cases[] = {
        {"no file", nullptr, -1, -1, 0},
        {"start position only", "[10 0 20] [30 1 40] 6 0.5 2\n", -1, -1, 0},
        {"start with two textures", "[10 0 20] [30 1 40] 6 0.5 2\n@a.png @b.png\n", 0, -1, 0},
        {"lap flagger without its last texture",
         "[1 0 1] [2 0 2] 6 1 2 @a @b @c @d @e\n[3 0 3] 7 1 @l1 @l2 @l3\n", 0, 1, 0},
        {"section flagger without its alert",
         "[1 0 1] [2 0 2] 6 1 2 @a @b @c @d @e\n[3 0 3] 7 1 @l1 @l2 @l3 @l4\n"
         "[4 0 4] 5 1 0 0 0 0 @n\n",
         0, 1, 1},
        {"section flagger without its watched gates",
         "[1 0 1] [2 0 2] 6 1 2 @a @b @c @d @e\n[3 0 3] 7 1 @l1 @l2 @l3 @l4\n"
         "[4 0 4] 5 1 0 0 @n @a\n",
         0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // the flaggers of a load before must not survive into this one
        g_start_flagger.billboard = 77;
        g_start_flagger.move_time = 9;
        g_start_flagger.textures[4] = 5;
        g_second_flagger.billboard = 78;
        if (c.file)
            dir.put("flaggers", c.file);
        else
            remove_file(dir.file("flaggers"));
        ASSERT_EQ(reload(), 1);
        // Turns the table's place among the flaggers into a billboard index, and leaves -1 for a
        // flagger that is not defined.
        auto at = [](int k) { return k < 0 ? -1 : PARTICLE_COUNT + k; };
        EXPECT_EQ(g_start_flagger.billboard, at(c.start_billboard));
        EXPECT_EQ(g_second_flagger.billboard, at(c.lap_billboard));
        EXPECT_EQ(g_section_flaggers.count, c.sections);
        EXPECT_EQ(g_start_flagger.textures[4], 0);
        if (!c.file) {
            EXPECT_EQ(g_start_flagger.move_time, 1.0f);
        }
        // Each comparison adds 1 when that flagger exists, so the sum also shows that a half-read
        // flagger leaves no stray billboard behind.
        EXPECT_EQ(g_billboards.count,
                  PARTICLE_COUNT + (c.start_billboard >= 0) + (c.lap_billboard >= 0) + c.sections);
    }
}

} // namespace
