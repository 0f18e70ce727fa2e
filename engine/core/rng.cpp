// Random numbers: one MT19937 generator for the program, twisting one word per draw.
#include "engine/core/rng.h"

RngState g_rng;

void rng_seed(uint32_t seed)
{
    g_rng.words[0] = seed;
    for (int i = 1; i < RNG_STATE_WORDS; i++) {
        uint32_t prev = g_rng.words[i - 1];
        g_rng.words[i] = 1812433253u * (prev ^ (prev >> 30)) + (uint32_t)i;
    }
    g_rng.index = RNG_STATE_WORDS;
}

uint32_t rng_next(void)
{
    int i = g_rng.index;
    if (i < 0 || i >= RNG_STATE_WORDS)
        i = 0;
    // Neighbours without a modulo: i + 1 wraps at the end, i + 397 past it.
    int next = i + 1 < RNG_STATE_WORDS ? i + 1 : 0;
    int far = i + 397 < RNG_STATE_WORDS ? i + 397 : i + 397 - RNG_STATE_WORDS;
    uint32_t *w = g_rng.words;
    uint32_t y = (w[i] & 0x80000000u) | (w[next] & 0x7fffffffu);
    y = w[far] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    w[i] = y;
    g_rng.index = i + 1;
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}
