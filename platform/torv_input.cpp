// Fetching input events, the name side of input (aliases, the string pool, key and device-button
// names), axes opened by name, the window's device list, and the window's input side.
#include "platform/torv_input.h"

#include <SDL2/SDL.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/torv_log.h"
#include "platform/torv_window.h"

// ---------------------------------------------------------------------------------------------
// Fetching

static int stamp_later(int seconds, int microseconds, int limit_seconds, int limit_microseconds)
{
    return seconds > limit_seconds ||
           (seconds == limit_seconds && microseconds > limit_microseconds);
}

int torv_event_pop_due(TorvEventQueue *queue, int *code, int *pressed, int *seconds,
                       int *microseconds, int limit_seconds, int limit_microseconds)
{
    if (queue->count <= 0)
        return 0;
    if (stamp_later(queue->seconds[queue->head], queue->microseconds[queue->head], limit_seconds,
                    limit_microseconds))
        return 0;
    return torv_event_pop(queue, code, pressed, seconds, microseconds);
}

// One pop under the event lock, due-limited or not.
static int pop_locked(TorvWindow *window, int *code, int *pressed, int *seconds, int *microseconds,
                      const int *limit)
{
    torv_mutex_lock(window->event_lock);
    int got = limit ? torv_event_pop_due(&window->events, code, pressed, seconds, microseconds,
                                         limit[0], limit[1])
                    : torv_event_pop(&window->events, code, pressed, seconds, microseconds);
    torv_mutex_unlock(window->event_lock);
    return got;
}

// Window events first; when nothing is due, the devices are polled and the queue looked at again.
static int fetch(TorvWindow *window, int *code, int *pressed, int *seconds, int *microseconds,
                 const int *limit)
{
    if (!window)
        return 0;
    torv_pump_messages(window);
    int c = 0, p = 0, s = 0, us = 0;
    int got = pop_locked(window, &c, &p, &s, &us, limit);
    if (!got) {
        torv_devices_poll(window);
        got = pop_locked(window, &c, &p, &s, &us, limit);
    }
    if (!got)
        return 0;
    if (code)
        *code = c;
    if (pressed)
        *pressed = p;
    if (seconds)
        *seconds = s;
    if (microseconds)
        *microseconds = us;
    return 1;
}

int torv_event_next_until(TorvWindow *window, int *code, int *pressed, int seconds,
                          int microseconds)
{
    const int limit[2] = {seconds, microseconds};
    return fetch(window, code, pressed, nullptr, nullptr, limit);
}

int torv_event_next_stamped(TorvWindow *window, int *code, int *pressed, int *seconds,
                            int *microseconds)
{
    return fetch(window, code, pressed, seconds, microseconds, nullptr);
}

// ---------------------------------------------------------------------------------------------
// String pool: one sorted list of texts, each stored once, kept for the run.

struct PoolEntry {
    PoolEntry *next;
    char text[1];
};

static PoolEntry *s_pool;

const char *torv_intern_string(const char *text)
{
    if (!text)
        return nullptr;
    PoolEntry **link = &s_pool;
    for (; *link; link = &(*link)->next) {
        int order = strcmp((*link)->text, text);
        if (order == 0)
            return (*link)->text;
        if (order > 0)
            break;
    }
    size_t length = strlen(text);
    PoolEntry *entry = (PoolEntry *)malloc(offsetof(PoolEntry, text) + length + 1);
    if (!entry)
        return nullptr;
    memcpy(entry->text, text, length + 1);
    entry->next = *link;
    *link = entry;
    return entry->text;
}

// ---------------------------------------------------------------------------------------------
// Aliases: newest first, matched exactly; the first alias given for a name stays.

struct AliasEntry {
    AliasEntry *next;
    const char *alias;
    const char *target;
    char text[1]; // alias, then target
};

static AliasEntry *s_aliases;

static AliasEntry *alias_find(const char *name)
{
    for (AliasEntry *entry = s_aliases; entry; entry = entry->next) {
        if (strcmp(entry->alias, name) == 0)
            return entry;
    }
    return nullptr;
}

const char *torv_alias_lookup(const char *name)
{
    if (!name)
        return nullptr;
    AliasEntry *entry = alias_find(name);
    return entry ? entry->target : name;
}

int torv_alias_add(const char *alias, const char *target)
{
    if (!alias || !target)
        return 0;
    if (alias_find(alias)) {
        torv_log("Second alias for '%s' ('%s') ignored\n", alias, target);
        return 0;
    }
    size_t alias_length = strlen(alias);
    size_t target_length = strlen(target);
    AliasEntry *entry =
        (AliasEntry *)malloc(offsetof(AliasEntry, text) + alias_length + target_length + 2);
    if (!entry) {
        torv_log("Can't alias %s to %s -- out of memory\n", alias, target);
        return 0;
    }
    memcpy(entry->text, alias, alias_length + 1);
    memcpy(entry->text + alias_length + 1, target, target_length + 1);
    entry->alias = entry->text;
    entry->target = entry->text + alias_length + 1;
    entry->next = s_aliases;
    s_aliases = entry;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Device item names: "<device>.<word>[<n>]" or "<device> <word> <n>", the device name at most
// 63 characters either way (so every name the devices give out reads back).

static const char *skip_space(const char *p)
{
    while (isspace((unsigned char)*p))
        p++;
    return p;
}

// A non-negative decimal number; the end of its digits in *end.
static int read_number(const char *p, int *value, const char **end)
{
    if (*p == '+')
        p++;
    if (!isdigit((unsigned char)*p))
        return 0;
    long n = 0;
    for (; isdigit((unsigned char)*p); p++) {
        n = n * 10 + (*p - '0');
        if (n > 1000000)
            return 0;
    }
    *value = (int)n;
    *end = p;
    return 1;
}

static int parse_device_item(const char *text, const char *word,
                             char device[TORV_DEVICE_NAME_LIMIT + 1], int *number)
{
    size_t word_length = strlen(word);
    const char *end = nullptr;
    // "<device>.<word>[<n>]"
    const char *dot = strchr(text, '.');
    if (dot && dot > text && dot - text <= TORV_DEVICE_NAME_LIMIT &&
        strncmp(dot + 1, word, word_length) == 0 && dot[1 + word_length] == '[') {
        const char *p = skip_space(dot + 2 + word_length);
        if (read_number(p, number, &end) && *end == ']' && !*skip_space(end + 1)) {
            memcpy(device, text, (size_t)(dot - text));
            device[dot - text] = 0;
            return 1;
        }
    }
    // "<device> <word> <n>"
    const char *start = skip_space(text);
    const char *p = start;
    while (*p && !isspace((unsigned char)*p))
        p++;
    size_t device_length = (size_t)(p - start);
    if (device_length == 0 || device_length > TORV_DEVICE_NAME_LIMIT || !isspace((unsigned char)*p))
        return 0;
    p = skip_space(p);
    if (strncmp(p, word, word_length) != 0)
        return 0;
    p = skip_space(p + word_length);
    if (!read_number(p, number, &end) || *skip_space(end))
        return 0;
    memcpy(device, start, device_length);
    device[device_length] = 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Names and codes

int torv_key_code_from_name(TorvWindow *window, int *code, const char *name)
{
    if (!name || !code)
        return 0;
    name = torv_alias_lookup(name);
    int found = 0;
    if (torv_key_code_lookup(name, &found)) {
        *code = found;
        return 1;
    }
    char device_name[TORV_DEVICE_NAME_LIMIT + 1];
    int button = 0;
    if (!parse_device_item(name, "key", device_name, &button) &&
        !parse_device_item(name, "button", device_name, &button))
        return 0;
    if (button >= TORV_DEVICE_BUTTON_NAMED)
        return 0;
    TorvInputDevice *device = torv_device_find(window, device_name);
    if (!device || !device->id || device->button_count <= button)
        return 0;
    device->buttons_enabled = device->enable_buttons(device);
    *code = device->id | button;
    return 1;
}

const char *torv_key_name_from_code(TorvWindow *window, int code)
{
    const char *special = torv_special_key_name(code);
    if (special)
        return special;
    if (code >= TORV_CODE_KEY && code < TORV_CODE_KEY + TORV_SCAN_CODES)
        return torv_key_name_of_scan(code - TORV_CODE_KEY);
    // A device button has an id in bits 16 to 30 and a number below 256 in the low bits; larger
    // numbers get no name, so that they are never mistaken for the button of their low byte.
    if (code < 0x10000 || (code & 0xFFFF) >= TORV_DEVICE_BUTTON_NAMED)
        return nullptr;
    int id = code & 0x7FFF0000;
    for (TorvInputDevice *device = window ? window->devices : nullptr; device;
         device = device->next) {
        if (device->id == id) {
            char text[TORV_DEVICE_NAME_LIMIT + 32];
            snprintf(text, sizeof text, "%s button %d", device->name, code & 0xFF);
            return torv_intern_string(text);
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Axes

TorvAxis *torv_axis_open(TorvWindow *window, const char *name)
{
    if (!name)
        return nullptr;
    name = torv_alias_lookup(name);
    char device_name[TORV_DEVICE_NAME_LIMIT + 1];
    int index = 0;
    if (!parse_device_item(name, "axis", device_name, &index))
        return nullptr;
    TorvInputDevice *device = torv_device_find(window, device_name);
    if (!device || device->axis_count <= index)
        return nullptr;
    TorvAxis *axis = (TorvAxis *)malloc(sizeof(TorvAxis));
    if (!axis)
        return nullptr;
    axis->device = device;
    axis->index = index;
    if (device->axis_references <= 0 && !device->open_axes(device)) {
        free(axis);
        return nullptr;
    }
    device->axis_references++;
    return axis;
}

int torv_axis_read(TorvAxis *axis)
{
    if (!axis)
        return 0;
    return axis->device->read_axis(axis->device, axis->index);
}

void torv_axis_close(TorvAxis *axis)
{
    if (!axis)
        return;
    TorvInputDevice *device = axis->device;
    if (--device->axis_references <= 0) {
        device->axis_references = 0;
        device->close_axes(device);
    }
    free(axis);
}

const char *const *torv_axis_names_get(TorvWindow *window)
{
    static const char *const NONE[1] = {nullptr};
    return window && window->axis_names ? window->axis_names : NONE;
}

void torv_axis_name_add(TorvWindow *window, const char *name)
{
    DynArray *builder = window ? window->axis_name_builder : nullptr;
    if (!builder || !name)
        return;
    const char **names = (const char **)builder->data;
    for (int i = 0; i < builder->count; i++) {
        if (names[i] && strcmp(names[i], name) == 0)
            return;
    }
    const char *pooled = torv_intern_string(name);
    if (pooled)
        torv_array_append(builder, &pooled);
}

// ---------------------------------------------------------------------------------------------
// Devices

void torv_device_add(TorvWindow *window, TorvInputDevice *device)
{
    device->window = window;
    device->next = window->devices;
    window->devices = device;
}

void torv_devices_close_all(TorvWindow *window)
{
    if (!window)
        return;
    TorvInputDevice *device = window->devices;
    window->devices = nullptr;
    while (device) {
        TorvInputDevice *next = device->next;
        if (device->axis_references > 0) {
            device->axis_references = 0;
            device->close_axes(device);
        }
        device->destroy(device);
        device = next;
    }
}

void torv_devices_poll(TorvWindow *window)
{
    for (TorvInputDevice *device = window ? window->devices : nullptr; device;
         device = device->next) {
        if (device->buttons_enabled)
            device->poll(device);
    }
}

TorvInputDevice *torv_device_find(TorvWindow *window, const char *name)
{
    for (TorvInputDevice *device = window ? window->devices : nullptr; device;
         device = device->next) {
        if (strcmp(device->name, name) == 0)
            return device;
    }
    return nullptr;
}

static int device_id_used(TorvWindow *window, int id)
{
    for (TorvInputDevice *device = window ? window->devices : nullptr; device;
         device = device->next) {
        if (device->id == id)
            return 1;
    }
    return 0;
}

int torv_device_id_make(TorvWindow *window, const char *name)
{
    // Characters at even positions summed into `even`, odd ones into `odd`, each as a signed
    // byte. The remainder is taken non-negative: names with bytes of 0x80 and more can give a
    // negative sum, which would otherwise reach bit 31 (the queue's release bit).
    long even = 0, odd = 0;
    for (size_t i = 0; name[i]; i++) {
        long c = (signed char)name[i];
        if (i % 2 == 0)
            even += c;
        else
            odd += c;
    }
    long mixed = (odd * 256 + even) % 32768;
    if (mixed < 0)
        mixed += 32768;
    int id = (int)(mixed << 16);
    for (int tries = 0; id == 0 || device_id_used(window, id); tries++) {
        if (tries >= 65535)
            return 0;
        id = (int)(((unsigned)id + 0x10000u) & 0x7FFFFFFFu);
    }
    return id;
}

static int device_name_used(TorvWindow *window, const char *name)
{
    return torv_device_find(window, name) != nullptr;
}

void torv_device_name_make(TorvWindow *window, const char *raw,
                           char out[TORV_DEVICE_NAME_LIMIT + 1])
{
    // Blanks and periods would stop the name from reading back in "<device> button <n>" and
    // "<device>.key[<n>]"; the length limit is that of the same readers.
    char base[TORV_DEVICE_NAME_LIMIT + 1];
    size_t length = 0;
    for (const char *p = raw ? raw : ""; *p && length < TORV_DEVICE_NAME_LIMIT; p++) {
        if (*p != '.' && !isspace((unsigned char)*p))
            base[length++] = *p;
    }
    base[length] = 0;
    snprintf(out, TORV_DEVICE_NAME_LIMIT + 1, "%s", base);
    for (int n = 2; device_name_used(window, out) && n < 1000000; n++) {
        char suffix[16];
        int suffix_length = snprintf(suffix, sizeof suffix, "#%d", n);
        int keep = TORV_DEVICE_NAME_LIMIT - suffix_length;
        snprintf(out, TORV_DEVICE_NAME_LIMIT + 1, "%.*s%s", keep, base, suffix);
    }
}

// ---------------------------------------------------------------------------------------------
// The window's input side

static const struct {
    const char *alias;
    const char *target;
} WINDOW_ALIASES[] = {
    {"cursor-left", "Mouse Left"},
    {"cursor-middle", "Mouse Middle"},
    {"cursor-right", "Mouse Right"},
};

int torv_input_window_open(TorvWindow *window)
{
    if (!window)
        return 0;
    if (window->axis_names)
        return 1; // already built for this window
    DynArray *builder = (DynArray *)calloc(1, sizeof(DynArray));
    if (!builder)
        return 0;
    builder->elem_size = (int)sizeof(const char *);
    window->axis_name_builder = builder;
    torv_key_translate_reset();
    torv_dinput_init(window);
    torv_cursor_device_create(window);
    torv_array_append(builder, nullptr);
    // The finished list is shrunk to its size; the old block serves when that fails.
    size_t size = (size_t)builder->count * sizeof(const char *);
    void *names = size ? realloc(builder->data, size) : nullptr;
    window->axis_names = (const char **)(names ? names : builder->data);
    window->axis_name_builder = nullptr;
    free(builder);
    for (const auto &entry : WINDOW_ALIASES)
        torv_alias_add(entry.alias, entry.target);
    return 1;
}

void torv_input_window_close(TorvWindow *window)
{
    if (!window)
        return;
    if (window->devices) {
        torv_log("Closing input devices\n");
        torv_devices_close_all(window);
    }
    free(window->axis_names);
    window->axis_names = nullptr;
}

// The platform clock's time of an SDL event: SDL stamps with its own millisecond count, so the
// event's age on that count is taken off the platform's now (a missing stamp, or one ahead of
// SDL's count, counts as now). Events are never stamped later than now, and events that waited
// long keep their true age, so that a press and its release never swap places in the queue. The
// two counts tick over at different moments, so events handed over together could come out a
// millisecond apart either way; SDL hands them over in the order they happened, so no stamp goes
// below the one before it.
static int64_t s_last_event_ms;

static void event_time(Uint32 timestamp, int *seconds, int *microseconds)
{
    int64_t now = torv_time_ms();
    Uint32 age = SDL_GetTicks() - timestamp;
    if (timestamp == 0 || age > 0x80000000u)
        age = 0;
    int64_t ms = now - (int64_t)age;
    if (ms < s_last_event_ms)
        ms = s_last_event_ms;
    s_last_event_ms = ms;
    *seconds = (int)(ms / 1000);
    *microseconds = (int)(ms % 1000) * 1000;
}

// The modifiers of the last key event, and the time of the last key-down: text input that follows
// a key-down belongs to it.
static Uint16 s_text_mod;
static int s_key_seconds, s_key_microseconds;

int torv_input_handle_event(TorvWindow *window, const SDL_Event *event)
{
    if (!window || !event)
        return 0;
    int seconds = 0, microseconds = 0;
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_KeyboardEvent &key = event->key;
        s_text_mod = key.keysym.mod;
        TorvKeyOutput out = torv_key_translate(key.keysym.scancode, key.keysym.sym, key.keysym.mod,
                                               event->type == SDL_KEYDOWN);
        event_time(key.timestamp, &seconds, &microseconds);
        if (event->type == SDL_KEYDOWN) {
            s_key_seconds = seconds;
            s_key_microseconds = microseconds;
        }
        for (int i = 0; i < out.count; i++)
            torv_window_push_event(window, out.code[i], out.pressed[i], seconds, microseconds);
        return 1;
    }
    case SDL_TEXTINPUT: {
        // Typed characters come as text; with Alt or Ctrl held a key types nothing, but AltGr
        // types its characters and brings the press it waited for, stamped as its key-down.
        static_assert(sizeof(TorvTextOutput{}.chars) >= SDL_TEXTINPUTEVENT_TEXT_SIZE,
                      "every character of a text event fits");
        TorvTextOutput out = torv_key_text(event->text.text, s_text_mod);
        if (out.key)
            torv_window_push_event(window, out.key, 1, s_key_seconds, s_key_microseconds);
        event_time(event->text.timestamp, &seconds, &microseconds);
        for (int i = 0; i < out.count; i++)
            torv_window_push_event(window, out.chars[i], 1, seconds, microseconds);
        return 1;
    }
    case SDL_MOUSEMOTION:
        torv_mouse_device_move(window, event->motion.xrel, event->motion.yrel, 0);
        return 1;
    case SDL_MOUSEWHEEL: {
        int notches =
            event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
        torv_mouse_device_move(window, 0, 0, notches * TORV_WHEEL_NOTCH);
        return 1;
    }
    }
    return 0;
}
