// The input devices: the cursor, the joysticks (SDL's joystick interface) and the mouse as a
// device with relative axes.
//
// Joysticks are found once, when the window is made, and named "Joystick 1", "Joystick 2", ... in
// the order SDL lists them (cleaned to "Joystick1", ...), so the default aliases reach them
// whatever the product is called. They are read in immediate mode: a poll updates SDL's joystick
// state and compares every button with the remembered one, stamping changes now. Devices plugged
// in later are not seen.
#include "platform/torv_input.h"

#include <SDL2/SDL.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/torv_log.h"
#include "platform/torv_window.h"

// Default aliases of the mouse and the first two joysticks, in the order they are added.
static const struct {
    const char *alias;
    const char *target;
} DEVICE_ALIASES[] = {
    {"mouse-x", "Mouse.axis[0]"},          {"mouse-y", "Mouse.axis[1]"},
    {"mouse-left", "Mouse.key[0]"},        {"mouse-right", "Mouse.key[1]"},
    {"mouse-middle", "Mouse.key[2]"},      {"joystick-a-x", "Joystick1.axis[0]"},
    {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
    {"joystick-a-2", "Joystick1.key[1]"},  {"joystick-b-x", "Joystick2.axis[0]"},
    {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
    {"joystick-b-2", "Joystick2.key[1]"},
};

enum {
    MOUSE_AXES = 3,    // x, y, wheel
    MOUSE_BUTTONS = 5, // left, right, middle, the two side buttons
};

// The operations of one kind of device.
struct DeviceOps {
    int (*enable_buttons)(TorvInputDevice *device);
    int (*open_axes)(TorvInputDevice *device);
    void (*close_axes)(TorvInputDevice *device);
    int (*read_axis)(TorvInputDevice *device, int index);
    void (*poll)(TorvInputDevice *device);
    void (*destroy)(TorvInputDevice *device);
};

// A device record with its name, id, operations and one block for its axis values and button
// states.
static TorvInputDevice *device_new(TorvWindow *window, const char *raw_name, int axes, int buttons,
                                   const DeviceOps *ops)
{
    TorvInputDevice *device = (TorvInputDevice *)calloc(1, sizeof(TorvInputDevice));
    if (!device)
        return nullptr;
    size_t block = (size_t)axes * sizeof(int) + (size_t)buttons;
    void *data = block ? calloc(1, block) : nullptr;
    if (block && !data) {
        free(device);
        return nullptr;
    }
    device->axis_values = (int *)data;
    device->button_states = data ? (unsigned char *)data + (size_t)axes * sizeof(int) : nullptr;
    device->axis_count = axes;
    device->button_count = buttons;
    torv_device_name_make(window, raw_name, device->name_text);
    device->name = device->name_text;
    device->id = torv_device_id_make(window, device->name);
    device->window = window;
    device->enable_buttons = ops->enable_buttons;
    device->open_axes = ops->open_axes;
    device->close_axes = ops->close_axes;
    device->read_axis = ops->read_axis;
    device->poll = ops->poll;
    device->destroy = ops->destroy;
    return device;
}

static void device_free(TorvInputDevice *device)
{
    free(device->axis_values);
    free(device);
}

// Compares each button with its remembered state and pushes the changes, stamped now.
static void buttons_compare(TorvInputDevice *device, int (*button_down)(TorvInputDevice *, int))
{
    for (int b = 0; b < device->button_count; b++) {
        unsigned char down = button_down(device, b) ? 1 : 0;
        if (down != device->button_states[b]) {
            device->button_states[b] = down;
            torv_window_push_event_now(device->window, device->id | b, down);
        }
    }
}

// Readings are wanted from the first enabled button or open axis on.
static int device_acquire(TorvInputDevice *device)
{
    if (!(device->flags & TORV_DEVICE_ACQUIRED) && (device->flags & TORV_DEVICE_RELATIVE)) {
        for (int i = 0; i < device->axis_count; i++)
            device->axis_values[i] = 0;
    }
    device->flags |= TORV_DEVICE_ACQUIRED;
    return 1;
}

static void device_unacquire_unless_buttons(TorvInputDevice *device)
{
    if (!device->buttons_enabled)
        device->flags &= (unsigned char)~TORV_DEVICE_ACQUIRED;
}

// ---------------------------------------------------------------------------------------------
// The cursor

static int cursor_answer_yes(TorvInputDevice *device)
{
    (void)device;
    return 1;
}

static void cursor_nothing(TorvInputDevice *device)
{
    (void)device;
}

// The pointer in the window's client pixels, also outside the window.
static int cursor_read_axis(TorvInputDevice *device, int index)
{
    SDL_Window *native = (SDL_Window *)torv_window_native_handle(device->window);
    if (!native)
        return 0;
    int x = 0, y = 0, left = 0, top = 0;
    SDL_GetGlobalMouseState(&x, &y);
    SDL_GetWindowPosition(native, &left, &top);
    return index == 0 ? x - left : y - top;
}

static void cursor_destroy(TorvInputDevice *device)
{
    device_free(device);
}

int torv_cursor_device_create(TorvWindow *window)
{
    static const DeviceOps CURSOR_OPS = {cursor_answer_yes, cursor_answer_yes, cursor_nothing,
                                         cursor_read_axis,  cursor_nothing,    cursor_destroy};
    TorvInputDevice *device = device_new(window, "cursor", 2, 0, &CURSOR_OPS);
    if (!device)
        return 0;
    torv_device_add(window, device);
    torv_alias_add("cursor-x", "cursor.axis[0]");
    torv_alias_add("cursor-y", "cursor.axis[1]");
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Joysticks

static int joystick_button_down(TorvInputDevice *device, int button)
{
    return SDL_JoystickGetButton((SDL_Joystick *)device->joystick, button);
}

static void joystick_poll(TorvInputDevice *device)
{
    SDL_JoystickUpdate();
    SDL_Joystick *joystick = (SDL_Joystick *)device->joystick;
    for (int i = 0; i < device->axis_count; i++) {
        int value = SDL_JoystickGetAxis(joystick, i);
        device->axis_values[i] = value < -TORV_AXIS_MAX ? -TORV_AXIS_MAX : value;
    }
    buttons_compare(device, joystick_button_down);
}

static void joystick_close_axes(TorvInputDevice *device)
{
    device_unacquire_unless_buttons(device);
}

static int joystick_read_axis(TorvInputDevice *device, int index)
{
    joystick_poll(device);
    return device->axis_values[index];
}

static void joystick_destroy(TorvInputDevice *device)
{
    torv_log("Killing %s\n", device->name);
    SDL_JoystickClose((SDL_Joystick *)device->joystick);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    device_free(device);
}

// Adds joystick `index` of SDL's list as "Joystick <number>": 1 when it was taken, 0 when it was
// skipped, -1 when its record cannot be allocated (the roll call ends).
static int joystick_device_add(TorvWindow *window, int index, int number)
{
    char instance[32];
    snprintf(instance, sizeof instance, "Joystick %d", number);
    const char *product = SDL_JoystickNameForIndex(index);
    torv_log("%s (%s)\n", instance, product ? product : "");
    SDL_Joystick *joystick = SDL_JoystickOpen(index);
    if (!joystick) {
        char name[TORV_DEVICE_NAME_LIMIT + 1];
        torv_device_name_make(window, instance, name);
        torv_log("Can't create \"%s\"\n", name);
        return 0;
    }
    int axes = SDL_JoystickNumAxes(joystick);
    int buttons = SDL_JoystickNumButtons(joystick);
    if (axes < 0 || buttons < 0) {
        torv_log("Can't get device caps\n");
        SDL_JoystickClose(joystick);
        return 0;
    }
    if (axes == 0 && buttons == 0) {
        torv_log("Ignoring Dunsel device\n");
        SDL_JoystickClose(joystick);
        return 0;
    }
    torv_log("%d axes, %d keys\n", axes, buttons);
    int used_axes = axes, used_buttons = buttons;
    if (used_axes > TORV_DEVICE_AXIS_LIMIT) {
        torv_log(
            "Wow! This thing has a lot of axes!\nThe first ignored axis is called \"axis %d\"\n",
            TORV_DEVICE_AXIS_LIMIT);
        used_axes = TORV_DEVICE_AXIS_LIMIT;
        torv_log("Axis count (%d) doesn't match actual number of axes (%d)\n", axes, used_axes);
    }
    if (used_buttons > TORV_DEVICE_BUTTON_LIMIT) {
        torv_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called "
                 "\"button %d\"\n",
                 TORV_DEVICE_BUTTON_LIMIT);
        used_buttons = TORV_DEVICE_BUTTON_LIMIT;
        torv_log("Button count (%d) doesn't match actual number of buttons (%d)\n", buttons,
                 used_buttons);
    }
    for (int i = 0; i < used_axes; i++)
        torv_log("axis %d is %s\n", i, "absolute");
    static const DeviceOps JOYSTICK_OPS = {device_acquire,     device_acquire, joystick_close_axes,
                                           joystick_read_axis, joystick_poll,  joystick_destroy};
    TorvInputDevice *device = device_new(window, instance, used_axes, used_buttons, &JOYSTICK_OPS);
    if (!device) {
        torv_log("Out of memory\n");
        SDL_JoystickClose(joystick);
        return -1;
    }
    // Each joystick keeps SDL's joystick subsystem running until it is destroyed.
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    device->joystick = joystick;
    device->flags = TORV_DEVICE_POLLED;
    for (int i = 0; i < used_axes; i++) {
        char name[TORV_DEVICE_NAME_LIMIT + 32];
        snprintf(name, sizeof name, "%s axis %d", device->name, i);
        torv_log("Adding axis \"%s\"\n", name);
        torv_axis_name_add(window, name);
    }
    torv_device_add(window, device);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The mouse as a device: relative x, y and wheel axes from the window's motion events, buttons
// from SDL's mouse state.

static const Uint32 MOUSE_BUTTON_MASKS[MOUSE_BUTTONS] = {
    SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK, SDL_BUTTON_X1MASK, SDL_BUTTON_X2MASK,
};

static int mouse_button_down(TorvInputDevice *device, int button)
{
    (void)device;
    return (SDL_GetMouseState(nullptr, nullptr) & MOUSE_BUTTON_MASKS[button]) != 0;
}

static void mouse_poll(TorvInputDevice *device)
{
    buttons_compare(device, mouse_button_down);
}

static int mouse_read_axis(TorvInputDevice *device, int index)
{
    mouse_poll(device);
    int moved = device->axis_values[index];
    device->axis_values[index] = 0;
    return moved;
}

static void mouse_destroy(TorvInputDevice *device)
{
    torv_log("Killing %s\n", device->name);
    device_free(device);
}

static int mouse_device_add(TorvWindow *window)
{
    torv_log("%s (%s)\n", "Mouse", "Mouse");
    static const DeviceOps MOUSE_OPS = {
        device_acquire,  device_acquire, device_unacquire_unless_buttons,
        mouse_read_axis, mouse_poll,     mouse_destroy};
    TorvInputDevice *device = device_new(window, "Mouse", MOUSE_AXES, MOUSE_BUTTONS, &MOUSE_OPS);
    if (!device) {
        torv_log("Out of memory\n");
        return 0;
    }
    torv_log("%d axes, %d keys\n", MOUSE_AXES, MOUSE_BUTTONS);
    for (int i = 0; i < MOUSE_AXES; i++)
        torv_log("axis %d is %s\n", i, "relative");
    device->flags = TORV_DEVICE_POLLED | TORV_DEVICE_RELATIVE;
    torv_device_add(window, device);
    return 1;
}

void torv_mouse_device_move(TorvWindow *window, int dx, int dy, int wheel)
{
    for (TorvInputDevice *device = window ? window->devices : nullptr; device;
         device = device->next) {
        if (device->destroy == mouse_destroy && (device->flags & TORV_DEVICE_ACQUIRED)) {
            device->axis_values[0] += dx;
            device->axis_values[1] += dy;
            device->axis_values[2] += wheel;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The roll call

int torv_dinput_init(TorvWindow *window)
{
    if (!torv_option_bool("dinput", 1)) {
        torv_log("DirectInput disabled\n");
        return 0;
    }
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        torv_log("Can't open direct input library\n");
        torv_log("SDL: %s\n", SDL_GetError());
        return 0;
    }
    torv_log("DirectInput roll call...\n");
    if (!torv_option_bool("dinputsticksonly", 1))
        mouse_device_add(window);
    // Numbered among the devices taken, so that a skipped one leaves no gap before "Joystick1".
    int count = SDL_NumJoysticks();
    int taken = 0;
    for (int i = 0; i < count; i++) {
        int added = joystick_device_add(window, i, taken + 1);
        if (added < 0)
            break;
        taken += added;
    }
    torv_log("End of DirectInput roll call\n");
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    for (const auto &entry : DEVICE_ALIASES)
        torv_alias_add(entry.alias, entry.target);
    return 1;
}
