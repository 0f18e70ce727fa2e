// Points series: championships of events on the installed tracks against a fixed roster of
// riders. Each ".series" file of the game data describes one; its progress is kept in a
// "_standings" file beside it in the user folder ("@" + index name + "_standings").
//
// Series file (text; a name is a word, or in double quotes up to the closing quote; at most 1023
// characters either way):
//   name
//   R skill          R roster riders (0..159; the player is rider R), skill "Novice", "Amateur"
//                    or "Expert" (any other word: Expert)
//   R race numbers   of the roster riders
//   E                events (0..SERIES_MAX_EVENTS)
//   per event: name, track directory (one of g_track_dirs), minutes laps, 40 points by finishing
//              place, 40 series points by round ranking (a non-zero first value ends a round)
// A field that does not scan, or a track that is not installed, drops the whole series.
//
// Standings file: per completed event one line of R + 1 finishing places, 1-based, "%d " each.
// Reading stops at the first incomplete line or a place outside 1..R+1.
//
// Scoring: every event awards `points` by finishing place; an event that ends a round ranks the
// riders by their points of that round; the menus total the `round_points` of those rankings.
//
// The series pages of the menus live in the shell; series_load_all hands them their first page
// through g_series_page_reset.
#pragma once

#include "race/race.h"

enum {
    SERIES_TABLE_VALUES = 40,           // points values per table in the file
    SERIES_MAX_RIDERS = MAX_RIDERS - 1, // roster riders; the player is one more
    SERIES_MAX_EVENTS = 1000,           // more than this in a file is no series
    SERIES_NAME_SIZE = 1024
};

// One event (moto) of a series.
struct SeriesEvent {
    const char *name; // interned
    int track;        // index into g_track_dirs
    int minutes;      // race length given to race start
    int laps;
    int points[MAX_RIDERS];       // points by finishing place, place 0 first (40 from the file)
    int round_points[MAX_RIDERS]; // series points by round ranking (40 from the file)
    int places[MAX_RIDERS];       // 0-based finishing place of rider 0..R (R = the player)
    int ranks[MAX_RIDERS];        // 0-based round ranking of rider 0..R, round-ending events only
};

// One series.
struct SeriesInfo {
    const char *name;           // interned
    const char *standings_path; // "@" + the series file's index name + "_standings", interned
    int event_count;
    SeriesEvent *events;     // event_count events, owned
    int events_done;         // events with a stored result, the index of the next one
    int skill;               // robot skill 0..2 of the series' races
    int rider_count;         // R roster riders, at most SERIES_MAX_RIDERS
    int numbers[MAX_RIDERS]; // race numbers of the roster riders
};

extern SeriesInfo *g_series; // g_series_count series, null when there is none
extern int g_series_count;
extern int g_series_selected;     // the series the menus show
extern int g_series_racing;       // the series being raced, -1 = none (set by the series menu)
extern int g_series_event_racing; // the event being raced, -1 = none
// Called at the end of series_load_all: the shell puts its series page at page 0 and labels its
// item buttons with the names of the first series. Null: nothing.
extern void (*g_series_page_reset)(void);

// Reads every ".series" file of the file index with its standings; run once at start-up.
void series_load_all(void);
// Records the event being raced (g_series_racing, g_series_event_racing) from the final order when
// the results are official, else from the live standings (a race left early, where the player is
// placed only when finished without a cut-track penalty), ranks, rewrites the standings file and
// clears the racing pair. Nothing without a series being raced or when its events are all done.
void series_record_event(void);
// Frees every series (shutdown, tests).
void series_free_all(void);
