// Racing lines: the table of learned lines of the loaded track, made and freed with its timing,
// its lines files, and the pruning of crossing lines on loading.
#include "race/lines.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "engine/core/util.h"
#include "engine/vfs/scan.h"
#include "platform/torv_log.h"
#include "race/ai_lines.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "terrain/terrain_files.h"

LineSlot *g_line_slots;
int g_line_rows;
int *g_line_choice;
int g_line_id_counter;
const char *const g_lines_file_names[LINES_SKILLS] = {"lines_novice", "lines_amateur",
                                                      "lines_expert"};
int g_lines_skill = -1;
int g_learn_lines;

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

int lines_row_of(int t)
{
    if (!g_line_slots || t < 0 || g_firstlap_timed <= 0 || g_lap_timed <= 0)
        return -1;
    int row = t < g_firstlap_timed ? t : g_firstlap_timed + (t - g_firstlap_timed) % g_lap_timed;
    return row < g_line_rows ? row : -1;
}

LineSlot *lines_row(int row)
{
    int r = lines_row_of(row);
    return r < 0 ? nullptr : &g_line_slots[(size_t)r * LINES_SLOTS_PER_ROW];
}

static int lines_clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Keeps a slot's counters as read within range. Lines that were run very often are halved,
// with their sums scaled so that the average per run stays, so that new runs still count.
static void lines_limit_counters(LineSlot *slot)
{
    // negative values would turn the estimate upside down (or divide by zero)
    slot->rec_time = lines_clamp(slot->rec_time, 0, LINES_NO_TIME);
    slot->rec_time2 = lines_clamp(slot->rec_time2, 0, LINES_NO_TIME);
    slot->best_time = lines_clamp(slot->best_time, 0, LINES_NO_TIME);
    slot->best_time2 = lines_clamp(slot->best_time2, 0, LINES_NO_TIME);
    slot->runs = slot->runs < 0 ? 0 : slot->runs;
    slot->failures = slot->failures < 0 ? 0 : slot->failures;
    slot->sum_time = slot->sum_time < 0 ? 0 : slot->sum_time;
    slot->sum_time2 = slot->sum_time2 < 0 ? 0 : slot->sum_time2;
    auto within = [slot] {
        return slot->sum_time2 <= LINES_MAX_SUM && slot->runs <= LINES_MAX_COUNTER &&
               slot->failures <= LINES_MAX_COUNTER;
    };
    for (int pass = 0; pass < 17 && !within(); pass++) {
        int h = slot->runs / 2;
        if (h != 0) {
            slot->sum_time = slot->sum_time / slot->runs * h;
            slot->sum_time2 = slot->sum_time2 / slot->runs * h;
            slot->runs = h;
        }
        slot->failures /= 2;
    }
    slot->sum_time = lines_clamp(slot->sum_time, 0, LINES_MAX_SUM);
    slot->sum_time2 = lines_clamp(slot->sum_time2, 0, LINES_MAX_SUM);
    slot->runs = lines_clamp(slot->runs, 0, LINES_MAX_COUNTER);
    slot->failures = lines_clamp(slot->failures, 0, LINES_MAX_COUNTER);
}

// One point line; 0 when it does not give five finite numbers.
static int lines_read_point(VfsStream *s, LinePoint *p)
{
    if (stream_scanf(s, " [ %f %f %f ] %f %f ", &p->x, &p->y, &p->z, &p->speed, &p->lean) != 5)
        return 0;
    return isfinite(p->x) && isfinite(p->y) && isfinite(p->z) && isfinite(p->speed) &&
           isfinite(p->lean);
}

int lines_read_slot(VfsStream *s, LineSlot *slot)
{
    LineSlot h;
    if (stream_scanf(s, " %d %d %d %d %d %d %d %d %d ", &h.count, &h.rec_time, &h.rec_time2,
                     &h.runs, &h.best_time, &h.best_time2, &h.sum_time, &h.sum_time2,
                     &h.failures) != 9)
        return 0;
    LinePoint p;
    if (!slot) {
        for (int i = 0; i < h.count && lines_read_point(s, &p); i++) {
        }
        return 1;
    }
    if (h.count <= 0)
        return 1; // no points: the slot stays empty
    // The count may be anything a damaged file holds, so the points grow as they actually
    // scan instead of being allocated from it.
    int capacity = h.count < 64 ? h.count : 64;
    LinePoint *points = (LinePoint *)util_xmalloc((size_t)capacity * sizeof(LinePoint));
    for (int i = 0; i < h.count; i++) {
        if (!lines_read_point(s, &p)) {
            free(points);
            return 1;
        }
        if (i == capacity) {
            capacity = capacity > h.count / 2 ? h.count : capacity * 2;
            LinePoint *grown = (LinePoint *)util_xmalloc((size_t)capacity * sizeof(LinePoint));
            memcpy(grown, points, (size_t)i * sizeof(LinePoint));
            free(points);
            points = grown;
        }
        points[i] = p;
    }
    h.points = points;
    h.last_picked = slot->last_picked;
    h.id = ++g_line_id_counter;
    lines_limit_counters(&h);
    *slot = h;
    return 1;
}

int lines_save(const char *name)
{
    if (!g_learn_lines || !g_line_slots || !g_track_dir || !name)
        return 0;
    std::string path = std::string("@") + g_track_dir + "/" + name;
    VfsStream *s = stream_open(path.c_str(), "wb");
    if (!s)
        return 0;
    stream_printf(s, "ct03 %d\n", g_line_rows);
    for (int r = 0; r < g_line_rows; r++) {
        const LineSlot *row = &g_line_slots[(size_t)r * LINES_SLOTS_PER_ROW];
        int used = 0;
        for (int i = 0; i < LINES_SLOTS_PER_ROW; i++)
            used += row[i].count > 0;
        stream_printf(s, "%d\n", used);
        for (int i = 0; i < LINES_SLOTS_PER_ROW; i++) {
            const LineSlot *l = &row[i];
            if (l->count <= 0)
                continue;
            stream_printf(s, "%d %d %d %d %d %d %d %d %d\n", l->count, l->rec_time, l->rec_time2,
                          l->runs, l->best_time, l->best_time2, l->sum_time, l->sum_time2,
                          l->failures);
            for (int j = 0; j < l->count; j++) {
                const LinePoint *p = &l->points[j];
                stream_printf(s, "[%f %f %f] %f %f\n", p->x, p->y, p->z, p->speed, p->lean);
            }
        }
    }
    return stream_close(s);
}

static void lines_empty_table(void)
{
    for (int i = 0; g_line_slots && i < g_line_rows * LINES_SLOTS_PER_ROW; i++)
        lines_slot_clear(&g_line_slots[i]);
}

void lines_remember(void)
{
    if (!g_track_dir)
        return;
    if (g_lines_skill >= 0 && g_lines_skill < LINES_SKILLS)
        lines_save(g_lines_file_names[g_lines_skill]);
    lines_empty_table();
}

// Reads the lines file of the track directory into the (emptied) table.
static void lines_read_file(const char *name)
{
    std::string path = std::string("@") + g_track_dir + "/" + name;
    VfsStream *s = stream_open(path.c_str(), "rb");
    if (!s)
        return;
    int rows = 0;
    if (stream_scanf(s, "ct03 %d ", &rows) != 1 || rows != g_line_rows) {
        stream_close(s);
        return;
    }
    int stuck = 0;
    for (int r = 0; r < g_line_rows && !stuck; r++) {
        int n = 0;
        if (stream_scanf(s, " %d ", &n) != 1)
            break;
        if (g_debug_level)
            torv_log("%d: %d\n", r, n);
        LineSlot *row = &g_line_slots[(size_t)r * LINES_SLOTS_PER_ROW];
        for (int i = 0; i < n; i++) {
            int before = s->pos;
            // A header that does not scan and takes no byte leaves the stream where it was:
            // every later record would fail there too, so reading ends instead of spinning
            // through a count of up to 2^31.
            if (!lines_read_slot(s, i < LINES_SLOTS_PER_ROW ? &row[i] : nullptr) &&
                s->pos == before) {
                stuck = 1;
                break;
            }
        }
    }
    stream_close(s);
}

void lines_load(int skill)
{
    bool known = skill >= 0 && skill < LINES_SKILLS;
    g_lines_skill = known ? skill : -1;
    if (!g_line_slots || !g_track_dir || !known)
        return;
    lines_read_file(g_lines_file_names[skill]);
    if (g_track_load_ops.show_loading)
        g_track_load_ops.show_loading("Analyzing lines...");
    for (int r = 0; r < g_firstlap_timed && r < g_line_rows; r++)
        lines_prune_row(&g_line_slots[(size_t)r * LINES_SLOTS_PER_ROW]);
    ai_analyze_lines();
}

int lines_segments_cross(const LinePoint *a, const LinePoint *b, const LinePoint *e,
                         const LinePoint *f)
{
    float ux = b->x - a->x, uz = b->z - a->z;
    bool e_neg = ux * (e->z - a->z) - uz * (e->x - a->x) < 0;
    bool f_neg = ux * (f->z - a->z) - uz * (f->x - a->x) < 0;
    return e_neg != f_neg;
}

// Horizontal bounds of a line, to skip the segment tests of lines far apart.
struct LinesBounds {
    float x0, z0, x1, z1;
};

static LinesBounds lines_bounds(const LineSlot *l)
{
    LinesBounds b = {l->points[0].x, l->points[0].z, l->points[0].x, l->points[0].z};
    for (int i = 1; i < l->count; i++) {
        b.x0 = fminf(b.x0, l->points[i].x);
        b.x1 = fmaxf(b.x1, l->points[i].x);
        b.z0 = fminf(b.z0, l->points[i].z);
        b.z1 = fmaxf(b.z1, l->points[i].z);
    }
    return b;
}

// 1 when some segment of one line crosses some segment of the other.
static int lines_cross(const LineSlot *s, const LineSlot *t)
{
    for (int i = 0; i + 1 < s->count; i++) {
        const LinePoint *a = &s->points[i], *b = &s->points[i + 1];
        for (int j = 0; j + 1 < t->count; j++) {
            const LinePoint *e = &t->points[j], *f = &t->points[j + 1];
            if (lines_segments_cross(a, b, e, f) && lines_segments_cross(e, f, a, b))
                return 1;
        }
    }
    return 0;
}

static int lines_used(const LineSlot *row)
{
    int used = 0;
    for (int i = 0; i < LINES_SLOTS_PER_ROW; i++)
        used += row[i].count > 0;
    return used;
}

// 1 when slot b should go before slot a among lines crossing equally many others.
static int lines_prune_wins(const LineSlot *b, const LineSlot *a)
{
    if ((b->runs > 0) != (a->runs > 0))
        return b->runs > 0;
    if (b->runs > 0)
        return b->sum_time2 / b->runs < a->sum_time2 / a->runs;
    return b->rec_time2 < a->rec_time2;
}

void lines_prune_row(LineSlot *row)
{
    if (lines_used(row) <= LINES_KEEP_FIRST_LAP)
        return;
    // Slots are only emptied below, so which lines cross is worked out once.
    enum { N = LINES_SLOTS_PER_ROW };
    bool crosses[N][N] = {};
    LinesBounds bounds[N];
    for (int i = 0; i < N; i++)
        if (row[i].count >= 2)
            bounds[i] = lines_bounds(&row[i]);
    for (int i = 0; i < N; i++) {
        for (int j = i + 1; j < N && row[i].count >= 2; j++) {
            if (row[j].count < 2 || bounds[j].x0 > bounds[i].x1 || bounds[i].x0 > bounds[j].x1 ||
                bounds[j].z0 > bounds[i].z1 || bounds[i].z0 > bounds[j].z1)
                continue;
            crosses[i][j] = crosses[j][i] = lines_cross(&row[i], &row[j]);
        }
    }
    int used;
    while ((used = lines_used(row)) > LINES_KEEP_FIRST_LAP) {
        int candidate = -1, most = 0;
        for (int i = 0; i < N; i++) {
            if (row[i].count < 2)
                continue;
            int n = 0;
            for (int j = 0; j < N; j++)
                n += crosses[i][j] && row[j].count >= 2;
            if (n > most || (n > 0 && n == most && lines_prune_wins(&row[i], &row[candidate]))) {
                candidate = i;
                most = n;
            }
        }
        if (candidate >= 0)
            lines_slot_clear(&row[candidate]);
        int pick = ai_pick_line_slot(row);
        if (pick >= 0)
            lines_slot_clear(&row[pick]);
        if (lines_used(row) == used)
            break; // nothing could go (cannot happen with more than 22 used slots)
    }
}
