// Benchmark support: the 1025 x 1025 field of rolling hills the ground benchmarks share.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "terrain/lod.h"
#include "tests/support/synthetic_terrain.h"

// One level-9 terrain (1025 x 1025 points, 1 ft spacing) of rolling hills with ruts, one light
// level and a striped material, in render mode 1 at the default texel side of 128, with its
// height range and every node value computed for the error factor `detail`. Made on the first
// call; later calls return the same record.
inline Terrain *bench_field(float detail)
{
    static Terrain *t = nullptr;
    static uint8_t material[4 * (8 * 8 + 4 * 4 + 2 * 2 + 1)];
    if (t)
        return t;
    t = synthetic_terrain(9, 1.0f);
    t->min_height = t->max_height = 0.0f;
    for (int z = 0; z < t->size; z++) {
        for (int x = 0; x < t->size; x++) {
            float h = 6.0f * sinf(x * 0.05f) * cosf(z * 0.037f) + 0.3f * sinf(x * 0.9f + z);
            synthetic_height(t, x, z) = h;
            t->min_height = fminf(t->min_height, h);
            t->max_height = fmaxf(t->max_height, h);
        }
    }
    memset(t->shading, 128, (size_t)t->size * t->size * 3);
    for (size_t i = 0; i < sizeof material; i += 4) {
        material[i] = (uint8_t)(i * 7);
        material[i + 1] = 120;
        material[i + 2] = 60;
        material[i + 3] = 255;
    }
    t->tile_count = 1;
    t->tile_pixels[0] = material;
    t->tile_width[0] = t->tile_height[0] = 8;
    t->render_mode = 1;
    t->tile_texels = 128;
    t->detail = detail;
    terrain_lod_create(t);
    terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);
    return t;
}
