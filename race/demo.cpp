// Recorded races: the ".kqdemo" header, playback opening, recording and the online recorder.
#include "race/demo.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "bike/bike_snapshot.h"
#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/vfs/stream.h"
#include "engine/vfs/vfs.h"
#include "race/race.h"
#include "race/race_net.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/results.h"
#include "race/track.h"
#include "terrain/terrain_files.h"

static const char DEFAULT_DEMO[] = "@demos/default.kqdemo";

int g_demo_header_bytes;
const char *g_demo_play_path;
char g_demo_record_name[DEMO_NAME_CHARS + 1];

// The replayed riders' race numbers: three characters and the terminator each.
static char s_demo_numbers[MAX_RIDERS][4];
// The open recording is the default demo (not a time trial's lap), which "namedemo" renames.
static int s_recording_default;

// A file of the loaded track, "@" + directory + suffix.
static std::string demo_track_file(const char *suffix)
{
    char *name = track_file_name(suffix);
    std::string out = name ? name : "";
    free(name);
    return out;
}

static int demo_online(void)
{
    return g_results_net_ops.online && g_results_net_ops.online();
}

static int demo_in_race(void)
{
    return !g_results_net_ops.player_in_race || g_results_net_ops.player_in_race();
}

int demo_is_recorded(int slot, int online, int in_race)
{
    if (slot < 0 || slot >= MAX_RIDERS || !g_bikes[slot])
        return 0;
    int kind = g_rider_kind[slot];
    if (kind == RIDER_AI)
        return 1;
    if (kind == RIDER_LOCAL)
        return !online || in_race;
    return online && kind == RIDER_REMOTE;
}

// ---------------------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------------------

// One header line into buf; its byte count (the "\r\n" or "\n" included) is added to *bytes.
// 1 when a whole line ending in a newline was read; the line end is cut off.
static int demo_read_line(VfsStream *s, char *buf, int size, int *bytes)
{
    if (!stream_gets(s, buf, size))
        return 0;
    size_t n = strlen(buf);
    *bytes += (int)n;
    if (n == 0 || buf[n - 1] != '\n')
        return 0;
    buf[--n] = 0;
    // A demo that passed through a text-mode tool carries "\r\n"; the program writes none.
    if (n > 0 && buf[n - 1] == '\r')
        buf[--n] = 0;
    return 1;
}

// A skin name from a shared file becomes a path to load: one that is absolute or climbs out of
// the base directories counts as no skin.
static const char *demo_skin(const char *field)
{
    if (!field || !field[0])
        return nullptr;
    const char *rel = field[0] == '@' ? field + 1 : field;
    if (rel[0] == '/' || rel[0] == '\\' || strstr(field, ".."))
        return nullptr;
    return util_intern_string(field);
}

// "model|rider|bike|wheel|head" into the rider's entry; fields past the fifth are ignored.
static void demo_split_rider(char *line, RaceRider *r)
{
    char *fields[5] = {};
    int n = 0;
    char *p = line;
    while (n < 5) {
        fields[n++] = p;
        char *bar = strchr(p, '|');
        if (!bar)
            break;
        *bar = 0;
        p = bar + 1;
    }
    r->bike = util_intern_string(fields[0]);
    r->rider_skin = demo_skin(fields[1]);
    r->bike_skin = demo_skin(fields[2]);
    r->wheel_skin = demo_skin(fields[3]);
    r->head_skin = demo_skin(fields[4]);
}

static void demo_clear_riders(void)
{
    memset(g_demo_riders, 0, sizeof g_demo_riders);
    memset(s_demo_numbers, 0, sizeof s_demo_numbers);
}

// The header after the file was opened; 1 when it is whole and sound.
static int demo_read_header(VfsStream *s)
{
    char line[DEMO_LINE_CHARS + 1];
    int bytes = 0;
    if (!stream_gets(s, line, sizeof line))
        return 0;
    bytes += (int)strlen(line);
    int version = 0, riders = 0, ticks = 0, laps = 0;
    int start = (int)(14.0 / g_tick_length);
    int got = sscanf(line, "KQ%d %d %d %d %d", &version, &riders, &ticks, &laps, &start);
    // A header without the laps value gives a race of no laps, never an unset count.
    if (got < 4)
        laps = 0;
    if (got < 3 || (version != 4 && version != 5))
        return 0;
    // The rider tables hold MAX_RIDERS entries; a larger or negative count is a broken file.
    if (riders < 0 || riders > MAX_RIDERS)
        return 0;
    if (!demo_read_line(s, line, sizeof line, &bytes))
        return 0;
    g_demo_track_dir = util_intern_string(line);
    for (int i = 0; i < riders; i++) {
        if (!demo_read_line(s, line, sizeof line, &bytes))
            return 0;
        demo_split_rider(line, &g_demo_riders[i]);
        if (!demo_read_line(s, line, sizeof line, &bytes))
            return 0;
        snprintf(s_demo_numbers[i], sizeof s_demo_numbers[i], "%.3s", line);
        g_demo_riders[i].number = s_demo_numbers[i];
    }
    g_demo_rider_count = riders;
    g_demo_header_bytes = bytes;
    g_demo_version = version;
    g_race_ticks = ticks;
    g_race_laps = laps;
    g_start_tick = start;
    return 1;
}

int demo_play_open(void)
{
    if (g_demo_play_stream) {
        stream_close(g_demo_play_stream);
        g_demo_play_stream = nullptr;
    }
    g_demo_track_dir = nullptr;
    demo_clear_riders();
    std::string name = g_demo_play_path              ? g_demo_play_path
                       : g_time_trial && g_track_dir ? demo_track_file("/fastlap.kqdemo")
                                                     : DEFAULT_DEMO;
    g_demo_play_stream = stream_open(name.c_str(), "rb");
    g_demo_rider_count = 0;
    if (!g_demo_play_stream)
        return 0;
    if (demo_read_header(g_demo_play_stream))
        return 1;
    g_demo_track_dir = nullptr;
    g_demo_rider_count = 0;
    demo_clear_riders();
    stream_close(g_demo_play_stream);
    g_demo_play_stream = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------------------

static const char *demo_text(const char *s)
{
    return s ? s : "";
}

void demo_record_start(void)
{
    if (g_demo_record_stream)
        demo_record_close();
    int trial = g_time_trial && g_track_dir;
    std::string name = trial ? demo_track_file("/lastlap.kqdemo") : DEFAULT_DEMO;
    VfsStream *s = stream_open(name.c_str(), "wb");
    if (!s) {
        // The player asked for a recording: say that there is none.
        msg_printf("Can't open '%.950s'\n", name.c_str());
        return;
    }
    int online = demo_online(), in_race = demo_in_race();
    int riders = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++)
        riders += demo_is_recorded(slot, online, in_race);
    stream_printf(s, "KQ05 %d %d %d %d\n", riders, g_race_ticks, g_race_laps, g_start_tick);
    stream_printf(s, "%s\n", demo_text(g_track_dir));
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        if (!demo_is_recorded(slot, online, in_race))
            continue;
        const Bike *bike = g_bikes[slot];
        const char *rider, *bike_skin, *wheel, *head;
        if (online) {
            rider = g_net_rider_skin[slot];
            bike_skin = g_net_bike_skin[slot];
            wheel = g_net_wheel_skin[slot];
            head = g_net_head_skin[slot];
        } else {
            rider = bike_get_rider_texture_name(bike);
            bike_skin = bike_get_bike_texture_name(bike);
            wheel = bike_get_wheel_texture_name(bike);
            head = bike_get_head_texture_name(bike);
        }
        stream_printf(s, "%s|%s|%s|%s|%s\n%s\n", demo_text(bike_get_model_name(bike)),
                      demo_text(rider), demo_text(bike_skin), demo_text(wheel), demo_text(head),
                      demo_text(bike_get_number(bike)));
    }
    g_demo_record_stream = s;
    s_recording_default = !trial;
}

void demo_record_close(void)
{
    if (!g_demo_record_stream)
        return;
    int saved = stream_close(g_demo_record_stream);
    g_demo_record_stream = nullptr;
    int was_default = s_recording_default;
    s_recording_default = 0;
    // A time trial's lap is no race to name: the name waits for the next default recording.
    if (!g_demo_record_name[0] || !was_default)
        return;
    std::string target = std::string("@demos/") + g_demo_record_name;
    // A recording that failed to save left the previous race's demo in place: that is not the
    // race the name was given for.
    if (!saved || !vfs_rename(DEFAULT_DEMO, target.c_str()))
        msg_printf("Can't save the demo as '%.900s'\n", g_demo_record_name);
    g_demo_record_name[0] = 0;
}

int demo_set_record_name(const char *name)
{
    if (!name || !name[0] || strlen(name) > DEMO_NAME_CHARS || strchr(name, '/') ||
        strchr(name, '\\') || strstr(name, "..")) {
        msg_printf("Not a demo name: '%.900s'\n", name ? name : "");
        return 0;
    }
    snprintf(g_demo_record_name, sizeof g_demo_record_name, "%s", name);
    return 1;
}

void demo_record_tick_online(void)
{
    int tick = g_tick - DEMO_ONLINE_LAG;
    if (!g_demo_record_stream || tick < 0)
        return;
    int in_race = demo_in_race();
    int own = g_results_net_ops.own_slot ? g_results_net_ops.own_slot() : NO_SLOT;
    int second = (int)(1.0 / g_tick_length);
    for (int slot = 0; slot < MAX_RIDERS && g_demo_record_stream; slot++) {
        if (!demo_is_recorded(slot, 1, in_race))
            continue;
        uint8_t snap[BIKE_SNAPSHOT_SIZE];
        race_get_history_snapshot(slot, tick, snap);
        if (slot != own && g_tick - g_net_last_rx_tick[slot] >= second) {
            // A rider who stopped sending is parked at the origin without engine sound.
            memset(snap, 0, 9);
            snap[37] = snap[38] = 0;
        }
        if (stream_write(g_demo_record_stream, snap, BIKE_SNAPSHOT_SIZE) != BIKE_SNAPSHOT_SIZE)
            race_demo_write_failed();
    }
    if (g_demo_record_stream && stream_flush(g_demo_record_stream) != 0)
        race_demo_write_failed();
}

void demo_install_hooks(void)
{
    g_race_start_ops.demo_play_open = demo_play_open;
    g_race_start_ops.demo_record_start = demo_record_start;
    g_race_start_ops.demo_record_close = demo_record_close;
    g_race_start_ops.demo_record_tick_online = demo_record_tick_online;
    g_race_tick_ops.history_snapshot = race_history_lookup;
}
