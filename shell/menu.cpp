// Menu framework: screen dispatch, the shared cursor rule and page layout, the backdrop, the
// control-binding row and the loading screen.
#include "shell/menu.h"

#include <GL/gl.h>
#include <stdio.h>

#include "engine/gfx/font.h"
#include "engine/gfx/view.h"
#include "platform/torv_log.h"
#include "platform/torv_window.h"
#include "race/view_world.h"
#include "shell/cfg.h"
#include "shell/con.h"
#include "shell/main.h"
#include "shell/menu_main.h"
#include "shell/menu_race.h"
#include "shell/menu_race_series.h"
#include "shell/menu_setup.h"

// Routes drawing, keys and mouse hover to the open page and supplies the parts that pages share.
// The screen number indexes a table of draw function, key function and rectangle list, and
// menu_page guards that lookup for the dispatchers. Drawing stores each item's rectangle, and
// hover tests the mouse against those, so hover follows what the last draw laid out. The cursor is
// one shared index, which page key functions clamp through menu_move_cursor before they use it.
int g_menu_cursor;
int g_menu_key_block;
ControlBinding *g_capture_binding;
unsigned int g_title_texture;
float g_menu_button_width = 15.0f;
const char g_menu_version_text[] = "2014-05-06-1227 snapshot";

UiColor g_menu_color_start_box = {0.0f, 1.0f, 0.0f, 0.3f};
UiColor g_menu_color_start_text = {0.9f, 0.9f, 0.9f, 0.8f};
UiColor g_menu_color_start_box_hot = {0.0f, 1.0f, 0.0f, 0.8f};
UiColor g_menu_color_start_text_hot = {0.9f, 0.9f, 0.9f, 1.0f};

// The pages by screen number; the unused numbers have no entry.
MenuPage g_menu_pages[MENU_SCREEN_COUNT] = {
    /* 0 */ {menu_draw_main, menu_key_main, g_menu_main_rects},
    /* 1 */ {menu_draw_new_race, menu_key_new_race, g_menu_new_race_rects},
    /* 2 */ {menu_draw_chooser, menu_key_chooser, g_menu_chooser_rects},
    /* 3 */ {menu_draw_playback, menu_key_playback, g_menu_playback_rects},
    /* 4 */ {menu_draw_series, menu_key_series, g_menu_series_rects},
    /* 5 */ {menu_draw_series_event, menu_key_series_event, g_menu_series_event_rects},
    /* 6 */ {menu_draw_time_trial, menu_key_time_trial, g_menu_time_trial_rects},
    /* 7 */ {menu_draw_bike_setup, menu_key_bike_setup, g_menu_bike_setup_rects},
    /* 8 */ {menu_draw_suspension, menu_key_suspension, g_menu_suspension_rects},
    /* 9 */ {menu_draw_stability, menu_key_stability, g_menu_stability_rects},
    /* 10 */ {menu_draw_controls, menu_key_controls, g_menu_controls_rects},
    /* 11 */ {menu_draw_graphics, menu_key_graphics, g_menu_graphics_rects},
    /* 12 */
    {menu_draw_advanced_graphics, menu_key_advanced_graphics, g_menu_advanced_graphics_rects},
    /* 13 */ {menu_draw_multiplayer, menu_key_multiplayer, g_menu_multiplayer_rects},
    {},
    {}, // 14, 15: unused
    /* 16 */ {menu_draw_console, con_edit_line, g_menu_console_rects},
    {}, // 17: unused
    /* 18 */ {menu_draw_quit, nullptr, nullptr},
};

float menu_row_height(void)
{
    return 1.0f + 3.0f * g_ui_border;
}

// Null covers MENU_NONE and numbers past the table. An unused number such as 14 still returns an
// entry, but with null members, so callers must check the member they use as well.
static const MenuPage *menu_page(int screen)
{
    if (screen < 0 || screen >= MENU_SCREEN_COUNT)
        return nullptr;
    return &g_menu_pages[screen];
}

// The depth test stays disabled on return.
void menu_draw(void)
{
    const MenuPage *page = menu_page(g_menu_screen);
    if (!page || !page->draw)
        return;
    // Every overlay shares the plane z = -1, so a depth test would hide text behind its own box.
    glDisable(GL_DEPTH_TEST);
    page->draw();
}

void menu_handle_key(int key)
{
    if (g_menu_key_block)
        return;
    // Tested before the table lookup because the quit page has no key function, so its key would
    // otherwise be dropped.
    if (g_menu_screen == MENU_QUIT) {
        g_quit = 1;
        return;
    }
    const MenuPage *page = menu_page(g_menu_screen);
    if (page && page->key)
        page->key(key);
}

const UiRect *const *menu_rects(int screen)
{
    const MenuPage *page = menu_page(screen);
    return page ? page->rects : nullptr;
}

// The index found in the rectangle list becomes the cursor directly, so each page's list must be
// in the same order as its cursor values.
void menu_hover(void)
{
    const int item = ui_rect_under_mouse(menu_rects(g_menu_screen));
    if (item >= 0)
        g_menu_cursor = item;
}

// Other keys leave the cursor where it is but still clamp it, so a page can call this for every
// key and index its items with the result. There is no wrap-around: "down" on item 8 of 0..8 gives
// 9, then 8 again.
int menu_move_cursor(int key, int last)
{
    int cursor = g_menu_cursor;
    if (key == g_menu_keys[MENU_KEY_DOWN])
        cursor++;
    else if (key == g_menu_keys[MENU_KEY_UP])
        cursor--;
    if (cursor > last)
        cursor = last;
    // Comes after the upper clamp so that an empty list, with last = -1, ends at 0 and not at -1.
    if (cursor < 0)
        cursor = 0;
    g_menu_cursor = cursor;
    return cursor;
}

void menu_begin_page(const char *title, UiVec2 *pen, UiVec2 *scale)
{
    // Drawn before ui_begin_screen because the backdrop works in view coordinates, not in the
    // 32-unit screen.
    menu_draw_backdrop();
    ui_begin_screen(32.0f, 0.0f, -1.0f - g_ui_border, pen, scale);
    ui_draw_text_box(title, &g_ui_color_label_text, &g_ui_color_label_box, g_menu_button_width,
                     0.0f);
    ui_translate(pen, 0.0f, -2.0f);
}

// The version text in shadowed grey, ending at the bottom-right corner of the view.
static void menu_draw_version(void)
{
    const float w = g_view_half_width, h = g_view_half_height;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(w, -h, -1.0f);
    // The view is 2h high, so a scale of h / 16 makes one text unit 1/32 of its height, the same
    // unit as on a 32-unit page.
    glScalef(h / 16.0f, h / 16.0f, 1.0f);
    font_draw_shadow_right(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, g_menu_version_text);
    glPopMatrix();
}

// A blended fill of the whole view at depth -1 with an identity model view.
static void menu_fill_view(float r, float g, float b, float a)
{
    // At depth 1 the view reaches from -w to w and from -h to h, so this rectangle covers it
    // exactly.
    const float w = g_view_half_width, h = g_view_half_height;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    ui_fill_rect(r, g, b, a, -w, h, w, -h);
    glPopMatrix();
}

void menu_draw_backdrop(void)
{
    menu_fill_view(0.2f, 0.2f, 0.2f, 0.5f);
    menu_draw_version();
}

// Blending is left disabled and texture 0 bound afterwards; a caller that needs blending must
// enable it again. Pass the upper edge as y0 to put texture row 0 at the top, as menu_draw_loading
// does.
void menu_draw_textured_quad(unsigned int texture, float x0, float y0, float x1, float y1)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Modulating with opaque white leaves the texture's own colours unchanged, whatever colour was
    // set before.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(x0, y0, -1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(x0, y1, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(x1, y1, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(x1, y0, -1.0f);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// The quad is sized from the view's shape. With h = 1 and w = 1.78 it is 2 high and 4 wide, so
// 0.22 is cut off at each side; with w = 2.4 it is 4.8 wide and 2.4 high, so 0.2 is cut off at top
// and bottom. A null or empty message is neither logged nor drawn.
void menu_draw_loading(const char *message)
{
    const float w = g_view_half_width, h = g_view_half_height;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    menu_fill_view(0.0f, 0.0f, 0.0f, 1.0f);
    // The picture is 2:1; it covers the view and is cropped on the long side. Without one the
    // screen stays black rather than showing a white quad.
    if (g_title_texture && w > 2.0f * h)
        menu_draw_textured_quad(g_title_texture, -w, w * 0.5f, w, -w * 0.5f);
    else if (g_title_texture)
        menu_draw_textured_quad(g_title_texture, -2.0f * h, h, 2.0f * h, -h);
    if (message && message[0]) {
        torv_log("%s\n", message);
        ui_begin_screen_fit_height(25.0f);
        font_draw_rgba(1.0f, 1.0f, 1.0f, 1.0f, message);
        ui_end_screen();
    }
    menu_draw_version();
}

void menu_show_loading(const char *line)
{
    if (!g_window)
        return;
    // A null surface means no frame was begun, so the function returns without calling
    // torv_frame_end.
    TorvSurface *surface = torv_frame_begin(g_window);
    if (!surface)
        return;
    view_set_projection((float)surface->width, (float)surface->height, (float)g_fov.value);
    menu_draw_loading(line);
    torv_frame_end(g_window);
}

// The first match wins: a running capture hides the present key, and a key name hides an axis
// name. For an axis, the sign of max picks the direction. The axis name is cut at 1000 characters
// so that the direction still fits in the 1024-byte buffer of menu_draw_binding_row.
void menu_binding_text(const ControlBinding *binding, char *buffer, int size)
{
    if (binding == g_capture_binding)
        snprintf(buffer, (size_t)size, "%s", "<<PRESS A KEY>>");
    else if (binding->key_name)
        snprintf(buffer, (size_t)size, "%s", binding->key_name);
    else if (binding->axis_name)
        snprintf(buffer, (size_t)size, "%.1000s %s", binding->axis_name,
                 binding->max < 0.0f ? "(Negative)" : "(Positive)");
    else
        snprintf(buffer, (size_t)size, "%s", "None");
}

void menu_draw_binding_row(ControlBinding *binding, int highlighted, UiVec2 pen, UiVec2 scale,
                           float width, float align, float fraction)
{
    char value[1024];
    menu_binding_text(binding, value, (int)sizeof value);
    // A binding row is laid out as a choice showing one item: label box, then the value box.
    const char *items[1] = {value};
    // The row holds a copy of the rectangle, so the one the draw stores must be copied back to the
    // binding below, or hover would test an outdated position.
    UiChoice row = {binding->label, items, 1, 0, binding->rect};
    ui_draw_choice(&row, highlighted, pen, scale, width, align, fraction);
    binding->rect = row.rect;
}
