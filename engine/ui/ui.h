// Widget kit of the menus and the editor panel: buttons, static texts, choices, sliders and text
// fields drawn immediately on a virtual 4:3 screen measured in text lines, with the key and mouse
// handling that acts on them.
//
// The records belong to the callers. A draw call stores the widget's window rectangle (pixels,
// y downwards) in the record; the input calls later test key codes and the cursor against it.
// Key codes are the platform's: characters 0..255, everything else above.
//
// The shell writes the menu keys and the cursor below; the screen layout reads the window size and
// the frustum of the view (engine/gfx/view.h).
#pragma once

struct UiRect {
    int left, top, right, bottom; // window pixels, y downwards; all -1 when not shown
};

struct UiColor {
    float r, g, b, a;
};

// The pen (drawing origin in screen units from the window's left and top edges) and the mouse
// scale (window pixels per unit in x, the same negated in y).
struct UiVec2 {
    float x, y;
};

struct UiButton {
    const char *label;
    UiRect rect;
};

struct UiStaticText {
    const char *text;
    UiRect rect;
};

struct UiChoice {
    const char *label;
    const char *const *items;
    int count;
    int current; // index into items
    UiRect rect;
};

struct UiSlider {
    const char *label;
    double value, step, min, max;
    UiRect rect;
    int bar_x0, bar_x1; // window columns where the bar starts and ends
};

struct UiTextField {
    const char *label;
    int max_len;     // longest text
    char *text;      // max_len + 1 bytes
    int caret;       // 0 .. length of the text
    int insert_mode; // 1 insert, anything else overwrite
    UiRect rect;
};

enum { MENU_KEY_COUNT = 12 };

// Key codes of "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause",
// "cursor-left", "cursor-right", "page up", "page down", set by the shell from the configuration
// (all 0 at start).
extern int g_menu_keys[MENU_KEY_COUNT];
// Mouse position in window pixels, y downwards, set by the shell every frame (0, 0 at start).
extern int g_cursor_x, g_cursor_y;

// Slots of g_menu_keys the kit reads.
enum {
    UI_MENU_KEY_LEFT = 2,
    UI_MENU_KEY_RIGHT = 3,
    UI_MENU_KEY_ENTER = 4,
    UI_MENU_KEY_KEYPAD_ENTER = 5,
    UI_MENU_KEY_CURSOR_LEFT = 8, // the left mouse button
};

enum {
    UI_KEY_BACKSPACE = 8,
    UI_KEY_DRAG = 16, // sent while the left button is held and the cursor moves
    UI_KEY_SPACE = 32,
    UI_KEY_DELETE = 127,
};

// (box, text) colour pairs.
extern UiColor g_ui_color_box, g_ui_color_text;                 // normal
extern UiColor g_ui_color_box_hot, g_ui_color_text_hot;         // highlighted or focused
extern UiColor g_ui_color_label_box, g_ui_color_label_text;     // labels, slider numbers
extern UiColor g_ui_color_box_item, g_ui_color_text_item;       // list entries
extern UiColor g_ui_color_box_flagged, g_ui_color_text_flagged; // flagged list entries
extern float g_ui_border; // border width and gap between widget parts, in text lines (0.125)

// --- screen ---------------------------------------------------------------------------------

// The mapping ui_begin_screen sets up, without touching GL: the point the screen's origin sits
// at (view coordinates at depth -1), the size of one unit, and the pen and mouse scale.
void ui_screen_mapping(float height, float x, float y, float origin[3], float *unit, UiVec2 *pen,
                       UiVec2 *scale);
// Pushes the model-view matrix and maps a screen `height` units tall and 4/3 of that wide,
// centred in the window, origin at its top-left corner, y up; then moves by (x, y).
void ui_begin_screen(float height, float x, float y, UiVec2 *pen, UiVec2 *scale);
// Pushes the matrix and maps a screen `height` units tall onto the whole view: a line at y 0..1
// touches the top edge, x 0 is the left edge.
void ui_begin_screen_fit_height(float height);
void ui_end_screen(void);
// Moves the GL origin and the pen together.
void ui_translate(UiVec2 *pen, float dx, float dy);

// --- drawing: at the current origin, one text line high (y 0..1) -----------------------------

void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
void ui_fill_rect_color(const UiColor *color, float x0, float y0, float x1, float y1);
// Border strips and the whole box around x0..x1, y1..y0, so the border shows twice as opaque.
void ui_draw_frame(const UiColor *color, float x0, float y0, float x1, float y1);
// A box at least `width` wide holding the text; align 0 left, 0.5 centred, 1 right.
void ui_draw_text_box(const char *text, const UiColor *text_color, const UiColor *box_color,
                      float width, float align);
void ui_draw_static_text(UiStaticText *item, UiVec2 pen, UiVec2 scale, float width, float align,
                         const UiColor *text_color, const UiColor *box_color);
void ui_draw_button(UiButton *button, int highlighted, UiVec2 pen, UiVec2 scale, float width,
                    float align);
// As ui_draw_button; when not highlighted, bit 0 of `state` chooses the flagged pair over the
// list-entry pair.
void ui_draw_button_ex(UiButton *button, int highlighted, UiVec2 pen, UiVec2 scale, float width,
                       float align, int state);
// `split` is the fraction of `width` the label takes.
void ui_draw_choice(UiChoice *choice, int highlighted, UiVec2 pen, UiVec2 scale, float width,
                    float align, float split);
void ui_draw_slider(UiSlider *slider, int highlighted, UiVec2 pen, UiVec2 scale, float width,
                    float align, float split);
void ui_draw_text_field(UiTextField *field, int focused, UiVec2 pen, UiVec2 scale, float width,
                        float align, float split);
// The caret cell under the character at `position` (a space's width at the end of the text).
void ui_draw_text_caret(const UiTextField *field, float r, float g, float b, int position);
void ui_rect_clear(UiRect *rect);

// --- input -----------------------------------------------------------------------------------

int ui_mouse_in_rect(const UiRect *rect);
// Index of the first rectangle of the null-terminated list that holds the cursor, or -1.
int ui_rect_under_mouse(const UiRect *const *rects);
int ui_button_hit(const UiButton *button, int key);
void ui_choice_key(UiChoice *choice, int key);
void ui_slider_key(UiSlider *slider, int key);
void ui_text_key(UiTextField *field, int key);
// Selects the first item equal to `text`; 1 if found, else 0 with the choice unchanged.
int ui_choice_select(UiChoice *choice, const char *text);
// Reads a number from the text into the slider, clamped to its range; 0 (unchanged) when the
// text holds none or one that is not finite ("nan", "inf", a value beyond float).
int ui_slider_set_text(UiSlider *slider, const char *text);
// Copies at most max_len characters into the field, zero-filling the rest of its buffer.
int ui_text_set(UiTextField *field, const char *text);
