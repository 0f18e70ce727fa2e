// GLSL shader programs: building the seven programs from the built-in sources, switching slots,
// and the bone and environment uniforms.
#include "engine/gfx/shader.h"

#include <string.h>

#include <string>
#include <vector>

#include "platform/torv_log.h"

// Assembles shader text from built-in pieces, compiles and links it into a table of program slots,
// and feeds those programs their uniforms. gl_start_programs checks the setting and the hardware,
// then gl_init_programs walks the recipes, joins each stage's text and has gl_build_program fill
// that slot's handles. Building is all or nothing: one failure empties the whole table. Handles,
// cached uniform locations and the current slot are shared static state, so gl_delete_programs
// resets them together. Uniform calls act on the program in use, hence gl_use_program must come
// before gl_set_bones, while gl_set_envmat switches by itself.
int g_gl_program_switches;

// How a program is put together: its name in the log, the feature lines that follow the shared
// first line, and the files of each stage in order.
struct GlProgramRecipe {
    const char *name;
    // Each line needs its own newline, because the pieces are joined as they stand. A recipe
    // without features uses "" and not null, since this is appended to a std::string.
    const char *defines;
    // Unused entries stay null, and gl_join_source stops at the first null or at the array's end.
    const char *vertex_files[3];
    const char *fragment_files[4];
};

// Indexed by slot, so the order must match the PROGRAM_ enum. Entry 0 only holds the place of the
// fixed pipeline; the build loop starts at 1.
static const GlProgramRecipe PROGRAM_RECIPES[PROGRAM_COUNT] = {
    {nullptr, nullptr, {}, {}},
    {"lit", "#define LIT\n", {"light.vert", "model.vert"}, {"shade.frag", "model.frag"}},
    {"env", "#define ENV\n", {"light.vert", "model.vert"}, {"shade.frag", "model.frag"}},
    {"norm_lit",
     "#define LIT\n#define NORMAL_MAP\n",
     {"light.vert", "model.vert"},
     {"shade.frag", "model.frag"}},
    {"norm_env",
     "#define ENV\n#define NORMAL_MAP\n",
     {"light.vert", "model.vert"},
     {"shade.frag", "model.frag"}},
    {"norm_spec_lit",
     "#define LIT\n#define NORMAL_MAP\n#define SPEC_MAP\n",
     {"light.vert", "model.vert"},
     {"shade.frag", "model.frag"}},
    {"terrain_normals", "", {"terrain_normals.vert"}, {"ground.frag", "terrain_normals.frag"}},
    {"terrain", "", {"light.vert", "terrain.vert"}, {"shade.frag", "ground.frag", "terrain.frag"}},
};

// Sampler units fixed at build time; "tex" is never set and so reads unit 0.
struct GlSamplerUnit {
    int slot;
    const char *name;
    // A plain unit index as glUniform1i expects for a sampler, not a GL_TEXTURE0-style constant.
    int unit;
};

static const GlSamplerUnit SAMPLER_UNITS[] = {
    {PROGRAM_NORM_LIT, "nmap", 1},        {PROGRAM_NORM_ENV, "nmap", 1},
    {PROGRAM_NORM_SPEC_LIT, "nmap", 1},   {PROGRAM_NORM_SPEC_LIT, "smap", 2},
    {PROGRAM_TERRAIN_NORMALS, "base", 1}, {PROGRAM_TERRAIN, "nmap", 1},
    {PROGRAM_TERRAIN, "smap", 2},
};

// These index both BONE_UNIFORM_NAMES and a row of s_bone_locations, so the names must keep this
// order.
enum { BONE_NBONES, BONE_C, BONE_T, BONE_R, BONE_UNIFORMS };
static const char *const BONE_UNIFORM_NAMES[BONE_UNIFORMS] = {"nbones", "bone_c", "bone_t",
                                                              "bone_r"};

// Element 0 is never filled, and binding handle 0 is what returns GL to the fixed pipeline.
static GLhandleARB s_programs[PROGRAM_COUNT];
static GLhandleARB s_vertex_shaders[PROGRAM_COUNT];
static GLhandleARB s_fragment_shaders[PROGRAM_COUNT];
// -1 means not looked up yet. Static storage starts at 0, which can be a real location, so
// gl_forget_locations has to run before the first use; gl_init_programs sees to that through
// gl_delete_programs.
static GLint s_bone_locations[PROGRAM_COUNT][BONE_UNIFORMS];
static GLint s_envmat_location_env = -1;
static GLint s_envmat_location_norm_env = -1;
static unsigned s_current_slot;

static void gl_forget_locations(void)
{
    for (int slot = 0; slot < PROGRAM_COUNT; slot++)
        for (int i = 0; i < BONE_UNIFORMS; i++)
            s_bone_locations[slot][i] = -1;
    s_envmat_location_env = -1;
    s_envmat_location_norm_env = -1;
}

// Zeroing the handle makes a second call on it do nothing, which lets the failure paths overlap.
static void gl_delete_object(GLhandleARB *object)
{
    if (*object)
        p_glDeleteObjectARB(*object);
    *object = 0;
}

void gl_delete_programs(void)
{
    // A deleted program stays in use until another is made current; leave none behind.
    if (s_current_slot != PROGRAM_FIXED)
        gl_use_program(PROGRAM_FIXED);
    for (int slot = 0; slot < PROGRAM_COUNT; slot++) {
        // Detaching comes first because GL only marks an attached shader for deletion and keeps it
        // until it is detached.
        if (s_programs[slot]) {
            if (s_vertex_shaders[slot])
                p_glDetachObjectARB(s_programs[slot], s_vertex_shaders[slot]);
            if (s_fragment_shaders[slot])
                p_glDetachObjectARB(s_programs[slot], s_fragment_shaders[slot]);
        }
        gl_delete_object(&s_vertex_shaders[slot]);
        gl_delete_object(&s_fragment_shaders[slot]);
        gl_delete_object(&s_programs[slot]);
    }
    // Handles and locations are cleared so nothing can bind or feed a deleted object later.
    gl_forget_locations();
}

// Writes an object's info log under a heading when it has one; answers the status asked for.
static int gl_report_status(GLhandleARB object, GLenum status, const char *heading,
                            const char *name)
{
    GLint length = 0;
    p_glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length > 0) {
        // The extra zeroed element keeps the text terminated whatever the driver writes: a
        // reported length of 120 gets 121 characters.
        std::vector<GLcharARB> text((size_t)length + 1, 0);
        GLsizei got = 0;
        p_glGetInfoLogARB(object, length, &got, text.data());
        torv_log("%s for %s:\n%s\n", heading, name, text.data());
    }
    GLint ok = 0;
    p_glGetObjectParameterivARB(object, status, &ok);
    return ok != 0;
}

static int gl_compile_shader(GLhandleARB shader, const char *heading, const char *name)
{
    p_glCompileShaderARB(shader);
    return gl_report_status(shader, GL_OBJECT_COMPILE_STATUS_ARB, heading, name);
}

// Failure path of gl_build_program: the objects just made go with every slot's.
static int gl_build_failed(GLhandleARB *program, GLhandleARB *vertex, GLhandleARB *fragment)
{
    // Clearing through the caller's pointers also clears the table when they point into it, so
    // gl_delete_programs then skips these three objects and removes the slots built earlier.
    if (*program) {
        if (*vertex)
            p_glDetachObjectARB(*program, *vertex);
        if (*fragment)
            p_glDetachObjectARB(*program, *fragment);
    }
    gl_delete_object(vertex);
    gl_delete_object(fragment);
    gl_delete_object(program);
    gl_delete_programs();
    return 0;
}

int gl_build_program(GLhandleARB *program, GLhandleARB *vertex, GLhandleARB *fragment,
                     const char *vertex_source, const char *fragment_source, const char *name)
{
    *program = 0;
    *vertex = p_glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    *fragment = p_glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    // All three handles have been assigned by now, so the failure path never reads an unset one.
    if (!*vertex || !*fragment) {
        torv_log("Could not create the shaders of %s\n", name);
        return gl_build_failed(program, vertex, fragment);
    }
    // A null length array means the strings are null-terminated. GL copies the text, so the caller
    // may release it after this call.
    p_glShaderSourceARB(*vertex, 1, &vertex_source, nullptr);
    p_glShaderSourceARB(*fragment, 1, &fragment_source, nullptr);

    if (!gl_compile_shader(*vertex, "vertex shader status", name))
        return gl_build_failed(program, vertex, fragment);
    if (!gl_compile_shader(*fragment, "fragment shader status", name))
        return gl_build_failed(program, vertex, fragment);

    *program = p_glCreateProgramObjectARB();
    if (!*program) {
        torv_log("Could not create the program %s\n", name);
        return gl_build_failed(program, vertex, fragment);
    }
    p_glAttachObjectARB(*program, *vertex);
    p_glAttachObjectARB(*program, *fragment);
    p_glLinkProgramARB(*program);
    if (!gl_report_status(*program, GL_OBJECT_LINK_STATUS_ARB, "link status", name))
        return gl_build_failed(program, vertex, fragment);
    return 1;
}

const char *gl_shader_file(const char *name)
{
    for (int i = 0; i < g_gl_shader_file_count; i++)
        if (strcmp(g_gl_shader_files[i].name, name) == 0)
            return g_gl_shader_files[i].text;
    return nullptr;
}

// One stage's source: the shared first file, the program's feature lines, then its own files.
// Empty when a file is missing.
static std::string gl_join_source(const char *defines, const char *const *files, size_t count)
{
    const char *common = gl_shader_file("common.glsl");
    if (!common)
        return std::string();
    std::string source = std::string(common) + defines;
    // For "norm_spec_lit" the vertex stage becomes common.glsl, the three defines, light.vert,
    // then model.vert; the defines must precede the files that test them.
    for (size_t i = 0; i < count && files[i]; i++) {
        const char *text = gl_shader_file(files[i]);
        if (!text)
            return std::string();
        source += text;
    }
    return source;
}

int gl_init_programs(void)
{
    if (!g_gl_has_fragment_shader || !g_gl_has_vertex_shader)
        return 0;
    // Drops any earlier build and sets the locations to -1; with an empty table it makes no GL
    // call.
    gl_delete_programs();
    for (int slot = 1; slot < PROGRAM_COUNT; slot++) {
        const GlProgramRecipe &recipe = PROGRAM_RECIPES[slot];
        std::string vertex =
            gl_join_source(recipe.defines, recipe.vertex_files,
                           sizeof recipe.vertex_files / sizeof recipe.vertex_files[0]);
        std::string fragment =
            gl_join_source(recipe.defines, recipe.fragment_files,
                           sizeof recipe.fragment_files / sizeof recipe.fragment_files[0]);
        if (vertex.empty() || fragment.empty()) {
            torv_log("Missing shader source for %s\n", recipe.name);
            gl_delete_programs();
            return 0;
        }
        // No cleanup is needed here, as gl_build_program has already deleted every slot on
        // failure.
        if (!gl_build_program(&s_programs[slot], &s_vertex_shaders[slot], &s_fragment_shaders[slot],
                              vertex.c_str(), fragment.c_str(), recipe.name))
            return 0;
    }
    // A sampler can only be set while its program is in use. Each of the seven entries switches
    // there and back, adding 14 to g_gl_program_switches.
    for (const GlSamplerUnit &sampler : SAMPLER_UNITS) {
        gl_use_program((unsigned)sampler.slot);
        GLint location = p_glGetUniformLocationARB(s_programs[sampler.slot], sampler.name);
        // A negative location means the linked program has no active uniform of that name.
        if (location >= 0)
            p_glUniform1iARB(location, sampler.unit);
        gl_use_program(PROGRAM_FIXED);
    }
    return 1;
}

int gl_start_programs(int use_shader)
{
    if (!use_shader || !g_gl_has_fragment_shader || g_gl_texture_units < 4)
        return 0;
    return gl_init_programs();
}

void gl_use_program(unsigned slot)
{
    // The slot is unsigned, so a negative number converts to a huge one and is refused too. The
    // comparison uses the recorded slot, not GL's own state, so binding a program elsewhere would
    // make this skip wrong.
    if (slot >= PROGRAM_COUNT || slot == s_current_slot)
        return;
    s_current_slot = slot;
    p_glUseProgramObjectARB(s_programs[slot]);
    g_gl_program_switches++;
}

void gl_set_bones(int count, const float *pivots, const float *translations, const float *rotations)
{
    unsigned slot = s_current_slot;
    if (slot == PROGRAM_FIXED || slot >= PROGRAM_COUNT)
        return;
    GLint *locations = s_bone_locations[slot];
    // "nbones" stands for the whole row: while it is -1, all four are looked up. A program lacking
    // it repeats the lookup on each call, and GL ignores writes to location -1.
    if (locations[BONE_NBONES] == -1)
        for (int i = 0; i < BONE_UNIFORMS; i++)
            locations[i] = p_glGetUniformLocationARB(s_programs[slot], BONE_UNIFORM_NAMES[i]);
    // The count comes from model files; the uniform arrays hold SHADER_MAX_BONES.
    if (count < 0)
        count = 0;
    // A count of 14 sends the first 10 bones.
    if (count > SHADER_MAX_BONES)
        count = SHADER_MAX_BONES;
    p_glUniform1iARB(locations[BONE_NBONES], count);
    // With no bones the three arrays are not read; only the zero count is sent.
    if (count > 0) {
        p_glUniform3fvARB(locations[BONE_C], count, pivots);
        p_glUniform3fvARB(locations[BONE_T], count, translations);
        p_glUniformMatrix3fvARB(locations[BONE_R], count, GL_FALSE, rotations);
    }
}

// Sets "envmat" of one program, looking its location up the first time.
static void gl_load_envmat(unsigned slot, GLint *location, const float *columns)
{
    gl_use_program(slot);
    if (*location == -1)
        *location = p_glGetUniformLocationARB(s_programs[slot], "envmat");
    p_glUniformMatrix3fvARB(*location, 1, GL_FALSE, columns);
}

void gl_set_envmat(const float *rows)
{
    if (!s_programs[PROGRAM_ENV] || !s_programs[PROGRAM_NORM_ENV])
        return;
    // Transposes, because the upload passes GL_FALSE and so expects columns: rows[1], row 0 column
    // 1, lands in columns[3].
    float columns[9];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            columns[c * 3 + r] = rows[r * 3 + c];
    gl_load_envmat(PROGRAM_ENV, &s_envmat_location_env, columns);
    gl_load_envmat(PROGRAM_NORM_ENV, &s_envmat_location_norm_env, columns);
    gl_use_program(PROGRAM_FIXED);
}

// The table keeps ownership of the handle, which is no longer valid after gl_delete_programs.
GLhandleARB gl_get_program(int slot)
{
    if (slot < 1 || slot >= PROGRAM_COUNT)
        return 0;
    return s_programs[slot];
}
