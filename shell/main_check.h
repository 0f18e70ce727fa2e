// Start-up lists and checks of the shell: the video-mode choice of the window and the graphics
// page, and the check that the seven generic bike collision shapes are the ones the race server
// expects (g_fixed_files_ok, net/net.h, keeps the client from connecting otherwise).
#pragma once

#include "platform/torv_display.h"

// Per item of g_video_mode_choice (shell/cfg.h) its size, two ints (width, height); 0 x 0 for
// "Default Fullscreen" and "Windowed". Null before the list is built.
extern int *g_video_mode_sizes;

// Builds g_video_mode_choice and g_video_mode_sizes from the platform's display modes.
void menu_build_video_modes(void);
// The same from a mode list ending with a width of 0 (null: no modes): "Default Fullscreen",
// "Windowed", then "%dx%d" for every mode of the first mode's depth, in the list's order. A
// previous list is freed.
void menu_build_video_modes_from(const TorvDisplayMode *modes);

// Sets g_fixed_files_ok from the files "@generic_frame.shp", "@generic_fork_upper.shp",
// "@generic_fork_lower.shp", "@generic_swingarm.shp", "@front_wheel.shp", "@rear_wheel.shp" and
// "@generic_rider.shp" digested one after the other (a missing one left out) against
// g_main_fixed_shapes_digest (shell/main.h).
void main_check_fixed_shapes(void);
// 1 when that digest equals `expected` (40 lowercase hexadecimal digits).
int main_fixed_shapes_match(const char *expected);
