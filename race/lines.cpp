// Racing lines: the table of learned lines of the loaded track, made and freed with its timing.
#include "race/lines.h"

#include <stdlib.h>
#include <string.h>

#include "engine/core/util.h"

LineSlot *g_line_slots;
int g_line_rows;
int *g_line_choice;
int g_line_id_counter;

void lines_slot_clear(LineSlot *slot)
{
    free(slot->points);
    slot->points = nullptr;
    slot->count = 0;
    slot->rec_time = slot->rec_time2 = LINES_NO_TIME;
    slot->best_time = slot->best_time2 = LINES_NO_TIME;
    slot->runs = slot->sum_time = slot->sum_time2 = slot->failures = 0;
    slot->id = 0;
}

void lines_table_free(void)
{
    for (int i = 0; g_line_slots && i < g_line_rows * LINES_SLOTS_PER_ROW; i++)
        free(g_line_slots[i].points);
    free(g_line_slots);
    free(g_line_choice);
    g_line_slots = nullptr;
    g_line_choice = nullptr;
    g_line_rows = 0;
}

void lines_table_create(int rows)
{
    lines_table_free();
    g_line_id_counter = 0;
    // rows come from at most 2 x 256 gate entries, so the sizes below cannot overflow
    if (rows <= 0 || rows > 1 << 20)
        return;
    size_t slots = (size_t)rows * LINES_SLOTS_PER_ROW;
    g_line_slots = (LineSlot *)util_xmalloc(slots * sizeof(LineSlot));
    memset(g_line_slots, 0, slots * sizeof(LineSlot));
    for (size_t i = 0; i < slots; i++)
        lines_slot_clear(&g_line_slots[i]);
    g_line_choice = (int *)util_xmalloc((size_t)LINES_SETS * rows * sizeof(int));
    memset(g_line_choice, 0, (size_t)LINES_SETS * rows * sizeof(int));
    g_line_rows = rows;
}
