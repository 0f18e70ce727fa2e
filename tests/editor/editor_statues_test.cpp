// Statue operations: pick by centre or arrow tip, delete that spares the start-gate pieces, copy
// at the cursor and line-up, each leaving the statue grid in step with the statues.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "editor/editor_statues.h"
#include "race/track.h"
#include "tests/editor/editor_fixture.h"

using namespace editor_test;

namespace {

class StatueTest : public EditorTest {
  protected:
    GlobalGuard<Terrain *> terrain{g_terrain};
    GlobalGuard<int> first_user{g_first_user_statue};
    const char *shape = "@editor-statue-stone.shp"; // cached by name for the whole run

    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(
            test_write_file(home.user + "editor-statue-stone.shp", "1\n0 0 0 1.5 0.5 1000 10\n"));
        g_terrain = t;
        init();
        g_first_user_statue = 0;
        track_grid_rebuild();
    }
    void TearDown() override
    {
        track_free_statues();
        EditorTest::TearDown();
    }
    int add(float x, float z, float yaw = 0, const char *model = nullptr)
    {
        int i = track_add_statue(x, 0, z, yaw, model, nullptr, shape);
        track_grid_rebuild();
        return i;
    }
    static Statue &st(int i) { return *(Statue *)util_array_at(&g_statues, i); }
    // The statues listed in the grid cell of world point (x, z).
    static std::vector<int> cell_of(float x, float z)
    {
        const DynArray &cell = g_statue_grid[track_grid_cell(z)][track_grid_cell(x)];
        const int *v = (const int *)cell.data;
        return std::vector<int>(v, v + (v ? cell.count : 0));
    }
    static bool in_cell(float x, float z, int i)
    {
        for (int v : cell_of(x, z))
            if (v == i)
                return true;
        return false;
    }
};

TEST_F(StatueTest, PickCentreBeforeTipAndMissClears)
{
    // statue 0's arrow tip (4 ft towards -z, marker scale 1) lies on statue 1's centre
    add(40, 44);
    add(40, 40);
    cursor_at(40, 40);
    editor_pick_statue();
    EXPECT_EQ(g_editor.sel_statue, 1);
    EXPECT_EQ(g_editor.drag_kind, 1);

    // a statue turned by pi/2 has its tip 4 ft towards -x
    add(80, 80, (float)M_PI_2);
    cursor_at(76.2f, 80);
    editor_pick_statue();
    EXPECT_EQ(g_editor.sel_statue, 2);
    EXPECT_EQ(g_editor.drag_kind, 2);

    cursor_at(60, 60);
    editor_pick_statue();
    EXPECT_EQ(g_editor.sel_statue, -1);
    EXPECT_EQ(g_editor.drag_kind, 0);
    EXPECT_EQ(t->dirty, 0) << "picks change nothing";
}

TEST_F(StatueTest, DeleteSparesStartGateAndTakesTheFirstUserStatue)
{
    add(50, 50); // a start-gate piece
    add(50, 50.2f);
    add(50, 50.1f);
    add(90, 90);
    g_first_user_statue = 1;
    g_editor.sel_statue = 3;
    cursor_at(50, 50);
    editor_statue_delete();
    ASSERT_EQ(g_statues.count, 3);
    EXPECT_FLOAT_EQ(st(0).z, 50.0f) << "the start-gate piece stays";
    EXPECT_FLOAT_EQ(st(1).z, 50.1f) << "the first user statue in reach went";
    EXPECT_EQ(g_editor.sel_statue, 3) << "the selection index is left alone";
    EXPECT_EQ(t->dirty, 1);
    // the grid names the statues by their new indices
    EXPECT_TRUE(in_cell(90, 90, 2));
    EXPECT_FALSE(in_cell(90, 90, 3));
    editor_statue_delete();
    editor_statue_delete(); // only the start-gate piece is left in reach
    ASSERT_EQ(g_statues.count, 2);
    EXPECT_FLOAT_EQ(st(0).z, 50.0f);
}

TEST_F(StatueTest, CopyAtTheCursorIsSeatedAndFoundInItsCell)
{
    synthetic_height(t, 100, 30) = 6; // a bump under the copy's place
    int i = add(30, 30, 1.25f);
    st(i).height_offset = 2;
    g_editor.sel_statue = i;
    cursor_at(100, 30);
    editor_statue_clone();
    ASSERT_EQ(g_statues.count, 2);
    const Statue &copy = st(1);
    EXPECT_FLOAT_EQ(copy.x, 100);
    EXPECT_FLOAT_EQ(copy.z, 30);
    EXPECT_FLOAT_EQ(copy.yaw, 1.25f);
    EXPECT_FLOAT_EQ(copy.height_offset, 2);
    EXPECT_FLOAT_EQ(copy.y, 8) << "ground height plus offset";
    EXPECT_STREQ(copy.shape_name, shape);
    ASSERT_NE(copy.shape, nullptr);
    EXPECT_NE(copy.shape, st(0).shape) << "an instance of its own";
    EXPECT_EQ(g_editor.sel_statue, 0);
    EXPECT_TRUE(in_cell(100, 30, 1));
    EXPECT_FALSE(in_cell(30, 30, 1));
    EXPECT_EQ(t->dirty, 1);

    g_editor.sel_statue = 5; // no such statue
    editor_statue_clone();
    EXPECT_EQ(g_statues.count, 2);
}

TEST_F(StatueTest, LockedTerrainTakesNoStatueChanges)
{
    add(50, 50);
    add(60, 60);
    add(70, 70);
    t->locked = 1;
    g_editor.sel_statue = 0;
    cursor_at(50, 50);
    editor_statue_delete();
    editor_statue_clone();
    st(1).x = 20;
    editor_statue_interpolate();
    EXPECT_EQ(g_statues.count, 3);
    EXPECT_FLOAT_EQ(st(1).x, 20);
    EXPECT_EQ(t->dirty, 0);
    editor_pick_statue(); // picks still work
    EXPECT_EQ(g_editor.drag_kind, 1);
}

TEST_F(StatueTest, LineUpMovesTheMiddleStatuesAndTheGridFollows)
{
    add(20, 20);
    add(100, 100, 0.5f);
    add(30, 90, 0.75f);
    add(60, 20);
    st(2).height_offset = 1;
    synthetic_height(t, 46, 20) = synthetic_height(t, 47, 20) = 4;
    g_editor.sel_statue = 0;
    editor_statue_interpolate();
    EXPECT_NEAR(st(1).x, 20 + 40.0f / 3, 1e-4);
    EXPECT_NEAR(st(1).z, 20, 1e-4);
    EXPECT_NEAR(st(2).x, 20 + 80.0f / 3, 1e-4);
    EXPECT_FLOAT_EQ(st(1).yaw, 0.5f) << "each keeps its own yaw";
    EXPECT_NEAR(st(2).y, terrain_height_at(t, st(2).x, 20) + 1, 1e-5);
    EXPECT_GT(st(2).y, 1.5f) << "seated on the slope near the bump";
    EXPECT_FLOAT_EQ(st(3).x, 60) << "the last statue stays";
    EXPECT_TRUE(in_cell(st(1).x, 20, 1));
    EXPECT_FALSE(in_cell(100, 100, 1));
    EXPECT_EQ(t->dirty, 1);
}

TEST_F(StatueTest, LineUpNeedsTwoStatuesAfterTheSelection)
{
    add(20, 20);
    add(100, 100);
    add(40, 20);
    g_editor.sel_statue = 1; // count - 2
    editor_statue_interpolate();
    EXPECT_FLOAT_EQ(st(1).x, 100);
    EXPECT_EQ(t->dirty, 0);
    g_editor.sel_statue = 0; // count - 3: one statue, to the middle
    editor_statue_interpolate();
    EXPECT_FLOAT_EQ(st(1).x, 30);
    EXPECT_FLOAT_EQ(st(1).z, 20);
    g_editor.sel_statue = -1;
    st(1).x = 5;
    editor_statue_interpolate();
    EXPECT_FLOAT_EQ(st(1).x, 5);
}

TEST_F(StatueTest, LineUpRefusesStatuesOfAnotherKind)
{
    add(20, 20);
    add(100, 100);
    add(40, 20);
    st(2).texture = 7; // another picture
    g_editor.sel_statue = 0;
    editor_statue_interpolate();
    EXPECT_STREQ(g_editor.status, "Bad match for interpolate!");
    EXPECT_FLOAT_EQ(st(1).x, 100);
    EXPECT_EQ(t->dirty, 0);
}

} // namespace
