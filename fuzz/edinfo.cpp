// Fuzz target for the "edinfo" reader: any bytes as the file; every gradient it makes has finite
// numbers and as many segment types as points, and writing them back and reading that again gives
// the same gradients.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "editor/editor.h"
#include "engine/vfs/stream.h"
#include "tests/support/temp_folder.h"

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static void fuzz_free_gradients(void)
{
    for (int i = 0; i < g_editor.gradients.count; i++) {
        EditorGradient *g = (EditorGradient *)util_array_at(&g_editor.gradients, i);
        util_array_free(&g->points);
        util_array_free(&g->types);
    }
    util_array_free(&g_editor.gradients);
    g_editor.sel_gradient = -1;
}

static void fuzz_read(const std::string &path)
{
    fuzz_free_gradients();
    util_array_init(&g_editor.gradients, (int)sizeof(EditorGradient));
    VfsStream *s = stream_open(path.c_str(), "rb");
    fuzz_check(s != nullptr);
    editor_read_edinfo(s);
    stream_close(s);
}

// The gradients as text with every value to six decimals, as the file keeps them.
static std::string fuzz_describe(void)
{
    std::string out;
    for (int i = 0; i < g_editor.gradients.count; i++) {
        const EditorGradient *g = (const EditorGradient *)util_array_at(&g_editor.gradients, i);
        fuzz_check(g->points.count == g->types.count);
        for (float v : {g->start_x, g->start_z, g->end_x, g->end_z})
            fuzz_check(isfinite(v));
        char buf[256];
        snprintf(buf, sizeof buf, "%f %f %f %f\n", g->start_x, g->start_z, g->end_x, g->end_z);
        out += buf;
        for (int k = 0; k < g->points.count; k++) {
            const ProfilePoint *p = (const ProfilePoint *)util_array_at(&g->points, k);
            const SegmentType t = *(const SegmentType *)util_array_at(&g->types, k);
            fuzz_check(isfinite(p->distance) && isfinite(p->height));
            fuzz_check(t == SEGMENT_LINE || t == SEGMENT_CURVE);
            snprintf(buf, sizeof buf, " %d %f %f\n", t, p->distance, p->height);
            out += buf;
        }
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = test_data_tree() + "edinfo", again = test_data_tree() + "edinfo2";
    if (!test_write_file(path, data, size))
        return 0;
    fuzz_read(path);
    const std::string first = fuzz_describe();

    VfsStream *out = stream_open(again.c_str(), "wb");
    fuzz_check(out != nullptr);
    editor_write_edinfo(out);
    fuzz_check(stream_close(out) == 1);
    fuzz_read(again);
    fuzz_check(fuzz_describe() == first);
    fuzz_free_gradients();
    return 0;
}
