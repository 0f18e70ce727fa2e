// Ruts: where a wheel pushes hard against the ground it leaves a mark in the bike's ring, and a
// mark the bike has left more than 10 ft behind digs a dent under the tyre and heaps the same
// dirt up behind it (g_terrain), so a bike never digs the ground under its own wheels.
//
// How strongly a tile erodes is its rut record of the tile rules. Each rut_apply changes the
// heights at once, so later marks see the ground as it is, but leaves the re-lighting of the
// touched ground to rut_refresh, which re-lights every touched grid point once however many
// brushes of however many bikes touched it. The race tick calls rut_apply for every bike it
// simulates, then rut_refresh once.
#pragma once

struct Bike;
struct WheelContact;

// Rut erosion amount, 0..100 (--erode); initial 0, which means no ruts: the race tick then calls
// neither rut_apply nor rut_refresh.
extern float g_erode_amount;

enum {
    RUT_MARKS_PER_STEP = 4,  // most marks one bike turns into ruts per step
    RUT_PENDING_RECTS = 4096 // touched rectangles kept for one refresh; more refresh early
};

// Appends the wheel's contact to the bike's ring when it touches, the ring has room and its
// horizontal ground force (from the last world step, scaled up from nothing at the tile's
// off_speed to full at its on_speed of the wheel centre) is above the tile's lower limit.
void rut_record_wheel(Bike *bike, WheelContact *wc);

// Records both wheels (front first), then turns up to four of the oldest marks that lie 10 ft or
// more from the frame into a dig at the mark and a heap behind it; a mark closer than that stops
// the rest for this step. A heap that would climb more than the tile's max_slope is dropped
// with its dig. The ground's light waits for rut_refresh.
void rut_apply(Bike *bike);

// Re-lights and marks stale every grid point that the ruts since the last call changed or whose
// normal they changed, each point once. Also safe to call when nothing is waiting.
void rut_refresh(void);
