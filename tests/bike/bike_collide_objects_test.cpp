// Bike against statues and against other bikes: which parts touch, the rider thrown off by a
// statue, the blame table of head-on contacts and rams, the penalty forces of a second contact in
// one step, the one-sided test of remote riders, and a ram ridden through whole with its blame
// decaying.
#include "bike/bike_collide_objects.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "bike/bike_collide.h"
#include "bike/bike_step.h"
#include "bike/coll_sphere.h"
#include "bike/shape.h"
#include "tests/support/bike_ride.h"

namespace {

const float PI_F = 3.14159265358979323846f;
const char *const MODEL = "crf250(2013)";

// Three bikes of one model in a ride over flat ground, posed by hand for each case.
class BikeCollideObjects : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(bike_ride_open(&ride, bike_ride_terrain(BIKE_RIDE_FLAT)));
        for (Bike *&b : bikes)
            b = bike_ride_add(&ride, MODEL, 100, 100, 0);
        a = bikes[0];
        b = bikes[1];
        c = bikes[2];
        g_tick = 5;
    }
    void TearDown() override
    {
        dJointGroupEmpty(g_contact_group);
        bike_ride_close(&ride);
    }

    // Construction pose turned by heading about +y (0 faces -z), moved by (x, 0, z), at rest.
    static void place(Bike *bike, float heading, float x, float z)
    {
        bike_reset(bike);
        bike_rotate(bike, 0, 1, 0, heading);
        bike_translate(bike, x, 0, z);
    }
    static const dReal *pos(const Bike *bike, int body)
    {
        return dBodyGetPosition(bike->body[body]);
    }
    // Moves the whole bike so that body `body` sits at z (x and y stay).
    static void put_at_z(Bike *bike, int body, double z)
    {
        bike_translate(bike, 0, 0, (float)(z - pos(bike, body)[2]));
    }
    static void set_speed(Bike *bike, float speed)
    {
        dBodySetLinearVel(bike->body[BODY_FRAME], 0, 0, -speed);
    }

    BikeRide ride;
    Bike *bikes[3] = {};
    Bike *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(BikeCollideObjects, RemoteStubDoesNothing)
{
    b->blame = 7;
    EXPECT_EQ(bike_collide_remote_stub(b), 0);
    EXPECT_EQ(b->blame, 7);
}

// The blame table. Ram: a's front wheel 1.6 ft behind b's rear axle; head-on: b turned round with
// its front axle 1.8 ft ahead of a's.
TEST_F(BikeCollideObjects, BlameTable)
{
    enum { RAM, HEAD_ON, RAMMED_BY_SECOND };
    struct Case {
        const char *name;
        int layout;
        float speed_a, speed_b;
        float blame_b, crash_b; // before
        float want_a, want_b;
    } cases[] = {
        {"head-on both fast", HEAD_ON, 15, 15, 0, 0, 192, 192},
        {"head-on one fast", HEAD_ON, 15, 8, 0, 0, 192, 0},
        {"head-on both slow", HEAD_ON, 8, 8, 0, 0, 0, 0},
        {"ram", RAM, 15, 8, 0, 0, 256, -640},
        {"ram slowly: victim still protected", RAM, 8, 8, 0, 0, 0, -640},
        {"victim below 5 ft/s", RAM, 15, 3, 0, 0, 0, 0},
        {"victim crashed", RAM, 15, 8, 0, 100, 0, 0},
        {"victim to blame keeps it", RAM, 15, 8, 100, 0, 256, 100},
        {"victim more protected keeps it", RAM, 15, 8, -700, 0, 256, -700},
        {"victim protected a little gets -640", RAM, 15, 8, -3, 0, 256, -640},
        // a in front, b behind runs into it: the roles exchange.
        {"second bike rams", RAMMED_BY_SECOND, 8, 15, 0, 0, -640, 256},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        place(a, 0, 100, 100);
        if (k.layout == HEAD_ON) {
            place(b, PI_F, 100, 0);
            put_at_z(b, BODY_FRONT_WHEEL, pos(a, BODY_FRONT_WHEEL)[2] - 1.8);
        } else if (k.layout == RAM) {
            place(b, 0, 100, 0);
            put_at_z(b, BODY_REAR_WHEEL, pos(a, BODY_FRONT_WHEEL)[2] - 1.6);
        } else {
            place(b, 0, 100, 200);
            put_at_z(b, BODY_FRONT_WHEEL, pos(a, BODY_REAR_WHEEL)[2] + 1.6);
        }
        set_speed(a, k.speed_a);
        set_speed(b, k.speed_b);
        b->blame = k.blame_b;
        b->crash_timer = (int)k.crash_b;
        a->line_state[2] = b->line_state[0] = 9;

        int hit = bike_collide_bike(a, b, 0);
        ASSERT_NE(hit, 0);
        if (k.layout == HEAD_ON) {
            EXPECT_TRUE(hit & BIKE_PART_FRONT_WHEEL);
        } else if (k.layout == RAM) {
            // The result names b's parts only: its rear end, never a's front that hit it.
            EXPECT_TRUE(hit & BIKE_PART_REAR_WHEEL);
            EXPECT_EQ(hit & BIKE_PARTS_FRONT, 0);
        } else {
            EXPECT_TRUE(hit & BIKE_PART_FRONT_WHEEL);
        }
        EXPECT_EQ(a->blame, k.want_a);
        EXPECT_EQ(b->blame, k.want_b);
        EXPECT_EQ(a->last_bike_contact_step, g_tick);
        EXPECT_EQ(b->last_bike_contact_step, g_tick);
        EXPECT_EQ(a->line_state[2], 0);
        EXPECT_EQ(b->line_state[0], 0);
        dJointGroupEmpty(g_contact_group);
        g_tick++;
    }
}

// Bikes apart: no contact, nothing changes.
TEST_F(BikeCollideObjects, NoContactChangesNothing)
{
    place(a, 0, 100, 100);
    place(b, 0, 100, 80);
    set_speed(a, 20);
    set_speed(b, 20);
    a->line_state[1] = 4;
    EXPECT_EQ(bike_collide_bike(a, b, 0), 0);
    EXPECT_EQ(a->blame, 0);
    EXPECT_EQ(b->blame, 0);
    EXPECT_EQ(a->last_bike_contact_step, -1);
    EXPECT_EQ(a->line_state[1], 4);
}

// b's first bike contact of the step makes joints; a second one in the same step pushes with
// penalty forces instead; in the next step joints again.
TEST_F(BikeCollideObjects, SecondContactInOneStepUsesForces)
{
    place(a, 0, 100, 100);
    place(b, 0, 100, 0);
    put_at_z(b, BODY_REAR_WHEEL, pos(a, BODY_FRONT_WHEEL)[2] - 1.6);
    place(c, PI_F, 100, 0);
    put_at_z(c, BODY_FRONT_WHEEL, pos(b, BODY_FRONT_WHEEL)[2] - 1.8);
    dBodyID wheel = b->body[BODY_FRONT_WHEEL];
    const int own = dBodyGetNumJoints(wheel); // the axle hinge

    ASSERT_NE(bike_collide_bike(a, b, 0), 0);
    EXPECT_EQ(dBodyGetNumJoints(wheel), own) << "a touched only b's rear end";
    ASSERT_NE(bike_collide_bike(c, b, 0), 0);
    EXPECT_EQ(dBodyGetNumJoints(wheel), own) << "no joint for the second contact";
    const dReal *f = dBodyGetForce(wheel);
    EXPECT_GT(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 1.0) << "a penalty force instead";

    dJointGroupEmpty(g_contact_group);
    for (Bike *k : bikes)
        for (int i = 0; i < BIKE_BODIES; i++)
            dBodySetForce(k->body[i], 0, 0, 0);
    g_tick++;
    ASSERT_NE(bike_collide_bike(c, b, 0), 0);
    EXPECT_GT(dBodyGetNumJoints(wheel), own) << "the next step makes joints again";
    f = dBodyGetForce(wheel);
    EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 0.0);
}

// Online the local bike a meets remote riders with the one-sided flag: its rear end against b's
// front wheel only detects (no joint pushes either bike), but the contact still counts.
TEST_F(BikeCollideObjects, OneSidedFrontOnlyDetects)
{
    for (int one_sided : {1, 0}) {
        place(a, 0, 100, 100);
        place(b, 0, 100, 200);
        put_at_z(b, BODY_FRONT_WHEEL, pos(a, BODY_REAR_WHEEL)[2] + 1.6);
        set_speed(a, 8);
        set_speed(b, 15);
        dBodyID wheel = b->body[BODY_FRONT_WHEEL];
        const int own = dBodyGetNumJoints(wheel);
        int hit = bike_collide_bike(a, b, one_sided);
        EXPECT_TRUE(hit & BIKE_PART_FRONT_WHEEL) << one_sided;
        EXPECT_EQ(dBodyGetNumJoints(wheel) > own, one_sided == 0) << one_sided;
        EXPECT_EQ(b->blame, 256) << "b ran into a either way";
        dJointGroupEmpty(g_contact_group);
        g_tick++;
    }
}

// A statue: a sphere of 1 ft radius from a shape file in the ride's user folder.
class BikeCollideStatue : public BikeCollideObjects {
  protected:
    void SetUp() override
    {
        BikeCollideObjects::SetUp();
        std::string path = ride.root + "/Kestrun/pillar.shp";
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("1\n0 0 0 1 0.5 25000 2500\n", f);
        fclose(f);
        statue = shape_create_instance("@pillar.shp");
        ASSERT_NE(statue, nullptr);
    }
    void TearDown() override
    {
        free(statue);
        BikeCollideObjects::TearDown();
    }
    CollisionShape *statue = nullptr;
};

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(BikeCollideStatue, RiderThrownOffAbove20FtPerSecond)
{
    struct {
        const char *name;
        float rider_speed;
        float statue_speed; // along the rider's motion; < 0: no body
        float blame;
        int crash_timer;
        bool crash;
    } cases[] = {
        {"fast into a fixed statue", 25, -1, 0, 0, true},
        {"20 ft/s is not enough", 19.9f, -1, 0, 0, false},
        {"slow", 10, -1, 0, 0, false},
        {"statue body moving along", 25, 20, 0, 0, false},
        {"statue body standing", 25, 0, 0, 0, true},
        {"protected rider", 25, -1, -1, 0, false},
        {"already crashed", 25, -1, 0, 50, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        place(a, 0, 100, 100);
        a->blame = k.blame;
        if (k.crash_timer) {
            a->crash_timer = k.crash_timer;
            dJointAttach(a->joint[JOINT_RIDER], 0, 0);
        }
        dBodySetLinearVel(a->body[BODY_RIDER], 0, 0, -k.rider_speed);
        const dReal *r = pos(a, BODY_RIDER);
        float at[3] = {(float)r[0], (float)r[1] + 0.5f, (float)r[2] - 1.0f};
        dBodyID body = nullptr;
        if (k.statue_speed >= 0) {
            body = dBodyCreate(g_ode_world);
            dBodySetPosition(body, at[0], at[1], at[2]);
            dBodySetLinearVel(body, 0, 0, -k.statue_speed);
        }
        int count = a->crash_count;
        int bits = bike_collide_object(a, statue, body, at, IDENTITY);
        EXPECT_TRUE(bits & BIKE_PART_RIDER);
        EXPECT_EQ(a->crash_count > count, k.crash);
        if (k.crash) {
            EXPECT_GT(a->crash_timer, 0);
            EXPECT_EQ(dJointGetBody(a->joint[JOINT_RIDER], 0), nullptr);
        }
        dJointGroupEmpty(g_contact_group);
        if (body)
            dBodyDestroy(body);
    }
}

// A statue before the front wheel touches only the front end; one behind the bike's tail nothing.
TEST_F(BikeCollideStatue, PartsThatTouch)
{
    place(a, 0, 100, 100);
    const dReal *w = pos(a, BODY_FRONT_WHEEL);
    float front[3] = {(float)w[0], (float)w[1], (float)w[2] - 1.5f};
    int bits = bike_collide_object(a, statue, nullptr, front, IDENTITY);
    EXPECT_TRUE(bits & BIKE_PART_FRONT_WHEEL);
    EXPECT_EQ(bits & (BIKE_PART_REAR_WHEEL | BIKE_PART_RIDER | BIKE_PART_SWINGARM), 0);
    EXPECT_GT(dBodyGetNumJoints(a->body[BODY_FRONT_WHEEL]), 1) << "a contact joint";

    const dReal *r = pos(a, BODY_REAR_WHEEL);
    float far_behind[3] = {(float)r[0], (float)r[1], (float)r[2] + 5.0f};
    EXPECT_EQ(bike_collide_object(a, statue, nullptr, far_behind, IDENTITY), 0);

    // The parts test with the front only detecting makes no joint on the front wheel.
    dJointGroupEmpty(g_contact_group);
    bits = bike_collide_parts(a, statue, nullptr, front, IDENTITY, CONTACT_JOINT, 1);
    EXPECT_TRUE(bits & BIKE_PART_FRONT_WHEEL);
    EXPECT_EQ(dBodyGetNumJoints(a->body[BODY_FRONT_WHEEL]), 1);
}

// Ridden through: b rolls at 6 ft/s, a comes from behind at 16 ft/s and brakes once it has hit.
// Each ram step sets a's blame to 256 and protects b; 256 steps after the last one a's blame is
// back at 0.
TEST_F(BikeCollideObjects, RearEndRamBlameDecays)
{
    place(b, 0.0f, 1000, 1000);
    place(a, 0.0f, 1000, 1000);
    put_at_z(a, BODY_FRONT_WHEEL, pos(b, BODY_REAR_WHEEL)[2] + 4.0);
    bike_translate(c, 500, 0, 500); // out of the way
    for (Bike *k : {a, b}) {
        for (int i = 0; i < 400 && bike_collide_terrain(k); i++) {
            dJointGroupEmpty(g_contact_group);
            bike_translate(k, 0, 0.25f, 0);
        }
        dJointGroupEmpty(g_contact_group);
        float v = k == a ? 16.0f : 6.0f;
        for (int i = 0; i < BIKE_BODIES; i++)
            dBodySetLinearVel(k->body[i], 0, 0, -v);
        dBodySetAngularVel(k->body[BODY_FRONT_WHEEL], -v / k->def.front_wheel.radius, 0, 0);
        dBodySetAngularVel(k->body[BODY_REAR_WHEEL], -v / k->def.rear_wheel.radius, 0, 0);
    }
    int first = -1, last = -1;
    float lowest_b = 0;
    std::vector<float> blame_a;
    for (int i = 0; i < 4 * 128; i++) {
        for (Bike *k : {a, b})
            bike_collide_terrain(k);
        Bike *fast = bike_ride_speed(a) >= bike_ride_speed(b) ? a : b;
        Bike *slow = fast == a ? b : a;
        if (bike_collide_bike(fast, slow, 0) && a->blame == 256) {
            if (first < 0)
                first = i;
            last = i;
        }
        lowest_b = std::min(lowest_b, b->blame);
        if (first >= 0) {
            bike_set_front_brake(a, 1);
            bike_set_rear_brake(a, 1);
        }
        coll_world_step();
        for (Bike *k : {a, b})
            bike_step(k, 1);
        g_tick++;
        blame_a.push_back(a->blame);
        ASSERT_TRUE(bike_ride_finite(a) && bike_ride_finite(b)) << i;
    }
    ASSERT_GE(first, 0) << "a never rammed b";
    EXPECT_LE(lowest_b, -600.0f) << "b was protected";
    ASSERT_LT(last + 256, (int)blame_a.size());
    // After the ram step's own bike step 255, then one less per step.
    EXPECT_EQ(blame_a[last], 255.0f);
    EXPECT_EQ(blame_a[last + 254], 1.0f);
    EXPECT_EQ(blame_a[last + 255], 0.0f);
    EXPECT_EQ(b->crash_count, 0);
}

} // namespace
