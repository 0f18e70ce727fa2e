// Gate passing and line learning: the one place that decides when a bike passes a timing gate,
// run once per race tick per simulated bike after its step.
//
// For every bike it advances the gate-pass count and times, lets a rider go back through a gate
// it missed, finishes the bike at the end of its last lap and refreshes the standings after every
// pass. A bike without an auto pilot (the player, replayed riders) records the ridden path four
// times a second, one recording per parity of the timed gates passed (Bike::line_points), and at
// each timed gate offers the section before the last one to the line table (learning), once the
// time of the section after it is known too. A bike that went down while a recording was filled
// has that recording's bit in Bike::line_mask set, which cancels the offer. An auto-pilot bike
// instead has the line it followed (Bike::line_state, by timed gate mod 4) credited with a run
// or charged a failure.
//
// With g_debug_level the learning decisions are logged ("auto pilot: %d canceled", "rejected
// (duplicate)", "rejected (too slow)", "evicting").
#pragma once

struct Bike;

enum {
    PROGRESS_RECORD_TICKS = 32 // a line point every 32 ticks, four a second
};

// One tick of gate passing and line recording for the bike.
void ai_track_progress(Bike *bike);

// The auto pilot's position along the bike's path: the index of the first path point ahead plus
// the fraction of the way from the one behind. The auto pilot fills it; null counts as 0.
extern float (*g_ai_path_index)(Bike *bike);
