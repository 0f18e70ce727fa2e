// Speed of the line analysis and the pruning of crossing lines on full rows of 45 lines: the
// chain search over the 8 sections the auto pilot looks ahead, the lap analysis race start runs
// for its three line sets, and pruning a first-lap row where every line crosses others.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "engine/core/util.h"
#include "race/ai_lines.h"
#include "race/lines.h"
#include "race/track_gates.h"

namespace {

const int POINTS = 40; // 10 s of a section at four points a second

// Fills slot i of a row with a line that joins the lines of the neighbouring rows: lanes 1 ft
// apart with a gentle weave, so that each line follows several of the row before it. With
// `crossing`, every other line runs diagonally across the lanes.
void fill_line(LineSlot *slot, int row, int i, bool crossing)
{
    lines_slot_clear(slot);
    slot->points = (LinePoint *)util_xmalloc(POINTS * sizeof(LinePoint));
    slot->count = POINTS;
    for (int j = 0; j < POINTS; j++) {
        float x = 100.0f * row + 2.5f * j;
        float z = (float)i + (crossing && i % 2 ? 0.5f * (j - POINTS / 2) : 0.0f);
        if (j >= POINTS - 3 || j < 2)
            z = (float)i;
        slot->points[j] = {x, 0.0f, z, 40.0f, 0.0f};
    }
    slot->runs = 5 + i % 7;
    slot->failures = i % 3;
    slot->sum_time = slot->runs * (600 + 13 * i);
    slot->sum_time2 = 2 * slot->sum_time;
    slot->rec_time2 = 1200 + i;
    slot->id = ++g_line_id_counter;
}

void make_table(int first, int lap, bool crossing)
{
    lines_table_create(first + lap);
    g_firstlap_timed = first;
    g_lap_timed = lap;
    for (int r = 0; r < first + lap; r++)
        for (int i = 0; i < LINES_SLOTS_PER_ROW; i++)
            fill_line(&g_line_slots[r * LINES_SLOTS_PER_ROW + i], r, i, crossing);
}

void BM_ChainSearch8(benchmark::State &state)
{
    make_table(4, 12, false);
    static uint8_t pred[8 * AI_PRED_BLOCK];
    static AiChainCost k;
    for (auto _ : state) {
        ai_line_dp(pred, k, 2, 8, (int)state.iterations() % 4);
        benchmark::DoNotOptimize(k[0][0]);
    }
    lines_table_free();
}
BENCHMARK(BM_ChainSearch8)->Unit(benchmark::kMicrosecond);

void BM_AnalyzeLines(benchmark::State &state)
{
    int rows = (int)state.range(0);
    make_table(rows / 4, rows - rows / 4, false);
    for (auto _ : state) {
        ai_analyze_lines();
        benchmark::DoNotOptimize(g_line_choice[0]);
    }
    lines_table_free();
}
BENCHMARK(BM_AnalyzeLines)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_PruneRow(benchmark::State &state)
{
    make_table(1, 1, true);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < LINES_SLOTS_PER_ROW; i++)
            fill_line(&g_line_slots[i], 0, i, true);
        state.ResumeTiming();
        lines_prune_row(g_line_slots);
    }
    lines_table_free();
}
BENCHMARK(BM_PruneRow)->Unit(benchmark::kMicrosecond);

} // namespace
