// Race start and reset: the previous race torn down, the track (re)loaded when needed, an array
// of 160 slot requests turned into bikes on the start grid with their engine sounds and
// auto-pilot personalities, the gate drop drawn, and the time trial's flying restart.
//
// Slot requests: 0 the next replayed rider, 1 the player, 2 the next roster rider, 3 / 4 the next
// roster rider on a "125" / "250" bike, 5 the network rider of the slot, 1000 + n the roster rider
// numbered n. Any other value makes a plain "rm125" auto-pilot rider numbered after its slot: an
// auto-pilot slot without a personality, so that it never takes a replayed rider's records. A null array is a time trial.
//
// What race start needs of parts that stand above the race or are not yet there (the loading
// screen, the menus' player profile, the free camera, the network, the recorded races and the
// auto pilot) it reaches through g_race_start_ops; every entry may be null, which leaves that step
// out as if it found nothing.
#pragma once

#include <stdint.h>

#include "engine/vfs/stream.h"
#include "race/race.h"
#include "race/track_gates.h"

struct Bike;

enum {
    RACE_ROSTER_SIZE = 80,
    RACE_BIKE_ALIASES = 4,
    RACE_ROSTER_FIRST_NUMBER = 20, // row r carries race number 20 + r
    RACE_REQ_DEMO = 0,
    RACE_REQ_PLAYER = 1,
    RACE_REQ_ROSTER = 2,
    RACE_REQ_ROSTER_125 = 3,
    RACE_REQ_ROSTER_250 = 4,
    RACE_REQ_NETWORK = 5,
    RACE_REQ_NUMBER = 1000,       // + the roster number asked for
    RACE_TIME_TRIAL_TICK = 38400, // 300 s: the time trial's clock starts long after the drop
    RACE_SEAT_MARGIN = 50         // ft above the highest ground at which seating gives up
};

// One row of the roster of auto-pilot riders. A null skin means the bike's own.
struct RosterRider {
    const char *number;
    const char *personality;
    const char *bike;
    const char *rider_skin;
    const char *head_skin;
    const char *bike_skin;
    const char *wheel_skin;
};
extern const RosterRider g_roster[RACE_ROSTER_SIZE];

// Old bike model names that files and the roster may still hold, and the models that now carry
// them: {old name, model name}, exact whole-name matches, the first match wins.
extern const char *const g_bike_aliases[RACE_BIKE_ALIASES][2];

// Who rides a bike: what bike_create takes besides the slot.
struct RaceRider {
    const char *number;
    const char *bike;
    const char *rider_skin;
    const char *head_skin;
    const char *bike_skin;
    const char *wheel_skin;
};

// The recorded race being replayed and the one being written. The demo files module opens and
// closes them; race start and the race tick read and write their records.
extern VfsStream *g_demo_play_stream;   // null when nothing is replayed
extern VfsStream *g_demo_record_stream; // null when nothing is recorded
extern int g_demo_version;              // snapshot version of the replayed file
extern int g_demo_rider_count;          // riders of the replayed file, 0 = none
extern RaceRider g_demo_riders[MAX_RIDERS];
extern const char *g_demo_track_dir; // track directory the replayed file names

extern int g_time_trial;            // the race is a time trial
extern int g_view_slot;             // the slot the views follow
extern float g_player_start_pos[3]; // the player's frame position on the grid
extern int g_false_start_ticks;     // ticks the player is still held for a false start
extern float g_start_gate_lift[TRACK_MAX_START_MODULES]; // per start-gate piece: 1 up .. 0 down
extern int g_tt_best_lap;                                // time trial: best lap in ticks, 0 = none
extern int g_tt_last_lap;                    // time trial: the last lap, 0 = none or a missed gate
extern int g_force_reload;                   // the next race start reloads the track
extern int g_race_practice;                  // --practice: every auto-pilot rider is the "tester"
extern int g_roster_order[RACE_ROSTER_SIZE]; // the permutation drawn at race start
extern int g_roster_cursor;                  // roster riders placed so far

struct RaceStartOps {
    void (*show_loading)(const char *line); // the line on the loading screen, drawn now
    int (*online)(void);                    // 1 while connected to a race server
    int (*net_start_tick)(void);            // the server's gate drop
    const char *(*net_track_dir)(void);     // the server's track directory
    int (*net_grid_pos)(void);              // the player's grid place, NO_SLOT = not racing
    int (*track_choice)(void);              // the menus' track: an index of g_track_dirs
    void (*player)(RaceRider *out);         // the menus' rider profile
    void (*move_free_cam)(const float pos[3]);
    int (*demo_play_open)(void); // opens g_demo_play_path; 1 when it holds riders
    void (*demo_record_start)(void);
    void (*demo_record_close)(void);
    void (*demo_record_tick_online)(void);
    void (*ai_set_personality)(Bike *bike, const char *name);
};
extern RaceStartOps g_race_start_ops;

// Tears down the old race and starts the next (see the header). play replays the chosen demo,
// record writes the race, race_ticks 0 limits it by laps, skill 0..2 picks the lines file.
void race_start(const int *requests, int play, int record, int race_ticks, int laps, int skill);
// Time trial: frees every ghost and puts the player two passes before the first lap line.
void race_restart_time_trial(void);

// The roster permutation of a race start seeded with `seed`.
void race_shuffle_roster(uint32_t seed);
// The grid place g: piece g mod P, row g / P, 10 (row + 1/16) ft along the piece's heading;
// without pieces 5 g + W / 2 along x through the terrain's centre.
void race_grid_position(int g, float *x, float *z, float *angle);
// The model name after g_bike_aliases.
const char *race_bike_alias(const char *model);
// Places the bike at (x, z) with heading `angle` at the first height, from the terrain sample of
// that cell up in 0.25 ft steps, where it touches no ground; gives up (leaving it at the last
// height) once past the terrain's highest point plus RACE_SEAT_MARGIN. 1 when seated clear.
int race_seat_bike(Bike *bike, float x, float z, float angle);
// Frees the slot's engine-sound voice and bike.
void race_free_slot(int slot);
// Closes the replayed and recorded races: no playback, no replayed riders left.
void race_close_demos(void);
// The time trial's ghosts go: the recordings closed, slots 1..159 freed and left as kind 1.
void race_free_ghosts(void);
// The record set of one tick into the recording: offline every local and auto-pilot bike's
// snapshot in slot order, then a flush; a short write closes the recording with a message.
void race_demo_write_records(int online);
// A short write closes the recording with a message: a full disk must not go on losing records
// unnoticed, and the unfinished file does not replace the previous demo.
void race_demo_write_failed(void);
// One record set of the replayed file: each replayed bike in slot order posed from its record
// (its engine silenced once the file runs out), the records of riders without a bike skipped.
void race_demo_read_records(void);
// 1 when `dir` is one of g_track_dirs: only such names become track paths.
int race_track_dir_known(const char *dir);
