// Loading a track's ground from its directory into the Terrain record, and releasing it again.
#include "terrain/terrain_files.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "platform/torv_log.h"
#include "terrain/decals.h"
#include "terrain/ground_tex.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/tiles.h"

float g_terrain_detail = 0.02f;
int g_ground_texture_size = 128;
int g_terrain_shaders;

enum { EMPTY_TILE_TEXELS = 128 };

VfsStream *terrain_open_track_file(const char *dir, const char *name, const char *mode, int report)
{
    std::string path = std::string(dir ? dir : "") + "/" + (name ? name : "");
    VfsStream *s = stream_open(path.c_str(), mode);
    if (!s && report)
        msg_printf("Can't open '%.950s'", path.c_str());
    return s;
}

// --- sizes ----------------------------------------------------------------------------------

static size_t terrain_points(const Terrain *t)
{
    return (size_t)t->size * (size_t)t->size;
}

static void *terrain_zeroed(size_t bytes)
{
    void *p = util_xmalloc(bytes ? bytes : 1);
    memset(p, 0, bytes);
    return p;
}

// --- the empty record -----------------------------------------------------------------------

// Forgets every array, texture name and picture of the record (it owns none of them any more)
// and puts the state fields at their values without a track.
static void terrain_reset(Terrain *t)
{
    t->heights = nullptr;
    t->lod_nodes_a = nullptr;
    t->lod_nodes_b = nullptr;
    t->shading_block_textures = nullptr;
    t->shading = nullptr;
    t->normal_map = nullptr;
    t->shadow = nullptr;
    t->tile_map = nullptr;
    t->lod_bits = nullptr;
    t->shading_block_dirty = nullptr;
    t->tile_stamps = nullptr;
    t->tile_colour_textures = nullptr;
    t->tile_normal_textures = nullptr;
    t->tile_spec_textures = nullptr;
    const DynArray EMPTY_INTS = {nullptr, 0, 0, (int)sizeof(int)};
    // Empty lists without storage that grow on their first element (the editor may add decals
    // to a track that had none).
    t->decal_list = DynArray{nullptr, 0, 0, (int)sizeof(TerrainDecal)};
    for (int cz = 0; cz < TERRAIN_DECAL_CELLS; cz++) {
        for (int cx = 0; cx < TERRAIN_DECAL_CELLS; cx++)
            t->decal_grid[cz][cx] = EMPTY_INTS;
    }
    t->decal_query[0] = t->decal_query[1] = EMPTY_INTS;
    memset(t->ring_colour, 0, sizeof t->ring_colour);
    memset(t->ring_normal, 0, sizeof t->ring_normal);
    memset(t->ring_spec, 0, sizeof t->ring_spec);
    memset(t->ring_slots, 0, sizeof t->ring_slots);
    memset(t->ring_stamps, 0, sizeof t->ring_stamps);
    memset(t->tile_texture, 0, sizeof t->tile_texture);
    memset(t->tile_pixels, 0, sizeof t->tile_pixels);
    t->tile_count = 0;
    t->blocks_per_side = 0;
    t->draw_count = 0;
    t->dirty = 0;
    t->locked = 0;
    t->camera_cell_x = TERRAIN_FULL_REFRESH_CELL;
    t->camera_cell_z = TERRAIN_FULL_REFRESH_CELL;
    t->render_mode = 0;
    t->framebuffer = 0;
    t->tile_texels = EMPTY_TILE_TEXELS;
    t->normal_maps = 0;
}

void terrain_free(Terrain *t)
{
    if (t->framebuffer && g_gl_has_fbo) {
        GLuint fb = t->framebuffer;
        p_glDeleteFramebuffersEXT(1, &fb);
    }
    terrain_free_decals(t);
    terrain_free_ground_textures(t);
    free(t->shadow);
    free(t->tile_map);
    free(t->shading);
    free(t->normal_map);
    free(t->heights);
    terrain_lod_destroy(t);
    terrain_reset(t);
}

// --- heights --------------------------------------------------------------------------------

// The header values a grid can be built from: the level count inside the supported range, a
// spacing whose reciprocal and world size stay finite, finite heights.
static int terrain_header_ok(int levels, float spacing, float lowest, float highest)
{
    if (levels < TERRAIN_MIN_LEVELS || levels > TERRAIN_MAX_LEVELS)
        return 0;
    if (!isfinite(spacing) || !(spacing > 0.0f) || !isfinite(1.0f / spacing))
        return 0;
    if (!isfinite((float)(2 << levels) * spacing))
        return 0;
    return isfinite(lowest) && isfinite(highest);
}

// Stores the samples of row z (in host order) as heights and digests them low byte first.
static void terrain_store_row(Terrain *t, int z, const uint16_t *row, double lowest, double range,
                              RmdContext *digest)
{
    const int n = t->size;
    std::vector<uint8_t> bytes((size_t)n * 2);
    float *out = t->heights + (size_t)z * (size_t)n;
    for (int x = 0; x < n; x++) {
        unsigned v = row[x];
        bytes[(size_t)x * 2] = (uint8_t)(v & 0xFF);
        bytes[(size_t)x * 2 + 1] = (uint8_t)(v >> 8);
        out[x] = (float)(lowest + (double)v * range * (1.0 / TERRAIN_SAMPLE_MAX));
    }
    rmd160_update(digest, bytes.data(), bytes.size());
}

// Inline samples: N rows of N little-endian 16-bit values. 0 when the file ends before the last.
static int terrain_read_inline(Terrain *t, VfsStream *s, double lowest, double range,
                               RmdContext *digest)
{
    const int n = t->size;
    std::vector<uint8_t> raw((size_t)n * 2);
    std::vector<uint16_t> row((size_t)n);
    for (int z = 0; z < n; z++) {
        if (stream_read(s, raw.data(), (int)raw.size()) != (int)raw.size())
            return 0;
        for (int x = 0; x < n; x++)
            row[x] = (uint16_t)(raw[(size_t)x * 2] | raw[(size_t)x * 2 + 1] << 8);
        terrain_store_row(t, z, row.data(), lowest, range, digest);
    }
    return 1;
}

// Samples from "terrain.png": grid point (x, z) takes the pixel at the clamped column and row,
// so a smaller picture repeats its last row and column. No picture: every sample 0.
static void terrain_read_png_heights(Terrain *t, const char *dir, double lowest, double range,
                                     RmdContext *digest)
{
    const int n = t->size;
    std::string path = std::string(dir ? dir : "") + "/terrain.png";
    uint16_t *png = nullptr;
    int w = 0, h = 0;
    if (!img_read_png_gray16(path.c_str(), &png, &w, &h)) {
        png = nullptr;
        w = h = 0;
    }
    std::vector<uint16_t> row((size_t)n);
    for (int z = 0; z < n; z++) {
        for (int x = 0; x < n; x++) {
            row[x] =
                png ? png[(size_t)(z < h ? z : h - 1) * (size_t)w + (size_t)(x < w ? x : w - 1)]
                    : 0;
        }
        terrain_store_row(t, z, row.data(), lowest, range, digest);
    }
    free(png);
}

int terrain_read_heights(Terrain *t, VfsStream *s, const char *dir, RmdContext *digest)
{
    int levels = 0;
    float spacing = 0, lowest = 0, highest = 0;
    if (stream_scanf(s, "%d %f %f %f ", &levels, &spacing, &lowest, &highest) != 4 ||
        !terrain_header_ok(levels, spacing, lowest, highest)) {
        msg_print("Bad height field parameters");
        msg_print("Error reading heights");
        return 0;
    }
    const int inline_samples = stream_getc(s) == ':';
    const int r = 1 << levels;
    t->spacing = spacing;
    t->levels = levels;
    t->size = 2 * r + 1;
    t->tile_cell_size = 2 * spacing;
    t->world_size = (float)(2 * r) * spacing;
    t->detail = g_terrain_detail;
    t->max_height = highest;
    t->min_height = lowest;
    t->heights = (float *)util_xmalloc(terrain_points(t) * sizeof(float));

    rmd160_init(digest);
    const double range = (double)highest - (double)lowest;
    if (inline_samples) {
        if (!terrain_read_inline(t, s, lowest, range, digest)) {
            msg_print("Error reading heights");
            return 0;
        }
    } else {
        terrain_read_png_heights(t, dir, lowest, range, digest);
    }
    rmd160_final(digest);
    // With the range given upside down the heights still lie between the two values.
    if (highest < lowest) {
        t->max_height = lowest;
        t->min_height = highest;
    }
    return 1;
}

// --- images ---------------------------------------------------------------------------------

// Keeps level 0 of an image chain (bytes long) and gives the rest of the block back.
static uint8_t *terrain_level_zero(uint8_t *chain, size_t bytes)
{
    uint8_t *shrunk = (uint8_t *)realloc(chain, bytes ? bytes : 1);
    return shrunk ? shrunk : chain;
}

typedef int (*TerrainImageReader)(VfsStream *s, uint8_t **pixels, int *width, int *height);

// An image of exactly N x N pixels from an open stream, which is closed; level 0 alone. Null
// with a message when it can't be read ("Error reading <what>") or has another size ("Bad
// <kind> dimensions (WxH)").
static uint8_t *terrain_read_grid_image(const Terrain *t, VfsStream *s, TerrainImageReader read,
                                        size_t channels, const char *what, const char *kind)
{
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    int ok = read(s, &pixels, &w, &h);
    stream_close(s);
    if (!ok) {
        msg_printf("Error reading %s", what);
        return nullptr;
    }
    if (w != t->size || h != t->size) {
        free(pixels);
        msg_printf("Bad %s dimensions (%dx%d)", kind, w, h);
        return nullptr;
    }
    return terrain_level_zero(pixels, terrain_points(t) * channels);
}

// "shadingx2.ppm" as it is, else "shading.ppm" halved.
static int terrain_read_shading(Terrain *t, const char *dir)
{
    int halve = 0;
    VfsStream *s = terrain_open_track_file(dir, "shadingx2.ppm", "rb", 0);
    if (!s) {
        s = terrain_open_track_file(dir, "shading.ppm", "rb", 1);
        if (!s)
            return 0;
        halve = 1;
    }
    t->shading = terrain_read_grid_image(t, s, img_read_rgb, 3, "shading", "shading");
    if (!t->shading)
        return 0;
    if (halve) {
        for (size_t i = 0; i < terrain_points(t) * 3; i++)
            t->shading[i] >>= 1;
    }
    return 1;
}

// "shadows.pgm" inverted (the file holds the lit amount), or nothing in shadow without one.
static int terrain_read_shadows(Terrain *t, const char *dir)
{
    const size_t points = terrain_points(t);
    VfsStream *s = terrain_open_track_file(dir, "shadows.pgm", "rb", 0);
    if (!s) {
        t->shadow = (uint8_t *)terrain_zeroed(points);
        return 1;
    }
    t->shadow = terrain_read_grid_image(t, s, img_read_pgm, 1, "shadows", "shadow");
    if (!t->shadow)
        return 0;
    for (size_t i = 0; i < points; i++)
        t->shadow[i] = (uint8_t)(255 - t->shadow[i]);
    return 1;
}

// --- tiles ----------------------------------------------------------------------------------

static int terrain_read_tile_rules(Terrain *t, const char *dir)
{
    VfsStream *s = terrain_open_track_file(dir, "tileinfo", "rb", 0);
    if (s) {
        terrain_read_tileinfo(t, s);
    } else {
        s = terrain_open_track_file(dir, "texturelist", "rb", 1);
        if (!s)
            return 0;
        terrain_read_texturelist(t, s);
    }
    stream_close(s);
    if (t->tile_count == 0) {
        // The readers leave the next tile type at its defaults: that one becomes the ground, so
        // the tile map has a type to point at.
        msg_print("tile rules warning: no tile types defined, using a plain default");
        t->tile_count = 1;
        t->tile_descriptor[0] = 0;
    }
    return 1;
}

void terrain_read_tile_map(Terrain *t, VfsStream *s)
{
    const size_t squares = ((size_t)1 << t->levels) << t->levels;
    t->tile_map = (uint8_t *)terrain_zeroed(squares);
    size_t got = 0;
    while (s && got < squares) {
        int chunk = squares - got > (size_t)1 << 20 ? 1 << 20 : (int)(squares - got);
        int n = stream_read(s, t->tile_map + got, chunk);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    if (got < squares) {
        msg_printf("tilemap warning: %zu of %zu squares given, the rest use tile type 0", got,
                   squares);
    }
    const int last = t->tile_count > 0 ? t->tile_count - 1 : 0;
    for (size_t i = 0; i < squares; i++) {
        if (t->tile_map[i] > last)
            t->tile_map[i] = (uint8_t)last;
    }
}

// --- textures -------------------------------------------------------------------------------

// Normal x and z of every grid point as 128 + 127 x component, the lit amount between them.
static void terrain_build_normal_map(Terrain *t)
{
    const int n = t->size;
    t->normal_map = (uint8_t *)util_xmalloc(terrain_points(t) * 3);
    for (int z = 0; z < n; z++) {
        for (int x = 0; x < n; x++) {
            float nv[3];
            terrain_vertex_normal(t, x, z, nv);
            uint8_t *out = t->normal_map + ((size_t)z * n + x) * 3;
            for (int c = 0; c < 3; c++) {
                float v = nv[c] * 127.0f;
                int i = v >= 127.0f ? 127 : (v > -127.0f ? (int)v : -127);
                out[c] = (uint8_t)(i + 128);
            }
            out[1] = (uint8_t)(255 - t->shadow[(size_t)z * n + x]);
        }
    }
}

// Texel side of the composed textures: the setting, within what the composition of the mode can
// make (a frame-buffer copy or the staging buffer at most 256, a framebuffer object the driver's
// largest texture).
static int terrain_tile_texels(int mode)
{
    int texels = g_ground_texture_size > 0 ? g_ground_texture_size : EMPTY_TILE_TEXELS;
    int cap = TERRAIN_TEXELS_CAP;
    if (mode == 3) {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        cap = largest > 0 ? largest : texels;
    }
    return texels < cap ? texels : cap;
}

static void terrain_choose_mode(Terrain *t, int kind)
{
    if (kind == 3 && g_gl_has_fbo) {
        GLuint fb = 0;
        p_glGenFramebuffersEXT(1, &fb);
        if (fb) {
            t->render_mode = 3;
            t->framebuffer = fb;
        }
    }
    if (!t->render_mode)
        t->render_mode = kind == 2 ? 2 : 1;
    t->tile_texels = terrain_tile_texels(t->render_mode);
    // A copy composes in the window's back buffer: a window smaller than one texture would
    // leave part of every copied texture undefined, so such a window composes in memory.
    if (t->render_mode == 2 && g_window_width > 0 && g_window_height > 0 &&
        (g_window_width < t->tile_texels || g_window_height < t->tile_texels)) {
        torv_log("Window %dx%d smaller than the ground textures (%d): composing in memory\n",
                 g_window_width, g_window_height, t->tile_texels);
        t->render_mode = 1;
        t->tile_texels = terrain_tile_texels(t->render_mode);
    }
    static const char *const NAMES[] = {"TexSubImage", "CopyTexSubImage", "framebuffer objects"};
    msg_printf("Terrain texture rendering with %s", NAMES[t->render_mode - 1]);
    t->normal_maps = g_terrain_shaders && g_lighting.dynamic_lighting && t->render_mode >= 2;
}

// --- the load -------------------------------------------------------------------------------

static void terrain_log_texture_bytes(const char *when)
{
    if (g_debug_level >= 1) {
        torv_log("%lu bytes texture memory used %s\n", (unsigned long)g_texture_bytes, when);
    }
}

// Everything after the height field; 0 at the first file that fails.
static int terrain_load_rest(Terrain *t, const char *dir, int kind)
{
    // every node value at once: the quadtree is complete before the first frame
    terrain_lod_create(t);
    terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);

    terrain_choose_mode(t, kind);
    if (!terrain_read_shading(t, dir) || !terrain_read_shadows(t, dir))
        return 0;
    terrain_log_texture_bytes("before ground tiles loaded");
    if (!terrain_read_tile_rules(t, dir))
        return 0;
    terrain_log_texture_bytes("after ground tiles loaded");

    VfsStream *s = terrain_open_track_file(dir, "tilemap", "rb", 1);
    if (!s)
        return 0;
    terrain_read_tile_map(t, s);
    stream_close(s);

    if (t->normal_maps)
        terrain_build_normal_map(t);
    // shading blocks (GPU modes), chequered ring slots and black tiles waiting to be composed;
    // it logs the texture memory after the shading blocks
    terrain_make_ground_textures(t);

    s = terrain_open_track_file(dir, "decals", "rb", 0);
    if (s) {
        terrain_read_decals(t, s);
        stream_close(s);
    }
    return 1;
}

int terrain_load(Terrain *t, const char *dir, int kind)
{
    terrain_free(t);
    VfsStream *s = terrain_open_track_file(dir, "terrain.hf", "rb", 1);
    if (!s)
        return 0;
    RmdContext digest;
    int ok = terrain_read_heights(t, s, dir, &digest);
    stream_close(s);
    if (ok && g_debug_level >= 2) {
        char hex[RMD160_HEX_SIZE];
        rmd160_to_hex(digest.digest, hex);
        torv_log("%s\n", hex);
    }
    if (ok)
        ok = terrain_load_rest(t, dir, kind);
    if (!ok)
        terrain_free(t);
    return ok;
}
