// Tests of the OpenGL capability layer: the extension word test, the version reader and what
// gl_init_caps finds on the test display's driver.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "engine/gfx/gl.h"
#include "tests/support/child_log.h"
#include "tests/support/gl_context.h"

TEST(GlCaps, ExtensionWordTest)
{
    struct Case {
        const char *extensions;
        const char *name;
        int present;
    } cases[] = {
        // first met as the start of a longer name, later on its own
        {"GL_ARB_multitexture_ext GL_ARB_multitexture GL_EXT_x", "GL_ARB_multitexture", 1},
        // only ever the start of a longer name
        {"GL_ARB_multitexture2 GL_EXT_x", "GL_ARB_multitexture", 0},
        {"GL_A GL_B GL_C", "GL_A", 1},
        {"GL_A GL_B GL_C", "GL_C", 1},
        {"GL_A GL_B GL_C", "GL_B", 1},
        {"XGL_B GL_BX", "GL_B", 0},
        // glued to the end of another name: not a word of its own
        {"GL_fooGL_foo", "GL_foo", 0},
        {"GL_A GL_B", "", 0},
        {"GL_A GL_B", "GL_A GL_B", 0},
        {"", "GL_A", 0},
        {nullptr, "GL_A", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gl_has_extension(c.extensions, c.name), c.present)
            << "'" << (c.extensions ? c.extensions : "(null)") << "' / '" << c.name << "'";
}

TEST(GlCaps, VersionText)
{
    struct Case {
        const char *text;
        int major, minor;
    } cases[] = {
        {"2.1.2 NVIDIA 169.12", 2, 1},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5},
        {"1.1.0", 1, 1},
        {"3", 3, 0},
        {"OpenGL ES 3.2", 0, 0},
        {"NULL", 0, 0},
        {"", 0, 0},
    };
    for (const Case &c : cases) {
        int major = -1, minor = -1;
        gl_parse_version(c.text, &major, &minor);
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
    }
}

class GlCapsDriver : public GlTest {};

TEST_F(GlCapsDriver, CompatibilityContextHasEverything)
{
    EXPECT_STRNE(g_gl_vendor, "NULL");
    EXPECT_STRNE(g_gl_renderer, "NULL");
    EXPECT_GE(g_gl_major, 2) << g_gl_version;
    EXPECT_EQ(g_gl_has_generate_mipmap, 1);
    EXPECT_EQ(g_gl_has_fbo, 1);
    EXPECT_EQ(g_gl_has_multitexture, 1);
    EXPECT_EQ(g_gl_has_fragment_shader, 1);
    EXPECT_EQ(g_gl_has_vertex_shader, 1);
    EXPECT_GE(g_gl_texture_units, 4);
#define CHECK_ENTRY(type, name, group) EXPECT_NE((void *)p_##name, nullptr) << #name;
    GL_ENTRY_POINTS(CHECK_ENTRY)
#undef CHECK_ENTRY
    // The layer leaves tightly packed pixel transfers behind it.
    GLint unpack = 0, pack = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    EXPECT_EQ(unpack, 1);
    EXPECT_EQ(pack, 1);
}

TEST_F(GlCapsDriver, CallsThroughThePointersWork)
{
    p_glActiveTextureARB(GL_TEXTURE1_ARB);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    p_glActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_EQ(active, (GLint)GL_TEXTURE1_ARB);

    GLhandleARB shader = p_glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    EXPECT_NE(shader, 0u);
    p_glDeleteObjectARB(shader);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A loader that lacks one entry point of each group takes exactly those flags down.
static void *loader_without_some(const char *name)
{
    if (!strcmp(name, "glMultiTexCoord4ivARB") || !strcmp(name, "glGenerateMipmapEXT"))
        return nullptr;
    return SDL_GL_GetProcAddress(name);
}

static void *loader_without_shaders(const char *name)
{
    return strcmp(name, "glGetInfoLogARB") ? SDL_GL_GetProcAddress(name) : nullptr;
}

TEST_F(GlCapsDriver, MissingEntryPointClearsItsFlag)
{
    g_gl_proc_loader = loader_without_some;
    gl_init_caps();
    EXPECT_EQ(g_gl_has_multitexture, 0);
    EXPECT_EQ(g_gl_texture_units, 1) << "units are read only with multitexture";
    EXPECT_EQ(g_gl_has_fbo, 0);
    EXPECT_EQ(p_glGenerateMipmapEXT, nullptr);
    EXPECT_EQ(g_gl_has_fragment_shader, 1);
    EXPECT_EQ(g_gl_has_generate_mipmap, 1) << "a flag without entry points stays";

    g_gl_proc_loader = loader_without_shaders;
    gl_init_caps();
    EXPECT_EQ(g_gl_has_multitexture, 1);
    EXPECT_EQ(g_gl_has_fbo, 1);
    EXPECT_EQ(g_gl_has_fragment_shader, 0);
    EXPECT_EQ(g_gl_has_vertex_shader, 0);

    g_gl_proc_loader = [](const char *name) -> void * { return SDL_GL_GetProcAddress(name); };
    gl_init_caps();
    EXPECT_EQ(g_gl_has_fragment_shader, 1);
    EXPECT_GE(g_gl_texture_units, 4);
}

TEST(GlCapsLog, TextureUnitsAreLogged)
{
    // The child makes its own context, so its first log line comes after the log is named.
    std::string log = run_in_child_with_log("units", [] {
        if (!test_gl_context() || g_gl_texture_units < 4)
            exit(3);
        torv_log("units %d\n", g_gl_texture_units);
    });
    std::string lines = strip_log_prefixes(log);
    size_t at = lines.find("units ");
    ASSERT_NE(at, std::string::npos) << log;
    std::string units = lines.substr(at + 6, lines.find('\n', at) - at - 6);
    EXPECT_NE(lines.find(units + " texture units\n"), std::string::npos) << log;
}
