// Terrain drawing: the active quadtree nodes as triangle fans around their centres, textured with
// the composed ground texture that covers each node, from the camera the caller stored.
//
// The caller stores camera_pos and camera_dir in the record, brings the textures up to date
// (terrain_update_textures), sets its matrices, lighting and fog, then calls terrain_draw. A fan
// leaves out the midpoint of an edge whose neighbour across it is coarser, so its edge runs from
// corner to corner like the neighbour's own fan: the node values keep active neighbours within
// one depth of each other, so no crack opens.
//
// Reads the settings g_no_vertex_arrays (engine/gfx/mesh.h) and g_ground_texture_detail
// (terrain/ground_tex.h).
#pragma once

struct Terrain;

enum {
    TERRAIN_TILE_LEVEL = 6,   // texture level of the tile textures (levels 0..5 are the rings)
    TERRAIN_FAN_POINTS = 9,   // perimeter points of a full fan: 8 directions and the first again
    TERRAIN_FAN_VERTICES = 10 // the centre and the perimeter points
};

// Draws the ground: selects the active nodes (terrain_select_nodes), walks the quadtree from the
// root and leaves 2-D texturing off and texture 0 bound. Counts the emitted perimeter points in
// ground_polygons and advances draw_count (1 again after the largest int). Nothing without a
// loaded terrain.
void terrain_draw(Terrain *t);
// The walk of node (d, x, z): nothing when the node lies behind the camera's plane; otherwise
// its own fans over the quadrants of its inactive children and the walks of the active ones,
// farthest first.
void terrain_draw_node(Terrain *t, int depth, int x, int z);
// Texture level of node (d, x, z): the finest ring level from max(n - d, g_ground_texture_detail)
// on whose window holds the node and whose slot there shows its current area, else
// TERRAIN_TILE_LEVEL.
int terrain_node_texture_level(const Terrain *t, int depth, int x, int z);
// Binds the textures of node (d, x, z) at texture level `level` (colour on unit 0, with normal
// maps the normal and specular textures on units 1 and 2); nothing when the same colour texture
// at the same level is bound already.
void terrain_bind_node_textures(Terrain *t, int depth, int x, int z, int level);
// One fan of node (d, x, z): the centre and `count` perimeter points from direction `start` on
// (directions 0..7 counter-clockwise on a map with z downwards from (0, -1)), textured for
// `level`; nothing when count < 1. Immediate mode, and the same through the static client
// arrays (set by terrain_draw).
void terrain_draw_fan(Terrain *t, int depth, int x, int z, int start, int count, int level);
void terrain_draw_fan_array(Terrain *t, int depth, int x, int z, int start, int count, int level);
