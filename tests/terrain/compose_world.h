// Test support for the ground compositor: a small terrain with solid-colour materials, decals
// and uniform shading, built by the tests.
#pragma once

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <vector>

#include "terrain/decals.h"
#include "tests/support/synthetic_terrain.h"

// An RGBA image chain of w x h with every mip level down to 1 x 1; texel(level, x, y, rgba)
// fills it.
inline std::vector<uint8_t>
compose_chain(int w, int h, const std::function<void(int, int, int, uint8_t *)> &texel)
{
    std::vector<uint8_t> out;
    for (int level = 0;; level++) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                uint8_t rgba[4];
                texel(level, x, y, rgba);
                out.insert(out.end(), rgba, rgba + 4);
            }
        }
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return out;
}

inline std::vector<uint8_t> compose_solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return compose_chain(w, h, [=](int, int, int, uint8_t *p) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    });
}

// A level-6 terrain (64 x 64 tile-map entries, 129 x 129 grid points) at spacing 1 ft, render
// mode 1, with the shading layer at one value and the tile map all type 0.
struct ComposeWorld {
    Terrain *t;
    std::vector<std::vector<uint8_t>> materials;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<TerrainDecal> decals;

    explicit ComposeWorld(int texels, uint8_t light = 128) : t(synthetic_terrain(6, 1.0f))
    {
        t->tile_texels = texels;
        t->render_mode = 1;
        memset(t->shading, light, (size_t)t->size * t->size * 3);
    }
    ~ComposeWorld()
    {
        for (int cz = 0; cz < TERRAIN_DECAL_CELLS; cz++) {
            for (int cx = 0; cx < TERRAIN_DECAL_CELLS; cx++)
                util_array_free(&t->decal_grid[cz][cx]);
        }
        util_array_free(&t->decal_query[0]);
        util_array_free(&t->decal_query[1]);
        synthetic_free(t);
    }
    void material(int type, int w, int h, std::vector<uint8_t> chain)
    {
        materials.push_back(std::move(chain));
        t->tile_pixels[type] = materials.back().data();
        t->tile_width[type] = w;
        t->tile_height[type] = h;
    }
    void tile(int x, int z, int type) { t->tile_map[x + (z << t->levels)] = (uint8_t)type; }
    // Adds a decal with its picture in memory; the list and grid are rebuilt from scratch.
    void decal(float x, float z, float size, float aspect, float angle, int w, int h,
               std::vector<uint8_t> chain)
    {
        pictures.push_back(std::move(chain));
        TerrainDecal d = terrain_decal_make(x, z, angle, size, aspect);
        d.image_width = w;
        d.image_height = h;
        decals.push_back(d);
        for (size_t i = 0; i < decals.size(); i++)
            decals[i].image = pictures[i].data();
        t->decal_list.data = decals.data();
        t->decal_list.count = (int)decals.size();
        t->decal_list.capacity = (int)decals.size();
        t->decal_list.elem_size = (int)sizeof(TerrainDecal);
        terrain_rebuild_decal_grid(t);
    }
    const uint8_t *pixel(int x, int y) const
    {
        return t->staging + ((size_t)y * t->tile_texels + x) * 3;
    }
};
