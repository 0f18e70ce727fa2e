// Data generator: the default track's ground files — "desc", the height field, tile map, tile rules
// with the material and transition pictures, baked light and shadows, and the start-line decals.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/datagen/image.h"

// Ground materials; a tile type is one of them, an alternative picture of one, or a transition
// between two of them.
enum DgGroundMaterial {
    DG_GROUND_GRASS = 0,
    DG_GROUND_DIRT = 1,
    DG_GROUND_HARDPACK = 2,
    DG_GROUND_MATERIALS = 3,
};

// One tile type of the track, in "tileinfo" order.
struct DgGroundTile {
    int clear_material; // the material of the corners whose mask bit is clear (plain tiles: the material)
    int set_material; // the material of the corners whose bit is set (plain tiles: the same)
    int mask;         // corner mask, 0 for plain tiles and alternatives
    int alt;          // alternative picture number, 0 for the main picture
};

// Picture size of a material or transition tile (pixels per side).
enum { DG_GROUND_TILE_PIXELS = 64 };

// Every tile type of the track, in "tileinfo" order (the tile map's byte values).
const std::vector<DgGroundTile> &dg_ground_tiles(void);
// The picture file name of a tile type, e.g. "grass.png", "grass-dirt-0110.png", "dirt-alt1.png".
std::string dg_ground_tile_file(const DgGroundTile &tile);
// The material at a corner of the tile lattice (tile-map corner (cx, cz), 0..DG_COURSE_TILES).
int dg_ground_corner_material(int cx, int cz);
// The tile type of tile-map square (tx, tz): its corner materials pick a plain, alternative or
// transition tile.
int dg_ground_tile_at(int tx, int tz);
// The 16-bit height samples of the grid and the range they span.
void dg_ground_quantise(std::vector<uint16_t> *samples, float *lowest, float *highest);
// Shadow amounts of every grid point from the course's sun over the quantised heights, 0 fully
// lit to 255 fully shadowed, and the half-scale light the game computes from them.
void dg_ground_light(const std::vector<uint16_t> &samples, float lowest, float highest,
                     std::vector<uint8_t> *shadow, std::vector<uint8_t> *shading);

// All files of the track directory, named relative to it.
void dg_ground_make_track(std::vector<DgFile> *files);
