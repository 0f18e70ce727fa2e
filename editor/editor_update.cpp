// The editor's per-step update: hover, panning, slider drags and the map drags of every mode.
#include "editor/editor_update.h"

#include <math.h>

#include "bike/particle.h"
#include "editor/editor.h"
#include "editor/editor_brush.h"
#include "editor/editor_decals.h"
#include "editor/editor_gradient.h"
#include "editor/editor_modes.h"
#include "editor/editor_panel.h"
#include "editor/editor_tiles.h"
#include "editor/editor_view.h"
#include "engine/image/tex.h"
#include "engine/ui/ui.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/track_objects.h"
#include "terrain/decals.h"
#include "terrain/terrain.h"

static const float PI = 3.14159265358979f;

enum {
    BRUSH_STEPS = 32, // steps between two brush applications or tile strokes
    SNAP_STEPS = 16,
};

// Reads and advances the drag's step count: 1 on the first step after the press and on every
// n-th after it.
static int drag_step_due(int n)
{
    const unsigned steps = (unsigned)g_editor.drag_steps;
    g_editor.drag_steps = (int)((steps + 1u) & 0x7fffffffu);
    return steps % (unsigned)n == 0;
}

static float dist2(float ax, float az, float bx, float bz)
{
    const float dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz;
}

// Terrain that takes moves of gates and statues: there and not locked against edits.
static Terrain *editable_terrain(void)
{
    Terrain *t = g_editor.terrain;
    return t && !t->locked ? t : nullptr;
}

// --- gradients -------------------------------------------------------------------------------

// A gradient still placed by its two ends: at most two profile points, all at height 0.
static int gradient_is_fresh(const EditorGradient *g)
{
    if (g->points.count > 2)
        return 0;
    for (int i = 0; i < g->points.count; i++) {
        if (((const ProfilePoint *)util_array_at(&g->points, i))->height != 0.0f)
            return 0;
    }
    return 1;
}

static void drag_gradient(const float c[2])
{
    EditorGradient *g = editor_selected_gradient();
    if (!g)
        return;
    const int fresh = gradient_is_fresh(g);
    if (g_editor.drag_kind == 1) {
        if (fresh) {
            g->start_x = c[0];
            g->start_z = c[1];
        } else {
            const float dx = c[0] - g->start_x, dz = c[1] - g->start_z;
            g->start_x += dx;
            g->start_z += dz;
            g->end_x += dx;
            g->end_z += dz;
        }
    } else if (g_editor.drag_kind == 2) {
        if (fresh) {
            g->end_x = c[0];
            g->end_z = c[1];
            return;
        }
        // a shaped gradient turns about its start and keeps the length of its profile
        const float dx = c[0] - g->start_x, dz = c[1] - g->start_z;
        const float len = sqrtf(dx * dx + dz * dz);
        if (!(len > 0.0f))
            return; // the cursor on the start gives no direction: wait for it to move off
        const ProfilePoint *last =
            (const ProfilePoint *)util_array_at(&g->points, g->points.count - 1);
        const float reach = last ? last->distance : 0.0f;
        g->end_x = g->start_x + dx / len * reach;
        g->end_z = g->start_z + dz / len * reach;
    }
}

static float snap_to(float v, float g)
{
    return floorf(v / g + 0.5f) * g;
}

static void drag_profile_point(const float c[2])
{
    EditorGradient *g = editor_selected_gradient();
    const int i = g_editor.sel_point;
    if (!g || g_editor.drag_kind != 1 || i < 0 || i >= g->points.count)
        return;
    float d = c[0] - g->start_x, h = g->start_z - c[1];
    const float granularity = g_editor_granularity.value;
    if (granularity != 0.0f) {
        d = snap_to(d, granularity);
        h = snap_to(h, granularity);
    }
    ProfilePoint *p = (ProfilePoint *)util_array_at(&g->points, i);
    if (i == 0 || i == g->points.count - 1) {
        p->height = h;
        return;
    }
    const ProfilePoint *before = (const ProfilePoint *)util_array_at(&g->points, i - 1);
    const ProfilePoint *after = (const ProfilePoint *)util_array_at(&g->points, i + 1);
    if (d > before->distance && d < after->distance) {
        p->distance = d;
        p->height = h;
        return;
    }
    // dragged past a neighbour: the point goes, and the drag with it
    util_array_remove(&g->points, i);
    util_array_remove(&g->types, i);
    g_editor.drag_kind = 0;
    g_editor.sel_point = -1;
}

// --- timing gates, billboards, statues -------------------------------------------------------

static void drag_gate(const float c[2])
{
    Terrain *t = editable_terrain();
    const int i = g_editor.sel_gate;
    if (!t || !g_checkpoints || i < 0 || i >= g_checkpoint_count || g_editor.drag_kind == 0)
        return;
    Checkpoint *gate = &g_checkpoints[i];
    if (g_editor.drag_kind == 1) {
        gate->position[0] = c[0];
        gate->position[1] = 0.0f;
        gate->position[2] = c[1];
    } else if (g_editor.drag_kind == 2) {
        const float dx = c[0] - gate->position[0], dz = c[1] - gate->position[2];
        const float len = sqrtf(dx * dx + dz * dz);
        // with the cursor on the centre the gate would point nowhere and gate passing would
        // meet a gate of no size: keep the last aim until the cursor moves off
        if (!(len >= EDITOR_MIN_AIM))
            return;
        gate->direction[0] = dx;
        gate->direction[1] = 0.0f;
        gate->direction[2] = dz;
        gate->radius = len;
    } else {
        return;
    }
    t->dirty = 1;
}

void editor_billboard_copy(int from, float x, float z)
{
    const Billboard *src = (const Billboard *)util_array_at(&g_billboards, from);
    if (!src)
        return;
    const Billboard s = *src; // the list may move when it grows
    // the name the track file gave, so that a picture missing here still saves with the copy
    const char *name = s.name ? s.name : s.texture ? tex_name((unsigned)s.texture) : nullptr;
    const int before = g_billboards.count;
    const int i = track_add_billboard(x, s.height_offset, z, s.height, s.aspect, name);
    Billboard *b = (Billboard *)util_array_at(&g_billboards, i);
    if (b && g_billboards.count > before) {
        b->tint[0] = s.tint[0];
        b->tint[1] = s.tint[1];
        b->tint[2] = s.tint[2];
        g_editor.last_billboard = i;
    }
}

static void drag_billboards(const float c[2])
{
    const Billboard *sel = (const Billboard *)util_array_at(&g_billboards, g_editor.sel_billboard);
    const Billboard *last =
        (const Billboard *)util_array_at(&g_billboards, g_editor.last_billboard);
    if (!sel || !last)
        return;
    // a billboard of no width (a zero aspect or height in the file) would give no spacing and a
    // copy on every step; the pick radius is the least room between two copies
    const float q = fmaxf((float)g_editor_billboard_spacing.value * last->aspect * last->height,
                          editor_pick_radius());
    const float q2 = q * q;
    if (dist2(c[0], c[1], last->x, last->z) < q2)
        return;
    for (int k = 0; k < g_billboards.count; k++) {
        const Billboard *b = (const Billboard *)util_array_at(&g_billboards, k);
        if (dist2(c[0], c[1], b->x, b->z) < q2)
            return;
    }
    editor_billboard_copy(g_editor.sel_billboard, c[0], c[1]);
}

// An angle in -pi..pi, in single precision as the statue file keeps it.
static float wrap_pi(float a)
{
    const float turns = (a + PI) / (2.0f * PI);
    return (turns - floorf(turns)) * (2.0f * PI) - PI;
}

static void drag_statue(const float c[2])
{
    Terrain *t = editable_terrain();
    Statue *st = (Statue *)util_array_at(&g_statues, g_editor.sel_statue);
    if (!t || !st)
        return;
    if (g_editor.drag_kind == 1) {
        st->x = c[0];
        st->y = 0.0f;
        st->z = c[1];
        track_place_statue(st);
        t->dirty = 1;
        track_grid_rebuild();
    } else if (g_editor.drag_kind == 2) {
        if (st->yaw >= TRACK_FACING_YAW)
            return; // a camera-facing statue has no heading to turn
        const float w = wrap_pi(atan2f(st->x - c[0], st->z - c[1]));
        // an upright statue keeps its encoding below -2 pi
        st->yaw = st->yaw > TRACK_UPRIGHT_YAW ? w : w - 4.0f * PI;
        track_place_statue(st);
        t->dirty = 1;
    }
}

// --- tiles and decals ------------------------------------------------------------------------

static void drag_tiles(const float c[2])
{
    if (!drag_step_due(BRUSH_STEPS))
        return;
    float ax = c[0], az = c[1];
    if (g_editor.line_anchor_x >= 0.0f) {
        ax = g_editor.line_anchor_x;
        az = g_editor.line_anchor_z;
    }
    g_editor.line_anchor_x = c[0];
    g_editor.line_anchor_z = c[1];
    editor_tile_paint(ax, az, c[0], c[1], editor_brush_radius());
}

// Moves or turns the selected decal into `to`, taking it out of the grid and back in, and the
// decal set along with it.
static void decal_repose(Terrain *t, TerrainDecal *d, const TerrainDecal &to)
{
    const int i = g_editor.sel_decal;
    terrain_remove_decal(t, i);
    const TerrainDecal old = *d;
    *d = to;
    const TerrainDecal now = *d;
    terrain_insert_decal(t, i);
    t->dirty = 1;
    editor_decal_set_transform(&old, &now, 1.0f);
}

static void drag_decal(const float c[2])
{
    Terrain *t = g_editor.terrain;
    TerrainDecal *d = t && t->decal_list.data
                          ? (TerrainDecal *)util_array_at(&t->decal_list, g_editor.sel_decal)
                          : nullptr;
    if (!d)
        return;
    if (g_editor.drag_kind == 1) {
        if (fabsf(d->x - c[0]) < 0.001f && fabsf(d->z - c[1]) < 0.001f)
            return;
        TerrainDecal to = *d;
        to.x = c[0];
        to.z = c[1];
        decal_repose(t, d, to);
    } else if (g_editor.drag_kind == 2) {
        const float a = atan2f(d->x - c[0], d->z - c[1]);
        if (fabsf(d->angle - a) < 0.001f)
            return;
        TerrainDecal to = *d;
        to.angle = a;
        to.sin_angle = sinf(a);
        to.cos_angle = cosf(a);
        decal_repose(t, d, to);
    } else {
        const float spacing = (float)g_editor_decal_spacing.value;
        float e = sqrtf(dist2(c[0], c[1], d->x, d->z));
        if (g_editor_orientation.current == 3) { // "Flow2": also clear of the point half a step on
            const float half = d->size * spacing * 0.5f;
            e = fminf(e, sqrtf(dist2(c[0], c[1], d->x - d->sin_angle * half,
                                     d->z - d->cos_angle * half)));
        }
        if (e > spacing * d->size)
            editor_decal_stamp(0);
    }
}

// --- the step --------------------------------------------------------------------------------

static void drag_map(void)
{
    float c[2];
    editor_cursor_world(c);
    switch (g_editor.mode) {
    case MODE_RAISE:
    case MODE_LOWER:
    case MODE_SMOOTH:
    case MODE_SMUDGE:
    case MODE_GRADIENT_LINEAR_PAINT:
    case MODE_GRADIENT_LINEAR_ADD:
    case MODE_GRADIENT_RADIAL_PAINT:
    case MODE_GRADIENT_RADIAL_ADD:
        if (drag_step_due(BRUSH_STEPS))
            editor_brush_apply(c);
        break;
    case MODE_SNAP:
        if (drag_step_due(SNAP_STEPS))
            editor_brush_snap(c);
        break;
    case MODE_GRADIENT_PLACEMENT:
        drag_gradient(c);
        break;
    case MODE_GRADIENT_EDIT:
        drag_profile_point(c);
        break;
    case MODE_TIMING_GATE:
        drag_gate(c);
        break;
    case MODE_BILLBOARDS:
        drag_billboards(c);
        break;
    case MODE_STATUES:
        drag_statue(c);
        break;
    case MODE_TILEMAP_EDIT:
        drag_tiles(c);
        break;
    case MODE_DECALS:
        drag_decal(c);
        break;
    }
}

void editor_update(void)
{
    EditorState *e = &g_editor;
    if (g_cursor_x != e->last_cursor_x || g_cursor_y != e->last_cursor_y) {
        e->last_cursor_x = g_cursor_x;
        e->last_cursor_y = g_cursor_y;
        e->panel_focus = ui_rect_under_mouse(g_editor_panel_rects);
    }
    if (e->right_drag) {
        const float p = editor_pixel_size();
        e->view_x += (e->pan_last_x - (float)g_cursor_x) * p;
        e->view_z += (e->pan_last_y - (float)g_cursor_y) * p;
        e->pan_last_x = (float)g_cursor_x;
        e->pan_last_y = (float)g_cursor_y;
    }
    if (e->left_drag == 0)
        return;
    if (e->left_drag >= EDITOR_LEFT_DRAG_PANEL) {
        // a slider's knob follows the mouse while it stays over the item pressed
        if (e->panel_focus == e->left_drag - EDITOR_LEFT_DRAG_PANEL)
            editor_panel_action(UI_KEY_DRAG);
        return;
    }
    if (e->left_drag == 1)
        drag_map();
}
