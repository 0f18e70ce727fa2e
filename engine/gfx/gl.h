// OpenGL capability layer: the driver's identification strings and version, the extension flags
// the program cares about, the number of texture units and the extension entry points.
//
// The entry points live in pointers named p_<function> so that they never clash with the
// functions GL/gl.h declares or libGL exports. A driver (GLX in particular) may hand back a
// non-null pointer for a name it does not implement, so the flags decide: callers test the
// matching flag before calling through a pointer. A flag whose callers need an entry point that
// came back null is cleared, so a set flag always comes with its pointers.
//
// Everything here belongs to the OpenGL context that was current when gl_init_caps ran; the
// strings are the driver's own and must not be used once that context is gone.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

extern const char *g_gl_vendor; // glGetString texts, "NULL" when the driver gives none
extern const char *g_gl_renderer;
extern const char *g_gl_version;
extern const char *g_gl_extensions;
extern int g_gl_major; // the version text read as "%d.%d"; 0 when it does not parse
extern int g_gl_minor;
extern int g_gl_has_generate_mipmap; // GL_SGIS_generate_mipmap (the tile compositor)
extern int g_gl_has_fbo;             // GL_EXT_framebuffer_object
extern int g_gl_has_multitexture;    // GL_ARB_multitexture
extern int g_gl_has_fragment_shader; // GL_ARB_fragment_shader
extern int g_gl_has_vertex_shader;   // GL_ARB_vertex_shader
extern int g_gl_texture_units;       // GL_MAX_TEXTURE_UNITS_ARB with multitexture, else 1

// Which flag an entry point belongs to: without the pointer the flag cannot stand.
enum {
    GL_ENTRY_MULTITEXTURE = 1, // g_gl_has_multitexture
    GL_ENTRY_FBO = 2,          // g_gl_has_fbo
    GL_ENTRY_SHADER = 3,       // g_gl_has_fragment_shader and g_gl_has_vertex_shader
};

// The entry points the program calls: pointer type, OpenGL name, the flag it belongs to.
#define GL_ENTRY_POINTS(X)                                                                         \
    X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB, GL_ENTRY_MULTITEXTURE)                        \
    X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB, GL_ENTRY_MULTITEXTURE)            \
    X(PFNGLMULTITEXCOORD3FVARBPROC, glMultiTexCoord3fvARB, GL_ENTRY_MULTITEXTURE)                  \
    X(PFNGLMULTITEXCOORD4FVARBPROC, glMultiTexCoord4fvARB, GL_ENTRY_MULTITEXTURE)                  \
    X(PFNGLMULTITEXCOORD4IVARBPROC, glMultiTexCoord4ivARB, GL_ENTRY_MULTITEXTURE)                  \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT, GL_ENTRY_FBO)                             \
    X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT, GL_ENTRY_FBO)                       \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT, GL_ENTRY_FBO)                             \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT, GL_ENTRY_FBO)               \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT, GL_ENTRY_FBO)                   \
    X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT, GL_ENTRY_FBO)                               \
    X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB, GL_ENTRY_SHADER)                                \
    X(PFNGLDETACHOBJECTARBPROC, glDetachObjectARB, GL_ENTRY_SHADER)                                \
    X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB, GL_ENTRY_SHADER)                    \
    X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB, GL_ENTRY_SHADER)                                \
    X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB, GL_ENTRY_SHADER)                              \
    X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB, GL_ENTRY_SHADER)                  \
    X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB, GL_ENTRY_SHADER)                                \
    X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB, GL_ENTRY_SHADER)                                  \
    X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB, GL_ENTRY_SHADER)                        \
    X(PFNGLUNIFORM1IARBPROC, glUniform1iARB, GL_ENTRY_SHADER)                                      \
    X(PFNGLUNIFORM3FVARBPROC, glUniform3fvARB, GL_ENTRY_SHADER)                                    \
    X(PFNGLUNIFORMMATRIX3FVARBPROC, glUniformMatrix3fvARB, GL_ENTRY_SHADER)                        \
    X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB, GL_ENTRY_SHADER)                \
    X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB, GL_ENTRY_SHADER)                                    \
    X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB, GL_ENTRY_SHADER)

#define GL_DECLARE_ENTRY(type, name, group) extern type p_##name;
GL_ENTRY_POINTS(GL_DECLARE_ENTRY)
#undef GL_DECLARE_ENTRY

// Reads the strings, version, flags and texture units and fetches every entry point; run once
// with the context current. It also sets the pixel pack and unpack alignment to 1, since every
// pixel buffer of the program is tightly packed.
void gl_init_caps(void);

// 1 when this thread has an OpenGL context current, else 0. Headless runs (physics tests, tools)
// build bikes and load models with no context; callers that would create GL objects ask first.
int gl_context_current(void);

// Looks one entry point up by name through the windowing layer, null when it is missing.
typedef void *(*GlProcLoader)(const char *name);
// The loader gl_init_caps uses; SDL's by default (tests may put their own here).
extern GlProcLoader g_gl_proc_loader;

// 1 when `name` is a whole space-separated word of `extensions`, else 0. A name that is empty or
// holds a space is never present.
int gl_has_extension(const char *extensions, const char *name);
// Reads "major.minor" from the front of a version text; both stay 0 when no number starts it,
// the minor stays 0 when no "." and number follow.
void gl_parse_version(const char *version, int *major, int *minor);
