// Per-frame upkeep of the ground: the budgeted recomputation of the level-of-detail values and
// the refresh of one shading block, the two pieces of work the ground needs each frame whether it
// is drawn or not.
#pragma once

struct Terrain;

// Per-frame upkeep: the recomputation within TERRAIN_LOD_FRAME_BUDGET, then one shading block.
void terrain_update_step(Terrain *t);
// Complete upkeep (leaving the editor): the whole recomputation, one shading block, and the next
// texture update rebuilds every ring texture.
void terrain_update_all(Terrain *t);
