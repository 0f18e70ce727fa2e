// Routing of input events within each physics step, the action table and its nine sums, binding
// capture, the in-game keys, and the hand-over of the sums to the bike or the cameras.
#include "shell/main_route.h"

#include <math.h>
#include <stdlib.h>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike/bike_create.h"
#include "bike/coll_world.h"
#include "net/net_client.h"
#include "platform/torv.h"
#include "race/race.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/track.h"
#include "shell/cfg.h"
#include "shell/keycam.h"
#include "shell/main.h"
#include "shell/menu.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "terrain/upkeep.h"

// Each entry points into g_bindings, so a rebinding takes effect without touching this table.
// Opposite controls share one sum with opposite signs: holding Left and Right together gives 1 - 1
// = 0.
ControlAction g_control_actions[CONTROL_ACTION_COUNT] = {
    {&g_bindings[CFG_BIND_LEFT], ACTION_STEER, 1.0f, 0.0f},
    {&g_bindings[CFG_BIND_RIGHT], ACTION_STEER, -1.0f, 0.0f},
    {&g_bindings[CFG_BIND_THROTTLE], ACTION_THROTTLE, 1.0f, 0.0f},
    {&g_bindings[CFG_BIND_FRONT_BRAKE], ACTION_FRONT_BRAKE, 1.0f, 0.0f},
    {&g_bindings[CFG_BIND_REAR_BRAKE], ACTION_REAR_BRAKE, 1.0f, 0.0f},
    {&g_bindings[CFG_BIND_UPSHIFT], ACTION_SHIFT, 1.0f, 0.0f},
    {&g_bindings[CFG_BIND_DOWNSHIFT], ACTION_SHIFT, -1.0f, 0.0f},
    {&g_bindings[CFG_BIND_CLUTCH], ACTION_CLUTCH, 1.0f, 0.0f},
    {&g_bindings[CFG_BIND_DAB], ACTION_DAB, 1.0f, 0.0f},
    {&g_bindings[CFG_BIND_BACK_UP], ACTION_BACK_UP, 1.0f, 0.0f},
    {&g_bindings[CFG_BIND_LEAN_FORWARD], ACTION_LEAN, -1.0f, 0.0f},
    {&g_bindings[CFG_BIND_LEAN_BACKWARD], ACTION_LEAN, 1.0f, 0.0f},
};
ActionSums g_action_sums;

int g_view_mode;
int g_paused;
int g_hover_x, g_hover_y;
int g_dab_toggle;
float g_dab_prev;

TorvAxis **g_watch_axes;
const char *const *g_watch_axis_names;

MainRouteOps g_main_route_ops;

static int s_mouse_held;       // the left mouse button (menu key 8) is down
static int s_menu_screen_seen; // g_menu_screen when last looked at
// Both handles belong to s_cursor_window and are closed and reopened together when the window
// changes.
static TorvAxis *s_cursor_axes[2];
static TorvWindow *s_cursor_window;

static const float AXIS_SCALE = 1.0f / 32768.0f;      // 2^-15: an axis reading as -1..1
// One step is 1/128 second, so the clutch moves 0.03125 per step and needs 32 steps, a quarter
// second, from 0 to 1.
static const float CLUTCH_CLOSE_STEP = 4.0f / 128.0f; // the clutch closes at 4 per second

enum {
    CHAR_TAB = 9,
    CHAR_DIGIT_0 = 48,
    CHAR_DIGIT_9 = 57,
    // Lifting a bike clear of edited ground gives up after this many 0.25 ft steps (1 km), so a
    // surface that always reports contact cannot hold the game in the loop.
    LIFT_STEPS_MAX = 4096,
};

// A NaN passes through unchanged because both comparisons are false, so callers have to keep it
// out themselves.
static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The result can be null for a slot inside the range as well, when no bike stands there, so
// callers must test it.
Bike *main_viewed_bike(void)
{
    return g_view_slot >= 0 && g_view_slot < MAX_RIDERS ? g_bikes[g_view_slot] : nullptr;
}

int main_viewed_is_local(void)
{
    return g_view_slot >= 0 && g_view_slot < MAX_RIDERS && g_rider_kind[g_view_slot] == RIDER_LOCAL;
}

static int binding_key(int binding)
{
    return g_bindings[binding].key_code;
}

// A press of the binding's key (an unbound binding, code 0, matches nothing).
static int pressed_binding(int binding, int code, int pressed)
{
    return pressed && binding_key(binding) != 0 && code == binding_key(binding);
}

static int net_connecting(void)
{
    return g_net_connect_host != nullptr;
}

static void menu_open(int screen)
{
    g_menu_screen = screen;
    // The item index belonged to the previous screen and means nothing on the new one.
    g_menu_cursor = 0;
}

// --- per frame -------------------------------------------------------------------------------

void main_route_close(void)
{
    // The loop variable is a reference to the stored pointer, so clearing it keeps a second call
    // from closing the same handle again.
    for (TorvAxis *&axis : s_cursor_axes) {
        torv_axis_close(axis);
        axis = nullptr;
    }
    s_cursor_window = nullptr;
}

void main_route_frame_cursor(TorvWindow *window)
{
    // The old window's handles are closed before the new ones are opened. A null window leaves
    // both handles null, and the cursor then reads 0, 0.
    if (window != s_cursor_window) {
        main_route_close();
        s_cursor_window = window;
        if (window) {
            s_cursor_axes[0] = torv_axis_open(window, "cursor-x");
            s_cursor_axes[1] = torv_axis_open(window, "cursor-y");
        }
    }
    // The old position is saved before it is overwritten; the drag test below compares against it.
    int prev_x = g_cursor_x, prev_y = g_cursor_y;
    g_cursor_x = s_cursor_axes[0] ? torv_axis_read(s_cursor_axes[0]) : 0;
    g_cursor_y = s_cursor_axes[1] ? torv_axis_read(s_cursor_axes[1]) : 0;
    if (g_menu_screen < 0)
        return;
    // While the button is down hovering is suspended, so dragging past other items does not move
    // the menu cursor. A drag is reported only in frames where the mouse moved.
    if (s_mouse_held) {
        if (g_cursor_x != prev_x || g_cursor_y != prev_y)
            menu_handle_key(MENU_KEY_DRAG);
        return;
    }
    // A mouse at rest is ignored, so it does not pull the menu cursor back from an item chosen
    // with the keys. Hovering is also off while a binding is being captured.
    if (g_capture_binding || (g_cursor_x == g_hover_x && g_cursor_y == g_hover_y))
        return;
    g_hover_x = g_cursor_x;
    g_hover_y = g_cursor_y;
    // Screens 0 to 13 and the console have item rectangles.
    int screen = g_menu_screen;
    if (screen > MENU_MULTIPLAYER && screen != MENU_CONSOLE)
        return;
    const UiRect *const *rects = menu_rects(screen);
    // With no rectangles, or the mouse outside all of them, the item is -1 and the menu cursor
    // stays where it was.
    int item = rects ? ui_rect_under_mouse(rects) : -1;
    if (item >= 0)
        g_menu_cursor = item;
}

// --- capture ---------------------------------------------------------------------------------

void main_capture_end(void)
{
    g_capture_binding = nullptr;
    if (g_watch_axes) {
        // The handle block carries no length; the name list supplies it, so g_watch_axis_names
        // must still be the list the block was made for. An axis that has become a binding has a
        // null entry by now.
        for (int i = 0; g_watch_axis_names && g_watch_axis_names[i]; i++)
            torv_axis_close(g_watch_axes[i]);
        free(g_watch_axes);
        g_watch_axes = nullptr;
    }
    if (g_debug_level)
        torv_log("Done watching pots\n");
}

// A key press during a capture: "esc" cancels, a named key is bound, a nameless one is ignored.
static void capture_key(int code)
{
    // Tested before anything is bound, so the menu's escape key can never become a binding.
    if (code == g_menu_keys[MENU_KEY_ESC]) {
        main_capture_end();
        return;
    }
    const char *name = torv_key_name_from_code(g_window, code);
    // The capture stays open here and waits for another key.
    if (!name)
        return;
    // The pointer is kept in a local because main_capture_end clears g_capture_binding. A binding
    // holds either a key or an axis, so storing one side clears the other and closes its handle.
    ControlBinding *b = g_capture_binding;
    b->key_name = name;
    b->key_code = code;
    b->axis_name = nullptr;
    torv_axis_close(b->axis);
    b->axis = nullptr;
    main_capture_end();
}

// The watched axis moved farthest, bound when past half way in the direction it moved.
static void capture_axis(void)
{
    // This runs in every step, so it must leave at once when no capture is going on.
    if (!g_capture_binding || !g_watch_axes || !g_watch_axis_names)
        return;
    int best = -1;
    float best_value = 0.0f;
    for (int i = 0; g_watch_axis_names[i]; i++) {
        if (!g_watch_axes[i])
            continue;
        float v = (float)torv_axis_read(g_watch_axes[i]) * AXIS_SCALE;
        // Sizes are compared without their sign, so a push either way counts. The first readable
        // axis is always accepted, and on a tie the earlier one stays.
        if (best < 0 || fabsf(v) > fabsf(best_value)) {
            best = i;
            best_value = v;
        }
    }
    // Exactly half is not enough: a reading of 16384 gives 0.5 and is ignored, 16385 is bound.
    if (best < 0 || !(fabsf(best_value) > 0.5f))
        return;
    ControlBinding *b = g_capture_binding;
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = g_watch_axis_names[best];
    torv_axis_close(b->axis);
    b->axis = g_watch_axes[best];
    // The handle now belongs to the binding. Clearing its place in the list keeps main_capture_end
    // from closing the axis just bound.
    g_watch_axes[best] = nullptr;
    float sign = best_value > 0.0f ? 1.0f : -1.0f;
    // The limits leave a sixteenth of dead travel at each end. For a negative movement they are
    // -0.0625 and -0.9375, so the range is -0.875 and a reading of -0.5 gives -0.4375 / -0.875 =
    // 0.5, positive as for the other direction.
    b->min = sign * 0.0625f;
    b->max = sign * 0.9375f;
    main_capture_end();
}

// --- in-game keys ----------------------------------------------------------------------------

void main_cycle_view(void)
{
    switch (g_view_mode) {
    case MAIN_VIEW_BIKE:
        g_view_mode = g_editor_enabled ? MAIN_VIEW_EDITOR : MAIN_VIEW_CHASE;
        return;
    case MAIN_VIEW_EDITOR:
        // The only case that leaves the switch; the work below it is for leaving the editor alone.
        // The loading view falls to the default and does not change.
        break;
    case MAIN_VIEW_CHASE:
        g_view_mode = MAIN_VIEW_TRACKCAM;
        return;
    case MAIN_VIEW_TRACKCAM:
        g_view_mode = MAIN_VIEW_BIKE;
        return;
    default:
        return;
    }
    // Leaving the editor: the ground may have moved under the bikes.
    if (g_terrain)
        terrain_update_all(g_terrain);
    for (Bike *bike : g_bikes) {
        if (!bike)
            continue;
        // The bike is tested an eighth of a foot above its place and lowered by the same amount
        // afterwards, so one that touches nothing ends where it was. One that touches in the first
        // two tests and not in the third ends 0.5 ft higher.
        bike_translate(bike, 0.0f, 0.125f, 0.0f);
        for (int n = 0; n < LIFT_STEPS_MAX && bike_collide_terrain(bike); n++) {
            bike_translate(bike, 0.0f, 0.25f, 0.0f);
            // Emptied after every test, so contacts do not pile up while a bike is raised through
            // many steps.
            dJointGroupEmpty(g_contact_group);
        }
        bike_translate(bike, 0.0f, -0.125f, 0.0f);
    }
    if (g_contact_group)
        dJointGroupEmpty(g_contact_group);
    g_view_mode = MAIN_VIEW_CHASE;
}

void main_switch_rider(int delta)
{
    int count = g_standings_count;
    if (count <= 0)
        return;
    int p = 0;
    // If the viewed slot is not in the standings, p stops at count, and after the clamp either
    // direction leads to the last rider.
    while (p < count && g_standings[p].slot != g_view_slot)
        p++;
    p += delta;
    p = p < 0 ? 0 : (p > count - 1 ? count - 1 : p);
    if (main_viewed_is_local()) {
        // The view may leave the local rider only online before a grid position is given, or with
        // g_spy set. While another rider is watched it moves freely.
        int warmup = g_net_socket != -1 && g_net_grid_pos == NO_SLOT;
        if (!warmup && !g_spy)
            return;
    }
    g_view_slot = g_standings[p].slot;
}

// Rule 7 of the routing: the keys of the game itself, with no menu open.
static void route_game_key(int code, int pressed)
{
    // Tested before the loading view returns, so the console opens there too. In the editor the
    // key is left for the editor.
    if (g_view_mode != MAIN_VIEW_EDITOR && pressed_binding(CFG_BIND_CONSOLE, code, pressed)) {
        menu_open(MENU_CONSOLE);
        return;
    }
    if (g_view_mode == MAIN_VIEW_LOADING)
        return;
    // The editor sees presses and releases before the game keys; an event it does not use goes on
    // to the tests below.
    if (g_view_mode == MAIN_VIEW_EDITOR && g_main_route_ops.editor_input &&
        g_main_route_ops.editor_input(code, pressed))
        return;
    // With a connect host set the key does not pause, and the press goes on to the later tests.
    if (pressed_binding(CFG_BIND_PAUSE, code, pressed) && !net_connecting()) {
        g_paused = !g_paused;
        return;
    }
    // Runs a single tick with the game still paused. When it is not paused, the key is free to
    // match something else below.
    if (pressed_binding(CFG_BIND_STEP, code, pressed) && g_paused) {
        race_tick();
        return;
    }
    if (code == CHAR_TAB && pressed) {
        main_cycle_view();
        return;
    }
    if (pressed_binding(CFG_BIND_REWIND, code, pressed)) {
        // The key counts as used even when no seek function is installed.
        if (g_main_route_ops.seek_demo)
            g_main_route_ops.seek_demo(-1.0);
        return;
    }
    if (pressed_binding(CFG_BIND_SKIP, code, pressed)) {
        if (g_main_route_ops.seek_demo)
            g_main_route_ops.seek_demo(1.0);
        return;
    }
    if (pressed_binding(CFG_BIND_PREV, code, pressed)) {
        main_switch_rider(-1);
        return;
    }
    if (pressed_binding(CFG_BIND_NEXT, code, pressed)) {
        main_switch_rider(1);
        return;
    }
    if (pressed_binding(CFG_BIND_SCREENSHOT, code, pressed)) {
        if (g_view_mode != MAIN_VIEW_EDITOR && g_main_route_ops.screenshot)
            g_main_route_ops.screenshot();
        return;
    }
    if (pressed && code >= CHAR_DIGIT_0 && code <= CHAR_DIGIT_9) {
        // Digit 3 selects index 2 and digit 0 selects -1. With two cameras digit 9 is cut to 2 and
        // selects index 1; with none, every digit gives -1.
        int n = code - CHAR_DIGIT_0;
        if (n > g_track_cameras.count)
            n = g_track_cameras.count;
        g_camera_choice = n - 1;
    }
}

// --- per step --------------------------------------------------------------------------------

void main_route_step_begin(void)
{
    for (float &s : g_action_sums.sum)
        s = 0.0f;
    // Has to come before the step's events, as main_route_event compares against it to notice a
    // change of screen.
    s_menu_screen_seen = g_menu_screen;
}

void main_route_event(int code, int pressed)
{
    // A change made while handling one event is noticed when the next one arrives, so the key that
    // changed the screen is itself not blocked.
    if (g_menu_screen != s_menu_screen_seen) {
        s_menu_screen_seen = g_menu_screen;
        g_menu_key_block = 1;
    }
    // Done before any of the returns below, so a release still clears the action when a menu or a
    // capture takes the event; otherwise the control would stay held. One key may drive several
    // actions.
    for (ControlAction &a : g_control_actions)
        if (a.binding->key_code != 0 && a.binding->key_code == code)
            a.value = pressed ? 1.0f : 0.0f;
    // Kept up to date ahead of the returns for the same reason: a missed release would leave the
    // menus in dragging mode.
    if (code == g_menu_keys[UI_MENU_KEY_CURSOR_LEFT])
        s_mouse_held = pressed;
    // Releases pass by, so letting go of the key that started the capture does not bind it.
    if (g_capture_binding && pressed) {
        capture_key(code);
        return;
    }
    int to_menu = g_menu_screen >= 0;
    // When this opens the main menu, the same press is also passed to menu_handle_key. When it
    // closes a menu, the press goes on to the game keys instead.
    if (pressed && code == g_menu_keys[MENU_KEY_ESC]) {
        if (g_menu_screen < 0) {
            menu_open(MENU_MAIN);
            to_menu = 1;
        } else {
            g_menu_screen = MENU_NONE;
            g_menu_cursor = 0;
            to_menu = 0;
        }
    }
    if (to_menu) {
        if (!pressed)
            return;
        menu_handle_key(code);
        // Without a track there is nothing to view, so any key press handled by a menu puts the
        // view back to loading.
        if (!g_track_dir)
            g_view_mode = MAIN_VIEW_LOADING;
        return;
    }
    route_game_key(code, pressed);
}

void main_route_take_events(TorvWindow *window, int seconds, int microseconds, int all)
{
    int code, pressed;
    // The time limit applies only when all is zero. Events are routed one by one as they are
    // taken, so each sees the menu, pause and capture state left by the one before.
    while (all ? torv_event_next(window, &code, &pressed)
               : torv_event_next_until(window, &code, &pressed, seconds, microseconds))
        main_route_event(code, pressed);
}

void main_route_step_sums(void)
{
    // Comes first, so an axis bound in this step is already read and counted in this step's sums.
    capture_axis();
    for (ControlAction &a : g_control_actions) {
        const ControlBinding *b = a.binding;
        // A key binding keeps the value its last press or release stored; only axes are read
        // afresh.
        if (!b->axis)
            continue;
        // Limits from a hand-edited "@config" may be equal; such an axis gives 0, not 0/0.
        float range = b->max - b->min;
        float v = (float)torv_axis_read(b->axis) * AXIS_SCALE;
        a.value =
            range != 0.0f && isfinite(range) ? clampf((v - b->min) / range, 0.0f, 1.0f) : 0.0f;
        if (!isfinite(a.value))
            a.value = 0.0f;
    }
    // Adds to what is there, so main_route_step_begin must have cleared the sums, and a second
    // call in one step would double them.
    for (const ControlAction &a : g_control_actions)
        g_action_sums.sum[a.action] += a.sign * a.value;
}

// The sums into the player's own bike.
static void hand_to_bike(const float *sum)
{
    // The bike is looked up only after a possible restart, so no pointer is held across that call.
    // The abort works even when no bike is in view.
    if (g_time_trial && sum[ACTION_BACK_UP] > 0.5f && g_time_trial_abort_choice.current)
        race_restart_time_trial();
    Bike *bike = main_viewed_bike();
    if (!bike || !main_viewed_is_local())
        return;
    bike_set_steer(bike,
                   g_reverse_steering_choice.current ? -sum[ACTION_STEER] : sum[ACTION_STEER]);
    bike_set_front_brake(bike, sum[ACTION_FRONT_BRAKE]);
    bike_set_rear_brake(bike, sum[ACTION_REAR_BRAKE]);
    bike_set_throttle(bike, sum[ACTION_THROTTLE]);
    if (g_sticky_dab_choice.current) {
        // Only the step in which the sum rises through 0.5 flips the foot. With sums 0, 1, 1, 0, 1
        // it goes down at the second step and up again at the fifth.
        if (g_dab_prev < 0.5f && sum[ACTION_DAB] >= 0.5f)
            g_dab_toggle = !g_dab_toggle;
        g_dab_prev = sum[ACTION_DAB];
        bike_set_dab(bike, g_dab_toggle ? 1.0f : 0.0f);
    } else {
        bike_set_dab(bike, sum[ACTION_DAB]);
    }
    bike_set_back_up(bike, sum[ACTION_BACK_UP]);
    bike_set_lean(bike, sum[ACTION_LEAN]);
    // Pulling the lever to 7/8 of its travel opens the clutch fully; it closes again gradually.
    float target = clampf(1.0f - sum[ACTION_CLUTCH] * 8.0f / 7.0f, 0.0f, 1.0f);
    float c = bike_get_clutch(bike);
    // Opening takes effect at once, closing by one step at a time. After a full pull the target is
    // 0; on release it is 1, and the clutch goes 0.03125, 0.0625 and so on up to 1.
    bike_set_clutch(bike, target <= c ? target : c + CLUTCH_CLOSE_STEP);
    float shift = sum[ACTION_SHIFT];
    // Sent in every step, with 0 when neither shift is past half way or when both are held and
    // cancel out.
    bike_shift_gear(bike, shift > 0.5f ? 1 : (shift < -0.5f ? -1 : 0));
}

void main_route_hand_over(void)
{
    // With the local rider in view the cameras never get the sums, even when there is no bike to
    // take them.
    if (main_viewed_is_local()) {
        hand_to_bike(g_action_sums.sum);
        return;
    }
    // In the remaining view modes the sums of a watched rider's step are dropped.
    if (g_view_mode == MAIN_VIEW_CHASE)
        keycam_control_free_chase(g_action_sums.sum);
    else if (g_view_mode == MAIN_VIEW_TRACKCAM)
        keycam_control_trackcam(g_action_sums.sum, main_viewed_bike(), g_paused);
}
