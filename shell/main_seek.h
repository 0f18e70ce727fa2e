// Jumps in a replayed race: the Rewind and Skip keys move a pure replay a second back or on,
// by seeking in the demo file (or, for Skip with --accurate-skip, by running the race forward).
#pragma once

extern int g_accurate_skip; // --accurate-skip: Skip runs the race ticks instead of jumping (0)

// Moves a replay by `offset` seconds (-1.0 Rewind, +1.0 Skip). Acts only while a demo is
// replayed, nothing is recorded and every bike is a replayed one. A jump lands on tick
// b + 2 for b = g_tick + offset * 128 - 2 (at least 0), posed from records b and b + 1 so that the
// bikes carry velocities; a jump back undoes the gate passes made after the new tick and
// reopens the results. A file that cannot seek (a gzip demo) leaves everything as it was.
void main_seek_demo(double offset);
