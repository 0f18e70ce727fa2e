// Fuzz target for the ".zv" reader: any bytes as a model file, read, checked against the part
// invariants, then posed and reflected so every array is walked.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"
#include "tests/support/temp_folder.h"

// Parses the input as a model and checks each part in its linked list against limits and against
// the first part, then poses the parts with made-up bones. The checks come first because the
// posing steps index arrays by the same counts, triangle indices and bone indices. A file that
// gives no model skips the posing.
static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static void fuzz_check_part(const Mesh *m, const Mesh *first, const char *name)
{
    fuzz_check(strcmp(m->name, name) == 0);
    fuzz_check(m->vertex_count >= 0 && m->vertex_count <= MODEL_MAX_COUNT);
    fuzz_check(m->triangle_count >= 0 && m->triangle_count <= MODEL_MAX_COUNT);
    fuzz_check(m->bone_count == first->bone_count);
    fuzz_check(m->bone_count >= 0 && m->bone_count <= MODEL_MAX_BONES);
    fuzz_check((m->weights != nullptr) == (m->bone_count > 0));
    fuzz_check((m->bone_indices != nullptr) == (m->bone_count > 0));
    // The first part is left out because its has_env speaks for the whole model; the caller
    // compares it with any_env once all parts have been seen.
    if (m != first)
        fuzz_check(m->has_env == (m->shininess == MESH_SHININESS_ENV));
    fuzz_check(m->display_list == 0 && m->lod_distance == 0 && m->next_lod == nullptr);
    fuzz_check(m->shininess < 0 || m->alpha == 1.0f);
    for (int i = 0; i < 3 * m->triangle_count; i++)
        fuzz_check(m->triangles[i] >= 0 && m->triangles[i] < m->vertex_count);
    // A part without bones has null weights, and the condition then skips the loop. Each vertex
    // takes four slots, so slot 1 of vertex 2 is at index 9.
    for (int v = 0; m->weights && v < m->vertex_count; v++) {
        double sum = 0;
        for (int k = 0; k < MESH_BONE_SLOTS; k++) {
            float w = m->weights[4 * v + k];
            int b = m->bone_indices[4 * v + k];
            fuzz_check(w >= 0 && w <= 1);
            fuzz_check(b >= 0 && b < m->bone_count);
            sum += w;
        }
        // The weights of a vertex must add up to 1, give or take rounding from the float values.
        fuzz_check(fabs(sum - 1) < 1e-4);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = test_data_tree() + "model.zv";
    if (!test_write_file(path, data, size))
        return 0;

    g_shaders_on = 0;
    Mesh *model = model_parse_file(path.c_str());
    int any_env = 0;
    for (Mesh *m = model; m; m = m->next) {
        fuzz_check_part(m, model, path.c_str());
        any_env |= m->shininess == MESH_SHININESS_ENV;
    }
    if (model) {
        fuzz_check(model->has_env == any_env);
        // Every bone turned a quarter about y and moved: walks the rest halves, weights and
        // bone indices; the reflection then walks the posed arrays.
        float centres[3 * MODEL_MAX_BONES], moves[3 * MODEL_MAX_BONES], turns[9 * MODEL_MAX_BONES];
        // Fills all MODEL_MAX_BONES entries, so whatever bone_count passed the check, mesh_skin
        // has data for each bone.
        for (int b = 0; b < MODEL_MAX_BONES; b++) {
            const float turn[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
            memcpy(&turns[9 * b], turn, sizeof turn);
            for (int i = 0; i < 3; i++) {
                centres[3 * b + i] = (float)(b + i);
                // Values differ by bone and axis: bone 2 gets centre 2, 3, 4 and move 2, 1, 0.
                moves[3 * b + i] = (float)(b - i);
            }
        }
        const float eye[3] = {3, 4, 5}, at[3] = {0, 0, 0}, rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (Mesh *m = model; m; m = m->next) {
            mesh_skin(m, centres, moves, turns, m->bone_count);
            mesh_env_coords(m, eye, at, rows);
        }
    }
    model_free(model);
    return 0;
}
