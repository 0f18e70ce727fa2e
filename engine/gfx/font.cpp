// Bitmap fonts: sheet cutting, escape sequences, text measuring and batched drawing, and the
// digit rasteriser and the number-plate textures it paints.
#include "engine/gfx/font.h"

#include <GL/gl.h>
#include <stdlib.h>
#include <string.h>

#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"

// Text takes two ways from a sheet image to its target. Loading cuts the sheet into a cell and an
// advance per byte, and only then builds the mip chain. Drawing walks the bytes, lets escapes
// change a style word and gathers glyph quads in a stack batch that leaves through g_font_flush.
// Plates read the same cells but blend sheet pixels into an image in memory, which is why the
// digit fonts keep their pixels and the text font gives them up once it has a texture. Before
// font_init has run, the globals are zero and both ways return without painting.
Font g_font_text;
Font g_font_digits;
Font g_font_digits_condensed;

// Indexed by the low four style bits: 1 adds red, 2 green, 4 blue, and 8 picks the bright half.
// Index 1 is red at 0.75 and index 9 red at 1. Index 8 equals index 0, so bold black stays black.
const float g_font_palette[16][4] = {
    {0, 0, 0, 1},     {0.75f, 0, 0, 1},     {0, 0.75f, 0, 1},     {0.75f, 0.75f, 0, 1},
    {0, 0, 0.75f, 1}, {0.75f, 0, 0.75f, 1}, {0, 0.75f, 0.75f, 1}, {0.75f, 0.75f, 0.75f, 1},
    {0, 0, 0, 1},     {1, 0, 0, 1},         {0, 1, 0, 1},         {1, 1, 0, 1},
    {0, 0, 1, 1},     {1, 0, 1, 1},         {0, 1, 1, 1},         {1, 1, 1, 1},
};

FontFlushFn g_font_flush = font_flush_quads;

static const float FONT_MISSING_ADVANCE = 2.0f / 3.0f;
static const float FONT_SHADOW_OFFSET = 1.0f / 16.0f;

// ---------------------------------------------------------------------------------------------
// Sheets

static void font_reset_cells(Font *font)
{
    // A byte the sheet does not supply keeps this all-zero cell. In drawn text it still moves the
    // pen by the default advance; on a plate the empty cell paints nothing and takes no room.
    memset(font->glyphs, 0, sizeof font->glyphs);
    for (int c = 0; c < 256; c++)
        font->advance[c] = FONT_MISSING_ADVANCE;
}

struct SheetView {
    const uint8_t *rgba;
    int width, height;
    // A copy, not a pointer into the sheet: the comparisons must keep working while the erasing
    // pass overwrites key pixels.
    uint8_t key[4];
};

// All four bytes count, so a pixel of the key's colour with another alpha is not a key.
static int sheet_is_key(const SheetView *sheet, int x, int y)
{
    const uint8_t *p = sheet->rgba + 4 * ((size_t)y * (size_t)sheet->width + (size_t)x);
    return memcmp(p, sheet->key, 4) == 0;
}

// First column after `x` whose pixel in row `y` is a key pixel, else the width.
static int sheet_next_column(const SheetView *sheet, int x, int y)
{
    // Starting one past `x` keeps the key that opens the current cell from being found as its own
    // end.
    for (x++; x < sheet->width; x++)
        if (sheet_is_key(sheet, x, y))
            return x;
    return sheet->width;
}

// First row after `y` whose pixel in column 0 is a key pixel, else the height.
static int sheet_next_row(const SheetView *sheet, int y)
{
    for (y++; y < sheet->height; y++)
        if (sheet_is_key(sheet, 0, y))
            return y;
    return sheet->height;
}

// Example: with keys at columns 0, 10 and 24 of a sheet 32 wide and a first cell row 16 high, the
// first character gets columns 0..9 and advance 10/16, the second columns 10..23 and advance
// 14/16. The next search reaches the right edge, so the third character starts on the following
// cell row. A character listed twice keeps its later cell.
void font_cut_sheet(Font *font, uint8_t *rgba, int width, int height, const char *chars)
{
    font_reset_cells(font);
    if (!rgba || width <= 0 || height <= 0)
        return;
    SheetView sheet = {rgba, width, height, {rgba[0], rgba[1], rgba[2], rgba[3]}};
    const int w = width, h = height;

    int x0 = 0, y0 = 0;
    int x1 = sheet_next_column(&sheet, 0, 0);
    int y1 = sheet_next_row(&sheet, 0);
    for (const unsigned char *c = (const unsigned char *)chars; c && *c; c++) {
        // Tested before a cell is taken, so the strip between a row's last key and the right edge
        // is not handed out. With more characters than cells, the walk starts again at the top and
        // reuses the first cells.
        if (x1 == w) { // this row of cells is used up: the next row, or the top again
            y0 = y1 == h ? 0 : y1;
            x0 = 0;
            x1 = sheet_next_column(&sheet, 0, y0);
            y1 = sheet_next_row(&sheet, y0);
        }
        float *cell = font->glyphs[*c];
        cell[0] = (float)x0 / (float)w;
        cell[1] = (float)y0 / (float)h;
        cell[2] = (float)x1 / (float)w;
        cell[3] = (float)y1 / (float)h;
        // Cell width over cell height, the width in units of one line. Both searches return a
        // value past their start, so the divisor is at least 1.
        font->advance[*c] = (float)(x1 - x0) / (float)(y1 - y0);
        x0 = x1;
        x1 = sheet_next_column(&sheet, x0, y0);
    }
    // The text sheet starts at "!" and has no cell for a space, so the space borrows the hyphen's
    // width. This must follow the loop; a sheet without a hyphen leaves the default of 2/3.
    font->advance[(unsigned char)' '] = font->advance[(unsigned char)'-'];

    // Erase the key pixels so that they never show; the top-left one (the key itself) last.
    static const uint8_t CLEAR[4] = {255, 255, 255, 0};
    // Only row 0 and rows with a key in column 0 are scanned, as these are the tops of cell rows.
    // Sheet art must keep the key colour out of those rows and out of column 0, where it would be
    // taken for a cell border.
    for (int y = 0; y < h; y++) {
        if (y > 0 && !sheet_is_key(&sheet, 0, y))
            continue;
        for (int x = 1; x < w; x++)
            if (sheet_is_key(&sheet, x, y))
                memcpy(rgba + 4 * ((size_t)y * (size_t)w + (size_t)x), CLEAR, 4);
        if (y > 0)
            memcpy(rgba + 4 * (size_t)y * (size_t)w, CLEAR, 4);
    }
    memcpy(rgba, CLEAR, 4);
}

int font_load_sheet(Font *font, const char *name, const char *chars)
{
    font_reset_cells(font);
    // The old pixels go to free, so the record must be zeroed or already loaded; a font with
    // garbage in `pixels` can't be passed in.
    free(font->pixels);
    font->pixels = nullptr;
    font->texture = 0;
    font->width = font->height = 0;

    uint8_t *loaded = nullptr;
    int w = 0, h = 0;
    size_t chain = 0;
    // `chain` stays 0 when the read fails and also when the size is refused, so one test below
    // covers both.
    if (img_load_rgba(name, &loaded, &w, &h))
        chain = img_chain_bytes(w, h, 4);
    if (!chain) { // unreadable, or a sheet without pixels
        free(loaded);
        msg_printf("Can't open font '%.512s'", name);
        return 0;
    }
    // The reader may hand back level 0 alone (an RGB file); the chain needs room of its own.
    uint8_t *pixels = (uint8_t *)util_xmalloc(chain);
    memcpy(pixels, loaded, (size_t)w * (size_t)h * 4);
    free(loaded);

    // Cutting has to come before the mips: it needs the key pixels, and it erases them from level
    // 0 before the smaller levels are averaged from it.
    font_cut_sheet(font, pixels, w, h, chars);
    img_build_mips_rgba(pixels, w, h);
    // The font owns the block from here on; a later load into the same font frees it.
    font->pixels = pixels;
    font->width = w;
    font->height = h;
    return 1;
}

void font_init(void)
{
    // 94 characters from "!" (33) to "~" (126), plus the terminator.
    char printable[95];
    for (int i = 0; i < 94; i++)
        printable[i] = (char)('!' + i);
    printable[94] = 0;
    if (font_load_sheet(&g_font_text, "@font.png", printable)) {
        g_font_text.texture =
            tex_create(g_font_text.pixels, g_font_text.width, g_font_text.height, 4);
        free(g_font_text.pixels);
        // Cleared so that a second load does not free the block again.
        g_font_text.pixels = nullptr;
    }
    // These get no texture because they are only read on the CPU. A failed load leaves `pixels`
    // null, which font_raster_rgba checks.
    font_load_sheet(&g_font_digits, "@numbers.png", "0123456789");
    font_load_sheet(&g_font_digits_condensed, "@numbers-condensed.png", "0123456789");
}

// ---------------------------------------------------------------------------------------------
// Escapes

static int font_is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Codes act in order on the running style. From the plain style 16, "1;31" gives 24 and then 1 | 8
// = 9, bright red from the palette, the caller's colour being dropped. The 30s are heeded only
// while the shadow bit is clear and the 40s only while it is set.
static void font_apply_codes(int *style, const int *codes, int count)
{
    int s = *style;
    // "ESC[m" carries no number and resets the style just as "ESC[0m" does.
    if (count == 0)
        s = FONT_STYLE_PLAIN;
    for (int i = 0; i < count; i++) {
        int n = codes[i];
        if (n == 0)
            s = FONT_STYLE_PLAIN;
        else if (n == 1)
            s |= FONT_STYLE_BOLD;
        else if (n == 22)
            s &= ~FONT_STYLE_BOLD;
        else if (n >= 30 && n <= 37 && !(s & FONT_STYLE_SHADOW))
            s = (n - 30) | (s & FONT_STYLE_BOLD);
        else if (n >= 40 && n <= 47 && (s & FONT_STYLE_SHADOW))
            s = (n - 40) | (s & FONT_STYLE_BOLD);
    }
    *style = s;
}

// Works in two passes: `q` reads the numbers while `p` stays at the start of the parameters, then
// `p` looks for the final byte. The end found is therefore the same however odd the parameters
// are.
const char *font_skip_escape(const char *text, int *style)
{
    const unsigned char *p = (const unsigned char *)text + 1;
    int codes[FONT_ESCAPE_PARAMS];
    int count = 0;
    int bracket = *p == '[';
    // "[" itself lies in the range of final bytes, so it must be stepped over or it would end the
    // sequence at once.
    if (bracket) {
        p++;
        // Numbers separated by ";"; reading stops where no number follows or a number is not
        // followed by ";", and after the last slot (chat text may carry any number of them).
        const unsigned char *q = p;
        while (count < FONT_ESCAPE_PARAMS && font_is_digit(*q)) {
            int n = 0;
            // Digits past the cap are consumed but no longer added, so the value stays at or below
            // 9999999 and can't overflow.
            for (; font_is_digit(*q); q++)
                if (n < 1000000)
                    n = n * 10 + (*q - '0');
            codes[count++] = n;
            if (*q != ';')
                break;
            q++;
        }
    }
    // A final byte is 0x40..0x7e; anything else, line breaks included, is swallowed. At the end of
    // the string the terminator is returned, which stops the callers' loops.
    while (*p && !(*p >= 0x40 && *p <= 0x7e))
        p++;
    if (!*p)
        return (const char *)p;
    // Other sequences, such as "ESC[2J", are skipped without effect.
    if (style && bracket && *p == 'm')
        font_apply_codes(style, codes, count);
    return (const char *)(p + 1);
}

// ---------------------------------------------------------------------------------------------
// Measuring and drawing

static float font_next_tab(float x, float space)
{
    // Avoids a division by zero; the negated test also catches a NaN.
    if (!(space > 0.0f))
        return x;
    float stop = 8.0f * space;
    // Stops lie 8 spaces apart and a tab always moves on: with a space of 0.5 the stops are 4
    // apart, so x = 5 goes to 8, and x = 4, already on a stop, goes to 8 too.
    return stop * ((float)(int)(x / stop) + 1.0f);
}

// The pen moves here must match those in font_draw_ex, or centred and right-aligned text lands in
// the wrong place. A null text has width 0.
float font_text_width(const char *text)
{
    const Font *font = &g_font_text;
    const float space = font->advance[(unsigned char)' '];
    float x = 0.0f;
    const char *p = text;
    while (p && *p) {
        unsigned char c = (unsigned char)*p;
        if (c == FONT_ESC) {
            p = font_skip_escape(p, nullptr);
            continue;
        }
        p++;
        if (c == '\r' || c == '\n')
            x = 0.0f;
        else if (c == '\t')
            x = font_next_tab(x, space);
        else
            x += font->advance[c];
    }
    return x;
}

static int font_is_blank(const char *text)
{
    // An empty string counts as blank; an escape byte does not.
    for (const char *p = text; *p; p++)
        if (!strchr(" \t\n\v\f\r", *p))
            return 0;
    return 1;
}

// The arrays are client memory that glDrawElements reads during the call, so the caller may refill
// them as soon as this returns.
void font_flush_quads(int n, const float *vertices, const float *texcoords,
                      const unsigned int *indices, const float *colors)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    glColorPointer(4, GL_FLOAT, 0, colors);
    glDrawElements(GL_TRIANGLES, 6 * n, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

// One batch of glyph quads under construction (on the caller's stack).
struct FontBatch {
    // Quads filled so far, below FONT_BATCH_QUADS between calls. Array contents past this count
    // are uninitialised.
    int count;
    float vertices[FONT_BATCH_QUADS * 4 * 3];
    float texcoords[FONT_BATCH_QUADS * 4 * 2];
    float colors[FONT_BATCH_QUADS * 4 * 4];
    unsigned int indices[FONT_BATCH_QUADS * 6];
};

// An empty batch sends nothing, so the closing flush is harmless after exactly 256 glyphs have
// already gone out.
static void font_batch_flush(FontBatch *batch)
{
    if (batch->count > 0)
        g_font_flush(batch->count, batch->vertices, batch->texcoords, batch->indices,
                     batch->colors);
    batch->count = 0;
}

// Vertices 0 top left, 1 top right, 2 bottom left, 3 bottom right.
static void font_batch_add(FontBatch *batch, float x0, float y0, float x1, float y1,
                           const float cell[4], const float color[4])
{
    int q = batch->count;
    // y grows upwards on screen while sheet rows run downwards, so the upper vertices (y1) pair
    // with the cell's top edge, cell[1].
    const float pos[4][2] = {{x0, y1}, {x1, y1}, {x0, y0}, {x1, y0}};
    const float tex[4][2] = {
        {cell[0], cell[1]}, {cell[2], cell[1]}, {cell[0], cell[3]}, {cell[2], cell[3]}};
    for (int v = 0; v < 4; v++) {
        float *vert = batch->vertices + (q * 4 + v) * 3;
        vert[0] = pos[v][0];
        vert[1] = pos[v][1];
        vert[2] = 0.0f;
        memcpy(batch->texcoords + (q * 4 + v) * 2, tex[v], sizeof tex[v]);
        memcpy(batch->colors + (q * 4 + v) * 4, color, 4 * sizeof(float));
    }
    // Two triangles sharing the diagonal 2-1, both counter-clockwise with y up. Quad 3 starts at
    // vertex 12 and gets 14, 13, 12, 14, 15, 13.
    static const unsigned int ORDER[6] = {2, 1, 0, 2, 3, 1};
    for (int i = 0; i < 6; i++)
        batch->indices[q * 6 + i] = (unsigned int)(q * 4) + ORDER[i];
    // Flushing as soon as the batch is full means the next add always finds room.
    if (++batch->count == FONT_BATCH_QUADS)
        font_batch_flush(batch);
}

static void font_glyph_color(float r, float g, float b, float a, int style, float out[4])
{
    if (style & FONT_STYLE_CALLER) {
        out[0] = r;
        out[1] = g;
        out[2] = b;
        // Bold lightens the caller's colour: 0.5 becomes 0.75, and 0.9 is held at 1.
        if (style & FONT_STYLE_BOLD)
            for (int i = 0; i < 3; i++)
                out[i] = out[i] + 0.25f > 1.0f ? 1.0f : out[i] + 0.25f;
    } else {
        memcpy(out, g_font_palette[style & (FONT_STYLE_COLOR | FONT_STYLE_BOLD)],
               3 * sizeof(float));
    }
    // Alpha comes from the caller even for palette colours, so faded text and half-transparent
    // shadows stay so after a colour escape.
    out[3] = a;
}

void font_draw_ex(float r, float g, float b, float a, const char *text, int style)
{
    const Font *font = &g_font_text;
    // Returns before any GL call, so a text with nothing to show leaves the GL state alone.
    // Otherwise the blend, texture and environment settings below stay in force afterwards.
    if (!text || font_is_blank(text) || !font->texture)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, font->texture);

    FontBatch batch;
    batch.count = 0;
    const float space = font->advance[(unsigned char)' '];
    float x = 0.0f, line = 0.0f;
    const char *p = text;
    while (*p) {
        unsigned char c = (unsigned char)*p;
        if (c == FONT_ESC) {
            // `style` is this call's own copy: a colour carries over line breaks but not into the
            // next draw.
            p = font_skip_escape(p, &style);
            continue;
        }
        p++;
        if (c == ' ') {
            x += space;
        } else if (c == '\r') {
            x = 0.0f;
        } else if (c == '\n') {
            line -= 1.0f;
            x = 0.0f;
        } else if (c == '\t') {
            x = font_next_tab(x, space);
        } else {
            float color[4];
            font_glyph_color(r, g, b, a, style, color);
            float advance = font->advance[c];
            // The quad is one line high and as wide as the advance, which keeps the proportions of
            // the cell.
            font_batch_add(&batch, x, line, x + advance, line + 1.0f, font->glyphs[c], color);
            x += advance;
        }
    }
    font_batch_flush(&batch);
}

void font_draw_rgba(float r, float g, float b, float a, const char *text)
{
    font_draw_ex(r, g, b, a, text, FONT_STYLE_PLAIN);
}

void font_draw(const char *text)
{
    font_draw_ex(1.0f, 1.0f, 1.0f, 1.0f, text, FONT_STYLE_PLAIN);
}

void font_draw_shadow_rgba(float r, float g, float b, float a, const char *text)
{
    // The shadow goes first so that the text blends over it, and the matrix is restored in between
    // so that only the shadow is shifted.
    glPushMatrix();
    glTranslatef(FONT_SHADOW_OFFSET, -FONT_SHADOW_OFFSET, 0.0f);
    font_draw_ex(0.0f, 0.0f, 0.0f, a * 0.5f, text, FONT_STYLE_SHADOW_PASS);
    glPopMatrix();
    font_draw_ex(r, g, b, a, text, FONT_STYLE_PLAIN);
}

void font_draw_shadow(const char *text)
{
    font_draw_shadow_rgba(0.75f, 0.75f, 0.75f, 1.0f, text);
}

// Draws the text moved right by `dx`, with or without its shadow.
static void font_draw_moved(float r, float g, float b, float a, float dx, const char *text,
                            int shadow)
{
    glPushMatrix();
    glTranslatef(dx, 0.0f, 0.0f);
    if (shadow)
        font_draw_shadow_rgba(r, g, b, a, text);
    else
        font_draw_rgba(r, g, b, a, text);
    glPopMatrix();
}

void font_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text)
{
    // Between x0 = 2 and x1 = 10 a width of 3 starts at 4.5; a width of 12 starts at 0 and sticks
    // out equally on both sides. With several lines, the last one sets the shift for the whole
    // text.
    font_draw_moved(r, g, b, a, x0 + ((x1 - x0) - font_text_width(text)) / 2.0f, text, 0);
}

void font_draw_shadow_centered(float r, float g, float b, float a, float x0, float x1,
                               const char *text)
{
    font_draw_moved(r, g, b, a, x0 + ((x1 - x0) - font_text_width(text)) / 2.0f, text, 1);
}

void font_draw_shadow_right(float r, float g, float b, float a, float x, const char *text)
{
    // `x` is the right edge, where the last line ends.
    font_draw_moved(r, g, b, a, x - font_text_width(text), text, 1);
}

// ---------------------------------------------------------------------------------------------
// Number plates

// A glyph's cell in sheet pixels. Cells lie on whole pixels, so the fractions are rounded back
// to them (truncating could lose a column to the float error of the fraction).
static void font_glyph_pixels(const Font *font, unsigned char c, int rect[4])
{
    const float *cell = font->glyphs[c];
    const int size[4] = {font->width, font->height, font->width, font->height};
    for (int i = 0; i < 4; i++)
        rect[i] = (int)(cell[i] * (float)size[i] + 0.5f);
}

// The pixel cell of the next byte of text outside escapes and the text after it; null at the end.
static const char *font_next_cell(const Font *font, const char *p, int rect[4])
{
    // A loop, since escapes may follow each other directly. Their colours are ignored on plates.
    while (*p == FONT_ESC)
        p = font_skip_escape(p, nullptr);
    if (!*p)
        return nullptr;
    font_glyph_pixels(font, (unsigned char)*p, rect);
    return p + 1;
}

// Width is the sum of the cell widths and height that of the tallest cell; a text without cells
// gives 0 by 0.
static void font_raster_measure(const Font *font, const char *text, int *width, int *height)
{
    *width = *height = 0;
    int rect[4];
    for (const char *p = text; (p = font_next_cell(font, p, rect));) {
        *width += rect[2] - rect[0];
        if (rect[3] - rect[1] > *height)
            *height = rect[3] - rect[1];
    }
}

static uint8_t font_blend_byte(float v)
{
    // Negated so that a NaN also ends as 0, before the cast to an integer.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : (uint8_t)(int)v;
}

static void font_blend_pixel(uint8_t *dst, const uint8_t *src, float r, float g, float b, float a)
{
    float alpha = (float)src[3] / 255.0f * a;
    float keep = 1.0f - alpha;
    const float tint[3] = {r, g, b};
    for (int i = 0; i < 3; i++)
        dst[i] = font_blend_byte(
            ((float)src[i] / 255.0f * tint[i] * alpha + (float)dst[i] / 255.0f * keep) * 255.0f);
    // The alpha channel is blended with the same factors as the colours. An opaque sheet pixel at
    // a = 0.5 over a transparent one gives 0.25 * 255, stored as 63.
    dst[3] = font_blend_byte((alpha * alpha + (float)dst[3] / 255.0f * keep) * 255.0f);
}

void font_raster_rgba(uint8_t *pixels, int width, int height, float r, float g, float b, float a,
                      const char *text)
{
    const Font *font = &g_font_digits;
    if (!font->pixels || !pixels || !text || width <= 0 || height <= 0)
        return;
    int text_w, text_h;
    font_raster_measure(font, text, &text_w, &text_h);
    // At width 64 the limit is 72: a text of 72 pixels keeps the normal digits, one of 73
    // switches. The condensed text is measured again because the centring below uses its size.
    if ((9 * (long)width) / 8 < text_w && g_font_digits_condensed.pixels) {
        font = &g_font_digits_condensed;
        font_raster_measure(font, text, &text_w, &text_h);
    }

    // May be negative for a wide text: 72 pixels in a width of 64 start at -4, and the bounds
    // tests below cut off the overhang.
    int x = width / 2 - text_w / 2;
    int y = height / 2 - text_h / 2;
    int rect[4];
    for (const char *p = text; (p = font_next_cell(font, p, rect));) {
        for (int gy = rect[1]; gy < rect[3]; gy++) {
            int dy = y + gy - rect[1];
            // Checks the source row against the sheet and the target row against the image; the
            // columns get the same pair of tests.
            if (gy < 0 || gy >= font->height || dy < 0 || dy >= height)
                continue;
            for (int gx = rect[0]; gx < rect[2]; gx++) {
                int dx = x + gx - rect[0];
                if (gx < 0 || gx >= font->width || dx < 0 || dx >= width)
                    continue;
                font_blend_pixel(pixels + 4 * ((size_t)dy * (size_t)width + (size_t)dx),
                                 font->pixels + 4 * ((size_t)gy * (size_t)font->width + (size_t)gx),
                                 r, g, b, a);
            }
        }
        // The pen moves on even when the glyph was clipped, so later digits keep their places.
        x += rect[2] - rect[0];
    }
}

// The digit rasteriser's text on transparent white, recoloured, framed and uploaded.
unsigned int tex_create_text(const char *text, int width, int height, const uint8_t background[3],
                             const uint8_t foreground[3])
{
    const size_t bytes = img_chain_bytes(width, height, 4);
    if (!bytes) { // nothing to paint: a texture name all the same, as for any empty image
        static const uint8_t NONE[4] = {0, 0, 0, 0};
        return tex_upload(NONE, 0, 0, 4, 0);
    }
    uint8_t *chain = (uint8_t *)util_xmalloc(bytes);
    static const uint8_t CLEAR[4] = {255, 255, 255, 0};
    const size_t pixels = (size_t)width * (size_t)height;
    // Fills level 0 only; the rest of the block is still uninitialised when it reaches
    // tex_finish_plate.
    for (size_t i = 0; i < pixels; i++)
        memcpy(chain + 4 * i, CLEAR, 4);
    // Painted with a white tint, which leaves the sheet's colours unchanged; the plate's own
    // colours are applied in the next step. Without loaded digits the image stays blank, but a
    // texture is still made.
    font_raster_rgba(chain, width, height, 1.0f, 1.0f, 1.0f, 1.0f, text);
    unsigned int texture = tex_finish_plate(chain, width, height, background, foreground);
    free(chain);
    return texture;
}
