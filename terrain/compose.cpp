// Ground texture composition: materials, decals and lighting into one texture, in memory with the
// pixel spans or on the GPU (frame-buffer copy or framebuffer object).
#include "terrain/compose.h"

#include <limits.h>
#include <math.h>
#include <string.h>

#include "engine/core/cpu.h"
#include "engine/core/msg.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/shader.h"
#include "engine/image/img.h"
#include "engine/image/span.h"
#include "platform/torv_log.h"
#include "terrain/decals.h"
#include "terrain/terrain.h"

int g_ground_mipmaps = 1;
int g_terrain_decal_workaround = -1;

// The last "Framebuffer error" shown and whether one has been shown since the last composition
// that worked, so that a framebuffer object that stays incomplete is reported once, not every frame.
static int s_framebuffer_error_shown;
static GLenum s_framebuffer_error_status;

// --- checks shared by every mode -----------------------------------------------------------------

// The area lies inside the tile map of a loaded terrain.
static int compose_area_inside(const Terrain *t, int x0, int z0, int m)
{
    if (!t->tile_map || t->levels < TERRAIN_MIN_LEVELS || t->levels > TERRAIN_MAX_LEVELS)
        return 0;
    int entries = 1 << t->levels;
    return m >= 1 && x0 >= 0 && z0 >= 0 && x0 <= entries - m && z0 <= entries - m;
}

// A decal whose numbers give a quad of positive size; anything else (a size or aspect of 0 from a
// file or the editor, NaN, infinity) would make infinite texel gradients, so it is left out.
static int compose_decal_usable(const TerrainDecal *d)
{
    return isfinite(d->x) && isfinite(d->z) && isfinite(d->size) && isfinite(d->aspect) &&
           isfinite(d->sin_angle) && isfinite(d->cos_angle) && d->size > 0 && d->aspect > 0;
}

// World rectangle of an area: e0, f0, e1, f1.
static void compose_area_rect(const Terrain *t, int x0, int z0, int m, float r[4])
{
    r[0] = (float)(2 * x0) * t->spacing;
    r[1] = (float)(2 * z0) * t->spacing;
    r[2] = (float)(2 * (x0 + m)) * t->spacing;
    r[3] = (float)(2 * (z0 + m)) * t->spacing;
}

// The decals touching an area, or null when the terrain has no decal list or none touch it.
static const DynArray *compose_query_decals(Terrain *t, int x0, int z0, int m, float r[4])
{
    if (!t->decal_list.data)
        return nullptr;
    compose_area_rect(t, x0, z0, m, r);
    const DynArray *list = terrain_query_decals(t, r[0], r[1], r[2], r[3]);
    if (!list || !list->data || list->count <= 0)
        return nullptr;
    return list;
}

// --- float to integer, kept defined for any value ------------------------------------------------

// floor(v) held to lo .. hi (NaN gives lo).
static int compose_floor(float v, int lo, int hi)
{
    if (!(v >= (float)lo))
        return lo;
    if (v >= (float)hi)
        return hi;
    return (int)floorf(v);
}

// Truncation to 16.16 fixed point (v already scaled by 65536), saturating at the int range.
static int compose_fixed(float v)
{
    if (v != v)
        return 0;
    if (v >= 2147483647.0f)
        return INT_MAX;
    if (v <= -2147483648.0f)
        return INT_MIN;
    return (int)v;
}

// --- render mode 1: in memory ----------------------------------------------------------------------

// The spans of the form g_cpu_mmx selects.
struct ComposeSpans {
    void (*nearest)(uint8_t *, int, const uint8_t *, int, int, int, int, int, int);
    void (*bilinear)(uint8_t *, int, const uint8_t *, int, int, int, int, int, int);
    void (*modulate)(uint8_t *, int, const uint8_t *, int, int, int, int);
};

static ComposeSpans compose_spans(void)
{
    if (g_cpu_mmx)
        return ComposeSpans{cpu_mmx_blend_nearest, cpu_mmx_blend_bilinear, cpu_mmx_modulate};
    return ComposeSpans{img_blend_nearest, img_blend_bilinear, img_modulate};
}

// The texel side fits staging with its whole mip chain (at most 4 R^2 bytes): R <= 1024.
static int compose_size_fits(int size)
{
    return size >= 1 && (size_t)size * (size_t)size * 4 <= TERRAIN_STAGING_BYTES;
}

// Pixels of an entry along one axis: those whose centre lies in (a, b], clamped to 0 .. R - 1.
static void compose_pixel_range(float a, float b, int size, int *first, int *last)
{
    *first = compose_floor(a - 0.5f, -1, size - 1) + 1;
    *last = compose_floor(b - 0.5f, -1, size - 1);
}

// Copies the central 7/8 of one material image, nearest sampled without blending, onto the
// pixel square (X0, X1] x (Y0, Y1] of entry column k, row i.
static void compose_material(Terrain *t, int tile, int k, int i, int m)
{
    const uint8_t *pixels = t->tile_pixels[tile];
    int w = t->tile_width[tile], h = t->tile_height[tile];
    if (!pixels || w <= 0 || h <= 0)
        return;
    int size = t->tile_texels;
    float step = 2.0f / (float)m, half = (float)size / 2.0f;
    float x0 = ((-1.0f + (float)k * step) + 1.0f) * half,
          x1 = ((-1.0f + (float)(k + 1) * step) + 1.0f) * half;
    float y0 = ((-1.0f + (float)i * step) + 1.0f) * half,
          y1 = ((-1.0f + (float)(i + 1) * step) + 1.0f) * half;
    int c0, c1, r0, r1;
    compose_pixel_range(x0, x1, size, &c0, &c1);
    compose_pixel_range(y0, y1, size, &r0, &r1);
    if (c0 > c1 || r0 > r1)
        return;

    // The mip level with about one texel per pixel or more.
    float rx = (float)w * 0.875f / (x1 - x0), ry = (float)h * 0.875f / (y1 - y0);
    while (w > 1 && h > 1 && rx > 1 && ry > 1) {
        pixels += (size_t)w * (size_t)h * 4;
        w /= 2;
        h /= 2;
        rx /= 2;
        ry /= 2;
    }
    int u0 = compose_fixed((0.0625f * (float)w + ((float)c0 + 0.5f - x0) * rx) * 65536.0f);
    int du = compose_fixed(rx * 65536.0f);
    for (int py = r0; py <= r1; py++) {
        int sy = compose_floor(0.0625f * (float)h + ((float)py + 0.5f - y0) * ry, 0, h - 1);
        const uint8_t *src = pixels + (size_t)sy * (size_t)w * 4;
        uint8_t *dst = t->staging + ((size_t)py * (size_t)size + (size_t)c0) * 3;
        int64_t u = u0;
        for (int px = c0; px <= c1; px++, dst += 3, u += du) {
            int64_t sx = u >> 16;
            const uint8_t *texel = src + (sx < 0 ? 0 : sx >= w ? w - 1 : sx) * 4;
            dst[0] = texel[0];
            dst[1] = texel[1];
            dst[2] = texel[2];
        }
    }
}

// Where along its edge a quad's outline crosses height y: x of the edge a -> b (slope 0 for an
// edge without height).
static float compose_edge_x(const float a[2], const float b[2], float y)
{
    float dy = b[1] - a[1];
    float slope = dy != 0 ? (b[0] - a[0]) / dy : 0.0f;
    return a[0] + (y - a[1]) * slope;
}

void terrain_blit_decal(uint8_t *staging, int size, const uint8_t *image, int w, int h,
                        const TerrainDecalQuad *q)
{
    if (!staging || !image || size <= 0 || w <= 0 || h <= 0)
        return;
    ComposeSpans spans = compose_spans();
    float gx2 = q->gx[0] * q->gx[0] + q->gx[1] * q->gx[1];
    float gy2 = q->gy[0] * q->gy[0] + q->gy[1] * q->gy[1];
    auto span = gx2 >= 1 && gy2 >= 1 ? spans.nearest : spans.bilinear;
    int du = compose_fixed(q->gx[0] * 65536.0f), dv = compose_fixed(q->gx[1] * 65536.0f);

    int row0 = compose_floor(q->top[1] - 0.5f, -1, size - 1) + 1;
    int row1 = compose_floor(q->bottom[1] - 0.5f, -1, size - 1);
    for (int py = row0; py <= row1; py++) {
        float yc = (float)py + 0.5f;
        float xl = (float)py < q->left[1] - 0.5f ? compose_edge_x(q->top, q->left, yc)
                                                 : compose_edge_x(q->left, q->bottom, yc);
        float xr = (float)py < q->right[1] - 0.5f ? compose_edge_x(q->top, q->right, yc)
                                                  : compose_edge_x(q->right, q->bottom, yc);
        int c0 = compose_floor(xl - 0.5f, -1, size) + 1;
        int c1 = compose_floor(xr - 0.5f, -1, size - 1);
        if (c0 >= size || c1 < c0)
            continue;
        float ox = (float)c0 + 0.5f - q->ref[0], oy = yc - q->ref[1];
        int u = compose_fixed((ox * q->gx[0] + oy * q->gy[0]) * 65536.0f);
        int v = compose_fixed((ox * q->gx[1] + oy * q->gy[1]) * 65536.0f);
        span(staging + ((size_t)py * (size_t)size + (size_t)c0) * 3, c1 - c0 + 1, image, w, h, u, v,
             du, dv);
    }
}

// Lays one decal's picture onto the staging image of the area with world rectangle r.
static void compose_memory_decal(Terrain *t, const TerrainDecal *d, const float r[4])
{
    const uint8_t *image = d->image;
    int w = d->image_width, h = d->image_height;
    if (!image || w <= 0 || h <= 0 || !compose_decal_usable(d))
        return;
    float size = (float)t->tile_texels;
    float scale = 1.0f / (r[2] - r[0]);
    float cx = (d->x - r[0]) * scale * size, cy = (d->z - r[1]) * scale * size;
    float long_side = d->aspect * d->size * scale * size, short_side = d->size * scale * size;
    float ux = long_side / 2 * d->cos_angle, uy = long_side / 2 * -d->sin_angle;
    float vx = short_side / 2 * d->sin_angle, vy = short_side / 2 * d->cos_angle;
    TerrainDecalQuad q;
    float corners[4][2] = {{cx - ux - vx, cy - uy - vy},
                           {cx + ux - vx, cy + uy - vy},
                           {cx + ux + vx, cy + uy + vy},
                           {cx - ux + vx, cy - uy + vy}};
    q.gx[0] = (float)w * d->cos_angle / long_side;
    q.gx[1] = (float)h * d->sin_angle / short_side;
    q.gy[0] = -(float)w * d->sin_angle / long_side;
    q.gy[1] = (float)h * d->cos_angle / short_side;
    if (!isfinite(q.gx[0]) || !isfinite(q.gx[1]) || !isfinite(q.gy[0]) || !isfinite(q.gy[1]))
        return;
    // A smaller level while a pixel step spans two texels or more; never below one texel a side.
    while (w > 1 && h > 1 &&
           (q.gx[0] * q.gx[0] + q.gx[1] * q.gx[1] >= 4 ||
            q.gy[0] * q.gy[0] + q.gy[1] * q.gy[1] >= 4)) {
        image += (size_t)w * (size_t)h * 4;
        w /= 2;
        h /= 2;
        q.gx[0] /= 2;
        q.gx[1] /= 2;
        q.gy[0] /= 2;
        q.gy[1] /= 2;
    }
    // The corners go round the outline in one turning sense (size and aspect are positive), so
    // after the topmost one come the right, bottom and left corners in that order.
    int top = 0;
    for (int c = 1; c < 4; c++) {
        if (corners[c][1] < corners[top][1])
            top = c;
    }
    memcpy(q.top, corners[top], sizeof q.top);
    memcpy(q.right, corners[(top + 1) & 3], sizeof q.right);
    memcpy(q.bottom, corners[(top + 2) & 3], sizeof q.bottom);
    memcpy(q.left, corners[(top + 3) & 3], sizeof q.left);
    memcpy(q.ref, corners[0], sizeof q.ref);
    terrain_blit_decal(t->staging, t->tile_texels, image, w, h, &q);
}

int terrain_compose_staging(Terrain *t, int x0, int z0, int m)
{
    int size = t->tile_texels;
    if (!compose_area_inside(t, x0, z0, m) || !compose_size_fits(size) || !t->shading)
        return 0;
    if (t->size != (2 << t->levels) + 1)
        return 0;
    memset(t->staging, 0, (size_t)size * (size_t)size * 3);

    int entries = 1 << t->levels;
    for (int i = 0; i < m; i++) {
        for (int k = 0; k < m; k++)
            compose_material(t, t->tile_map[(size_t)(z0 + i) * entries + x0 + k], k, i, m);
    }
    t->decals_drawn += m * m;

    float r[4];
    const DynArray *list = compose_query_decals(t, x0, z0, m, r);
    if (list) {
        t->decals_drawn += list->count;
        const int *index = (const int *)list->data;
        for (int j = 0; j < list->count; j++) {
            const TerrainDecal *d = (const TerrainDecal *)util_array_at(&t->decal_list, index[j]);
            if (d)
                compose_memory_decal(t, d, r);
        }
    }

    // The lighting, sampled in cells along every pixel row. The last sample of a row lies below
    // cell 2 (x0 + m) - 1, so it and its right and lower neighbours are inside the shading grid.
    ComposeSpans spans = compose_spans();
    int step = (int)(((int64_t)m * 2 * 65536) / size);
    int u = 2 * x0 * 65536;
    for (int p = 0; p < size; p++) {
        int v = (int)((int64_t)2 * z0 * 65536 + (int64_t)p * step);
        spans.modulate(t->staging + (size_t)p * (size_t)size * 3, size, t->shading, t->size, u, v,
                       step);
    }
    return 1;
}

void terrain_upload_staging(Terrain *t, int texture)
{
    int size = t->tile_texels;
    if (!compose_size_fits(size))
        return;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    uint8_t *level = t->staging;
    for (int l = 0;; l++) {
        glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, level);
        if (!g_ground_mipmaps || size <= 1)
            break;
        img_halve(level, size, size, 3, 0); // the truncated mean of every 2 x 2 block
        level += (size_t)size * (size_t)size * 3;
        size /= 2;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

int terrain_compose_memory(Terrain *t, int texture, int x0, int z0, int m)
{
    if (!terrain_compose_staging(t, x0, z0, m))
        return 0;
    terrain_upload_staging(t, texture);
    return 1;
}

// --- render modes 2 and 3: on the GPU --------------------------------------------------------------

// One quad over the whole target square with texture coordinates s0, t0 .. s1, t1 at its corners.
static void compose_full_quad(float s0, float t0, float s1, float t1)
{
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex3f(-1, -1, -1);
    glTexCoord2f(s1, t0);
    glVertex3f(1, -1, -1);
    glTexCoord2f(s1, t1);
    glVertex3f(1, 1, -1);
    glTexCoord2f(s0, t1);
    glVertex3f(-1, 1, -1);
    glEnd();
}

int terrain_begin_compose(Terrain *t, int texture, int, int, int)
{
    int size = t->tile_texels;
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, size, size);
    if (t->render_mode == 3) {
        GLenum status = 0;
        if (g_gl_has_fbo && t->framebuffer) {
            p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
            p_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                        (GLuint)texture, 0);
            status = p_glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        }
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            if (!s_framebuffer_error_shown || status != s_framebuffer_error_status) {
                msg_printf("Framebuffer error %x", (unsigned)status);
            }
            s_framebuffer_error_shown = 1;
            s_framebuffer_error_status = status;
            if (g_gl_has_fbo)
                p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            return 0;
        }
        s_framebuffer_error_shown = 0;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return 1;
}

int terrain_shading_texture_matrix(Terrain *t, int cx, int cz, int cm)
{
    int b = t->blocks_per_side;
    if (!t->shading_block_textures || b <= 0 || cx < 0 || cz < 0)
        return 0;
    int bx = cx / TERRAIN_BLOCK_CELLS, bz = cz / TERRAIN_BLOCK_CELLS;
    if (bx >= b || bz >= b)
        return 0;
    glBindTexture(GL_TEXTURE_2D, (GLuint)t->shading_block_textures[bz * b + bx]);
    float sx = bx + 1 == b ? t->shading_block_texel_scale : 1.0f / 512;
    float sz = bz + 1 == b ? t->shading_block_texel_scale : 1.0f / 512;
    float u0 = ((float)(cx % TERRAIN_BLOCK_CELLS) + 64 + 0.5f) * sx;
    float u1 = ((float)(cx % TERRAIN_BLOCK_CELLS + cm) + 64 + 0.5f) * sx;
    float v0 = ((float)(cz % TERRAIN_BLOCK_CELLS) + 64 + 0.5f) * sz;
    float v1 = ((float)(cz % TERRAIN_BLOCK_CELLS + cm) + 64 + 0.5f) * sz;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glTranslatef((u0 + u1) / 2, (v0 + v1) / 2, 0);
    glScalef((u1 - u0) / 2, (v1 - v0) / 2, 1);
    return 1;
}

// One quad of the shading-block layer under the area over the whole square, drawn with the
// blending the caller has set; the texture matrix is reset afterwards.
static void compose_shading_quad(Terrain *t, int x0, int z0, int m)
{
    glEnable(GL_TEXTURE_2D);
    if (terrain_shading_texture_matrix(t, 2 * x0, 2 * z0, 2 * m)) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        compose_full_quad(-1, -1, 1, 1);
        glLoadIdentity();
    }
    glMatrixMode(GL_MODELVIEW);
}

void terrain_compose_colour(Terrain *t, int x0, int z0, int m)
{
    if (!compose_area_inside(t, x0, z0, m))
        return;
    int entries = 1 << t->levels;
    float step = 2.0f / (float)m;
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    int bound = -1, open = 0;
    for (int i = 0; i < m; i++) {
        float y0 = -1.0f + (float)i * step, y1 = -1.0f + (float)(i + 1) * step;
        for (int k = 0; k < m; k++) {
            int texture = t->tile_texture[t->tile_map[(size_t)(z0 + i) * entries + x0 + k]];
            if (texture != bound) {
                if (open)
                    glEnd();
                open = 0;
                // An entry without a material stays black, as in memory.
                if (texture) {
                    glEnable(GL_TEXTURE_2D);
                    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
                    glColor3f(1, 1, 1);
                } else {
                    glDisable(GL_TEXTURE_2D);
                    glColor3f(0, 0, 0);
                }
                bound = texture;
            }
            if (!open)
                glBegin(GL_QUADS);
            open = 1;
            float x0f = -1.0f + (float)k * step, x1f = -1.0f + (float)(k + 1) * step;
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(x0f, y0, -1);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(x1f, y0, -1);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(x1f, y1, -1);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(x0f, y1, -1);
        }
    }
    if (open)
        glEnd();
    glColor3f(1, 1, 1);
    t->decals_drawn += m * m;

    terrain_compose_decals(t, x0, z0, m, COMPOSE_DECAL_COLOUR);

    if (!t->normal_maps) {
        // 2 x source x target: the half-scale shading 128 leaves the colour as it is.
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        compose_shading_quad(t, x0, z0, m);
    }
}

void terrain_compose_normals(Terrain *t, int x0, int z0, int m)
{
    if (!compose_area_inside(t, x0, z0, m))
        return;
    // The terrain's own normals and lit amount first.
    glDisable(GL_BLEND);
    compose_shading_quad(t, x0, z0, m);
    // Then the decals' normal maps, which the "terrain_normals" program turns into the frame of
    // the ground normal beneath, read from unit 1 at the same place. Without that program a
    // decal's normals would be pasted on unturned, so they are left out.
    if (!g_gl_has_multitexture || !gl_get_program(PROGRAM_TERRAIN_NORMALS))
        return;
    gl_use_program(PROGRAM_TERRAIN_NORMALS);
    p_glActiveTextureARB(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    terrain_shading_texture_matrix(t, 2 * x0, 2 * z0, 2 * m);
    glMatrixMode(GL_MODELVIEW);
    p_glActiveTextureARB(GL_TEXTURE0_ARB);
    terrain_compose_decals(t, x0, z0, m, COMPOSE_DECAL_NORMAL);
    p_glActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    p_glActiveTextureARB(GL_TEXTURE0_ARB);
    gl_use_program(PROGRAM_FIXED);
}

void terrain_compose_spec(Terrain *t, int x0, int z0, int m)
{
    if (!compose_area_inside(t, x0, z0, m))
        return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3f(0, 1, 1);
    compose_full_quad(0, 0, 0, 0);
    glColor3f(1, 1, 1);
    terrain_compose_decals(t, x0, z0, m, COMPOSE_DECAL_SPEC);
}

// The texture of a decal for a pass kind, 0 when it has none.
static int compose_decal_texture(const TerrainDecal *d, int kind)
{
    if (kind == COMPOSE_DECAL_NORMAL)
        return d->normal_texture;
    if (kind == COMPOSE_DECAL_SPEC)
        return d->spec_texture;
    return d->texture;
}

void terrain_compose_decals(Terrain *t, int x0, int z0, int m, int kind)
{
    if (!t->decal_list.data || !compose_area_inside(t, x0, z0, m))
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    float r[4];
    const DynArray *list = compose_query_decals(t, x0, z0, m, r);
    if (!list)
        return;
    t->decals_drawn += list->count;
    float k = 1.0f / (r[2] - r[0]);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3f(1, 1, 1);
    const int *index = (const int *)list->data;
    int bound = 0;
    for (int j = 0; j < list->count; j++) {
        const TerrainDecal *d = (const TerrainDecal *)util_array_at(&t->decal_list, index[j]);
        int texture = d ? compose_decal_texture(d, kind) : 0;
        if (!texture || !compose_decal_usable(d))
            continue;
        if (texture != bound) {
            if (bound)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
            glBegin(GL_QUADS);
            bound = texture;
        }
        float cx = (d->x - r[0]) * 2 * k - 1, cy = (d->z - r[1]) * 2 * k - 1;
        float ux = d->aspect * d->size * k * d->cos_angle,
              uy = d->aspect * d->size * k * -d->sin_angle;
        float vx = d->size * k * d->sin_angle, vy = d->size * k * d->cos_angle;
        // One quad, or q x q parts of it for a chip that mishandles very large ones.
        int parts = 1;
        if (g_terrain_decal_workaround == 1 && d->size > COMPOSE_SPLIT_DECAL) {
            parts = 2;
            while (d->size / (float)parts > COMPOSE_SPLIT_DECAL && parts < (1 << 20))
                parts *= 2;
        }
        for (int c = 0; c < parts; c++) {
            for (int a = 0; a < parts; a++) {
                float s0 = (float)a / parts, s1 = (float)(a + 1) / parts;
                float t0 = (float)c / parts, t1 = (float)(c + 1) / parts;
                const float corner[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
                for (int n = 0; n < 4; n++) {
                    float s = corner[n][0] * 2 - 1, tt = corner[n][1] * 2 - 1;
                    glTexCoord2f(corner[n][0], corner[n][1]);
                    glVertex3f(cx + s * ux + tt * vx, cy + s * uy + tt * vy, -1);
                }
            }
        }
    }
    if (bound)
        glEnd();
}

void terrain_finish_compose(Terrain *t, int texture)
{
    if (t->render_mode == 3) {
        if (g_gl_has_fbo)
            p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        if (g_ground_mipmaps && g_gl_has_fbo)
            p_glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else if (t->render_mode == 2) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, t->tile_texels, t->tile_texels);
    }
    glDepthMask(GL_TRUE);
}

// --- one whole entry -----------------------------------------------------------------------------

// What the GPU passes change and the world draw expects back: every attribute group, and the
// projection, modelview and unit-0 texture matrices (read and loaded, so no matrix stack is used).
struct ComposeSavedState {
    GLfloat projection[16];
    GLfloat modelview[16];
    GLfloat texture[16];
};

static void compose_save_state(ComposeSavedState *s)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    if (g_gl_has_multitexture)
        p_glActiveTextureARB(GL_TEXTURE0_ARB);
    glGetFloatv(GL_PROJECTION_MATRIX, s->projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, s->modelview);
    glGetFloatv(GL_TEXTURE_MATRIX, s->texture);
}

static void compose_restore_state(const ComposeSavedState *s)
{
    if (g_gl_has_multitexture)
        p_glActiveTextureARB(GL_TEXTURE0_ARB);
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(s->texture);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(s->projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(s->modelview);
    glPopAttrib();
}

// One texture of the entry: the render target, one pass, the copy or mip generation; nothing is
// drawn when the target can't be used.
static int compose_gpu_texture(Terrain *t, int texture, int x0, int z0, int m,
                               void (*pass)(Terrain *, int, int, int))
{
    if (!terrain_begin_compose(t, texture, x0, z0, m)) {
        glDepthMask(GL_TRUE); // the texture keeps its contents and its mip levels
        return 0;
    }
    pass(t, x0, z0, m);
    terrain_finish_compose(t, texture);
    return 1;
}

// The graphics chip whose decal pass goes wrong on very large quads is known by its renderer name.
static void compose_decide_workaround(void)
{
    if (g_terrain_decal_workaround >= 0)
        return;
    g_terrain_decal_workaround = g_gl_renderer && strstr(g_gl_renderer, "ATI Radeon X1270") ? 1 : 0;
    if (g_terrain_decal_workaround)
        torv_log("Working around ATI Radeon X1270 bug\n");
}

int terrain_compose_entry(Terrain *t, int colour, int normal, int specular, int x0, int z0, int m)
{
    compose_decide_workaround();
    if (t->render_mode == 1)
        return terrain_compose_memory(t, colour, x0, z0, m);
    if ((t->render_mode != 2 && t->render_mode != 3) || !compose_area_inside(t, x0, z0, m))
        return 0;
    ComposeSavedState saved;
    compose_save_state(&saved);
    int done = compose_gpu_texture(t, colour, x0, z0, m, terrain_compose_colour);
    if (t->normal_maps) {
        done &= compose_gpu_texture(t, normal, x0, z0, m, terrain_compose_normals);
        done &= compose_gpu_texture(t, specular, x0, z0, m, terrain_compose_spec);
    }
    compose_restore_state(&saved);
    return done;
}
