// Tests of the shader programs: building and its log, slot switching, the bone and environment
// uniforms, and the pixels each program draws checked against the same formulas on the processor.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/gfx/shader.h"
#include "tests/support/gl_target.h"
#include "tests/support/child_log.h"
#include "tests/support/gl_context.h"

namespace {

// ---- vector arithmetic of the reference formulas ---------------------------------------------

struct V3 {
    double x, y, z;
};

V3 add(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 sub(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 scale(V3 a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Right-handed product: x cross y gives +z, and swapping the arguments flips the sign. The terrain
// reference relies on that order when it builds its axes around the base normal.
V3 cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Expects a vector of non-zero length. For {0, 0, 0} the factor becomes infinite and the product
// with zero gives NaN in each component.
V3 normalise(V3 a)
{
    return scale(a, 1.0 / sqrt(dot(a, a)));
}
// Mirrors the incoming direction i at the surface with normal n, which must have unit length; i
// may have any length and keeps it. For i = {0.5, 0, -0.5} and n = {0, 0, 1} the dot product is
// -0.5, so n is added once and the result is {0.5, 0, 0.5}.
V3 reflect(V3 i, V3 n)
{
    return sub(i, scale(n, 2.0 * dot(n, i)));
}
// Maps a stored byte to 0..1. Byte 128 gives 0.50196 and not one half, so a normal component
// stored as 128 decodes to about 0.0039 instead of 0; the references go through the same
// conversion and share that small tilt.
double channel(int byte)
{
    return byte / 255.0;
}

std::string file_text(const std::string &path)
{
    // Binary mode keeps line endings as they are on disk, so the comparison with the embedded text
    // is byte for byte. A file that cannot be opened yields an empty string, which then fails the
    // comparison instead of stopping the test.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- the built-in sources ---------------------------------------------------------------------

TEST(ShaderSources, EmbeddedTextMatchesTheFiles)
{
    // Without a lower bound on the count, an empty table would let the loop below pass without
    // checking anything.
    ASSERT_GE(g_gl_shader_file_count, 10);
    for (int i = 0; i < g_gl_shader_file_count; i++) {
        const GlShaderFile &file = g_gl_shader_files[i];
        std::string path = std::string(KESTRUN_SOURCE_DIR) + "/engine/gfx/shaders/" + file.name;
        EXPECT_EQ(file_text(path), file.text) << file.name;
        // Both sides are character pointers, so this compares addresses: the lookup has to return
        // the table's own text and not a copy of it.
        EXPECT_EQ(gl_shader_file(file.name), file.text);
    }
    EXPECT_EQ(gl_shader_file("missing.frag"), nullptr);
    // Every program's source starts with the bone limit.
    EXPECT_EQ(std::string(gl_shader_file("common.glsl")).rfind("#define MAX_BONE 10", 0), 0u);
}

// ---- slot switching and uniform calls, watched through spies on the entry points -------------

struct UniformCall {
    int kind; // 1: glUniform1i, 3: glUniform3fv, 9: glUniformMatrix3fv
    GLint location;
    GLsizei count;
    int value; // the glUniform1i value, or the transpose flag of a matrix
    // A copy of the array passed to the driver call, so it stays valid after the caller's arrays
    // are gone. Empty for glUniform1i.
    std::vector<float> floats;
};

// The entry points are plain function pointers without a user argument, so the spies can reach
// their records only through variables at this level. ShaderSpy::SetUp empties all three lists
// before each of its tests.
std::vector<GLhandleARB> s_used_programs;
std::vector<std::string> s_looked_up;
std::vector<UniformCall> s_uniform_calls;

void APIENTRY spy_use_program(GLhandleARB program)
{
    s_used_programs.push_back(program);
}

GLint APIENTRY spy_get_uniform_location(GLhandleARB, const GLcharARB *name)
{
    s_looked_up.push_back(name);
    // The size is read after the name was added, so successive lookups return 41, 42, 43 and so
    // on. Each location is different and valid, which lets a test tell from a location which name
    // it was looked up under.
    return 40 + (GLint)s_looked_up.size();
}

void APIENTRY spy_uniform_1i(GLint location, GLint value)
{
    s_uniform_calls.push_back({1, location, 1, value, {}});
}

void APIENTRY spy_uniform_3fv(GLint location, GLsizei count, const GLfloat *values)
{
    // One vec3 is three floats, so count elements cover 3 * count values; the matrix spy below
    // does the same with nine floats for each matrix.
    s_uniform_calls.push_back(
        {3, location, count, 0, std::vector<float>(values, values + 3 * count)});
}

void APIENTRY spy_uniform_matrix_3fv(GLint location, GLsizei count, GLboolean transpose,
                                     const GLfloat *values)
{
    s_uniform_calls.push_back(
        {9, location, count, transpose, std::vector<float>(values, values + 9 * count)});
}

// Puts recording functions in place of five driver entry points for the length of one test, so
// what the shader module sends can be compared call by call. SetUp deletes the programs first,
// hence these tests begin on the fixed slot with no program built.
class ShaderSpy : public ::testing::Test {
  protected:
    // These initialisers run when the fixture object is constructed, before SetUp overwrites the
    // pointers, so they capture the entry points that TearDown has to put back.
    PFNGLUSEPROGRAMOBJECTARBPROC saved_use = p_glUseProgramObjectARB;
    PFNGLGETUNIFORMLOCATIONARBPROC saved_location = p_glGetUniformLocationARB;
    PFNGLUNIFORM1IARBPROC saved_1i = p_glUniform1iARB;
    PFNGLUNIFORM3FVARBPROC saved_3fv = p_glUniform3fvARB;
    PFNGLUNIFORMMATRIX3FVARBPROC saved_matrix = p_glUniformMatrix3fvARB;

    void SetUp() override
    {
        // Really leave every program first, so the driver and the module agree afterwards.
        gl_delete_programs();
        p_glUseProgramObjectARB = spy_use_program;
        p_glGetUniformLocationARB = spy_get_uniform_location;
        p_glUniform1iARB = spy_uniform_1i;
        p_glUniform3fvARB = spy_uniform_3fv;
        p_glUniformMatrix3fvARB = spy_uniform_matrix_3fv;
        s_used_programs.clear();
        s_looked_up.clear();
        s_uniform_calls.clear();
    }

    void TearDown() override
    {
        // Runs while the spies are still installed: the module's idea of the current slot returns
        // to fixed without a call reaching the driver, which never saw the test's switches.
        // Restoring the pointers first would send this switch to the real driver.
        gl_use_program(PROGRAM_FIXED);
        p_glUseProgramObjectARB = saved_use;
        p_glGetUniformLocationARB = saved_location;
        p_glUniform1iARB = saved_1i;
        p_glUniform3fvARB = saved_3fv;
        p_glUniformMatrix3fvARB = saved_matrix;
    }
};

TEST_F(ShaderSpy, OnlyRealChangesSwitchAndCount)
{
    // The expected counts are running totals. Asking for the slot that is already current adds
    // nothing, and slots 8 and 0xffffffff are ignored, so the total stays at 1 through four
    // requests, rises to 2 for terrain and to 3 on the way back to fixed.
    struct Step {
        unsigned slot;
        int switches; // program changes counted after the request
    } steps[] = {
        {PROGRAM_FIXED, 0}, {PROGRAM_NORM_LIT, 1}, {PROGRAM_NORM_LIT, 1}, {8, 1},
        {0xffffffffu, 1},   {PROGRAM_TERRAIN, 2},  {PROGRAM_FIXED, 3},    {PROGRAM_FIXED, 3},
    };
    // The counter is global and is not reset between tests, so only its growth from here is
    // meaningful.
    int start = g_gl_program_switches;
    for (const Step &step : steps) {
        gl_use_program(step.slot);
        EXPECT_EQ(g_gl_program_switches - start, step.switches) << "slot " << step.slot;
        // The counter and the real glUseProgramObjectARB calls must agree, so a switch that is
        // counted but not sent, or sent but not counted, shows up here.
        EXPECT_EQ((int)s_used_programs.size(), step.switches) << "slot " << step.slot;
    }
}

TEST_F(ShaderSpy, BonesNeedAModelProgram)
{
    float pivots[3] = {1, 2, 3}, moves[3] = {4, 5, 6}, turns[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // SetUp left the fixed slot current, and it has no bone uniforms. The call must return before
    // any lookup, even though the arrays are valid and the count is 1.
    gl_set_bones(1, pivots, moves, turns);
    EXPECT_TRUE(s_looked_up.empty());
    EXPECT_TRUE(s_uniform_calls.empty());
}

TEST_F(ShaderSpy, BonesAreLookedUpOnceAndCappedAtTen)
{
    // Twelve bones are two more than the limit. The arrays hold rising values from 0, 100 and
    // 1000, so their ranges do not overlap and a swapped array or a wrong offset changes the
    // recorded floats.
    std::vector<float> pivots(3 * 12), moves(3 * 12), turns(9 * 12);
    for (size_t i = 0; i < pivots.size(); i++) {
        pivots[i] = (float)i;
        moves[i] = (float)(100 + i);
    }
    for (size_t i = 0; i < turns.size(); i++)
        turns[i] = (float)(1000 + i);
    gl_use_program(PROGRAM_NORM_SPEC_LIT);

    gl_set_bones(12, pivots.data(), moves.data(), turns.data());
    // The order of the lookups matters to the checks that follow: with the spy's numbering, nbones
    // becomes 41, bone_c 42, bone_t 43 and bone_r 44.
    ASSERT_EQ(s_looked_up, (std::vector<std::string>{"nbones", "bone_c", "bone_t", "bone_r"}));
    ASSERT_EQ(s_uniform_calls.size(), 4u);
    EXPECT_EQ(s_uniform_calls[0].kind, 1);
    EXPECT_EQ(s_uniform_calls[0].location, 41);
    // The count sent must be capped along with the arrays; sending 12 would let the program index
    // past the uploaded bones.
    EXPECT_EQ(s_uniform_calls[0].value, SHADER_MAX_BONES);
    const struct {
        int kind;
        GLint location;
        const std::vector<float> *data;
        size_t floats;
    } arrays[] = {{3, 42, &pivots, 3}, {3, 43, &moves, 3}, {9, 44, &turns, 9}};
    // The first recorded call was the bone count, so the arrays are found at 1 + i. With a limit
    // of ten, pivots and translations carry 30 floats each and the rotations 90, taken from the
    // front of the source arrays.
    for (int i = 0; i < 3; i++) {
        const UniformCall &call = s_uniform_calls[1 + i];
        EXPECT_EQ(call.kind, arrays[i].kind);
        EXPECT_EQ(call.location, arrays[i].location);
        EXPECT_EQ(call.count, SHADER_MAX_BONES);
        EXPECT_EQ(call.value, 0) << "rotations are passed as they are, not transposed";
        EXPECT_EQ(call.floats, std::vector<float>(arrays[i].data->begin(),
                                                  arrays[i].data->begin() +
                                                      SHADER_MAX_BONES * arrays[i].floats));
    }

    // Later calls use the kept locations; no bones sets only the count.
    s_uniform_calls.clear();
    // With a count of 0 the array pointers may be null, and the calls in the drawing tests depend
    // on this. The lookup list still holding four names shows that no location was asked for
    // again.
    gl_set_bones(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(s_looked_up.size(), 4u);
    ASSERT_EQ(s_uniform_calls.size(), 1u);
    EXPECT_EQ(s_uniform_calls[0].location, 41);
    EXPECT_EQ(s_uniform_calls[0].value, 0);
}

TEST_F(ShaderSpy, EnvironmentNeedsBuiltPrograms)
{
    const float rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int start = g_gl_program_switches;
    // No program exists after SetUp, so the call has nowhere to store the matrix. It must neither
    // switch nor upload, otherwise it would write to whatever the driver has current.
    gl_set_envmat(rows);
    EXPECT_EQ(g_gl_program_switches, start);
    EXPECT_TRUE(s_used_programs.empty());
    EXPECT_TRUE(s_uniform_calls.empty());
}

// Width and height of the target in pixels. Across the eye range -1..1 one pixel is then 2 / 64 =
// 0.03125 units wide, a value that binary floating point holds exactly.
enum { SIZE = 64 };

// A SIZE x SIZE framebuffer object with a colour texture, bound for drawing and reading with
// the viewport over it; 0 when it cannot be made.
GLuint draw_target(GLuint *texture)
{
    return test_draw_target(SIZE, SIZE, texture);
}

// ---- building: results and log headings, each in a child with its own log ---------------------

const char GOOD_VERTEX[] = "void main() { gl_Position = ftransform(); }\n";
const char GOOD_FRAGMENT[] = "void main() { gl_FragColor = vec4(1.0); }\n";

// The program's own log without time stamps, printed so the driver's messages show in the output.
std::string child_build_log(const char *tag, const std::function<void()> &body)
{
    // The body runs in a separate process, so its exit calls end only the child, and the log holds
    // just what this one body caused.
    std::string log = strip_log_prefixes(run_in_child_with_log(tag, body));
    std::cout << "---- log of " << tag << " ----\n" << log << "----\n";
    return log;
}

TEST(ShaderBuild, AllSevenBuildCleanly)
{
    // Each check in the body leaves with its own exit code, so the code tells which step failed: 2
    // for the context, 3 for the build, 4 for the switch count and so on up to 8.
    std::string log = child_build_log("all", [] {
        if (!test_gl_context())
            exit(2);
        int start = g_gl_program_switches;
        if (gl_init_programs() != 1)
            exit(3);
        // Seven sampler units, each set between a switch to its program and one back.
        if (g_gl_program_switches - start != 14)
            exit(4);
        // Every slot needs a non-zero handle that differs from the earlier ones; a program stored
        // under two slots would pass a plain non-zero check.
        std::vector<GLhandleARB> seen;
        for (int slot = PROGRAM_LIT; slot <= PROGRAM_TERRAIN; slot++) {
            GLhandleARB program = gl_get_program(slot);
            if (!program || std::find(seen.begin(), seen.end(), program) != seen.end())
                exit(5);
            seen.push_back(program);
        }
        // The fixed pipeline has no handle, and a slot just past the end or below zero must answer
        // 0 instead of reading outside the table.
        if (gl_get_program(PROGRAM_FIXED) || gl_get_program(PROGRAM_COUNT) || gl_get_program(-1))
            exit(6);
        // Starting at -1 keeps a query that writes nothing from passing for the wanted 0.
        GLint current = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        if (current != 0 || glGetError() != GL_NO_ERROR)
            exit(7);
        gl_delete_programs();
        for (int slot = PROGRAM_LIT; slot <= PROGRAM_TERRAIN; slot++)
            if (gl_get_program(slot))
                exit(8);
    });
    for (const char *word : {"error", "ERROR"})
        EXPECT_EQ(log.find(word), std::string::npos) << log;
}

TEST(ShaderBuild, FailureDeletesEverythingAndLogsWhereItStopped)
{
    // Each case breaks one step: an undeclared name stops the vertex or the fragment compile, and
    // a vertex shader without main compiles but cannot link. The log must then show the heading of
    // that step and not the heading of the next one. Linking comes last, so that case has no later
    // heading to rule out.
    struct Case {
        const char *tag;
        const char *vertex;
        const char *fragment;
        const char *heading;     // the heading that must appear
        const char *not_reached; // a later step's heading that must not
    } cases[] = {
        {"vertex", "void main() { gl_Position = no_such_value; }\n", GOOD_FRAGMENT,
         "vertex shader status for broken:\n", "fragment shader status for broken"},
        {"fragment", GOOD_VERTEX, "void main() { gl_FragColor = vec4(1.0) * nothing; }\n",
         "fragment shader status for broken:\n", "link status for broken"},
        {"link", "void helper() {}\n", GOOD_FRAGMENT, "link status for broken:\n", nullptr},
    };
    for (const Case &c : cases) {
        std::string log = child_build_log(c.tag, [&] {
            if (!test_gl_context() || gl_init_programs() != 1)
                exit(2);
            auto is_program = (GLboolean(APIENTRY *)(GLuint))SDL_GL_GetProcAddress("glIsProgram");
            GLhandleARB old_lit = gl_get_program(PROGRAM_LIT);
            // An old program is made current on purpose. OpenGL only marks a current program for
            // deletion and keeps the object until it is no longer in use, so the later glIsProgram
            // check passes only if the failed build also left the program.
            gl_use_program(PROGRAM_LIT);
            // The handles start at 7 so that the zeros checked below must have been written by the
            // failing call.
            GLhandleARB program = 7, vertex = 7, fragment = 7;
            if (gl_build_program(&program, &vertex, &fragment, c.vertex, c.fragment, "broken") != 0)
                exit(3);
            if (program || vertex || fragment)
                exit(4);
            // One failed build takes down the seven programs that were already working, so a
            // caller never continues with a partial set.
            for (int slot = PROGRAM_LIT; slot <= PROGRAM_TERRAIN; slot++)
                if (gl_get_program(slot))
                    exit(5);
            // The old program is gone in the driver too, and nothing is left current.
            GLint current = -1;
            glGetIntegerv(GL_CURRENT_PROGRAM, &current);
            if (current != 0 || is_program(old_lit))
                exit(6);
            // A rebuild starts again from nothing.
            if (gl_init_programs() != 1 || !gl_get_program(PROGRAM_TERRAIN))
                exit(7);
        });
        EXPECT_NE(log.find(c.heading), std::string::npos) << c.tag;
        if (c.not_reached) {
            EXPECT_EQ(log.find(c.not_reached), std::string::npos) << c.tag;
        }
    }
}

TEST(ShaderBuild, NothingIsBuiltWithoutWhatTheProgramsNeed)
{
    // The cases turn off one requirement at a time: the caller's setting, the fragment flag, the
    // vertex flag, then the texture units. Three units are too few and four are enough, which pins
    // the limit from both sides.
    struct Case {
        int use_shader;
        int fragment_flag;
        int vertex_flag;
        int texture_units;
        int built;
    } cases[] = {
        {0, 1, 1, 8, 0}, {1, 0, 1, 8, 0}, {1, 1, 0, 8, 0},
        {1, 1, 1, 3, 0}, {1, 1, 1, 1, 0}, {1, 1, 1, 4, 1},
    };
    for (const Case &c : cases) {
        // The flags set here are global and would change the results of later tests if they were
        // overwritten in the test process itself.
        run_in_child([&] {
            if (!test_gl_context())
                exit(2);
            g_gl_has_fragment_shader = c.fragment_flag;
            g_gl_has_vertex_shader = c.vertex_flag;
            g_gl_texture_units = c.texture_units;
            int started = gl_start_programs(c.use_shader);
            if (started != c.built)
                exit(3);
            // Both sides are reduced to true or false, so a slot must be filled exactly when the
            // case expects a build. A half-built set fails in either direction.
            for (int slot = PROGRAM_LIT; slot <= PROGRAM_TERRAIN; slot++)
                if ((gl_get_program(slot) != 0) != (c.built != 0))
                    exit(4);
            if (c.built)
                return;
            // Drawing stays with the fixed pipeline: a plain coloured quad shows its colour.
            GLint current = -1;
            glGetIntegerv(GL_CURRENT_PROGRAM, &current);
            if (current != 0)
                exit(5);
            GLuint texture = 0;
            if (!draw_target(&texture))
                exit(7);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glColor4ub(40, 160, 220, 255);
            // With the matrices at their identity defaults, the rectangle from -1 to 1 covers the
            // whole viewport, so the centre pixel must carry the colour given in bytes without any
            // rounding allowance.
            glRecti(-1, -1, 1, 1);
            unsigned char pixel[4];
            glReadPixels(SIZE / 2, SIZE / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            if (pixel[0] != 40 || pixel[1] != 160 || pixel[2] != 220)
                exit(6);
        });
    }
}

// ---- drawing, read back from a framebuffer object -------------------------------------------

// Eye coordinate of a pixel centre under the tests' projection (-1..1 across the target).
double eye_at(int pixel)
{
    return (pixel + 0.5) * 2.0 / SIZE - 1.0;
}

// The depth at which quads and points are drawn, in eye space; with the projection
// glOrtho(-1, 1, -1, 1, -1, 1) its window depth is 0.75 and the fragment w is 1.
const double QUAD_Z = -0.5;
// The eye depth -0.5 becomes 0.5 in normalised device coordinates and (0.5 + 1) / 2 = 0.75 in the
// window. The reference fog uses this window depth and not the eye distance of 0.5.
const double FOG_DEPTH = 0.75;

// Gives each drawing test a cleanly bound target, a flat view and the fixed pipeline. A test then
// sets its lighting and textures, selects a program, sets the bones where the program takes them,
// draws, and compares pixels with the reference before TearDown releases everything.
class ShaderDraw : public GlTest {
  protected:
    GLuint framebuffer = 0;
    GLuint target = 0;
    std::vector<GLuint> textures;

    void SetUp() override
    {
        GlTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // test the code below would issue GL calls without a working context.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(g_gl_has_fbo);
        // The programs are kept from one drawing test to the next and built again only when they
        // are gone, for example after a ShaderSpy test has deleted them.
        if (!gl_get_program(PROGRAM_LIT)) {
            ASSERT_EQ(gl_init_programs(), 1);
        }
        gl_use_program(PROGRAM_FIXED);

        framebuffer = draw_target(&target);
        ASSERT_NE(framebuffer, 0u);
        test_flat_view();
        glColor4f(1, 1, 1, 1);
        // Tests that never apply a Lighting would otherwise draw with the fog density left by an
        // earlier test.
        glFogf(GL_FOG_DENSITY, 0);
    }

    void TearDown() override
    {
        gl_use_program(PROGRAM_FIXED);
        // Counts down so that unit 0 is the active one when the loop ends. The texture matrix
        // belongs to the active unit, which is why each unit has to be selected before its matrix
        // is reset.
        for (int unit = 3; unit >= 0; unit--) {
            p_glActiveTextureARB(GL_TEXTURE0_ARB + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
        }
        glMatrixMode(GL_MODELVIEW);
        if (!textures.empty())
            glDeleteTextures((GLsizei)textures.size(), textures.data());
        test_draw_target_release(&framebuffer, &target);
        // Driver errors stay recorded until they are asked for, so this one query also catches an
        // error raised earlier in the test.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }

    // A texture of rows bottom to top on a unit, sampled at its nearest texel.
    void texture(int unit, int width, int height, const unsigned char *rgba)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        // Recorded at once so that TearDown deletes it, even when a failed assertion leaves the
        // test early.
        textures.push_back(name);
        p_glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glBindTexture(GL_TEXTURE_2D, name);
        // The default minifying filter needs mipmaps. Only level 0 is supplied here, so with the
        // default the texture would be incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        p_glActiveTextureARB(GL_TEXTURE0_ARB);
    }

    void texel(int unit, int r, int g, int b, int a)
    {
        // A single texel gives the same value at every texture coordinate, so the expected colour
        // does not depend on how the quad is mapped.
        const unsigned char rgba[4] = {(unsigned char)r, (unsigned char)g, (unsigned char)b,
                                       (unsigned char)a};
        texture(unit, 1, 1, rgba);
    }

    // A quad over the whole target facing the viewer, with tangent +x; s runs along x (or along
    // y), t along y.
    void quad(bool s_along_y = false)
    {
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const float tangent[3] = {1, 0, 0};
        glBegin(GL_QUADS);
        for (const auto &c : corners) {
            // The tangent travels in the texture coordinate of unit 1. It has to be set before
            // glVertex3f, which takes the attributes current at that moment and completes the
            // vertex.
            p_glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, tangent);
            glNormal3f(0, 0, 1);
            float s = (c[0] + 1) / 2, t = (c[1] + 1) / 2;
            // Corner values -1 and 1 become 0 and 1. Exchanging s and t turns the direction in
            // which s grows on the screen from +x to +y, while positions, normal and tangent stay
            // the same.
            glTexCoord2f(s_along_y ? t : s, s_along_y ? s : t);
            glVertex3f(c[0], c[1], (float)QUAD_Z);
        }
        glEnd();
    }

    std::vector<unsigned char> read_all()
    {
        // Four bytes for each pixel, rows from bottom to top, so pixel (x, y) starts at 4 * (y *
        // SIZE + x).
        std::vector<unsigned char> pixels(4 * SIZE * SIZE);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Compares one pixel with a colour in 0..1 (clamped as the target stores it).
    void expect_pixel(int x, int y, const double want[4], const std::string &what,
                      double tolerance = 3)
    {
        unsigned char got[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, got);
        for (int i = 0; i < 4; i++) {
            // The reference colours are not clamped, and a strong highlight may exceed 1, while
            // the target stores at most 255. The tolerance is in byte steps and absorbs rounding
            // in the textures and the driver.
            double expected = std::min(1.0, std::max(0.0, want[i])) * 255.0;
            EXPECT_NEAR(got[i], expected, tolerance)
                << what << " at (" << x << ", " << y << ") channel " << i;
        }
    }
};

// Fixed-function light 0 and material as the lit programs read them.
struct Lighting {
    // The fourth component is 0 in the lighting used here, which makes this a direction towards
    // the light and not a position.
    float light_direction[4];
    float light_diffuse[4], light_ambient[4], light_specular[4];
    float model_ambient[4];
    float material_diffuse[4], material_ambient[4], material_specular[4];
    float shininess;
    float fog_density;
    float fog_colour[4];

    void apply() const
    {
        // OpenGL transforms this vector by the modelview matrix current at the call. light() uses
        // the numbers untransformed, so apply needs an identity modelview for the two sides to
        // agree.
        glLightfv(GL_LIGHT0, GL_POSITION, light_direction);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
        glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
        glLightfv(GL_LIGHT0, GL_SPECULAR, light_specular);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material_diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material_ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material_specular);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
        glFogf(GL_FOG_DENSITY, fog_density);
        glFogfv(GL_FOG_COLOR, fog_colour);
    }

    V3 light() const
    {
        return normalise({light_direction[0], light_direction[1], light_direction[2]});
    }

    // The colour of a lit fragment on the processor: normal n, eye position viewer, colour
    // texel tex, the specular colour and exponent in use, with or without the light-model term,
    // with the light factor len.
    void shade(V3 n, V3 viewer, const double tex[4], const double specular[3], double exponent,
               bool model_term, double len, double out[4]) const
    {
        // The eye is at the origin, so viewer is also the direction from the eye to the fragment,
        // and its reflection at n is compared with the light direction. When the light is behind
        // the surface, both the diffuse and the specular parts drop out and ambient remains.
        V3 l = light();
        double ndl = dot(n, l);
        double rdl = std::max(dot(reflect(normalise(viewer), n), l), 0.0);
        if (ndl < 0)
            ndl = rdl = 0;
        // pow(0, 0) is 1, so without the test a fragment with no reflection towards the light
        // would get a full highlight at exponent 0. For a positive rdl, exponent 0 does give 1.
        double power = rdl > 0 ? pow(rdl, exponent) : 0;
        // This is the share of the surface colour that remains: density 0 gives 1, and density 1
        // gives exp(-0.75), about 0.47, with the rest taken from the fog colour.
        double fog = std::min(1.0, std::max(0.0, exp(-fog_density * FOG_DEPTH)));
        for (int i = 0; i < 4; i++) {
            double ambient = material_ambient[i] * light_ambient[i] +
                             (model_term ? model_ambient[i] * material_ambient[i] : 0.0);
            // Alpha comes from the ambient sum alone, capped at 1 and multiplied by the texel's
            // alpha. The base values give 0.4 * 1 + 1 * 0.4 = 0.8 with the light-model term and
            // 0.4 without it. Diffuse, specular and fog leave alpha alone.
            if (i == 3)
                ambient = std::min(ambient, 1.0);
            double c = ambient + (i < 3 ? material_diffuse[i] * light_diffuse[i] * ndl * len : 0.0);
            // The texel colours ambient and diffuse light but not the highlight, so the specular
            // part is added after this product. Fog comes last and covers both.
            c *= tex[i];
            if (i < 3) {
                c += specular[i] * light_specular[i] * power * len;
                c = fog * c + (1 - fog) * fog_colour[i];
            }
            out[i] = c;
        }
    }
};

// The values follow the order of the fields in Lighting. The channels differ from each other, so
// exchanged channels change the result, and the material's ambient alpha of 0.4 keeps the alpha
// sum below its cap.
const Lighting BASE_LIGHTING = {
    {0.3f, 0.4f, 1.0f, 0.0f},
    {0.6f, 0.5f, 0.4f, 1.0f},
    {0.2f, 0.25f, 0.3f, 1.0f},
    {0.5f, 0.6f, 0.7f, 1.0f},
    {0.1f, 0.15f, 0.2f, 1.0f},
    {0.8f, 0.7f, 0.6f, 1.0f},
    {0.5f, 0.4f, 0.3f, 0.4f},
    {0.4f, 0.3f, 0.2f, 1.0f},
    8.0f,
    0.0f,
    {0.3f, 0.6f, 0.9f, 1.0f},
};

// Spread over the target so that the view direction, and with it the highlight, changes between
// samples. EnvironmentSamplesTheAngularMap looks for the entry {32, 32}; if it were removed, its
// checks of the centre would be skipped without notice.
const int SAMPLE_PIXELS[][2] = {{10, 50}, {32, 32}, {55, 12}, {3, 3}};

TEST_F(ShaderDraw, LitMatchesTheLightingFormula)
{
    // The cases cover no fog, full and partial fog, exponent 0, and a light behind the quad. In
    // the last one the normal {0, 0, 1} and the light have a negative dot product, so the ambient
    // part alone is expected.
    struct Case {
        float fog_density;
        float shininess; // 0: a matte material
        float light_z;   // below 0: the light is behind the quad
    } cases[] = {{0.0f, 8.0f, 1.0f}, {1.0f, 8.0f, 1.0f}, {0.4f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}};
    const int tex_bytes[4] = {200, 150, 255, 128};
    const double tex[4] = {channel(200), channel(150), channel(255), channel(128)};
    for (const Case &c : cases) {
        Lighting lighting = BASE_LIGHTING;
        lighting.fog_density = c.fog_density;
        lighting.shininess = c.shininess;
        lighting.light_direction[2] = c.light_z;
        lighting.apply();
        texel(0, tex_bytes[0], tex_bytes[1], tex_bytes[2], tex_bytes[3]);
        gl_use_program(PROGRAM_LIT);
        // Follows the program switch because the bone count is stored in the current program. A
        // count left there by an earlier test would otherwise move the quad.
        gl_set_bones(0, nullptr, nullptr, nullptr);
        glClear(GL_COLOR_BUFFER_BIT);
        quad();
        const double specular[3] = {lighting.material_specular[0], lighting.material_specular[1],
                                    lighting.material_specular[2]};
        for (const auto &p : SAMPLE_PIXELS) {
            double want[4];
            lighting.shade({0, 0, 1}, {eye_at(p[0]), eye_at(p[1]), QUAD_Z}, tex, specular,
                           c.shininess, true, 1.0, want);
            expect_pixel(p[0], p[1], want,
                         "fog " + std::to_string(c.fog_density) + " shininess " +
                             std::to_string(c.shininess) + " light z " + std::to_string(c.light_z));
        }
    }
}

TEST_F(ShaderDraw, FogDensityZeroLeavesTheColour)
{
    // The same quad with and without fog colour: at density 0 the fog colour must not show.
    Lighting lighting = BASE_LIGHTING;
    texel(0, 255, 255, 255, 255);
    gl_use_program(PROGRAM_LIT);
    gl_set_bones(0, nullptr, nullptr, nullptr);
    // Fog colour black in the first drawing and white in the second is the widest possible
    // difference, so even a small remaining share of fog would make the two images unequal.
    std::vector<unsigned char> drawn[2];
    for (int i = 0; i < 2; i++) {
        lighting.fog_colour[0] = lighting.fog_colour[1] = lighting.fog_colour[2] = (float)i;
        lighting.apply();
        glClear(GL_COLOR_BUFFER_BIT);
        quad();
        drawn[i] = read_all();
    }
    EXPECT_EQ(drawn[0], drawn[1]);
}

// A single point drawn with one bone set; where it lands shows the skinned position.
struct SkinCase {
    const char *what;
    int bones;
    // Weights and indices go together by position: weights[i] scales the position that bone
    // indices[i] gives the vertex.
    float weights[4];
    int indices[4];
    V3 moves[2];       // translation minus pivot of bones 0 and 1; the other bones stay put
    bool quarter_turn; // bone 0 turns a quarter about z around its pivot
    int far_bone;      // a bone that moves far, or -1
};

TEST_F(ShaderDraw, SkinnedPointFollowsItsBones)
{
    const double pixel = 2.0 / SIZE;
    // The vertex sits at the centre of pixel (20, 30) and most moves are whole pixels, so the
    // landing point stays half a pixel from the nearest edge and small rounding cannot change the
    // pixel.
    const V3 vertex = {eye_at(20), eye_at(30), QUAD_Z};
    const V3 pivot = {0.3, 0.2, 0};
    const V3 far_move = {12 * pixel, 9 * pixel, 0};
    // From pixel (20, 30), "translation" lands on (30, 25) and "first weight only" on (13, 34),
    // ignoring the large move of bone 0, whose weights are 0. "two halves" averages moves of 10 in
    // x and 6 in y to reach (25, 33). "no bones" stays put although bone 0 has a move. Index 12 is
    // clamped to the last of the ten bones, whose far move leads to (32, 39).
    const SkinCase cases[] = {
        {"no bones", 0, {1, 0, 0, 0}, {0, 0, 0, 0}, {{5 * pixel, 0, 0}, {0, 0, 0}}, false, -1},
        {"identity stays", 1, {1, 0, 0, 0}, {0, 0, 0, 0}, {{0, 0, 0}, {0, 0, 0}}, false, -1},
        {"translation",
         1,
         {1, 0, 0, 0},
         {0, 0, 0, 0},
         {{10 * pixel, -5 * pixel, 0}, {0, 0, 0}},
         false,
         -1},
        {"first weight only",
         2,
         {1, 0, 0, 0},
         {1, 0, 0, 0},
         {{20 * pixel, 0, 0}, {-7 * pixel, 4 * pixel, 0}},
         false,
         -1},
        {"two halves",
         2,
         {0.5f, 0.5f, 0, 0},
         {0, 1, 0, 0},
         {{10 * pixel, 0, 0}, {0, 6 * pixel, 0}},
         false,
         -1},
        {"quarter turn", 1, {1, 0, 0, 0}, {0, 0, 0, 0}, {{0, 0, 0}, {0, 0, 0}}, true, -1},
        {"index past the bones",
         SHADER_MAX_BONES,
         {1, 0, 0, 0},
         {12, 0, 0, 0},
         {{0, 0, 0}, {0, 0, 0}},
         false,
         SHADER_MAX_BONES - 1},
    };
    Lighting lighting = BASE_LIGHTING;
    // Ambient red becomes 1 * 1 from the light plus 1 * 1 from the light model, so the point's red
    // saturates whatever the direction of the light. The search for red above 128 can then rely on
    // it.
    lighting.material_ambient[0] = lighting.light_ambient[0] = 1;
    lighting.model_ambient[0] = 1;
    lighting.apply();
    texel(0, 255, 255, 255, 255);
    gl_use_program(PROGRAM_LIT);
    glPointSize(1);
    for (const SkinCase &c : cases) {
        float pivots[3 * SHADER_MAX_BONES], moves[3 * SHADER_MAX_BONES],
            turns[9 * SHADER_MAX_BONES];
        for (int b = 0; b < SHADER_MAX_BONES; b++) {
            // Only bones 0 and 1 have moves in the table. The far bone overrides this, so the last
            // bone can be given a move without listing all ten.
            V3 move = b < 2 ? c.moves[b] : V3{0, 0, 0};
            if (b == c.far_bone)
                move = far_move;
            // Every bone its own pivot, so a wrong index shows.
            V3 here = {pivot.x - 0.05 * b, pivot.y + 0.03 * b, 0};
            pivots[3 * b] = (float)here.x;
            pivots[3 * b + 1] = (float)here.y;
            pivots[3 * b + 2] = (float)here.z;
            // Skinning subtracts the pivot, turns, then adds this translation, so the pivot has to
            // be included here. With a zero move and no turn the two cancel and the vertex stays
            // in place.
            moves[3 * b] = (float)(here.x + move.x);
            moves[3 * b + 1] = (float)(here.y + move.y);
            moves[3 * b + 2] = (float)(here.z + move.z);
            const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            const float quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1}; // columns: x -> y, y -> -x
            memcpy(&turns[9 * b], b == 0 && c.quarter_turn ? quarter : identity, sizeof identity);
        }
        gl_set_bones(c.bones, pivots, moves, turns);

        // Where the point should land, on the processor.
        V3 at = vertex;
        // With a count of 0 the vertex passes through unchanged. Otherwise all four weighted
        // positions are added up, so the weights must sum to 1 for the point not to shrink towards
        // the origin.
        if (c.bones > 0) {
            at = {0, 0, 0};
            for (int i = 0; i < 4; i++) {
                // The clamp is to the size of the uniform arrays and not to the number of bones in
                // use, so index 12 reads bone 9.
                int b = std::min(std::max(c.indices[i], 0), SHADER_MAX_BONES - 1);
                V3 p = sub(vertex, {pivots[3 * b], pivots[3 * b + 1], pivots[3 * b + 2]});
                if (b == 0 && c.quarter_turn)
                    p = {-p.y, p.x, p.z};
                p = add(p, {moves[3 * b], moves[3 * b + 1], moves[3 * b + 2]});
                at = add(at, scale(p, c.weights[i]));
            }
        }
        // Inverse of eye_at: the vertex x of -0.359375 gives 0.640625 / 0.03125 = 20.5, and the
        // floor is pixel 20.
        int want_x = (int)floor((at.x + 1) / pixel), want_y = (int)floor((at.y + 1) / pixel);

        glClear(GL_COLOR_BUFFER_BIT);
        const float normal_tangent[3] = {1, 0, 0};
        glBegin(GL_POINTS);
        p_glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, normal_tangent);
        p_glMultiTexCoord4fvARB(GL_TEXTURE2_ARB, c.weights);
        // The integer form converts indices to floats without scaling, so index 12 arrives in the
        // program as 12.0. Weights use unit 2 and indices unit 3, beside the tangent on unit 1.
        p_glMultiTexCoord4ivARB(GL_TEXTURE3_ARB, c.indices);
        glNormal3f(0, 0, 1);
        glTexCoord2f(0.5f, 0.5f);
        glVertex3d(vertex.x, vertex.y, vertex.z);
        glEnd();

        std::vector<unsigned char> pixels = read_all();
        std::vector<std::pair<int, int>> lit;
        for (int y = 0; y < SIZE; y++)
            for (int x = 0; x < SIZE; x++)
                if (pixels[4 * (y * SIZE + x)] > 128)
                    lit.push_back({x, y});
        // Exactly one lit pixel in the whole target means the point was neither clipped nor drawn
        // elsewhere as well. The assertion is fatal because the next lines read lit[0].
        ASSERT_EQ(lit.size(), 1u) << c.what;
        EXPECT_EQ(lit[0].first, want_x) << c.what;
        EXPECT_EQ(lit[0].second, want_y) << c.what;
    }
}

TEST_F(ShaderDraw, SpecularMapAlphaChoosesTheExponent)
{
    // An alpha of 255 selects the material's shininess; lower values give alpha * 128 + 0.125.
    // Alpha 128 therefore means about 64.38, and alpha 0 leaves 0.125, so the exponent never
    // reaches 0.
    struct Case {
        int alpha;
        double exponent;
    } cases[] = {{255, 20.0}, {128, 128.0 / 255.0 * 128.0 + 0.125}, {0, 0.125}};
    const int normal_bytes[3] = {160, 128, 230};
    const int spec_bytes[3] = {255, 200, 150};
    Lighting lighting = BASE_LIGHTING;
    // The formula would give 128.125 for alpha 255. A shininess of 20 is far from that, so the
    // first case fails if the special meaning of 255 is lost.
    lighting.shininess = 20;
    lighting.light_direction[0] = 0.1f;
    lighting.light_direction[1] = -0.2f;
    lighting.apply();
    const double tex[4] = {1, 1, 1, 1};
    V3 m = {channel(normal_bytes[0]) * 2 - 1, channel(normal_bytes[1]) * 2 - 1,
            channel(normal_bytes[2]) * 2 - 1};
    V3 mapped = normalise(m); // tangent +x, bitangent +y, normal +z
    // The map's colour takes the place of the material's specular colour. shade still multiplies
    // it by the light's specular colour.
    const double specular[3] = {channel(spec_bytes[0]), channel(spec_bytes[1]),
                                channel(spec_bytes[2])};
    for (const Case &c : cases) {
        texel(0, 255, 255, 255, 255);
        texel(1, normal_bytes[0], normal_bytes[1], normal_bytes[2], 255);
        texel(2, spec_bytes[0], spec_bytes[1], spec_bytes[2], c.alpha);
        gl_use_program(PROGRAM_NORM_SPEC_LIT);
        gl_set_bones(0, nullptr, nullptr, nullptr);
        glClear(GL_COLOR_BUFFER_BIT);
        quad();
        for (const auto &p : SAMPLE_PIXELS) {
            double want[4];
            lighting.shade(mapped, {eye_at(p[0]), eye_at(p[1]), QUAD_Z}, tex, specular, c.exponent,
                           true, 1.0, want);
            expect_pixel(p[0], p[1], want, "specular alpha " + std::to_string(c.alpha));
        }
    }
}

TEST_F(ShaderDraw, NormalMapWithoutSpecularUsesTheMaterial)
{
    const int normal_bytes[3] = {90, 170, 220};
    // The highlight must come from the material here, with its own specular colour and a shininess
    // of 8, and nothing is put on unit 2, where the previous test had its specular map.
    Lighting lighting = BASE_LIGHTING;
    lighting.apply();
    texel(0, 230, 210, 190, 255);
    texel(1, normal_bytes[0], normal_bytes[1], normal_bytes[2], 255);
    gl_use_program(PROGRAM_NORM_LIT);
    gl_set_bones(0, nullptr, nullptr, nullptr);
    glClear(GL_COLOR_BUFFER_BIT);
    quad();
    const double tex[4] = {channel(230), channel(210), channel(190), 1};
    V3 mapped = normalise({channel(normal_bytes[0]) * 2 - 1, channel(normal_bytes[1]) * 2 - 1,
                           channel(normal_bytes[2]) * 2 - 1});
    const double specular[3] = {lighting.material_specular[0], lighting.material_specular[1],
                                lighting.material_specular[2]};
    for (const auto &p : SAMPLE_PIXELS) {
        double want[4];
        lighting.shade(mapped, {eye_at(p[0]), eye_at(p[1]), QUAD_Z}, tex, specular,
                       lighting.shininess, true, 1.0, want);
        expect_pixel(p[0], p[1], want, "norm_lit");
    }
}

// The environment texture's texel (i, j) holds (i, j, 128): the colour read back tells where the
// program sampled it.
std::vector<unsigned char> coordinate_texture()
{
    // With 256 texels along each side, every column and row number fits one byte. Nearest sampling
    // then returns the exact indices, without blending between neighbours.
    std::vector<unsigned char> rgba(256 * 256 * 4);
    for (int j = 0; j < 256; j++)
        for (int i = 0; i < 256; i++) {
            unsigned char *t = &rgba[4 * (j * 256 + i)];
            t[0] = (unsigned char)i;
            t[1] = (unsigned char)j;
            t[2] = 128;
            t[3] = 255;
        }
    return rgba;
}

// Where the angular map is read for a reflected ray (row-major rotation applied first).
void env_coordinate(const float rows[9], V3 r, double *s, double *t)
{
    V3 v = normalise({rows[0] * r.x + rows[1] * r.y + rows[2] * r.z,
                      rows[3] * r.x + rows[4] * r.y + rows[5] * r.z,
                      rows[6] * r.x + rows[7] * r.y + rows[8] * r.z});
    // Length of the horizontal part. It is 0 for a ray straight up or down, where no direction
    // around the axis exists; the tests on it below avoid 0 / 0 and leave the coordinate at the
    // centre.
    double across = sqrt(v.x * v.x + v.z * v.z);
    // The angle from +y as a fraction of a full turn: 0 straight up, 0.25 for a horizontal ray,
    // 0.5 straight down. The result is the distance from the middle of the map. Clamping keeps a
    // rounding excess beyond 1 from making acos return NaN.
    double a = acos(std::min(1.0, std::max(-1.0, v.y))) / (2 * M_PI);
    *s = 0.5 + (across > 0 ? v.x / across : 0) * a;
    *t = 0.5 + (across > 0 ? v.z / across : 0) * a;
}

TEST_F(ShaderDraw, EnvironmentSamplesTheAngularMap)
{
    // At the middle of the quad the view ray {0, 0, -0.5} reflects to +z. The second matrix turns
    // that to +x, so the angle fraction is 0.25 and s becomes 0.75 with t at 0.5. The identity
    // leaves it on z, which moves t to 0.75 instead.
    struct Case {
        const char *what;
        float rows[9];
        double centre_s, centre_t; // where the middle of the quad reads, about
    } cases[] = {
        // the view ray off the quad is +z in eye space; these rotations turn it up or sideways
        {"straight up", {1, 0, 0, 0, 0, 1, 0, -1, 0}, 0.5, 0.5},
        {"horizontal", {0, 0, 1, 0, 1, 0, -1, 0, 0}, 0.75, 0.5},
        {"horizontal along z", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.5, 0.75},
    };
    std::vector<unsigned char> rings = coordinate_texture();
    texture(0, 256, 256, rings.data());
    // Half blue turns the map's constant 128 into 64, which proves that the vertex colour
    // multiplies the sample; red and green stay at 1 so the coordinates can be read back
    // unchanged.
    const float tint[4] = {1, 1, 0.5f, 1};
    for (const Case &c : cases) {
        // Each round must start outside the two environment programs. The previous round ends with
        // PROGRAM_ENV current, and from there the first switch would not count, giving 2 instead
        // of 3.
        gl_use_program(PROGRAM_LIT);
        int start = g_gl_program_switches;
        gl_set_envmat(c.rows);
        EXPECT_EQ(g_gl_program_switches - start, 3)
            << "to env, to norm_env, back to the fixed pipeline";
        GLint current = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, 0);
        gl_use_program(PROGRAM_ENV);
        gl_set_bones(0, nullptr, nullptr, nullptr);
        glColor4fv(tint);
        glClear(GL_COLOR_BUFFER_BIT);
        quad();
        for (const auto &p : SAMPLE_PIXELS) {
            V3 r = reflect({eye_at(p[0]), eye_at(p[1]), QUAD_Z}, {0, 0, 1});
            double s, t;
            env_coordinate(c.rows, r, &s, &t);
            // Nearest sampling picks texel floor(s * 256), whose red byte is that same number: s =
            // 0.75 reads texel 192 and gives 192 / 255. The tolerance of 2 allows for a sample
            // close to a texel border.
            const double want[4] = {floor(s * 256) / 255.0, floor(t * 256) / 255.0, 64 / 255.0, 1};
            expect_pixel(p[0], p[1], want, c.what, 2);
            if (p[0] == 32 && p[1] == 32) {
                // Compares the reference formula itself with values set by hand, since an error
                // shared by program and reference would pass the pixel check. The 0.02 covers the
                // half pixel between this sample and the view axis.
                EXPECT_NEAR(s, c.centre_s, 0.02) << c.what;
                EXPECT_NEAR(t, c.centre_t, 0.02) << c.what;
            }
        }
    }
}

TEST_F(ShaderDraw, ReflectionStraightUpReadsTheCentre)
{
    // A point exactly on the view axis reflects exactly upwards: no horizontal direction at all.
    // The projection is shifted half a pixel so the axis meets pixel (32, 32) at its centre.
    const double half = 1.0 / SIZE;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1 - half, 1 - half, -1 - half, 1 - half, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    std::vector<unsigned char> rings = coordinate_texture();
    texture(0, 256, 256, rings.data());
    const float up[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    // Has to precede the switch to PROGRAM_ENV, because setting the matrix ends on the fixed
    // pipeline.
    gl_set_envmat(up);
    gl_use_program(PROGRAM_ENV);
    gl_set_bones(0, nullptr, nullptr, nullptr);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_POINTS);
    glNormal3f(0, 0, 1);
    glVertex3d(0, 0, QUAD_Z);
    glEnd();
    const double centre[4] = {128 / 255.0, 128 / 255.0, 128 / 255.0, 1};
    // No tolerance: s and t must be exactly 0.5, which reads texel 128 in both directions. A
    // division by the zero horizontal length would not arrive there.
    expect_pixel(SIZE / 2, SIZE / 2, centre, "straight up", 0);
}

TEST_F(ShaderDraw, NormalMappedEnvironmentBendsTheReflection)
{
    const int normal_bytes[3] = {200, 100, 220};
    std::vector<unsigned char> rings = coordinate_texture();
    texture(0, 256, 256, rings.data());
    texel(1, normal_bytes[0], normal_bytes[1], normal_bytes[2], 255);
    const float rows[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    gl_set_envmat(rows);
    gl_use_program(PROGRAM_NORM_ENV);
    gl_set_bones(0, nullptr, nullptr, nullptr);
    glColor4f(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    quad();
    V3 n = normalise({channel(normal_bytes[0]) * 2 - 1, channel(normal_bytes[1]) * 2 - 1,
                      channel(normal_bytes[2]) * 2 - 1});
    for (const auto &p : SAMPLE_PIXELS) {
        double s, t;
        // The same lookup as for the plain environment program, but reflected at the decoded
        // normal, so the bytes {200, 100, 220} move each sample away from where a flat surface
        // would read.
        env_coordinate(rows, reflect({eye_at(p[0]), eye_at(p[1]), QUAD_Z}, n), &s, &t);
        const double want[4] = {floor(s * 256) / 255.0, floor(t * 256) / 255.0, 128 / 255.0, 1};
        expect_pixel(p[0], p[1], want, "norm_env", 2);
    }
}

// The normal a terrain normal texel stands for.
V3 ground_normal(const int texel[4])
{
    // Only x and z are stored, in red and blue; green is skipped because it carries the light
    // factor. The upward part y is rebuilt for unit length. For x = z = 1 the root is held at 0,
    // and the result is longer than 1, so a caller that needs a unit vector must normalise it.
    double x = channel(texel[0]) * 2 - 1, z = channel(texel[2]) * 2 - 1;
    return {x, sqrt(std::max(0.0, 1 - x * x - z * z)), z};
}

TEST_F(ShaderDraw, TerrainNormalsBendTheSourceOntoTheBase)
{
    // Source and base take different paths to the output: red and blue receive the bent normal,
    // green is the base's green, and alpha is the source's alpha. The varied alpha and green bytes
    // show whether each comes from the right texture.
    struct Case {
        const char *what;
        int source[4];
        int base[4];
        bool s_along_y;
    } cases[] = {
        {"flat on flat", {128, 128, 255, 77}, {128, 200, 128, 255}, false},
        {"tilted source", {200, 90, 220, 255}, {128, 160, 128, 255}, false},
        {"tilted base", {170, 150, 230, 200}, {160, 180, 100, 255}, false},
        {"base past the unit circle", {150, 128, 240, 255}, {255, 90, 255, 255}, false},
        {"source lying flat", {255, 128, 128, 255}, {128, 255, 128, 255}, false},
        {"s along y", {200, 90, 220, 255}, {140, 120, 110, 255}, true},
    };
    for (const Case &c : cases) {
        texel(0, c.source[0], c.source[1], c.source[2], c.source[3]);
        texel(1, c.base[0], c.base[1], c.base[2], c.base[3]);
        gl_use_program(PROGRAM_TERRAIN_NORMALS);
        glClear(GL_COLOR_BUFFER_BIT);
        quad(c.s_along_y);

        // On the processor: the screen direction of s is +x, or +y when s runs along y (whose
        // first column is then (0, -1)).
        double first[2] = {1, 0};
        if (c.s_along_y) {
            first[0] = 0;
            first[1] = -1;
        }
        // The first direction turned by a quarter. For {1, 0} this is {0, 1}, which changes
        // nothing; for {0, -1} it is {1, 0}.
        double second[2] = {-first[1], first[0]};
        // The source keeps its upward part in blue, while the ground's up axis is y, so green and
        // blue change places here. The x component is then mirrored.
        V3 n = {channel(c.source[0]) * 2 - 1, channel(c.source[2]) * 2 - 1,
                channel(c.source[1]) * 2 - 1};
        n.x = -n.x;
        // Both results are computed before either is stored, since each needs the old n.x and n.z.
        // With s along y they become -n.z and n.x.
        double x = n.x * first[0] + n.z * first[1], z = n.x * second[0] + n.z * second[1];
        n.x = x;
        n.z = z;
        V3 r1 = ground_normal(c.base);
        // Builds axes around the base normal. A flat base {0, 1, 0} gives r2 = {0, 0, 1} and r0 =
        // {1, 0, 0}, so the source passes through unturned. The base normal must not be parallel
        // to x, or the product would be zero and could not be normalised.
        V3 r2 = normalise(cross({1, 0, 0}, r1));
        V3 r0 = normalise(cross(r1, r2));
        n = normalise(add(add(scale(r0, n.x), scale(r1, n.y)), scale(r2, n.z)));
        // Keeps the horizontal part within 0.984375 of the unit circle. In "source lying flat" the
        // normal points almost along -x, so it is flattened and shortened to that length, and red
        // becomes about 0.008, close to byte 2.
        const double limit = 126.0 / 128.0;
        if (n.x * n.x + n.z * n.z > limit * limit) {
            n.y = 0;
            n = scale(normalise(n), limit);
        }
        const double want[4] = {n.x / 2 + 0.5, channel(c.base[1]), n.z / 2 + 0.5,
                                channel(c.source[3])};
        expect_pixel(32, 32, want, c.what);
        expect_pixel(5, 60, want, c.what);
    }
}

TEST_F(ShaderDraw, FlatTerrainNormalsGiveTheBaseLight)
{
    texel(0, 128, 128, 255, 255);
    texel(1, 128, 190, 128, 255);
    gl_use_program(PROGRAM_TERRAIN_NORMALS);
    glClear(GL_COLOR_BUFFER_BIT);
    quad();
    // A flat source leaves the base normal as it is. Byte 128 decodes to slightly more than 0, and
    // the tolerance of 2 covers the difference from an exact 0.5.
    const double want[4] = {0.5, 190 / 255.0, 0.5, 1};
    expect_pixel(20, 40, want, "flat", 2);
}

TEST_F(ShaderDraw, TerrainLightsFromItsTextures)
{
    // The normal texel has the layout that ground_normal reads. In the specular texel red is the
    // strength and green the exponent, so blue is left at 0.
    struct Case {
        const char *what;
        int normal[4];   // x, light factor, z
        int specular[4]; // strength, exponent
        float fog_density;
    } cases[] = {
        {"sloped", {150, 200, 100, 255}, {180, 20, 0, 255}, 0.0f},
        {"fogged", {110, 255, 140, 255}, {90, 5, 0, 255}, 0.8f},
        {"past the unit circle", {255, 230, 255, 255}, {200, 10, 0, 255}, 0.0f},
    };
    const int colour_bytes[4] = {180, 160, 120, 255};
    const double colour[4] = {channel(180), channel(160), channel(120), 1};
    for (const Case &c : cases) {
        Lighting lighting = BASE_LIGHTING;
        // Ground normals point towards +y, so the light is moved to come mainly from there; the
        // base direction is aimed at a quad that faces +z.
        lighting.light_direction[0] = 0.3f;
        lighting.light_direction[1] = 0.8f;
        lighting.light_direction[2] = 0.5f;
        lighting.fog_density = c.fog_density;
        lighting.apply();
        texel(0, colour_bytes[0], colour_bytes[1], colour_bytes[2], colour_bytes[3]);
        texel(1, c.normal[0], c.normal[1], c.normal[2], c.normal[3]);
        texel(2, c.specular[0], c.specular[1], c.specular[2], c.specular[3]);
        gl_use_program(PROGRAM_TERRAIN);
        glClear(GL_COLOR_BUFFER_BIT);
        quad();
        // The third case decodes to {1, 0, 1}, which is longer than 1. Without this step its
        // diffuse and specular parts would come out too strong.
        V3 n = normalise(ground_normal(c.normal));
        const double strength = channel(c.specular[0]);
        // One strength serves all three channels, so any tint in the highlight comes from the
        // light's specular colour.
        const double specular[3] = {strength, strength, strength};
        for (const auto &p : SAMPLE_PIXELS) {
            double want[4];
            // Terrain leaves out the light-model ambient term. Green byte 200 scales diffuse and
            // highlight by about 0.78 but not the ambient light, and exponent byte 20 gives 20 /
            // 255 * 128 + 0.125, about 10.2.
            lighting.shade(n, {eye_at(p[0]), eye_at(p[1]), QUAD_Z}, colour, specular,
                           channel(c.specular[1]) * 128 + 0.125, false, channel(c.normal[1]), want);
            expect_pixel(p[0], p[1], want, c.what);
        }
    }
}

} // namespace
