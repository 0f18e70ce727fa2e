// The video-mode list of the window and the graphics page: "Default Fullscreen", "Windowed" and
// every display mode of the first mode's depth.
#pragma once

struct TorvDisplayMode;

// (width, height) of each item of g_video_mode_choice (shell/cfg.h); (0, 0) for the first two.
extern int (*g_video_mode_sizes)[2];

// Builds g_video_mode_choice and g_video_mode_sizes from the platform's display modes.
void menu_build_video_modes(void);
// The same from a mode list that ends with a width of 0 (null: no modes). Running out of memory
// is fatal; a previous list is freed.
void menu_build_video_modes_from(const TorvDisplayMode *modes);
// Frees the list; the choice is left without items.
void menu_free_video_modes(void);
