// Tests of the software-drawn window: bitmap depths and pitch, copying to the window, palettes.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>

#include "platform/torv.h"
#include "tests/support/gl_window.h"

namespace {

// The colour the window shows at (x, y) after a copy.
void window_pixel(TorvWindow *window, int x, int y, Uint8 *r, Uint8 *g, Uint8 *b)
{
    SDL_Surface *screen = SDL_GetWindowSurface(window->native);
    // A fatal gtest assertion needs a function that returns void, so the colour comes back through
    // the pointers.
    ASSERT_NE(screen, nullptr);
    // The pitch counts bytes and may include padding after the last pixel, so rows are stepped by
    // it and not by the width times the pixel size.
    const Uint8 *row = (const Uint8 *)screen->pixels + (size_t)y * screen->pitch;
    Uint32 value = 0;
    // Only the pixel's own bytes are copied. The rest of value stays 0, and memcpy works at any
    // alignment, as a 3-byte pixel needs.
    memcpy(&value, row + (size_t)x * screen->format->BytesPerPixel, screen->format->BytesPerPixel);
    SDL_GetRGB(value, screen->format, r, g, b);
}

} // namespace

TEST(DibWindow, BitmapHasTheDepthAndAPitchRoundedToFourBytes)
{
    ASSERT_FALSE(test_log_path().empty());
    struct Case {
        // An odd width makes the rounding visible: 33 pixels take 33 bytes at 8 bits (36 rounded
        // up), 66 at 15 or 16 bits (68) and 99 at 24 bits (100). At 32 bits the 132 bytes already
        // divide by four.
        int bits;
        int pitch; // for a width of 33
    } cases[] = {{8, 36}, {15, 68}, {16, 68}, {24, 100}, {32, 132}};
    for (const Case &c : cases) {
        TorvWindow *window = torv_dib_window_create("Bitmap", 33, 20, c.bits);
        ASSERT_NE(window, nullptr) << c.bits;
        EXPECT_EQ(window->flags & TORV_WINDOW_GL, 0);
        EXPECT_NE(torv_dib_window_dc(window), nullptr);
        TorvSurface *surface = torv_dib_frame_begin(window);
        ASSERT_NE(surface, nullptr) << c.bits;
        EXPECT_NE(surface->pixels, nullptr);
        EXPECT_EQ(surface->width, 33);
        EXPECT_EQ(surface->height, 20);
        EXPECT_EQ(surface->pitch, c.pitch) << c.bits;
        EXPECT_EQ(torv_dib_frame_end(window), 1);
        // An OpenGL frame is not offered by a software window, and the other way round.
        EXPECT_EQ(torv_frame_begin(window), nullptr);
        EXPECT_EQ(torv_frame_end(window), 0);
        torv_window_destroy(window);
    }
    // A depth outside the table gives no window at all, rather than one at a nearby depth.
    EXPECT_EQ(torv_dib_window_create("Bitmap", 33, 20, 12), nullptr);
}

TEST(DibWindow, FrameEndShowsTheBitmap)
{
    ASSERT_FALSE(test_log_path().empty());
    TorvWindow *window = torv_dib_window_create("True colour", 40, 30, 32);
    ASSERT_NE(window, nullptr);
    TorvSurface *surface = torv_dib_frame_begin(window);
    ASSERT_NE(surface, nullptr);
    for (int y = 0; y < surface->height; y++) {
        Uint32 *row = (Uint32 *)((Uint8 *)surface->pixels + (size_t)y * surface->pitch);
        for (int x = 0; x < surface->width; x++)
            row[x] = x < 20 ? 0x00ff8000u : 0x000040c0u; // x r g b
    }
    ASSERT_EQ(torv_dib_frame_end(window), 1);
    Uint8 r, g, b;
    // The colours are read from the window's own surface, not from the bitmap, so this checks the
    // copy. Column 3 lies left of the split at 20 and column 30 right of it.
    window_pixel(window, 3, 4, &r, &g, &b);
    EXPECT_EQ(r, 0xff);
    EXPECT_EQ(g, 0x80);
    EXPECT_EQ(b, 0x00);
    window_pixel(window, 30, 25, &r, &g, &b);
    EXPECT_EQ(r, 0x00);
    EXPECT_EQ(g, 0x40);
    EXPECT_EQ(b, 0xc0);

    SDL_HideWindow(window->native);
    // A hidden window gives no surface, so there is no frame to end here.
    EXPECT_EQ(torv_dib_frame_begin(window), nullptr);
    torv_window_destroy(window);
}

TEST(DibWindow, PaletteColoursEightBitPixelsAndKeepsMarkedEntries)
{
    ASSERT_FALSE(test_log_path().empty());
    TorvWindow *window = torv_dib_window_create("Palette", 16, 16, 8);
    ASSERT_NE(window, nullptr);
    unsigned char first[256][4] = {};
    first[1][0] = 200; // entry 1: red-ish
    first[2][2] = 90;  // entry 2: blue-ish
    unsigned char second[256][4] = {};
    second[1][1] = 255; // entry 1 becomes green
    // The entry's colour bytes are all 0, so if the mark in its fourth byte were ignored, pixels
    // of value 2 would turn black instead of staying at blue 90.
    second[2][3] = 1;   // entry 2 keeps what it has
    TorvPalette *palette = torv_palette_create(&first[0][0]);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(torv_window_set_palette(window, palette), 1);
    torv_palette_release(palette); // the window keeps its own reference
    TorvPalette *next = torv_palette_create(&second[0][0]);
    ASSERT_NE(next, nullptr);

    struct Step {
        TorvPalette *palette;
        // The first step has no palette of its own and shows the one set above. The second
        // replaces it: entry 1 goes from (200, 0, 0) to (0, 255, 0).
        Uint8 one[3], two[3];
    } steps[] = {{nullptr, {200, 0, 0}, {0, 0, 90}}, {next, {0, 255, 0}, {0, 0, 90}}};
    for (const Step &step : steps) {
        if (step.palette) {
            ASSERT_EQ(torv_window_set_palette(window, step.palette), 1);
        }
        TorvSurface *surface = torv_dib_frame_begin(window);
        ASSERT_NE(surface, nullptr);
        Uint8 *pixels = (Uint8 *)surface->pixels;
        // These are palette indexes, not colours. Both steps write the same two, so a different
        // result comes from the palette.
        pixels[0] = 1;
        pixels[1] = 2;
        ASSERT_EQ(torv_dib_frame_end(window), 1);
        Uint8 r, g, b;
        window_pixel(window, 0, 0, &r, &g, &b);
        EXPECT_EQ(r, step.one[0]);
        EXPECT_EQ(g, step.one[1]);
        EXPECT_EQ(b, step.one[2]);
        window_pixel(window, 1, 0, &r, &g, &b);
        EXPECT_EQ(r, step.two[0]);
        EXPECT_EQ(g, step.two[1]);
        EXPECT_EQ(b, step.two[2]);
    }
    // One reference is the test's, from creation, and one the window's. The count must be read
    // before the test gives up its own.
    EXPECT_EQ(next->references, 2);
    torv_palette_release(next);
    torv_window_destroy(window); // drops the last reference
}
