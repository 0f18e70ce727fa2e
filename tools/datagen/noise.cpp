// Data generator: lattice value noise and its layered sums.
#include "tools/datagen/noise.h"

#include <math.h>

// Hashes lattice coordinates and a seed into repeatable corner values, blends the four corners
// around a point, and sums such layers at doubling frequency.
uint32_t dg_noise_hash(int32_t x, int32_t z, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B9u;
    h ^= (uint32_t)x * 0x85EBCA6Bu;
    h = (h << 13) | (h >> 19);
    h ^= (uint32_t)z * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

float dg_noise_unit(int32_t x, int32_t z, uint32_t seed)
{
    // Dropping 8 bits leaves 24, which a float holds exactly, so the result never rounds up to 1.
    return (float)(dg_noise_hash(x, z, seed) >> 8) * (1.0f / 16777216.0f);
}

static int32_t dg_noise_wrap(int32_t v, int period)
{
    if (period <= 0)
        return v;
    v %= period;
    // The remainder keeps v's sign: -1 with period 4 stays -1 and is lifted to 3.
    return v < 0 ? v + period : v;
}

float dg_noise_value(float x, float z, uint32_t seed, int period)
{
    float fx = floorf(x), fz = floorf(z);
    int32_t ix = (int32_t)fx, iz = (int32_t)fz;
    float u = x - fx, v = z - fz;
    // The easing has zero slope at 0 and 1, which hides creases along cell borders.
    u = u * u * (3.0f - 2.0f * u);
    v = v * v * (3.0f - 2.0f * v);
    int32_t x0 = dg_noise_wrap(ix, period), x1 = dg_noise_wrap(ix + 1, period);
    int32_t z0 = dg_noise_wrap(iz, period), z1 = dg_noise_wrap(iz + 1, period);
    float a = dg_noise_unit(x0, z0, seed), b = dg_noise_unit(x1, z0, seed);
    float c = dg_noise_unit(x0, z1, seed), d = dg_noise_unit(x1, z1, seed);
    return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

float dg_noise_fbm(float x, float z, int octaves, uint32_t seed, int period)
{
    float sum = 0.0f, weight = 1.0f, total = 0.0f, scale = 1.0f;
    for (int o = 0; o < octaves; o++) {
        // The period doubles with the scale (4, 8, 16), so every layer repeats over the same
        // distance.
        sum += weight * dg_noise_value(x * scale, z * scale, seed + (uint32_t)o * 101u,
                                       period > 0 ? period << o : 0);
        total += weight;
        weight *= 0.5f;
        scale *= 2.0f;
    }
    // Needs at least one octave; with none this divides 0 by 0.
    return sum / total;
}
