// The game window: native window, OpenGL context, frames, window events, message box, locks, arrays.
//
// The window sits on SDL2 over X11/GLX:
// - It always lives on the game thread, because SDL wants its event pump on the thread that started
//   the video subsystem. The option "threaded" is read and logged, but no message thread is started.
// - GLX treats the colour, depth, stencil and accumulation sizes asked for as minimums, where the
//   closest format is wanted; when no visual satisfies the request the window is retried with the
//   request relaxed step by step (accumulation, then stencil and alpha, then depth).
// - SDL's buffer swap reports no failure, so frame end answers 1 whenever there is a context.
// - The close button only queues the "Close" event. SIGINT and SIGTERM set g_torv_quit_request so the
//   main loop can shut down in order; SIGPIPE is ignored (video frames may go to a closed pipe).
// - A lost connection to the X server is the one way the window can vanish behind the program's
//   back: it is logged as an unexpected destroy and ends the program with status 1.
#include "platform/torv_window.h"
#include "platform/torv_input.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/torv_display.h"
#include "platform/torv_log.h"

volatile sig_atomic_t g_torv_quit_request;

static const char WINDOW_DATA_KEY[] = "torv-window";

static int s_options_read;
static int s_option_fullscreen; // stored only: fullscreen comes from the mode word
static int s_option_threaded;
static int s_signals_installed;
static SDL_Cursor *s_cursor; // the crosshair, made once per run

// --- process signals ---------------------------------------------------------------------------

static void quit_signal_handler(int signal_number)
{
    (void)signal_number;
    g_torv_quit_request = 1;
}

static void signals_install(void)
{
    if (s_signals_installed)
        return;
    s_signals_installed = 1;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = quit_signal_handler;
    sigemptyset(&action.sa_mask);
    // The first signal asks for an orderly quit; a second one, should the program hang, ends it.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// --- the X server connection -------------------------------------------------------------------
// SDL loads Xlib itself at run time; the two calls needed here are looked up in the copy it loaded,
// so the program does not link Xlib of its own.

static void *xlib_loaded(void)
{
    return dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
}

static int x_connection_lost(Display *display)
{
    (void)display;
    torv_log("Unexpected destroy message!\n");
    exit(1);
}

static void x_watch_connection(void)
{
    void *xlib = xlib_loaded();
    if (!xlib)
        return;
    typedef XIOErrorHandler (*SetHandler)(XIOErrorHandler);
    SetHandler set_handler = (SetHandler)dlsym(xlib, "XSetIOErrorHandler");
    if (set_handler)
        set_handler(x_connection_lost);
    dlclose(xlib);
}

// The X visual the window was created with: this platform's pixel-format number.
static int x_visual_id(SDL_Window *native)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(native, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    void *xlib = xlib_loaded();
    if (!xlib)
        return 0;
    typedef Status (*GetAttributes)(Display *, Window, XWindowAttributes *);
    typedef VisualID (*VisualIdOf)(Visual *);
    GetAttributes get_attributes = (GetAttributes)dlsym(xlib, "XGetWindowAttributes");
    VisualIdOf visual_id_of = (VisualIdOf)dlsym(xlib, "XVisualIDFromVisual");
    int id = 0;
    XWindowAttributes attributes;
    if (get_attributes && visual_id_of &&
        get_attributes(info.info.x11.display, info.info.x11.window, &attributes))
        id = (int)visual_id_of(attributes.visual);
    dlclose(xlib);
    return id;
}

// --- pixel formats -----------------------------------------------------------------------------

static const int PIXEL_RELAX_STEPS = 5;

// The request with the first `step` relaxations applied.
static TorvPixelFormat pixel_format_relaxed(const TorvPixelFormat *asked, int step)
{
    TorvPixelFormat format = *asked;
    if (step >= 1)
        format.accum_bits = 0;
    if (step >= 2) {
        format.stencil_bits = 0;
        format.alpha_bits = 0;
    }
    if (step >= 3 && format.depth_bits > 24)
        format.depth_bits = 24;
    if (step >= 4 && format.depth_bits > 16)
        format.depth_bits = 16;
    return format;
}

static int pixel_format_same(const TorvPixelFormat *a, const TorvPixelFormat *b)
{
    return a->colour_bits == b->colour_bits && a->alpha_bits == b->alpha_bits &&
           a->depth_bits == b->depth_bits && a->stencil_bits == b->stencil_bits &&
           a->accum_bits == b->accum_bits;
}

// GL attributes must be set before the window exists: SDL picks the visual when it creates it.
static void pixel_format_apply(const TorvPixelFormat *format)
{
    int red = 8, green = 8, blue = 8;
    if (format->colour_bits <= 8) {
        red = 3;
        green = 3;
        blue = 2;
    } else if (format->colour_bits <= 15) {
        red = green = blue = 5;
    } else if (format->colour_bits == 16) {
        red = 5;
        green = 6;
        blue = 5;
    }
    int accum = format->accum_bits > 0 ? format->accum_bits / 4 : 0;
    SDL_GL_ResetAttributes(); // also: no core profile, a compatibility context
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format->alpha_bits > 0 ? format->alpha_bits : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format->depth_bits > 0 ? format->depth_bits : 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format->stencil_bits > 0 ? format->stencil_bits : 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
}

// --- creation and tear-down --------------------------------------------------------------------

static void window_teardown(TorvWindow *window)
{
    torv_mutex_close(window->window_lock);
    torv_mutex_close(window->event_lock);
    window->window_lock = nullptr;
    window->event_lock = nullptr;
    if (window->dib) {
        if (window->dib->bitmap)
            SDL_FreeSurface(window->dib->bitmap);
        free(window->dib);
        window->dib = nullptr;
    }
    torv_input_window_close(window); // devices and axis names (the names themselves are pooled)
    if (window->palette) {
        torv_palette_release(window->palette);
        window->palette = nullptr;
    }
    if (window->native) {
        torv_log("Destroying window\n");
        // SDL gives the display its desktop mode back when a fullscreen window goes.
        SDL_DestroyWindow(window->native);
        window->native = nullptr;
    }
    window->flags &= (unsigned char)~TORV_WINDOW_FULLSCREEN;
    if (window->flags & TORV_WINDOW_VIDEO) {
        torv_video_stop();
        window->flags &= (unsigned char)~TORV_WINDOW_VIDEO;
    }
    torv_log("Window shutdown complete\n");
}

// Opens the SDL window for the record. For an OpenGL-style window `asked` is the pixel format to
// aim at (null: SDL's current attributes); *granted and *has_visual tell what it got. A window whose
// visual could not be matched at all is still made, without GL, so the pixel-format step can report it.
static int window_open_native(TorvWindow *window, int mode, const TorvPixelFormat *asked,
                              TorvPixelFormat *granted, int *has_visual)
{
    window->window_thread = SDL_ThreadID();
    if (!(window->flags & TORV_WINDOW_VIDEO)) {
        torv_set_error("Can't register window class");
        return 0;
    }
    if (!s_cursor)
        s_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR); // cosmetic: may stay null

    Uint32 style = SDL_WINDOW_HIDDEN;
    int gl = (window->flags & TORV_WINDOW_GL) != 0;
    if (gl) {
        style |= SDL_WINDOW_OPENGL;
        if (!(mode & TORV_MODE_FULLSCREEN))
            style |= SDL_WINDOW_RESIZABLE;
    }
    if (window->width <= 0 || window->height <= 0) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
            window->width = desktop.w;
            window->height = desktop.h;
        } else {
            window->width = 640;
            window->height = 480;
        }
    }

    // A fullscreen window is made at its fullscreen size from the start: without a window manager
    // nobody would resize it.
    int asked_width = window->width, asked_height = window->height;
    int open_width = asked_width, open_height = asked_height;
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if (mode & TORV_MODE_FULLSCREEN) {
        torv_fullscreen_size(asked_width, asked_height, &open_width, &open_height);
        x = y = 0;
    }

    torv_log("Creating window\n");
    SDL_Window *native = nullptr;
    if (gl && asked) {
        TorvPixelFormat previous = {};
        for (int step = 0; step < PIXEL_RELAX_STEPS && !native; step++) {
            TorvPixelFormat format = pixel_format_relaxed(asked, step);
            if (step > 0 && pixel_format_same(&format, &previous))
                continue;
            previous = format;
            pixel_format_apply(&format);
            native = SDL_CreateWindow(window->title, x, y, open_width, open_height, style);
            if (native)
                *granted = format;
        }
        *has_visual = native != nullptr;
        if (!native)
            native = SDL_CreateWindow(window->title, x, y, open_width, open_height,
                                      style & ~(Uint32)SDL_WINDOW_OPENGL);
    } else {
        native = SDL_CreateWindow(window->title, x, y, open_width, open_height, style);
        *has_visual = gl && native;
    }
    if (!native) {
        torv_log("SDL: %s\n", SDL_GetError());
        torv_set_error("Can't create window!");
        return 0;
    }
    window->native = native;
    window->width = open_width; // the client size the window really has
    window->height = open_height;
    x_watch_connection();

    // Every later frame and event call relies on both locks: without them there is no window.
    window->window_lock = torv_mutex_create();
    window->event_lock = torv_mutex_create();
    if (!window->window_lock || !window->event_lock) {
        torv_set_error("Can't create window locks");
        return 0;
    }
    if (s_cursor)
        SDL_SetCursor(s_cursor);

    if (mode & TORV_MODE_FULLSCREEN) {
        window->flags &= (unsigned char)~TORV_WINDOW_FULLSCREEN;
        torv_set_fullscreen_mode(window, asked_width, asked_height);
        SDL_ShowWindow(native);
        window->flags |= TORV_WINDOW_FULLSCREEN;
    } else {
        SDL_ShowWindow(native);
    }

    SDL_SetWindowData(native, WINDOW_DATA_KEY, window);
    if (SDL_GetWindowData(native, WINDOW_DATA_KEY) != window) {
        torv_set_error("Can't set window user data");
        return 0;
    }
    SDL_RaiseWindow(native);
    return 1;
}

static TorvWindow *window_create(const char *title, int width, int height, int mode,
                                 const TorvPixelFormat *asked, TorvPixelFormat *granted,
                                 int *has_visual)
{
    if (!title)
        title = "";
    size_t title_length = strlen(title);
    size_t size = offsetof(TorvWindow, title_text) + title_length + 1;
    if (size < sizeof(TorvWindow))
        size = sizeof(TorvWindow);
    TorvWindow *window = (TorvWindow *)calloc(1, size);

    signals_install();
    int video = torv_video_start();
    torv_display_modes_get();
    if (!s_options_read) {
        s_options_read = 1;
        s_option_fullscreen = torv_option_bool("fullscreen", 0);
        s_option_threaded = torv_option_bool("threaded", 0);
        torv_log("Options:\n");
        torv_log("%10s [%s]\n", "threaded:", s_option_threaded ? "on" : "off");
    }
    if (!window) {
        if (video)
            torv_video_stop();
        return nullptr;
    }
    // The clock already counts whole milliseconds: no timer resolution to raise.

    window->width = width;
    window->height = height;
    window->colour_bits = mode & TORV_MODE_DEPTH_MASK;
    window->fullscreen_width = 0;
    window->fullscreen_height = 0;
    char *text = (char *)window + offsetof(TorvWindow, title_text);
    memcpy(text, title, title_length + 1);
    window->title = text;
    window->close_flag = 0;
    window->flags = TORV_WINDOW_CREATED;
    if (!(mode & TORV_MODE_SOFTWARE))
        window->flags |= TORV_WINDOW_GL;
    if (mode & TORV_MODE_FULLSCREEN)
        window->flags |= TORV_WINDOW_FULLSCREEN;
    if (video)
        window->flags |= TORV_WINDOW_VIDEO;
    window->creator_thread = SDL_ThreadID();

    TorvPixelFormat unused_format = {};
    int unused_visual = 0;
    if (!window_open_native(window, mode, asked, granted ? granted : &unused_format,
                            has_visual ? has_visual : &unused_visual)) {
        window_teardown(window);
        free(window);
        return nullptr;
    }
    // The input side: devices, axis names and the default aliases.
    if (!torv_input_window_open(window)) {
        window_teardown(window);
        free(window);
        return nullptr;
    }
    window->surface.reserved = 0;
    return window;
}

TorvWindow *torv_window_create(const char *title, int width, int height, int mode)
{
    return window_create(title, width, height, mode, nullptr, nullptr, nullptr);
}

void torv_window_destroy(TorvWindow *window)
{
    if (!window)
        return;
    window->close_flag = 1;
    window_teardown(window);
    free(window);
}

TorvWindow *torv_gl_window_create(const char *title, int width, int height, int mode,
                                  int alpha_bits, int depth_bits, int stencil_bits, int accum_bits)
{
    int colour_bits = mode & TORV_MODE_DEPTH_MASK;
    TorvPixelFormat asked = {colour_bits == 32 ? 24 : colour_bits, alpha_bits, depth_bits,
                             stencil_bits, accum_bits};
    TorvPixelFormat granted = asked;
    int has_visual = 0;
    TorvWindow *window = window_create(title, width, height, mode, &asked, &granted, &has_visual);
    if (!window)
        return nullptr;
    TorvGlWindow *gl = (TorvGlWindow *)calloc(1, sizeof(TorvGlWindow));
    if (!gl) {
        torv_window_destroy(window);
        return nullptr;
    }
    window->gl = gl;
    gl->format = granted;

    torv_log("Choosing pixel format\n");
    if (!has_visual) {
        torv_log("No suitable pixel formats found\n");
        torv_gl_window_destroy(window);
        return nullptr;
    }
    // The visual was fixed when the window was made; "setting" it cannot fail here.
    gl->pixel_format = x_visual_id(window->native);
    torv_log("Setting pixel format %d\n", gl->pixel_format);
    torv_log("Creating OpenGL context\n");
    gl->context = SDL_GL_CreateContext(window->native);
    if (!gl->context) {
        torv_log("SDL: %s\n", SDL_GetError());
        torv_log("Couldn't create OpenGL context\n");
        torv_gl_window_destroy(window);
        return nullptr;
    }
    SDL_GL_MakeCurrent(window->native, gl->context);
    return window;
}

void torv_gl_window_destroy(TorvWindow *window)
{
    if (!window)
        return;
    if (window->gl) {
        if (window->gl->context) {
            torv_log("Deleting OpenGL context\n");
            SDL_GL_MakeCurrent(window->native, nullptr);
            SDL_GL_DeleteContext(window->gl->context);
        }
        free(window->gl);
        window->gl = nullptr;
    }
    torv_window_destroy(window);
}

// --- frames ------------------------------------------------------------------------------------

static int window_invisible(TorvWindow *window)
{
    // SDL knows no "fully covered" state; minimised and hidden are what can be seen.
    return (SDL_GetWindowFlags(window->native) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

TorvSurface *torv_frame_begin(TorvWindow *window)
{
    if (!window || !window->gl || !window->gl->context)
        return nullptr;
    if (window_invisible(window))
        return nullptr;
    torv_mutex_lock(window->window_lock);
    if (window->suspended) {
        torv_mutex_unlock(window->window_lock);
        return nullptr;
    }
    window->surface.pixels = nullptr;
    window->surface.width = window->width;
    window->surface.height = window->height;
    window->surface.pitch = 0;
    window->surface.reserved = 0;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window->native, &width, &height);
    if (width > 0 && height > 0) {
        window->surface.width = width;
        window->surface.height = height;
    }
    return &window->surface;
}

int torv_frame_end(TorvWindow *window)
{
    if (!window || !window->gl || !window->gl->context)
        return 0;
    SDL_GL_SwapWindow(window->native);
    torv_mutex_unlock(window->window_lock);
    return 1;
}

// --- window events -----------------------------------------------------------------------------

static TorvWindow *window_from_id(Uint32 id)
{
    SDL_Window *native = SDL_GetWindowFromID(id);
    TorvWindow *window =
        native ? (TorvWindow *)SDL_GetWindowData(native, WINDOW_DATA_KEY) : nullptr;
    return window && !window->close_flag ? window : nullptr;
}

static int window_handle_window_event(TorvWindow *window, const SDL_WindowEvent *event)
{
    switch (event->event) {
    case SDL_WINDOWEVENT_CLOSE:
        // The close button only asks; the window stays until the game destroys it.
        torv_window_push_event_now(window, TORV_CODE_CLOSE, 1);
        return 1;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (window->flags & TORV_WINDOW_GL) {
            torv_mutex_lock(window->window_lock);
            window->width = event->data1;
            window->height = event->data2;
            torv_mutex_unlock(window->window_lock);
        }
        torv_log("WM_SIZE message %dx%d\n", window->width, window->height);
        return 1;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        torv_window_activate(window, 0);
        return 1;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // SDL itself minimises a fullscreen window that loses the focus and gives its mode back on
        // restore; switching again here also puts back a size or mode lost while it was away.
        torv_window_activate(window, 1);
        SDL_RaiseWindow(window->native);
        if (SDL_SetWindowInputFocus(window->native) == 0)
            torv_log("SetForegroundWindow succeeded\n");
        else
            torv_log("SetForegroundWindow failed\n");
        return 1;
    }
    return 0;
}

int torv_window_handle_event(TorvWindow *window, const SDL_Event *event)
{
    if (event->type != 0 && event->type == torv_display_request_event()) {
        // A mode switch posted by torv_window_set_mode, carried out now, on the pumping thread.
        TorvWindow *target = window_from_id(event->user.windowID);
        if (target)
            torv_window_handle_mode_request(target, event->user.code,
                                            (int)(uintptr_t)event->user.data1);
        return 1;
    }
    switch (event->type) {
    case SDL_QUIT:
        // None is asked for (no signal handlers, no quit on the last window); a stray one is taken
        // as the close button.
        if (window && !window->close_flag)
            torv_window_push_event_now(window, TORV_CODE_CLOSE, 1);
        return 1;
    case SDL_WINDOWEVENT: {
        TorvWindow *target = window_from_id(event->window.windowID);
        return target ? window_handle_window_event(target, &event->window) : 0;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        TorvWindow *target = window_from_id(event->button.windowID);
        if (!target)
            return 0;
        int code = 0;
        if (event->button.button == SDL_BUTTON_LEFT)
            code = TORV_CODE_MOUSE_LEFT;
        else if (event->button.button == SDL_BUTTON_MIDDLE)
            code = TORV_CODE_MOUSE_MIDDLE;
        else if (event->button.button == SDL_BUTTON_RIGHT)
            code = TORV_CODE_MOUSE_RIGHT;
        if (code) // the side buttons give nothing
            torv_window_push_event_now(target, code, event->type == SDL_MOUSEBUTTONDOWN);
        return 1;
    }
    }
    return 0;
}

void *torv_window_native_handle(TorvWindow *window)
{
    return window ? window->native : nullptr;
}

void *torv_gl_get_proc_address(const char *name)
{
    return name ? SDL_GL_GetProcAddress(name) : nullptr;
}

// --- message box -------------------------------------------------------------------------------

int torv_message_box(const char *title, const char *format, ...)
{
    char text[TORV_MESSAGE_BOX_LIMIT + 9];
    va_list args;
    va_start(args, format);
    int written = vsnprintf(text, (size_t)TORV_MESSAGE_BOX_LIMIT + 1, format ? format : "", args);
    va_end(args);
    if (written < 0)
        text[0] = 0;
    if (!title)
        title = "";
    size_t length = strlen(text);
    const char *newline = length > 0 && text[length - 1] == '\n' ? "" : "\n";
    // Also where nobody looks at the screen: the terminal and the log always get the text.
    fprintf(stderr, "%s: %s%s", title, text, newline);
    fflush(stderr);
    torv_log("Message box \"%s\": %s%s", title, text, newline);
    if (!torv_option_bool("messagebox", 1))
        return 1;
    return SDL_ShowSimpleMessageBox(0, title, text, nullptr) == 0;
}

// --- growable arrays and locks -----------------------------------------------------------------

TorvMutex *torv_mutex_create(void)
{
    return SDL_CreateMutex(); // recursive
}

void torv_mutex_close(TorvMutex *mutex)
{
    if (mutex)
        SDL_DestroyMutex(mutex);
}

int torv_mutex_lock(TorvMutex *mutex)
{
    return mutex && SDL_LockMutex(mutex) == 0;
}

int torv_mutex_unlock(TorvMutex *mutex)
{
    return mutex && SDL_UnlockMutex(mutex) == 0;
}
