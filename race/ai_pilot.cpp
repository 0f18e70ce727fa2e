// The auto pilot: personalities, the path of joined lines, the start sequence, recovery driving
// and auto align's target point.
#include "race/ai_pilot.h"

#include <math.h>
#include <string.h>

#include "bike/bike_assist.h"
#include "bike/bike_steer.h"
#include "bike/bike_step.h"
#include "bike/coll_world.h"
#include "engine/core/rng.h"
#include "engine/core/util.h"
#include "platform/torv_log.h"
#include "race/ai_drive.h"
#include "race/ai_lines.h"
#include "race/ai_local.h"
#include "race/ai_progress.h"
#include "race/lines.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/timing.h"
#include "race/track_gates.h"

// Drives computer-controlled bikes by keeping a queue of path points and steering each bike along
// it. Every tick ai_update moves the aim point on, appends another line from the line table when
// few points remain, and then gives the bike to the start sequence, to ai_drive or to recovery
// driving. The path, its index, the recovery counter and the progress tick live on the bike, while
// last_picked lives in the shared line slots, so one bike's pick affects the next bike's. The same
// path or the fastest recorded line also supplies the target point for auto align. A bike of
// personality 0 is left to its own controls.
const Personality g_personalities[AI_PERSONALITIES] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},  {"birch", 0, 0, 1.0f, 0.2f, 0.4f},
    {"alder", 2, 1, 10.0f, 0.2f, 0.4f}, {"cedar", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

static const float AIM_AHEAD = 60.0f;      // ft the aim point is kept ahead
static const float AIM_AHEAD_SLOW = 30.0f; // while recovering
// Both times count from the last path progress. Up to 19 s recovery steers normally, from 19 to 40
// s it pushes the bike, and past 40 s the aim point jumps elsewhere and the clock restarts, which
// brings back the steering.
static const float RECOVERY_JUMP_S = 40.0f;
static const float RECOVERY_PUSH_S = 19.0f;
static const float PUSH_FORCE = 2000.0f;
static const float PUSH_SPEED = 5.0f;

// --- shared helpers -----------------------------------------------------------------------------

float ai_clampf(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// Holding the index lets callers ask for the point after the last one and get the last again;
// ai_jump_ahead and pilot_blend both rely on that.
LinePoint ai_path_point(const Bike *bike, int k)
{
    int n = bike->path.count;
    k = k < 0 ? 0 : (k >= n ? n - 1 : k);
    return ((const LinePoint *)bike->path.data)[k];
}

int ai_jump_ahead(const Bike *bike, int k0)
{
    int end = k0 + 20 < bike->path.count ? k0 + 20 : bike->path.count;
    // At the final point k + 1 is held to k, so a negative speed there counts as a jump by itself.
    for (int k = k0; k < end; k++)
        if (ai_path_point(bike, k).speed < 0.0f && ai_path_point(bike, k + 1).speed < 0.0f)
            return k;
    return -1;
}

void ai_body_pos(dBodyID body, float out[3])
{
    const dReal *p = dBodyGetPosition(body);
    for (int i = 0; i < 3; i++)
        out[i] = (float)p[i];
}

void ai_body_vel(dBodyID body, float out[3])
{
    const dReal *v = dBodyGetLinearVel(body);
    for (int i = 0; i < 3; i++)
        out[i] = (float)v[i];
}

void ai_body_local_angvel(dBodyID body, float out[3])
{
    const dReal *w = dBodyGetAngularVel(body);
    dVector3 l;
    // ODE gives angular velocity in world axes. Recovery steering needs the roll about the frame's
    // own z axis, so the vector is rotated into the body first.
    dBodyVectorFromWorld(body, w[0], w[1], w[2], l);
    for (int i = 0; i < 3; i++)
        out[i] = (float)l[i];
}

void ai_body_local_point(dBodyID body, const float p[3], float out[3])
{
    dVector3 l;
    dBodyGetPosRelPoint(body, p[0], p[1], p[2], l);
    for (int i = 0; i < 3; i++)
        out[i] = (float)l[i];
}

void ai_frame_forward(const Bike *bike, float out[3])
{
    // ODE stores a rotation as three rows of four values, which puts the third column at indices
    // 2, 6 and 10.
    const dReal *r = dBodyGetRotation(bike->body[BODY_FRAME]);
    out[0] = -(float)r[2];
    out[1] = -(float)r[6];
    out[2] = -(float)r[10];
}

float ai_length3(const float v[3])
{
    return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

static float pilot_dist3(const LinePoint *p, const float q[3])
{
    float d[3] = {p->x - q[0], p->y - q[1], p->z - q[2]};
    return ai_length3(d);
}

static float pilot_dist_h(float ax, float az, float bx, float bz)
{
    return sqrtf((ax - bx) * (ax - bx) + (az - bz) * (az - bz));
}

static float pilot_now(void)
{
    return (float)((double)g_tick * g_tick_length);
}

// Seconds since the tick.
static float pilot_since(int tick)
{
    return (float)((double)(g_tick - tick) * g_tick_length);
}

// A draw in [0, 1).
static float pilot_uniform(void)
{
    return (float)((double)(rng_next() & 0x7fffffffu) * (1.0 / 2147483648.0));
}

static LinePoint *pilot_points(Bike *bike)
{
    return (LinePoint *)bike->path.data;
}

// --- personalities ------------------------------------------------------------------------------

void ai_set_personality(Bike *bike, const char *name)
{
    // The search starts at 1, so the name of entry 0 cannot be chosen here; asking for it logs a
    // message and gives personality 1, as an unknown or null name does.
    for (int i = 1; i < AI_PERSONALITIES; i++)
        if (name && strcmp(name, g_personalities[i].name) == 0) {
            bike->personality = i;
            return;
        }
    torv_log("auto pilot personality '%s' not found\n", name ? name : "");
    bike->personality = 1;
}

static const Personality *pilot_personality(const Bike *bike)
{
    int p = bike->personality;
    return &g_personalities[p >= 0 && p < AI_PERSONALITIES ? p : 0];
}

// --- path position ------------------------------------------------------------------------------

float ai_path_index(Bike *bike)
{
    // Walks back from the point before the aim point to the first one behind the frame, measured
    // along its forward axis. The result counts the points passed, plus the fraction of the gap to
    // the next. If point 4 lies 2 ft behind and point 5 lies 3 ft ahead, five points are passed
    // and the result is 5 + 2 / 5 = 5.4. It is 0 when none of the points checked is behind, and
    // path_index when even the nearest to the aim point is.
    int top = bike->path_index - 1;
    if (top < 0 || bike->path.count <= 0)
        return (float)bike->path_index;
    float p[3], f[3];
    ai_body_pos(bike->body[BODY_FRAME], p);
    ai_frame_forward(bike, f);
    float e_next = 0.0f;
    for (int k = top; k >= 0; k--) {
        LinePoint q = ai_path_point(bike, k);
        float e = (q.x - p[0]) * f[0] + (q.y - p[1]) * f[1] + (q.z - p[2]) * f[2];
        if (e < 0.0f) {
            if (k + 1 <= top && e_next > 0.0f)
                return (float)(k + 1) + ai_clampf(-e / (e_next - e), 0.0f, 1.0f);
            return (float)(k + 1);
        }
        e_next = e;
    }
    return 0.0f;
}

// --- picking a line -----------------------------------------------------------------------------

int ai_current_line_set(const Bike *bike)
{
    const Personality *p = pilot_personality(bike);
    long lead = 0;
    if (g_standings_count >= 2 && g_standings[0].slot == bike->rider_id - 1) {
        // The lead is measured at the last gate the second rider has passed, where both riders
        // should have a time. A missing time or a missing second bike leaves the lead at 0.
        int n = g_standings[1].gate_passes - 1;
        int slot2 = g_standings[1].slot;
        const Bike *second = slot2 >= 0 && slot2 < MAX_RIDERS ? g_bikes[slot2] : nullptr;
        int a = timing_get_gate_time(bike, n);
        int b = second ? timing_get_gate_time(second, n) : -1;
        if (a >= 1 && b >= 1 && b > a)
            lead = (long)b - a;
    }
    return (double)lead * g_tick_length <= (double)p->lead_time ? p->line_set : p->line_set_ahead;
}

float ai_line_match(const Bike *bike, const LinePoint *line, int count)
{
    int c = bike->path.count;
    // With fewer than three path points there is no closing arc, so the line's start is compared
    // with the bike itself: full marks within 4 ft, none from 100 ft. At 52 ft the ratio is 48 /
    // 96 = 0.5 and the result 10 * 0.125 = 1.25. The factor 10 lets closeness outrank the chain
    // weight, which is at most 1.
    if (c < 3) {
        if (count < 1)
            return 0.0f;
        float f[3];
        ai_body_pos(bike->body[BODY_FRAME], f);
        float m = ai_clampf((100.0f - pilot_dist3(&line[0], f)) / 96.0f, 0.0f, 1.0f);
        return 10.0f * m * m * m;
    }
    if (count < 2)
        return 0.0f;
    const LinePoint *pts = (const LinePoint *)bike->path.data;
    // From here it is a graded form of the test in ai_line_follows, using the arc through the
    // path's last three points.
    LinePoint z = ai_circle_center(&pts[c - 3], &pts[c - 2], &pts[c - 1]);
    float d = pilot_dist_h(z.x, z.z, pts[c - 1].x, pts[c - 1].z);
    float s = fabsf(pts[c - 1].speed);
    float d0 = pilot_dist_h(z.x, z.z, line[0].x, line[0].z);
    float d1 = pilot_dist_h(z.x, z.z, line[1].x, line[1].z);
    float s0 = fabsf(line[0].speed);
    // The start may miss the arc's radius by 1.5 ft at no cost and scores nothing from 5 ft; the
    // second point's drift from that radius is free up to 1 ft and scores nothing from 3 ft.
    // Cubing punishes middling fits: a radius error of 3.25 ft gives 0.5, which becomes 0.125.
    float fit = ai_clampf((5.0f - fabsf(d - d0)) * (2.0f / 7.0f), 0.0f, 1.0f) *
                ai_clampf((3.0f - fabsf(d1 - d0)) / 2.0f, 0.0f, 1.0f);
    // A line that starts up to 10 ft/s slower than the path ends costs nothing; the score then
    // falls to 0 at 15 ft/s slower.
    return ai_clampf((15.0f - (s - s0)) / 5.0f, 0.0f, 1.0f) * fit * fit * fit;
}

// The chain weights of a row: how close each line's cheapest chain over the next rows comes to
// the row's cheapest.
static void pilot_chain_weights(int row, int set, float weight[LINES_SLOTS_PER_ROW])
{
    // The work arrays are static to keep them off the stack, so one call at a time may use them.
    // ai_line_dp needs one predecessor block fewer than the rows it searches.
    static uint8_t pred[(AI_PICK_ROWS - 1) * AI_PRED_BLOCK];
    static AiChainCost k;
    ai_line_dp(pred, k, row, AI_PICK_ROWS, set);
    float best[LINES_SLOTS_PER_ROW];
    float m = 0.0f;
    for (int s = 0; s < LINES_SLOTS_PER_ROW; s++) {
        int b = k[s][0];
        for (int e = 1; e < LINES_SLOTS_PER_ROW; e++)
            b = k[s][e] < b ? k[s][e] : b;
        best[s] = (float)b;
        m = s == 0 || best[s] < m ? best[s] : m;
    }
    // If the cheapest chain costs 4000, a line whose best chain costs 5000 weighs 0.8. A line with
    // no chain keeps the huge AI_NO_CHAIN and weighs almost nothing, unless no line has one, when
    // they all weigh 1. The test for 0 avoids a division by zero.
    for (int s = 0; s < LINES_SLOTS_PER_ROW; s++)
        weight[s] = best[s] > 0.0f ? m / best[s] : 1.0f;
}

// Removes the first n path points.
static void pilot_trim(Bike *bike, int n)
{
    // The ranges overlap, hence memmove. Path indices held elsewhere go stale, so the caller must
    // lower path_index by the same amount.
    LinePoint *pts = pilot_points(bike);
    memmove(pts, pts + n, (size_t)(bike->path.count - n) * sizeof(LinePoint));
    bike->path.count -= n;
}

// Bends the path points between i0 and c (the appended line's first point) into a cubic Hermite
// curve, so the bike does not jerk from the end of one line to the start of the next.
static void pilot_blend(Bike *bike, int i0, int c)
{
    LinePoint *pts = pilot_points(bike);
    LinePoint a = pts[i0], b = pts[c];
    int n = c - i0;
    // Negative speeds mark jump points; a junction that begins or ends on one keeps its recorded
    // shape.
    if (a.speed < 0.0f || b.speed < 0.0f || n < 1)
        return;
    float p0[3], t0[3];
    // Nothing comes before point 0 to give a direction, so the curve leaves from the bike's own
    // position along its heading, with a tangent of 7.5 ft per point. This spreads out the lead-in
    // copies that pilot_append stacks on the line's first point.
    if (i0 == 0) {
        ai_body_pos(bike->body[BODY_FRAME], p0);
        ai_frame_forward(bike, t0);
        for (int i = 0; i < 3; i++)
            t0[i] *= 7.5f * (float)c;
    } else {
        LinePoint q = pts[i0 - 1];
        // The curve parameter runs from 0 to 1 over n steps, so the distance of one step is
        // multiplied by n to become a tangent.
        p0[0] = a.x, p0[1] = a.y, p0[2] = a.z;
        t0[0] = (a.x - q.x) * (float)n, t0[1] = (a.y - q.y) * (float)n;
        t0[2] = (a.z - q.z) * (float)n;
    }
    // A line of one point has no point after its first: the end tangent is then 0.
    LinePoint after = ai_path_point(bike, c + 1);
    float p1[3] = {b.x, b.y, b.z};
    float t1[3] = {(after.x - b.x) * (float)n, (after.y - b.y) * (float)n,
                   (after.z - b.z) * (float)n};
    // The end points themselves stay as they are; the formula gives p0 at s = 0 and p1 at s = 1.
    // With both tangents 0, p0 = 0 and p1 = 10, the middle is 30 * 0.25 - 20 * 0.125 = 5.
    for (int k = i0 + 1; k < c; k++) {
        float s = (float)(k - i0) / (float)n, s2 = s * s, s3 = s2 * s;
        float out[3];
        for (int i = 0; i < 3; i++)
            out[i] = p0[i] + t0[i] * s + (3.0f * (p1[i] - p0[i]) - 2.0f * t0[i] - t1[i]) * s2 +
                     (2.0f * (p0[i] - p1[i]) + t0[i] + t1[i]) * s3;
        LinePoint &p = pts[k];
        p.x = out[0], p.y = out[1], p.z = out[2];
        // Taking the minimum means blending can slow a point but not speed it up, and a negative
        // jump mark between the ends survives.
        p.speed = fminf(p.speed, a.speed + (b.speed - a.speed) * s);
        p.lean = a.lean + (b.lean - a.lean) * s;
    }
}

// Appends the line to the path (trimmed behind the aim point first) and blends the junction.
static void pilot_append(Bike *bike, const LineSlot *line, int first)
{
    // Trimming shifts the remaining points down, so path_index must be reset in the same step to
    // keep naming the same aim point.
    if (bike->path_index > AI_PATH_KEEP) {
        pilot_trim(bike, bike->path_index - AI_PATH_KEEP);
        bike->path_index = AI_PATH_KEEP;
    }
    // An empty path gets copies of the line's first point, which give pilot_blend room to bend a
    // curve from the bike to the line.
    if (bike->path.count == 0)
        for (int i = 0; i < AI_PATH_LEAD_IN; i++)
            util_array_append(&bike->path, &line->points[0]);
    int c = bike->path.count;
    // The blend starts no earlier than the aim point, so points the bike has already passed are
    // not bent.
    int i0 = c - AI_PATH_LEAD_IN > bike->path_index ? c - AI_PATH_LEAD_IN : bike->path_index;
    for (int i = 0; i < line->count; i++)
        util_array_append(&bike->path, &line->points[i]);
    if (c < bike->path.count)
        pilot_blend(bike, i0, c);
    // For the first line of the race the aim point moves to the first path point more than 10 ft
    // from point 0.
    if (!first)
        return;
    const LinePoint *pts = pilot_points(bike);
    float p0[3] = {pts[0].x, pts[0].y, pts[0].z};
    int k = 1;
    while (k < bike->path.count && !(pilot_dist3(&pts[k], p0) > 10.0f))
        k++;
    bike->path_index = k;
    bike->path_progress_tick = AI_FIRST_LINE_TICK;
}

// Scores each slot of the row by its weight, which reflects cost and recent use, plus its fit with
// the end of the path, then appends the winner. path_gate moves on only after a used line is
// taken, so a call that finds none leaves the same gate to be tried again.
void ai_pick_line(Bike *bike)
{
    int g = bike->path_gate;
    int r = lines_row_of(g);
    LineSlot *row = lines_row(r);
    if (!row)
        return;
    int used = 0;
    for (int s = 0; s < LINES_SLOTS_PER_ROW; s++)
        used |= row[s].count > 0;
    if (!used)
        return;
    int set = ai_current_line_set(bike);
    float weight[LINES_SLOTS_PER_ROW];
    pilot_chain_weights(r, set, weight);
    float now = pilot_now();
    // The lap analysis is blended in between 40 and 60 s of race time. At 50 s its chosen line
    // closes half the gap to full weight, so 0.6 becomes 0.8. An id of 0 means no choice, and line
    // set 3 has no stored choice to read.
    if (set < LINES_SETS && now > 40.0f && g_line_choice) {
        int id = g_line_choice[set * g_line_rows + r];
        for (int s = 0; id != 0 && s < LINES_SLOTS_PER_ROW; s++)
            if (row[s].id == id)
                weight[s] += (1.0f - weight[s]) * ai_clampf((now - 40.0f) * 0.05f, 0.0f, 1.0f);
    }
    int pick = 0;
    float best = 0.0f;
    for (int s = 0; s < LINES_SLOTS_PER_ROW; s++) {
        // On the first row the weights are squeezed into 0.8 to 1, leaving the fit and recent
        // picks to decide most of the score.
        if (r == 0)
            weight[s] = 0.8f + 0.2f * weight[s];
        float match = ai_line_match(bike, row[s].points, row[s].count);
        // A line picked less than 3 s ago counts for less, which spreads the bikes out: a weight
        // of 0.9 picked 1 s ago is worth 0.3. The fit is not reduced.
        float w = weight[s] * ai_clampf(pilot_since(row[s].last_picked) / 3.0f, 0.0f, 1.0f);
        float score = w + match;
        if (g_debug_level)
            torv_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", s,
                     (double)weight[s], (double)match, (double)pilot_since(row[s].last_picked));
        if (score > best) {
            best = score;
            pick = s;
        }
    }
    LineSlot *line = &row[pick];
    if (line->count > 0) {
        const LinePoint &end = line->points[line->count - 1];
        // Lines that end within 3 ft of the chosen one are marked as picked too, so bikes choosing
        // shortly afterwards also lean away from lines that run into the same spot.
        for (int s = 0; s < LINES_SLOTS_PER_ROW; s++) {
            if (s == pick || row[s].count <= 0)
                continue;
            const LinePoint &e = row[s].points[row[s].count - 1];
            float d[3] = {e.x - end.x, e.y - end.y, e.z - end.z};
            if (ai_length3(d) <= 3.0f)
                row[s].last_picked = g_tick;
        }
    }
    // Marked before the check for an empty slot. When no chain exists an empty slot can win; the
    // mark drops its weight to 0, so a following call can land on a used one.
    line->last_picked = g_tick;
    if (line->count <= 0)
        return;
    // The ids of the last four picks are kept in a ring: gate 5 overwrites the entry of gate 1.
    bike->line_state[g & 3] = line->id;
    bike->path_gate = g + 1;
    pilot_append(bike, line, g == 0);
}

// --- the start sequence -------------------------------------------------------------------------

static void pilot_first_gear(Bike *bike)
{
    bike_set_gear(bike, 0);
}

// Holds the bike at the gate: clutch out, both brakes, feet down, first gear.
static void pilot_hold(Bike *bike, float throttle)
{
    // ai_update has just switched auto shift on, so it must go off again here for the bike to stay
    // in first gear while the engine revs.
    bike_set_auto_shift(bike, 0);
    bike_set_clutch(bike, 0.0f);
    bike_set_front_brake(bike, 1.0f);
    bike_set_rear_brake(bike, 1.0f);
    bike_set_steer(bike, 0.0f);
    bike_set_dab(bike, 1.0f);
    pilot_first_gear(bike);
    bike_set_throttle(bike, throttle);
}

// t is the time in seconds since the launch began, with negative values treated as 0. The clutch
// engages over 0.25 s while the feet lift at the same rate; at t = 0.125 both are halfway. Auto
// shift waits until 0.1875 s, so first gear holds through most of the engagement.
void ai_launch(Bike *bike, float t)
{
    float c = 4.0f * t;
    if (c < 0.0f)
        c = 0.0f;
    if (c >= 0.75f) {
        bike_set_auto_shift(bike, 1);
    } else {
        bike_set_auto_shift(bike, 0);
        pilot_first_gear(bike);
    }
    if (c > 1.0f)
        c = 1.0f;
    bike_set_throttle(bike, 1.0f);
    bike_set_dab(bike, 1.0f - c);
    bike_set_clutch(bike, c);
    bike_set_front_brake(bike, 0.0f);
    bike_set_rear_brake(bike, 0.0f);
    bike_set_steer(bike, 0.0f);
}

// The start: idle with throttle blips until the 5-second point, a short idle, full revs on the
// brakes until the gate drop plus the rider's reaction, then the launch. 1 while it has the bike.
static int pilot_start_sequence(Bike *bike, float now)
{
    float start = (float)((double)g_start_tick * g_tick_length);
    float five = (float)((double)g_prestart_tick * g_tick_length);
    float r = bike->start_time;
    // start_time holds both a deadline and the phase. 0 means not drawn yet; before the 5-second
    // point a positive value ends an idle and a negative one ends a blip. An idle until 1.5 is
    // followed by a blip stored as -1.75 to -2.25, and then by an idle of 2 to 2.5 s, cut off at
    // the 5-second point.
    if (r == 0.0f)
        r = 2.0f * pilot_uniform();
    if (now < five) {
        if (r < 0.0f) {
            pilot_hold(bike, 1.0f);
            if (now > -r)
                r = fminf(now + 2.0f + 0.5f * pilot_uniform(), five);
        } else {
            pilot_hold(bike, 0.0f);
            if (now > r)
                r = -(now + 0.25f + 0.5f * pilot_uniform());
        }
        bike->start_time = r;
        return 1;
    }
    // Whatever the blips left, negative or at most the 5-second point, is replaced once by the end
    // of the short idle, 0.125 to 0.5 s later.
    if (r <= five)
        r = five + 0.125f + 0.375f * pilot_uniform();
    // A deadline before the gate drop belongs to the short idle. When it passes, it is replaced by
    // the drop plus the reaction time, which is no longer below start, so the reaction is drawn
    // once.
    if (r < start) {
        if (now < r) {
            bike->start_time = r;
            pilot_hold(bike, 0.0f);
            return 1;
        }
        const Personality *p = pilot_personality(bike);
        r = start + p->react_min + (p->react_max - p->react_min) * pilot_uniform();
    }
    bike->start_time = r;
    if (now < r) {
        pilot_hold(bike, 1.0f);
        return 1;
    }
    if (now < r + 2.0f) {
        ai_launch(bike, now - r);
        return 1;
    }
    return 0;
}

// --- recovery driving ---------------------------------------------------------------------------

static void pilot_recover(Bike *bike)
{
    if (pilot_since(bike->path_progress_tick) > RECOVERY_JUMP_S) {
        // recovery counts the aim points still to be reached before ai_drive takes over;
        // pilot_advance takes one off for each. The remainder needs a path that is not empty,
        // which ai_update has checked.
        bike->recovery = 3;
        bike->path_index = g_tick % bike->path.count;
        bike->path_progress_tick = g_tick;
    }
    LinePoint p = ai_path_point(bike, bike->path_index);
    float target[3] = {p.x, p.y, p.z};
    dBodyID frame = bike->body[BODY_FRAME];
    int k0 = (int)ai_path_index(bike);
    int kj = ai_jump_ahead(bike, k0);
    if (pilot_since(bike->path_progress_tick) <= RECOVERY_PUSH_S) {
        float vel[3], w[3], q[3];
        ai_body_vel(frame, vel);
        ai_body_local_angvel(frame, w);
        ai_body_local_point(frame, target, q);
        float v = ai_length3(vel);
        float lean = bike_get_lean_angle(frame);
        float dab = 0.0f, lim = 0.5f, speed = 15.0f;
        // Below 10 ft/s the feet go down and the lean is held to 1/6, with a lower target speed if
        // the bike already leans further. The limit then grows evenly to 1/2 at 20 ft/s; at 15 it
        // is (1/3 + 1/3) * 0.5 = 1/3.
        if (v < 10.0f) {
            dab = 1.0f;
            lim = 1.0f / 6.0f;
            if (fabsf(lean) > 1.0f / 6.0f)
                speed = 5.0f;
        } else if (v < 20.0f) {
            lim = (ai_clampf((v - 10.0f) * 0.1f, 0.0f, 1.0f) * (2.0f / 3.0f) + 1.0f / 3.0f) * 0.5f;
        }
        float tau;
        // In the frame's coordinates forward is -z, so -q[2] is the distance ahead and q[0] the
        // sideways offset. A point 10 ahead and 2 to the side gives 0.5 * 2 / -10 = -0.1. More
        // than 45 degrees off, or behind, it asks for the full lean limit toward that side.
        if (q[2] == 0.0f)
            tau = 0.0f; // the aim point level with the frame: no side to lean to
        else if (fabsf(q[0]) <= -q[2])
            tau = ai_clampf(0.5f * q[0] / q[2], -lim, lim);
        else
            tau = q[0] >= 0.0f ? -lim : lim;
        // The count starts again while the aim point is behind or more than about 14 degrees off
        // the heading, or a jump lies within 8 points, so normal driving resumes only after three
        // points reached from a good line.
        if (4.0f * fabsf(q[0]) > -q[2] || (kj >= 0 && k0 <= kj && kj <= k0 + 8))
            bike->recovery = 3;
        // x is the wanted roll rate, four times the lean error and capped at 4. Steering acts on
        // the difference from the actual rate, so a bike already rolling at x gets no steer.
        float x = ai_clampf(4.0f * (tau - lean), -4.0f, 4.0f);
        bike_set_dab(bike, dab);
        bike_set_steer(bike, ai_clampf(2.0f * (w[2] - x), -1.0f, 1.0f));
        ai_speed_control(bike, v, speed);
        return;
    }
    // Stuck for long: push the front wheel toward the path and lift half the bike's weight.
    dBodyID wheel = bike->body[BODY_FRONT_WHEEL];
    float wp[3];
    ai_body_pos(wheel, wp);
    float d[3] = {target[0] - wp[0], target[1] - wp[1], target[2] - wp[2]};
    float dl = ai_length3(d);
    float tv[3] = {0.0f, 0.0f, 0.0f};
    // With the wheel exactly on the aim point the direction is undefined, so the wanted velocity
    // stays 0 rather than dividing by zero.
    for (int i = 0; dl > 0.0f && i < 3; i++)
        tv[i] = d[i] / dl * PUSH_SPEED;
    bike_push_toward_velocity(wheel, PUSH_FORCE, tv);
    dBodyAddForce(frame, 0.0, 16.0 * (double)bike->total_mass, 0.0);
    dJointID steer = bike->joint[JOINT_STEER];
    // Angle and turning rate both feed back with a negative sign, which brings the bars to the
    // centre and damps them while the wheel is pushed.
    float a = (float)dJointGetHingeAngle(steer), ad = (float)dJointGetHingeAngleRate(steer);
    bike_set_steer(bike, ai_clampf(-(a + ad) / 4.0f, -1.0f, 1.0f));
    bike_set_dab(bike, 1.0f);
    bike_set_clutch(bike, 0.0f);
    bike_set_throttle(bike, 0.0f);
    bike_set_front_brake(bike, 0.0f);
    bike_set_rear_brake(bike, 0.0f);
}

// --- the tick -----------------------------------------------------------------------------------

// Moves the aim point on once the bike is within reach of it, unless the bike is still off to the
// side of a path segment that points back against it.
static void pilot_advance(Bike *bike)
{
    int n = bike->path.count, i = bike->path_index;
    if (i < 0 || i >= n)
        return;
    const LinePoint *pts = pilot_points(bike);
    float f[3], fw[3];
    ai_body_pos(bike->body[BODY_FRAME], f);
    ai_frame_forward(bike, fw);
    float reach = bike->recovery == 3 ? AIM_AHEAD_SLOW : AIM_AHEAD;
    float d = pilot_dist_h(pts[i].x, pts[i].z, f[0], f[2]);
    if (!(d < reach))
        return;
    // Within 4 ft the point counts as reached whatever its direction. Segments of 1 ft or less are
    // ignored, as their direction says little.
    if (d > 4.0f && i > 0) {
        float sx = pts[i].x - pts[i - 1].x, sz = pts[i].z - pts[i - 1].z;
        if (sx * sx + sz * sz > 1.0f && sx * fw[0] + sz * fw[2] < 0.0f)
            return;
    }
    // At most one point is taken per tick. The new progress tick restarts the clock that
    // pilot_recover uses to decide the bike is stuck.
    bike->path_index = i + 1;
    bike->path_progress_tick = g_tick;
    // An emptied path makes the next pick judge lines by their distance from the bike, since no
    // closing arc remains.
    if (bike->path_index >= n) {
        util_array_clear(&bike->path);
        bike->path_index = 0;
    }
    if (bike->recovery > 0)
        bike->recovery--;
}

void ai_update(Bike *bike)
{
    if (bike->personality == 0)
        return;
    bike_set_stop_wheelies(bike, 3);
    bike_set_front_antilock(bike, 1);
    bike_set_rear_antilock(bike, 1);
    bike_set_auto_shift(bike, 1);
    pilot_advance(bike);
    // The refill comes after pilot_advance, which may just have emptied the path. A finished bike
    // gets no more lines and stops once its path runs out.
    if (bike->path_index >= bike->path.count - AI_PATH_LOW && g_line_slots && !bike->finished)
        ai_pick_line(bike);
    // Without an aim point the bike stands on its brakes with the clutch out. The return also
    // guarantees a valid index and a path with points for the driving code below.
    if (bike->path_index < 0 || bike->path_index >= bike->path.count) {
        bike_set_throttle(bike, 0.0f);
        bike_set_clutch(bike, 0.0f);
        bike_set_front_brake(bike, 1.0f);
        bike_set_rear_brake(bike, 1.0f);
        bike_set_steer(bike, 0.0f);
        bike_set_dab(bike, 1.0f);
        return;
    }
    float now = pilot_now();
    float start = (float)((double)g_start_tick * g_tick_length);
    // The start sequence is consulted until 5 s after the gate drop; it returns 0 once its 2 s
    // launch is over, and driving takes over from there.
    if (now < start + 5.0f && pilot_start_sequence(bike, now))
        return;
    if (bike->recovery == 0)
        ai_drive(bike);
    else
        pilot_recover(bike);
}

// --- auto align's target point ------------------------------------------------------------------

// The used slot of the row with the smallest recorded time (the first among equals), slot 0 when
// none is used; null without a table.
static const LineSlot *pilot_fastest_line(int t)
{
    const LineSlot *row = lines_row(lines_row_of(t));
    if (!row)
        return nullptr;
    int best = -1;
    for (int s = 0; s < LINES_SLOTS_PER_ROW; s++)
        if (row[s].count > 0 && (best < 0 || row[s].rec_time < row[best].rec_time))
            best = s;
    return &row[best < 0 ? 0 : best];
}

static void pilot_copy_point(const LinePoint *p, float out[3])
{
    out[0] = p->x, out[1] = p->y, out[2] = p->z;
}

// The checkpoint of the bike's next gate pass; the frame's own position without checkpoints.
static void pilot_gate_target(Bike *bike, float out[3])
{
    int entry = g_checkpoint_count > 0 ? timing_gate_entry(bike->gate_passes) : -1;
    if (entry < 0) {
        ai_body_pos(bike->body[BODY_FRAME], out);
        return;
    }
    const Checkpoint *c = &g_checkpoints[entry % TRACK_UNTIMED];
    memcpy(out, c->position, sizeof c->position);
}

// A piloted bike reports its aim point. Otherwise the target lies four points past the nearest
// point of the fastest recorded line. depth counts the rows stepped forward: past 1 the next
// checkpoint is used, which ends the recursion.
int ai_get_target_point(Bike *bike, float out[3], int depth)
{
    if (bike->personality != 0) {
        if (bike->path_index >= 0 && bike->path_index < bike->path.count)
            pilot_copy_point(&pilot_points(bike)[bike->path_index], out);
        else
            pilot_gate_target(bike, out);
        return 1;
    }
    int t = timing_count_timed_gates(bike->gate_passes) + depth;
    const LineSlot *l = g_line_slots ? pilot_fastest_line(t) : nullptr;
    if (!l || l->count < 2 || depth > 1) {
        pilot_gate_target(bike, out);
        return 1;
    }
    float f[3];
    ai_body_pos(bike->body[BODY_FRAME], f);
    int k = 0;
    float best = pilot_dist3(&l->points[0], f);
    for (int i = 1; i < l->count; i++) {
        float d = pilot_dist3(&l->points[i], f);
        if (d < best) {
            best = d;
            k = i;
        }
    }
    // Nearest to the last point means this line is used up, so the search repeats on the following
    // row.
    if (k == l->count - 1)
        return ai_get_target_point(bike, out, depth + 1);
    if (k + 4 < l->count) {
        pilot_copy_point(&l->points[k + 4], out);
        return 1;
    }
    const LineSlot *next = pilot_fastest_line(t + 1);
    if (!next || next->count <= 0) {
        pilot_copy_point(&l->points[k], out);
        return 1;
    }
    // The steps left over carry into the next line: with 20 points and the nearest at 17, index 21
    // becomes point 1 of the next line. A shorter line gives its last point.
    int j = k + 4 - l->count;
    pilot_copy_point(&next->points[j < next->count - 1 ? j : next->count - 1], out);
    return 1;
}

// --- hooks --------------------------------------------------------------------------------------

static int pilot_has_checkpoints(void)
{
    return g_checkpoint_count > 0;
}

// The race tick, race start and bike code reach these functions through the tables filled here, so
// this must run before they are expected to drive a bike.
void ai_install_hooks(void)
{
    g_race_tick_ops.ai_update = ai_update;
    g_race_start_ops.ai_set_personality = ai_set_personality;
    g_ai_path_index = ai_path_index;
    g_bike_race_ops.has_checkpoints = pilot_has_checkpoints;
    g_bike_race_ops.check_finished = timing_check_finished;
    g_bike_race_ops.target_point = ai_get_target_point;
}
