// The auto pilot: its personalities, the path an auto-pilot rider follows (learned lines joined end
// to end), the start-gate sequence, recovery when stuck, and the target point of auto align.
//
// ai_update runs for every auto-pilot bike on every race tick before its bike step. It keeps the
// aim point (Bike::path_index) about 60 ft ahead, appends the next line of the line table when fewer
// than 10 path points remain, holds and launches the bike at the gate, and hands driving to the
// controller of race/ai_drive.h or, while recovering, steers back onto the path itself.
//
// Bike fields used (bike/bike.h): path, path_gate, path_index, path_progress_tick, recovery,
// personality, start_time (0 = not drawn; negative while a throttle blip lasts until the negated
// time), last_throttle, path_stamp (the tick grip last capped the speed) and line_state (the id of
// the line appended for timed gate t in entry t mod 4).
//
// Every random draw is U = (rng_next() with the top bit cleared) x 2^-31, so a race from one seed
// rides the same way every time.
#pragma once

#include "race/race.h"

struct Bike;

enum {
    AI_PERSONALITIES = 5,     // entry 0 means no auto pilot
    AI_PICK_ROWS = 8,         // rows the chain search looks ahead when a line is picked
    AI_PATH_LOW = 10,         // a line is appended once fewer points than this remain ahead
    AI_PATH_KEEP = 30,        // points kept behind the aim point when the path is trimmed
    AI_PATH_LEAD_IN = 5,      // copies of the first point an empty path starts with
    AI_FIRST_LINE_TICK = 3840 // progress tick set by the first line: no stuck test before 30 s
};

// One personality (fields in this order).
struct Personality {
    const char *name;
    int line_set;       // the line set ridden while not leading by more than lead_time
    int line_set_ahead; // the line set ridden while leading the second rider by more
    float lead_time;    // seconds
    float react_min;    // the start reaction is drawn from [react_min, react_max) seconds
    float react_max;
};
extern const Personality g_personalities[AI_PERSONALITIES];

// Stores the index of the entry 1..4 whose name equals `name` (exact); none matching logs
// "auto pilot personality '%s' not found\n" and stores 1.
void ai_set_personality(Bike *bike, const char *name);
// One tick of the auto pilot for the bike; nothing for personality 0.
void ai_update(Bike *bike);
// The bike's position along its path: the index of the first path point ahead of the frame plus
// the fraction of the way from the point behind it; path_index itself when it is 0.
float ai_path_index(Bike *bike);
// The launch t seconds after the reaction moment: the clutch engages over 0.25 s (c = 4t) with the
// feet down, automatic shifting from c = 0.75 on.
void ai_launch(Bike *bike, float t);
// Where auto align points the bike, into out (x, y, z): an auto-pilot bike's aim point, for others
// a point four ahead on the fastest learned line of the section (depth counts sections on), else
// the checkpoint of the next gate pass, or the frame's own position on a track without checkpoints.
// Always 1 (out is always filled).
int ai_get_target_point(Bike *bike, float out[3], int depth);

// Puts the auto pilot into the hooks of the lower layers: the race tick's ai_update, race start's
// personality, the gate passing's path index, and auto align's checkpoints, finish test and
// target point. The shell calls it once at start-up; tests that race call it too.
void ai_install_hooks(void);

// --- parts of ai_update, for tests ----------------------------------------------------------------

// Picks and appends the next line for path_gate when the track has lines (the steps of a pick).
void ai_pick_line(Bike *bike);
// The line set the bike rides now: its personality's line_set, or line_set_ahead while it leads
// the second rider by more than lead_time.
int ai_current_line_set(const Bike *bike);
// How well a line continues the path's end, 0..10 (0 for a line with too few points).
float ai_line_match(const Bike *bike, const LinePoint *line, int count);
