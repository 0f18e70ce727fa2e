// Screenshots: the PNG of the frame being drawn, numbered on from the shots already saved.
//
// After a buffer swap the back buffer's contents are undefined, so the Screenshot key (routed
// inside a physics step, after the frame was swapped) only asks for a shot, and the main loop
// calls shot_save in the next frame it draws, after the overlays and just before the swap.
#pragma once

extern int g_screenshot_counter; // the next number once the first shot was taken; 0 at start

// Saves the frame drawn so far, g_window_width x g_window_height from the origin, as
// "@screenshot%03d.png" in the user folder and tells so, or tells that it could not. The first
// shot of a run is numbered after the highest "screenshot<n>" name of the file index.
void shot_save(void);
// The number the next screenshot takes, counted on from g_screenshot_counter.
int shot_next_number(void);
