// Recorded races (".kqdemo"): the file format, opening a demo for playback, starting and closing
// a recording, and the online recorder that writes each tick from the snapshot history.
//
// Format: a text header, then one record set per race tick, each the packed state of every
// recorded rider in the order of the header's entries (bike_get_snapshot_size bytes by version):
//   "KQ05 R ticks laps start\n"   riders, race length in ticks (0 = laps only), laps, gate drop
//   "track\n"                     the track directory
//   R x "model|rider|bike|wheel|head\n" "number\n"   skins written empty when absent
// Version 4 files (26-byte records) are read as well. Lines may end in "\r\n".
//
// The replayed file's state (g_demo_play_stream, g_demo_version, g_demo_rider_count,
// g_demo_riders, g_demo_track_dir) and the recording stream (g_demo_record_stream) live in
// race/race_start.h, whose race start and race tick read and write the records; this module
// fills them. A header is trusted only as far as it is checked: at most MAX_RIDERS riders, skin
// names that stay inside the file system's base directories (others count as no skin); the track
// directory is taken by race start only when it is an installed track.
//
// Recordings are written through a temporary file that replaces the old demo only when the whole
// recording reached the disk, so a failed write keeps the previous demo.
#pragma once

enum {
    DEMO_LINE_CHARS = 1023,    // longest header line read
    DEMO_NAME_CHARS = 255,     // longest name "namedemo" takes
    DEMO_ONLINE_LAG = 127,     // online, records are written for the tick this far back
    DEMO_DEFAULT_START = 1792, // gate drop of a header without one: 14 s
};

extern int g_demo_header_bytes;                      // bytes of the replayed file's header
extern const char *g_demo_play_path;                 // the demo to replay; null = the default
extern char g_demo_record_name[DEMO_NAME_CHARS + 1]; // "namedemo": empty = none

// Opens the playback demo (g_demo_play_path, else "fastlap.kqdemo" of the track in a time trial,
// else "@demos/default.kqdemo") and reads its header into the replay state and g_race_ticks,
// g_race_laps and g_start_tick. 1 on success; 0 for no file or a bad header (nothing open).
int demo_play_open(void);
// Opens the recording ("lastlap.kqdemo" of the track in a time trial, else
// "@demos/default.kqdemo") and writes its header for the riders that are recorded now; a file
// that cannot be created is reported and nothing is recorded.
void demo_record_start(void);
// Ends the recording; a default recording saved whole is renamed to the "namedemo" name, if
// one is pending.
void demo_record_close(void);
// Online: one record set for the tick DEMO_ONLINE_LAG back, from the snapshot history (silent
// remote riders at position zero without engine sound), then a flush. Nothing before that tick.
void demo_record_tick_online(void);
// "namedemo": keeps the name for the end of the recording. Only a plain file name is taken (no
// "/", "\" or ".." and not too long); 1 when taken, 0 (with a message) when refused.
int demo_set_record_name(const char *name);
// 1 when the slot's bike is recorded: offline the player and auto-pilot bikes; online also the
// network riders, and the player only while racing.
int demo_is_recorded(int slot, int online, int in_race);
// Fills the race start and race tick hooks with this module's functions and the snapshot
// history lookup.
void demo_install_hooks(void);
