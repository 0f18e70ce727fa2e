// Tests of the dirt-particle pool: emission, flight, landing, fading and the billboards.
#include "bike/particle.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "tests/bike/particle_ground.h"

namespace {

// Follows dirt particles through a pool of PARTICLE_COUNT nodes, from emission through steps of
// 1/128 s to landing, when the node is freed and its billboard hidden. SetUp rebuilds the pool and
// its billboards, so the first emit in a test takes node 0 and shows up on board(0). A test
// adjusts dirt, emits with it and then steps the pool with particle_update. A flying particle
// keeps a pointer to its RoostType, so dirt has to outlive the flight; the base TearDown empties
// the pool while the fixture still exists.
class Particles : public ParticleGround {
  protected:
    void SetUp() override
    {
        ParticleGround::SetUp();
        // Drag and the fades stay zero unless a test sets them, so flight is plain gravity by
        // default.
        memset(&dirt, 0, sizeof dirt);
        dirt.type = 1;
        dirt.texture = 7;
        dirt.size = 0.25f;
        dirt.grow = 4.0f;
        dirt.r = dirt.g = dirt.b = dirt.a = 200;
    }
    static Billboard *board(int i) { return (Billboard *)util_array_at(&g_billboards, i); }
    int emit(float x, float y, float z, float vx, float vy, float vz)
    {
        float p[3] = {x, y, z}, v[3] = {vx, vy, vz};
        return particle_emit(p, v, &dirt);
    }

    RoostType dirt;
};

TEST_F(Particles, BillboardsAreMadeForEveryNodeAndCleared)
{
    ASSERT_EQ(g_billboards.count, PARTICLE_COUNT);
    for (int i = 0; i < PARTICLE_COUNT; i++)
        EXPECT_EQ(g_particles[i].billboard, i);
    EXPECT_EQ(board(0)->height, 1.0f);
    EXPECT_EQ(board(0)->aspect, 1.0f);
    EXPECT_EQ(board(0)->texture, 0);
    // a race start hides whatever an earlier race left drawn
    ASSERT_EQ(emit(5, 5, 5, 0, 0, 0), 1);
    EXPECT_EQ(board(0)->texture, 7);
    particle_reset();
    // Texture 0 is what marks a billboard as hidden.
    EXPECT_EQ(board(0)->texture, 0);
    EXPECT_EQ(g_particle_active, nullptr);
    EXPECT_EQ(g_particle_free, &g_particles[0]);
}

TEST_F(Particles, EmitSetsItsBillboard)
{
    ASSERT_EQ(emit(1, 2, 3, 0, 0, 0), 1);
    Billboard *b = board(0);
    EXPECT_EQ(b->x, 1.0f);
    EXPECT_EQ(b->y, 2.0f);
    EXPECT_EQ(b->z, 3.0f);
    EXPECT_EQ(b->height, 0.25f);
    EXPECT_EQ(b->texture, 7);
    EXPECT_EQ(b->tint[0], 200);
    EXPECT_EQ(b->tint[3], 200);
    EXPECT_EQ(g_particle_active, &g_particles[0]);
}

TEST_F(Particles, TheEmitAfterTheLastNodeIsRefused)
{
    for (int i = 0; i < PARTICLE_COUNT; i++)
        ASSERT_EQ(emit(10, 10 + i, 10, 0, 1, 0), 1);
    Particle *head = g_particle_active;
    Particle before = *head;
    EXPECT_EQ(emit(20, 20, 20, 0, 0, 0), 0);
    EXPECT_EQ(g_particle_active, head);
    EXPECT_EQ(g_particle_free, nullptr);
    // The refused emit must not recycle the newest particle, so its node is compared with a copy
    // taken before.
    EXPECT_EQ(memcmp(&before, head, sizeof before), 0);
    EXPECT_EQ(flying(), PARTICLE_COUNT);
}

TEST_F(Particles, ALandedNodeIsTheNextToBeUsed)
{
    ASSERT_EQ(emit(10, 5, 10, 0, 0, 0), 1);  // node 0
    ASSERT_EQ(emit(11, -1, 11, 0, 0, 0), 1); // node 1, below ground and falling after a step
    ASSERT_EQ(emit(12, 5, 12, 0, 0, 0), 1);  // node 2
    EXPECT_EQ(g_particle_active, &g_particles[2]);
    particle_update();
    EXPECT_EQ(flying(), 2);
    EXPECT_EQ(board(1)->texture, 0);
    // The freed node goes to the head of the free list, ahead of node 3, which has not been used
    // yet.
    EXPECT_EQ(g_particle_free, &g_particles[1]);
    ASSERT_EQ(emit(13, 5, 13, 0, 0, 0), 1);
    EXPECT_EQ(g_particle_active, &g_particles[1]);
    ASSERT_EQ(emit(14, 5, 14, 0, 0, 0), 1);
    EXPECT_EQ(g_particle_active, &g_particles[3]); // then the pool order goes on
}

TEST_F(Particles, AtRestItMovesOnlyFromTheSecondStep)
{
    dirt.drag = 0.5f;
    ASSERT_EQ(emit(10, 5, 10, 0, 0, 0), 1);
    particle_update();
    Particle *p = &g_particles[0];
    EXPECT_EQ(p->position[1], 5.0f);
    // Gravity takes 0.25 ft/s per step, 32 over 128 steps. Drag works on the velocity held before
    // gravity, here zero, so the value is exact.
    EXPECT_EQ(p->velocity[1], -0.25f);
    EXPECT_FLOAT_EQ(board(0)->height, 0.25f + 4.0f / 128.0f);
    particle_update();
    EXPECT_EQ(p->position[1], 5.0f - 0.25f / 128.0f);
    EXPECT_EQ(board(0)->y, p->position[1]);
}

TEST_F(Particles, DragTakesItsShareOfTheVelocityEachStep)
{
    dirt.drag = 2.0f;
    ASSERT_EQ(emit(10, 50, 10, 64, 0, 0), 1);
    particle_update();
    EXPECT_FLOAT_EQ(g_particles[0].velocity[0], 64.0f * (1.0f - 2.0f / 128.0f));
    // The move uses the velocity from before drag: 64 / 128 = 0.5 ft, while the velocity left for
    // the next step is 63.
    EXPECT_FLOAT_EQ(g_particles[0].position[0], 10.0f + 0.5f);
}

TEST_F(Particles, ThrownUpFromBelowGroundItStaysWhileRising)
{
    ASSERT_EQ(emit(10, -1, 10, 0, 5, 0), 1);
    for (int step = 0; step < 20; step++) // 5 ft/s loses 0.25 each step
        particle_update();
    EXPECT_EQ(flying(), 1);
    // The 20 steps bring the speed to exactly 0 and lift it 52.5 / 128 = 0.41 ft, to about -0.59.
    // Being below ground is not enough to land; it must also be falling.
    EXPECT_LT(g_particles[0].position[1], 0.0f);
    particle_update(); // falling now, and still below
    EXPECT_EQ(flying(), 0);
}

TEST_F(Particles, TintBytesFadeAndStopAtTheirLimits)
{
    struct Case {
        uint8_t start;
        int8_t fade;
        uint8_t after;
    };
    // One step adds the whole signed fade: 250 + 10 stops at 255 and 5 - 10 at 0, with no wrapping
    // round.
    const Case cases[] = {{250, 10, 255}, {5, -10, 0}, {100, 3, 103},
                          {100, -3, 97},  {0, -1, 0},  {255, 127, 255}};
    for (const Case &c : cases) {
        particle_reset();
        dirt.r = dirt.g = dirt.b = dirt.a = c.start;
        dirt.fade_r = dirt.fade_g = dirt.fade_b = dirt.fade_a = c.fade;
        ASSERT_EQ(emit(10, 5, 10, 0, 0, 0), 1);
        particle_update();
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(board(0)->tint[k], c.after) << (int)c.start << " " << (int)c.fade;
    }
}

TEST_F(Particles, WithoutItsBillboardItStillFliesAndLands)
{
    std::vector<Billboard> before((Billboard *)g_billboards.data,
                                  (Billboard *)g_billboards.data + g_billboards.count);
    // Just before the array, just past its end, and far beyond it.
    const int bad[] = {-1, PARTICLE_COUNT, 1 << 30};
    for (int index : bad) {
        particle_reset();
        g_particles[0].billboard = index;
        ASSERT_EQ(emit(10, 0.5f, 10, 0, 0, 0), 1);
        particle_update();
        EXPECT_EQ(g_particles[0].velocity[1], -0.25f);
        int steps = 0;
        // From 0.5 ft the fall passes the ground at about the 24th step; the limit only keeps a
        // particle that never lands from hanging the test.
        while (flying() && steps < 1000) {
            particle_update();
            steps++;
        }
        EXPECT_EQ(flying(), 0) << index;
        EXPECT_EQ(memcmp(before.data(), g_billboards.data, before.size() * sizeof(Billboard)), 0);
    }
    // The pool is global and would carry the last bad index out of this test.
    g_particles[0].billboard = 0;
}

TEST_F(Particles, ANodeThatCanNeverLandIsFreed)
{
    // A drag above 256 per second overshoots at every step and grows without bound: the
    // particle's numbers run off to infinity and then NaN, which is below no ground.
    dirt.drag = 1.0e6f;
    // Each step multiplies the velocity by about 1 - 1e6 / 128 = -7811, so 1e30 passes the float
    // limit of about 3.4e38 by the third step.
    ASSERT_EQ(emit(10, 20, 10, 1.0e30f, 0, 0), 1);
    for (int step = 0; step < 50; step++)
        particle_update();
    EXPECT_EQ(flying(), 0);
    EXPECT_EQ(board(0)->texture, 0);
    EXPECT_EQ(g_particle_free, &g_particles[0]);
}

TEST_F(Particles, ANumberThatIsNotFiniteMakesNoParticle)
{
    EXPECT_EQ(emit(NAN, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(emit(1, 1, 1, 0, INFINITY, 0), 0);
    const float p[3] = {1, 1, 1}, v[3] = {0, 0, 0};
    EXPECT_EQ(particle_emit(p, v, nullptr), 0);
    EXPECT_EQ(flying(), 0);
    // A refused emit takes no node from the free list.
    EXPECT_EQ(g_particle_free, &g_particles[0]);
    EXPECT_EQ(board(0)->texture, 0);
}

} // namespace
