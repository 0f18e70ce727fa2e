// Tests of the terrain-shaping vehicle: its bodies and motors, the blade level, driving on flat
// ground, and the ground it cuts, fills, smooths and paints.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "bike/coll_world.h"
#include "engine/gfx/view.h"
#include "terrain/dozer.h"
#include "tests/support/global_guard.h"
#include "tests/support/synthetic_terrain.h"

namespace {

class DozerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        coll_world_create();
        ground = synthetic_terrain(6, 1.0f); // 128 ft square, flat at 0
        ground->tile_count = 2;
        ground->tile_descriptor[0] = 0;
        ground->tile_descriptor[1] = (1 << 16) | (1 << 8);
        memset(ground->tile_map, 1, 64 * 64);
        g_terrain = ground;
        g_lighting.sun_vector[0] = g_lighting.sun_vector[2] = 0.0f;
        g_lighting.sun_vector[1] = 1.0f;
        for (int c = 0; c < 3; c++) {
            g_lighting.sun_color[c] = 1.0f;
            g_lighting.ambient[c] = 0.5f;
        }
        rig = dozer_create();
        ASSERT_NE(rig, nullptr);
    }

    void TearDown() override
    {
        dozer_free(rig);
        synthetic_free(ground);
        coll_world_destroy();
    }

    // One physics step as a caller runs it: contacts and shaping, the world step, the blade.
    void run(int steps)
    {
        for (int i = 0; i < steps; i++) {
            dozer_shape_terrain(rig);
            coll_world_step();
            dozer_update_blade(rig);
        }
    }

    const dReal *chassis_pos() { return dBodyGetPosition(dozer_get_chassis(rig)); }

    std::vector<float> heights() const
    {
        return std::vector<float>(ground->heights, ground->heights + ground->size * ground->size);
    }

    double height_sum() const
    {
        double sum = 0.0;
        for (int i = 0; i < ground->size * ground->size; i++)
            sum += ground->heights[i];
        return sum;
    }

    int tile_of_point(int x, int z) const
    {
        x = x / 2 < 64 ? x / 2 : 63;
        z = z / 2 < 64 ? z / 2 : 63;
        return ground->tile_map[x + 64 * z];
    }

    Terrain *ground = nullptr;
    GlobalGuard<Terrain *> terrain_guard{g_terrain};
    GlobalGuard<TrackLighting> lighting_guard{g_lighting};
    DozerRig *rig = nullptr;
};

TEST_F(DozerTest, CreateBuildsTheChassisOnEightHingedWheels)
{
    const dReal *c = chassis_pos();
    EXPECT_EQ(c[0], 0.0);
    EXPECT_EQ(c[1], 2.0);
    EXPECT_EQ(c[2], 0.0);
    dMass m;
    dBodyGetMass(rig->chassis, &m);
    EXPECT_DOUBLE_EQ(m.mass, 7.8125);
    const float rows[4] = {-5.0f, -5.0f / 3.0f, 5.0f / 3.0f, 5.0f};
    for (int i = 0; i < DOZER_WHEELS; i++) {
        const dReal *p = dBodyGetPosition(rig->wheels[i]);
        EXPECT_EQ(p[0], (i & 1) ? 5.0 : -5.0) << i;
        EXPECT_EQ(p[1], 1.0) << i;
        EXPECT_NEAR(p[2], rows[i / 2], 1e-6) << i;
        dBodyGetMass(rig->wheels[i], &m);
        EXPECT_DOUBLE_EQ(m.mass, 1.25);
        dVector3 anchor, axis;
        dJointGetHingeAnchor(rig->hinges[i], anchor);
        dJointGetHingeAxis(rig->hinges[i], axis);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(anchor[k], p[k], 1e-9) << i;
        EXPECT_DOUBLE_EQ(axis[0], 1.0);
        EXPECT_EQ(dJointGetBody(rig->hinges[i], 0), rig->chassis);
        EXPECT_EQ(dJointGetBody(rig->hinges[i], 1), rig->wheels[i]);
        EXPECT_EQ(dJointGetHingeParam(rig->hinges[i], dParamVel), 0.0);
        EXPECT_EQ(dJointGetHingeParam(rig->hinges[i], dParamFMax), 10000.0);
    }
    EXPECT_EQ(rig->turn, 0.0f);
    EXPECT_EQ(rig->blade_level, 0.5f);
    EXPECT_EQ(rig->blade_target, 0.5f);
    EXPECT_EQ(rig->blade_rate, 0.0f);
    EXPECT_EQ(rig->mode, DOZER_CUT_PUSH);
    EXPECT_EQ(g_dozer, nullptr);
}

TEST_F(DozerTest, MotorsTranslationAndReset)
{
    dozer_set_turn(rig, 2.0f);
    dozer_set_speed(rig, 3.0f);
    for (int i = 0; i < DOZER_WHEELS; i++)
        EXPECT_EQ(dJointGetHingeParam(rig->hinges[i], dParamVel), (i & 1) ? 5.0 : 1.0) << i;
    // values that are not numbers would reach the physics world: none is taken
    dozer_set_turn(rig, NAN);
    dozer_set_blade_target(rig, INFINITY);
    dozer_set_blade_rate(rig, NAN);
    dozer_set_speed(rig, NAN);
    EXPECT_EQ(rig->turn, 2.0f);
    EXPECT_EQ(rig->blade_target, 0.5f);
    EXPECT_EQ(rig->blade_rate, 0.0f);
    EXPECT_EQ(dJointGetHingeParam(rig->hinges[0], dParamVel), 1.0);

    dozer_translate(rig, 10.0f, 1.0f, -20.0f);
    dozer_translate(rig, NAN, 0.0f, 0.0f);
    EXPECT_EQ(chassis_pos()[0], 10.0);
    EXPECT_EQ(chassis_pos()[1], 3.0);
    EXPECT_EQ(chassis_pos()[2], -20.0);
    EXPECT_EQ(dBodyGetPosition(rig->wheels[7])[0], 15.0);

    dBodySetLinearVel(rig->chassis, 1, 2, 3);
    dozer_set_mode(rig, DOZER_SMOOTH);
    dozer_set_blade_target(rig, -0.4f);
    dozer_reset(rig);
    EXPECT_EQ(chassis_pos()[0], 0.0);
    EXPECT_EQ(chassis_pos()[2], 0.0);
    EXPECT_EQ(dBodyGetLinearVel(rig->chassis)[1], 0.0);
    EXPECT_EQ(dBodyGetPosition(rig->wheels[7])[0], 5.0);
    EXPECT_EQ(rig->mode, DOZER_CUT_PUSH);
    EXPECT_EQ(rig->blade_target, 0.5f);
    EXPECT_EQ(rig->turn, 0.0f);
    // the motors are left as they were
    EXPECT_EQ(dJointGetHingeParam(rig->hinges[1], dParamVel), 5.0);
}

TEST_F(DozerTest, NoWorldNoVehicle)
{
    dWorldID world = g_dozer_physics.world;
    g_dozer_physics.world = nullptr;
    EXPECT_EQ(dozer_create(), nullptr);
    g_dozer_physics.world = world;
}

TEST_F(DozerTest, BladeWalksTowardsTheTargetWithSpeed)
{
    const float dt = 1.0f / 128.0f;
    const struct {
        float level, target, rate, speed, expected;
    } cases[] = {
        {0.5f, 0.5f, 0.0f, 0.0f, 0.5f},  // at rest nothing moves
        {0.2f, 0.8f, 0.0f, 0.0f, 0.2f},  // ... below the target
        {0.5f, -0.3f, 0.0f, 0.0f, 0.5f}, // ... above a target below 0
        {0.9f, 0.3f, 0.0f, 0.0f, 0.9f},  // ... above a target above 0
        {0.2f, 0.8f, 0.0f, 10.0f, 0.2f + 10.0f * dt * 0.8f / 14.0f},
        {0.5f, -0.3f, 0.0f, 10.0f, 0.5f - 10.0f * dt * 0.3f / 14.0f},
        {0.9f, 0.3f, 0.0f, 10.0f, 0.9f - 10.0f * dt * 0.3f / 14.0f},
        {0.7995f, 0.8f, 0.0f, 10.0f, 0.8f}, // the step would pass it: the level stops there
        {0.9f, 0.9f, 20.0f, 0.0f, 1.0f},    // the manual rate, held to -1 .. 1
        {0.0f, 0.0f, -1.0f, 0.0f, -dt},
        {-0.99f, 0.5f, -5.0f, 0.0f, -1.0f},
    };
    for (const auto &c : cases) {
        rig->blade_level = c.level;
        dozer_set_blade_target(rig, c.target);
        dozer_set_blade_rate(rig, c.rate);
        dBodySetLinearVel(rig->chassis, 0, 0, -c.speed);
        dozer_update_blade(rig);
        EXPECT_NEAR(rig->blade_level, c.expected, 1e-6)
            << c.level << " -> " << c.target << " at " << c.speed;
    }
}

TEST_F(DozerTest, DrivesAndTurnsOnFlatGroundWithTheBladeUp)
{
    const struct {
        float speed, turn;
        int forward; // -1 backwards
        int yaw;     // sign of the heading change about +y (+ to the left), 0 straight
    } cases[] = {
        {4.0f, 0.0f, 1, 0}, {-3.0f, 0.0f, -1, 0}, {4.0f, 1.5f, 1, 1}, {4.0f, -1.5f, 1, -1}};
    for (const auto &c : cases) {
        dozer_reset(rig);
        dozer_translate(rig, 64.0f, 0.0f, 64.0f);
        dozer_set_turn(rig, c.turn);
        dozer_set_speed(rig, c.speed);
        run(300);
        const dReal *p = chassis_pos();
        EXPECT_GT(-(p[2] - 64.0) * c.forward, 3.0) << c.speed << " " << c.turn;
        EXPECT_NEAR(p[1], 2.0, 0.25);
        dVector3 f;
        dBodyVectorToWorld(rig->chassis, 0, 0, -1, f);
        double heading = atan2(-f[0], -f[2]); // about +y, 0 facing -z
        if (c.yaw == 0)
            EXPECT_NEAR(heading, 0.0, 0.02);
        else
            EXPECT_GT(heading * c.yaw, 0.1) << c.turn;
    }
    // the raised blade never touched the ground
    EXPECT_EQ(height_sum(), 0.0);
    EXPECT_EQ(ground->change_count, 1);
    EXPECT_EQ(ground->dirty, 0);
    EXPECT_EQ(tile_of_point(64, 50), 1);
}

TEST_F(DozerTest, CutModesDigAlongThePathAndPaintTypeZero)
{
    for (int mode : {DOZER_CUT_PUSH, DOZER_CUT_REMOVE}) {
        SCOPED_TRACE(mode);
        memset(ground->heights, 0, sizeof(float) * ground->size * ground->size);
        memset(ground->tile_map, 1, 64 * 64);
        dozer_reset(rig);
        dozer_translate(rig, 64.0f, 0.0f, 100.0f);
        dozer_set_mode(rig, mode);
        rig->blade_level = -0.05f;
        dozer_set_blade_target(rig, -0.05f);
        dozer_set_speed(rig, 4.0f);
        int before_count = ground->change_count;
        run(300);
        EXPECT_LT(chassis_pos()[2], 95.0);
        EXPECT_GT(ground->change_count, before_count);
        EXPECT_EQ(ground->dirty, 1);
        // along the path the ground went down where the blade passed, and every point that went
        // down lies in a tile now of type 0
        int dug = 0, risen = 0;
        float lowest = 0.0f;
        for (int z = 0; z < ground->size; z++) {
            for (int x = 0; x < ground->size; x++) {
                float h = synthetic_height(ground, x, z);
                if (h < 0.0f) {
                    dug++;
                    EXPECT_EQ(tile_of_point(x, z), 0) << x << "," << z;
                }
                risen += h > 0.0f;
                lowest = fminf(lowest, h);
            }
        }
        EXPECT_GT(dug, 50);
        EXPECT_LT(lowest, -0.2f);
        EXPECT_LT(synthetic_height(ground, 64, 90), -0.2f);
        EXPECT_EQ(synthetic_height(ground, 64, 110), 0.0f); // behind the start
        EXPECT_EQ(tile_of_point(30, 90), 1);                // beside the path
        EXPECT_GT(ground->max_height, 0.0f - (mode == DOZER_CUT_REMOVE));
        EXPECT_LT(ground->min_height, -0.2f);
        if (mode == DOZER_CUT_PUSH) {
            // the cut earth is pushed on, none lost
            EXPECT_GT(risen, 0);
            EXPECT_NEAR(height_sum(), 0.0, 0.05);
        } else {
            EXPECT_EQ(risen, 0);
            EXPECT_LT(height_sum(), -10.0);
        }
    }
}

TEST_F(DozerTest, OneStepOfEachModeAtAStandstill)
{
    // the blade's line at rest: level -0.3 puts it 2.01 ft under the ground at z = 57.29,
    // level 0.5 3.13 ft over it at z = 57.74, both from x = 58.6 to 69.4 or wider
    const struct {
        int mode;
        float level;
        int locked;
        int sum_sign; // of the height change
    } cases[] = {
        {DOZER_CUT_PUSH, -0.3f, 0, 0},   {DOZER_CUT_REMOVE, -0.3f, 0, -1}, {DOZER_FILL, 0.5f, 0, 1},
        {DOZER_CUT_REMOVE, -0.3f, 1, 0}, {DOZER_FILL, 0.5f, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.locked);
        memset(ground->heights, 0, sizeof(float) * ground->size * ground->size);
        memset(ground->tile_map, 1, 64 * 64);
        memset(ground->shading, 0, (size_t)ground->size * ground->size * 3);
        ground->locked = c.locked;
        ground->dirty = 0;
        dozer_reset(rig);
        dozer_translate(rig, 64.0f, 0.0f, 64.0f);
        dozer_set_mode(rig, c.mode);
        rig->blade_level = c.level;
        int count = ground->change_count;
        std::vector<float> before = heights();
        dozer_shape_terrain(rig);
        dJointGroupEmpty(g_contact_group);
        EXPECT_EQ(ground->change_count, count + 1);
        EXPECT_EQ(tile_of_point(64, 58), 0);
        EXPECT_EQ(tile_of_point(64, 50), 1);
        EXPECT_EQ(ground->dirty, !c.locked);
        double sum = height_sum();
        if (c.sum_sign == 0)
            EXPECT_NEAR(sum, 0.0, 1e-3);
        else
            EXPECT_GT(sum * c.sum_sign, 1.0);
        // every changed point and the points around it are lit again
        int n = ground->size;
        for (int z = 1; z + 1 < n; z++) {
            for (int x = 1; x + 1 < n; x++) {
                if (ground->heights[x + n * z] == before[x + n * z])
                    continue;
                for (int k = 0; k < 9; k++) {
                    int i = (x + k % 3 - 1) + n * (z + k / 3 - 1);
                    EXPECT_NE(ground->shading[i * 3], 0) << x << "," << z;
                }
            }
        }
    }
}

TEST_F(DozerTest, SmoothingFlattensABumpUnderTheBlade)
{
    synthetic_height(ground, 64, 57) = 4.0f;
    synthetic_height(ground, 64, 58) = 4.0f;
    dozer_translate(rig, 64.0f, 0.0f, 64.0f);
    dozer_set_mode(rig, DOZER_SMOOTH);
    dozer_shape_terrain(rig);
    dJointGroupEmpty(g_contact_group);
    // the blade line runs at z = 57.74: of the two only the nearer point is within half a foot;
    // it takes the mean around it, in which the points before it in its row already count with
    // their own means
    EXPECT_GT(synthetic_height(ground, 64, 58), 8.0f / 441.0f);
    EXPECT_LT(synthetic_height(ground, 64, 58), 0.03f);
    EXPECT_EQ(synthetic_height(ground, 64, 57), 4.0f);
    EXPECT_EQ(ground->change_count, 2);
    EXPECT_EQ(tile_of_point(64, 58), 1); // smoothing paints nothing
}

TEST_F(DozerTest, CuttingJustOutsideTheLowEdgesPaintsTheBorderCells)
{
    // the blade entirely beyond x < 0 or z < 0, 2 ft deep: only points -1 reach the border
    // tiles through the halving towards zero; the grid's heights stay as they are
    const struct {
        float x, z;
        int along_x; // the border column x = 0, else the border row z = 0
    } cases[] = {{-8.5f, 64.0f, 1}, {64.0f, 4.5f, 0}};
    for (const auto &c : cases) {
        memset(ground->tile_map, 1, 64 * 64);
        dozer_reset(rig);
        dozer_translate(rig, c.x, 0.0f, c.z);
        dozer_set_mode(rig, DOZER_CUT_REMOVE);
        rig->blade_level = -0.3f;
        dozer_shape_terrain(rig);
        dJointGroupEmpty(g_contact_group);
        int border = 0, inner = 0;
        for (int k = 0; k < 64; k++) {
            for (int j = 0; j < 64; j++) {
                int x = c.along_x ? j : k, z = c.along_x ? k : j;
                int painted = ground->tile_map[x + 64 * z] == 0;
                (j == 0 ? border : inner) += painted;
            }
        }
        EXPECT_GT(border, 0) << c.along_x;
        EXPECT_EQ(inner, 0) << c.along_x;
        EXPECT_EQ(height_sum(), 0.0);
    }
}

} // namespace
