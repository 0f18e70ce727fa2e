// The game shell's own globals: the window, the audio output, the open menu screen, the setup
// pages' widgets and the settings the shell derives from the configuration. Settings that other
// subsystems read are declared in the reader's header; the shell only writes them.
#pragma once

#include "engine/ui/ui.h"
#include "race/race.h"

struct TorvWindow;

extern void *g_audio;        // the open audio output, null when none
extern TorvWindow *g_window; // the window with its OpenGL context, null before start-up
// Hands the addresses of g_audio and g_window to the core utilities' fatal path, which closes
// whatever they hold when the program gives up (start-up calls it first).
void main_register_fatal_handles(void);

// The expected RIPEMD-160 of the seven fixed bike collision-shape files read one after the
// other, as 40 hexadecimal digits. The game defines it from a source generated at build time
// ("vokpack members") from the shapes in its own archive; the start-up check compares the files
// it finds with it, and a mismatch keeps the multiplayer client from connecting.
extern const char g_main_fixed_shapes_digest[];

extern int g_menu_screen; // the open menu screen, -1 for none
extern int g_quit;        // set by the quit screen; the main loop ends when it is set (0)

// The track list built at start-up: the directory (g_track_dirs and g_track_count, race/race.h)
// and long name of each track, sorted by long name; g_track_choice ("Track") has the long names
// as items and their number as count.
extern char **g_track_long_names;
extern UiChoice g_track_choice;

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
