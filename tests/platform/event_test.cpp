// Tests of the window's event queue: time order, a full queue, releases.
#include <gtest/gtest.h>

#include <vector>

#include "platform/torv_event.h"

TEST(EventQueue, KeepsTimeOrderAndArrivalOrderOnEqualStamps)
{
    // Static storage starts the queue zeroed, and the pushes below rely on that being an empty
    // queue.
    static TorvEventQueue queue;
    struct Push {
        int code, pressed, seconds, microseconds;
    } pushes[] = {{1, 1, 5, 0}, {2, 0, 7, 0}, {3, 1, 6, 500000}, {4, 1, 5, 0}, {5, 1, 4, 999000}};
    for (const Push &p : pushes)
        torv_event_push(&queue, (uint32_t)p.code, p.pressed, p.seconds, p.microseconds);
    // Codes 1 and 4 share the stamp 5.0 s, so they keep their arrival order. Code 5 at 4.999 s
    // goes ahead of both, and 3 at 6.5 s overtakes 2 at 7.0 s.
    int expected[] = {5, 1, 4, 3, 2};
    for (int want : expected) {
        int code = 0, pressed = -1, seconds = 0, microseconds = 0;
        ASSERT_EQ(torv_event_pop(&queue, &code, &pressed, &seconds, &microseconds), 1);
        EXPECT_EQ(code, want);
        EXPECT_EQ(pressed, want == 2 ? 0 : 1);
    }
    int code, pressed;
    // An empty queue answers 0, and null is accepted for both stamp pointers.
    EXPECT_EQ(torv_event_pop(&queue, &code, &pressed, nullptr, nullptr), 0);
}

TEST(EventQueue, FullQueueDropsTheNewEvent)
{
    static TorvEventQueue queue;
    // One push too many; the stamps rise by 1 ms, so the event that must be missing is the last.
    for (int i = 0; i < TORV_EVENT_QUEUE_SIZE + 1; i++)
        torv_event_push(&queue, (uint32_t)(0x1000 + i), 1, 10, i * 1000);
    EXPECT_EQ(queue.count, TORV_EVENT_QUEUE_SIZE);
    for (int i = 0; i < TORV_EVENT_QUEUE_SIZE; i++) {
        int code = 0, pressed = 0;
        ASSERT_EQ(torv_event_pop(&queue, &code, &pressed, nullptr, nullptr), 1);
        EXPECT_EQ(code, 0x1000 + i);
    }
    EXPECT_EQ(queue.count, 0);
}
