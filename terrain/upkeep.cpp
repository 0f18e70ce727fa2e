// Per-frame upkeep of the ground: level-of-detail values and shading blocks.
#include "terrain/upkeep.h"

#include "terrain/ground_tex.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"

void terrain_update_step(Terrain *t)
{
    terrain_lod_update(t, TERRAIN_LOD_FRAME_BUDGET);
    terrain_update_shading_blocks(t, 1);
}

void terrain_update_all(Terrain *t)
{
    terrain_lod_update(t, TERRAIN_LOD_UNLIMITED);
    terrain_update_shading_blocks(t, 1);
    t->camera_cell_x = TERRAIN_FULL_REFRESH_CELL;
}
