// The per-step dynamics of one bike and rider, run by the race tick after the world step and after
// the contact group was emptied: it reads the joint feedback and wheel contacts of the step just
// taken and sets the motors, forces and one-step joints that act in the next world step.
//
// Order of one step: the stopped test; remote bikes stop there with their forces cleared; blame
// decay, ejection, the crash timer; back up or automatic dab (which may overwrite dab and the brakes
// for the rest of this step only); seat and suspension; steering; drive train; steering damping;
// joint drift cancelling and the riding aids; the rider's own dab and brakes back; the free feet;
// the rider velocity ring.
//
// Reads g_tick and g_start_tick (coll_world.h): the stopped test counts 2 s from the gate drop and
// the back-up wave is held back before the first whole second after it.
#pragma once

#include <ode/ode.h>

#include "bike/bike.h"

// One step of the bike. simulated is nonzero when the bike's physics runs on this machine, zero
// for remote and replayed bikes (which then only get the stopped test and their forces cleared).
void bike_step(Bike *bike, int simulated);

// Adds a horizontal force pulling the body's velocity toward target (ft/s) with strength S:
// nothing within 0.25 ft/s, full strength from 1.5 ft/s off.
void bike_push_toward_velocity(dBodyID body, float strength, const float target[3]);

// The back-up wave at this tick: 0 at phases 0 and 127 of each 128 ticks, 1 near 63; held at 0
// before the first multiple of 128 after the gate drop + 128, except in the first 128 of every 512.
float bike_back_up_wave(int tick, int start_tick);
