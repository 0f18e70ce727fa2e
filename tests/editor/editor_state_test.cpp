// The editor's per-track state: set-up and release, the "edinfo" reader's statement rules, the
// save and reload round trip, failed saves, and the "Tile" slider's maximum.
#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "editor/editor.h"
#include "editor/editor_panel.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/file_limit.h"

using namespace editor_test;

namespace {

TEST_F(EditorTest, SetUpWithoutEdinfo)
{
    // The height is set before init(), so finding it later in both the reference heights and undo
    // level 0 shows that set-up copies the terrain it is given.
    synthetic_height(t, 3, 4) = 7.5f;
    init();
    EXPECT_EQ(g_editor.terrain, t);
    EXPECT_EQ(g_editor.gradients.count, 0);
    EXPECT_EQ(g_editor.sel_gradient, -1);
    EXPECT_STREQ(g_editor.status, "OK");
    EXPECT_EQ(g_editor.mode, MODE_RAISE);
    EXPECT_FLOAT_EQ(g_editor.view_x, 64.0f);
    EXPECT_FLOAT_EQ(g_editor.view_z, 64.0f);
    EXPECT_EQ(g_editor.line_anchor_x, -1.0f);
    EXPECT_EQ(g_editor.sel_statue, 0);
    EXPECT_EQ(g_editor.last_billboard, -1);
    // The ring holds the terrain as loaded, and the reference heights equal it.
    EXPECT_EQ(g_editor.undo_count, 1);
    // The head is the slot the next commit writes. Set-up filled slot 0, so it stands at 1.
    EXPECT_EQ(g_editor.undo_head, 1);
    EXPECT_EQ(g_editor.undo_pending, 0);
    // Samples lie row by row, 129 to a row, so x = 3, z = 4 is index 3 + 516 = 519.
    EXPECT_EQ(g_editor.ref_heights[3 + 129 * 4], 7.5f);
    EXPECT_EQ(g_editor.undo[0].heights[3 + 129 * 4], 7.5f);
    for (const UndoLevel &level : g_editor.undo)
        EXPECT_NE(level.normals, nullptr); // the terrain has a normals layer
}

TEST_F(EditorTest, NoNormalsLayerNoNormalsBuffers)
{
    // The pointer is cleared along with the free, because a null map is how the terrain says it
    // has no normals layer. Undo levels then go without normals but still need their shading.
    free(t->normal_map);
    t->normal_map = nullptr;
    init();
    for (const UndoLevel &level : g_editor.undo) {
        EXPECT_EQ(level.normals, nullptr);
        EXPECT_NE(level.shading, nullptr);
    }
}

TEST_F(EditorTest, CommitOnlyWhenPendingAndRingWraps)
{
    init();
    editor_undo_commit(); // nothing pending
    EXPECT_EQ(g_editor.undo_count, 1);
    // Set-up leaves one level and the head at 1. Ten commits bring the head to 11 % 8 = 3, while
    // the count stops at 8 because the oldest levels are overwritten. Heights and shading get the
    // same number each round, so the newest level can be recognised in both.
    for (int i = 0; i < 10; i++) {
        synthetic_height(t, 0, 0) = (float)i;
        t->shading[0] = (uint8_t)i;
        g_editor.undo_pending = 1;
        editor_undo_commit();
    }
    EXPECT_EQ(g_editor.undo_count, 8);
    EXPECT_EQ(g_editor.undo_head, 11 % 8);
    // Adding 7 steps back one slot in a ring of 8 without going negative when the head is 0. Here
    // (3 + 7) % 8 = 2, the slot written by the last round, i = 9.
    const UndoLevel &newest = g_editor.undo[(g_editor.undo_head + 7) % 8];
    EXPECT_EQ(newest.heights[0], 9.0f);
    EXPECT_EQ(newest.shading[0], 9);
    EXPECT_EQ(g_editor.ref_heights[0], 9.0f);
}

TEST_F(EditorTest, FreeLeavesEmptyLists)
{
    put_edinfo("add_gradient 1 2 3 4\nadd_point 0 0 0\n");
    init();
    ASSERT_EQ(g_editor.gradients.count, 1);
    editor_free_track();
    set_up = 0;
    EXPECT_EQ(g_editor.gradients.count, 0);
    // A capacity of 0 shows that the storage was released, where a count of 0 alone could mean a
    // list that was merely emptied.
    EXPECT_EQ(g_editor.gradients.capacity, 0);
    EXPECT_EQ(g_editor.decal_set.capacity, 0);
    EXPECT_EQ(g_editor.ref_heights, nullptr);
    EXPECT_EQ(g_editor.undo[7].heights, nullptr);
}

// One "edinfo" text and the gradients it gives: "g" starts a gradient with its start and end,
// then each point as distance:height:type.
struct ParseCase {
    const char *name;
    const char *text;
    const char *expect;
};

// Flattens the whole gradient list into one string, so a single comparison covers the number of
// gradients, their ends and their profiles. The file gives a point as type, distance, height, but
// the output order differs: "add_point 1 30 2.5" becomes " 30:2.5:1".
std::string describe()
{
    std::string out;
    for (int i = 0; i < g_editor.gradients.count; i++) {
        const EditorGradient *g = (const EditorGradient *)util_array_at(&g_editor.gradients, i);
        char buf[128];
        snprintf(buf, sizeof buf, "g %g %g %g %g", g->start_x, g->start_z, g->end_x, g->end_z);
        out += buf;
        // Points and types are parallel lists: entry k of one belongs to entry k of the other, so
        // their counts must agree.
        EXPECT_EQ(g->points.count, g->types.count);
        for (int k = 0; k < g->points.count; k++) {
            const ProfilePoint *p = (const ProfilePoint *)util_array_at(&g->points, k);
            snprintf(buf, sizeof buf, " %g:%g:%d", p->distance, p->height,
                     *(const SegmentType *)util_array_at(&g->types, k));
            out += buf;
        }
        // The terminator keeps neighbouring gradients apart and makes one without points visible
        // as "g 1 2 3 4;".
        out += ";";
    }
    return out;
}

TEST_F(EditorTest, ParseTable)
{
    // The statement before the blanks is complete, so a reader that kept just the front of the
    // line would accept it. The point after it must vanish too, since no gradient exists to take
    // it.
    const std::string overlong =
        "add_gradient 1 2 3 4 " + std::string(1200, ' ') + "\nadd_point 0 0 0\n";
    // The filler is as long as the text one line buffer holds beside its terminator. A reader
    // working in buffer-sized pieces would start its second piece exactly at "add_gradient 9 9 9
    // 9" and take it for a statement.
    const std::string tail_statement =
        std::string(EDITOR_LINE_SIZE - 1, 'x') + "add_gradient 9 9 9 9\nadd_gradient 1 1 1 1\n";
    const ParseCase cases[] = {
        {"empty", "", ""},
        {"gradient without points keeps an empty profile", "add_gradient 100 200 150 200\n",
         "g 100 200 150 200;"},
        {"types 1 curve, 0 and 2 line",
         "add_gradient 0 0 10 0\nadd_point 1 0 1\n"
         "add_point 2 5 2\nadd_point 0 10 3\n",
         "g 0 0 10 0 0:1:1 5:2:0 10:3:0;"},
        {"leading blanks and tabs", "  \tadd_gradient 1 2 3 4\n   add_point 1 2 3\n",
         "g 1 2 3 4 2:3:1;"},
        {"keyword running into letters", "add_gradientx 1 2 3 4\nadd_pointy 0 1 1\n", ""},
        {"three numbers", "add_gradient 1 2 3\n", ""},
        {"point before any gradient", "add_point 0 1 1\nadd_gradient 1 2 3 4\n", "g 1 2 3 4;"},
        {"point with two numbers", "add_gradient 1 2 3 4\nadd_point 0 1\n", "g 1 2 3 4;"},
        {"other keywords and comments", "# note\nadd_thing 1\n\nadd_gradient 1 2 3 4\n",
         "g 1 2 3 4;"},
        {"no newline at the end", "add_gradient 1 2 3 4\nadd_point 0 5 6", "g 1 2 3 4 5:6:0;"},
        {"carriage returns", "add_gradient 1 2 3 4\r\nadd_point 0 5 6\r\n", "g 1 2 3 4 5:6:0;"},
        {"points go to the gradient added last",
         "add_gradient 0 0 1 0\nadd_point 0 0 0\nadd_gradient 5 5 6 5\nadd_point 1 1 1\n",
         "g 0 0 1 0 0:0:0;g 5 5 6 5 1:1:1;"},
        {"not-a-number and infinite values are skipped",
         "add_gradient nan 0 1 0\nadd_gradient 0 0 inf 0\nadd_gradient 1 2 3 4\n"
         "add_point 0 nan 1\nadd_point 0 1 -inf\nadd_point 0 1 2\n",
         "g 1 2 3 4 1:2:0;"},
        {"an overlong line is skipped whole", overlong.c_str(), ""},
        {"the tail of an overlong line is no statement", tail_statement.c_str(), "g 1 1 1 1;"},
    };
    // The cases share one editor, so init() must also drop the gradients of the case before.
    // Malformed statements are passed over silently, which is why the status stays "OK"
    // throughout.
    for (const ParseCase &c : cases) {
        put_edinfo(c.text);
        init();
        EXPECT_EQ(describe(), c.expect) << c.name;
        EXPECT_STREQ(g_editor.status, "OK") << c.name;
    }
}

TEST_F(EditorTest, SaveAndReloadRoundTrip)
{
    // Negative and fractional values, both segment types and a last gradient without points are
    // covered. No value has more than six decimals, the precision of the saved text, so the reload
    // can match exactly.
    put_edinfo("add_gradient 100 200 150 200\nadd_point 0 0 0\nadd_point 0 50 0\n"
               "add_gradient -1.25 3.5 7.125 9\nadd_point 1 30 2.5\nadd_point 0 10 -4\n"
               "add_point 1 20 0.333333\n"
               "add_gradient 5 5 6 6\n");
    init();
    const std::string before = describe();
    ASSERT_EQ(g_editor.gradients.count, 3);
    ASSERT_EQ(editor_save_edinfo(), 1);
    const std::string text = test_file_text(edinfo_path());
    const std::string first = "add_gradient 100.000000 200.000000 150.000000 200.000000\n"
                              "add_point 0 0.000000 0.000000\n"
                              "add_point 0 50.000000 0.000000\n";
    EXPECT_EQ(text.substr(0, first.size()), first);
    init();
    EXPECT_EQ(describe(), before);
    // Loading must leave the file as it was saved.
    EXPECT_EQ(test_file_text(edinfo_path()), text);
}

TEST_F(EditorTest, SavingNoGradientsWritesAnEmptyFile)
{
    init();
    EXPECT_EQ(editor_save_edinfo(), 1);
    // The starting text makes sure that the empty result comes from the read itself.
    std::string bytes = "unread";
    ASSERT_TRUE(test_read_file(edinfo_path(), &bytes));
    EXPECT_EQ(bytes, "");
}

TEST_F(EditorTest, FailedWriteIsReportedAndKeepsTheOldFile)
{
    put_edinfo("add_gradient 1 2 3 4\n");
    init();
    // One gradient line alone takes about 50 bytes, so 21 gradients are far beyond the 200-byte
    // limit and far below the 1 MiB one used afterwards. The second save succeeding ties the first
    // failure to the limit.
    for (int i = 0; i < 20; i++)
        editor_gradient_new();
    // The disk fills up after 200 bytes: the save must say so and leave the old gradients.
    EXPECT_EQ(test_run_with_file_limit(200, [] { return editor_save_edinfo(); }), 0);
    EXPECT_EQ(test_file_text(edinfo_path()), "add_gradient 1 2 3 4\n");
    EXPECT_EQ(test_run_with_file_limit(1 << 20, [] { return editor_save_edinfo(); }), 1);
}

TEST_F(EditorTest, SaveWithoutTrackFails)
{
    init();
    g_track_dir = nullptr;
    EXPECT_EQ(editor_save_edinfo(), 0);
}

TEST_F(EditorTest, NewGradientAtTheViewCentre)
{
    init();
    g_editor.view_x = 30.0f;
    g_editor.view_z = 40.0f;
    g_window_width = 641; // halves are rounded down
    g_window_height = 481;
    editor_gradient_new();
    ASSERT_EQ(g_editor.sel_gradient, 0);
    const EditorGradient *g = gradient(0);
    EXPECT_FLOAT_EQ(g->start_x, 30.0f);
    EXPECT_FLOAT_EQ(g->start_z, 40.0f);
    EXPECT_FLOAT_EQ(g->end_x, 80.0f);
    EXPECT_FLOAT_EQ(g->end_z, 40.0f);
    // The profile spans the axis: 80 - 30 = 50 units, flat at height 0.
    ASSERT_EQ(g->points.count, 2);
    EXPECT_EQ(point(g, 1).distance, 50.0f);
    EXPECT_EQ(point(g, 1).height, 0.0f);
    EXPECT_EQ(type(g, 0), SEGMENT_LINE);
    EXPECT_EQ(g_editor.sel_point, -1);
    editor_gradient_new();
    EXPECT_EQ(g_editor.sel_gradient, 1);
    EXPECT_EQ(g_editor.gradients.count, 2);
}

// Tile descriptors: bits 8-15 the set corners' material, bits 16-23 the clear corners'.
int descriptor(int set, int clear)
{
    // The low bits are the same in each descriptor and not zero, so only the two materials can
    // make a tile plain. For example, descriptor(5, 6) is 0x060505.
    return (set << 8) | (clear << 16) | 0x5;
}

// Tile i counts while both its materials are i, and the maximum is the last such index, or 0 when
// there is none. With six plain tiles, tile 6 mixes 5 and 6 and ends the run at 5, so the plain
// tile 7 after it is not reached.
TEST_F(EditorTest, TileSliderMaximumFromPlainTiles)
{
    struct Case {
        const char *name;
        std::vector<int> tiles;
        int max;
    } cases[] = {
        {"no tiles", {}, 0},
        {"tile 0 not plain", {descriptor(1, 0), descriptor(1, 1)}, 0},
        {"one plain tile", {descriptor(0, 0)}, 0},
        {"six plain, then a transition",
         {descriptor(0, 0), descriptor(1, 1), descriptor(2, 2), descriptor(3, 3), descriptor(4, 4),
          descriptor(5, 5), descriptor(5, 6), descriptor(7, 7)},
         5},
        {"a plain tile of another material stops the count",
         {descriptor(0, 0), descriptor(2, 2)},
         0},
    };
    for (const Case &c : cases) {
        // The count must bound the scan, because descriptors of earlier cases stay in the array.
        // In the last case, entry 2 still holds a plain material 2 from the case before.
        t->tile_count = (int)c.tiles.size();
        for (size_t i = 0; i < c.tiles.size(); i++)
            t->tile_descriptor[i] = c.tiles[i];
        EXPECT_EQ(editor_plain_tile_max(t), c.max) << c.name;
    }
}

TEST_F(EditorTest, TileValueIsClampedToTheNewTrack)
{
    t->tile_count = 3;
    for (int i = 0; i < 3; i++)
        t->tile_descriptor[i] = descriptor(i, i);
    // The slider is a global that outlives a track, so set-up has to fit it to the new range.
    // Three plain tiles give a maximum of 2, and 9 comes down to it.
    g_editor_tile.value = 9; // left from a track with more plain tiles
    init();
    EXPECT_EQ(g_editor_tile.max, 2.0);
    EXPECT_EQ(g_editor_tile.value, 2.0);
    // A value already in range survives set-up, so the user's choice is clamped and not reset.
    g_editor_tile.value = 1;
    init();
    EXPECT_EQ(g_editor_tile.value, 1.0);
}

} // namespace
