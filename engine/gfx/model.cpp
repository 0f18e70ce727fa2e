// Models: the ".zv" reader and the model cache with levels of detail and load generations.
#include "engine/gfx/model.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "engine/vfs/vfs.h"

DynArray g_models = {nullptr, 0, 0, (int)sizeof(Mesh *)};
int g_model_generation;

enum {
    LEGACY_SHININESS = 32,  // the material of a headerless part
    SCRATCH_RESERVE = 4096, // vertices reserved ahead; more only as the file delivers them
    VERTEX_FLOATS = 8,      // position, normal, u, v
};

// --- reading ---------------------------------------------------------------------------------

// a x b + c into *out, 0 when it does not fit in a size_t.
static int model_size_mul_add(size_t a, size_t b, size_t c, size_t *out)
{
    size_t product;
    return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(product, c, out);
}

// Reads one bone's weights of a vertex into its four slots: each positive weight takes the slot
// holding the smallest weight so far, then the slots are scaled to sum to 1. `warned` keeps the
// overflow warning to one per part.
static int model_read_weights(VfsStream *s, const char *name, int bone_count, float weights[4],
                              int bones[4], int *warned)
{
    for (int k = 0; k < MESH_BONE_SLOTS; k++) {
        weights[k] = 0;
        bones[k] = 0;
    }
    for (int bone = 0; bone < bone_count; bone++) {
        float w;
        if (stream_scanf(s, "%f", &w) != 1)
            return 0;
        if (w <= 0)
            continue;
        int slot = 0;
        for (int k = 1; k < MESH_BONE_SLOTS; k++)
            if (weights[k] < weights[slot])
                slot = k;
        if (weights[slot] != 0 && !*warned) {
            msg_printf("Warning: vertex with more than 4 bone influences in '%.900s'", name);
            *warned = 1;
        }
        weights[slot] = w;
        bones[slot] = bone;
    }
    // Summed in double: four large finite weights could overflow a float sum.
    double sum = 0;
    for (int k = 0; k < MESH_BONE_SLOTS; k++)
        sum += weights[k];
    for (int k = 0; k < MESH_BONE_SLOTS; k++)
        weights[k] = sum > 0 ? (float)(weights[k] / sum) : 0.25f;
    return 1;
}

// Reads one part: the block head (or, for the legacy form, only the two counts), the vertices
// and the triangles into scratch, and only then builds the part in one block at its final size,
// so a count the file does not back up never allocates. Counts outside 0..MODEL_MAX_COUNT and
// triangle corners outside the part make the block unreadable.
static Mesh *model_parse_part(VfsStream *s, const char *name, int bone_count, int legacy)
{
    float shininess = LEGACY_SHININESS, alpha = 1, r = 1, g = 1, b = 1;
    int n = 0, t = 0;
    if (legacy) {
        if (stream_scanf(s, "%d %d", &n, &t) != 2)
            return nullptr;
    } else if (stream_scanf(s, "%f %f %f %f %f %d %d", &shininess, &alpha, &r, &g, &b, &n, &t) !=
               7) {
        return nullptr;
    }
    if (n < 0 || t < 0 || n > MODEL_MAX_COUNT || t > MODEL_MAX_COUNT)
        return nullptr;

    std::vector<float> vertices, weights;
    std::vector<int> bones, triangles;
    vertices.reserve((size_t)VERTEX_FLOATS * (size_t)std::min(n, (int)SCRATCH_RESERVE));
    int warned = 0;
    for (int i = 0; i < n; i++) {
        float v[VERTEX_FLOATS];
        if (stream_scanf(s, "%f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                         &v[6], &v[7]) != VERTEX_FLOATS)
            return nullptr;
        vertices.insert(vertices.end(), v, v + VERTEX_FLOATS);
        if (bone_count > 0) {
            float w[MESH_BONE_SLOTS];
            int slot_bones[MESH_BONE_SLOTS];
            if (!model_read_weights(s, name, bone_count, w, slot_bones, &warned))
                return nullptr;
            weights.insert(weights.end(), w, w + MESH_BONE_SLOTS);
            bones.insert(bones.end(), slot_bones, slot_bones + MESH_BONE_SLOTS);
        }
    }
    triangles.reserve(3 * (size_t)std::min(t, (int)SCRATCH_RESERVE));
    for (int i = 0; i < t; i++) {
        int c[3];
        if (stream_scanf(s, "%d %d %d", &c[0], &c[1], &c[2]) != 3)
            return nullptr;
        for (int k = 0; k < 3; k++)
            if (c[k] < 0 || c[k] >= n)
                return nullptr;
        triangles.insert(triangles.end(), c, c + 3);
    }

    // Sizes: positions, normals and tangents doubled with bones, texture coordinates, then with
    // bones four weights and four bone indices, then the triangles and the name.
    size_t halves = bone_count > 0 ? 2 : 1;
    size_t slots = bone_count > 0 ? MESH_BONE_SLOTS : 0;
    size_t per_vertex = 9 * halves + 2 + 2 * slots; // floats and ints, 4 bytes each
    size_t name_bytes = strlen(name) + 1;
    size_t words = 0, bytes = 0;
    if (!model_size_mul_add((size_t)n, per_vertex, 0, &words) ||
        !model_size_mul_add((size_t)t, 3, words, &words) ||
        !model_size_mul_add(words, sizeof(float), sizeof(Mesh) + name_bytes, &bytes))
        return nullptr;
    static_assert(sizeof(float) == sizeof(int) && sizeof(Mesh) % sizeof(float) == 0,
                  "arrays follow the record back to back");

    Mesh *m = (Mesh *)util_xmalloc(bytes);
    memset(m, 0, sizeof *m);
    size_t vn = (size_t)n;
    float *f = (float *)(m + 1);
    m->positions = f;
    f += 3 * vn * halves;
    m->normals = f;
    f += 3 * vn * halves;
    m->tangents = f;
    f += 3 * vn * halves;
    m->uvs = f;
    f += 2 * vn;
    m->weights = slots ? f : nullptr;
    f += slots * vn;
    int *ints = (int *)f;
    m->bone_indices = slots ? ints : nullptr;
    ints += slots * vn;
    m->triangles = ints;
    ints += 3 * (size_t)t;
    m->name = (char *)ints;
    memcpy(m->name, name, name_bytes);

    m->has_env = shininess == MESH_SHININESS_ENV;
    m->vertex_count = n;
    m->triangle_count = t;
    m->bone_count = bone_count;
    m->r = r;
    m->g = g;
    m->b = b;
    m->alpha = shininess < 0 ? alpha : 1.0f;
    m->shininess = shininess;
    for (size_t i = 0; i < vn; i++) {
        const float *v = &vertices[VERTEX_FLOATS * i];
        memcpy(&m->positions[3 * i], v, 3 * sizeof(float));
        memcpy(&m->normals[3 * i], v + 3, 3 * sizeof(float));
        if (halves == 2) {
            memcpy(&m->positions[3 * (vn + i)], v, 3 * sizeof(float));
            memcpy(&m->normals[3 * (vn + i)], v + 3, 3 * sizeof(float));
        }
        m->uvs[2 * i] = v[6];
        m->uvs[2 * i + 1] = 1.0f - v[7];
    }
    if (slots && vn) { // a part without vertices has no weights to copy, nor a block to copy from
        memcpy(m->weights, weights.data(), weights.size() * sizeof(float));
        memcpy(m->bone_indices, bones.data(), bones.size() * sizeof(int));
    }
    if (t)
        memcpy(m->triangles, triangles.data(), triangles.size() * sizeof(int));
    mesh_compute_tangents(m);
    return m;
}

Mesh *model_parse_mesh(VfsStream *stream, const char *name, int bone_count)
{
    if (bone_count < 0 || bone_count > MODEL_MAX_BONES)
        return nullptr;
    return model_parse_part(stream, name, bone_count, 0);
}

Mesh *model_read_mesh(VfsStream *stream, const char *name, int bone_count)
{
    Mesh *part = model_parse_mesh(stream, name, bone_count);
    if (part)
        mesh_compile_list(part);
    return part;
}

// Reads the header and every part of an open file.
static Mesh *model_parse_stream(VfsStream *s, const char *name)
{
    if (stream_peekc(s) != 'Z')
        return model_parse_part(s, name, 0, 1);
    int version = 0, bone_count = 0;
    if (stream_scanf(s, "ZV%d", &version) != 1 || (version != 1 && version != 2))
        return nullptr;
    if (version == 2) {
        char word[MODEL_WORD_SIZE];
        if (stream_scanf(s, "%d %1023s", &bone_count, word) != 2)
            return nullptr;
        // Weights name bones by number, and the skinning programs hold MODEL_MAX_BONES.
        if (bone_count < 0 || bone_count > MODEL_MAX_BONES) {
            msg_printf("Warning: %d bones in '%.900s', at most %d are allowed", bone_count, name,
                       (int)MODEL_MAX_BONES);
            return nullptr;
        }
    }
    Mesh *first = model_parse_part(s, name, bone_count, 0);
    for (Mesh *last = first; last;) {
        Mesh *part = model_parse_part(s, name, bone_count, 0);
        if (!part)
            break;
        last->next = part;
        last = part;
        if (part->has_env)
            first->has_env = 1;
    }
    return first;
}

Mesh *model_parse_file(const char *name)
{
    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return nullptr;
    Mesh *first = model_parse_stream(s, name);
    stream_close(s);
    return first;
}

Mesh *model_read_file(const char *name)
{
    Mesh *first = model_parse_file(name);
    for (Mesh *part = first; part; part = part->next)
        mesh_compile_list(part);
    return first;
}

// --- the cache -------------------------------------------------------------------------------

void model_free(Mesh *model)
{
    while (model) {
        Mesh *coarser = model->next_lod;
        mesh_free_chain(model);
        model = coarser;
    }
}

// The level number after "_lod" in a listed name: 1 with it in *x when a finite number starts
// there (strtod would also take "inf" and "nan", which make no distance).
static int model_lod_number(const char *text, double *x)
{
    char *end = nullptr;
    double value = strtod(text, &end);
    if (end == text || !isfinite(value))
        return 0;
    *x = value;
    return 1;
}

// Loads the "_lod" files beside an "@" name into the model's chain, nearest first.
static void model_load_levels(Mesh *model, const char *name)
{
    if (name[0] != '@')
        return;
    const char *dot = strrchr(name, '.');
    if (!dot)
        return;
    std::string stem(name + 1, dot);
    for (const char *const *listed = vfs_list_files(); *listed; listed++) {
        const char *file = *listed;
        if (strncmp(file, stem.c_str(), stem.size()) != 0 ||
            strncmp(file + stem.size(), "_lod", 4) != 0)
            continue;
        double x = 0;
        if (!model_lod_number(file + stem.size() + 4, &x))
            continue;
        float distance = (float)pow(2.0, x);
        if (!isfinite(distance))
            continue;
        std::string level_name = std::string("@") + file;
        if (level_name.size() >= 3 && level_name.compare(level_name.size() - 3, 3, ".gz") == 0)
            level_name.resize(level_name.size() - 3);
        Mesh *level = model_read_file(level_name.c_str());
        if (!level)
            continue;
        level->lod_distance = distance;
        Mesh **at = &model->next_lod;
        while (*at && (*at)->lod_distance < distance)
            at = &(*at)->next_lod;
        level->next_lod = *at;
        *at = level;
    }
}

static UtilNameIndex s_model_index;

static const char *model_record_name(const void *record)
{
    return ((const Mesh *)record)->name;
}

Mesh *model_get(const char *name)
{
    int hit = util_name_index_find(&s_model_index, &g_models, model_record_name, name);
    if (hit >= 0) {
        Mesh *model = ((Mesh **)g_models.data)[hit];
        if (strcmp(model->name, name) != 0)
            msg_printf("Warning: case mismatch on '%.900s'", name);
        model->generation = g_model_generation;
        return model;
    }
    Mesh *model = model_read_file(name);
    if (!model)
        return nullptr;
    model->next_lod = nullptr;
    model->lod_distance = 0;
    model->generation = g_model_generation;
    util_array_append(&g_models, &model);
    model_load_levels(model, name);
    return model;
}

void model_purge_unused(void)
{
    int removed = 0;
    for (int i = g_models.count - 1; i >= 0; i--) {
        Mesh **models = (Mesh **)g_models.data;
        Mesh *model = models[i];
        if (model->generation == 0 || model->generation == g_model_generation)
            continue;
        if (g_debug_level)
            msg_printf("deleting model %.900s", model->name);
        model_free(model);
        memmove(&models[i], &models[i + 1], (size_t)(g_models.count - i - 1) * sizeof *models);
        g_models.count--;
        removed = 1;
    }
    // the removals moved models down the list, so the index is built again on the next get
    if (removed)
        util_name_index_clear(&s_model_index);
}
