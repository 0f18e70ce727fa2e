// Scripted events fed to the editor: Tab and the panel, the undo ring under strokes and
// backspaces, the zoom and strength keys, the digit keys, the line anchor, gate picking, and
// billboard picking, copying and deletion.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "editor/editor_brush.h"
#include "editor/editor_gradient.h"
#include "editor/editor_view.h"
#include "race/track.h"
#include "tests/editor/editor_input_fixture.h"

using namespace editor_test;

namespace {

class InputTest : public EditorInputTest {
  protected:
    GlobalGuard<UiSlider> spacing{g_editor_billboard_spacing};

    std::vector<float> heights() const
    {
        return std::vector<float>(t->heights, t->heights + t->size * t->size);
    }
    // One Raise stroke at the cursor: press, one brush application, release.
    void stroke()
    {
        ASSERT_EQ(press(K_MOUSE), 1);
        float c[2];
        editor_cursor_world(c);
        editor_brush_apply(c);
        ASSERT_EQ(release(K_MOUSE), 1);
    }
};

TEST_F(InputTest, TabIsNeverTakenAndThePanelTakesTheRest)
{
    EXPECT_EQ(press(9), 0);
    item_under_cursor(&g_editor_panel_area.rect);
    g_cursor_x++; // moved: the focus is found again
    item_under_cursor(&g_editor_panel_area.rect);
    EXPECT_EQ(press(9), 0);
    EXPECT_EQ(press('s'), 1); // over the panel's background: taken, but no save
    EXPECT_STREQ(g_editor.status, "Pressed 0x73 ('s')");
    EXPECT_EQ(g_editor.panel_focus, EDITOR_PANEL_AREA);
    const float vx = g_editor.view_x;
    EXPECT_EQ(press(K_LEFT), 1);
    EXPECT_EQ(g_editor.view_x, vx);
    EXPECT_EQ(press(K_MOUSE), 0); // a left press over the panel goes on to the main loop
    EXPECT_EQ(g_editor.left_drag, EDITOR_LEFT_DRAG_PANEL + EDITOR_PANEL_AREA);
    EXPECT_EQ(release(K_MOUSE), 1);
    EXPECT_EQ(g_editor.left_drag, 0);
    EXPECT_EQ(g_editor.undo_count, 1);
    press(1);
    EXPECT_STREQ(g_editor.status, "Pressed 0x01");
}

TEST_F(InputTest, NineStrokesAndEightUndosLeaveTheSecondStroke)
{
    std::vector<std::vector<float>> after;
    for (int i = 0; i < 9; i++) {
        stroke();
        after.push_back(heights());
    }
    ASSERT_NE(after[1], after[0]); // each stroke raised the ground further
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(press(8), 1);
        EXPECT_STREQ(g_editor.status, "Undo!");
        EXPECT_EQ(heights(), after[7 - i]) << i;
    }
    const int changes = t->change_count;
    press(8);
    EXPECT_STREQ(g_editor.status, "No more undo levels!");
    EXPECT_EQ(heights(), after[1]);
    EXPECT_EQ(t->change_count, changes);
    EXPECT_EQ(memcmp(g_editor.ref_heights, t->heights, sizeof(float) * t->size * t->size), 0);
}

TEST_F(InputTest, UndoOnAFreshTrackAndAfterOneStroke)
{
    press(8);
    EXPECT_STREQ(g_editor.status, "No more undo levels!");
    const std::vector<float> before = heights();
    t->shading[100] = 9;
    stroke();
    t->shading[100] = 50; // as re-lit by the stroke
    g_editor.undo_pending = 1;
    press('u');
    ASSERT_NE(heights(), before);
    press(8);
    EXPECT_STREQ(g_editor.status, "Undo!");
    EXPECT_EQ(t->shading[100], 9);
    press(8);
    EXPECT_EQ(heights(), before);
    press(8);
    EXPECT_STREQ(g_editor.status, "No more undo levels!");
}

TEST_F(InputTest, ZoomStrengthAndViewKeys)
{
    struct Row {
        int key, times;
        double from, want;
        UiSlider *slider;
    };
    const Row rows[] = {
        {'=', 20, 1.0, 11.0, &g_editor_zoom},   // beyond the slider's maximum of 8
        {'-', 1, -2.75, -3.0, &g_editor_zoom},  // held at its minimum
        {']', 9, 3.0, 5.0, &g_editor_strength}, // held to -5..5
        {'[', 2, -4.75, -5.0, &g_editor_strength},
    };
    for (const Row &r : rows) {
        r.slider->value = r.from;
        for (int i = 0; i < r.times; i++)
            EXPECT_EQ(press(r.key), 1);
        EXPECT_EQ(r.slider->value, r.want) << (char)r.key;
    }
    g_editor_zoom.value = 1; // span 64
    const float x = g_editor.view_x, z = g_editor.view_z;
    press(K_RIGHT);
    release(K_RIGHT);
    press(K_DOWN);
    EXPECT_EQ(g_editor.view_x, x + 16);
    EXPECT_EQ(g_editor.view_z, z + 16);
    EXPECT_EQ(press('q'), 0); // not a key of the editor
    EXPECT_EQ(press(K_PAGE_UP), 0);
}

TEST_F(InputTest, DigitKeysSelectModesAsTheButtonsDo)
{
    const EditorMode want[9] = {MODE_SMOOTH,
                                MODE_SNAP,
                                MODE_GRADIENT_LINEAR_PAINT,
                                MODE_GRADIENT_LINEAR_ADD,
                                MODE_GRADIENT_RADIAL_PAINT,
                                MODE_GRADIENT_RADIAL_ADD,
                                MODE_GRADIENT_PLACEMENT,
                                MODE_GRADIENT_EDIT,
                                MODE_TIMING_GATE};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(press('1' + i), 1);
        EXPECT_EQ(g_editor.mode, want[i]);
        EXPECT_STREQ(g_editor.status, "OK");
    }
    synthetic_height(t, 1, 1) = 4;
    g_editor.undo_pending = 1;
    press('9'); // already Timing Gate: no commit
    EXPECT_EQ(g_editor.undo_pending, 1);
    press('1');
    EXPECT_EQ(g_editor.undo_pending, 0);
    EXPECT_EQ(g_editor.undo_count, 2);
}

TEST_F(InputTest, LineAnchorOnlyInBrushModesAndClearedOnRelease)
{
    cursor_at(30, 40);
    EXPECT_EQ(press('l'), 1);
    EXPECT_EQ(g_editor.line_anchor_x, 30);
    EXPECT_EQ(g_editor.line_anchor_z, 40);
    press('l');
    EXPECT_EQ(g_editor.line_anchor_x, -1);
    press('l');
    click();
    EXPECT_EQ(g_editor.line_anchor_x, -1);
    g_editor.mode = MODE_STATUES;
    EXPECT_EQ(press('l'), 1);
    EXPECT_EQ(g_editor.line_anchor_x, -1);
    EXPECT_EQ(press('f'), 1);
}

TEST_F(InputTest, GatePressGrabsCentreThenTipThenInside)
{
    Checkpoint gates[2] = {};
    gates[0] = Checkpoint{{20, 0, 20}, {0, 0, 1}, 6, 0};
    gates[1] = Checkpoint{{60, 0, 20}, {1, 0, 0}, 6, 0};
    g_checkpoints = gates;
    g_checkpoint_count = 2;
    g_editor.mode = MODE_TIMING_GATE;
    struct Row {
        float x, z;
        int gate, kind;
    };
    const Row rows[] = {
        {20.2f, 20, 0, 1},                 // centre
        {20, 26.3f, 0, 2},                 // front point, radius along the direction
        {66, 20, 1, 2},    {20, 23, 0, 0}, // inside the half circle the direction points to
        {20, 17, -1, 0},                   // inside the circle but behind the gate
        {100, 100, -1, 0},
    };
    for (const Row &r : rows) {
        cursor_at(r.x, r.z);
        EXPECT_EQ(click(), 1);
        EXPECT_EQ(g_editor.sel_gate, r.gate) << r.x << " " << r.z;
        EXPECT_EQ(g_editor.drag_kind, r.kind) << r.x << " " << r.z;
    }
}

TEST_F(InputTest, PlacementPressGrabsEndsOrPicksAnother)
{
    g_editor.mode = MODE_GRADIENT_PLACEMENT;
    cursor_at(10, 10);
    click(); // no gradient selected: nothing
    EXPECT_EQ(g_editor.sel_gradient, -1);
    new_gradient(80, 80, 90, 80);
    new_gradient(10, 10, 30, 10);
    editor_gradient_reset_profile();
    cursor_at(10, 10);
    press(K_MOUSE);
    EXPECT_EQ(g_editor.drag_kind, 1);
    EditorGradient *g = gradient(1);
    g->end_x = 50; // dragged longer
    release(K_MOUSE);
    EXPECT_FLOAT_EQ(point(g, 1).distance, 40); // the fresh flat profile follows the length
    cursor_at(50, 10);
    click();
    EXPECT_EQ(g_editor.drag_kind, 2);
    cursor_at(90, 80);
    click();
    EXPECT_EQ(g_editor.drag_kind, 0);
    EXPECT_EQ(g_editor.sel_gradient, 0);
}

TEST_F(InputTest, BillboardPressesCycleCopyAndDeleteSparesSystemOnes)
{
    add_billboard(30, 30); // a flagger: before the user billboards
    g_user_billboards_start = 1;
    add_billboard(30, 30.1f);
    add_billboard(30.1f, 30);
    bb(2).height_offset = 1.5f;
    bb(2).tint[0] = 10;
    g_editor.mode = MODE_BILLBOARDS;
    g_editor.sel_billboard = 0;
    cursor_at(30, 30);
    std::vector<int> picked;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(click(), 1);
        picked.push_back(g_editor.sel_billboard);
    }
    EXPECT_EQ(picked, (std::vector<int>{1, 2, 0, 1}));
    click(); // 2 again
    EXPECT_EQ(g_editor_height.value, 1.5);

    cursor_at(50, 60); // empty ground: a copy of the selected one
    click();
    ASSERT_EQ(g_billboards.count, 4);
    EXPECT_EQ(g_editor.last_billboard, 3);
    EXPECT_EQ(g_editor.sel_billboard, 2);
    EXPECT_EQ(bb(3).x, 50);
    EXPECT_EQ(bb(3).height_offset, 1.5f);
    EXPECT_EQ(bb(3).tint[0], 10);
    EXPECT_EQ(g_billboard_sort.count, 8);

    // Delete: the flagger under the cursor stays; a user billboard goes, the selection and the
    // depth sort follow.
    bb(1).x = bb(2).x = 90; // only the flagger is left at (30, 30)
    cursor_at(30, 30);
    EXPECT_EQ(press(127), 1);
    EXPECT_EQ(g_billboards.count, 4);
    cursor_at(50, 60);
    EXPECT_EQ(press('x'), 1);
    EXPECT_EQ(g_billboards.count, 3);
    EXPECT_EQ(g_billboard_sort.count, 6);
    EXPECT_EQ(g_editor.last_billboard, -1);
    EXPECT_EQ(g_editor.sel_billboard, 2);

    g_editor.mode = MODE_RAISE; // delete means nothing here
    EXPECT_EQ(press('x'), 0);
    EXPECT_EQ(press('d'), 0);
}

TEST_F(InputTest, RightButtonPansAndPovReportsItsResult)
{
    g_cursor_x = 100;
    g_cursor_y = 120;
    EXPECT_EQ(press(K_MOUSE_RIGHT), 1);
    EXPECT_EQ(g_editor.right_drag, 1);
    EXPECT_EQ(g_editor.pan_last_x, 100.0f);
    EXPECT_EQ(g_editor.pan_last_y, 120.0f);
    EXPECT_EQ(release(K_MOUSE_RIGHT), 1);
    EXPECT_EQ(g_editor.right_drag, 0);

    // the export reports a file it could not write, and success only once it is written
    char *dir = g_track_dir;
    g_track_dir = nullptr;
    press('p');
    EXPECT_STREQ(g_editor.status, "Can't open 'track.pov'");
    g_track_dir = dir;
    press('p');
    EXPECT_STREQ(g_editor.status, "Pov!");
    EXPECT_NE(test_file_text(home.user + dir_name + "/track.pov").find("#declare ground"),
              std::string::npos);
}

} // namespace
