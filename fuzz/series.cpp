// Fuzz target for the points-series readers: the bytes up to the first zero byte as a ".series"
// file, the rest as its standings; whatever is loaded must hold only values the scoring can index
// with, and recording an event on it must stay within the tables.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "race/race.h"
#include "race/results.h"
#include "race/series.h"
#include "tests/support/temp_folder.h"

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static void fuzz_check_series(const SeriesInfo *s)
{
    int R = s->rider_count;
    fuzz_check(R >= 0 && R <= SERIES_MAX_RIDERS);
    fuzz_check(s->skill >= 0 && s->skill <= 2);
    fuzz_check(s->event_count >= 0 && s->event_count <= SERIES_MAX_EVENTS);
    fuzz_check(s->events_done >= 0 && s->events_done <= s->event_count);
    fuzz_check(s->event_count == 0 || s->events);
    for (int e = 0; e < s->event_count; e++) {
        const SeriesEvent *ev = &s->events[e];
        fuzz_check(ev->track >= 0 && ev->track < g_track_count && ev->name);
        for (int i = SERIES_TABLE_VALUES; i < MAX_RIDERS; i++)
            fuzz_check(ev->points[i] == 0 && ev->round_points[i] == 0);
        for (int i = 0; e < s->events_done && i <= R; i++) {
            fuzz_check(ev->places[i] >= 0 && ev->places[i] <= R);
            fuzz_check(ev->ranks[i] >= 0 && ev->ranks[i] <= R);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string tracks[2] = {"hollow", "ridge"};
    static char *dirs[2] = {&tracks[0][0], &tracks[1][0]};
    const std::string &home = test_data_tree();
    const uint8_t *zero = size ? (const uint8_t *)memchr(data, 0, size) : nullptr;
    size_t head = zero ? (size_t)(zero - data) : size;
    std::string path = home + "fuzzseries/cup.series";
    vfs_make_parent_dirs(path.c_str());
    if (!test_write_file(path, data, head))
        return 0;
    size_t tail = zero ? size - head - 1 : 0;
    if (!test_write_file(path + "_standings", zero ? zero + 1 : data, tail))
        return 0;
    g_track_dirs = dirs;
    g_track_count = 2;
    series_load_all();
    fuzz_check(g_series_count <= 1 && (g_series_count == 1) == (g_series != nullptr));
    if (g_series_count == 1) {
        fuzz_check_series(&g_series[0]);
        // an event recorded from an empty race: every rider last, the rankings redone
        g_series_racing = 0;
        g_series_event_racing = g_series[0].events_done;
        g_standings_count = 0;
        g_results_official = 1;
        int done = g_series[0].events_done;
        series_record_event();
        fuzz_check(g_series_racing == -1);
        fuzz_check(g_series[0].events_done == done + (done < g_series[0].event_count));
        fuzz_check_series(&g_series[0]);
    }
    series_free_all();
    g_results_official = 0;
    g_track_dirs = nullptr;
    g_track_count = 0;
    return 0;
}
