// Data generator: repeatable noise for textures, skies and ground shapes (no state, no seeds from
// the clock, so every run makes the same data).
#pragma once

#include <stdint.h>

// A well-mixed 32-bit hash of two lattice coordinates and a seed.
uint32_t dg_noise_hash(int32_t x, int32_t z, uint32_t seed);
// The hash as a float in [0, 1).
float dg_noise_unit(int32_t x, int32_t z, uint32_t seed);
// Smoothly interpolated lattice noise in [0, 1) with one lattice step per unit. With a period
// above 0 the lattice wraps every `period` units along both axes, so the noise tiles.
float dg_noise_value(float x, float z, uint32_t seed, int period = 0);
// Sum of `octaves` layers of value noise, each twice the frequency and half the weight of the
// one before, normalised to [0, 1). A period above 0 (the lattice count of the first layer) makes
// the sum tile.
float dg_noise_fbm(float x, float z, int octaves, uint32_t seed, int period = 0);
