// The window's queue of time-stamped input events: push, pop and the message pump that fills it.
#include "platform/torv_event.h"

#include <SDL2/SDL.h>

#include "platform/torv_log.h"
#include "platform/torv_window.h"

static int stamped_later(const TorvEventQueue *queue, int a, int b)
{
    return queue->seconds[a] > queue->seconds[b] ||
           (queue->seconds[a] == queue->seconds[b] && queue->microseconds[a] > queue->microseconds[b]);
}

void torv_event_push(TorvEventQueue *queue, uint32_t code, int pressed, int seconds, int microseconds)
{
    if (queue->count >= TORV_EVENT_QUEUE_SIZE)
        return;
    int index = (queue->head + queue->count) % TORV_EVENT_QUEUE_SIZE;
    queue->code[index] = (code & ~TORV_EVENT_RELEASED) | (pressed ? 0u : TORV_EVENT_RELEASED);
    queue->seconds[index] = seconds;
    queue->microseconds[index] = microseconds;
    queue->count++;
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
    if (seconds)
        *seconds = queue->seconds[queue->head];
    if (microseconds)
        *microseconds = queue->microseconds[queue->head];
    queue->head = (queue->head + 1) % TORV_EVENT_QUEUE_SIZE;
    queue->count--;
    return 1;
}

void torv_window_push_event(TorvWindow *window, int code, int pressed, int seconds, int microseconds)
{
    torv_mutex_lock(window->event_lock);
    torv_event_push(&window->events, (uint32_t)code, pressed, seconds, microseconds);
    torv_mutex_unlock(window->event_lock);
}

void torv_window_push_event_now(TorvWindow *window, int code, int pressed)
{
    int seconds = 0, microseconds = 0;
    torv_time_get(&seconds, &microseconds);
    torv_window_push_event(window, code, pressed, seconds, microseconds);
}

void torv_pump_messages(TorvWindow *window)
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        torv_window_handle_event(window, &event);
}

int torv_event_next(TorvWindow *window, int *code, int *pressed)
{
    torv_pump_messages(window);
    torv_mutex_lock(window->event_lock);
    int got = torv_event_pop(&window->events, code, pressed, nullptr, nullptr);
    torv_mutex_unlock(window->event_lock);
    return got;
}
