// Gradient profiles: the default flat profile, slopes at points and curved segments, profile
// and gradient heights, the placement pick, profile-graph clicks and the coarse-level heights.
#include "editor/editor_gradient.h"

#include <math.h>
#include <string.h>

#include "editor/editor.h"
#include "editor/editor_panel.h"
#include "editor/editor_view.h"
#include "terrain/terrain.h"

void editor_gradient_reset_profile(void)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g)
        return;
    util_array_clear(&g->points);
    util_array_clear(&g->types);
    const float length = hypotf(g->end_x - g->start_x, g->end_z - g->start_z);
    editor_gradient_append_point(g, 0.0f, 0.0f, SEGMENT_LINE);
    editor_gradient_append_point(g, length, 0.0f, SEGMENT_LINE);
    g_editor.sel_point = -1;
}

// Chord slope of segment i of a profile of `n` points; 0 outside it or for a zero length.
static float editor_chord_slope(const ProfilePoint *p, int n, int i)
{
    if (i < 0 || i + 1 >= n)
        return 0.0f;
    const float run = p[i + 1].distance - p[i].distance;
    return run != 0.0f ? (p[i + 1].height - p[i].height) / run : 0.0f;
}

float editor_profile_slope(int i)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count < 2)
        return 0.0f;
    const ProfilePoint *p = (const ProfilePoint *)g->points.data;
    const SegmentType *t = (const SegmentType *)g->types.data;
    const int n = g->points.count;
    if (i < 1)
        return editor_chord_slope(p, n, 0);
    if (i >= n - 1)
        return editor_chord_slope(p, n, n - 2);
    if (t[i - 1] != SEGMENT_CURVE)
        return editor_chord_slope(p, n, i - 1);
    if (t[i] != SEGMENT_CURVE)
        return editor_chord_slope(p, n, i);
    return (editor_chord_slope(p, n, i - 1) + editor_chord_slope(p, n, i)) * 0.5f;
}

float editor_profile_curve(int i, float t)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g || i < 0 || i >= g->points.count)
        return 0.0f;
    const ProfilePoint *p = (const ProfilePoint *)g->points.data;
    if (i == g->points.count - 1)
        return p[i].height;
    const float d = p[i + 1].distance - p[i].distance;
    const float a = editor_profile_slope(i) * d, b = editor_profile_slope(i + 1) * d;
    const float h0 = p[i].height, h1 = p[i + 1].height;
    return h0 + a * t + (3.0f * (h1 - h0) - 2.0f * a - b) * t * t +
           (a + b + 2.0f * (h0 - h1)) * t * t * t;
}

float editor_profile_height(float d)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count < 1)
        return 0.0f;
    const ProfilePoint *p = (const ProfilePoint *)g->points.data;
    const SegmentType *t = (const SegmentType *)g->types.data;
    const int n = g->points.count;
    if (d < p[0].distance)
        return p[0].height;
    // Points read from "edinfo" may come in any order: only a segment of positive length can
    // hold d, so no division below is by zero.
    for (int i = 0; i + 1 < n; i++) {
        const float d0 = p[i].distance, d1 = p[i + 1].distance;
        if (!(d0 <= d && d < d1))
            continue;
        if (t[i] == SEGMENT_CURVE)
            return editor_profile_curve(i, (d - d0) / (d1 - d0));
        return p[i].height + (d - d0) * (p[i + 1].height - p[i].height) / (d1 - d0);
    }
    return p[n - 1].height;
}

// The selected gradient when it has points, else null (both gradient heights then answer 0).
static const EditorGradient *editor_profiled_gradient(void)
{
    const EditorGradient *g = editor_selected_gradient();
    return g && g->points.count > 0 ? g : nullptr;
}

float editor_linear_gradient_height(float x, float z)
{
    const EditorGradient *g = editor_profiled_gradient();
    if (!g)
        return 0.0f;
    const float ax = g->end_x - g->start_x, az = g->end_z - g->start_z;
    const float length = hypotf(ax, az);
    // An end on the start gives no direction; the start's height then holds everywhere.
    if (!(length > 0.0f))
        return editor_profile_height(0.0f);
    return editor_profile_height(((x - g->start_x) * ax + (z - g->start_z) * az) / length);
}

float editor_radial_gradient_height(float x, float z)
{
    const EditorGradient *g = editor_profiled_gradient();
    if (!g)
        return 0.0f;
    const float ex = x - g->start_x, ez = z - g->start_z;
    const float ax = g->end_x - g->start_x, az = g->end_z - g->start_z;
    const float dot = ex * ax + ez * az;
    // A zero axis gives dot = 0, the end's side, so the division below always has a length.
    if (dot >= 0.0f)
        return editor_profile_height(hypotf(ex, ez));
    const float length = hypotf(ax, az);
    const float ux = ax / length, uz = az / length;
    const float along = ex * ux + ez * uz;
    return editor_profile_height(hypotf(ex - along * ux, ez - along * uz));
}

void editor_pick_gradient(void)
{
    float c[2];
    editor_cursor_world(c);
    const float r = editor_pick_radius();
    for (int i = 0; i < g_editor.gradients.count; i++) {
        const EditorGradient *g = (const EditorGradient *)util_array_at(&g_editor.gradients, i);
        if (hypotf(c[0] - g->start_x, c[1] - g->start_z) <= r ||
            hypotf(c[0] - g->end_x, c[1] - g->end_z) <= r) {
            g_editor.sel_gradient = i;
            g_editor.sel_point = -1;
        }
    }
}

int editor_gradient_insert_point(EditorGradient *g, int index, float distance, float height,
                                 SegmentType type)
{
    if (index < 0 || index > g->points.count)
        return 0;
    if (!util_array_append(&g->points, nullptr))
        return 0;
    if (!util_array_append(&g->types, nullptr)) {
        g->points.count--; // keep the two arrays in step
        return 0;
    }
    ProfilePoint *p = (ProfilePoint *)g->points.data;
    SegmentType *t = (SegmentType *)g->types.data;
    const int later = g->points.count - 1 - index;
    memmove(p + index + 1, p + index, (size_t)later * sizeof *p);
    memmove(t + index + 1, t + index, (size_t)later * sizeof *t);
    p[index].distance = distance;
    p[index].height = height;
    t[index] = type;
    return 1;
}

// Makes point i of the selected gradient the grabbed one, showing its segment type.
static void editor_grab_point(int i, SegmentType type)
{
    g_editor.sel_point = i;
    g_editor.drag_kind = 1;
    g_editor_segment_type.current = type == SEGMENT_CURVE ? 1 : 0;
}

void editor_profile_click(void)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g)
        return;
    float c[2];
    editor_cursor_world(c);
    const float r = editor_pick_radius();
    const float x0 = g->start_x, z0 = g->start_z;
    const int n = g->points.count;
    const ProfilePoint *p = (const ProfilePoint *)g->points.data;
    const SegmentType *t = (const SegmentType *)g->types.data;
    for (int i = 0; i < n; i++) {
        if (hypotf(x0 + p[i].distance - c[0], z0 - p[i].height - c[1]) <= r) {
            editor_grab_point(i, t[i]);
            return;
        }
    }
    g_editor.drag_kind = 0;
    for (int i = 1; i < n; i++) {
        if (!(x0 + p[i - 1].distance < c[0] && c[0] < x0 + p[i].distance))
            continue;
        const SegmentType type = t[i - 1];
        if (editor_gradient_insert_point(g, i, c[0] - x0, z0 - c[1], type))
            editor_grab_point(i, type);
        return;
    }
}

// --- coarse levels of the reference heights --------------------------------------------------

// Reference height at grid point (gx, gz), each index held to the grid.
static float editor_ref_sample(const Terrain *t, int gx, int gz)
{
    const int hi = t->size - 1;
    gx = gx < 0 ? 0 : gx > hi ? hi : gx;
    gz = gz < 0 ? 0 : gz > hi ? hi : gz;
    return g_editor.ref_heights[gx + (size_t)t->size * (size_t)gz];
}

// The coarse surface at grid coordinates (u, v). Coordinates are first held to the grid (not a
// number counts as 0): beyond it the clamped samples make the surface continue flat, exactly as
// they would unheld, and the cell origins stay ints.
static float editor_coarse_height(const Terrain *t, int level, float u, float v)
{
    if (!t || !g_editor.ref_heights || t->size < 1)
        return 0.0f;
    const float hi = (float)(t->size - 1);
    u = fminf(fmaxf(u, 0.0f), hi);
    v = fminf(fmaxf(v, 0.0f), hi);
    int shift = t->levels - level;
    shift = shift < 0 ? 0 : shift > 20 ? 20 : shift; // 2^20 cells is far wider than any grid
    const int c = 1 << shift;
    const float cf = (float)c;
    const int fu = (int)floorf(u), fv = (int)floorf(v);
    const int X = fu - fu % c, Z = fv - fv % c;
    const float p = u - (float)X, q = v - (float)Z;
    const int even = ((X / c) & 1) == ((Z / c) & 1);
    if (even) {
        if (q <= p) {
            const float a = editor_ref_sample(t, X + c, Z);
            const float b = editor_ref_sample(t, X, Z), d = editor_ref_sample(t, X + c, Z + c);
            return a + (b - a) * (cf - p) / cf + (d - a) * q / cf;
        }
        const float a = editor_ref_sample(t, X, Z + c);
        const float b = editor_ref_sample(t, X + c, Z + c), d = editor_ref_sample(t, X, Z);
        return a + (b - a) * p / cf + (d - a) * (cf - q) / cf;
    }
    if (p + q <= cf) {
        const float a = editor_ref_sample(t, X, Z);
        const float b = editor_ref_sample(t, X + c, Z), d = editor_ref_sample(t, X, Z + c);
        return a + (b - a) * p / cf + (d - a) * q / cf;
    }
    const float a = editor_ref_sample(t, X + c, Z + c);
    const float b = editor_ref_sample(t, X, Z + c), d = editor_ref_sample(t, X + c, Z);
    return a + (b - a) * (cf - p) / cf + (d - a) * (cf - q) / cf;
}

float editor_coarse_height_at_cell(const Terrain *t, int level, int gx, int gz)
{
    return editor_coarse_height(t, level, (float)gx, (float)gz);
}

float editor_coarse_height_at(const Terrain *t, int level, float x, float z)
{
    if (!t || !(t->spacing > 0.0f))
        return 0.0f;
    return editor_coarse_height(t, level, x / t->spacing, z / t->spacing);
}
