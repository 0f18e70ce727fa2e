// Tests of the ruts: which contacts become marks, where their dirt goes, and the re-lighting.
#include "bike/rut.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "terrain/deform.h"
#include "terrain/terrain.h"
#include "tests/support/synthetic_terrain.h"

namespace {

const TileErosion DEFAULTS = {1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f};

class Ruts : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_terrain = g_terrain;
        saved_amount = g_erode_amount;
        coll_world_create();
        ground = synthetic_terrain(6, 1.0f); // 129 x 129 points, flat at 0
        for (TileErosion &e : ground->erosion)
            e = DEFAULTS;
        g_terrain = ground;
        g_erode_amount = 1;
        bike.reset(new Bike());
        bike->body[BODY_FRAME] = dBodyCreate(g_ode_world);
        frame_at(10, 10);
        for (WheelContact *wc : {&bike->front_contact, &bike->rear_contact}) {
            wc->body = dBodyCreate(g_ode_world);
            wc->depth = 0;
        }
    }
    void TearDown() override
    {
        rut_refresh();
        coll_world_destroy();
        synthetic_free(ground);
        g_terrain = saved_terrain;
        g_erode_amount = saved_amount;
    }
    void frame_at(float x, float z) { dBodySetPosition(bike->body[BODY_FRAME], x, 1, z); }
    // The front wheel touching at (x, z), its centre moving at speed, pushed by the ground with
    // the force (fx, fy, fz) of the last world step.
    void front(float x, float z, float speed, float fx, float fy, float fz)
    {
        WheelContact *wc = &bike->front_contact;
        wc->depth = 0.1f;
        wc->point[0] = x;
        wc->point[1] = 0;
        wc->point[2] = z;
        dBodySetLinearVel(wc->body, 0, 0, -speed);
        wc->feedback.f1[0] = fx;
        wc->feedback.f1[1] = fy;
        wc->feedback.f1[2] = fz;
    }
    int marks() const
    {
        return (bike->wheel_mark_write - bike->wheel_mark_read + BIKE_WHEEL_MARKS) %
               BIKE_WHEEL_MARKS;
    }
    float height(int x, int z) const { return ground->heights[x + ground->size * z]; }
    double height_sum() const
    {
        double sum = 0;
        for (int i = 0; i < ground->size * ground->size; i++)
            sum += ground->heights[i];
        return sum;
    }

    Terrain *saved_terrain = nullptr;
    Terrain *ground = nullptr;
    float saved_amount = 0;
    std::unique_ptr<Bike> bike;
};

TEST_F(Ruts, OnlyAFastHardPushingWheelLeavesAMark)
{
    struct Case {
        const char *what;
        float depth, speed, fx, fy, fz;
        bool kept;
        float force_x; // of the kept mark
    };
    const Case cases[] = {
        {"full force at on_speed", 0.1f, 15, 150, 0, 0, true, 150},
        {"above on_speed", 0.1f, 40, -80, 0, 0, true, -80},
        {"half way up the ramp", 0.1f, 12.5f, 150, 0, 0, true, 75},
        {"at off_speed", 0.1f, 10, 150, 0, 0, false, 0},
        {"slower", 0.1f, 5, 500, 0, 0, false, 0},
        {"at the lower force", 0.1f, 20, 50, 0, 0, false, 0},
        {"just above it", 0.1f, 20, 30, 0, 40.5f, true, 30},
        {"only vertical force", 0.1f, 20, 0, 900, 0, false, 0},
        {"scaled below the lower force", 0.1f, 11, 150, 0, 0, false, 0},
        {"no contact", 0, 20, 150, 0, 0, false, 0},
    };
    for (const Case &c : cases) {
        bike->wheel_mark_read = bike->wheel_mark_write = 7;
        front(60, 60, c.speed, c.fx, c.fy, c.fz);
        bike->front_contact.depth = c.depth;
        rut_record_wheel(bike.get(), &bike->front_contact);
        ASSERT_EQ(marks(), c.kept ? 1 : 0) << c.what;
        if (c.kept) {
            const WheelMark &m = bike->wheel_marks[7];
            EXPECT_EQ(m.x, 60.0f);
            EXPECT_EQ(m.z, 60.0f);
            EXPECT_FLOAT_EQ(m.force_x, c.force_x) << c.what;
        }
    }
}

TEST_F(Ruts, TheRingHolds1023Marks)
{
    frame_at(60, 60); // on top of its marks: none is dug
    front(60, 60, 20, 150, 0, 0);
    for (int i = 0; i < 1023; i++)
        rut_apply(bike.get());
    EXPECT_EQ(marks(), 1023);
    int write = bike->wheel_mark_write;
    rut_apply(bike.get());
    EXPECT_EQ(bike->wheel_mark_write, write);
    EXPECT_EQ(height_sum(), 0.0);
    // once the oldest is dug the next contact is recorded again
    frame_at(10, 10);
    bike->front_contact.depth = 0;
    rut_apply(bike.get());
    EXPECT_EQ(marks(), 1023 - RUT_MARKS_PER_STEP);
    front(60, 60, 20, 150, 0, 0);
    rut_record_wheel(bike.get(), &bike->front_contact);
    EXPECT_EQ(marks(), 1024 - RUT_MARKS_PER_STEP);
}

// With a brush of half a cell the dig and the heap each move one grid point, so the heap's place
// can be read off the grid.
TEST_F(Ruts, TheHeapLiesBehindThePushByTheForce)
{
    for (TileErosion &e : ground->erosion)
        e.radius = 0.5f;
    g_erode_amount = 2048; // 1 ft per unit of depth
    struct Case {
        float fx, fz;
        int heap_x, heap_z;
    };
    const Case cases[] = {
        {100, 0, 59, 60},                     // k = 0.5: 1 ft
        {150, 0, 58, 60},                     // 2 ft, the full displacement
        {400, 0, 58, 60},  {0, -150, 60, 62}, // pushed towards -z: heaped on the +z side
        {-100, 0, 61, 60},
    };
    for (const Case &c : cases) {
        memset(ground->heights, 0, sizeof(float) * ground->size * ground->size);
        front(60, 60, 20, c.fx, 0, c.fz);
        rut_apply(bike.get());
        rut_refresh();
        EXPECT_EQ(height(60, 60), -1.0f) << c.fx << " " << c.fz;
        EXPECT_EQ(height(c.heap_x, c.heap_z), 1.0f) << c.fx << " " << c.fz;
        EXPECT_EQ(height_sum(), 0.0);
    }
}

TEST_F(Ruts, DugAndHeapedVolumesAreEqual)
{
    struct Case {
        float fx, fz;
        double tolerance; // share of the dug volume
    };
    // Along an axis the heap's brush sits on the grid as the dig's does; in another direction
    // only the sampling of the smooth brush differs.
    const Case cases[] = {{150, 0, 1e-6}, {0, 300, 1e-6}, {70, 90, 2e-3}, {-110, 33, 2e-3}};
    for (const Case &c : cases) {
        memset(ground->heights, 0, sizeof(float) * ground->size * ground->size);
        front(60.3f, 50.7f, 20, c.fx, 0, c.fz);
        rut_apply(bike.get());
        double dug = 0, total = 0;
        for (int i = 0; i < ground->size * ground->size; i++) {
            total += ground->heights[i];
            dug += fmin(ground->heights[i], 0.0f);
        }
        ASSERT_LT(dug, 0.0);
        EXPECT_LE(fabs(total), c.tolerance * fabs(dug)) << c.fx << " " << c.fz;
    }
}

TEST_F(Ruts, AMarkNearTheFrameHoldsBackTheRest)
{
    WheelMark near = {15, 12, 150, 0}, far = {80, 80, 150, 0};
    bike->wheel_marks[0] = near;
    bike->wheel_marks[1] = far;
    bike->wheel_mark_write = 2;
    rut_apply(bike.get()); // the frame is 5.4 ft from the oldest mark
    EXPECT_EQ(bike->wheel_mark_read, 0);
    EXPECT_EQ(height_sum(), 0.0);
    frame_at(40, 40);
    rut_apply(bike.get());
    EXPECT_EQ(bike->wheel_mark_read, 2);
    EXPECT_LT(height(15, 12), 0.0f);
    EXPECT_LT(height(80, 80), 0.0f);
}

TEST_F(Ruts, AtMostFourMarksAStep)
{
    for (int i = 0; i < 6; i++)
        bike->wheel_marks[i] = WheelMark{100.0f, 20.0f + 10 * i, 150, 0};
    bike->wheel_mark_write = 6;
    rut_apply(bike.get());
    EXPECT_EQ(bike->wheel_mark_read, RUT_MARKS_PER_STEP);
    EXPECT_LT(height(100, 50), 0.0f);
    EXPECT_EQ(height(100, 60), 0.0f);
    rut_apply(bike.get());
    EXPECT_EQ(bike->wheel_mark_read, 6);
}

TEST_F(Ruts, DirtIsNotHeapedUpASteepSlope)
{
    struct Case {
        float rise_per_ft; // of the ground towards the heap (-x)
        bool dug;
    };
    // displacement 2 ft with max_slope 0.25: the heap may lie at most 0.5 ft higher
    const Case cases[] = {{0.5f, false}, {0.25f, true}, {-1.0f, true}};
    for (const Case &c : cases) {
        for (int z = 0; z < ground->size; z++)
            for (int x = 0; x < ground->size; x++)
                ground->heights[x + ground->size * z] = -c.rise_per_ft * (float)x;
        float before = height(60, 60);
        bike->wheel_mark_read = bike->wheel_mark_write = 0;
        front(60, 60, 20, 150, 0, 0);
        rut_apply(bike.get());
        EXPECT_EQ(bike->wheel_mark_read, 1) << "the mark is used up either way";
        EXPECT_EQ(height(60, 60) != before, c.dug) << c.rise_per_ft;
    }
}

// The light of every point the brushes changed, or whose normal they changed, is recomputed
// once per step, and no other point's light is touched.
TEST_F(Ruts, RefreshRelightsExactlyTheTouchedGround)
{
    const uint8_t UNTOUCHED = 7;
    memset(ground->shading, UNTOUCHED, (size_t)ground->size * ground->size * 3);
    ground->render_mode = 1;
    ground->draw_count = 5;
    Bike *second = new Bike();
    std::unique_ptr<Bike> keep(second);
    second->body[BODY_FRAME] = bike->body[BODY_FRAME];
    // two bikes whose brushes overlap, each with marks from two wheels
    bike->wheel_marks[0] = WheelMark{60.25f, 40.5f, 150, 0};
    bike->wheel_marks[1] = WheelMark{60.75f, 41.0f, 0, 120};
    bike->wheel_mark_write = 2;
    second->wheel_marks[0] = WheelMark{64.5f, 43.0f, -100, -100};
    second->wheel_mark_write = 1;
    rut_apply(bike.get());
    rut_apply(second);
    EXPECT_EQ(ground->shading[3 * (60 + 129 * 40)], UNTOUCHED) << "the light waits";
    rut_refresh();

    // the squares the brushes re-light: the brush's points widened by one on each side
    std::vector<bool> expected((size_t)ground->size * ground->size, false);
    auto square = [&](float x, float z) {
        int ix = (int)floorf(x), iz = (int)floorf(z), half = 4; // radius 4 cells
        for (int gz = iz - half; gz <= iz + half + 1; gz++)
            for (int gx = ix - half; gx <= ix + half + 1; gx++)
                expected[gx + ground->size * gz] = true;
    };
    square(60.25f, 40.5f);
    square(58.25f, 40.5f);
    square(60.75f, 41.0f);
    square(60.75f, 41.0f - 1.4f);
    float s = (sqrtf(2.0f) * 100.0f - 50.0f) / 100.0f * 2.0f; // force 141 heaps 1.83 ft away
    square(64.5f + s * 0.70710678f, 43.0f + s * 0.70710678f);
    square(64.5f, 43.0f);

    std::vector<uint8_t> after(ground->shading, ground->shading + ground->size * ground->size * 3);
    terrain_update_rect(ground, 0, 0, ground->size - 1, ground->size - 1);
    int relit = 0;
    for (int i = 0; i < ground->size * ground->size; i++) {
        bool touched = after[3 * i] != UNTOUCHED;
        ASSERT_EQ(touched, expected[i]) << "point " << i % ground->size << " " << i / ground->size;
        if (touched) {
            relit++;
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(after[3 * i + c], ground->shading[3 * i + c]);
        }
    }
    EXPECT_GT(relit, 100);
    EXPECT_EQ(ground->tile_stamps[0], 5); // the ground picture over it is stale
}

TEST_F(Ruts, RefreshingTwiceOrWithNothingWaitingChangesNothing)
{
    memset(ground->shading, 7, (size_t)ground->size * ground->size * 3);
    rut_refresh();
    EXPECT_EQ(ground->shading[0], 7);
    front(60, 60, 20, 150, 0, 0);
    rut_apply(bike.get());
    rut_refresh();
    std::vector<uint8_t> once(ground->shading, ground->shading + ground->size * ground->size * 3);
    memset(ground->shading, 7, (size_t)ground->size * ground->size * 3);
    rut_refresh();
    EXPECT_EQ(ground->shading[3 * (60 + 129 * 60)], 7);
    EXPECT_NE(once[3 * (60 + 129 * 60)], 7);
}

TEST_F(Ruts, ALockedGroundUsesUpTheMarksUnchanged)
{
    ground->locked = 1;
    int count = ground->change_count;
    front(60, 60, 20, 150, 0, 0);
    rut_apply(bike.get());
    rut_refresh();
    EXPECT_EQ(marks(), 0);
    EXPECT_EQ(height_sum(), 0.0);
    EXPECT_EQ(ground->change_count, count + 2);
}

} // namespace
