// Data generator: FreeType glyphs, text in pictures and the key-pixel font sheets.
#include "tools/datagen/text.h"

#include <math.h>
#include <string.h>

#include <algorithm>

// Turns characters of an open font into 8-bit coverage glyphs, and from those draws text into
// pictures or packs a font sheet. Measuring, drawing and sheet building all go through
// dg_text_glyph, which sets the face's size and transform again for each character, so calls with
// different sizes can be mixed freely on one font. They need a font that dg_text_open accepted.
// The sheet builder first makes all glyphs, then places the cells, and only then paints ink and
// key pixels.
const uint8_t DG_TEXT_KEY[4] = {255, 0, 255, 255};

int dg_text_open(DgFont *font, const char *path)
{
    font->library = nullptr;
    font->face = nullptr;
    if (FT_Init_FreeType(&font->library) != 0) {
        font->library = nullptr;
        return 0;
    }
    if (FT_New_Face(font->library, path, 0, &font->face) != 0) {
        font->face = nullptr;
        // The library is already up here, so closing releases it and leaves both handles null.
        dg_text_close(font);
        return 0;
    }
    return 1;
}

void dg_text_close(DgFont *font)
{
    // The face goes first, because ending the library also destroys the faces it owns. Null
    // handles are skipped, so closing twice does nothing more.
    if (font->face)
        FT_Done_Face(font->face);
    if (font->library)
        FT_Done_FreeType(font->library);
    font->face = nullptr;
    font->library = nullptr;
}

static int dg_text_set_size(DgFont *font, float em_px, float squeeze)
{
    // FreeType sizes are in 1/64 point, and at 72 dpi a point is a pixel: 32 px is passed as 2048.
    // The zero width means the same as the height.
    if (FT_Set_Char_Size(font->face, 0, (FT_F26Dot6)lroundf(em_px * 64.0f), 72, 72) != 0)
        return 0;
    FT_Matrix m;
    // 16.16 fixed point: a squeeze of 0.8 becomes 52429. The transform also scales the advance, so
    // spacing narrows with the shapes.
    m.xx = (FT_Fixed)lroundf(squeeze * 65536.0f);
    m.xy = 0;
    m.yx = 0;
    m.yy = 0x10000;
    FT_Set_Transform(font->face, &m, nullptr);
    return 1;
}

int dg_text_glyph(DgFont *font, unsigned char ch, float em_px, float squeeze, DgGlyph *out)
{
    if (!dg_text_set_size(font, em_px, squeeze))
        return 0;
    if (FT_Load_Char(font->face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
        return 0;
    // The slot belongs to the face and the next load overwrites it, so the coverage is copied out.
    FT_GlyphSlot slot = font->face->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    // A blank glyph such as the space has no rows and passes whatever its pixel mode.
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows > 0)
        return 0;
    out->width = (int)bm.width;
    out->rows = (int)bm.rows;
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    out->advance = (float)slot->advance.x / 64.0f;
    out->coverage.assign((size_t)out->width * (size_t)out->rows, 0);
    // Copied row by row, since the bitmap's pitch may differ from its width.
    for (int y = 0; y < out->rows; y++)
        memcpy(out->coverage.data() + (size_t)y * (size_t)out->width,
               bm.buffer + (ptrdiff_t)y * bm.pitch, (size_t)out->width);
    return 1;
}

// FreeType's descender is negative below the baseline, so its sign is turned.
void dg_text_line_metrics(DgFont *font, float em_px, float *ascender, float *descender)
{
    dg_text_set_size(font, em_px, 1.0f);
    *ascender = (float)font->face->size->metrics.ascender / 64.0f;
    *descender = -(float)font->face->size->metrics.descender / 64.0f;
}

float dg_text_width(DgFont *font, const char *text, float em_px, float squeeze)
{
    float w = 0.0f;
    DgGlyph g;
    // A character that can't be made adds nothing, just as dg_text_draw skips it, so centring
    // agrees with what is drawn.
    for (const unsigned char *c = (const unsigned char *)text; *c; c++)
        if (dg_text_glyph(font, *c, em_px, squeeze, &g))
            w += g.advance;
    return w;
}

// Blends a glyph's coverage into an RGBA picture with its origin at (ox, baseline).
static void dg_text_put_glyph(DgImage *img, const DgGlyph *g, int ox, int baseline,
                              const float rgba[4])
{
    for (int y = 0; y < g->rows; y++)
        for (int x = 0; x < g->width; x++) {
            uint8_t c = g->coverage[(size_t)y * (size_t)g->width + (size_t)x];
            if (c)
                dg_img_blend(img, ox + g->left + x, baseline - g->top + y, rgba, c / 255.0f);
        }
}

void dg_text_draw(DgImage *img, DgFont *font, const char *text, float em_px, float x,
                  float baseline, const float rgba[4], float squeeze)
{
    DgGlyph g;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        if (!dg_text_glyph(font, *c, em_px, squeeze, &g))
            continue;
        // Only the drawing position is rounded; the pen keeps its fraction, so errors don't add
        // up. Advances of 10.4 from 0 put glyphs at 0, 10 and 21.
        dg_text_put_glyph(img, &g, (int)lroundf(x), (int)lroundf(baseline), rgba);
        x += g.advance;
    }
}

void dg_text_draw_centered(DgImage *img, DgFont *font, const char *text, float em_px, float x,
                           float baseline, const float rgba[4], float squeeze)
{
    float w = dg_text_width(font, text, em_px, squeeze);
    dg_text_draw(img, font, text, em_px, x - w * 0.5f, baseline, rgba, squeeze);
}

int dg_text_build_sheet(DgFont *font, const DgSheetLayout *layout, DgImage *sheet,
                        std::vector<DgSheetCell> *cells)
{
    size_t count = strlen(layout->chars);
    std::vector<DgGlyph> glyphs(count);
    for (size_t i = 0; i < count; i++)
        if (!dg_text_glyph(font, (unsigned char)layout->chars[i], layout->em_px, layout->squeeze,
                           &glyphs[i]))
            return 0;

    // Cell height and where the baseline lies in it.
    int line, baseline;
    if (layout->tight) {
        int top = 0, bottom = 0;
        for (const DgGlyph &g : glyphs) {
            top = std::max(top, g.top);
            bottom = std::max(bottom, g.rows - g.top);
        }
        int margin = std::max(2, (top + bottom) / 10);
        line = top + bottom + 2 * margin;
        baseline = margin + top;
    } else {
        float asc, desc;
        dg_text_line_metrics(font, layout->em_px, &asc, &desc);
        line = (int)ceilf(asc) + (int)ceilf(desc) + 2;
        baseline = 1 + (int)ceilf(asc);
    }

    // Cells fill rows left to right; a row keeps one pixel for its closing key pixel.
    std::vector<DgSheetCell> placed(count);
    int x = 0, y = 0;
    std::vector<int> row_ends;
    for (size_t i = 0; i < count; i++) {
        // A cell holds the glyph's advance, widened where its ink reaches past it.
        const DgGlyph &g = glyphs[i];
        // Matches the shift made when painting: left -2 and width 10 need 10 pixels, left 3 and
        // width 10 need 13.
        int ink_right = std::max(0, -g.left) + g.left + g.width;
        int w = std::max((int)lroundf(g.advance), ink_right) + 2 * DG_TEXT_PAD;
        if (w + 1 > layout->width)
            return 0;
        // In a sheet 64 wide, cells of 20 start at 0, 20 and 40; a fourth would need 81, so the
        // row ends at 60.
        if (x + w + 1 > layout->width) {
            row_ends.push_back(x);
            x = 0;
            y += line;
        }
        placed[i] = {x, y, w, line};
        x += w;
    }
    row_ends.push_back(x);
    int rows_height = y + line;
    // The outputs are first written below this check, so a failed build leaves them untouched.
    if (rows_height > layout->height)
        return 0;

    // Empty pixels carry the ink's colour at zero alpha, so filtering at glyph edges brings in no
    // other colour.
    const uint8_t clear[4] = {dg_img_byte(layout->ink[0]), dg_img_byte(layout->ink[1]),
                              dg_img_byte(layout->ink[2]), 0};
    *sheet = dg_img_make(layout->width, layout->height, 4);
    for (size_t p = 0; p < sheet->pixels.size(); p += 4)
        memcpy(&sheet->pixels[p], clear, 4);
    const float ink[4] = {layout->ink[0], layout->ink[1], layout->ink[2], 1.0f};
    for (size_t i = 0; i < count; i++) {
        const DgGlyph &g = glyphs[i];
        const DgSheetCell &c = placed[i];
        // The ink stays inside its own cell: a glyph reaching left of its pen moves right.
        int ox = c.x + DG_TEXT_PAD + std::max(0, -g.left);
        for (int gy = 0; gy < g.rows; gy++)
            for (int gx = 0; gx < g.width; gx++) {
                int px = ox + g.left + gx, py = c.y + baseline - g.top + gy;
                uint8_t cov = g.coverage[(size_t)gy * (size_t)g.width + (size_t)gx];
                // The strict test on py keeps ink out of the cell's top row, where the key pixels
                // are looked for.
                if (cov && px >= c.x && px < c.x + c.w && py > c.y && py < c.y + c.h)
                    dg_img_blend(sheet, px, py, ink, cov / 255.0f);
            }
    }
    // Key pixels: every cell start, every row end, and the line below the last row.
    for (size_t i = 0; i < count; i++)
        memcpy(dg_img_at(sheet, placed[i].x, placed[i].y), DG_TEXT_KEY, 4);
    // The pixel kept free in each row makes row_ends[r] at most width - 1, so this stays inside
    // the picture.
    for (size_t r = 0; r < row_ends.size(); r++)
        memcpy(dg_img_at(sheet, row_ends[r], (int)r * line), DG_TEXT_KEY, 4);
    // Rows that fill the sheet exactly leave no line for this pixel.
    if (rows_height < layout->height)
        memcpy(dg_img_at(sheet, 0, rows_height), DG_TEXT_KEY, 4);
    if (cells)
        *cells = placed;
    return 1;
}
