// Test support: the X calls that tests make as a second client of a virtual X server — synthetic
// keys through the test extension, the keyboard focus, the windows on the screen and their
// pictures. The libraries are taken at run time (SDL loads Xlib itself; the test extension's
// library is only needed by the tests), so nothing links against them.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

struct XClient {
    void *xlib = nullptr;
    void *xtst = nullptr;
    Display *display = nullptr; // the connection in use: opened by open(), or the caller's
    bool owns_display = false;

    Display *(*open_display)(const char *) = nullptr;
    int (*close_display)(Display *) = nullptr;
    KeyCode (*keysym_to_keycode)(Display *, KeySym) = nullptr;
    int (*flush)(Display *) = nullptr;
    int (*sync)(Display *, Bool) = nullptr;
    int (*fake_key)(Display *, unsigned int, Bool, unsigned long) = nullptr;
    int (*fake_button)(Display *, unsigned int, Bool, unsigned long) = nullptr;
    int (*fake_motion)(Display *, int, int, int, unsigned long) = nullptr;
    Status (*query_tree)(Display *, Window, Window *, Window *, Window **,
                         unsigned int *) = nullptr;
    int (*x_free)(void *) = nullptr;
    Status (*get_window_attributes)(Display *, Window, XWindowAttributes *) = nullptr;
    int (*set_input_focus)(Display *, Window, int, Time) = nullptr;
    int (*get_input_focus)(Display *, Window *, int *) = nullptr;
    XImage *(*get_image)(Display *, Drawable, int, int, unsigned int, unsigned int, unsigned long,
                         int) = nullptr;

    XClient() = default;
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    // False when either library or one of its calls is missing.
    bool load()
    {
        xlib = dlopen("libX11.so.6", RTLD_LAZY);
        xtst = dlopen("libXtst.so.6", RTLD_LAZY);
        if (!xlib || !xtst)
            return false;
        open_display = (Display * (*)(const char *)) dlsym(xlib, "XOpenDisplay");
        close_display = (int (*)(Display *))dlsym(xlib, "XCloseDisplay");
        keysym_to_keycode = (KeyCode(*)(Display *, KeySym))dlsym(xlib, "XKeysymToKeycode");
        flush = (int (*)(Display *))dlsym(xlib, "XFlush");
        sync = (int (*)(Display *, Bool))dlsym(xlib, "XSync");
        fake_key =
            (int (*)(Display *, unsigned int, Bool, unsigned long))dlsym(xtst, "XTestFakeKeyEvent");
        fake_button = (int (*)(Display *, unsigned int, Bool, unsigned long))dlsym(
            xtst, "XTestFakeButtonEvent");
        fake_motion =
            (int (*)(Display *, int, int, int, unsigned long))dlsym(xtst, "XTestFakeMotionEvent");
        query_tree = (Status(*)(Display *, Window, Window *, Window *, Window **,
                                unsigned int *))dlsym(xlib, "XQueryTree");
        x_free = (int (*)(void *))dlsym(xlib, "XFree");
        get_window_attributes =
            (Status(*)(Display *, Window, XWindowAttributes *))dlsym(xlib, "XGetWindowAttributes");
        set_input_focus = (int (*)(Display *, Window, int, Time))dlsym(xlib, "XSetInputFocus");
        get_input_focus = (int (*)(Display *, Window *, int *))dlsym(xlib, "XGetInputFocus");
        get_image = (XImage * (*)(Display *, Drawable, int, int, unsigned int, unsigned int,
                                  unsigned long, int)) dlsym(xlib, "XGetImage");
        return open_display && close_display && keysym_to_keycode && flush && sync && fake_key &&
               fake_button && fake_motion && query_tree && x_free && get_window_attributes &&
               set_input_focus && get_input_focus && get_image;
    }

    // A connection of its own to the server of $DISPLAY.
    bool open()
    {
        display = open_display(nullptr);
        owns_display = display != nullptr;
        return owns_display;
    }

    ~XClient()
    {
        if (owns_display)
            close_display(display);
        if (xtst)
            dlclose(xtst);
        if (xlib)
            dlclose(xlib);
    }

    // One key of the keyboard pressed or let go, sent now.
    void key(KeySym sym, bool down)
    {
        fake_key(display, keysym_to_keycode(display, sym), down ? True : False, 0);
        flush(display);
    }

    void tap(KeySym sym)
    {
        key(sym, true);
        key(sym, false);
    }

    // The pointer moved to a point of the screen, sent now.
    void move_pointer(int x, int y)
    {
        fake_motion(display, 0, x, y, 0);
        flush(display);
    }

    // A mouse button (1 the left one) pressed or let go, sent now.
    void button(unsigned int number, bool down)
    {
        fake_button(display, number, down ? True : False, 0);
        flush(display);
    }

    // The viewable top-level window of the largest area (on a server without a window manager,
    // the one window a program shows), or 0 when there is none.
    Window largest_window(int *width = nullptr, int *height = nullptr)
    {
        Window root_return = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!query_tree(display, DefaultRootWindow(display), &root_return, &parent, &children,
                        &count))
            return 0;
        Window best = 0;
        long best_area = 0;
        for (unsigned int i = 0; i < count; i++) {
            XWindowAttributes a;
            if (!get_window_attributes(display, children[i], &a) || a.map_state != IsViewable)
                continue;
            long area = (long)a.width * a.height;
            if (area > best_area) {
                best = children[i];
                best_area = area;
                if (width)
                    *width = a.width;
                if (height)
                    *height = a.height;
            }
        }
        if (children)
            x_free(children);
        return best;
    }

    // Gives the window the keyboard focus and waits until the server has done it.
    bool focus(Window window)
    {
        set_input_focus(display, window, RevertToPointerRoot, CurrentTime);
        sync(display, False);
        Window now = 0;
        int revert = 0;
        get_input_focus(display, &now, &revert);
        return now == window;
    }

    // The window's picture as 8-bit RGB rows from the top; false when it cannot be read.
    bool picture(Window window, int *width, int *height, std::vector<uint8_t> *rgb)
    {
        XWindowAttributes a;
        if (!get_window_attributes(display, window, &a) || a.map_state != IsViewable)
            return false;
        XImage *image = get_image(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!image)
            return false;
        *width = a.width;
        *height = a.height;
        rgb->resize((size_t)a.width * a.height * 3);
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++) {
                unsigned long p = XGetPixel(image, x, y);
                uint8_t *out = &(*rgb)[((size_t)y * a.width + x) * 3];
                out[0] = (uint8_t)((p & image->red_mask) >> shift_of(image->red_mask));
                out[1] = (uint8_t)((p & image->green_mask) >> shift_of(image->green_mask));
                out[2] = (uint8_t)((p & image->blue_mask) >> shift_of(image->blue_mask));
            }
        XDestroyImage(image);
        return true;
    }

  private:
    static int shift_of(unsigned long mask)
    {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            s++;
        }
        return s;
    }
};
