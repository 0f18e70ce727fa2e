// The deformable ground of a track: the Terrain record, its grid geometry and the operations on it.
//
// One square height field of N = 2^(n+1) + 1 points per side at cell spacing s. Cell (x, z) is split
// into two triangles along the diagonal from (x + 1, z) to (x, z + 1) when x + z is odd and from
// (x, z) to (x + 1, z + 1) when it is even; height, normal, contact and drawing all use this split.
// One tile-map entry covers 2 x 2 cells and selects a tile type with its material picture, grip and
// rolling-resistance curves, dirt-spray kinds and rut parameters.
//
// Calls against the subsystem order: the re-lighting reads the track lighting of the race code
// (g_lighting) and the shell's ground texture detail (g_ground_texture_detail).
#ifndef KESTRUN_TERRAIN_TERRAIN_H
#define KESTRUN_TERRAIN_TERRAIN_H

#include <stdint.h>

#include "engine/core/util.h"

struct VfsStream;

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
// Tile-map index (tx + R*tz) of the tile under world point (x, z); border tiles outside.
int terrain_tile_index_at(const Terrain *t, float x, float z);
// Number of tile textures per side, 2^(n-6).
int terrain_tiles_per_side(const Terrain *t);

// --- tile rules -----------------------------------------------------------------------------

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

// --- decals ---------------------------------------------------------------------------------

// Reads "decals" from an open stream (the caller closes it) into a fresh decal list and grid,
// up to the first line that does not hold all six fields. A decal whose numbers are not finite,
// or whose size or width is not above 0, is left out with a warning; so is one whose picture
// can't be loaded (the cache reports that). Returns the number of decals kept.
int terrain_read_decals(Terrain *t, VfsStream *s);
// Releases the decal list, the grid cells and the query lists (the pictures belong to the caches).
void terrain_free_decals(Terrain *t);
// A decal record at (x, z) with its angle's sine and cosine and no picture yet.
TerrainDecal terrain_decal_make(float x, float z, float angle, float size, float aspect);

void terrain_insert_decal(Terrain *t, int index);
void terrain_remove_decal(Terrain *t, int index);
void terrain_renumber_decals(Terrain *t, int first, int delta);
void terrain_rebuild_decal_grid(Terrain *t);
// Ascending, distinct indices of the decals in the grid cells the rectangle touches.
DynArray *terrain_query_decals(Terrain *t, float x0, float z0, float x1, float z1);
void terrain_mark_decal_dirty(Terrain *t, int index);

// --- deformation and refresh ----------------------------------------------------------------

// The round brush: amount x falloff added to the heights within radius of (x, z), re-lit, counted.
void terrain_deform(Terrain *t, float x, float z, float radius, float amount);
// The brush's height change and count without the re-lighting, for callers that deform many
// times in one step and re-light every touched point once: 1 with the grid rectangle to re-light
// (x0, z0, x1, z1, inclusive, not yet clamped to the grid) in rect, 0 when the brush was refused
// (amount 0 or not finite, a radius that is not a finite positive size, a centre that is not
// finite, no heights), which changes and counts nothing.
int terrain_deform_heights(Terrain *t, float x, float z, float radius, float amount, int rect[4]);
void terrain_update_rect(Terrain *t, int x0, int z0, int x1, int z1);
void terrain_mark_rect_dirty(Terrain *t, int x0, int z0, int x1, int z1);
// Marks the tile textures and ring slots over a rectangle of grid points stale, whatever the
// render mode (decals change the ground pictures themselves).
void terrain_mark_textures_stale(Terrain *t, int x0, int z0, int x1, int z1);

#endif
