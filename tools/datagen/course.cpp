// Data generator: the default track's centre line, features and ground shape.
#include "tools/datagen/course.h"

#include <math.h>

#include <algorithm>
#include <vector>

#include "tools/datagen/image.h"
#include "tools/datagen/noise.h"

static const float PI = 3.14159265358979f;

// 30 degrees above the horizon, from the south-south-east: flat ground then gets exactly its
// pictures' colours (half the light from the sun, half ambient).
const float DG_COURSE_SUN[3] = {0.5f, 0.5f, 0.70710678f};

// Where the centre line starts (the start of the start straight) and its heading there (east).
static const float ORIGIN_X = 305.0f;
static const float ORIGIN_Z = 702.0f;

// The lap, in racing order: a wide start straight, a left hairpin, the table-top straight, a right
// hairpin, the whoops, a left hairpin, the double, a left turn, the step-up and rhythm straight and a
// left turn back onto the start straight. Turns are filled in with their lengths at first use.
static DgCourseSegment g_segments[] = {
    {DG_COURSE_STRAIGHT, 400.0f, 0.0f, 0.0f, 0.0f}, {DG_COURSE_TURN, 0.0f, 70.0f, -PI, 4.0f},
    {DG_COURSE_STRAIGHT, 320.0f, 0.0f, 0.0f, 0.0f}, {DG_COURSE_TURN, 0.0f, 60.0f, PI, 4.5f},
    {DG_COURSE_STRAIGHT, 260.0f, 0.0f, 0.0f, 0.0f}, {DG_COURSE_TURN, 0.0f, 60.0f, -PI, 4.5f},
    {DG_COURSE_STRAIGHT, 340.0f, 0.0f, 0.0f, 0.0f}, {DG_COURSE_TURN, 0.0f, 55.0f, -PI / 2, 3.5f},
    {DG_COURSE_STRAIGHT, 270.0f, 0.0f, 0.0f, 0.0f}, {DG_COURSE_TURN, 0.0f, 55.0f, -PI / 2, 3.5f},
};
static const int SEGMENT_COUNT = (int)(sizeof g_segments / sizeof g_segments[0]);

enum ProfileShape {
    SHAPE_FLAT,    // h0 throughout
    SHAPE_EASE,    // smooth from h0 to h1, flat at both ends
    SHAPE_TAKEOFF, // from h0 to h1, flat at the start and steepest at the lip
    SHAPE_LANDING, // from h0 to h1, steepest at the top and flat at the bottom
    SHAPE_BUMPS,   // `count` round bumps of height h1
};

struct ProfilePiece {
    int shape;
    float length;
    float h0, h1;
    int count;
};

struct FeatureShape {
    DgCourseFeature feature;
    ProfilePiece pieces[6];
    int piece_count;
};

// Jumps and bumps; the berms and the start are added from the segment table. Each feature's
// length is the sum of its pieces. The whoops are low and far enough apart that a bike at the
// lines' bump speed is not thrown off them; the step-up's face is long enough not to launch a bike
// over its top, and the roll-down off the top bends no faster than a bike at speed falls, so it
// stays on the ground instead of dropping off an edge.
static FeatureShape g_shapes[] = {
    {{FEATURE_TABLETOP, 730.0f, 0.0f, 6.0f, 0},
     {{SHAPE_TAKEOFF, 24.0f, 0.0f, 6.0f, 0},
      {SHAPE_FLAT, 44.0f, 6.0f, 6.0f, 0},
      {SHAPE_LANDING, 36.0f, 6.0f, 0.0f, 0}},
     3},
    {{FEATURE_WHOOPS, 1190.0f, 0.0f, 1.2f, 9}, {{SHAPE_BUMPS, 132.0f, 0.0f, 1.2f, 9}}, 1},
    {{FEATURE_DOUBLE, 1670.0f, 0.0f, 6.5f, 0},
     {{SHAPE_TAKEOFF, 18.0f, 0.0f, 6.5f, 0},
      {SHAPE_EASE, 10.0f, 6.5f, 0.0f, 0},
      {SHAPE_FLAT, 34.0f, 0.0f, 0.0f, 0},
      {SHAPE_TAKEOFF, 10.0f, 0.0f, 6.0f, 0},
      {SHAPE_LANDING, 34.0f, 6.0f, 0.0f, 0}},
     5},
    {{FEATURE_STEPUP, 2030.0f, 0.0f, 7.5f, 0},
     {{SHAPE_TAKEOFF, 10.0f, 0.0f, 3.5f, 0},
      {SHAPE_EASE, 5.0f, 3.5f, 2.5f, 0},
      {SHAPE_FLAT, 10.0f, 2.5f, 2.5f, 0},
      {SHAPE_TAKEOFF, 16.0f, 2.5f, 7.5f, 0},
      {SHAPE_FLAT, 40.0f, 7.5f, 7.5f, 0},
      {SHAPE_EASE, 52.0f, 7.5f, 0.0f, 0}},
     6},
    {{FEATURE_RHYTHM, 2164.0f, 0.0f, 3.5f, 4}, {{SHAPE_BUMPS, 96.0f, 0.0f, 3.5f, 4}}, 1},
};
static const int SHAPE_COUNT = (int)(sizeof g_shapes / sizeof g_shapes[0]);

// Centre-line samples about a foot apart, built once.
struct CourseLine {
    int built;
    float length;
    float seg_start_s[SEGMENT_COUNT + 1];
    float seg_start_x[SEGMENT_COUNT], seg_start_z[SEGMENT_COUNT], seg_start_heading[SEGMENT_COUNT];
    std::vector<DgCourseFeature> features;
    std::vector<float> sx, sz, ground; // per sample: position and smoothed field height
    float step;
};
static CourseLine g_line;

static float dg_course_wrap(float s)
{
    float l = g_line.length;
    s = fmodf(s, l);
    return s < 0.0f ? s + l : s;
}

static void dg_course_place(int seg, float u, float *x, float *z, float *heading)
{
    const DgCourseSegment &g = g_segments[seg];
    float h0 = g_line.seg_start_heading[seg];
    float x0 = g_line.seg_start_x[seg], z0 = g_line.seg_start_z[seg];
    if (g.kind == DG_COURSE_STRAIGHT) {
        *x = x0 + cosf(h0) * u;
        *z = z0 + sinf(h0) * u;
        *heading = h0;
        return;
    }
    // The turn's centre lies to the right (angle > 0) or the left of the start, at the radius.
    float side = g.angle > 0.0f ? 1.0f : -1.0f;
    float cx = x0 - sinf(h0) * g.radius * side, cz = z0 + cosf(h0) * g.radius * side;
    float h = h0 + side * u / g.radius;
    *x = cx + sinf(h) * g.radius * side;
    *z = cz - cosf(h) * g.radius * side;
    *heading = h;
}

static void dg_course_build_line(void)
{
    if (g_line.built)
        return;
    g_line.built = 1;
    float x = ORIGIN_X, z = ORIGIN_Z, h = 0.0f, s = 0.0f;
    for (int i = 0; i < SEGMENT_COUNT; i++) {
        DgCourseSegment &g = g_segments[i];
        if (g.kind == DG_COURSE_TURN)
            g.length = fabsf(g.angle) * g.radius;
        g_line.seg_start_s[i] = s;
        g_line.seg_start_x[i] = x;
        g_line.seg_start_z[i] = z;
        g_line.seg_start_heading[i] = h;
        dg_course_place(i, g.length, &x, &z, &h);
        s += g.length;
    }
    g_line.seg_start_s[SEGMENT_COUNT] = s;
    g_line.length = s;

    g_line.features.clear();
    g_line.features.push_back({FEATURE_START, 0.0f, DG_COURSE_HARDPACK_END, 0.0f, 0});
    for (int i = 0; i < SEGMENT_COUNT; i++)
        if (g_segments[i].kind == DG_COURSE_TURN)
            g_line.features.push_back(
                {FEATURE_BERM, g_line.seg_start_s[i], g_segments[i].length, g_segments[i].bank, 0});
    for (int i = 0; i < SHAPE_COUNT; i++) {
        FeatureShape &f = g_shapes[i];
        f.feature.length = 0.0f;
        for (int k = 0; k < f.piece_count; k++)
            f.feature.length += f.pieces[k].length;
        g_line.features.push_back(f.feature);
    }
    std::sort(g_line.features.begin(), g_line.features.end(),
              [](const DgCourseFeature &a, const DgCourseFeature &b) { return a.start < b.start; });

    int n = (int)ceilf(g_line.length);
    g_line.step = g_line.length / (float)n;
    g_line.sx.resize((size_t)n);
    g_line.sz.resize((size_t)n);
    std::vector<float> field((size_t)n);
    for (int i = 0; i < n; i++) {
        DgCoursePoint p;
        float si = (float)i * g_line.step;
        int seg = 0;
        while (seg + 1 < SEGMENT_COUNT && si >= g_line.seg_start_s[seg + 1])
            seg++;
        float hh;
        dg_course_place(seg, si - g_line.seg_start_s[seg], &p.x, &p.z, &hh);
        g_line.sx[(size_t)i] = p.x;
        g_line.sz[(size_t)i] = p.z;
        field[(size_t)i] = dg_course_field_height(p.x, p.z);
    }
    // The track is graded: its base follows the field only in long, gentle swells (two passes of a
    // running mean over about 120 ft of line).
    const int half = 60;
    for (int pass = 0; pass < 2; pass++) {
        std::vector<float> out((size_t)n);
        for (int i = 0; i < n; i++) {
            double sum = 0.0;
            for (int k = -half; k <= half; k++)
                sum += field[(size_t)(((i + k) % n + n) % n)];
            out[(size_t)i] = (float)(sum / (2 * half + 1));
        }
        field.swap(out);
    }
    g_line.ground.swap(field);
}

const DgCourseSegment *dg_course_segments(int *count)
{
    dg_course_build_line();
    *count = SEGMENT_COUNT;
    return g_segments;
}

const DgCourseFeature *dg_course_features(int *count)
{
    dg_course_build_line();
    *count = (int)g_line.features.size();
    return g_line.features.data();
}

float dg_course_length(void)
{
    dg_course_build_line();
    return g_line.length;
}

static float dg_course_piece_height(const ProfilePiece &p, float t)
{
    switch (p.shape) {
    case SHAPE_EASE:
        return p.h0 + (p.h1 - p.h0) * dg_img_smoothstep(0.0f, 1.0f, t);
    case SHAPE_TAKEOFF:
        return p.h0 + (p.h1 - p.h0) * (3.0f * t * t - t * t * t) * 0.5f;
    case SHAPE_LANDING: {
        float u = 1.0f - t;
        return p.h1 + (p.h0 - p.h1) * (3.0f * u * u - u * u * u) * 0.5f;
    }
    case SHAPE_BUMPS:
        return p.h1 * 0.5f * (1.0f - cosf(2.0f * PI * (float)p.count * t));
    default:
        return p.h0;
    }
}

float dg_course_profile(float s)
{
    dg_course_build_line();
    s = dg_course_wrap(s);
    for (int i = 0; i < SHAPE_COUNT; i++) {
        const FeatureShape &f = g_shapes[i];
        float u = s - f.feature.start;
        if (u < 0.0f || u >= f.feature.length)
            continue;
        for (int k = 0; k < f.piece_count; k++) {
            if (u < f.pieces[k].length)
                return dg_course_piece_height(f.pieces[k], u / f.pieces[k].length);
            u -= f.pieces[k].length;
        }
    }
    return 0.0f;
}

float dg_course_width(float s)
{
    dg_course_build_line();
    s = dg_course_wrap(s);
    const float NARROW = 32.0f, WIDE = 64.0f;
    // Wide from the last turn's exit through the start grid and the first stretch, then narrowing.
    float widen = dg_img_smoothstep(g_line.length - 60.0f, g_line.length, s);
    float narrow = s < 240.0f ? 1.0f - dg_img_smoothstep(140.0f, 240.0f, s) : 0.0f;
    return NARROW + (WIDE - NARROW) * std::max(widen, narrow);
}

void dg_course_point(float s, DgCoursePoint *out)
{
    dg_course_build_line();
    s = dg_course_wrap(s);
    int seg = 0;
    while (seg + 1 < SEGMENT_COUNT && s >= g_line.seg_start_s[seg + 1])
        seg++;
    float heading;
    out->s = s;
    out->segment = seg;
    dg_course_place(seg, s - g_line.seg_start_s[seg], &out->x, &out->z, &heading);
    out->dir_x = cosf(heading);
    out->dir_z = sinf(heading);
    out->width = dg_course_width(s);
    float fi = s / g_line.step;
    int n = (int)g_line.ground.size();
    int i0 = (int)fi % n, i1 = (i0 + 1) % n;
    float t = fi - floorf(fi);
    out->height = g_line.ground[(size_t)i0] +
                  (g_line.ground[(size_t)i1] - g_line.ground[(size_t)i0]) * t +
                  dg_course_profile(s);
}

float dg_course_field_height(float x, float z)
{
    // Gently rolling meadow, rising into banks along the edges of the square.
    float roll = 6.0f * dg_noise_fbm(x / 160.0f, z / 160.0f, 4, 11u) - 3.0f;
    // A rounded square around the middle of the field, so the banks have no corner creases.
    float dx = (x - DG_COURSE_WORLD_SIZE * 0.5f) / 512.0f,
          dz = (z - DG_COURSE_WORLD_SIZE * 0.5f) / 512.0f;
    float r = 512.0f * sqrtf(sqrtf(dx * dx * dx * dx + dz * dz * dz * dz));
    float rim = (22.0f + 14.0f * dg_noise_fbm(x / 90.0f, z / 90.0f, 3, 23u)) *
                dg_img_smoothstep(330.0f, 500.0f, r);
    return roll + rim;
}

// How much of a turn's berm applies at s: full inside the turn, easing in and out over 25 ft.
// Returns the berm height and the turn's direction (+1 right, -1 left) in `side`.
static float dg_course_berm(float s, float *side)
{
    float best = 0.0f;
    *side = 0.0f;
    for (int i = 0; i < SEGMENT_COUNT; i++) {
        const DgCourseSegment &g = g_segments[i];
        if (g.kind != DG_COURSE_TURN)
            continue;
        float s0 = g_line.seg_start_s[i], s1 = s0 + g.length;
        for (int wrap = -1; wrap <= 1; wrap++) {
            float v = s + (float)wrap * g_line.length;
            float k = dg_img_smoothstep(s0 - 25.0f, s0 + 10.0f, v) *
                      dg_img_smoothstep(s1 + 25.0f, s1 - 10.0f, v);
            if (k * g.bank > best) {
                best = k * g.bank;
                *side = g.angle > 0.0f ? 1.0f : -1.0f;
            }
        }
    }
    return best;
}

// Nearest centre-line sample of every grid point within reach, built once.
static std::vector<int> g_nearest;

static void dg_course_build_lookup(void)
{
    if (!g_nearest.empty())
        return;
    dg_course_build_line();
    g_nearest.assign((size_t)DG_COURSE_GRID * DG_COURSE_GRID, -1);
    std::vector<float> best((size_t)DG_COURSE_GRID * DG_COURSE_GRID,
                            DG_COURSE_REACH * DG_COURSE_REACH);
    int reach = (int)ceilf(DG_COURSE_REACH / DG_COURSE_SPACING);
    int n = (int)g_line.sx.size();
    for (int i = 0; i < n; i++) {
        float px = g_line.sx[(size_t)i], pz = g_line.sz[(size_t)i];
        int gx0 = (int)lroundf(px / DG_COURSE_SPACING), gz0 = (int)lroundf(pz / DG_COURSE_SPACING);
        for (int gz = std::max(0, gz0 - reach); gz <= std::min(DG_COURSE_GRID - 1, gz0 + reach);
             gz++)
            for (int gx = std::max(0, gx0 - reach); gx <= std::min(DG_COURSE_GRID - 1, gx0 + reach);
                 gx++) {
                float dx = gx * DG_COURSE_SPACING - px, dz = gz * DG_COURSE_SPACING - pz;
                float d2 = dx * dx + dz * dz;
                size_t at = (size_t)gx + (size_t)DG_COURSE_GRID * (size_t)gz;
                if (d2 < best[at]) {
                    best[at] = d2;
                    g_nearest[at] = i;
                }
            }
    }
}

int dg_course_locate(float x, float z, float *s, float *offset)
{
    dg_course_build_lookup();
    int gx = std::min(std::max((int)lroundf(x / DG_COURSE_SPACING), 0), DG_COURSE_GRID - 1);
    int gz = std::min(std::max((int)lroundf(z / DG_COURSE_SPACING), 0), DG_COURSE_GRID - 1);
    int hint = g_nearest[(size_t)gx + (size_t)DG_COURSE_GRID * (size_t)gz];
    if (hint < 0)
        return 0;
    // The nearest sample near the hint, then the exact foot point on the line pieces either side.
    int n = (int)g_line.sx.size();
    int besti = hint;
    float bestd = 1e30f;
    for (int k = -8; k <= 8; k++) {
        int i = ((hint + k) % n + n) % n;
        float dx = x - g_line.sx[(size_t)i], dz = z - g_line.sz[(size_t)i];
        if (dx * dx + dz * dz < bestd) {
            bestd = dx * dx + dz * dz;
            besti = i;
        }
    }
    float best_s = (float)besti * g_line.step, best_d2 = bestd;
    for (int k = -1; k <= 0; k++) {
        int a = ((besti + k) % n + n) % n, b = (a + 1) % n;
        float ax = g_line.sx[(size_t)a], az = g_line.sz[(size_t)a];
        float ex = g_line.sx[(size_t)b] - ax, ez = g_line.sz[(size_t)b] - az;
        float len2 = ex * ex + ez * ez;
        float t = len2 > 0.0f ? ((x - ax) * ex + (z - az) * ez) / len2 : 0.0f;
        t = std::min(std::max(t, 0.0f), 1.0f);
        float fx = ax + ex * t - x, fz = az + ez * t - z;
        if (fx * fx + fz * fz <= best_d2) {
            best_d2 = fx * fx + fz * fz;
            best_s = ((float)a + t) * g_line.step;
        }
    }
    if (best_d2 > DG_COURSE_REACH * DG_COURSE_REACH)
        return 0;
    DgCoursePoint p;
    dg_course_point(best_s, &p);
    *s = p.s;
    // Right of travel is (-dir_z, dir_x).
    *offset = (x - p.x) * -p.dir_z + (z - p.z) * p.dir_x;
    return 1;
}

float dg_course_ground_height(float x, float z)
{
    float field = dg_course_field_height(x, z);
    float s, offset;
    if (!dg_course_locate(x, z, &s, &offset))
        return field;
    DgCoursePoint p;
    dg_course_point(s, &p);
    float half = p.width * 0.5f;
    float side;
    float bank = dg_course_berm(s, &side);
    // Outside of a turn is to the left of a right turn and to the right of a left turn.
    float out = side != 0.0f ? -offset * side : 0.0f;
    float surface = p.height;
    float core = half + 1.5f;
    if (bank > 0.0f && out > 0.0f) {
        float lip = half + 4.0f;
        float r = std::min(out, lip) / half;
        surface += bank * r * r;
        core = lip;
    }
    float w = dg_img_smoothstep(core + DG_COURSE_SHOULDER, core, fabsf(offset));
    return field + (surface - field) * w;
}

const float *dg_course_grid_heights(void)
{
    static std::vector<float> heights;
    if (heights.empty()) {
        heights.resize((size_t)DG_COURSE_GRID * DG_COURSE_GRID);
        for (int z = 0; z < DG_COURSE_GRID; z++)
            for (int x = 0; x < DG_COURSE_GRID; x++)
                heights[(size_t)x + (size_t)DG_COURSE_GRID * (size_t)z] = dg_course_ground_height(
                    (float)x * DG_COURSE_SPACING, (float)z * DG_COURSE_SPACING);
    }
    return heights.data();
}
