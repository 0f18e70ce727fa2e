// Tests of the bitmap fonts: sheet cutting, escape sequences, text widths, the digit rasteriser
// and the loading of sheets from files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/gfx/font.h"
#include "engine/image/img.h"
#include "tests/engine/font_sheet.h"
#include "tests/support/temp_folder.h"

namespace {

// Every test starts with the three global fonts empty; they are put back afterwards.
class FontTest : public ::testing::Test {
  protected:
    SavedFonts saved;

    void SetUp() override { saved.save(); }
    void TearDown() override { saved.restore(); }
};

// Two rows of cells on a 16 x 16 sheet: widths 4, 6, 5 (closed at 15) and 8, 4 (closed at 12).
Sheet two_row_sheet()
{
    return make_sheet(16, 16, {{8, {4, 6, 5}}, {8, {8, 4}}});
}

TEST_F(FontTest, CutsCellsAlongTheKeyPixels)
{
    Sheet sheet = two_row_sheet();
    // A key-coloured pixel in a row that is not a key row belongs to a glyph and stays.
    sheet.set(5, 3, SHEET_KEY);
    Font font = {};
    // "\xE9" is a byte above 127; "FG" run past the last cell and start again at the top.
    font_cut_sheet(&font, sheet.rgba.data(), 16, 16,
                   "A-C\xE9"
                   "EFG");

    const struct {
        unsigned char c;
        int x0, y0, x1, y1;
    } cells[] = {
        {'A', 0, 0, 4, 8},   {'-', 4, 0, 10, 8}, {'C', 10, 0, 15, 8}, {0xE9, 0, 8, 8, 16},
        {'E', 8, 8, 12, 16}, {'F', 0, 0, 4, 8},  {'G', 4, 0, 10, 8},
    };
    for (const auto &c : cells) {
        SCOPED_TRACE(c.c);
        EXPECT_FLOAT_EQ(font.glyphs[c.c][0], c.x0 / 16.0f);
        EXPECT_FLOAT_EQ(font.glyphs[c.c][1], c.y0 / 16.0f);
        EXPECT_FLOAT_EQ(font.glyphs[c.c][2], c.x1 / 16.0f);
        EXPECT_FLOAT_EQ(font.glyphs[c.c][3], c.y1 / 16.0f);
        EXPECT_FLOAT_EQ(font.advance[c.c], float(c.x1 - c.x0) / float(c.y1 - c.y0));
    }
    EXPECT_FLOAT_EQ(font.advance[(unsigned char)' '], 0.75f) << "the space takes the advance of -";
    EXPECT_FLOAT_EQ(font.advance['Z'], 2.0f / 3.0f);
    EXPECT_EQ(font.glyphs['Z'][2], 0.0f);

    const int keys[][2] = {{0, 0}, {4, 0}, {10, 0}, {15, 0}, {0, 8}, {8, 8}, {12, 8}};
    for (const auto &k : keys) {
        SCOPED_TRACE(testing::Message() << "key pixel " << k[0] << "," << k[1]);
        EXPECT_EQ(std::vector<uint8_t>(sheet.at(k[0], k[1]), sheet.at(k[0], k[1]) + 4),
                  (std::vector<uint8_t>{255, 255, 255, 0}));
    }
    EXPECT_EQ(std::vector<uint8_t>(sheet.at(5, 3), sheet.at(5, 3) + 4),
              std::vector<uint8_t>(SHEET_KEY, SHEET_KEY + 4));
    EXPECT_EQ(std::vector<uint8_t>(sheet.at(1, 1), sheet.at(1, 1) + 4),
              std::vector<uint8_t>(SHEET_INK, SHEET_INK + 4));
}

TEST_F(FontTest, SheetsWithoutFurtherKeysAreOneCell)
{
    // Only the top-left key pixel: the one cell spans the sheet, and so does every later one.
    Sheet sheet = make_sheet(6, 3, {});
    sheet.set(0, 0, SHEET_KEY);
    Font font = {};
    font_cut_sheet(&font, sheet.rgba.data(), 6, 3, "ab");
    for (unsigned char c : {'a', 'b'}) {
        EXPECT_FLOAT_EQ(font.glyphs[c][2], 1.0f);
        EXPECT_FLOAT_EQ(font.glyphs[c][3], 1.0f);
        EXPECT_FLOAT_EQ(font.advance[c], 2.0f);
    }
    // Nothing to cut from: every cell empty, every advance the default.
    font_cut_sheet(&font, nullptr, 0, 0, "ab");
    EXPECT_EQ(font.glyphs['a'][2], 0.0f);
    EXPECT_FLOAT_EQ(font.advance['a'], 2.0f / 3.0f);
}

TEST_F(FontTest, EscapeSequences)
{
    std::string many = "\x1b[";
    for (int i = 0; i < 64; i++)
        many += "1;";
    many += "31m"; // the 65th number is not read
    const struct {
        const char *what;
        std::string seq;
        int before, after;
    } cases[] = {
        {"red", "\x1b[31m", 16, 1},
        {"bold red", "\x1b[1;31m", 16, 9},
        {"bold keeps the caller's colour", "\x1b[1m", 16, 24},
        {"bold then reset of bold", "\x1b[22m", 24, 16},
        {"no number resets", "\x1b[m", 9, 16},
        {"zero resets", "\x1b[0m", 3, 16},
        {"background ignored in the text pass", "\x1b[41m", 16, 16},
        {"background colours the shadow pass", "\x1b[41m", 48, 1},
        {"foreground ignored in the shadow pass", "\x1b[31m", 48, 48},
        {"reset leaves the shadow pass", "\x1b[0;32m", 48, 2},
        {"other final byte", "\x1b[31H", 16, 16},
        {"no bracket", "\x1bm", 16, 16},
        {"number not followed by ;", "\x1b[31 32m", 16, 1},
        {"more numbers than are read", many, 16, 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.seq + "x";
        int style = c.before;
        const char *rest = font_skip_escape(text.c_str(), &style);
        EXPECT_EQ(style, c.after);
        EXPECT_STREQ(rest, "x");
    }
    // A string that ends inside a sequence ends there.
    const char *cut = "\x1b[31;4";
    int style = 16;
    EXPECT_EQ(font_skip_escape(cut, &style), cut + strlen(cut));
    EXPECT_EQ(style, 16);
}

TEST_F(FontTest, TextWidths)
{
    set_uniform_advances(1.0f, 0.5f);
    g_font_text.advance['x'] = 3.9f;
    g_font_text.advance['y'] = 4.0f;
    g_font_text.advance[0xC4] = 0.25f;
    const struct {
        const char *text;
        float width;
    } cases[] = {
        {"", 0.0f},
        {"ab c", 3.5f},
        {"x\t", 4.0f},
        {"y\t", 8.0f},
        {"\ta", 5.0f},
        {"ab\ncde", 3.0f},
        {"abcd\r", 0.0f},
        {"\x1b[1;31mab\x1b[0m", 2.0f},
        {"\x1b"
         "Ab",
         1.0f},
        {"a\x1b[31", 1.0f},
        {"\xC4\xC4", 0.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(font_text_width(c.text), c.width);
    }
}

// A plate painted by the rasteriser: the digits "1234" in red over opaque black, with 4 x 6
// digit cells and 2 x 6 condensed ones.
class RasterTest : public FontTest {
  protected:
    void SetUp() override
    {
        FontTest::SetUp();
        install_sheet(&g_font_digits, make_digit_sheet(4, 6), "0123456789");
        install_sheet(&g_font_digits_condensed, make_digit_sheet(2, 6), "0123456789");
    }
    std::vector<uint8_t> paint(int w, int h, const char *text, float alpha = 1.0f)
    {
        std::vector<uint8_t> img((size_t)w * (size_t)h * 4);
        for (size_t i = 0; i < img.size(); i += 4)
            img[i + 3] = 255;
        font_raster_rgba(img.data(), w, h, 1.0f, 0.0f, 0.0f, alpha, text);
        return img;
    }
    // Which pixels of a row turned red, as a string of '#' and '.'.
    static std::string row(const std::vector<uint8_t> &img, int w, int y)
    {
        std::string s;
        for (int x = 0; x < w; x++)
            s += img[4 * ((size_t)y * w + x)] ? '#' : '.';
        return s;
    }
};

TEST_F(RasterTest, CentresAndSwitchesToCondensed)
{
    const struct {
        const char *what;
        int width;
        const char *text;
        const char *row2; // a row through the glyphs
        const char *row1; // their top row, which holds each cell's erased key pixel
    } cases[] = {
        {"centred", 20, "12", "......########......", ".......###.###......"},
        {"escapes skipped, other bytes take no room", 20, "\x1b[31m1 2", "......########......",
         ".......###.###......"},
        {"just within 9/8 stays normal and is clipped", 15, "1234", "###############",
         "###.###.###.###"},
        {"wider than 9/8 goes condensed", 14, "1234", "...########...", "....#.#.#.#..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = paint(c.width, 8, c.text);
        EXPECT_EQ(row(img, c.width, 2), c.row2);
        EXPECT_EQ(row(img, c.width, 1), c.row1);
        EXPECT_EQ(row(img, c.width, 0), std::string(c.width, '.'));
        EXPECT_EQ(row(img, c.width, 7), std::string(c.width, '.'));
    }
}

TEST_F(RasterTest, BlendsOverTheImage)
{
    std::vector<uint8_t> img = paint(20, 8, "1", 0.5f);
    const uint8_t *inked = &img[4 * (3 * 20 + 9)];
    // alpha 0.5: red 255 x 0.5 = 127, alpha (0.25 + 1 x 0.5) x 255 = 191 (truncated)
    EXPECT_EQ(inked[0], 127);
    EXPECT_EQ(inked[1], 0);
    EXPECT_EQ(inked[3], 191);
    const uint8_t *bare = &img[0];
    EXPECT_EQ(bare[0], 0);
    EXPECT_EQ(bare[3], 255);
}

TEST_F(RasterTest, NothingWithoutTheDigitSheet)
{
    clear_font(&g_font_digits);
    std::vector<uint8_t> img = paint(20, 8, "12");
    for (int y = 0; y < 8; y++)
        EXPECT_EQ(row(img, 20, y), std::string(20, '.'));
}

// The sheet files: an RGB PNG gets a chain of its own, a missing one leaves the font empty.
class FontFileTest : public FontTest {
  protected:
    std::string dir;
    void SetUp() override
    {
        FontTest::SetUp();
        dir = test_make_temp_folder("font");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        test_remove_folder(dir);
        FontTest::TearDown();
    }
};

TEST_F(FontFileTest, LoadsAnRgbSheetWithItsChain)
{
    std::string path = dir + "/sheet.png";
    ASSERT_TRUE(write_sheet_png(path, two_row_sheet()));

    Font font = {};
    ASSERT_EQ(font_load_sheet(&font, path.c_str(), "A-C"), 1);
    ASSERT_NE(font.pixels, nullptr);
    EXPECT_EQ(font.width, 16);
    EXPECT_EQ(font.height, 16);
    EXPECT_FLOAT_EQ(font.glyphs['C'][2], 15 / 16.0f);
    EXPECT_FLOAT_EQ(font.advance[(unsigned char)' '], 0.75f);
    EXPECT_EQ(font.pixels[3], 0) << "key pixel erased";
    EXPECT_EQ(font.pixels[4 * (16 + 1) + 3], 255) << "glyph pixel opaque";
    // Level 1 (8 x 8) follows level 0 and the 1 x 1 level ends the chain.
    const uint8_t *level1 = font.pixels + 16 * 16 * 4;
    EXPECT_EQ(level1[4 * (8 + 1) + 0], 255) << "the glyph block halves to white";
    EXPECT_EQ(img_chain_bytes(16, 16, 4), (size_t)(16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1) * 4);
    free(font.pixels);
}

TEST_F(FontFileTest, MissingSheetLeavesTheFontEmpty)
{
    Font font = {};
    font.advance['a'] = 5.0f;
    int head = g_msg_head;
    EXPECT_EQ(font_load_sheet(&font, (dir + "/none.png").c_str(), "a"), 0);
    EXPECT_EQ(font.pixels, nullptr);
    EXPECT_EQ(font.texture, 0u);
    EXPECT_FLOAT_EQ(font.advance['a'], 2.0f / 3.0f);
    ASSERT_NE(g_msg_head, head);
    EXPECT_EQ(std::string(msg_get_line(1)), "Can't open font '" + dir + "/none.png'");
}

} // namespace
