// Terrain deformation: the round height brush, re-lighting of edited areas and stale marking.
#include "terrain/deform.h"

#include <math.h>

#include "engine/gfx/view.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"

static int terrain_clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A grid bound computed in double precision, limited to [-1, n] before it becomes an int. Every
// bound is clamped to the grid afterwards, so the limit changes nothing for finite input.
static int terrain_bound(double v, int n)
{
    if (v != v)
        return 0;
    if (v < -1.0)
        return -1;
    if (v > (double)n)
        return n;
    return (int)v;
}

int terrain_deform_heights(Terrain *t, float x, float z, float radius, float amount, int rect[4])
{
    if (amount == 0.0f)
        return 0;
    // Radii and amounts come from track files; a brush that is not a finite positive size or
    // that sits at no finite place has no defined effect and is refused.
    if (!isfinite(amount) || !isfinite(radius) || !(radius > 0.0f) || !isfinite(x) ||
        !isfinite(z) || !t->heights) {
        return 0;
    }
    int n = t->size;
    float f = 1.0f / t->spacing;
    float r = radius * f;
    float fx = x * f, fz = z * f;
    // c = 2 * ceil(r) points per side, centred on the cell of the brush centre
    double half = ceil((double)r);
    double ix = floor((double)fx), iz = floor((double)fz);
    // Points outside the grid never change, so the loop visits only the square's part inside.
    int gx0 = terrain_clamp_int(terrain_bound(ix - half + 1.0, n), 0, n);
    int gx1 = terrain_clamp_int(terrain_bound(ix + half, n), -1, n - 1);
    int gz0 = terrain_clamp_int(terrain_bound(iz - half + 1.0, n), 0, n);
    int gz1 = terrain_clamp_int(terrain_bound(iz + half, n), -1, n - 1);
    if (!t->locked) {
        for (int gz = gz0; gz <= gz1; gz++) {
            for (int gx = gx0; gx <= gx1; gx++) {
                float dx = fx - (float)gx, dz = fz - (float)gz;
                float d = sqrtf(dx * dx + dz * dz);
                float w = 0.0f;
                if (d <= r) {
                    float dd = d / r;
                    w = 2.0f * dd * dd * dd - 3.0f * dd * dd + 1.0f;
                }
                float *h = &t->heights[gx + n * gz];
                float nh = *h + amount * w;
                t->dirty = 1;
                if (nh > t->max_height)
                    t->max_height = nh;
                if (nh < t->min_height)
                    t->min_height = nh;
                *h = nh;
            }
        }
    }
    // the changed square widened by one point: the normals next to a changed point change too
    rect[0] = terrain_bound(ix - half, n);
    rect[1] = terrain_bound(iz - half, n);
    rect[2] = terrain_bound(ix + half + 1.0, n);
    rect[3] = terrain_bound(iz + half + 1.0, n);
    t->change_count = (int)((unsigned)t->change_count + 1u);
    return 1;
}

void terrain_deform(Terrain *t, float x, float z, float radius, float amount)
{
    int rect[4];
    if (terrain_deform_heights(t, x, z, radius, amount, rect))
        terrain_update_rect(t, rect[0], rect[1], rect[2], rect[3]);
}

// A light channel at half scale as a byte: (sun * lit + ambient) / 2, clamped to 0..255.
static uint8_t terrain_light_byte(float sun, float lit, float ambient)
{
    float c = (sun * lit + ambient) * 0.5f * 255.0f;
    if (!(c > 0.0f))
        return 0;
    if (c >= 255.0f)
        return 255;
    return (uint8_t)(int)c;
}

static uint8_t terrain_normal_byte(float v)
{
    float c = v * 127.0f;
    if (!(c > -127.0f))
        c = -127.0f;
    if (c > 127.0f)
        c = 127.0f;
    return (uint8_t)((int)c + 128);
}

void terrain_update_rect(Terrain *t, int x0, int z0, int x1, int z1)
{
    if (!t->heights)
        return;
    int n = t->size;
    x0 = terrain_clamp_int(x0, 0, n - 1);
    x1 = terrain_clamp_int(x1, 0, n - 1);
    z0 = terrain_clamp_int(z0, 0, n - 1);
    z1 = terrain_clamp_int(z1, 0, n - 1);
    // Copies of what every point reads: the byte stores below may alias any of it, which
    // would otherwise make the compiler load it afresh for each point.
    TrackLighting light = g_lighting;
    const float *sun = light.sun_vector;
    uint8_t *shading = t->shading;
    const uint8_t *shadows = t->shadow;
    uint8_t *normal_map = t->normal_maps ? t->normal_map : nullptr;
    // The normals come in batches of points taken row after row, several computed at a time;
    // a batch runs on over row ends so that narrow rectangles fill it too.
    enum { BATCH = 64 };
    int points[BATCH][2];
    float nv[BATCH][3];
    int gx = x0, gz = z0;
    while (gz <= z1) {
        int m = 0;
        for (; m < BATCH && gz <= z1; m++) {
            points[m][0] = gx;
            points[m][1] = gz;
            if (++gx > x1) {
                gx = x0;
                gz++;
            }
        }
        terrain_vertex_normals(t, points, m, nv);
        for (int j = 0; j < m; j++) {
            int i = points[j][0] + n * points[j][1];
            float shadow = shadows ? (float)shadows[i] : 0.0f;
            if (shading) {
                float l = sun[0] * nv[j][0] + sun[1] * nv[j][1] + sun[2] * nv[j][2];
                if (!(l > 0.0f))
                    l = 0.0f;
                if (l > 1.0f)
                    l = 1.0f;
                float lit = l * (1.0f - shadow / 255.0f);
                for (int c = 0; c < 3; c++)
                    shading[i * 3 + c] =
                        terrain_light_byte(light.sun_color[c], lit, light.ambient[c]);
            }
            if (normal_map) {
                normal_map[i * 3 + 0] = terrain_normal_byte(nv[j][0]);
                normal_map[i * 3 + 1] = (uint8_t)(255 - (int)shadow);
                normal_map[i * 3 + 2] = terrain_normal_byte(nv[j][2]);
            }
        }
    }
    terrain_mark_rect_dirty(t, x0, z0, x1, z1);
}

static void terrain_stamp_stale(const Terrain *t, int *stamp)
{
    if (*stamp == 0)
        *stamp = t->draw_count;
}

void terrain_mark_textures_stale(Terrain *t, int x0, int z0, int x1, int z1)
{
    int tiles = terrain_tiles_per_side(t);
    if (tiles <= 0)
        return;
    if (t->tile_stamps) {
        int tx0 = terrain_clamp_int(x0 >> 7, 0, tiles - 1);
        int tx1 = terrain_clamp_int(x1 >> 7, 0, tiles - 1);
        int tz0 = terrain_clamp_int(z0 >> 7, 0, tiles - 1);
        int tz1 = terrain_clamp_int(z1 >> 7, 0, tiles - 1);
        for (int tz = tz0; tz <= tz1; tz++) {
            for (int tx = tx0; tx <= tx1; tx++) {
                terrain_stamp_stale(t, &t->tile_stamps[tx + tiles * tz]);
            }
        }
    }
    int first = g_ground_texture_detail < 0 ? 0 : g_ground_texture_detail;
    for (int level = first; level < TERRAIN_RING_LEVELS; level++) {
        // A ring is 4 x 4 slots of 2^(level+1) cells around the camera.
        int k = level + 1;
        int bx = terrain_window_origin(t, level, t->camera_cell_x);
        int bz = terrain_window_origin(t, level, t->camera_cell_z);
        for (int p = 0; p < 4; p++) {
            if (z1 < (bz + p) << k || z0 > (bz + p + 1) << k)
                continue;
            for (int q = 0; q < 4; q++) {
                if (x1 < (bx + q) << k || x0 > (bx + q + 1) << k)
                    continue;
                terrain_stamp_stale(t, &t->ring_stamps[level][4 * p + q]);
            }
        }
    }
}

void terrain_mark_rect_dirty(Terrain *t, int x0, int z0, int x1, int z1)
{
    if (t->render_mode == 1) {
        terrain_mark_textures_stale(t, x0, z0, x1, z1);
    } else if (t->render_mode == 2 || t->render_mode == 3) {
        int b = t->blocks_per_side;
        if (!t->shading_block_dirty || b <= 0)
            return;
        int bx0 = terrain_clamp_int(x0 / TERRAIN_BLOCK_CELLS, 0, b - 1);
        int bx1 = terrain_clamp_int(x1 / TERRAIN_BLOCK_CELLS, 0, b - 1);
        int bz0 = terrain_clamp_int(z0 / TERRAIN_BLOCK_CELLS, 0, b - 1);
        int bz1 = terrain_clamp_int(z1 / TERRAIN_BLOCK_CELLS, 0, b - 1);
        for (int bz = bz0; bz <= bz1; bz++) {
            for (int bx = bx0; bx <= bx1; bx++) {
                int bit = bz * b + bx;
                t->shading_block_dirty[bit >> 3] |= (uint8_t)(1 << (bit & 7));
            }
        }
    }
}
