// Bitmap fonts: glyph cells found by key pixels in a font sheet, text measured and drawn in line
// heights with ANSI colour escapes, tabs, line breaks and shadows, and digits painted into
// RGBA images for number plates, and the number-plate textures made from them.
//
// A font sheet marks its cells with single key pixels of the top-left pixel's colour: along
// row 0 and along the top row of every cell row a key pixel starts a cell, and down column 0 a
// key pixel starts a cell row. A cell runs from one key pixel to the next, so every cell row
// ends with a key pixel after its last cell; the last cell row reaches the bottom of the sheet.
//
// Text is a byte string: every byte value has its own glyph slot (bytes from 128 on included).
// Calls against the subsystem order: none.
#pragma once

#include <stdint.h>

struct Font {
    unsigned int texture;  // GL texture of the sheet, 0 when none
    unsigned char *pixels; // the sheet as RGBA with its mip chain, or null when not kept
    int width, height;     // sheet size in pixels
    float glyphs[256][4];  // per byte: left, top, right, bottom of its cell as sheet fractions
    float advance[256];    // per byte: glyph width in line heights (2/3 when not in the sheet)
};

// Text style word carried through a string while it is drawn.
enum {
    FONT_STYLE_COLOR = 7,   // bits 0-2: palette colour
    FONT_STYLE_BOLD = 8,    // bright half of the palette, or the caller's colour lightened
    FONT_STYLE_CALLER = 16, // the caller's colour instead of the palette
    FONT_STYLE_SHADOW = 32, // the shadow pass of a shadowed string
    FONT_STYLE_PLAIN = FONT_STYLE_CALLER,
    FONT_STYLE_SHADOW_PASS = FONT_STYLE_CALLER | FONT_STYLE_SHADOW,
};

enum {
    FONT_BATCH_QUADS = 256,  // glyph quads per draw call
    FONT_ESCAPE_PARAMS = 64, // numbers an escape sequence may carry
    FONT_ESC = 27,
};

extern Font g_font_text;             // "@font.png": "!" .. "~", uploaded, pixels released
extern Font g_font_digits;           // "@numbers.png": "0123456789", pixels kept
extern Font g_font_digits_condensed; // "@numbers-condensed.png": "0123456789", pixels kept

// The sixteen escape colours (r, g, b; the fourth value is not used).
extern const float g_font_palette[16][4];

// Loads the three fonts (needs the GL context).
void font_init(void);
// Loads a sheet as RGBA and cuts it into cells for `chars` in order; the pixels (with their mip
// chain) stay in the font. 1 on success; 0 with "Can't open font '<name>'" in the message log
// and the font left empty when the sheet can't be read or has no pixels.
int font_load_sheet(Font *font, const char *name, const char *chars);
// The cutting step on its own: fills glyph cells and advances of `font` from a width x height
// RGBA sheet (level 0) and erases its key pixels to transparent white. Leaves texture and
// pixels alone.
void font_cut_sheet(Font *font, uint8_t *rgba, int width, int height, const char *chars);

// Consumes the escape sequence whose ESC byte `text` points at and returns the byte after it
// (the terminator when the string ends inside it). With a style given, an "ESC [ ... m"
// sequence applies its codes to it.
const char *font_skip_escape(const char *text, int *style);

// Width of the text's last line in line heights (escapes take none).
float font_text_width(const char *text);

// Draws text with the pen at the origin, the first line from y 0 to 1 and later lines below.
void font_draw_ex(float r, float g, float b, float a, const char *text, int style);
void font_draw_rgba(float r, float g, float b, float a, const char *text);
void font_draw(const char *text);
// A shadow (black at half the alpha, moved by 1/16 right and down) and then the text.
void font_draw_shadow_rgba(float r, float g, float b, float a, const char *text);
void font_draw_shadow(const char *text);
void font_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text);
void font_draw_shadow_centered(float r, float g, float b, float a, float x0, float x1,
                               const char *text);
void font_draw_shadow_right(float r, float g, float b, float a, float x, const char *text);

// Draws a batch of n glyph quads: 4 vertices (x, y, z) each, 2 texture coordinates and 4 colour
// values per vertex, 6 indices per quad.
void font_flush_quads(int n, const float *vertices, const float *texcoords,
                      const unsigned int *indices, const float *colors);
// Where the text drawing sends its batches; font_flush_quads unless a test captures them.
typedef void (*FontFlushFn)(int n, const float *vertices, const float *texcoords,
                            const unsigned int *indices, const float *colors);
extern FontFlushFn g_font_flush;

// Paints the digits of `text` centred into a width x height RGBA image, blended over it in
// colour (r, g, b, a); text wider than 9/8 of the image uses the condensed digits when loaded.
void font_raster_rgba(uint8_t *pixels, int width, int height, float r, float g, float b, float a,
                      const char *text);

// A width x height RGBA texture of `text` in the foreground colour on the background colour
// (three bytes each), the digits centred; every mip level keeps a one-pixel transparent white
// frame. A size outside the images the readers accept gives a texture without levels. The name
// keeps the texture word its callers know it by; it lives here because it paints with the digit
// fonts, which the image folder below must not reach.
unsigned int tex_create_text(const char *text, int width, int height, const uint8_t background[3],
                             const uint8_t foreground[3]);
