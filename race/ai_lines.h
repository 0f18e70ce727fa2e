// The auto pilot's view of the line table: the expected time of a line, the slot a new line
// replaces, whether one line can follow another, what a line costs in each line set, the chain
// search over consecutive rows and the lap analysis that race start runs after loading lines.
//
// A chain is one line per row, each followed by the next; its cost is the sum of its lines'
// costs. Line sets 0..2 price a line by its auto-pilot section time with up to 5 s for its
// failure rate (a line tried at most 4 times, or never for set 2, costs AI_UNTRIED_COST); set 3
// by how little it was tried, so that untried lines are explored.
#pragma once

#include <stdint.h>

#include "race/lines.h"

enum {
    AI_LINE_SETS = 4,                 // line sets 0..3; the analysis keeps a choice for 0..2
    AI_NO_CHAIN = 100000000,          // a chain cost that means no chain
    AI_UNTRIED_COST = 1000000,        // sets 0..2: a line without enough runs
    AI_NO_LINE = LINES_SLOTS_PER_ROW, // predecessor entry: no line
    AI_PRED_BLOCK = LINES_SLOTS_PER_ROW * LINES_SLOTS_PER_ROW // predecessor bytes per row
};

// Chain costs: [start line][end line].
typedef int AiChainCost[LINES_SLOTS_PER_ROW][LINES_SLOTS_PER_ROW];

// The failure penalty in ticks, 5 s of steps.
int ai_failure_penalty(void);
// The slot's expected time over its section and the next, in ticks: the auto pilot's average
// with the failure penalty weighted by its failure rate, or 5/4 of the recorded time (plus the
// penalty after any failure) before the first run.
int ai_line_estimate(const LineSlot *slot);
// The index of the slot of `row` (its 45 slots) that a new line should replace, -1 when no used
// slot may go. Lines that start where no other starts count a quarter faster; while at most 22
// slots are reliable (more runs than failures) those are kept.
int ai_pick_line_slot(const LineSlot *row);

// Centre of the circle through a, b and e in the horizontal plane (y is a's; speed and lean 0);
// for nearly collinear points a centre 10^6 times the first step away, square to it.
LinePoint ai_circle_center(const LinePoint *a, const LinePoint *b, const LinePoint *e);
// 1 when line b (of the next row) can follow line a: b starts on a's closing arc within
// 2.5 ft, its second point stays within 2 ft of that radius, and it asks at most 15 ft/s less
// speed than a ends with. a needs 3 points, b 2.
int ai_line_follows(const LineSlot *a, const LineSlot *b);
// What the line costs in line set 0..3.
int ai_line_cost(const LineSlot *slot, int set);
// Cheapest chains over rows start .. start + n - 1 (rows past the table wrap through the normal
// lap): k[s][e] for line s of the start row to line e of row start + n, not counting e;
// AI_NO_CHAIN where none. pred (n - 1 blocks of AI_PRED_BLOCK bytes, may be null for n = 1):
// entry [j][s][e] is the line of row start + j + 1 on the cheapest chain from s to line e of
// row start + j + 2, AI_NO_LINE when none. Allocates nothing.
void ai_line_dp(uint8_t *pred, AiChainCost k, int start, int n, int set);
// The cheapest lap chain of line set 0..2: per row the id of its line when that line has more
// than 4 runs, else 0, into output[0 .. rows - 1].
void ai_analyze_line_set(int *output, int set);
// Race start: g_line_choice for line sets 0, 1 and 2; nothing without a table.
void ai_analyze_lines(void);
