// The settings store with its defaults and tables, and the reading and writing of "@config" and
// of the rider setup block.
#include "shell/cfg.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "bike/bike.h"
#include "engine/core/msg.h"
#include "engine/image/tex_skins.h"
#include "engine/vfs/scan.h"
#include "shell/main.h"

// --- record helpers --------------------------------------------------------------------------

static constexpr UiRect NO_RECT = {-1, -1, -1, -1};

// Builds a slider from its start value, step and range; note that the value comes before the step
// and the limits. The screen rectangle starts as NO_RECT and the two last fields as 0. Nothing
// here compares the value with min and max, so each caller has to pass a start value inside its
// own range.
static constexpr UiSlider cfg_slider(const char *label, double value, double step, double min,
                                     double max)
{
    return UiSlider{label, value, step, min, max, NO_RECT, 0, 0};
}

// The item count comes from the array type, so it cannot drift from the list when an item is
// added. `current` is an index into that list and is not checked here. Only a pointer to the items
// is stored, so they have to be static arrays.
template <int N>
static constexpr UiChoice cfg_choice(const char *label, const char *const (&items)[N], int current)
{
    return UiChoice{label, items, N, current, NO_RECT};
}

// The record points at the caller's buffer instead of holding the text, so the buffer must live as
// long as the record. It needs max_len + 1 bytes, the extra one for the terminator, as
// server_text, name_text and number_text are declared.
static constexpr UiTextField cfg_text(const char *label, int max_len, char *buffer)
{
    return UiTextField{label, max_len, buffer, 0, 1, NO_RECT};
}

// The order makes the index usable as a flag: 0 is No and 1 is Yes. As with the other item lists
// here, the text itself is what goes into "@config", so rewording an item changes the file format,
// while reordering items changes what the default indices mean.
static const char *const NO_YES[] = {"No", "Yes"};
static const char *const SKILLS[] = {"Novice", "Amateur", "Expert"};
// The defaults in g_slot_choices are indices into this list: 0 is an empty gate, 1 a human and 2 a
// robot.
static const char *const SLOT_ITEMS[] = {"Empty", "Human", "Robot", "Robot (2 stroke)",
                                         "Robot (4 stroke)"};
// Entry n is 32 << n texels square, so the default index 1 is 64x64 and index 3, used by the "High
// Detail" preset, is 256x256.
static const char *const TEXTURE_DIMS[] = {"32x32",   "64x64",   "128x128",
                                           "256x256", "512x512", "1024x1024"};
static const char *const COMPRESS_MODES[] = {"No", "Yes", "Always"};
static const char *const PLAYBACK_MODES[] = {"Playback Only", "Race Against"};

// --- plain settings --------------------------------------------------------------------------

int g_xres = 640, g_yres = 480;
int g_spy;
// Holds the track named by the settings file, or this default when the file names none.
// cfg_track_text prefers the menu's choice and falls back to this one when saving.
const char *g_config_track = "pinegully";
int g_bb_lookahead = 8;
// Starts as empty strings, and cfg_write saves the empty entries too. Each entry has room for
// CFG_SERVER_NAME_LEN characters and the terminator.
char g_server_history[CFG_SERVER_HISTORY][CFG_SERVER_NAME_LEN + 1];

// --- general records (graphics ones start at the Compatibility preset) ------------------------

UiChoice g_record_choice = cfg_choice("Record Demo", NO_YES, 0);
UiChoice g_skill_choice = cfg_choice("Robot Skill", SKILLS, 0);
UiSlider g_minutes_slider = cfg_slider("Minutes", 0, 1, 0, 60);
UiSlider g_laps_slider = cfg_slider("Laps", 5, 1, 0, 50);

#define CFG_SLOT(label, current) cfg_choice(label, SLOT_ITEMS, current)
// By default one human stands at gate 20 with robots at gates 18, 19, 21, 22 and 23. The labels
// count from 1 but the array and the file keys count from 0, so "Gate 20" is element 19 and is
// saved as "slot19".
UiChoice g_slot_choices[CFG_SLOT_COUNT] = {
    CFG_SLOT("Gate 1", 0),  CFG_SLOT("Gate 2", 0),  CFG_SLOT("Gate 3", 0),  CFG_SLOT("Gate 4", 0),
    CFG_SLOT("Gate 5", 0),  CFG_SLOT("Gate 6", 0),  CFG_SLOT("Gate 7", 0),  CFG_SLOT("Gate 8", 0),
    CFG_SLOT("Gate 9", 0),  CFG_SLOT("Gate 10", 0), CFG_SLOT("Gate 11", 0), CFG_SLOT("Gate 12", 0),
    CFG_SLOT("Gate 13", 0), CFG_SLOT("Gate 14", 0), CFG_SLOT("Gate 15", 0), CFG_SLOT("Gate 16", 0),
    CFG_SLOT("Gate 17", 0), CFG_SLOT("Gate 18", 2), CFG_SLOT("Gate 19", 2), CFG_SLOT("Gate 20", 1),
    CFG_SLOT("Gate 21", 2), CFG_SLOT("Gate 22", 2), CFG_SLOT("Gate 23", 2), CFG_SLOT("Gate 24", 0),
    CFG_SLOT("Gate 25", 0), CFG_SLOT("Gate 26", 0), CFG_SLOT("Gate 27", 0), CFG_SLOT("Gate 28", 0),
    CFG_SLOT("Gate 29", 0), CFG_SLOT("Gate 30", 0), CFG_SLOT("Gate 31", 0), CFG_SLOT("Gate 32", 0),
    CFG_SLOT("Gate 33", 0), CFG_SLOT("Gate 34", 0), CFG_SLOT("Gate 35", 0), CFG_SLOT("Gate 36", 0),
    CFG_SLOT("Gate 37", 0), CFG_SLOT("Gate 38", 0), CFG_SLOT("Gate 39", 0), CFG_SLOT("Gate 40", 0),
};
#undef CFG_SLOT

UiSlider g_ghost_fade_slider = cfg_slider("Ghost Fade Distance", 10, 1, 0, 40);
UiChoice g_time_trial_abort_choice = cfg_choice("Backing Up Aborts Attempt", NO_YES, 1);
// Starts with no items, which cfg_choice_text turns into an empty string if the settings are saved
// before a list has been attached.
UiChoice g_video_mode_choice = {"Video Mode", nullptr, 0, 0, NO_RECT};
static char server_text[CFG_SERVER_NAME_LEN + 1] = "localhost";
UiTextField g_server_field = cfg_text("Server", CFG_SERVER_NAME_LEN, server_text);
UiSlider g_ground_detail_slider = cfg_slider("Ground Geometric Detail", 70, 1, 0, 100);
UiSlider g_ground_texture_detail_slider = cfg_slider("Ground Texture Levels", 9, 1, 0, 10);
UiChoice g_ground_texture_dim_choice = cfg_choice("Ground Texture Resolution", TEXTURE_DIMS, 1);
UiChoice g_ground_mipmaps_choice = cfg_choice("Enable Ground Mipmaps", NO_YES, 1);
UiChoice g_texture_compress_choice = cfg_choice("Compress Textures", COMPRESS_MODES, 0);
UiChoice g_use_shader_choice = cfg_choice("Use Shader Programs", NO_YES, 1);
// Not part of what cfg_write saves. When an old file contains "use_fbo", reading it also sets
// g_render_texture_choice, and that is the setting that gets saved.
UiChoice g_use_fbo_choice = cfg_choice("Use Framebuffer Objects", NO_YES, 1);
UiSlider g_roost_density_slider = cfg_slider("Roost Density", 1000, 10, 0, 1000);
UiChoice g_lens_flare_choice = cfg_choice("Enable Lens Flares", NO_YES, 1);
UiChoice g_reflections_choice = cfg_choice("Enable Reflections", NO_YES, 1);
UiChoice g_hide_rider_choice = cfg_choice("Hide 1st Person Rider", NO_YES, 0);
UiChoice g_rigid_camera_choice = cfg_choice("Rigid 3rd person camera", NO_YES, 0);
UiSlider g_model_detail = cfg_slider("Model Geometric Detail", 50, 1, 0, 100);
UiSlider g_model_texture_detail_slider = cfg_slider("Model Texture Detail", 9, 1, 0, 10);
UiSlider g_third_person_height_slider = cfg_slider("3rd Person Height", 5, 1, 0, 20);
UiSlider g_third_person_distance_slider = cfg_slider("3rd Person Distance", 10, 1, 5, 40);
UiSlider g_volume_slider = cfg_slider("Volume", 10, 1, 0, 10);
UiSlider g_comp_volume_slider = cfg_slider("Competitor Volume", 8, 1, 0, 10);
UiChoice g_playback_mode_choice = cfg_choice("Playback Mode", PLAYBACK_MODES, 0);

// --- the rider setup -------------------------------------------------------------------------

const char *const g_bike_names[CFG_BIKE_COUNT] = {
    "450sxf(2013)",    "crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)",
    "350sxf(2013)",    "450sxf(2011)", "crf450(2011)", "kx450f(2011)", "rmz450(2011)",
    "yz450f(2011)",    "350sxf(2011)", "250sx(2012)",  "cr250(2007)",  "kx250(2006)",
    "rm250(2008)",     "yz250(2012)",  "250sxf(2013)", "crf250(2013)", "kx250f(2013)",
    "rmz250(2013)",    "yz250f(2013)", "250sxf(2009)", "crf250(2009)", "kx250f(2009)",
    "rmz250(2009)",    "yz250f(2009)", "crf250(2008)", "kx250f(2008)", "rmz250(2008)",
    "yz250f(2008)",    "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)",
    "yz250f_se(2006)", "125sx",        "cr125",        "kx125",        "rm125",
    "yz125",           "rs50cr",       "rs50kx",       "rs50rm",       "rs50yz",
};

// Runs parallel to g_bike_names, so both tables must be extended or reordered together. Models may
// share a prefix and with it their graphics: both kx450f years use "kx450f-", and "rs50cr" at
// index 41 uses the "cr125-" skins.
const char *const g_bike_skin_prefixes[CFG_BIKE_COUNT] = {
    "450sxfv2013-", "crf450v2013-", "kx450f-",      "rmz450-",      "yz450f-", "350sxfv2013-",
    "450sxf-",      "crf450-",      "kx450f-",      "rmz450-",      "yz450f-", "350sxf-",
    "250sx-",       "cr250-",       "kx250-",       "rm250-",       "yz250-",  "250sxfv2013-",
    "crf250v2010-", "kx250fv2013-", "rmz250v2010-", "yz250fv2010-", "250sxf-", "crf250-",
    "kx250f-",      "rmz250-",      "yz250f-",      "crf250-",      "kx250f-", "rmz250-",
    "yz250f-",      "crf250-",      "kx250f-",      "rmz250-",      "yz250f-", "yz250f_se-",
    "125sx-",       "cr125-",       "kx125-",       "rm125-",       "yz125-",  "cr125-",
    "kx125-",       "rm125-",       "yz125-",
};

const int g_stop_wheelies_values[3] = {0, 3, 2};

UiChoice g_bike_choice = cfg_choice("Bike", g_bike_names, 0);
static char name_text[CFG_NAME_LEN + 1] = "Ruttley";
static char number_text[CFG_NUMBER_LEN + 1] = "999";
UiTextField g_name_field = cfg_text("Name", CFG_NAME_LEN, name_text);
UiTextField g_number_field = cfg_text("Number", CFG_NUMBER_LEN, number_text);
// The four skin choices have no items until cfg_list_skins points them at one of the name arrays
// below.
UiChoice g_rider_skin_choice = {"Riding Gear", nullptr, 0, 0, NO_RECT};
UiChoice g_head_skin_choice = {"Helmet", nullptr, 0, 0, NO_RECT};
UiChoice g_bike_skin_choice = {"Bike Graphics", nullptr, 0, 0, NO_RECT};
UiChoice g_wheel_skin_choice = {"Wheel Graphics", nullptr, 0, 0, NO_RECT};
UiSlider g_stability_slider = cfg_slider("Stability", 100, 1, 0, 100);
UiChoice g_sticky_dab_choice = cfg_choice("Sticky Sit/Dab", NO_YES, 0);
UiChoice g_reverse_steering_choice = cfg_choice("Reversed Steering", NO_YES, 1);

#define CFG_SKIN_LIST                                                                              \
    {                                                                                              \
        nullptr, 0, 0, (int)sizeof(char *)                                                         \
    }
// Each skin kind has a pair of arrays that tex_list_skins fills together. Their elements are char
// pointers, hence the element size; cfg_list_skins relies on that when it uses the names array
// directly as a choice's item list.
DynArray g_rider_skins = CFG_SKIN_LIST, g_rider_skin_names = CFG_SKIN_LIST;
DynArray g_head_skins = CFG_SKIN_LIST, g_head_skin_names = CFG_SKIN_LIST;
DynArray g_bike_skins = CFG_SKIN_LIST, g_bike_skin_names = CFG_SKIN_LIST;
DynArray g_wheel_skins = CFG_SKIN_LIST, g_wheel_skin_names = CFG_SKIN_LIST;
#undef CFG_SKIN_LIST

// --- bindings --------------------------------------------------------------------------------

#define CFG_BIND(label, key)                                                                       \
    {                                                                                              \
        label, key, 0, nullptr, nullptr, 0.0f, 1.0f, NO_RECT                                       \
    }
// The position in this table is the identity of a control: g_binding_config_keys has the file key
// for the same index, and CFG_BIND_KEY pairs them by number. A default binding has a key name, a
// key code of 0, no axis and the limits 0..1.
ControlBinding g_bindings[CFG_BINDING_COUNT] = {
    CFG_BIND("Throttle", "x"),  CFG_BIND("Front Brake", "c"),   CFG_BIND("Rear Brake", "v"),
    CFG_BIND("Left", "left"),   CFG_BIND("Right", "right"),     CFG_BIND("Clutch", "z"),
    CFG_BIND("Upshift", "up"),  CFG_BIND("Downshift", "down"),  CFG_BIND("Sit/Dab", "right ctrl"),
    CFG_BIND("Back up", "b"),   CFG_BIND("Lean Forward", "n"),  CFG_BIND("Lean Backward", "m"),
    CFG_BIND("Pause", "pause"), CFG_BIND("Step", "."),          CFG_BIND("Rewind", "\\"),
    CFG_BIND("Skip", "/"),      CFG_BIND("Previous Bike", "["), CFG_BIND("Next Bike", "]"),
    CFG_BIND("Chat", "t"),      CFG_BIND("Screenshot", "s"),
};
#undef CFG_BIND

// Must stay in step with g_bindings. The key need not resemble the label: index 18 is "Chat" on
// screen and "console_key" in the file.
const char *const g_binding_config_keys[CFG_BINDING_COUNT] = {
    "throttle_key",     "front_brake_key",   "rear_brake_key", "left_key",    "right_key",
    "clutch_key",       "upshift_key",       "downshift_key",  "dab_key",     "back_up_key",
    "lean_forward_key", "lean_backward_key", "pause_key",      "step_key",    "rewind_key",
    "skip_key",         "prev_key",          "next_key",       "console_key", "screenshot_key",
};

// --- tables ----------------------------------------------------------------------------------

static constexpr SetupWidgets &W = g_setup_widgets;

// Each row gives one aid's value at stability 0, 20, 40, 60, 80 and 100; cfg_apply_stability
// interpolates between neighbouring columns. Aids that should not depend on stability repeat one
// value, so applying the table resets them to it as well.
const StabilityTable g_stability_table[CFG_STABILITY_AIDS] = {
    {"leveling", &W.leveling, {20, 20, 20, 20, 20, 20}},
    {"roll_damping", &W.roll_damping, {40, 50, 60, 70, 75, 80}},
    {"roll_limit_angle", &W.roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {"roll_limit_factor", &W.roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {"steering_damping", &W.steering_damping, {45, 45, 45, 45, 45, 45}},
    {"steering_strength", &W.steering_strength, {75, 75, 75, 75, 75, 75}},
    {"direct_steering", &W.direct_steering, {1, 1, 1, 1, 1, 0}},
    {"max_steering_force", &W.max_steering_force, {400, 400, 400, 400, 400, 400}},
    {"slow_damping_speed", &W.slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {"slow_damping_factor", &W.slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {"land_damping_falloff", &W.land_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {"land_damping_factor", &W.land_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
    {"full_lock_speed", &W.full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {"restricted_lock_speed", &W.restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {"restricted_lock", &W.restricted_lock, {45, 15, 10, 5, 5, 5}},
};

const char *const g_graphics_preset_names[CFG_PRESET_COUNT] = {"Compatibility", "High FPS",
                                                               "Normal", "High Detail"};

// One graphics setting of the presets: a slider value or a choice's item index per preset.
struct GraphicsPreset {
    // Exactly one of the two pointers is set in each entry. The code tests the slider first and
    // uses the choice without a further check when the slider is null.
    UiSlider *slider;
    UiChoice *choice;
    // One column per preset, in the order of g_graphics_preset_names. A choice's index is stored
    // as a float as well and converted back to int on use, which is exact for such small whole
    // numbers.
    float value[CFG_PRESET_COUNT];
};

// The number of entries has to equal CFG_PRESET_SETTINGS. With too few, the rest of the array
// would be zero-filled, and a null choice would be dereferenced when presets are applied or
// matched.
static const GraphicsPreset GRAPHICS_PRESETS[CFG_PRESET_SETTINGS] = {
    {&g_ground_detail_slider, nullptr, {70, 50, 70, 90}},
    {&g_ground_texture_detail_slider, nullptr, {9, 7, 9, 10}},
    {nullptr, &g_ground_texture_dim_choice, {1, 1, 2, 3}}, // 64x64 .. 256x256
    {nullptr, &g_ground_mipmaps_choice, {1, 1, 1, 1}},
    {nullptr, &g_texture_compress_choice, {0, 1, 1, 0}},
    {nullptr, &g_render_texture_choice, {0, 2, 4, 4}}, // Software, Hardware/Direct, Shaders/Direct
    {nullptr, &g_use_shader_choice, {1, 0, 1, 1}},
    {&g_model_detail, nullptr, {50, 25, 50, 75}},
    {&g_model_texture_detail_slider, nullptr, {9, 7, 9, 10}},
    {nullptr, &g_lens_flare_choice, {1, 0, 1, 1}},
    {nullptr, &g_reflections_choice, {1, 0, 1, 1}},
    {&g_roost_density_slider, nullptr, {1000, 0, 1000, 1000}},
};

// How the value of a key is kept.
enum CfgKind {
    CFG_INT,      // plain int, "%d", kept within lo..hi
    CFG_TRACK,    // g_config_track
    CFG_SLIDER,   // UiSlider, "%f"
    CFG_CHOICE,   // UiChoice, the item text
    CFG_TEXT,     // UiTextField
    CFG_BINDING,  // ControlBinding
    CFG_IGNORED,  // accepted and ignored
    CFG_USE_FBO,  // old files: chooses the rendering method
    CFG_BIKE,     // setup: the bike model, which relists its skins
    CFG_STABILITY // setup: the stability slider, which drives the table
};

// Ties a key in the file to the variable behind it. cfg_apply_value and cfg_write_key both switch
// on the kind, so one entry describes reading and writing alike.
struct CfgKey {
    const char *key;
    CfgKind kind;
    // The kind alone decides what this is cast to, and the compiler cannot check the pairing: a
    // CFG_SLIDER entry must point at a UiSlider, a CFG_TEXT entry at a UiTextField. It is null
    // where the kind needs no record, as for the track and the ignored key.
    void *record;
    // Both limits are inclusive. A number outside them is refused, not clamped.
    int lo, hi; // CFG_INT only
};

// The lowest int is written as a subtraction because 2147483648 does not fit in an int, so
// negating that literal would not give an int constant. With these limits the range test in
// cfg_int_from_text accepts every int.
static const int ANY_LO = -2147483647 - 1, ANY_HI = 2147483647;

// The rider setup block in the order it is written.
static const CfgKey SETUP_KEYS[] = {
    {"bike", CFG_BIKE, &g_bike_choice, 0, 0},
    {"name", CFG_TEXT, &g_name_field, 0, 0},
    {"number", CFG_TEXT, &g_number_field, 0, 0},
    {"rider_texture", CFG_CHOICE, &g_rider_skin_choice, 0, 0},
    {"head_texture", CFG_CHOICE, &g_head_skin_choice, 0, 0},
    {"bike_texture", CFG_CHOICE, &g_bike_skin_choice, 0, 0},
    {"wheel_texture", CFG_CHOICE, &g_wheel_skin_choice, 0, 0},
    {"stability", CFG_STABILITY, &g_stability_slider, 0, 0},
    {"leveling", CFG_SLIDER, &W.leveling, 0, 0},
    {"roll_damping", CFG_SLIDER, &W.roll_damping, 0, 0},
    {"roll_limit_angle", CFG_SLIDER, &W.roll_limit_angle, 0, 0},
    {"roll_limit_factor", CFG_SLIDER, &W.roll_limit_factor, 0, 0},
    {"steering_damping", CFG_SLIDER, &W.steering_damping, 0, 0},
    {"steering_strength", CFG_SLIDER, &W.steering_strength, 0, 0},
    {"max_steering_force", CFG_SLIDER, &W.max_steering_force, 0, 0},
    {"direct_steering", CFG_SLIDER, &W.direct_steering, 0, 0},
    {"slow_damping_speed", CFG_SLIDER, &W.slow_damping_speed, 0, 0},
    {"slow_damping_factor", CFG_SLIDER, &W.slow_damping_factor, 0, 0},
    {"land_damping_falloff", CFG_SLIDER, &W.land_damping_falloff, 0, 0},
    {"land_damping_factor", CFG_SLIDER, &W.land_damping_factor, 0, 0},
    {"full_lock_speed", CFG_SLIDER, &W.full_lock_speed, 0, 0},
    {"restricted_lock_speed", CFG_SLIDER, &W.restricted_lock_speed, 0, 0},
    {"restricted_lock", CFG_SLIDER, &W.restricted_lock, 0, 0},
    {"arcade", CFG_CHOICE, &W.arcade, 0, 0},
    {"front_brake", CFG_CHOICE, &W.front_brake, 0, 0},
    {"rear_brake", CFG_CHOICE, &W.rear_brake, 0, 0},
    {"stop_wheelies", CFG_CHOICE, &W.stop_wheelies, 0, 0},
    {"auto_shift", CFG_CHOICE, &W.auto_shift, 0, 0},
    {"auto_dab", CFG_CHOICE, &W.auto_dab, 0, 0},
    {"auto_align", CFG_CHOICE, &W.auto_align, 0, 0},
    {"sticky_dab", CFG_CHOICE, &g_sticky_dab_choice, 0, 0},
    {"reverse_steering", CFG_CHOICE, &g_reverse_steering_choice, 0, 0},
    {"lean_indicator", CFG_CHOICE, &g_lean_indicator_choice, 0, 0},
    {"auto_clutch_rpms", CFG_SLIDER, &W.auto_clutch_rpms, 0, 0},
    {"brake_torque", CFG_SLIDER, &W.brake_torque, 0, 0},
    {"rear_brake_torque", CFG_SLIDER, &W.rear_brake_torque, 0, 0},
    {"max_dab_speed", CFG_SLIDER, &W.max_dab_speed, 0, 0},
    {"front_sprocket_adjustment", CFG_SLIDER, &W.front_sprocket_adjustment, 0, 0},
    {"rear_sprocket_adjustment", CFG_SLIDER, &W.rear_sprocket_adjustment, 0, 0},
    {"fork_compression_adjustment", CFG_SLIDER, &W.fork_compression_adjustment, 0, 0},
    {"fork_rebound_adjustment", CFG_SLIDER, &W.fork_rebound_adjustment, 0, 0},
    {"fork_spring_rate_adjustment", CFG_SLIDER, &W.fork_spring_rate_adjustment, 0, 0},
    {"fork_preload_adjustment", CFG_SLIDER, &W.fork_preload_adjustment, 0, 0},
    {"fork_oil_level_adjustment", CFG_SLIDER, &W.fork_oil_level_adjustment, 0, 0},
    {"shock_compression_adjustment", CFG_SLIDER, &W.shock_compression_adjustment, 0, 0},
    {"shock_rebound_adjustment", CFG_SLIDER, &W.shock_rebound_adjustment, 0, 0},
    {"shock_spring_rate_adjustment", CFG_SLIDER, &W.shock_spring_rate_adjustment, 0, 0},
    {"shock_preload_adjustment", CFG_SLIDER, &W.shock_preload_adjustment, 0, 0},
    {"rider_yspring", CFG_SLIDER, &W.rider_yspring, 0, 0},
    {"rider_ydamping", CFG_SLIDER, &W.rider_ydamping, 0, 0},
    {"rider_zspring", CFG_SLIDER, &W.rider_zspring, 0, 0},
    {"rider_zdamping", CFG_SLIDER, &W.rider_zdamping, 0, 0},
    {"rider_mass_distribution", CFG_SLIDER, &W.rider_mass_distribution, 0, 0},
};
enum { SETUP_KEY_COUNT = (int)(sizeof SETUP_KEYS / sizeof SETUP_KEYS[0]) };
// Makes adding or dropping a setup key a deliberate act, since the block is a format that is both
// read and written. A key that also affects the bike needs its line in cfg_read_bike_setup too.
static_assert(SETUP_KEY_COUNT == 53, "the rider setup block has 53 keys");

// Using one index for both name and record keeps them paired. The saving loop runs to
// CFG_BINDING_COUNT by itself, but reading knows only the bindings listed in the table below, so a
// new binding needs its own line there.
#define CFG_BIND_KEY(n)                                                                            \
    {                                                                                              \
        g_binding_config_keys[n], CFG_BINDING, &g_bindings[n], 0, 0                                \
    }
// The keys outside the setup block, in the order a file's key is compared with them.
static const CfgKey GENERAL_KEYS[] = {
    {"xres", CFG_INT, &g_xres, 1, ANY_HI},
    {"yres", CFG_INT, &g_yres, 1, ANY_HI},
    {"draw_fps", CFG_INT, &g_draw_fps, ANY_LO, ANY_HI},
    {"draw_time", CFG_INT, &g_draw_time, ANY_LO, ANY_HI},
    {"draw_ping", CFG_INT, &g_draw_ping, ANY_LO, ANY_HI},
    {"spy", CFG_INT, &g_spy, ANY_LO, ANY_HI},
    {"track", CFG_TRACK, nullptr, 0, 0},
    {"record", CFG_CHOICE, &g_record_choice, 0, 0},
    {"skill", CFG_CHOICE, &g_skill_choice, 0, 0},
    {"minutes", CFG_SLIDER, &g_minutes_slider, 0, 0},
    {"laps", CFG_SLIDER, &g_laps_slider, 0, 0},
    {"ghost_fade_distance", CFG_SLIDER, &g_ghost_fade_slider, 0, 0},
    {"time_trial_abort", CFG_CHOICE, &g_time_trial_abort_choice, 0, 0},
    {"server_name", CFG_TEXT, &g_server_field, 0, 0},
    {"ground_detail", CFG_SLIDER, &g_ground_detail_slider, 0, 0},
    {"ground_texture_distance", CFG_IGNORED, nullptr, 0, 0},
    {"ground_texture_detail", CFG_SLIDER, &g_ground_texture_detail_slider, 0, 0},
    {"ground_texture_dim", CFG_CHOICE, &g_ground_texture_dim_choice, 0, 0},
    {"ground_mipmaps", CFG_CHOICE, &g_ground_mipmaps_choice, 0, 0},
    {"texture_compress", CFG_CHOICE, &g_texture_compress_choice, 0, 0},
    {"use_fbo", CFG_USE_FBO, &g_use_fbo_choice, 0, 0},
    {"render_texture", CFG_CHOICE, &g_render_texture_choice, 0, 0},
    {"use_shader", CFG_CHOICE, &g_use_shader_choice, 0, 0},
    {"model_detail", CFG_SLIDER, &g_model_detail, 0, 0},
    {"model_texture_detail", CFG_SLIDER, &g_model_texture_detail_slider, 0, 0},
    {"roost_density", CFG_SLIDER, &g_roost_density_slider, 0, 0},
    {"lens_flare", CFG_CHOICE, &g_lens_flare_choice, 0, 0},
    {"reflections", CFG_CHOICE, &g_reflections_choice, 0, 0},
    {"hide_rider", CFG_CHOICE, &g_hide_rider_choice, 0, 0},
    {"rigid_camera", CFG_CHOICE, &g_rigid_camera_choice, 0, 0},
    {"fov", CFG_SLIDER, &g_fov, 0, 0},
    {"first_person_height", CFG_SLIDER, &g_fp_height, 0, 0},
    {"first_person_angle", CFG_SLIDER, &g_fp_angle, 0, 0},
    {"third_person_height", CFG_SLIDER, &g_third_person_height_slider, 0, 0},
    {"third_person_distance", CFG_SLIDER, &g_third_person_distance_slider, 0, 0},
    {"volume", CFG_SLIDER, &g_volume_slider, 0, 0},
    {"comp_volume", CFG_SLIDER, &g_comp_volume_slider, 0, 0},
    CFG_BIND_KEY(0),
    CFG_BIND_KEY(1),
    CFG_BIND_KEY(2),
    CFG_BIND_KEY(3),
    CFG_BIND_KEY(4),
    CFG_BIND_KEY(5),
    CFG_BIND_KEY(6),
    CFG_BIND_KEY(7),
    CFG_BIND_KEY(8),
    CFG_BIND_KEY(9),
    CFG_BIND_KEY(10),
    CFG_BIND_KEY(11),
    CFG_BIND_KEY(12),
    CFG_BIND_KEY(13),
    CFG_BIND_KEY(14),
    CFG_BIND_KEY(15),
    CFG_BIND_KEY(16),
    CFG_BIND_KEY(17),
    CFG_BIND_KEY(18),
    CFG_BIND_KEY(19),
    {"video_mode", CFG_CHOICE, &g_video_mode_choice, 0, 0},
    {"playback_mode", CFG_CHOICE, &g_playback_mode_choice, 0, 0},
    {"billboard_optimize_lookahead", CFG_INT, &g_bb_lookahead, ANY_LO, ANY_HI},
    // The message display indexes the ring with it.
    {"message_lines", CFG_INT, &g_msg_lines_setting, 0, MSG_RING_LINES},
};
#undef CFG_BIND_KEY
enum { GENERAL_KEY_COUNT = (int)(sizeof GENERAL_KEYS / sizeof GENERAL_KEYS[0]) };

// A linear search with an exact, case-sensitive comparison; the first match wins. The result
// points into the static table, and null means that the key is not in this table, not that the
// line is wrong.
static const CfgKey *cfg_find_key(const CfgKey *keys, int count, const char *key)
{
    for (int i = 0; i < count; i++)
        if (strcmp(keys[i].key, key) == 0)
            return &keys[i];
    return nullptr;
}

// --- reading values --------------------------------------------------------------------------

// A slider from text. The widget kit refuses numbers that are not finite; they are worth a log
// line here because a setting file that holds one was damaged or hand-edited.
static void cfg_slider_from_text(UiSlider *slider, const char *key, const char *value)
{
    // This parse only detects infinities and NaNs; its result is not stored. When the text does
    // not start with a number, sscanf does not return 1 and `number` is never looked at, so such
    // text goes on to ui_slider_set_text like any other.
    float number;
    if (sscanf(value, "%f", &number) == 1 && !isfinite(number)) {
        msg_printf("Setting %s: %.40s is not a finite number, keeping %f\n", key, value,
                   slider->value);
        return;
    }
    ui_slider_set_text(slider, value);
}

// Keeps the old setting unless the whole check succeeds. Text without a number is passed over
// silently, while a number outside the limits is logged: "xres=0" fails the lower limit of 1 and
// leaves the width at 640.
static void cfg_int_from_text(const CfgKey *k, const char *value)
{
    int *setting = (int *)k->record;
    int number;
    if (stream_sscanf(value, "%d", &number) != 1)
        return;
    if (number < k->lo || number > k->hi) {
        msg_printf("Setting %s: %d is out of range, keeping %d\n", k->key, number, *setting);
        return;
    }
    *setting = number;
}

// Applies a value to a key of either table.
static void cfg_apply_value(const CfgKey *k, const char *value)
{
    switch (k->kind) {
    case CFG_INT:
        cfg_int_from_text(k, value);
        break;
    case CFG_TRACK:
        // The pointer is kept beyond this call, while `value` lies in cfg_read's line buffer,
        // which the next line overwrites. Interning gives the name storage of its own.
        g_config_track = util_intern_string(value);
        break;
    case CFG_SLIDER:
        cfg_slider_from_text((UiSlider *)k->record, k->key, value);
        break;
    case CFG_CHOICE:
        ui_choice_select((UiChoice *)k->record, value);
        break;
    case CFG_TEXT:
        ui_text_set((UiTextField *)k->record, value);
        break;
    case CFG_BINDING:
        cfg_parse_binding((ControlBinding *)k->record, value);
        break;
    case CFG_IGNORED:
        break;
    case CFG_USE_FBO:
        // The old yes/no setting is translated into the newer one: "Yes" selects "Hardware/Direct"
        // and "No" selects "Hardware/Copy". Lines are applied in file order, so a "render_texture"
        // line further down overrides this.
        ui_choice_select(&g_use_fbo_choice, value);
        ui_choice_select(&g_render_texture_choice,
                         g_use_fbo_choice.current == 1 ? "Hardware/Direct" : "Hardware/Copy");
        break;
    case CFG_BIKE:
        // Replaces a model name listed as an alias by its counterpart before the lookup. The loop
        // does not stop at a hit, so a replaced name is still compared with the aliases that
        // follow it.
        for (int i = 0; i < CFG_BIKE_ALIASES; i++)
            if (strcmp(value, g_bike_aliases[i][0]) == 0)
                value = g_bike_aliases[i][1];
        ui_choice_select(&g_bike_choice, value);
        // The available graphics depend on the model, so they are listed again here. This also
        // puts the graphics choice back to its first item, which is why "bike" has to come before
        // "bike_texture" in a setup block.
        cfg_list_bike_skins();
        break;
    case CFG_STABILITY:
        // The slider is set first because the table is driven by its value, not by the text. The
        // fraction is cut off for the table, so 50.9 applies the aids of 50. Every aid slider is
        // overwritten, so individual aid values must be applied after this key.
        cfg_slider_from_text(&g_stability_slider, k->key, value);
        cfg_apply_stability((int)g_stability_slider.value);
        break;
    }
}

// The result tells whether the key belongs to the setup block, not whether its value was accepted:
// a known key with a refused value still gives 1, and the caller looks no further.
int cfg_set_setup_key(const char *key, const char *value)
{
    const CfgKey *k = cfg_find_key(SETUP_KEYS, SETUP_KEY_COUNT, key);
    if (!k)
        return 0;
    cfg_apply_value(k, value);
    return 1;
}

// "slot%02d" for 0..39 and "server_name_hist%02d" for 0..15: 1 when the key was one of them.
static int cfg_set_numbered_key(const char *key, const char *value)
{
    char name[32];
    // Each possible name is formatted and compared whole, so only the exact form that cfg_write
    // produces matches: "slot07" is gate 8, while "slot7" and "slot40" are not recognized.
    for (int i = 0; i < CFG_SLOT_COUNT; i++) {
        snprintf(name, sizeof name, "slot%02d", i);
        if (strcmp(key, name) == 0) {
            ui_choice_select(&g_slot_choices[i], value);
            return 1;
        }
    }
    for (int i = 0; i < CFG_SERVER_HISTORY; i++) {
        snprintf(name, sizeof name, "server_name_hist%02d", i);
        if (strcmp(key, name) == 0) {
            // The entries hold a whole server name, as the "Server" field does.
            if (strlen(value) <= CFG_SERVER_NAME_LEN)
                snprintf(g_server_history[i], sizeof g_server_history[i], "%s", value);
            // The key counts as handled even when the name was too long; in that case the entry
            // keeps its old text instead of getting a shortened server name.
            return 1;
        }
    }
    return 0;
}

// Splits the line in place: the '=' becomes the terminator of the key, and *value points into the
// same buffer, so it lives only as long as the line does. Without an '=' nothing is changed and
// *value is not set. Spaces are kept, so a key followed by a space matches no table entry.
int cfg_split_line(char *line, char **value)
{
    // The first '=' separates, so a value may contain more of them: "throttle_key=(k)=" gives the
    // value "(k)=", which is the key named "=".
    char *eq = strchr(line, '=');
    if (!eq)
        return 0;
    *eq = 0;
    char *v = eq + 1;
    // Strips any run of line-end characters, so files with "\n" and with "\r\n" both read
    // correctly. The length test stops the loop at an empty value.
    size_t len = strlen(v);
    while (len > 0 && (v[len - 1] == '\r' || v[len - 1] == '\n'))
        v[--len] = 0;
    *value = v;
    return 1;
}

void cfg_read(void)
{
    // Without a settings file the defaults set at the top stay in force; that is not treated as an
    // error.
    VfsStream *s = stream_open("@config", "rb");
    if (!s)
        return;
    char line[CFG_LINE_SIZE];
    while (stream_gets(s, line, sizeof line)) {
        char *value;
        // The second test does work as well as checking: it applies the line if it is a setup key.
        // Setup keys are tried first, then the general table, then the numbered names; a key that
        // none of them knows is passed over.
        if (!cfg_split_line(line, &value) || cfg_set_setup_key(line, value))
            continue;
        const CfgKey *k = cfg_find_key(GENERAL_KEYS, GENERAL_KEY_COUNT, line);
        if (k)
            cfg_apply_value(k, value);
        else
            cfg_set_numbered_key(line, value);
    }
    stream_close(s);
}

// --- bindings --------------------------------------------------------------------------------

static void cfg_clear_binding(ControlBinding *b)
{
    // Clearing both sides before setting one keeps a binding either a key or an axis, never both.
    // cfg_write_binding depends on this, since it looks at the key name first. The label stays, as
    // it is not part of the file.
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = nullptr;
    b->axis = nullptr;
    b->min = 0.0f;
    b->max = 1.0f;
}

// Accepts "(lo,hi)axis" for an axis, and "(k)name" or a bare name for a key. For example
// "(0.0,1.0)abc" gives the limits 0 and 1 and the axis name "abc", while "left" gives the key
// "left".
int cfg_parse_binding(ControlBinding *b, const char *value)
{
    while (isspace((unsigned char)*value))
        value++;
    float lo, hi;
    // The bracket has to be searched for separately: sscanf returns 2 once both numbers are read,
    // whether or not the ')' after them matched. The position also marks where the axis name
    // begins.
    const char *close = strchr(value, ')');
    // Text that begins with "(" but is not followed by two numbers falls through to the key case.
    // That is how "(k)left" gets past this test: %f cannot read the "k".
    if (value[0] == '(' && close && stream_sscanf(value, "(%f,%f)", &lo, &hi) == 2) {
        // Equal limits would divide by zero in the input routing.
        if (!isfinite(lo) || !isfinite(hi) || lo == hi) {
            msg_printf("Binding %s: unusable axis limits in %.60s, binding kept\n", b->label,
                       value);
            // The old binding is still complete at this point, because it is cleared only after
            // the limits have passed. Only equal or non-finite limits are refused; a reversed pair
            // such as (1,-1) is accepted.
            return 1;
        }
        cfg_clear_binding(b);
        b->min = lo;
        b->max = hi;
        // The binding keeps the pointer, so the name is interned instead of being left in the
        // caller's line buffer. The same goes for the key name below.
        b->axis_name = util_intern_string(close + 1);
        return 1;
    }
    cfg_clear_binding(b);
    // "(k)" marks a key, so that a key whose name begins with "(" reads back as one.
    if (strncmp(value, "(k)", 3) == 0)
        value += 3;
    b->key_name = util_intern_string(value);
    return 1;
}

// --- writing ---------------------------------------------------------------------------------

static const char *cfg_choice_text(const UiChoice *c)
{
    // Choices whose list is not filled yet, or whose index lies outside it, are written as an
    // empty value, so a null never reaches a %s format.
    if (!c->items || c->current < 0 || c->current >= c->count || !c->items[c->current])
        return "";
    return c->items[c->current];
}

// The directory of the track chosen in the menus; before a track list exists, the one read.
static const char *cfg_track_text(void)
{
    // g_track_dirs is indexed with the menu's selection, so it must be ordered like the items of
    // g_track_choice.
    const int i = g_track_choice.current;
    if (g_track_dirs && i >= 0 && i < g_track_choice.count && g_track_dirs[i])
        return g_track_dirs[i];
    return g_config_track ? g_config_track : "";
}

// Writes the forms that cfg_parse_binding reads. The "(k)" prefix is needed for keys whose own
// name could look like axis limits. A binding with neither a key nor an axis name gets no line,
// and reading then leaves that binding as it was.
static void cfg_write_binding(VfsStream *s, const char *key, const ControlBinding *b)
{
    if (b->key_name)
        stream_printf(s, "%s=(k)%s\n", key, b->key_name);
    else if (b->axis_name)
        stream_printf(s, "%s=(%f,%f)%s\n", key, b->min, b->max, b->axis_name);
}

// The counterpart of cfg_apply_value: a new kind needs a case in both, and the text written here
// has to be readable there. The general record casts follow the kind in the same way.
static void cfg_write_key(VfsStream *s, const CfgKey *k)
{
    switch (k->kind) {
    case CFG_INT:
        stream_printf(s, "%s=%d\n", k->key, *(const int *)k->record);
        break;
    case CFG_TRACK:
        stream_printf(s, "%s=%s\n", k->key, cfg_track_text());
        break;
    case CFG_SLIDER:
    case CFG_STABILITY:
        stream_printf(s, "%s=%f\n", k->key, ((const UiSlider *)k->record)->value);
        break;
    case CFG_CHOICE:
    case CFG_BIKE:
        stream_printf(s, "%s=%s\n", k->key, cfg_choice_text((const UiChoice *)k->record));
        break;
    case CFG_TEXT:
        stream_printf(s, "%s=%s\n", k->key, ((const UiTextField *)k->record)->text);
        break;
    case CFG_BINDING:
        cfg_write_binding(s, k->key, (const ControlBinding *)k->record);
        break;
    // Both kinds exist only so that old files can be read. After the next save their keys are gone
    // from the file.
    case CFG_IGNORED:
    case CFG_USE_FBO:
        break;
    }
}

// Writes the named settings in the order of the list, not of the table. A name that is not in
// GENERAL_KEYS is skipped without a message, so a misspelled entry shows only as a line missing
// from the file.
static void cfg_write_general(VfsStream *s, const char *const *keys, int count)
{
    for (int i = 0; i < count; i++) {
        const CfgKey *k = cfg_find_key(GENERAL_KEYS, GENERAL_KEY_COUNT, keys[i]);
        if (k)
            cfg_write_key(s, k);
    }
}

void cfg_write_setup(VfsStream *s)
{
    // The table order matters when the block is read back. "bike" precedes "bike_texture" because
    // it relists the graphics, and "stability" precedes the aids because it overwrites them;
    // coming later, the saved aid values win, so hand-tuned aids survive a save and load.
    for (int i = 0; i < SETUP_KEY_COUNT; i++)
        cfg_write_key(s, &SETUP_KEYS[i]);
}

// These four lists decide which general settings are saved and in what order. A setting that is
// only added to GENERAL_KEYS is read but never written, so it needs an entry in one of them too.
// Bindings, slots and the server history have loops of their own in cfg_write.
static const char *const WRITE_FIRST[] = {"xres",      "yres",    "draw_fps", "draw_time",
                                          "draw_ping", "spy",     "track",    "record",
                                          "skill",     "minutes", "laps"};
static const char *const WRITE_AFTER_SLOTS[] = {"ghost_fade_distance", "time_trial_abort"};
static const char *const WRITE_AFTER_SETUP[] = {"video_mode", "server_name"};
static const char *const WRITE_AFTER_HISTORY[] = {
    "ground_detail",
    "ground_texture_detail",
    "ground_texture_dim",
    "ground_mipmaps",
    "texture_compress",
    "render_texture",
    "use_shader",
    "roost_density",
    "lens_flare",
    "reflections",
    "hide_rider",
    "rigid_camera",
    "model_detail",
    "model_texture_detail",
    "fov",
    "first_person_height",
    "first_person_angle",
    "third_person_height",
    "third_person_distance",
    "volume",
    "comp_volume",
    "playback_mode",
    "billboard_optimize_lookahead",
    "message_lines",
};
// Works on real arrays only; given a pointer, it would divide the size of the pointer by that of
// an element.
#define CFG_COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

void cfg_write(void)
{
    // When the file cannot be created, the settings in memory are untouched and only the message
    // tells of it.
    VfsStream *s = stream_open("@config", "wb");
    if (!s) {
        msg_print("Can't save the settings: \"@config\" cannot be created\n");
        return;
    }
    cfg_write_general(s, WRITE_FIRST, CFG_COUNT(WRITE_FIRST));
    // The format has to stay the same as in cfg_set_numbered_key, which builds the names it
    // accepts with it. The history loop below is bound to it in the same way.
    for (int i = 0; i < CFG_SLOT_COUNT; i++)
        stream_printf(s, "slot%02d=%s\n", i, cfg_choice_text(&g_slot_choices[i]));
    cfg_write_general(s, WRITE_AFTER_SLOTS, CFG_COUNT(WRITE_AFTER_SLOTS));
    cfg_write_setup(s);
    cfg_write_general(s, WRITE_AFTER_SETUP, CFG_COUNT(WRITE_AFTER_SETUP));
    for (int i = 0; i < CFG_SERVER_HISTORY; i++)
        stream_printf(s, "server_name_hist%02d=%s\n", i, g_server_history[i]);
    cfg_write_general(s, WRITE_AFTER_HISTORY, CFG_COUNT(WRITE_AFTER_HISTORY));
    for (int i = 0; i < CFG_BINDING_COUNT; i++)
        cfg_write_binding(s, g_binding_config_keys[i], &g_bindings[i]);
    // The stream replaces the old file only when everything above reached the disk, and
    // says so in the log when it did not.
    stream_close(s);
}

// --- stability table -------------------------------------------------------------------------

int cfg_apply_stability(int stability)
{
    // Maps 0..100 to a position 0..5 along the six columns. Stability 50 gives 2.5: column 2 and a
    // fraction of 0.5, so roll_damping becomes 60 + 0.5 * (70 - 60) = 65.
    float x = (float)stability * 5.0f * 0.01f;
    if (!(x >= 0.0f))
        x = 0.0f;
    if (x > 5.0f)
        x = 5.0f;
    int r = (int)floorf(x);
    // Leaves room for the column r + 1 read below. At stability 100 the position is 5, r is held
    // at 4 and the fraction becomes 1, which yields the last column exactly without reading past
    // the row.
    if (r > CFG_STABILITY_ROWS - 2)
        r = CFG_STABILITY_ROWS - 2;
    const float f = x - (float)r;
    // The values go straight into the setup widgets, replacing whatever was there, including
    // values tuned by hand.
    for (const StabilityTable &aid : g_stability_table)
        aid.slider->value = aid.row[r] + f * (aid.row[r + 1] - aid.row[r]);
    // The caller gets the lower of the two columns that were blended, so 100 returns 4 and not 5.
    return r;
}

// --- skins -----------------------------------------------------------------------------------

void cfg_list_skins(DynArray *files, DynArray *names, UiChoice *choice, const char *prefix)
{
    // Listing comes first because the choice borrows the array's storage. Any later change to
    // `names` can leave the choice with an old pointer or count, so the list should be refreshed
    // through this function.
    tex_list_skins(files, names, prefix);
    choice->items = (const char *const *)names->data;
    choice->count = names->count;
    // An index into the former list means nothing in the new one, so the selection goes back to
    // the first item. A caller that wants to keep a skin has to select it again by name
    // afterwards.
    choice->current = 0;
}

void cfg_list_bike_skins(void)
{
    // The index is checked before it is used on the prefix table; without a valid model the prefix
    // passed on is null.
    const int bike = g_bike_choice.current;
    const char *prefix = bike >= 0 && bike < CFG_BIKE_COUNT ? g_bike_skin_prefixes[bike] : nullptr;
    cfg_list_skins(&g_bike_skins, &g_bike_skin_names, &g_bike_skin_choice, prefix);
}

// --- graphics presets ------------------------------------------------------------------------

void cfg_apply_graphics_preset(int preset)
{
    // A preset outside the table changes nothing, so the -1 that cfg_match_graphics_preset returns
    // for custom settings can be passed in without effect.
    if (preset < 0 || preset >= CFG_PRESET_COUNT)
        return;
    for (const GraphicsPreset &p : GRAPHICS_PRESETS) {
        // Only the records are changed here. The values are stored directly, without the widget
        // kit's parsing or a comparison with the slider's range, so the preset table has to stay
        // within the ranges itself.
        if (p.slider)
            p.slider->value = p.value[preset];
        else
            p.choice->current = (int)p.value[preset];
    }
}

int cfg_match_graphics_preset(void)
{
    // Finds the first preset whose settings all equal the current ones. Exact comparison is
    // suitable because the presets hold whole numbers that a float represents exactly. One
    // difference is enough to fail: "High FPS" with the roost density moved from 0 to 10 no longer
    // matches that preset.
    for (int preset = 0; preset < CFG_PRESET_COUNT; preset++) {
        int same = 1;
        for (const GraphicsPreset &p : GRAPHICS_PRESETS) {
            if (p.slider ? p.slider->value != p.value[preset]
                         : p.choice->current != (int)p.value[preset])
                same = 0;
        }
        if (same)
            return preset;
    }
    // No preset fits, which means that the settings are a custom mix.
    return -1;
}

// --- the player's bike -----------------------------------------------------------------------

void cfg_read_bike_setup(BikeSetup *s)
{
    // Copies the widgets' present state into the setup, so later widget changes need another call.
    // The stability slider itself is not copied: it acts only through the aid values that
    // cfg_apply_stability has put into these widgets.
    s->leveling = W.leveling.value;
    s->roll_damping = W.roll_damping.value;
    s->roll_limit_angle = W.roll_limit_angle.value;
    s->roll_limit_factor = W.roll_limit_factor.value;
    s->steering_damping = W.steering_damping.value;
    s->steering_strength = W.steering_strength.value;
    s->max_steering_force = W.max_steering_force.value;
    // Sliders hand over their value, whereas choices such as this one hand over the index of the
    // selected item. The order of a choice's items is therefore part of what the setup means.
    s->arcade = W.arcade.current;
    s->front_brake = W.front_brake.current;
    s->rear_brake = W.rear_brake.current;
    s->stop_wheelies = W.stop_wheelies.current;
    s->auto_shift = W.auto_shift.current;
    s->auto_dab = W.auto_dab.current;
    s->auto_align = W.auto_align.current;
    s->direct_steering = W.direct_steering.value;
    s->slow_damping_speed = W.slow_damping_speed.value;
    s->slow_damping_factor = W.slow_damping_factor.value;
    s->land_damping_falloff = W.land_damping_falloff.value;
    s->land_damping_factor = W.land_damping_factor.value;
    s->full_lock_speed = W.full_lock_speed.value;
    s->restricted_lock_speed = W.restricted_lock_speed.value;
    s->restricted_lock = W.restricted_lock.value;
    s->auto_clutch_rpms = W.auto_clutch_rpms.value;
    s->brake_torque = W.brake_torque.value;
    s->rear_brake_torque = W.rear_brake_torque.value;
    s->max_dab_speed = W.max_dab_speed.value;
    s->front_sprocket_adjustment = W.front_sprocket_adjustment.value;
    s->rear_sprocket_adjustment = W.rear_sprocket_adjustment.value;
    s->fork_compression_adjustment = W.fork_compression_adjustment.value;
    s->fork_rebound_adjustment = W.fork_rebound_adjustment.value;
    s->fork_spring_rate_adjustment = W.fork_spring_rate_adjustment.value;
    s->fork_preload_adjustment = W.fork_preload_adjustment.value;
    s->fork_oil_level_adjustment = W.fork_oil_level_adjustment.value;
    s->shock_compression_adjustment = W.shock_compression_adjustment.value;
    s->shock_rebound_adjustment = W.shock_rebound_adjustment.value;
    s->shock_spring_rate_adjustment = W.shock_spring_rate_adjustment.value;
    s->shock_preload_adjustment = W.shock_preload_adjustment.value;
    s->rider_yspring = W.rider_yspring.value;
    s->rider_ydamping = W.rider_ydamping.value;
    s->rider_zspring = W.rider_zspring.value;
    s->rider_zdamping = W.rider_zdamping.value;
    s->rider_mass_distribution = W.rider_mass_distribution.value;
}
