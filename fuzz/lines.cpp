// Fuzz target for the "ct03" lines-file reader: any bytes as the lines file of a four-row
// table (two first-lap rows, two normal-lap rows), the table and the analysis checked, then
// saved and read back to the same lines.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "race/lines.h"
#include "race/track_gates.h"
#include "terrain/terrain_files.h"
#include "tests/support/temp_folder.h"

// Loads the input into the lines table, checks the table, saves it under a second name and loads
// that into a new table for comparison. The table, its row counts and the track folder are
// globals, so the entry point sets them before creating the table and resets them at the end.
// fuzz_check_table runs after both loads, and a broken rule aborts the process.
static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static LineSlot *fuzz_row(int r)
{
    return &g_line_slots[r * LINES_SLOTS_PER_ROW];
}

static void fuzz_check_table(void)
{
    std::set<int> ids;
    for (int r = 0; r < g_line_rows; r++) {
        int used = 0;
        for (int i = 0; i < LINES_SLOTS_PER_ROW; i++) {
            const LineSlot &s = fuzz_row(r)[i];
            fuzz_check(s.count >= 0);
            if (s.count == 0) {
                // A count of 0 marks a slot as free, and a free slot must not keep points, an id
                // or counters.
                fuzz_check(!s.points && s.id == 0 && s.runs == 0 && s.failures == 0);
                continue;
            }
            used++;
            fuzz_check(s.points && s.id > 0 && s.id <= g_line_id_counter);
            // insert reports false for an id already seen. The set spans all the rows, so an id
            // must be unique in the whole table and not just in its row.
            fuzz_check(ids.insert(s.id).second);
            for (int j = 0; j < s.count; j++) {
                const LinePoint &p = s.points[j];
                fuzz_check(isfinite(p.x) && isfinite(p.y) && isfinite(p.z) && isfinite(p.speed) &&
                           isfinite(p.lean));
            }
            fuzz_check(s.runs >= 0 && s.runs <= LINES_MAX_COUNTER);
            fuzz_check(s.failures >= 0 && s.failures <= LINES_MAX_COUNTER);
            fuzz_check(s.sum_time >= 0 && s.sum_time <= LINES_MAX_SUM);
            fuzz_check(s.sum_time2 >= 0 && s.sum_time2 <= LINES_MAX_SUM);
            const int times[4] = {s.rec_time, s.rec_time2, s.best_time, s.best_time2};
            for (int t : times)
                fuzz_check(t >= 0 && t <= LINES_NO_TIME);
        }
        // Rows below g_firstlap_timed hold first-lap lines and have the tighter limit. With the
        // value 2 set below, that means rows 0 and 1.
        fuzz_check(r >= g_firstlap_timed || used <= LINES_KEEP_FIRST_LAP);
    }
    // every choice names a line of its row with more than 4 runs
    for (int set = 0; set < LINES_SETS; set++) {
        for (int r = 0; r < g_line_rows; r++) {
            // Choices lie set after set, one entry per row: with 4 rows, set 1 and row 2 is entry
            // 6. An id of 0 means no choice.
            int id = g_line_choice[set * g_line_rows + r];
            if (id == 0)
                continue;
            bool found = false;
            for (int i = 0; i < LINES_SLOTS_PER_ROW && !found; i++)
                found = fuzz_row(r)[i].id == id && fuzz_row(r)[i].runs > 4;
            fuzz_check(found);
        }
    }
}

// The used slots of the table in order, without their ids.
static std::vector<LineSlot> fuzz_used(void)
{
    std::vector<LineSlot> out;
    for (int i = 0; i < g_line_rows * LINES_SLOTS_PER_ROW; i++)
        if (g_line_slots[i].count > 0)
            out.push_back(g_line_slots[i]);
    return out;
}

static bool fuzz_close(float a, float b)
{
    // The fixed part covers values near zero and the relative part large ones: at 1000 the
    // allowance is about 0.001.
    return fabsf(a - b) <= 1e-6f + 1e-6f * fabsf(a);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string dir_name = "fuzz-lines";
    const std::string &home = test_data_tree();
    // The first write fails while the track folder does not exist, so the folder is made and the
    // write tried once more.
    if (!test_write_file(home + dir_name + "/lines_novice", data, size)) {
        vfs_make_parent_dirs((home + dir_name + "/lines_novice").c_str());
        if (!test_write_file(home + dir_name + "/lines_novice", data, size))
            return 0;
    }
    const char *user = vfs_base_dir(0);
    std::string saved = std::string(user ? user : "") + dir_name + "/lines_amateur";
    // Clears what an earlier input may have left, so that the second load cannot pick up old
    // lines.
    remove(saved.c_str());

    g_track_dir = &dir_name[0];
    g_firstlap_timed = 2;
    g_lap_timed = 2;
    lines_table_create(4);
    lines_load(0);
    fuzz_check(g_lines_skill == 0);
    fuzz_check_table();

    std::vector<LineSlot> before = fuzz_used();
    // The row of each used slot, in the same order as `before`, because the copied slots do not
    // tell their row.
    std::vector<int> rows_before;
    for (int r = 0; r < 4; r++)
        for (int i = 0; i < LINES_SLOTS_PER_ROW; i++)
            if (fuzz_row(r)[i].count > 0)
                rows_before.push_back(r);
    g_learn_lines = 1;
    int written = lines_save("lines_amateur");
    g_learn_lines = 0;
    if (written) {
        // read back into a table of fresh slots: every line again, row by row, in slot order
        std::vector<std::vector<LinePoint>> points;
        // The slots in `before` only point at their points, so the points are copied out before
        // the table is created anew.
        for (const LineSlot &s : before)
            points.emplace_back(s.points, s.points + s.count);
        lines_table_create(4);
        lines_load(1);
        fuzz_check_table();
        std::vector<LineSlot> after = fuzz_used();
        fuzz_check(after.size() == before.size());
        size_t k = 0;
        for (int r = 0; r < 4; r++) {
            for (int i = 0; i < LINES_SLOTS_PER_ROW; i++) {
                const LineSlot &a = fuzz_row(r)[i];
                if (a.count == 0)
                    continue;
                // k counts used slots only, so a line may come back in another slot of its row,
                // but not in another row or out of order.
                fuzz_check(k < before.size() && rows_before[k] == r);
                const LineSlot &b = before[k];
                fuzz_check(a.count == b.count && a.rec_time == b.rec_time &&
                           a.rec_time2 == b.rec_time2 && a.runs == b.runs &&
                           a.best_time == b.best_time && a.best_time2 == b.best_time2 &&
                           a.sum_time == b.sum_time && a.sum_time2 == b.sum_time2 &&
                           a.failures == b.failures);
                for (int j = 0; j < a.count; j++) {
                    const LinePoint &p = a.points[j], &q = points[k][j];
                    fuzz_check(fuzz_close(p.x, q.x) && fuzz_close(p.y, q.y) &&
                               fuzz_close(p.z, q.z) && fuzz_close(p.speed, q.speed) &&
                               fuzz_close(p.lean, q.lean));
                }
                k++;
            }
        }
    }
    remove(saved.c_str());
    lines_table_free();
    g_firstlap_timed = g_lap_timed = 0;
    g_lines_skill = -1;
    g_track_dir = nullptr;
    return 0;
}
