// Points series: reading the ".series" files and their standings, recording events, rankings.
#include "race/series.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "engine/core/util.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "engine/vfs/vfs.h"
#include "platform/torv_log.h"
#include "race/results.h"
#include "race/timing.h"

SeriesInfo *g_series;
int g_series_count;
int g_series_selected;
int g_series_racing = -1;
int g_series_event_racing = -1;
void (*g_series_page_reset)(void);

static const char SERIES_SUFFIX[] = ".series";
static const char *const SERIES_SKILLS[] = {"Novice", "Amateur", "Expert"};

// A name field: in double quotes up to the closing quote, else one word.
static int series_read_name(VfsStream *s, char name[SERIES_NAME_SIZE])
{
    if (stream_scanf(s, " \"%1023[^\"]\"", name) == 1)
        return 1;
    return stream_scanf(s, "%1023s", name) == 1;
}

static int series_read_ints(VfsStream *s, int *values, int n)
{
    for (int i = 0; i < n; i++)
        if (stream_scanf(s, "%d", &values[i]) != 1)
            return 0;
    return 1;
}

// The index of an installed track directory, or -1.
static int series_find_track(const char *dir)
{
    for (int i = 0; g_track_dirs && i < g_track_count; i++)
        if (g_track_dirs[i] && util_name_equal_nocase(g_track_dirs[i], dir))
            return i;
    return -1;
}

static int series_has_suffix(const char *name)
{
    size_t n = strlen(name), k = sizeof SERIES_SUFFIX - 1;
    return n > k && util_name_equal_nocase(name + n - k, SERIES_SUFFIX);
}

static int series_read_event(VfsStream *s, SeriesEvent *ev, char *text)
{
    if (!series_read_name(s, text))
        return 0;
    ev->name = util_intern_string(text);
    if (!series_read_name(s, text))
        return 0;
    ev->track = series_find_track(text);
    if (ev->track < 0)
        return 0;
    if (stream_scanf(s, "%d %d", &ev->minutes, &ev->laps) != 2)
        return 0;
    if (!series_read_ints(s, ev->points, SERIES_TABLE_VALUES))
        return 0;
    if (!series_read_ints(s, ev->round_points, SERIES_TABLE_VALUES))
        return 0;
    if (g_debug_level)
        torv_log("  event %s (%s)\n", text, ev->name);
    return 1;
}

// The fields before the events: name, roster and event count (checked before it sizes the
// events); 0 when one does not scan or is out of range.
static int series_read_head(VfsStream *s, const char *file_name, SeriesInfo *info, char *text)
{
    if (!series_read_name(s, text))
        return 0;
    info->name = util_intern_string(text);
    if (g_debug_level)
        torv_log("series %s (%s)\n", file_name, info->name);
    // the roster size is checked before any number is stored into the fixed table
    int R = -1;
    if (stream_scanf(s, "%d %1023s", &R, text) != 2 || R < 0 || R > SERIES_MAX_RIDERS)
        return 0;
    info->rider_count = R;
    info->skill = 2;
    for (int k = 0; k < 3; k++)
        if (strcmp(text, SERIES_SKILLS[k]) == 0)
            info->skill = k;
    if (!series_read_ints(s, info->numbers, R))
        return 0;
    // the count sizes an allocation, so a nonsense value ends the series here
    return stream_scanf(s, "%d", &info->event_count) == 1 && info->event_count >= 0 &&
           info->event_count <= SERIES_MAX_EVENTS;
}

// Parses one series file into *info; 0 when the series is dropped (its events then freed).
static int series_read(VfsStream *s, const char *file_name, SeriesInfo *info)
{
    char *text = (char *)util_xmalloc(SERIES_NAME_SIZE);
    memset(info, 0, sizeof *info);
    int ok = series_read_head(s, file_name, info, text);
    if (ok) {
        size_t bytes = (size_t)info->event_count * sizeof(SeriesEvent);
        info->events = (SeriesEvent *)util_xmalloc(bytes);
        memset(info->events, 0, bytes);
    }
    for (int e = 0; ok && e < info->event_count; e++)
        ok = series_read_event(s, &info->events[e], text);
    free(text);
    if (!ok) {
        free(info->events);
        info->events = nullptr;
    }
    return ok;
}

// The standings file: complete lines of valid places make the events done.
static void series_read_standings(SeriesInfo *info)
{
    info->events_done = 0;
    VfsStream *s = stream_open(info->standings_path, "rb");
    if (!s)
        return;
    int R = info->rider_count, places[MAX_RIDERS];
    for (int e = 0; e < info->event_count; e++) {
        int i = 0;
        // a place outside 1..R+1 would later index the points tables out of range
        while (i <= R && stream_scanf(s, "%d", &places[i]) == 1 && places[i] >= 1 &&
               places[i] <= R + 1)
            i++;
        if (i <= R)
            break;
        for (i = 0; i <= R; i++)
            info->events[e].places[i] = places[i] - 1;
        info->events_done = e + 1;
    }
    stream_close(s);
}

// Round rankings of the done events: each round-ending event ranks the riders by the points of
// its round, ties going to the better place in that event.
static void series_rank(SeriesInfo *info)
{
    const long long PICKED = -1000000;
    long long totals[MAX_RIDERS] = {0};
    int R = info->rider_count;
    for (int e = 0; e < info->events_done && e < info->event_count; e++) {
        SeriesEvent *ev = &info->events[e];
        for (int i = 0; i <= R; i++)
            totals[i] += ev->points[ev->places[i]];
        if (ev->round_points[0] == 0)
            continue;
        for (int r = 0; r <= R; r++) {
            int best = 0;
            for (int i = 1; i <= R; i++)
                if (totals[i] > totals[best] ||
                    (totals[i] == totals[best] && ev->places[i] < ev->places[best]))
                    best = i;
            ev->ranks[best] = r;
            totals[best] = PICKED;
        }
    }
}

void series_free_all(void)
{
    for (int i = 0; g_series && i < g_series_count; i++)
        free(g_series[i].events);
    free(g_series);
    g_series = nullptr;
    g_series_count = 0;
    g_series_selected = 0;
    g_series_racing = g_series_event_racing = -1;
}

void series_load_all(void)
{
    series_free_all();
    const char *const *names = vfs_list_files();
    int files = 0;
    for (int i = 0; names[i]; i++)
        files += series_has_suffix(names[i]);
    g_series = (SeriesInfo *)util_xmalloc((size_t)files * sizeof(SeriesInfo));
    int n = 0;
    for (int i = 0; names[i]; i++) {
        if (!series_has_suffix(names[i]))
            continue;
        std::string path = std::string("@") + names[i];
        VfsStream *s = stream_open(path.c_str(), "rb");
        if (!s)
            continue;
        SeriesInfo *info = &g_series[n];
        int ok = series_read(s, names[i], info);
        stream_close(s);
        if (!ok)
            continue;
        info->standings_path = util_intern_string((path + "_standings").c_str());
        series_read_standings(info);
        series_rank(info);
        n++;
    }
    if (n == 0) {
        free(g_series);
        g_series = nullptr;
    }
    g_series_count = n;
    g_series_selected = 0;
    g_series_racing = g_series_event_racing = -1;
    if (g_series_page_reset)
        g_series_page_reset();
}

static void series_write_standings(const SeriesInfo *info)
{
    VfsStream *s = stream_open(info->standings_path, "wb");
    if (!s)
        return;
    for (int e = 0; e < info->events_done; e++) {
        for (int i = 0; i <= info->rider_count; i++)
            stream_printf(s, "%d ", info->events[e].places[i] + 1);
        stream_puts(s, "\n");
    }
    stream_close(s);
}

void series_record_event(void)
{
    if (g_series_racing == -1)
        return;
    SeriesInfo *info = g_series_racing >= 0 && g_series_racing < g_series_count
                           ? &g_series[g_series_racing]
                           : nullptr;
    // an event other than the next one, or a series with no event left, records nothing
    if (!info || g_series_event_racing != info->events_done ||
        info->events_done >= info->event_count) {
        g_series_racing = g_series_event_racing = -1;
        return;
    }
    SeriesEvent *ev = &info->events[info->events_done];
    const Standing *order = g_results_official ? g_final_standings : g_standings;
    int R = info->rider_count, place = 0;
    for (int i = 0; i <= R; i++)
        ev->places[i] = R;
    for (int j = 0; j < g_standings_count; j++) {
        int slot = order[j].slot;
        Bike *bike = slot >= 0 && slot < MAX_RIDERS ? g_bikes[slot] : nullptr;
        if (!bike)
            continue;
        if (g_rider_kind[slot] == RIDER_LOCAL) {
            // the player is no roster rider, even when a roster number equals the player's
            if (g_results_official || (timing_check_finished(bike) && !results_cut_penalty(bike)))
                ev->places[R] = place++;
            continue;
        }
        for (int i = 0; i < R; i++) {
            char number[16];
            snprintf(number, sizeof number, "%d", info->numbers[i]);
            if (strcmp(number, bike_get_number(bike)) == 0) {
                ev->places[i] = place++;
                break;
            }
        }
    }
    info->events_done++;
    series_rank(info);
    g_series_racing = g_series_event_racing = -1;
    series_write_standings(info);
}
