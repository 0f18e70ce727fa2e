// The software-drawn window: an off-screen bitmap in the window's depth, copied to the window per frame.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/torv_window.h"

// Draws a window's frames on the CPU into an off-screen SDL surface and copies that surface to the
// window. Creation turns the depth bits of the mode into a pixel format and hangs the bitmap on
// the window. A successful frame begin returns with the window lock held, and frame end copies the
// bitmap and gives the lock back, so the two must be paired. Palettes are reference counted and
// change how the stored indices of an 8-bit bitmap look at the next copy.
static Uint32 dib_pixel_format(int bits)
{
    switch (bits) {
    case 8:
        return SDL_PIXELFORMAT_INDEX8;
    case 15:
        return SDL_PIXELFORMAT_RGB555;
    case 16:
        return SDL_PIXELFORMAT_RGB565;
    case 24:
        return SDL_PIXELFORMAT_RGB24;
    case 32:
        return SDL_PIXELFORMAT_RGB888; // 8-8-8 with an unused fourth byte
    }
    return SDL_PIXELFORMAT_UNKNOWN;
}

TorvWindow *torv_dib_window_create(const char *title, int width, int height, int mode)
{
    Uint32 format = dib_pixel_format(mode & TORV_MODE_DEPTH_MASK);
    // An unlisted depth is refused before any window exists, so there is nothing to undo.
    if (format == SDL_PIXELFORMAT_UNKNOWN)
        return nullptr;
    // The copy to the window is a plain CPU blit; SDL must not route it through an OpenGL renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    TorvWindow *window = torv_window_create(title, width, height, mode | TORV_MODE_SOFTWARE);
    if (!window)
        return nullptr;
    window->dib = (TorvDibWindow *)calloc(1, sizeof(TorvDibWindow));
    if (window->dib) // rows top-down, pitch rounded up to 4 bytes
        window->dib->bitmap = SDL_CreateRGBSurfaceWithFormat(0, window->width, window->height,
                                                             SDL_BITSPERPIXEL(format), format);
    // calloc leaves the bitmap pointer null, so this one test covers both failed allocations.
    if (!window->dib || !window->dib->bitmap) {
        torv_window_destroy(window);
        return nullptr;
    }
    return window;
}

TorvSurface *torv_dib_frame_begin(TorvWindow *window)
{
    if (!window || !window->dib)
        return nullptr;
    // Tested before the lock is taken, so this exit owes no unlock.
    if (SDL_GetWindowFlags(window->native) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))
        return nullptr;
    torv_mutex_lock(window->window_lock);
    // Mode switches set this flag under the same lock, so it cannot change between a successful
    // begin and its end.
    if (window->suspended) {
        torv_mutex_unlock(window->window_lock);
        return nullptr;
    }
    SDL_Surface *bitmap = window->dib->bitmap;
    window->surface.pixels = bitmap->pixels;
    window->surface.width = bitmap->w;
    window->surface.height = bitmap->h;
    window->surface.pitch = bitmap->pitch;
    window->surface.reserved = 0;
    return &window->surface;
}

int torv_dib_window_blit(TorvWindow *window)
{
    if (!window || !window->dib)
        return 0;
    // Fetched for every copy because SDL invalidates the window surface when the window is
    // resized.
    SDL_Surface *screen = SDL_GetWindowSurface(window->native);
    if (!screen)
        return 0;
    if (SDL_BlitSurface(window->dib->bitmap, nullptr, screen, nullptr) != 0)
        return 0;
    return SDL_UpdateWindowSurface(window->native) == 0;
}

int torv_dib_frame_end(TorvWindow *window)
{
    if (!window || !window->dib)
        return 0;
    int shown = torv_dib_window_blit(window);
    // Released even when the copy failed, or the next switch or frame could block.
    torv_mutex_unlock(window->window_lock);
    return shown;
}

void *torv_dib_window_dc(TorvWindow *window)
{
    return window && window->dib ? window->dib->bitmap : nullptr;
}

TorvPalette *torv_palette_create(const unsigned char *quadruples)
{
    TorvPalette *palette = (TorvPalette *)calloc(1, sizeof(TorvPalette));
    if (!palette)
        return nullptr;
    // This reference is the caller's; a window using the palette adds its own.
    palette->references = 1;
    if (quadruples)
        memcpy(palette->entries, quadruples, sizeof palette->entries);
    return palette;
}

void torv_palette_release(TorvPalette *palette)
{
    if (palette && --palette->references <= 0)
        free(palette);
}

int torv_window_set_palette(TorvWindow *window, TorvPalette *palette)
{
    if (!window)
        return 0;
    // Taken before the old one is dropped: setting the same palette again at count 1 goes 1, 2, 1
    // and never frees it.
    if (palette)
        palette->references++;
    torv_palette_release(window->palette);
    window->palette = palette;
    SDL_Palette *colours =
        window->dib && window->dib->bitmap->format ? window->dib->bitmap->format->palette : nullptr;
    // Without a colour table in the bitmap, the palette is still recorded and the call succeeds.
    if (!palette || !colours)
        return 1;
    // There is no system palette to fall back to: an entry marked "keep" keeps the colour it has.
    SDL_Color table[256];
    int count = colours->ncolors < 256 ? colours->ncolors : 256;
    for (int i = 0; i < count; i++) {
        const unsigned char *entry = palette->entries[i];
        if (entry[3] & 1) {
            table[i] = colours->colors[i];
        } else {
            table[i].r = entry[0];
            table[i].g = entry[1];
            table[i].b = entry[2];
            table[i].a = 255;
        }
    }
    return SDL_SetPaletteColors(colours, table, 0, count) == 0;
}
