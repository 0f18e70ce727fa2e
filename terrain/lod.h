// Level-of-detail quadtree of the ground: per-node refine distances, their upkeep within a work
// budget per frame, and the choice of the nodes drawn in one frame.
//
// Node (d, x, z) of depth d (0 the whole terrain .. n the 2 x 2-cell squares) covers grid points
// 2x*h .. 2(x + 1)*h along x (likewise z) with the half-side h = 2^(n-d) cells; its index in the
// per-node arrays is first(d) + z*2^d + x, first(d) = (4^d - 1) / 3. A node is refined while the
// squared horizontal camera distance to its centre is below its value in lod_nodes_a; the values
// keep active neighbours within one depth of each other, which the crack-free fans of the
// drawing rely on.
//
// The camera cell and the ring windows the forced depths follow are the grid's (terrain.h); the
// per-frame upkeep that also refreshes the shading blocks is terrain/upkeep.h.
#pragma once

#include <stdint.h>

struct Terrain;

enum {
    TERRAIN_LOD_FRAME_BUDGET = 8000,    // work units per frame, about one height sample each
    TERRAIN_LOD_UNLIMITED = 2147483647, // a budget that always finishes
    TERRAIN_LOD_TRIANGLE_COST = 10,     // units charged each time a triangle is begun
    TERRAIN_FORCED_TILE_DEPTHS = 6,     // depths n-6 and above are always active
};

// Smallest error factor accepted: a factor of 0 or below (or not a number) would make every
// flat node's value undefined and every rough one infinite.
const float TERRAIN_MIN_DETAIL = 1e-4f;

// Nodes above depth d: (4^d - 1) / 3, for 0 <= d <= 13.
int terrain_lod_first(int depth);
// Nodes of a terrain of level count n: first(n + 1).
int terrain_lod_node_count(int levels);
// Index of node (d, x, z) in the per-node arrays.
int terrain_lod_index(int depth, int x, int z);

// Allocates lod_bits, lod_nodes_a and lod_nodes_b for the terrain's level count (zeroed), puts the
// upkeep at its start values (change_count 1, nothing complete, depth n) and raises a detail
// below TERRAIN_MIN_DETAIL to it. The first terrain_lod_update then computes every value.
void terrain_lod_create(Terrain *t);
// Frees the three per-node arrays and sets their pointers to null.
void terrain_lod_destroy(Terrain *t);

// Continues (or starts, when change_count moved on) the recomputation of the node values with
// about `budget` units of work; at least one row of samples is measured per call. 1 when the
// values are complete (also when nothing had to be done), 0 when the budget ran out first.
int terrain_lod_update(Terrain *t, int budget);
// Chooses the active nodes for a frame from camera_pos and camera_dir: sets camera_cell_x/z and
// camera_octant, clears lod_bits, forces the depths down to n - 6 and the windows around the
// camera active, then refines from the root.
void terrain_select_nodes(Terrain *t);
// The refinement of node (d, x, z): active when its value exceeds the squared horizontal camera
// distance to its centre, and then its four children are tried.
void terrain_refine_node(Terrain *t, int depth, int x, int z);
// 1 when node (d, x, z) is active in lod_bits.
int terrain_lod_active(const Terrain *t, int depth, int x, int z);
