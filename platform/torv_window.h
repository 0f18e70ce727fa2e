// The game window: native window, OpenGL context, software-drawn window, frames, message box, locks.
//
// One window is made at start-up and kept for the run. The game passes the pointer to every window,
// frame, event and audio call and never looks inside; the other platform modules (events, input
// devices, display modes) read and write the fields below.
#pragma once

#include <csignal>
#include <cstdint>

#include "platform/torv_array.h"
#include "platform/torv_display.h"
#include "platform/torv_event.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_mutex;
union SDL_Event;
struct TorvInputDevice;

enum { TORV_MESSAGE_BOX_LIMIT = 1023 }; // characters of a message box text; the rest is cut

// Mode word of window creation: colour depth in the low byte, plus these bits.
enum {
    TORV_MODE_DEPTH_MASK = 0xff,
    TORV_MODE_SOFTWARE = 0x100, // software-drawn window instead of an OpenGL one
    TORV_MODE_FULLSCREEN = 0x200,
};

// TorvWindow.flags
enum {
    TORV_WINDOW_GL = 0x01,         // OpenGL-style window (mode without TORV_MODE_SOFTWARE)
    TORV_WINDOW_THREADED = 0x02,   // a message thread owns the window (never set here, see .cpp)
    TORV_WINDOW_FULLSCREEN = 0x04, // fullscreen is active
    TORV_WINDOW_CREATED = 0x08,    // always set at creation
    TORV_WINDOW_VIDEO = 0x10,      // this window holds a reference on the video subsystem
};

// What frame begin hands out: the client size, and the pixels of a software-drawn window.
struct TorvSurface {
    void *pixels; // null for an OpenGL window
    int width;
    int height;
    int pitch;    // bytes per row; 0 for an OpenGL window
    int reserved; // 0
};

typedef SDL_mutex TorvMutex;

// Reference-counted 256-colour palette of a software-drawn window.
struct TorvPalette {
    int references;
    unsigned char entries[256][4]; // red, green, blue, flags (bit 0: keep the current colour)
};

// Pixel format asked for by an OpenGL window.
struct TorvPixelFormat {
    int colour_bits; // 15, 16 or 24 (32 is asked as 24)
    int alpha_bits;
    int depth_bits;
    int stencil_bits;
    int accum_bits; // all four channels together
};

struct TorvGlWindow {
    void *context;          // SDL_GLContext
    TorvPixelFormat format; // what the window got after any relaxing of the request
    int pixel_format;       // X visual id of the window, 0 when unknown
};

struct TorvDibWindow {
    SDL_Surface *bitmap; // off-screen pixels in the window's depth, rows top-down
};

struct TorvWindow {
    SDL_Window *native;
    void *device_context; // none under SDL (drawing goes through the window); kept null
    TorvPalette *palette;
    TorvSurface surface;
    int width, height; // client size, updated by resize notifications under the window lock
    int colour_bits;
    int fullscreen_width, fullscreen_height; // mode chosen by the last fullscreen switch
    const char *title;                       // points at title_text
    unsigned long creator_thread;
    unsigned long window_thread;
    TorvMutex *window_lock; // guards width, height and suspended; held from frame begin to end
    TorvInputDevice *devices;
    DynArray *axis_name_builder; // only while the window is being created
    const char **axis_names;     // null-terminated, pooled
    TorvMutex *event_lock;       // guards the event queue
    TorvEventQueue events;
    int close_flag; // being destroyed: events are no longer handled
    int suspended;  // no frame is drawn while set (mode switches)
    unsigned char flags;
    TorvDibWindow *dib;
    TorvGlWindow *gl;
    char title_text[1]; // the record is allocated with room for the whole title
};

// Set by SIGINT and SIGTERM once a window has been created; the main loop ends in order when it
// sees it. A second signal of the same kind ends the program at once.
extern volatile sig_atomic_t g_torv_quit_request;

// Window plus OpenGL context, current on the calling thread; null on failure with the reason logged.
TorvWindow *torv_gl_window_create(const char *title, int width, int height, int mode,
                                  int alpha_bits, int depth_bits, int stencil_bits, int accum_bits);
// Deletes the context (when there is one) and destroys the window; null does nothing.
void torv_gl_window_destroy(TorvWindow *window);

// The window without a drawing context; width or height 0 takes the desktop size.
TorvWindow *torv_window_create(const char *title, int width, int height, int mode);
void torv_window_destroy(TorvWindow *window);

// Null: skip drawing this frame (hidden, minimised, suspended or no context). Otherwise the window
// lock is held until torv_frame_end.
TorvSurface *torv_frame_begin(TorvWindow *window);
// Presents the frame and releases the lock; 1, or 0 without touching the lock when there is no context.
int torv_frame_end(TorvWindow *window);

// Handles one windowing-system event for the window it names (close, resize, focus, mouse buttons;
// a quit request goes to `window`). 1 when handled, 0 for events left to the input layer.
int torv_window_handle_event(TorvWindow *window, const SDL_Event *event);

// The SDL_Window of the window.
void *torv_window_native_handle(TorvWindow *window);
// Entry point of an OpenGL function or extension, null when missing.
void *torv_gl_get_proc_address(const char *name);

// Formats at most 1023 characters, writes them to stderr and the log and shows a modal box with an
// OK button unless the option "messagebox" is off. 1 when OK was pressed or no box was wanted,
// 0 when the box could not be shown.
int torv_message_box(const char *title, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Recursive mutexes: the holder may lock again; lock waits without limit and answers 1.
TorvMutex *torv_mutex_create(void);
void torv_mutex_close(TorvMutex *mutex);
int torv_mutex_lock(TorvMutex *mutex);
int torv_mutex_unlock(TorvMutex *mutex);

// Software-drawn window (mode bit TORV_MODE_SOFTWARE) with an off-screen bitmap of 8, 15, 16, 24 or
// 32 bits; null on any failure.
TorvWindow *torv_dib_window_create(const char *title, int width, int height, int mode);
// The bitmap under the window lock; null while suspended or invisible.
TorvSurface *torv_dib_frame_begin(TorvWindow *window);
// Copies the bitmap to the window and releases the lock; 1 when the copy succeeded.
int torv_dib_frame_end(TorvWindow *window);
// Copies the bitmap to the window without taking the lock.
int torv_dib_window_blit(TorvWindow *window);
// The off-screen bitmap (an SDL_Surface), null for other windows.
void *torv_dib_window_dc(TorvWindow *window);
// Gives the window the palette (taking a reference) and applies it to an 8-bit bitmap.
int torv_window_set_palette(TorvWindow *window, TorvPalette *palette);
// A palette from 256 red-green-blue-flag quadruples, one reference held by the caller.
TorvPalette *torv_palette_create(const unsigned char *quadruples);
void torv_palette_release(TorvPalette *palette);
