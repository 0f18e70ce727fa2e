// Setup pages: bike setup, suspension and gearing, advanced stability, controls, graphics and
// sound, advanced graphics.
#include "shell/menu_setup.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/bikedef.h"
#include "bike/roost.h"
#include "engine/core/util.h"
#include "engine/gfx/font.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "net/net_client.h"
#include "platform/torv_display.h"
#include "platform/torv_input.h"
#include "platform/torv_log.h"
#include "platform/torv_window.h"
#include "race/hud.h"
#include "race/view_cam.h"
#include "shell/menu_race.h"
#include "shell/cfg.h"
#include "shell/main.h"
#include "shell/main_check.h"
#include "shell/main_loop.h"
#include "shell/main_start.h"
#include "shell/menu.h"

// Four coordinates of -1, the rect each button of these pages starts with. The macro expands to a
// brace list, so it works only inside an initializer.
#define NO_RECT                                                                                    \
    {                                                                                              \
        -1, -1, -1, -1                                                                             \
    }

// Short name for the shared widgets. A constexpr reference binds at compile time, so the tables
// below can hold addresses such as &W.arcade without depending on the order in which static
// objects are constructed.
static constexpr SetupWidgets &W = g_setup_widgets;
// Row widths in page units. A right-hand half row starts 21.66 to the right, and 21.66 + 20.33 =
// 41.99, so two half rows end at the same right edge as one full row.
static const float FULL_WIDTH = 41.99667f;
static const float HALF_WIDTH = 20.0f + 1.0f / 3.0f;

// Reads g_window on each call instead of storing it, so the hook table can be filled in before a
// window exists.
static int default_set_window_mode(int width, int height, int mode)
{
    return torv_window_set_mode(g_window, width, height, mode);
}

// Hooks through which these pages reach the list chooser and the window. open_chooser and
// menu_switch_video_mode test their hook before calling it, so a null one turns the action into a
// no-op.
MenuSetupOps g_menu_setup_ops = {nullptr, nullptr, default_set_window_mode};
// Video mode item that was requested but not yet seen on the window, or -1 for none.
// menu_switch_video_mode sets it and menu_settle_video_mode clears it.
int g_video_mode_pending = -1;

// --- shared helpers --------------------------------------------------------------------------

Bike *menu_setup_bike(void)
{
    // Null unless the viewed bike is the local one, so setup changes made while watching somebody
    // else are not applied to that bike. Callers must test for null.
    return main_viewed_is_local() ? main_viewed_bike() : nullptr;
}

// The cursor goes back to 0 because item numbers belong to one page: item 24 of the bike setup
// page would lie beyond the end of the stability page's table of 15 aids.
static void go_to(int screen)
{
    g_menu_screen = screen;
    g_menu_cursor = 0;
}

static int is_key(int key, int slot)
{
    // The key is looked up on each call, so a change in g_menu_keys takes effect at once.
    return key == g_menu_keys[slot];
}

// The keys that open the list chooser on a choice: enter, keypad enter, space and the left button
// (without a test of the mouse position: hovering has already moved the cursor there).
static int opens_chooser(int key)
{
    // Space is compared directly, as it has no slot in g_menu_keys here; the other three follow
    // the table.
    return is_key(key, UI_MENU_KEY_ENTER) || is_key(key, UI_MENU_KEY_KEYPAD_ENTER) ||
           key == UI_KEY_SPACE || is_key(key, UI_MENU_KEY_CURSOR_LEFT);
}

static int is_arrow(int key)
{
    return is_key(key, UI_MENU_KEY_LEFT) || is_key(key, UI_MENU_KEY_RIGHT);
}

static void open_chooser(UiChoice *choice, const char *title, void (*callback)(int))
{
    // The callback is tested too, because the skin rows pass g_menu_setup_ops.chooser_pick, which
    // may itself be null.
    if (g_menu_setup_ops.open_chooser && callback)
        g_menu_setup_ops.open_chooser(choice, title, callback);
}

static void apply_setup(void)
{
    // With no local bike the new values simply stay in the widgets.
    Bike *bike = menu_setup_bike();
    if (bike)
        bike_apply_setup(bike);
}

// A button that leads to another screen.
static void button_to(UiButton *button, int key, int screen)
{
    if (ui_button_hit(button, key))
        go_to(screen);
}

// A column of sliders one row apart, each moving the pen down one row after it.
static void draw_slider_rows(UiSlider *const *sliders, int count, int first_item, UiVec2 *pen,
                             UiVec2 scale, float width, float split)
{
    // Row i is lit when the cursor is on first_item + i, so the order of the array must match the
    // item numbers of the page.
    for (int i = 0; i < count; i++) {
        ui_draw_slider(sliders[i], g_menu_cursor == first_item + i, *pen, scale, width, 0.0f,
                       split);
        // The pen is left one row below the last slider, and callers place the next group relative
        // to that point.
        ui_translate(pen, 0.0f, -menu_row_height());
    }
}

static void draw_choice_rows(UiChoice *const *choices, int count, int first_item, UiVec2 *pen,
                             UiVec2 scale, float width, float split)
{
    for (int i = 0; i < count; i++) {
        ui_draw_choice(choices[i], g_menu_cursor == first_item + i, *pen, scale, width, 0.0f,
                       split);
        ui_translate(pen, 0.0f, -menu_row_height());
    }
}

static void draw_button_row(UiButton *button, int item, UiVec2 *pen, UiVec2 scale, float width)
{
    ui_draw_button(button, g_menu_cursor == item, *pen, scale, width, 0.0f);
    ui_translate(pen, 0.0f, -menu_row_height());
}

// --- bike setup (screen 7) -------------------------------------------------------------------

enum {
    // Item numbers of the page, equal to the positions in g_menu_bike_setup_rects. Unnamed numbers
    // are covered by ranges: 7 and 8 are the helmet and bike graphics, 11 to 13 are sliders
    // between the stability slider and BS_MAX_DAB.
    BS_BACK,
    BS_SUSPENSION,
    BS_STABILITY,
    BS_BIKE,
    BS_NAME,
    BS_NUMBER,
    BS_RIDING_GEAR,
    BS_WHEEL_GRAPHICS = 9,
    BS_STABILITY_SLIDER = 10,
    BS_MAX_DAB = 14,
    BS_ARCADE = 15,
    BS_FRONT_BRAKE,
    BS_REAR_BRAKE,
    BS_STOP_WHEELIES,
    BS_AUTO_SHIFT,
    BS_AUTO_DAB,
    BS_STICKY_DAB,
    BS_AUTO_ALIGN,
    BS_REVERSED,
    BS_LEAN_INDICATOR,
};

static UiButton bs_back = {"Back to Main Menu", NO_RECT};
static UiButton bs_suspension = {"Suspension and Gearing", NO_RECT};
static UiButton bs_stability = {"Advanced Stability Setup", NO_RECT};

// Items 6 to 9, indexed by item - BS_RIDING_GEAR. BS_SKIN_TITLES runs parallel and must keep the
// same order.
static UiChoice *const BS_SKINS[4] = {&g_rider_skin_choice, &g_head_skin_choice,
                                      &g_bike_skin_choice, &g_wheel_skin_choice};
static const char *const BS_SKIN_TITLES[4] = {"Choose Riding Gear", "Choose Helmet",
                                              "Choose Bike Graphics", "Choose Wheel Graphics"};
// Items 10 to 14. The first one is drawn with the others, but its keys go to key_stability_slider
// instead of the common slider branch.
static UiSlider *const BS_SLIDERS[5] = {&g_stability_slider, &W.auto_clutch_rpms, &W.brake_torque,
                                        &W.rear_brake_torque, &W.max_dab_speed};
// Items 15 to 19, the left column. The right column continues with 20 to 24, so the item order
// runs down one column and then down the other.
static UiChoice *const BS_LEFT_CHOICES[5] = {&W.arcade, &W.front_brake, &W.rear_brake,
                                             &W.stop_wheelies, &W.auto_shift};
static UiChoice *const BS_RIGHT_CHOICES[5] = {&W.auto_dab, &g_sticky_dab_choice, &W.auto_align,
                                              &g_reverse_steering_choice, &g_lean_indicator_choice};

// One rect per item in item order, ended by a null pointer. A widget that is added or moved has to
// change here, in the enum and in the arrays above together, or the mouse and the keys would
// address different rows.
const UiRect *const g_menu_bike_setup_rects[MENU_BIKE_SETUP_ITEMS + 1] = {
    &bs_back.rect,
    &bs_suspension.rect,
    &bs_stability.rect,
    &g_bike_choice.rect,
    &g_name_field.rect,
    &g_number_field.rect,
    &g_rider_skin_choice.rect,
    &g_head_skin_choice.rect,
    &g_bike_skin_choice.rect,
    &g_wheel_skin_choice.rect,
    &g_stability_slider.rect,
    &W.auto_clutch_rpms.rect,
    &W.brake_torque.rect,
    &W.rear_brake_torque.rect,
    &W.max_dab_speed.rect,
    &W.arcade.rect,
    &W.front_brake.rect,
    &W.rear_brake.rect,
    &W.stop_wheelies.rect,
    &W.auto_shift.rect,
    &W.auto_dab.rect,
    &g_sticky_dab_choice.rect,
    &W.auto_align.rect,
    &g_reverse_steering_choice.rect,
    &g_lean_indicator_choice.rect,
    nullptr,
};

void menu_draw_bike_setup(void)
{
    UiVec2 pen, scale;
    menu_begin_page("Bike Setup", &pen, &scale);
    const float row = menu_row_height();
    // The start of the page is kept because the profile column and the rows below it are placed
    // relative to it, whatever the pen has moved by then.
    const UiVec2 top = pen;
    draw_button_row(&bs_back, BS_BACK, &pen, scale, g_menu_button_width);
    draw_button_row(&bs_suspension, BS_SUSPENSION, &pen, scale, g_menu_button_width);
    draw_button_row(&bs_stability, BS_STABILITY, &pen, scale, g_menu_button_width);

    // The profile column to the right, starting half a unit below "Suspension and Gearing".
    ui_translate(&pen, top.x + 21.99f - pen.x, top.y - row - 0.5f - pen.y);
    ui_draw_choice(&g_bike_choice, g_menu_cursor == BS_BIKE, pen, scale, HALF_WIDTH, 0.0f, 0.33f);
    ui_translate(&pen, 0.0f, -row);
    ui_draw_text_field(&g_name_field, g_menu_cursor == BS_NAME, pen, scale, HALF_WIDTH, 0.0f,
                       0.33f);
    ui_translate(&pen, 0.0f, -row);
    ui_draw_text_field(&g_number_field, g_menu_cursor == BS_NUMBER, pen, scale, HALF_WIDTH, 0.0f,
                       0.33f);

    // Back to the left margin. The profile column started half a unit lower than the second button
    // and ends on the fourth row, so the skins begin four rows and one unit below the top, clear
    // of both columns.
    ui_translate(&pen, top.x - pen.x, -row - 0.5f);
    draw_choice_rows(BS_SKINS, 4, BS_RIDING_GEAR, &pen, scale, FULL_WIDTH, 0.33f);
    ui_translate(&pen, 0.0f, -0.5f);
    draw_slider_rows(BS_SLIDERS, 5, BS_STABILITY_SLIDER, &pen, scale, FULL_WIDTH, 0.5f);
    ui_translate(&pen, 0.0f, -0.5f);
    // Remembers the height at which the two columns of choices start, since drawing the left one
    // moves the pen five rows down.
    const UiVec2 columns = pen;
    draw_choice_rows(BS_LEFT_CHOICES, 5, BS_ARCADE, &pen, scale, HALF_WIDTH, 0.67f);
    // Up again to the first row of the left column and across to the right one.
    ui_translate(&pen, 21.66f, columns.y - pen.y);
    draw_choice_rows(BS_RIGHT_CHOICES, 5, BS_AUTO_DAB, &pen, scale, HALF_WIDTH, 0.67f);
    ui_end_screen();
}

// The choices that set one riding aid of the bike with their (mapped) index.
static void apply_bike_choice(int item)
{
    // Without a local bike there is nothing to set; the choice has already taken its new value.
    Bike *bike = menu_setup_bike();
    if (!bike)
        return;
    switch (item) {
    case BS_ARCADE:
        // While arcade is disabled the bike gets 0, but the widget keeps the selection the player
        // made.
        bike_set_arcade(bike, g_arcade_disabled ? 0 : W.arcade.current);
        break;
    case BS_FRONT_BRAKE:
        bike_set_front_antilock(bike, W.front_brake.current);
        break;
    case BS_REAR_BRAKE:
        bike_set_rear_antilock(bike, W.rear_brake.current);
        break;
    case BS_STOP_WHEELIES: {
        // The index is translated through a table of three values instead of being passed on. An
        // index outside 0..2 gives 0, so the table is not read out of bounds.
        const int i = W.stop_wheelies.current;
        bike_set_stop_wheelies(bike, i >= 0 && i < 3 ? g_stop_wheelies_values[i] : 0);
        break;
    }
    case BS_AUTO_SHIFT:
        bike_set_auto_shift(bike, W.auto_shift.current);
        break;
    case BS_AUTO_DAB:
        bike_set_auto_dab(bike, W.auto_dab.current);
        break;
    case BS_AUTO_ALIGN:
        bike_set_auto_align(bike, W.auto_align.current);
        break;
    // Sticky dab, reversed steering and the lean indicator end up here: they have no setter on the
    // bike in this switch, and only their widget changes.
    default:
        break;
    }
}

static void key_stability_slider(int key)
{
    // A star opens the detailed page and is not passed on to the slider.
    if (key == '*') {
        go_to(MENU_STABILITY);
        return;
    }
    // Compares whole numbers, so a move from 42.2 to 42.8 gives 42 both times and does not call
    // cfg_apply_stability, while a move to 43.0 does.
    const int before = (int)g_stability_slider.value;
    ui_slider_key(&g_stability_slider, key);
    const int after = (int)g_stability_slider.value;
    if (after != before)
        cfg_apply_stability(after);
    // Runs for any key and after cfg_apply_stability, so the bike is set up from the state that
    // call leaves behind.
    apply_setup();
}

void menu_key_bike_setup(int key)
{
    // The argument is the last item's number, not the count. The key is then handed to the item
    // returned, which decides whether it means anything there.
    const int item = menu_move_cursor(key, MENU_BIKE_SETUP_ITEMS - 1);
    switch (item) {
    case BS_BACK:
        button_to(&bs_back, key, MENU_MAIN);
        return;
    case BS_SUSPENSION:
        button_to(&bs_suspension, key, MENU_SUSPENSION);
        return;
    case BS_STABILITY:
        button_to(&bs_stability, key, MENU_STABILITY);
        return;
    case BS_BIKE:
        // Enter, space or a click opens the list, while the arrows step through the bikes in
        // place; other keys do nothing here.
        if (opens_chooser(key)) {
            open_chooser(&g_bike_choice, "Choose Bike", menu_bike_chosen);
        } else if (is_arrow(key)) {
            // Steps a copy, so the real choice is untouched until menu_bike_chosen receives the
            // new index. Arrows and the chooser thus go through the same function.
            UiChoice stepped = g_bike_choice;
            ui_choice_key(&stepped, key);
            menu_bike_chosen(stepped.current);
        }
        return;
    case BS_NAME:
    case BS_NUMBER:
        ui_text_key(item == BS_NAME ? &g_name_field : &g_number_field, key);
        // Marked for any key that reaches the field, without checking whether the text really
        // changed.
        g_net_info_dirty = 1;
        return;
    case BS_STABILITY_SLIDER:
        key_stability_slider(key);
        return;
    default:
        break;
    }
    if (item >= BS_RIDING_GEAR && item <= BS_WHEEL_GRAPHICS) {
        // Item 8, for example, gives skin 2: the bike graphics with the title "Choose Bike
        // Graphics".
        const int skin = item - BS_RIDING_GEAR;
        if (opens_chooser(key))
            open_chooser(BS_SKINS[skin], BS_SKIN_TITLES[skin], g_menu_setup_ops.chooser_pick);
        else if (is_arrow(key))
            ui_choice_key(BS_SKINS[skin], key);
        g_net_info_dirty = 1;
    } else if (item > BS_STABILITY_SLIDER && item <= BS_MAX_DAB) {
        // Item 12 gives index 2, the brake torque slider. Index 0 cannot occur, since the
        // stability slider has returned from the switch above.
        ui_slider_key(BS_SLIDERS[item - BS_STABILITY_SLIDER], key);
        apply_setup();
    } else if (item >= BS_ARCADE && item < BS_AUTO_DAB) {
        // The widget must take the key first, because apply_bike_choice reads its current index.
        // Item 18 gives index 3, the wheelie choice.
        ui_choice_key(BS_LEFT_CHOICES[item - BS_ARCADE], key);
        apply_bike_choice(item);
    } else if (item >= BS_AUTO_DAB && item <= BS_LEAN_INDICATOR) {
        ui_choice_key(BS_RIGHT_CHOICES[item - BS_AUTO_DAB], key);
        apply_bike_choice(item);
    }
}

// --- suspension and gearing (screen 8) -------------------------------------------------------

static UiButton susp_back = {"Back to Bike Setup Menu", NO_RECT};
// Slider of item n at index n - 1, item 0 being the back button. The case numbers in
// suspension_value_text and the gaps in menu_draw_suspension depend on this order.
static UiSlider *const SUSP_SLIDERS[16] = {
    &W.fork_compression_adjustment,
    &W.fork_rebound_adjustment,
    &W.fork_spring_rate_adjustment,
    &W.fork_preload_adjustment,
    &W.fork_oil_level_adjustment,
    &W.shock_compression_adjustment,
    &W.shock_rebound_adjustment,
    &W.shock_spring_rate_adjustment,
    &W.shock_preload_adjustment,
    &W.front_sprocket_adjustment,
    &W.rear_sprocket_adjustment,
    &W.rider_yspring,
    &W.rider_ydamping,
    &W.rider_zspring,
    &W.rider_zdamping,
    &W.rider_mass_distribution,
};

// Same order as SUSP_SLIDERS, shifted by one for the back button, with a null pointer at the end.
const UiRect *const g_menu_suspension_rects[MENU_SUSPENSION_ITEMS + 1] = {
    &susp_back.rect,
    &W.fork_compression_adjustment.rect,
    &W.fork_rebound_adjustment.rect,
    &W.fork_spring_rate_adjustment.rect,
    &W.fork_preload_adjustment.rect,
    &W.fork_oil_level_adjustment.rect,
    &W.shock_compression_adjustment.rect,
    &W.shock_rebound_adjustment.rect,
    &W.shock_spring_rate_adjustment.rect,
    &W.shock_preload_adjustment.rect,
    &W.front_sprocket_adjustment.rect,
    &W.rear_sprocket_adjustment.rect,
    &W.rider_yspring.rect,
    &W.rider_ydamping.rect,
    &W.rider_zspring.rect,
    &W.rider_zdamping.rect,
    &W.rider_mass_distribution.rect,
    nullptr,
};

// The physical value a suspension slider stands for on the current bike, or 0 (no text).
static int suspension_value_text(int item, const BikeDefinition *def, char *text, size_t size)
{
    // The bike definition takes the adjustment as a fraction, so a slider at 25 is passed as 0.25.
    const float s = (float)(SUSP_SLIDERS[item - 1]->value * 0.01);
    // The sprocket rows use the slider value unscaled, as teeth added to the definition's count:
    // 13 teeth with the slider at -1 read "12.00 teeth".
    const double v = SUSP_SLIDERS[item - 1]->value;
    switch (item) {
    case 3:
        return snprintf(text, size, "%.3f kg/mm", bikedef_get_fork_spring_rate_kgmm(def, s));
    case 4:
        return snprintf(text, size, "%.2f mm", bikedef_get_fork_preload_mm(def, s));
    case 5:
        return snprintf(text, size, "%.2f mm", bikedef_get_fork_oil_level_mm(def, s));
    case 8:
        return snprintf(text, size, "%.2f kg/mm", bikedef_get_shock_spring_rate_kgmm(def, s));
    case 9:
        return snprintf(text, size, "%.2f mm", bikedef_get_shock_preload_mm(def, s));
    case 10:
        return snprintf(text, size, "%.2f teeth", bikedef_get_front_sprocket(def) + v);
    case 11:
        return snprintf(text, size, "%.2f teeth", bikedef_get_rear_sprocket(def) + v);
    default:
        // Compression, rebound and rider rows have no physical value to show. text is left
        // unwritten then, so the caller may use it only when the result is above 0.
        return 0;
    }
}

void menu_draw_suspension(void)
{
    UiVec2 pen, scale;
    menu_begin_page("Suspension and Gearing", &pen, &scale);
    ui_draw_button(&susp_back, g_menu_cursor == 0, pen, scale, g_menu_button_width, 0.0f);
    ui_translate(&pen, 0.0f, -menu_row_height() - 1.5f);
    // The index is checked before g_bike_names is read. When no definition is found the sliders
    // are still drawn, only without their value texts.
    const char *bike_name = g_bike_choice.current >= 0 && g_bike_choice.current < CFG_BIKE_COUNT
                                ? g_bike_names[g_bike_choice.current]
                                : "";
    const BikeDefinition *def = bikedef_find(bike_name);
    for (int item = 1; item < MENU_SUSPENSION_ITEMS; item++) {
        // Half a unit of space before each new group: shock, sprockets, the two pairs of rider
        // springs and dampers, and mass distribution.
        if (item == 6 || item == 10 || item == 12 || item == 14 || item == 16)
            ui_translate(&pen, 0.0f, -0.5f);
        ui_draw_slider(SUSP_SLIDERS[item - 1], g_menu_cursor == item, pen, scale, FULL_WIDTH, 0.0f,
                       0.5f);
        char text[64];
        // The test of def comes first, as suspension_value_text uses it unchecked. The text is
        // centred between 20.998 and 41.997, the right half of the row, where the 0.5 split puts
        // the slider's own part.
        if (def && suspension_value_text(item, def, text, sizeof text) > 0)
            font_draw_centered(0.5f, 0.5f, 0.5f, 0.8f, 20.998f, 41.997f, text);
        ui_translate(&pen, 0.0f, -menu_row_height());
    }
    ui_end_screen();
}

void menu_key_suspension(int key)
{
    const int item = menu_move_cursor(key, MENU_SUSPENSION_ITEMS - 1);
    if (item == 0) {
        button_to(&susp_back, key, MENU_BIKE_SETUP);
        return;
    }
    ui_slider_key(SUSP_SLIDERS[item - 1], key);
    // The whole setup is applied again after any key on a slider, not just the value that moved.
    apply_setup();
}

// --- advanced stability (screen 9) -----------------------------------------------------------

static UiButton stab_back = {"Back to Bike Setup Menu", NO_RECT};

// Each riding aid with its own setter and the factor from the page's unit to the bike's.
static const struct {
    // Slider of item n at index n - 1. The drawing and key functions both run on this table, so
    // its order must follow g_menu_stability_rects.
    UiSlider *slider;
    void (*set)(Bike *bike, float x);
    // 1 for most rows. The roll limit angle and the restricted lock are edited in degrees and set
    // in radians, so 45 on the page becomes 0.785 on the bike.
    float factor;
} STABILITY_AIDS[15] = {
    {&W.leveling, bike_set_leveling, 1.0f},
    {&W.roll_damping, bike_set_roll_damping, 1.0f},
    {&W.roll_limit_angle, bike_set_roll_limit_angle, (float)(M_PI / 180.0)},
    {&W.roll_limit_factor, bike_set_roll_limit_factor, 1.0f},
    {&W.steering_damping, bike_set_steering_damping, 1.0f},
    {&W.steering_strength, bike_set_steering_strength, 1.0f},
    {&W.max_steering_force, bike_set_max_steering_force, 1.0f},
    {&W.direct_steering, bike_set_direct_steering, 1.0f},
    {&W.slow_damping_speed, bike_set_slow_damping_speed, 1.0f},
    {&W.slow_damping_factor, bike_set_slow_damping_factor, 1.0f},
    {&W.land_damping_falloff, bike_set_land_damping_falloff, 1.0f},
    {&W.land_damping_factor, bike_set_land_damping_factor, 1.0f},
    {&W.full_lock_speed, bike_set_full_lock_speed, 1.0f},
    {&W.restricted_lock_speed, bike_set_restricted_lock_speed, 1.0f},
    {&W.restricted_lock, bike_set_restricted_lock, (float)(M_PI / 180.0)},
};

// Back button first, then the sliders in the order of STABILITY_AIDS, then a null pointer.
const UiRect *const g_menu_stability_rects[MENU_STABILITY_ITEMS + 1] = {
    &stab_back.rect,
    &W.leveling.rect,
    &W.roll_damping.rect,
    &W.roll_limit_angle.rect,
    &W.roll_limit_factor.rect,
    &W.steering_damping.rect,
    &W.steering_strength.rect,
    &W.max_steering_force.rect,
    &W.direct_steering.rect,
    &W.slow_damping_speed.rect,
    &W.slow_damping_factor.rect,
    &W.land_damping_falloff.rect,
    &W.land_damping_factor.rect,
    &W.full_lock_speed.rect,
    &W.restricted_lock_speed.rect,
    &W.restricted_lock.rect,
    nullptr,
};

void menu_draw_stability(void)
{
    UiVec2 pen, scale;
    menu_begin_page("Advanced Stability Setup", &pen, &scale);
    ui_draw_button(&stab_back, g_menu_cursor == 0, pen, scale, g_menu_button_width, 0.0f);
    ui_translate(&pen, 0.0f, -menu_row_height() - 1.5f);
    for (int i = 0; i < MENU_STABILITY_ITEMS - 1; i++) {
        ui_draw_slider(STABILITY_AIDS[i].slider, g_menu_cursor == i + 1, pen, scale, FULL_WIDTH,
                       0.0f, 0.5f);
        ui_translate(&pen, 0.0f, -menu_row_height());
    }
    ui_end_screen();
}

void menu_key_stability(int key)
{
    const int item = menu_move_cursor(key, MENU_STABILITY_ITEMS - 1);
    if (item == 0) {
        button_to(&stab_back, key, MENU_BIKE_SETUP);
        return;
    }
    // Item 0 has returned above, so the index starts at 0.
    const auto &aid = STABILITY_AIDS[item - 1];
    ui_slider_key(aid.slider, key);
    Bike *bike = menu_setup_bike();
    // Only the setter of the aid under the cursor is called, unlike the suspension page, which
    // applies the complete setup.
    if (bike)
        aid.set(bike, (float)aid.slider->value * aid.factor);
}

// --- customize controls (screen 10) ----------------------------------------------------------

static UiButton ctl_back = {"Back to Main Menu", NO_RECT};

// The back button and then the bindings in index order, so item n is g_bindings[n - 1]. The
// entries are written out by hand and have to grow with CFG_BINDING_COUNT.
const UiRect *const g_menu_controls_rects[MENU_CONTROLS_ITEMS + 1] = {
    &ctl_back.rect,       &g_bindings[0].rect,
    &g_bindings[1].rect,  &g_bindings[2].rect,
    &g_bindings[3].rect,  &g_bindings[4].rect,
    &g_bindings[5].rect,  &g_bindings[6].rect,
    &g_bindings[7].rect,  &g_bindings[8].rect,
    &g_bindings[9].rect,  &g_bindings[10].rect,
    &g_bindings[11].rect, &g_bindings[12].rect,
    &g_bindings[13].rect, &g_bindings[14].rect,
    &g_bindings[15].rect, &g_bindings[16].rect,
    &g_bindings[17].rect, &g_bindings[18].rect,
    &g_bindings[19].rect, nullptr,
};

void menu_draw_controls(void)
{
    UiVec2 pen, scale;
    menu_begin_page("Customize Controls", &pen, &scale);
    ui_draw_button(&ctl_back, g_menu_cursor == 0, pen, scale, g_menu_button_width, 0.0f);
    ui_translate(&pen, 0.0f, -menu_row_height() - 0.5f);
    // Binding i is item i + 1, the same shift that menu_key_controls undoes.
    for (int i = 0; i < CFG_BINDING_COUNT; i++) {
        menu_draw_binding_row(&g_bindings[i], g_menu_cursor == i + 1, pen, scale, FULL_WIDTH, 0.0f,
                              0.25f);
        ui_translate(&pen, 0.0f, -menu_row_height());
    }
    ui_end_screen();
}

void menu_key_controls(int key)
{
    const int item = menu_move_cursor(key, MENU_CONTROLS_ITEMS - 1);
    if (item == 0) {
        button_to(&ctl_back, key, MENU_MAIN);
        return;
    }
    ControlBinding *binding = &g_bindings[item - 1];
    // The keyboard starts a capture wherever the mouse is, but a click counts only inside the
    // row's rect, so clicking elsewhere on the page does not begin one.
    if (is_key(key, UI_MENU_KEY_ENTER) || is_key(key, UI_MENU_KEY_KEYPAD_ENTER) ||
        (is_key(key, UI_MENU_KEY_CURSOR_LEFT) && ui_mouse_in_rect(&binding->rect)))
        menu_watch_axes(binding);
}

void menu_watch_axes(ControlBinding *binding)
{
    // Starts a capture: notes which binding waits for input, then opens every axis the window
    // reports. g_watch_axes runs parallel to g_watch_axis_names, and an entry is null where the
    // axis could not be opened or was already deflected.
    g_capture_binding = binding;
    g_watch_axis_names = torv_axis_names_get(g_window);
    if (g_debug_level)
        torv_log("Watching pots\n");
    int count = 0;
    // The name list ends with a null pointer and may itself be null, which counts as no axes.
    while (g_watch_axis_names && g_watch_axis_names[count])
        count++;
    if (count == 0) {
        // With no axes the array is null rather than empty, while g_capture_binding stays set.
        g_watch_axes = nullptr;
        return;
    }
    // Holds exactly count entries and no terminator, so its length has to be taken from the name
    // list.
    g_watch_axes = (TorvAxis **)util_xmalloc((size_t)count * sizeof(TorvAxis *));
    for (int i = 0; i < count; i++) {
        const char *name = g_watch_axis_names[i];
        TorvAxis *axis = torv_axis_open(g_window, name);
        // An axis already pushed one way (a pedal resting down, a stick not centred) would bind
        // at once; it sits this capture out.
        if (axis && abs(torv_axis_read(axis)) > MENU_AXIS_OFF_CENTRE) {
            // The handle is closed before the pointer is dropped, since nothing else refers to it.
            torv_axis_close(axis);
            axis = nullptr;
            if (g_debug_level)
                torv_log("\t%s Ignored (not centered)\n", name);
        } else if (g_debug_level) {
            torv_log("\t%s %s\n", name, axis ? "Ok" : "Failed");
        }
        // Null is stored as well, so that index i means the same axis in both arrays.
        g_watch_axes[i] = axis;
    }
}

// --- graphics and sound (screen 11) ----------------------------------------------------------

enum {
    // Item numbers in page order. The presets take 2 to 5 and the seven sliders 10 to 16.
    // menu_key_graphics compares with < and <=, so a new item must be put in at its place on the
    // page.
    GFX_BACK,
    GFX_ADVANCED,
    GFX_PRESET_FIRST,
    GFX_PRESET_LAST = 5,
    GFX_VIDEO_MODE,
    GFX_SWITCH,
    GFX_HIDE_RIDER,
    GFX_RIGID_CAMERA,
    GFX_FIRST_SLIDER,
};

static UiButton gfx_back = {"Back to Main Menu", NO_RECT};
static UiButton gfx_advanced = {"Advanced Graphics Setup", NO_RECT};
// The position in this array is the preset number given to cfg_apply_graphics_preset, and it must
// agree with the texts in menu_graphics_preset_text.
static UiButton gfx_presets[CFG_PRESET_COUNT] = {
    {"Use Compatibility Settings", NO_RECT},
    {"Use High FPS Settings", NO_RECT},
    {"Use Normal Settings", NO_RECT},
    {"Use High Detail Settings", NO_RECT},
};
static UiButton gfx_switch = {"Switch To Selected Mode Now", NO_RECT};
static UiChoice *const GFX_CHOICES[2] = {&g_hide_rider_choice, &g_rigid_camera_choice};
static UiSlider *const GFX_SLIDERS[7] = {
    &g_fov,
    &g_fp_height,
    &g_fp_angle,
    &g_third_person_height_slider,
    &g_third_person_distance_slider,
    &g_volume_slider,
    &g_comp_volume_slider,
};

// Follows the enum above item by item and ends with a null pointer.
const UiRect *const g_menu_graphics_rects[MENU_GRAPHICS_ITEMS + 1] = {
    &gfx_back.rect,
    &gfx_advanced.rect,
    &gfx_presets[0].rect,
    &gfx_presets[1].rect,
    &gfx_presets[2].rect,
    &gfx_presets[3].rect,
    &g_video_mode_choice.rect,
    &gfx_switch.rect,
    &g_hide_rider_choice.rect,
    &g_rigid_camera_choice.rect,
    &g_fov.rect,
    &g_fp_height.rect,
    &g_fp_angle.rect,
    &g_third_person_height_slider.rect,
    &g_third_person_distance_slider.rect,
    &g_volume_slider.rect,
    &g_comp_volume_slider.rect,
    nullptr,
};

const char *menu_graphics_preset_text(void)
{
    static const char *const TEXTS[CFG_PRESET_COUNT] = {
        "Current Settings: Compatibility", "Current Settings: High FPS", "Current Settings: Normal",
        "Current Settings: High Detail"};
    // Matched afresh on each call, not remembered from the last button pressed. A result outside
    // the preset range reads as "Custom".
    const int preset = cfg_match_graphics_preset();
    return preset >= 0 && preset < CFG_PRESET_COUNT ? TEXTS[preset] : "Current Settings: Custom";
}

static const char *gl_text(const char *text)
{
    // The driver strings may be null, and the font code is given a readable word in that case.
    return text ? text : "NULL";
}

void menu_draw_graphics(void)
{
    UiVec2 pen, scale;
    menu_begin_page("Graphics/Sound Setup", &pen, &scale);
    draw_button_row(&gfx_back, GFX_BACK, &pen, scale, g_menu_button_width);
    draw_button_row(&gfx_advanced, GFX_ADVANCED, &pen, scale, g_menu_button_width);
    // Closes the layout that holds the two page buttons; the rest is drawn in a second one with
    // its own origin and wider rows.
    ui_end_screen();

    const float row = menu_row_height(), wide = 47.33f, preset_width = 23.33f;
    ui_begin_screen(36.0f, 0.0f, -6.0f - g_ui_border, &pen, &scale);
    // Centres the narrow preset column over the wide rows: 12 + 23.33 / 2 is 23.67, half of 47.33.
    ui_translate(&pen, 12.0f, -row - 0.5f);
    ui_draw_text_box(menu_graphics_preset_text(), &g_ui_color_label_text, &g_ui_color_label_box,
                     preset_width, 0.0f);
    ui_translate(&pen, 0.0f, -row);
    for (int i = 0; i < CFG_PRESET_COUNT; i++)
        draw_button_row(&gfx_presets[i], GFX_PRESET_FIRST + i, &pen, scale, preset_width);

    // Takes the 12 units back, so the remaining rows start at the left edge again.
    ui_translate(&pen, -12.0f, -0.5f);
    ui_draw_choice(&g_video_mode_choice, g_menu_cursor == GFX_VIDEO_MODE, pen, scale, wide, 0.0f,
                   0.5f);
    ui_translate(&pen, 0.0f, -row);
    draw_button_row(&gfx_switch, GFX_SWITCH, &pen, scale, wide);
    ui_translate(&pen, 0.0f, -0.5f);
    draw_choice_rows(GFX_CHOICES, 2, GFX_HIDE_RIDER, &pen, scale, wide, 0.5f);
    draw_slider_rows(GFX_SLIDERS, 7, GFX_FIRST_SLIDER, &pen, scale, wide, 0.5f);

    // Moves to the middle of the wide rows, so texts centred between -12.5 and 12.5 sit in the
    // middle of the page.
    ui_translate(&pen, 23.67f, -1.5f);
    font_draw_centered(1.0f, 0.0f, 0.0f, 1.0f, -12.5f, 12.5f,
                       "Some settings will not take effect until next restart");
    glTranslatef(0.0f, -1.0f, 0.0f);
    // The driver lines are drawn at three quarters size. Their limits are divided by 0.75 to span
    // the same width as the warning, and each step of 1 between lines covers 0.75 units.
    glScalef(0.75f, 0.75f, 1.0f);
    const char *lines[4] = {"Driver info:", gl_text(g_gl_vendor), gl_text(g_gl_renderer),
                            gl_text(g_gl_version)};
    for (const char *line : lines) {
        font_draw_centered(1.0f, 1.0f, 1.0f, 1.0f, -12.5f / 0.75f, 12.5f / 0.75f, line);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    ui_end_screen();
}

int menu_switch_video_mode(int item)
{
    // Returns 0 without asking for anything when the item is out of range or there is no window
    // hook.
    if (item < 0 || item >= g_video_mode_choice.count || !g_menu_setup_ops.set_window_mode)
        return 0;
    int posted;
    // Item 1 is the windowed mode and uses the configured resolution; all other items are full
    // screen.
    if (item == 1) {
        posted = g_menu_setup_ops.set_window_mode(g_xres, g_yres, 0);
    } else {
        // Sizes are stored as width and height pairs, so item 3 reads entries 6 and 7. Without a
        // size table both are 0.
        const int width = g_video_mode_sizes ? g_video_mode_sizes[2 * item] : 0;
        const int height = g_video_mode_sizes ? g_video_mode_sizes[2 * item + 1] : 0;
        posted = g_menu_setup_ops.set_window_mode(width, height, TORV_MODE_FULLSCREEN);
    }
    // Remembered only if the request was accepted. g_video_mode_current stays as it is until
    // menu_settle_video_mode sees the window in the requested state.
    if (posted)
        g_video_mode_pending = item;
    return posted;
}

void menu_settle_video_mode(const TorvWindow *window)
{
    if (g_video_mode_pending < 0 || !window)
        return;
    // Reduced to 0 or 1, because the next test compares it with a truth value and the bare flag
    // bit might be larger.
    const int fullscreen = (window->flags & TORV_WINDOW_FULLSCREEN) != 0;
    // Pending item 1 waits for a window that is not full screen, any other for one that is. With
    // item 3 pending and the window still windowed, 0 is compared with 1 and the request stays
    // open for a later call.
    if (fullscreen == (g_video_mode_pending != 1)) {
        g_video_mode_current = g_video_mode_pending;
        g_video_mode_pending = -1;
    }
}

void menu_key_graphics(int key)
{
    const int item = menu_move_cursor(key, MENU_GRAPHICS_ITEMS - 1);
    if (item == GFX_BACK) {
        button_to(&gfx_back, key, MENU_MAIN);
    } else if (item == GFX_ADVANCED) {
        button_to(&gfx_advanced, key, MENU_ADVANCED_GRAPHICS);
    } else if (item <= GFX_PRESET_LAST) {
        // Items 0 and 1 are dealt with above, so this branch sees 2 to 5, and item 4 applies
        // preset 2.
        if (ui_button_hit(&gfx_presets[item - GFX_PRESET_FIRST], key))
            cfg_apply_graphics_preset(item - GFX_PRESET_FIRST);
    } else if (item == GFX_VIDEO_MODE) {
        // Only selects a mode. The window changes when the button below it is pressed.
        ui_choice_key(&g_video_mode_choice, key);
    } else if (item == GFX_SWITCH) {
        if (ui_button_hit(&gfx_switch, key))
            menu_switch_video_mode(g_video_mode_choice.current);
    } else if (item < GFX_FIRST_SLIDER) {
        ui_choice_key(GFX_CHOICES[item - GFX_HIDE_RIDER], key);
    } else {
        ui_slider_key(GFX_SLIDERS[item - GFX_FIRST_SLIDER], key);
    }
}

// --- advanced graphics (screen 12) -----------------------------------------------------------

enum {
    // Names only the items that are treated specially; the others are reached by number through
    // the two tables below.
    ADV_BACK,
    ADV_RENDER_METHOD = 6,
    ADV_USE_SHADER = 7,
    ADV_ROOST = 10,
    ADV_REFLECTIONS = 12,
};

static UiButton adv_back = {"Back to Graphics/Sound Menu", NO_RECT};

// Items 1..12: a slider or a choice each.
static UiSlider *const ADV_SLIDERS[13] = {nullptr,
                                          &g_ground_detail_slider,
                                          &g_ground_texture_detail_slider,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          &g_model_detail,
                                          &g_model_texture_detail_slider,
                                          &g_roost_density_slider,
                                          nullptr,
                                          nullptr};
// Complements ADV_SLIDERS: for each of the items 1 to 12 exactly one of the tables has an entry.
// The draw and key functions take the choice whenever the slider is null, so a gap in both would
// hand a null pointer to the widget code.
static UiChoice *const ADV_CHOICES[13] = {nullptr,
                                          nullptr,
                                          nullptr,
                                          &g_ground_texture_dim_choice,
                                          &g_ground_mipmaps_choice,
                                          &g_texture_compress_choice,
                                          &g_render_texture_choice,
                                          &g_use_shader_choice,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          &g_lens_flare_choice,
                                          &g_reflections_choice};

// Item order again, sliders and choices mixed as they appear on the page, with a null pointer at
// the end.
const UiRect *const g_menu_advanced_graphics_rects[MENU_ADVANCED_GRAPHICS_ITEMS + 1] = {
    &adv_back.rect,
    &g_ground_detail_slider.rect,
    &g_ground_texture_detail_slider.rect,
    &g_ground_texture_dim_choice.rect,
    &g_ground_mipmaps_choice.rect,
    &g_texture_compress_choice.rect,
    &g_render_texture_choice.rect,
    &g_use_shader_choice.rect,
    &g_model_detail.rect,
    &g_model_texture_detail_slider.rect,
    &g_roost_density_slider.rect,
    &g_lens_flare_choice.rect,
    &g_reflections_choice.rect,
    nullptr,
};

// "Available" or "Not Available" after a choice that needs the graphics driver's support.
static void draw_availability(int available)
{
    static const UiColor OK_TEXT = {0.9f, 0.9f, 0.9f, 1.0f}, OK_BOX = {0.0f, 1.0f, 0.0f, 0.5f};
    static const UiColor NO_TEXT = {0.0f, 0.0f, 0.0f, 1.0f}, NO_BOX = {1.0f, 0.0f, 0.0f, 0.5f};
    // Just right of the 31.67 wide choice. The box width below subtracts the same three borders,
    // so the right edge comes to 31.67 + 10.997 - 0.67 = 41.997, level with the full rows.
    const float x = 31.67f + 3.0f * g_ui_border;
    // The shift to the right must not last, as the next row is placed from the position before it.
    glPushMatrix();
    glTranslatef(x, 0.0f, 0.0f);
    ui_draw_text_box(available ? "Available" : "Not Available", available ? &OK_TEXT : &NO_TEXT,
                     available ? &OK_BOX : &NO_BOX, 10.997f - 3.0f * g_ui_border - 0.67f, 0.0f);
    glPopMatrix();
}

void menu_draw_advanced_graphics(void)
{
    UiVec2 pen, scale;
    menu_begin_page("Advanced Graphics Setup", &pen, &scale);
    ui_draw_button(&adv_back, g_menu_cursor == 0, pen, scale, g_menu_button_width, 0.0f);
    ui_translate(&pen, 0.0f, -menu_row_height() - 1.5f);
    for (int item = 1; item < MENU_ADVANCED_GRAPHICS_ITEMS; item++) {
        const int hot = g_menu_cursor == item;
        if (ADV_SLIDERS[item]) {
            ui_draw_slider(ADV_SLIDERS[item], hot, pen, scale, FULL_WIDTH, 0.0f, 0.5f);
        } else if (item == ADV_RENDER_METHOD || item == ADV_USE_SHADER) {
            // The shorter row leaves room for the availability box. Its split of 0.663 falls at
            // 31.67 * 0.663 = 21.0, in line with the middle of the full-width rows.
            ui_draw_choice(ADV_CHOICES[item], hot, pen, scale, 31.67f, 0.0f, 0.663f);
            // Of the render methods only option 2 depends on the driver's framebuffer object
            // support, so the others show as available. The box follows the current selection.
            if (item == ADV_RENDER_METHOD)
                draw_availability(g_render_texture_choice.current != 2 || g_gl_fbo_capable);
            else
                draw_availability(g_gl_shader_capable != 0);
        } else {
            ui_draw_choice(ADV_CHOICES[item], hot, pen, scale, FULL_WIDTH, 0.0f, 0.5f);
        }
        ui_translate(&pen, 0.0f, -menu_row_height());
    }
    ui_end_screen();
}

void menu_key_advanced_graphics(int key)
{
    const int item = menu_move_cursor(key, MENU_ADVANCED_GRAPHICS_ITEMS - 1);
    if (item == ADV_BACK) {
        button_to(&adv_back, key, MENU_GRAPHICS);
        return;
    }
    if (ADV_SLIDERS[item])
        ui_slider_key(ADV_SLIDERS[item], key);
    else
        ui_choice_key(ADV_CHOICES[item], key);
    // Roost density and reflections act at once; the rest are read live or at the next start.
    if (item == ADV_ROOST)
        g_roost_frequency = (int)g_roost_density_slider.value;
    else if (item == ADV_REFLECTIONS)
        g_reflections = g_reflections_choice.current;
}
