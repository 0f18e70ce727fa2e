// The editor view's mapping and sizes, the switch-point text and the profile curve: pure data,
// no window.
#include <gtest/gtest.h>

#include <math.h>

#include "editor/editor.h"
#include "editor/editor_gradient.h"
#include "editor/editor_panel.h"
#include "editor/editor_view.h"
#include "race/track_gates.h"
#include "tests/editor/editor_fixture.h"

using namespace editor_test;

namespace {

class EditorView : public EditorTest {
  protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        init();
    }
    void world(float px, float py, float *x, float *z)
    {
        float p[2] = {px, py};
        editor_screen_to_world(p, p);
        *x = p[0];
        *z = p[1];
    }
};

TEST_F(EditorView, ScreenToWorld)
{
    // S = 128 ft, view centre (64, 64).
    struct Case {
        int w, h;
        double zoom;
        float px, py, x, z;
    } cases[] = {
        {640, 480, 0, 320, 240, 64, 64},        // the centre pixel
        {641, 481, 0, 320, 240, 64, 64},        // odd sizes: halves rounded down
        {640, 480, 0, 320 + 480, 240, 192, 64}, // one window height right: S at zoom 0
        {640, 480, 1, 320, 0, 64, 32},          // half a window height up: S / 4 at zoom 1
        {641, 481, 1, 320, 0, 64, 64 - 240.0f / 481 * 64},
        {640, 480, 3, 320 + 48, 240 + 96, 64 + 1.6f, 64 + 3.2f}, // 16 ft per window height
        {640, 480, -3, 320 - 48, 240, 64 - 102.4f, 64},
    };
    for (const Case &c : cases) {
        g_window_width = c.w;
        g_window_height = c.h;
        g_editor_zoom.value = c.zoom;
        float x, z;
        world(c.px, c.py, &x, &z);
        EXPECT_NEAR(x, c.x, 1e-3) << c.w << "x" << c.h << " zoom " << c.zoom;
        EXPECT_NEAR(z, c.z, 1e-3) << c.w << "x" << c.h << " zoom " << c.zoom;
    }
    // Pixels are square in the world: both axes divide by the height.
    g_window_width = 1000;
    g_window_height = 250;
    g_editor_zoom.value = 0;
    float x0, z0, x1, z1;
    world(500, 125, &x0, &z0);
    world(510, 135, &x1, &z1);
    EXPECT_FLOAT_EQ(x1 - x0, z1 - z0);
    // No window yet: the height counts as 1 and the answer stays a number.
    g_window_width = g_window_height = 0;
    world(0, 0, &x0, &z0);
    EXPECT_TRUE(isfinite(x0) && isfinite(z0));
}

TEST_F(EditorView, MarkerScaleAndPickRadius)
{
    t->world_size = 2048;
    struct Case {
        double zoom;
        float m;
    } cases[] = {{8, 1.0f}, {0, 20.48f}, {1, 10.24f}, {4, 1.28f}, {5, 1.0f}, {-3, 163.84f}};
    for (const Case &c : cases) {
        g_editor_zoom.value = c.zoom;
        EXPECT_NEAR(editor_marker_scale(), c.m, 1e-4) << c.zoom;
        EXPECT_NEAR(editor_pick_radius(), 0.5f * c.m, 1e-4) << c.zoom;
    }
}

TEST_F(EditorView, SpanPixelAndBrushRadius)
{
    g_window_height = 512;
    g_editor_zoom.value = 1;
    g_editor_radius.value = 64;
    EXPECT_FLOAT_EQ(editor_view_span(), 64.0f);
    EXPECT_FLOAT_EQ(editor_pixel_size(), 0.125f);
    EXPECT_FLOAT_EQ(editor_brush_radius(), 8.0f);
}

TEST_F(EditorView, SwitchPointText)
{
    GlobalGuard<int *> gates{g_lap_gates};
    GlobalGuard<int> first{g_firstlap_gates}, lap{g_lap_gate_count};
    int list[] = {0, 1, 100002, 2, 100001, 3, 100003};
    g_lap_gates = list;
    g_firstlap_gates = 3; // 0 1 2u | 2 1u 3 3u
    g_lap_gate_count = 4;
    EXPECT_STREQ(editor_switch_point_text(0), "Switch Point: Yes");
    EXPECT_STREQ(editor_switch_point_text(1), "Switch Point: Mixed");
    EXPECT_STREQ(editor_switch_point_text(2), "Switch Point: Mixed");
    EXPECT_STREQ(editor_switch_point_text(3), "Switch Point: Mixed");
    EXPECT_STREQ(editor_switch_point_text(4), "Gate not referenced");
    EXPECT_STREQ(editor_switch_point_text(-1), "Gate not referenced");
    g_lap_gate_count = 0; // the normal lap is left out of the count
    EXPECT_STREQ(editor_switch_point_text(2), "Switch Point: No");
    EXPECT_STREQ(editor_switch_point_text(3), "Gate not referenced");
    g_lap_gates = nullptr;
    g_firstlap_gates = 0;
    EXPECT_STREQ(editor_switch_point_text(0), "Gate not referenced");
}

TEST_F(EditorView, ProfileSlopeAndCurve)
{
    editor_gradient_new();
    EditorGradient *g = gradient(0);
    util_array_clear(&g->points);
    util_array_clear(&g->types);
    // (0, 0) curve, (10, 10) line, (20, 10): the curve leaves with its chord's slope and meets
    // the flat line without a kink.
    editor_gradient_append_point(g, 0, 0, SEGMENT_CURVE);
    editor_gradient_append_point(g, 10, 10, SEGMENT_LINE);
    editor_gradient_append_point(g, 20, 10, SEGMENT_LINE);
    EXPECT_FLOAT_EQ(editor_profile_slope(0), 1.0f);
    EXPECT_FLOAT_EQ(editor_profile_slope(1), 0.0f);
    EXPECT_FLOAT_EQ(editor_profile_slope(2), 0.0f);
    EXPECT_FLOAT_EQ(editor_profile_curve(0, 0.5f), 6.25f);
    EXPECT_FLOAT_EQ(editor_profile_curve(0, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(editor_profile_curve(0, 1.0f), 10.0f);
    EXPECT_FLOAT_EQ(editor_profile_curve(2, 0.3f), 10.0f); // the last point
    *(SegmentType *)util_array_at(&g->types, 1) = SEGMENT_CURVE;
    EXPECT_FLOAT_EQ(editor_profile_slope(1), 0.5f); // curves on both sides: the mean
    g_editor.sel_gradient = 5;
    EXPECT_EQ(editor_profile_slope(1), 0.0f);
    EXPECT_EQ(editor_profile_curve(0, 0.5f), 0.0f);
}

} // namespace
