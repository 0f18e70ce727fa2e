// Riding aids near the end of each bike step: the crash blend rises while the rider is down or has
// a foot out, the foot pushes a slow, leaning bike back upright, and "Realign After Fall" turns a
// fallen, nearly stopped bike toward the course.
//
// Auto align needs the race: whether the track has checkpoints, the timing code's finished test and
// the auto pilot's target point. Those sit above the bike, so the race code fills the hooks below;
// until it does, no track has checkpoints, no bike finishes and there is no target, and auto align
// never acts. Reads the ground from g_terrain for the foot's probe.
#pragma once

#include "bike/bike.h"

struct BikeRaceOps {
    // Nonzero when the loaded track has checkpoints (timing).
    int (*has_checkpoints)(void);
    // The timing code's finished test: nonzero when the bike has finished the race.
    int (*check_finished)(Bike *bike);
    // The point auto align turns the bike toward (the auto pilot's target point, search depth as
    // given); 0 when there is none.
    int (*target_point)(Bike *bike, float point[3], int depth);
};

// Filled by the race code; a null entry acts as its default (none, never, no target).
extern BikeRaceOps g_bike_race_ops;

// The riding aids of one bike step (after the steering, with the step's dab and brakes).
void bike_update_assists(Bike *bike);

// The lean limit (rad) up to which the foot does not fight a lean at squared speed v2:
// roll_limit_angle near standstill, opening to 2 pi at max_dab_speed.
float bike_assist_lean_limit(const Bike *bike, float v2);
