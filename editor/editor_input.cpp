// The editor's key and mouse handling, its billboard picking and deletion, and the undo step.
#include "editor/editor_input.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "bike/particle.h"
#include "editor/editor.h"
#include "editor/editor_decals.h"
#include "editor/editor_export.h"
#include "editor/editor_gradient.h"
#include "editor/editor_modes.h"
#include "editor/editor_panel.h"
#include "editor/editor_statues.h"
#include "editor/editor_update.h"
#include "editor/editor_view.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "terrain/decals.h"
#include "terrain/deform.h"
#include "terrain/terrain.h"

// Turns key and mouse button events into editor actions. The event handler at the end notes the
// key, refreshes which panel row has the focus, and then gives the event to the panel or to the
// map. Over the map a left press is dispatched by mode to a grab, a pick, a copy or an undo
// commit, and the matching release finishes the stroke; other keys go through the general map keys
// first and the mode's own keys last. All of them share g_editor, where a press leaves the
// selection and drag_kind for the rest of the drag.
enum {
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_DELETE = 127,
    KEY_CHARACTERS = 256, // codes below are characters
    // g_menu_keys slots of the arrows and the mouse buttons
    MENU_UP = 0,
    MENU_DOWN = 1,
    MENU_LEFT = 2,
    MENU_RIGHT = 3,
    MENU_CURSOR_LEFT = 8,
    MENU_CURSOR_RIGHT = 9,
};

static const float ZOOM_KEY_STEP = 0.5f;
// The two factors are reciprocals, so shrinking and then growing brings the set back to its size,
// up to rounding.
static const float DECAL_SHRINK = 0.9375f;  // 15/16
static const float DECAL_GROW = 1.0666667f; // 16/15

// The modes whose strokes a line anchor straightens.
static int brush_mode(EditorMode m)
{
    // The ranges rest on the order of the EditorMode values: reordering the enum changes which
    // modes use an anchor and, below, which ones commit.
    return m <= MODE_SMUDGE || (m >= MODE_GRADIENT_LINEAR_PAINT && m <= MODE_GRADIENT_EDIT) ||
           m == MODE_TILEMAP_EDIT;
}

// The modes whose strokes become an undo level at press and release.
static int committing_mode(EditorMode m)
{
    return m <= MODE_SNAP;
}

static float dist2(float x0, float z0, float x1, float z1)
{
    // Left squared, so callers compare it with r * r.
    return (x1 - x0) * (x1 - x0) + (z1 - z0) * (z1 - z0);
}

static void commit_now(void)
{
    // A caller that wants another status must set it after this call, as the undo step does.
    g_editor.status = "OK";
    editor_undo_commit();
}

// --- undo ------------------------------------------------------------------------------------

void editor_undo_step(void)
{
    EditorState *e = &g_editor;
    // Committing first gives a stroke still under way a level of its own, so that the step back
    // undoes that stroke and not the one before it.
    commit_now();
    Terrain *t = e->terrain;
    // A single level is the current state itself, with nothing older to go back to.
    if (e->undo_count <= 1 || !t) {
        e->status = "No more undo levels!";
        return;
    }
    e->undo_count--;
    // Adding the ring's length less one steps back without going negative. In a ring of 8, a head
    // of 0 becomes 7; the head lies one past the newest level, so level 6 is restored.
    e->undo_head = (e->undo_head + EDITOR_UNDO_LEVELS - 1) % EDITOR_UNDO_LEVELS;
    const UndoLevel *level = &e->undo[(e->undo_head + EDITOR_UNDO_LEVELS - 1) % EDITOR_UNDO_LEVELS];
    const size_t points = (size_t)t->size * (size_t)t->size;
    e->undo_pending = 0;
    // Both height arrays must go back together, since the coarse-level heights are read from
    // ref_heights and would otherwise still show the undone surface.
    memcpy(e->ref_heights, level->heights, points * sizeof(float));
    memcpy(t->heights, level->heights, points * sizeof(float));
    // Shading and normals take three bytes per point and are optional; a level without normals
    // leaves the normal map as it is.
    if (t->shading)
        memcpy(t->shading, level->shading, points * 3);
    if (t->normal_map && level->normals)
        memcpy(t->normal_map, level->normals, points * 3);
    t->change_count++;
    // Grid points run 0..N-1: the restored layers show once every tile is recomposed.
    terrain_mark_rect_dirty(t, 0, 0, t->size - 1, t->size - 1);
    e->status = "Undo!";
}

// --- billboards ------------------------------------------------------------------------------

// The first billboard within the pick radius of c, searched once round the list starting after
// the (clamped) selection, so that repeated presses step through billboards that overlap; -1 when
// none.
static int billboard_under(const float c[2])
{
    const int count = g_billboards.data ? g_billboards.count : 0;
    if (count <= 0)
        return -1;
    int b0 = g_editor.sel_billboard;
    b0 = b0 < 0 ? 0 : b0 > count - 1 ? count - 1 : b0;
    const float r = editor_pick_radius();
    // The selection is tried last: with 4 billboards and number 1 selected the order is 2, 3, 0,
    // 1, so a billboard standing alone is still found when it is already selected.
    for (int k = 1; k <= count; k++) {
        const int i = (b0 + k) % count;
        const Billboard *b = (const Billboard *)util_array_at(&g_billboards, i);
        if (dist2(b->x, b->z, c[0], c[1]) < r * r)
            return i;
    }
    return -1;
}

// A press on a billboard selects it; a press on free ground puts a copy of the selected one there.
static void billboard_press(void)
{
    float c[2];
    editor_cursor_world(c);
    const int hit = billboard_under(c);
    if (hit >= 0) {
        g_editor.sel_billboard = hit;
        g_editor.last_billboard = -1;
        // Loads the slider with the new selection's offset, which would otherwise still show the
        // previous one's.
        g_editor_height.value =
            ((const Billboard *)util_array_at(&g_billboards, hit))->height_offset;
        return;
    }
    editor_billboard_copy(g_editor.sel_billboard, c[0], c[1]);
}

// Index i after billboard `removed` left the list: shifted down, or -1 for the removed one.
static int billboard_renumbered(int i, int removed)
{
    // With 3 removed, 5 becomes 4, 2 stays and 3 becomes -1; an index of -1 stays -1.
    return i == removed ? -1 : i > removed ? i - 1 : i;
}

static void billboard_delete(void)
{
    float c[2];
    editor_cursor_world(c);
    // This is the stepping search of a press, so where billboards overlap, the one after the
    // selection goes before the selected one.
    const int i = billboard_under(c);
    if (i < 0 || i < g_user_billboards_start || i >= g_billboards.count)
        return; // particles, flaggers and the start gate's billboards stay
    util_array_remove(&g_billboards, i);
    // The depth sort keeps two entries per billboard.
    while (g_billboard_sort.count > 2 * g_billboards.count)
        util_array_remove(&g_billboard_sort, g_billboard_sort.count - 1);
    // Both remembered indices must follow the removal, or they would name the billboard that moved
    // into the gap.
    g_editor.sel_billboard = billboard_renumbered(g_editor.sel_billboard, i);
    g_editor.last_billboard = billboard_renumbered(g_editor.last_billboard, i);
}

// --- presses and releases over the map -------------------------------------------------------

static void gate_press(void)
{
    float c[2];
    editor_cursor_world(c);
    const float r = editor_pick_radius();
    // Handles come first: a gate's centre (drag_kind 1), then its arrow point (drag_kind 2), gate
    // by gate, so an earlier gate's arrow wins over a later gate's centre.
    for (int i = 0; i < g_checkpoint_count; i++) {
        const Checkpoint *g = &g_checkpoints[i];
        if (dist2(g->position[0], g->position[2], c[0], c[1]) < r * r) {
            g_editor.sel_gate = i;
            g_editor.drag_kind = 1;
            return;
        }
        // The direction need not have unit length, and one without a horizontal part has no arrow
        // to grab. At position (10, 20) with radius 5 and direction (0, 2), dl is 2 and the arrow
        // point is (10, 25).
        const float dl = hypotf(g->direction[0], g->direction[2]);
        if (dl > 0.0f) {
            const float fx = g->position[0] + g->radius * g->direction[0] / dl;
            const float fz = g->position[2] + g->radius * g->direction[2] / dl;
            if (dist2(fx, fz, c[0], c[1]) < r * r) {
                g_editor.sel_gate = i;
                g_editor.drag_kind = 2;
                return;
            }
        }
    }
    // Only when no handle was hit does the half disc in front of a gate count, so a handle lying
    // inside another gate's circle can still be grabbed.
    for (int i = 0; i < g_checkpoint_count; i++) {
        const Checkpoint *g = &g_checkpoints[i];
        // This vector runs from the cursor to the gate, so a negative dot product means the cursor
        // is in front. For a gate at (10, 20) facing (0, 1), a cursor at (10, 22) gives pz = -2
        // and a product of -2: a hit if the radius is above 2.
        const float px = g->position[0] - c[0], pz = g->position[2] - c[1];
        if (px * px + pz * pz < g->radius * g->radius &&
            px * g->direction[0] + pz * g->direction[2] < 0.0f) {
            g_editor.sel_gate = i;
            // Selected without a handle, so nothing is dragged.
            g_editor.drag_kind = 0;
            return;
        }
    }
    g_editor.sel_gate = -1;
    g_editor.drag_kind = 0;
}

static void placement_press(void)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g) {
        g_editor.drag_kind = 0;
        return;
    }
    float c[2];
    editor_cursor_world(c);
    const float r = editor_pick_radius();
    // The selected gradient's own ends are tried before any other gradient, and the start wins
    // where both are in reach. Picking another gradient starts no drag; its ends can be dragged
    // from the next press on.
    if (dist2(g->start_x, g->start_z, c[0], c[1]) <= r * r) {
        g_editor.drag_kind = 1;
    } else if (dist2(g->end_x, g->end_z, c[0], c[1]) > r * r) {
        g_editor.drag_kind = 0;
        editor_pick_gradient();
    } else {
        g_editor.drag_kind = 2;
    }
}

static void left_press(void)
{
    switch (g_editor.mode) {
    case MODE_RAISE:
    case MODE_LOWER:
    case MODE_SMOOTH:
    case MODE_SNAP:
        // Closes off what came before, so that the stroke now starting can be undone alone.
        commit_now();
        break;
    case MODE_SMUDGE: {
        float c[2];
        editor_cursor_world(c);
        // The stroke starts from the press point, not from where the last one ended.
        g_editor.smudge_x = c[0];
        g_editor.smudge_z = c[1];
        commit_now();
        break;
    }
    case MODE_GRADIENT_PLACEMENT:
        placement_press();
        break;
    case MODE_GRADIENT_EDIT:
        editor_profile_click();
        break;
    case MODE_TIMING_GATE:
        gate_press();
        break;
    case MODE_BILLBOARDS:
        billboard_press();
        break;
    case MODE_STATUES:
        editor_pick_statue();
        break;
    case MODE_DECALS:
        editor_decal_click();
        break;
    default: // the gradient brushes and Tilemap Edit stroke in the per-step update
        break;
    }
}

// A profile still as it was made: at most two points, all at height 0.
static int fresh_profile(const EditorGradient *g)
{
    // An empty profile passes too; a single height other than 0 marks the profile as shaped, and
    // it then keeps its points.
    if (g->points.count > 2)
        return 0;
    for (int i = 0; i < g->points.count; i++)
        if (((const ProfilePoint *)util_array_at(&g->points, i))->height != 0.0f)
            return 0;
    return 1;
}

static void left_release(void)
{
    const EditorMode m = g_editor.mode;
    // An anchor serves one stroke and is dropped at its release.
    if (brush_mode(m))
        g_editor.line_anchor_x = g_editor.line_anchor_z = -1.0f;
    if (committing_mode(m))
        commit_now();
    // drag_kind is tested below so that only a drag of an end rebuilds the profile, not a press
    // that merely picked a gradient.
    const EditorGradient *g = editor_selected_gradient();
    // A freshly placed gradient's flat profile follows its new length.
    if (m == MODE_GRADIENT_PLACEMENT && g_editor.drag_kind != 0 && g && fresh_profile(g))
        editor_gradient_reset_profile();
}

// --- keys over the map -----------------------------------------------------------------------

static int is_menu_key(int code, int slot)
{
    return code == g_menu_keys[slot];
}

// The digit keys 1..9 choose these modes.
static const EditorMode DIGIT_MODES[9] = {
    MODE_SMOOTH,
    MODE_SNAP,
    MODE_GRADIENT_LINEAR_PAINT,
    MODE_GRADIENT_LINEAR_ADD,
    MODE_GRADIENT_RADIAL_PAINT,
    MODE_GRADIENT_RADIAL_ADD,
    MODE_GRADIENT_PLACEMENT,
    MODE_GRADIENT_EDIT,
    MODE_TIMING_GATE,
};

static void line_anchor_key(void)
{
    if (!brush_mode(g_editor.mode))
        return;
    // A negative x means that no anchor is set, so the key sets one or clears it.
    if (g_editor.line_anchor_x < 0.0f) {
        float c[2];
        editor_cursor_world(c);
        g_editor.line_anchor_x = c[0];
        g_editor.line_anchor_z = c[1];
    } else {
        g_editor.line_anchor_x = g_editor.line_anchor_z = -1.0f;
    }
}

static void strength_key(float sign)
{
    // A step past either end lands on the end: 0.95 plus a step of 0.1 gives 1 when the maximum is
    // 1.
    float v = (float)g_editor_strength.value + sign * (float)g_editor_strength.step;
    const float lo = (float)g_editor_strength.min, hi = (float)g_editor_strength.max;
    g_editor_strength.value = v < lo ? lo : v > hi ? hi : v;
}

// The decal set grows or shrinks about the selected decal.
static void decal_scale_key(float scale)
{
    const Terrain *t = g_editor.terrain;
    const TerrainDecal *sel =
        t ? (const TerrainDecal *)util_array_at(&t->decal_list, g_editor.sel_decal) : nullptr;
    if (!sel)
        return;
    const TerrainDecal pose = *sel; // the transform moves the list's decals, this one among them
    // The same pose on both sides means no turn and no shift, so just the scale acts: a decal 4 m
    // from the selected one moves to 3.75 m with the shrinking factor.
    editor_decal_set_transform(&pose, &pose, scale);
}

// The mode keys of Billboards, Statues and Decals; 0 for a key the current mode does not use.
static int mode_key(int code)
{
    const EditorMode m = g_editor.mode;
    const int del = code == KEY_DELETE || code == 'x';
    if (m == MODE_BILLBOARDS && del) {
        billboard_delete();
        return 1;
    }
    if (m == MODE_STATUES) {
        if (del)
            editor_statue_delete();
        else if (code == 'd')
            editor_statue_clone();
        else
            return 0;
        return 1;
    }
    if (m == MODE_DECALS) {
        // Small letters act at the cursor, where a radius of 0 means the pick radius, and capitals
        // over the brush. 'm' toggles, while 'M' only adds, so that going over the same decals
        // twice does not drop them again.
        switch (code) {
        case KEY_DELETE:
        case 'x':
            editor_decal_delete(0.0f);
            return 1;
        case 'X':
            editor_decal_delete(editor_brush_radius());
            return 1;
        case 'd':
            // The copy becomes the selected decal, so repeated presses lay a row towards the
            // cursor.
            editor_decal_stamp(1);
            return 1;
        case 'm':
            editor_decal_set_pick(1, 0.0f);
            return 1;
        case 'M':
            editor_decal_set_pick(0, editor_brush_radius());
            return 1;
        case '{':
            decal_scale_key(DECAL_SHRINK);
            return 1;
        case '}':
            decal_scale_key(DECAL_GROW);
            return 1;
        }
    }
    return 0;
}

static int map_key(int code, int pressed)
{
    // A pan is a quarter of what is visible, so it shrinks as the view zooms in: a span of 200
    // moves by 50.
    const float quarter = editor_view_span() / 4.0f;
    // The arrows are tested before the character range because their codes come from the key
    // table; their releases are consumed too.
    if (is_menu_key(code, MENU_LEFT) || is_menu_key(code, MENU_RIGHT) ||
        is_menu_key(code, MENU_UP) || is_menu_key(code, MENU_DOWN)) {
        if (pressed) {
            if (is_menu_key(code, MENU_LEFT))
                g_editor.view_x -= quarter;
            else if (is_menu_key(code, MENU_RIGHT))
                g_editor.view_x += quarter;
            else if (is_menu_key(code, MENU_UP))
                g_editor.view_z -= quarter;
            else
                g_editor.view_z += quarter;
        }
        return 1;
    }
    // From here on only presses of character codes count.
    if (code < 0 || code >= KEY_CHARACTERS || !pressed)
        return 0;
    if (code >= '1' && code <= '9') {
        editor_select_mode(DIGIT_MODES[code - '1']);
        return 1;
    }
    switch (code) {
    case '=':
        g_editor_zoom.value += ZOOM_KEY_STEP; // the slider's maximum binds only the slider
        return 1;
    case '-':
        g_editor_zoom.value = fmax(g_editor_zoom.value - ZOOM_KEY_STEP, g_editor_zoom.min);
        return 1;
    case ']':
        strength_key(1.0f);
        return 1;
    case '[':
        strength_key(-1.0f);
        return 1;
    case 'i':
        // The key is consumed in every mode, though it acts just here.
        if (g_editor.mode == MODE_STATUES)
            editor_statue_interpolate();
        return 1;
    case 'l':
        line_anchor_key();
        return 1;
    case 's':
        editor_save_track();
        return 1;
    case 'p':
        editor_export_pov(); // its status tells whether the file was written
        return 1;
    case 'u':
        commit_now();
        return 1;
    case KEY_BACKSPACE:
        editor_undo_step();
        return 1;
    case 'f':
        editor_gradient_reset_profile();
        return 1;
    }
    // Mode keys come last, so a mode can't use a character already taken above.
    return mode_key(code);
}

// --- the event -------------------------------------------------------------------------------

int editor_handle_input(int code, int pressed)
{
    EditorState *e = &g_editor;
    if (code == KEY_TAB)
        return 0;
    if (pressed && code >= 0 && code < KEY_CHARACTERS) {
        // Only printable codes are shown as a character; Backspace gives "Pressed 0x08". The
        // status points into key_text, so the buffer has to live in the editor state. An action
        // further down may replace it, as the export does with "Pov!".
        if (code >= 32 && code <= 126)
            snprintf(e->key_text, sizeof e->key_text, "Pressed 0x%02x ('%c')", code, code);
        else
            snprintf(e->key_text, sizeof e->key_text, "Pressed 0x%02x", code);
        e->status = e->key_text;
    }
    // The focus follows the mouse only when it moves, so a focus set in another way holds while
    // the cursor rests.
    if (g_cursor_x != e->last_cursor_x || g_cursor_y != e->last_cursor_y) {
        e->last_cursor_x = g_cursor_x;
        e->last_cursor_y = g_cursor_y;
        e->panel_focus = ui_rect_under_mouse(g_editor_panel_rects);
    }
    if (is_menu_key(code, MENU_CURSOR_LEFT)) {
        if (pressed) {
            e->drag_steps = 0;
            if (e->panel_focus >= 0) {
                // left_drag remembers where the press began: 1 for the map, the panel offset plus
                // the row for the panel, 0 for no drag.
                e->left_drag = EDITOR_LEFT_DRAG_PANEL + e->panel_focus;
                editor_panel_action(code);
                return 0;
            }
            e->left_drag = 1;
            left_press();
            return 1;
        }
        // The start of the drag decides, not the place of release: a drag begun on the panel
        // commits nothing and keeps the line anchor, even if it ends over the map.
        if (e->left_drag == 1)
            left_release();
        e->left_drag = 0;
        return 1;
    }
    if (is_menu_key(code, MENU_CURSOR_RIGHT)) {
        e->right_drag = pressed ? 1 : 0;
        if (pressed) {
            // Panning is measured from the press point, so the view does not jump by the distance
            // moved since the last pan.
            e->pan_last_x = (float)g_cursor_x;
            e->pan_last_y = (float)g_cursor_y;
        }
        return 1;
    }
    // While a panel row has the focus it takes every remaining key, releases included, so map keys
    // such as 's' or the arrows work only with the focus off the panel.
    if (e->panel_focus >= 0) {
        if (pressed)
            editor_panel_action(code);
        return 1;
    }
    return map_key(code, pressed);
}
