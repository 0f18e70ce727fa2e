// Collision shapes: the ".shp" reader, the cache of shapes by file name, and per-object instances.
#include "bike/shape.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "engine/core/msg.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"

DynArray g_shape_cache;

namespace {

// Bytes of the block for count spheres and a name of name_len characters; 0 when the size does
// not fit (the count is checked against SHAPE_MAX_SPHERES before this).
size_t block_size(int count, size_t name_len)
{
    if (count < 0 || count > SHAPE_MAX_SPHERES || name_len >= SIZE_MAX / 2)
        return 0;
    size_t spheres = (size_t)count * sizeof(ShapeSphere);
    size_t fixed = sizeof(CollisionShape) + spheres;
    if (fixed < spheres || SIZE_MAX - fixed <= name_len)
        return 0;
    return fixed + name_len + 1;
}

// Points the block's own fields at its sphere array and its name text.
void block_link(CollisionShape *shape, int count)
{
    shape->sphere_count = count;
    shape->spheres = (ShapeSphere *)(shape + 1);
    shape->name = (char *)(shape->spheres + count);
}

// One sphere: the centre's three coordinates, then radius, friction, stiffness and damping. Every
// value must be there and finite.
bool read_sphere(VfsStream *s, ShapeSphere *sp)
{
    float v[7];
    bool ok = stream_scanf(s, "%f", &v[0]) == 1 && stream_scanf(s, "%f", &v[1]) == 1 &&
              stream_scanf(s, "%f", &v[2]) == 1 &&
              stream_scanf(s, "%f %f %f %f", &v[3], &v[4], &v[5], &v[6]) == 4;
    for (int i = 0; i < 7 && ok; i++)
        ok = isfinite(v[i]);
    if (!ok)
        return false;
    sp->centre[0] = v[0];
    sp->centre[1] = v[1];
    sp->centre[2] = v[2];
    sp->radius = v[3];
    sp->friction = v[4];
    sp->stiffness = v[5];
    sp->damping = v[6];
    return true;
}

// Reads a whole ".shp" file into a new block; none when it is malformed.
CollisionShape *shape_read(VfsStream *s, const char *name)
{
    int count = 0;
    if (stream_scanf(s, "%d", &count) != 1)
        return nullptr;
    size_t name_len = strlen(name);
    size_t bytes = block_size(count, name_len);
    if (!bytes) {
        // The count sizes the block: a negative or absurd one is refused before any allocation.
        msg_printf("Bad sphere count %d in '%.950s'", count, name);
        return nullptr;
    }
    CollisionShape *shape = (CollisionShape *)util_xmalloc(bytes);
    block_link(shape, count);
    shape->source = nullptr;
    memcpy(shape->name, name, name_len + 1);

    float bound = 0.0f;
    for (int k = 0; k < count; k++) {
        ShapeSphere *sp = &shape->spheres[k];
        if (!read_sphere(s, sp)) {
            free(shape);
            return nullptr;
        }
        const float *c = sp->centre;
        float reach = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + sp->radius;
        if (reach > bound)
            bound = reach;
    }
    shape->bounding_radius = bound;
    return shape;
}

} // namespace

CollisionShape *shape_load(const char *name)
{
    if (!name)
        return nullptr;
    if (!g_shape_cache.data)
        util_array_init(&g_shape_cache, (int)sizeof(CollisionShape *));
    CollisionShape **cached = (CollisionShape **)g_shape_cache.data;
    for (int i = 0; i < g_shape_cache.count; i++)
        if (strcmp(cached[i]->name, name) == 0)
            return cached[i];

    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return nullptr;
    CollisionShape *shape = shape_read(s, name);
    stream_close(s);
    // When the cache cannot grow the shape is still handed out; the next load reads the file again.
    if (shape)
        util_array_append(&g_shape_cache, &shape);
    return shape;
}

CollisionShape *shape_create_instance(const char *name)
{
    CollisionShape *src = shape_load(name);
    if (!src)
        return nullptr;
    size_t bytes = block_size(src->sphere_count, strlen(src->name));
    CollisionShape *copy = (CollisionShape *)util_xmalloc(bytes);
    memcpy(copy, src, bytes);
    block_link(copy, src->sphere_count);
    copy->source = src;
    return copy;
}

const char *shape_get_name(const CollisionShape *shape)
{
    return shape->name;
}

float shape_get_bounding_radius(const CollisionShape *shape)
{
    return shape->bounding_radius;
}
