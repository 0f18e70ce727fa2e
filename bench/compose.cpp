// Speed of composing one ground tile texture (64 x 64 tile-map entries) at each texture quality:
// in memory with either span form, with and without the upload, and into a framebuffer object.
#include <benchmark/benchmark.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/core/cpu.h"
#include "terrain/compose.h"
#include "terrain/decals.h"
#include "tests/support/gl_context.h"
#include "tests/support/synthetic_terrain.h"

namespace {

enum { LEVELS = 8, MATERIALS = 4, MATERIAL_SIDE = 256, DECALS = 24, PICTURE_SIDE = 64 };

// A picture chain with a little texture in it, so that sampling reads real data.
std::vector<uint8_t> noisy_chain(int side, int seed, int alpha)
{
    std::mt19937 rng((unsigned)seed);
    std::vector<uint8_t> out;
    for (int s = side;; s /= 2) {
        for (int i = 0; i < s * s; i++) {
            out.push_back((uint8_t)(60 + seed * 30 + rng() % 40));
            out.push_back((uint8_t)(90 + rng() % 40));
            out.push_back((uint8_t)(40 + rng() % 40));
            out.push_back((uint8_t)(alpha ? alpha : rng() % 256));
        }
        if (s == 1)
            break;
    }
    return out;
}

// A level-8 terrain (256 x 256 entries) with four materials in a random tile map, two dozen
// decals over the first tile, and rolling shading.
struct Scene {
    Terrain *t;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<TerrainDecal> decals;
};

Scene &scene()
{
    static Scene s;
    if (s.t)
        return s;
    s.t = synthetic_terrain(LEVELS, 1.0f);
    Terrain *t = s.t;
    t->render_mode = 1;
    std::mt19937 rng(7);
    for (int i = 0; i < (1 << LEVELS) << LEVELS; i++)
        t->tile_map[i] = (uint8_t)(rng() % MATERIALS);
    for (int z = 0; z < t->size; z++) {
        for (int x = 0; x < t->size; x++) {
            uint8_t *p = t->shading + ((size_t)z * t->size + x) * 3;
            p[0] = p[1] = p[2] = (uint8_t)(128 + 60 * sinf(x * 0.05f) * cosf(z * 0.03f));
        }
    }
    s.pictures.reserve(MATERIALS + DECALS);
    for (int m = 0; m < MATERIALS; m++) {
        s.pictures.push_back(noisy_chain(MATERIAL_SIDE, m, 255));
        t->tile_pixels[m] = s.pictures.back().data();
        t->tile_width[m] = t->tile_height[m] = MATERIAL_SIDE;
    }
    std::uniform_real_distribution<float> where(4, 124), size(2, 24), angle(0, 6.28f);
    for (int d = 0; d < DECALS; d++) {
        s.pictures.push_back(noisy_chain(PICTURE_SIDE, d % 3, 0));
        TerrainDecal decal = {};
        decal.image = s.pictures.back().data();
        decal.image_width = decal.image_height = PICTURE_SIDE;
        decal.x = where(rng);
        decal.z = where(rng);
        decal.angle = angle(rng);
        decal.size = size(rng);
        decal.aspect = 0.5f + (float)(d % 4) * 0.5f;
        decal.sin_angle = sinf(decal.angle);
        decal.cos_angle = cosf(decal.angle);
        s.decals.push_back(decal);
    }
    t->decal_list.data = s.decals.data();
    t->decal_list.count = t->decal_list.capacity = DECALS;
    t->decal_list.elem_size = (int)sizeof(TerrainDecal);
    terrain_rebuild_decal_grid(t);
    return s;
}

// Quality q gives texel side 32 << q, as the graphics settings do.
void set_quality(Terrain *t, int quality)
{
    t->tile_texels = 32 << quality;
}

void BM_ComposeInMemory(benchmark::State &state)
{
    Terrain *t = scene().t;
    g_cpu_mmx = (int)state.range(0);
    set_quality(t, (int)state.range(1));
    for (auto _ : state) {
        terrain_compose_staging(t, 0, 0, 64);
        benchmark::DoNotOptimize(t->staging[0]);
    }
    state.SetItemsProcessed(state.iterations() * t->tile_texels * t->tile_texels);
    state.SetLabel(state.range(0) ? "MMX spans" : "plain spans");
}
BENCHMARK(BM_ComposeInMemory)
    ->ArgsProduct({{1, 0}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMicrosecond);

// --- with the GPU: a hidden window's OpenGL context under the display ----------------------------

// The scene's pictures as textures, the shading blocks and a framebuffer object; 0 without a
// display.
int gpu_scene()
{
    static int ready = -1;
    if (ready >= 0)
        return ready;
    ready = 0;
    if (!test_gl_context() || !g_gl_has_fbo)
        return 0;
    Scene &s = scene();
    Terrain *t = s.t;
    auto texture = [](const uint8_t *chain, int side, int channels) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        for (int level = 0;; level++, side /= 2) {
            GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
            glTexImage2D(GL_TEXTURE_2D, level, (GLint)format, side, side, 0, format,
                         GL_UNSIGNED_BYTE, chain);
            if (chain)
                chain += (size_t)side * side * channels;
            if (side == 1)
                break;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        return (int)name;
    };
    for (int m = 0; m < MATERIALS; m++)
        t->tile_texture[m] = texture(t->tile_pixels[m], MATERIAL_SIDE, 4);
    for (TerrainDecal &d : s.decals)
        d.texture = texture(d.image, PICTURE_SIDE, 4);
    // Shading blocks of 384 cells with a border of 64 grid points, 512 texels or fewer.
    int b = t->blocks_per_side, last = t->size - 1;
    static std::vector<int> blocks((size_t)b * b);
    std::vector<uint8_t> texels(512 * 512 * 3);
    for (int bz = 0; bz < b; bz++) {
        for (int bx = 0; bx < b; bx++) {
            int w = 1, h = 1;
            while (w < 2 * (1 << LEVELS) - 384 * bx + 128 && w < 512)
                w *= 2;
            while (h < 2 * (1 << LEVELS) - 384 * bz + 128 && h < 512)
                h *= 2;
            for (int v = 0; v < h; v++) {
                for (int u = 0; u < w; u++) {
                    int gx = std::min(std::max(384 * bx - 64 + u, 0), last);
                    int gz = std::min(std::max(384 * bz - 64 + v, 0), last);
                    memcpy(&texels[((size_t)v * w + u) * 3],
                           t->shading + ((size_t)gz * t->size + gx) * 3, 3);
                }
            }
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE,
                         texels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            blocks[(size_t)bz * b + bx] = (int)name;
            if (bx + 1 == b)
                t->shading_block_texel_scale = 1.0f / (float)w;
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    t->shading_block_textures = blocks.data();
    GLuint fbo = 0;
    p_glGenFramebuffersEXT(1, &fbo);
    t->framebuffer = fbo;
    ready = 1;
    return 1;
}

// A target texture of the quality's side with room for its mip levels.
GLuint gpu_target(int side)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    for (int level = 0; side >= 1; level++, side /= 2)
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Mode 1 with its upload, or mode 3, each finished by the driver before the clock stops.
void compose_with_gpu(benchmark::State &state, int mode)
{
    if (!gpu_scene()) {
        state.SkipWithError(
            "needs an X display with OpenGL framebuffer objects (run under xvfb-run)");
        return;
    }
    Terrain *t = scene().t;
    g_cpu_mmx = 1;
    g_ground_mipmaps = 1;
    set_quality(t, (int)state.range(0));
    t->render_mode = mode;
    GLuint target = gpu_target(t->tile_texels);
    terrain_compose_entry(t, (int)target, 0, 0, 0, 0, 64); // the driver's first-use work, untimed
    glFinish();
    for (auto _ : state) {
        terrain_compose_entry(t, (int)target, 0, 0, 0, 0, 64);
        glFinish();
    }
    glDeleteTextures(1, &target);
    t->render_mode = 1;
    state.SetItemsProcessed(state.iterations() * t->tile_texels * t->tile_texels);
}

void BM_ComposeInMemoryAndUpload(benchmark::State &state)
{
    compose_with_gpu(state, 1);
}
BENCHMARK(BM_ComposeInMemoryAndUpload)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_ComposeIntoFramebufferObject(benchmark::State &state)
{
    compose_with_gpu(state, 3);
}
BENCHMARK(BM_ComposeIntoFramebufferObject)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

} // namespace
