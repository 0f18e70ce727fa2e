// Speed of drawing the ground: a 1025 x 1025 field from a moving camera into an 800 x 600 target,
// by vertex arrays and by immediate mode, with the frames per second and the fan points (about
// one triangle each) per frame.
#include <benchmark/benchmark.h>
#include <math.h>

#include <stdlib.h>
#include <string.h>

#include "bench/bench_field.h"
#include "bench/bench_gl.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "terrain/ground_tex.h"
#include "terrain/lod.h"
#include "terrain/terrain_draw.h"
#include "tests/support/synthetic_terrain.h"

namespace {

const int WIDTH = 800, HEIGHT = 600;

// A hidden window with a compatibility context drawing into an 800 x 600 framebuffer object with
// depth.
bool gl_ready()
{
    static int state = -1;
    if (state >= 0)
        return state == 1;
    state = 0;
    if (!bench_gl_context())
        return false;
    if (!g_gl_has_fbo)
        return false;
    // colour and depth in textures: the framebuffer object entry points include no renderbuffers
    GLuint framebuffer = 0, textures[2] = {0, 0};
    glGenTextures(2, textures);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, WIDTH, HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, WIDTH, HEIGHT, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glGenFramebuffersEXT(1, &framebuffer);
    p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    p_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                textures[0], 0);
    p_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D,
                                textures[1], 0);
    if (p_glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
        return false;
    glViewport(0, 0, WIDTH, HEIGHT);
    state = 1;
    return true;
}

// The shared field with every tile and ring texture composed in memory, as after the first
// frames around the middle.
Terrain *field()
{
    static Terrain *t = nullptr;
    if (t)
        return t;
    t = bench_field(0.0625f);
    terrain_make_ground_textures(t);
    t->camera_pos[0] = t->camera_pos[2] = 512.0f;
    for (int i = 0; i < 200; i++)
        terrain_update_textures(t);
    return t;
}

// The camera on a circle around the field's middle at 60 ft/s, 12 ft above the ground, looking
// along its path and a little down; the matrices of an 800 x 600 view with a 60-degree field.
void move_camera(Terrain *t, long frame)
{
    float a = (float)frame * (1.0f / 60.0f) * (60.0f / 300.0f);
    float eye[3] = {512.0f + 300.0f * cosf(a), 0.0f, 512.0f + 300.0f * sinf(a)};
    eye[1] = synthetic_height(t, (int)eye[0], (int)eye[2]) + 12.0f;
    float f[3] = {-sinf(a), -0.2f, cosf(a)};
    float len = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float &c : f)
        c /= len;
    for (int i = 0; i < 3; i++) {
        t->camera_pos[i] = eye[i];
        t->camera_dir[i] = f[i];
    }
    // side = f x up, up' = side x f
    float s[3] = {-f[2], 0.0f, f[0]};
    float sl = sqrtf(s[0] * s[0] + s[2] * s[2]);
    s[0] /= sl;
    s[2] /= sl;
    float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    GLfloat m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float near_plane = 0.5f, top = near_plane * tanf(30.0f * 3.14159265f / 180.0f);
    glFrustum(-top * WIDTH / HEIGHT, top * WIDTH / HEIGHT, -top, top, near_plane, 3000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
}

// One frame: camera moved, the texture upkeep of the frame, the ground drawn and finished.
void BM_DrawGround(benchmark::State &state)
{
    if (!gl_ready()) {
        state.SkipWithError("needs an X display with OpenGL and framebuffer objects");
        return;
    }
    Terrain *t = field();
    g_no_vertex_arrays = (int)state.range(0);
    // the error factor: 0.125 over the ground detail setting
    float detail = 0.125f / (float)state.range(1);
    if (t->detail != detail) {
        t->detail = detail;
        t->change_count++;
        terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);
    }
    glEnable(GL_DEPTH_TEST);
    long frame = 0, points = 0;
    for (auto _ : state) {
        move_camera(t, frame++);
        terrain_update_textures(t);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        terrain_draw(t);
        glFinish();
        points += t->ground_polygons;
    }
    state.counters["fps"] = benchmark::Counter((double)frame, benchmark::Counter::kIsRate);
    state.counters["triangles_per_frame"] = frame ? (double)points / (double)frame : 0.0;
    g_no_vertex_arrays = 0;
}
BENCHMARK(BM_DrawGround)
    ->ArgNames({"immediate", "ground_detail"})
    ->ArgsProduct({{0, 1}, {2, 16}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
