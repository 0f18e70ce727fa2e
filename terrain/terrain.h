// The deformable ground of a track: the Terrain record, its grid geometry and the queries on it.
//
// One square height field of N = 2^(n+1) + 1 points per side at cell spacing s. Cell (x, z) is split
// into two triangles along the diagonal from (x + 1, z) to (x, z + 1) when x + z is odd and from
// (x, z) to (x + 1, z + 1) when it is even (terrain_cell_triangles); height, normal, contact and
// drawing all use this split. One tile-map entry covers 2 x 2 cells and selects a tile type with
// its material picture, grip and rolling-resistance curves, dirt-spray kinds and rut parameters.
//
// The operations on the record have their own headers: tile rules (terrain/tiles.h), decals
// (terrain/decals.h), deformation and refresh (terrain/deform.h), level of detail (terrain/lod.h),
// ground textures (terrain/ground_tex.h), drawing (terrain/terrain_draw.h), the per-frame upkeep
// (terrain/upkeep.h) and the track files (terrain/terrain_files.h).
#pragma once

#include <stdint.h>

#include "engine/core/util.h"

enum {
    TERRAIN_MIN_LEVELS = 6,         // a tile texture covers 128 x 128 cells: T = 2^(n-6)
    TERRAIN_MAX_LEVELS = 12,        // largest accepted: every per-point array index fits an int
    TERRAIN_MAX_TILES = 256,        // tile types per track (one byte in the tile map)
    TERRAIN_CURVE_POINTS = 8,       // points of a grip or rolling-resistance curve
    TERRAIN_ROOST_TYPES = 4,        // dirt-spray kinds per tile type
    TERRAIN_RING_LEVELS = 6,        // levels of finer ground textures around the camera
    TERRAIN_RING_SLOTS = 16,        // 4 x 4 slots per ring level
    TERRAIN_DECAL_CELLS = 8,        // the decal grid is 8 x 8 cells over the terrain
    TERRAIN_TILE_CELLS = 128,       // cells per side of one tile texture
    TERRAIN_BLOCK_CELLS = 384,      // cells per side of one shading block
    TERRAIN_STAGING_BYTES = 4194304 // scratch RGB buffer for texture uploads
};

// One kind of dirt spray thrown by a wheel on a tile type.
struct RoostType {
    int type;             // 0 none (ends the list), 1 spray off the tyre, 2 splash sideways
    int texture;          // GL texture of the particle billboard
    float count;          // particles per emission; the fraction is the chance of one more
    float dig;            // stored, not used
    float slip_threshold; // spray only while the tyre slips at least this fast (ft/s)
    float slow_angle;     // cone half-angle at low wheel spin (radians)
    float fast_angle;     // cone half-angle at high wheel spin (radians)
    float slow_speed;     // wheel spin (rad/s) at or below which slow_angle applies
    float fast_speed;     // wheel spin (rad/s) at or above which fast_angle applies
    float size;           // particle size at birth
    float grow;           // size growth per second
    float drag;           // velocity damping per second
    float vscale;         // factor on the launch velocity
    float randomize;      // random velocity added per axis (ft/s)
    uint8_t r, g, b, a;   // colour of a new particle
    int8_t fade_r, fade_g, fade_b, fade_a; // change of each colour byte per physics step
};

// Rut parameters of a tile type.
struct TileErosion {
    float depth;
    float lower;
    float upper;
    float displacement;
    float radius;
    float max_slope;
    float off_speed;
    float on_speed;
};

// Progress of the incremental recomputation of the level-of-detail node values.
struct TerrainLodUpkeep {
    float lod_max;    // largest deviation found so far in the node being measured
    int lod_done;     // >= 0 complete for that change count; < 0 recomputing for -lod_done
    int lod_budget;   // work left in the current call
    int lod_depth;    // depth being computed
    int lod_x, lod_z; // node being computed
    int lod_half;     // 0 first triangle of the node, 1 second
    int lod_row;      // next row of the triangle being measured
};

struct Terrain {
    float *heights;               // N*N surface heights, index x + N*z
    float *lod_nodes_a;           // per quadtree node: squared refine distance
    float *lod_nodes_b;           // the same while being recomputed
    int *shading_block_textures;  // b*b GL textures of the shading blocks
    uint8_t *shading;             // N*N*3 RGB light at half scale (255 = twice full light)
    uint8_t *normal_map;          // N*N*3 normal x, lit amount, normal z (normal maps only)
    uint8_t *shadow;              // N*N shadow amount, 0 fully lit, 255 fully shadowed
    uint8_t *tile_map;            // R*R tile index per 2 x 2 cells, index tx + R*tz
    uint8_t *lod_bits;            // one bit per quadtree node: active this frame
    uint8_t *shading_block_dirty; // one bit per shading block: rebuild its texture
    int *tile_stamps;    // T*T: -1 never composed, 0 up to date, else draw count when staled
    DynArray decal_list; // of TerrainDecal
    DynArray decal_grid[TERRAIN_DECAL_CELLS]
                       [TERRAIN_DECAL_CELLS]; // [cz][cx], ascending decal indices
    DynArray decal_query[2];                  // scratch lists of terrain_query_decals
    int ring_colour[TERRAIN_RING_LEVELS][TERRAIN_RING_SLOTS];
    int ring_normal[TERRAIN_RING_LEVELS][TERRAIN_RING_SLOTS];
    int ring_spec[TERRAIN_RING_LEVELS][TERRAIN_RING_SLOTS];
    int *tile_colour_textures; // T*T
    int *tile_normal_textures; // T*T, same allocation as the colour array
    int *tile_spec_textures;   // T*T
    int ring_slots[TERRAIN_RING_LEVELS][TERRAIN_RING_SLOTS];  // 1 when the slot shows its square
    int ring_stamps[TERRAIN_RING_LEVELS][TERRAIN_RING_SLOTS]; // states as tile_stamps
    int tile_texels;          // texel side of a composed tile texture (128 when empty)
    int render_mode;          // 0 none, 1 memory, 2 GPU with copy, 3 GPU framebuffer object
    unsigned int framebuffer; // framebuffer object of mode 3, else 0
    int normal_maps;          // 1 when normal and specular tile textures are made
    float world_size;         // 2R*s
    float spacing;            // s
    float tile_cell_size;     // 2s
    float camera_pos[3];      // camera of the last terrain draw
    float camera_dir[3];      // its viewing direction
    float detail;             // level-of-detail error factor
    float max_height;
    float min_height;
    float friction_mu[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS];
    float friction_speed[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS]; // 0 ends the curve
    float roll_resist[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS][2]; // (touching, fully compressed)
    float roll_speed[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS];     // 0 ends the curve
    RoostType roost_types[TERRAIN_MAX_TILES][TERRAIN_ROOST_TYPES];
    TileErosion erosion[TERRAIN_MAX_TILES];
    float shading_block_texel_scale;
    int levels;                       // n
    int size;                         // N
    int camera_cell_x, camera_cell_z; // -1000000 forces a full ring refresh
    int tile_texture[TERRAIN_MAX_TILES];
    uint8_t *tile_pixels[TERRAIN_MAX_TILES];
    int tile_width[TERRAIN_MAX_TILES];
    int tile_height[TERRAIN_MAX_TILES];
    int tile_descriptor
        [TERRAIN_MAX_TILES]; // bits 0-3 corner mask, 8-15 set material, 16-23 clear material
    int tile_count;
    int ground_polygons;
    int decals_drawn;
    int camera_octant;
    int blocks_per_side; // b
    int change_count;    // grows with every height change; 1 after load
    TerrainLodUpkeep lod_upkeep;
    uint8_t staging[TERRAIN_STAGING_BYTES];
    int next_shading_block;
    int draw_count; // after 2147483647 continues at 1
    int dirty;      // heights changed since load
    int locked;     // no height changes allowed
};

// The program's one terrain record, for the whole run; main points g_terrain at it. Its contents
// belong to the loaded track.
extern Terrain g_terrain_record;
extern Terrain *g_terrain; // the program's one terrain record (&g_terrain_record once loaded)

// --- geometry and queries -------------------------------------------------------------------

// Surface height under world point (x, z); outside the grid the border heights continue flat.
float terrain_height_at(const Terrain *t, float x, float z);
// Normal of the surface triangle under (x, z), not normalised (y is s*s), y >= 0.
void terrain_get_triangle_normal(const Terrain *t, float x, float z, float out[3]);
// Unit normal at grid point (x, z), smoothed over the eight triangles around it.
void terrain_vertex_normal(const Terrain *t, int x, int z, float out[3]);
// The unit normals of `count` grid points (x, z), each bit for bit what terrain_vertex_normal gives
// for it, computed several at a time: re-lighting edited ground spends most of its time on them.
void terrain_vertex_normals(const Terrain *t, const int (*points)[2], int count, float out[][3]);
// Tile-map index (tx + R*tz) of the tile under world point (x, z); border tiles outside.
int terrain_tile_index_at(const Terrain *t, float x, float z);
// Number of tile textures per side, 2^(n-6).
int terrain_tiles_per_side(const Terrain *t);
// The two triangles of cell (x, z) in world coordinates, each wound so that its normal points up:
// the first (x, z), (x, z + 1), (x + 1, z + p), the second (x + 1, z + 1), (x + 1, z),
// (x, z + 1 - p), with p = 1 when x + z is even. Cells outside the grid continue with the heights
// of its border.
void terrain_cell_triangles(const Terrain *t, int x, int z, float tri[2][3][3]);

// --- camera cell and ring windows -----------------------------------------------------------

enum { TERRAIN_FULL_REFRESH_CELL = -1000000 }; // stored camera cell that forces a ring rebuild

// Camera cell of one world coordinate: floor(coord / spacing), limited in floating point to a
// range around the grid (not a number counts as far below it) so that it is always an int.
int terrain_camera_cell(const Terrain *t, float coord);
// Origin, in squares of 2^(s+1) cells, of the 4 x 4 window around camera cell `cell` along one
// axis: ring level s of the ground textures and the forced window of depth n - s. Kept at the
// terrain's edge: 0 .. max(0, 2^(n-s) - 4).
int terrain_window_origin(const Terrain *t, int s, int cell);
