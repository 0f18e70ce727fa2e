// Tests of the roost: how many particles each wheel throws, where, and the random draws it uses.
#include "bike/roost.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "bike/particle.h"
#include "engine/core/rng.h"
#include "tests/bike/particle_ground.h"

namespace {

const float PI = 3.14159265358979f;
const uint32_t SEED = 4711;

class Roost : public ParticleGround {
  protected:
    void SetUp() override
    {
        ParticleGround::SetUp();
        saved_frequency = g_roost_frequency;
        saved_tick = g_tick;
        coll_world_create();
        g_roost_frequency = 1000;
        g_tick = 0;
        rng_seed(SEED);
        bike.reset(new Bike());
        wheel_at(&bike->front_contact, 50.0f);
        wheel_at(&bike->rear_contact, 45.0f);
        RoostType &s = spray();
        memset(&s, 0, sizeof s);
        s.type = 1;
        s.texture = 3;
        s.count = 10;
        s.slip_threshold = 4;
        s.slow_angle = PI / 2;
        s.fast_angle = PI / 16;
        s.slow_speed = 0;
        s.fast_speed = 64;
        s.size = 0.25f;
        s.vscale = 1;
        s.randomize = 15;
        s.r = s.g = s.b = s.a = 255;
    }
    void TearDown() override
    {
        coll_world_destroy();
        g_roost_frequency = saved_frequency;
        g_tick = saved_tick;
        ParticleGround::TearDown();
    }

    RoostType &spray(int k = 0) { return ground->roost_types[0][k]; }

    // A wheel of radius 1 standing on the ground at z, rolling along -z with its axle along x,
    // touching; it neither moves nor spins until a test says so.
    void wheel_at(WheelContact *wc, float z)
    {
        memset(wc, 0, sizeof *wc);
        wc->body = dBodyCreate(g_ode_world);
        dBodySetPosition(wc->body, 50.0f, 1.3f, z);
        wc->axle[0] = 1.0f;
        wc->wheel_radius = 1.0f;
        wc->tyre_radius = 0.3333f;
        wc->point[0] = 50.0f;
        wc->point[2] = z;
        wc->normal[1] = 1.0f;
        wc->depth = 0.05f;
    }
    // Wheelspin: the wheel moves forward at speed while its tyre turns backwards over the ground
    // at slip ft/s, spinning at spin rad/s.
    static void spin(WheelContact *wc, float speed, float slip, float spin_rate)
    {
        dBodySetLinearVel(wc->body, 0, 0, -speed);
        dBodySetAngularVel(wc->body, -spin_rate, 0, 0);
        wc->point_velocity[0] = 0;
        wc->point_velocity[1] = 0;
        wc->point_velocity[2] = slip;
    }
    // The flying particles in the order they were thrown.
    static std::vector<Particle *> thrown()
    {
        std::vector<Particle *> list;
        for (Particle *p = g_particle_active; p; p = p->next)
            list.insert(list.begin(), p);
        return list;
    }
    // How many numbers the generator has given since it was seeded, up to a limit.
    static int draws_since_seed(int limit = 4000)
    {
        RngState now = g_rng;
        rng_seed(SEED);
        for (int k = 0; k <= limit; k++) {
            if (memcmp(&g_rng, &now, sizeof now) == 0)
                return k;
            rng_next();
        }
        return -1;
    }

    int saved_frequency = 0;
    int saved_tick = 0;
    std::unique_ptr<Bike> bike;
};

TEST_F(Roost, TheFrequencyGivesTheParticlesPerWheel)
{
    bike->front_contact.depth = 0; // only the rear wheel touches
    spin(&bike->rear_contact, 10, 20, 30);
    struct Case {
        int frequency;
        float count;
        int least, most;
    };
    const Case cases[] = {{0, 10, 0, 0},   {150, 10, 1, 2},    {1000, 10, 10, 10},
                          {1000, 3, 3, 3}, {1000, 25, 10, 10}, {1000, 2.5f, 2, 3}};
    for (const Case &c : cases) {
        g_roost_frequency = c.frequency;
        spray().count = c.count;
        int twos = 0;
        for (int step = 0; step < 400; step++) {
            particle_reset();
            roost_update(bike.get(), 1);
            int n = flying();
            ASSERT_GE(n, c.least) << c.frequency << " " << c.count;
            ASSERT_LE(n, c.most) << c.frequency << " " << c.count;
            twos += n == c.most;
        }
        if (c.least != c.most) {
            EXPECT_GT(twos, 140) << c.frequency << " " << c.count; // about half of the steps
            EXPECT_LT(twos, 260) << c.frequency << " " << c.count;
        }
    }
}

TEST_F(Roost, EachCallDrawsTheNumbersItShould)
{
    spray().count = 3;
    spin(&bike->front_contact, 10, 20, 30);
    spin(&bike->rear_contact, 10, 20, 30);
    roost_update(bike.get(), 1); // frequency; per wheel: count, then 4 per particle
    EXPECT_EQ(flying(), 6);
    EXPECT_EQ(draws_since_seed(), 1 + 2 * (1 + 3 * 4));

    rng_seed(SEED);
    bike->front_contact.depth = 0;        // in the air: no draws for that wheel
    spin(&bike->rear_contact, 10, 3, 30); // too little slip: the count is drawn, nothing thrown
    particle_reset();
    roost_update(bike.get(), 1);
    EXPECT_EQ(flying(), 0);
    EXPECT_EQ(draws_since_seed(), 1 + 1);

    rng_seed(SEED);
    spray().type = 2; // a splash draws three velocity numbers and the scale per particle
    spin(&bike->rear_contact, 10, 20, 30);
    roost_update(bike.get(), 1);
    EXPECT_EQ(flying(), 3);
    EXPECT_EQ(draws_since_seed(), 1 + 1 + 3 * 4);
}

TEST_F(Roost, AWheelInTheAirThrowsNothing)
{
    spin(&bike->front_contact, 10, 20, 30);
    spin(&bike->rear_contact, 10, 20, 30);
    bike->front_contact.depth = 0;
    bike->rear_contact.depth = 0;
    roost_update(bike.get(), 1);
    EXPECT_EQ(flying(), 0);
    EXPECT_EQ(draws_since_seed(), 1);
}

TEST_F(Roost, APosedRidersContactIsLookedUp)
{
    bike->front_contact.depth = 0;
    spin(&bike->rear_contact, 10, 20, 30);
    bike->rear_contact.depth = 0;            // a posed rider's contact is not kept
    memset(bike->rear_contact.point, 0, 12); // nor its point
    roost_update(bike.get(), 0);             // the wheel sinks 0.033 ft into the ground
    EXPECT_GT(bike->rear_contact.depth, 0.0f);
    EXPECT_NEAR(bike->rear_contact.point[1], 1.3f - 1.3333f, 1e-4f); // the tyre's lowest point
    EXPECT_NEAR(bike->rear_contact.point[2], 45.0f, 0.05f);
    // the contact point's velocity on the wheel: forward 10 plus the spin's 30 rad/s backwards
    EXPECT_NEAR(bike->rear_contact.point_velocity[2], -10.0f + 30.0f * 1.3333f, 1e-3f);
    EXPECT_EQ(flying(), 10);

    particle_reset();
    dBodySetPosition(bike->rear_contact.body, 50, 5, 45); // high in the air
    roost_update(bike.get(), 0);
    EXPECT_EQ(bike->rear_contact.depth, 0.0f);
    EXPECT_EQ(flying(), 0);
}

TEST_F(Roost, SprayNeedsTheTyreToSlipFastEnough)
{
    bike->front_contact.depth = 0;
    const struct {
        float slip;
        bool throws;
    } cases[] = {{3, false}, {3.99f, false}, {4, true}, {5, true}, {-5, true}};
    for (const auto &c : cases) {
        particle_reset();
        spin(&bike->rear_contact, 10, c.slip, 30);
        roost_update(bike.get(), 1);
        EXPECT_EQ(flying() > 0, c.throws) << c.slip;
    }
}

// Angle about the axle (world x) from the contact arm to where each particle was thrown: the
// spray leaves the tyre at a point turned back by 0..cone.
TEST_F(Roost, SprayConeFollowsSpinAndSlip)
{
    spray().count = 1; // one particle per step, thrown from its turned point itself
    spray().randomize = 0;
    struct Case {
        const char *what;
        bool front;
        float speed, slip, spin;
        float slow_speed, fast_speed;
        float cone;
    };
    const Case cases[] = {
        {"rear at fast speed", false, 10, 20, 64, 0, 64, PI / 16},
        {"rear above fast speed", false, 10, 20, 200, 0, 64, PI / 16},
        {"rear barely spinning", false, 10, 20, 1, 0, 64, PI / 2 - (PI / 2 - PI / 16) / 4096},
        {"front fast", true, 10, 20, 100, 0, 64, PI / 16},
        {"front slow, capped", true, 10, 20, 1, 0, 64, PI / 8},
        {"braking slide", false, 10, -20, 0, 0, 64, PI / 64},
        {"no ramp, at the fast speed", false, 10, 20, 64, 64, 64, PI / 16},
        {"no ramp, below it", false, 10, 20, 30, 64, 64, PI / 2},
        {"reversed speeds, above", false, 10, 20, 40, 64, 32, PI / 16},
    };
    for (const Case &c : cases) {
        WheelContact *wc = c.front ? &bike->front_contact : &bike->rear_contact;
        WheelContact *other = c.front ? &bike->rear_contact : &bike->front_contact;
        other->depth = 0;
        wc->depth = 0.05f;
        spin(wc, c.speed, c.slip, c.spin);
        spray().slow_speed = c.slow_speed;
        spray().fast_speed = c.fast_speed;
        const dReal *b = dBodyGetPosition(wc->body);
        float arm_y = wc->point[1] - (float)b[1], arm_z = wc->point[2] - (float)b[2];
        float widest = 0, least = -10; // most and least negative turn
        for (int step = 0; step < 300; step++) {
            particle_reset();
            roost_update(bike.get(), 1);
            ASSERT_EQ(flying(), 1) << c.what;
            const float *p = g_particle_active->position;
            float py = p[1] - (float)b[1], pz = p[2] - (float)b[2];
            // signed turn about +x from the arm to the particle
            float turn = atan2f(arm_y * pz - arm_z * py, arm_y * py + arm_z * pz);
            ASSERT_TRUE(isfinite(turn)) << c.what;
            widest = fminf(widest, turn);
            least = fmaxf(least, turn);
        }
        EXPECT_LE(least, 1e-4f) << c.what; // every turn is backwards (negative)
        EXPECT_GE(widest, -c.cone - 1e-4f) << c.what;
        EXPECT_LE(widest, -0.97f * c.cone) << c.what; // the draws fill the cone
        other->depth = 0.05f;
    }
}

TEST_F(Roost, SpraySpeedIsTheTyreSurfaceSpeed)
{
    spray().count = 1;
    spray().randomize = 0;
    spray().vscale = 0.5f;
    bike->front_contact.depth = 0;
    spin(&bike->rear_contact, 10, 20, 64);
    roost_update(bike.get(), 1);
    ASSERT_EQ(flying(), 1);
    const Particle *p = g_particle_active;
    dVector3 w;
    dBodyGetPointVel(bike->rear_contact.body, p->position[0], p->position[1], p->position[2], w);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(p->velocity[i], 0.5f * (float)w[i], 1e-3f);
}

TEST_F(Roost, SplashSidesAlternateWithTheTick)
{
    RoostType &s = spray();
    s.type = 2;
    s.count = 4;
    s.randomize = 0; // the direction is then the launch vector's
    bike->front_contact.depth = 0;
    spin(&bike->rear_contact, 12, 20, 30); // moving along -z: the sides are -x and +x
    for (int tick = 0; tick < 4; tick++) {
        g_tick = tick;
        particle_reset();
        roost_update(bike.get(), 1);
        std::vector<Particle *> list = thrown();
        ASSERT_EQ(list.size(), 4u);
        for (int q = 0; q < 4; q++) {
            const float *v = list[q]->velocity;
            // the first side (normal + side) is -x for travel along -z
            float side = ((q ^ tick) & 1) == 0 ? -1.0f : 1.0f;
            EXPECT_GT(v[0] * side, 0.0f) << tick << " " << q;
            EXPECT_NEAR(v[0] * side, v[1], 1e-3f) << "45 degrees up";
            EXPECT_NEAR(v[2], 0.0f, 1e-4f);
            // strung along the step: particle q is q/4 of a step down its path
            float lead = (float)q / (4.0f * 128.0f);
            EXPECT_NEAR(list[q]->position[1], 12.0f * 0.70710678f * lead, 1e-4f);
        }
    }
}

TEST_F(Roost, ASplashWithNoSpeedAlongTheGroundThrowsNothing)
{
    spray().type = 2;
    bike->front_contact.depth = 0;
    dBodySetLinearVel(bike->rear_contact.body, 0, -5, 0); // straight down onto the ground
    roost_update(bike.get(), 1);
    EXPECT_EQ(flying(), 0);
    for (int i = 0; i < PARTICLE_COUNT; i++)
        ASSERT_TRUE(isfinite(g_particles[i].position[0]));
}

TEST_F(Roost, TheFirstEmptyKindEndsTheList)
{
    spray(0).type = 0;
    spray(1) = spray(0);
    spray(1).type = 1;
    spin(&bike->front_contact, 10, 20, 30);
    spin(&bike->rear_contact, 10, 20, 30);
    roost_update(bike.get(), 1);
    EXPECT_EQ(flying(), 0);
    EXPECT_EQ(draws_since_seed(), 1);
    // and the kinds before it are all thrown, each with its own limit
    spray(0).type = 1;
    spray(0).count = 2;
    spray(1).count = 3;
    spray(2).type = 0;
    particle_reset();
    roost_update(bike.get(), 1);
    EXPECT_EQ(flying(), 2 * (2 + 3));
}

TEST_F(Roost, TheTileUnderTheContactChoosesTheDirt)
{
    ground->tile_map[25 + 64 * 22] = 9; // the rear contact (50, 45) lies on tile (25, 22)
    ground->roost_types[9][0] = spray();
    ground->roost_types[9][0].count = 1;
    spray().type = 0;
    spin(&bike->front_contact, 10, 20, 30);
    spin(&bike->rear_contact, 10, 20, 30);
    roost_update(bike.get(), 1);
    ASSERT_EQ(flying(), 1);
    EXPECT_EQ(g_particle_active->type, &ground->roost_types[9][0]);
}

} // namespace
