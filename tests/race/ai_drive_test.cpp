// Tests of the auto pilot's driving controller on synthetic states: turn radii, the present turn's
// radius without a lean, traffic boxes, following another bike, and speed control on the ground and
// in the air, with frame and wheel bodies set by hand.
#include <gtest/gtest.h>
#include <math.h>

#include "bike/coll_world.h"
#include "race/ai_drive.h"
#include "race/ai_pilot.h"
#include "tests/race/race_bikes.h"

using namespace race_test;

namespace {

class AiDrive : public RaceTest {
  protected:
    Bike *bike = nullptr;
    Bike *other = nullptr;

    void SetUp() override
    {
        coll_world_create();
        RaceTest::SetUp();
        bike = make(0);
        other = make(1);
    }
    void TearDown() override
    {
        RaceTest::TearDown();
        made.clear();
        coll_world_destroy();
    }
    Bike *make(int slot)
    {
        Bike *b = bike_record("1", "test", true);
        made.push_back(b);
        b->rider_id = slot + 1;
        g_bikes[slot] = b;
        return b;
    }
    static void set(Bike *b, float x, float z, float vx, float vz)
    {
        dBodySetPosition(b->body[BODY_FRAME], x, 0, z);
        dBodySetLinearVel(b->body[BODY_FRAME], vx, 0, vz);
    }
};

TEST_F(AiDrive, AnAimPointBehindTurnsAtTenFeetTowardItsSide)
{
    set(bike, 0, 0, 0, -30); // heading -z: right is +x
    AiFrame f;
    ai_velocity_frame(bike, &f);
    EXPECT_FLOAT_EQ(f.right[0], 1.0f);
    EXPECT_FLOAT_EQ(f.back[2], 1.0f);
    const float behind_right[3] = {5, 0, 3}, behind_left[3] = {-5, 0, 3};
    EXPECT_EQ(ai_turn_radius(bike, behind_right, 1e6f, &f), 10.0f);
    EXPECT_EQ(ai_turn_radius(bike, behind_left, 1e6f, &f), -10.0f);
    // Riding straight, an aim 10 right and 10 ahead is pushed out to 30 right: the circle
    // tangent to the travel through (30, 10) has the radius (900 + 100) / 60.
    const float ahead[3] = {10, 0, -10};
    EXPECT_NEAR(ai_turn_radius(bike, ahead, 1e6f, &f), 1000.0f / 60.0f, 0.05f);
    // Already turning right on the circle through it: nothing to push, the radius is 10.
    EXPECT_NEAR(ai_turn_radius(bike, ahead, 10.0f, &f), 10.0f, 1e-3f);
}

TEST_F(AiDrive, TheStraightTurnRadiusIsLargeAndANumber)
{
    struct {
        float v, lean, want;
    } cases[] = {{30, 0, 1e6f},
                 {0, 0, 1e6f},
                 {30, 0.3f, -900 / (tanf(0.3f) * 32)},
                 {30, -0.3f, 900 / (tanf(0.3f) * 32)},
                 {0, 0.3f, 0}};
    for (auto &c : cases)
        EXPECT_FLOAT_EQ(ai_current_radius(c.v, c.lean, 1.0f), c.want) << c.v << " " << c.lean;
}

TEST_F(AiDrive, BoxCornersGoAroundTheBike)
{
    set(bike, 0, 0, 0, -10);
    AiFrame f;
    ai_velocity_frame(bike, &f);
    float c[4][3];
    const float centre[3] = {1, 0, 2};
    ai_box_corners(c, centre, &f, -2, -14, 2, 4);
    const float want[4][2] = {{-1, -12}, {-1, 6}, {3, 6}, {3, -12}};
    for (int k = 0; k < 4; k++) {
        EXPECT_FLOAT_EQ(c[k][0], want[k][0]) << k;
        EXPECT_FLOAT_EQ(c[k][2], want[k][1]) << k;
    }
}

TEST_F(AiDrive, FollowingClosesOnTheBikeAheadAtItsSpeedAroundTheTurn)
{
    g_start_tick = 1000;
    g_tick = g_start_tick + 10 * 128;
    set(bike, 0, 0, 0, -40);
    set(other, 0, -20, 0, -20); // 20 ft ahead at half the speed
    for (int &id : bike->line_state)
        id = 9;
    AiFrame f;
    ai_velocity_frame(bike, &f);
    // tau = 4 s to slow to 20 ft/s: y = -40 + 160 - (80 + 20) = 20 > -20.
    EXPECT_NEAR(ai_follow_speed(bike, 1e6f, &f, 40, 40, other), 20.0f, 0.01f);
    for (int id : bike->line_state)
        EXPECT_EQ(id, 0) << "lines of this stretch are not rated";
    // Within the following distance: a quarter below its speed, never above the target.
    set(other, 0, -10, 0, -20);
    EXPECT_NEAR(ai_follow_speed(bike, 1e6f, &f, 40, 40, other), 15.0f, 0.01f);
    EXPECT_EQ(ai_follow_speed(bike, 1e6f, &f, 40, 12, other), 12.0f);
    // Coming the other way it has no speed along this bike's turn.
    set(other, 0, -10, 0, 20);
    EXPECT_NEAR(ai_follow_speed(bike, 1e6f, &f, 40, 40, other), 0.0f, 0.01f);
    // Standing on the centre of the turn: no direction to split its velocity by.
    set(other, 1, 0, 0, -20);
    float t = ai_follow_speed(bike, 1.0f, &f, 40, 40, other);
    EXPECT_TRUE(std::isfinite(t));
}

TEST_F(AiDrive, ABikeAheadOnTheSameHeadingIsNeverInTheWay)
{
    // Nothing to ride: the traffic is what is tested here, through the nearest-bike scan.
    set(bike, 0, 0, 0, -40);
    set(other, 0, -20, 0, -40);
    const float back[3] = {0, 0, 1};
    EXPECT_EQ(ai_nearest_bike_ahead(bike, 1.0f, back), (float)AI_NO_BIKE_DISTANCE)
        << "it heads the same way";
    set(other, 3, -20, 0, 40); // coming toward this bike, turned round
    dMatrix3 turned;
    dRFromAxisAndAngle(turned, 0, 1, 0, M_PI);
    dBodySetRotation(other->body[BODY_FRAME], turned);
    EXPECT_NEAR(ai_nearest_bike_ahead(bike, -1.0f, back), sqrtf(9 + 400), 1e-3f);
}

// The speed control's cases: ground speed against the target, and the bike in the air.
TEST_F(AiDrive, SpeedControlTable)
{
    bike->rear_contact.depth = 0.1f;
    bike->gear = 1;
    struct {
        float v, target, throttle, brake;
    } ground[] = {{10, 20, 1, 0},
                  {19.25f, 20, 0.75f, 0},
                  {20, 20, 0, 0},
                  {20.5f, 20, 0, 0.5f},
                  {25, 20, 0, 1}};
    for (auto &c : ground) {
        ai_speed_control(bike, c.v, c.target);
        EXPECT_FLOAT_EQ(bike->throttle, c.throttle) << c.v;
        EXPECT_FLOAT_EQ(bike->front_brake, c.brake) << c.v;
        EXPECT_FLOAT_EQ(bike->rear_brake, c.brake) << c.v;
        EXPECT_FLOAT_EQ(bike->clutch, 1.0f) << "above first gear the clutch is in";
    }
    // In first gear the clutch slips below the down-shift speed and is in 1000 rpm above it.
    bike->gear = 0;
    float down = bike->def.shift_down_rpm;
    struct {
        float rpm, clutch;
    } first[] = {{down - 1000, 0}, {down - 500, 0.5f}, {down, 1}, {down + 3000, 1}};
    for (auto &c : first) {
        bike->engine_speed = c.rpm / 9.549296f;
        ai_speed_control(bike, 10, 20);
        EXPECT_NEAR(bike->clutch, c.clutch, 1e-3f) << c.rpm;
    }
    bike->rear_contact.depth = 0.0f;
    struct {
        float rear_y, wx, throttle, clutch, rear_brake;
    } air[] = {
        {-1.5f, 0.0f, 0, 0, 1},       // rear well below the front, level: brake the wheel
        {-1.5f, -0.3f, 0, 0, 1},      // nose dropping slowly
        {-1.5f, -0.5f, 0, 0.125f, 0}, // faster than pi/8
        {-0.5f, 0.2f, 0, 0.125f, 0},  // rear a little below
        {0.5f, -0.2f, 1, 0.125f, 0},  // rear above and nose dropping: throttle lifts it
        {-0.5f, -1.0f, 1, 0.125f, 0}, // dropping faster than pi/4
    };
    dBodySetPosition(bike->body[BODY_FRONT_WHEEL], 0, 0, -4);
    for (auto &c : air) {
        dBodySetPosition(bike->body[BODY_REAR_WHEEL], 0, c.rear_y, 0);
        dBodySetAngularVel(bike->body[BODY_FRAME], c.wx, 0, 0);
        bike->front_brake = 1;
        ai_speed_control(bike, 30, 10);
        EXPECT_FLOAT_EQ(bike->throttle, c.throttle) << c.rear_y << " " << c.wx;
        EXPECT_FLOAT_EQ(bike->clutch, c.clutch) << c.rear_y << " " << c.wx;
        EXPECT_FLOAT_EQ(bike->rear_brake, c.rear_brake) << c.rear_y << " " << c.wx;
        EXPECT_FLOAT_EQ(bike->front_brake, 0.0f);
    }
    bike->crash_timer = 10;
    ai_speed_control(bike, 30, 10);
    EXPECT_EQ(bike->throttle, 0.0f) << "no throttle while crashed";
}

} // namespace
