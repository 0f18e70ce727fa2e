// Riding tests over synthetic ground: a scenario table for one bike of each engine group (settle,
// full throttle, steering, braking, backing up) on flat and sloped ground, the whole crash cycle of
// a head-first drop, and results that do not depend on whether the rider is posed for drawing.
#include "bike/bike_step.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <math.h>
#include <stdarg.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "bike/bike_collide.h"
#include "bike/bike_crash.h"
#include "bike/bike_pose.h"
#include "bike/bike_steer.h"
#include "tests/support/bike_ride.h"

namespace {

const float PI_F = 3.14159265358979323846f;
const int STEPS_PER_S = 128;
const int RIDE_SECONDS = 60;

// One bike of each engine group.
const char *const GROUP_MODELS[] = {"crf450(2013)", "crf250(2013)", "cr250(2007)", "cr125",
                                    "rs50cr"};
const int GROUPS = 5;

// The scenario bikes face -z turned a little off the axis, as a start grid turns them. A bike
// placed exactly on an axis is mirror-symmetric: riding straight, its lean stays 0 to the last bit
// and the upright checks would prove nothing (exact axis headings are dropped in BikeAxisDrop).
const float TABLE_HEADING = 0.05f;

float heading_of(const Bike *b)
{
    const dReal *r = dBodyGetRotation(b->body[BODY_FRAME]);
    return atan2f((float)-r[2], (float)-r[10]); // the forward (-z) axis, angle about +y
}

float lean_of(const Bike *b)
{
    return bike_get_lean_angle(b->body[BODY_FRAME]);
}

// Distance travelled along the ground by the frame since the last call.
struct Odometer {
    float x = 0, z = 0, total = 0;
    void start(const Bike *b)
    {
        const dReal *p = dBodyGetPosition(b->body[BODY_FRAME]);
        x = (float)p[0];
        z = (float)p[2];
        total = 0;
    }
    void update(const Bike *b)
    {
        const dReal *p = dBodyGetPosition(b->body[BODY_FRAME]);
        total += hypotf((float)p[0] - x, (float)p[2] - z);
        x = (float)p[0];
        z = (float)p[2];
    }
};

// What one bike saw during a scenario.
struct Track {
    float top_speed = 0;       // ft/s
    float speed_at_30s = 0;    // ft/s
    float max_lean_riding = 0; // |lean| while the scenario wants the bike upright
    float heading_start = 0;
    float heading_change = 0;  // steering: heading change while the bars are turned
    float brake_speed = 0;     // speed when the brakes went on
    float brake_distance = -1; // ground covered until the bike stopped
    float back_distance = 0;   // backing up: frame displacement along its own +z axis
    Odometer odo;
    int braking = 0;
};

struct Scenario {
    const char *name;
    int ground;
    // Inputs at time t (s); `track` lets a scenario react to what the bike did.
    std::function<void(Bike *, float t, Track *)> drive;
    std::function<void(const Bike *, const Track &, const char *model)> check;
    int groups = GROUPS; // the first this many of GROUP_MODELS ride it
};

void full_throttle(Bike *b, float, Track *)
{
    bike_set_throttle(b, 1);
    bike_set_clutch(b, 1);
}

void upright_while(Bike *b, Track *tr, bool want)
{
    if (want)
        tr->max_lean_riding = fmaxf(tr->max_lean_riding, fabsf(lean_of(b)));
}

void check_settled(const Bike *b, const Track &tr, const char *model)
{
    EXPECT_LT(bike_ride_speed(b), 0.5f) << model;
    EXPECT_LT(fabsf(lean_of(b)), 0.2f) << model;
    EXPECT_EQ(b->crash_count, 0) << model;
    (void)tr;
}

void check_top_speed(const Bike *b, const Track &tr, const char *model, float lo, float hi)
{
    EXPECT_GE(tr.speed_at_30s, lo) << model;
    EXPECT_LE(tr.top_speed, hi) << model;
    EXPECT_LT(tr.max_lean_riding, 0.3f) << model;
    EXPECT_GE(b->gear, 2) << model << ": automatic shifting changed up";
    EXPECT_EQ(b->crash_count, 0) << model;
}

// Speed up, then both brakes until the bike stands.
void brake_drive(Bike *b, float t, Track *tr)
{
    bike_set_clutch(b, 1);
    if (t < 4.0f) {
        bike_set_throttle(b, 1);
        return;
    }
    bike_set_throttle(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    if (!tr->braking) {
        tr->braking = 1;
        tr->brake_speed = bike_ride_speed(b);
        tr->odo.start(b);
    } else if (tr->brake_distance < 0) {
        tr->odo.update(b);
        if (bike_ride_speed(b) < 0.5f)
            tr->brake_distance = tr->odo.total;
    }
}

// The stopping distance against the ideal one on grip 1 (v^2 / 2g): front antilock, the weight
// moving forward and grip falling as the tyres slide make it longer, never shorter.
void check_brake(const Bike *b, const Track &tr, const char *model)
{
    EXPECT_GT(tr.brake_speed, 15.0f) << model;
    ASSERT_GE(tr.brake_distance, 0.0f) << model << " never stopped";
    float ideal = tr.brake_speed * tr.brake_speed / 64.0f;
    EXPECT_GE(tr.brake_distance, 0.9f * ideal) << model;
    EXPECT_LE(tr.brake_distance, 3.0f * ideal) << model;
    EXPECT_EQ(b->crash_count, 0) << model;
}

void back_up_drive(Bike *b, float t, Track *tr)
{
    bike_set_back_up(b, 1);
    (void)t;
    (void)tr;
}

// 4 ft/s at the wave's top, with a little overshoot on the flat.
void check_back_up(const Bike *b, const Track &tr, const char *model, float limit)
{
    EXPECT_LE(tr.top_speed, limit) << model;
    EXPECT_GT(tr.back_distance, 10.0f) << model;
    EXPECT_EQ(b->crash_count, 0) << model;
}

// Steering: up to speed, then the bars to one side for 1.5 s (a longer pull lays the bike down).
void steer_drive(Bike *b, float t, Track *tr, float steer)
{
    bike_set_clutch(b, 1);
    bike_set_throttle(b, t < 5.0f ? 1.0f : (t < 14.0f ? 0.5f : 0.0f));
    bike_set_steer(b, t >= 5.0f && t < 6.5f ? steer : 0.0f);
    float h = heading_of(b);
    if (t == 5.0f)
        tr->heading_start = h;
    if (t == 6.5f)
        tr->heading_change = remainderf(h - tr->heading_start, 2 * PI_F);
}

// A positive steering input turns the bike to the rider's right: the heading about +y falls.
void check_steer(const Bike *b, const Track &tr, const char *model, float sign)
{
    EXPECT_GT(tr.heading_change * sign, 0.1f) << model;
    (void)b;
}

const Scenario SCENARIOS[] = {
    {"FlatSettles", BIKE_RIDE_FLAT, [](Bike *, float, Track *) {}, check_settled},
    {"SlopeSettles", BIKE_RIDE_SLOPE, [](Bike *, float, Track *) {}, check_settled},
    {"FlatFullThrottle", BIKE_RIDE_FLAT,
     [](Bike *b, float t, Track *tr) {
         full_throttle(b, t, tr);
         upright_while(b, tr, t > 2.0f);
     },
     [](const Bike *b, const Track &tr, const char *m) { check_top_speed(b, tr, m, 50, 180); }},
    {"UphillFullThrottle", BIKE_RIDE_SLOPE,
     [](Bike *b, float t, Track *tr) {
         full_throttle(b, t, tr);
         upright_while(b, tr, t > 2.0f);
     },
     [](const Bike *b, const Track &tr, const char *m) { check_top_speed(b, tr, m, 25, 180); },
     // Not the 50: it needs some 3 s to climb through 1 to 10 ft/s, and no bike left without
     // steering input holds itself upright in that band (the steering torque cannot balance it
     // so slowly, and the dab only rights a bike leaning past 1.25 times the lean limit of its
     // speed); the other groups are through it within a second.
     GROUPS - 1},
    {"FlatSteeringRight", BIKE_RIDE_FLAT,
     [](Bike *b, float t, Track *tr) { steer_drive(b, t, tr, 0.25f); },
     [](const Bike *b, const Track &tr, const char *m) { check_steer(b, tr, m, -1); }},
    {"FlatSteeringLeft", BIKE_RIDE_FLAT,
     [](Bike *b, float t, Track *tr) { steer_drive(b, t, tr, -0.25f); },
     [](const Bike *b, const Track &tr, const char *m) { check_steer(b, tr, m, 1); }},
    {"FlatBraking", BIKE_RIDE_FLAT, brake_drive, check_brake},
    {"FlatBackingUp", BIKE_RIDE_FLAT, back_up_drive,
     [](const Bike *b, const Track &tr, const char *m) { check_back_up(b, tr, m, 4.25f); }},
    // Downhill gravity helps; back up itself switches off at 5 ft/s.
    {"SlopeBackingUp", BIKE_RIDE_SLOPE, back_up_drive,
     [](const Bike *b, const Track &tr, const char *m) { check_back_up(b, tr, m, 5.0f); }},
};

class BikeRideScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(BikeRideScenario, OneBikeOfEachGroupFor60Seconds)
{
    const Scenario &sc = GetParam();
    BikeRide ride;
    ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(sc.ground)));
    const int groups = sc.groups;
    for (int m = 0; m < groups; m++) {
        Bike *b =
            bike_ride_add(&ride, GROUP_MODELS[m], 400.0f + 150.0f * m, 3900.0f, TABLE_HEADING);
        bike_set_auto_dab(b, 1);
        bike_set_auto_shift(b, 1);
    }
    std::vector<Track> tracks(groups);
    float start_pos[GROUPS][3];
    for (int m = 0; m < groups; m++) {
        const dReal *p = dBodyGetPosition(ride.bikes[m]->body[BODY_FRAME]);
        for (int k = 0; k < 3; k++)
            start_pos[m][k] = (float)p[k];
    }
    for (int i = 0; i < RIDE_SECONDS * STEPS_PER_S; i++) {
        float t = (float)i / STEPS_PER_S;
        for (int m = 0; m < groups; m++)
            sc.drive(ride.bikes[m], t, &tracks[m]);
        bike_ride_step(&ride);
        for (int m = 0; m < groups; m++) {
            Bike *b = ride.bikes[m];
            ASSERT_TRUE(bike_ride_finite(b)) << GROUP_MODELS[m] << " at " << t << " s";
            float v = bike_ride_speed(b);
            tracks[m].top_speed = fmaxf(tracks[m].top_speed, v);
            if (i == 30 * STEPS_PER_S)
                tracks[m].speed_at_30s = v;
        }
    }
    for (int m = 0; m < groups; m++) {
        Bike *b = ride.bikes[m];
        const dReal *p = dBodyGetPosition(b->body[BODY_FRAME]);
        dVector3 back;
        dBodyVectorToWorld(b->body[BODY_FRAME], 0, 0, 1, back);
        tracks[m].back_distance =
            (float)((p[0] - start_pos[m][0]) * back[0] + (p[2] - start_pos[m][2]) * back[2]);
        sc.check(b, tracks[m], GROUP_MODELS[m]);
    }
    bike_ride_close(&ride);
}

INSTANTIATE_TEST_SUITE_P(Table, BikeRideScenario, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario> &info) {
                             return std::string(info.param.name);
                         });

// --- dropped at rest, exactly on an axis --------------------------------------------------------

// A bike turned exactly onto an axis keeps its construction pose's exact numbers: fork and
// swingarm sit exactly on their top-out stops with nothing moving. Dropped like that, every group
// must land and stand on its wheels, and the solver must never give up on a step.
struct AxisDrop {
    const char *model;
    float heading;
    const char *heading_name;
};

void PrintTo(const AxisDrop &drop, std::ostream *os)
{
    *os << drop.model << " at " << drop.heading_name;
}

int g_solver_messages;

void count_solver_message(int, const char *, va_list)
{
    g_solver_messages++;
}

class BikeAxisDrop : public ::testing::TestWithParam<AxisDrop> {};

TEST_P(BikeAxisDrop, LandsAndStandsWithNoSolverError)
{
    const AxisDrop &drop = GetParam();
    BikeRide ride;
    ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT)));
    dMessageFunction *logged = dGetMessageHandler();
    dSetMessageHandler(count_solver_message);
    g_solver_messages = 0;
    Bike *b = bike_ride_add(&ride, drop.model, 2000, 2000, drop.heading);
    float lowest = 1e9f;
    for (int i = 0; i < 2 * STEPS_PER_S; i++) {
        bike_ride_step(&ride);
        ASSERT_TRUE(bike_ride_finite(b)) << i;
        lowest = fminf(lowest, (float)dBodyGetPosition(b->body[BODY_FRAME])[1]);
    }
    dSetMessageHandler(logged);
    EXPECT_EQ(g_solver_messages, 0);
    // The frame rides about 1.7 ft up on its springs; one that fell through is far below 0.
    EXPECT_GT(lowest, 1.4f);
    EXPECT_GT(b->front_contact.depth, 0.0f);
    EXPECT_GT(b->rear_contact.depth, 0.0f);
    EXPECT_LT(bike_ride_speed(b), 0.5f);
    bike_ride_close(&ride);
}

std::vector<AxisDrop> axis_drops()
{
    std::vector<AxisDrop> out;
    for (const char *model : GROUP_MODELS) {
        out.push_back({model, 0.0f, "Heading0"});
        out.push_back({model, PI_F / 2, "Heading90"});
        out.push_back({model, PI_F, "Heading180"});
        out.push_back({model, -PI_F / 2, "Heading270"});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, BikeAxisDrop, ::testing::ValuesIn(axis_drops()),
                         [](const ::testing::TestParamInfo<AxisDrop> &info) {
                             std::string name;
                             for (const char *c = info.param.model; *c; c++)
                                 if (isalnum((unsigned char)*c))
                                     name += *c;
                             return name + "_" + info.param.heading_name;
                         });

// --- the crash cycle --------------------------------------------------------------------------

// A bike upside down falling onto the rider's head faster than 5 ft/s: the rider is thrown off,
// the timer waits its 512 steps (counting only while the rider lies still), the remount pulls the
// rider back and at 0 it sits on the seat with the joint attached. One crash is counted.
TEST(BikeCrashCycle, HeadFirstDropCrashesWaitsAndRemounts)
{
    BikeRide ride;
    ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT)));
    Bike *b = bike_create("crf250(2013)", 1, "1", nullptr, nullptr, nullptr, nullptr);
    ride.bikes.push_back(b);
    bike_rotate(b, 0, 0, 1, PI_F); // upside down, the head lowest
    bike_translate(b, 2000, 0, 2000);
    // Lift until the head is 1 ft above the ground, then drop it at 8 ft/s.
    const dReal *rp = dBodyGetPosition(b->body[BODY_RIDER]);
    float head = (float)rp[1] - 0.81f - 0.45f;
    bike_translate(b, 0, 1.0f - head, 0);
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(b->body[i], 0, -8, 0);

    int crash_step = -1, seated_step = -1;
    int slow_steps = 0;
    for (int i = 0; i < 60 * STEPS_PER_S; i++) {
        int before = b->crash_timer;
        bike_ride_step(&ride);
        // The bike step sees the rider's velocity after the world step, as it is now.
        const dReal *v = dBodyGetLinearVel(b->body[BODY_RIDER]);
        bool slow = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < 4;
        ASSERT_TRUE(bike_ride_finite(b)) << i;
        if (crash_step < 0 && b->crash_timer > 0) {
            crash_step = i;
            EXPECT_EQ(b->crash_timer, 512);
            EXPECT_EQ(b->crash_count, 1);
            EXPECT_EQ(dJointGetBody(b->joint[JOINT_RIDER], 0), nullptr) << "joint detached";
        } else if (crash_step >= 0 && before > 0) {
            if (slow)
                slow_steps++;
            // The timer counts down by one only in steps where the rider is slow.
            EXPECT_EQ(before - b->crash_timer, slow ? 1 : 0) << i;
            if (b->crash_timer == 0) {
                seated_step = i;
                break;
            }
        }
    }
    ASSERT_GE(crash_step, 0) << "the drop never crashed";
    ASSERT_GE(seated_step, 0) << "never remounted within 60 s";
    EXPECT_EQ(slow_steps, 512);
    EXPECT_EQ(b->crash_count, 1);
    EXPECT_EQ(dJointGetBody(b->joint[JOINT_RIDER], 0), b->body[BODY_RIDER]);
    EXPECT_EQ(dJointGetBody(b->joint[JOINT_RIDER], 1), b->body[BODY_FRAME]);
    dVector3 a1, a2, seat;
    dJointGetHinge2Anchor(b->joint[JOINT_RIDER], a1);
    dJointGetHinge2Anchor2(b->joint[JOINT_RIDER], a2);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(a1[k], a2[k], 1e-9) << k;
    const float *rpos = b->def.rider_pos, *fpos = b->def.frame_pos;
    dBodyGetRelPointPos(b->body[BODY_FRAME], rpos[0] - fpos[0], rpos[1] - fpos[1],
                        rpos[2] - fpos[2], seat);
    const dReal *r = dBodyGetPosition(b->body[BODY_RIDER]);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(r[k], seat[k], 1e-9) << k;
    // Riding on: no second crash from the re-seating itself.
    for (int i = 0; i < STEPS_PER_S; i++)
        bike_ride_step(&ride);
    EXPECT_EQ(b->crash_count, 1);
    bike_ride_close(&ride);
}

// --- results do not depend on drawing ---------------------------------------------------------

struct BodyState {
    dReal v[7 * 13];
};

BodyState snapshot(const Bike *b)
{
    BodyState s;
    for (int i = 0; i < BIKE_BODIES; i++) {
        memcpy(&s.v[13 * i], dBodyGetPosition(b->body[i]), 3 * sizeof(dReal));
        memcpy(&s.v[13 * i + 3], dBodyGetQuaternion(b->body[i]), 4 * sizeof(dReal));
        memcpy(&s.v[13 * i + 7], dBodyGetLinearVel(b->body[i]), 3 * sizeof(dReal));
        memcpy(&s.v[13 * i + 10], dBodyGetAngularVel(b->body[i]), 3 * sizeof(dReal));
    }
    return s;
}

// A rough ride with a crash in it, optionally posing the rider for drawing after every step.
std::vector<BodyState> rough_ride(bool pose)
{
    std::vector<BodyState> out;
    BikeRide ride;
    if (!bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_ROUGH)))
        return out;
    Bike *b = bike_ride_add(&ride, "cr125", 1000, 3000, 0.0f);
    bike_set_auto_shift(b, 1);
    RiderPose rp;
    for (int i = 0; i < 12 * STEPS_PER_S; i++) {
        bike_set_clutch(b, 1);
        bike_set_throttle(b, i < 6 * STEPS_PER_S ? 1.0f : 0.0f);
        bike_set_steer(b, 0.3f * sinf(i * 0.01f));
        bike_set_dab(b, i > 8 * STEPS_PER_S ? 1.0f : 0.0f);
        bike_ride_step(&ride);
        if (pose) {
            float left[3], right[3], hp[3], hr[9];
            bike_pose_rider(b, &rp);
            bike_get_foot_points(b, nullptr, left, nullptr, right, nullptr);
            bike_pose_head(b, nullptr, hp, hr);
        }
        if (i % 64 == 63)
            out.push_back(snapshot(b));
    }
    bike_ride_close(&ride);
    return out;
}

TEST(BikeRideDeterminism, SameResultsWithAndWithoutPosing)
{
    std::vector<BodyState> plain = rough_ride(false);
    std::vector<BodyState> again = rough_ride(false);
    std::vector<BodyState> posed = rough_ride(true);
    ASSERT_EQ(plain.size(), (size_t)(12 * 2));
    ASSERT_EQ(again.size(), plain.size());
    ASSERT_EQ(posed.size(), plain.size());
    for (size_t k = 0; k < plain.size(); k++) {
        EXPECT_EQ(memcmp(&plain[k], &again[k], sizeof(BodyState)), 0) << "run to run, " << k;
        EXPECT_EQ(memcmp(&plain[k], &posed[k], sizeof(BodyState)), 0) << "posed, " << k;
    }
}

} // namespace
