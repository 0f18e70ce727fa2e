// Tile-map operations of the editor's "Tilemap Edit" mode: the brush stroke that paints the
// "Tile" slider's tile and the corner fix that turns the painted tile's neighbours into the
// transition tiles where two materials meet.
//
// A tile's descriptor (Terrain.tile_descriptor) holds a 4-bit corner mask and two materials: the
// material of corner k is the set material when bit k is set, else the clear material. The
// corners as the editor numbers them: 1 at the tile's +x, +z side, 2 at -x, +z, 4 at +x, -z,
// 8 at -x, -z. Tile (tx, tz) covers grid points 2tx..2tx + 2 by 2tz..2tz + 2 and its centre is
// the grid point (2tx + 1, 2tz + 1).
//
// A locked terrain takes no tile writes; every write sets its dirty flag. Nothing is written
// outside the map.
#pragma once

struct Terrain;

// Material of corner bit `corner` (1, 2, 4 or 8) of a descriptor.
int editor_tile_corner_material(int descriptor, int corner);

// Gives the corners of tile (tx, tz) named by `mask` the material by storing the lowest tile
// number whose four corner materials are `material` on the masked corners and the tile's current
// ones elsewhere. The current tile is read at the position held to the map; nothing happens when
// the masked corners already have the material, when no tile matches, or when (tx, tz) lies
// outside the map.
void editor_tile_set_corners(Terrain *t, int tx, int tz, int material, int mask);

// Paints the editor's terrain along the segment from (x0, z0) to (x1, z1): every tile whose
// centre lies within `radius` of it gets the "Tile" slider's tile (or, at random, another tile
// of the same descriptor), and its eight neighbours their shared corners in that material, row
// by row. The ground under the stroke is re-lit and marked for redrawing first.
void editor_tile_paint(float x0, float z0, float x1, float z1, float radius);
