// Track objects: the statue and section-flagger records of the loaded track and the making of a
// statue (model, textures, collision shape, seat on the terrain).
//
// A statue is a solid model with a collision shape that bikes hit: trees, banners, the start
// gate. Its yaw carries two reserved ranges: yaw >= 3.25 makes a camera-facing statue (its
// orientation stays the identity, the world view turns it, its shape is never rotated), and
// yaw <= -2 pi one that stands upright instead of following the slope.
//
// The names a statue was made from are kept as given, whether or not they loaded, so that a
// save writes back what the track file said even when a model or picture is missing here.
#pragma once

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

// tex_load of `name` with its ending `suffix` replaced by `replacement`; 0 when the name does not
// end so or the sibling does not load.
int track_load_texture_variant(const char *name, const char *suffix, const char *replacement);
