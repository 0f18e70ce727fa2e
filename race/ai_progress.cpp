// Gate passing and line learning: passes, skips and returns through missed gates, the finish at
// the end of the last lap, line recording and learning, the auto pilot's line credits.
#include "race/ai_progress.h"

#include <math.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/bike_steer.h"
#include "bike/coll_world.h"
#include "engine/core/util.h"
#include "platform/torv_log.h"
#include "race/ai_lines.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/results.h"
#include "race/timing.h"
#include "race/track_gates.h"

float (*g_ai_path_index)(Bike *bike);

// Which passes the gate search tries, relative to the next one: back through the two passes
// before the last (only over a gap), the next, and skipping one or two.
static const int PROGRESS_TRIES[] = {-3, -2, 0, 1, 2};

static const float DUPLICATE_SPEED = 0.0625f;
static const float DUPLICATE_DIST2 = 1.0f / 256.0f;

static float progress_path_index(Bike *bike)
{
    return g_ai_path_index ? g_ai_path_index(bike) : 0.0f;
}

// 1 when pass p ends a lap.
static int progress_lap_last(int p)
{
    int k = p + 1 - g_firstlap_gates;
    return k >= 0 && g_lap_gate_count > 0 && k % g_lap_gate_count == 0;
}

// 1 when the bike's front wheel is inside the circle of the checkpoint of pass p, on its forward
// side; heights are ignored.
static int progress_gate_passed(const Bike *bike, int p)
{
    int entry = timing_gate_entry(p);
    if (entry < 0)
        return 0;
    const Checkpoint *q = &g_checkpoints[entry % TRACK_UNTIMED];
    const dReal *w = dBodyGetPosition(bike->body[BODY_FRONT_WHEEL]);
    float dx = (float)w[0] - q->position[0], dz = (float)w[2] - q->position[2];
    return dx * dx + dz * dz <= q->radius * q->radius &&
           dx * q->direction[0] + dz * q->direction[2] >= 0.0f;
}

// The latest timed pass before pass p, -1 when there is none.
static int progress_timed_before(int p)
{
    for (int q = p - 1; q >= 0; q--)
        if (timing_gate_entry(q) < TRACK_UNTIMED)
            return q;
    return -1;
}

// 1 when passes a..b of the bike all have a time.
static int progress_all_timed(const Bike *bike, int a, int b)
{
    for (int q = a; q <= b; q++)
        if (timing_get_gate_time(bike, q) == -1)
            return 0;
    return 1;
}

// The two sections before timed pass p: a0, a1 the timed passes before it, d1 the ticks from a0
// to a1, d2 from a0 to p (a0 = -1 counts as tick 0). 0 when a pass between was missed.
static int progress_sections(const Bike *bike, int p, int *a0, int *d1, int *d2)
{
    int a1 = progress_timed_before(p);
    *a0 = a1 < 0 ? -1 : progress_timed_before(a1);
    if (!progress_all_timed(bike, *a0 > 0 ? *a0 : 0, p))
        return 0;
    int t0 = *a0 < 0 ? 0 : timing_get_gate_time(bike, *a0);
    *d1 = timing_get_gate_time(bike, a1) - t0;
    *d2 = timing_get_gate_time(bike, p) - t0;
    return 1;
}

// One failure for the line `id` in the row of timed gate t; nothing for id 0.
static void progress_charge(int t, int id)
{
    LineSlot *row = lines_row(lines_row_of(t));
    if (!row || id == 0)
        return;
    for (int i = 0; i < LINES_SLOTS_PER_ROW; i++) {
        if (row[i].id == id) {
            row[i].failures++;
            return;
        }
    }
}

static void progress_record(Bike *bike)
{
    dBodyID frame = bike->body[BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    LinePoint point;
    point.x = (float)p[0];
    point.y = (float)p[1];
    point.z = (float)p[2];
    // a point from a bike thrown out of the world would poison every line built on it
    if (!isfinite(point.x) || !isfinite(point.y) || !isfinite(point.z))
        return;
    point.speed = (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(bike->front_contact.depth > 0.0f) && !(bike->rear_contact.depth > 0.0f))
        point.speed = -point.speed;
    point.lean = bike_get_lean_angle(frame);
    int c = timing_count_timed_gates(bike->gate_passes);
    util_array_append(&bike->line_points[c % 2], &point);
}

// An auto-pilot bike that went down charges the line it was on, and the one before when it came
// down within a second of the last gate.
static void progress_crash_charge(Bike *bike)
{
    int G = bike->gate_passes;
    int c = timing_count_timed_gates(G);
    progress_charge(c, bike->line_state[c % 4]);
    bike->line_state[c % 4] = 0;
    int last = G > 0 ? timing_get_gate_time(bike, G - 1) : -1;
    if ((g_tick - last) * g_tick_length < 1.0) {
        int c1 = timing_count_timed_gates(G - 1);
        progress_charge(c1, bike->line_state[c1 % 4]);
        bike->line_state[c1 % 4] = 0;
    }
    memset(bike->line_state, 0, sizeof bike->line_state);
}

// 1 when the recording matches the line of a slot point for point.
static int progress_same_line(const LineSlot *slot, const DynArray *rec)
{
    if (slot->count != rec->count || !slot->points)
        return 0;
    const LinePoint *r = (const LinePoint *)rec->data;
    for (int i = 0; i < rec->count; i++) {
        const LinePoint *a = &slot->points[i], *b = &r[i];
        float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
        if (fabsf(a->speed - b->speed) > DUPLICATE_SPEED ||
            dx * dx + dy * dy + dz * dz > DUPLICATE_DIST2)
            return 0;
    }
    return 1;
}

// Offers the recording of the section ending at the timed gate before pass p to the line table.
static void progress_learn(Bike *bike, int p)
{
    int t = timing_count_timed_gates(p);
    if (t < 1 || !g_line_slots)
        return;
    int k = lines_row_of(t - 1);
    LineSlot *row = lines_row(k);
    const DynArray *rec = &bike->line_points[(t - 1) % 2];
    int a0, d1, d2;
    if (!row || !progress_sections(bike, p, &a0, &d1, &d2))
        return;
    if (rec->count == 0 || (bike->line_mask >> ((t - 1) % 2) & 1)) {
        if (g_debug_level)
            torv_log("auto pilot: %d canceled\n", k);
        return;
    }
    for (int i = 0; i < LINES_SLOTS_PER_ROW; i++) {
        if (progress_same_line(&row[i], rec)) {
            if (g_debug_level)
                torv_log("auto pilot: %d rejected (duplicate)\n", k);
            return;
        }
    }
    int target = -1;
    for (int i = 0; i < LINES_SLOTS_PER_ROW && target < 0; i++)
        if (row[i].count == 0)
            target = i;
    if (target < 0)
        target = ai_pick_line_slot(row);
    if (target < 0)
        return;
    LineSlot *slot = &row[target];
    if (ai_line_estimate(slot) < 5 * d2 / 4) {
        if (g_debug_level)
            torv_log("auto pilot: %d rejected (too slow)\n", k);
        return;
    }
    if (g_debug_level) {
        double dt = g_tick_length;
        double avg = slot->runs ? slot->sum_time / slot->runs * dt : 0.0;
        double avg2 = slot->runs ? slot->sum_time2 / slot->runs * dt : 0.0;
        torv_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f "
                 "%f)\n",
                 k, slot->rec_time * dt, slot->rec_time2 * dt, slot->runs, slot->failures, avg,
                 avg2, d1 * dt, d2 * dt);
    }
    lines_slot_clear(slot);
    size_t bytes = (size_t)rec->count * sizeof(LinePoint);
    slot->points = (LinePoint *)util_xmalloc(bytes);
    memcpy(slot->points, rec->data, bytes);
    slot->count = rec->count;
    slot->rec_time = d1;
    slot->rec_time2 = d2;
    slot->id = ++g_line_id_counter;
}

// 1 when the bike is within 4 ft of its path where it stands and not more than 16/15 of the
// planned speed at both ends of the path segment.
static int progress_on_line(Bike *bike)
{
    int n = bike->path.count;
    if (n == 0)
        return 0;
    int k0 = (int)progress_path_index(bike);
    int ia = k0 - 1 < 0 ? 0 : k0 - 1, ib = k0 < 0 ? 0 : k0;
    const LinePoint *a = (const LinePoint *)util_array_at(&bike->path, ia < n ? ia : n - 1);
    const LinePoint *b = (const LinePoint *)util_array_at(&bike->path, ib < n ? ib : n - 1);
    dBodyID frame = bike->body[BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    double ux = b->x - a->x, uy = b->y - a->y, uz = b->z - a->z;
    double wx = p[0] - a->x, wy = p[1] - a->y, wz = p[2] - a->z;
    double uu = ux * ux + uy * uy + uz * uz;
    if (uu > 0.0) {
        double cx = uy * wz - uz * wy, cy = uz * wx - ux * wz, cz = ux * wy - uy * wx;
        if ((cx * cx + cy * cy + cz * cz) / uu > 16.0)
            return 0;
    }
    float speed = (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 0.9375f;
    return !(speed > fabsf(a->speed) && speed > fabsf(b->speed));
}

// At a timed pass p of an auto-pilot bike: charge the line it left or whose section it cut,
// else credit the line of the section before with its times.
static void progress_check_line(Bike *bike, int p)
{
    int t = timing_count_timed_gates(p);
    if (t < 1 || !g_line_slots)
        return;
    int failed = !progress_on_line(bike), charge_t = t;
    int a1 = progress_timed_before(p), a0 = a1 < 0 ? -1 : progress_timed_before(a1);
    for (int q = a0 + 1 < 0 ? 0 : a0 + 1; q <= a1; q++) {
        if (timing_get_gate_time(bike, q) == -1) {
            // the line of the section that holds the missed gate is charged instead
            failed = 1;
            charge_t = timing_count_timed_gates(q);
            break;
        }
    }
    if (failed) {
        progress_charge(charge_t, bike->line_state[charge_t % 4]);
        memset(bike->line_state, 0, sizeof bike->line_state);
        return;
    }
    int d1, d2;
    int id = bike->line_state[(t - 1) % 4];
    LineSlot *row = lines_row(lines_row_of(t - 1));
    if (id == 0 || !row || !progress_sections(bike, p, &a0, &d1, &d2))
        return;
    for (int i = 0; i < LINES_SLOTS_PER_ROW; i++) {
        LineSlot *slot = &row[i];
        if (slot->id != id)
            continue;
        slot->runs++;
        slot->best_time = d1 < slot->best_time ? d1 : slot->best_time;
        slot->best_time2 = d2 < slot->best_time2 ? d2 : slot->best_time2;
        slot->sum_time += d1;
        slot->sum_time2 += d2;
        return;
    }
}

// A finishing auto-pilot bike rolls out: its path's speeds fall from the point it is at to a
// quarter at the end.
static void progress_slow_down(Bike *bike)
{
    int n = bike->path.count, k0 = (int)progress_path_index(bike);
    if (k0 < 0)
        k0 = 0;
    for (int k = k0; k < n; k++) {
        LinePoint *point = (LinePoint *)util_array_at(&bike->path, k);
        point->speed *= (float)(n - k) / (float)(n - k0) * 0.75f + 0.25f;
    }
}

// Bookkeeping of a pass at p = G + i.
static void progress_pass(Bike *bike, int p, int i)
{
    if (bike->down)
        bike->line_mask |= 1 << (timing_count_timed_gates(bike->gate_passes) % 2);
    bike->gate_passes = p;
    timing_set_gate_time(bike, p, g_tick);
    if (timing_gate_entry(p) < TRACK_UNTIMED) {
        if (bike->personality) {
            progress_check_line(bike, p);
            util_array_clear(&bike->line_points[0]);
            util_array_clear(&bike->line_points[1]);
        } else if (i == 0) {
            progress_learn(bike, p);
            int c = timing_count_timed_gates(p + 1) % 2;
            util_array_clear(&bike->line_points[c]);
            bike->line_mask &= ~(1 << c);
        } else {
            util_array_clear(&bike->line_points[0]);
            util_array_clear(&bike->line_points[1]);
        }
    }
    int G = bike->gate_passes = p + 1;
    if (progress_lap_last(p) && !bike->finished) {
        int limit = g_finish_lap == 0 ? 0 : timing_lap_end_pass(g_finish_lap);
        int leader = g_standings_count > 0 ? g_standings[0].gate_passes : 0;
        if ((g_standings_count > 0 && leader > limit) ||
            timing_laps_for_passes(G) >= g_finish_lap) {
            bike->finished = 1;
            if (bike->personality)
                progress_slow_down(bike);
        }
    }
    results_update();
    bike->down = 0;
}

void ai_track_progress(Bike *bike)
{
    if (g_checkpoint_count == 0 || bike->finished)
        return;
    if (g_tick % PROGRESS_RECORD_TICKS == 0 && bike->personality == 0)
        progress_record(bike);
    if (bike->down == 1) {
        bike->down = 2;
        if (bike->personality)
            progress_crash_charge(bike);
    }
    int G = bike->gate_passes, gap = 0;
    for (int i : PROGRESS_TRIES) {
        int p = G + i;
        if (p < 0)
            continue;
        int untimed = timing_get_gate_time(bike, p) == -1;
        gap |= untimed;
        if (progress_gate_passed(bike, p)) {
            // going back counts only through a gate that was missed
            if (i < 0 && !gap)
                continue;
            progress_pass(bike, p, i);
            return;
        }
        // no gate past the end of the lap before the lap's last gate itself
        if (progress_lap_last(p) && untimed)
            return;
    }
}
