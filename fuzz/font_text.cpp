// Fuzz target: text as chat and rider names bring it, through escape parsing, measuring, the
// number-plate rasteriser and text-field editing.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/gfx/font.h"
#include "engine/ui/ui.h"

// A digit font of ten 3 x 5 cells with a closing key pixel, cut once.
static void fuzz_digit_font(void)
{
    static std::vector<uint8_t> sheet;
    if (!sheet.empty())
        return;
    const int w = 31, h = 5;
    sheet.assign((size_t)w * h * 4, 255);
    for (int x = 0; x <= 30; x += 3) {
        uint8_t *key = &sheet[4 * (size_t)x];
        key[0] = 255, key[1] = 0, key[2] = 255, key[3] = 255;
    }
    font_cut_sheet(&g_font_digits, sheet.data(), w, h, "0123456789");
    g_font_digits.pixels = sheet.data();
    g_font_digits.width = w;
    g_font_digits.height = h;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_digit_font();
    for (int c = 0; c < 256; c++)
        g_font_text.advance[c] = 0.5f + (float)(c % 7) * 0.125f;
    std::string text((const char *)data, size);
    const char *s = text.c_str(); // text ends at the first NUL, as it does everywhere

    float width = font_text_width(s);
    if (!(width >= 0.0f))
        __builtin_trap();
    for (const char *p = strchr(s, 27); p; p = strchr(p, 27)) {
        int style = FONT_STYLE_SHADOW_PASS;
        const char *next = font_skip_escape(p, &style);
        if (next <= p || next > s + strlen(s) || style < 0 || style > 63)
            __builtin_trap();
        p = next;
    }

    uint8_t plate[12 * 6 * 4];
    memset(plate, 0, sizeof plate);
    font_raster_rgba(plate, 12, 6, 1.0f, 0.5f, 0.25f, 1.0f, s);

    // The same bytes as keys typed into a small field, in both modes.
    for (int mode = 0; mode < 2; mode++) {
        char buffer[6];
        UiTextField field = {"Name", 5, buffer, 0, mode, {0, 0, 0, 0}};
        ui_text_set(&field, "ab");
        for (size_t i = 0; i < size; i++) {
            ui_text_key(&field, data[i] == 0xFF ? (int)UI_KEY_BACKSPACE : (int)data[i]);
            if (buffer[5] != 0 || field.caret < 0 || field.caret > (int)strlen(buffer))
                __builtin_trap();
        }
    }
    return 0;
}
