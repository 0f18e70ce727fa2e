// Replay seek: Rewind and Skip within a demo file.
#include "shell/main_seek.h"

#include <stdint.h>

#include "bike/bike.h"
#include "bike/bike_snapshot.h"
#include "bike/coll_world.h"
#include "bike/roost.h"
#include "engine/vfs/stream.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/results.h"
#include "race/timing.h"

int g_accurate_skip;

// A pure replay: a demo playing, nothing recorded, no bike but replayed ones.
static int main_pure_replay(void)
{
    if (!g_demo_play_stream || g_demo_record_stream)
        return 0;
    for (int s = 0; s < MAX_RIDERS; s++)
        if (g_bikes[s] && g_rider_kind[s] != RIDER_REMOTE)
            return 0;
    return 1;
}

// Undoes every bike's gate passes timed after `tick` (or never timed).
static void main_undo_passes_after(int tick)
{
    for (int s = 0; s < MAX_RIDERS; s++) {
        Bike *bike = g_bikes[s];
        if (!bike)
            continue;
        for (int n = timing_get_gates_passed(bike); n > 0; n = timing_get_gates_passed(bike)) {
            int when = timing_get_gate_time(bike, n - 1);
            if (when <= tick && when != -1)
                break;
            timing_reset_to_gate(bike, n - 1);
            g_results_official = 0;
        }
    }
    results_update();
}

void main_seek_demo(double offset)
{
    if (!main_pure_replay())
        return;
    double steps = offset / g_tick_length;
    if (g_accurate_skip && offset > 0) {
        int target = (int)(g_tick + steps);
        int roost = g_roost_frequency;
        g_roost_frequency = 0;
        while (g_tick < target)
            race_tick();
        g_roost_frequency = roost;
        return;
    }
    int b = (int)(g_tick + steps - 2);
    if (b < 0)
        b = 0;
    // In 64 bits: a long race of many riders passes 2 GiB of records.
    int64_t at = (int64_t)g_demo_header_bytes +
                 (int64_t)b * g_demo_rider_count * bike_get_snapshot_size(g_demo_version);
    if (!stream_seek(g_demo_play_stream, at))
        return;
    int t = b + 2;
    if (g_tick > t)
        main_undo_passes_after(t);
    g_tick = t;
    race_demo_read_records();
    race_demo_read_records();
}
