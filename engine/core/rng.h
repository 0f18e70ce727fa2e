// Random numbers: the program's one MT19937 generator, seeded at every race start.
#pragma once

#include <stdint.h>

enum { RNG_STATE_WORDS = 624 };

// The generator state: 624 words and the index of the next word to use (0..624).
struct RngState {
    uint32_t words[RNG_STATE_WORDS];
    int index;
};
extern RngState g_rng;

// Restarts the sequence from `seed` (the reference MT19937 initialisation).
void rng_seed(uint32_t seed);
// The next 32-bit output; the same sequence as the reference MT19937 for the same seed.
uint32_t rng_next(void);
