// Statue operations of the editor: pick, delete, copy and line-up.
#include "editor/editor_statues.h"

#include <math.h>
#include <stdlib.h>

#include "editor/editor.h"
#include "editor/editor_view.h"
#include "race/track.h"
#include "terrain/terrain.h"

// Edits the track's statue list in answer to the cursor. Picking only records its result in
// g_editor as a drag kind and an index, which the other operations and the drag code read later.
// Delete, clone and interpolate first refuse a locked terrain, then change g_statues and finish in
// statues_changed, so that the grid and the dirty flag follow the list.
static Statue *statue_at(int i)
{
    return (Statue *)util_array_at(&g_statues, i);
}

static int statue_count(void)
{
    return g_statues.data ? g_statues.count : 0;
}

static int terrain_locked(void)
{
    return g_editor.terrain && g_editor.terrain->locked;
}

static void statues_changed(void)
{
    track_grid_rebuild();
    if (g_editor.terrain)
        g_editor.terrain->dirty = 1;
}

static float dist2(float x0, float z0, float x1, float z1)
{
    return (x1 - x0) * (x1 - x0) + (z1 - z0) * (z1 - z0);
}

void editor_pick_statue(void)
{
    float c[2];
    editor_cursor_world(c);
    const float r2 = editor_pick_radius() * editor_pick_radius();
    // The arrow marker is drawn 4 marker units long, so the tip test below uses the same length
    // and follows the zoom with it.
    const float m4 = 4.0f * editor_marker_scale();
    // centres first: a tip lying on another statue's centre grabs the centre
    for (int i = 0; i < statue_count(); i++) {
        const Statue *st = statue_at(i);
        if (dist2(st->x, st->z, c[0], c[1]) < r2) {
            g_editor.drag_kind = 1;
            g_editor.sel_statue = i;
            return;
        }
    }
    for (int i = 0; i < statue_count(); i++) {
        const Statue *st = statue_at(i);
        if (dist2(st->x - m4 * sinf(st->yaw), st->z - m4 * cosf(st->yaw), c[0], c[1]) < r2) {
            g_editor.drag_kind = 2;
            g_editor.sel_statue = i;
            return;
        }
    }
    g_editor.drag_kind = 0;
    g_editor.sel_statue = -1;
}

void editor_statue_delete(void)
{
    if (terrain_locked())
        return;
    float c[2];
    editor_cursor_world(c);
    const float r2 = editor_pick_radius() * editor_pick_radius();
    // A negative g_first_user_statue would index before the list, so the scan then starts at 0.
    for (int i = g_first_user_statue < 0 ? 0 : g_first_user_statue; i < statue_count(); i++) {
        Statue *st = statue_at(i);
        if (!(dist2(st->x, st->z, c[0], c[1]) < r2))
            continue;
        // The statue owns its shape string, so it is freed while the entry that points to it still
        // exists.
        free(st->shape);
        util_array_remove(&g_statues, i);
        statues_changed();
        return;
    }
}

void editor_statue_clone(void)
{
    const Statue *sel = statue_at(g_editor.sel_statue);
    if (terrain_locked() || !sel)
        return;
    // The names as the track file gave them, so that a copy of a statue whose model or picture
    // is missing here is saved with the same names as its original.
    const Statue src = *sel; // the add may move the array
    float c[2];
    editor_cursor_world(c);
    // An unchanged count after the add means that no copy was made, and the terrain then stays
    // unmarked.
    const int before = statue_count();
    track_add_statue(c[0], src.height_offset, c[1], src.yaw, src.model_name, src.texture_name,
                     src.shape_name);
    if (statue_count() > before)
        statues_changed();
}

void editor_statue_interpolate(void)
{
    const int s = g_editor.sel_statue, e = statue_count() - 1;
    // Needs one statue to move and one to end on: with 5 statues the highest usable selection is
    // 2, which moves 3 and ends on 4.
    if (terrain_locked() || s < 0 || s > statue_count() - 3)
        return;
    const Statue *first = statue_at(s);
    // The whole run is checked, the last statue included, before the first one moves, so a
    // mismatch leaves no half-finished line.
    for (int i = s + 1; i <= e; i++) {
        const Statue *st = statue_at(i);
        if (st->model != first->model || st->texture != first->texture) {
            g_editor.status = "Bad match for interpolate!";
            return;
        }
    }
    const Statue *last = statue_at(e);
    for (int i = s + 1; i < e; i++) {
        Statue *st = statue_at(i);
        // With s = 2 and e = 6, statue 3 gets t = 0.25 and statue 5 gets 0.75. The two ends are
        // never written, so they stay valid as references throughout the loop.
        const float t = (float)(i - s) / (float)(e - s);
        st->x = first->x + t * (last->x - first->x);
        st->z = first->z + t * (last->z - first->z);
        st->y = 0.0f;
        track_place_statue(st);
    }
    statues_changed();
}
