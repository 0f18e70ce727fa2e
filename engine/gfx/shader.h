// GLSL shader programs: the seven programs of models and terrain, switched by slot, and their
// bone and environment uniforms.
//
// The programs are built once at start-up when shaders are wanted and the driver has them
// (gl_start_programs); drawing code then selects them only through gl_use_program, which
// counts every change in g_gl_program_switches. Slot 0 is the fixed-function pipeline. All of it
// runs on the game thread with the OpenGL context current.
#pragma once

#include "engine/gfx/gl.h"

// Program slots, in the order they are built.
enum {
    PROGRAM_FIXED = 0,           // the fixed-function pipeline
    PROGRAM_LIT = 1,             // "lit": lit, textured models
    PROGRAM_ENV = 2,             // "env": environment-mapped (chrome) model parts
    PROGRAM_NORM_LIT = 3,        // "norm_lit": lit models with a normal map
    PROGRAM_NORM_ENV = 4,        // "norm_env": environment-mapped parts with a normal map
    PROGRAM_NORM_SPEC_LIT = 5,   // "norm_spec_lit": lit models with normal and specular maps
    PROGRAM_TERRAIN_NORMALS = 6, // "terrain_normals": building terrain normal textures
    PROGRAM_TERRAIN = 7,         // "terrain": drawing the terrain
    PROGRAM_COUNT = 8,
};

enum { SHADER_MAX_BONES = 10 }; // bones per draw the model programs hold (MAX_BONE in the sources)

// Program changes so far; the world view zeroes it every frame, the render statistics show it.
extern int g_gl_program_switches;

// Builds all seven programs when shaders are wanted (the "use_shader" setting), the driver has
// fragment shaders and there are at least 4 texture units. 1 when the programs are built and in
// use; 0 leaves nothing built, and drawing stays on the fixed pipeline.
int gl_start_programs(int use_shader);

// Builds every program; 1 when all seven built, else 0 with none left (the compile and link logs
// are in the log file). Needs both GL_ARB_vertex_shader and GL_ARB_fragment_shader.
int gl_init_programs(void);

// Compiles and links one program, storing the three objects where it is told; the logs go to the
// log file under "vertex shader status", "fragment shader status" and "link status" for `name`.
// On failure every program is deleted, these objects too, and 0 is returned.
int gl_build_program(GLhandleARB *program, GLhandleARB *vertex, GLhandleARB *fragment,
                     const char *vertex_source, const char *fragment_source, const char *name);

// Makes a slot current; the current slot or one above 7 changes nothing and is not counted.
void gl_use_program(unsigned slot);

// Hands `count` bones to the current model program: pivots and translations 3 floats each,
// rotations 9 floats each, column after column. Nothing while the fixed pipeline is current;
// a count above SHADER_MAX_BONES uses the first SHADER_MAX_BONES.
void gl_set_bones(int count, const float *pivots, const float *translations,
                  const float *rotations);

// Loads the environment rotation (9 floats, row after row) into "env" and "norm_env" and leaves
// the fixed pipeline current, so callers select their program again afterwards. Nothing while
// the programs are not built.
void gl_set_envmat(const float *rows);

// The program object of slots 1..7, else 0.
GLhandleARB gl_get_program(int slot);

// Deletes every shader and program object and forgets them and their uniform locations; the
// fixed pipeline is current afterwards.
void gl_delete_programs(void);

// One GLSL source file of engine/gfx/shaders/, compiled into the library.
struct GlShaderFile {
    const char *name; // file name, e.g. "model.vert"
    const char *text;
};

extern const GlShaderFile g_gl_shader_files[];
extern const int g_gl_shader_file_count;

// The text of a built-in shader file, null when there is none of that name.
const char *gl_shader_file(const char *name);
