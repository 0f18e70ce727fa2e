// The game shell's globals: the window, audio, clock, physics world and the settings that
// start-up derives from the configuration and the command line, read by every subsystem.
#pragma once

#include <ode/ode.h>

#include "engine/ui/ui.h"

struct TorvWindow;
struct Terrain;
struct DozerRig;

enum { MENU_KEY_COUNT = 12 };

extern void *g_audio;                 // the open audio output, null when none
extern TorvWindow *g_window;          // the window with its OpenGL context, null before start-up
extern double g_clock;                // game run time in seconds (sum of the stepped frame times)
extern DozerRig *g_dozer;             // the terrain-shaping vehicle; nothing sets it

extern int g_msg_lines_setting;             // "message_lines": most message lines shown (5)
extern int g_debug_level;                   // 0, 1 --debug, 2 --super-debug
extern int g_shaders_on;                    // 1 while the GLSL programs are built and in use
extern int g_no_vertex_arrays;              // 1 with --novertexarrays: immediate-mode drawing
extern int g_texture_detail;                // 0..4 largest mip levels textures may skip
extern int g_texture_compress;              // 0 No, 1 Yes, 2 Always
extern float g_lod_scale;                   // model level-of-detail distance scale (1)
extern float g_lod_bias;                    // model level-of-detail bias (0)
extern int g_reflections;                   // "reflections": environment mapping of models (1)
extern float g_terrain_detail;              // terrain level-of-detail error factor (0.02)
extern int g_ground_texture_detail;         // finest ground-texture ring level drawn (0 = all six)
extern int g_ground_mipmaps;                // 1 unless "ground_mipmaps" is off
extern int g_ground_texture_size;           // texel side of a composited ground tile (128)
extern int g_terrain_shaders;               // 1 with shaders and a "Shaders/..." rendering method
extern int g_menu_keys[MENU_KEY_COUNT];     // key codes of "up", "down", "left", "right", "enter",
                                            // "keypad enter", "esc", "pause", "cursor-left",
                                            // "cursor-right", "page up", "page down"
extern int g_cursor_x, g_cursor_y;          // mouse position in window pixels, y downwards
extern int g_window_width, g_window_height; // window size in pixels
extern int g_menu_screen;                   // the open menu screen, -1 for none

// The player profile's rider setup as the setup pages edit it: sliders in the pages' units
// (angles in degrees, the dab speed in mph, clicks 0..100, sprocket adjustments in teeth) and
// choices by item. Each record is named after its setup key.
struct SetupWidgets {
    UiSlider leveling;
    UiSlider roll_damping;
    UiSlider roll_limit_angle;
    UiSlider roll_limit_factor;
    UiSlider steering_damping;
    UiSlider steering_strength;
    UiSlider max_steering_force;
    UiSlider direct_steering;
    UiSlider slow_damping_speed;
    UiSlider slow_damping_factor;
    UiSlider land_damping_falloff;
    UiSlider land_damping_factor;
    UiSlider full_lock_speed;
    UiSlider restricted_lock_speed;
    UiSlider restricted_lock;
    UiSlider auto_clutch_rpms;
    UiSlider brake_torque;
    UiSlider rear_brake_torque;
    UiSlider max_dab_speed;
    UiSlider front_sprocket_adjustment;
    UiSlider rear_sprocket_adjustment;
    UiSlider fork_compression_adjustment;
    UiSlider fork_rebound_adjustment;
    UiSlider fork_spring_rate_adjustment;
    UiSlider fork_preload_adjustment;
    UiSlider fork_oil_level_adjustment;
    UiSlider shock_compression_adjustment;
    UiSlider shock_rebound_adjustment;
    UiSlider shock_spring_rate_adjustment;
    UiSlider shock_preload_adjustment;
    UiSlider rider_yspring;
    UiSlider rider_ydamping;
    UiSlider rider_zspring;
    UiSlider rider_zdamping;
    UiSlider rider_mass_distribution;
    UiChoice arcade;        // "No", "Yes"
    UiChoice auto_shift;    // "No", "Yes"
    UiChoice auto_dab;      // "No", "Yes"
    UiChoice auto_align;    // "No", "Yes"
    UiChoice front_brake;   // "Normal", "Antilock"
    UiChoice rear_brake;    // "Normal", "Antilock"
    UiChoice stop_wheelies; // "No", "Yes", "Front Only"
};
extern SetupWidgets g_setup_widgets;
// "render_texture", "Terrain Rendering Method": "Software", "Hardware/Copy", "Hardware/Direct"
// (the default), "Shaders/Copy", "Shaders/Direct".
extern UiChoice g_render_texture_choice;

// Sets g_lod_scale and g_lod_bias from the "model_detail" setting (0..100, default 50).
void main_apply_model_detail(float model_detail);
// Sets g_terrain_detail from the "ground_detail" setting (default 70); a setting below 1 counts
// as 1, so the factor stays positive and finite.
void main_apply_ground_detail(float ground_detail);
