// The multiplayer client's rules that the race server sets and the bike simulation reads.
#pragma once

enum {
    NET_KNOCKOUT_ENTRIES = 16,         // extra crash steps by crash count
    NET_KNOCKOUT_MAX_TICKS = 128 * 600 // ten minutes: longest extra crash time a server may ask
};

// Set while the race server forbids arcade physics ("no_arcade"); cleared by the network reset.
extern int g_arcade_disabled;

// Extra crash steps by crash count; a crash that starts reads entry min(crash count, 15).
// All 0 until the race server's "knockout" command replaces them.
extern int g_knockout_ticks[NET_KNOCKOUT_ENTRIES];

// Stores the 16 values of a "knockout" command, each clamped to 0..NET_KNOCKOUT_MAX_TICKS so that
// a negative or huge number from the network can neither end a crash at once nor keep it forever.
void net_set_knockout_ticks(const long values[NET_KNOCKOUT_ENTRIES]);
