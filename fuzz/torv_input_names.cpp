// Fuzz target: key, button and axis names as a configuration file gives them, and typed text
// as the window gives it, read by the input layer of a window record.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "platform/torv.h"

// One window record for the run, with the input side a window gets (cursor, default aliases).
static TorvWindow *fuzz_window(void)
{
    static TorvWindow *window = [] {
        TorvWindow *w = (TorvWindow *)calloc(1, sizeof(TorvWindow));
        w->event_lock = torv_mutex_create();
        torv_input_window_open(w);
        return w;
    }();
    return window;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TorvWindow *window = fuzz_window();
    std::string text((const char *)data, size);
    std::string name(text.c_str()); // names end at the first NUL

    int code = 0;
    if (torv_key_code_from_name(window, &code, name.c_str())) {
        // Every name a code is shown by reads back as that code.
        const char *shown = torv_key_name_from_code(window, code);
        int again = 0;
        if (shown && (!torv_key_code_from_name(window, &again, shown) || again != code))
            __builtin_trap();
    }
    torv_axis_close(torv_axis_open(window, name.c_str()));
    if ((torv_name_compare_loose(name.c_str(), "Left Shift") == 0) !=
        (torv_name_compare_loose("Left Shift", name.c_str()) == 0))
        __builtin_trap();

    unsigned char chars[64];
    int n = torv_text_to_cp1252(name.c_str(), chars, (int)sizeof chars);
    for (int i = 0; i < n; i++) {
        if (chars[i] < 0x20 || chars[i] == 0x7f)
            __builtin_trap();
    }
    return 0;
}
