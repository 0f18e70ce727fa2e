// The side panel's actions applied to the item under the cursor: mode changes and their undo
// commit, gradient copies and rebuilds from the ground, AI switch points, the billboard height,
// statues snapped onto a gradient, and the save with its status.
#include <gtest/gtest.h>

#include <math.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "editor/editor_gradient.h"
#include "race/track.h"
#include "tests/editor/editor_input_fixture.h"

using namespace editor_test;

namespace {

class PanelTest : public EditorInputTest {
  protected:
    void act(int item, int key = K_ENTER)
    {
        g_editor.panel_focus = item;
        editor_panel_action(key);
    }
};

TEST_F(PanelTest, ModeButtonCommitsOnlyOnAChange)
{
    g_editor.status = "busy";
    synthetic_height(t, 5, 5) = 2.0f;
    g_editor.undo_pending = 1;
    act(MODE_RAISE); // the current mode: nothing, not even the status
    EXPECT_STREQ(g_editor.status, "busy");
    EXPECT_EQ(g_editor.undo_count, 1);
    EXPECT_EQ(g_editor.undo_pending, 1);

    act(MODE_DECALS, K_LEFT); // not a key that presses a button
    EXPECT_EQ(g_editor.mode, MODE_RAISE);

    act(MODE_DECALS);
    EXPECT_EQ(g_editor.mode, MODE_DECALS);
    EXPECT_STREQ(g_editor.status, "OK");
    EXPECT_EQ(g_editor.undo_count, 2); // the pending edit became a level before the change
    EXPECT_EQ(g_editor.ref_heights[5 + 129 * 5], 2.0f);

    // A click presses a button only inside its rectangle.
    act(MODE_SMOOTH, K_MOUSE);
    EXPECT_EQ(g_editor.mode, MODE_DECALS);
    item_under_cursor(&g_editor_mode_buttons[MODE_SMOOTH].rect);
    act(MODE_SMOOTH, K_MOUSE);
    EXPECT_EQ(g_editor.mode, MODE_SMOOTH);
}

TEST_F(PanelTest, CopyGradientTwiceLaysParallelCopiesTenUnitsAside)
{
    act(EDITOR_PANEL_COPY_GRADIENT);
    EXPECT_STREQ(g_editor.status, "No gradient selected");
    EXPECT_EQ(g_editor.gradients.count, 0);

    EditorGradient *g = new_gradient(10, 20, 40, 20); // along +x: the side is -z
    editor_gradient_append_point(g, 0, 1, SEGMENT_LINE);
    editor_gradient_append_point(g, 12, 3, SEGMENT_CURVE);
    editor_gradient_append_point(g, 30, 0, SEGMENT_LINE);
    act(EDITOR_PANEL_COPY_GRADIENT);
    act(EDITOR_PANEL_COPY_GRADIENT);
    ASSERT_EQ(g_editor.gradients.count, 3);
    EXPECT_EQ(g_editor.sel_gradient, 2);
    const EditorGradient *third = gradient(2);
    EXPECT_FLOAT_EQ(third->start_x, 10);
    EXPECT_FLOAT_EQ(third->start_z, 0);
    EXPECT_FLOAT_EQ(third->end_x, 40);
    EXPECT_FLOAT_EQ(third->end_z, 0);
    ASSERT_EQ(third->points.count, 3);
    ASSERT_EQ(third->types.count, 3);
    EXPECT_EQ(point(third, 1).distance, 12);
    EXPECT_EQ(point(third, 1).height, 3);
    EXPECT_EQ(type(third, 1), SEGMENT_CURVE);
    EXPECT_EQ(gradient(0)->points.count, 3); // the source keeps its profile

    // A gradient without length is copied onto itself, never to a point that is not a number.
    g = new_gradient(5, 5, 5, 5);
    act(EDITOR_PANEL_COPY_GRADIENT);
    EXPECT_EQ(gradient(4)->start_x, 5);
    EXPECT_EQ(gradient(4)->end_z, 5);
}

TEST_F(PanelTest, SetFromTerrainThinsAPlaneToTwoPointsAndAPointToOne)
{
    for (int z = 0; z < t->size; z++)
        for (int x = 0; x < t->size; x++)
            synthetic_height(t, x, z) = 0.25f * (float)x + 2.0f;
    g_editor.undo_pending = 1;
    editor_undo_commit();               // the rebuild reads the reference heights
    new_gradient(10.5f, 40, 50.5f, 70); // 50 units on a slant
    g_editor.sel_point = 1;
    act(EDITOR_PANEL_SET_FROM_TERRAIN);
    const EditorGradient *g = gradient(0);
    ASSERT_EQ(g->points.count, 2);
    EXPECT_EQ(point(g, 0).distance, 0);
    EXPECT_NEAR(point(g, 0).height, 0.25f * 10.5f + 2, 1e-4);
    EXPECT_NEAR(point(g, 1).distance, 50, 1e-4);
    EXPECT_NEAR(point(g, 1).height, 0.25f * 50.5f + 2, 1e-4);
    EXPECT_EQ(type(g, 0), SEGMENT_LINE);
    EXPECT_EQ(g_editor.sel_point, -1);

    // A bump in the middle keeps points there.
    synthetic_height(t, 30, 55) += 4.0f;
    g_editor.undo_pending = 1;
    editor_undo_commit();
    act(EDITOR_PANEL_SET_FROM_TERRAIN);
    EXPECT_GT(g->points.count, 2);

    new_gradient(20, 30, 20, 30);
    act(EDITOR_PANEL_SET_FROM_TERRAIN);
    g = gradient(1);
    ASSERT_EQ(g->points.count, 1);
    EXPECT_EQ(point(g, 0).distance, 0);
    EXPECT_FLOAT_EQ(point(g, 0).height, 7.0f);

    // Far beyond the ground the walk still ends, with a bounded number of samples.
    new_gradient(0, 0, 1e30f, 0);
    act(EDITOR_PANEL_SET_FROM_TERRAIN);
    EXPECT_GE(gradient(2)->points.count, 2);
}

TEST_F(PanelTest, SwitchPointsTurnEveryEntryOfTheSelectedGate)
{
    Checkpoint gates[3] = {};
    int lists[] = {0, 100001, 2, /* normal lap */ 100001, 2, 0};
    g_checkpoints = gates;
    g_checkpoint_count = 3;
    g_lap_gates = lists;
    g_firstlap_gates = 3;
    g_lap_gate_count = 3;

    g_editor.sel_gate = -1; // none: nothing changes
    act(EDITOR_PANEL_SET_SWITCH);
    act(EDITOR_PANEL_CLEAR_SWITCH);
    EXPECT_EQ(lists[1], 100001);
    EXPECT_EQ(lists[2], 2);

    g_editor.sel_gate = 1;
    act(EDITOR_PANEL_SET_SWITCH);
    EXPECT_EQ(lists[1], 1);
    EXPECT_EQ(lists[3], 1);
    g_editor.sel_gate = 2;
    act(EDITOR_PANEL_CLEAR_SWITCH);
    EXPECT_EQ(lists[2], 100002);
    EXPECT_EQ(lists[4], 100002);
    EXPECT_EQ(lists[0], 0);
    EXPECT_EQ(lists[5], 0);
}

TEST_F(PanelTest, HeightSliderMovesOnlyAnExistingSelectedBillboard)
{
    for (int x = 0; x < t->size; x++)
        synthetic_height(t, x, 10) = 3.0f;
    add_billboard(20, 10);
    g_editor.sel_billboard = 5; // none such
    act(EDITOR_PANEL_HEIGHT, K_RIGHT);
    EXPECT_EQ(g_editor_height.value, 0.25);
    EXPECT_EQ(bb(0).height_offset, 0.0f);
    g_editor.sel_billboard = 0;
    act(EDITOR_PANEL_HEIGHT, K_RIGHT);
    EXPECT_EQ(bb(0).height_offset, 0.5f);
    EXPECT_FLOAT_EQ(bb(0).y, 3.5f);
}

TEST_F(PanelTest, SnapToGradientKeepsTheReservedYawRanges)
{
    EditorGradient *g = new_gradient(20, 20, 60, 20);
    editor_gradient_reset_profile(); // points at 0 and 40
    struct Row {
        float x, z, yaw;
        float want_x, want_z;
        bool facing, upright;
    };
    const Row rows[] = {
        {40, 23, 0.0f, 40, 20, false, false}, // close to the axis: dropped onto it
        {40, 23, 3.5f, 40, 20, true, false},  // camera-facing: yaw kept
        {40, 23, -7.0f, 40, 20, false, true}, // upright: stays below -2 pi
        {20, 58, 1.0f, 20, 60, false, false}, // far off the axis: slides out to distance 40
    };
    for (const Row &r : rows) {
        track_free_statues();
        util_array_init(&g_statues, (int)sizeof(Statue));
        track_add_statue(r.x, 0, r.z, r.yaw, nullptr, nullptr, nullptr);
        g_editor.sel_statue = 0;
        t->dirty = 0;
        act(EDITOR_PANEL_SNAP_TO_GRADIENT);
        const Statue &st = *(Statue *)util_array_at(&g_statues, 0);
        EXPECT_NEAR(st.x, r.want_x, 1e-4) << r.x << " " << r.z;
        EXPECT_NEAR(st.z, r.want_z, 1e-4) << r.x << " " << r.z;
        EXPECT_EQ(t->dirty, 1);
        if (r.facing) {
            EXPECT_EQ(st.yaw, r.yaw);
        } else if (r.upright) {
            EXPECT_LE(st.yaw, TRACK_UPRIGHT_YAW);
        } else {
            EXPECT_TRUE(st.yaw >= -3.1416f && st.yaw < 3.1416f) << st.yaw;
        }
    }
    // A statue on the start stays where it is, its yaw unchanged; a locked terrain takes nothing.
    Statue &st = *(Statue *)util_array_at(&g_statues, 0);
    st.x = g->start_x;
    st.z = g->start_z;
    st.yaw = 0.5f;
    act(EDITOR_PANEL_SNAP_TO_GRADIENT);
    EXPECT_EQ(st.x, 20);
    EXPECT_EQ(st.yaw, 0.5f);
    t->locked = 1;
    st.x = 40;
    st.z = 23;
    act(EDITOR_PANEL_SNAP_TO_GRADIENT);
    EXPECT_EQ(st.z, 23);
    t->locked = 0;
}

TEST_F(PanelTest, SaveReportsSuccessOnlyWhenEverySaverSucceeded)
{
    new_gradient(1, 2, 3, 4);
    act(EDITOR_PANEL_SAVE);
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_TRUE(std::filesystem::exists(edinfo_path()));

    // A track folder that can't be written: every file fails, and the status says so.
    const std::string folder = home.user + dir_name;
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    g_editor.status = "OK";
    act(EDITOR_PANEL_SAVE);
    chmod(folder.c_str(), 0700);
    if (geteuid() != 0) {
        EXPECT_STREQ(g_editor.status, "Save failed!");
    }
    EXPECT_EQ(test_file_text(edinfo_path()), "add_gradient 1.000000 2.000000 3.000000 4.000000\n");
}

} // namespace
