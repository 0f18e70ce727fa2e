// OpenGL capability layer: driver strings, version, extension flags, texture units, entry points.
#include "engine/gfx/gl.h"

#include <SDL2/SDL.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "platform/torv_log.h"

const char *g_gl_vendor;
const char *g_gl_renderer;
const char *g_gl_version;
const char *g_gl_extensions;
int g_gl_major;
int g_gl_minor;
int g_gl_has_generate_mipmap;
int g_gl_has_fbo;
int g_gl_has_multitexture;
int g_gl_has_fragment_shader;
int g_gl_has_vertex_shader;
int g_gl_texture_units = 1;

#define GL_DEFINE_ENTRY(type, name, group) type p_##name;
GL_ENTRY_POINTS(GL_DEFINE_ENTRY)
#undef GL_DEFINE_ENTRY

static void *gl_sdl_proc_loader(const char *name)
{
    return SDL_GL_GetProcAddress(name);
}

GlProcLoader g_gl_proc_loader = gl_sdl_proc_loader;

// Every context of the program is made current through SDL (the window layer and the tests'
// shared context), so SDL's own record of the current context answers; it is null when the
// video subsystem never started.
int gl_context_current(void)
{
    return SDL_GL_GetCurrentContext() != nullptr;
}

// One row per entry point: where its pointer lives, its name and the flag it belongs to.
struct GlEntryPoint {
    void **slot;
    const char *name;
    int group;
};

#define GL_ENTRY_ROW(type, name, group) {(void **)&p_##name, #name, group},
static const GlEntryPoint GL_ENTRY_TABLE[] = {GL_ENTRY_POINTS(GL_ENTRY_ROW)};
#undef GL_ENTRY_ROW

int gl_has_extension(const char *extensions, const char *name)
{
    if (!extensions || !name || !name[0] || strchr(name, ' '))
        return 0;
    size_t length = strlen(name);
    // Only the start of the string or a space may come before the word (a name glued to the
    // end of another one is not a word of its own), only a space or the end after it.
    for (const char *at = strstr(extensions, name); at; at = strstr(at + 1, name)) {
        char after = at[length];
        if ((at == extensions || at[-1] == ' ') && (after == ' ' || after == '\0'))
            return 1;
    }
    return 0;
}

// A decimal number like "%d": leading white space and a sign allowed; 0 when none starts `text`.
static int gl_read_int(const char *text, const char **end, int *value)
{
    char *stop;
    long v = strtol(text, &stop, 10);
    if (stop == text)
        return 0;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    *value = (int)v;
    *end = stop;
    return 1;
}

void gl_parse_version(const char *version, int *major, int *minor)
{
    *major = 0;
    *minor = 0;
    if (!version)
        return;
    const char *at;
    if (!gl_read_int(version, &at, major))
        return;
    if (*at == '.')
        gl_read_int(at + 1, &at, minor);
}

static const char *gl_string(GLenum which)
{
    const char *text = (const char *)glGetString(which);
    return text ? text : "NULL";
}

void gl_init_caps(void)
{
    g_gl_vendor = gl_string(GL_VENDOR);
    g_gl_renderer = gl_string(GL_RENDERER);
    g_gl_version = gl_string(GL_VERSION);
    g_gl_extensions = gl_string(GL_EXTENSIONS);
    gl_parse_version(g_gl_version, &g_gl_major, &g_gl_minor);

    g_gl_has_generate_mipmap = gl_has_extension(g_gl_extensions, "GL_SGIS_generate_mipmap");
    g_gl_has_fbo = gl_has_extension(g_gl_extensions, "GL_EXT_framebuffer_object");
    g_gl_has_multitexture = gl_has_extension(g_gl_extensions, "GL_ARB_multitexture");
    g_gl_has_fragment_shader = gl_has_extension(g_gl_extensions, "GL_ARB_fragment_shader");
    g_gl_has_vertex_shader = gl_has_extension(g_gl_extensions, "GL_ARB_vertex_shader");

    // Every pointer is fetched whatever the flags say; a missing one takes its flag down.
    for (const GlEntryPoint &entry : GL_ENTRY_TABLE) {
        *entry.slot = g_gl_proc_loader ? g_gl_proc_loader(entry.name) : nullptr;
        if (*entry.slot)
            continue;
        if (entry.group == GL_ENTRY_MULTITEXTURE)
            g_gl_has_multitexture = 0;
        else if (entry.group == GL_ENTRY_FBO)
            g_gl_has_fbo = 0;
        else if (entry.group == GL_ENTRY_SHADER)
            g_gl_has_fragment_shader = g_gl_has_vertex_shader = 0;
    }

    g_gl_texture_units = 1;
    if (g_gl_has_multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        torv_log("%d texture units\n", (int)units);
        g_gl_texture_units = units;
    }

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}
