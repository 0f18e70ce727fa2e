// Drawing tests of the menus, read back from an offscreen target: the loading screen's crop of
// the title picture on wide and narrow windows, the dimmed backdrop, and every screen drawn
// without a GL error, storing the rectangles that hover and clicks are tested against.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/gfx/font.h"
#include "engine/gfx/view.h"
#include "net/net_client.h"
#include "race/race_net.h"
#include "shell/cfg.h"
#include "shell/con.h"
#include "shell/main.h"
#include "shell/menu.h"
#include "shell/menu_main.h"
#include "shell/menu_setup.h"
#include "engine/image/img.h"
#include "engine/vfs/vfs.h"
#include <string>
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/support/global_guard.h"

namespace {

// A view of the given size whose frustum has half extents (aspect x 0.5, 0.5) at distance 1, as
// the world view's projection leaves it; text draws nothing (the font has no sheet).
class MenuDrawTest : public GlTest {
  protected:
    GLuint target = 0, framebuffer = 0;
    int width = 0, height = 0;
    GlobalGuard<Font> font{g_font_text};
    GlobalGuard<int> window_width{g_window_width}, window_height{g_window_height};
    GlobalGuard<float> half_width{g_view_half_width}, half_height{g_view_half_height};
    GlobalGuard<int> screen{g_menu_screen}, cursor{g_menu_cursor};
    GlobalGuard<unsigned int> title{g_title_texture};

    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(g_gl_has_fbo) << "drawing tests render into a framebuffer object";
        memset(&g_font_text, 0, sizeof g_font_text);
    }
    void TearDown() override
    {
        test_draw_target_release(&framebuffer, &target);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void open_view(int w, int h, float r = 0, float g = 0, float b = 0)
    {
        test_draw_target_release(&framebuffer, &target);
        width = w;
        height = h;
        framebuffer = test_draw_target(w, h, &target);
        ASSERT_NE(framebuffer, 0u);
        g_window_width = w;
        g_window_height = h;
        g_view_half_height = 0.5f;
        g_view_half_width = 0.5f * (float)w / (float)h;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-g_view_half_width * 0.25, g_view_half_width * 0.25, -0.125, 0.125, 0.25, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST); // as the world view leaves it
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The pixel at column x, row y counted from the top.
    void pixel(int x, int y, unsigned char rgba[4]) const
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    int red(int x, int y) const
    {
        unsigned char rgba[4];
        pixel(x, y, rgba);
        return rgba[0];
    }
    // The whole target, to compare before and after.
    std::vector<unsigned char> all_pixels() const
    {
        std::vector<unsigned char> p((size_t)width * (size_t)height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
};

// A 64 x 32 title picture: a grey middle and a two-pixel frame, red along the top, blue along
// the bottom, green down the left and yellow down the right side.
static GLuint make_title_texture()
{
    const int w = 64, h = 32;
    std::vector<unsigned char> rgba((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = &rgba[4 * ((size_t)y * w + x)];
            unsigned char c[4] = {128, 128, 128, 255};
            if (x < 2)
                c[0] = 0, c[1] = 255, c[2] = 0;
            else if (x >= w - 2)
                c[0] = 255, c[1] = 255, c[2] = 0;
            else if (y < 2)
                c[0] = 255, c[1] = 0, c[2] = 0;
            else if (y >= h - 2)
                c[0] = 0, c[1] = 0, c[2] = 255;
            memcpy(p, c, 4);
        }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

TEST_F(MenuDrawTest, LoadingScreenCropsTheTitleOnTheLongSide)
{
    const GLuint texture = make_title_texture();
    g_title_texture = texture;
    const struct {
        const char *what;
        int w, h;
        unsigned char top[3], bottom[3], left[3], right[3];
    } cases[] = {
        // Wider than 2:1: the picture spans the width; its top and bottom rows are cut off.
        {"1000 x 400", 1000, 400, {128, 128, 128}, {128, 128, 128}, {0, 255, 0}, {255, 255, 0}},
        // Narrower: the picture spans the height; its sides are cut off.
        {"640 x 480", 640, 480, {255, 0, 0}, {0, 0, 255}, {128, 128, 128}, {128, 128, 128}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open_view(c.w, c.h, 1, 0, 1);
        menu_draw_loading("");
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        const struct {
            int x, y;
            const unsigned char *rgb;
        } probes[] = {
            {c.w / 2, 0, c.top},
            {c.w / 2, c.h - 1, c.bottom},
            {0, c.h / 2, c.left},
            {c.w - 1, c.h / 2, c.right},
            {c.w / 2, c.h / 2, (const unsigned char *)"\x80\x80\x80"},
        };
        for (const auto &p : probes) {
            unsigned char rgba[4];
            pixel(p.x, p.y, rgba);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(rgba[k], p.rgb[k], 2)
                    << "at " << p.x << ", " << p.y << " channel " << k;
        }
    }
    glDeleteTextures(1, &texture);
}

TEST_F(MenuDrawTest, LoadingScreenWithoutAPictureIsBlack)
{
    g_title_texture = 0;
    open_view(320, 240, 1, 1, 1);
    menu_draw_loading("Loading track...");
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(red(160, 120), 0);
    EXPECT_EQ(red(5, 235), 0);
}

TEST_F(MenuDrawTest, BackdropDimsTheWholeView)
{
    open_view(400, 240, 1, 1, 1);
    menu_draw_backdrop();
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // White under (0.2, 0.2, 0.2) at alpha 0.5.
    const int points[][2] = {{0, 0}, {399, 0}, {200, 120}, {0, 239}, {399, 239}};
    for (const auto &p : points)
        EXPECT_NEAR(red(p[0], p[1]), 153, 2) << p[0] << ", " << p[1];
}

TEST_F(MenuDrawTest, EveryScreenDrawsAndStoresItsRectangles)
{
    GlobalGuard<int> socket(g_net_socket), phase(g_net_phase);
    GlobalGuard<int[MAX_RIDERS]> states(g_net_slot_state);
    GlobalGuard<const char *[MAX_RIDERS]> names(g_net_rider_name);
    GlobalGuard<const char *[MAX_RIDERS]> bikes(g_net_rider_bike);
    GlobalGuard<int> cursor_x(g_cursor_x), cursor_y(g_cursor_y);
    GlobalGuard<int> scroll(g_console_scroll);
    GlobalGuard<UiTextField> server(g_server_field), console(g_console_field);
    GlobalGuard<UiButton[MENU_MAIN_ITEMS]> buttons(g_menu_main_buttons);

    // A 4:3 view: 7.5 pixels per unit of the 32-unit screen, no side bars.
    const float unit = 240.0f / 32.0f;
    for (int k = 0; k < MENU_SCREEN_COUNT; k++)
        for (int i = 0; menu_rects(k) && menu_rects(k)[i]; i++)
            ui_rect_clear((UiRect *)menu_rects(k)[i]);
    for (int s = -1; s <= MENU_SCREEN_COUNT; s++) {
        SCOPED_TRACE(testing::Message() << "screen " << s);
        open_view(320, 240);
        g_menu_screen = s;
        g_menu_cursor = 0;
        g_net_socket = -1;
        if (s == MENU_MULTIPLAYER) { // connected and racing, with two riders
            g_net_socket = 1000;
            g_net_phase = NET_PHASE_RACING;
            g_net_slot_state[3] = NET_SLOT_PLAYER;
            g_net_slot_state[9] = NET_SLOT_REMOTE;
            g_net_rider_name[9] = "Remote";
            g_net_rider_bike[9] = "rm125";
        }
        const std::vector<unsigned char> before = all_pixels();
        menu_draw();
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        const int has_page =
            (s >= MENU_MAIN && s <= MENU_MULTIPLAYER) || s == MENU_CONSOLE || s == MENU_QUIT;
        EXPECT_EQ(all_pixels() != before, has_page != 0) << "draws exactly when it has a page";

        const UiRect *const *rects = menu_rects(s);
        for (int i = 0; rects && rects[i]; i++) {
            SCOPED_TRACE(testing::Message() << "item " << i);
            // Empty slots and hidden page buttons of the paged lists are not drawn.
            const int list = s == MENU_CHOOSER || s == MENU_PLAYBACK || s == MENU_SERIES;
            if (list && rects[i]->left == -1)
                continue;
            EXPECT_GE(rects[i]->left, 0);
            EXPECT_GT(rects[i]->right, rects[i]->left);
            EXPECT_GT(rects[i]->bottom, rects[i]->top);
            // Hovering inside the stored rectangle highlights that item.
            g_cursor_x = (rects[i]->left + rects[i]->right) / 2;
            g_cursor_y = (rects[i]->top + rects[i]->bottom) / 2;
            menu_hover();
            EXPECT_EQ(g_menu_cursor, i);
        }
    }

    // Where the items are: the main menu's buttons one row apart from 4.5 units down.
    for (int i = 0; i < MENU_MAIN_ITEMS; i++) {
        const UiRect &r = g_menu_main_buttons[i].rect;
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.right, (int)(15 * unit));
        EXPECT_EQ(r.top, (int)((3.5f + 1.375f * i) * unit)) << i;
    }
    // The server field: 5 1/3 units in, 1.5 units below the third button's row.
    EXPECT_EQ(g_server_field.rect.left, 40);
    EXPECT_EQ(g_server_field.rect.right, 280);
    EXPECT_EQ(g_server_field.rect.top, (int)(7.75f * unit));
    // The console's input line under its fifty message lines on a 53-unit screen.
    EXPECT_EQ(g_console_field.rect.left, 0);
    EXPECT_EQ(g_console_field.rect.top, (int)((51.375f - 1.0f) * 240.0f / 53.0f));
}

TEST_F(MenuDrawTest, MultiplayerRiderTableRows)
{
    GlobalGuard<int> socket(g_net_socket), phase(g_net_phase);
    GlobalGuard<int[MAX_RIDERS]> states(g_net_slot_state);
    memset(g_net_slot_state, 0, sizeof g_net_slot_state);
    g_net_slot_state[2] = NET_SLOT_REMOTE;
    g_net_slot_state[5] = NET_SLOT_PLAYER;
    g_net_socket = 1000;
    g_net_phase = NET_PHASE_RACING;
    g_menu_screen = MENU_MULTIPLAYER;
    g_menu_cursor = 0;
    open_view(320, 240);
    menu_draw();
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // 7.5 px per unit; the header spans 10.125 to 11.125 units down, rows one unit apart below. Over the
    // backdrop (0.1 on black): the header darkens, the first row is bare, the second is lighter.
    const int x = 200;
    EXPECT_NEAR(red(x, (int)(10.6f * 7.5f)), 19, 2) << "header";
    EXPECT_NEAR(red(x, (int)(11.6f * 7.5f)), 26, 2) << "first rider row";
    EXPECT_NEAR(red(x, (int)(12.6f * 7.5f)), 83, 3) << "second rider row";
    EXPECT_NEAR(red(x, (int)(13.6f * 7.5f)), 26, 2) << "below the table";

    // Offline the table is not drawn.
    g_net_socket = -1;
    open_view(320, 240);
    menu_draw();
    EXPECT_NEAR(red(x, (int)(12.6f * 7.5f)), 26, 2);
}

} // namespace

namespace {

// Pictures of the setup pages for the eye, in menu-pages/ of the build: the boxes of every item
// with the highlighted one in the highlight pair (the test font has no glyphs).
TEST_F(MenuDrawTest, SetupPagePictures)
{
    GlobalGuard<int> bike_cursor(g_menu_cursor);
    for (int s = MENU_BIKE_SETUP; s <= MENU_ADVANCED_GRAPHICS; s++) {
        SCOPED_TRACE(testing::Message() << "screen " << s);
        open_view(640, 480, 0.1f, 0.3f, 0.5f);
        g_menu_screen = s;
        g_menu_cursor = 3;
        menu_draw();
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        const std::vector<unsigned char> rgba = all_pixels();
        std::vector<uint8_t> rgb((size_t)width * height * 3);
        for (int y = 0; y < height; y++) // the writer takes rows in read-back order
            for (int x = 0; x < width; x++)
                for (int c = 0; c < 3; c++)
                    rgb[((size_t)y * width + x) * 3 + c] = rgba[((size_t)y * width + x) * 4 + c];
        const std::string png =
            std::string(KESTRUN_BINARY_DIR) + "/menu-pages/screen-" + std::to_string(s) + ".png";
        vfs_make_parent_dirs(png.c_str());
        EXPECT_TRUE(img_write_png_rgb(png.c_str(), rgb.data(), width, height)) << png;
        // The highlighted item's rectangle holds the highlight box colour, brighter than the
        // dimmed backdrop beside the page.
        const UiRect *r = menu_rects(s)[3];
        unsigned char hot[4], backdrop[4];
        pixel((r->left + r->right) / 2, (r->top + r->bottom) / 2, hot);
        pixel(width - 2, height / 2, backdrop);
        EXPECT_NE(memcmp(hot, backdrop, 3), 0);
    }
}

} // namespace
