// The game shell's globals with their start values, their registration with the fatal path,
// and the settings derived from the graphics configuration.
#include "shell/main.h"

#include <math.h>

#include "engine/core/util.h"
#include "engine/gfx/mesh.h"
#include "terrain/terrain_files.h"

// Defines the variables the shell shares and gives each a usable value before any code runs. The
// setup widgets are built by constexpr helpers that fill in the placeholder rectangles and item
// counts, so the table lists only labels, start values and ranges. Two functions then turn a
// detail setting into the numbers the mesh and terrain code read, and both repair unusable input
// first. They write globals only, so they must be called again after a setting changes.
void *g_audio;
TorvWindow *g_window;

int g_menu_screen = -1;
int g_quit;

char **g_track_long_names;
UiChoice g_track_choice = {"Track", nullptr, 0, 0, {-1, -1, -1, -1}};

void main_register_fatal_handles(void)
{
    // Stores the addresses of the globals, not their present values, so a window or audio handle
    // assigned after this call is still seen through the pointers.
    g_util_fatal_ops.audio = &g_audio;
    g_util_fatal_ops.window = &g_window;
}

// The index is the value: 0 is "No" and 1 is "Yes", so a choice's current item can be read as a
// truth value.
static const char *const NO_YES[] = {"No", "Yes"};
static const char *const BRAKE_MODES[] = {"Normal", "Antilock"};
static const char *const WHEELIE_MODES[] = {"No", "Yes", "Front Only"};
static const char *const RENDER_METHODS[] = {"Software", "Hardware/Copy", "Hardware/Direct",
                                             "Shaders/Copy", "Shaders/Direct"};

static constexpr UiSlider setup_slider(const char *label, double value, double step, double min,
                                       double max)
{
    return UiSlider{label, value, step, min, max, {-1, -1, -1, -1}, 0, 0};
}

// N is deduced from the array, so the item count can't drift from the list when an entry is added.
template <int N>
static constexpr UiChoice setup_choice(const char *label, const char *const (&items)[N],
                                       int current)
{
    return UiChoice{label, items, N, current, {-1, -1, -1, -1}};
}

// Initialised by position, so the order must follow the members of SetupWidgets; two swapped
// sliders would still compile.
SetupWidgets g_setup_widgets = {
    setup_slider("Leveling", 20, 1, 0, 100),
    setup_slider("Roll Damping", 60, 1, 0, 100),
    setup_slider("Roll Limit Angle", 45, 1, 0, 180),
    setup_slider("Roll Limit Factor", 10, 1, 0, 64),
    setup_slider("Steering Damping", 45, 1, 0, 100),
    setup_slider("Steering Strength", 75, 1, 0, 100),
    setup_slider("Max Steering Force", 400, 5, 0, 1000),
    setup_slider("Direct Steering", 1, 0.125, 0, 1),
    setup_slider("Slow Damping Speed", 40, 1, 0, 100),
    setup_slider("Slow Damping Factor", 2, 0.25, 1, 10),
    setup_slider("Landing Damping Falloff", 0.25, 0.0625, 0, 0.5),
    setup_slider("Landing Damping Factor", 2, 0.25, 1, 3),
    setup_slider("Full Lock Speed", 10, 1, 1, 100),
    setup_slider("Restricted Lock Speed", 50, 1, 1, 100),
    setup_slider("Restricted Lock Angle", 7.5, 0.125, 0, 45),
    setup_slider("Auto Clutch RPMs", 5000, 100, 0, 5000),
    setup_slider("Braking Torque (Front)", 250, 10, 0, 500),
    setup_slider("Braking Torque (Rear)", 250, 10, 0, 500),
    setup_slider("Max Dab Speed (MPH)", 20, 1, 5, 60),
    setup_slider("Countershaft Sprocket", 0, 1, -2, 2),
    setup_slider("Rear Sprocket", 0, 1, -2, 2),
    setup_slider("Fork Compression Damping", 50, 1, 0, 100),
    setup_slider("Fork Rebound Damping", 50, 1, 0, 100),
    setup_slider("Fork Spring Rate", 50, 1, 0, 100),
    setup_slider("Fork Preload", 50, 1, 0, 100),
    setup_slider("Fork Oil Level", 50, 1, 0, 100),
    setup_slider("Shock Compression Damping", 50, 1, 0, 100),
    setup_slider("Shock Rebound Damping", 50, 1, 0, 100),
    setup_slider("Shock Spring Rate", 50, 1, 0, 100),
    setup_slider("Shock Preload", 50, 1, 0, 100),
    setup_slider("Rider Vertical Spring", 50, 1, 0, 100),
    setup_slider("Rider Vertical Damping", 50, 1, 0, 100),
    setup_slider("Rider Forward Spring", 50, 1, 0, 100),
    setup_slider("Rider Forward Damping", 50, 1, 0, 100),
    setup_slider("Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5),
    setup_choice("Arcade Physics", NO_YES, 1),
    setup_choice("Automatic Shifting", NO_YES, 1),
    setup_choice("Dab When Stopped", NO_YES, 1),
    setup_choice("Realign After Fall", NO_YES, 1),
    setup_choice("Front Brake", BRAKE_MODES, 1),
    setup_choice("Rear Brake", BRAKE_MODES, 0),
    setup_choice("Stop Wheelies", WHEELIE_MODES, 0),
};

UiChoice g_render_texture_choice = setup_choice("Terrain Rendering Method", RENDER_METHODS, 2);

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Higher m means more detail. The scale is 0 at m = 100 and 1 at m = 50, then grows with the cube:
// m = 25 gives s = 1.5 and a scale of 3.375, m = 0 gives 8. The bias is 50 up to m = 10, 25 at m =
// 20 and 0 from m = 30.
void main_apply_model_detail(float m)
{
    // Must come before clampf, whose comparisons are both false for NaN and would let it through.
    if (!isfinite(m))
        m = 50.0f;
    float s = 0.02f * clampf(100.0f - m, 0.0f, 100.0f);
    g_lod_scale = s <= 1.0f ? s : s * s * s;
    g_lod_bias = 50.0f * (1.0f - clampf((m - 10.0f) * 0.05f, 0.0f, 1.0f));
}

// The floor of 1 keeps the divisor away from zero and the result at 0.125 or less; a setting of 4
// gives 0.03125.
void main_apply_ground_detail(float ground_detail)
{
    if (!(ground_detail >= 1.0f)) // also catches NaN
        ground_detail = 1.0f;
    g_terrain_detail = 0.125f / ground_detail;
}
