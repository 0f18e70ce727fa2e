// Per-frame view state: the camera of the view being drawn, its frustum, the window size and the
// loaded track's lighting. The race and the shell write it each frame; models, the ground, the
// widget kit and the engine sound read it.
#pragma once

// The loaded track's lighting (60 bytes); built-in defaults until a "lighting" file is read.
struct TrackLighting {
    float sun_vector[3]; // towards the sun
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
    float near_plane;
    float far_plane;
    int dynamic_lighting;
};

static_assert(sizeof(TrackLighting) == 60, "the lighting block");

inline constexpr TrackLighting TRACK_LIGHTING_DEFAULTS = {
    {1.0f, 1.0f, 1.0f},
    {1.0f, 1.0f, 1.0f},
    {0.5f, 0.5f, 0.5f},
    {0.2f, 0.2f, 0.2f},
    0.25f,
    5000.0f,
    0,
};

extern TrackLighting g_lighting; // TRACK_LIGHTING_DEFAULTS until a track's file replaces it
extern float g_camera_pos[3];    // camera of the view being drawn (the last one between
                                 // frames), world feet; (0, 0, 0) at start
extern float g_camera_vel[3];    // velocity of that camera, ft/s: the viewed bike's frame in the
                                 // on-bike and chase views, 0 for track cameras; 0 at start
extern float g_camera_matrix[9]; // its rotation, row after row; the identity at start
extern float g_view_half_width;  // half extents of the view frustum at distance 1, set by
extern float g_view_half_height; // the projection; 0 before the first one
extern int g_window_width;       // window size in pixels, read by the shell every frame;
extern int g_window_height;      // 0 before the window opens
