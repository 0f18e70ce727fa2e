// Per-frame view state with its start values.
#include "engine/gfx/view.h"

TrackLighting g_lighting = TRACK_LIGHTING_DEFAULTS;
float g_camera_pos[3];
float g_camera_vel[3];
float g_camera_matrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
float g_view_half_width;
float g_view_half_height;
int g_window_width;
int g_window_height;
