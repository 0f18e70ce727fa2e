// Decal operations of the editor: grab, stamp, set moves, set picks and deletes, each keeping the
// selection, the decal set and the terrain's decal grid in step.
#include "editor/editor_decals.h"

#include <math.h>
#include <stdlib.h>

#include "editor/editor.h"
#include "editor/editor_panel.h"
#include "editor/editor_view.h"
#include "terrain/decals.h"
#include "terrain/terrain.h"

static const float PI = 3.14159265358979f;

// Values of g_editor_level.current, which decide where a new decal enters the list; any other
// value acts as LEVEL_TOP.
enum { LEVEL_TOP = 0, LEVEL_UNDER = 1, LEVEL_OVER = 2, LEVEL_BOTTOM = 3 };
// Values of g_editor_orientation.current, which decide a stamped decal's angle; any other value
// acts as ORIENT_COPY.
enum { ORIENT_COPY = 0, ORIENT_RANDOM = 1, ORIENT_FLOW = 2, ORIENT_FLOW2 = 3, ORIENT_UPHILL = 4 };

// --- lists -----------------------------------------------------------------------------------

static DynArray *decal_list(void)
{
    return g_editor.terrain ? &g_editor.terrain->decal_list : nullptr;
}

static int decal_count(void)
{
    const DynArray *list = decal_list();
    return list && list->data ? list->count : 0;
}

// The pointer goes into the list's own block, so it must not be used after an insertion or
// erasure; callers copy the decal first when they need it later.
static TerrainDecal *decal_get(int index)
{
    const DynArray *list = decal_list();
    return list ? (TerrainDecal *)util_array_at(list, index) : nullptr;
}

static int *set_entries(void)
{
    return (int *)g_editor.decal_set.data;
}

static int set_count(void)
{
    return g_editor.decal_set.data ? g_editor.decal_set.count : 0;
}

static int set_find(int index)
{
    const int *v = set_entries();
    for (int i = 0; i < set_count(); i++) {
        if (v[i] == index)
            return i;
    }
    return -1;
}

// Does not look for duplicates, so the caller checks with set_find first. The element size is set
// here because the set may still be in its zeroed state.
static void set_append(int index)
{
    g_editor.decal_set.elem_size = (int)sizeof(int);
    if (!g_editor.decal_set.data)
        g_editor.decal_set.count = 0;
    util_array_append(&g_editor.decal_set, &index);
}

// Drops the entries but keeps the block for later appends.
static void set_clear(void)
{
    g_editor.decal_set.count = 0;
}

// --- insertion and removal with renumbering --------------------------------------------------

// Copies decal `d` in at `index`; the selection and the set follow the decals they named.
// 0 when the list can't grow (nothing changed).
static int decal_insert(int index, const TerrainDecal *d)
{
    Terrain *t = g_editor.terrain;
    const TerrainDecal copy = *d; // d may live in the list, whose block can move
    if (!t || !terrain_add_decal_at(t, index, &copy))
        return 0;
    // Entries at the insertion index move up too, since the decal that stood there is now one
    // further on. Inserting at 2 with selection 2 and set {1, 4} gives selection 3 and set {1, 5}.
    if (g_editor.sel_decal >= index)
        g_editor.sel_decal++;
    int *v = set_entries();
    for (int i = 0; i < set_count(); i++) {
        if (v[i] >= index)
            v[i]++;
    }
    t->dirty = 1;
    return 1;
}

// Removes a decal and renumbers what referred to later ones. Erasing 3 with selection 4 and set
// {1, 3, 5} leaves selection 3 and set {1, 4}. Erasing the selected decal leaves no selection, and
// the caller picks a new one.
static void decal_erase(int index)
{
    Terrain *t = g_editor.terrain;
    if (!t || !decal_get(index))
        return;
    terrain_delete_decal(t, index);
    // The erased decal's own entry goes before the renumbering; afterwards the next decal would
    // carry the same index and the two could not be told apart.
    const int at = set_find(index);
    if (at >= 0)
        util_array_remove(&g_editor.decal_set, at);
    int *v = set_entries();
    for (int i = 0; i < set_count(); i++) {
        if (v[i] > index)
            v[i]--;
    }
    if (g_editor.sel_decal == index)
        g_editor.sel_decal = -1;
    else if (g_editor.sel_decal > index)
        g_editor.sel_decal--;
    t->dirty = 1;
}

// --- geometry and filters ------------------------------------------------------------------

static int same_texture(const TerrainDecal *a, const TerrainDecal *b)
{
    return a->image == b->image && a->texture == b->texture;
}

// Squared distance, to be compared with a squared radius.
static float dist2(float x0, float z0, float x1, float z1)
{
    return (x1 - x0) * (x1 - x0) + (z1 - z0) * (z1 - z0);
}

static float dist2_centre(const TerrainDecal *d, const float c[2])
{
    return dist2(d->x, d->z, c[0], c[1]);
}

// Distance to the arrow tip, four marker scales from the centre along (-sin, -cos). An angle of 0
// therefore points towards -z, and the atan2f calls in editor_decal_stamp negate both arguments to
// match.
static float dist2_tip(const TerrainDecal *d, const float c[2])
{
    const float m4 = 4.0f * editor_marker_scale();
    return dist2(d->x - m4 * d->sin_angle, d->z - m4 * d->cos_angle, c[0], c[1]);
}

// With "Hide different" at "Yes", only decals of `like`'s texture pass, and none without `like`.
static int passes_filter(const TerrainDecal *d, const TerrainDecal *like)
{
    if (g_editor_hide_different.current != 1)
        return 1;
    return like && same_texture(d, like);
}

// Brings an angle into -pi..pi by keeping the fraction of a whole turn: 1.5 pi gives a = 1.25,
// fraction 0.25, result -0.5 pi.
static float wrap_angle(float angle)
{
    if (angle >= -PI && angle <= PI)
        return angle;
    const float a = (angle + PI) / (2.0f * PI);
    return (a - floorf(a)) * 2.0f * PI - PI;
}

// Sets angle, sine and cosine together; the tip test and the flow stamping read the stored sine
// and cosine, so the three must agree.
static void set_angle(TerrainDecal *d, float angle)
{
    d->angle = angle;
    d->sin_angle = sinf(angle);
    d->cos_angle = cosf(angle);
}

// Uniform in -pi..pi whatever the generator's range.
static float random_angle(void)
{
    return (float)((double)rand() / (double)RAND_MAX * 2.0 * PI - PI);
}

// --- operations -----------------------------------------------------------------------------

int editor_decal_insert_index(int k)
{
    const int count = decal_count();
    const TerrainDecal *d = decal_get(k);
    switch (g_editor_level.current) {
    case LEVEL_UNDER: {
        int i = k;
        while (d && i > 0 && same_texture(decal_get(i - 1), d))
            i--;
        return d ? i : count;
    }
    case LEVEL_OVER: {
        int i = k + 1;
        while (d && i < count && same_texture(decal_get(i), d))
            i++;
        return d ? i : count;
    }
    case LEVEL_BOTTOM:
        return 0;
    default:
        return count;
    }
}

// Carries the set along as if fixed to a decal that goes from `from` to `to`: each offset is
// turned by the change of angle, scaled, and laid off from the new position. With a quarter turn
// (delta = pi/2) and scale 1, offset (0, -1) becomes (-1, 0). The scale affects distances only,
// not decal sizes.
void editor_decal_set_transform(const TerrainDecal *from, const TerrainDecal *to, float scale)
{
    Terrain *t = g_editor.terrain;
    if (!t)
        return;
    const TerrainDecal f = *from, g = *to; // either may be a decal of the set itself
    const float delta = g.angle - f.angle;
    const float cd = cosf(delta), sd = sinf(delta);
    const int *v = set_entries();
    for (int i = 0; i < set_count(); i++) {
        TerrainDecal *d = decal_get(v[i]);
        if (!d)
            continue;
        // Taken out while the old position still stands and put back once the new one is complete,
        // so the decal grid matches the decal. Its list index stays the same throughout.
        terrain_remove_decal(t, v[i]);
        const float dx = d->x - f.x, dz = d->z - f.z;
        d->x = g.x + scale * (cd * dx + sd * dz);
        d->z = g.z + scale * (cd * dz - sd * dx);
        set_angle(d, wrap_angle(g.angle + (d->angle - f.angle)));
        terrain_insert_decal(t, v[i]);
        t->dirty = 1;
    }
}

// Builds a copy of the selected decal, places and turns it, inserts it by the level setting and
// selects it, then copies the set around it. With step the copy lands one stride from the old
// decal towards the cursor, however far the cursor is; otherwise it lands on the cursor.
void editor_decal_stamp(int step)
{
    const TerrainDecal *sel = decal_get(g_editor.sel_decal);
    if (!sel)
        return;
    // Copied by value because the insertions below can move the list, while the old position is
    // still needed for the final set transform.
    const TerrainDecal old = *sel;
    TerrainDecal n = old;
    float c[2];
    editor_cursor_world(c);
    const float stride = (float)g_editor_decal_spacing.value * old.size;

    if (step) {
        const float dx = c[0] - old.x, dz = c[1] - old.z;
        const float len = sqrtf(dx * dx + dz * dz);
        if (len > 0.0f) { // with the cursor on the decal there is no direction to step in
            n.x = old.x + dx / len * stride;
            n.z = old.z + dz / len * stride;
        }
    } else {
        n.x = c[0];
        n.z = c[1];
    }
    switch (g_editor_orientation.current) {
    case ORIENT_RANDOM:
        set_angle(&n, random_angle());
        break;
    case ORIENT_FLOW:
        // Points the arrow from the old decal to the cursor: a cursor straight along +x gives
        // -pi/2, whose arrow (-sin, -cos) is (1, 0).
        set_angle(&n, atan2f(-(c[0] - old.x), -(c[1] - old.z)));
        break;
    case ORIENT_FLOW2: {
        // b: half a step ahead of the selected decal along its arrow
        const float bx = old.x - 0.5f * stride * old.sin_angle;
        const float bz = old.z - 0.5f * stride * old.cos_angle;
        set_angle(&n, atan2f(-(c[0] - bx), -(c[1] - bz)));
        // A step goes half a stride along the old arrow, then half along the new; a click puts the
        // point half a stride ahead of the new decal on the cursor. With stride 4, the old decal
        // at (0, 0) with angle 0 and the cursor at (10, -2), b is (0, -2), so a step lands at (2,
        // -2) and a click at (8, -2).
        if (step) {
            n.x = bx - 0.5f * stride * n.sin_angle;
            n.z = bz - 0.5f * stride * n.cos_angle;
        } else {
            n.x = c[0] + 0.5f * stride * n.sin_angle;
            n.z = c[1] + 0.5f * stride * n.cos_angle;
        }
        break;
    }
    case ORIENT_UPHILL: {
        float normal[3];
        terrain_get_triangle_normal(g_editor.terrain, n.x, n.z, normal);
        const float len =
            sqrtf(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        const float nx = len > 0.0f ? normal[0] / len : 0.0f;
        const float nz = len > 0.0f ? normal[2] / len : 0.0f;
        // The arrow points against the horizontal part of the normal. When that part is shorter
        // than 1/32, a slope under about 1.8 degrees, its direction means little and a random
        // angle is used.
        if (nx * nx + nz * nz >= 1.0f / 1024.0f)
            set_angle(&n, atan2f(nx, nz));
        else
            set_angle(&n, random_angle());
        break;
    }
    default: // "Copy"
        break;
    }

    const int at = editor_decal_insert_index(g_editor.sel_decal);
    if (!decal_insert(at, &n))
        return;
    g_editor.sel_decal = at;
    for (int i = 0; i < set_count(); i++) {
        const TerrainDecal *member = decal_get(set_entries()[i]);
        if (!member)
            continue;
        const int pos = editor_decal_insert_index(set_entries()[i]);
        if (!decal_insert(pos, member))
            return;
        // The insertion has already shifted this entry if needed so that it still names the
        // source; writing pos makes it name the copy. Entries handled earlier were renumbered by
        // decal_insert.
        set_entries()[i] = pos;
    }
    // the set's copies take the places about the new decal that their sources have about the old
    editor_decal_set_transform(&old, decal_get(g_editor.sel_decal), 1.0f);
}

void editor_decal_click(void)
{
    if (decal_count() == 0)
        return;
    float c[2];
    editor_cursor_world(c);
    const float r2 = editor_pick_radius() * editor_pick_radius();
    const TerrainDecal *sel = decal_get(g_editor.sel_decal);
    float (*const tests[2])(const TerrainDecal *, const float *) = {dist2_centre, dist2_tip};
    // All centres are tried before any arrow tip, so a centre wins where both are in reach; within
    // a pass the lowest index wins.
    for (int kind = 0; kind < 2; kind++) {
        for (int i = 0; i < decal_count(); i++) {
            const TerrainDecal *d = decal_get(i);
            if (!passes_filter(d, sel) || !(tests[kind](d, c) < r2))
                continue;
            // Grabbing the selected decal again keeps the set, so it can be dragged along;
            // grabbing another one drops it.
            if (i != g_editor.sel_decal)
                set_clear();
            g_editor.drag_kind = kind + 1;
            g_editor.sel_decal = i;
            return;
        }
    }
    g_editor.drag_kind = 0;
    editor_decal_stamp(0);
}

// Adds every passing decal whose centre or tip is in reach, the radius being at least the pick
// radius. The selected decal is skipped because the set moves relative to it. With toggle, decals
// already in the set are taken out instead.
void editor_decal_set_pick(int toggle, float radius)
{
    if (decal_count() == 0)
        return;
    float c[2];
    editor_cursor_world(c);
    const float r = radius > editor_pick_radius() ? radius : editor_pick_radius();
    const TerrainDecal *sel = decal_get(g_editor.sel_decal);
    for (int i = 0; i < decal_count(); i++) {
        const TerrainDecal *d = decal_get(i);
        if (i == g_editor.sel_decal || !passes_filter(d, sel))
            continue;
        if (!(dist2_centre(d, c) < r * r) && !(dist2_tip(d, c) < r * r))
            continue;
        const int at = set_find(i);
        if (at < 0)
            set_append(i);
        else if (toggle)
            util_array_remove(&g_editor.decal_set, at);
    }
}

// Erases by centre only; a radius of exactly 0 means the pick radius. If the selected decal goes,
// the last remaining decal of its texture becomes selected, so stamping can go on with it.
void editor_decal_delete(float radius)
{
    if (decal_count() == 0)
        return;
    float c[2];
    editor_cursor_world(c);
    const float r = radius == 0.0f ? editor_pick_radius() : radius;
    const TerrainDecal *sel = decal_get(g_editor.sel_decal);
    const int had_sel = sel != nullptr;
    // The filter compares against this copy, since the selected decal may itself be erased during
    // the loop.
    TerrainDecal kept = {};
    if (sel)
        kept = *sel;
    for (int i = 0; i < decal_count();) {
        const TerrainDecal *d = decal_get(i);
        if (passes_filter(d, had_sel ? &kept : nullptr) && dist2_centre(d, c) < r * r)
            decal_erase(i); // the next decal now has this index
        else
            i++;
    }
    if (g_editor.sel_decal != -1)
        return;
    // The set was arranged around a selection that no longer exists, so it is emptied before
    // another decal is selected.
    set_clear();
    for (int i = decal_count() - 1; had_sel && i >= 0; i--) {
        if (same_texture(decal_get(i), &kept)) {
            g_editor.sel_decal = i;
            return;
        }
    }
}
