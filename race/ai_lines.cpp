// The auto pilot's line estimates, the choice of the slot a new line replaces, and the line
// analysis: which lines join, their costs per line set, the chain search and the lap chains.
#include "race/ai_lines.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "bike/coll_world.h"
#include "engine/core/util.h"
#include "platform/torv_log.h"
#include "race/track_gates.h"

enum { AI_N = LINES_SLOTS_PER_ROW };

int ai_failure_penalty(void)
{
    return (int)(5.0 / g_tick_length);
}

static int ai_clamp_ticks(long long v)
{
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF ? -0x7FFFFFFF : (int)v;
}

int ai_line_estimate(const LineSlot *slot)
{
    long long p = ai_failure_penalty();
    // in 64 bits: learning keeps adding to the counters of a slot for as long as the track
    // stays loaded
    long long runs = slot->runs, failures = slot->failures;
    if (runs > 0)
        return ai_clamp_ticks(slot->sum_time2 / runs + (p * failures) / (runs + failures));
    return ai_clamp_ticks(5LL * slot->rec_time2 / 4 + (failures >= 1 ? p : 0));
}

static float ai_sq_dist3(const LinePoint *a, const LinePoint *b)
{
    float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz;
}

int ai_pick_line_slot(const LineSlot *row)
{
    int score[AI_N];
    int reliable = 0;
    for (int i = 0; i < AI_N; i++) {
        score[i] = ai_line_estimate(&row[i]);
        reliable += row[i].count > 0 && row[i].runs > row[i].failures;
    }
    for (int i = 0; i < AI_N; i++) {
        if (row[i].count <= 0)
            continue;
        bool shared_start = false;
        for (int j = 0; j < AI_N && !shared_start; j++)
            shared_start = j != i && row[j].count > 0 &&
                           ai_sq_dist3(&row[i].points[0], &row[j].points[0]) < 4.0f;
        if (!shared_start)
            score[i] = (int)(3LL * score[i] / 4);
    }
    int best = -1;
    for (int i = 0; i < AI_N; i++) {
        if (row[i].count <= 0 || (reliable <= 22 && row[i].runs > row[i].failures))
            continue;
        if (best < 0 || score[i] > score[best])
            best = i;
    }
    return best;
}

LinePoint ai_circle_center(const LinePoint *a, const LinePoint *b, const LinePoint *e)
{
    float ux = b->x - a->x, uz = b->z - a->z;
    float hx = (e->x - b->x) * 0.5f, hz = (e->z - b->z) * 0.5f; // v / 2
    float m1x = a->x + ux * 0.5f, m1z = a->z + uz * 0.5f;
    float m2x = b->x + hx, m2z = b->z + hz;
    float px = uz, pz = -ux;
    float den = px * hx + pz * hz;
    float lambda =
        fabsf(den) > 1e-6f ? ((m2x * hx + m2z * hz) - (m1x * hx + m1z * hz)) / den : 1000000.0f;
    LinePoint c = {m1x + lambda * px, a->y, m1z + lambda * pz, 0, 0};
    return c;
}

static double ai_hdist(const LinePoint *c, const LinePoint *p)
{
    double dx = (double)p->x - c->x, dz = (double)p->z - c->z;
    return sqrt(dx * dx + dz * dz);
}

// The closing arc of a line: the centre of the circle through its last three points, the
// radius to its last point and its last speed.
struct AiArc {
    LinePoint centre;
    double radius;
    float speed;
};

static AiArc ai_closing_arc(const LineSlot *a)
{
    const LinePoint *end = &a->points[a->count - 1];
    AiArc arc;
    arc.centre = ai_circle_center(&a->points[a->count - 3], &a->points[a->count - 2], end);
    arc.radius = ai_hdist(&arc.centre, end);
    arc.speed = fabsf(end->speed);
    return arc;
}

static int ai_arc_leads_to(const AiArc *arc, const LineSlot *b)
{
    if (b->count < 2)
        return 0;
    double d0 = ai_hdist(&arc->centre, &b->points[0]), d1 = ai_hdist(&arc->centre, &b->points[1]);
    double lo = arc->radius - 2.5 > 0 ? arc->radius - 2.5 : 0, hi = arc->radius + 2.5;
    return arc->speed <= fabsf(b->points[0].speed) + 15.0f && lo * lo <= d0 * d0 &&
           d0 * d0 <= hi * hi && fabs(d1 - d0) <= 2.0;
}

int ai_line_follows(const LineSlot *a, const LineSlot *b)
{
    if (a->count < 3)
        return 0;
    AiArc arc = ai_closing_arc(a);
    return ai_arc_leads_to(&arc, b);
}

// Number of binary digits of m (0 for 0).
static int ai_bit_length(unsigned long long m)
{
    int b = 0;
    for (; m; m >>= 1)
        b++;
    return b;
}

int ai_line_cost(const LineSlot *slot, int set)
{
    long long runs = slot->runs > 0 ? slot->runs : 0;
    long long failures = slot->failures > 0 ? slot->failures : 0;
    if (set == 3) {
        if (runs + failures >= 6 && failures > 4 * runs)
            return 100000;
        int b = ai_bit_length((unsigned long long)(runs + 4 * failures));
        return b == 0 ? 0 : (b + 4) * 1000;
    }
    static const double FAILURE_WEIGHT[3] = {1.0, 1.1428572, 4.0};
    if (set < 0 || set > 2 || runs <= (set == 2 ? 0 : 4))
        return AI_UNTRIED_COST;
    double f = (double)failures / (double)(runs + failures) * FAILURE_WEIGHT[set];
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    double cost = ai_failure_penalty() * f + (double)slot->sum_time / (double)runs;
    return cost >= AI_NO_CHAIN ? AI_NO_CHAIN : (int)cost;
}

void ai_line_dp(uint8_t *pred, AiChainCost k, int start, int n, int set)
{
    for (int s = 0; s < AI_N; s++)
        for (int e = 0; e < AI_N; e++)
            k[s][e] = AI_NO_CHAIN;
    for (int j = 0; j < n; j++) {
        int g = start + j;
        const LineSlot *row = lines_row(g), *next = lines_row(g + 1);
        if (!row || !next)
            return;
        // The follow matrix, kept per line e of the next row as the lines a (in order) that e
        // can follow: most pairs do not join, so the search below visits only those that do.
        uint8_t after[AI_N][AI_N];
        int after_count[AI_N] = {};
        int cost[AI_N];
        for (int a = 0; a < AI_N; a++) {
            cost[a] = ai_line_cost(&row[a], set);
            if (row[a].count < 3)
                continue;
            AiArc arc = ai_closing_arc(&row[a]);
            for (int e = 0; e < AI_N; e++)
                if (ai_arc_leads_to(&arc, &next[e]))
                    after[e][after_count[e]++] = (uint8_t)a;
        }
        if (j == 0) {
            for (int e = 0; e < AI_N; e++)
                for (int i = 0; i < after_count[e]; i++)
                    k[after[e][i]][e] = cost[after[e][i]];
            continue;
        }
        uint8_t *p = pred + (size_t)(j - 1) * AI_PRED_BLOCK;
        int next_k[AI_N][AI_N];
        for (int s = 0; s < AI_N; s++) {
            for (int e = 0; e < AI_N; e++) {
                int best = AI_NO_CHAIN, via = AI_NO_LINE;
                for (int i = 0; i < after_count[e]; i++) {
                    int a = after[e][i];
                    long long sum = (long long)k[s][a] + cost[a];
                    if (sum < best) {
                        best = (int)sum;
                        via = a;
                    }
                }
                next_k[s][e] = best;
                p[s * AI_N + e] = (uint8_t)via;
            }
        }
        memcpy(k, next_k, sizeof next_k);
    }
}

// The index of the least k[i][target(i)] (the first among equals).
static int ai_least(AiChainCost k, int target)
{
    int best = 0;
    for (int i = 1; i < AI_N; i++)
        if (k[i][target < 0 ? i : target] < k[best][target < 0 ? best : target])
            best = i;
    return best;
}

// Walks a chain back from line `end` of row first + n to row first + 1, writing the line of
// each row into lines[1 .. n - 1]; from the first missing link that row and the rows before
// it get AI_NO_LINE. Row `first` itself is the chain's start, given by the caller.
static void ai_walk_back(const uint8_t *pred, int start_line, int end, int n, int *lines)
{
    int line = end;
    for (int r = n - 1; r >= 1; r--) {
        if (line != AI_NO_LINE)
            line = pred[(size_t)(r - 1) * AI_PRED_BLOCK + start_line * AI_N + line];
        lines[r] = line;
    }
    lines[0] = start_line;
}

static int ai_output_id(int row, int line)
{
    const LineSlot *slots = lines_row(row);
    if (!slots || line < 0 || line >= AI_N || slots[line].runs <= 4)
        return 0;
    return slots[line].id;
}

void ai_analyze_line_set(int *output, int set)
{
    int first = g_firstlap_timed, lap = g_lap_timed;
    if (!g_line_slots || first <= 0 || lap <= 0 || first + lap != g_line_rows)
        return;
    int longest = first > lap ? first : lap;
    uint8_t *pred = (uint8_t *)util_xmalloc((size_t)longest * AI_PRED_BLOCK);
    int *lines = (int *)util_xmalloc((size_t)longest * sizeof(int));
    AiChainCost k;

    // The normal lap is a cycle: its chain starts and ends in the same line of row first.
    ai_line_dp(pred, k, first, lap, set);
    int i = ai_least(k, -1);
    int lap_cost = k[i][i];
    ai_walk_back(pred, i, i, lap, lines);
    for (int r = 0; r < lap; r++)
        output[first + r] = ai_output_id(first + r, lines[r]);

    // The first lap runs into the normal lap's start line.
    ai_line_dp(pred, k, 0, first, set);
    int s = ai_least(k, i);
    int first_cost = k[s][i];
    ai_walk_back(pred, s, i, first, lines);
    for (int r = 0; r < first; r++)
        output[r] = ai_output_id(r, lines[r]);

    if (g_debug_level) {
        torv_log("First lap: %f\n", first_cost * g_tick_length);
        torv_log("Normal lap: %f\n", lap_cost * g_tick_length);
    }
    free(lines);
    free(pred);
}

void ai_analyze_lines(void)
{
    if (g_line_rows == 0 || !g_line_choice)
        return;
    for (int set = 0; set < LINES_SETS; set++)
        ai_analyze_line_set(g_line_choice + (size_t)set * g_line_rows, set);
}
