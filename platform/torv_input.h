// Input of the window: fetching time-stamped events, key and button names with their aliases,
// axes opened by name, and the input devices (cursor, mouse, joysticks) that feed them.
//
// Codes: 0..255 a typed character (Windows-1252, press only); 0x1000 + s a key by its set-1 scan
// code s (0x100 = extended key); 0x2000..0x2002 the mouse buttons; 0xDEAD "Close"; id | b button b
// of the input device whose id is id (bits 16 to 30). These codes are what bindings, menus, the
// editor and "@config" store, so they never depend on the keyboard layout.
#pragma once

#include <stdint.h>

#include "platform/torv_event.h"

struct TorvWindow;
union SDL_Event;

enum {
    TORV_SCAN_CODES = 0x200,        // scan codes 0..0x1ff, bit 0x100 the extended-key bit
    TORV_DEVICE_NAME_LIMIT = 63,    // characters of a device name, so names parse back
    TORV_DEVICE_BUTTON_NAMED = 256, // device buttons 0..255 have names
    TORV_DEVICE_AXIS_LIMIT = 100,
    TORV_DEVICE_BUTTON_LIMIT = 500,
    TORV_AXIS_MAX = 0x7fff, // absolute axes read -0x7fff..0x7fff
};

// TorvInputDevice.flags
enum {
    TORV_DEVICE_POLLED = 0x01,   // the device is read only when asked (every SDL device is)
    TORV_DEVICE_RELATIVE = 0x02, // its axes report movement since the previous read
    TORV_DEVICE_ACQUIRED = 0x04, // axes open or buttons enabled: its readings are wanted
};

// One input device in the window's list (newest first). The operations are the device's own;
// the event layer reaches every kind of device through them.
struct TorvInputDevice {
    TorvInputDevice *next;
    TorvWindow *window;
    const char *name;    // as used in bindings; at most 63 characters
    int id;              // bits 16 to 30, unique among the window's devices; never 0
    int axis_references; // open TorvAxis handles
    int buttons_enabled; // set once a binding named one of its buttons: polled on fetch
    int button_count;
    int axis_count;
    int (*enable_buttons)(TorvInputDevice *device);
    int (*open_axes)(TorvInputDevice *device);   // 0 refuses the axis
    void (*close_axes)(TorvInputDevice *device); // the last axis handle closed
    int (*read_axis)(TorvInputDevice *device, int index);
    void (*poll)(TorvInputDevice *device);    // pushes button changes as events
    void (*destroy)(TorvInputDevice *device); // releases everything and frees the record
    void *joystick;               // the SDL_Joystick of a joystick, null for other devices
    int *axis_values;             // last value (absolute) or movement so far (relative) per axis
    unsigned char *button_states; // last known state of each button, nonzero = down
    unsigned char flags;
    char name_text[TORV_DEVICE_NAME_LIMIT + 1];
};

// An axis opened by name.
struct TorvAxis {
    TorvInputDevice *device;
    int index;
};

// --- fetching events -------------------------------------------------------------------------
// Each fetch first hands pending window events to the queue; when the queue has nothing due it
// polls every device whose buttons are enabled and looks once more.

// The oldest event stamped no later than the given time; 0 (queue untouched) when none is due.
int torv_event_next_until(TorvWindow *window, int *code, int *pressed, int seconds,
                          int microseconds);
// The oldest event with its time (either time pointer may be null).
int torv_event_next_stamped(TorvWindow *window, int *code, int *pressed, int *seconds,
                            int *microseconds);
// Pops the head when it is stamped no later than the limit; 0 and nothing changes otherwise.
int torv_event_pop_due(TorvEventQueue *queue, int *code, int *pressed, int *seconds,
                       int *microseconds, int limit_seconds, int limit_microseconds);

// --- names -----------------------------------------------------------------------------------

// Resolves a key, button or device-button name (after one level of aliases). Naming a device's
// button enables the polling of that device. 1 with *code set, or 0 with *code untouched.
int torv_key_code_from_name(TorvWindow *window, int *code, const char *name);
// The display name of a code, pooled; null for characters, device buttons above 255 and codes of
// no device.
const char *torv_key_name_from_code(TorvWindow *window, int code);

// Keys only (no aliases, no devices): special names, the system key names, the built-in table,
// the same three loosely, then "0x%x" up to 0x1ff. 1 with *code set.
int torv_key_code_lookup(const char *name, int *code);
// The name of a key code 0x1000..0x11ff: system name, else built-in name, else "0x%x" pooled.
const char *torv_key_name_of_scan(int scan);
// 0 when the texts are equal once white space and "_" count as one blank each and case is
// folded; so "left_shift" and "LEFT SHIFT" match "Left Shift" and "LeftShift" does not.
int torv_name_compare_loose(const char *a, const char *b);

// A name alias; refused (0, with a log line) when the alias name is already taken.
int torv_alias_add(const char *alias, const char *target);
// The target of the alias, or the name itself.
const char *torv_alias_lookup(const char *name);
// The one pooled copy of the text; null when it cannot be stored.
const char *torv_intern_string(const char *text);

// --- axes ------------------------------------------------------------------------------------

// Opens "<device>.axis[<n>]" or "<device> axis <n>" (or an alias of one); null when there is no
// such device or axis, or the device refuses.
TorvAxis *torv_axis_open(TorvWindow *window, const char *name);
int torv_axis_read(TorvAxis *axis);
// Releases the handle (null is accepted); the device's axes close with its last handle.
void torv_axis_close(TorvAxis *axis);
// The axis names offered for binding, null-terminated (an empty list before any window).
const char *const *torv_axis_names_get(TorvWindow *window);
// Adds a pooled copy of the name to the list being built at window creation, unless present.
void torv_axis_name_add(TorvWindow *window, const char *name);

// --- devices ---------------------------------------------------------------------------------

// Puts the device at the front of the window's list.
void torv_device_add(TorvWindow *window, TorvInputDevice *device);
// Closes the open axes of every device, destroys each, and empties the list.
void torv_devices_close_all(TorvWindow *window);
// Polls every device whose buttons are enabled.
void torv_devices_poll(TorvWindow *window);
// The device with exactly that name, or null.
TorvInputDevice *torv_device_find(TorvWindow *window, const char *name);
// A device id from its name (15 bits from the character sums, stepped past ids in use); 0 when
// every id is taken.
int torv_device_id_make(TorvWindow *window, const char *name);
// The binding name of a device: the system's name without blanks and periods, cut to 63
// characters, with "#2", "#3", ... appended while another device of the window has it.
void torv_device_name_make(TorvWindow *window, const char *raw,
                           char out[TORV_DEVICE_NAME_LIMIT + 1]);

// Adds the device "cursor" (the pointer in window client pixels, x axis 0, y axis 1) and its
// aliases "cursor-x" and "cursor-y"; 0 only when the record cannot be allocated.
int torv_cursor_device_create(TorvWindow *window);
// The joystick roll call (option "dinput", default on): every SDL joystick as "Joystick1",
// "Joystick2", ..., the "Mouse" device when the option "dinputsticksonly" is off, and the default
// mouse and joystick aliases. 0 when switched off.
int torv_dinput_init(TorvWindow *window);

// --- the window's side -----------------------------------------------------------------------

// Builds the input side of a new window: joysticks, the cursor, the axis names and the aliases
// "cursor-left", "cursor-middle", "cursor-right". 1, or 0 when the axis-name list cannot be made.
int torv_input_window_open(TorvWindow *window);
// Tears it down again ("Closing input devices" when there are any); safe to call twice.
void torv_input_window_close(TorvWindow *window);
// Turns one SDL keyboard, text or mouse-motion event into queued events; 1 when it was one.
int torv_input_handle_event(TorvWindow *window, const SDL_Event *event);

// --- keyboard translation --------------------------------------------------------------------

// The set-1 scan code (with 0x100 for extended keys) of an SDL scan code; 0 for keys without one.
int torv_scan_code_from_sdl(int sdl_scancode);

// What one SDL key event gives: up to two events (the key, and a character made from it).
struct TorvKeyOutput {
    int count;
    int code[2];
    int pressed[2];
};
// Translates a key-down or key-up (SDL scan code, key symbol, modifier state, down). Presses are
// dropped while Alt is held, F10 and both Alt keys never give events, and the release of a key
// whose press was delivered always is. Control characters come from key-downs as typed text
// would give them: 8, 9, 13, 27, 10 (Ctrl+Enter), 127 (Ctrl+Backspace), Ctrl+letter 1..26.
// A press with Right Alt alone (AltGr under X11) gives nothing yet: it waits for the text event
// that follows it (torv_key_text); any other key event ends the wait.
TorvKeyOutput torv_key_translate(int sdl_scancode, int sym, int mod, int down);
// Forgets which presses were delivered and any waiting press (a new keyboard focus, or a test).
void torv_key_translate_reset(void);

// What one SDL text event gives: the characters, after the press they were typed with when that
// press waited for them.
struct TorvTextOutput {
    int key; // 0, or the code of the waiting press, delivered first
    int count;
    unsigned char chars[32]; // SDL's text events hold at most 31 bytes
};
// The text of an SDL text event, given the modifiers of the key event before it. Without Alt and
// Ctrl: each character of the code page, in order. With Right Alt alone: the same when the text
// is not what the waiting key types by itself (AltGr), and then that press comes first and its
// release will too; a real Alt combination (the key's own character) gives nothing, and so does
// any text while Left Alt or Ctrl is held.
TorvTextOutput torv_key_text(const char *utf8, int mod);
// Converts UTF-8 text to Windows-1252 characters (control characters and characters outside the
// code page dropped, bad sequences skipped); returns how many were written, at most `size`.
int torv_text_to_cp1252(const char *utf8, unsigned char *out, int size);

// --- between the input modules ---------------------------------------------------------------

enum { TORV_WHEEL_NOTCH = 120 }; // mouse-wheel movement of one notch on the wheel axis

// The name of 0xDEAD and the mouse-button codes; null for other codes.
const char *torv_special_key_name(int code);
// Adds pointer movement to the window's "Mouse" device, when it has one and its axes are in use.
void torv_mouse_device_move(TorvWindow *window, int dx, int dy, int wheel);
