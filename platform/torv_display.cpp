// Display modes: the video subsystem's lifetime, the list of modes, the mode of a fullscreen window
// and the switches between a framed window and fullscreen at run time.
//
// SDL stands in for the display settings of the system: its desktop mode is the registry mode, its
// enumeration (largest width first, then height, depth and refresh rate) is the system's order, and
// a switch passes the exact listed mode to SDL rather than letting SDL look for a close one, so the
// chooser below stays the one that decides. Where the display cannot switch modes at all (Wayland,
// a bare virtual X server) a fullscreen window falls back to covering the desktop in its own mode.
#include "platform/torv_display.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>

#include "platform/torv_log.h"
#include "platform/torv_window.h"

static TorvDisplayMode *s_modes; // built once, kept for the run
static uint32_t s_request_event; // SDL event type of posted mode requests, 0 until registered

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

// --- the system's modes ------------------------------------------------------------------------

static void system_mode_from_sdl(const SDL_DisplayMode *from, TorvSystemMode *to)
{
    to->width = from->w;
    to->height = from->h;
    to->bits = (int)SDL_BITSPERPIXEL(from->format);
    to->refresh = from->refresh_rate;
}

static int sdl_registry_mode(TorvSystemMode *mode)
{
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        return 0;
    system_mode_from_sdl(&desktop, mode);
    return 1;
}

static int sdl_mode_count(void)
{
    return SDL_GetNumDisplayModes(0); // negative while video is not running
}

static int sdl_mode_get(int index, TorvSystemMode *mode)
{
    SDL_DisplayMode found;
    if (SDL_GetDisplayMode(0, index, &found) != 0)
        return 0;
    system_mode_from_sdl(&found, mode);
    return 1;
}

static const TorvDisplaySource s_sdl_source = {sdl_registry_mode, sdl_mode_count, sdl_mode_get};

static int depth_is_listed(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

TorvDisplayMode *torv_display_modes_build(const TorvDisplaySource *source)
{
    int count = source->mode_count();
    if (count < 0)
        count = 0;
    // The registry mode, every enumerated one and the terminator.
    TorvDisplayMode *modes = (TorvDisplayMode *)calloc((size_t)count + 2, sizeof(TorvDisplayMode));
    if (!modes)
        return nullptr;
    int n = 0;
    TorvSystemMode mode;
    if (source->registry_mode(&mode)) {
        if (depth_is_listed(mode.bits)) {
            modes[n++] = {mode.width, mode.height, mode.bits};
            torv_log("Registry mode is %dx%dx%d@%dhz\n", mode.width, mode.height, mode.bits,
                     mode.refresh);
        } else {
            torv_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", mode.width, mode.height,
                     mode.bits, mode.refresh);
        }
    }
    for (int i = 0; i < count; i++) {
        if (!source->mode_get(i, &mode))
            continue;
        if (!depth_is_listed(mode.bits)) {
            torv_log("Found mode %dx%dx%d@%dhz (ignored)\n", mode.width, mode.height, mode.bits,
                     mode.refresh);
            continue;
        }
        // Refresh rates are not compared: a size and depth is listed once.
        int seen = 0;
        for (int k = 0; k < n && !seen; k++)
            seen = modes[k].width == mode.width && modes[k].height == mode.height &&
                   modes[k].bits == mode.bits;
        if (seen)
            continue;
        modes[n++] = {mode.width, mode.height, mode.bits};
        torv_log("Found mode %dx%dx%d@%dhz\n", mode.width, mode.height, mode.bits, mode.refresh);
    }
    // modes[n] stays {0, 0, 0}: the terminator (calloc'd, n <= count + 1)
    return modes;
}

const TorvDisplayMode *torv_display_modes_get(void)
{
    if (s_modes)
        return s_modes;
    // Without video the SDL queries fail and the list is just the terminator.
    int started = torv_video_start();
    s_modes = torv_display_modes_build(&s_sdl_source);
    if (started)
        torv_video_stop();
    return s_modes;
}

// --- choosing and setting a mode ---------------------------------------------------------------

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

int torv_fullscreen_choice(const TorvDisplayMode *modes, int width, int height, int registry_read,
                           int registry_width, int registry_height, int *chosen_width,
                           int *chosen_height)
{
    *chosen_width = registry_width;
    *chosen_height = registry_height;
    if (width == 0 || height == 0)
        return 1;
    torv_display_mode_choose(modes, width, height, registry_width, registry_height, chosen_width,
                             chosen_height);
    return registry_read && *chosen_width == registry_width && *chosen_height == registry_height;
}

int torv_fullscreen_size(int width, int height, int *chosen_width, int *chosen_height)
{
    TorvSystemMode desktop;
    int registry_read = sdl_registry_mode(&desktop);
    return torv_fullscreen_choice(
        torv_display_modes_get(), width, height, registry_read, registry_read ? desktop.width : 640,
        registry_read ? desktop.height : 480, chosen_width, chosen_height);
}

// The system's own record of a listed size in the desktop's depth, the first in the system's order
// (its highest refresh rate); 0 when the system lists no such size.
static int sdl_mode_of_size(int width, int height, SDL_DisplayMode *mode)
{
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        return 0;
    int any = 0;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode found;
        if (SDL_GetDisplayMode(0, i, &found) != 0 || found.w != width || found.h != height)
            continue;
        if (SDL_BITSPERPIXEL(found.format) == SDL_BITSPERPIXEL(desktop.format)) {
            *mode = found;
            return 1;
        }
        if (!any)
            *mode = found;
        any = 1;
    }
    return any;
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
    if (!sdl_mode_of_size(chosen_width, chosen_height, &mode)) {
        SDL_DisplayMode current;
        if (SDL_GetDesktopDisplayMode(0, &current) == 0)
            mode.format = current.format;
        mode.w = chosen_width;
        mode.h = chosen_height;
    }
    int accepted = SDL_SetWindowDisplayMode(window->native, &mode) == 0;
    if (SDL_SetWindowFullscreen(window->native, SDL_WINDOW_FULLSCREEN) != 0) {
        // A display that cannot switch still gets a fullscreen window, in its own mode.
        accepted = 0;
        SDL_SetWindowFullscreen(window->native, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    return accepted;
}

// --- switches at run time ----------------------------------------------------------------------

static void window_suspend(TorvWindow *window, int suspended)
{
    torv_mutex_lock(window->window_lock);
    window->suspended = suspended;
    torv_mutex_unlock(window->window_lock);
}

int torv_window_enter_fullscreen(TorvWindow *window, int width, int height)
{
    if (!window || !(window->flags & TORV_WINDOW_GL))
        return 0;
    window->flags &= (unsigned char)~TORV_WINDOW_FULLSCREEN;
    SDL_Window *native = window->native;
    int chosen_width, chosen_height;
    torv_fullscreen_size(width, height, &chosen_width, &chosen_height);
    // SDL keeps the geometry of a fullscreen window to itself: one that is fullscreen at another
    // size becomes a plain window first, so that the frameless geometry below takes effect.
    int current_width = 0, current_height = 0;
    SDL_GetWindowSize(native, &current_width, &current_height);
    if ((SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN) &&
        (current_width != chosen_width || current_height != chosen_height))
        SDL_SetWindowFullscreen(native, 0);
    // Frameless at (0, 0) and covering the mode: without a window manager nobody else would place
    // or size it.
    SDL_SetWindowBordered(native, SDL_FALSE);
    SDL_SetWindowResizable(native, SDL_FALSE);
    SDL_SetWindowPosition(native, 0, 0);
    SDL_SetWindowSize(native, chosen_width, chosen_height);
    torv_set_fullscreen_mode(window, width, height);
    SDL_ShowWindow(native);
    window->flags |= TORV_WINDOW_FULLSCREEN;
    return 1;
}

// A framed window whose client area is width x height (0: the whole desktop) at (0, 0), in the
// desktop's own mode.
static void window_enter_framed(TorvWindow *window, int width, int height)
{
    SDL_Window *native = window->native;
    SDL_HideWindow(native);
    SDL_SetWindowFullscreen(native, 0); // gives the display its desktop mode back
    SDL_SetWindowBordered(native, SDL_TRUE);
    SDL_SetWindowResizable(native, SDL_TRUE);
    if (width == 0 || height == 0) {
        TorvSystemMode desktop;
        if (sdl_registry_mode(&desktop)) {
            width = desktop.width;
            height = desktop.height;
        }
    }
    if (width > 0 && height > 0) // an unreadable desktop leaves the size as it is
        SDL_SetWindowSize(native, width, height);
    SDL_SetWindowAlwaysOnTop(native, SDL_FALSE);
    SDL_SetWindowPosition(native, 0, 0);
    SDL_ShowWindow(native);
}

int torv_window_set_mode(TorvWindow *window, int width, int height, int mode)
{
    if (!window || !window->native)
        return 0;
    if (!s_request_event) {
        uint32_t type = SDL_RegisterEvents(1);
        if (type == (uint32_t)-1) {
            torv_log("Can't post a mode request: %s\n", SDL_GetError());
            return 0;
        }
        s_request_event = type;
    }
    SDL_Event event;
    SDL_zero(event);
    event.type = s_request_event;
    event.user.windowID = SDL_GetWindowID(window->native);
    event.user.code = (mode & TORV_MODE_FULLSCREEN) ? TORV_REQUEST_FULLSCREEN : TORV_REQUEST_FRAMED;
    uint32_t size = ((uint32_t)width & 0xffff) << 16 | ((uint32_t)height & 0xffff);
    event.user.data1 = (void *)(uintptr_t)size;
    if (SDL_PushEvent(&event) != 1) {
        torv_log("Can't post a mode request: %s\n", SDL_GetError());
        return 0;
    }
    return 1;
}

uint32_t torv_display_request_event(void)
{
    return s_request_event;
}

void torv_window_handle_mode_request(TorvWindow *window, int request, int size)
{
    int width = (int)(((uint32_t)size >> 16) & 0xffff);
    int height = (int)((uint32_t)size & 0xffff);
    if (request == TORV_REQUEST_FULLSCREEN) {
        window_suspend(window, 1);
        torv_window_enter_fullscreen(window, width, height);
        window->flags |= TORV_WINDOW_FULLSCREEN; // also for a window that is not OpenGL-style
        window_suspend(window, 0);
    } else if (request == TORV_REQUEST_FRAMED) {
        window_suspend(window, 1);
        window->flags &= (unsigned char)~TORV_WINDOW_FULLSCREEN;
        if (window->flags & TORV_WINDOW_GL)
            window_enter_framed(window, width, height);
        window_suspend(window, 0);
    }
}

void torv_window_activate(TorvWindow *window, int active)
{
    if (!window || !(window->flags & TORV_WINDOW_FULLSCREEN))
        return;
    window_suspend(window, 1);
    if (active)
        torv_window_enter_fullscreen(window, window->fullscreen_width, window->fullscreen_height);
    else
        SDL_MinimizeWindow(window->native); // SDL gives the display its desktop mode back first
    window_suspend(window, 0);
}
