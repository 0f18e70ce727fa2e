// Drawing tests of the ground compositor under the test display: the upload of mode 1, modes 2
// and 3 against mode 1, the normal-map passes, framebuffer errors and the GL state left behind.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "engine/core/cpu.h"
#include "engine/core/msg.h"
#include "engine/gfx/shader.h"
#include "terrain/compose.h"
#include "terrain/decals.h"
#include "tests/support/gl_context.h"
#include "tests/terrain/compose_world.h"

namespace {

// A texture with every level of a w x h chain, nearest filtering; rgba chooses 4 or 3 channels.
GLuint make_texture(int w, int h, const uint8_t *chain, bool rgba, bool all_levels)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    int channels = rgba ? 4 : 3;
    for (int level = 0;; level++) {
        glTexImage2D(GL_TEXTURE_2D, level, rgba ? GL_RGBA8 : GL_RGB8, w, h, 0,
                     rgba ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, chain);
        if (!all_levels || (w == 1 && h == 1))
            break;
        if (chain)
            chain += (size_t)w * h * channels;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    all_levels ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// A square RGB target texture with every mip level, each filled with one byte value.
GLuint make_target(int size, uint8_t fill)
{
    std::vector<uint8_t> chain((size_t)size * size * 4, fill);
    return make_texture(size, size, chain.data(), false, true);
}

std::vector<uint8_t> read_level(GLuint texture, int level, int size)
{
    std::vector<uint8_t> out((size_t)size * size * 3);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// The largest difference of any byte, and where.
int largest_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, size_t *at)
{
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        int d = abs((int)a[i] - (int)b[i]);
        if (d > worst) {
            worst = d;
            *at = i;
        }
    }
    return worst;
}

// The area (10, 20, 2) at 32 texels, with its pictures both in memory and as textures: two
// materials and one type without any, a half-transparent decal over one entry, a decal turned
// by a quarter turn whose quadrants differ, and shading that rises along x.
class ComposeGl : public GlTest {
  protected:
    static constexpr int R = 32, X0 = 10, Z0 = 20, M = 2;
    ComposeWorld w{R};
    std::vector<GLuint> textures;

    void SetUp() override
    {
        GlTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(g_gl_has_fbo);
        w.material(0, 4, 4, compose_solid(4, 4, 40, 80, 120, 255));
        w.material(1, 8, 8, compose_solid(8, 8, 100, 20, 60, 255));
        w.tile(X0 + 1, Z0, 1);
        w.tile(X0, Z0 + 1, 2);
        for (int type = 0; type < 2; type++) {
            w.t->tile_texture[type] =
                (int)keep(make_texture(w.t->tile_width[type], w.t->tile_height[type],
                                       w.t->tile_pixels[type], true, false));
        }
        float e0 = 2.0f * X0, f0 = 2.0f * Z0;
        w.decal(e0 + 3, f0 + 1, 2, 1, 0, 2, 2, compose_solid(2, 2, 120, 0, 60, 128));
        w.decal(e0 + 1.5f, f0 + 2.5f, 1, 2, (float)M_PI / 2, 16, 8,
                compose_chain(16, 8, [](int level, int x, int y, uint8_t *p) {
                    p[0] = (uint8_t)(x < (16 >> level) / 2 ? 30 : 90);
                    p[1] = (uint8_t)(y < (8 >> level) / 2 ? 15 : 75);
                    p[2] = 50;
                    p[3] = 255;
                }));
        for (TerrainDecal &d : w.decals)
            d.texture =
                (int)keep(make_texture(d.image_width, d.image_height, d.image, true, false));
        for (int z = 0; z < w.t->size; z++) {
            for (int x = 0; x < w.t->size; x++) {
                uint8_t *s = w.t->shading + ((size_t)z * w.t->size + x) * 3;
                s[0] = s[1] = s[2] = (uint8_t)(64 + x / 2);
            }
        }
        // One shading block for a level-6 terrain: 256 x 256 texels from grid point -64 on.
        w.t->blocks_per_side = 1;
        w.t->shading_block_texel_scale = 1.0f / 256;
        block_layer(w.t->shading);
        w.t->shading_block_textures = block;
        GLuint fbo = 0;
        p_glGenFramebuffersEXT(1, &fbo);
        w.t->framebuffer = fbo;
    }
    void TearDown() override
    {
        if (!textures.empty())
            glDeleteTextures((GLsizei)textures.size(), textures.data());
        if (w.t->framebuffer && p_glDeleteFramebuffersEXT)
            p_glDeleteFramebuffersEXT(1, &w.t->framebuffer);
        w.t->shading_block_textures = nullptr;
        g_ground_mipmaps = 1;
    }
    GLuint keep(GLuint name)
    {
        textures.push_back(name);
        return name;
    }
    // Makes the block texture from a layer of the grid (shading or normals).
    void block_layer(const uint8_t *layer)
    {
        std::vector<uint8_t> texels(256 * 256 * 3);
        int last = w.t->size - 1;
        for (int v = 0; v < 256; v++) {
            for (int u = 0; u < 256; u++) {
                int gx = u - 64 < 0 ? 0 : u - 64 > last ? last : u - 64;
                int gz = v - 64 < 0 ? 0 : v - 64 > last ? last : v - 64;
                memcpy(&texels[((size_t)v * 256 + u) * 3],
                       layer + ((size_t)gz * w.t->size + gx) * 3, 3);
            }
        }
        block[0] = (int)keep(make_texture(256, 256, texels.data(), false, false));
        glBindTexture(GL_TEXTURE_2D, (GLuint)block[0]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    std::vector<uint8_t> compose_in_memory()
    {
        int mode = w.t->render_mode;
        w.t->render_mode = 1;
        EXPECT_EQ(terrain_compose_staging(w.t, X0, Z0, M), 1);
        w.t->render_mode = mode;
        return std::vector<uint8_t>(w.t->staging, w.t->staging + R * R * 3);
    }
    int block[1] = {0};
};

// Mode 1 uploads level 0 and, with ground mipmaps, every smaller level as the truncated mean of
// 2 x 2 texels down to 1 x 1; without them only level 0.
TEST_F(ComposeGl, MemoryUploadWithAndWithoutMipmaps)
{
    for (int mipmaps = 1; mipmaps >= 0; mipmaps--) {
        SCOPED_TRACE(mipmaps ? "mipmaps" : "no mipmaps");
        g_ground_mipmaps = mipmaps;
        GLuint target = keep(make_target(R, 0xAB));
        ASSERT_EQ(terrain_compose_memory(w.t, (int)target, X0, Z0, M), 1);
        std::vector<uint8_t> level = read_level(target, 0, R);
        ASSERT_EQ(0, memcmp(level.data(), w.t->staging, level.size()));
        for (int l = 1, size = R / 2; size >= 1; l++, size /= 2) {
            std::vector<uint8_t> next = read_level(target, l, size);
            for (int y = 0; y < size; y++) {
                for (int x = 0; x < size; x++) {
                    for (int c = 0; c < 3; c++) {
                        int s = 2 * size;
                        int sum = level[((2 * y) * s + 2 * x) * 3 + c] +
                                  level[((2 * y) * s + 2 * x + 1) * 3 + c] +
                                  level[((2 * y + 1) * s + 2 * x) * 3 + c] +
                                  level[((2 * y + 1) * s + 2 * x + 1) * 3 + c];
                        ASSERT_EQ(next[(y * size + x) * 3 + c], mipmaps ? sum >> 2 : 0xAB)
                            << "level " << l << " texel " << x << "," << y;
                    }
                }
            }
            if (mipmaps)
                level = next;
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

// The same area composed on the GPU, into a framebuffer object (mode 3) and through the back
// buffer (mode 2), matches the memory composition within rounding, with either span form.
TEST_F(ComposeGl, GpuModesMatchMemory)
{
    for (int mode = 3; mode >= 2; mode--) {
        for (int mmx = 0; mmx < 2; mmx++) {
            SCOPED_TRACE("mode " + std::to_string(mode) +
                         (mmx ? " against MMX spans" : " against plain spans"));
            g_cpu_mmx = mmx;
            std::vector<uint8_t> memory = compose_in_memory();
            w.t->render_mode = mode;
            GLuint target = keep(make_target(R, 0));
            w.t->decals_drawn = 0;
            ASSERT_EQ(terrain_compose_entry(w.t, (int)target, 0, 0, X0, Z0, M), 1);
            EXPECT_EQ(w.t->decals_drawn, M * M + 2);
            std::vector<uint8_t> gpu = read_level(target, 0, R);
            size_t at = 0;
            int worst = largest_difference(gpu, memory, &at);
            EXPECT_LE(worst, 3) << "pixel " << at / 3 % R << "," << at / 3 / R << ": GPU "
                                << (int)gpu[at] << ", memory " << (int)memory[at];
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        }
    }
    g_cpu_mmx = 1;
}

// A composition puts back every piece of state the passes change: viewport, matrices, blending,
// depth, texture environment, bound texture, colour, framebuffer.
TEST_F(ComposeGl, StateIsRestored)
{
    w.t->render_mode = 3;
    GLuint bound = keep(make_target(4, 1)), target = keep(make_target(R, 0));
    glViewport(3, 4, 50, 40);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 3, -4, 5, -6, 7);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(2, 3, 4);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    glBindTexture(GL_TEXTURE_2D, bound);

    GLint ints_before[8], ints_after[8];
    GLfloat floats_before[52], floats_after[52];
    auto snapshot = [](GLint *i, GLfloat *f) {
        glGetIntegerv(GL_VIEWPORT, i);
        glGetIntegerv(GL_MATRIX_MODE, i + 4);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, i + 5);
        glGetIntegerv(GL_BLEND_SRC, i + 6);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, i + 7);
        glGetFloatv(GL_PROJECTION_MATRIX, f);
        glGetFloatv(GL_MODELVIEW_MATRIX, f + 16);
        glGetFloatv(GL_TEXTURE_MATRIX, f + 32);
        glGetFloatv(GL_CURRENT_COLOR, f + 48);
    };
    snapshot(ints_before, floats_before);
    ASSERT_EQ(terrain_compose_entry(w.t, (int)target, 0, 0, X0, Z0, M), 1);
    snapshot(ints_after, floats_after);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(ints_before[i], ints_after[i]) << "state " << i;
    for (int i = 0; i < 52; i++)
        EXPECT_EQ(floats_before[i], floats_after[i]) << "value " << i;
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLboolean depth_mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    EXPECT_TRUE(depth_mask);
    GLint env = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, GL_ADD);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// With normal maps the colour leaves the lighting out, the normal texture is the terrain's own
// normal layer under the area and the specular texture is (0, 1, 1) under the decals' maps.
TEST_F(ComposeGl, NormalAndSpecularTextures)
{
    for (int mode = 3; mode >= 2; mode--) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        w.t->render_mode = mode;
        w.t->normal_maps = 1;
        for (int z = 0; z < w.t->size; z++) {
            for (int x = 0; x < w.t->size; x++) {
                uint8_t *n = w.t->normal_map + ((size_t)z * w.t->size + x) * 3;
                n[0] = 128;
                n[1] = 200;
                n[2] = (uint8_t)(60 + z / 4);
            }
        }
        block_layer(w.t->normal_map);
        w.t->shading_block_textures = block;
        w.decals[0].spec_texture =
            (int)keep(make_texture(1, 1, compose_solid(1, 1, 255, 0, 0, 255).data(), true, false));
        GLuint colour = keep(make_target(R, 0)), normal = keep(make_target(R, 0)),
               specular = keep(make_target(R, 0));
        ASSERT_EQ(terrain_compose_entry(w.t, (int)colour, (int)normal, (int)specular, X0, Z0, M),
                  1);

        std::vector<uint8_t> c = read_level(colour, 0, R), n = read_level(normal, 0, R),
                             s = read_level(specular, 0, R);
        const uint8_t *plain = &c[((size_t)4 * R + 4) * 3]; // entry (0, 0) outside the decals
        EXPECT_EQ(plain[0], 40);
        EXPECT_EQ(plain[1], 80);
        EXPECT_EQ(plain[2], 120);
        for (int y = 0; y < R; y += 5) {
            for (int x = 0; x < R; x += 5) {
                const uint8_t *p = &n[((size_t)y * R + x) * 3];
                float z = 2 * Z0 + (y + 0.5f) * 2 * M / R; // grid point under the texel centre
                EXPECT_EQ(p[0], 128);
                EXPECT_EQ(p[1], 200);
                EXPECT_NEAR(p[2], 60 + z / 4, 1.5) << x << "," << y;
                bool under_decal = x >= 16 && y < 16;
                const uint8_t *q = &s[((size_t)y * R + x) * 3];
                EXPECT_EQ(q[0], under_decal ? 255 : 0) << x << "," << y;
                EXPECT_EQ(q[1], under_decal ? 0 : 255) << x << "," << y;
                EXPECT_EQ(q[2], under_decal ? 0 : 255) << x << "," << y;
            }
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

// The decals' normal maps go through the "terrain_normals" program: on flat ground a normal
// leaning along the picture's width comes out leaning along -x for a decal at angle 0, and along
// +z for one turned a quarter turn; the ground's lit amount stays.
TEST_F(ComposeGl, DecalNormalsAreTurnedOntoTheGround)
{
    ASSERT_EQ(gl_start_programs(1), 1);
    for (int mode = 3; mode >= 2; mode--) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        w.t->render_mode = mode;
        w.t->normal_maps = 1;
        for (size_t i = 0; i < (size_t)w.t->size * w.t->size; i++) {
            w.t->normal_map[i * 3] = 128;
            w.t->normal_map[i * 3 + 1] = 200;
            w.t->normal_map[i * 3 + 2] = 128;
        }
        block_layer(w.t->normal_map);
        w.t->shading_block_textures = block;
        std::vector<uint8_t> leaning = compose_solid(1, 1, 255, 128, 128, 255);
        GLuint normals = keep(make_texture(1, 1, leaning.data(), true, false));
        for (TerrainDecal &d : w.decals)
            d.normal_texture = (int)normals;
        GLuint colour = keep(make_target(R, 0)), normal = keep(make_target(R, 0));
        GLuint specular = keep(make_target(R, 0));
        ASSERT_EQ(terrain_compose_entry(w.t, (int)colour, (int)normal, (int)specular, X0, Z0, M),
                  1);
        std::vector<uint8_t> n = read_level(normal, 0, R);
        const struct {
            int x, y;
            int r, g, b;
        } probes[] = {{4, 28, 128, 200, 128}, {24, 8, 2, 200, 128}, {12, 20, 128, 200, 253}};
        for (const auto &p : probes) {
            const uint8_t *got = &n[((size_t)p.y * R + p.x) * 3];
            EXPECT_NEAR(got[0], p.r, 3) << p.x << "," << p.y;
            EXPECT_NEAR(got[1], p.g, 1) << p.x << "," << p.y;
            EXPECT_NEAR(got[2], p.b, 3) << p.x << "," << p.y;
        }
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(program, 0);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    gl_delete_programs();
}

// An incomplete framebuffer object: the error shows once while it lasts, nothing is drawn into
// the window, the composition reports failure; once one works, a new error shows again.
TEST_F(ComposeGl, FramebufferErrorShownOnceAndNothingDrawn)
{
    w.t->render_mode = 3;
    GLuint empty = 0;
    glGenTextures(1, &empty); // a texture without an image cannot be rendered into
    glBindTexture(GL_TEXTURE_2D, empty);
    glBindTexture(GL_TEXTURE_2D, 0);
    keep(empty);
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char before[4], after[4];
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, before);
    int head = g_msg_head;
    EXPECT_EQ(terrain_compose_entry(w.t, (int)empty, 0, 0, X0, Z0, M), 0);
    EXPECT_EQ(terrain_compose_entry(w.t, (int)empty, 0, 0, X0, Z0, M), 0);
    EXPECT_EQ((g_msg_head - head + MSG_RING_LINES) % MSG_RING_LINES, 1);
    EXPECT_STREQ(msg_get_line(1), "Framebuffer error 8cd6");
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, after);
    EXPECT_EQ(0, memcmp(before, after, 4));

    GLuint target = keep(make_target(R, 0));
    EXPECT_EQ(terrain_compose_entry(w.t, (int)target, 0, 0, X0, Z0, M), 1);
    EXPECT_EQ(terrain_compose_entry(w.t, (int)empty, 0, 0, X0, Z0, M), 0);
    EXPECT_EQ((g_msg_head - head + MSG_RING_LINES) % MSG_RING_LINES, 2);
    glClearColor(0, 0, 0, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
