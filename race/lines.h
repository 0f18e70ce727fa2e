// Racing lines: the per-track table of learned lines, 45 slots for each timed gate, the choice
// of line per gate and line set, and the lines files that keep the table from race to race. The
// timing-gates reader sizes the table for the loaded track; the track unload frees it.
//
// Rows: the track's timed gates, first the F_t of the first lap, then the L_t of one normal lap
// (later laps reuse the normal-lap rows). Row k holds lines of the section that ends at timed
// gate k. Without timed gates in both lists there is no table (g_line_slots null, 0 rows).
//
// Lines files, one per robot skill in the track directory ("@" + g_track_dir + "/" + name),
// text in the "C" number format:
//   "ct03 R"                                 R = the rows of the table the file was made for
//   per row: "n"                             the used slots of the row, then for each of them
//     "count rec_time rec_time2 runs best_time best_time2 sum_time sum_time2 failures"
//     count lines "[x y z] speed lean"
// Slot positions, last_picked and ids are not stored: a row's lines come back in slots 0..n-1
// with fresh ids. A file made for another gate layout (other R) is ignored as a whole.
//
// What a file may hold is checked on reading: a point count below 1 or a point that does not
// scan as five finite numbers leaves the slot empty, counters and sums are kept within
// 0..65535 and 0..100000000 (halving runs and failures with the average per run kept), and the
// times within 0..1000000. Points are taken as they scan, never sized from the header. Saves go
// through a temporary file that replaces the old one only when it was written whole.
#pragma once

#include "engine/vfs/stream.h"
#include "race/race.h"

enum {
    LINES_SLOTS_PER_ROW = 45,
    LINES_SETS = 3,            // line sets whose choice is kept per row
    LINES_NO_TIME = 1000000,   // a time field that holds no time yet
    LINES_SKILLS = 3,          // robot skills, each with its own lines file
    LINES_KEEP_FIRST_LAP = 43, // used slots a first-lap row is pruned down to on loading
    LINES_MAX_SUM = 100000000, // sum_time and sum_time2 as read are kept at or below this
    LINES_MAX_COUNTER = 65535  // runs and failures as read are kept at or below this
};

// One learned line (fields in this order).
struct LineSlot {
    LinePoint *points; // owned by the slot; null when empty
    int count;         // points; 0 = empty (then the fields below mean nothing)
    int rec_time;      // ticks the recording rider took for the section
    int rec_time2;     // and for the section with the one after it
    int runs;          // auto-pilot runs completed on the line
    int best_time;     // best auto-pilot section time, ticks
    int best_time2;    // best auto-pilot time over two sections, ticks
    int sum_time;      // sum of the auto-pilot section times
    int sum_time2;     // sum of the auto-pilot two-section times
    int failures;      // auto-pilot failures on the line
    int last_picked;   // tick the auto pilot last picked it; kept when the slot is emptied
    int id;            // unique within one track load, 0 = none
};

extern LineSlot *g_line_slots; // rows x LINES_SLOTS_PER_ROW, row after row; null without a table
extern int g_line_rows;        // rows of g_line_slots and of each g_line_choice block, 0 when none
extern int *g_line_choice;     // LINES_SETS blocks of g_line_rows line ids, 0 = none
extern int g_line_id_counter;  // the last line id handed out

// Frees the slot's points and puts it in the empty state (last_picked is kept).
void lines_slot_clear(LineSlot *slot);
// Replaces the table by one of `rows` rows, every slot empty with last_picked 0, every choice 0,
// and restarts the id counter. Rows <= 0 leave no table. Running out of memory is fatal.
void lines_table_create(int rows);
// Frees every slot's points, the table and the choices; no table afterwards.
void lines_table_free(void);

// The three lines files by skill: "lines_novice", "lines_amateur", "lines_expert".
extern const char *const g_lines_file_names[LINES_SKILLS];
extern int g_lines_skill; // skill whose lines the table holds, -1 (the start) when none yet
extern int g_learn_lines; // --learn: lines files are written back (0; --nolearn clears it)

// The row of timed gate t (0 = the first timed gate of the race): t in the first lap, later
// laps reuse the normal-lap rows. -1 without a table or for t < 0.
int lines_row_of(int t);
// The 45 slots of row `row` (wrapped as by lines_row_of for rows past the table), null
// without a table or for row < 0.
LineSlot *lines_row(int row);

// Reads one slot record (header and points) into `slot`, which the caller has emptied; with a
// null slot (its row is full) the record is read past. 1 when the header scanned (the slot may
// still be left empty by a bad point), 0 when it did not (the slot untouched).
int lines_read_slot(VfsStream *s, LineSlot *slot);
// Writes the table as the lines file `name` of the track directory; only with g_learn_lines, a
// table and a track. 1 when written; 0 when not asked for or when it could not be saved (an
// old file then stays as it was).
int lines_save(const char *name);
// Race start, before the track changes: saves the lines of g_lines_skill (with --learn) and
// empties every slot.
void lines_remember(void);
// Race start, after the track is loaded and before the bikes: reads the lines file of `skill`
// (0..2) into the emptied table, shows "Analyzing lines...", prunes the first-lap rows and
// runs the line analysis into g_line_choice.
void lines_load(int skill);
// Empties slots of a row while more than LINES_KEEP_FIRST_LAP are used: each pass the line
// crossing the most others (if any) and the one ai_pick_line_slot would replace.
void lines_prune_row(LineSlot *row);
// 1 when e and f lie on opposite sides of the line through a and b in the horizontal plane (a
// point on the line counts as on the side of positive cross products); segments ab and ef cross
// when this holds both ways.
int lines_segments_cross(const LinePoint *a, const LinePoint *b, const LinePoint *e,
                         const LinePoint *f);
