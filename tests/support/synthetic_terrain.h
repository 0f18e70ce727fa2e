// Test support: synthetic terrain records (a zeroed record with a flat height grid) for the
// terrain and bike tests and the ground benchmarks.
#pragma once

#include <stdlib.h>
#include <string.h>

#include "terrain/terrain.h"

// A record of level count n and spacing s with every array the refresh code writes (heights,
// shading, shadow, normal map, tile stamps, shading-block bits), all heights 0 and every
// texture up to date (stamps 0). The camera cells are far away, as after a load.
inline Terrain *synthetic_terrain(int levels, float spacing)
{
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    int n = (2 << levels) + 1;
    int tiles = 1 << (levels - 6);
    t->levels = levels;
    t->size = n;
    t->spacing = spacing;
    t->tile_cell_size = 2 * spacing;
    t->world_size = (float)(n - 1) * spacing;
    t->heights = (float *)calloc((size_t)n * n, sizeof(float));
    t->shading = (uint8_t *)calloc((size_t)n * n * 3, 1);
    t->normal_map = (uint8_t *)calloc((size_t)n * n * 3, 1);
    t->shadow = (uint8_t *)calloc((size_t)n * n, 1);
    t->tile_map = (uint8_t *)calloc((size_t)(1 << levels) << levels, 1);
    t->tile_stamps = (int *)calloc((size_t)tiles * tiles, sizeof(int));
    t->blocks_per_side = ((2 << levels) / 128 + 2) / 3;
    int b = t->blocks_per_side;
    t->shading_block_dirty = (uint8_t *)calloc((size_t)(b * b + 7) / 8, 1);
    t->camera_cell_x = t->camera_cell_z = -1000000;
    t->tile_texels = 128;
    t->change_count = 1;
    t->draw_count = 1;
    return t;
}

inline void synthetic_free(Terrain *t)
{
    free(t->heights);
    free(t->shading);
    free(t->normal_map);
    free(t->shadow);
    free(t->tile_map);
    free(t->tile_stamps);
    free(t->shading_block_dirty);
    free(t);
}

inline float &synthetic_height(Terrain *t, int x, int z)
{
    return t->heights[x + t->size * z];
}
