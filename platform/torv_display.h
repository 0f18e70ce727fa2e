// Display modes: the video subsystem's lifetime, the list of modes and the mode of a fullscreen window.
#pragma once

struct TorvWindow;

// One display mode; a list ends with an entry of three zeros.
struct TorvDisplayMode {
    int width;
    int height;
    int bits;
};

// Starts the video subsystem (one reference per call); 0 with the reason logged when it cannot start.
int torv_video_start(void);
// Gives back one reference taken by torv_video_start.
void torv_video_stop(void);

// The display modes, the desktop's own first; built on the first call and kept for the run.
const TorvDisplayMode *torv_display_modes_get(void);

// The smallest listed mode at least as large as width x height (by the sum of the excess; the first
// listed wins ties); the registry (desktop) size when the list is null or no mode is large enough.
void torv_display_mode_choose(const TorvDisplayMode *modes, int width, int height,
                              int registry_width, int registry_height, int *chosen_width,
                              int *chosen_height);

// The size a fullscreen window of width x height gets (0 x 0: the desktop's); 1 when that is the
// desktop mode itself, so the display keeps its mode.
int torv_fullscreen_size(int width, int height, int *chosen_width, int *chosen_height);

// Makes the window fullscreen in the mode chosen for width x height (0 x 0: the desktop mode) and
// records that size as the window's fullscreen size; 1 when the system accepted the change.
int torv_set_fullscreen_mode(TorvWindow *window, int width, int height);
