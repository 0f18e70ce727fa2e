// Fuzz target for the "statues", "billboards" and "flaggers" readers: any bytes as each file, the
// records checked, then statues and billboards saved, read back and saved again to the same bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/particle.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/track_objects.h"
#include "engine/vfs/vfs.h"
#include "terrain/terrain_files.h"
#include "tests/support/temp_folder.h"

// Loads the same bytes as all three object files, checks the global arrays, then saves and reloads
// to see that the saved form is stable. fuzz_read does one whole load: it empties the arrays,
// reads the files in a fixed order and checks the records. Arbitrary input need not match what is
// saved from it, so the comparison is between the first and second saves, not with the input.
static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static void fuzz_fresh_arrays(void)
{
    track_free_statues();
    util_array_free(&g_billboards);
    util_array_free(&g_billboard_sort);
    util_array_free(&g_section_flaggers);
    g_first_user_statue = 0;
    g_user_billboards_start = 0;
}

static bool fuzz_index_ok(int billboard)
{
    // -1 stands for no billboard; any other value has to index the current array.
    return billboard == -1 || (billboard >= 0 && billboard < g_billboards.count);
}

static void fuzz_check_records(void)
{
    // Each billboard accounts for two entries in the sort array, so 3 billboards need 6.
    fuzz_check(g_billboard_sort.count == 2 * g_billboards.count);
    fuzz_check(fuzz_index_ok(g_start_flagger.billboard));
    fuzz_check(fuzz_index_ok(g_second_flagger.billboard));
    for (int i = 0; i < g_section_flaggers.count; i++) {
        const SectionFlagger *f = (const SectionFlagger *)util_array_at(&g_section_flaggers, i);
        fuzz_check(f->billboard >= 0 && f->billboard < g_billboards.count);
        for (int w : f->watched)
            fuzz_check(w == -1); // no checkpoints here
    }
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *st = (const Statue *)util_array_at(&g_statues, i);
        for (const char *name : {st->model_name, st->texture_name, st->shape_name})
            fuzz_check(!name || strcmp(name, "null") != 0);
    }
    // The grid holds statue indices, so it is rebuilt from the current array before its cells are
    // checked.
    track_grid_rebuild();
    for (auto &row : g_statue_grid) {
        for (DynArray &cell : row) {
            const int *list = (const int *)cell.data;
            // Strictly rising order also rules out duplicates: 2, 5, 9 passes and 2, 5, 5 aborts.
            for (int k = 0; k < cell.count; k++)
                fuzz_check(list[k] >= 0 && list[k] < g_statues.count &&
                           (k == 0 || list[k - 1] < list[k]));
        }
    }
}

static void fuzz_read(const std::string &prefix)
{
    fuzz_fresh_arrays();
    track_load_flaggers((prefix + "/flaggers").c_str());
    // Both marks are taken after the flaggers and before the other two files, so whatever the
    // flaggers file added lies below them. Moving a load across these lines would shift the marks.
    g_first_user_statue = g_statues.count;
    g_user_billboards_start = g_billboards.count;
    track_load_billboards((prefix + "/billboards").c_str());
    track_load_statues((prefix + "/statues").c_str());
    fuzz_check_records();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string dir_name = "fuzz-objects";
    const std::string &home = test_data_tree();
    std::string dir = home + dir_name;
    for (const char *file : {"/statues", "/billboards", "/flaggers"}) {
        std::string path = dir + file;
        vfs_make_parent_dirs(path.c_str());
        if (!test_write_file(path, data, size))
            return 0;
    }
    g_track_dir = &dir_name[0];
    fuzz_read(dir);
    if (track_save_statues() && track_save_billboards()) {
        std::string user = std::string(vfs_base_dir(0)) + dir_name;
        // Both texts are read now because the second save below writes these files again.
        std::string statues = test_file_text(user + "/statues");
        std::string billboards = test_file_text(user + "/billboards");
        fuzz_read("@" + dir_name); // the saved copies in the user folder come first
        fuzz_check(track_save_statues() && track_save_billboards());
        fuzz_check(test_file_text(user + "/statues") == statues);
        fuzz_check(test_file_text(user + "/billboards") == billboards);
    }
    fuzz_fresh_arrays();
    g_track_dir = nullptr;
    return 0;
}
