// Data generator: timing, racing lines, statues, billboards, flaggers, cameras, lighting, the map
// and the series of the default track.
#include "tools/datagen/layout.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "tools/datagen/bike.h"
#include "tools/datagen/course.h"
#include "tools/datagen/mesh.h"
#include "tools/datagen/noise.h"

static const float PI = 3.14159265358979f;
static const float TICKS_PER_S = 128.0f;

// Where the first gate stands after the start, how far apart the gates are, and where the finish
// line lies past the start of the start straight (behind the grid). The first gate stands near
// the end of the start straight, so that the riders of the outer lanes have room to move over to
// the common line at a sideways pull a bike can take.
static const float FIRST_GATE_S = 330.0f;
static const float GATE_SPACING = 110.0f;
static const float FINISH_S = 5.0f;
// Line points every quarter second; the frame rides this high over the ground.
static const float LINE_INTERVAL = 0.25f;
// The start lines leave their lane straight through the launch (the auto pilot holds the bars
// still for its first two seconds) and are on the common line shortly before the first gate:
// the stretch of the first section, as a fraction, over which they move over.
static const float LANE_MERGE_FROM = 0.15f;
static const float LANE_MERGE_TO = 0.95f;
static const float FRAME_HEIGHT = 1.9f;
static const int LINE_VARIANTS = 3;
// Lines file counters of a line: the auto pilot picks lines it has ridden more than four times.
static const int LINE_RUNS = 8;

#define TRACK_FILE(name) "@" DG_COURSE_TRACK_DIR "/" name

static std::vector<uint8_t> bytes_of(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

static void right_of(const DgCoursePoint &p, float *rx, float *rz)
{
    *rx = -p.dir_z;
    *rz = p.dir_x;
}

// --- gates --------------------------------------------------------------------------------------

std::vector<float> dg_layout_gate_distances(void)
{
    float lap = dg_course_length();
    float span = lap + FINISH_S - FIRST_GATE_S;
    int n = std::max(3, (int)lrintf(span / GATE_SPACING) + 1);
    std::vector<float> s;
    for (int i = 0; i < n; i++)
        s.push_back(FIRST_GATE_S + span * (float)i / (float)(n - 1));
    return s;
}

// The start-gate modules: one per lane across the straight, the grid lining up behind each.
struct Module {
    float x, z, angle;
};

static std::vector<Module> modules(void)
{
    DgCoursePoint p;
    // The gate's hinge stands at the gate line; the module point is 3 ft behind it, where the
    // front tyres of the first row wait.
    dg_course_point(DG_COURSE_START_GATE_S - 3.0f, &p);
    float rx, rz;
    right_of(p, &rx, &rz);
    float angle = atan2f(-p.dir_x, -p.dir_z); // a bike turned by it faces along the course
    std::vector<Module> out;
    for (int k = 0; k < DG_COURSE_START_GATE_PIECES; k++) {
        float off =
            ((float)k - (DG_COURSE_START_GATE_PIECES - 1) * 0.5f) * DG_COURSE_START_GATE_SPACING;
        out.push_back({p.x + rx * off, p.z + rz * off, angle});
    }
    return out;
}

std::string dg_layout_timing_gates(void)
{
    std::string out = "startinggate:\n";
    char line[256];
    for (const Module &m : modules()) {
        snprintf(line, sizeof line, "[%f %f %f] %f\n", (double)m.x, 0.0, (double)m.z,
                 (double)m.angle);
        out += line;
    }
    out += "checkpoints:\n";
    std::vector<float> gates = dg_layout_gate_distances();
    for (float s : gates) {
        DgCoursePoint p;
        dg_course_point(s, &p);
        // Wide enough to take the whole track and its shoulders.
        snprintf(line, sizeof line, "%f [%f %f %f] [%f %f %f]\n", (double)(p.width * 0.5f + 8.0f),
                 (double)p.x, (double)(p.height + 2.0f), (double)p.z, (double)p.dir_x, 0.0,
                 (double)p.dir_z);
        out += line;
    }
    // Every lap passes every gate, the first lap from the start gate on.
    std::string list;
    for (size_t i = 0; i < gates.size(); i++)
        list += std::to_string(i) + " ";
    out += "firstlap:\n" + list + "\nnormallap:\n" + list + "\n";
    return out;
}

// --- racing lines ---------------------------------------------------------------------------------

// Signed curvature of the centre line at s (positive turning right) and the berm there.
static float curvature(float s, float *bank)
{
    int count;
    const DgCourseSegment *seg = dg_course_segments(&count);
    DgCoursePoint p;
    dg_course_point(s, &p);
    const DgCourseSegment &g = seg[p.segment];
    *bank = g.kind == DG_COURSE_TURN ? g.bank : 0.0f;
    if (g.kind != DG_COURSE_TURN)
        return 0.0f;
    return (g.angle > 0 ? 1.0f : -1.0f) / g.radius;
}

// Height of the course surface along the centre line.
static float surface_at(float s)
{
    DgCoursePoint p;
    dg_course_point(s, &p);
    return dg_course_ground_height(p.x, p.z);
}

// A bike that rides the course at the speeds v (one per foot) leaves the ground where the surface
// falls away faster than a thrown body falls and flies until it meets the surface again.
struct Flight {
    int lip;      // foot of the take-off
    float land;   // where it comes down (may lie past the end of the lap)
    float impact; // speed into the ground across its surface there, ft/s
};

static const float FLIGHT_STEP = 0.5f; // ft of travel between checks
static const float LIP_RUN = 2.0f;     // ft of the face before the lip that sets the take-off

// The flight from foot `lip` at speed v along the surface's slope there; land < lip when the
// surface does not fall away from the thrown path at all.
static Flight fly_from(int lip, float v)
{
    Flight f = {lip, -1.0f, 0.0f};
    float s0 = (float)lip, h0 = surface_at(s0);
    // The bike leaves along the face it has just climbed, not the crest's mean slope.
    float slope = (h0 - surface_at(s0 - LIP_RUN)) / LIP_RUN;
    float len = sqrtf(1.0f + slope * slope);
    float vx = v / len, vy = v * slope / len;
    if (!(vx > 1.0f))
        return f;
    // Off the ground only when the surface drops below the thrown path within a step.
    float t1 = FLIGHT_STEP / vx;
    if (!(surface_at(s0 + FLIGHT_STEP) < h0 + vy * t1 - 16.0f * t1 * t1 - 0.01f))
        return f;
    for (float d = FLIGHT_STEP; d < 400.0f; d += FLIGHT_STEP) {
        float t = d / vx, y = h0 + vy * t - 16.0f * t * t;
        if (surface_at(s0 + d) < y)
            continue;
        float g = (surface_at(s0 + d + FLIGHT_STEP) - surface_at(s0 + d - FLIGHT_STEP)) /
                  (2 * FLIGHT_STEP);
        float gl = sqrtf(1.0f + g * g);
        float fall = vy - 32.0f * t;
        f.land = s0 + d;
        f.impact = (g * vx - fall) / gl; // minus the velocity along the surface's normal
        return f;
    }
    return f;
}

// A landing a rider rides away from: no harder than a drop of four feet onto the flat.
static const float IMPACT_LIMIT = 16.0f;
static const float BUMPS_SPEED = 32.0f; // ft/s for the experts

// A bike leaves a lip faster than its speed there (the suspension unloads, the rider comes in a
// little quick): a take-off speed is kept only when this much more also lands softly.
static const float OVERSPEED = 1.08f;

static int lands_softly(int lip, float v)
{
    Flight f = fly_from(lip, v);
    return f.land < 0.0f || f.impact <= IMPACT_LIMIT;
}

// Limits v (ft/s, one per foot) by how hard a bike pulls and brakes between the feet.
static void pull_and_brake(std::vector<float> &v)
{
    const float PULL = 16.0f, BRAKE = 24.0f;
    int n = (int)v.size();
    // Around the loop twice, so the limits carry over the start of the lap.
    for (int pass = 0; pass < 2; pass++)
        for (int i = 1; i <= n; i++) {
            float prev = v[(size_t)(i - 1)];
            float &cur = v[(size_t)(i % n)];
            cur = std::min(cur, sqrtf(prev * prev + 2 * PULL));
        }
    for (int pass = 0; pass < 2; pass++)
        for (int i = n - 1; i >= 0; i--) {
            float next = v[(size_t)((i + 1) % n)];
            float &cur = v[(size_t)i];
            cur = std::min(cur, sqrtf(next * next + 2 * BRAKE));
        }
}

struct SpeedPlan {
    std::vector<float> v;        // ft/s, one per foot of the lap
    std::vector<Flight> flights; // the jumps at those speeds, in order along the lap
};

// The flights of a lap ridden at the speeds v.
static std::vector<Flight> flights_of(const std::vector<float> &v)
{
    std::vector<Flight> out;
    int n = (int)v.size();
    for (int i = 0; i < n; i++) {
        Flight f = fly_from(i, v[(size_t)i]);
        if (f.land < 0.0f)
            continue;
        out.push_back(f);
        i = std::max(i, (int)f.land);
    }
    return out;
}

// A skill's speed along the course, one value per foot of the lap: what grip allows in the turns
// (more on a berm), limited by how hard a bike pulls and brakes between them, and at each jump no
// faster than lands softly. The experts ride at skill factor 1.
static const SpeedPlan &speed_plan(int skill)
{
    static SpeedPlan plans[3];
    SpeedPlan &plan = plans[skill];
    if (!plan.v.empty())
        return plan;
    static const float SKILL_SPEED[3] = {0.74f, 0.87f, 1.0f};
    int n = (int)ceilf(dg_course_length());
    std::vector<float> &v = plan.v;
    v.resize((size_t)n);
    const float TOP = 78.0f, GRIP = 1.05f * 32.0f;
    for (int i = 0; i < n; i++) {
        float bank, k = fabsf(curvature((float)i, &bank));
        float grip = GRIP * (1.0f + 0.06f * bank);
        v[(size_t)i] = (k > 0 ? std::min(TOP, sqrtf(grip / k)) : TOP) * SKILL_SPEED[skill];
    }
    // Through rows of bumps the suspension throws a bike higher than a thrown body would go: they
    // are ridden at a steady, modest speed.
    int features;
    const DgCourseFeature *feature = dg_course_features(&features);
    for (int k = 0; k < features; k++) {
        const DgCourseFeature &f = feature[k];
        if (f.kind != FEATURE_WHOOPS && f.kind != FEATURE_RHYTHM)
            continue;
        for (int i = (int)f.start - 10; i <= (int)(f.start + f.length) && i < n; i++)
            v[(size_t)i] = std::min(v[(size_t)i], BUMPS_SPEED * SKILL_SPEED[skill]);
    }
    pull_and_brake(v);
    // Each hard landing lowers the speed at its take-off to the fastest that lands softly (or
    // does not leave the ground at all), and the speeds around it follow; a few rounds settle it.
    for (int round = 0; round < 6; round++) {
        int changed = 0;
        for (const Flight &f : flights_of(v)) {
            if (f.impact <= IMPACT_LIMIT)
                continue;
            float &lip = v[(size_t)f.lip];
            for (float u = lip - 1.0f; u > 5.0f; u -= 1.0f) {
                if (lands_softly(f.lip, u) && lands_softly(f.lip, u * OVERSPEED)) {
                    lip = u;
                    break;
                }
            }
            changed = 1;
        }
        if (!changed)
            break;
        pull_and_brake(v);
    }
    plan.flights = flights_of(v);
    return plan;
}

static float speed_at(float s, int skill, float from_start)
{
    const std::vector<float> &v = speed_plan(skill).v;
    int n = (int)v.size();
    int i = ((int)floorf(s) % n + n) % n;
    float top = v[(size_t)i];
    // Leaving the gate the bike gathers speed from standing.
    if (from_start >= 0)
        top = std::min(top, sqrtf(2.0f * 14.0f * from_start + 9.0f));
    return top;
}

// 1 when a bike riding the skill's speeds is in the air at s.
static int airborne_at(float s, int skill)
{
    float lap = dg_course_length();
    s = fmodf(s, lap);
    if (s < 0.0f)
        s += lap;
    for (const Flight &f : speed_plan(skill).flights)
        for (float at : {s, s + lap})
            if (at > (float)f.lip && at < f.land)
                return 1;
    return 0;
}

// Section k runs from gate k - 1 to gate k (the first from the start-gate module).
static void section_span(int section, float *s0, float *s1)
{
    std::vector<float> g = dg_layout_gate_distances();
    int n = (int)g.size();
    int k = section % n;
    *s1 = g[(size_t)k];
    *s0 = k == 0 ? g[(size_t)(n - 1)] - dg_course_length() : g[(size_t)(k - 1)];
    if (section == 0)
        *s0 = DG_COURSE_START_GATE_S - 3.0f - 0.625f;
}

std::vector<DgLinePoint> dg_layout_line(int section, int variant, int lane, int skill)
{
    float s0, s1;
    section_span(section, &s0, &s1);
    // A point every quarter second at the planned speed, as the game records lines, so that the
    // auto pilot's look-ahead in points is the same span of time on these lines as on learned
    // ones. The section's time is shared out evenly, so the line ends on its gate without a
    // short last step.
    std::vector<float> at, clock = {0.0f};
    int feet = std::max(1, (int)ceilf(s1 - s0));
    for (int i = 1; i <= feet; i++) {
        float a = s0 + (s1 - s0) * (float)(i - 1) / (float)feet;
        float v = speed_at(a, skill, section == 0 ? a - s0 : -1.0f);
        clock.push_back(clock.back() + (s1 - s0) / (float)feet / std::max(v, 1.0f));
    }
    int steps = std::max(2, (int)lrintf(clock.back() / LINE_INTERVAL));
    for (int k = 0, i = 0; k <= steps; k++) {
        float t = clock.back() * (float)k / (float)steps;
        while (i + 1 < feet && clock[(size_t)i + 1] < t)
            i++;
        float span = clock[(size_t)i + 1] - clock[(size_t)i];
        float f = span > 0.0f ? std::min(1.0f, (t - clock[(size_t)i]) / span) : 0.0f;
        at.push_back(s0 + (s1 - s0) * ((float)i + f) / (float)feet);
    }
    at.back() = s1;
    // Half a step more after the first point and before the last: where one line ends and the
    // next begins, the closing arc and the start of the next line are then measured over short
    // steps, also where a gate stands just past the end of a turn.
    at.insert(at.begin() + 1, 0.5f * (at[0] + at[1]));
    at.insert(at.end() - 1, 0.5f * (at[at.size() - 2] + at.back()));
    std::vector<DgLinePoint> out;
    float lane_off = 0.0f;
    if (section == 0)
        lane_off =
            ((float)lane - (DG_COURSE_START_GATE_PIECES - 1) * 0.5f) * DG_COURSE_START_GATE_SPACING;
    for (float s : at) {
        float t = (s - s0) / (s1 - s0);
        DgCoursePoint p;
        dg_course_point(s, &p);
        float rx, rz;
        right_of(p, &rx, &rz);
        // Variants swing wide or tight in the middle and rejoin the common line at both gates,
        // easing out so gently that a line's second point, a quarter second on, still runs along
        // the arc the line before it closed on.
        float room = std::max(0.0f, p.width * 0.5f - 6.0f);
        float swing = variant == 1 ? 1.0f : variant == 2 ? -1.0f : 0.0f;
        float w = sinf(PI * t);
        float off = std::min(room, p.width / 6.0f) * swing * w * w * w * w;
        if (section == 0)
            off = lane_off * (1.0f - dg_img_smoothstep(LANE_MERGE_FROM, LANE_MERGE_TO, t));
        float x = p.x + rx * off, z = p.z + rz * off;
        float bank, k = curvature(s, &bank);
        float v = speed_at(s, skill, section == 0 ? s - s0 : -1.0f);
        // Leaning into the turn: to the left (positive) in a left turn.
        float lean = -atanf(v * v * k / 32.0f);
        // Lines mark the points where neither wheel touches with a negative speed.
        if (airborne_at(s, skill))
            v = -v;
        out.push_back({x, dg_course_ground_height(x, z) + FRAME_HEIGHT, z, v, lean});
    }
    return out;
}

int dg_layout_line_ticks(const std::vector<DgLinePoint> &line)
{
    double t = 0;
    for (size_t i = 1; i < line.size(); i++) {
        const DgLinePoint &a = line[i - 1], &b = line[i];
        double d = sqrt((double)(b.x - a.x) * (b.x - a.x) + (double)(b.z - a.z) * (b.z - a.z));
        double v = std::max(3.0, 0.5 * ((double)fabsf(a.speed) + fabsf(b.speed)));
        t += d / v;
    }
    return (int)lrint(t * TICKS_PER_S);
}

std::string dg_layout_lines(int skill)
{
    int gates = (int)dg_layout_gate_distances().size();
    int rows = 2 * gates; // the first lap's gates, then a normal lap's
    std::string out = "ct03 " + std::to_string(rows) + "\n";
    char line[256];
    for (int row = 0; row < rows; row++) {
        int section = row < gates ? row : row - gates;
        // Row 0 is the start: one line from each start-gate lane. The normal lap's first row
        // runs from the finish line; its lines are those of the lap's own first section.
        std::vector<std::vector<DgLinePoint>> lines;
        if (row == 0) {
            for (int lane = 0; lane < DG_COURSE_START_GATE_PIECES; lane++)
                lines.push_back(dg_layout_line(0, 0, lane, skill));
        } else {
            int sec = row == gates ? gates : section; // section `gates` wraps to gate 0
            for (int v = 0; v < LINE_VARIANTS; v++)
                lines.push_back(dg_layout_line(sec, v, 0, skill));
        }
        // The time of the section after this one, for the two-section counters.
        int next_row = row + 1 < rows ? row + 1 : gates;
        int next_sec = next_row < gates ? next_row : (next_row == gates ? gates : next_row - gates);
        int next_ticks = dg_layout_line_ticks(dg_layout_line(next_sec, 0, 0, skill));
        out += std::to_string(lines.size()) + "\n";
        for (const std::vector<DgLinePoint> &l : lines) {
            int ticks = dg_layout_line_ticks(l), ticks2 = ticks + next_ticks;
            snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %d\n", (int)l.size(), ticks,
                     ticks2, LINE_RUNS, ticks, ticks2, LINE_RUNS * ticks, LINE_RUNS * ticks2, 0);
            out += line;
            for (const DgLinePoint &p : l) {
                snprintf(line, sizeof line, "[%f %f %f] %f %f\n", (double)p.x, (double)p.y,
                         (double)p.z, (double)p.speed, (double)p.lean);
                out += line;
            }
        }
    }
    return out;
}

// --- track objects --------------------------------------------------------------------------------

// A point beside the course at distance s and lateral offset (to the right of travel).
static void beside(float s, float off, float *x, float *z, DgCoursePoint *p)
{
    dg_course_point(s, p);
    float rx, rz;
    right_of(*p, &rx, &rz);
    *x = p->x + rx * off;
    *z = p->z + rz * off;
}

// Yaw that lays a statue's x axis along a direction of travel.
static float yaw_along(const DgCoursePoint &p)
{
    return atan2f(-p.dir_z, p.dir_x);
}

// Statues stand upright (not following the slope) when their yaw is 4 pi below its value.
static float upright(float yaw)
{
    return yaw - 4.0f * PI;
}

// Trees around the field, away from the course.
static std::vector<std::pair<float, float>> tree_spots(int count, uint32_t seed, float min_reach)
{
    std::vector<std::pair<float, float>> out;
    for (int i = 0; (int)out.size() < count && i < 4000; i++) {
        float x = 60.0f + (DG_COURSE_WORLD_SIZE - 120.0f) * dg_noise_unit(i, 1, seed);
        float z = 60.0f + (DG_COURSE_WORLD_SIZE - 120.0f) * dg_noise_unit(i, 2, seed);
        float s, off;
        if (dg_course_locate(x, z, &s, &off) && fabsf(off) < min_reach)
            continue;
        bool crowded = false;
        for (const auto &q : out)
            crowded = crowded || hypotf(q.first - x, q.second - z) < 30.0f;
        if (!crowded)
            out.push_back({x, z});
    }
    return out;
}

std::string dg_layout_statues(void)
{
    std::string out;
    char line[320];
    int count;
    const DgCourseSegment *seg = dg_course_segments(&count);
    // Hay bales along the outside of every turn, where a rider running wide meets them.
    float s = 0;
    for (int i = 0; i < count; i++) {
        const DgCourseSegment &g = seg[i];
        if (g.kind == DG_COURSE_TURN) {
            float outside = g.angle > 0 ? -1.0f : 1.0f;
            for (float u = 6.0f; u < g.length - 6.0f; u += 14.0f) {
                DgCoursePoint p;
                float x, z;
                dg_course_point(s + u, &p);
                beside(s + u, outside * (p.width * 0.5f + 4.0f), &x, &z, &p);
                snprintf(line, sizeof line, "[%f %f %f] %f %s %s %s\n", (double)x, 0.0, (double)z,
                         (double)yaw_along(p), TRACK_FILE("haybale.zv"), TRACK_FILE("haybale.png"),
                         TRACK_FILE("haybale.shp"));
                out += line;
            }
        }
        s += g.length;
    }
    int k = 0;
    for (const auto &t : tree_spots(14, 77u, 80.0f)) {
        snprintf(line, sizeof line, "[%f %f %f] %f %s %s %s\n", (double)t.first, 0.0,
                 (double)t.second, (double)upright(0.7f * (float)k++), TRACK_FILE("tree.zv"),
                 TRACK_FILE("tree.png"), TRACK_FILE("tree.shp"));
        out += line;
    }
    // The tower by the start straight, on the riders' left.
    DgCoursePoint p;
    float x, z;
    dg_course_point(200.0f, &p);
    beside(200.0f, -(p.width * 0.5f + 26.0f), &x, &z, &p);
    snprintf(line, sizeof line, "[%f %f %f] %f %s %s %s\n", (double)x, 0.0, (double)z,
             (double)upright(yaw_along(p)), TRACK_FILE("tower.zv"), TRACK_FILE("tower.png"),
             TRACK_FILE("tower.shp"));
    out += line;
    return out;
}

std::vector<float> dg_layout_shadow_casters(void)
{
    std::vector<float> out;
    auto add = [&out](float x, float y, float z, float r) { out.insert(out.end(), {x, y, z, r}); };
    for (const auto &t : tree_spots(14, 77u, 80.0f)) {
        float g = dg_course_ground_height(t.first, t.second);
        add(t.first, g + 9.5f, t.second, 4.4f);
        add(t.first + 0.8f, g + 13.0f, t.second + 0.4f, 3.2f);
        add(t.first - 0.5f, g + 15.8f, t.second, 2.0f);
        add(t.first, g + 3.0f, t.second, 0.5f);
    }
    int k = 0;
    for (const auto &t : tree_spots(60, 91u, 110.0f)) {
        float h = 16.0f + 10.0f * dg_noise_unit(k++, 3, 91u);
        float g = dg_course_ground_height(t.first, t.second);
        add(t.first, g + h * 0.6f, t.second, h * 0.27f);
    }
    DgCoursePoint p;
    float x, z;
    dg_course_point(200.0f, &p);
    beside(200.0f, -(p.width * 0.5f + 26.0f), &x, &z, &p);
    float g = dg_course_ground_height(x, z);
    add(x, g + 16.5f, z, 3.6f);
    for (float y : {4.0f, 9.0f})
        add(x, g + y, z, 2.0f);
    return out;
}

std::string dg_layout_billboards(void)
{
    std::string out;
    char line[320];
    // A ring of billboard trees on the banks around the field, tinted a little apart.
    static const char *const TINTS[] = {"", "#e0f0d0#", "#f0e8c0#", "#c8e0c8#"};
    int k = 0;
    for (const auto &t : tree_spots(60, 91u, 110.0f)) {
        float h = 16.0f + 10.0f * dg_noise_unit(k, 3, 91u);
        snprintf(line, sizeof line, "[%f %f %f] %f %f %s%s\n", (double)t.first, 0.0,
                 (double)t.second, (double)h, 0.5, TINTS[k % 4], TRACK_FILE("bb-tree.png"));
        out += line;
        k++;
    }
    // Banners along both sides of the start straight and at the double.
    for (float s = 70.0f; s < 380.0f; s += 45.0f)
        for (int side = -1; side <= 1; side += 2) {
            DgCoursePoint p;
            float x, z;
            dg_course_point(s, &p);
            beside(s, (float)side * (p.width * 0.5f + 5.0f), &x, &z, &p);
            snprintf(line, sizeof line, "[%f %f %f] %f %f %s\n", (double)x, 0.0, (double)z, 2.5,
                     4.0, TRACK_FILE("bb-banner.png"));
            out += line;
        }
    return out;
}

// Timing gates near a distance along the course (up to four, -1 for none).
static void gates_near(float s, int out[4])
{
    std::vector<float> g = dg_layout_gate_distances();
    for (int i = 0; i < 4; i++)
        out[i] = -1;
    int n = 0;
    for (size_t i = 0; i < g.size() && n < 2; i++)
        if (fabsf(g[i] - s) < 80.0f)
            out[n++] = (int)i;
}

std::string dg_layout_flaggers(void)
{
    std::string out;
    char line[512];
    DgCoursePoint p;
    float x0, z0, x1, z1;
    // The start flagger walks off the track in front of the gate before it drops.
    dg_course_point(DG_COURSE_START_GATE_S + 12.0f, &p);
    beside(DG_COURSE_START_GATE_S + 12.0f, -(p.width * 0.5f - 6.0f), &x0, &z0, &p);
    beside(DG_COURSE_START_GATE_S + 12.0f, -(p.width * 0.5f + 6.0f), &x1, &z1, &p);
    snprintf(line, sizeof line, "[%f %f %f] [%f %f %f] %f %f %f\n", (double)x0, 0.0, (double)z0,
             (double)x1, 0.0, (double)z1, 5.8, 0.5, 2.0);
    out += line;
    for (int i = 1; i <= 5; i++)
        out += TRACK_FILE("flag-start") + std::to_string(i) + ".png\n";
    // The lap flagger at the finish line, on the riders' right.
    float lap = dg_course_length();
    dg_course_point(lap + FINISH_S, &p);
    beside(lap + FINISH_S, p.width * 0.5f + 4.0f, &x0, &z0, &p);
    snprintf(line, sizeof line, "[%f %f %f] %f %f\n", (double)x0, 0.0, (double)z0, 5.8, 0.5);
    out += line;
    static const char *const LAP[] = {"flag-lap", "flag-half", "flag-last", "flag-finish"};
    for (const char *f : LAP)
        out += "@" DG_COURSE_TRACK_DIR "/" + std::string(f) + ".png\n";
    // Section flaggers at the jumps, each watching the gates just before and after it.
    int count;
    const DgCourseFeature *f = dg_course_features(&count);
    int side = 1;
    for (int i = 0; i < count; i++) {
        if (f[i].kind != FEATURE_TABLETOP && f[i].kind != FEATURE_DOUBLE &&
            f[i].kind != FEATURE_STEPUP && f[i].kind != FEATURE_WHOOPS)
            continue;
        float s = f[i].start + f[i].length * 0.5f;
        dg_course_point(s, &p);
        beside(s, (float)side * (p.width * 0.5f + 5.0f), &x0, &z0, &p);
        side = -side;
        int watch[4];
        gates_near(s, watch);
        snprintf(line, sizeof line, "[%f %f %f] %f %f %d %d %d %d\n%s\n%s\n", (double)x0, 0.0,
                 (double)z0, 5.8, 0.5, watch[0], watch[1], watch[2], watch[3],
                 TRACK_FILE("flag-section.png"), TRACK_FILE("flag-yellow.png"));
        out += line;
    }
    return out;
}

std::string dg_layout_cameras(void)
{
    std::string out = "fov 55\n";
    std::vector<float> gates = dg_layout_gate_distances();
    const int CAMERAS = 7;
    float lap = dg_course_length();
    char line[160];
    for (int c = 0; c < CAMERAS; c++) {
        float s = lap * ((float)c + 0.5f) / CAMERAS;
        // The gates of this camera's stretch of the lap.
        std::string gate = "gate";
        for (size_t i = 0; i < gates.size(); i++) {
            float g = fmodf(gates[i], lap);
            int owner = std::min(CAMERAS - 1, (int)(g / lap * CAMERAS));
            if (owner == c)
                gate += " " + std::to_string(i);
        }
        if (gate.size() > 4)
            out += gate + "\n";
        DgCoursePoint p;
        float x, z;
        dg_course_point(s, &p);
        beside(s, (c % 2 ? 1.0f : -1.0f) * (p.width * 0.5f + 30.0f), &x, &z, &p);
        snprintf(line, sizeof line, "fov %d\naddcamera %f %f %f\n", c % 3 == 0 ? 45 : 60, (double)x,
                 14.0, (double)z);
        out += line;
    }
    return out;
}

std::string dg_layout_lighting(void)
{
    char text[512];
    // The sun the ground's light was baked with, at full strength, and half of it as ambient:
    // lit models then match the ground around them.
    snprintf(text, sizeof text,
             "sun_vector [ %f %f %f ]\nsun_color [ 1 1 1 ]\nambient [ 0.5 0.5 0.5 ]\n"
             "global_ambient [ 0.2 0.2 0.2 ]\nnear_plane 0.25\nfar_plane 6000\n",
             (double)DG_COURSE_SUN[0], (double)DG_COURSE_SUN[1], (double)DG_COURSE_SUN[2]);
    return text;
}

std::string dg_layout_series(void)
{
    // A field of nineteen roster riders on 250 four-strokes and the player: two rounds of two
    // motos each, points by place in every moto and series points by the round's ranking.
    std::string out = "\"Kestrun Hollow Cup\"\n19 Amateur\n";
    for (int n = 60; n < 79; n++)
        out += std::to_string(n) + (n < 78 ? " " : "\n");
    out += "4\n";
    static const int POINTS[20] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11,
                                   10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
    std::string points, zeros;
    for (int i = 0; i < 40; i++) {
        points += std::to_string(i < 20 ? POINTS[i] : 0) + (i < 39 ? " " : "\n");
        zeros += std::string("0") + (i < 39 ? " " : "\n");
    }
    for (int e = 0; e < 4; e++) {
        out += "\"Round " + std::to_string(e / 2 + 1) + " Moto " + std::to_string(e % 2 + 1) +
               "\" " DG_COURSE_TRACK_DIR " 8 2\n";
        out += points;
        out += e % 2 ? points : zeros;
    }
    return out;
}

DgImage dg_layout_map(void)
{
    const int N = 256;
    DgImage img = dg_img_make(N, N, 4);
    float cell = DG_COURSE_WORLD_SIZE / N;
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            float wx = (x + 0.5f) * cell, wz = (y + 0.5f) * cell, s, off;
            uint8_t *px = dg_img_at(&img, x, y);
            px[0] = 30;
            px[1] = 60;
            px[2] = 30;
            px[3] = 110;
            if (!dg_course_locate(wx, wz, &s, &off))
                continue;
            float half = dg_course_width(s) * 0.5f;
            float edge = fabsf(off) - half;
            if (edge < 0) {
                px[0] = 200;
                px[1] = 160;
                px[2] = 110;
                px[3] = 235;
            } else if (edge < 5.0f) {
                px[0] = px[1] = px[2] = 250;
                px[3] = 235;
            }
        }
    // The start line in red and the finish in black and white.
    for (int pass = 0; pass < 2; pass++) {
        float s = pass == 0 ? DG_COURSE_START_GATE_S : FINISH_S;
        DgCoursePoint p;
        dg_course_point(s, &p);
        float rx, rz;
        right_of(p, &rx, &rz);
        for (float o = -p.width * 0.5f; o <= p.width * 0.5f; o += 1.0f) {
            int x = (int)((p.x + rx * o) / cell), y = (int)((p.z + rz * o) / cell);
            if (x < 0 || y < 0 || x >= N || y >= N)
                continue;
            uint8_t *px = dg_img_at(&img, x, y);
            bool white = pass == 1 && ((int)(o + 100.0f) / 4) % 2;
            px[0] = pass == 0 ? 230 : (white ? 255 : 0);
            px[1] = px[2] = pass == 0 ? 20 : (white ? 255 : 0);
            px[3] = 255;
        }
    }
    return img;
}

// --- statue models and pictures -------------------------------------------------------------------

static const DgUvRect UV_ALL = {2, 2, 126, 126};
static const DgUvRect UV_LEFT = {2, 2, 62, 126};
static const DgUvRect UV_RIGHT = {66, 2, 126, 126};

static DgModel haybale_model(void)
{
    DgModel m = dg_mesh_model(0, 128, 128);
    dg_mesh_add_part(&m, 2, 1, 0.1f, 0.1f, 0.1f);
    float c[3] = {0, 0.8f, 0}, r[3] = {2.0f, 0.8f, 1.0f};
    dg_mesh_blob(&m.parts[0], c, r, 6.0f, 8, 16, UV_ALL);
    return m;
}

static DgModel tree_model(void)
{
    DgModel m = dg_mesh_model(0, 128, 128);
    dg_mesh_add_part(&m, 2, 1, 0.05f, 0.05f, 0.05f);
    DgPart *p = &m.parts[0];
    float a[3] = {0, -0.5f, 0}, b[3] = {0, 8.0f, 0};
    dg_mesh_tube(p, a, b, 0.65f, 0.35f, 10, UV_LEFT);
    const float crowns[3][4] = {
        {0, 9.5f, 0, 4.6f}, {0.8f, 13.0f, 0.4f, 3.4f}, {-0.5f, 15.8f, 0, 2.2f}};
    for (const auto &k : crowns) {
        float c[3] = {k[0], k[1], k[2]}, r[3] = {k[3], k[3] * 0.9f, k[3]};
        dg_mesh_blob(p, c, r, 2.0f, 10, 16, UV_RIGHT);
    }
    return m;
}

static DgModel tower_model(void)
{
    DgModel m = dg_mesh_model(0, 128, 128);
    dg_mesh_add_part(&m, 8, 1, 0.2f, 0.2f, 0.2f);
    DgPart *p = &m.parts[0];
    for (int i = 0; i < 4; i++) {
        float sx = i % 2 ? 1.0f : -1.0f, sz = i / 2 ? 1.0f : -1.0f;
        float a[3] = {3.0f * sx, -0.5f, 3.0f * sz}, b[3] = {2.5f * sx, 14.0f, 2.5f * sz};
        dg_mesh_tube(p, a, b, 0.3f, 0.25f, 6, UV_LEFT);
        // Cross braces between the legs.
        for (float h : {4.0f, 9.0f}) {
            float q0[3] = {2.9f * sx, h, 2.9f * sz}, q1[3] = {-2.9f * sx, h + 2.5f, 2.9f * sz};
            dg_mesh_tube(p, q0, q1, 0.12f, 0.12f, 4, UV_LEFT);
        }
    }
    dg_mesh_cube(p, 0, 14.2f, 0, 3.4f, 0.25f, 3.4f, UV_LEFT);
    dg_mesh_cube(p, 0, 16.2f, 0, 3.0f, 1.8f, 3.0f, UV_RIGHT);
    float roof_c[3] = {0, 18.4f, 0}, roof_r[3] = {3.8f, 0.5f, 3.8f};
    dg_mesh_blob(p, roof_c, roof_r, 6.0f, 6, 16, UV_LEFT);
    return m;
}

static DgModel startgate_model(void)
{
    DgModel m = dg_mesh_model(0, 128, 128);
    dg_mesh_add_part(&m, 20, 1, 0.4f, 0.4f, 0.4f);
    DgPart *p = &m.parts[0];
    // At rest the panel lies flat towards the riders (+z); the race raises it about its hinge.
    float half = DG_COURSE_START_GATE_SPACING * 0.5f;
    dg_mesh_cube(p, 0, 0.08f, 0.95f, half - 0.12f, 0.04f, 0.95f, UV_RIGHT);
    float h0[3] = {-half, 0.12f, 0}, h1[3] = {half, 0.12f, 0};
    dg_mesh_tube(p, h0, h1, 0.12f, 0.12f, 8, UV_LEFT);
    dg_mesh_cube(p, half, 0.5f, 0, 0.1f, 0.5f, 0.12f, UV_LEFT);
    return m;
}

static DgImage statue_picture(const char *what)
{
    DgImage img = dg_img_make(128, 128, 3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            uint8_t *px = dg_img_at(&img, x, y);
            float n = dg_noise_fbm(x / 12.0f, y / 12.0f, 3, 5u);
            float rgb[3];
            if (strcmp(what, "haybale") == 0) {
                // Straw: pale gold with darker strands and two binding strings.
                float strand = 0.85f + 0.15f * sinf(x * 1.7f + n * 6.0f);
                float string = (y > 38 && y < 42) || (y > 86 && y < 90) ? 0.5f : 1.0f;
                rgb[0] = 0.86f * strand * string;
                rgb[1] = 0.72f * strand * string;
                rgb[2] = 0.38f * strand * string;
            } else if (strcmp(what, "tree") == 0) {
                bool bark = x < 64;
                rgb[0] = bark ? 0.32f + 0.1f * n : 0.16f + 0.12f * n;
                rgb[1] = bark ? 0.24f + 0.08f * n : 0.36f + 0.22f * n;
                rgb[2] = bark ? 0.16f + 0.05f * n : 0.10f + 0.06f * n;
            } else if (strcmp(what, "tower") == 0) {
                bool wood = x < 64;
                float plank = (y % 12 == 0) ? 0.7f : 1.0f;
                rgb[0] = (wood ? 0.55f : 0.85f) * plank + 0.05f * n;
                rgb[1] = (wood ? 0.40f : 0.85f) * plank + 0.05f * n;
                rgb[2] = (wood ? 0.26f : 0.80f) * plank + 0.05f * n;
            } else {
                // The start gate: grey steel, the panel's face in warning stripes.
                bool panel = x >= 64;
                bool stripe = ((x + y) / 10) % 2 == 0;
                rgb[0] = panel ? (stripe ? 0.95f : 0.1f) : 0.55f;
                rgb[1] = panel ? (stripe ? 0.8f : 0.1f) : 0.56f;
                rgb[2] = panel ? (stripe ? 0.1f : 0.1f) : 0.58f;
            }
            for (int c = 0; c < 3; c++)
                px[c] = dg_img_byte(rgb[c]);
        }
    return img;
}

// A figure in a marshal's vest, and what it holds: a board up, a board turned, a board down, the
// flags of the lap board, or a waved yellow flag. Transparent around the figure.
static DgImage flagger_picture(const char *what)
{
    // Drawn on a 96 x 160 plan, scaled into a 128 x 256 picture with the feet on its bottom row.
    const int W = 128, H = 256;
    const float K = 1.3333f, DY = H - 160 * 1.3333f;
    DgImage img = dg_img_make(W, H, 4, 0);
    auto disc = [&](float x, float y, float r, const float c[4]) {
        dg_img_fill_disc(&img, x * K, y * K + DY, r * K, c);
    };
    auto rect = [&](float x0, float y0, float x1, float y1, float r, const float c[4]) {
        dg_img_fill_round_rect(&img, x0 * K, y0 * K + DY, x1 * K, y1 * K + DY, r * K, c);
    };
    const float SKIN[4] = {0.85f, 0.65f, 0.5f, 1}, VEST[4] = {1.0f, 0.5f, 0.05f, 1},
                PANTS[4] = {0.15f, 0.18f, 0.3f, 1}, POLE[4] = {0.3f, 0.3f, 0.3f, 1};
    disc(48, 22, 10, SKIN);
    rect(34, 34, 62, 92, 6, VEST);
    rect(36, 90, 47, 156, 4, PANTS);
    rect(49, 90, 60, 156, 4, PANTS);
    std::string w = what;
    float board[4] = {0.1f, 0.6f, 0.15f, 1};
    if (w == "start1" || w == "start2" || w == "start3") {
        // A board on a pole held high: green, then turned edge-on, then yellow.
        rect(60, 10, 64, 70, 1, POLE);
        if (w == "start2")
            rect(58, 2, 66, 30, 1, board);
        else {
            if (w == "start3") {
                board[0] = 0.95f;
                board[1] = 0.8f;
                board[2] = 0.1f;
            }
            rect(48, 2, 92, 30, 2, board);
        }
    } else if (w == "start4" || w == "start5") {
        rect(62, 60, 66, 120, 1, POLE);
    } else if (w == "lap" || w == "section") {
        rect(24, 40, 34, 88, 3, VEST);
    } else {
        // A flag: white for halfway and last lap, black and white squares at the finish,
        // yellow waved for a rider down.
        float flag[4] = {1, 1, 1, 1};
        if (w == "yellow") {
            flag[2] = 0.1f;
            flag[1] = 0.9f;
        }
        rect(62, 6, 65, 80, 1, POLE);
        for (int y = 6; y < 40; y++)
            for (int x = 65; x < 94; x++) {
                float f[4] = {flag[0], flag[1], flag[2], 1};
                if (w == "finish" && ((x - 65) / 7 + (y - 6) / 7) % 2)
                    f[0] = f[1] = f[2] = 0.05f;
                if (w == "half" && y > 22)
                    f[0] = f[1] = f[2] = 0.1f; // halfway: crossed white and dark
                float wave = 3 * sinf(x * 0.3f);
                rect((float)x, y + wave, x + 1.0f, y + wave + 1.0f, 0, f);
            }
    }
    return img;
}

static DgImage billboard_picture(const char *what)
{
    if (strcmp(what, "tree") == 0) {
        DgImage img = dg_img_make(128, 256, 4, 0);
        const float BARK[4] = {0.3f, 0.22f, 0.15f, 1};
        dg_img_fill_round_rect(&img, 58, 170, 70, 256, 3, BARK);
        for (int i = 0; i < 40; i++) {
            float x = 64 + 44 * (dg_noise_unit(i, 0, 8u) - 0.5f) * 2.0f * (1 - i / 60.0f);
            float y = 40 + 150 * dg_noise_unit(i, 1, 8u);
            float g = 0.25f + 0.25f * dg_noise_unit(i, 2, 8u);
            const float LEAF[4] = {0.12f + 0.5f * g * 0.3f, g + 0.1f, 0.08f, 1};
            dg_img_fill_disc(&img, x, y, 14 + 10 * dg_noise_unit(i, 3, 8u), LEAF);
        }
        return img;
    }
    // A banner: the track's colours in stripes with a chequered end.
    DgImage img = dg_img_make(256, 64, 4, 0);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 256; x++) {
            uint8_t *px = dg_img_at(&img, x, y);
            bool check = x > 220 && ((x / 8) + (y / 8)) % 2;
            float stripe = fmodf((float)x * 0.03f + (float)y * 0.01f, 1.0f);
            float rgb[3] = {0.95f, stripe < 0.5f ? 0.45f : 0.85f, 0.05f};
            if (y < 6 || y > 57)
                rgb[0] = rgb[1] = rgb[2] = 0.1f;
            if (check)
                rgb[0] = rgb[1] = rgb[2] = 0.05f;
            for (int c = 0; c < 3; c++)
                px[c] = dg_img_byte(rgb[c]);
            px[3] = 255;
        }
    return img;
}

static std::vector<uint8_t> shape_file(const std::vector<DgShapeSphere> &spheres)
{
    return dg_bike_shape_text(spheres.data(), (int)spheres.size());
}

void dg_layout_make(std::vector<DgFile> *track, std::vector<DgFile> *archive)
{
    track->push_back({"timing_gates", bytes_of(dg_layout_timing_gates())});
    static const char *const LINES[3] = {"lines_novice", "lines_amateur", "lines_expert"};
    for (int k = 0; k < 3; k++)
        track->push_back({LINES[k], bytes_of(dg_layout_lines(k))});
    track->push_back({"statues", bytes_of(dg_layout_statues())});
    track->push_back({"billboards", bytes_of(dg_layout_billboards())});
    track->push_back({"flaggers", bytes_of(dg_layout_flaggers())});
    track->push_back({"cameras", bytes_of(dg_layout_cameras())});
    track->push_back({"lighting", bytes_of(dg_layout_lighting())});
    DgImage map = dg_layout_map();
    track->push_back({"map.png", dg_img_encode_png(&map)});

    const struct {
        const char *name;
        DgModel (*model)(void);
        std::vector<DgShapeSphere> shape;
    } statues[] = {
        {"haybale",
         haybale_model,
         {{{-1.05f, 0.8f, 0}, 0.95f, 0.8f, 25000, 2500},
          {{1.05f, 0.8f, 0}, 0.95f, 0.8f, 25000, 2500}}},
        {"tree",
         tree_model,
         {{{0, 1.0f, 0}, 0.8f, 0.6f, 25000, 2500}, {{0, 3.0f, 0}, 0.7f, 0.6f, 25000, 2500}}},
        {"tower",
         tower_model,
         {{{-2.9f, 1, -2.9f}, 0.8f, 0.6f, 25000, 2500},
          {{2.9f, 1, -2.9f}, 0.8f, 0.6f, 25000, 2500},
          {{-2.9f, 1, 2.9f}, 0.8f, 0.6f, 25000, 2500},
          {{2.9f, 1, 2.9f}, 0.8f, 0.6f, 25000, 2500}}},
    };
    for (const auto &st : statues) {
        DgModel m = st.model();
        std::string n = st.name;
        track->push_back({n + ".zv", dg_mesh_encode(&m, st.name)});
        DgImage pic = statue_picture(st.name);
        track->push_back({n + ".png", dg_img_encode_png(&pic)});
        track->push_back({n + ".shp", shape_file(st.shape)});
    }
    for (const char *bb : {"tree", "banner"}) {
        DgImage pic = billboard_picture(bb);
        track->push_back({"bb-" + std::string(bb) + ".png", dg_img_encode_png(&pic)});
    }
    static const char *const FLAGS[] = {"start1", "start2", "start3", "start4",  "start5", "lap",
                                        "half",   "last",   "finish", "section", "yellow"};
    for (const char *f : FLAGS) {
        DgImage pic = flagger_picture(f);
        std::string file = std::string("flag-") + f + ".png";
        track->push_back({file, dg_img_encode_png(&pic)});
    }

    // The start gate's piece, shared by every track that uses the default names.
    DgModel gate = startgate_model();
    archive->push_back({"startgate.zv", dg_mesh_encode(&gate, "startgate")});
    DgImage gate_pic = statue_picture("startgate");
    archive->push_back({"startgate.ppm", dg_img_encode_ppm(&gate_pic)});
    // One post at the lane's edge: the raised panel itself never holds a rider back.
    archive->push_back(
        {"startgate.shp",
         shape_file({{{DG_COURSE_START_GATE_SPACING * 0.5f, 0.5f, 0}, 0.25f, 0.6f, 25000, 2500}})});
    archive->push_back({DG_COURSE_TRACK_DIR ".series", bytes_of(dg_layout_series())});
}
