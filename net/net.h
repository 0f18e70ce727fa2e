// The multiplayer client's rules that the race server sets: the setter of the knockout table the
// bike simulation reads (g_knockout_ticks and g_arcade_disabled live in bike/bike.h).
#pragma once

#include "bike/bike.h"

enum {
    NET_KNOCKOUT_ENTRIES = BIKE_KNOCKOUT_ENTRIES, // extra crash steps by crash count
    NET_KNOCKOUT_MAX_TICKS = 128 * 600 // ten minutes: longest extra crash time a server may ask
};

// Stores the 16 values of a "knockout" command, each clamped to 0..NET_KNOCKOUT_MAX_TICKS so that
// a negative or huge number from the network can neither end a crash at once nor keep it forever.
void net_set_knockout_ticks(const long values[NET_KNOCKOUT_ENTRIES]);
