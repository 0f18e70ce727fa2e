// The window's queue of time-stamped input events: push, pop and the message pump that fills it.
#include "platform/torv_event.h"

#include <SDL2/SDL.h>

#include "platform/torv_input.h"
#include "platform/torv_log.h"
#include "platform/torv_window.h"

// Keeps a window's input events in a ring ordered by time stamp, so that taking the head gives the
// oldest one. The message pump drains SDL and offers each event to the window first, then to the
// input layer, whose pushes come back through the locked wrapper into the ring. The plain push and
// pop take no lock, so callers sharing a window's queue must hold its event lock around them.
// Ordering is done entirely on insertion, by comparing seconds and then microseconds of two ring
// slots.
static int stamped_later(const TorvEventQueue *queue, int a, int b)
{
    return queue->seconds[a] > queue->seconds[b] ||
           (queue->seconds[a] == queue->seconds[b] &&
            queue->microseconds[a] > queue->microseconds[b]);
}

// Takes the oldest queued press out of a full queue; 0 when every queued event is a release.
static int evict_oldest_press(TorvEventQueue *queue)
{
    for (int k = 0; k < queue->count; k++) {
        int at = (queue->head + k) % TORV_EVENT_QUEUE_SIZE;
        if (queue->code[at] & TORV_EVENT_RELEASED)
            continue;
        // Closes the gap by moving each later event one place towards the head, which keeps the
        // time order. With 256 queued and the oldest press at place 3, places 4 to 255 move to 3
        // to 254 and the count becomes 255.
        for (; k + 1 < queue->count; k++) {
            int here = (queue->head + k) % TORV_EVENT_QUEUE_SIZE;
            int next = (queue->head + k + 1) % TORV_EVENT_QUEUE_SIZE;
            queue->code[here] = queue->code[next];
            queue->seconds[here] = queue->seconds[next];
            queue->microseconds[here] = queue->microseconds[next];
        }
        queue->count--;
        return 1;
    }
    return 0;
}

void torv_event_push(TorvEventQueue *queue, uint32_t code, int pressed, int seconds,
                     int microseconds)
{
    // A full queue drops a new press. A release is kept at the cost of the oldest queued press,
    // so that a key whose press got through is never left held after a long stall.
    if (queue->count >= TORV_EVENT_QUEUE_SIZE && (pressed || !evict_oldest_press(queue)))
        return;
    // Computed after any eviction, since that lowers the count. The slot wraps: head 250 with 10
    // queued gives 260 % 256 = 4.
    int index = (queue->head + queue->count) % TORV_EVENT_QUEUE_SIZE;
    queue->code[index] = (code & ~TORV_EVENT_RELEASED) | (pressed ? 0u : TORV_EVENT_RELEASED);
    queue->seconds[index] = seconds;
    queue->microseconds[index] = microseconds;
    queue->count++;
    // The events before the new one are already in order, so it sinks towards the head until its
    // neighbour is not later. The strict comparison stops at equal stamps, so a press and release
    // in the same microsecond stay in arrival order.
    for (int k = queue->count - 1; k > 0; k--) {
        int here = (queue->head + k) % TORV_EVENT_QUEUE_SIZE;
        int before = (queue->head + k - 1) % TORV_EVENT_QUEUE_SIZE;
        if (!stamped_later(queue, before, here))
            break;
        uint32_t code_swap = queue->code[here];
        queue->code[here] = queue->code[before];
        queue->code[before] = code_swap;
        int seconds_swap = queue->seconds[here];
        queue->seconds[here] = queue->seconds[before];
        queue->seconds[before] = seconds_swap;
        int micro_swap = queue->microseconds[here];
        queue->microseconds[here] = queue->microseconds[before];
        queue->microseconds[before] = micro_swap;
    }
}

int torv_event_pop(TorvEventQueue *queue, int *code, int *pressed, int *seconds, int *microseconds)
{
    if (queue->count <= 0)
        return 0;
    uint32_t stored = queue->code[queue->head];
    *code = (int)(stored & ~TORV_EVENT_RELEASED);
    *pressed = (stored & TORV_EVENT_RELEASED) ? 0 : 1;
    // The time outputs may be null, unlike code and pressed.
    if (seconds)
        *seconds = queue->seconds[queue->head];
    if (microseconds)
        *microseconds = queue->microseconds[queue->head];
    queue->head = (queue->head + 1) % TORV_EVENT_QUEUE_SIZE;
    queue->count--;
    return 1;
}

void torv_window_push_event(TorvWindow *window, int code, int pressed, int seconds,
                            int microseconds)
{
    torv_mutex_lock(window->event_lock);
    torv_event_push(&window->events, (uint32_t)code, pressed, seconds, microseconds);
    torv_mutex_unlock(window->event_lock);
}

void torv_window_push_event_now(TorvWindow *window, int code, int pressed)
{
    int seconds = 0, microseconds = 0;
    // The time is read before the lock is taken, so waiting for the lock does not make the stamp
    // later.
    torv_time_get(&seconds, &microseconds);
    torv_window_push_event(window, code, pressed, seconds, microseconds);
}

void torv_pump_messages(TorvWindow *window)
{
    SDL_Event event;
    // Runs without the event lock, because the input layer's handler takes it for each push.
    while (SDL_PollEvent(&event)) {
        if (!torv_window_handle_event(window, &event))
            torv_input_handle_event(window, &event);
    }
}

int torv_event_next(TorvWindow *window, int *code, int *pressed)
{
    return torv_event_next_stamped(window, code, pressed, nullptr, nullptr);
}
