// Racing lines: the per-track table of learned lines, 45 slots for each timed gate, and the
// choice of line per gate and skill set. The timing-gates reader sizes the table for the loaded
// track; the track unload frees it.
//
// Rows: the track's timed gates, first the F_t of the first lap, then the L_t of one normal lap
// (later laps reuse the normal-lap rows). Row k holds lines of the section that ends at timed
// gate k. Without timed gates in both lists there is no table (g_line_slots null, 0 rows).
#pragma once

#include "race/race.h"

enum {
    LINES_SLOTS_PER_ROW = 45,
    LINES_SETS = 3,         // line sets whose choice is kept per row
    LINES_NO_TIME = 1000000 // a time field that holds no time yet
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
