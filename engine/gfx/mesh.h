// Meshes: the Mesh record of one model part and its drawing — display lists, vertex arrays,
// immediate mode, wireframe, the lit and environment passes with their materials and level of
// detail, processor skinning, environment texture coordinates, draw counts and the POV-Ray export.
//
// A model is the first Mesh of a chain of parts (one per material) with a chain of coarser levels
// of detail hanging off it; model.h reads and caches them. Drawing runs on the game thread with
// the OpenGL context current; the functions marked "CPU only" touch no OpenGL state.
//
// The drawing reads the camera and the lighting of the view (engine/gfx/view.h) and the settings
// below, which the shell writes from the configuration and the command line.
#pragma once

struct VfsStream;

// Material kinds carried in a part's shininess.
enum {
    MESH_SHININESS_ENV = -1,      // environment-mapped: the reflection tinted by alpha x colour
    MESH_SHININESS_SELF_LIT = -2, // self-lit: drawn under its colour as ambient light
};

// One part of a model: one block holds the record, its arrays in the order of the fields and a
// copy of the name. A part with bones holds two copies of positions, normals and tangents: the
// current (posed) ones first, then the rest ones, which never change after loading.
struct Mesh {
    char *name;     // the model name the file was loaded under (inside the block)
    Mesh *next;     // next part of the same model, null at the end
    int generation; // load generation, kept on the first part of a cached model
    int has_env;    // environment-mapped part; on the first part: any part of the model is
    unsigned int display_list; // GL display list of the part, 0 when drawn from its arrays
    int vertex_count;
    int triangle_count;
    int bone_count;     // bones the weights refer to, 0 for a rigid part
    float r, g, b;      // part colour (specular, reflection tint or ambient light)
    float alpha;        // the file's value for shininess < 0, else 1
    float shininess;    // -1 environment-mapped, -2 self-lit, >= 0 specular exponent
    float *positions;   // 3 per vertex (twice as many with bones)
    float *normals;     // 3 per vertex (twice as many with bones)
    float *tangents;    // 3 per vertex (twice as many with bones), computed
    float *uvs;         // 2 per vertex, v flipped (1 - file value)
    float *weights;     // 4 per vertex summing to 1, null for a rigid part
    int *bone_indices;  // 4 per vertex, the bone of each weight slot; null for a rigid part
    int *triangles;     // 3 vertex indices per triangle
    float lod_distance; // camera distance from which this model serves as a level, 0 for a base
    Mesh *next_lod;     // next coarser level of detail
};

enum {
    MESH_BONE_SLOTS = 4, // weight slots per vertex
    MESH_MAX_BONES = 10, // bones one draw may pose (the skinning programs hold as many)
};

// Length of the tangent a triangle with a degenerate texture mapping contributes (2^-20); the
// same bound on |det| decides that a mapping is degenerate.
constexpr float MESH_TANGENT_EPSILON = 9.5367431640625e-7f;
// Shininess values at or below this are drawn with it: a zero exponent lights every angle.
constexpr float MESH_MIN_SHININESS = 0.125f;
// The largest exponent OpenGL accepts for GL_SHININESS.
constexpr float MESH_MAX_SHININESS = 128.0f;

extern int g_shaders_on;       // 1 while the GLSL programs are built and in use (0 at start)
extern int g_no_vertex_arrays; // 1 with --novertexarrays: immediate-mode drawing (0 at start)
extern float g_lod_scale;      // level-of-detail distance scale, 0 and up (1 at start)
extern float g_lod_bias;       // level-of-detail distance bias in feet, 0..50 (0 at start)
extern int g_reflections;      // "reflections": environment mapping of models, 0 or 1 (1)

extern int g_mesh_vertices_drawn;  // vertices drawn since the world view last zeroed the counts
extern int g_mesh_triangles_drawn; // triangles drawn since then

// The name a model was loaded under.
const char *mesh_name(const Mesh *model);

// CPU only: fills the current tangents from positions, texture coordinates and triangles and,
// for a part with bones, copies them into the rest half.
void mesh_compute_tangents(Mesh *part);

// Compiles the part into a display list when the data it draws never changes: always while the
// GLSL programs are in use (they skin and reflect on the card), else for a rigid lit part. With
// no OpenGL context current the part keeps no list.
void mesh_compile_list(Mesh *part);

// Frees a chain of parts with their display lists.
void mesh_free_chain(Mesh *part);

// Draws one part with client-side vertex arrays, or vertex by vertex between glBegin and glEnd.
void mesh_draw_arrays(const Mesh *part);
void mesh_draw_immediate(const Mesh *part);
// Draws one part as stored and counts it: its display list, else immediate mode with
// --novertexarrays, else its arrays.
void mesh_draw(const Mesh *part);

// The lit pass of a model (every part that is not environment-mapped) and its environment pass
// (the environment-mapped parts). `eye` is the camera, `position` and `rotation` (row after row,
// model to world) the model's placement; the bones are pivots, translations (3 floats each) and
// rotations (9 floats each, column after column).
void mesh_draw_lit(Mesh *model, const float eye[3], const float position[3],
                   const float rotation[9], const float *bone_centres,
                   const float *bone_translations, const float *bone_rotations, int bone_count);
void mesh_draw_env(Mesh *model, const float eye[3], const float position[3],
                   const float rotation[9], const float *bone_centres,
                   const float *bone_translations, const float *bone_rotations, int bone_count);
void mesh_draw_lit_rigid(Mesh *model, const float eye[3], const float position[3],
                         const float rotation[9]);
void mesh_draw_env_rigid(Mesh *model, const float eye[3], const float position[3],
                         const float rotation[9]);

// CPU only: the level of detail of a model for a placement at `position`, judged by the squared
// camera distance scaled by g_lod_scale and each level's distance less g_lod_bias.
Mesh *mesh_choose_lod(Mesh *model, const float position[3]);

// CPU only: poses a part's current arrays from its rest arrays. Nothing while the GLSL programs
// are in use (they skin on the card), when `bone_count` is not the part's own, or above
// MESH_MAX_BONES.
void mesh_skin(Mesh *part, const float *bone_centres, const float *bone_translations,
               const float *bone_rotations, int bone_count);

// CPU only: the angular environment-map coordinate (s, t) of a reflected ray in world space:
// straight up at the centre, the horizon on the circle of radius 0.25, straight down on the rim.
void mesh_env_coord(const float ray[3], float st[2]);
// CPU only: writes the environment coordinates of a part's vertices into its texture coordinates
// for a camera at `eye` and the model's placement.
void mesh_env_coords(Mesh *part, const float eye[3], const float position[3],
                     const float rotation[9]);

// 1 when reflections are on and the model has an environment-mapped part.
int mesh_has_env(const Mesh *model);

// Outlines every triangle of a part as a line loop of its current positions (the editor).
void mesh_draw_wire(const Mesh *part);

// Writes the part's current positions, normals, texture coordinates and triangles as a POV-Ray
// "mesh2" block to an open stream.
void mesh_write_pov(const Mesh *part, VfsStream *stream);
