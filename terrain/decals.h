// Terrain decals: the "decals" reader, the 8 x 8 grid of decal indices over the terrain, its
// upkeep and queries, and the stale marking of the ground textures under a decal.
#pragma once

#include "terrain/terrain.h"

struct VfsStream;

// A picture laid flat onto the ground textures.
struct TerrainDecal {
    uint8_t *image; // RGBA picture in memory (render mode 1), else null
    int image_width, image_height;
    int texture;        // GL texture (render modes 2 and 3), else 0
    int normal_texture; // normal map texture (with normal maps), else 0
    int spec_texture;   // specular map texture (with normal maps), else 0
    float x, z;         // world position of the centre
    float angle;        // rotation in the ground plane (radians)
    float size;         // length along z at angle 0 (feet)
    float aspect;       // width divided by length
    float sin_angle, cos_angle;
};

// Reads "decals" from an open stream (the caller closes it) into a fresh decal list and grid,
// up to the first line that does not hold all six fields. A decal whose numbers are not finite,
// or whose size or width is not above 0, is left out with a warning; so is one whose picture
// can't be loaded (the cache reports that). Returns the number of decals kept.
int terrain_read_decals(Terrain *t, VfsStream *s);
// Releases the decal list, the grid cells and the query lists (the pictures belong to the caches).
void terrain_free_decals(Terrain *t);
// A decal record at (x, z) with its angle's sine and cosine and no picture yet.
TerrainDecal terrain_decal_make(float x, float z, float angle, float size, float aspect);

// Puts a copy of decal `d` into the list at `index` (0..count) and keeps the grid: the entries
// from `index` on are renumbered up and the new decal entered, its ground marked stale. 1 when
// added; 0 with nothing changed when the list can't grow or the index is outside 0..count.
// `d` must not point into the list (its block may move).
int terrain_add_decal_at(Terrain *t, int index, const TerrainDecal *d);
// Takes decal `index` out of the grid (marking its ground stale) and out of the list, the later
// entries renumbered down; nothing for an index that names no decal.
void terrain_delete_decal(Terrain *t, int index);

void terrain_insert_decal(Terrain *t, int index);
void terrain_remove_decal(Terrain *t, int index);
void terrain_renumber_decals(Terrain *t, int first, int delta);
void terrain_rebuild_decal_grid(Terrain *t);
// Ascending, distinct indices of the decals in the grid cells the rectangle touches.
DynArray *terrain_query_decals(Terrain *t, float x0, float z0, float x1, float z1);
void terrain_mark_decal_dirty(Terrain *t, int index);
