// Test fixture: font sheets drawn in memory, cells marked by key pixels, and the font records
// the text tests install in place of the loaded fonts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/font.h"
#include "engine/image/img.h"

// One row of cells: its height and the widths of its cells from the left edge. A key pixel
// starts every cell and one more closes the row after its last cell.
struct SheetRow {
    int height;
    std::vector<int> cells;
};

struct Sheet {
    int width, height;
    std::vector<uint8_t> rgba;

    uint8_t *at(int x, int y) { return &rgba[4 * ((size_t)y * (size_t)width + (size_t)x)]; }
    void set(int x, int y, const uint8_t c[4]) { memcpy(at(x, y), c, 4); }
};

inline const uint8_t SHEET_KEY[4] = {255, 0, 255, 255};
inline const uint8_t SHEET_INK[4] = {255, 255, 255, 255};
inline const uint8_t SHEET_CLEAR[4] = {0, 0, 0, 0};

// A sheet of transparent black with every cell filled with `ink` and the key pixels on top.
inline Sheet make_sheet(int width, int height, const std::vector<SheetRow> &rows,
                        const uint8_t ink[4] = SHEET_INK)
{
    Sheet s{width, height, std::vector<uint8_t>((size_t)width * (size_t)height * 4, 0)};
    int y = 0;
    for (const SheetRow &row : rows) {
        int x = 0;
        for (int w : row.cells) {
            for (int j = y; j < y + row.height && j < height; j++)
                for (int i = x; i < x + w; i++)
                    s.set(i, j, ink);
            s.set(x, y, SHEET_KEY);
            x += w;
        }
        if (x < width)
            s.set(x, y, SHEET_KEY);
        y += row.height;
    }
    return s;
}

// A digit sheet: one row of ten cells `cell_w` wide and `cell_h` tall (plus a closing column).
inline Sheet make_digit_sheet(int cell_w, int cell_h, const uint8_t ink[4] = SHEET_INK)
{
    return make_sheet(10 * cell_w + 1, cell_h, {{cell_h, std::vector<int>(10, cell_w)}}, ink);
}

// Cuts a sheet into `font` with a chain of its own, as a loaded font keeps it.
inline void install_sheet(Font *font, const Sheet &sheet, const char *chars)
{
    free(font->pixels);
    size_t bytes = img_chain_bytes(sheet.width, sheet.height, 4);
    font->pixels = (unsigned char *)calloc(1, bytes);
    memcpy(font->pixels, sheet.rgba.data(), sheet.rgba.size());
    font_cut_sheet(font, font->pixels, sheet.width, sheet.height, chars);
    img_build_mips_rgba(font->pixels, sheet.width, sheet.height);
    font->width = sheet.width;
    font->height = sheet.height;
}

// Empties a font record (pixels freed, cells and advances zero, no texture).
inline void clear_font(Font *font)
{
    free(font->pixels);
    memset(font, 0, sizeof *font);
}

// Gives every byte of the text font the same advance, and the space its own.
inline void set_uniform_advances(float glyph, float space)
{
    for (int c = 0; c < 256; c++)
        g_font_text.advance[c] = glyph;
    g_font_text.advance[(unsigned char)' '] = space;
}

// Writes a sheet as an RGB PNG (transparent pixels become opaque black); true when written.
inline bool write_sheet_png(const std::string &path, const Sheet &sheet)
{
    std::vector<uint8_t> rgb; // the writer takes the bottom row first
    for (int y = sheet.height - 1; y >= 0; y--)
        for (int x = 0; x < sheet.width; x++) {
            const uint8_t *p = &sheet.rgba[4 * ((size_t)y * (size_t)sheet.width + (size_t)x)];
            rgb.insert(rgb.end(), p, p + 3);
        }
    return img_write_png_rgb(path.c_str(), rgb.data(), sheet.width, sheet.height) == 1;
}

// The three global fonts, emptied for a test and put back afterwards.
struct SavedFonts {
    Font fonts[3];

    void save()
    {
        Font *live[3] = {&g_font_text, &g_font_digits, &g_font_digits_condensed};
        for (int i = 0; i < 3; i++) {
            fonts[i] = *live[i];
            memset(live[i], 0, sizeof(Font));
        }
    }
    void restore()
    {
        Font *live[3] = {&g_font_text, &g_font_digits, &g_font_digits_condensed};
        for (int i = 0; i < 3; i++) {
            free(live[i]->pixels);
            *live[i] = fonts[i];
        }
    }
};
