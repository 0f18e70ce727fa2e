// The setup pages of the menus: bike setup, suspension and gearing, advanced stability, the
// controls page with the start of a binding capture, graphics and sound, and advanced graphics.
// They edit the settings store of shell/cfg.h in place; bike changes also reach the bike of the
// viewed rider at once while that rider is the local player (otherwise only the records change,
// and the next race start copies them into the player's bike).
//
// The list chooser the "Bike" and skin choices open belongs to the race menus; this module reaches
// it through g_menu_setup_ops, and an entry left null makes the chooser keys do nothing. The
// window mode switch goes through the same table so that a test can stand in for the platform.
//
// "Switch To Selected Mode Now" only asks for the switch: the platform carries it out at its next
// message pump, and it may fail. The item becomes g_video_mode_current (which makes the main loop
// copy the window size into "xres"/"yres" while it is "Windowed") only once the window reports the
// asked-for kind of mode, so a pending or failed switch never stores a fullscreen size as the
// window size.
#pragma once

#include "engine/ui/ui.h"

struct Bike;
struct ControlBinding;
struct TorvWindow;

enum {
    MENU_BIKE_SETUP_ITEMS = 25,
    MENU_SUSPENSION_ITEMS = 17,
    MENU_STABILITY_ITEMS = 16,
    MENU_CONTROLS_ITEMS = 21,
    MENU_GRAPHICS_ITEMS = 17,
    MENU_ADVANCED_GRAPHICS_ITEMS = 13,
    MENU_AXIS_OFF_CENTRE = 16384, // a reading beyond this when a capture starts is ignored
};

struct MenuSetupOps {
    // Opens the list chooser on the choice with its title; the callback gets the picked item.
    void (*open_chooser)(UiChoice *choice, const char *title, void (*callback)(int item));
    // The chooser callback that makes the item the chooser's choice's current one.
    void (*chooser_pick)(int item);
    // Asks the platform for a window mode (torv_window_set_mode on g_window); 1 when posted.
    int (*set_window_mode)(int width, int height, int mode);
};
extern MenuSetupOps g_menu_setup_ops;

// Video-mode item asked for and not yet reported by the window, -1 for none.
extern int g_video_mode_pending;

// Item rectangles in cursor order, null-terminated.
extern const UiRect *const g_menu_bike_setup_rects[MENU_BIKE_SETUP_ITEMS + 1];
extern const UiRect *const g_menu_suspension_rects[MENU_SUSPENSION_ITEMS + 1];
extern const UiRect *const g_menu_stability_rects[MENU_STABILITY_ITEMS + 1];
extern const UiRect *const g_menu_controls_rects[MENU_CONTROLS_ITEMS + 1];
extern const UiRect *const g_menu_graphics_rects[MENU_GRAPHICS_ITEMS + 1];
extern const UiRect *const g_menu_advanced_graphics_rects[MENU_ADVANCED_GRAPHICS_ITEMS + 1];

void menu_draw_bike_setup(void);
void menu_key_bike_setup(int key);
void menu_draw_suspension(void);
void menu_key_suspension(int key);
void menu_draw_stability(void);
void menu_key_stability(int key);
void menu_draw_controls(void);
void menu_key_controls(int key);
void menu_draw_graphics(void);
void menu_key_graphics(int key);
void menu_draw_advanced_graphics(void);
void menu_key_advanced_graphics(int key);

// The bike that setup changes go to: the viewed slot's bike while its rider is the local player,
// else null.
Bike *menu_setup_bike(void);
// Starts capturing a binding: every axis offered for binding is watched, except one held off
// centre now. The input routing ends the capture (shell/main_route.h).
void menu_watch_axes(ControlBinding *binding);
// "Current Settings: ..." naming the preset the twelve graphics settings equal, or "Custom".
const char *menu_graphics_preset_text(void);
// Asks for the window mode of the video-mode item (1 "Windowed": g_xres x g_yres framed; others
// fullscreen at the item's size, 0 x 0 for "Default Fullscreen"); 1 when the request was posted.
int menu_switch_video_mode(int item);
// Once per drawn frame before the window size is used: a pending item becomes
// g_video_mode_current when the window's fullscreen flag matches it.
void menu_settle_video_mode(const TorvWindow *window);
