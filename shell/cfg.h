// The settings store: the widget records and plain values that hold every user setting, their
// defaults, the control bindings, the graphics presets, the stability table of the riding aids,
// and the text file "@config" (and the rider setups under "@setups/") that keeps them between runs.
//
// The menu pages edit these records in place and the rest of the program reads them directly.
// Settings that a lower subsystem reads are declared in that subsystem (g_msg_lines_setting in
// engine/core/msg.h, the HUD's and the views' in race/hud.h and race/view_cam.h); the rider
// setup's sliders and the rendering method are in shell/main.h.
//
// File format: one "key=value" line per setting. The key is the text before the first "=", the
// value the rest without its trailing carriage returns and line feeds; nothing else is trimmed,
// so spaces belong to key and value. Numbers are written with "%d" and "%f" in the "C" locale.
//
// Failures: no "@config" leaves every setting as it is; a file that cannot be written leaves the
// previous one in place and logs one line. Unknown keys, values that are no numbers and texts that
// are no item are ignored; values that would break the program (a window size below 1, a message
// line count outside the ring, equal axis limits, a number that is not finite) are ignored with a
// log line, so the setting keeps its previous value.
#pragma once

#include "engine/core/util.h"
#include "engine/ui/ui.h"
#include "engine/vfs/stream.h"
#include "race/hud.h"        // the HUD's settings: statistics lines, "Lean Indicator"
#include "race/race_start.h" // g_bike_aliases, which the bike setting is read through
#include "race/view_cam.h"   // the views' settings: "Field Of View", "1st Person ..."

struct BikeSetup;
struct TorvAxis;

enum {
    CFG_BINDING_COUNT = 20,    // bindable actions
    CFG_SLOT_COUNT = 40,       // "Gate 1".."Gate 40" of the new-race page
    CFG_SERVER_HISTORY = 16,   // remembered server names, entry 0 the newest
    CFG_SERVER_NAME_LEN = 127, // longest server name
    CFG_BIKE_COUNT = 45,       // items of the "Bike" choice
    CFG_BIKE_ALIASES = 4,      // old bike names that files may still hold
    CFG_NAME_LEN = 63,         // longest rider name
    CFG_NUMBER_LEN = 3,        // longest race number
    CFG_STABILITY_ROWS = 6,    // stability 0, 20, 40, 60, 80, 100
    CFG_STABILITY_AIDS = 15,   // riding aids the table sets
    CFG_PRESET_COUNT = 4,      // graphics presets
    CFG_PRESET_SETTINGS = 12,  // settings each preset sets
    CFG_LINE_SIZE = 1024,      // line buffer of the readers; longer lines arrive in pieces
};

// The bindings in the order of the controls page and of the file.
enum {
    CFG_BIND_THROTTLE,
    CFG_BIND_FRONT_BRAKE,
    CFG_BIND_REAR_BRAKE,
    CFG_BIND_LEFT,
    CFG_BIND_RIGHT,
    CFG_BIND_CLUTCH,
    CFG_BIND_UPSHIFT,
    CFG_BIND_DOWNSHIFT,
    CFG_BIND_DAB,
    CFG_BIND_BACK_UP,
    CFG_BIND_LEAN_FORWARD,
    CFG_BIND_LEAN_BACKWARD,
    CFG_BIND_PAUSE,
    CFG_BIND_STEP,
    CFG_BIND_REWIND,
    CFG_BIND_SKIP,
    CFG_BIND_PREV,
    CFG_BIND_NEXT,
    CFG_BIND_CONSOLE,
    CFG_BIND_SCREENSHOT,
};

// One bindable action. At most one of key_name and axis_name is set; neither means unbound.
// The input routing maps an axis reading r to clamp((r / 32768 - min) / (max - min), 0, 1).
struct ControlBinding {
    const char *label;     // shown on the controls page
    const char *key_name;  // pooled key name, or null
    int key_code;          // resolved from key_name when the controls are bound (0 until then)
    const char *axis_name; // pooled axis name, or null
    TorvAxis *axis;        // the axis opened from axis_name, or null
    float min, max;        // axis values that give 0 and 1 of the action (0 and 1 for keys)
    UiRect rect;           // row of the controls page, for mouse hits
};

extern ControlBinding g_bindings[CFG_BINDING_COUNT];
extern const char *const g_binding_config_keys[CFG_BINDING_COUNT]; // "throttle_key", ...

// --- plain settings --------------------------------------------------------------------------

extern int g_xres, g_yres; // "xres", "yres": windowed size (640 x 480), 1 and up
extern int g_spy;          // "spy": Previous/Next Bike move a local player's view offline (0)
extern const char *g_config_track; // "track": pooled directory of the track chosen last
extern int g_bb_lookahead;         // "billboard_optimize_lookahead" (8)
extern char g_server_history[CFG_SERVER_HISTORY][CFG_SERVER_NAME_LEN + 1]; // "" when unused

// --- general widget records (label, default) -------------------------------------------------

extern UiChoice g_record_choice;                // "Record Demo": No
extern UiChoice g_skill_choice;                 // "Robot Skill": Novice, Amateur, Expert
extern UiSlider g_minutes_slider;               // "Minutes": 0, 0..60
extern UiSlider g_laps_slider;                  // "Laps": 5, 0..50
extern UiChoice g_slot_choices[CFG_SLOT_COUNT]; // "Gate 1".."Gate 40": Empty, Human, Robot, ...
extern UiSlider g_ghost_fade_slider;            // "Ghost Fade Distance": 10, 0..40
extern UiChoice g_time_trial_abort_choice;      // "Backing Up Aborts Attempt": Yes
extern UiChoice g_video_mode_choice;            // "Video Mode": items from the video-mode list
extern UiTextField g_server_field;              // "Server": 127 characters
extern UiSlider g_ground_detail_slider;         // "Ground Geometric Detail": 0..100
extern UiSlider g_ground_texture_detail_slider; // "Ground Texture Levels": 0..10
extern UiChoice g_ground_texture_dim_choice;    // "Ground Texture Resolution": "32x32".."1024x1024"
extern UiChoice g_ground_mipmaps_choice;        // "Enable Ground Mipmaps"
extern UiChoice g_texture_compress_choice;      // "Compress Textures": No, Yes, Always
extern UiChoice g_use_shader_choice;            // "Use Shader Programs"
extern UiChoice g_use_fbo_choice;       // "Use Framebuffer Objects": read from old files only
extern UiSlider g_roost_density_slider; // "Roost Density": 0..1000 step 10
extern UiChoice g_lens_flare_choice;    // "Enable Lens Flares"
extern UiChoice g_reflections_choice;   // "Enable Reflections"
extern UiChoice g_hide_rider_choice;    // "Hide 1st Person Rider": No
extern UiChoice g_rigid_camera_choice;  // "Rigid 3rd person camera": No
extern UiSlider g_model_detail;         // "Model Geometric Detail": 0..100
extern UiSlider g_model_texture_detail_slider;  // "Model Texture Detail": 0..10
extern UiSlider g_third_person_height_slider;   // "3rd Person Height": 5, 0..20
extern UiSlider g_third_person_distance_slider; // "3rd Person Distance": 10, 5..40
extern UiSlider g_volume_slider;                // "Volume": 10, 0..10
extern UiSlider g_comp_volume_slider;           // "Competitor Volume": 8, 0..10
extern UiChoice g_playback_mode_choice;         // "Playback Mode": Playback Only, Race Against

// --- the rider setup besides g_setup_widgets ---------------------------------------------------

extern UiChoice g_bike_choice;             // "Bike": the 45 model names, 450sxf(2013) first
extern UiTextField g_name_field;           // "Name": "Ruttley", 63 characters
extern UiTextField g_number_field;         // "Number": "999", 3 characters
extern UiChoice g_rider_skin_choice;       // "Riding Gear": items = g_rider_skin_names
extern UiChoice g_head_skin_choice;        // "Helmet": items = g_head_skin_names
extern UiChoice g_bike_skin_choice;        // "Bike Graphics": items = g_bike_skin_names
extern UiChoice g_wheel_skin_choice;       // "Wheel Graphics": items = g_wheel_skin_names
extern UiSlider g_stability_slider;        // "Stability": 100, 0..100; drives the table
extern UiChoice g_sticky_dab_choice;       // "Sticky Sit/Dab": No
extern UiChoice g_reverse_steering_choice; // "Reversed Steering": Yes

// Skin files ("@" names, entry 0 null for the default skin) and their display names, as
// tex_list_skins makes them; the skin choices point at the display lists.
extern DynArray g_rider_skins, g_rider_skin_names;
extern DynArray g_head_skins, g_head_skin_names;
extern DynArray g_bike_skins, g_bike_skin_names;
extern DynArray g_wheel_skins, g_wheel_skin_names;

extern const char *const g_bike_names[CFG_BIKE_COUNT];         // items of g_bike_choice
extern const char *const g_bike_skin_prefixes[CFG_BIKE_COUNT]; // skin file prefix of each
extern const int g_stop_wheelies_values[3];                    // "Stop Wheelies" item -> value

// --- tables --------------------------------------------------------------------------------

// Riding-aid values at stability 0, 20, ..., 100: one entry per aid, "leveling" first and
// "restricted_lock" last.
struct StabilityTable {
    const char *key;               // setup key of the aid
    UiSlider *slider;              // its record in g_setup_widgets
    float row[CFG_STABILITY_ROWS]; // value at each table row
};
extern const StabilityTable g_stability_table[CFG_STABILITY_AIDS];

extern const char *const g_graphics_preset_names[CFG_PRESET_COUNT]; // "Compatibility", ...

// --- operations ----------------------------------------------------------------------------

// Reads "@config" over the current settings.
void cfg_read(void);
// Writes every setting to "@config" (through a temporary file that replaces the old one only
// when the whole file was written).
void cfg_write(void);
// Applies one setup key: 1 when the key is a setup key (whether or not the value was taken),
// 0 otherwise.
int cfg_set_setup_key(const char *key, const char *value);
// Writes the setup block to an open stream.
void cfg_write_setup(VfsStream *stream);
// Sets the fifteen riding-aid sliders from the stability table for stability 0..100 (outside
// values count as the nearest end); returns the lower table row used, 0..4.
int cfg_apply_stability(int stability);
// Sets a binding from its text: "(min,max)axis" binds an axis, "(k)name" or "name" a key.
// Always 1. Axis limits that are equal or not finite leave the binding as it was (logged).
int cfg_parse_binding(ControlBinding *binding, const char *value);

// Splits one line as the readers do: 0 when it holds no "="; else the key ends at the first "="
// (which becomes a terminator) and *value points after it with trailing CR/LF removed.
int cfg_split_line(char *line, char **value);
// Lists a family of skins into its two lists and gives the choice the display names, the first
// ("default") current.
void cfg_list_skins(DynArray *files, DynArray *names, UiChoice *choice, const char *prefix);
// The same for the skins of the current g_bike_choice model into "Bike Graphics".
void cfg_list_bike_skins(void);

// Sets the twelve graphics settings to one preset column (0 Compatibility .. 3 High Detail).
void cfg_apply_graphics_preset(int preset);
// The first preset whose twelve values equal the current settings, or -1 ("Custom").
int cfg_match_graphics_preset(void);

// Fills the bike's setup from the setup records (what g_bike_setup_reader is set to).
void cfg_read_bike_setup(BikeSetup *setup);
