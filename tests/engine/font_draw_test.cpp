// Drawing tests of the bitmap fonts: the glyph batches handed to the GL, escape
// colours and shadow passes, pixels read back from text drawn with the loaded font, and
// number-plate textures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/gfx/font.h"
#include "engine/image/tex.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/font_sheet.h"
#include "tests/engine/gl_draw.h"
#include "tests/support/temp_folder.h"

namespace {

// One batch as font_flush_quads received it, with where the model-view matrix put it.
struct Batch {
    // Number of quads. Each has 4 corners, hence 12 vertex floats, 8 texture coordinates, 16
    // colour floats and 6 indices.
    int count;
    std::vector<float> vertices, texcoords, colors;
    std::vector<unsigned int> indices;
    float moved_x, moved_y;
};
// Filled by capture_batch, which gets no test object to write to. SetUp empties it, and a test
// that draws several times clears it before each draw it wants to count from zero.
std::vector<Batch> g_batches;

// Stands in for font_flush_quads through g_font_flush. It copies the arrays, so a test can look at
// them after the draw call has returned, and reads the matrix now because the aligned draws put it
// back before they return.
void capture_batch(int n, const float *v, const float *t, const unsigned int *i, const float *c)
{
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The values follow the field order of Batch, colours before indices, while the parameters
    // come the other way round. Elements 12 and 13 of the column-major matrix are its x and y
    // translation.
    g_batches.push_back({n, std::vector<float>(v, v + 12 * n), std::vector<float>(t, t + 8 * n),
                         std::vector<float>(c, c + 16 * n), std::vector<unsigned int>(i, i + 6 * n),
                         m[12], m[13]});
}

// The test window with the fonts emptied and the user folder in a temporary directory.
class FontDrawTest : public GlDrawTest {
  protected:
    SavedFonts saved;
    TestHome home;
    std::string root, user;

    // The font state is saved before anything changes it. If making the folder fails, googletest
    // skips the test body but still runs TearDown.
    void SetUp() override
    {
        GlDrawTest::SetUp();
        saved.save();
        ASSERT_TRUE(home.make());
        root = home.root;
        user = home.user;
        g_batches.clear();
    }
    // Undoes SetUp in reverse. The texture a test made has to be deleted before saved.restore(),
    // which replaces the font state that holds its name.
    void TearDown() override
    {
        g_font_flush = font_flush_quads;
        if (g_font_text.texture)
            glDeleteTextures(1, &g_font_text.texture);
        saved.restore();
        home.remove();
        GlDrawTest::TearDown();
    }
    // A font texture that is never sampled: the captured batches are all that count.
    void fake_text_font()
    {
        // The name must not be 0, since text drawn without a font texture gives no batches at all.
        glGenTextures(1, &g_font_text.texture);
        // Each glyph is half a line wide and a space a quarter, so "aa" measures 1 and a tab stop
        // of eight spaces lies at 2.
        set_uniform_advances(0.5f, 0.25f);
        // Left, top, right and bottom of the glyph in the texture. Four different values show up
        // any swapped corner.
        const float cell[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        memcpy(g_font_text.glyphs['a'], cell, sizeof cell);
        g_font_flush = capture_batch;
    }
    // Installs the sheets font_init reads: text glyphs in two white 8 x 8 cells, digits 4 x 6
    // in white with a black dot at (2, 3) of each cell.
    void write_font_files()
    {
        ASSERT_TRUE(write_sheet_png(user + "font.png", make_sheet(17, 8, {{8, {8, 8}}})));
        Sheet digits = make_digit_sheet(4, 6);
        const uint8_t black[4] = {0, 0, 0, 255};
        // The cell of digit d starts at column 4 * d, so the dot of the 2 is at column 10. The
        // plate test looks for these dots.
        for (int d = 0; d < 10; d++)
            digits.set(4 * d + 2, 3, black);
        ASSERT_TRUE(write_sheet_png(user + "numbers.png", digits));
    }
    // An orthographic view of 4 x 3 text lines over the 320 x 240 window: 80 px per line.
    static void text_view()
    {
        glViewport(0, 0, WIDTH, HEIGHT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 4, 0, 3, -1, 1);
        // The model-view matrix stays the current one, so the translations that follow act on it.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The colour at a point of the view in line units.
    static std::vector<int> color_at(float x, float y)
    {
        unsigned char rgba[4];
        read_target_pixel((int)(x * 80), (int)(y * 80), rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
};

TEST_F(FontDrawTest, GlyphsGoOutInBatchesOf256)
{
    fake_text_font();
    // 300 glyphs fill one batch of 256 and leave 44 for the second.
    font_draw_rgba(1, 1, 1, 1, std::string(300, 'a').c_str());
    ASSERT_EQ(g_batches.size(), 2u);
    EXPECT_EQ(g_batches[0].count, 256);
    EXPECT_EQ(g_batches[1].count, 44);

    const Batch &b = g_batches[0];
    // Quad 0: vertices top left, top right, bottom left, bottom right of (0, 0)-(0.5, 1).
    EXPECT_EQ(std::vector<float>(b.vertices.begin(), b.vertices.begin() + 12),
              (std::vector<float>{0, 1, 0, 0.5f, 1, 0, 0, 0, 0, 0.5f, 0, 0}));
    EXPECT_EQ(std::vector<float>(b.texcoords.begin(), b.texcoords.begin() + 8),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.4f, 0.3f, 0.4f}));
    // Two triangles per quad, 2 1 0 and 2 3 1, with 4 added for each further quad.
    EXPECT_EQ(std::vector<unsigned int>(b.indices.begin(), b.indices.begin() + 12),
              (std::vector<unsigned int>{2, 1, 0, 2, 3, 1, 6, 5, 4, 6, 7, 5}));
    // The last index of quad 255 is 4 * 255 + 1 = 1021, so indices count from the start of their
    // own batch.
    EXPECT_EQ(b.indices.back(), 255u * 4 + 1);
    EXPECT_FLOAT_EQ(g_batches[1].vertices[0], 128.0f) << "the second batch goes on at glyph 256";

    // Line feeds drop a line and tabs go to the next eight spaces.
    g_batches.clear();
    // The line feed takes x back to 0 and y down to -1, then the tab moves x to 8 * 0.25 = 2.
    // Neither makes a quad, so only the two letters are counted.
    font_draw("a\n\ta");
    ASSERT_EQ(g_batches.size(), 1u);
    ASSERT_EQ(g_batches[0].count, 2);
    EXPECT_EQ(std::vector<float>(g_batches[0].vertices.begin() + 12, g_batches[0].vertices.end()),
              (std::vector<float>{2, 0, 0, 2.5f, 0, 0, 2, -1, 0, 2.5f, -1, 0}));
}

TEST_F(FontDrawTest, EscapeColoursAndShadows)
{
    fake_text_font();
    using C = std::vector<float>;
    // Plain colours use 0.75 and bold ones 1. Bold without a colour code adds 0.25 to the caller's
    // red, green and blue, stopping at 1 (0.9 becomes 1), and leaves alpha alone. A shadow is its
    // own batch, drawn before the text at half its alpha: 0.8 gives 0.4. It is black unless a
    // background code or a reset changes that.
    const struct {
        const char *what;
        const char *text;
        bool shadowed;
        C caller;
        std::vector<C> passes; // the first glyph's colour in each batch
    } cases[] = {
        {"red", "\x1b[31ma", false, {1, 1, 1, 1}, {{0.75f, 0, 0, 1}}},
        {"bold red", "\x1b[1;31ma", false, {1, 1, 1, 1}, {{1, 0, 0, 1}}},
        {"bold lightens the caller's colour",
         "\x1b[1ma",
         false,
         {0.5f, 0.9f, 0.2f, 0.7f},
         {{0.75f, 1, 0.45f, 0.7f}}},
        {"caller's colour", "a", false, {0.5f, 0.9f, 0.2f, 0.7f}, {{0.5f, 0.9f, 0.2f, 0.7f}}},
        {"shadow stays black under a red text",
         "\x1b[31ma",
         true,
         {1, 1, 1, 0.8f},
         {{0, 0, 0, 0.4f}, {0.75f, 0, 0, 0.8f}}},
        {"background code reddens the shadow",
         "\x1b[41ma",
         true,
         {1, 1, 1, 1},
         {{0.75f, 0, 0, 0.5f}, {1, 1, 1, 1}}},
        {"after a reset both passes take the colour",
         "\x1b[0m\x1b[32ma",
         true,
         {1, 1, 1, 1},
         {{0, 0.75f, 0, 0.5f}, {0, 0.75f, 0, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        g_batches.clear();
        if (c.shadowed)
            font_draw_shadow_rgba(c.caller[0], c.caller[1], c.caller[2], c.caller[3], c.text);
        else
            font_draw_rgba(c.caller[0], c.caller[1], c.caller[2], c.caller[3], c.text);
        ASSERT_EQ(g_batches.size(), c.passes.size());
        for (size_t i = 0; i < c.passes.size(); i++) {
            ASSERT_EQ(g_batches[i].count, 1) << "escapes draw nothing";
            // Looks at the first four of the quad's 16 colour floats, the colour of its first
            // corner.
            C color(g_batches[i].colors.begin(), g_batches[i].colors.begin() + 4);
            for (int k = 0; k < 4; k++)
                EXPECT_FLOAT_EQ(color[k], c.passes[i][k]) << "pass " << i << " channel " << k;
        }
    }
}

TEST_F(FontDrawTest, CentredAndRightAlignedText)
{
    fake_text_font(); // "aa" is one line height wide
    // The shadow lies a sixteenth of a line to the right and below.
    const float d = 1.0f / 16;
    // The middle of 1 and 5 is 3, less half the width of 1 gives 2.5. Ending at 5, the text starts
    // at 5 - 1 = 4. The shadow's batch comes first, so the moves with d lead.
    const struct {
        const char *what;
        int form;
        std::vector<std::vector<float>> moves; // per batch: x, y
    } cases[] = {
        {"centred between 1 and 5", 0, {{2.5f, 0}}},
        {"shadowed, centred", 1, {{2.5f + d, -d}, {2.5f, 0}}},
        {"shadowed, ending at 5", 2, {{4 + d, -d}, {4, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        g_batches.clear();
        // Starting from the identity, the captured translation is the text's own position.
        glLoadIdentity();
        if (c.form == 0)
            font_draw_centered(1, 1, 1, 1, 1, 5, "aa");
        else if (c.form == 1)
            font_draw_shadow_centered(1, 1, 1, 1, 1, 5, "aa");
        else
            font_draw_shadow_right(1, 1, 1, 1, 5, "aa");
        ASSERT_EQ(g_batches.size(), c.moves.size());
        for (size_t i = 0; i < c.moves.size(); i++) {
            EXPECT_FLOAT_EQ(g_batches[i].moved_x, c.moves[i][0]) << "batch " << i;
            EXPECT_FLOAT_EQ(g_batches[i].moved_y, c.moves[i][1]) << "batch " << i;
        }
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        EXPECT_EQ(m[12], 0.0f) << "the matrix is put back";
    }
}

TEST_F(FontDrawTest, BlankTextChangesNothing)
{
    fake_text_font();
    // Everything a draw would switch on or bind is off beforehand, so a call that returns too late
    // shows up in the checks at the end.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The cast gives all three entries one type; a bare nullptr would keep the list's type from
    // being deduced.
    for (const char *text : {"", " \t\r\n\v\f", (const char *)nullptr}) {
        font_draw(text);
        font_draw_shadow(text);
    }
    // The name is kept aside and put back so that TearDown can delete the texture.
    unsigned int texture = g_font_text.texture;
    g_font_text.texture = 0;
    font_draw("abc"); // no font texture
    g_font_text.texture = texture;
    EXPECT_TRUE(g_batches.empty());
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // Starts at -1 so that a query that stores nothing can't pass for an unbound texture.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(FontDrawTest, LoadedFontDrawsEscapeColoursAndShadows)
{
    write_font_files();
    int head = g_msg_head;
    font_init();
    ASSERT_NE(g_font_text.texture, 0u);
    EXPECT_EQ(g_font_text.pixels, nullptr) << "the text sheet lives on in its texture only";
    EXPECT_NE(g_font_digits.pixels, nullptr);
    EXPECT_EQ(g_font_digits_condensed.pixels, nullptr);
    // No condensed sheet was written, so font_init has to report it. Without a new message, the
    // line read next could be an older one.
    ASSERT_NE(g_msg_head, head);
    EXPECT_STREQ(msg_get_line(1), "Can't open font '@numbers-condensed.png'");
    EXPECT_FLOAT_EQ(font_text_width("AB C"), 4.0f) << "8 x 8 cells: one line per glyph";

    text_view();
    // Each glyph is one line wide, so the three letters cover x from 0 to 3 and are sampled at
    // 0.5, 1.5 and 2.5.
    font_draw_rgba(0, 0, 1, 1, "\x1b[31mA\x1b[1;31mA\x1b[0mA");
    // The shadowed letter goes into a row of its own, from y 1.5 to 2.5, clear of the letters
    // below.
    glPushMatrix();
    glTranslatef(0, 1.5f, 0);
    font_draw_shadow_rgba(1, 1, 1, 1, "\x1b[41mA");
    glPopMatrix();
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // The shadow reaches down to 1.5 - 1/16 = 1.4375, so at y 1.46 it shows without the text over
    // it. Its red is 0.75 at half alpha over black: 0.75 * 0.5 * 255, about 96. The tolerance of 3
    // takes up rounding.
    const struct {
        const char *what;
        float x, y;
        std::vector<int> rgb;
    } points[] = {
        {"red", 0.5f, 0.5f, {191, 0, 0}},
        {"bold red", 1.5f, 0.5f, {255, 0, 0}},
        {"reset to the caller's blue", 2.5f, 0.5f, {0, 0, 255}},
        {"nothing beyond the text", 3.5f, 0.5f, {0, 0, 0}},
        {"shadowed text", 0.5f, 2.0f, {255, 255, 255}},
        {"red shadow at half alpha below it", 0.5f, 1.46f, {96, 0, 0}},
    };
    for (const auto &p : points) {
        SCOPED_TRACE(p.what);
        std::vector<int> got = color_at(p.x, p.y);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(got[k], p.rgb[k], 3) << "channel " << k;
    }
}

TEST_F(FontDrawTest, NumberPlateTextures)
{
    write_font_files();
    font_init();
    ASSERT_NE(g_font_digits.pixels, nullptr);
    const uint8_t background[3] = {10, 20, 30}, foreground[3] = {200, 100, 50};
    unsigned int plate = tex_create_text("12", 32, 16, background, foreground);
    ASSERT_NE(plate, 0u);

    glBindTexture(GL_TEXTURE_2D, plate);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Each mipmap level halves the sides, never below 1: level 4 of 32 x 16 is 2 x 1 and level 5
    // is 1 x 1.
    std::vector<uint8_t> level0(32 * 16 * 4), level4(2 * 1 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level0.data());
    glGetTexImage(GL_TEXTURE_2D, 4, GL_RGBA, GL_UNSIGNED_BYTE, level4.data());
    // A level that doesn't exist can't pass, as the width starts at 0.
    GLint w5 = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 5, GL_TEXTURE_WIDTH, &w5);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &plate);

    using P = std::vector<int>;
    auto at = [&](int x, int y) {
        const uint8_t *p = &level0[4 * (size_t)(y * 32 + x)];
        return P{p[0], p[1], p[2], p[3]};
    };
    // "12" is 8 x 6 pixels centred at (12, 5); each digit's dot sits at (2, 3) of its cell.
    const struct {
        const char *what;
        int x, y;
        P rgba;
    } pixels[] = {
        {"ink of the 1", 14, 8, {200, 100, 50, 255}}, {"ink of the 2", 18, 8, {200, 100, 50, 255}},
        {"glyph ground", 13, 7, {10, 20, 30, 255}},   {"bare plate", 5, 5, {10, 20, 30, 0}},
        {"frame top", 20, 0, {255, 255, 255, 0}},     {"frame left", 0, 8, {255, 255, 255, 0}},
        {"frame corner", 31, 15, {255, 255, 255, 0}},
    };
    for (const auto &p : pixels) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(at(p.x, p.y), p.rgba);
    }
    EXPECT_EQ(level4, (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 255, 0}))
        << "the 2 x 1 level is all frame";
    EXPECT_EQ(w5, 1) << "the chain goes down to 1 x 1";

    // A plate of no size still names a texture.
    unsigned int empty = tex_create_text("12", 0, 0, background, foreground);
    EXPECT_NE(empty, 0u);
    glDeleteTextures(1, &empty);
}

} // namespace
