// Terrain files of a track directory: loading a track's ground into the Terrain record, saving it
// back and releasing it.
//
// A track directory holds "terrain.hf" (header, then the heights inline after a ':' or in
// "terrain.png"), "shadingx2.ppm" or "shading.ppm", optionally "shadows.pgm", "tileinfo" or
// "texturelist", "tilemap" and optionally "decals". Everything is read and written through the
// stream layer, so "@" names, archives, gzip and scrambled files all work.
//
// The load reads the settings below, the window size and the track lighting of the view
// (engine/gfx/view.h); the save writes into the loaded track's directory (g_track_dir).
#pragma once

#include <stdint.h>

#include "engine/core/rmd160.h"

struct Terrain;
struct VfsStream;

// Settings the shell writes from the configuration and the command line; a load reads them.
extern float g_terrain_detail;    // level-of-detail error factor, above 0 up to 0.125 (0.02)
extern int g_ground_texture_size; // texel side of a composed ground tile, a power of two (128)
extern int g_terrain_shaders;     // 1 with shaders and a "Shaders/..." rendering method (0)
// Directory name of the loaded track, null when none (the race sets it; the save writes there).
extern char *g_track_dir;

enum {
    TERRAIN_SAMPLE_MAX = 65535, // a height sample is 16 bits
    TERRAIN_TEXELS_CAP = 256    // largest tile texture composed in memory or by copying
};

// Joins directory, "/" and name and opens the result; null when it can't be opened, after
// "Can't open '<path>'" when `report` is set.
VfsStream *terrain_open_track_file(const char *dir, const char *name, const char *mode, int report);

// Loads the ground of the track directory `dir` ("@" + its name for a track) with the texture
// composition kind (1 in memory, 2 on the GPU with a frame-buffer copy, 3 on the GPU into a
// framebuffer object). 1 when loaded; 0 with a message and the record empty. A terrain already
// loaded in the record is released first.
int terrain_load(Terrain *t, const char *dir, int kind);

// Writes the heights ("terrain.png" and the header of "terrain.hf"), both shading images, the
// tile map and, when the track has a decal list, "decals" into the loaded track's directory.
// Every file is written under a temporary name first; only when all of them were written
// completely are they renamed over the old files. 1 when saved; 0 with a message otherwise.
// Changes nothing in the record but min_height and max_height.
int terrain_save(Terrain *t);

// Releases every array and GL object a load made and leaves the record empty. The pictures of
// the tile types and decals belong to the texture and image caches and are only forgotten.
void terrain_free(Terrain *t);

// --- pieces of the load ---------------------------------------------------------------------

// Reads "terrain.hf" from its open stream: the header "n s lowest highest", checked (level count
// 6..12, a finite spacing above 0 whose grid fits a float, finite heights), then the samples
// inline after a ':' or else from dir + "/terrain.png" (flat at the lowest height when that
// can't be read). Sets the grid fields and detail, allocates heights
// and digests every sample (two bytes, low first, in grid order) into `digest`, finished; the
// quadtree arrays are the level-of-detail upkeep's (terrain_lod_create).
// 0 with "Bad height field parameters" and/or "Error reading heights" (a field that ends before
// its last sample is an error); what was allocated stays in the record for terrain_free.
int terrain_read_heights(Terrain *t, VfsStream *s, const char *dir, RmdContext *digest);

// Reads "tilemap" from its open stream into a new tile_map: (2^n)^2 bytes, each limited to the
// last defined tile type. A short file gives tile type 0 to the squares it leaves out, with a
// warning.
void terrain_read_tile_map(Terrain *t, VfsStream *s);
