// The window's queue of time-stamped input events: push, pop and the message pump that fills it.
#pragma once

#include <cstdint>

struct TorvWindow;

enum {
    TORV_EVENT_QUEUE_SIZE = 256,

    // Event codes the window itself produces.
    TORV_CODE_KEY = 0x1000, // + set-1 scan code, 0x100 = extended key
    TORV_CODE_MOUSE_LEFT = 0x2000,
    TORV_CODE_MOUSE_MIDDLE = 0x2001,
    TORV_CODE_MOUSE_RIGHT = 0x2002,
    TORV_CODE_CLOSE = 0xDEAD, // the user asked to close the window
};

// Bit 31 of a stored code marks a release.
const uint32_t TORV_EVENT_RELEASED = 0x80000000u;

// Ring of events kept in time order; lives in the window record under its event lock.
struct TorvEventQueue {
    int head;
    int count;
    uint32_t code[TORV_EVENT_QUEUE_SIZE];
    int seconds[TORV_EVENT_QUEUE_SIZE];
    int microseconds[TORV_EVENT_QUEUE_SIZE];
};

// Adds an event; an event stamped earlier than queued ones moves in front of them, equal stamps
// keep their arrival order. A full queue drops a press; a release takes the place of the oldest
// queued press (dropped only when there is none).
void torv_event_push(TorvEventQueue *queue, uint32_t code, int pressed, int seconds,
                     int microseconds);
// Takes the oldest event; 0 when the queue is empty.
int torv_event_pop(TorvEventQueue *queue, int *code, int *pressed, int *seconds, int *microseconds);

// Push under the window's event lock, with a given time or the current one.
void torv_window_push_event(TorvWindow *window, int code, int pressed, int seconds,
                            int microseconds);
void torv_window_push_event_now(TorvWindow *window, int code, int pressed);

// Hands every pending windowing-system event to the window's handler, and what it leaves (keys,
// text, pointer motion) to the input layer.
void torv_pump_messages(TorvWindow *window);
// The oldest event whatever its time (devices polled when none is queued); 0 when there is none.
int torv_event_next(TorvWindow *window, int *code, int *pressed);
