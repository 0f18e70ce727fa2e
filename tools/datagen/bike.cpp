// Data generator: bike collision shapes, the procedural motocross bike, wheels and bike skins.
#include "tools/datagen/bike.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "bike/bikedef.h"
#include "tools/datagen/noise.h"

static const float PI = 3.14159265358979f;

const char *const DG_BIKE_FIXED_SHAPES[7] = {
    "generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp", "generic_swingarm.shp",
    "front_wheel.shp",   "rear_wheel.shp",         "generic_rider.shp"};

// --- collision shapes ---------------------------------------------------------------------------

// Every sphere grips like rubber on rubber and is as stiff as a tyre against other spheres.
#define SPHERE(x, y, z, r)                                                                         \
    {                                                                                              \
        {x, y, z}, r, 1.0f, 25000.0f, 2500.0f                                                      \
    }

// The frame: the tank and the seat, kept well above the ground line even with both ends of the
// suspension bottomed (the frame's origin rides about 2 ft up).
static const DgShapeSphere FRAME_SPHERES[] = {
    SPHERE(0.0f, 0.95f, -0.70f, 0.5f),
    SPHERE(0.0f, 1.10f, 0.55f, 0.5f),
    SPHERE(0.0f, 0.25f, -0.30f, 0.45f),
};
// The bars and clamps turn with the steering.
static const DgShapeSphere FORK_UPPER_SPHERES[] = {
    SPHERE(0.0f, 0.30f, 0.10f, 0.30f),
    SPHERE(0.0f, 0.95f, 0.62f, 0.30f),
};
// Inside the front wheel's circle, so the tyre always meets a bump before the fork does.
static const DgShapeSphere FORK_LOWER_SPHERES[] = {
    SPHERE(0.0f, 0.10f, 0.05f, 0.22f),
};
// Inside the rear wheel's circle for the same reason.
static const DgShapeSphere SWINGARM_SPHERES[] = {
    SPHERE(0.0f, 0.10f, 0.25f, 0.22f),
};
// The rims, against other bikes and the statues only (the ground meets the wheels as tori).
static const DgShapeSphere FRONT_WHEEL_SPHERES[] = {
    SPHERE(0.0f, 0.83f, 0.0f, 0.34f),
    SPHERE(0.0f, -0.83f, 0.0f, 0.34f),
    SPHERE(0.0f, 0.0f, 0.83f, 0.34f),
    SPHERE(0.0f, 0.0f, -0.83f, 0.34f),
};
static const DgShapeSphere REAR_WHEEL_SPHERES[] = {
    SPHERE(0.0f, 0.75f, 0.0f, 0.34f),
    SPHERE(0.0f, -0.75f, 0.0f, 0.34f),
    SPHERE(0.0f, 0.0f, 0.75f, 0.34f),
    SPHERE(0.0f, 0.0f, -0.75f, 0.34f),
};
// The rider: head (at the head point), torso and hips. Seated upright the lowest of them (the
// hips) stays about 3.5 ft above flat ground; upside down the head is the first to land, which
// is how a head-first crash is told.
static const DgShapeSphere RIDER_SPHERES[] = {
    SPHERE(0.0f, 0.81f, -0.94f, 0.45f),
    SPHERE(0.0f, 0.05f, -0.15f, 0.55f),
    SPHERE(0.0f, -0.45f, 0.55f, 0.45f),
};

#undef SPHERE

const DgShapeSphere *dg_bike_shape(const char *name, int *count)
{
    static const struct {
        const char *name;
        const DgShapeSphere *spheres;
        int count;
    } SHAPES[] = {
        {"generic_frame.shp", FRAME_SPHERES, 3},
        {"generic_fork_upper.shp", FORK_UPPER_SPHERES, 2},
        {"generic_fork_lower.shp", FORK_LOWER_SPHERES, 1},
        {"generic_swingarm.shp", SWINGARM_SPHERES, 1},
        {"front_wheel.shp", FRONT_WHEEL_SPHERES, 4},
        {"rear_wheel.shp", REAR_WHEEL_SPHERES, 4},
        {"generic_rider.shp", RIDER_SPHERES, 3},
    };
    for (const auto &s : SHAPES)
        if (strcmp(s.name, name) == 0) {
            *count = s.count;
            return s.spheres;
        }
    *count = 0;
    return nullptr;
}

std::vector<uint8_t> dg_bike_shape_text(const DgShapeSphere *spheres, int count)
{
    std::string out = std::to_string(count) + "\n";
    for (int i = 0; i < count; i++) {
        char line[160];
        const DgShapeSphere &s = spheres[i];
        snprintf(line, sizeof line, "%g %g %g %g %g %g %g\n", (double)s.centre[0],
                 (double)s.centre[1], (double)s.centre[2], (double)s.radius, (double)s.friction,
                 (double)s.stiffness, (double)s.damping);
        out += line;
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}

// --- skin layout ----------------------------------------------------------------------------------

// Regions of a bike skin (pixels of the 256 x 256 picture).
static const DgUvRect UV_GRAPHIC = {2, 2, 126, 126};     // plastic with the stripes
static const DgUvRect UV_PLASTIC = {130, 2, 158, 30};    // plain plastic
static const DgUvRect UV_ACCENT = {162, 2, 190, 30};     // the scheme's second colour
static const DgUvRect UV_BLACK = {194, 2, 222, 30};      // rubber, grips, seat base
static const DgUvRect UV_SEAT = {226, 2, 254, 30};       // seat cover
static const DgUvRect UV_ALLOY = {130, 34, 158, 62};     // frame spars, swingarm
static const DgUvRect UV_ENGINE = {162, 34, 190, 62};    // engine castings
static const DgUvRect UV_CHROME = {194, 34, 222, 62};    // fork legs, exhaust
static const DgUvRect UV_GOLD = {226, 34, 254, 62};      // fork tubes, chain
static const DgUvRect UV_RADIATOR = {130, 66, 190, 126}; // radiator grille
static const DgUvRect UV_SPRING = {194, 66, 222, 94};    // shock spring
static const DgUvRect UV_TANK = {2, 130, 254, 254};      // tank and fenders: colour fading dark

// Regions of a wheel skin.
static const DgUvRect UV_TYRE = {2, 2, 254, 126};      // knobby tread, wrapped around the tyre
static const DgUvRect UV_RIM = {2, 130, 62, 190};      // rim
static const DgUvRect UV_SPOKE = {66, 130, 126, 190};  // spokes and nipples
static const DgUvRect UV_HUB = {130, 130, 190, 190};   // hub, axle
static const DgUvRect UV_DISC = {194, 130, 254, 190};  // brake disc
static const DgUvRect UV_SPROCKET = {2, 194, 62, 254}; // rear sprocket

// The number plates map the plate texture whole.
static const DgUvRect UV_PLATE = {0, 0, (float)DG_BIKE_PLATE_PIXELS, (float)DG_BIKE_PLATE_PIXELS};

// --- geometry helpers -------------------------------------------------------------------------------

struct V3 {
    float x, y, z;
};

static V3 v3(float x, float y, float z)
{
    return {x, y, z};
}
static V3 add(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
static V3 sub(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
static V3 mul(V3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
static V3 unit(V3 a)
{
    float l = sqrtf(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0 ? mul(a, 1 / l) : a;
}
static V3 mirror(V3 a)
{
    return {-a.x, a.y, a.z};
}
static V3 of(const float p[3])
{
    return {p[0], p[1], p[2]};
}

static void tube(DgPart *p, V3 a, V3 b, float ra, float rb, int sides, const DgUvRect &uv)
{
    float fa[3] = {a.x, a.y, a.z}, fb[3] = {b.x, b.y, b.z};
    dg_mesh_tube(p, fa, fb, ra, rb, sides, uv);
}

static void pipe(DgPart *p, const std::vector<V3> &pts, float r, int sides, const DgUvRect &uv)
{
    std::vector<float> f;
    for (const V3 &q : pts) {
        f.push_back(q.x);
        f.push_back(q.y);
        f.push_back(q.z);
    }
    dg_mesh_pipe(p, f.data(), (int)pts.size(), r, sides, uv);
}

// A pipe and its mirror image across the bike's centre plane.
static void pipe_pair(DgPart *p, const std::vector<V3> &pts, float r, int sides, const DgUvRect &uv)
{
    pipe(p, pts, r, sides, uv);
    std::vector<V3> m;
    for (const V3 &q : pts)
        m.push_back(mirror(q));
    pipe(p, m, r, sides, uv);
}

static void blob(DgPart *p, V3 c, V3 r, float power, const DgUvRect &uv, int rings = 10,
                 int segments = 16)
{
    float fc[3] = {c.x, c.y, c.z}, fr[3] = {r.x, r.y, r.z};
    dg_mesh_blob(p, fc, fr, power, rings, segments, uv);
}

static void box(DgPart *p, V3 c, V3 ax, V3 ay, V3 az, const DgUvRect &uv)
{
    float fc[3] = {c.x, c.y, c.z}, fx[3] = {ax.x, ax.y, ax.z}, fy[3] = {ay.x, ay.y, ay.z},
          fz[3] = {az.x, az.y, az.z};
    dg_mesh_box(p, fc, fx, fy, fz, uv);
}

// A box along the segment a..b, `w` wide across x and `t` thick across the segment in y-z.
static void beam(DgPart *p, V3 a, V3 b, float w, float t, const DgUvRect &uv)
{
    V3 d = sub(b, a), along = mul(d, 0.5f);
    V3 n = unit(v3(0, -d.z, d.y));
    box(p, mul(add(a, b), 0.5f), v3(w * 0.5f, 0, 0), along, mul(n, t * 0.5f), uv);
}

static void disc(DgPart *p, V3 c, V3 axis, float r, float thickness, int sides, const DgUvRect &uv)
{
    float fc[3] = {c.x, c.y, c.z}, fa[3] = {axis.x, axis.y, axis.z};
    dg_mesh_disc(p, fc, fa, r, thickness, sides, uv);
}

// A slab of a (y, z) outline on one side (x0..x1) and its mirror on the other.
static void slab_pair(DgPart *p, const std::vector<float> &yz, float x0, float x1,
                      const DgUvRect &uv)
{
    dg_mesh_slab(p, yz.data(), (int)yz.size() / 2, x0, x1, uv, 1);
    dg_mesh_slab(p, yz.data(), (int)yz.size() / 2, -x1, -x0, uv, 0);
}

// The definition every bike shares its geometry with, and its points in a body's frame.
static const BikeDefinition *geometry(void)
{
    return g_bikedefs[0];
}

static V3 local(const float world[3], const float body[3])
{
    return v3(world[0] - body[0], world[1] - body[1], world[2] - body[2]);
}

// The fork axis (from the lower fork's point up to the steering head), unit length.
static V3 fork_axis(void)
{
    const BikeDefinition *d = geometry();
    return unit(sub(of(d->steer_pos), of(d->fork_lower_pos)));
}

// How far the fork legs sit ahead of the steering axis: the front axle's offset from it.
static V3 fork_offset(void)
{
    const BikeDefinition *d = geometry();
    V3 a = sub(of(d->front_wheel.pos), of(d->steer_pos)), ax = fork_axis();
    float t = a.y * ax.y + a.z * ax.z;
    return sub(a, mul(ax, t));
}

// A lit part of the skin, and a reflective coat over the shiny parts.
static int lit_part(DgModel *m)
{
    return dg_mesh_add_part(m, 24.0f, 1.0f, 0.45f, 0.45f, 0.45f);
}
static int shine_part(DgModel *m)
{
    return dg_mesh_add_part(m, -1.0f, 0.35f, 1.0f, 1.0f, 1.0f);
}

// --- the bike parts ---------------------------------------------------------------------------------

static DgModel frame_model(void)
{
    const BikeDefinition *d = geometry();
    DgModel m = dg_mesh_model(0, DG_BIKE_SKIN_PIXELS, DG_BIKE_SKIN_PIXELS);
    lit_part(&m);
    shine_part(&m);
    DgPart *p = &m.parts[0], *s = &m.parts[1];
    V3 head = local(d->steer_pos, d->frame_pos), ax = fork_axis();
    V3 pivot = local(d->pivot_pos, d->frame_pos);

    // Head tube and the twin spars down to the swingarm pivot.
    tube(p, add(head, mul(ax, -0.08f)), add(head, mul(ax, 0.48f)), 0.12f, 0.12f, 12, UV_ALLOY);
    pipe_pair(p,
              {add(head, v3(0.08f, 0.28f, 0.12f)), v3(0.26f, 0.98f, -0.65f),
               v3(0.30f, 0.62f, 0.12f), v3(0.29f, 0.05f, 0.50f), v3(0.27f, pivot.y, pivot.z)},
              0.1f, 8, UV_ALLOY);
    // Down tube and the cradle under the engine.
    pipe(p, {add(head, v3(0, -0.05f, -0.02f)), v3(0, 0.25f, -1.22f), v3(0, -0.70f, -0.92f)}, 0.075f,
         8, UV_ALLOY);
    pipe_pair(p,
              {v3(0, -0.70f, -0.92f), v3(0.17f, -0.95f, -0.58f), v3(0.19f, -1.02f, 0.20f),
               v3(0.25f, -0.62f, 0.52f)},
              0.06f, 8, UV_ALLOY);
    // Subframe up to the rear fender.
    pipe_pair(p, {v3(0.30f, 0.66f, 0.28f), v3(0.23f, 1.05f, 1.75f)}, 0.05f, 6, UV_ALLOY);
    pipe_pair(p, {v3(0.29f, 0.05f, 0.52f), v3(0.23f, 0.98f, 1.45f)}, 0.045f, 6, UV_ALLOY);
    tube(p, add(pivot, v3(-0.34f, 0, 0)), add(pivot, v3(0.34f, 0, 0)), 0.085f, 0.085f, 10,
         UV_ENGINE);

    // Engine: crankcase, side covers, the cylinder leaning forward and its head.
    blob(p, v3(0, -0.52f, -0.22f), v3(0.27f, 0.40f, 0.55f), 3.0f, UV_ENGINE);
    disc(p, v3(0.27f, -0.55f, -0.08f), v3(1, 0, 0), 0.30f, 0.08f, 18, UV_ENGINE);
    disc(p, v3(-0.26f, -0.50f, -0.30f), v3(1, 0, 0), 0.24f, 0.08f, 18, UV_ENGINE);
    V3 cyl_dir = unit(v3(0, 0.95f, -0.32f)), cyl_side = unit(v3(0, 0.32f, 0.95f));
    box(p, v3(0, 0.12f, -0.52f), v3(0.2f, 0, 0), mul(cyl_dir, 0.34f), mul(cyl_side, 0.22f),
        UV_ENGINE);
    for (int i = 0; i < 4; i++)
        box(p, add(v3(0, 0.12f, -0.52f), mul(cyl_dir, -0.2f + 0.12f * (float)i)), v3(0.26f, 0, 0),
            mul(cyl_dir, 0.025f), mul(cyl_side, 0.26f), UV_ENGINE);
    box(p, v3(0, 0.50f, -0.64f), v3(0.23f, 0, 0), mul(cyl_dir, 0.10f), mul(cyl_side, 0.26f),
        UV_CHROME);

    // Radiators either side of the down tube.
    for (int side = -1; side <= 1; side += 2)
        box(p, v3(0.31f * (float)side, 0.35f, -0.98f), v3(0.05f, 0, 0), v3(0, 0.40f, 0.06f),
            v3(0, -0.03f, 0.19f), UV_RADIATOR);

    // Tank, shrouds, seat, rear fender and the airbox covers.
    blob(p, v3(0, 1.12f, -0.62f), v3(0.36f, 0.28f, 0.58f), 2.5f, UV_TANK, 12, 20);
    slab_pair(
        p,
        {1.32f, -1.22f, 1.20f, -0.30f, 0.80f, 0.05f, 0.18f, -0.50f, -0.06f, -1.02f, 0.52f, -1.38f},
        0.34f, 0.38f, UV_GRAPHIC);
    blob(p, v3(0, 1.42f, 0.55f), v3(0.27f, 0.13f, 1.18f), 4.0f, UV_SEAT, 10, 20);
    blob(p, v3(0, 1.30f, 0.60f), v3(0.30f, 0.08f, 1.05f), 4.0f, UV_BLACK, 6, 16);
    V3 fender_dir = unit(v3(0, 0.22f, 1.0f));
    box(p, v3(0, 1.33f, 2.05f), v3(0.26f, 0, 0), mul(fender_dir, 0.65f),
        mul(v3(0, 1.0f, -0.22f), 0.03f), UV_TANK);
    slab_pair(p, {1.28f, 0.30f, 1.30f, 1.10f, 0.80f, 0.95f, 0.62f, 0.35f}, 0.30f, 0.33f,
              UV_PLASTIC);

    // Exhaust: the header out of the cylinder's front, round under the right side and up into
    // the silencer under the seat.
    std::vector<V3> header = {v3(0.05f, 0.40f, -0.85f),  v3(0.18f, 0.10f, -1.02f),
                              v3(0.30f, -0.30f, -0.85f), v3(0.36f, -0.38f, -0.20f),
                              v3(0.39f, 0.15f, 0.45f),   v3(0.41f, 0.48f, 0.95f)};
    pipe(p, header, 0.07f, 10, UV_CHROME);
    pipe(s, header, 0.074f, 10, UV_CHROME);
    tube(p, v3(0.41f, 0.48f, 0.95f), v3(0.41f, 0.80f, 1.95f), 0.17f, 0.15f, 14, UV_CHROME);
    tube(s, v3(0.41f, 0.48f, 0.95f), v3(0.41f, 0.80f, 1.95f), 0.175f, 0.155f, 14, UV_CHROME);
    tube(p, v3(0.41f, 0.80f, 1.95f), v3(0.41f, 0.82f, 2.02f), 0.08f, 0.07f, 10, UV_BLACK);

    // Rear shock and its spring.
    tube(p, v3(0, 0.72f, 0.30f), v3(0, -0.32f, 0.70f), 0.05f, 0.05f, 8, UV_CHROME);
    tube(p, v3(0, 0.55f, 0.37f), v3(0, -0.10f, 0.62f), 0.11f, 0.11f, 12, UV_SPRING);
    tube(p, v3(0.12f, 0.75f, 0.20f), v3(0.12f, 0.40f, 0.32f), 0.07f, 0.07f, 8, UV_ENGINE);

    // Footpegs with their brackets, at the rider's peg points.
    for (int side = 0; side < 2; side++) {
        V3 peg = of(d->rider_points[7 + side]);
        float sx = peg.x < 0 ? -1.0f : 1.0f;
        box(p, peg, v3(0.15f, 0, 0), v3(0, 0.035f, 0), v3(0, 0, 0.07f), UV_ENGINE);
        box(p, add(peg, v3(-0.15f * sx, 0.05f, 0.02f)), v3(0.04f, 0, 0), v3(0, 0.09f, 0),
            v3(0, 0, 0.08f), UV_ALLOY);
    }
    // Brake pedal (right) and gear lever (left).
    beam(p, v3(0.42f, -0.45f, 0.55f), v3(0.42f, -0.58f, -0.15f), 0.05f, 0.05f, UV_ENGINE);
    beam(p, v3(-0.42f, -0.38f, 0.30f), v3(-0.42f, -0.48f, -0.22f), 0.05f, 0.05f, UV_ENGINE);
    return m;
}

// Points on the fork legs' line: the steering axis moved forward by the axle's offset.
static V3 leg_point(float t, float x, const float body[3])
{
    const BikeDefinition *d = geometry();
    V3 base = add(of(d->steer_pos), fork_offset());
    V3 w = add(base, mul(fork_axis(), t));
    return v3(x, w.y - body[1], w.z - body[2]);
}

static DgModel fork_upper_model(void)
{
    const BikeDefinition *d = geometry();
    DgModel m = dg_mesh_model(0, DG_BIKE_SKIN_PIXELS, DG_BIKE_SKIN_PIXELS);
    lit_part(&m);
    shine_part(&m);
    DgPart *p = &m.parts[0], *s = &m.parts[1];
    V3 ax = fork_axis(), off = fork_offset();
    float leg_x = d->fork_spacing * 0.5f;
    // The outer fork tubes, clamped at two heights.
    for (int side = -1; side <= 1; side += 2) {
        V3 a = leg_point(-1.0f, leg_x * (float)side, d->steer_pos),
           b = leg_point(0.62f, leg_x * (float)side, d->steer_pos);
        tube(p, a, b, 0.115f, 0.115f, 14, UV_GOLD);
        tube(s, a, b, 0.119f, 0.119f, 14, UV_GOLD);
        tube(p, add(a, mul(ax, -0.04f)), a, 0.125f, 0.125f, 14, UV_BLACK);
    }
    for (int k = 0; k < 2; k++) {
        float t = k == 0 ? -0.08f : 0.52f;
        V3 c = add(mul(ax, t), mul(off, 0.5f));
        box(p, c, v3(leg_x + 0.17f, 0, 0), mul(ax, 0.05f), mul(unit(off), 0.20f), UV_ALLOY);
    }
    // Risers, the bar with its pad, and the grips at the rider's grip points.
    V3 grip_l = of(d->rider_points[5]), grip_r = of(d->rider_points[6]);
    V3 top = mul(ax, 0.56f);
    for (int side = -1; side <= 1; side += 2)
        tube(p, add(top, v3(0.14f * (float)side, 0, 0)),
             v3(0.14f * (float)side, grip_l.y - 0.20f, grip_l.z - 0.13f), 0.05f, 0.045f, 8,
             UV_ALLOY);
    V3 mid = v3(0, grip_l.y - 0.20f, grip_l.z - 0.13f);
    std::vector<V3> bar = {add(grip_l, v3(-0.14f, 0.01f, 0.01f)),
                           grip_l,
                           v3(grip_l.x * 0.62f, grip_l.y - 0.05f, grip_l.z - 0.03f),
                           v3(-0.30f, mid.y, mid.z),
                           v3(0.30f, mid.y, mid.z),
                           v3(grip_r.x * 0.62f, grip_r.y - 0.05f, grip_r.z - 0.03f),
                           grip_r,
                           add(grip_r, v3(0.14f, 0.01f, 0.01f))};
    pipe(p, bar, 0.055f, 8, UV_ALLOY);
    blob(p, add(mid, v3(0, 0.05f, 0)), v3(0.26f, 0.07f, 0.07f), 3.0f, UV_ACCENT, 6, 12);
    tube(p, v3(grip_l.x * 0.70f, grip_l.y - 0.03f, grip_l.z - 0.02f),
         add(grip_l, v3(-0.15f, 0.01f, 0.01f)), 0.075f, 0.075f, 10, UV_BLACK);
    tube(p, v3(grip_r.x * 0.70f, grip_r.y - 0.03f, grip_r.z - 0.02f),
         add(grip_r, v3(0.15f, 0.01f, 0.01f)), 0.075f, 0.075f, 10, UV_BLACK);
    // Levers ahead of the grips.
    for (int side = -1; side <= 1; side += 2) {
        V3 g = side < 0 ? grip_l : grip_r;
        beam(p, v3(g.x * 0.72f, g.y, g.z - 0.06f), v3(g.x * 1.02f, g.y - 0.02f, g.z - 0.22f), 0.03f,
             0.035f, UV_ALLOY);
    }

    // The front fender: a band over the tyre, following an arc round the axle.
    V3 axle = local(d->front_wheel.pos, d->steer_pos);
    std::vector<float> band;
    const int N = 10;
    for (int i = 0; i <= N; i++) {
        float a = (-0.55f + 1.45f * (float)i / N);
        band.push_back(axle.y + 1.62f * cosf(a));
        band.push_back(axle.z - 1.62f * sinf(a));
    }
    for (int i = N; i >= 0; i--) {
        float a = (-0.55f + 1.45f * (float)i / N);
        band.push_back(axle.y + 1.57f * cosf(a));
        band.push_back(axle.z - 1.57f * sinf(a));
    }
    dg_mesh_slab(p, band.data(), (int)band.size() / 2, -0.27f, 0.27f, UV_TANK, 0);
    return m;
}

static DgModel fork_lower_model(void)
{
    const BikeDefinition *d = geometry();
    DgModel m = dg_mesh_model(0, DG_BIKE_SKIN_PIXELS, DG_BIKE_SKIN_PIXELS);
    lit_part(&m);
    shine_part(&m);
    DgPart *p = &m.parts[0], *s = &m.parts[1];
    V3 ax = fork_axis(), off = unit(fork_offset());
    V3 axle = local(d->front_wheel.pos, d->fork_lower_pos);
    float leg_x = d->fork_spacing * 0.5f;
    for (int side = -1; side <= 1; side += 2) {
        V3 foot = add(axle, v3(leg_x * (float)side, 0, 0));
        V3 top = add(foot, mul(ax, 1.35f));
        tube(p, add(foot, mul(ax, 0.05f)), top, 0.08f, 0.08f, 12, UV_CHROME);
        tube(s, add(foot, mul(ax, 0.05f)), top, 0.084f, 0.084f, 12, UV_CHROME);
        // Axle lug and the leg guard in front of the slider.
        box(p, add(foot, mul(ax, 0.02f)), v3(0.07f, 0, 0), mul(ax, 0.14f), mul(off, 0.11f),
            UV_ENGINE);
        box(p, add(add(foot, mul(ax, 0.52f)), mul(off, 0.08f)), v3(0.06f, 0, 0), mul(ax, 0.36f),
            mul(off, 0.05f), UV_PLASTIC);
    }
    tube(p, add(axle, v3(-leg_x - 0.08f, 0, 0)), add(axle, v3(leg_x + 0.08f, 0, 0)), 0.045f, 0.045f,
         8, UV_ALLOY);
    // Brake caliper on the left leg, over the disc's edge behind the axle.
    box(p, add(axle, v3(-0.26f, 0.22f, 0.26f)), v3(0.05f, 0, 0), v3(0, 0.11f, -0.04f),
        v3(0, 0.04f, 0.09f), UV_ENGINE);
    return m;
}

static DgModel swingarm_model(void)
{
    const BikeDefinition *d = geometry();
    DgModel m = dg_mesh_model(0, DG_BIKE_SKIN_PIXELS, DG_BIKE_SKIN_PIXELS);
    lit_part(&m);
    DgPart *p = &m.parts[0];
    V3 pivot = local(d->pivot_pos, d->swingarm_pos),
       axle = local(d->rear_wheel.pos, d->swingarm_pos);
    for (int side = -1; side <= 1; side += 2) {
        float sx = (float)side;
        std::vector<V3> arm = {add(pivot, v3(0.30f * sx, 0, 0.05f)),
                               add(mul(add(pivot, axle), 0.5f), v3(0.40f * sx, 0.02f, 0)),
                               add(axle, v3(0.43f * sx, 0, -0.10f))};
        pipe(p, arm, 0.085f, 6, UV_ALLOY);
        box(p, add(axle, v3(0.43f * sx, 0, 0.02f)), v3(0.05f, 0, 0), v3(0, 0.08f, 0),
            v3(0, 0, 0.12f), UV_ALLOY);
    }
    tube(p, add(pivot, v3(-0.36f, 0, 0)), add(pivot, v3(0.36f, 0, 0)), 0.09f, 0.09f, 10, UV_ALLOY);
    box(p, add(pivot, v3(0, 0.0f, 0.42f)), v3(0.38f, 0, 0), v3(0, 0.06f, 0), v3(0, 0, 0.10f),
        UV_ALLOY);
    // Linkage under the pivot, the chain on the left and the rear caliper on the right.
    box(p, add(pivot, v3(0, -0.22f, 0.38f)), v3(0.10f, 0, 0), v3(0, 0.07f, 0), v3(0, 0, 0.22f),
        UV_ENGINE);
    pipe(p,
         {add(pivot, v3(-0.50f, 0.16f, -0.05f)), add(axle, v3(-0.50f, 0.33f, 0)),
          add(axle, v3(-0.50f, -0.33f, 0)), add(pivot, v3(-0.50f, -0.12f, -0.05f))},
         0.03f, 6, UV_GOLD);
    beam(p, add(pivot, v3(-0.50f, 0.22f, 0.2f)), add(axle, v3(-0.50f, 0.42f, -0.35f)), 0.04f, 0.05f,
         UV_BLACK);
    box(p, add(axle, v3(0.30f, -0.20f, -0.22f)), v3(0.05f, 0, 0), v3(0, 0.10f, 0.04f),
        v3(0, -0.03f, 0.09f), UV_ENGINE);
    return m;
}

// The side plates under the seat carry the race number: the plate texture is laid across each
// plate so that the number reads the right way round from either side.
static DgModel side_plates_model(void)
{
    DgModel m = dg_mesh_model(0, DG_BIKE_PLATE_PIXELS, DG_BIKE_PLATE_PIXELS);
    dg_mesh_add_part(&m, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f);
    DgPart *p = &m.parts[0];
    std::vector<float> yz = {1.38f, 0.32f, 1.42f, 1.42f, 0.88f, 1.30f, 0.80f, 0.42f};
    dg_mesh_slab(p, yz.data(), 4, 0.36f, 0.39f, UV_PLATE, 1);
    dg_mesh_slab(p, yz.data(), 4, -0.39f, -0.36f, UV_PLATE, 0);
    // The faces towards the bike show the plate's background only: seen through the wheel or
    // past the seat a mirrored number would look wrong.
    for (DgVertex &v : p->vertices)
        if (v.normal[0] * v.pos[0] < -0.5f * fabsf(v.pos[0])) {
            v.uv[0] = 2.0f;
            v.uv[1] = 2.0f;
        }
    return m;
}

// The front plate in front of the bars, facing forward (its picture's right edge on the bike's
// left, as a rider coming the other way sees it).
static DgModel front_plate_model(void)
{
    DgModel m = dg_mesh_model(0, DG_BIKE_PLATE_PIXELS, DG_BIKE_PLATE_PIXELS);
    dg_mesh_add_part(&m, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f);
    DgPart *p = &m.parts[0];
    V3 ax = fork_axis(), fwd = unit(v3(0, ax.z, -ax.y));
    V3 c = add(mul(ax, 0.30f), mul(fwd, 0.34f));
    box(p, c, v3(-0.42f, 0, 0), mul(ax, -0.40f), mul(fwd, 0.02f), UV_PLATE);
    return m;
}

static DgModel wheel_model(int rear)
{
    const BikeDefinition *d = geometry();
    const WheelSpec &w = rear ? d->rear_wheel : d->front_wheel;
    DgModel m = dg_mesh_model(0, DG_BIKE_WHEEL_PIXELS, DG_BIKE_WHEEL_PIXELS);
    lit_part(&m);
    m.parts[0].shininess = 12.0f;
    DgPart *p = &m.parts[0];
    float c[3] = {0, 0, 0}, x[3] = {1, 0, 0};
    dg_mesh_torus(p, c, x, w.radius, w.tyre_radius, 64, 12, 26, 0.045f, UV_TYRE);
    float rim = w.radius - w.tyre_radius * 0.82f;
    dg_mesh_torus(p, c, x, rim, 0.05f, 48, 6, 0, 0, UV_RIM);
    tube(p, v3(-0.24f, 0, 0), v3(0.24f, 0, 0), 0.11f, 0.11f, 14, UV_HUB);
    for (int side = -1; side <= 1; side += 2)
        disc(p, v3(0.16f * (float)side, 0, 0), v3(1, 0, 0), 0.15f, 0.03f, 14, UV_HUB);
    // 32 spokes crossing from the hub flanges to alternate sides of the rim.
    for (int i = 0; i < 32; i++) {
        float a = 2 * PI * (float)i / 32, b = a + (i % 2 ? 0.45f : -0.45f);
        float side = (i / 2) % 2 ? 0.15f : -0.15f;
        V3 hub = v3(side, 0.14f * cosf(b), 0.14f * sinf(b));
        V3 end = v3(side * 0.15f, (rim - 0.03f) * cosf(a), (rim - 0.03f) * sinf(a));
        tube(p, hub, end, 0.012f, 0.012f, 4, UV_SPOKE);
    }
    // Brake disc (front on the left, rear on the right) and the rear sprocket on the left.
    float disc_x = rear ? 0.22f : -0.22f;
    disc(p, v3(disc_x, 0, 0), v3(1, 0, 0), rear ? 0.31f : 0.36f, 0.025f, 28, UV_DISC);
    if (rear) {
        float hub[3] = {-0.23f, 0, 0};
        dg_mesh_torus(p, hub, x, 0.30f, 0.025f, 50, 4, 50, 0.02f, UV_SPROCKET);
        disc(p, v3(-0.23f, 0, 0), v3(1, 0, 0), 0.29f, 0.02f, 20, UV_SPROCKET);
    }
    return m;
}

DgModel dg_bike_model(const char *part)
{
    if (strcmp(part, "frame") == 0)
        return frame_model();
    if (strcmp(part, "fork_upper") == 0)
        return fork_upper_model();
    if (strcmp(part, "fork_lower") == 0)
        return fork_lower_model();
    if (strcmp(part, "swingarm") == 0)
        return swingarm_model();
    if (strcmp(part, "side_plates") == 0)
        return side_plates_model();
    if (strcmp(part, "front_plate") == 0)
        return front_plate_model();
    if (strcmp(part, "front_wheel") == 0)
        return wheel_model(0);
    if (strcmp(part, "rear_wheel") == 0)
        return wheel_model(1);
    return dg_mesh_model(0, 1, 1);
}

// --- skins --------------------------------------------------------------------------------------------

struct Scheme {
    float main[3];   // plastics
    float accent[3]; // second colour of the graphics
    float third[3];  // pinstripe
    float plate_bg[3];
    float plate_fg[3];
};

// The maker's colours of a base, read from its name, and the roster's two alternatives.
static Scheme scheme_of(const char *base, int alt)
{
    static const Scheme RED = {{0.80f, 0.06f, 0.05f},
                               {0.95f, 0.95f, 0.95f},
                               {0.1f, 0.1f, 0.1f},
                               {0.80f, 0.06f, 0.05f},
                               {1, 1, 1}};
    static const Scheme GREEN = {
        {0.35f, 0.78f, 0.08f}, {0.08f, 0.08f, 0.08f}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}};
    static const Scheme YELLOW = {
        {0.98f, 0.82f, 0.05f}, {0.05f, 0.15f, 0.60f}, {1, 1, 1}, {0.98f, 0.82f, 0.05f}, {0, 0, 0}};
    static const Scheme BLUE = {{0.06f, 0.22f, 0.78f},
                                {0.95f, 0.95f, 0.95f},
                                {0.9f, 0.1f, 0.1f},
                                {0.06f, 0.22f, 0.78f},
                                {1, 1, 1}};
    static const Scheme ORANGE = {
        {0.98f, 0.42f, 0.02f}, {0.08f, 0.08f, 0.08f}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}};
    static const Scheme SPECIAL = {{0.94f, 0.94f, 0.92f},
                                   {0.06f, 0.22f, 0.78f},
                                   {0.9f, 0.7f, 0.1f},
                                   {0.06f, 0.22f, 0.78f},
                                   {1, 1, 1}};
    Scheme s = strstr(base, "_se")  ? SPECIAL
               : strstr(base, "sx") ? ORANGE
               : strstr(base, "kx") ? GREEN
               : strstr(base, "rm") ? YELLOW
               : strstr(base, "yz") ? BLUE
                                    : RED;
    if (alt == 1) {
        // Dark plastics with the maker's colour as the graphics.
        Scheme d = s;
        for (int c = 0; c < 3; c++) {
            d.accent[c] = s.main[c];
            d.main[c] = 0.09f + 0.06f * s.main[c];
            d.plate_bg[c] = 0.08f;
            d.plate_fg[c] = s.main[c];
        }
        return d;
    }
    if (alt == 2) {
        // White plastics, the maker's colour in the graphics.
        Scheme w = s;
        for (int c = 0; c < 3; c++) {
            w.accent[c] = s.main[c];
            w.main[c] = 0.93f;
            w.plate_bg[c] = s.main[c];
            w.plate_fg[c] = 1.0f;
        }
        return w;
    }
    return s;
}

static void paint(DgImage *img, const DgUvRect &r, const float rgb[3], float grain, uint32_t seed)
{
    // Each swatch reaches two pixels past its rectangle so that filtered edges keep its colour.
    dg_img_paint(img, (int)r.x0 - 2, (int)r.y0 - 2, (int)r.x1 + 2, (int)r.y1 + 2, rgb, grain, seed);
}

DgImage dg_bike_skin(const char *base, int alt)
{
    Scheme s = scheme_of(base, alt);
    DgImage img = dg_img_make(DG_BIKE_SKIN_PIXELS, DG_BIKE_SKIN_PIXELS, 3);
    static const float BLACK[3] = {0.06f, 0.06f, 0.065f}, SEAT[3] = {0.10f, 0.10f, 0.11f},
                       ALLOY[3] = {0.68f, 0.69f, 0.70f}, ENGINE[3] = {0.22f, 0.22f, 0.24f},
                       CHROME[3] = {0.86f, 0.87f, 0.90f}, GOLD[3] = {0.80f, 0.62f, 0.22f},
                       SPRING[3] = {0.90f, 0.75f, 0.10f};
    paint(&img, UV_PLASTIC, s.main, 0.02f, 1);
    paint(&img, UV_ACCENT, s.accent, 0.02f, 2);
    paint(&img, UV_BLACK, BLACK, 0.02f, 3);
    paint(&img, UV_SEAT, SEAT, 0.05f, 4);
    paint(&img, UV_ALLOY, ALLOY, 0.04f, 5);
    paint(&img, UV_ENGINE, ENGINE, 0.04f, 6);
    paint(&img, UV_CHROME, CHROME, 0.02f, 7);
    paint(&img, UV_GOLD, GOLD, 0.03f, 8);
    paint(&img, UV_SPRING, SPRING, 0.02f, 9);
    // Radiator: fins as thin dark lines on grey.
    for (int y = (int)UV_RADIATOR.y0 - 2; y < (int)UV_RADIATOR.y1 + 2; y++)
        for (int x = (int)UV_RADIATOR.x0 - 2; x < (int)UV_RADIATOR.x1 + 2; x++) {
            uint8_t *px = dg_img_at(&img, x, y);
            float v = (x % 3 == 0 || y % 6 == 0) ? 0.18f : 0.42f;
            px[0] = px[1] = px[2] = dg_img_byte(v);
        }
    // The graphics panel: the main colour with a sweeping accent band edged by a pinstripe,
    // a darker lower edge and a number-board shaped highlight.
    for (int y = (int)UV_GRAPHIC.y0 - 2; y < (int)UV_GRAPHIC.y1 + 2; y++)
        for (int x = (int)UV_GRAPHIC.x0 - 2; x < (int)UV_GRAPHIC.x1 + 2; x++) {
            float u = (x - UV_GRAPHIC.x0) / (UV_GRAPHIC.x1 - UV_GRAPHIC.x0),
                  v = (y - UV_GRAPHIC.y0) / (UV_GRAPHIC.y1 - UV_GRAPHIC.y0);
            float band = v - (0.25f + 0.45f * u * u);
            float rgb[3];
            for (int c = 0; c < 3; c++) {
                float col = s.main[c];
                if (band > 0.0f && band < 0.22f)
                    col = s.accent[c];
                if (fabsf(band - 0.25f) < 0.018f || fabsf(band + 0.03f) < 0.012f)
                    col = s.third[c];
                col *= 1.0f - 0.25f * dg_img_smoothstep(0.75f, 1.0f, v);
                rgb[c] = col + 0.02f * (dg_noise_unit(x, y, 11) - 0.5f);
            }
            uint8_t *px = dg_img_at(&img, x, y);
            for (int c = 0; c < 3; c++)
                px[c] = dg_img_byte(rgb[c]);
        }
    // Tank and fenders: the main colour, a light sheen across the middle and darker at the ends.
    for (int y = (int)UV_TANK.y0 - 2; y < (int)UV_TANK.y1 + 2 && y < img.height; y++)
        for (int x = (int)UV_TANK.x0 - 2; x < (int)UV_TANK.x1 + 2 && x < img.width; x++) {
            if (x < 0)
                continue;
            float v = (y - UV_TANK.y0) / (UV_TANK.y1 - UV_TANK.y0);
            float sheen = 0.12f * expf(-powf((v - 0.35f) * 6.0f, 2.0f));
            float shade = 1.0f - 0.3f * dg_img_smoothstep(0.7f, 1.0f, v);
            uint8_t *px = dg_img_at(&img, x, y);
            for (int c = 0; c < 3; c++)
                px[c] = dg_img_byte(s.main[c] * shade + sheen);
        }
    return img;
}

std::string dg_bike_skin_info(const char *base, int alt)
{
    Scheme s = scheme_of(base, alt);
    char text[160];
    snprintf(text, sizeof text,
             "[numberbackground:%.3f,%.3f,%.3f]\n[numberforeground:%.3f,%.3f,%.3f]\n",
             (double)s.plate_bg[0], (double)s.plate_bg[1], (double)s.plate_bg[2],
             (double)s.plate_fg[0], (double)s.plate_fg[1], (double)s.plate_fg[2]);
    return text;
}

DgImage dg_bike_wheel_skin(int alt)
{
    static const float RIMS[3][3] = {
        {0.10f, 0.10f, 0.11f}, {0.85f, 0.65f, 0.20f}, {0.10f, 0.25f, 0.75f}};
    static const float SPOKE[3] = {0.75f, 0.76f, 0.78f}, HUB[3] = {0.62f, 0.63f, 0.65f},
                       DISC[3] = {0.70f, 0.70f, 0.72f}, SPROCKET[3] = {0.80f, 0.45f, 0.08f};
    DgImage img = dg_img_make(DG_BIKE_WHEEL_PIXELS, DG_BIKE_WHEEL_PIXELS, 3);
    // The tread wraps once around the tyre along u and once around the tube along v: knobs show
    // as lighter blocks on the tread's crown, the sidewalls smooth.
    for (int y = (int)UV_TYRE.y0 - 2; y < (int)UV_TYRE.y1 + 2; y++)
        for (int x = (int)UV_TYRE.x0 - 2; x < (int)UV_TYRE.x1 + 2; x++) {
            float u = (x - UV_TYRE.x0) / (UV_TYRE.x1 - UV_TYRE.x0),
                  v = (y - UV_TYRE.y0) / (UV_TYRE.y1 - UV_TYRE.y0);
            float crown = cosf(2 * PI * v);
            float knob =
                fmodf(u * 26.0f + (sinf(2 * PI * v) > 0 ? 0.5f : 0.0f), 1.0f) < 0.55f ? 1.0f : 0.0f;
            float g = 0.09f + 0.05f * knob * dg_img_smoothstep(0.35f, 0.6f, crown) +
                      0.015f * dg_noise_unit(x, y, 21);
            uint8_t *px = dg_img_at(&img, x, y);
            px[0] = px[1] = px[2] = dg_img_byte(g);
        }
    paint(&img, UV_RIM, RIMS[alt % 3], 0.02f, 22);
    paint(&img, UV_SPOKE, SPOKE, 0.02f, 23);
    paint(&img, UV_HUB, HUB, 0.03f, 24);
    paint(&img, UV_DISC, DISC, 0.05f, 25);
    paint(&img, UV_SPROCKET, SPROCKET, 0.03f, 26);
    return img;
}

// --- the archive files -------------------------------------------------------------------------------

// An archive member named like an "@" asset name (without its "@").
static std::string member(const char *asset)
{
    return asset && asset[0] == '@' ? std::string(asset + 1) : std::string(asset ? asset : "");
}

// The skin's file name without "@" and ".png".
static std::string skin_base(const char *skin)
{
    std::string s = member(skin);
    size_t dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
}

static void add_skin(std::vector<DgFile> *files, const std::string &file, const char *base, int alt)
{
    DgImage img = dg_bike_skin(base, alt);
    files->push_back({file, dg_img_encode_png(&img)});
    std::string info = dg_bike_skin_info(base, alt);
    files->push_back({file + ".info", std::vector<uint8_t>(info.begin(), info.end())});
}

void dg_bike_make(std::vector<DgFile> *files)
{
    for (const char *name : DG_BIKE_FIXED_SHAPES) {
        int count;
        const DgShapeSphere *s = dg_bike_shape(name, &count);
        files->push_back({name, dg_bike_shape_text(s, count)});
    }

    // One bike for every base: the parts are the same, the skins carry the colours.
    static const char *const PARTS[] = {"frame",    "fork_upper",  "fork_lower",
                                        "swingarm", "side_plates", "front_plate"};
    std::vector<std::vector<uint8_t>> encoded;
    for (const char *part : PARTS) {
        DgModel m = dg_bike_model(part);
        encoded.push_back(dg_img_gzip(dg_mesh_encode(&m, part)));
    }
    std::set<std::string> done;
    for (int i = 0; g_bikedefs[i]; i++) {
        const BikeDefinition *d = g_bikedefs[i];
        const char *models[6] = {d->frame_model,    d->fork_upper_model,  d->fork_lower_model,
                                 d->swingarm_model, d->side_plates_model, d->front_plate_model};
        for (int k = 0; k < 6; k++)
            if (models[k] && done.insert(member(models[k])).second)
                files->push_back({member(models[k]) + ".gz", encoded[(size_t)k]});
        std::string skin = member(d->bike_skin);
        if (done.insert(skin).second)
            add_skin(files, skin, skin_base(d->bike_skin).c_str(), 0);
    }

    // The roster's alternative schemes, for the models its rows ride.
    static const char *const ROSTER_BASES[] = {"kx125",  "yz125",  "cr125",  "rm125",
                                               "crf250", "kx250f", "rmz250", "yz250f"};
    for (const char *base : ROSTER_BASES)
        for (int alt = 1; alt <= 2; alt++)
            add_skin(files, std::string(base) + "-alt" + std::to_string(alt) + ".png", base, alt);

    DgModel front = dg_bike_model("front_wheel"), rear = dg_bike_model("rear_wheel");
    files->push_back({"front_wheel.zv.gz", dg_img_gzip(dg_mesh_encode(&front, "front_wheel"))});
    files->push_back({"rear_wheel.zv.gz", dg_img_gzip(dg_mesh_encode(&rear, "rear_wheel"))});
    for (int alt = 0; alt <= 2; alt++) {
        DgImage w = dg_bike_wheel_skin(alt);
        files->push_back(
            {alt ? "wheels-alt" + std::to_string(alt) + ".png" : std::string("wheels.png"),
             dg_img_encode_png(&w)});
    }
}
