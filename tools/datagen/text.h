// Data generator: glyphs rasterised from a TrueType font with FreeType, text drawn into pictures,
// and the key-pixel font sheets the game cuts into glyph cells.
//
// A font sheet is an RGBA picture whose top-left pixel gives the key colour. Key pixels mark cell
// starts along the top row of every cell row and row starts down column 0; the game walks them
// to find each character's cell, and a cell's width over its height is the character's advance.
// Each cell row here ends with one more key pixel just after its last cell (so the rest of the
// row is never taken for a cell), and a key pixel in column 0 below the last row ends that row,
// so every row has the same height however tall the sheet is.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

#include "tools/datagen/image.h"

struct DgFont {
    FT_Library library;
    FT_Face face;
};

// One rasterised glyph: coverage bytes `width` x `rows`, placed `left` pixels right of the pen
// and `top` pixels above the baseline; the pen then moves by `advance` pixels.
struct DgGlyph {
    int width;
    int rows;
    int left;
    int top;
    float advance;
    std::vector<uint8_t> coverage;
};

// What a font sheet holds and how big its cells are.
struct DgSheetLayout {
    const char *chars; // the characters, in the order the game cuts them
    float em_px;       // glyph size in pixels (FreeType's pixel size)
    float squeeze;     // horizontal scale of the glyphs (1 plain, below 1 condensed)
    int tight;         // 0: cells hold the font's whole line; 1: cells just hold the ink (digits)
    int width;         // sheet size in pixels
    int height;
    float ink[3]; // glyph colour; the glyph shape is in the alpha channel
};

// Where a sheet put each character (for checks): cell left, top, width and height in pixels.
struct DgSheetCell {
    int x, y, w, h;
};

enum { DG_TEXT_PAD = 1 }; // blank pixels on either side of every glyph inside its cell

extern const uint8_t DG_TEXT_KEY[4]; // the key colour of the sheets: opaque magenta

// Opens a font file; 1 on success (the font then needs dg_text_close).
int dg_text_open(DgFont *font, const char *path);
void dg_text_close(DgFont *font);

// Rasterises one character at a pixel size, squeezed horizontally by `squeeze`; 1 on success.
int dg_text_glyph(DgFont *font, unsigned char ch, float em_px, float squeeze, DgGlyph *out);
// Ascender and descender (positive below the baseline) of the font at a pixel size.
void dg_text_line_metrics(DgFont *font, float em_px, float *ascender, float *descender);
// Width of a text in pixels (the sum of the advances).
float dg_text_width(DgFont *font, const char *text, float em_px, float squeeze = 1.0f);
// Draws a text with the pen starting at (x, baseline) in an RGBA picture.
void dg_text_draw(DgImage *img, DgFont *font, const char *text, float em_px, float x,
                  float baseline, const float rgba[4], float squeeze = 1.0f);
// The same, centred on x.
void dg_text_draw_centered(DgImage *img, DgFont *font, const char *text, float em_px, float x,
                           float baseline, const float rgba[4], float squeeze = 1.0f);

// Builds a font sheet. On success returns 1 with the sheet and, when `cells` is given, each
// character's cell in the order of layout->chars; 0 when a glyph can't be made or the cells don't fit.
int dg_text_build_sheet(DgFont *font, const DgSheetLayout *layout, DgImage *sheet,
                        std::vector<DgSheetCell> *cells);
