// The editor's per-step update: panning, the step gates of the brushes and tile strokes, and the
// drags of gradients, profile points, timing gates, billboards, statues and decals, each through
// its start, moves, snapping, release and a target that goes missing.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "bike/particle.h"
#include "editor/editor_gradient.h"
#include "editor/editor_update.h"
#include "editor/editor_view.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/track_objects.h"
#include "terrain/decals.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/editor_input_fixture.h"

using namespace editor_test;

namespace {

const float PI = 3.14159265358979f;

// An int list (a grid cell) holds index i.
bool lists(const DynArray &cell, int i)
{
    for (int k = 0; k < cell.count; k++)
        if (((const int *)cell.data)[k] == i)
            return true;
    return false;
}

class UpdateTest : public EditorTest {
  protected:
    GlobalGuard<Terrain *> terrain{g_terrain};
    GlobalGuard<UiSlider> granularity{g_editor_granularity}, bb_spacing{g_editor_billboard_spacing};
    GlobalGuard<UiSlider> decal_spacing{g_editor_decal_spacing};
    GlobalGuard<UiChoice> orientation{g_editor_orientation};

    void SetUp() override
    {
        EditorTest::SetUp();
        g_terrain = t;
        init();
        g_editor.left_drag = 1; // the press over the map has happened
        g_editor.drag_steps = 0;
    }
    // n steps with the cursor's world point on (x, z).
    void step_at(float x, float z, int n = 1)
    {
        cursor_at(x, z);
        for (int i = 0; i < n; i++)
            editor_update();
    }
};

TEST_F(UpdateTest, RightButtonPansWithTheMouse)
{
    g_editor.left_drag = 0;
    g_editor.view_x = g_editor.view_z = 64;
    g_editor.right_drag = 1;
    g_cursor_x = 300;
    g_cursor_y = 200;
    g_editor.pan_last_x = 300;
    g_editor.pan_last_y = 200;
    const float p = editor_pixel_size();
    float before[2], after[2];
    editor_cursor_world(before);
    g_cursor_x = 330; // the mouse moves right and up
    g_cursor_y = 190;
    editor_update();
    EXPECT_FLOAT_EQ(g_editor.view_x, 64 - 30 * p);
    EXPECT_FLOAT_EQ(g_editor.view_z, 64 + 10 * p);
    editor_cursor_world(after);
    EXPECT_NEAR(after[0], before[0], 1e-4) << "the map moves with the mouse";
    EXPECT_NEAR(after[1], before[1], 1e-4);
    editor_update(); // a still mouse pans no further
    EXPECT_FLOAT_EQ(g_editor.view_x, 64 - 30 * p);
}

TEST_F(UpdateTest, BrushesWorkOnTheFirstStepThenEveryNth)
{
    const struct {
        EditorMode mode;
        int steps, applications;
    } cases[] = {
        {MODE_RAISE, 1, 1},
        {MODE_RAISE, 32, 1},
        {MODE_RAISE, 33, 2},
        {MODE_SMOOTH, 65, 3},
        {MODE_SNAP, 16, 1},
        {MODE_SNAP, 17, 2},
        {MODE_GRADIENT_LINEAR_ADD, 64, 2},
    };
    for (const auto &c : cases) {
        g_editor.mode = c.mode;
        g_editor.drag_steps = 0;
        const int before = t->change_count;
        step_at(64, 64, c.steps);
        EXPECT_EQ(t->change_count - before, c.applications) << c.mode << " " << c.steps;
        EXPECT_EQ(g_editor.drag_steps, c.steps);
    }
    g_editor.mode = MODE_RAISE;
    g_editor.left_drag = 0; // released
    const int before = t->change_count;
    step_at(64, 64, 40);
    EXPECT_EQ(t->change_count, before);
}

TEST_F(UpdateTest, TileStrokeFollowsTheSampledCursor)
{
    g_editor.mode = MODE_TILEMAP_EDIT;
    step_at(20, 30);
    EXPECT_FLOAT_EQ(g_editor.line_anchor_x, 20);
    EXPECT_FLOAT_EQ(g_editor.line_anchor_z, 30);
    step_at(40, 30, 31); // between applications the anchor waits
    EXPECT_FLOAT_EQ(g_editor.line_anchor_x, 20);
    step_at(50, 30);
    EXPECT_FLOAT_EQ(g_editor.line_anchor_x, 50);
}

TEST_F(UpdateTest, GradientPlacementDrags)
{
    g_editor.mode = MODE_GRADIENT_PLACEMENT;
    struct Case {
        const char *what;
        bool shaped;
        int kind;
        float cx, cz;
        float start_x, start_z, end_x, end_z;
    };
    // the gradient runs from (10, 10) to (60, 10); a shaped one's profile ends at 30
    const Case cases[] = {
        {"fresh start stretches", false, 1, 20, 40, 20, 40, 60, 10},
        {"fresh end stretches", false, 2, 70, 50, 10, 10, 70, 50},
        {"shaped start moves whole", true, 1, 15, 20, 15, 20, 65, 20},
        {"shaped end turns at fixed length", true, 2, 10, 90, 10, 10, 10, 40},
        {"shaped end on the start waits", true, 2, 10, 10, 10, 10, 60, 10},
        {"nothing grabbed", true, 0, 30, 30, 10, 10, 60, 10},
    };
    for (const Case &c : cases) {
        EditorGradient *g = new_gradient(10, 10, 60, 10);
        editor_gradient_append_point(g, 0, 0, SEGMENT_LINE);
        editor_gradient_append_point(g, c.shaped ? 30.0f : 50.0f, c.shaped ? 2.0f : 0.0f,
                                     SEGMENT_LINE);
        g_editor.drag_kind = c.kind;
        step_at(c.cx, c.cz);
        EXPECT_FLOAT_EQ(g->start_x, c.start_x) << c.what;
        EXPECT_FLOAT_EQ(g->start_z, c.start_z) << c.what;
        EXPECT_NEAR(g->end_x, c.end_x, 1e-4) << c.what;
        EXPECT_NEAR(g->end_z, c.end_z, 1e-4) << c.what;
    }
    // no selected gradient: nothing, and the drag goes on once one is selected again
    const int sel = g_editor.sel_gradient;
    EditorGradient *g = editor_selected_gradient();
    g_editor.sel_gradient = g_editor.gradients.count;
    g_editor.drag_kind = 1;
    step_at(99, 99);
    EXPECT_FLOAT_EQ(g->start_x, 10);
    g_editor.sel_gradient = sel;
    step_at(12, 10);
    EXPECT_FLOAT_EQ(g->start_x, 12);
}

TEST_F(UpdateTest, ProfilePointDrags)
{
    g_editor.mode = MODE_GRADIENT_EDIT;
    // the graph's origin is the start (20, 80): distance along +x, height towards -z
    EditorGradient *g = new_gradient(20, 80, 60, 80);
    editor_gradient_append_point(g, 0, 0, SEGMENT_LINE);
    editor_gradient_append_point(g, 10, 1, SEGMENT_CURVE);
    editor_gradient_append_point(g, 20, 2, SEGMENT_LINE);
    editor_gradient_append_point(g, 40, 0, SEGMENT_LINE);
    g_editor.drag_kind = 1;

    g_editor.sel_point = 1;
    step_at(20 + 12, 80 - 5);
    EXPECT_FLOAT_EQ(point(g, 1).distance, 12);
    EXPECT_FLOAT_EQ(point(g, 1).height, 5);

    g_editor.sel_point = 3; // the last point only goes up and down
    step_at(20 + 55, 80 - 3);
    EXPECT_FLOAT_EQ(point(g, 3).distance, 40);
    EXPECT_FLOAT_EQ(point(g, 3).height, 3);
    g_editor.sel_point = 0;
    step_at(20 + 5, 80 + 2);
    EXPECT_FLOAT_EQ(point(g, 0).distance, 0);
    EXPECT_FLOAT_EQ(point(g, 0).height, -2);

    g_editor_granularity.value = 0.25;
    g_editor.sel_point = 2;
    step_at(20 + 17.1f, 80 - 1.38f);
    EXPECT_FLOAT_EQ(point(g, 2).distance, 17);
    EXPECT_FLOAT_EQ(point(g, 2).height, 1.5f);
    g_editor_granularity.value = 0;

    // past its neighbour the point goes, with its segment type, and the drag ends
    g_editor.sel_point = 1;
    step_at(20 + 17.5f, 80);
    ASSERT_EQ(g->points.count, 3);
    ASSERT_EQ(g->types.count, 3);
    EXPECT_FLOAT_EQ(point(g, 1).distance, 17);
    EXPECT_EQ(type(g, 0), SEGMENT_LINE);
    EXPECT_EQ(type(g, 1), SEGMENT_LINE);
    EXPECT_EQ(g_editor.drag_kind, 0);
    EXPECT_EQ(g_editor.sel_point, -1);
    step_at(20 + 1, 80 - 1); // nothing grabbed any more
    EXPECT_FLOAT_EQ(point(g, 0).height, -2);
}

class GateUpdateTest : public UpdateTest {
  protected:
    GlobalGuard<Checkpoint *> gates{g_checkpoints};
    GlobalGuard<int> gate_count{g_checkpoint_count};
    Checkpoint list[2] = {{{30, 5, 30}, {1, 0, 0}, 8, 0}, {{90, 5, 90}, {0, 0, 1}, 8, 0}};

    void SetUp() override
    {
        UpdateTest::SetUp();
        g_checkpoints = list;
        g_checkpoint_count = 2;
        g_editor.mode = MODE_TIMING_GATE;
        g_editor.sel_gate = 0;
        t->dirty = 0;
    }
};

TEST_F(GateUpdateTest, MoveKeepsTheGateOnTheGround)
{
    g_editor.drag_kind = 1;
    step_at(40, 45);
    EXPECT_FLOAT_EQ(list[0].position[0], 40);
    EXPECT_FLOAT_EQ(list[0].position[1], 0);
    EXPECT_FLOAT_EQ(list[0].position[2], 45);
    EXPECT_EQ(t->dirty, 1);
    EXPECT_FLOAT_EQ(list[1].position[0], 90) << "only the selected gate moves";
}

TEST_F(GateUpdateTest, AimReachesTheCursorAndSkipsTheCentre)
{
    g_editor.drag_kind = 2;
    step_at(33, 34); // 3 across, 4 down: radius 5
    EXPECT_FLOAT_EQ(list[0].direction[0], 3);
    EXPECT_FLOAT_EQ(list[0].direction[1], 0);
    EXPECT_FLOAT_EQ(list[0].direction[2], 4);
    EXPECT_FLOAT_EQ(list[0].radius, 5);
    step_at(30, 30); // on the centre: the gate keeps a direction and a size
    EXPECT_FLOAT_EQ(list[0].direction[0], 3);
    EXPECT_FLOAT_EQ(list[0].radius, 5);
}

TEST_F(GateUpdateTest, LockedOrMissingGateWaits)
{
    g_editor.drag_kind = 1;
    t->locked = 1;
    step_at(40, 40);
    EXPECT_FLOAT_EQ(list[0].position[0], 30);
    EXPECT_EQ(t->dirty, 0);
    t->locked = 0;
    g_editor.sel_gate = 2;
    step_at(40, 40);
    EXPECT_FLOAT_EQ(list[0].position[0], 30);
    EXPECT_FLOAT_EQ(list[1].position[0], 90);
    g_editor.sel_gate = 0; // the drag resumes
    step_at(40, 40);
    EXPECT_FLOAT_EQ(list[0].position[0], 40);
    g_editor.left_drag = 0; // released
    step_at(50, 50);
    EXPECT_FLOAT_EQ(list[0].position[0], 40);
}

class BillboardUpdateTest : public UpdateTest {
  protected:
    GlobalGuard<DynArray> boards{g_billboards}, sort{g_billboard_sort};

    void SetUp() override
    {
        UpdateTest::SetUp();
        g_billboards = DynArray{};
        g_billboards.elem_size = (int)sizeof(Billboard);
        g_billboard_sort = DynArray{};
        g_billboard_sort.elem_size = (int)sizeof(int);
        g_editor.mode = MODE_BILLBOARDS;
        g_editor_billboard_spacing.value = 1;
    }
    void TearDown() override
    {
        util_array_free(&g_billboards);
        util_array_free(&g_billboard_sort);
        UpdateTest::TearDown();
    }
    Billboard &board(int i) { return *(Billboard *)util_array_at(&g_billboards, i); }
};

TEST_F(BillboardUpdateTest, DragLaysARowSpacedByWidths)
{
    // a 4 ft wide board (height 8, aspect 0.5), its copy laid by the press
    track_add_billboard(20, 1.5f, 20, 8, 0.5f, nullptr);
    board(0).tint[0] = 10;
    g_editor.sel_billboard = 0;
    editor_billboard_copy(0, 30, 20);
    ASSERT_EQ(g_editor.last_billboard, 1);
    for (float x = 30.5f; x <= 42.0f; x += 0.5f)
        step_at(x, 20);
    // copies at 34, 38 and 42: each one width from the one before
    ASSERT_EQ(g_billboards.count, 5);
    for (int i = 2; i < 5; i++) {
        EXPECT_FLOAT_EQ(board(i).x, 30 + 4.0f * (float)(i - 1)) << i;
        EXPECT_FLOAT_EQ(board(i).height_offset, 1.5f);
        EXPECT_FLOAT_EQ(board(i).y, 1.5f);
        EXPECT_FLOAT_EQ(board(i).height, 8);
        EXPECT_EQ(board(i).tint[0], 10);
    }
    EXPECT_EQ(g_editor.last_billboard, 4);
    step_at(35, 20.5f); // back near the row: nothing closer than a width to an old board
    EXPECT_EQ(g_billboards.count, 5);
}

TEST_F(BillboardUpdateTest, ASelectionWithoutACopyLaysNothing)
{
    track_add_billboard(20, 0, 20, 8, 0.5f, nullptr);
    g_editor.sel_billboard = 0;
    g_editor.last_billboard = -1; // the press found an existing board
    step_at(60, 60, 3);
    EXPECT_EQ(g_billboards.count, 1);
}

TEST_F(BillboardUpdateTest, ABoardOfNoWidthStillSpacesItsCopies)
{
    track_add_billboard(20, 0, 20, 0, 0, nullptr);
    g_editor.sel_billboard = 0;
    editor_billboard_copy(0, 30, 20);
    for (int i = 0; i < 128; i++) // a second with the mouse still
        step_at(30.1f, 20);
    EXPECT_EQ(g_billboards.count, 2);
    step_at(30 + 2 * editor_pick_radius(), 20);
    EXPECT_EQ(g_billboards.count, 3);
}

class StatueUpdateTest : public UpdateTest {
  protected:
    GlobalGuard<int> first_user{g_first_user_statue};

    void SetUp() override
    {
        UpdateTest::SetUp();
        ASSERT_TRUE(
            test_write_file(home.user + "editor-statue-stone.shp", "1\n0 0 0 1.5 0.5 1000 10\n"));
        g_first_user_statue = 0;
        g_editor.mode = MODE_STATUES;
        g_editor.sel_statue =
            track_add_statue(30, 2, 30, 0.5f, nullptr, nullptr, "@editor-statue-stone.shp");
        track_grid_rebuild();
        t->dirty = 0;
    }
    void TearDown() override
    {
        track_free_statues();
        UpdateTest::TearDown();
    }
    static Statue &st(int i) { return *(Statue *)util_array_at(&g_statues, i); }
    static bool in_cell(float x, float z, int i)
    {
        return lists(g_statue_grid[track_grid_cell(z)][track_grid_cell(x)], i);
    }
};

TEST_F(StatueUpdateTest, MoveReseatsAndRebuildsTheGrid)
{
    g_editor.drag_kind = 1;
    step_at(100, 110);
    EXPECT_FLOAT_EQ(st(0).x, 100);
    EXPECT_FLOAT_EQ(st(0).z, 110);
    EXPECT_FLOAT_EQ(st(0).y, 2) << "ground height plus the height offset";
    EXPECT_EQ(t->dirty, 1);
    EXPECT_TRUE(in_cell(100, 110, 0));
    EXPECT_FALSE(in_cell(30, 30, 0));
}

TEST_F(StatueUpdateTest, TurnFacesAwayFromTheCursor)
{
    const struct {
        float yaw, cx, cz, want;
    } cases[] = {
        {0.5f, 30, 20, 0},                // cursor towards -z: the arrow's way
        {0.5f, 20, 30, PI / 2},           // towards -x
        {0.5f, 30, 40, -PI},              // towards +z: wrapped to -pi
        {-7.0f, 20, 30, PI / 2 - 4 * PI}, // upright encoding kept
        {3.5f, 20, 30, 3.5f},             // camera-facing: left alone
    };
    g_editor.drag_kind = 2;
    for (const auto &c : cases) {
        st(0).yaw = c.yaw;
        step_at(c.cx, c.cz);
        EXPECT_NEAR(st(0).yaw, c.want, 1e-5) << c.yaw << " " << c.cx << "," << c.cz;
        EXPECT_FLOAT_EQ(st(0).x, 30);
    }
    // on level ground the orientation is the turn about +y by the yaw
    st(0).yaw = 0.5f;
    step_at(20, 30);
    EXPECT_NEAR(st(0).orientation[0], cosf(PI / 2), 1e-5);
}

TEST_F(StatueUpdateTest, LockedOrMissingStatueWaits)
{
    g_editor.drag_kind = 1;
    t->locked = 1;
    step_at(50, 50);
    EXPECT_FLOAT_EQ(st(0).x, 30);
    t->locked = 0;
    g_editor.sel_statue = -1;
    step_at(50, 50);
    EXPECT_FLOAT_EQ(st(0).x, 30);
    g_editor.sel_statue = 0;
    step_at(50, 50);
    EXPECT_FLOAT_EQ(st(0).x, 50);
}

class DecalUpdateTest : public UpdateTest {
  protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        util_array_init(&t->decal_list, (int)sizeof(TerrainDecal));
        g_editor.mode = MODE_DECALS;
        g_editor_decal_spacing.value = 1;
        g_editor_orientation.current = 0; // "Copy"
        add(40, 40);
        add(44, 40);
        g_editor.sel_decal = 0;
        util_array_append(&g_editor.decal_set, &(const int &)1);
        t->dirty = 0;
    }
    void TearDown() override
    {
        terrain_free_decals(t);
        UpdateTest::TearDown();
    }
    void add(float x, float z)
    {
        TerrainDecal d = terrain_decal_make(x, z, 0, 4, 1);
        ASSERT_EQ(terrain_add_decal_at(t, t->decal_list.count, &d), 1);
    }
    TerrainDecal &decal(int i) { return *(TerrainDecal *)util_array_at(&t->decal_list, i); }
    // The grid lists decal i in the cell of its centre.
    bool gridded(int i)
    {
        TerrainDecal &d = decal(i);
        return lists(*terrain_query_decals(t, d.x, d.z, d.x, d.z), i);
    }
};

TEST_F(DecalUpdateTest, MoveCarriesTheSet)
{
    g_editor.drag_kind = 1;
    step_at(100, 90);
    EXPECT_FLOAT_EQ(decal(0).x, 100);
    EXPECT_FLOAT_EQ(decal(0).z, 90);
    EXPECT_FLOAT_EQ(decal(1).x, 104) << "the set keeps its offset";
    EXPECT_FLOAT_EQ(decal(1).z, 90);
    EXPECT_TRUE(gridded(0));
    EXPECT_TRUE(gridded(1));
    EXPECT_EQ(t->dirty, 1);
    EXPECT_EQ(t->decal_list.count, 2);
}

TEST_F(DecalUpdateTest, TurnFollowsTheCursorAndTurnsTheSet)
{
    g_editor.drag_kind = 2;
    step_at(36, 40); // the cursor towards -x: the arrow turns to pi/2
    EXPECT_NEAR(decal(0).angle, PI / 2, 1e-5);
    EXPECT_NEAR(decal(0).sin_angle, 1, 1e-5);
    EXPECT_NEAR(decal(0).cos_angle, 0, 1e-5);
    EXPECT_FLOAT_EQ(decal(0).x, 40);
    EXPECT_NEAR(decal(1).x, 40, 1e-4) << "the set turns about the selected decal";
    EXPECT_NEAR(decal(1).z, 36, 1e-4);
    EXPECT_TRUE(gridded(1));
}

TEST_F(DecalUpdateTest, CopiesOnlyBeyondTheSpacing)
{
    util_array_clear(&g_editor.decal_set);
    g_editor.drag_kind = 0;
    step_at(43.9f, 40); // 3.9 ft from a 4 ft decal at spacing 1
    EXPECT_EQ(t->decal_list.count, 2);
    step_at(40, 44.5f);
    ASSERT_EQ(t->decal_list.count, 3);
    EXPECT_EQ(g_editor.sel_decal, 2) << "the copy is selected";
    EXPECT_FLOAT_EQ(decal(2).z, 44.5f);
}

TEST_F(DecalUpdateTest, Flow2AlsoKeepsClearOfTheHalfStep)
{
    util_array_clear(&g_editor.decal_set);
    g_editor.drag_kind = 0;
    g_editor_orientation.current = 3; // "Flow2"
    // 4.5 ft from the decal along -z, but only 2.5 ft from the point half a step ahead of it
    step_at(40, 35.5f);
    EXPECT_EQ(t->decal_list.count, 2);
    step_at(40, 44.5f); // behind it: far from both
    EXPECT_EQ(t->decal_list.count, 3);
}

TEST_F(DecalUpdateTest, MissingDecalWaits)
{
    g_editor.drag_kind = 1;
    g_editor.sel_decal = 5;
    step_at(100, 100);
    EXPECT_FLOAT_EQ(decal(0).x, 40);
    EXPECT_EQ(t->decal_list.count, 2);
}

class PanelDragTest : public EditorInputTest {};

TEST_F(PanelDragTest, SliderFollowsTheMouseWhileOverItsItem)
{
    // the Zoom slider's bar from column 100 to 300, the Strength slider's row below it
    g_editor_zoom.rect = UiRect{90, 100, 310, 120};
    g_editor_zoom.bar_x0 = 100;
    g_editor_zoom.bar_x1 = 300;
    g_editor_strength.rect = UiRect{90, 120, 310, 140};
    g_editor_strength.bar_x0 = 100;
    g_editor_strength.bar_x1 = 300;
    const double strength = g_editor_strength.value;
    g_cursor_x = 150;
    g_cursor_y = 110;
    editor_update(); // hover finds the slider
    ASSERT_EQ(g_editor.panel_focus, EDITOR_PANEL_ZOOM);
    g_editor.left_drag = EDITOR_LEFT_DRAG_PANEL + EDITOR_PANEL_ZOOM;

    const struct {
        int x, y;
        double zoom; // -3..8 in steps of 0.125 along the bar
    } path[] = {
        {200, 110, 2.5}, {300, 112, 8}, {100, 108, -3},
        {250, 130, -3},  // onto the Strength row: the zoom stays, and so does the strength
        {200, 110, 2.5}, // back over the slider, the button still held
    };
    for (const auto &p : path) {
        g_cursor_x = p.x;
        g_cursor_y = p.y;
        editor_update();
        EXPECT_DOUBLE_EQ(g_editor_zoom.value, p.zoom) << p.x << "," << p.y;
        EXPECT_DOUBLE_EQ(g_editor_strength.value, strength);
    }
    g_editor.left_drag = 0; // released
    g_cursor_x = 300;
    editor_update();
    EXPECT_DOUBLE_EQ(g_editor_zoom.value, 2.5);
}

} // namespace
