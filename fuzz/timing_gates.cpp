// Fuzz target for the "timing_gates" reader: any bytes as the file, the published tables checked,
// then saved and read back to the same layout.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "race/lines.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "terrain/terrain_files.h"
#include "tests/support/temp_folder.h"

// Loads the input as a gate file, checks the global tables, saves them, clears them and loads the
// saved file to compare. The tables are globals that outlive a call, so fuzz_forget has to run
// between the two loads and again at the end. The counts and gate entries are copied to locals
// before the first clearing, as they are the only record of the first load.
static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static void fuzz_check_tables(void)
{
    fuzz_check(g_start_gate_count >= 0 && g_start_gate_count <= TRACK_MAX_START_MODULES);
    fuzz_check(g_statues.count == g_start_gate_count);
    for (int i = 0; i < g_start_gate_count; i++) {
        float a = g_start_gate_angle[i];
        fuzz_check(isfinite(a) && a >= -3.1416f && a <= 3.1416f);
        fuzz_check(g_start_gate_statue[i] == i);
    }
    // With no checkpoints the tables must be absent altogether, so the pointer and count tests
    // below would not apply.
    if (g_checkpoint_count == 0) {
        fuzz_check(!g_checkpoints && !g_lap_gates && !g_line_slots);
        fuzz_check(g_firstlap_gates == 0 && g_lap_gate_count == 0 && g_line_rows == 0);
        return;
    }
    fuzz_check(g_checkpoint_count <= TRACK_MAX_CHECKPOINTS);
    fuzz_check(g_firstlap_gates > 0 && g_firstlap_gates <= TRACK_MAX_GATE_ENTRIES);
    fuzz_check(g_lap_gate_count > 0 && g_lap_gate_count <= TRACK_MAX_GATE_ENTRIES);
    int timed[2] = {0, 0};
    for (int i = 0; i < g_firstlap_gates + g_lap_gate_count; i++) {
        int e = g_lap_gates[i];
        // An entry holds a checkpoint index, with TRACK_UNTIMED added when the gate is not timed:
        // checkpoint 3 is stored as 3 or as TRACK_UNTIMED + 3.
        fuzz_check(e >= 0 && e % TRACK_UNTIMED < g_checkpoint_count && e < 2 * TRACK_UNTIMED);
        // First-lap entries come first in the shared array. With g_firstlap_gates at 4, entry 3
        // counts towards timed[0] and entry 4 towards timed[1].
        timed[i >= g_firstlap_gates] += e < TRACK_UNTIMED;
    }
    fuzz_check(timed[0] == g_firstlap_timed && timed[1] == g_lap_timed);
    fuzz_check(g_firstlap_timed > 0 && g_lap_timed > 0);
    fuzz_check(g_line_rows == g_firstlap_timed + g_lap_timed && g_line_slots && g_line_choice);
}

static void fuzz_forget(void)
{
    track_free_timing_gates();
    // The shapes are reached through the array's records, so they are freed before it is cleared.
    for (int i = 0; i < g_statues.count; i++)
        free(((Statue *)util_array_at(&g_statues, i))->shape);
    util_array_clear(&g_statues);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string dir_name = "fuzz-track";
    const std::string &home = test_data_tree();
    std::string path = home + dir_name + "/timing_gates";
    vfs_make_parent_dirs(path.c_str());
    if (!test_write_file(path, data, size))
        return 0;
    g_track_dir = &dir_name[0];
    track_load_timing_gates(path.c_str());
    fuzz_check_tables();
    // Without checkpoints the pointer is null and both counts are 0, which gives an empty vector.
    std::vector<int> entries(g_lap_gates, g_lap_gates + g_firstlap_gates + g_lap_gate_count);
    int modules = g_start_gate_count, checkpoints = g_checkpoint_count;
    int firstlap = g_firstlap_gates;
    if (track_save_timing_gates()) {
        fuzz_forget();
        track_load_timing_gates(("@" + dir_name + "/timing_gates").c_str());
        fuzz_check_tables();
        fuzz_check(g_start_gate_count == modules && g_checkpoint_count == checkpoints);
        fuzz_check(g_firstlap_gates == firstlap);
        fuzz_check(std::vector<int>(g_lap_gates,
                                    g_lap_gates + g_firstlap_gates + g_lap_gate_count) == entries);
    }
    fuzz_forget();
    g_track_dir = nullptr;
    return 0;
}
