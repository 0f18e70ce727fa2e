// Track objects: statues, billboards and flaggers of the loaded track, their files "statues",
// "billboards" and "flaggers", the statue grid that limits bike-against-statue tests, and those
// collisions.
//
// A statue is a solid model with a collision shape that bikes hit: trees, banners, the start
// gate. Its yaw carries two reserved ranges: yaw >= 3.25 makes a camera-facing statue (its
// orientation stays the identity, the world view turns it, its shape is never rotated), and
// yaw <= -2 pi one that stands upright instead of following the slope.
//
// The names a statue or billboard was made from are kept as given, whether or not they loaded,
// so that a save writes back what the track file said even when a model or picture is missing
// here.
//
// Files (read until the first line that does not give all its values; "null" names none):
//   "statues":    "[ %f %f %f ] %f %1023s %1023s %1023s " x, height offset, z, yaw, model,
//                 texture, shape; written as "[%f %f %f] %f %s %s %s\n"
//   "billboards": "[ %f %f %f ] %f %f %1023s " x, height offset, z, height, aspect, texture;
//                 written as "[%f %f %f] %f %f " then the name, after "#rrggbb#" when the tint
//                 is not white. A name "#rrggbb#rest" (six hexadecimal digits) gives the tint
//                 (alpha 255) and the texture "rest".
//   "flaggers":   the start flagger " [ %f %f %f ] [ %f %f %f ] %f %f %f " (from, to as x,
//                 height offset, z; height, aspect, move time) and its five textures; the lap
//                 flagger " [ %f %f %f ] %f %f " and its four textures; then section flaggers
//                 " [ %f %f %f ] %f %f %d %d %d %d" (four watched checkpoints) with a normal and
//                 an alert texture. The first texture of each creates its billboard; the file
//                 ends at the first pattern that does not match, keeping what it made so far.
//
// The statue grid: 8 x 8 cells over the middle three quarters of the terrain square (cells at the
// border take everything beyond), each the ascending indices of the statues whose shape's
// bounding square reaches it.
#pragma once

struct Bike;
struct Mesh;
struct CollisionShape;

constexpr float TRACK_FACING_YAW = 3.25f;         // from here up a statue faces the camera
constexpr float TRACK_UPRIGHT_YAW = -6.28318531f; // from here down it stands upright

// One statue of g_statues.
struct Statue {
    Mesh *model;            // from model_get, null when none
    CollisionShape *shape;  // its own instance (freed by the track unload), null when none
    int texture;            // colour texture, 0 = none
    int normal_texture;     // normal map, 0 = none
    int spec_texture;       // specular map, 0 = none
    float x, y, z;          // y = terrain height at (x, z) + height_offset
    float height_offset;    // as read
    float yaw;              // radians, with the reserved ranges above
    float orientation[9];   // row-major; world = orientation x local + position
    float facing_distance;  // 2^yaw for a camera-facing statue, else 0
    int last_hit_tick;      // race tick of the last contact with a bike, 0 = never
    const char *model_name; // pooled names as given, null = none
    const char *texture_name;
    const char *shape_name;
};

// One section flagger of g_section_flaggers: a billboard that alerts while a downed rider's next
// gate is one it watches.
struct SectionFlagger {
    int billboard;      // index in g_billboards
    int normal_texture; // texture ids
    int alert_texture;
    int watched[4]; // checkpoint indices, -1 = none
};

enum {
    TRACK_START_FLAGGER_TEXTURES = 5, // up, ready, set, moving away, gone
    TRACK_LAP_FLAGGER_TEXTURES = 4,   // normal, halfway, last lap, finished
};

// The flagger who starts the race: moves from `from` to `to` after the gate drops.
struct StartFlagger {
    int billboard; // index in g_billboards, -1 = none
    int textures[TRACK_START_FLAGGER_TEXTURES];
    float from[3]; // x, height offset, z
    float to[3];
    float move_time; // seconds
};

// The flagger who shows the leader's lap.
struct LapFlagger {
    int billboard; // index in g_billboards, -1 = none
    int textures[TRACK_LAP_FLAGGER_TEXTURES];
};

extern StartFlagger g_start_flagger;
extern LapFlagger g_second_flagger;

// Name written for an optional name: the name, or "null".
const char *track_name_or_null(const char *name);

// Makes a statue at (x, terrain height + height_offset, z) and appends it to g_statues; each name
// may be null. The model comes from the model cache; with a model and a texture name the colour
// texture, and while shaders are in use its normal and specular maps (siblings of the texture's
// name, else of the model's); the shape is a new instance ("Warning: missing shape file ..." when
// it can't be made). Returns the statue's index, or the last index when the array can't grow.
// The statue grid is not updated.
int track_add_statue(float x, float height_offset, float z, float yaw, const char *model_name,
                     const char *texture_name, const char *shape_name);

// The orientation of a statue at (x, z) with heading yaw: the identity for a camera-facing yaw,
// else the heading (cos yaw, 0, -sin yaw) laid onto the terrain's slope (onto level ground for
// an upright yaw). On level ground this is the rotation about +y by yaw. A slope whose axes
// cannot be formed (coordinates too large for a one-foot step) counts as level.
void track_orient_on_terrain(float out[9], float x, float z, float yaw);

// Re-seats a moved statue: y from the terrain and its height offset, orientation rebuilt.
void track_place_statue(Statue *statue);

// Places a billboard at (x, terrain height + height_offset, z) and appends it to g_billboards with
// two entries of g_billboard_sort. A name carrying a tint gives that tint; the rest is loaded as
// its texture (none for an empty rest or no name). Returns its index, or the last index when the
// array can't grow.
int track_add_billboard(float x, float height_offset, float z, float height, float aspect,
                        const char *texture_name);

// Readers of the track files (each a no-op for a file that can't be opened). The flaggers reader
// first resets both flagger records (billboards -1, textures 0, from = to = 0, move time 1).
void track_load_statues(const char *name);
void track_load_billboards(const char *name);
void track_load_flaggers(const char *name);

// Writers of the loaded track's "statues" (from g_first_user_statue) and "billboards" (from
// g_user_billboards_start, those with a name). 1 when saved; 0 with "Can't open 'statues'" or
// "Can't open 'billboards'" when the file can't be opened, or 0 when the write fails (the old
// file then stays).
int track_save_statues(void);
int track_save_billboards(void);

// The grid cell (row from z, column from x) of a coordinate, 0..7; anything not a finite cell,
// however large, clamps to the border.
int track_grid_cell(float v);
// Enters statue i into every cell its shape's bounding square covers; no shape, no entry.
void track_grid_add_statue(int i);
// Empties every cell (keeping its memory) and enters every statue in index order.
void track_grid_rebuild(void);
// Frees every statue's shape, g_statues and the grid's cells, leaving them empty.
void track_free_statues(void);

// One physics step's collisions of a bike: the ground, then every statue of the grid cells
// within 6 ft of its frame, each once; a statue touched records g_tick as its last hit tick.
void track_collide_statues(Bike *bike);

// Each frame while the track has lap gates: the start flagger's walk and signs from the race
// clock, the lap flagger's sign from the leader's lap. A new sign restarts its animation.
void track_animate_flaggers(void);
// Each frame while the track has lap gates: marks every checkpoint that a downed rider must pass
// next and turns a section flagger to its alert texture while one it watches is marked. Online
// (g_results_net_ops), a remote rider other than the player's own whose newest state is a second
// old or more is silent: its state is stale, so it waves no flags.
void track_update_flaggers(void);

// tex_load of `name` with its ending `suffix` replaced by `replacement`; 0 when the name does not
// end so or the sibling does not load.
int track_load_texture_variant(const char *name, const char *suffix, const char *replacement);
