// Tile rules: the "tileinfo" and "texturelist" readers that fill the tile types of the Terrain
// record, tile defaults, transition descriptors and the pictures track files name.
#pragma once

#include <stdint.h>

#include "terrain/terrain.h"

struct VfsStream;

// What a tile-rules reader keeps while one file is read: the points and spray types given so
// far for the pending tile, and the short names of the pictures, which only the transition
// descriptors need.
struct TileReader {
    int friction_points;
    int roll_points;
    int roost_count;
    int roost_texture;              // the default particle texture, "@roost.png"
    char *pending_name;             // short name of the pending tile's picture, or null
    char *names[TERRAIN_MAX_TILES]; // short names of the tile types made so far
};

enum { TERRAIN_TILE_LINE_BYTES = 1024 }; // a tile-rules line holds at most 1023 characters

// Reads the tile types of "tileinfo" from an open stream (the caller closes it); always 1.
// Problems are warnings: the line is otherwise ignored. A longer line is cut to its first 1023
// characters.
int terrain_read_tileinfo(Terrain *t, VfsStream *s);
// Reads the tile types of "texturelist", the simpler form for tracks without "tileinfo".
void terrain_read_texturelist(Terrain *t, VfsStream *s);
// A picture named by a track file, through the texture or image cache: 0 when it can't be loaded
// or its name would reach outside the data tree (refused with a warning).
int terrain_load_texture(const char *name);
int terrain_load_image(const char *name, uint8_t **pixels, int *width, int *height);

// Starts reading tile rules: no tile types, the pending tile at its defaults.
void terrain_tiles_begin(Terrain *t, TileReader *r);
// One line of "tileinfo" (a key and its value). 0 once 256 tile types exist: the rest of the
// file is not read.
int terrain_tileinfo_line(Terrain *t, TileReader *r, char *line);
// One line of "texturelist" (optional grip and resistance numbers, then a picture name).
int terrain_texturelist_line(Terrain *t, TileReader *r, const char *line);
// Ends reading: drops a tile described after the last "addtile", sets every descriptor and
// releases the names.
void terrain_tiles_finish(Terrain *t, TileReader *r);
// Descriptor of a transition picture's short name: -1 not a transition name, -256 second
// material unknown.
int terrain_parse_tile_name(const char *name, const char *const *names, int count);
