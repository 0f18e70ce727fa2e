// Earth-moving operations on the terrain: painting a tile-map cell with its neighbours re-tiled to
// match, re-tiling one cell from corner materials, and spilling earth downhill in a staircase.
//
// Corners of a tile-map cell (the bits of a tile descriptor's mask, terrain/tiles.h): 1 towards
// (+x, +z), 2 towards (-x, +z), 4 towards (+x, -z), 8 towards (-x, -z). A corner whose bit is set
// in its tile type's mask has the material of bits 8-15 of the descriptor, every other corner
// that of bits 16-23. Reads use indices clamped to the grid or tile map; writes outside them are
// dropped. Heights are not written while the terrain is locked; tiles always are. None of these
// re-lights the ground: the caller re-lights what it changed (terrain/deform.h).
#pragma once

struct Terrain;

// Paints tile-map cell (x, z) with tile type `type` and re-tiles its eight neighbours so that
// their corners touching it take the type. Nothing happens when the cell (read clamped) already
// has the type, or when `type` is not one of the terrain's tile types.
void terrain_paint_tile(Terrain *t, int x, int z, int type);
// Gives cell (x, z) the first tile type (0 .. tile_count - 1) whose corners are `type` at the
// corners set in `mask` and the cell's present corner materials elsewhere; with none such the
// cell keeps its tile type.
void terrain_retile_corners(Terrain *t, int x, int z, int type, int mask);
// Lays `amount` feet of earth down from grid point (x, z) towards the lower of its two neighbours
// in the quadrant of `direction` (x and z signs; the z neighbour on a tie), as a staircase of at
// most half a cell spacing of rise per cell; what remains rests where the slope allows. With
// skip_first the first point is passed over (it is where the earth came from). Earth that runs
// off the grid is lost. An amount or ground height that is not a number ends the spill without
// writing it.
void terrain_spill(Terrain *t, int x, int z, const float direction[3], float amount,
                   int skip_first);
