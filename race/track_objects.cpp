// Track objects: making a statue with its model, textures and collision shape, and seating it on
// the terrain.
#include "race/track_objects.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/shape.h"
#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"
#include "engine/image/tex.h"
#include "race/track.h"
#include "terrain/terrain.h"

int track_load_texture_variant(const char *name, const char *suffix, const char *replacement)
{
    char *variant = util_replace_suffix(name, suffix, replacement);
    if (!variant)
        return 0;
    int texture = (int)tex_load(variant);
    free(variant);
    return texture;
}

// The first of a texture's sibling maps that loads: for a repeating texture ("...-repeat.png")
// the "-repeat" forms of `kind` ("_norm", "_spec"), else the plain ones, in the order .seq, .png,
// .ppm; then the same plain forms beside the model's file. 0 when none loads.
static int track_load_sibling_map(const char *texture, const char *model, const char *kind)
{
    static const char *const EXTENSIONS[] = {".seq", ".png", ".ppm"};
    int repeating = 0;
    size_t n = strlen(texture);
    for (const char *ext : EXTENSIONS) {
        std::string ending = std::string("-repeat") + ext;
        if (n >= ending.size() && texture + n - ending.size() == ending)
            repeating = 1;
    }
    const char *suffix = strrchr(texture, repeating ? '-' : '.');
    if (suffix) {
        for (const char *ext : EXTENSIONS) {
            std::string replacement = std::string(kind) + (repeating ? "-repeat" : "") + ext;
            int id = track_load_texture_variant(texture, suffix, replacement.c_str());
            if (id)
                return id;
        }
    }
    const char *model_suffix = strrchr(model, '.');
    if (!model_suffix)
        return 0;
    for (const char *ext : EXTENSIONS) {
        std::string replacement = std::string(kind) + ext;
        int id = track_load_texture_variant(model, model_suffix, replacement.c_str());
        if (id)
            return id;
    }
    return 0;
}

// Scales v to unit length; 0 (v unchanged) when it has no usable length.
static int track_normalise(float v[3])
{
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0f) || !isfinite(length))
        return 0;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
    return 1;
}

static void track_cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void track_orient_on_terrain(float out[9], float x, float z, float yaw)
{
    static const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (yaw >= TRACK_FACING_YAW) {
        memcpy(out, IDENTITY, sizeof IDENTITY);
        return;
    }
    float a[3] = {cosf(yaw), 0.0f, -sinf(yaw)};
    float n[3] = {0.0f, 1.0f, 0.0f};
    if (yaw > TRACK_UPRIGHT_YAW && g_terrain) {
        float h0 = terrain_height_at(g_terrain, x, z);
        float h1 = terrain_height_at(g_terrain, x + 1.0f, z);
        float h2 = terrain_height_at(g_terrain, x, z + 1.0f);
        float dx = (x + 1.0f) - x, dz = (z + 1.0f) - z;
        n[0] = -(h1 - h0) * dz;
        n[1] = dx * dz;
        n[2] = -(h2 - h0) * dx;
        // far out a one-foot step vanishes in single precision: stand such a statue level
        if (!track_normalise(n)) {
            n[0] = n[2] = 0.0f;
            n[1] = 1.0f;
        }
    }
    float c[3], a2[3];
    track_cross(a, n, c);
    if (!track_normalise(c)) {
        // a slope so steep that it runs along the heading: keep the heading level
        n[0] = n[2] = 0.0f;
        n[1] = 1.0f;
        track_cross(a, n, c);
        track_normalise(c);
    }
    track_cross(n, c, a2);
    track_normalise(a2);
    for (int row = 0; row < 3; row++) {
        out[row * 3 + 0] = a2[row];
        out[row * 3 + 1] = n[row];
        out[row * 3 + 2] = c[row];
    }
}

static const char *track_pooled(const char *name)
{
    return name ? util_intern_string(name) : nullptr;
}

int track_add_statue(float x, float height_offset, float z, float yaw, const char *model_name,
                     const char *texture_name, const char *shape_name)
{
    Statue st;
    memset(&st, 0, sizeof st);
    st.facing_distance = yaw >= TRACK_FACING_YAW ? powf(2.0f, yaw) : 0.0f;
    if (model_name)
        st.model = model_get(model_name);
    if (st.model && texture_name) {
        st.texture = (int)tex_load(texture_name);
        if (g_shaders_on) {
            st.normal_texture = track_load_sibling_map(texture_name, model_name, "_norm");
            st.spec_texture = track_load_sibling_map(texture_name, model_name, "_spec");
        }
    }
    if (shape_name) {
        st.shape = shape_create_instance(shape_name);
        if (!st.shape)
            msg_printf("Warning: missing shape file %.900s", shape_name);
    }
    st.x = x;
    st.z = z;
    st.height_offset = height_offset;
    st.y = (g_terrain ? terrain_height_at(g_terrain, x, z) : 0.0f) + height_offset;
    st.yaw = yaw;
    track_orient_on_terrain(st.orientation, x, z, yaw);
    st.model_name = track_pooled(model_name);
    st.texture_name = track_pooled(texture_name);
    st.shape_name = track_pooled(shape_name);
    if (!util_array_append(&g_statues, &st))
        free(st.shape); // dropped: the caller gets the last statue there is
    return g_statues.count - 1;
}
