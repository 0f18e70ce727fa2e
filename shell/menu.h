// Menu framework: the numbered menu screens and their dispatch, the cursor and key conventions
// every page shares, the dimmed backdrop, the control-binding row of the controls page and the
// loading screen that race start and track loading show while they work.
//
// At most one screen is open (g_menu_screen in shell/main.h, -1 for none). The main loop draws it
// once per frame with menu_draw after the HUD; the input routing hands every key press to
// menu_handle_key while a menu is open. Each page has an entry in g_menu_pages: its draw and key
// functions and the list of item rectangles its last draw stored, in cursor order, that mouse
// hover and clicks are tested against. A page without an entry draws nothing and takes no key.
//
// Overlays draw with the 3-D projection still set, on the plane z = -1 with an identity model
// view; sizes are factors of g_view_half_height.
#pragma once

#include "engine/ui/ui.h"

struct ControlBinding;

// Screen numbers (values of g_menu_screen). 14, 15 and 17 have no page.
enum MenuScreen {
    MENU_NONE = -1,
    MENU_MAIN = 0,
    MENU_NEW_RACE = 1,
    MENU_CHOOSER = 2,
    MENU_PLAYBACK = 3,
    MENU_SERIES = 4,
    MENU_SERIES_EVENT = 5,
    MENU_TIME_TRIAL = 6,
    MENU_BIKE_SETUP = 7,
    MENU_SUSPENSION = 8,
    MENU_STABILITY = 9,
    MENU_CONTROLS = 10,
    MENU_GRAPHICS = 11,
    MENU_ADVANCED_GRAPHICS = 12,
    MENU_MULTIPLAYER = 13,
    MENU_CONSOLE = 16,
    MENU_QUIT = 18,
    MENU_SCREEN_COUNT = 19,
};

// Slots of g_menu_keys besides those the widget kit names (engine/ui/ui.h).
enum {
    MENU_KEY_UP = 0,
    MENU_KEY_DOWN = 1,
    MENU_KEY_ESC = 6,
    MENU_KEY_PAUSE = 7,
    MENU_KEY_CURSOR_RIGHT = 9,
    MENU_KEY_PAGE_UP = 10,
    MENU_KEY_PAGE_DOWN = 11,
};

// Pseudo key code the input routing sends while the mouse moves with the left button held.
enum { MENU_KEY_DRAG = UI_KEY_DRAG };

// One page of the menus. Any entry may be null.
struct MenuPage {
    void (*draw)(void);
    void (*key)(int key);
    const UiRect *const *rects; // null-terminated item rectangles in cursor order, or null
};
extern MenuPage g_menu_pages[MENU_SCREEN_COUNT];

extern int g_menu_cursor;    // highlighted item of the open screen, in its cursor order (0)
extern int g_menu_key_block; // while set menu_handle_key ignores every key (0); the input routing
                             // sets it on a screen change, the main loop clears it every frame
extern ControlBinding *g_capture_binding; // binding whose key is being captured, or null
extern unsigned int g_title_texture;      // "!@title.png", the loading screen's picture (0)
extern float g_menu_button_width;         // width of buttons and page titles (15)
extern const char g_menu_version_text[];  // "2014-05-06-1227 snapshot"

// Colours of "Start" buttons: box and text, normal and highlighted.
extern UiColor g_menu_color_start_box, g_menu_color_start_text;
extern UiColor g_menu_color_start_box_hot, g_menu_color_start_text_hot;

// Height of one item row of a page: 1 + 3 borders (1.375 units).
float menu_row_height(void);

// Draws the open screen; nothing when g_menu_screen is -1 or names no page.
void menu_draw(void);
// One key press (a platform key code or MENU_KEY_DRAG) for the open screen. Nothing while
// g_menu_key_block is set; on the quit screen any key sets g_quit.
void menu_handle_key(int key);
// The item rectangles of a screen, or null when it has none (no page, or the quit screen).
const UiRect *const *menu_rects(int screen);
// Mouse hover: the first item of the open screen whose stored rectangle holds the cursor becomes
// the highlighted one; nothing when none does.
void menu_hover(void);

// The cursor rule of every page: "down" adds one, "up" takes one, and the result is clamped to
// 0..last; returns the new cursor, which is also stored in g_menu_cursor.
int menu_move_cursor(int key, int last);
// Starts a page with the common layout: the backdrop, a 32-unit virtual screen, the title box in
// the label colours at the pen, and the pen two units lower. End it with ui_end_screen.
void menu_begin_page(const char *title, UiVec2 *pen, UiVec2 *scale);

// The dimmed background and the version text of every page but the console.
void menu_draw_backdrop(void);
// Draws one loading-screen frame: the title picture over black, the message (also written to the
// log when not empty) and the version text. The caller ends the frame.
void menu_draw_loading(const char *message);
// Shows one loading line now, as race start and track loading ask through their hooks: when the
// game window gives a frame, the projection for its size and the field-of-view setting, the
// loading screen with the line, and the frame ended; without a frame nothing is shown.
void menu_show_loading(const char *line);
// One white textured quad from (x0, y0) to (x1, y1) at depth -1, blending off; texture
// coordinates (0, 0) at (x0, y0) and (1, 1) at (x1, y1).
void menu_draw_textured_quad(unsigned int texture, float x0, float y0, float x1, float y1);
// One row of the controls page: the binding's label and its key, axis or "None" (or
// "<<PRESS A KEY>>" while it is being captured); stores the row rectangle in the binding.
void menu_draw_binding_row(ControlBinding *binding, int highlighted, UiVec2 pen, UiVec2 scale,
                           float width, float align, float fraction);
// The value text of a binding row (see menu_draw_binding_row) into buffer.
void menu_binding_text(const ControlBinding *binding, char *buffer, int size);
