// Ground texture upkeep: which composed ground textures exist, which area each shows and when
// each is composed again, and the shading-block textures the GPU compositions multiply in.
//
// Tile textures: T x T (T = 2^(n-6)), tile (tx, tz) showing tile-map area (64 tx, 64 tz, 64).
// Ring textures: levels s = 0 .. 5 of a 4 x 4 window following the camera, a level-s slot showing
// 2^s x 2^s tile-map entries; slot (row i along z, column k along x) is index 4i + k of the
// ring arrays. Stamps: -1 never composed (tiles only), 0 up to date, else the draw count at
// which the texture went stale. Each update composes the never-composed tiles and at most one
// other texture: a ring slot still waiting for its area first (coarsest level first), else the
// texture stale the longest. A texture that could not be made at load (name 0) is never
// composed and holds up no other: its slot keeps waiting, so the drawing uses a coarser level.
#pragma once

#include <stdint.h>

struct Terrain;

// Finest ring level kept up to date and drawn, 0 (all six, the default) .. 6 (none); the shell
// writes it from the configuration.
extern int g_ground_texture_detail;

enum {
    GROUND_TILE_ENTRIES = 64,  // tile-map entries per side of one tile texture
    GROUND_BLOCK_BORDER = 64,  // grid points of border on the low sides of a shading block
    GROUND_BLOCK_TEXELS = 512, // side of a full shading-block texture
    GROUND_TILE_PERIOD = 16    // chequer period of the tile placeholders
};

// Brings the composed textures up to date for camera_pos: every tile never composed, then one
// other texture.
void terrain_update_textures(Terrain *t);
// Rebuilds up to `count` dirty shading-block textures (render modes 2 and 3; nothing in mode 1)
// and stales the textures over each.
void terrain_update_shading_blocks(Terrain *t, int count);
// A tile_texels-square placeholder texture: a chequer of white and black squares of `period`
// texels, every byte scaled by brightness / 255, filtered nearest (with the mode's mipmapping when
// g_ground_mipmaps is on). 0 when the texture can't be made.
int terrain_make_checker_texture(Terrain *t, int period, int brightness);

// Fills staging with the image of shading block (bx, bz): texel (u, v) is the grid point
// (gx0 - 64 + u, gz0 - 64 + v) held to the grid, from normal_map with normal maps, else shading.
// Its size, a power of two of at most 512 per side, goes to *w and *h; 0 when the block lies
// outside the terrain or the grid layers are missing.
int terrain_fill_shading_block(Terrain *t, int bx, int bz, int *w, int *h);

// The textures a load makes for the ground (the render mode, tile_texels and normal_maps already
// chosen): in modes 2 and 3 the shading blocks with their texel scale and clear dirty bits, the
// chequered ring slots darkening with distance, and the black tile placeholders, every tile
// stamped -1 so that the first update composes it. Ring slots start waiting. At debug level 1
// the block count and the texture memory after the blocks go to the log.
void terrain_make_ground_textures(Terrain *t);
// Deletes every texture terrain_make_ground_textures made and frees its arrays.
void terrain_free_ground_textures(Terrain *t);
