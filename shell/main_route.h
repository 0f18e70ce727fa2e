// Input routing of the main loop: each physics step takes the input events of its own time span
// and hands each one to a binding being captured, to the menu, to the editor or to the in-game
// keys (pause, single step, views, replay seek, rider choice, screenshot, track-camera digits);
// the continuous controls become nine action sums that go to the player's bike or, while another
// rider is watched, to the chase or track camera. Once per frame the cursor drives hovering and
// dragging in the menus.
//
// Order within a step (the main loop calls these):
//   main_route_step_begin                  sums cleared, the menu screen remembered
//   main_route_take_events / _event        every event of the step, in time order
//   main_route_step_sums                   axis capture, axis values, the nine sums
//   main_route_hand_over                   with no menu open and a track: to bike or camera
//
// The action table keeps each action's value from step to step (a held key stays 1 until its
// release arrives); the sums are rebuilt every step. An axis binding's value is
// clamp((a - min) / (max - min), 0, 1) of its reading a in -1..1; limits that are equal give 0,
// never a division by zero.
//
// What comes from modules that stand above or beside the routing (the editor, the replay seek,
// the screenshot) it reaches through g_main_route_ops; an entry left null
// leaves that step out as if it did nothing.
#pragma once

#include "engine/ui/ui.h"

struct Bike;
struct ControlBinding;
struct TorvAxis;
struct TorvWindow;

enum {
    ACTION_STEER = 0,
    ACTION_THROTTLE = 1,
    ACTION_FRONT_BRAKE = 2,
    ACTION_REAR_BRAKE = 3,
    ACTION_SHIFT = 4,
    ACTION_CLUTCH = 5,
    ACTION_DAB = 6,
    ACTION_BACK_UP = 7,
    ACTION_LEAN = 8,
    ACTION_COUNT = 9,
    CONTROL_ACTION_COUNT = 12, // entries of the action table
};

// View modes of the main loop.
enum {
    MAIN_VIEW_BIKE = 0,
    MAIN_VIEW_EDITOR = 2,
    MAIN_VIEW_CHASE = 3,
    MAIN_VIEW_TRACKCAM = 4,
    MAIN_VIEW_LOADING = 5,
};

// One entry of the action table: its binding, the sum it adds to, with which sign, and its value.
struct ControlAction {
    ControlBinding *binding;
    int action;  // ACTION_ index
    float sign;  // +1 or -1
    float value; // 0..1
};

// The nine control sums of one step, by ACTION_ index: steer Left - Right, shift Upshift -
// Downshift, lean Lean Backward - Lean Forward, the rest 0..1.
struct ActionSums {
    float sum[ACTION_COUNT];
};

extern ControlAction g_control_actions[CONTROL_ACTION_COUNT]; // "Left", "Right", "Throttle", ...
extern ActionSums g_action_sums;

extern int g_view_mode; // MAIN_VIEW_ mode; the loop's view rules correct it every frame (0)
extern int g_paused;    // the Pause key's toggle; cleared every step online (0)
extern int g_hover_x, g_hover_y; // cursor of the last hover test of the menus
extern int g_dab_toggle;         // sticky dab: the foot is down
extern float g_dab_prev;         // sticky dab: the Sit/Dab sum of the previous step

// Binding capture: the controls page sets g_capture_binding (shell/menu.h) and these to start one;
// the routing ends it by a key, an axis moved past half way, or "esc". g_watch_axes holds one
// handle (or null) per name of the null-terminated g_watch_axis_names, in a block of util_xmalloc
// that the end of the capture frees. The routing sets g_menu_key_block (shell/menu.h) when a key
// changed the menu screen, so the rest of the frame's keys miss the new screen.
extern TorvAxis **g_watch_axes;
extern const char *const *g_watch_axis_names;

struct MainRouteOps {
    int (*editor_input)(int code, int pressed); // nonzero when the editor used the event
    void (*seek_demo)(double seconds);          // Rewind -1, Skip +1
    void (*screenshot)(void);                   // the next screenshot
};
extern MainRouteOps g_main_route_ops;

// The bike of g_view_slot, or null.
Bike *main_viewed_bike(void);
// 1 when g_view_slot's rider is the local player.
int main_viewed_is_local(void);

// Once per frame before the steps: g_cursor_x / g_cursor_y from the "cursor-x" and "cursor-y"
// axes (0 without them), then dragging and hovering in an open menu.
void main_route_frame_cursor(TorvWindow *window);
// Closes the cursor axes the frame handling opened (at shutdown).
void main_route_close(void);

// Clears the sums and remembers the open menu screen.
void main_route_step_begin(void);
// Routes every queued event stamped no later than the step's event time (seconds, microseconds);
// with all set, every queued event whatever its time (the step's time is not before now).
void main_route_take_events(TorvWindow *window, int seconds, int microseconds, int all);
// Routes one event.
void main_route_event(int code, int pressed);
// After the step's events: the axis capture, the axis values and the nine sums.
void main_route_step_sums(void);
// Hands the sums to the viewed bike when its rider is local, else to the chase camera (view 3)
// or the track cameras (view 4).
void main_route_hand_over(void);

// Ends a binding capture: every watched axis still held is closed and the list freed.
void main_capture_end(void);
// The Tab key's view cycle 0 -> (2 ->) 3 -> 4 -> 0; leaving the editor brings the world up to date
// with the edited ground first and lifts every bike clear of it.
void main_cycle_view(void);
// Previous (-1) or next (+1) rider of the standings for the view, where the view may move.
void main_switch_rider(int delta);
