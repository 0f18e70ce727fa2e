// The height brushes: Raise, Lower, Smooth, Smudge, the four gradient brushes and Snap.
#include "editor/editor_brush.h"

#include <math.h>

#include "editor/editor.h"
#include "editor/editor_gradient.h"
#include "editor/editor_panel.h"
#include "editor/editor_view.h"
#include "terrain/deform.h"
#include "terrain/terrain.h"

enum {
    SUBMODE_RAISE_ONLY = 1,
    SUBMODE_LOWER_ONLY = 2,
    SMOOTH_MAX_RADIUS = 1024, // grid points from the centre to the window's edge, at most
};

// Smoothing window: rows -(r-1)..(r-1), row k (by its distance from the centre row) spanning
// columns -half[k]..half[k].
struct SmoothWindow {
    int r;
    int half[SMOOTH_MAX_RADIUS];
    float samples; // points in the window
};

// A grid coordinate (already rounded) held to 0..n-1; not a number counts as 0.
static int editor_grid_bound(float coord, int n)
{
    if (!(coord > 0.0f))
        return 0;
    if (coord >= (float)(n - 1))
        return n - 1;
    return (int)coord;
}

static int editor_clamp_index(int i, int n)
{
    return i < 0 ? 0 : i >= n ? n - 1 : i;
}

// Stores a brushed height unless the terrain is locked, keeping the dirty flag and the range.
static void editor_store_height(Terrain *t, int ix, int iz, float h)
{
    if (t->locked)
        return;
    t->dirty = 1;
    if (h > t->max_height)
        t->max_height = h;
    if (h < t->min_height)
        t->min_height = h;
    t->heights[ix + (size_t)t->size * (size_t)iz] = h;
}

// What every application does after its points, whether or not any of them changed.
static void editor_brush_finish(Terrain *t, int x0, int z0, int x1, int z1)
{
    g_editor.undo_pending = 1;
    g_editor.status = "Update needed!";
    terrain_update_rect(t, x0, z0, x1, z1);
    t->change_count = (int)((unsigned)t->change_count + 1u);
}

static void editor_smooth_window(SmoothWindow *w, float amount)
{
    int r = (int)fminf(fmaxf(amount, 1.0f), (float)SMOOTH_MAX_RADIUS);
    w->r = r;
    w->samples = 0.0f;
    for (int k = 0; k < r; k++) {
        w->half[k] = (int)sqrtf((float)(r * r - k * k));
        w->samples += (float)(2 * w->half[k] + 1) * (k == 0 ? 1.0f : 2.0f);
    }
}

// Full window sum of the reference heights around (ix, iz), indices held to the grid.
static float editor_smooth_sum(const Terrain *t, const SmoothWindow *w, int ix, int iz)
{
    const int n = t->size;
    const float *ref = g_editor.ref_heights;
    float sum = 0.0f;
    for (int dz = -(w->r - 1); dz < w->r; dz++) {
        const float *row = ref + (size_t)n * (size_t)editor_clamp_index(iz + dz, n);
        const int h = w->half[dz < 0 ? -dz : dz];
        for (int dx = -h; dx <= h; dx++)
            sum += row[editor_clamp_index(ix + dx, n)];
    }
    return sum;
}

// The window sum of (ix, iz) from that of its left neighbour: per row the column that left the
// window out, the one that entered it in.
static float editor_smooth_slide(const Terrain *t, const SmoothWindow *w, int ix, int iz, float sum)
{
    const int n = t->size;
    const float *ref = g_editor.ref_heights;
    for (int dz = -(w->r - 1); dz < w->r; dz++) {
        const float *row = ref + (size_t)n * (size_t)editor_clamp_index(iz + dz, n);
        const int h = w->half[dz < 0 ? -dz : dz];
        sum += row[editor_clamp_index(ix + h, n)] - row[editor_clamp_index(ix - 1 - h, n)];
    }
    return sum;
}

// Smudge target at world point (x, z): the mean full-level reference height at the samples
// every half cell back along (ux, uz) while below a cells' distance, at least one.
static float editor_smudge_target(const Terrain *t, float x, float z, float ux, float uz,
                                  float amount)
{
    const float step = 0.5f * t->spacing, reach = amount * t->spacing;
    float sum = 0.0f;
    int samples = 0;
    do {
        const float along = step * (float)samples++;
        sum += editor_coarse_height_at(t, t->levels, x + ux * along, z + uz * along);
    } while (step * (float)samples < reach);
    return sum / (float)samples;
}

void editor_brush_apply(const float p[2])
{
    EditorState *e = &g_editor;
    Terrain *t = e->terrain;
    const EditorMode mode = e->mode;
    if (!t || !t->heights || !e->ref_heights || !(t->spacing > 0.0f) ||
        mode > MODE_GRADIENT_RADIAL_ADD || mode == MODE_SNAP)
        return;
    const float px = p[0], pz = p[1];
    float ux = 0.0f, uz = 0.0f; // Smudge: unit vector from the cursor back to the trailing point
    if (mode == MODE_SMUDGE) {
        const float sx = e->smudge_x - px, sz = e->smudge_z - pz;
        const float d2 = sx * sx + sz * sz;
        if (!(d2 >= 1.0f))
            return;
        const float d = sqrtf(d2);
        ux = sx / d;
        uz = sz / d;
        e->smudge_x = px + ux;
        e->smudge_z = pz + uz;
    }
    float ax = px, az = pz;
    if (e->line_anchor_x >= 0.0f) {
        ax = e->line_anchor_x;
        az = e->line_anchor_z;
    }
    e->line_anchor_x = px;
    e->line_anchor_z = pz;

    const float R = editor_brush_radius(), Ri = (float)g_editor_focus.value * R;
    const float amount = exp2f((float)g_editor_strength.value);
    const float s = t->spacing;
    const int n = t->size;
    const int ix0 = editor_grid_bound(floorf((fminf(px, ax) - R) / s), n);
    const int ix1 = editor_grid_bound(ceilf((fmaxf(px, ax) + R) / s), n);
    const int iz0 = editor_grid_bound(floorf((fminf(pz, az) - R) / s), n);
    const int iz1 = editor_grid_bound(ceilf((fmaxf(pz, az) + R) / s), n);

    SmoothWindow window;
    if (mode == MODE_SMOOTH)
        editor_smooth_window(&window, amount);
    float sum = 0.0f;
    int last_x = -2, last_z = -2; // point whose window sum `sum` holds

    const float dx = px - ax, dz = pz - az, dd = dx * dx + dz * dz;
    const float gain = fminf(fmaxf(amount, 0.0f), 1.0f); // gradient brushes: share per application
    const int submode = g_editor_submode.current;
    for (int iz = iz0; iz <= iz1; iz++) {
        for (int ix = ix0; ix <= ix1; ix++) {
            const float wx = (float)ix * s, wz = (float)iz * s;
            const float along = (wx - ax) * dx + (wz - az) * dz;
            float d;
            if (along >= dd)
                d = hypotf(wx - px, wz - pz);
            else if (along <= 0.0f)
                d = hypotf(wx - ax, wz - az);
            else
                d = hypotf(wx - (ax + dx * along / dd), wz - (az + dz * along / dd));
            if (!(d < R))
                continue;
            float w = 1.0f;
            if (d >= Ri) {
                const float u = (d - Ri) / (R - Ri);
                w = 1.0f - 3.0f * u * u + 2.0f * u * u * u;
            }
            const size_t i = ix + (size_t)n * (size_t)iz;
            const float b = e->ref_heights[i];
            float v = b;
            switch (mode) {
            case MODE_RAISE:
                v = b + amount;
                break;
            case MODE_LOWER:
                v = b - amount;
                break;
            case MODE_SMOOTH:
                sum = last_z == iz && last_x == ix - 1
                          ? editor_smooth_slide(t, &window, ix, iz, sum)
                          : editor_smooth_sum(t, &window, ix, iz);
                last_x = ix;
                last_z = iz;
                v = sum / window.samples;
                break;
            case MODE_SMUDGE:
                v = editor_smudge_target(t, wx, wz, ux, uz, amount);
                break;
            case MODE_GRADIENT_LINEAR_PAINT:
                v = editor_linear_gradient_height(wx, wz);
                break;
            case MODE_GRADIENT_LINEAR_ADD:
                v = editor_linear_gradient_height(wx, wz) + b;
                break;
            case MODE_GRADIENT_RADIAL_PAINT:
                v = editor_radial_gradient_height(wx, wz);
                break;
            case MODE_GRADIENT_RADIAL_ADD:
                v = editor_radial_gradient_height(wx, wz) + b;
                break;
            default:
                break;
            }
            const float target = b + (v - b) * w;
            const float live = t->heights[i];
            if (fabsf(target - b) <= fabsf(live - b))
                continue;
            float h = target;
            if (mode >= MODE_GRADIENT_LINEAR_PAINT) {
                const float delta = gain * (target - b);
                h = delta >= 0.0f ? fminf(target, live + delta) : fmaxf(target, live + delta);
            }
            if (submode == SUBMODE_RAISE_ONLY)
                h = fmaxf(h, b);
            else if (submode == SUBMODE_LOWER_ONLY)
                h = fminf(h, b);
            editor_store_height(t, ix, iz, h);
        }
    }
    editor_brush_finish(t, ix0, iz0, ix1, iz1);
}

// Lowest multiple of `block` cells at or below world coordinate `coord`, held to the grid.
static int editor_block_origin(float coord, float spacing, int block, int n)
{
    return editor_grid_bound(floorf(floorf(coord / spacing) / (float)block) * (float)block, n);
}

void editor_brush_snap(const float p[2])
{
    EditorState *e = &g_editor;
    Terrain *t = e->terrain;
    if (!t || !t->heights || !e->ref_heights || !(t->spacing > 0.0f))
        return;
    const float amount = exp2f((float)g_editor_strength.value);
    int m = 0;
    while (m < 24 && !(t->spacing * exp2f((float)m) >= amount))
        m++;
    const int block = 1 << m, n = t->size;
    const int ix0 = editor_block_origin(p[0], t->spacing, block, n);
    const int iz0 = editor_block_origin(p[1], t->spacing, block, n);
    const int ix1 = editor_clamp_index(ix0 + block, n), iz1 = editor_clamp_index(iz0 + block, n);
    for (int iz = iz0; iz <= iz1; iz++)
        for (int ix = ix0; ix <= ix1; ix++)
            editor_store_height(t, ix, iz, editor_coarse_height_at_cell(t, t->levels - m, ix, iz));
    editor_brush_finish(t, ix0 - 1, iz0 - 1, ix1 + 1, iz1 + 1);
}
