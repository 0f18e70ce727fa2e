// Ruts: the wheel-mark ring, dig and heap brushes, and the once-per-step re-lighting of the
// ground they touched.
#include "bike/rut.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bike/bike.h"
#include "engine/core/util.h"
#include "terrain/deform.h"
#include "terrain/terrain.h"

float g_erode_amount;

static const float RUT_CLEARANCE = 10.0f;             // ft a mark must lie from the frame to be dug
static const float RUT_LEAST_FORCE2 = 0x1p-10f;       // a force with less square has no direction
static const float RUT_AMOUNT_SCALE = 1.0f / 2048.0f; // ft dug per unit of g_erode_amount

// Grid rectangles (x0, z0, x1, z1, inclusive) that brushes changed since the last refresh, all
// on one terrain.
static int s_rects[RUT_PENDING_RECTS][4];
static int s_rect_count;
static Terrain *s_rect_terrain;

// One bit per grid point, row after row, set while a point waits to be re-lit; all clear
// between refreshes.
static uint64_t *s_bits;
static size_t s_bits_words;

static float rut_clamp01(float v)
{
    return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f); // NaN gives 0
}

static int rut_clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

static const TileErosion *rut_erosion(const Terrain *t, float x, float z)
{
    int tile = t->tile_map ? t->tile_map[terrain_tile_index_at(t, x, z)] : 0;
    return &t->erosion[tile];
}

void rut_record_wheel(Bike *bike, WheelContact *wc)
{
    const Terrain *t = g_terrain;
    if (!t || !(wc->depth > 0.0f))
        return;
    int next = (bike->wheel_mark_write + 1) % BIKE_WHEEL_MARKS;
    if (next == bike->wheel_mark_read)
        return; // full
    const TileErosion *e = rut_erosion(t, wc->point[0], wc->point[2]);
    const dReal *lv = dBodyGetLinearVel(wc->body);
    float speed = (float)sqrt(lv[0] * lv[0] + lv[1] * lv[1] + lv[2] * lv[2]);
    // Equal speeds resolve through the division: above them infinity gives the full force, at
    // them 0/0 gives none.
    float u = rut_clamp01((speed - e->off_speed) / (e->on_speed - e->off_speed));
    WheelMark *m = &bike->wheel_marks[bike->wheel_mark_write];
    m->x = wc->point[0];
    m->z = wc->point[2];
    m->force_x = u * (float)wc->feedback.f1[0];
    m->force_z = u * (float)wc->feedback.f1[2];
    float f2 = m->force_x * m->force_x + m->force_z * m->force_z;
    if (f2 > e->lower * e->lower && f2 > RUT_LEAST_FORCE2)
        bike->wheel_mark_write = next;
}

// Bits x0..x1 of one row set (set 1) or cleared (set 0).
static void rut_bits_span(uint64_t *row, int x0, int x1, int set)
{
    for (int w = x0 >> 6; w <= x1 >> 6; w++) {
        int lo = w == x0 >> 6 ? x0 & 63 : 0;
        int hi = w == x1 >> 6 ? x1 & 63 : 63;
        uint64_t mask = (~0ull >> (63 - hi)) & (~0ull << lo);
        if (set)
            row[w] |= mask;
        else
            row[w] &= ~mask;
    }
}

// The first x in x..x1 whose bit is `set`, or x1 + 1 when there is none.
static int rut_bits_find(const uint64_t *row, int x, int x1, int set)
{
    while (x <= x1) {
        uint64_t w = set ? row[x >> 6] : ~row[x >> 6];
        w >>= x & 63;
        if (w) {
            int found = x + __builtin_ctzll(w);
            return found <= x1 ? found : x1 + 1;
        }
        x = (x | 63) + 1;
    }
    return x1 + 1;
}

// Re-lights the waiting points of the pending rectangles. Every rectangle's points are flagged
// first; then each rectangle re-lights the runs still flagged in its rows and clears them, as
// few blocks as the runs allow, so overlapping brushes re-light their common points once.
static void rut_refresh_rects(Terrain *t)
{
    int n = t->size;
    size_t stride = ((size_t)n + 63) / 64;
    size_t words = stride * (size_t)n;
    if (words != s_bits_words) {
        free(s_bits);
        s_bits = (uint64_t *)util_xmalloc(words * sizeof(uint64_t));
        memset(s_bits, 0, words * sizeof(uint64_t));
        s_bits_words = words;
    }
    // the bounds as the re-lighting clamps them
    for (int i = 0; i < s_rect_count; i++) {
        int *r = s_rects[i];
        for (int k = 0; k < 4; k++)
            r[k] = rut_clamp(r[k], 0, n - 1);
        for (int z = r[1]; z <= r[3]; z++)
            rut_bits_span(s_bits + stride * (size_t)z, r[0], r[2], 1);
    }
    for (int i = 0; i < s_rect_count; i++) {
        const int *r = s_rects[i];
        int open = 0, bx0 = 0, bx1 = 0, bz0 = 0; // a block of equal runs in consecutive rows
        for (int z = r[1]; z <= r[3]; z++) {
            uint64_t *row = s_bits + stride * (size_t)z;
            int x0 = rut_bits_find(row, r[0], r[2], 1);
            int x1 = rut_bits_find(row, x0, r[2], 0) - 1;
            int single = rut_bits_find(row, x1 + 1, r[2], 1) > r[2];
            if (open && single && x0 == bx0 && x1 == bx1)
                continue; // the block grows by this row
            if (open)
                terrain_update_rect(t, bx0, bz0, bx1, z - 1);
            open = 0;
            if (x0 > r[2])
                continue; // nothing left in this row
            if (single) {
                open = 1;
                bx0 = x0;
                bx1 = x1;
                bz0 = z;
                continue;
            }
            for (int x = x0; x <= r[2]; x = rut_bits_find(row, x1 + 1, r[2], 1)) {
                x1 = rut_bits_find(row, x, r[2], 0) - 1;
                terrain_update_rect(t, x, z, x1, z);
            }
        }
        if (open)
            terrain_update_rect(t, bx0, bz0, bx1, r[3]);
        for (int z = r[1]; z <= r[3]; z++)
            rut_bits_span(s_bits + stride * (size_t)z, r[0], r[2], 0);
    }
}

void rut_refresh(void)
{
    if (s_rect_count > 0 && s_rect_terrain && s_rect_terrain->heights && s_rect_terrain->size > 0)
        rut_refresh_rects(s_rect_terrain);
    s_rect_count = 0;
    s_rect_terrain = nullptr;
}

// One brush: the heights at once, the light with the next refresh.
static void rut_deform(Terrain *t, float x, float z, float radius, float amount)
{
    int rect[4];
    if (!terrain_deform_heights(t, x, z, radius, amount, rect))
        return;
    if (s_rect_count == RUT_PENDING_RECTS || (s_rect_terrain && s_rect_terrain != t))
        rut_refresh();
    s_rect_terrain = t;
    memcpy(s_rects[s_rect_count++], rect, sizeof rect);
}

void rut_apply(Bike *bike)
{
    Terrain *t = g_terrain;
    if (!t)
        return;
    rut_record_wheel(bike, &bike->front_contact);
    rut_record_wheel(bike, &bike->rear_contact);
    const dReal *frame = dBodyGetPosition(bike->body[BODY_FRAME]);
    for (int k = 0; k < RUT_MARKS_PER_STEP; k++) {
        float a = g_erode_amount * RUT_AMOUNT_SCALE;
        if (bike->wheel_mark_read == bike->wheel_mark_write)
            break;
        WheelMark m = bike->wheel_marks[bike->wheel_mark_read];
        float dx = m.x - (float)frame[0], dz = m.z - (float)frame[2];
        if (dx * dx + dz * dz < RUT_CLEARANCE * RUT_CLEARANCE)
            break; // still under the bike: it and every later mark wait
        const TileErosion *e = rut_erosion(t, m.x, m.z);
        bike->wheel_mark_read = (bike->wheel_mark_read + 1) % BIKE_WHEEL_MARKS;
        float f = sqrtf(m.force_x * m.force_x + m.force_z * m.force_z);
        float dir_x = m.force_x / f, dir_z = m.force_z / f;
        float s = rut_clamp01((f - e->lower) / (e->upper - e->lower)) * e->displacement;
        // the heap lies against the force, behind the wheel's push
        float px = m.x - dir_x * s, pz = m.z - dir_z * s;
        float h0 = terrain_height_at(t, m.x, m.z), h1 = terrain_height_at(t, px, pz);
        if (h1 - h0 <= s * e->max_slope) {
            rut_deform(t, m.x, m.z, e->radius, -a * e->depth);
            rut_deform(t, px, pz, e->radius, a * e->depth);
        }
    }
}
