// Widget kit: screen mapping, widget drawing with stored window rectangles, and the key and mouse
// handling of buttons, choices, sliders and text fields.
#include "engine/ui/ui.h"

#include <GL/gl.h>
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "engine/gfx/font.h"
#include "engine/gfx/view.h"

// Draws menu widgets in units of one text line and turns key codes and cursor positions into
// changes of their values. ui_begin_screen pushes a matrix and fills the pen and scale that the
// draw calls need; ui_translate moves matrix and pen together, and ui_end_screen pops the matrix.
// Drawing a widget stores its rectangle in window pixels, and the mouse handling tests the shared
// cursor against it, so a widget must be drawn before a click can hit it. Key handlers compare
// codes with the shared menu key table.
UiColor g_ui_color_box = {0.5f, 0.5f, 0.5f, 0.25f};
UiColor g_ui_color_text = {0.9f, 0.9f, 0.9f, 0.8f};
UiColor g_ui_color_box_hot = {0.9f, 0.9f, 0.9f, 0.8f};
UiColor g_ui_color_text_hot = {0.0f, 0.0f, 0.0f, 1.0f};
UiColor g_ui_color_label_box = {0.0f, 0.0f, 0.0f, 0.25f};
UiColor g_ui_color_label_text = {0.9f, 0.9f, 0.9f, 1.0f};
UiColor g_ui_color_box_item = {0.3f, 0.3f, 0.3f, 0.25f};
UiColor g_ui_color_text_item = {0.9f, 0.9f, 0.9f, 0.8f};
UiColor g_ui_color_box_flagged = {0.2f, 0.2f, 0.2f, 0.25f};
UiColor g_ui_color_text_flagged = {0.9f, 0.9f, 0.9f, 0.8f};
// Measured in text lines, like all widget sizes. Boxes reach this far beyond their nominal edges,
// and the layouts below leave room for it.
float g_ui_border = 0.125f;

int g_menu_keys[MENU_KEY_COUNT];
// Window pixels with y growing downwards, the same space as the stored rectangles.
int g_cursor_x, g_cursor_y;

static const float UI_ASPECT = 4.0f / 3.0f;
static const int UI_BAR_SLACK = 15; // pixels beyond either bar end that still grab the slider

// ---------------------------------------------------------------------------------------------
// Screen

void ui_screen_mapping(float height, float x, float y, float origin[3], float *unit, UiVec2 *pen,
                       UiVec2 *scale)
{
    // The screen is a centred 4:3 area, height lines tall, with its origin at the top left and y
    // growing upwards, so lines further down have negative y. The origin and unit place it in the
    // view, while pen and scale give the same place in window pixels.
    const float hw = g_view_half_width, hh = g_view_half_height;
    const float w = (float)g_window_width, h = (float)g_window_height;
    origin[2] = -1.0f;
    if (hw > UI_ASPECT * hh) { // wider than 4:3: bars left and right
        origin[0] = -UI_ASPECT * hh;
        origin[1] = hh;
        *unit = 2.0f * hh / height;
        // The side bar is added in lines. For half sizes 1.6 and 0.9, a height of 20 and a 1600 x
        // 900 window, the bar is 0.4 x 20 / 1.8 = 4.44 lines; at 45 pixels a line that is 200
        // pixels.
        pen->x = x + (hw - UI_ASPECT * hh) * height / (2.0f * hh);
        pen->y = y;
        scale->x = h / height;
    } else { // 4:3 or taller: bars above and below
        origin[0] = -hw;
        origin[1] = 0.75f * hw;
        *unit = 1.5f * hw / height;
        pen->x = x;
        // The bar above is taken off in lines: half sizes 1 and 1 with a height of 20 give 3.33
        // lines, or 125 pixels in a 1000 x 1000 window. The test avoids dividing by a zero width.
        pen->y = hw > 0.0f ? y - (hh - 0.75f * hw) * (UI_ASPECT * height) / (2.0f * hw) : y;
        scale->x = w / (UI_ASPECT * height);
    }
    // Negative because y grows upwards in lines but downwards in window pixels.
    scale->y = -scale->x;
}

void ui_begin_screen(float height, float x, float y, UiVec2 *pen, UiVec2 *scale)
{
    float origin[3], unit;
    ui_screen_mapping(height, x, y, origin, &unit, pen, scale);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(origin[0], origin[1], origin[2]);
    glScalef(unit, unit, unit);
    // Applied after the scale, so x and y count in lines. The pen already includes them, which
    // keeps it in step with the matrix.
    glTranslatef(x, y, 0.0f);
}

void ui_begin_screen_fit_height(float height)
{
    const float unit = 2.0f * g_view_half_height / height;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The origin lies one line below the top of the view, at its left edge, so a text at y 0 fills
    // the top line. The full view width is used, and there is no pen or scale for mouse
    // rectangles.
    glTranslatef(-g_view_half_width, g_view_half_height - unit, -1.0f);
    glScalef(unit, unit, unit);
}

void ui_end_screen(void)
{
    // The pop acts on the stack of the current matrix mode, so the mode is selected first in case
    // drawing changed it.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void ui_translate(UiVec2 *pen, float dx, float dy)
{
    // Moving the matrix without the pen would leave the clickable rectangle away from the drawn
    // widget.
    glTranslatef(dx, dy, 0.0f);
    pen->x += dx;
    pen->y += dy;
}

// ---------------------------------------------------------------------------------------------
// Drawing

static void ui_store_rect(UiRect *rect, UiVec2 pen, UiVec2 scale, float width)
{
    // The widget stands one line tall on the pen, and its border is not included. A pen of (2,
    // -3), a scale of (45, -45) and a width of 10 give left 90, top 90, right 540 and bottom 135.
    rect->left = (int)(pen.x * scale.x);
    rect->top = (int)((pen.y + 1.0f) * scale.y);
    rect->right = (int)((pen.x + width) * scale.x);
    rect->bottom = (int)(pen.y * scale.y);
}

void ui_rect_clear(UiRect *rect)
{
    // The hit test needs a cursor strictly between the edges, so no position can match a rectangle
    // whose edges are equal.
    rect->left = rect->top = rect->right = rect->bottom = -1;
}

void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0.0f);
    glVertex3f(x0, y1, 0.0f);
    glVertex3f(x1, y1, 0.0f);
    glVertex3f(x1, y0, 0.0f);
    glEnd();
    glDisable(GL_BLEND);
}

void ui_fill_rect_color(const UiColor *c, float x0, float y0, float x1, float y1)
{
    ui_fill_rect(c->r, c->g, c->b, c->a, x0, y0, x1, y1);
}

void ui_draw_frame(const UiColor *c, float x0, float y0, float x1, float y1)
{
    const float g = g_ui_border;
    // Here y0 is the upper edge and y1 the lower. Four strips paint the border, then the last call
    // covers border and inside together, so the border is blended twice and stands out: an alpha
    // of 0.25 covers about 0.44 there.
    ui_fill_rect_color(c, x0 - g, y0 + g, x1 + g, y0);
    ui_fill_rect_color(c, x0 - g, y1, x1 + g, y1 - g);
    ui_fill_rect_color(c, x0 - g, y0, x0, y1);
    ui_fill_rect_color(c, x1, y0, x1 + g, y1);
    ui_fill_rect_color(c, x0 - g, y0 + g, x1 + g, y1 - g);
}

void ui_draw_text_box(const char *text, const UiColor *text_color, const UiColor *box_color,
                      float width, float align)
{
    const float text_w = font_text_width(text);
    // The box grows to hold a text wider than the requested width, so the alignment shift below
    // cannot become negative. An align of 0 puts the text left, 0.5 centres it and 1 puts it
    // right.
    const float w = width > text_w ? width : text_w;
    ui_draw_frame(box_color, 0.0f, 1.0f, w, 0.0f);
    glPushMatrix();
    glTranslatef((w - text_w) * align, 0.0f, 0.0f);
    font_draw_rgba(text_color->r, text_color->g, text_color->b, text_color->a, text);
    glPopMatrix();
}

// The colour pair of a widget: highlighted (or focused) or normal.
static void ui_pair(int hot, const UiColor **box, const UiColor **text)
{
    *box = hot ? &g_ui_color_box_hot : &g_ui_color_box;
    *text = hot ? &g_ui_color_text_hot : &g_ui_color_text;
}

void ui_draw_static_text(UiStaticText *item, UiVec2 pen, UiVec2 scale, float width, float align,
                         const UiColor *text_color, const UiColor *box_color)
{
    ui_store_rect(&item->rect, pen, scale, width);
    ui_draw_text_box(item->text, text_color, box_color, width, align);
}

void ui_draw_button(UiButton *button, int highlighted, UiVec2 pen, UiVec2 scale, float width,
                    float align)
{
    ui_store_rect(&button->rect, pen, scale, width);
    const UiColor *box, *text;
    ui_pair(highlighted, &box, &text);
    ui_draw_text_box(button->label, text, box, width, align);
}

void ui_draw_button_ex(UiButton *button, int highlighted, UiVec2 pen, UiVec2 scale, float width,
                       float align, int state)
{
    ui_store_rect(&button->rect, pen, scale, width);
    // The highlight takes precedence over the flagged colours, and bit 0 is the one bit of state
    // looked at.
    if (highlighted)
        ui_draw_text_box(button->label, &g_ui_color_text_hot, &g_ui_color_box_hot, width, align);
    else if (state & 1)
        ui_draw_text_box(button->label, &g_ui_color_text_flagged, &g_ui_color_box_flagged, width,
                         align);
    else
        ui_draw_text_box(button->label, &g_ui_color_text_item, &g_ui_color_box_item, width, align);
}

// The label box that opens a choice, a slider or a text field.
static void ui_draw_label(const char *label, float width, float align)
{
    ui_draw_text_box(label, &g_ui_color_label_text, &g_ui_color_label_box, width, align);
}

// The current item of a choice, or an empty text when its index lies outside the list.
static const char *ui_choice_text(const UiChoice *choice)
{
    if (!choice->items || choice->current < 0 || choice->current >= choice->count)
        return "";
    const char *item = choice->items[choice->current];
    return item ? item : "";
}

// Draws the label part of a labelled widget and pushes the matrix moved to its value part;
// returns the value part's width. The caller pops the matrix.
static float ui_begin_value(const char *label, float width, float align, float split)
{
    const float g = g_ui_border;
    // With a width of 20, a split of 0.5 and a border of 0.125, the label ends at 9.875 and the
    // value runs from 10.125 to 20; their two borders meet at 10.
    ui_draw_label(label, width * split - g, align);
    glPushMatrix();
    glTranslatef(width * split + g, 0.0f, 0.0f);
    return width * (1.0f - split) - g;
}

void ui_draw_choice(UiChoice *choice, int highlighted, UiVec2 pen, UiVec2 scale, float width,
                    float align, float split)
{
    ui_store_rect(&choice->rect, pen, scale, width);
    const UiColor *box, *text;
    ui_pair(highlighted, &box, &text);
    const float value_w = ui_begin_value(choice->label, width, align, split);
    ui_draw_text_box(ui_choice_text(choice), text, box, value_w, align);
    glPopMatrix();
}

// Where the slider's value sits between its ends, 0..1; 0 when the range has no size.
static float ui_slider_fraction(const UiSlider *slider)
{
    const double span = slider->max - slider->min;
    // Written as a negated comparison so that a NaN range also counts as having no size; the test
    // on the fraction below catches a NaN value the same way.
    if (!(span > 0.0) || !isfinite(span))
        return 0.0f;
    const double f = (slider->value - slider->min) / span;
    if (!(f > 0.0))
        return 0.0f;
    return f < 1.0 ? (float)f : 1.0f;
}

void ui_draw_slider(UiSlider *slider, int highlighted, UiVec2 pen, UiVec2 scale, float width,
                    float align, float split)
{
    const UiColor *box, *text;
    ui_pair(highlighted, &box, &text);
    const float g = g_ui_border;
    char number[64];
    // The number column is sized for the maximum, or 1000.00 if that is larger, so the layout does
    // not shift as the value changes.
    snprintf(number, sizeof number, "%.2f", fmax(slider->max, 1000.0));
    const float n = font_text_width(number);
    snprintf(number, sizeof number, "%.2f", slider->value);
    const float fraction = ui_slider_fraction(slider);

    ui_store_rect(&slider->rect, pen, scale, width);
    const float label_w = width * split;
    // Three borders separate this label from the number column. For a label part of 10, a column
    // of 4 and a border of 0.125, the label ends at 5.625, the number spans 5.875 to 9.875 and the
    // bar starts at 10.125.
    ui_draw_label(slider->label, label_w - n - 3.0f * g, align);
    glPushMatrix();
    glTranslatef(label_w - n - g, 0.0f, 0.0f);
    ui_draw_label(number, n, 1.0f);
    glPopMatrix();

    const float bar = label_w + g;
    // Kept in window pixels for ui_slider_key, which turns a cursor position into a value between
    // these ends.
    slider->bar_x0 = (int)((pen.x + bar) * scale.x);
    slider->bar_x1 = (int)((pen.x + width) * scale.x);
    ui_draw_frame(box, bar, 1.0f, width, 0.0f);
    ui_fill_rect_color(text, bar, 1.0f, bar + (width - bar) * fraction, 0.0f);
}

void ui_draw_text_field(UiTextField *field, int focused, UiVec2 pen, UiVec2 scale, float width,
                        float align, float split)
{
    ui_store_rect(&field->rect, pen, scale, width);
    const UiColor *box, *text;
    ui_pair(focused, &box, &text);
    const float value_w = ui_begin_value(field->label, width, align, split);
    ui_draw_frame(box, 0.0f, 1.0f, value_w, 0.0f);
    // The caret is an opaque block, so it goes down before the text; drawn afterwards it would
    // hide the character it marks.
    if (focused)
        ui_draw_text_caret(field, 0.5f, 0.5f, 0.5f, field->caret);
    font_draw_rgba(text->r, text->g, text->b, text->a, field->text);
    glPopMatrix();
}

void ui_draw_text_caret(const UiTextField *field, float r, float g, float b, int position)
{
    const char *text = field->text ? field->text : "";
    const int len = (int)strlen(text);
    if (position < 0 || position > len)
        return;
    // The block starts where the text before the caret ends and is as wide as the character at the
    // caret, or as a space at the end of the text.
    const float x = font_text_width(std::string(text, (size_t)position).c_str());
    const float w = font_text_width(position < len ? std::string(1, text[position]).c_str() : " ");
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex3f(x, 0.0f, 0.0f);
    glVertex3f(x, 1.0f, 0.0f);
    glVertex3f(x + w, 1.0f, 0.0f);
    glVertex3f(x + w, 0.0f, 0.0f);
    glEnd();
}

// ---------------------------------------------------------------------------------------------
// Input

static int ui_is_key(int key, int slot)
{
    return key == g_menu_keys[slot];
}

int ui_mouse_in_rect(const UiRect *rect)
{
    return g_cursor_x > rect->left && g_cursor_x < rect->right && g_cursor_y > rect->top &&
           g_cursor_y < rect->bottom;
}

int ui_rect_under_mouse(const UiRect *const *rects)
{
    // The list ends with a null pointer, and where rectangles overlap the first one wins.
    for (int i = 0; rects && rects[i]; i++)
        if (ui_mouse_in_rect(rects[i]))
            return i;
    return -1;
}

int ui_button_hit(const UiButton *button, int key)
{
    // These keys count as a hit wherever the cursor is, so the caller should pass them to the
    // focused button alone. A click has to fall inside the rectangle last drawn.
    if (ui_is_key(key, UI_MENU_KEY_ENTER) || ui_is_key(key, UI_MENU_KEY_KEYPAD_ENTER) ||
        key == UI_KEY_SPACE)
        return 1;
    return ui_is_key(key, UI_MENU_KEY_CURSOR_LEFT) && ui_mouse_in_rect(&button->rect);
}

void ui_choice_key(UiChoice *choice, int key)
{
    if (choice->count <= 0)
        return;
    int step;
    if (ui_is_key(key, UI_MENU_KEY_ENTER) || ui_is_key(key, UI_MENU_KEY_KEYPAD_ENTER) ||
        key == UI_KEY_SPACE || ui_is_key(key, UI_MENU_KEY_RIGHT) ||
        (ui_is_key(key, UI_MENU_KEY_CURSOR_LEFT) && ui_mouse_in_rect(&choice->rect)))
        step = 1;
    else if (ui_is_key(key, UI_MENU_KEY_LEFT))
        step = -1;
    else
        return;
    // Wraps at both ends: with 3 items, a step forward from 2 gives 0 and a step back from 0 gives
    // 2.
    int current = choice->current + step;
    if (current < 0)
        current = choice->count - 1;
    else if (current >= choice->count)
        current = 0;
    choice->current = current;
}

// Stores a new slider value clamped to the range, all three taken in single precision.
static void ui_slider_store(UiSlider *slider, double value)
{
    float v = (float)value;
    const float lo = (float)slider->min, hi = (float)slider->max;
    // A NaN leaves the old value in place, as it would pass both range comparisons unchanged.
    if (isnan(v))
        return;
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    slider->value = v;
}

void ui_slider_key(UiSlider *slider, int key)
{
    if (ui_is_key(key, UI_MENU_KEY_LEFT)) {
        // Keys step from the current value, whereas the mouse snaps to whole steps counted from
        // the minimum.
        ui_slider_store(slider, slider->value - slider->step);
        return;
    }
    if (ui_is_key(key, UI_MENU_KEY_RIGHT)) {
        ui_slider_store(slider, slider->value + slider->step);
        return;
    }
    if (!ui_is_key(key, UI_MENU_KEY_CURSOR_LEFT) && key != UI_KEY_DRAG)
        return;
    // The cursor must be inside the widget's rectangle as well as near the bar. A click just left
    // of the bar gives a position below 0, which ui_slider_store clamps to the minimum.
    if (!ui_mouse_in_rect(&slider->rect) || g_cursor_x < slider->bar_x0 - UI_BAR_SLACK ||
        g_cursor_x > slider->bar_x1 + UI_BAR_SLACK)
        return;
    // A bar without width (a tiny window) or a slider without a step has no position to take.
    const int bar = slider->bar_x1 - slider->bar_x0;
    if (bar == 0 || slider->step == 0.0 || !isfinite(slider->step))
        return;
    const double along = (double)(g_cursor_x - slider->bar_x0) / (double)bar;
    // Adding 0.5 before floor rounds to the nearest step. A bar from 100 to 300 with the cursor at
    // 175 gives 0.375; over a range of 0 to 1 in steps of 0.1 that is 3.75 steps, rounded to 4, so
    // the value becomes 0.4.
    const double steps = floor(along * (slider->max - slider->min) / slider->step + 0.5);
    ui_slider_store(slider, slider->min + slider->step * steps);
}

int ui_choice_select(UiChoice *choice, const char *text)
{
    for (int i = 0; choice->items && text && i < choice->count; i++) {
        // Null items are skipped and case matters. The first of several equal items is chosen, and
        // without a match the current index stays.
        if (choice->items[i] && strcmp(choice->items[i], text) == 0) {
            choice->current = i;
            return 1;
        }
    }
    return 0;
}

int ui_slider_set_text(UiSlider *slider, const char *text)
{
    float number;
    // "nan" and "inf" read as numbers, but no setting may hold one.
    if (!text || sscanf(text, "%f", &number) != 1 || !isfinite(number))
        return 0;
    // Text after the number is ignored, so "12 px" reads as 12. A number outside the range is
    // clamped and still reported as accepted.
    ui_slider_store(slider, number);
    return 1;
}

static int ui_text_length(const UiTextField *field)
{
    // Bounded by max_len, so the scan cannot run past the buffer even if the terminator is absent.
    return field->max_len > 0 ? (int)strnlen(field->text, (size_t)field->max_len) : 0;
}

int ui_text_set(UiTextField *field, const char *text)
{
    if (!field->text || field->max_len < 0)
        return 1;
    // A longer text is cut at max_len without a terminator, which the next line supplies; the
    // buffer therefore needs max_len + 1 bytes.
    strncpy(field->text, text ? text : "", (size_t)field->max_len);
    field->text[field->max_len] = 0;
    const int len = ui_text_length(field);
    if (field->caret > len)
        field->caret = len;
    if (field->caret < 0)
        field->caret = 0;
    return 1;
}

void ui_text_key(UiTextField *field, int key)
{
    if (!field->text || field->max_len < 0)
        return;
    char *text = field->text;
    const int len = ui_text_length(field);
    // The caret may have been left beyond a text set since; edits act on the text as it is.
    int caret = field->caret < 0 ? 0 : (field->caret > len ? len : field->caret);
    field->caret = caret;

    if (ui_is_key(key, UI_MENU_KEY_LEFT)) {
        field->caret = caret > 0 ? caret - 1 : 0;
        return;
    }
    if (ui_is_key(key, UI_MENU_KEY_RIGHT)) {
        field->caret = caret < len ? caret + 1 : len;
        return;
    }
    if (key == UI_KEY_BACKSPACE) {
        if (caret > 0) {
            field->caret = --caret;
            // The count takes in the terminator. Backspace in "abcd" with the caret at 2 moves it
            // to 1 and shifts "cd" and its zero byte down, leaving "acd".
            memmove(text + caret, text + caret + 1, (size_t)(len - caret));
        }
        return;
    }
    if (key == UI_KEY_DELETE) {
        // The same shift as for backspace, but the caret stays and the character at it goes; at
        // the end of the text there is nothing to remove.
        if (caret < len)
            memmove(text + caret, text + caret + 1, (size_t)(len - caret));
        return;
    }
    // The character tests below are defined for byte values, so larger key codes must be turned
    // away first.
    if (key < 0 || key > 255)
        return;
    if (!isalnum(key) && !ispunct(key) && key != UI_KEY_SPACE)
        return;
    // In both modes a character written at max_len would take the terminator's place.
    if (caret >= field->max_len)
        return;
    if (field->insert_mode == 1) {
        if (len >= field->max_len) // a full field takes nothing more
            return;
        // Shifts the tail and its terminator by one to open a gap: typing c at caret 2 of "abd"
        // moves two bytes and gives "abcd". The length check above guarantees room for them.
        memmove(text + caret + 1, text + caret, (size_t)(len - caret + 1));
    } else if (caret == len) {
        // Overwriting at the end of the text lengthens it by one, so the terminator has to move on
        // before the old one is replaced.
        text[caret + 1] = 0;
    }
    text[caret] = (char)key;
    field->caret = caret + 1;
}
