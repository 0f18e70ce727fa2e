// The side panel's actions: mode changes, save, gradient commands, switch points and statue snap.
#include "editor/editor_modes.h"

#include <math.h>

#include "bike/particle.h"
#include "editor/editor.h"
#include "editor/editor_gradient.h"
#include "editor/editor_panel.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"

enum {
    // Most samples "Set From Terrain" takes along one gradient: a gradient read from "edinfo" may
    // reach far beyond the ground, where a step of one cell would never end.
    FROM_TERRAIN_MAX_SAMPLES = 65536,
};

static const float THIN_EXACT = 1.0f / 1024.0f; // a point this close to the chord adds nothing
static const float THIN_CURVE = 0.0625f;        // between two curves the curve carries it
static const float COPY_OFFSET = 10.0f;         // "Copy Gradient" lays the copy this far aside

void editor_select_mode(int mode)
{
    if (mode < 0 || mode >= EDITOR_MODE_COUNT || mode == (int)g_editor.mode)
        return;
    g_editor.status = "OK";
    editor_undo_commit();
    g_editor.mode = (EditorMode)mode;
}

int editor_save_track(void)
{
    // Each saver reports its own failure; all of them run so that one bad file does not keep
    // the others from being saved.
    int ok = track_save_billboards();
    ok &= track_save_timing_gates();
    ok &= g_editor.terrain ? terrain_save(g_editor.terrain) : 0;
    ok &= track_save_statues();
    ok &= editor_save_edinfo();
    g_editor.status = ok ? "Saved!" : "Save failed!";
    return ok;
}

static EditorGradient *gradient_at(int i)
{
    return (EditorGradient *)util_array_at(&g_editor.gradients, i);
}

// --- gradients -------------------------------------------------------------------------------

static void copy_gradient(void)
{
    const int s = g_editor.sel_gradient;
    if (!gradient_at(s)) {
        g_editor.status = "No gradient selected";
        return;
    }
    editor_gradient_new();
    EditorGradient *copy = editor_selected_gradient();
    if (!copy || g_editor.sel_gradient == s)
        return; // the list could not grow
    // The append may have moved the array: the source is looked up again.
    const EditorGradient *src = gradient_at(s);
    const float gx = src->end_x - src->start_x, gz = src->end_z - src->start_z;
    const float len = sqrtf(gx * gx + gz * gz);
    // A gradient without length has no side to step to; its copy lies on top of it.
    const float nx = len > 0.0f ? gz * COPY_OFFSET / len : 0.0f;
    const float nz = len > 0.0f ? -gx * COPY_OFFSET / len : 0.0f;
    copy->start_x = src->start_x + nx;
    copy->start_z = src->start_z + nz;
    copy->end_x = src->end_x + nx;
    copy->end_z = src->end_z + nz;
    util_array_clear(&copy->points);
    util_array_clear(&copy->types);
    for (int i = 0; i < src->points.count && i < src->types.count; i++) {
        const ProfilePoint *p = (const ProfilePoint *)util_array_at(&src->points, i);
        const SegmentType *t = (const SegmentType *)util_array_at(&src->types, i);
        if (!editor_gradient_append_point(copy, p->distance, p->height, *t))
            break;
    }
}

static void set_segment_type(void)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g)
        return;
    SegmentType *t = (SegmentType *)util_array_at(&g->types, g_editor.sel_point);
    if (t)
        *t = g_editor_segment_type.current == 1 ? SEGMENT_CURVE : SEGMENT_LINE;
}

static ProfilePoint *profile_point(EditorGradient *g, int i)
{
    return (ProfilePoint *)util_array_at(&g->points, i);
}

static SegmentType *profile_type(EditorGradient *g, int i)
{
    return (SegmentType *)util_array_at(&g->types, i);
}

// How far point i lies from the chord between its neighbours (i - 1 and i + 1).
static float off_chord(EditorGradient *g, int i)
{
    const ProfilePoint *a = profile_point(g, i - 1), *p = profile_point(g, i);
    const ProfilePoint *b = profile_point(g, i + 1);
    const float v = a->height + (p->distance - a->distance) / (b->distance - a->distance) *
                                    (b->height - a->height);
    return fabsf(p->height - v);
}

static void remove_profile_point(EditorGradient *g, int i)
{
    util_array_remove(&g->points, i);
    util_array_remove(&g->types, i);
}

static void set_from_terrain(void)
{
    EditorGradient *g = editor_selected_gradient();
    const Terrain *t = g_editor.terrain;
    if (!g || !t)
        return;
    const float ax = g->start_x, az = g->start_z, ex = g->end_x, ez = g->end_z;
    const float D = hypotf(ex - ax, ez - az);
    if (!isfinite(D))
        return;
    util_array_clear(&g->points);
    util_array_clear(&g->types);
    if (D > 0.0f && t->spacing > 0.0f) {
        const float ux = (ex - ax) / D, uz = (ez - az) / D;
        const float step = fmaxf(t->spacing, D / (float)FROM_TERRAIN_MAX_SAMPLES);
        // Distances from a whole count of steps, so a long gradient's samples never stall.
        for (int k = 0;; k++) {
            const float s = (float)k * step;
            if (!(s < D))
                break;
            const float h = editor_coarse_height_at(t, t->levels, ax + ux * s, az + uz * s);
            if (!editor_gradient_append_point(g, s, h, SEGMENT_LINE))
                break;
        }
    }
    editor_gradient_append_point(g, D, editor_coarse_height_at(t, t->levels, ex, ez), SEGMENT_LINE);
    for (int i = 0; i < g->types.count; i++)
        *profile_type(g, i) = SEGMENT_CURVE;
    // Thinning: points on the straight line between their neighbours go, the one before them
    // becoming a line; then, between two curves, points the curve carries closely enough.
    for (int i = g->points.count - 2; i >= 1; i--) {
        if (off_chord(g, i) < THIN_EXACT) {
            remove_profile_point(g, i);
            *profile_type(g, i - 1) = SEGMENT_LINE;
        }
    }
    for (int i = g->points.count - 2; i >= 1; i--) {
        if (*profile_type(g, i - 1) == SEGMENT_CURVE && *profile_type(g, i) == SEGMENT_CURVE &&
            off_chord(g, i) < THIN_CURVE)
            remove_profile_point(g, i);
    }
    g_editor.sel_point = -1;
}

// --- gates, billboards, statues --------------------------------------------------------------

// "Set" (timed) turns every untimed entry of the selected gate into a timed one, "Clear" the
// other way; both lap lists change.
static void set_switch_point(int timed)
{
    const int gate = g_editor.sel_gate;
    if (!g_lap_gates || gate < 0 || gate >= g_checkpoint_count)
        return;
    const int from = timed ? gate + TRACK_UNTIMED : gate;
    const int to = timed ? gate : gate + TRACK_UNTIMED;
    const int entries = g_firstlap_gates + g_lap_gate_count;
    for (int i = 0; i < entries; i++)
        if (g_lap_gates[i] == from)
            g_lap_gates[i] = to;
}

static void set_billboard_height(void)
{
    Billboard *b = (Billboard *)util_array_at(&g_billboards, g_editor.sel_billboard);
    if (!b || !g_editor.terrain)
        return;
    b->height_offset = (float)g_editor_height.value;
    b->y = terrain_height_at(g_editor.terrain, b->x, b->z) + b->height_offset;
}

static void snap_to_gradient(void)
{
    const EditorGradient *g = editor_selected_gradient();
    Statue *st = (Statue *)util_array_at(&g_statues, g_editor.sel_statue);
    if (!g || !st || !g_editor.terrain || g_editor.terrain->locked)
        return;
    const float ax = g->start_x, az = g->start_z;
    const float dx = st->x - ax, dz = st->z - az;
    const float L = sqrtf(dx * dx + dz * dz);
    if (!(L > 0.0f))
        return; // a statue on the start has no direction to slide along: it stays
    float best = 0.0f, diff = -L;
    for (int i = 0; i < g->points.count; i++) {
        const float d = ((const ProfilePoint *)util_array_at(&g->points, i))->distance;
        if (fabsf(d - L) < fabsf(diff)) {
            best = d;
            diff = d - L;
        }
    }
    const float gx = g->end_x - ax, gz = g->end_z - az;
    const float gg = gx * gx + gz * gz;
    const float along = gg > 0.0f ? (dx * gx + dz * gz) / gg : 0.0f;
    const float qx = along * gx, qz = along * gz;
    const float p = sqrtf((qx - dx) * (qx - dx) + (qz - dz) * (qz - dz));
    float nx, nz, theta;
    if (p < fabsf(diff)) {
        nx = ax + qx;
        nz = az + qz;
        theta = atan2f(-qx, -qz);
    } else {
        nx = ax + dx * best / L;
        nz = az + dz * best / L;
        theta = atan2f(-dz, dx);
    }
    const float two_pi = 6.28318531f, pi = 3.14159265f;
    const float turns = (theta + pi) / two_pi;
    const float w = (turns - floorf(turns)) * two_pi - pi;
    if (st->yaw < TRACK_FACING_YAW)
        st->yaw = st->yaw > TRACK_UPRIGHT_YAW ? w : w - 2.0f * two_pi;
    st->x = nx;
    st->z = nz;
    st->y = 0.0f;
    track_place_statue(st);
    g_editor.terrain->dirty = 1;
}

// --- dispatch --------------------------------------------------------------------------------

void editor_panel_action(int key)
{
    const int item = g_editor.panel_focus;
    if (item >= 0 && item < EDITOR_MODE_COUNT) {
        if (ui_button_hit(&g_editor_mode_buttons[item], key))
            editor_select_mode(item);
        return;
    }
    switch (item) {
    case EDITOR_PANEL_SUBMODE:
        ui_choice_key(&g_editor_submode, key);
        break;
    case EDITOR_PANEL_SAVE:
        if (ui_button_hit(&g_editor_save, key))
            editor_save_track();
        break;
    case EDITOR_PANEL_ZOOM:
        ui_slider_key(&g_editor_zoom, key);
        break;
    case EDITOR_PANEL_STRENGTH:
        ui_slider_key(&g_editor_strength, key);
        break;
    case EDITOR_PANEL_FOCUS:
        ui_slider_key(&g_editor_focus, key);
        break;
    case EDITOR_PANEL_RADIUS:
        ui_slider_key(&g_editor_radius, key);
        break;
    case EDITOR_PANEL_BILLBOARD_SPACING:
        ui_slider_key(&g_editor_billboard_spacing, key);
        break;
    case EDITOR_PANEL_HEIGHT:
        ui_slider_key(&g_editor_height, key);
        set_billboard_height();
        break;
    case EDITOR_PANEL_NEW_GRADIENT:
        if (ui_button_hit(&g_editor_new_gradient, key))
            editor_gradient_new();
        break;
    case EDITOR_PANEL_COPY_GRADIENT:
        if (ui_button_hit(&g_editor_copy_gradient, key))
            copy_gradient();
        break;
    case EDITOR_PANEL_SEGMENT_TYPE:
        ui_choice_key(&g_editor_segment_type, key);
        set_segment_type();
        break;
    case EDITOR_PANEL_GRANULARITY:
        ui_slider_key(&g_editor_granularity, key);
        break;
    case EDITOR_PANEL_SET_FROM_TERRAIN:
        if (ui_button_hit(&g_editor_set_from_terrain, key))
            set_from_terrain();
        break;
    case EDITOR_PANEL_FLATTEN:
        if (ui_button_hit(&g_editor_flatten, key))
            editor_gradient_reset_profile();
        break;
    case EDITOR_PANEL_SET_SWITCH:
        if (ui_button_hit(&g_editor_set_switch, key))
            set_switch_point(1);
        break;
    case EDITOR_PANEL_CLEAR_SWITCH:
        if (ui_button_hit(&g_editor_clear_switch, key))
            set_switch_point(0);
        break;
    case EDITOR_PANEL_TILE:
        ui_slider_key(&g_editor_tile, key);
        break;
    case EDITOR_PANEL_SNAP_TO_GRADIENT:
        if (ui_button_hit(&g_editor_snap_to_gradient, key))
            snap_to_gradient();
        break;
    case EDITOR_PANEL_DECAL_SPACING:
        ui_slider_key(&g_editor_decal_spacing, key);
        break;
    case EDITOR_PANEL_ORIENTATION:
        ui_choice_key(&g_editor_orientation, key);
        break;
    case EDITOR_PANEL_HIDE_DIFFERENT:
        ui_choice_key(&g_editor_hide_different, key);
        break;
    case EDITOR_PANEL_LEVEL:
        ui_choice_key(&g_editor_level, key);
        break;
    default: // the panel's background, or the map: nothing
        break;
    }
}
