// Display modes: the video subsystem's lifetime, the list of modes and the mode of a fullscreen window.
#include "platform/torv_display.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>

#include "platform/torv_log.h"
#include "platform/torv_window.h"

static TorvDisplayMode *s_modes; // built once, kept for the run

int torv_video_start(void)
{
    // Ctrl-C and SIGTERM must stay the program's own (the window code turns them into an orderly
    // quit); without this SDL turns them into a quit event that no binding uses.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A fullscreen window that loses the foreground gives the desktop its mode back.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        torv_log("Can't start video: %s\n", SDL_GetError());
        return 0;
    }
    return 1;
}

void torv_video_stop(void)
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

static int depth_is_listed(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

static int mode_bits(const SDL_DisplayMode *mode)
{
    return (int)SDL_BITSPERPIXEL(mode->format);
}

const TorvDisplayMode *torv_display_modes_get(void)
{
    if (s_modes)
        return s_modes;
    int started = torv_video_start();
    int count = started ? SDL_GetNumDisplayModes(0) : 0;
    if (count < 0)
        count = 0;
    TorvDisplayMode *modes = (TorvDisplayMode *)calloc((size_t)count + 2, sizeof(TorvDisplayMode));
    if (!modes) {
        if (started)
            torv_video_stop();
        return nullptr;
    }
    int n = 0;
    SDL_DisplayMode mode;
    if (started && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        int bits = mode_bits(&mode);
        if (depth_is_listed(bits)) {
            modes[n].width = mode.w;
            modes[n].height = mode.h;
            modes[n].bits = bits;
            n++;
            torv_log("Registry mode is %dx%dx%d@%dhz\n", mode.w, mode.h, bits, mode.refresh_rate);
        } else {
            torv_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", mode.w, mode.h, bits,
                     mode.refresh_rate);
        }
    }
    for (int i = 0; i < count; i++) {
        if (SDL_GetDisplayMode(0, i, &mode) != 0)
            continue;
        int bits = mode_bits(&mode);
        if (!depth_is_listed(bits)) {
            torv_log("Found mode %dx%dx%d@%dhz (ignored)\n", mode.w, mode.h, bits,
                     mode.refresh_rate);
            continue;
        }
        int seen = 0;
        for (int k = 0; k < n && !seen; k++)
            seen = modes[k].width == mode.w && modes[k].height == mode.h && modes[k].bits == bits;
        if (seen)
            continue;
        modes[n].width = mode.w;
        modes[n].height = mode.h;
        modes[n].bits = bits;
        n++;
        torv_log("Found mode %dx%dx%d@%dhz\n", mode.w, mode.h, bits, mode.refresh_rate);
    }
    // modes[n] stays {0, 0, 0}: the terminator (calloc'd, n <= count + 1)
    if (started)
        torv_video_stop();
    s_modes = modes;
    return s_modes;
}

void torv_display_mode_choose(const TorvDisplayMode *modes, int width, int height,
                              int registry_width, int registry_height, int *chosen_width,
                              int *chosen_height)
{
    int64_t best_w = 1000000, best_h = 1000000;
    int found = 0;
    for (const TorvDisplayMode *m = modes; m && (m->width || m->height || m->bits); m++) {
        if (m->width < width || m->height < height)
            continue;
        if ((m->width - (int64_t)width) + (m->height - (int64_t)height) <
            (best_w - width) + (best_h - height)) {
            best_w = m->width;
            best_h = m->height;
            found = 1;
        }
    }
    *chosen_width = found ? (int)best_w : registry_width;
    *chosen_height = found ? (int)best_h : registry_height;
}

int torv_fullscreen_size(int width, int height, int *chosen_width, int *chosen_height)
{
    SDL_DisplayMode desktop;
    int registry_read = SDL_GetDesktopDisplayMode(0, &desktop) == 0;
    int registry_width = registry_read ? desktop.w : 640;
    int registry_height = registry_read ? desktop.h : 480;
    *chosen_width = registry_width;
    *chosen_height = registry_height;
    if (width == 0 || height == 0)
        return 1;
    torv_display_mode_choose(torv_display_modes_get(), width, height, registry_width,
                             registry_height, chosen_width, chosen_height);
    return registry_read && *chosen_width == registry_width && *chosen_height == registry_height;
}

int torv_set_fullscreen_mode(TorvWindow *window, int width, int height)
{
    int chosen_width, chosen_height;
    int desktop = torv_fullscreen_size(width, height, &chosen_width, &chosen_height);
    window->fullscreen_width = chosen_width;
    window->fullscreen_height = chosen_height;
    if (desktop)
        return SDL_SetWindowFullscreen(window->native, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    // Switch the display for the time of this program only, keeping the colour depth.
    SDL_DisplayMode mode = {};
    SDL_DisplayMode current;
    if (SDL_GetDesktopDisplayMode(0, &current) == 0)
        mode.format = current.format;
    mode.w = chosen_width;
    mode.h = chosen_height;
    // A refused mode still leaves a fullscreen window (in whatever mode SDL finds closest).
    int accepted = SDL_SetWindowDisplayMode(window->native, &mode) == 0;
    accepted &= SDL_SetWindowFullscreen(window->native, SDL_WINDOW_FULLSCREEN) == 0;
    return accepted;
}
