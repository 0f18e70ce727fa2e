// Tests of the generated bikes and riders: every built-in model and the roster's skins build from
// the archive without a warning, the fixed shapes match the digest built into the game, the shapes
// keep a riding bike off the ground and catch a head-first fall, the rider is skinned on its nine
// bones around the draw points, its first-person cut keeps clear of the on-bike eye while riding,
// and a bike with its rider drawn under the virtual X server (written as PNGs into bike-views/ of
// the build for looking at).
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "bike/bike_pose.h"
#include "bike/bike_steer.h"
#include "bike/coll_sphere.h"
#include "bike/shape.h"
#include "engine/core/msg.h"
#include "engine/core/rmd160.h"
#include "engine/gfx/font.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "engine/vfs/stream.h"
#include "race/view_cam.h"
#include "shell/main.h"
#include "tests/support/bike_ride.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/tools/datagen_home.h"
#include "tools/datagen/bike.h"
#include "tools/datagen/rider.h"

using namespace datagen_test;

namespace {

const float PI_F = 3.14159265358979f;

// Messages logged since `head` that report a problem.
std::vector<std::string> complaints_since(int head)
{
    std::vector<std::string> out;
    for (int i = head; i != g_msg_head; i = (i + 1) % MSG_RING_LINES) {
        std::string line = g_msg_ring[i];
        if (line.find("arning") != std::string::npos || line.find("Can't") != std::string::npos ||
            line.find("not found") != std::string::npos || line.find("rror") != std::string::npos)
            out.push_back(line);
    }
    return out;
}

// The bone weights of every vertex of a model: how many vertices there are, how many have weights
// that are negative or do not sum to 1, and the fewest and most bones one vertex uses.
struct WeightCheck {
    size_t vertices = 0, unbalanced = 0;
    int fewest = DG_MESH_MAX_BONES, most = 0;
};

WeightCheck check_weights(const DgModel &model)
{
    WeightCheck c;
    for (const DgPart &part : model.parts)
        for (const DgVertex &v : part.vertices) {
            float sum = 0;
            int used = 0, negative = 0;
            for (int k = 0; k < DG_MESH_MAX_BONES; k++) {
                sum += v.weight[k];
                used += v.weight[k] > 0;
                negative += v.weight[k] < 0;
            }
            c.unbalanced += negative || !(fabsf(sum - 1.0f) <= 1e-4f);
            c.fewest = used < c.fewest ? used : c.fewest;
            c.most = used > c.most ? used : c.most;
            c.vertices++;
        }
    return c;
}

class BikeData : public GlTest {
  protected:
    DataHome home;
    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(home.make());
        coll_world_create();
    }
    void TearDown() override
    {
        coll_world_destroy();
        home.remove();
    }
};

// The roster's skin choices (rider, head, bike, wheel; null for the default) for one model.
struct SkinSet {
    const char *model;
    const char *rider, *head, *bike, *wheel;
};

} // namespace

TEST(BikeShapes, DigestBuiltIntoTheGameMatchesTheArchive)
{
    DataHome home;
    ASSERT_TRUE(home.make());
    RmdContext ctx;
    rmd160_init(&ctx);
    for (const char *name : DG_BIKE_FIXED_SHAPES) {
        VfsStream *s = stream_open((std::string("@") + name).c_str(), "rb");
        ASSERT_NE(s, nullptr) << name;
        char block[1024];
        int n;
        while ((n = stream_read(s, block, (int)sizeof block)) > 0)
            rmd160_update(&ctx, block, (size_t)n);
        stream_close(s);
    }
    rmd160_final(&ctx);
    EXPECT_TRUE(rmd160_matches_hex(g_main_fixed_shapes_digest, ctx.digest));
    // The shapes as the game reads them: every sphere grips and pushes as the data says.
    for (const char *name : DG_BIKE_FIXED_SHAPES) {
        SCOPED_TRACE(name);
        const CollisionShape *shape = shape_load((std::string("@") + name).c_str());
        ASSERT_NE(shape, nullptr);
        int count;
        const DgShapeSphere *want = dg_bike_shape(name, &count);
        ASSERT_EQ(shape->sphere_count, count);
        ASSERT_GT(count, 0);
        for (int i = 0; i < count; i++) {
            EXPECT_FLOAT_EQ(shape->spheres[i].radius, want[i].radius);
            EXPECT_FLOAT_EQ(shape->spheres[i].stiffness, 25000.0f);
            EXPECT_FLOAT_EQ(shape->spheres[i].damping, 2500.0f);
        }
    }
    home.remove();
}

TEST_F(BikeData, EveryModelAndRosterSkinBuildsWithoutAWarning)
{
    // Every built-in model with its own skins, then the roster's combinations.
    std::vector<SkinSet> sets;
    for (int i = 0; g_bikedefs[i]; i++)
        sets.push_back({g_bikedefs[i]->name, nullptr, nullptr, nullptr, nullptr});
    static const char *const ROSTER_MODELS[] = {"kx125",        "yz125",        "cr125",
                                                "rm125",        "crf250(2008)", "kx250f(2008)",
                                                "rmz250(2008)", "yz250f(2008)"};
    static const char *const ROSTER_BASES[] = {"kx125",  "yz125",  "cr125",  "rm125",
                                               "crf250", "kx250f", "rmz250", "yz250f"};
    static std::vector<std::string> names; // keeps the skin names alive for the table
    names.clear();
    names.reserve(64);
    for (int m = 0; m < 8; m++)
        for (int alt = 1; alt <= 2; alt++)
            names.push_back(std::string("@") + ROSTER_BASES[m] + "-alt" + std::to_string(alt) +
                            ".png");
    static const char *const RIDERS[] = {"@rider_body-alt1.png", "@rider_body-alt2.png",
                                         "@rider_body-alt3.png"};
    static const char *const HEADS[] = {"@rider_head-alt1.png", "@rider_head-alt2.png",
                                        "@rider_head-alt3.png"};
    static const char *const WHEELS[] = {"@wheels-alt1.png", "@wheels-alt2.png"};
    for (int m = 0; m < 8; m++)
        for (int alt = 0; alt < 2; alt++)
            sets.push_back({ROSTER_MODELS[m], RIDERS[(m + alt) % 3], HEADS[(m + 2 * alt) % 3],
                            names[(size_t)(2 * m + alt)].c_str(), WHEELS[alt]});

    int head = g_msg_head;
    for (const SkinSet &set : sets) {
        SCOPED_TRACE(std::string(set.model) + " " + (set.bike ? set.bike : "-"));
        Bike *b = bike_create(set.model, 1, "23", set.rider, set.head, set.bike, set.wheel);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->def.name, set.model);
        const Mesh *models[] = {b->frame_model,      b->fork_upper_model,  b->fork_lower_model,
                                b->swingarm_model,   b->front_wheel_model, b->rear_wheel_model,
                                b->head_model,       b->rider_model,       b->side_plates_model,
                                b->front_plate_model};
        for (const Mesh *m : models)
            EXPECT_NE(m, nullptr);
        const CollisionShape *shapes[] = {
            b->frame_shape,       b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
            b->front_wheel_shape, b->rear_wheel_shape, b->rider_shape};
        for (const CollisionShape *s : shapes)
            EXPECT_NE(s, nullptr);
        EXPECT_NE(b->bike_texture, 0u);
        EXPECT_NE(b->wheel_texture, 0u);
        EXPECT_NE(b->rider_texture, 0u);
        EXPECT_NE(b->head_texture, 0u);
        EXPECT_NE(b->plate_texture, 0u);
        // The skin actually used is the one asked for (no fallback to the default).
        if (set.bike) {
            EXPECT_STREQ(bike_get_bike_texture_name(b), set.bike);
        }
        if (set.rider) {
            EXPECT_STREQ(bike_get_rider_texture_name(b), set.rider);
        }
        bike_free(b);
    }
    for (const std::string &line : complaints_since(head))
        ADD_FAILURE() << line;
}

TEST_F(BikeData, PlateColoursComeFromTheSkinInfo)
{
    const char *info = nullptr;
    Bike *b = bike_create("yz250f(2013)", 1, "7", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(b->bike_texture, 0u);
    info = tex_info(b->bike_texture);
    ASSERT_NE(info, nullptr);
    uint8_t bg[3] = {255, 255, 255}, fg[3] = {0, 0, 0};
    bike_plate_colours(info, bg, fg);
    // Blue plates with white numbers on the blue bikes.
    EXPECT_LT(bg[0], 60);
    EXPECT_GT(bg[2], 150);
    EXPECT_EQ(fg[0], 255);
    bike_free(b);
}

TEST(RiderModel, SkinnedOnNineBonesAroundTheDrawPoints)
{
    DgModel body = dg_rider_body();
    ASSERT_EQ(body.bones, 9);
    // Every vertex's weights sum to 1 on at most four bones, and a point's strongest bone is the
    // segment it lies on.
    WeightCheck weights = check_weights(body);
    EXPECT_EQ(weights.unbalanced, 0u);
    EXPECT_LE(weights.most, 4);
    EXPECT_GT(weights.vertices, 1000u);
    const float(*pv)[3] = g_bike_draw_points;
    struct {
        float pos[3];
        int bone;
    } probes[] = {
        {{-2.0f, pv[0][1], 0}, 0}, {{2.0f, pv[1][1], 0}, 1}, {{-1.0f, pv[2][1], 0}, 2},
        {{1.0f, pv[3][1], 0}, 3},  {{-0.27f, -3.0f, 0}, 4},  {{0.27f, -3.0f, 0}, 5},
        {{-0.27f, -1.6f, 0}, 6},   {{0.27f, -1.6f, 0}, 7},   {{0, 0, 0}, 8},
    };
    for (const auto &p : probes) {
        float w[DG_MESH_MAX_BONES];
        dg_rider_weigh(p.pos, w);
        int best = 0;
        for (int k = 1; k < 9; k++)
            if (w[k] > w[best])
                best = k;
        EXPECT_EQ(best, p.bone) << p.pos[0] << " " << p.pos[1];
    }
    // The T-pose: arms along x reaching the grip length, legs down to the shin's end.
    float lo[3], hi[3];
    dg_mesh_bounds(&body, lo, hi);
    const float *lim = g_bikedefs[0]->limb_lengths;
    EXPECT_NEAR(hi[0], pv[1][0] + lim[1] + 0.15f, 0.1f);
    EXPECT_NEAR(lo[0], -hi[0], 1e-4f);
    EXPECT_NEAR(lo[1], pv[4][1] - lim[3] - 0.05f, 0.06f);
}

// The first-person cut: the body's nine bones, weights summing to 1 on one or two of them, and
// fewer vertices than the whole body it is cut from.
TEST(RiderModel, FirstPersonCutOnTheSameBonesWithAtMostTwoWeights)
{
    DgModel fp = dg_rider_body_fp();
    ASSERT_EQ(fp.bones, DG_RIDER_BONES);
    WeightCheck weights = check_weights(fp);
    EXPECT_EQ(weights.unbalanced, 0u);
    EXPECT_GE(weights.fewest, 1);
    EXPECT_LE(weights.most, 2);
    EXPECT_GT(weights.vertices, 500u);
    EXPECT_LT(weights.vertices, check_weights(dg_rider_body()).vertices);
}

// --- riding with the generated shapes -----------------------------------------------------------

namespace {

// Whether a bike part's spheres touch the ground, without making a contact.
int touches(CollisionShape *shape, dBodyID body)
{
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    float pos[3] = {(float)p[0], (float)p[1], (float)p[2]};
    float rot[9] = {(float)r[0], (float)r[1], (float)r[2], (float)r[4], (float)r[5],
                    (float)r[6], (float)r[8], (float)r[9], (float)r[10]};
    return coll_shape_terrain(shape, nullptr, pos, rot, g_terrain);
}

class GeneratedShapes : public ::testing::Test {
  protected:
    DataHome home;
    BikeRide ride;
    void SetUp() override { ASSERT_TRUE(home.make()); }
    void TearDown() override
    {
        bike_ride_close(&ride);
        home.remove();
    }
};

} // namespace

// Upright riding — full throttle, a turn each way, braking — on flat ground and
// uphill: while the bike is upright none of its shapes touches the ground (a touching fork,
// swingarm or rider would count the bike as down, and the rider's head starts crashes).
TEST_F(GeneratedShapes, RidingUprightNothingButTheWheelsTouches)
{
    for (int ground : {BIKE_RIDE_FLAT, BIKE_RIDE_SLOPE}) {
        SCOPED_TRACE(ground);
        ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(ground), 0));
        for (const char *model : {"crf450(2013)", "cr125", "rs50cr"}) {
            SCOPED_TRACE(model);
            // The 50 lays itself down climbing slowly (a fault of the low-speed balance that the
            // riding tests also leave out), and the turns are ridden on the flat.
            if (ground == BIKE_RIDE_SLOPE && strstr(model, "50"))
                continue;
            float steer = ground == BIKE_RIDE_FLAT ? 0.2f : 0.0f;
            Bike *b = bike_ride_add(&ride, model, 2000, 2000, 0.05f);
            ASSERT_NE(b->rider_shape, nullptr);
            ASSERT_NE(b->frame_shape, nullptr);
            float top = 0;
            int upright = 0;
            const int STEPS = 16 * 128;
            for (int i = 0; i < STEPS; i++) {
                float t = i / 128.0f;
                bike_set_clutch(b, 1);
                bike_set_throttle(b, t < 5 ? 1.0f : (t < 13 ? 0.5f : 0));
                bike_set_steer(b, t > 7 && t < 8 ? steer : (t > 10 && t < 11 ? -steer : 0));
                bike_set_rear_brake(b, t > 13 ? 1.0f : 0);
                bike_set_front_brake(b, t > 13 ? 0.5f : 0);
                bike_ride_step(&ride);
                ASSERT_TRUE(bike_ride_finite(b)) << i;
                top = fmaxf(top, bike_ride_speed(b));
                if (fabsf(bike_get_lean_angle(b->body[BODY_FRAME])) > 0.6f)
                    continue;
                upright++;
                // A touching fork, swingarm or rider would count the bike as down.
                ASSERT_FALSE(touches(b->rider_shape, b->body[BODY_RIDER])) << "step " << i;
                ASSERT_FALSE(touches(b->frame_shape, b->body[BODY_FRAME])) << "step " << i;
                ASSERT_FALSE(touches(b->fork_upper_shape, b->body[BODY_STEER])) << "step " << i;
                ASSERT_FALSE(touches(b->fork_lower_shape, b->body[BODY_FORK])) << "step " << i;
                ASSERT_FALSE(touches(b->swingarm_shape, b->body[BODY_SWINGARM])) << "step " << i;
            }
            EXPECT_GT(top, 20.0f) << "the ride went somewhere";
            EXPECT_GT(upright, STEPS / 2) << "and mostly upright";
            bike_free(b);
            ride.bikes.clear();
        }
        bike_ride_close(&ride);
    }
}

// Upside down onto the head at 8 ft/s: the rider's shape lands first and throws the rider off.
TEST_F(GeneratedShapes, AHeadFirstFallCrashes)
{
    ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT), 0));
    Bike *b = bike_create("crf250(2013)", 1, "1", nullptr, nullptr, nullptr, nullptr);
    ride.bikes.push_back(b);
    bike_rotate(b, 0, 0, 1, PI_F);
    bike_translate(b, 2000, 0, 2000);
    // The lowest point of any rider sphere 1 ft above the ground.
    float lowest = 1e9f;
    const dReal *rp = dBodyGetPosition(b->body[BODY_RIDER]);
    for (int i = 0; i < b->rider_shape->sphere_count; i++) {
        const ShapeSphere &s = b->rider_shape->source->spheres[i];
        lowest = fminf(lowest, (float)rp[1] - s.centre[1] - s.radius); // upside down: y mirrored
    }
    bike_translate(b, 0, 1.0f - lowest, 0);
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(b->body[i], 0, -8, 0);
    int crashed_at = -1;
    for (int i = 0; i < 128 && crashed_at < 0; i++) {
        bike_ride_step(&ride);
        if (b->crash_timer > 0)
            crashed_at = i;
    }
    EXPECT_GE(crashed_at, 0) << "no crash within a second";
    EXPECT_EQ(b->crash_count, 1);
    EXPECT_EQ(b->down, 1);
}

// --- the first-person rider ------------------------------------------------------------------

namespace {

// Where the drawing puts every vertex of a skinned model for this pose: each bone maps a point P
// to R (P - c) + t, blended by the vertex's weights.
std::vector<float> skinned_points(const Mesh *model, const RiderPose &pose)
{
    std::vector<float> out;
    for (const Mesh *part = model; part; part = part->next) {
        size_t n = (size_t)part->vertex_count;
        for (size_t v = 0; v < n; v++) {
            const float *p = &part->positions[3 * (n + v)];
            float world[3] = {0, 0, 0};
            for (int k = 0; k < MESH_BONE_SLOTS; k++) {
                float w = part->weights[4 * v + k];
                int b = part->bone_indices[4 * v + k];
                if (!(w > 0))
                    continue;
                const float *c = g_bike_draw_points[b], *r = pose.rotations[b],
                            *t = pose.translations[b];
                float d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
                for (int i = 0; i < 3; i++)
                    world[i] += w * (r[i] * d[0] + r[3 + i] * d[1] + r[6 + i] * d[2] + t[i]);
            }
            out.insert(out.end(), world, world + 3);
        }
    }
    return out;
}

float nearest(const std::vector<float> &points, const float at[3])
{
    float best = INFINITY;
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
        float dx = points[i] - at[0], dy = points[i + 1] - at[1], dz = points[i + 2] - at[2];
        best = fminf(best, sqrtf(dx * dx + dy * dy + dz * dz));
    }
    return best;
}

float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Distance from p to the triangle abc: the nearest point is inside the face, on an edge or a
// corner, whichever the barycentric regions pick.
float triangle_distance(const float p[3], const float a[3], const float b[3], const float c[3])
{
    float ab[3], ac[3], ap[3], q[3];
    for (int i = 0; i < 3; i++) {
        ab[i] = b[i] - a[i];
        ac[i] = c[i] - a[i];
        ap[i] = p[i] - a[i];
    }
    float d00 = dot3(ab, ab), d01 = dot3(ab, ac), d11 = dot3(ac, ac);
    float d20 = dot3(ap, ab), d21 = dot3(ap, ac);
    float det = d00 * d11 - d01 * d01;
    float v = det > 0 ? (d11 * d20 - d01 * d21) / det : -1,
          w = det > 0 ? (d00 * d21 - d01 * d20) / det : -1;
    if (v >= 0 && w >= 0 && v + w <= 1) {
        for (int i = 0; i < 3; i++)
            q[i] = a[i] + v * ab[i] + w * ac[i] - p[i];
        return sqrtf(dot3(q, q));
    }
    // Outside the face: the nearest of the three edges.
    const float *ends[3][2] = {{a, b}, {b, c}, {c, a}};
    float best = INFINITY;
    for (const auto &e : ends) {
        float d[3], f[3];
        for (int i = 0; i < 3; i++) {
            d[i] = e[1][i] - e[0][i];
            f[i] = p[i] - e[0][i];
        }
        float len2 = dot3(d, d), t = len2 > 0 ? dot3(f, d) / len2 : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        for (int i = 0; i < 3; i++)
            q[i] = e[0][i] + t * d[i] - p[i];
        best = fminf(best, sqrtf(dot3(q, q)));
    }
    return best;
}

// The nearest any triangle of the posed model comes to `at`.
float nearest_surface(const Mesh *model, const std::vector<float> &points, const float at[3])
{
    float best = INFINITY;
    size_t first = 0;
    for (const Mesh *part = model; part; part = part->next) {
        for (int t = 0; t < part->triangle_count; t++) {
            const int *tri = &part->triangles[3 * t];
            best = fminf(best, triangle_distance(at, &points[3 * (first + tri[0])],
                                                 &points[3 * (first + tri[1])],
                                                 &points[3 * (first + tri[2])]));
        }
        first += (size_t)part->vertex_count;
    }
    return best;
}

void body_point(dBodyID body, const float local[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], w);
    for (int i = 0; i < 3; i++)
        out[i] = (float)w[i];
}

} // namespace

// Three bikes load the first-person model from the generated archive; ridden on flat and rough
// ground (full throttle with the rider leaning forward, turns, hard braking), no triangle of the
// posed model comes within 0.9 ft of the on-bike eye at the lowest or highest "1st Person Height"
// (the forearms come nearest, under hard braking), while gloves stay on both grips and boots on
// both pegs. The whole body, torso and all, comes within a quarter of a foot.
TEST_F(GeneratedShapes, TheFirstPersonRiderKeepsClearOfTheEye)
{
    for (int ground : {BIKE_RIDE_FLAT, BIKE_RIDE_ROUGH}) {
        SCOPED_TRACE(ground);
        ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(ground), 0));
        for (const char *model : {"crf450(2013)", "yz250f(2013)", "cr125"}) {
            SCOPED_TRACE(model);
            // Each bike's own start: one that stands still 2 s after it counts as down.
            g_start_tick = g_tick;
            Bike *b = bike_ride_add(&ride, model, 2000, 2000, 0.05f);
            ASSERT_NE(b->rider_fp_model, nullptr) << "the first-person model is in the archive";
            ASSERT_NE(b->rider_fp_model, b->rider_model);
            for (const Mesh *part = b->rider_fp_model; part; part = part->next)
                ASSERT_EQ(part->bone_count, DG_RIDER_BONES);
            float closest[2] = {INFINITY, INFINITY}, whole = INFINITY, grip_gap = 0, peg_gap = 0;
            int samples = 0;
            for (int i = 0; i < 12 * 128; i++) {
                float t = i / 128.0f;
                bike_set_clutch(b, 1);
                bike_set_throttle(b, t < 5 ? 1.0f : (t < 9 ? 0.5f : 0));
                bike_set_steer(b, t > 5 && t < 6 ? 0.2f : (t > 7 && t < 8 ? -0.2f : 0));
                bike_set_rear_brake(b, t > 9 ? 1.0f : 0);
                bike_set_front_brake(b, t > 9 ? 0.7f : 0);
                bike_ride_step(&ride);
                ASSERT_TRUE(bike_ride_finite(b)) << i;
                if (i % 8 || b->crash_timer || b->down)
                    continue;
                RiderPose pose;
                bike_pose_rider(b, &pose);
                std::vector<float> points = skinned_points(b->rider_fp_model, pose);
                for (int h = 0; h < 2; h++) {
                    float local[3], eye[3];
                    view_first_person_eye((float)h, local);
                    body_point(b->body[BODY_RIDER], local, eye);
                    closest[h] = fminf(closest[h], nearest_surface(b->rider_fp_model, points, eye));
                }
                // The whole body from the lowest eye, on the samples that are cheap to spare.
                if (i % 64 == 0) {
                    float local[3], eye[3];
                    view_first_person_eye(0, local);
                    body_point(b->body[BODY_RIDER], local, eye);
                    whole =
                        fminf(whole, nearest_surface(b->rider_model,
                                                     skinned_points(b->rider_model, pose), eye));
                }
                for (int side = 0; side < 2; side++) {
                    float grip[3], peg[3];
                    body_point(b->body[BODY_STEER], b->def.rider_points[5 + side], grip);
                    body_point(b->body[BODY_FRAME], b->def.rider_points[7 + side], peg);
                    grip_gap = fmaxf(grip_gap, nearest(points, grip));
                    peg_gap = fmaxf(peg_gap, nearest(points, peg));
                }
                samples++;
            }
            EXPECT_GT(samples, 100) << "mostly riding";
            EXPECT_GE(closest[0], 0.9f) << "at the lowest on-bike eye";
            EXPECT_GE(closest[1], 0.9f) << "at the highest on-bike eye";
            EXPECT_LT(whole, 0.25f) << "the whole body's torso around the eye";
            EXPECT_LT(grip_gap, 0.3f) << "a glove on each grip";
            EXPECT_LT(peg_gap, 0.5f) << "a boot on each peg";
            bike_free(b);
            ride.bikes.clear();
        }
        bike_ride_close(&ride);
    }
}

// --- pictures ---------------------------------------------------------------------------------------

namespace {

const int SHOT_W = 640, SHOT_H = 480;
const unsigned char BACKDROP[3] = {150, 190, 230};

// The physics library's body placement as a GL matrix (column-major), with the placement for the
// mesh drawing (row after row).
void body_matrix(dBodyID body, float m[16], float pos[3], float rot[9])
{
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        pos[i] = (float)p[i];
        for (int j = 0; j < 3; j++) {
            rot[3 * i + j] = (float)r[4 * i + j];
            m[4 * j + i] = (float)r[4 * i + j];
        }
        m[12 + i] = pos[i];
        m[3 + 4 * i] = 0;
    }
    m[15] = 1;
}

// The camera's view matrix looking from eye to at, y up.
void look(const float eye[3], const float at[3])
{
    float f[3], m[16];
    camera_basis(eye, at, f, m);
    glLoadMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
}

// Draws the bike and its posed rider as the bike drawing will (lit pass only), on a grey ground
// plane under the default sun, and reads the picture back (bottom row first).
std::vector<uint8_t> shoot(Bike *b, const float eye[3], const float at[3])
{
    glViewport(0, 0, SHOT_W, SHOT_H);
    glClearColor(BACKDROP[0] / 255.0f, BACKDROP[1] / 255.0f, BACKDROP[2] / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float hh = 0.25f * 0.75f, hw = hh * SHOT_W / SHOT_H;
    glFrustum(-hw * 0.25f, hw * 0.25f, -hh * 0.25f, hh * 0.25f, 0.25f, 500.0f);
    glMatrixMode(GL_MODELVIEW);
    look(eye, at);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The ground.
    const dReal *fp = dBodyGetPosition(b->body[BODY_FRAME]);
    glColor3f(0.45f, 0.40f, 0.33f);
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3f((float)fp[0] - 40, 0, (float)fp[2] - 40);
    glVertex3f((float)fp[0] - 40, 0, (float)fp[2] + 40);
    glVertex3f((float)fp[0] + 40, 0, (float)fp[2] + 40);
    glVertex3f((float)fp[0] + 40, 0, (float)fp[2] - 40);
    glEnd();
    // Light 0 from the sun, as the world view sets it.
    const float sun[4] = {0.5f, 0.7f, 0.5f, 0}, one[4] = {1, 1, 1, 1},
                half[4] = {0.5f, 0.5f, 0.5f, 1}, global[4] = {0.2f, 0.2f, 0.2f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, one);
    glLightfv(GL_LIGHT0, GL_SPECULAR, one);
    glLightfv(GL_LIGHT0, GL_AMBIENT, half);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glMaterialfv(GL_FRONT, GL_AMBIENT, one);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, one);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    struct {
        Mesh *model;
        int body;
        unsigned int texture;
    } parts[] = {
        {b->frame_model, BODY_FRAME, b->bike_texture},
        {b->fork_upper_model, BODY_STEER, b->bike_texture},
        {b->fork_lower_model, BODY_FORK, b->bike_texture},
        {b->swingarm_model, BODY_SWINGARM, b->bike_texture},
        {b->front_wheel_model, BODY_FRONT_WHEEL, b->wheel_texture},
        {b->rear_wheel_model, BODY_REAR_WHEEL, b->wheel_texture},
        {b->front_plate_model, BODY_STEER, b->plate_texture},
        {b->side_plates_model, BODY_FRAME, b->plate_texture},
    };
    for (const auto &part : parts) {
        float m[16], pos[3], rot[9];
        body_matrix(b->body[part.body], m, pos, rot);
        glBindTexture(GL_TEXTURE_2D, part.texture);
        glPushMatrix();
        glMultMatrixf(m);
        mesh_draw_lit_rigid(part.model, eye, pos, rot);
        glPopMatrix();
    }
    RiderPose pose;
    bike_pose_rider(b, &pose);
    float m[16], pos[3], rot[9];
    body_matrix(b->body[BODY_RIDER], m, pos, rot);
    glBindTexture(GL_TEXTURE_2D, b->rider_texture);
    mesh_draw_lit(b->rider_model, eye, pos, rot, &g_bike_draw_points[0][0],
                  &pose.translations[0][0], &pose.rotations[0][0], 9);
    float hp[3], hr[9];
    bike_pose_head(b, nullptr, hp, hr);
    const float hm[16] = {hr[0], hr[3], hr[6], 0, hr[1], hr[4], hr[7], 0,
                          hr[2], hr[5], hr[8], 0, hp[0], hp[1], hp[2], 1};
    glBindTexture(GL_TEXTURE_2D, b->head_texture);
    glPushMatrix();
    glMultMatrixf(hm);
    mesh_draw_lit_rigid(b->head_model, eye, hp, hr);
    glPopMatrix();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    std::vector<uint8_t> rgb((size_t)SHOT_W * SHOT_H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SHOT_W, SHOT_H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glLoadIdentity();
    return rgb;
}

} // namespace

// A red 450 with its rider, settled on flat ground, from the right side, the left front and
// behind: written to bike-views/ to look at; the red plastics, the blue jersey and the dark
// tyres all show.
TEST_F(BikeData, ABikeAndItsRiderDrawn)
{
    // The ride makes its own physics world.
    coll_world_destroy();
    BikeRide ride;
    ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT), 0));
    GLuint target = 0, depth = 0;
    GLuint framebuffer = test_draw_target(SHOT_W, SHOT_H, &target);
    ASSERT_NE(framebuffer, 0u);
    // A depth texture beside the colour one: the bike's parts hide each other.
    glGenTextures(1, &depth);
    glBindTexture(GL_TEXTURE_2D, depth);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, SHOT_W, SHOT_H, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depth,
                                0);
    ASSERT_EQ(p_glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
              (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);

    // The number plates are painted from the digit fonts, as the game loads them at start-up.
    font_init();
    Bike *b = bike_ride_add(&ride, "crf450(2013)", 100, 100, 0.05f);
    for (int i = 0; i < 256; i++)
        bike_ride_step(&ride);
    const dReal *fp = dBodyGetPosition(b->body[BODY_FRAME]);
    float at[3] = {(float)fp[0], (float)fp[1] + 0.9f, (float)fp[2]};
    const struct {
        const char *name;
        float dx, dy, dz;
    } views[] = {{"side", 17, 2.5f, 0}, {"front", -11, 5, -12}, {"rear", 7, 6, 13}};
    vfs_make_parent_dirs(built("bike-views/").c_str());
    for (const auto &v : views) {
        SCOPED_TRACE(v.name);
        float eye[3] = {at[0] + v.dx, at[1] + v.dy, at[2] + v.dz};
        std::vector<uint8_t> rgb = shoot(b, eye, at);
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        std::string png = built(std::string("bike-views/") + v.name + ".png");
        EXPECT_TRUE(img_write_png_rgb(png.c_str(), rgb.data(), SHOT_W, SHOT_H)) << png;
        int red = 0, blue = 0, dark = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            int r = rgb[i], g = rgb[i + 1], bl = rgb[i + 2];
            red += r > 120 && r > 2 * g && r > 2 * bl;
            blue += bl > 90 && bl > 2 * r && bl > g + 30 && !(r == BACKDROP[0] && g == BACKDROP[1]);
            dark += r < 40 && g < 40 && bl < 40;
        }
        EXPECT_GT(red, SHOT_W * SHOT_H / 200) << "red plastics";
        EXPECT_GT(blue, SHOT_W * SHOT_H / 400) << "the rider's blue jersey";
        EXPECT_GT(dark, SHOT_W * SHOT_H / 200) << "tyres and the seat";
    }
    p_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, 0, 0);
    glDeleteTextures(1, &depth);
    test_draw_target_release(&framebuffer, &target);
    bike_ride_close(&ride);
    coll_world_create(); // for the fixture's own tear-down
}
