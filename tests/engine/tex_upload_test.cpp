// Tests of texture upload: wraps and filters, border colours, level sizes and contents, detail
// reduction, power-of-two fitting, compression and the number-plate finish.
#include <gtest/gtest.h>

#include <string.h>

#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "tests/engine/tex_files.h"
#include "tests/support/gl_context.h"

// --- CPU only ---------------------------------------------------------------------------------

TEST(TexDetail, ReductionStepsWhileBothSidesAbove128)
{
    // A step halves both sides, rounding down, and is taken only while both are above 128 and
    // detail allows another. 1024 x 1024 at detail 4 stops after three steps at 128; 512 x 64
    // takes none, as 64 is already too small; 129 x 1024 becomes 64 x 512 and stops there.
    struct Case {
        int w, h, detail, want_w, want_h;
    } cases[] = {
        {1024, 1024, 2, 256, 256}, {1024, 1024, 4, 128, 128}, {512, 64, 4, 512, 64},
        {256, 256, 0, 256, 256},   {257, 300, 1, 128, 150},   {129, 1024, 3, 64, 512},
    };
    for (const Case &c : cases) {
        int w = c.w, h = c.h;
        // A made-up address: the call may move the pointer by level sizes but must not read
        // through it.
        const uint8_t *chain = (const uint8_t *)0x1000;
        const uint8_t *level = tex_skip_detail_levels(chain, &w, &h, 4, c.detail);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " detail " << c.detail;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " detail " << c.detail;
        // The level reached starts after every level stepped past.
        size_t skipped = tex_chain_bytes(c.w, c.h, 4) - tex_chain_bytes(w, h, 4);
        // 1024 x 1024 at detail 2 steps past two levels, (1048576 + 262144) * 4 = 5242880 bytes.
        // Where no step is taken the pointer has to come back unmoved.
        EXPECT_EQ((size_t)(level - chain), skipped);
    }
}

// Sides halve rounding down but not below 1, and the 1 x 1 level is counted too: 5 x 3 has 15 + 2
// + 1 pixels, 54 bytes at three channels. An empty side makes the whole chain 0 bytes, not a
// single 1 x 1 level.
TEST(TexDetail, ChainBytes)
{
    EXPECT_EQ(tex_chain_bytes(1, 1, 4), 4u);
    EXPECT_EQ(tex_chain_bytes(5, 3, 3), (size_t)(15 + 2 + 1) * 3);
    EXPECT_EQ(tex_chain_bytes(4, 1, 4), (size_t)(4 + 2 + 1) * 4);
    EXPECT_EQ(tex_chain_bytes(0, 4, 4), 0u);
}

TEST(TexFit, CpuVariantReducesThenFits)
{
    // 300 x 200 at detail 1: reduced to its 150 x 100 level first, then fitted to 256 x 128.
    Pixels level0 = tex_pattern(300, 200, 3);
    Pixels chain = tex_chain(300, 200, 3, level0);
    // The test later frees just the pointer that img_fit_pow2 returns, so the buffer comes from
    // malloc and is not touched again after the call. The chain vector stays behind as the
    // reference to compare with.
    uint8_t *buffer = (uint8_t *)malloc(chain.size());
    memcpy(buffer, chain.data(), chain.size());
    int w = 300, h = 200;
    uint8_t *fitted = img_fit_pow2(buffer, &w, &h, 3, 1);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    const uint8_t *reduced = chain.data() + 300 * 200 * 3; // the 150 x 100 level
    for (int y : {0, 77, 127})
        for (int x : {0, 100, 255}) {
            // Nearest neighbour, rounded down: x 100 reads column 100 * 150 / 256 = 58 and y 77
            // reads row 60. The last column, 255, reads 149, so the sample stays inside the
            // reduced level.
            int sx = x * 150 / 256, sy = y * 100 / 128;
            EXPECT_EQ(memcmp(fitted + (y * 256 + x) * 3, reduced + (sy * 150 + sx) * 3, 3), 0)
                << x << "," << y;
        }
    free(fitted);

    // Power-of-two sizes with a level skipped: the remaining levels in a buffer of their own.
    Pixels square = tex_chain(256, 256, 4, tex_pattern(256, 256, 4));
    buffer = (uint8_t *)malloc(square.size());
    memcpy(buffer, square.data(), square.size());
    // The sizes are read and written by the call, so they are set again each time. Detail 2 allows
    // two steps, but 128 is not above 128 and only one is taken.
    w = h = 256;
    fitted = img_fit_pow2(buffer, &w, &h, 4, 2);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(memcmp(fitted, square.data() + 256 * 256 * 4, tex_chain_bytes(128, 128, 4)), 0);
    free(fitted);

    // Nothing to do: the same buffer comes back.
    Pixels small = tex_chain(64, 32, 3, tex_pattern(64, 32, 3));
    buffer = (uint8_t *)malloc(small.size());
    memcpy(buffer, small.data(), small.size());
    w = 64;
    h = 32;
    // Both sides are powers of two and neither is above 128, so even detail 4 changes nothing.
    // Since the pointer is the same one, freeing the buffer below is the only release needed.
    EXPECT_EQ(img_fit_pow2(buffer, &w, &h, 3, 4), buffer);
    free(buffer);
}

TEST(TexBorder, CommonestEdgeColour)
{
    // The wanted values are the colour of the fullest cell among the edge pixels, in sevenths per
    // channel. In the first case six of the eight edge pixels are white, so the green and the
    // black one do not count, and the dark middle is no edge pixel.
    struct Case {
        const char *what;
        Pixels pixels;
        int w, h;
        float want[3];
    } cases[] = {
        {"white edge, dark middle",
         {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 9, 9,
          9,   255, 255, 255, 255, 255, 255, 10,  200, 10,  0,   0,   0},
         3,
         3,
         {1, 1, 1}},
        {"all black", tex_solid(4, 4, {0, 0, 0}), 4, 4, {0, 0, 0}},
        // a red and a green column tie: red's cell comes first (red varies fastest)
        {"tie", {255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0}, 2, 2, {1, 0, 0}},
        // 254 stays below the top cell
        {"almost white", tex_solid(2, 2, {254, 254, 254}), 2, 2, {6 / 7.0f, 6 / 7.0f, 6 / 7.0f}},
    };
    for (const Case &c : cases) {
        // Started at -1, which no case expects, so a channel that the call leaves unwritten fails
        // the comparison.
        float rgba[4] = {-1, -1, -1, -1};
        tex_border_color(c.pixels.data(), c.w, c.h, rgba);
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(rgba[k], c.want[k]) << c.what << " channel " << k;
        EXPECT_EQ(rgba[3], 0.0f) << c.what;
    }
}

// --- under OpenGL -----------------------------------------------------------------------------

class TexUpload : public GlTest {};

TEST_F(TexUpload, WrapsAndFiltersFromFlags)
{
    // Each repeat flag acts on its own axis, and the axis without one is clamped to the edge.
    // Without mipmaps the minifying filter must not name them: OpenGL treats a texture whose
    // filter needs missing levels as incomplete.
    struct Case {
        int flags;
        GLint s, t, min;
    } cases[] = {
        {0, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_NEAREST},
        {TEX_HREPEAT, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_NEAREST},
        {TEX_VREPEAT, GL_CLAMP_TO_EDGE, GL_REPEAT, GL_LINEAR_MIPMAP_NEAREST},
        {TEX_HREPEAT | TEX_VREPEAT, GL_REPEAT, GL_REPEAT, GL_LINEAR_MIPMAP_NEAREST},
        {TEX_NO_MIPS, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_LINEAR},
    };
    Pixels chain = tex_chain(8, 8, 4, tex_pattern(8, 8, 4));
    for (const Case &c : cases) {
        unsigned int t = tex_upload(chain.data(), 8, 8, 4, c.flags);
        ASSERT_NE(t, 0u);
        EXPECT_EQ(tex_param(t, GL_TEXTURE_WRAP_S), c.s) << c.flags;
        EXPECT_EQ(tex_param(t, GL_TEXTURE_WRAP_T), c.t) << c.flags;
        EXPECT_EQ(tex_param(t, GL_TEXTURE_MIN_FILTER), c.min) << c.flags;
        EXPECT_EQ(tex_param(t, GL_TEXTURE_MAG_FILTER), GL_LINEAR) << c.flags;
        // The upload has to leave no texture bound, so that later drawing does not pick up the new
        // one by accident.
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0);
        glDeleteTextures(1, &t);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A driver that rejects edge clamping: the error read after it is set.
static int s_error_reads;
static unsigned int reject_edge_clamp(void)
{
    // Only the second read since the counter was cleared reports a failure; the others pass on the
    // real state. The number is tied to how often tex_upload reads errors before it checks the
    // clamp, so an added earlier read there has to move it.
    s_error_reads++;
    return s_error_reads == 2 ? GL_INVALID_ENUM : glGetError();
}

TEST_F(TexUpload, RejectedEdgeClampFallsBackToNearest)
{
    Pixels chain = tex_chain(4, 4, 3, tex_pattern(4, 4, 3));
    // Horizontal repeat still leaves the vertical axis clamped, so both flag values reach the
    // rejected call. One keeps its mipmaps and the other has none, which gives the two nearest
    // filters.
    for (int flags : {TEX_HREPEAT, TEX_NO_MIPS}) {
        s_error_reads = 0;
        g_tex_gl_get_error = reject_edge_clamp;
        unsigned int t = tex_upload(chain.data(), 4, 4, 3, flags);
        // Put back straight after the upload and before any check, so the fake does not answer for
        // later uploads.
        g_tex_gl_get_error = [] { return (unsigned int)glGetError(); };
        EXPECT_EQ(tex_param(t, GL_TEXTURE_MIN_FILTER),
                  flags == TEX_NO_MIPS ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
        glDeleteTextures(1, &t);
    }
}

TEST_F(TexUpload, LevelsComeFromTheirPlaceInTheChain)
{
    // levels counts down to and including 1 x 1: 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1, which makes
    // four.
    struct Case {
        int w, h, c;
        int levels;
    } cases[] = {
        {4, 1, 4, 3}, // 4x1, 2x1, 1x1
        {5, 3, 3, 3}, // odd-width RGB rows are tightly packed
        {3, 3, 3, 2}, {8, 2, 4, 4}, {1, 1, 3, 1},
    };
    for (const Case &c : cases) {
        Pixels chain = tex_chain(c.w, c.h, c.c, tex_pattern(c.w, c.h, c.c, c.w));
        int before = g_texture_bytes;
        unsigned int t = tex_upload(chain.data(), c.w, c.h, c.c, 0);
        // The counter grows by the whole chain and not just the top level: 4 x 1 with four
        // channels adds (4 + 2 + 1) * 4 = 28 bytes.
        EXPECT_EQ(g_texture_bytes - before, (int)chain.size());
        size_t offset = 0;
        int w = c.w, h = c.h;
        for (int level = 0; level < c.levels; level++) {
            TexLevel got = tex_read_level(t, level, c.c);
            EXPECT_EQ(got.width, w) << c.w << "x" << c.h << " level " << level;
            EXPECT_EQ(got.height, h) << c.w << "x" << c.h << " level " << level;
            size_t bytes = (size_t)w * h * c.c;
            // Stops the test here on a wrong size, because memcmp below would otherwise read past
            // the pixels that came back.
            ASSERT_EQ(got.pixels.size(), bytes);
            // A 5 pixel RGB row is 15 bytes. With OpenGL's default unpack alignment of 4 it would
            // be read as 16, and rows after the first would come out shifted.
            EXPECT_EQ(memcmp(got.pixels.data(), chain.data() + offset, bytes), 0)
                << c.w << "x" << c.h << " level " << level;
            offset += bytes;
            // The same halving as in the chain, so the offset lands on the start of the next
            // level.
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        EXPECT_EQ(offset, chain.size());
        EXPECT_EQ(tex_read_level(t, c.levels, c.c).width, 0) << "no level past 1x1";
        glDeleteTextures(1, &t);
    }
}

// A three-channel image gets its edge colour as border with alpha 0. With four channels the border
// reads back as all zeros, even though these pixels are opaque white.
TEST_F(TexUpload, BorderColourReadBack)
{
    Pixels rgb = tex_chain(4, 4, 3, tex_solid(4, 4, {255, 255, 255}));
    Pixels rgba = tex_chain(4, 4, 4, tex_solid(4, 4, {255, 255, 255, 255}));
    unsigned int t3 = tex_create(rgb.data(), 4, 4, 3);
    unsigned int t4 = tex_create(rgba.data(), 4, 4, 4);
    float border[4];
    glBindTexture(GL_TEXTURE_2D, t3);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_EQ(border[0], 1.0f);
    EXPECT_EQ(border[1], 1.0f);
    EXPECT_EQ(border[2], 1.0f);
    EXPECT_EQ(border[3], 0.0f);
    glBindTexture(GL_TEXTURE_2D, t4);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    for (float v : border)
        EXPECT_EQ(v, 0.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &t3);
    glDeleteTextures(1, &t4);
}

TEST_F(TexUpload, OddSizeResampledToPowersOfTwo)
{
    Pixels level0 = tex_pattern(300, 200, 3);
    Pixels chain = tex_chain(300, 200, 3, level0);
    for (int detail : {0, 1}) {
        unsigned int t = tex_create_pow2(chain.data(), 300, 200, 3, detail, 0);
        TexLevel got = tex_read_level(t, 0, 3);
        // The sides go up to the next power of two after the detail step: 300 x 200 becomes 512 x
        // 256 at detail 0, while at detail 1 the 150 x 100 level becomes 256 x 128.
        int want_w = detail ? 256 : 512, want_h = detail ? 128 : 256;
        EXPECT_EQ(got.width, want_w);
        EXPECT_EQ(got.height, want_h);
        if (detail == 0) {
            // Nearest neighbour from the source.
            for (int y : {0, 100, 255})
                for (int x : {0, 333, 511})
                    EXPECT_EQ(tex_pixel(got.pixels, 512, x, y, 3),
                              tex_pixel(level0, 300, x * 300 / 512, y * 200 / 256, 3))
                        << x << "," << y;
        }
        glDeleteTextures(1, &t);
    }
    // A power-of-two chain goes up from the level the detail reduction reaches.
    Pixels square = tex_chain(512, 256, 4, tex_pattern(512, 256, 4));
    // One step leads to 256 x 128, where the height is no longer above 128, so the other three
    // steps asked for are not taken and the second level is uploaded unscaled.
    unsigned int t = tex_create_pow2(square.data(), 512, 256, 4, 4, 0);
    TexLevel got = tex_read_level(t, 0, 4);
    EXPECT_EQ(got.width, 256);
    EXPECT_EQ(got.height, 128);
    EXPECT_EQ(memcmp(got.pixels.data(), square.data() + 512 * 256 * 4, got.pixels.size()), 0);
    glDeleteTextures(1, &t);
}

TEST_F(TexUpload, CompressionNeedsOpenGl2AndCountsWhatTheDriverKept)
{
    Pixels chain = tex_chain(64, 64, 3, tex_pattern(64, 64, 3));
    int real_major = g_gl_major;
    // Pretends an OpenGL 1 context for this one upload, in which the compress flag has to be
    // ignored. The real number is put back before anything is checked.
    g_gl_major = 1;
    unsigned int plain = tex_upload(chain.data(), 64, 64, 3, TEX_COMPRESS);
    g_gl_major = real_major;
    GLint compressed = -1, internal = 0;
    glBindTexture(GL_TEXTURE_2D, plain);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(compressed, 0);
    EXPECT_EQ(internal, GL_RGB);

    int before = g_texture_bytes;
    unsigned int t = tex_upload(chain.data(), 64, 64, 3, TEX_COMPRESS);
    int counted = g_texture_bytes - before;
    // Whatever the driver did with each level, the count is its compressed size or w x h x 3.
    int expected = 0;
    glBindTexture(GL_TEXTURE_2D, t);
    // Each level is asked separately, since the driver may compress some and not others. If it
    // compressed none, the seven levels from 64 to 1 would add up to 5461 * 3 = 16383 bytes.
    for (int level = 0, side = 64; side >= 1; level++, side /= 2) {
        GLint is_compressed = 0, size = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &is_compressed);
        // Asking an uncompressed level for its compressed size is an OpenGL error, which would
        // fail the error check at the end.
        if (is_compressed)
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        expected += is_compressed ? size : side * side * 3;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(counted, expected);
    EXPECT_GT(counted, 0);
    glDeleteTextures(1, &plain);
    glDeleteTextures(1, &t);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// An empty image without pixels still yields a texture name that can be deleted like any other,
// and adds nothing to the byte count.
TEST_F(TexUpload, ZeroSizedImageStillGetsAName)
{
    int before = g_texture_bytes;
    unsigned int t = tex_upload(nullptr, 0, 0, 4, 0);
    EXPECT_NE(t, 0u);
    EXPECT_EQ(g_texture_bytes, before);
    glDeleteTextures(1, &t);
}

TEST_F(TexUpload, NumberPlateIsRecolouredAndFramedOnEveryLevel)
{
    const int SIDE = 16;
    // Only the top level is filled in below; the rest of the buffer stays zero, and
    // tex_finish_plate has to produce those levels itself.
    Pixels chain(tex_chain_bytes(SIDE, SIDE, 4));
    for (int i = 0; i < SIDE * SIDE; i++) {
        int x = i % SIDE, y = i / SIDE;
        uint8_t *p = &chain[(size_t)i * 4];
        // The input is a grey plate: black turns into the foreground, white into the background
        // and values between into a blend, while alpha is kept. The ink square and the grey dot
        // keep clear of the outermost pixels, which the frame overwrites.
        int ink = x >= 4 && x < 12 && y >= 4 && y < 12;
        int grey = x == 2 && y == 2;
        p[0] = p[1] = p[2] = ink ? 0 : (grey ? 128 : 255);
        p[3] = ink || grey ? 255 : 0;
    }
    const uint8_t background[3] = {10, 20, 30}, foreground[3] = {200, 100, 50};
    unsigned int t = tex_finish_plate(chain.data(), SIDE, SIDE, background, foreground);

    TexLevel level0 = tex_read_level(t, 0, 4);
    ASSERT_EQ(level0.width, SIDE);
    EXPECT_EQ(tex_pixel(level0.pixels, SIDE, 8, 8, 4), (std::vector<int>{200, 100, 50, 255}));
    EXPECT_EQ(tex_pixel(level0.pixels, SIDE, 13, 1, 4), (std::vector<int>{10, 20, 30, 0}));
    // fg + (bg - fg) * 128/255 in single precision, truncated toward zero
    std::vector<int> grey;
    // With 128 / 255 = 0.502 the red is 200 - 190 * 0.502 = 104.6, so 104; green and blue come to
    // 59 and 39. Rounding to nearest would give 105, 60 and 40.
    for (int k = 0; k < 3; k++)
        grey.push_back((int)((float)foreground[k] +
                             (float)(background[k] - foreground[k]) * (128.0f / 255.0f)));
    grey.push_back(255);
    EXPECT_EQ(tex_pixel(level0.pixels, SIDE, 2, 2, 4), grey);

    int levels = 0;
    // The frame is one pixel wide at each size, white with alpha 0. On the 2 x 2 and 1 x 1 levels
    // it covers everything.
    for (int level = 0, side = SIDE; side >= 1; level++, side /= 2, levels++) {
        TexLevel got = tex_read_level(t, level, 4);
        ASSERT_EQ(got.width, side);
        for (int i = 0; i < side; i++)
            for (auto xy : {std::pair<int, int>{i, 0}, {i, side - 1}, {0, i}, {side - 1, i}})
                EXPECT_EQ(tex_pixel(got.pixels, side, xy.first, xy.second, 4),
                          (std::vector<int>{255, 255, 255, 0}))
                    << "level " << level << " at " << xy.first << "," << xy.second;
    }
    EXPECT_EQ(levels, 5);
    // The level below the top, inside its frame, comes from the recoloured pixels.
    TexLevel level1 = tex_read_level(t, 1, 4);
    // Pixel (4, 4) here covers columns and rows 8 and 9 of the top level, all of them ink, so
    // averaging leaves the foreground colour exact.
    EXPECT_EQ(tex_pixel(level1.pixels, 8, 4, 4, 4), (std::vector<int>{200, 100, 50, 255}));
    glDeleteTextures(1, &t);
}
