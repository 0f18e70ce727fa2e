// Test helper: input events as (code, pressed) pairs that compare and print, and the draining
// of a window's queue into a list of them.
#pragma once

#include <cstdio>
#include <ostream>
#include <vector>

#include "platform/torv.h"

struct InputEvent {
    int code, pressed;
    bool operator==(const InputEvent &o) const { return code == o.code && pressed == o.pressed; }
};

inline std::ostream &operator<<(std::ostream &out, const InputEvent &e)
{
    char text[32];
    snprintf(text, sizeof text, "%#x%s", e.code, e.pressed ? "" : " up");
    return out << text;
}

// Every event the window has now, oldest first.
inline std::vector<InputEvent> input_drain(TorvWindow *window)
{
    std::vector<InputEvent> events;
    int code, pressed;
    while (torv_event_next(window, &code, &pressed))
        events.push_back({code, pressed});
    return events;
}
