// Terrain drawing: quadtree walk, behind-camera culling, crack-free fans and ground texture binds.
#include "terrain/terrain_draw.h"

#include <stdint.h>

#include "engine/gfx/gl.h"
#include "engine/gfx/shader.h"
#include "engine/gfx/mesh.h"
#include "terrain/ground_tex.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"

// Offsets of the eight perimeter directions from a node's centre, in half-sides: odd directions
// are the corners, even ones the midpoints of the edges.
static const int FAN_DIR[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1},
                                  {0, 1},  {1, 1},   {1, 0},  {1, -1}};

// Per camera quadrant of a node (1: camera at or past the centre along x, 2: along z): the
// children from nearest to farthest as quadrants (0 = first child, 1 = +x, 2 = +z, 3 = both)
// and the direction the fan starts of the walk table count from.
static const int NEAR_ORDER[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
static const int BASE_DIR[4] = {0, 6, 2, 4};

// One step of a node's drawing: walk child c0..c3 (by nearness), or a fan from base direction
// + `start` of `count` points.
struct FanStep {
    int child; // 0..3, STEP_FAN or STEP_END
    int start;
    int count;
};

enum { WALK_STEPS = 4, STEP_FAN = -1, STEP_END = -2 };

// The steps per mask of active children (bit i: child ci). Each fan covers exactly the
// quadrants of the inactive children; the farther children come first so that nearer ground is
// drawn over them. Mask 0 (the full fan from direction 1) and 15 (children only) are handled
// apart.
static const FanStep WALK[16][WALK_STEPS] = {
    {{STEP_END, 0, 0}},
    {{STEP_FAN, 2, 7}, {0, 0, 0}, {STEP_END, 0, 0}, {STEP_END, 0, 0}},
    {{STEP_FAN, 3, 4}, {1, 0, 0}, {STEP_FAN, 0, 4}, {STEP_END, 0, 0}},
    {{STEP_FAN, 2, 5}, {1, 0, 0}, {0, 0, 0}, {STEP_END, 0, 0}},
    {{STEP_FAN, 4, 4}, {2, 0, 0}, {STEP_FAN, 7, 4}, {STEP_END, 0, 0}},
    {{STEP_FAN, 4, 5}, {2, 0, 0}, {0, 0, 0}, {STEP_END, 0, 0}},
    {{STEP_FAN, 4, 3}, {1, 0, 0}, {2, 0, 0}, {STEP_FAN, 0, 3}},
    {{STEP_FAN, 4, 3}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}},
    {{3, 0, 0}, {STEP_FAN, 6, 7}, {STEP_END, 0, 0}, {STEP_END, 0, 0}},
    {{3, 0, 0}, {STEP_FAN, 6, 3}, {STEP_FAN, 2, 3}, {0, 0, 0}},
    {{3, 0, 0}, {1, 0, 0}, {STEP_FAN, 0, 5}, {STEP_END, 0, 0}},
    {{3, 0, 0}, {1, 0, 0}, {STEP_FAN, 2, 3}, {0, 0, 0}},
    {{3, 0, 0}, {2, 0, 0}, {STEP_FAN, 6, 5}, {STEP_END, 0, 0}},
    {{3, 0, 0}, {2, 0, 0}, {STEP_FAN, 6, 3}, {0, 0, 0}},
    {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {STEP_FAN, 0, 3}},
    {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}},
};

// The bind cache of one draw: the colour texture last bound and the level it was bound for.
static unsigned s_bound_texture = 0;
static int s_bound_level = -1;

// Client arrays of the vertex-array path, one fan at a time. The colour array's pointer is set
// but the array stays disabled: every fan is white.
static float s_fan_positions[TERRAIN_FAN_VERTICES * 3];
static float s_fan_texcoords[TERRAIN_FAN_VERTICES * 2];
static uint8_t s_fan_colours[TERRAIN_FAN_VERTICES * 4];

static int draw_ready(const Terrain *t)
{
    return t->heights && t->lod_bits && t->lod_nodes_a && t->tile_colour_textures &&
           t->levels >= TERRAIN_MIN_LEVELS && t->levels <= TERRAIN_MAX_LEVELS &&
           t->size == (2 << t->levels) + 1;
}

static int half_side(const Terrain *t, int depth)
{
    return 1 << (t->levels - depth);
}

// 1 when node (d, x, z) lies wholly behind the camera's plane: even the corner of its box
// farthest along the viewing direction (heights from the whole terrain's range) is behind.
static int node_behind_camera(const Terrain *t, int depth, int x, int z)
{
    float side = (float)(2 * half_side(t, depth)) * t->spacing;
    float cx = (float)(t->camera_octant & 1 ? x + 1 : x) * side;
    float cy = t->camera_octant & 2 ? t->max_height : t->min_height;
    float cz = (float)(t->camera_octant & 4 ? z + 1 : z) * side;
    float dot = (cx - t->camera_pos[0]) * t->camera_dir[0] +
                (cy - t->camera_pos[1]) * t->camera_dir[1] +
                (cz - t->camera_pos[2]) * t->camera_dir[2];
    return dot < 0.0f;
}

int terrain_node_texture_level(const Terrain *t, int depth, int x, int z)
{
    int shift = t->levels - depth;
    int xx = x << shift, zz = z << shift; // the node's corner in finest nodes
    int level = shift > g_ground_texture_detail ? shift : g_ground_texture_detail;
    if (level < 0)
        level = 0;
    for (; level < TERRAIN_RING_LEVELS; level++) {
        int ox = terrain_window_origin(t, level, t->camera_cell_x);
        int oz = terrain_window_origin(t, level, t->camera_cell_z);
        int sx = xx >> level, sz = zz >> level;
        if (sx < ox || sx >= ox + 4 || sz < oz || sz >= oz + 4)
            continue;
        if (t->ring_slots[level][4 * ((sz - oz) & 3) + ((sx - ox) & 3)] == 1)
            return level;
    }
    return TERRAIN_TILE_LEVEL;
}

void terrain_bind_node_textures(Terrain *t, int depth, int x, int z, int level)
{
    int shift = t->levels - depth;
    int xx = x << shift, zz = z << shift;
    int colour, normal = 0, specular = 0;
    if (level < TERRAIN_RING_LEVELS) {
        int ox = terrain_window_origin(t, level, t->camera_cell_x);
        int oz = terrain_window_origin(t, level, t->camera_cell_z);
        int slot = 4 * (((zz >> level) - oz) & 3) + (((xx >> level) - ox) & 3);
        colour = t->ring_colour[level][slot];
        normal = t->ring_normal[level][slot];
        specular = t->ring_spec[level][slot];
    } else {
        int tile = (zz >> 6) * terrain_tiles_per_side(t) + (xx >> 6);
        colour = t->tile_colour_textures[tile];
        if (t->tile_normal_textures)
            normal = t->tile_normal_textures[tile];
        if (t->tile_spec_textures)
            specular = t->tile_spec_textures[tile];
    }
    if ((unsigned)colour == s_bound_texture && level == s_bound_level)
        return;
    s_bound_texture = (unsigned)colour;
    s_bound_level = level;
    glBindTexture(GL_TEXTURE_2D, (GLuint)colour);
    if (t->normal_maps && g_gl_has_multitexture) {
        p_glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, (GLuint)normal);
        p_glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, (GLuint)specular);
        p_glActiveTextureARB(GL_TEXTURE0_ARB);
    }
}

// The vertices of one fan into positions (3 floats each) and texture coordinates (2 each): the
// centre, then the perimeter points, leaving out each edge midpoint whose neighbour across the
// edge lies inside the grid and is inactive. The number of vertices; the emitted perimeter
// points are counted in ground_polygons.
static int fan_vertices(Terrain *t, int depth, int x, int z, int start, int count, int level,
                        float *positions, float *texcoords)
{
    if (count < 1)
        return 0;
    if (count > TERRAIN_FAN_POINTS)
        count = TERRAIN_FAN_POINTS;
    int h = half_side(t, depth), side = 1 << depth;
    int gx0 = (2 * x + 1) * h, gz0 = (2 * z + 1) * h;
    int cells = 2 << level; // cells across one texture of the level
    int tx0 = gx0 & -cells, tz0 = gz0 & -cells;
    float to_tex = 1.0f / (float)cells;
    int used = 0;
    auto emit = [&](int gx, int gz) {
        positions[3 * used] = (float)gx * t->spacing;
        positions[3 * used + 1] = t->heights[gx + t->size * gz];
        positions[3 * used + 2] = (float)gz * t->spacing;
        texcoords[2 * used] = (float)(gx - tx0) * to_tex;
        texcoords[2 * used + 1] = (float)(gz - tz0) * to_tex;
        used++;
    };
    emit(gx0, gz0);
    for (int i = 0; i < count; i++) {
        int k = (start + i) & 7;
        int dx = FAN_DIR[k][0], dz = FAN_DIR[k][1];
        if ((k & 1) == 0) {
            int nx = x + dx, nz = z + dz;
            int inside = nx >= 0 && nz >= 0 && nx < side && nz < side;
            if (inside && !terrain_lod_active(t, depth, nx, nz))
                continue;
        }
        emit(gx0 + dx * h, gz0 + dz * h);
        t->ground_polygons++;
    }
    return used;
}

void terrain_draw_fan(Terrain *t, int depth, int x, int z, int start, int count, int level)
{
    float positions[TERRAIN_FAN_VERTICES * 3], texcoords[TERRAIN_FAN_VERTICES * 2];
    int used = fan_vertices(t, depth, x, z, start, count, level, positions, texcoords);
    if (used == 0)
        return;
    glBegin(GL_TRIANGLE_FAN);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < used; i++) {
        glTexCoord2fv(texcoords + 2 * i);
        glVertex3fv(positions + 3 * i);
    }
    glEnd();
}

void terrain_draw_fan_array(Terrain *t, int depth, int x, int z, int start, int count, int level)
{
    int used = fan_vertices(t, depth, x, z, start, count, level, s_fan_positions, s_fan_texcoords);
    if (used == 0)
        return;
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDrawArrays(GL_TRIANGLE_FAN, 0, used);
}

// Binds the node's textures and draws one of its fans by the path the shell chose.
static void draw_node_fan(Terrain *t, int depth, int x, int z, int start, int count, int level)
{
    terrain_bind_node_textures(t, depth, x, z, level);
    if (g_no_vertex_arrays)
        terrain_draw_fan(t, depth, x, z, start, count, level);
    else
        terrain_draw_fan_array(t, depth, x, z, start, count, level);
}

void terrain_draw_node(Terrain *t, int depth, int x, int z)
{
    if (node_behind_camera(t, depth, x, z))
        return;
    if (depth == t->levels) {
        draw_node_fan(t, depth, x, z, 1, TERRAIN_FAN_POINTS,
                      terrain_node_texture_level(t, depth, x, z));
        return;
    }
    int h = half_side(t, depth);
    int r = (t->camera_cell_x >= (2 * x + 1) * h ? 1 : 0) +
            (t->camera_cell_z >= (2 * z + 1) * h ? 2 : 0);
    int cx[4], cz[4], mask = 0;
    for (int i = 0; i < 4; i++) {
        int q = NEAR_ORDER[r][i];
        cx[i] = 2 * x + (q & 1);
        cz[i] = 2 * z + (q >> 1);
        if (terrain_lod_active(t, depth + 1, cx[i], cz[i]))
            mask |= 1 << i;
    }
    if (mask == 15) {
        for (int i = 3; i >= 0; i--)
            terrain_draw_node(t, depth + 1, cx[i], cz[i]);
        return;
    }
    int level = terrain_node_texture_level(t, depth, x, z);
    if (mask == 0) {
        draw_node_fan(t, depth, x, z, 1, TERRAIN_FAN_POINTS, level);
        return;
    }
    for (const FanStep &step : WALK[mask]) {
        if (step.child == STEP_END)
            break;
        if (step.child >= 0)
            terrain_draw_node(t, depth + 1, cx[step.child], cz[step.child]);
        else
            draw_node_fan(t, depth, x, z, (BASE_DIR[r] + step.start) & 7, step.count, level);
    }
}

void terrain_draw(Terrain *t)
{
    if (!draw_ready(t))
        return;
    s_bound_texture = 0;
    s_bound_level = -1;
    const int arrays = !g_no_vertex_arrays;
    if (arrays) {
        glVertexPointer(3, GL_FLOAT, 0, s_fan_positions);
        glTexCoordPointer(2, GL_FLOAT, 0, s_fan_texcoords);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, s_fan_colours);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    t->ground_polygons = 0;
    terrain_select_nodes(t);

    glDisable(GL_BLEND);
    const int shaded = t->normal_maps && g_gl_has_multitexture;
    if (shaded) {
        gl_use_program(PROGRAM_TERRAIN);
        p_glActiveTextureARB(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        p_glActiveTextureARB(GL_TEXTURE2_ARB);
        glEnable(GL_TEXTURE_2D);
        p_glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    terrain_draw_node(t, 0, 0, 0);

    if (shaded) {
        gl_use_program(PROGRAM_FIXED);
        p_glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        p_glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        p_glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    if (arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    t->draw_count = t->draw_count >= 2147483647 || t->draw_count < 1 ? 1 : t->draw_count + 1;
}
