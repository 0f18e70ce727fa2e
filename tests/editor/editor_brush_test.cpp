// The height brushes on a synthetic terrain: the falloff, no pile-up within a stroke, the stroke
// capsule, sub-modes, Smooth's window and running sum, Smudge, the gradient brushes, Snap and a
// locked terrain.
#include <gtest/gtest.h>

#include <math.h>

#include <random>

#include "editor/editor.h"
#include "editor/editor_brush.h"
#include "editor/editor_gradient.h"
#include "editor/editor_panel.h"
#include "terrain/terrain.h"
#include "tests/editor/editor_fixture.h"

using namespace editor_test;

namespace {

class EditorBrushTest : public EditorTest {
  protected:
    GlobalGuard<UiChoice> submode{g_editor_submode};

    void SetUp() override
    {
        EditorTest::SetUp();
        // 512 pixels show 64 ft at zoom 1: 1/8 ft per pixel, so Radius 64 is R = 8 ft.
        g_window_height = 512;
        g_editor_zoom.value = 1;
        g_editor_radius.value = 64;
        g_editor_focus.value = 0.5;
        g_editor_strength.value = 3;
        g_editor_submode.current = 0;
        init();
    }
    float &h(int x, int z) { return synthetic_height(t, x, z); }
    void fill(float height)
    {
        for (int i = 0; i < t->size * t->size; i++)
            t->heights[i] = height;
    }
    float ref(int x, int z) const { return g_editor.ref_heights[x + t->size * z]; }
    // Makes the terrain's present heights the reference, as the commit at a press does.
    void commit()
    {
        g_editor.undo_pending = 1;
        editor_undo_commit();
        g_editor.line_anchor_x = g_editor.line_anchor_z = -1.0f;
    }
    void apply(EditorMode mode, float x, float z)
    {
        g_editor.mode = mode;
        const float p[2] = {x, z};
        editor_brush_apply(p);
    }
};

TEST_F(EditorBrushTest, RaiseFalloffAndNoPileUp)
{
    const int changes = t->change_count;
    apply(MODE_RAISE, 64, 64);
    EXPECT_FLOAT_EQ(h(64, 64), 8.0f);
    EXPECT_FLOAT_EQ(h(66, 64), 8.0f); // inside the inner radius of 4
    EXPECT_FLOAT_EQ(h(70, 64), 4.0f); // three quarters of R: u = 0.5
    EXPECT_FLOAT_EQ(h(64, 58), 4.0f);
    EXPECT_EQ(h(72, 64), 0.0f); // on the outer radius
    EXPECT_EQ(h(50, 64), 0.0f);
    EXPECT_STREQ(g_editor.status, "Update needed!");
    EXPECT_EQ(g_editor.undo_pending, 1);
    EXPECT_EQ(t->change_count, changes + 1);
    EXPECT_EQ(t->dirty, 1);
    EXPECT_FLOAT_EQ(t->max_height, 8.0f);
    EXPECT_FLOAT_EQ(g_editor.line_anchor_x, 64.0f);

    // Held still: no more than a.
    for (int i = 0; i < 5; i++)
        apply(MODE_RAISE, 64, 64);
    EXPECT_FLOAT_EQ(h(64, 64), 8.0f);
    EXPECT_FLOAT_EQ(h(70, 64), 4.0f);
    EXPECT_EQ(t->change_count, changes + 6);

    // A new stroke after the commit rises by another a.
    commit();
    apply(MODE_RAISE, 64, 64);
    EXPECT_FLOAT_EQ(h(64, 64), 16.0f);
    EXPECT_FLOAT_EQ(h(70, 64), 8.0f);
}

TEST_F(EditorBrushTest, FocusShapesTheEdge)
{
    g_editor_focus.value = 1; // flat top, hard edge
    apply(MODE_RAISE, 64, 64);
    EXPECT_FLOAT_EQ(h(71, 64), 8.0f);
    EXPECT_EQ(h(72, 64), 0.0f);
    commit();
    g_editor_focus.value = 0; // a bell: only the centre reaches the full amount
    apply(MODE_LOWER, 64, 64);
    EXPECT_FLOAT_EQ(h(64, 64), 0.0f);
    EXPECT_GT(h(65, 64), 0.1f);
    EXPECT_LT(h(65, 64), 8.0f);
    EXPECT_FLOAT_EQ(h(71, 64), 8.0f - 8.0f * (1 - 3 * 0.875f * 0.875f + 2 * powf(0.875f, 3)));
}

TEST_F(EditorBrushTest, StrokeCoversTheSegmentFromTheAnchor)
{
    g_editor.line_anchor_x = 30;
    g_editor.line_anchor_z = 64;
    apply(MODE_RAISE, 90, 64);
    for (int x = 30; x <= 90; x += 5)
        EXPECT_FLOAT_EQ(h(x, 64), 8.0f) << x;
    EXPECT_FLOAT_EQ(h(60, 70), 4.0f); // 6 ft beside the segment
    EXPECT_FLOAT_EQ(h(24, 64), 4.0f); // 6 ft behind the anchor
    EXPECT_EQ(h(60, 72), 0.0f);
    EXPECT_FLOAT_EQ(g_editor.line_anchor_x, 90.0f);
}

TEST_F(EditorBrushTest, SubModes)
{
    g_editor_submode.current = 1; // Raise Only
    apply(MODE_LOWER, 64, 64);
    EXPECT_EQ(h(64, 64), 0.0f);
    EXPECT_EQ(h(70, 64), 0.0f);
    g_editor_submode.current = 2; // Lower Only
    apply(MODE_RAISE, 64, 64);
    EXPECT_EQ(h(64, 64), 0.0f);

    // Raise Only smoothing fills a hollow and keeps a bump.
    h(60, 64) = -6;
    h(68, 64) = 6;
    commit();
    g_editor_submode.current = 1;
    g_editor_strength.value = 0; // three points in a row
    g_editor_focus.value = 1;
    apply(MODE_SMOOTH, 64, 64);
    EXPECT_FLOAT_EQ(h(60, 64), -2.0f);
    EXPECT_FLOAT_EQ(h(59, 64), 0.0f); // its neighbour would sink: kept
    EXPECT_FLOAT_EQ(h(68, 64), 6.0f);
    EXPECT_FLOAT_EQ(h(67, 64), 2.0f); // the bump's neighbours still lift
}

TEST_F(EditorBrushTest, SmoothBelowStrengthOneAveragesThreeInARow)
{
    h(64, 64) = 3;
    h(64, 63) = 30; // the row above: outside the window of (64, 64)
    commit();
    g_editor_strength.value = 0.75; // a = 1.68, r = 1
    g_editor_focus.value = 1;
    apply(MODE_SMOOTH, 64, 64);
    EXPECT_FLOAT_EQ(h(64, 64), 1.0f);
    EXPECT_FLOAT_EQ(h(65, 64), 1.0f);
    EXPECT_FLOAT_EQ(h(64, 63), 10.0f);
    EXPECT_FLOAT_EQ(h(63, 63), 10.0f);
    EXPECT_EQ(h(64, 62), 0.0f);
}

TEST_F(EditorBrushTest, SmoothRunningSumMatchesTheNaiveMean)
{
    std::mt19937 rng(51);
    std::uniform_real_distribution<float> height(-10, 10);
    for (int i = 0; i < t->size * t->size; i++)
        t->heights[i] = height(rng);
    commit();
    g_editor_focus.value = 1;
    g_editor_radius.value = 128; // R = 16: the box runs over the grid's corner
    const double strengths[] = {5, 2.25, 1};
    for (double strength : strengths) {
        g_editor_strength.value = strength;
        const int r = (int)exp2(strength);
        for (int i = 0; i < t->size * t->size; i++)
            t->heights[i] = g_editor.ref_heights[i];
        g_editor.line_anchor_x = -1;
        apply(MODE_SMOOTH, 5, 3);
        int checked = 0;
        for (int z = 0; z < 20; z++) {
            for (int x = 0; x < 22; x++) {
                if (hypot(x - 5.0, z - 3.0) >= 16)
                    continue;
                double sum = 0;
                int count = 0;
                for (int dz = -(r - 1); dz < r; dz++) {
                    const int half = (int)sqrt((double)(r * r - dz * dz));
                    for (int dx = -half; dx <= half; dx++) {
                        sum += ref(std::min(std::max(x + dx, 0), 128),
                                   std::min(std::max(z + dz, 0), 128));
                        count++;
                    }
                }
                ASSERT_NEAR(h(x, z), sum / count, 2e-4)
                    << "a " << strength << " at " << x << "," << z;
                checked++;
            }
        }
        EXPECT_GT(checked, 300);
    }
}

TEST_F(EditorBrushTest, SmudgeWaitsForOneUnitThenDragsBehind)
{
    for (int z = 0; z < t->size; z++)
        for (int x = 0; x < t->size; x++)
            h(x, z) = (float)x; // a ramp up towards +x
    commit();
    g_editor_strength.value = 0; // a = 1: samples half a cell apart below one cell
    g_editor.smudge_x = 64;
    g_editor.smudge_z = 64;
    g_editor.status = "OK";
    const int changes = t->change_count;
    apply(MODE_SMUDGE, 64, 64);
    apply(MODE_SMUDGE, 64.6f, 64.6f);
    EXPECT_FLOAT_EQ(h(64, 64), 64.0f);
    EXPECT_STREQ(g_editor.status, "OK");
    EXPECT_EQ(t->change_count, changes);
    EXPECT_EQ(g_editor.line_anchor_x, -1.0f);

    apply(MODE_SMUDGE, 66, 64);
    EXPECT_FLOAT_EQ(g_editor.smudge_x, 65.0f);
    EXPECT_FLOAT_EQ(g_editor.smudge_z, 64.0f);
    // Moving towards +x drags the lower ground behind along: the mean of x and x - 0.5.
    EXPECT_FLOAT_EQ(h(66, 64), 65.75f);
    EXPECT_FLOAT_EQ(h(62, 64), 61.75f);
    EXPECT_FLOAT_EQ(h(66, 58), 66.0f - 0.25f * 0.5f);
}

TEST_F(EditorBrushTest, GradientBrushes)
{
    fill(5);
    commit();
    g_editor_focus.value = 1;
    // No gradient selected: Paint pulls towards 0, at once from Strength 0 up.
    apply(MODE_GRADIENT_LINEAR_PAINT, 64, 64);
    EXPECT_FLOAT_EQ(h(64, 64), 0.0f);
    EXPECT_FLOAT_EQ(h(70, 64), 0.0f);
    EXPECT_FLOAT_EQ(h(80, 64), 5.0f);

    // Below Strength 0 each application moves by the fraction a of the full change.
    fill(5);
    g_editor_strength.value = -1;
    apply(MODE_GRADIENT_RADIAL_PAINT, 64, 64);
    EXPECT_FLOAT_EQ(h(64, 64), 2.5f);
    apply(MODE_GRADIENT_RADIAL_PAINT, 64, 64);
    EXPECT_FLOAT_EQ(h(64, 64), 0.0f);

    // Add: a gradient rising 1 per ft along +x from x = 60, flat at 3 from x = 63.
    fill(5);
    g_editor_strength.value = 3;
    EditorGradient *g = new_gradient(60, 10, 70, 10);
    editor_gradient_append_point(g, 0, 0, SEGMENT_LINE);
    editor_gradient_append_point(g, 3, 3, SEGMENT_LINE);
    apply(MODE_GRADIENT_LINEAR_ADD, 64, 64);
    EXPECT_FLOAT_EQ(h(58, 64), 5.0f);
    EXPECT_FLOAT_EQ(h(61, 64), 6.0f);
    EXPECT_FLOAT_EQ(h(66, 64), 8.0f);
    // The same stroke again against the same reference changes nothing more.
    apply(MODE_GRADIENT_LINEAR_ADD, 64, 64);
    EXPECT_FLOAT_EQ(h(66, 64), 8.0f);
}

TEST_F(EditorBrushTest, SnapRestoresTheCornersOfOneCell)
{
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> height(-10, 10);
    for (int i = 0; i < t->size * t->size; i++)
        t->heights[i] = height(rng);
    commit();
    for (int i = 0; i < t->size * t->size; i++)
        t->heights[i] += 50;     // edits since the commit
    g_editor_strength.value = 0; // a = 1 = spacing: B = 1
    const float p[2] = {10.5f, 20.5f};
    const int changes = t->change_count;
    editor_brush_snap(p);
    for (int z = 20; z <= 21; z++)
        for (int x = 10; x <= 11; x++)
            EXPECT_EQ(h(x, z), ref(x, z)) << x << "," << z;
    EXPECT_EQ(h(12, 20), ref(12, 20) + 50);
    EXPECT_EQ(h(10, 22), ref(10, 22) + 50);
    EXPECT_EQ(t->change_count, changes + 1);
    EXPECT_STREQ(g_editor.status, "Update needed!");

    // B = 4: the block from (8, 20) to (12, 24) lies on its coarse cell's two triangles; the cell
    // is odd (8/4 = 2, 20/4 = 5), split from (12, 20) to (8, 24).
    g_editor_strength.value = 2;
    editor_brush_snap(p);
    const float a = ref(8, 20), b = ref(12, 20), d = ref(8, 24), e = ref(12, 24);
    EXPECT_FLOAT_EQ(h(8, 20), a);
    EXPECT_FLOAT_EQ(h(12, 24), e);
    EXPECT_NEAR(h(9, 21), a + (b - a) * 0.25f + (d - a) * 0.25f, 1e-4f);
    EXPECT_NEAR(h(11, 23), e + (d - e) * 0.25f + (b - e) * 0.25f, 1e-4f);
    EXPECT_EQ(h(13, 21), ref(13, 21) + 50);

    // Snap at the far corner stays inside the grid.
    const float corner[2] = {500, 500};
    editor_brush_snap(corner);
    EXPECT_EQ(h(128, 128), ref(128, 128));
}

TEST_F(EditorBrushTest, LockedTerrainKeepsItsHeights)
{
    t->locked = 1;
    t->max_height = 0;
    const int changes = t->change_count;
    apply(MODE_RAISE, 64, 64);
    const float p[2] = {64, 64};
    h(64, 64) = 1; // Snap would put the reference 0 back
    editor_brush_snap(p);
    EXPECT_EQ(h(64, 64), 1.0f);
    EXPECT_EQ(h(66, 64), 0.0f);
    EXPECT_EQ(t->dirty, 0);
    EXPECT_EQ(t->max_height, 0.0f);
    EXPECT_STREQ(g_editor.status, "Update needed!");
    EXPECT_EQ(g_editor.undo_pending, 1);
    EXPECT_EQ(t->change_count, changes + 2);
}

TEST_F(EditorBrushTest, OtherModesChangeNothing)
{
    const int changes = t->change_count;
    g_editor.status = "OK";
    apply(MODE_SNAP, 64, 64);
    apply(MODE_STATUES, 64, 64);
    EXPECT_EQ(h(64, 64), 0.0f);
    EXPECT_EQ(t->change_count, changes);
    EXPECT_STREQ(g_editor.status, "OK");
}

} // namespace
