// The editor frame under the virtual X server: a marker at world point W lands on the pixel that
// the view's mapping gives for W (odd and even window sizes, three zooms); the side panel's
// backdrop, its widget rectangles in units of h/64 and the cleared rectangles of hidden items;
// and a picture of the view for the eye.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_panel.h"
#include "editor/editor_view.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/vfs/vfs.h"
#include "terrain/ground_tex.h"
#include "terrain/lod.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"

using namespace editor_test;

namespace {

const uint8_t GROUND[3] = {40, 120, 40};

class EditorDraw : public EditorTest {
  protected:
    GLuint target = 0, colour = 0, depth = 0, ground = 0;
    int tiles[1] = {};
    int w = 0, h = 0;
    GlobalGuard<float> hw{g_view_half_width}, hh{g_view_half_height};
    GlobalGuard<int> cx{g_cursor_x}, cy{g_cursor_y}, detail{g_ground_texture_detail};

    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_TRUE(test_gl_context()) << "needs an X display with OpenGL: run under xvfb-run";
        ASSERT_TRUE(g_gl_has_fbo);
        t->detail = 0.02f;
        terrain_lod_create(t);
        ASSERT_EQ(terrain_lod_update(t, TERRAIN_LOD_UNLIMITED), 1);
        const uint8_t texels[12] = {GROUND[0], GROUND[1], GROUND[2], GROUND[0],
                                    GROUND[1], GROUND[2], GROUND[0], GROUND[1],
                                    GROUND[2], GROUND[0], GROUND[1], GROUND[2]};
        glGenTextures(1, &ground);
        glBindTexture(GL_TEXTURE_2D, ground);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
        glBindTexture(GL_TEXTURE_2D, 0);
        tiles[0] = (int)ground;
        t->tile_colour_textures = tiles;
        init();
    }
    void TearDown() override
    {
        test_draw_target_release(&target, &colour);
        if (depth)
            glDeleteTextures(1, &depth);
        glDeleteTextures(1, &ground);
        t->tile_colour_textures = nullptr;
        terrain_lod_destroy(t);
        EditorTest::TearDown();
    }
    // A target of the window's size, the projection's half extents as the shell sets them.
    void window(int width, int height)
    {
        test_draw_target_release(&target, &colour);
        if (depth)
            glDeleteTextures(1, &depth);
        depth = 0;
        w = width;
        h = height;
        target = test_draw_target_depth(w, h, &colour, &depth);
        ASSERT_NE(target, 0u);
        g_window_width = w;
        g_window_height = h;
        g_view_half_height = 0.75f;
        g_view_half_width = 0.75f * (float)w / (float)h;
    }
    std::vector<uint8_t> frame()
    {
        editor_draw();
        std::vector<uint8_t> rgba((size_t)w * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }
    // The pixel in column x and row y counted from the top, as the cursor counts.
    const uint8_t *pixel(const std::vector<uint8_t> &rgba, int x, int y) const
    {
        return &rgba[((size_t)(h - 1 - y) * w + x) * 4];
    }
    static bool white(const uint8_t *p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }
    static bool same(const uint8_t *p, const uint8_t *q)
    {
        return abs(p[0] - q[0]) <= 2 && abs(p[1] - q[1]) <= 2 && abs(p[2] - q[2]) <= 2;
    }
};

TEST_F(EditorDraw, MarkerLandsOnTheMappedPixel)
{
    // Tall enough that a marker at zoom 0 (0.01 h across its radius) spans several pixels.
    const int sizes[][2] = {{1200, 1000}, {1201, 1001}};
    const double zooms[] = {0, 1, 3};
    for (const auto &size : sizes) {
        window(size[0], size[1]);
        for (double zoom : zooms) {
            g_editor_zoom.value = zoom;
            // W is the world point of the pixel P, right of the panel.
            const int P[2] = {w * 7 / 10, h * 9 / 20};
            float W[2] = {(float)P[0], (float)P[1]}, next[2] = {(float)P[0] + 1, (float)P[1]};
            editor_screen_to_world(W, W);
            editor_screen_to_world(next, next);
            const float px = next[0] - W[0]; // world units per pixel
            const float m = editor_marker_scale();

            // The selected gradient starts at W and runs east out of the way: the start's ring
            // marker is white inside a black outline, its cross along the axes through W.
            g_editor.mode = MODE_GRADIENT_PLACEMENT;
            editor_free_track();
            init();
            editor_gradient_new();
            EditorGradient *g = gradient(0);
            g->start_x = W[0];
            g->start_z = W[1];
            g->end_x = W[0] + 60.0f * m;
            g->end_z = W[1];
            g_editor.mode = MODE_GRADIENT_PLACEMENT;
            g_cursor_x = w - 2;
            g_cursor_y = h - 2;
            const std::vector<uint8_t> rgba = frame();

            // A pixel at a distance of r marker scales from W along a diagonal.
            auto at = [&](float r, int sx, int sy) {
                const float d = r * m / sqrtf(2.0f) / px;
                return pixel(rgba, (int)floorf((float)P[0] + sx * d),
                             (int)floorf((float)P[1] + sy * d));
            };
            const uint8_t *reference = at(3.0f, 1, 1);
            EXPECT_TRUE(same(reference, GROUND))
                << size[0] << "x" << size[1] << " zoom " << zoom << ": " << (int)reference[0] << " "
                << (int)reference[1] << " " << (int)reference[2];
            for (int sx = -1; sx <= 1; sx += 2) {
                for (int sy = -1; sy <= 1; sy += 2) {
                    EXPECT_TRUE(white(at(0.5f, sx, sy)))
                        << size[0] << "x" << size[1] << " zoom " << zoom << " ring " << sx << sy;
                    EXPECT_TRUE(same(at(0.2f, sx, sy), reference))
                        << size[0] << "x" << size[1] << " zoom " << zoom << " inside " << sx << sy;
                    EXPECT_TRUE(same(at(1.2f, sx, sy), reference))
                        << size[0] << "x" << size[1] << " zoom " << zoom << " outside " << sx << sy;
                }
            }
        }
    }
}

TEST_F(EditorDraw, PanelBackdropAndRectangles)
{
    window(400, 320);
    g_editor_zoom.value = 2;
    g_cursor_x = w - 5;
    g_cursor_y = 5;
    const std::vector<uint8_t> rgba = frame();
    const float u = (float)h / 64.0f; // pixels per panel unit

    // The backdrop halves the ground up to x = 21 units; the ground shows beyond its soft edge.
    const int row = h * 61 / 64; // below the status line
    const uint8_t *inside = pixel(rgba, (int)(20.8f * u), row);
    const uint8_t *beyond = pixel(rgba, (int)(21.5f * u) + 1, row);
    EXPECT_TRUE(same(beyond, GROUND));
    EXPECT_NEAR(inside[1], GROUND[1] / 2, 3);
    EXPECT_NEAR(inside[0], GROUND[0] / 2, 3);

    auto expect_row = [&](const UiRect &r, float row_index, const char *what) {
        const float y = 1.5f * row_index; // the row's bottom, in units below the top
        EXPECT_EQ(r.left, (int)(0.5f * u)) << what;
        EXPECT_EQ(r.right, (int)(20.5f * u)) << what;
        EXPECT_EQ(r.top, (int)((y - 1.0f) * u)) << what;
        EXPECT_EQ(r.bottom, (int)(y * u)) << what;
    };
    for (int i = 0; i < EDITOR_MODE_COUNT; i++)
        expect_row(g_editor_mode_buttons[i].rect, (float)(i + 1), "mode button");
    expect_row(g_editor_submode.rect, 17, "SubMode");
    expect_row(g_editor_save.rect, 18, "Save");
    expect_row(g_editor_radius.rect, 22, "Radius");
    const UiRect &area = g_editor_panel_area.rect;
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, (int)(20.0f * u));
    EXPECT_EQ(area.bottom, h);
    const UiRect *hidden[] = {&g_editor_billboard_spacing.rect,
                              &g_editor_height.rect,
                              &g_editor_new_gradient.rect,
                              &g_editor_segment_type.rect,
                              &g_editor_flatten.rect,
                              &g_editor_set_switch.rect,
                              &g_editor_tile.rect,
                              &g_editor_snap_to_gradient.rect,
                              &g_editor_level.rect};
    for (const UiRect *r : hidden)
        EXPECT_EQ(r->left, -1);

    // In another mode its own items take the rows after the two texts, the rest are cleared.
    g_editor.mode = MODE_GRADIENT_EDIT;
    frame();
    expect_row(g_editor_segment_type.rect, 25, "Segment Type");
    expect_row(g_editor_granularity.rect, 26, "Granularity");
    expect_row(g_editor_set_from_terrain.rect, 28, "Set From Terrain"); // after a wider gap
    expect_row(g_editor_flatten.rect, 29, "Flatten");
    EXPECT_EQ(g_editor_billboard_spacing.rect.left, -1);
    g_editor.mode = MODE_BILLBOARDS;
    frame();
    expect_row(g_editor_billboard_spacing.rect, 25, "Spacing");
    expect_row(g_editor_height.rect, 26, "Height");
    EXPECT_EQ(g_editor_segment_type.rect.left, -1);
    EXPECT_EQ(g_editor_flatten.rect.left, -1);
    // The cursor over the panel finds an item, over the map none.
    g_cursor_x = (int)(10 * u);
    g_cursor_y = (int)(1.0f * u);
    EXPECT_EQ(ui_rect_under_mouse(g_editor_panel_rects), 0);
    g_cursor_y = (int)(62 * u);
    EXPECT_EQ(ui_rect_under_mouse(g_editor_panel_rects), EDITOR_PANEL_AREA);
    g_cursor_x = (int)(30 * u);
    EXPECT_EQ(ui_rect_under_mouse(g_editor_panel_rects), -1);
}

// A picture of the Gradient Edit view for the eye: editor-views/gradient-edit.png in the build.
TEST_F(EditorDraw, Picture)
{
    window(640, 480);
    for (int z = 0; z < t->size; z++)
        for (int x = 0; x < t->size; x++)
            synthetic_height(t, x, z) = 4.0f * sinf(0.1f * (float)x) * cosf(0.07f * (float)z);
    g_editor_zoom.value = 0.5;
    editor_gradient_new();
    EditorGradient *g = gradient(0);
    g->start_x = 40;
    g->start_z = 90;
    g->end_x = 100;
    g->end_z = 60;
    util_array_clear(&g->points);
    util_array_clear(&g->types);
    editor_gradient_append_point(g, 0, 0, SEGMENT_CURVE);
    editor_gradient_append_point(g, 20, 15, SEGMENT_LINE);
    editor_gradient_append_point(g, 35, 15, SEGMENT_CURVE);
    editor_gradient_append_point(g, 60, 0, SEGMENT_LINE);
    g_editor.sel_point = 1;
    g_editor.mode = MODE_GRADIENT_EDIT;
    g_cursor_x = 500;
    g_cursor_y = 300;
    const std::vector<uint8_t> rgba = frame();
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < (size_t)w * h; i++)
        for (int c = 0; c < 3; c++)
            rgb[i * 3 + c] = rgba[i * 4 + c];
    const std::string png = std::string(KESTRUN_BINARY_DIR) + "/editor-views/gradient-edit.png";
    vfs_make_parent_dirs(png.c_str());
    EXPECT_TRUE(img_write_png_rgb(png.c_str(), rgb.data(), w, h)) << png;
    // The profile point 1 at (start + 20, start - 15) is selected: white fill in its ring.
    const float px = editor_pixel_size(), m = editor_marker_scale();
    const float sx = (60.0f - g_editor.view_x) / px + (float)(w / 2);
    const float sy = (75.0f - g_editor.view_z) / px + (float)(h / 2);
    EXPECT_TRUE(white(pixel(rgba, (int)(sx + 0.5f * m / px), (int)sy)));
}

} // namespace
