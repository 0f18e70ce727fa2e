// Fuzz target for the ".shp" reader: any bytes as a shape file, loaded, checked and instanced.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "bike/shape.h"
#include "tests/support/temp_folder.h"

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

// One file per process in its temporary data tree (removed at exit), rewritten for every input.
static const std::string &fuzz_path(void)
{
    static std::string path;
    if (path.empty())
        path = test_data_tree() + "input.shp";
    return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &path = fuzz_path();
    if (!test_write_file(path, data, size))
        return 0;

    CollisionShape *s = shape_load(path.c_str());
    if (s) {
        fuzz_check(s->sphere_count >= 0 && s->sphere_count <= SHAPE_MAX_SPHERES);
        fuzz_check(s->source == nullptr && strcmp(s->name, path.c_str()) == 0);
        float bound = 0;
        for (int i = 0; i < s->sphere_count; i++) {
            const ShapeSphere &sp = s->spheres[i];
            const float v[7] = {sp.centre[0], sp.centre[1], sp.centre[2], sp.radius,
                                sp.friction,  sp.stiffness, sp.damping};
            for (float x : v)
                fuzz_check(isfinite(x));
            bound = fmaxf(bound, sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + sp.radius);
        }
        fuzz_check(s->bounding_radius == bound);
        CollisionShape *inst = shape_create_instance(path.c_str());
        fuzz_check(inst && inst->source == s && inst->sphere_count == s->sphere_count);
        fuzz_check(
            memcmp(inst->spheres, s->spheres, sizeof(ShapeSphere) * (size_t)s->sphere_count) == 0);
        free(inst);
    }
    // Forget what was cached so that the next input is read again under the same name.
    CollisionShape **cached = (CollisionShape **)g_shape_cache.data;
    for (int i = 0; i < g_shape_cache.count; i++)
        free(cached[i]);
    util_array_clear(&g_shape_cache);
    unlink(path.c_str());
    return 0;
}
