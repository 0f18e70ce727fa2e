// Display modes: the video subsystem's lifetime, the list of modes, the mode of a fullscreen window
// and the switches between a framed window and fullscreen at run time.
//
// Switches asked for while the game runs are posted, never made on the spot: torv_window_set_mode
// queues a request that the next message pump (torv_pump_messages) carries out, so the caller never
// sees a half-switched window. While a switch runs the window's suspended flag is set, and frame
// begin gives no surface.
#pragma once

#include <cstdint>

struct TorvWindow;

// One display mode; a list ends with an entry of three zeros.
struct TorvDisplayMode {
    int width;
    int height;
    int bits;
};

// One mode as the windowing system reports it.
struct TorvSystemMode {
    int width;
    int height;
    int bits;
    int refresh; // Hz, 0 when unknown
};

// Where the mode list comes from: the windowing system, or a table in a test.
struct TorvDisplaySource {
    int (*registry_mode)(TorvSystemMode *mode);       // the desktop's own; 1 when it could be read
    int (*mode_count)(void);                          // how many modes the system enumerates
    int (*mode_get)(int index, TorvSystemMode *mode); // 1 when mode `index` could be read
};

// Requests posted by torv_window_set_mode; the size travels as width << 16 | height.
enum {
    TORV_REQUEST_FULLSCREEN = 0x8006,
    TORV_REQUEST_FRAMED = 0x8007,
};

// Starts the video subsystem (one reference per call); 0 with the reason logged when it cannot start.
int torv_video_start(void);
// Gives back one reference taken by torv_video_start.
void torv_video_stop(void);

// A fresh mode list from the source, logging each mode: the desktop's mode first when its depth is
// 8, 15, 16, 24 or 32, then every enumerated mode of those depths in the system's order, each size
// and depth once (modes that differ only in refresh rate are one), then the terminator. Null only
// when it cannot be allocated; the caller frees it with free().
TorvDisplayMode *torv_display_modes_build(const TorvDisplaySource *source);
// The list of the windowing system's modes; built on the first call and kept for the run.
const TorvDisplayMode *torv_display_modes_get(void);

// The smallest listed mode at least as large as width x height (by the sum of the excess; the first
// listed wins ties); the registry (desktop) size when the list is null or no mode is large enough.
void torv_display_mode_choose(const TorvDisplayMode *modes, int width, int height,
                              int registry_width, int registry_height, int *chosen_width,
                              int *chosen_height);

// The whole choice for a fullscreen window of width x height: 0 x 0 takes the registry size, else
// the chooser above. 1 when the registry mode was read and the chosen size is its size, so the
// desktop's own mode is to be restored rather than a mode switched to. Registry not read: pass
// 640 x 480 as its size.
int torv_fullscreen_choice(const TorvDisplayMode *modes, int width, int height, int registry_read,
                           int registry_width, int registry_height, int *chosen_width,
                           int *chosen_height);

// torv_fullscreen_choice over the system's list and its desktop mode.
int torv_fullscreen_size(int width, int height, int *chosen_width, int *chosen_height);

// Makes the window fullscreen in the mode chosen for width x height (0 x 0: the desktop mode) and
// records that size as the window's fullscreen size; 1 when the system accepted the change. Where
// the display cannot switch to the mode, the window still becomes fullscreen at the desktop's mode.
int torv_set_fullscreen_mode(TorvWindow *window, int width, int height);

// Turns an OpenGL-style window into a frameless one at (0, 0) covering the chosen mode and sets
// its fullscreen flag; 0 for a window that is not OpenGL-style. A refused mode is not looked at.
int torv_window_enter_fullscreen(TorvWindow *window, int width, int height);

// Asks for fullscreen (mode has TORV_MODE_FULLSCREEN) or a framed window of width x height (0: the
// desktop's size). Returns at once; the switch happens at the window's next message pump. 1 when
// the request was posted, 0 (logged) when it could not be.
int torv_window_set_mode(TorvWindow *window, int width, int height, int mode);

// The event type that carries posted requests; 0 before the first request.
uint32_t torv_display_request_event(void);

// Carries out one posted request (TORV_REQUEST_FULLSCREEN or TORV_REQUEST_FRAMED with its packed
// size) on the window, with the suspended flag set while it runs.
void torv_window_handle_mode_request(TorvWindow *window, int request, int size);

// What a fullscreen window does when it gains (active 1) or loses (0) the foreground: losing it
// gives the desktop its mode back and minimises the window; gaining it switches back to the
// recorded fullscreen size. Nothing for a window whose fullscreen flag is clear.
void torv_window_activate(TorvWindow *window, int active);
