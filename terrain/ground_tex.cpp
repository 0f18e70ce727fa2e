// Ground texture upkeep: tile and ring textures composed one per frame, shading-block refresh,
// placeholder textures and the textures a load makes.
#include "terrain/ground_tex.h"

#include <stdlib.h>
#include <string.h>

#include "engine/core/util.h"
#include "engine/gfx/gl.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "platform/torv_log.h"
#include "terrain/compose.h"
#include "terrain/deform.h"
#include "terrain/terrain.h"

int g_ground_texture_detail;

// The grid is one the textures can be laid over.
static int ground_grid_ok(const Terrain *t)
{
    return t->levels >= TERRAIN_MIN_LEVELS && t->levels <= TERRAIN_MAX_LEVELS &&
           t->size == (2 << t->levels) + 1;
}

// The grid and the tile stamps of a load are there.
static int ground_loaded(const Terrain *t)
{
    return t->tile_stamps && ground_grid_ok(t);
}

// The finest ring level kept up to date; 6 or more keeps none.
static int ground_first_level(void)
{
    return g_ground_texture_detail < 0 ? 0 : g_ground_texture_detail;
}

// A stamp for a texture that went stale now; the draw count is 0 only before the first draw.
static int ground_stale_stamp(const Terrain *t)
{
    return t->draw_count > 0 ? t->draw_count : 1;
}

// Tile-map area of slot `slot` of ring level s for window origin (ox, oz). 0 when it lies
// beyond the tile map: on the smallest terrains the coarsest window is wider than the terrain,
// and no node is ever drawn with such a slot.
static int ground_slot_area(const Terrain *t, int s, int slot, int ox, int oz, int *x0, int *z0)
{
    *x0 = (ox + (slot & 3)) << s;
    *z0 = (oz + (slot >> 2)) << s;
    int entries = 1 << t->levels;
    return *x0 + (1 << s) <= entries && *z0 + (1 << s) <= entries;
}

// An entry whose texture could not be created at load has nothing to compose into: it is passed
// over, so that it does not hold up the textures queued behind it.
static int ground_tile_has_textures(const Terrain *t, int index)
{
    if (!t->tile_colour_textures[index])
        return 0;
    if (!t->normal_maps)
        return 1;
    return t->tile_normal_textures && t->tile_normal_textures[index] && t->tile_spec_textures &&
           t->tile_spec_textures[index];
}

static int ground_slot_has_textures(const Terrain *t, int s, int slot)
{
    if (!t->ring_colour[s][slot])
        return 0;
    return !t->normal_maps || (t->ring_normal[s][slot] && t->ring_spec[s][slot]);
}

static int ground_compose_tile(Terrain *t, int index)
{
    int tiles = terrain_tiles_per_side(t);
    int normal = t->normal_maps && t->tile_normal_textures ? t->tile_normal_textures[index] : 0;
    int specular = t->normal_maps && t->tile_spec_textures ? t->tile_spec_textures[index] : 0;
    return terrain_compose_entry(t, t->tile_colour_textures[index], normal, specular,
                                 GROUND_TILE_ENTRIES * (index % tiles),
                                 GROUND_TILE_ENTRIES * (index / tiles), GROUND_TILE_ENTRIES);
}

static int ground_compose_slot(Terrain *t, int s, int slot, int x0, int z0)
{
    int normal = t->normal_maps ? t->ring_normal[s][slot] : 0;
    int specular = t->normal_maps ? t->ring_spec[s][slot] : 0;
    return terrain_compose_entry(t, t->ring_colour[s][slot], normal, specular, x0, z0, 1 << s);
}

// The window of one level moved by (dx, dz) squares: texture names turn toroidally, so areas
// still inside keep their pictures and the textures of areas that left serve those that
// entered; slot states move with their areas and entering slots wait.
static void ground_move_window(Terrain *t, int s, int dx, int dz)
{
    int(*names[3])[TERRAIN_RING_SLOTS] = {t->ring_colour, t->ring_normal, t->ring_spec};
    int layers = t->normal_maps ? 3 : 1;
    for (int l = 0; l < layers; l++) {
        int old[TERRAIN_RING_SLOTS];
        memcpy(old, names[l][s], sizeof old);
        for (int i = 0; i < 4; i++) {
            for (int k = 0; k < 4; k++)
                names[l][s][4 * i + k] = old[4 * ((i + dz) & 3) + ((k + dx) & 3)];
        }
    }
    int old_slots[TERRAIN_RING_SLOTS], old_stamps[TERRAIN_RING_SLOTS];
    memcpy(old_slots, t->ring_slots[s], sizeof old_slots);
    memcpy(old_stamps, t->ring_stamps[s], sizeof old_stamps);
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 4; k++) {
            int si = i + dz, sk = k + dx;
            int kept = si >= 0 && si <= 3 && sk >= 0 && sk <= 3;
            t->ring_slots[s][4 * i + k] = kept ? old_slots[4 * si + sk] : 0;
            t->ring_stamps[s][4 * i + k] = kept ? old_stamps[4 * si + sk] : 0;
        }
    }
}

// The first ring slot still waiting for its area, coarsest level first, is composed. Slots
// beyond the tile map count as composed without being drawn. 1 when a composition was tried.
static int ground_compose_waiting(Terrain *t)
{
    for (int s = TERRAIN_RING_LEVELS - 1; s >= ground_first_level(); s--) {
        int ox = terrain_window_origin(t, s, t->camera_cell_x);
        int oz = terrain_window_origin(t, s, t->camera_cell_z);
        for (int slot = 0; slot < TERRAIN_RING_SLOTS; slot++) {
            if (t->ring_slots[s][slot])
                continue;
            t->ring_slots[s][slot] = 1;
            t->ring_stamps[s][slot] = 0;
            int x0, z0;
            if (!ground_slot_area(t, s, slot, ox, oz, &x0, &z0))
                continue;
            if (!ground_slot_has_textures(t, s, slot)) {
                t->ring_slots[s][slot] = 0; // no texture: the drawing keeps a coarser level
                continue;
            }
            // a composition that failed leaves the slot waiting: it is tried again next time
            if (!ground_compose_slot(t, s, slot, x0, z0))
                t->ring_slots[s][slot] = 0;
            return 1;
        }
    }
    return 0;
}

// The texture stale the longest: the smallest positive stamp, ring slots (levels ascending, then
// rows and columns) before tiles (row by row) when stamps are equal.
static void ground_compose_oldest(Terrain *t)
{
    int best = 0, best_level = -1, best_index = -1;
    for (int s = ground_first_level(); s < TERRAIN_RING_LEVELS; s++) {
        int ox = terrain_window_origin(t, s, t->camera_cell_x);
        int oz = terrain_window_origin(t, s, t->camera_cell_z);
        for (int slot = 0; slot < TERRAIN_RING_SLOTS; slot++) {
            int stamp = t->ring_stamps[s][slot];
            if (stamp <= 0)
                continue;
            int x0, z0;
            if (!ground_slot_area(t, s, slot, ox, oz, &x0, &z0)) {
                t->ring_stamps[s][slot] = 0; // beyond the tile map: nothing to show
                continue;
            }
            if (!ground_slot_has_textures(t, s, slot))
                continue;
            if (best_index < 0 || stamp < best) {
                best = stamp;
                best_level = s;
                best_index = slot;
            }
        }
    }
    int tiles = terrain_tiles_per_side(t);
    for (int i = 0; i < tiles * tiles; i++) {
        int stamp = t->tile_stamps[i];
        if (stamp > 0 && (best_index < 0 || stamp < best) && ground_tile_has_textures(t, i)) {
            best = stamp;
            best_level = TERRAIN_RING_LEVELS;
            best_index = i;
        }
    }
    if (best_index < 0)
        return;
    if (best_level == TERRAIN_RING_LEVELS) {
        t->tile_stamps[best_index] = 0;
        if (!ground_compose_tile(t, best_index))
            t->tile_stamps[best_index] = best;
        return;
    }
    int s = best_level;
    int was_composed = t->ring_slots[s][best_index];
    t->ring_stamps[s][best_index] = 0;
    t->ring_slots[s][best_index] = 1;
    int x0, z0;
    ground_slot_area(t, s, best_index, terrain_window_origin(t, s, t->camera_cell_x),
                     terrain_window_origin(t, s, t->camera_cell_z), &x0, &z0);
    if (!ground_compose_slot(t, s, best_index, x0, z0)) {
        t->ring_stamps[s][best_index] = best;
        t->ring_slots[s][best_index] = was_composed;
    }
}

void terrain_update_textures(Terrain *t)
{
    if (!ground_loaded(t) || !t->tile_colour_textures)
        return;
    // windows of the previous update; after a load or a full refresh every window has moved
    int full = t->camera_cell_x <= TERRAIN_FULL_REFRESH_CELL ||
               t->camera_cell_z <= TERRAIN_FULL_REFRESH_CELL;
    int old_ox[TERRAIN_RING_LEVELS], old_oz[TERRAIN_RING_LEVELS];
    for (int s = 0; s < TERRAIN_RING_LEVELS; s++) {
        old_ox[s] =
            full ? TERRAIN_FULL_REFRESH_CELL : terrain_window_origin(t, s, t->camera_cell_x);
        old_oz[s] =
            full ? TERRAIN_FULL_REFRESH_CELL : terrain_window_origin(t, s, t->camera_cell_z);
    }

    int tiles = terrain_tiles_per_side(t);
    for (int i = 0; i < tiles * tiles; i++) {
        if (t->tile_stamps[i] != -1 || !ground_tile_has_textures(t, i))
            continue;
        t->tile_stamps[i] = 0;
        // a tile that could not be composed waits its turn among the stale ones
        if (!ground_compose_tile(t, i))
            t->tile_stamps[i] = ground_stale_stamp(t);
    }

    t->decals_drawn = 0;
    t->camera_cell_x = terrain_camera_cell(t, t->camera_pos[0]);
    t->camera_cell_z = terrain_camera_cell(t, t->camera_pos[2]);
    for (int s = TERRAIN_RING_LEVELS - 1; s >= 0; s--) {
        int dx = terrain_window_origin(t, s, t->camera_cell_x) - old_ox[s];
        int dz = terrain_window_origin(t, s, t->camera_cell_z) - old_oz[s];
        if (dx || dz)
            ground_move_window(t, s, dx, dz);
    }

    if (!ground_compose_waiting(t))
        ground_compose_oldest(t);
}

// --- shading blocks ------------------------------------------------------------------------

// Smallest power of two >= v, at most GROUND_BLOCK_TEXELS.
static int ground_block_side(int v)
{
    int side = 1;
    while (side < v && side < GROUND_BLOCK_TEXELS)
        side *= 2;
    return side;
}

int terrain_fill_shading_block(Terrain *t, int bx, int bz, int *w, int *h)
{
    *w = *h = 0;
    int b = t->blocks_per_side;
    const uint8_t *layer = t->normal_maps ? t->normal_map : t->shading;
    if (!layer || !ground_grid_ok(t) || bx < 0 || bz < 0 || bx >= b || bz >= b)
        return 0;
    int last = 2 << t->levels; // the last grid point along each axis
    int gx0 = TERRAIN_BLOCK_CELLS * bx, gz0 = TERRAIN_BLOCK_CELLS * bz;
    if (gx0 > last || gz0 > last)
        return 0;
    int width = ground_block_side(last - gx0 + 2 * GROUND_BLOCK_BORDER);
    int height = ground_block_side(last - gz0 + 2 * GROUND_BLOCK_BORDER);
    uint8_t *out = t->staging;
    for (int v = 0; v < height; v++) {
        int gz = gz0 - GROUND_BLOCK_BORDER + v;
        gz = gz < 0 ? 0 : (gz > last ? last : gz);
        for (int u = 0; u < width; u++) {
            int gx = gx0 - GROUND_BLOCK_BORDER + u;
            gx = gx < 0 ? 0 : (gx > last ? last : gx);
            memcpy(out, layer + ((size_t)gz * t->size + gx) * 3, 3);
            out += 3;
        }
    }
    *w = width;
    *h = height;
    return 1;
}

void terrain_update_shading_blocks(Terrain *t, int count)
{
    if (t->render_mode != 2 && t->render_mode != 3)
        return;
    int b = t->blocks_per_side;
    if (!t->shading_block_dirty || !t->shading_block_textures || b <= 0 || !ground_loaded(t))
        return;
    int blocks = b * b;
    int refreshed = 0;
    for (int tries = 0; tries < blocks && count > 0; tries++) {
        int e = t->next_shading_block;
        if (e < 0 || e >= blocks)
            e = 0;
        t->next_shading_block = e + 1 < blocks ? e + 1 : 0;
        uint8_t bit = (uint8_t)(1u << (e & 7));
        if (!(t->shading_block_dirty[e >> 3] & bit))
            continue;
        t->shading_block_dirty[e >> 3] &= (uint8_t)~bit;
        count--;
        int bx = e % b, bz = e / b;
        int gx0 = TERRAIN_BLOCK_CELLS * bx, gz0 = TERRAIN_BLOCK_CELLS * bz;
        // the textures over the block, borders included, are composed again from the new block
        terrain_mark_textures_stale(t, gx0, gz0, gx0 + TERRAIN_BLOCK_CELLS,
                                    gz0 + TERRAIN_BLOCK_CELLS);
        int w, h;
        if (!terrain_fill_shading_block(t, bx, bz, &w, &h))
            continue;
        glBindTexture(GL_TEXTURE_2D, (GLuint)t->shading_block_textures[e]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, t->staging);
        refreshed = 1;
    }
    if (refreshed)
        glBindTexture(GL_TEXTURE_2D, 0);
}

// --- placeholders and the textures of a load -----------------------------------------------

int terrain_make_checker_texture(Terrain *t, int period, int brightness)
{
    int r = t->tile_texels;
    if (r < 1 || r > 8192)
        return 0;
    if (period < 1)
        period = 1;
    brightness = brightness < 0 ? 0 : (brightness > 255 ? 255 : brightness);
    uint8_t *chain = (uint8_t *)util_xmalloc(img_chain_bytes(r, r, 3));
    // every byte scaled by brightness / 255: white squares become the brightness, black stay 0
    uint8_t lit = (uint8_t)brightness;
    for (int row = 0; row < r; row++) {
        uint8_t *p = chain + (size_t)row * r * 3;
        for (int c = 0; c < r; c++, p += 3)
            p[0] = p[1] = p[2] = ((c / period) ^ (row / period)) & 1 ? lit : 0;
    }
    img_build_mips_rgb(chain, r, r);
    unsigned int name = tex_create(chain, r, r, 3);
    free(chain);
    if (!name)
        return 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (g_ground_mipmaps) {
        if (t->render_mode == 3 && g_gl_has_fbo) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            p_glGenerateMipmapEXT(GL_TEXTURE_2D);
        } else if (t->render_mode == 2 && g_gl_has_generate_mipmap) {
            // later copies into level 0 regenerate the smaller levels
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 1);
        } else if (t->render_mode == 1) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return (int)name;
}

// Shading-block textures of render modes 2 and 3, each side the power of two that holds the
// block's grid points with their borders, at most 512.
static void ground_make_shading_blocks(Terrain *t)
{
    int b = ((2 << t->levels) / TERRAIN_TILE_CELLS + 2) / 3;
    t->blocks_per_side = b;
    if (g_debug_level >= 1) {
        torv_log("%dx%d low detail textures needed for %dx%d field\n", b, b, t->size, t->size);
    }
    t->shading_block_textures = (int *)util_xmalloc((size_t)b * b * sizeof(int));
    for (int bz = 0; bz < b; bz++) {
        for (int bx = 0; bx < b; bx++) {
            int w, h, name = 0;
            if (terrain_fill_shading_block(t, bx, bz, &w, &h)) {
                name = (int)tex_create_nomip(t->staging, w, h, 3);
            }
            t->shading_block_textures[bz * b + bx] = name;
        }
    }
    int last_side =
        ground_block_side((2 << t->levels) - TERRAIN_BLOCK_CELLS * b + GROUND_BLOCK_TEXELS);
    t->shading_block_texel_scale = 1.0f / (float)last_side;
    free(t->shading_block_dirty);
    t->shading_block_dirty = (uint8_t *)util_xmalloc((size_t)(b * b + 7) / 8);
    memset(t->shading_block_dirty, 0, (size_t)(b * b + 7) / 8);
    t->next_shading_block = 0;
}

void terrain_make_ground_textures(Terrain *t)
{
    if (!ground_grid_ok(t))
        return;
    if (t->render_mode == 2 || t->render_mode == 3)
        ground_make_shading_blocks(t);
    if (g_debug_level >= 1) {
        torv_log("%lu bytes texture memory used after low detail ground textures\n",
                 (unsigned long)g_texture_bytes);
    }
    for (int s = 0; s < TERRAIN_RING_LEVELS; s++) {
        int period = 64 >> s, brightness = (1530 - 255 * s) / 6;
        for (int k = 0; k < TERRAIN_RING_SLOTS; k++) {
            t->ring_colour[s][k] = terrain_make_checker_texture(t, period, brightness);
            t->ring_normal[s][k] =
                t->normal_maps ? terrain_make_checker_texture(t, period, brightness) : 0;
            t->ring_spec[s][k] =
                t->normal_maps ? terrain_make_checker_texture(t, period, brightness) : 0;
            t->ring_slots[s][k] = 0;
            t->ring_stamps[s][k] = 0;
        }
    }
    int tiles = terrain_tiles_per_side(t);
    size_t count = (size_t)tiles * tiles;
    int layers = t->normal_maps ? 3 : 1;
    int *names = (int *)util_xmalloc(count * layers * sizeof(int));
    for (size_t i = 0; i < count * layers; i++)
        names[i] = terrain_make_checker_texture(t, GROUND_TILE_PERIOD, 0);
    t->tile_colour_textures = names;
    t->tile_normal_textures = t->normal_maps ? names + count : nullptr;
    t->tile_spec_textures = t->normal_maps ? names + 2 * count : nullptr;
    free(t->tile_stamps);
    t->tile_stamps = (int *)util_xmalloc(count * sizeof(int));
    for (size_t i = 0; i < count; i++)
        t->tile_stamps[i] = -1;
}

static void ground_delete_textures(const int *names, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        GLuint name = (GLuint)names[i];
        if (name)
            glDeleteTextures(1, &name);
    }
}

void terrain_free_ground_textures(Terrain *t)
{
    for (int s = 0; s < TERRAIN_RING_LEVELS; s++) {
        ground_delete_textures(t->ring_colour[s], TERRAIN_RING_SLOTS);
        if (t->normal_maps) {
            ground_delete_textures(t->ring_normal[s], TERRAIN_RING_SLOTS);
            ground_delete_textures(t->ring_spec[s], TERRAIN_RING_SLOTS);
        }
    }
    memset(t->ring_colour, 0, sizeof t->ring_colour);
    memset(t->ring_normal, 0, sizeof t->ring_normal);
    memset(t->ring_spec, 0, sizeof t->ring_spec);
    memset(t->ring_slots, 0, sizeof t->ring_slots);
    memset(t->ring_stamps, 0, sizeof t->ring_stamps);
    if (t->tile_colour_textures) {
        int tiles = terrain_tiles_per_side(t);
        size_t count = tiles > 0 ? (size_t)tiles * tiles : 0;
        ground_delete_textures(t->tile_colour_textures, count * (t->normal_maps ? 3 : 1));
    }
    if (t->shading_block_textures && t->blocks_per_side > 0) {
        ground_delete_textures(t->shading_block_textures,
                               (size_t)t->blocks_per_side * t->blocks_per_side);
    }
    free(t->tile_colour_textures);
    free(t->shading_block_textures);
    free(t->shading_block_dirty);
    free(t->tile_stamps);
    t->tile_colour_textures = t->tile_normal_textures = t->tile_spec_textures = nullptr;
    t->shading_block_textures = nullptr;
    t->shading_block_dirty = nullptr;
    t->tile_stamps = nullptr;
}
