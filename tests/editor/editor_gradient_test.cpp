// Gradient heights: the profile table, linear and radial distances, profiles from files with
// points in any order, the placement pick, profile-graph clicks and the coarse-level heights.
#include <gtest/gtest.h>

#include <math.h>

#include <random>

#include "editor/editor.h"
#include "editor/editor_gradient.h"
#include "editor/editor_panel.h"
#include "editor/editor_view.h"
#include "engine/ui/ui.h"
#include "terrain/terrain.h"
#include "tests/editor/editor_fixture.h"

using namespace editor_test;

namespace {

struct Pt {
    float d, h;
    SegmentType type;
};

class EditorGradientTest : public EditorTest {
  protected:
    GlobalGuard<int> cx{g_cursor_x}, cy{g_cursor_y};
    GlobalGuard<UiChoice> segment{g_editor_segment_type};

    void SetUp() override
    {
        EditorTest::SetUp();
        init();
    }
    // A new selected gradient from (x0, z0) to (x1, z1) with the given profile.
    EditorGradient *make(float x0, float z0, float x1, float z1, std::initializer_list<Pt> pts)
    {
        EditorGradient *g = new_gradient(x0, z0, x1, z1);
        for (const Pt &p : pts)
            editor_gradient_append_point(g, p.d, p.h, p.type);
        return g;
    }
    // The world point under the cursor, which the tests put at the window's centre pixel: the
    // view centre (64, 64) exactly.
    void cursor(float out[2])
    {
        g_cursor_x = 320;
        g_cursor_y = 240;
        editor_cursor_world(out);
    }
};

TEST_F(EditorGradientTest, ProfileHeights)
{
    struct Case {
        std::initializer_list<Pt> profile;
        float d, height;
    };
    const Case cases[] = {
        {{{0, 0, SEGMENT_LINE}, {50, 0, SEGMENT_LINE}}, 25, 0},
        {{{0, 0, SEGMENT_LINE}, {50, 0, SEGMENT_LINE}}, -8, 0},
        {{{0, 0, SEGMENT_LINE}, {10, 5, SEGMENT_LINE}, {20, 5, SEGMENT_LINE}}, 5, 2.5f},
        {{{0, 0, SEGMENT_LINE}, {10, 5, SEGMENT_LINE}, {20, 5, SEGMENT_LINE}}, 15, 5},
        {{{0, 0, SEGMENT_LINE}, {10, 5, SEGMENT_LINE}, {20, 5, SEGMENT_LINE}}, 100, 5},
        {{{0, 0, SEGMENT_LINE}, {10, 5, SEGMENT_LINE}, {20, 5, SEGMENT_LINE}}, -3, 0},
        {{{0, 0, SEGMENT_CURVE}, {10, 10, SEGMENT_LINE}, {20, 10, SEGMENT_LINE}}, 5, 6.25f},
        {{{0, 0, SEGMENT_CURVE}, {10, 10, SEGMENT_LINE}, {20, 10, SEGMENT_LINE}}, 10, 10},
        {{{4, 7, SEGMENT_LINE}}, 100, 7}, // one point: flat
        // From a file: the first segment in list order that holds d wins; a backwards segment
        // holds nothing.
        {{{0, 0, SEGMENT_LINE}, {20, 20, SEGMENT_LINE}, {10, 50, SEGMENT_LINE}}, 15, 15},
        {{{0, 0, SEGMENT_LINE}, {20, 20, SEGMENT_LINE}, {10, 50, SEGMENT_LINE}}, 25, 50},
    };
    for (const Case &c : cases) {
        make(0, 0, 50, 0, c.profile);
        EXPECT_NEAR(editor_profile_height(c.d), c.height, 1e-5f) << "at " << c.d;
    }
    g_editor.sel_gradient = 99;
    EXPECT_EQ(editor_profile_height(5), 0.0f);
}

TEST_F(EditorGradientTest, EqualDistancesGiveNoNan)
{
    // Points of one distance, as a file may hold them, under curves and lines alike.
    make(0, 0, 40, 0,
         {{0, 0, SEGMENT_CURVE},
          {10, 4, SEGMENT_CURVE},
          {10, 8, SEGMENT_CURVE},
          {10, 9, SEGMENT_CURVE},
          {20, 2, SEGMENT_LINE}});
    for (int i = -1; i <= 5; i++)
        EXPECT_TRUE(isfinite(editor_profile_slope(i))) << i;
    EXPECT_EQ(editor_profile_slope(2), 0.0f); // both neighbouring segments have no length
    for (float d = -5; d <= 25; d += 0.25f) {
        EXPECT_TRUE(isfinite(editor_profile_height(d))) << d;
        EXPECT_TRUE(isfinite(editor_linear_gradient_height(d, 3))) << d;
    }
    EXPECT_FLOAT_EQ(editor_profile_height(10), 9.0f); // the segment from (10, 9) holds 10
    make(0, 0, 40, 0, {{5, 1, SEGMENT_CURVE}, {5, 2, SEGMENT_CURVE}});
    EXPECT_EQ(editor_profile_slope(0), 0.0f);
    EXPECT_EQ(editor_profile_height(5), 2.0f);
}

TEST_F(EditorGradientTest, LinearAndRadialDistances)
{
    // The profile height equals the distance, so each answer reads as the distance measured.
    const std::initializer_list<Pt> identity = {{-100, -100, SEGMENT_LINE},
                                                {100, 100, SEGMENT_LINE}};
    struct Case {
        float x, z, linear, radial;
    };
    const Case cases[] = {
        {5, 7, 5, sqrtf(74)}, {-4, 0, -4, 0}, {0, 6, 0, 6}, {-5, 3, -5, 3}, {3, -4, 3, 5},
    };
    make(0, 0, 10, 0, identity);
    for (const Case &c : cases) {
        EXPECT_NEAR(editor_linear_gradient_height(c.x, c.z), c.linear, 1e-4f) << c.x << "," << c.z;
        EXPECT_NEAR(editor_radial_gradient_height(c.x, c.z), c.radial, 1e-4f) << c.x << "," << c.z;
    }
    // A slanted axis from (10, 10) towards (13, 14): the point (13, 14) is 5 along it; (7, 6)
    // lies behind the start on the axis line, distance 0 from it.
    make(10, 10, 13, 14, identity);
    EXPECT_NEAR(editor_linear_gradient_height(13, 14), 5, 1e-4f);
    EXPECT_NEAR(editor_linear_gradient_height(7, 6), -5, 1e-4f);
    EXPECT_NEAR(editor_radial_gradient_height(7, 6), 0, 1e-4f);
    EXPECT_NEAR(editor_radial_gradient_height(6, 13), 5, 1e-4f); // across the axis at the start

    // An end on the start: the linear gradient answers the height at distance 0, the radial
    // one the distance from the start.
    make(3, 3, 3, 3, {{0, 2, SEGMENT_LINE}, {10, 12, SEGMENT_LINE}});
    EXPECT_FLOAT_EQ(editor_linear_gradient_height(50, -20), 2.0f);
    EXPECT_FLOAT_EQ(editor_radial_gradient_height(6, 7), 7.0f);

    // No points, or no selection: 0.
    make(0, 0, 10, 0, {});
    EXPECT_EQ(editor_linear_gradient_height(5, 0), 0.0f);
    EXPECT_EQ(editor_radial_gradient_height(5, 0), 0.0f);
    make(0, 0, 10, 0, identity);
    g_editor.sel_gradient = -1;
    EXPECT_EQ(editor_linear_gradient_height(5, 0), 0.0f);
    EXPECT_EQ(editor_radial_gradient_height(5, 0), 0.0f);
}

TEST_F(EditorGradientTest, PlacementPickLastMatchWins)
{
    float c[2];
    cursor(c);
    make(c[0] - 20, c[1], c[0], c[1], {});        // ends at the cursor
    make(c[0] + 0.3f, c[1], c[0] + 30, c[1], {}); // starts within the pick radius (0.5)
    make(c[0] + 1, c[1], c[0] + 30, c[1], {});    // out of reach
    g_editor.sel_gradient = 2;
    g_editor.sel_point = 1;
    editor_pick_gradient();
    EXPECT_EQ(g_editor.sel_gradient, 1);
    EXPECT_EQ(g_editor.sel_point, -1);

    g_cursor_x += 100; // nothing there: the selection stays
    g_editor.sel_point = 0;
    editor_pick_gradient();
    EXPECT_EQ(g_editor.sel_gradient, 1);
    EXPECT_EQ(g_editor.sel_point, 0);
}

TEST_F(EditorGradientTest, ProfileClickGrabsAndInserts)
{
    float c[2];
    cursor(c);
    // The cursor lies over distance 15, height 3 of the graph drawn at the start.
    EditorGradient *g = make(c[0] - 15, c[1] + 3, c[0] + 40, c[1] + 3,
                             {{0, 0, SEGMENT_LINE}, {10, 0, SEGMENT_CURVE}, {20, 0, SEGMENT_LINE}});
    editor_profile_click();
    ASSERT_EQ(g->points.count, 4);
    EXPECT_EQ(g->types.count, 4);
    EXPECT_FLOAT_EQ(point(g, 2).distance, 15.0f);
    EXPECT_FLOAT_EQ(point(g, 2).height, 3.0f);
    EXPECT_EQ(type(g, 2), SEGMENT_CURVE); // the type of the segment it split
    EXPECT_FLOAT_EQ(point(g, 3).distance, 20.0f);
    EXPECT_EQ(type(g, 3), SEGMENT_LINE);
    EXPECT_EQ(g_editor.sel_point, 2);
    EXPECT_EQ(g_editor.drag_kind, 1);
    EXPECT_EQ(g_editor_segment_type.current, 1);

    // A second press on the same spot grabs the new point rather than inserting another.
    g_editor.sel_point = -1;
    g_editor_segment_type.current = 0;
    editor_profile_click();
    EXPECT_EQ(g->points.count, 4);
    EXPECT_EQ(g_editor.sel_point, 2);
    EXPECT_EQ(g_editor_segment_type.current, 1);

    // Exactly over a point's distance but far above it: strictly in no segment, nothing added.
    g->start_x = c[0] - 10;
    g->start_z = c[1] + 5;
    g_editor.drag_kind = 1;
    editor_profile_click();
    EXPECT_EQ(g->points.count, 4);
    EXPECT_EQ(g_editor.drag_kind, 0);

    // Beyond the last point: nothing.
    g->start_x = c[0] - 30;
    editor_profile_click();
    EXPECT_EQ(g->points.count, 4);
    EXPECT_EQ(g_editor.drag_kind, 0);

    // No selected gradient: nothing at all.
    g_editor.sel_gradient = 7;
    g_editor.drag_kind = 1;
    editor_profile_click();
    EXPECT_EQ(g_editor.drag_kind, 1);
}

TEST_F(EditorGradientTest, InsertKeepsBothArraysInStep)
{
    EditorGradient *g = make(0, 0, 10, 0, {{0, 0, SEGMENT_LINE}, {10, 1, SEGMENT_LINE}});
    // Past the capacity of 16 both arrays grow together.
    for (int i = 0; i < 40; i++)
        ASSERT_TRUE(editor_gradient_insert_point(g, 1, 5.0f - i * 0.1f, (float)i, SEGMENT_CURVE));
    EXPECT_EQ(g->points.count, 42);
    EXPECT_EQ(g->types.count, 42);
    EXPECT_FLOAT_EQ(point(g, 41).distance, 10.0f);
    EXPECT_EQ(type(g, 41), SEGMENT_LINE);
    EXPECT_EQ(type(g, 0), SEGMENT_LINE);
    EXPECT_FLOAT_EQ(point(g, 1).height, 39.0f);
    EXPECT_FALSE(editor_gradient_insert_point(g, 43, 0, 0, SEGMENT_LINE));
    EXPECT_FALSE(editor_gradient_insert_point(g, -1, 0, 0, SEGMENT_LINE));
    EXPECT_EQ(g->points.count, 42);
}

// --- coarse levels ---------------------------------------------------------------------------

TEST_F(EditorGradientTest, FullLevelIsTheTerrainSurface)
{
    std::mt19937 rng(55);
    std::uniform_real_distribution<float> height(-20, 20), pos(-3, 131);
    for (int i = 0; i < t->size * t->size; i++)
        t->heights[i] = height(rng);
    g_editor.undo_pending = 1;
    editor_undo_commit(); // the reference heights follow
    for (int i = 0; i < 3000; i++) {
        const float x = pos(rng), z = pos(rng);
        ASSERT_NEAR(editor_coarse_height_at(t, t->levels, x, z), terrain_height_at(t, x, z), 1e-3f)
            << x << "," << z;
    }
    // On both diagonals of every cell kind, and on grid points.
    for (int k = 0; k <= 8; k++) {
        const float f = k / 8.0f;
        for (int cell = 0; cell < 4; cell++) {
            const float x = 40.0f + (float)(cell & 1), z = 70.0f + (float)(cell >> 1);
            EXPECT_NEAR(editor_coarse_height_at(t, t->levels, x + f, z + f),
                        terrain_height_at(t, x + f, z + f), 1e-3f);
            EXPECT_NEAR(editor_coarse_height_at(t, t->levels, x + f, z + 1 - f),
                        terrain_height_at(t, x + f, z + 1 - f), 1e-3f);
        }
    }
    EXPECT_EQ(editor_coarse_height_at_cell(t, t->levels, 12, 34), t->heights[12 + 129 * 34]);
    EXPECT_EQ(editor_coarse_height_at_cell(t, t->levels, -5, 200), t->heights[0 + 129 * 128]);
    EXPECT_TRUE(isfinite(editor_coarse_height_at(t, t->levels, NAN, INFINITY)));
}

TEST_F(EditorGradientTest, CoarseCellsAlternateTheirDiagonal)
{
    // Level n - 1: cells of 2 x 2 grid steps. Only (2, 0) is raised, a corner of the even cell
    // at (0, 0) (diagonal (0, 0)-(2, 2)) and of the odd cell at (2, 0) (diagonal (4, 0)-(2, 2)).
    t->heights[2] = 4;
    t->heights[1 + 129 * 1] = 100; // not a coarse corner: invisible at this level
    g_editor.undo_pending = 1;
    editor_undo_commit();
    const int level = t->levels - 1;
    struct Case {
        float x, z, height;
    };
    const Case cases[] = {
        {1.5f, 0.5f, 2}, {0.5f, 1.5f, 0}, {1, 1, 0}, // even cell: the diagonal is all 0
        {2.5f, 0.5f, 2}, {3.5f, 1.5f, 0}, {3, 1, 0}, // odd cell: (3, 1) on its diagonal
        {2, 0, 4},       {1, 0, 2},       {2, 1, 2},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(editor_coarse_height_at(t, level, c.x, c.z), c.height, 1e-5f)
            << c.x << "," << c.z;
    EXPECT_FLOAT_EQ(editor_coarse_height_at_cell(t, level, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(editor_coarse_height_at_cell(t, t->levels, 1, 1), 100.0f);
    EXPECT_FLOAT_EQ(editor_coarse_height_at_cell(t, t->levels + 3, 1, 1), 100.0f);

    // A plane is the same at every level.
    for (int z = 0; z < t->size; z++)
        for (int x = 0; x < t->size; x++)
            t->heights[x + 129 * z] = 0.5f * x - 0.25f * z;
    g_editor.undo_pending = 1;
    editor_undo_commit();
    for (int k = 0; k <= t->levels; k++)
        EXPECT_NEAR(editor_coarse_height_at(t, k, 37.3f, 91.6f), 0.5f * 37.3f - 0.25f * 91.6f,
                    1e-3f)
            << "level " << k;
}

} // namespace
