// Ground texture composition: one texture of tile_texels x tile_texels texels showing a square
// area of the tile map, made of the material of every entry, the decals lying on it and the
// baked lighting.
//
// An area (x0, z0, m) is tile-map entries x0 .. x0 + m - 1 by z0 .. z0 + m - 1 (world x from
// 2*x0*s to 2*(x0 + m)*s, s the spacing, likewise z). Row 0 of every composed texture is the
// side of smallest z. Three ways, fixed per track by render_mode:
//   1  in memory with the pixel spans (engine/image/span.h), uploaded with glTexSubImage2D;
//   2  drawn by the GPU into the window's back buffer, then copied into the texture;
//   3  drawn by the GPU into the texture through the framebuffer object.
// With normal maps (modes 2 and 3) an area also gets a normal and a specular texture, and the
// lighting is then left out of the colour.
//
// Everything runs on the game thread with the GL context current. Areas must lie inside the
// tile map; an area outside it is refused (0) and its texture keeps what it showed.
#pragma once

#include <stdint.h>

struct Terrain;

enum {
    COMPOSE_DECAL_COLOUR = 0, // kinds of decal pass: the decals' colour pictures,
    COMPOSE_DECAL_NORMAL = 1, // their normal maps,
    COMPOSE_DECAL_SPEC = 2,   // their specular maps
    COMPOSE_SPLIT_DECAL = 256 // with the graphics-chip workaround, decals longer than this (ft)
                              // are drawn in parts
};

// "ground_mipmaps": 1 (the default) while composed ground textures get their mip levels, 0 when
// the configuration turns them off; the shell writes it.
extern int g_ground_mipmaps;

// Decided by the first composition of an entry (terrain_compose_entry): 1 when the graphics chip
// needs large decals drawn in parts, 0 when not, -1 until then.
extern int g_terrain_decal_workaround;

// --- render mode 1 -------------------------------------------------------------------------------

// Composes the area in staging and uploads it, with its mip levels unless g_ground_mipmaps is
// off, into texture. 1 when composed, 0 when the area or the texel side can't be composed.
int terrain_compose_memory(Terrain *t, int texture, int x0, int z0, int m);
// The CPU half of terrain_compose_memory: level 0 of the area in staging (R x R RGB, row 0 first).
int terrain_compose_staging(Terrain *t, int x0, int z0, int m);
// The upload half: level 0 from staging into texture, then, with g_ground_mipmaps, each smaller
// level built right after the one before (the truncated mean of 2 x 2 texels) down to 1 x 1.
void terrain_upload_staging(Terrain *t, int texture);

// One decal quadrilateral in staging pixels: its corners ordered top (smallest y), left, bottom,
// right around the outline, the corner where texel (0, 0) lies, and the texel gradients per
// pixel along x and along y.
struct TerrainDecalQuad {
    float top[2], left[2], bottom[2], right[2];
    float ref[2];
    float gx[2], gy[2];
};

// Rasterises a decal into an RGB image of size x size pixels: every pixel whose centre lies in
// the quad is blended from the w x h RGBA image, by nearest sampling when both gradients are at
// least one texel per pixel, else bilinear (the MMX spans when g_cpu_mmx is set).
void terrain_blit_decal(uint8_t *staging, int size, const uint8_t *image, int w, int h,
                        const TerrainDecalQuad *quad);

// --- render modes 2 and 3 ------------------------------------------------------------------------

// Prepares the render target for the GPU passes: depth writes and the depth test off, viewport
// R x R, a projection in which the quad z = -1, x and y in [-1, 1] fills it. Mode 3 attaches
// level 0 of texture to the framebuffer object; when that is incomplete, "Framebuffer error %x"
// is shown (once until a composition succeeds again), framebuffer 0 is bound and 0 is returned:
// the caller then skips the passes and keeps the texture stale. The area is not used.
int terrain_begin_compose(Terrain *t, int texture, int x0, int z0, int m);
// The colour pass: materials, decals and, without normal maps, the lighting (2 x source x target).
void terrain_compose_colour(Terrain *t, int x0, int z0, int m);
// The normal pass: the terrain's own normals and lit amount copied from the shading blocks, then,
// with the "terrain_normals" program built, the decals' normal maps turned onto them.
void terrain_compose_normals(Terrain *t, int x0, int z0, int m);
// The specular pass: no intensity, full exponent (0, 1, 1), then the decals' specular maps.
void terrain_compose_spec(Terrain *t, int x0, int z0, int m);
// The decal pass of one kind (COMPOSE_DECAL_...), alpha-blended, quads batched per texture.
void terrain_compose_decals(Terrain *t, int x0, int z0, int m, int kind);
// Binds the shading-block texture under the cell square (cx, cz, side cm) and sets the current
// texture matrix so that texture coordinates -1 .. 1 reach the texel centres of its first and
// last grid points; the matrix mode is left at GL_TEXTURE. 0, with nothing changed, when the
// square lies outside the blocks.
int terrain_shading_texture_matrix(Terrain *t, int cx, int cz, int cm);
// Ends a GPU composition into texture: mode 3 unbinds the framebuffer object and, with
// g_ground_mipmaps, has the driver build the mip levels; mode 2 copies the back buffer's lower
// left R x R pixels into level 0. Depth writes are turned back on.
void terrain_finish_compose(Terrain *t, int texture);

// --- one whole entry -----------------------------------------------------------------------------

// Composes the colour texture of an area, and with normal maps its normal and specular textures,
// in the terrain's render mode (the first call decides g_terrain_decal_workaround), and leaves every piece of GL state the GPU passes change as it
// found it. 1 when every texture was composed, 0 when one was not (its old contents stay).
int terrain_compose_entry(Terrain *t, int colour, int normal, int specular, int x0, int z0, int m);
