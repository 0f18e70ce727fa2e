// Tests of the generated fonts: each sheet, cut by the game's own cutter, holds in every cell
// exactly the glyph of its character; race numbers painted from the digit sheets read back as
// their digits; and text drawn with the text font on screen reads back as the text.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/gfx/font.h"
#include "tests/engine/gl_draw.h"
#include "tests/tools/datagen_home.h"
#include "tools/datagen/assets.h"
#include "tools/datagen/text.h"

using namespace datagen_test;

namespace {

const char *const FONT_FILE = KESTRUN_DATA_FONT; // the font the build made the sheets from

// A cell of a loaded sheet in pixels.
struct CellBox {
    int x0, y0, x1, y1;
};

CellBox cell_of(const Font &f, unsigned char c)
{
    const float *g = f.glyphs[c];
    return {(int)lroundf(g[0] * f.width), (int)lroundf(g[1] * f.height),
            (int)lroundf(g[2] * f.width), (int)lroundf(g[3] * f.height)};
}

// A region's values (0..1, from `value(x, y)` over x0..x1 - 1, y0..y1 - 1) cropped to its ink.
template <typename Value>
Grey crop_ink(int x0, int y0, int x1, int y1, Value value)
{
    int ix0 = x1, iy0 = y1, ix1 = x0 - 1, iy1 = y0 - 1;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (value(x, y) > 0.0f) {
                ix0 = std::min(ix0, x);
                iy0 = std::min(iy0, y);
                ix1 = std::max(ix1, x);
                iy1 = std::max(iy1, y);
            }
    Grey g;
    if (ix1 < ix0)
        return g;
    g.width = ix1 - ix0 + 1;
    g.height = iy1 - iy0 + 1;
    for (int y = iy0; y <= iy1; y++)
        for (int x = ix0; x <= ix1; x++)
            g.v.push_back(value(x, y));
    return g;
}

// The alpha of a cell of a sheet's level 0, cropped to its ink.
Grey ink_of_sheet(const Font &f, CellBox b)
{
    return crop_ink(b.x0, b.y0, b.x1, b.y1, [&](int x, int y) {
        return f.pixels[4 * ((size_t)y * f.width + x) + 3] / 255.0f;
    });
}

// FreeType's own rendering of a character, cropped to its ink.
Grey ink_of_glyph(const DgGlyph &glyph)
{
    return crop_ink(0, 0, glyph.width, glyph.rows, [&](int x, int y) {
        return glyph.coverage[(size_t)y * glyph.width + x] / 255.0f;
    });
}

bool same_shape(const Grey &a, const Grey &b)
{
    if (a.width != b.width || a.height != b.height || a.v.empty())
        return false;
    for (size_t i = 0; i < a.v.size(); i++)
        if (fabsf(a.v[i] - b.v[i]) > 1.5f / 255.0f)
            return false;
    return true;
}

class Fonts : public ::testing::Test {
  protected:
    DataHome home;
    DgFont ft = {};
    Font sheet = {};
    void SetUp() override
    {
        ASSERT_TRUE(home.make());
        ASSERT_TRUE(dg_text_open(&ft, FONT_FILE)) << "fonts-dejavu-core provides " << FONT_FILE;
    }
    void TearDown() override
    {
        free(sheet.pixels);
        dg_text_close(&ft);
        home.remove();
    }
};

// Reads a number painted into a plate: the inked column runs, each matched against the digits.
// The painter blends each glyph pixel with its own alpha, so the plate holds alpha squared.
std::string read_plate(const std::vector<uint8_t> &plate, int w, int h, const Grey refs[10])
{
    std::string text;
    int x = 0;
    while (x < w) {
        auto inked = [&](int col) {
            for (int y = 0; y < h; y++)
                if (plate[4 * ((size_t)y * w + col) + 3] > 0)
                    return true;
            return false;
        };
        if (!inked(x)) {
            x++;
            continue;
        }
        int x0 = x;
        while (x < w && inked(x))
            x++;
        int y0 = h, y1 = -1;
        for (int yy = 0; yy < h; yy++)
            for (int xx = x0; xx < x; xx++)
                if (plate[4 * ((size_t)yy * w + xx) + 3] > 0) {
                    y0 = std::min(y0, yy);
                    y1 = std::max(y1, yy);
                }
        Grey run;
        run.width = x - x0;
        run.height = y1 - y0 + 1;
        for (int yy = y0; yy <= y1; yy++)
            for (int xx = x0; xx < x; xx++)
                run.v.push_back(sqrtf(plate[4 * ((size_t)yy * w + xx) + 3] /
                                      255.0f)); // painted as alpha squared
        int best = -1;
        float score = 0.5f;
        for (int d = 0; d < 10; d++) {
            if (abs(refs[d].width - run.width) > 1 || abs(refs[d].height - run.height) > 1)
                continue;
            float s = best_correlation(run, refs[d], 1);
            if (s > score) {
                score = s;
                best = d;
            }
        }
        text += best < 0 ? '?' : (char)('0' + best);
    }
    return text;
}

} // namespace

TEST_F(Fonts, EveryCellHoldsItsOwnGlyphWhole)
{
    const struct {
        const char *file;
        const DgSheetLayout *layout;
    } sheets[] = {
        {"@font.png", &DG_ASSET_FONT_TEXT},
        {"@numbers.png", &DG_ASSET_FONT_DIGITS},
        {"@numbers-condensed.png", &DG_ASSET_FONT_DIGITS_CONDENSED},
    };
    for (const auto &sh : sheets) {
        SCOPED_TRACE(sh.file);
        free(sheet.pixels);
        sheet = Font{};
        ASSERT_TRUE(font_load_sheet(&sheet, sh.file, sh.layout->chars));
        const size_t n = strlen(sh.layout->chars);
        int line = -1;
        std::vector<Grey> refs(n);
        for (size_t i = 0; i < n; i++) {
            DgGlyph g;
            ASSERT_TRUE(dg_text_glyph(&ft, (unsigned char)sh.layout->chars[i], sh.layout->em_px,
                                      sh.layout->squeeze, &g));
            refs[i] = ink_of_glyph(g);
        }
        for (size_t i = 0; i < n; i++) {
            unsigned char c = (unsigned char)sh.layout->chars[i];
            SCOPED_TRACE(std::string(1, (char)c));
            CellBox b = cell_of(sheet, c);
            if (line < 0)
                line = b.y1 - b.y0;
            EXPECT_EQ(b.y1 - b.y0, line) << "every row of cells is one line tall";
            Grey ink = ink_of_sheet(sheet, b);
            EXPECT_TRUE(same_shape(ink, refs[i]))
                << "the cell holds the font's glyph, nothing clipped or added";
            for (size_t k = 0; k < n; k++)
                if (k != i && same_shape(ink, refs[k]))
                    ADD_FAILURE() << "also looks like " << sh.layout->chars[k];
            // The advance is the cell's width in line heights: the font's own advance (or the
            // ink's width where that is wider) and a pixel of clearance either side.
            DgGlyph g;
            dg_text_glyph(&ft, c, sh.layout->em_px, sh.layout->squeeze, &g);
            float wide = std::max((float)lroundf(g.advance),
                                  (float)(std::max(0, -g.left) + g.left + g.width));
            EXPECT_NEAR(sheet.advance[c], (wide + 2.0f * DG_TEXT_PAD) / (float)line, 1e-4f);
            // Ink in the font's colour.
            for (int y = b.y0; y < b.y1; y++)
                for (int x = b.x0; x < b.x1; x++) {
                    const uint8_t *p = &sheet.pixels[4 * ((size_t)y * sheet.width + x)];
                    if (p[3] > 128) {
                        ASSERT_EQ(p[0], dg_img_byte(sh.layout->ink[0])) << x << "," << y;
                    }
                }
        }
        if (sh.layout == &DG_ASSET_FONT_TEXT) {
            EXPECT_FLOAT_EQ(sheet.advance[(unsigned char)' '], sheet.advance[(unsigned char)'-']);
        }
    }
}

TEST_F(Fonts, RaceNumbersReadBackFromThePlates)
{
    Font saved_digits = g_font_digits, saved_condensed = g_font_digits_condensed;
    g_font_digits = Font{};
    g_font_digits_condensed = Font{};
    ASSERT_TRUE(font_load_sheet(&g_font_digits, "@numbers.png", "0123456789"));
    ASSERT_TRUE(font_load_sheet(&g_font_digits_condensed, "@numbers-condensed.png", "0123456789"));
    Grey normal[10], condensed[10];
    for (int d = 0; d < 10; d++) {
        DgGlyph g;
        ASSERT_TRUE(
            dg_text_glyph(&ft, (unsigned char)('0' + d), DG_ASSET_FONT_DIGITS.em_px, 1.0f, &g));
        normal[d] = ink_of_glyph(g);
        ASSERT_TRUE(dg_text_glyph(&ft, (unsigned char)('0' + d),
                                  DG_ASSET_FONT_DIGITS_CONDENSED.em_px,
                                  DG_ASSET_FONT_DIGITS_CONDENSED.squeeze, &g));
        condensed[d] = ink_of_glyph(g);
    }
    // Plates are 128 x 128 (the bike's number plate); up to two digits fit whole in the normal
    // sheet, three need the condensed one and fit whole in it.
    const struct {
        const char *number;
        bool condensed;
    } plates[] = {{"7", false}, {"42", false}, {"90", false}, {"123", true}, {"586", true}};
    for (const auto &p : plates) {
        SCOPED_TRACE(p.number);
        std::vector<uint8_t> plate(128 * 128 * 4);
        for (size_t i = 0; i < plate.size(); i += 4) {
            plate[i] = plate[i + 1] = plate[i + 2] = 255;
            plate[i + 3] = 0;
        }
        font_raster_rgba(plate.data(), 128, 128, 1, 1, 1, 1, p.number);
        EXPECT_EQ(read_plate(plate, 128, 128, p.condensed ? condensed : normal), p.number);
        for (int y = 0; y < 128; y++)
            EXPECT_TRUE(plate[4 * (size_t)y * 128 + 3] == 0 &&
                        plate[4 * ((size_t)y * 128 + 127) + 3] == 0)
                << "nothing cut off at the plate's edges, row " << y;
        // Dark ink: the plate's recolouring turns it into the foreground colour.
        int dark = 0, inked = 0;
        for (size_t i = 0; i < plate.size(); i += 4)
            if (plate[i + 3] > 200) {
                inked++;
                dark += plate[i] < 64;
            }
        EXPECT_GT(inked, 500);
        EXPECT_EQ(dark, inked);
    }
    free(g_font_digits.pixels);
    free(g_font_digits_condensed.pixels);
    g_font_digits = saved_digits;
    g_font_digits_condensed = saved_condensed;
}

// --- text on screen ---------------------------------------------------------------------------

namespace {

// A region resampled to a fixed grid of cols x rows by averaging 4 x 4 samples per cell;
// `sample(u, v)` gives the value at (u, v) in 0..1 across and down the region.
template <typename Sample>
Grey resample(int cols, int rows, Sample sample)
{
    Grey g;
    g.width = cols;
    g.height = rows;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            float sum = 0;
            for (int j = 0; j < 4; j++)
                for (int i = 0; i < 4; i++)
                    sum += sample((c + (i + 0.5f) / 4) / cols, (r + (j + 0.5f) / 4) / rows);
            g.v.push_back(sum / 16);
        }
    return g;
}

class ScreenText : public GlDrawTest {
  protected:
    DataHome home;
    Font saved_text = {};
    Font sheet = {}; // the text sheet kept in memory, to compare with
    void SetUp() override
    {
        GlDrawTest::SetUp();
        ASSERT_TRUE(home.make());
        saved_text = g_font_text;
        g_font_text = Font{};
        char chars[95];
        for (int i = 0; i < 94; i++)
            chars[i] = (char)('!' + i);
        chars[94] = 0;
        ASSERT_TRUE(font_load_sheet(&sheet, "@font.png", chars));
        int head = g_msg_head;
        font_init();
        EXPECT_EQ(g_msg_head, head) << "the three sheets load without a message";
        ASSERT_NE(g_font_text.texture, 0u);
        free(g_font_digits.pixels);
        free(g_font_digits_condensed.pixels);
        g_font_digits = g_font_digits_condensed = Font{};
    }
    void TearDown() override
    {
        if (g_font_text.texture)
            glDeleteTextures(1, &g_font_text.texture);
        g_font_text = saved_text;
        free(sheet.pixels);
        home.remove();
        GlDrawTest::TearDown();
    }

    // Draws `text` in white with lines of `line` pixels, reads the target back and names each
    // glyph by the sheet cell of the same width that it looks most like.
    std::string draw_and_read(const std::string &text, float line)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, WIDTH / line, 0, HEIGHT / line, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClear(GL_COLOR_BUFFER_BIT);
        const float x0 = 0.25f, y0 = 0.5f;
        glTranslatef(x0, y0, 0);
        font_draw(text.c_str());
        glLoadIdentity();
        std::vector<uint8_t> pixels((size_t)WIDTH * HEIGHT * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        auto screen = [&](float px, float py) { // bilinear grey at a point in pixels, y up
            int x = std::min(std::max((int)(px - 0.5f), 0), WIDTH - 2),
                y = std::min(std::max((int)(py - 0.5f), 0), HEIGHT - 2);
            float fx = std::min(std::max(px - 0.5f - x, 0.0f), 1.0f),
                  fy = std::min(std::max(py - 0.5f - y, 0.0f), 1.0f);
            auto g = [&](int xx, int yy) {
                return pixels[4 * ((size_t)yy * WIDTH + xx) + 1] / 255.0f;
            };
            return (g(x, y) * (1 - fx) + g(x + 1, y) * fx) * (1 - fy) +
                   (g(x, y + 1) * (1 - fx) + g(x + 1, y + 1) * fx) * fy;
        };
        std::string read;
        float pen = 0;
        for (unsigned char c : text) {
            float adv = g_font_text.advance[c];
            if (c == ' ') {
                read += ' ';
                pen += adv;
                continue;
            }
            float left = (x0 + pen) * line, top = (y0 + 1) * line, w = adv * line;
            // Compared on the screen's own pixel grid, the sheet averaged over each pixel.
            const int cols = std::max(3, (int)lroundf(w)), rows = (int)lroundf(line);
            Grey seen = resample(
                cols, rows, [&](float u, float v) { return screen(left + u * w, top - v * line); });
            char best = '?';
            float score = 0.6f;
            for (int k = '!'; k <= '~'; k++) {
                if (fabsf(g_font_text.advance[k] - adv) > 1e-6f)
                    continue;
                CellBox b = cell_of(sheet, (unsigned char)k);
                Grey ref = resample(cols, rows, [&](float u, float v) {
                    int x = std::min(b.x0 + (int)(u * (b.x1 - b.x0)), b.x1 - 1);
                    int y = std::min(b.y0 + (int)(v * (b.y1 - b.y0)), b.y1 - 1);
                    return sheet.pixels[4 * ((size_t)y * sheet.width + x) + 3] / 255.0f;
                });
                float s = correlate(seen, ref, 0, 0);
                if (s > score) {
                    score = s;
                    best = (char)k;
                }
            }
            read += best;
            pen += adv;
        }
        return read;
    }
};

} // namespace

TEST_F(ScreenText, TextReadsBackAtMenuAndHudSizes)
{
    const char *const texts[] = {
        "Kestrun",           "L3 P12 +0.8",   "Best - 1:02.7",        "Final Results",
        "{Quit?} [Yes] #40", "$&@! ~^_`|<=>", "jumps, whoops; berms",
    };
    // In a 768-pixel window a menu line is 24 pixels and a HUD statistics line about 15.
    for (float line : {24.0f, 15.0f}) {
        for (const char *text : texts) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string((int)line) + " px");
            EXPECT_EQ(draw_and_read(text, line), text);
        }
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
