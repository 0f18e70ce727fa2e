// Drawing tests of the widget kit, read back from a 16:9 view: button boxes with
// their doubled borders, the side bar of the 4:3 screen and the slider's bar and fill.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/gfx/font.h"
#include "engine/gfx/view.h"
#include "engine/ui/ui.h"
#include "tests/engine/font_sheet.h"
#include "tests/engine/gl_draw.h"
#include "tests/support/global_guard.h"

namespace {

// A 320 x 180 view (16:9) in the bottom of the drawing target with a frustum of half extents
// 1 x 0.5625 at distance 1; the text font has no texture but fixed advances.
class UiDrawTest : public GlDrawTest {
  protected:
    static constexpr int VIEW_W = 320, VIEW_H = 180;
    GlobalGuard<Font> font{g_font_text};
    GlobalGuard<int> window_width{g_window_width}, window_height{g_window_height};
    GlobalGuard<int> cursor_x{g_cursor_x}, cursor_y{g_cursor_y};
    GlobalGuard<float> view_half_width{g_view_half_width}, view_half_height{g_view_half_height};

    void SetUp() override
    {
        GlDrawTest::SetUp();
        memset(&g_font_text, 0, sizeof g_font_text);
        set_uniform_advances(0.5f, 0.5f);
        g_window_width = VIEW_W;
        g_window_height = VIEW_H;
        g_view_half_width = 1.0f;
        g_view_half_height = 0.5625f;

        glViewport(0, 0, VIEW_W, VIEW_H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.5, 0.5, -0.28125, 0.28125, 0.5, 10.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Red of the pixel at window column x, row y (y downwards from the view's top).
    static int red(int x, int y)
    {
        unsigned char rgba[4];
        read_target_pixel(x, VIEW_H - 1 - y, rgba);
        return rgba[0];
    }
};

TEST_F(UiDrawTest, ButtonBoxesSitBesideTheSideBar)
{
    UiVec2 pen, scale;
    ui_begin_screen(6.0f, 0.0f, -2.0f, &pen, &scale); // 30 px per unit, 40 px side bars
    UiButton plain = {"", {}};
    UiButton hot = {"", {}};
    UiButton flagged = {"", {}};
    ui_draw_button(&plain, 0, pen, scale, 4.0f, 0.0f);
    ui_translate(&pen, 0.0f, -2.0f);
    ui_draw_button(&hot, 1, pen, scale, 4.0f, 0.0f);
    ui_translate(&pen, 0.0f, -2.0f);
    ui_draw_button_ex(&flagged, 0, pen, scale, 4.0f, 0.0f, 1);
    ui_end_screen();
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    EXPECT_EQ(plain.rect.left, 40);
    EXPECT_EQ(plain.rect.top, 30);
    EXPECT_EQ(plain.rect.right, 160);
    EXPECT_EQ(plain.rect.bottom, 60);
    EXPECT_EQ(hot.rect.top, 90);
    EXPECT_EQ(hot.rect.bottom, 120);

    const struct {
        const char *what;
        int x, y, value;
    } pixels[] = {
        {"side bar", 20, 45, 0},
        {"outside the border", 33, 45, 0},
        {"box: 0.5 at alpha 0.25", 100, 45, 32},
        {"left border: twice over", 38, 45, 56},
        {"top border: twice over", 100, 28, 56},
        {"bottom border", 100, 62, 56},
        {"highlighted box: 0.9 at 0.8", 100, 105, 184},
        {"highlighted border", 100, 88, 220},
        {"flagged list entry: 0.2 at 0.25", 100, 165, 13},
    };
    for (const auto &p : pixels) {
        SCOPED_TRACE(p.what);
        EXPECT_NEAR(red(p.x, p.y), p.value, 2);
    }
}

TEST_F(UiDrawTest, SliderBarFollowsItsValueAndTheMouse)
{
    UiVec2 pen, scale;
    ui_begin_screen(12.0f, 0.0f, -2.0f, &pen, &scale); // 15 px per unit
    UiSlider slider = {"", 2.5, 0.5, 0, 10, {}, 0, 0};
    ui_draw_slider(&slider, 0, pen, scale, 10.5f, 0.0f, 0.5f);
    ui_end_screen();

    // The bar starts a border after the label half: (40 / 15 + 5.25 + 0.125) x 15.
    EXPECT_EQ(slider.bar_x0, 120);
    EXPECT_EQ(slider.bar_x1, 197);
    EXPECT_EQ(slider.rect.top, 15);
    EXPECT_EQ(slider.rect.bottom, 30);
    // A quarter of the bar is filled in the text colour over the box.
    EXPECT_NEAR(red(130, 22), 190, 3);
    EXPECT_NEAR(red(160, 22), 32, 2);

    g_cursor_x = (slider.bar_x0 + slider.bar_x1) / 2 + 1;
    g_cursor_y = 22;
    const int mouse = g_menu_keys[UI_MENU_KEY_CURSOR_LEFT];
    g_menu_keys[UI_MENU_KEY_CURSOR_LEFT] = 0x1300;
    ui_slider_key(&slider, 0x1300);
    g_menu_keys[UI_MENU_KEY_CURSOR_LEFT] = mouse;
    EXPECT_EQ(slider.value, 5.0);
}

TEST_F(UiDrawTest, ChoiceAndFocusedTextField)
{
    UiVec2 pen, scale;
    ui_begin_screen(12.0f, 0.0f, -2.0f, &pen, &scale); // 15 px per unit, 40 px side bars
    char buffer[8] = "abc";
    UiTextField field = {"", 7, buffer, 1, 1, {}};
    ui_draw_text_field(&field, 1, pen, scale, 10.0f, 0.0f, 0.5f);
    ui_translate(&pen, 0.0f, -2.0f);
    UiChoice empty = {"", nullptr, 0, 5, {}}; // no items: an empty value is shown
    ui_draw_choice(&empty, 0, pen, scale, 10.0f, 0.0f, 0.5f);
    ui_end_screen();

    EXPECT_EQ(field.rect.left, 40);
    EXPECT_EQ(empty.rect.top, 45);
    // The value part starts at 5.125 units; the caret covers the "b" at 0.5 .. 1 after it.
    EXPECT_NEAR(red(128, 22), 128, 2) << "caret cell";
    EXPECT_NEAR(red(120, 22), 184, 2) << "focused box";
    EXPECT_NEAR(red(140, 52), 32, 2) << "the empty choice's value box";
}

// A screen fitted to the view's height: a line at the top, starting at the left edge.
TEST_F(UiDrawTest, ScreenFittedToTheHeight)
{
    ui_begin_screen_fit_height(6.0f); // 30 px per unit
    ui_fill_rect(1, 1, 1, 1, 0, 0, 1, 1);
    ui_end_screen();
    EXPECT_EQ(red(15, 15), 255);
    EXPECT_EQ(red(15, 45), 0);
    EXPECT_EQ(red(45, 15), 0);
    EXPECT_EQ(red(1, 1), 255);
}

} // namespace
