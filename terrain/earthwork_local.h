// What the terrain's earth-moving vehicle shares with the earthwork operations: the one height
// write and the spill that reports the points it wrote.
#pragma once

struct Terrain;

// Height of grid point (x, z) with the indices clamped to the grid.
float terrain_earth_height(const Terrain *t, int x, int z);
// Writes h at grid point (x, z) when it lies inside the grid and the terrain is not locked: sets
// dirty, widens max_height and min_height, and widens box (x0, z0, x1, z1, inclusive; empty while
// x0 > x1) to the point. 1 when written.
int terrain_earth_write(Terrain *t, int x, int z, float h, int box[4]);
// terrain_spill, widening box by every point it writes.
void terrain_spill_box(Terrain *t, int x, int z, const float direction[3], float amount,
                       int skip_first, int box[4]);
