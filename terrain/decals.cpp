// Terrain decals: the "decals" reader, the 8 x 8 grid of decal indices, its upkeep and queries,
// and stale marking.
#include "terrain/decals.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/core/msg.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "terrain/deform.h"
#include "terrain/tiles.h"

// --- int lists on the shared growable-array record ------------------------------------------

static int *decal_ints(const DynArray *a)
{
    return a->data ? (int *)a->data : nullptr;
}

// A zeroed list record starts its storage with its first entry.
static void decal_list_prepare(DynArray *a)
{
    a->elem_size = (int)sizeof(int);
    if (!a->data)
        a->count = 0;
}

// Appends an index to a list. 0 when it can't grow.
static int decal_list_append(DynArray *a, int value)
{
    decal_list_prepare(a);
    return util_array_append(a, &value);
}

static void decal_list_insert_at(DynArray *a, int pos, int value)
{
    decal_list_prepare(a);
    util_array_insert(a, pos, &value);
}

// --- geometry of one decal ---------------------------------------------------------------

static const TerrainDecal *decal_at(const Terrain *t, int index)
{
    return (const TerrainDecal *)util_array_at(&t->decal_list, index);
}

// Half extents of the decal's axis-aligned bounding box.
static void decal_half_extents(const TerrainDecal *d, float *hx, float *hz)
{
    *hx = fabsf(d->size * d->aspect * d->cos_angle / 2) + fabsf(d->size * d->sin_angle / 2);
    *hz = fabsf(d->size * d->cos_angle / 2) + fabsf(d->size * d->aspect * d->sin_angle / 2);
}

// floor(v) limited to [-1, limit] before the conversion, NaN as 0: callers clamp the result
// to a range inside that, so the limit only keeps the conversion defined.
static int decal_floor(float v, int limit)
{
    if (v != v)
        return 0;
    if (v < -1.0f)
        return -1;
    if (v > (float)limit)
        return limit;
    return (int)floorf(v);
}

static int decal_trunc(float v, int limit)
{
    if (v != v)
        return 0;
    if (v < -1.0f)
        return -1;
    if (v > (float)limit)
        return limit;
    return (int)v;
}

static int decal_clamp_cell(int c)
{
    return c < 0 ? 0 : (c > TERRAIN_DECAL_CELLS - 1 ? TERRAIN_DECAL_CELLS - 1 : c);
}

// Grid cell of a world coordinate, clamped so that points outside use the border cells.
static int decal_cell(const Terrain *t, float v)
{
    return decal_clamp_cell(
        decal_floor(v / t->world_size * TERRAIN_DECAL_CELLS, TERRAIN_DECAL_CELLS));
}

struct DecalCells {
    int x0, z0, x1, z1;
};

static DecalCells decal_cells(const Terrain *t, const TerrainDecal *d)
{
    float hx, hz;
    decal_half_extents(d, &hx, &hz);
    DecalCells c = {decal_cell(t, d->x - hx), decal_cell(t, d->z - hz), decal_cell(t, d->x + hx),
                    decal_cell(t, d->z + hz)};
    return c;
}

// --- operations ----------------------------------------------------------------------------

void terrain_mark_decal_dirty(Terrain *t, int index)
{
    const TerrainDecal *d = decal_at(t, index);
    if (!d)
        return;
    float hx, hz;
    decal_half_extents(d, &hx, &hz);
    float s = t->spacing;
    int n = t->size;
    terrain_mark_textures_stale(t, decal_trunc((d->x - hx) / s, n), decal_trunc((d->z - hz) / s, n),
                                decal_trunc((d->x + hx) / s, n), decal_trunc((d->z + hz) / s, n));
}

// Inserts index before the first larger entry, so the list stays ascending and a second
// insertion of the same index lands after the first.
static void decal_cell_insert(DynArray *cell, int index)
{
    const int *v = decal_ints(cell);
    int pos = 0;
    while (v && pos < cell->count && v[pos] <= index)
        pos++;
    decal_list_insert_at(cell, pos, index);
}

static void decal_cell_remove(DynArray *cell, int index)
{
    const int *v = decal_ints(cell);
    for (int pos = 0; v && pos < cell->count; pos++) {
        if (v[pos] == index) {
            util_array_remove(cell, pos);
            return;
        }
    }
}

// Marks the pictures under decal index stale, then applies op to every cell it belongs to.
static void decal_update_cells(Terrain *t, int index, void (*op)(DynArray *, int))
{
    const TerrainDecal *d = decal_at(t, index);
    if (!d)
        return;
    terrain_mark_decal_dirty(t, index);
    DecalCells c = decal_cells(t, d);
    for (int cz = c.z0; cz <= c.z1; cz++) {
        for (int cx = c.x0; cx <= c.x1; cx++)
            op(&t->decal_grid[cz][cx], index);
    }
}

void terrain_insert_decal(Terrain *t, int index)
{
    decal_update_cells(t, index, decal_cell_insert);
}

void terrain_remove_decal(Terrain *t, int index)
{
    decal_update_cells(t, index, decal_cell_remove);
}

void terrain_renumber_decals(Terrain *t, int first, int delta)
{
    for (int cz = 0; cz < TERRAIN_DECAL_CELLS; cz++) {
        for (int cx = 0; cx < TERRAIN_DECAL_CELLS; cx++) {
            DynArray *cell = &t->decal_grid[cz][cx];
            int *v = decal_ints(cell);
            for (int pos = 0; v && pos < cell->count; pos++) {
                if (v[pos] >= first)
                    v[pos] += delta;
            }
        }
    }
}

int terrain_add_decal_at(Terrain *t, int index, const TerrainDecal *d)
{
    if (t->decal_list.elem_size == 0)
        t->decal_list.elem_size = (int)sizeof(TerrainDecal);
    if (!util_array_insert(&t->decal_list, index, d))
        return 0;
    terrain_renumber_decals(t, index, 1);
    terrain_insert_decal(t, index);
    return 1;
}

void terrain_delete_decal(Terrain *t, int index)
{
    if (!decal_at(t, index))
        return;
    terrain_remove_decal(t, index);
    util_array_remove(&t->decal_list, index);
    terrain_renumber_decals(t, index, -1);
}

void terrain_rebuild_decal_grid(Terrain *t)
{
    for (int cz = 0; cz < TERRAIN_DECAL_CELLS; cz++) {
        for (int cx = 0; cx < TERRAIN_DECAL_CELLS; cx++)
            t->decal_grid[cz][cx].count = 0;
    }
    int count = t->decal_list.data ? t->decal_list.count : 0;
    for (int i = 0; i < count; i++)
        terrain_insert_decal(t, i);
}

DynArray *terrain_query_decals(Terrain *t, float x0, float z0, float x1, float z1)
{
    int cx0 = decal_cell(t, x0), cz0 = decal_cell(t, z0);
    int cx1 = decal_cell(t, x1), cz1 = decal_cell(t, z1);
    if (cx0 == cx1 && cz0 == cz1)
        return &t->decal_grid[cz0][cx0];
    DynArray *from = &t->decal_query[0];
    DynArray *to = &t->decal_query[1];
    from->count = 0;
    to->count = 0;
    for (int cz = cz0; cz <= cz1; cz++) {
        for (int cx = cx0; cx <= cx1; cx++) {
            const DynArray *cell = &t->decal_grid[cz][cx];
            const int *a = decal_ints(from);
            const int *b = (const int *)cell->data;
            int na = a ? from->count : 0, nb = b ? cell->count : 0;
            int i = 0, j = 0;
            to->count = 0;
            // a sorted merge that keeps one copy of equal heads
            while (i < na || j < nb) {
                int value;
                if (j >= nb || (i < na && a[i] < b[j])) {
                    value = a[i++];
                } else if (i >= na || b[j] < a[i]) {
                    value = b[j++];
                } else {
                    value = a[i++];
                    j++;
                }
                decal_list_append(to, value);
            }
            DynArray *swap = from;
            from = to;
            to = swap;
        }
    }
    return from;
}

// --- reading -------------------------------------------------------------------------------

enum { DECAL_NAME_BYTES = 1024 }; // a picture name holds at most 1023 characters

void terrain_free_decals(Terrain *t)
{
    util_array_free(&t->decal_list);
    util_array_free(&t->decal_query[0]);
    util_array_free(&t->decal_query[1]);
    for (int cz = 0; cz < TERRAIN_DECAL_CELLS; cz++) {
        for (int cx = 0; cx < TERRAIN_DECAL_CELLS; cx++)
            util_array_free(&t->decal_grid[cz][cx]);
    }
}

// A companion picture of a decal (its normal or specular map): the extension of the name's last
// part replaced by tag + ".png", else by tag + ".ppm"; 0 for a name without an extension.
static int decal_load_variant(const char *name, const char *tag)
{
    const char *dot = strrchr(name, '.');
    const char *slash = strrchr(name, '/');
    if (!dot || (slash && dot < slash))
        return 0;
    static const char *const EXTENSIONS[] = {".png", ".ppm"};
    for (const char *ext : EXTENSIONS) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, "%s%s", tag, ext);
        char *variant = util_replace_suffix(name, dot, suffix);
        int texture = variant ? terrain_load_texture(variant) : 0;
        free(variant);
        if (texture)
            return texture;
    }
    return 0;
}

// The decal's pictures by the render mode; 0 when its colour picture can't be loaded.
static int decal_load_pictures(const Terrain *t, TerrainDecal *d, const char *name)
{
    if (t->render_mode == 1) {
        terrain_load_image(name, &d->image, &d->image_width, &d->image_height);
    } else {
        d->texture = terrain_load_texture(name);
    }
    if (!d->image && !d->texture)
        return 0;
    if (t->normal_maps) {
        d->normal_texture = decal_load_variant(name, "_tnorm");
        d->spec_texture = decal_load_variant(name, "_tspec");
    }
    return 1;
}

// Finite numbers with a size and a width (size x aspect) above 0: the grid cells, the stale
// marking and the composition convert and divide by them.
static int decal_fields_ok(float x, float z, float angle, float size, float aspect)
{
    float width = size * aspect;
    return isfinite(x) && isfinite(z) && isfinite(angle) && isfinite(size) && isfinite(aspect) &&
           size > 0.0f && aspect > 0.0f && isfinite(width) && width > 0.0f;
}

// Skips what is left of a name (only a name longer than the buffer leaves anything) and the
// blanks after it, so the next decal starts where it should.
static void decal_skip_word(VfsStream *s)
{
    int c;
    while ((c = stream_peekc(s)) >= 0 && !isspace(c))
        stream_getc(s);
    while ((c = stream_peekc(s)) >= 0 && isspace(c))
        stream_getc(s);
}

TerrainDecal terrain_decal_make(float x, float z, float angle, float size, float aspect)
{
    TerrainDecal d;
    memset(&d, 0, sizeof d);
    d.x = x;
    d.z = z;
    d.angle = angle;
    d.size = size;
    d.aspect = aspect;
    d.sin_angle = sinf(angle);
    d.cos_angle = cosf(angle);
    return d;
}

int terrain_read_decals(Terrain *t, VfsStream *s)
{
    terrain_free_decals(t);
    util_array_init(&t->decal_list, (int)sizeof(TerrainDecal));
    util_array_init(&t->decal_query[0], (int)sizeof(int));
    util_array_init(&t->decal_query[1], (int)sizeof(int));
    for (int cz = 0; cz < TERRAIN_DECAL_CELLS; cz++) {
        for (int cx = 0; cx < TERRAIN_DECAL_CELLS; cx++) {
            util_array_init(&t->decal_grid[cz][cx], (int)sizeof(int));
        }
    }
    float x, z, angle, size, aspect;
    char name[DECAL_NAME_BYTES];
    // The record is "[ %f %f ] %f %f %f %1023s " read in two steps, so that a name that filled
    // its buffer can be told from one that ended there.
    while (s && stream_scanf(s, "[ %f %f ] %f %f %f %1023s", &x, &z, &angle, &size, &aspect,
                             name) == 6) {
        int next = stream_peekc(s);
        int cut = strlen(name) == DECAL_NAME_BYTES - 1 && next >= 0 && !isspace(next);
        decal_skip_word(s);
        if (cut) {
            msg_printf("decals warning: picture name too long: '%.60s...'\n", name);
            continue;
        }
        if (!decal_fields_ok(x, z, angle, size, aspect)) {
            msg_printf("decals warning: bad position, angle, size or aspect of '%.60s'\n", name);
            continue;
        }
        TerrainDecal d = terrain_decal_make(x, z, angle, size, aspect);
        if (!decal_load_pictures(t, &d, name))
            continue;
        util_array_append(&t->decal_list, &d); // a list that can't grow leaves the decal out
    }
    terrain_rebuild_decal_grid(t);
    return t->decal_list.count;
}
