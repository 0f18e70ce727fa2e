// Terrain deformation: the round height brush, the re-lighting of edited areas and the marking of
// the ground textures and shading blocks over them.
//
// The re-lighting reads the track lighting of the view (engine/gfx/view.h); the stale marking
// covers the ring levels from g_ground_texture_detail (terrain/ground_tex.h) on.
#pragma once

struct Terrain;

// Raises the heights within `radius` of world point (x, z) by amount times a smooth falloff
// (1 at the centre, 0 at the radius), unless the terrain is locked; then re-lights the changed
// square and marks it dirty, and counts the change for the level-of-detail upkeep. A brush that
// is not finite or not above 0 in size changes nothing.
void terrain_deform(Terrain *t, float x, float z, float radius, float amount);
// The brush's height change and count without the re-lighting, for callers that deform many
// times in one step and re-light every touched point once: 1 with the grid rectangle to re-light
// (x0, z0, x1, z1, inclusive, not yet held to the grid) in rect, 0 when the brush was refused
// (amount 0 or not finite, a radius that is not a finite positive size, a centre that is not
// finite, no heights), which changes and counts nothing.
int terrain_deform_heights(Terrain *t, float x, float z, float radius, float amount, int rect[4]);
// Re-lights grid points x0..x1 by z0..z1 (held to the grid) from their normals, shadow and the
// track lighting: the shading and, with normal maps, the normal map; then marks them dirty.
void terrain_update_rect(Terrain *t, int x0, int z0, int x1, int z1);
// Marks what shows a rectangle of grid points for rebuilding: in render mode 1 the ground textures
// over it, in modes 2 and 3 the shading blocks under it.
void terrain_mark_rect_dirty(Terrain *t, int x0, int z0, int x1, int z1);
// Marks the tile textures and ring slots over a rectangle of grid points stale, whatever the
// render mode (decals change the ground pictures themselves).
void terrain_mark_textures_stale(Terrain *t, int x0, int z0, int x1, int z1);
