// The game shell's globals with their start values, and the settings derived from the
// graphics configuration.
#include "shell/main.h"

#include <math.h>

void *g_audio;
TorvWindow *g_window;
double g_clock;
Terrain *g_terrain;
dWorldID g_ode_world;
dJointGroupID g_contact_group;
DozerRig *g_dozer;

int g_msg_lines_setting = 5;
int g_debug_level;
int g_shaders_on;
int g_no_vertex_arrays;
int g_texture_detail;
int g_texture_compress = 1;
float g_lod_scale = 1.0f;
float g_lod_bias = 0.0f;
int g_reflections_on = 1;
float g_terrain_detail = 0.02f;
int g_ground_texture_detail;
int g_ground_mipmaps = 1;
int g_ground_tile_texels = 128;
int g_terrain_normal_maps;
int g_roost_frequency = 1000;
float g_erode_amount;
int g_menu_keys[MENU_KEY_COUNT];
int g_cursor_x, g_cursor_y;
int g_window_width, g_window_height;
int g_menu_screen = -1;

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

void main_apply_model_detail(float m)
{
    if (!isfinite(m))
        m = 50.0f;
    float s = 0.02f * clampf(100.0f - m, 0.0f, 100.0f);
    g_lod_scale = s <= 1.0f ? s : s * s * s;
    g_lod_bias = 50.0f * (1.0f - clampf((m - 10.0f) * 0.05f, 0.0f, 1.0f));
}

void main_apply_ground_detail(float ground_detail)
{
    if (!(ground_detail >= 1.0f))  // also catches NaN
        ground_detail = 1.0f;
    g_terrain_detail = 0.125f / ground_detail;
}
