// Tests of the Bike accessors that read the physics bodies.
#include <math.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include "bike/bike.h"
#include "engine/image/tex.h"
#include "tests/bike/bike_test_world.h"
#include "tests/engine/tex_files.h"
#include "tests/support/gl_context.h"

namespace {

// Fixture that passes the model name to the shared test world. GoogleTest constructs a new fixture
// for each test, so values one test writes to the record don't reach the next.
class BikeGet : public BikeTestWorld {
  protected:
    BikeGet() : BikeTestWorld("crf450(2013)") {}
};

TEST_F(BikeGet, SpeedIsForwardAndNegativeBackwards)
{
    const double PI = 3.14159265358979323846;
    // Velocities are in feet per second: 22 ft/s * 3600 / 5280 = 15 mph, and 44 gives 30. Forward
    // is the frame's -z axis, so a yaw of pi/2 about +y faces it toward -x, and vx = -44 then
    // reads as +30.
    struct Case {
        double yaw;        // turn of the frame about +y
        double vx, vy, vz; // frame velocity, world coordinates
        float mph;
    } cases[] = {
        {0, 0, 0, -22, 15},      // facing -z, rolling forward
        {0, 0, 0, 22, -15},      // rolling backwards
        {0, 5, -3, 0, 0},        // sideways and falling: no forward speed
        {PI, 0, 0, 22, 15},      // turned round, rolling toward +z
        {PI / 2, -44, 0, 0, 30}, // facing -x
        {PI / 2, 44, 0, 0, -30},
    };
    dBodyID frame = bike_get_frame_body(bike.get());
    for (const Case &c : cases) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 1, 0, c.yaw);
        // Setting the rotation leaves the velocity in world axes. Both are overwritten for each
        // case and the world isn't stepped between, so the reading depends on this case alone.
        dBodySetRotation(frame, r);
        dBodySetLinearVel(frame, c.vx, c.vy, c.vz);
        EXPECT_NEAR(bike_get_speed_mph(bike.get()), c.mph, 1e-4)
            << c.yaw << ": " << c.vx << " " << c.vy << " " << c.vz;
    }
}

TEST_F(BikeGet, FieldsOfTheRecord)
{
    EXPECT_EQ(bike_get_frame_body(bike.get()), bike->body[BODY_FRAME]);
    EXPECT_EQ(bike_get_rider_body(bike.get()), bike->body[BODY_RIDER]);
    EXPECT_NE(bike_get_frame_body(bike.get()), bike_get_rider_body(bike.get()));
    EXPECT_STREQ(bike_get_model_name(bike.get()), "crf450(2013)");
    EXPECT_STREQ(bike_get_class(bike.get()), "450f");
    EXPECT_EQ(bike_get_max_rpm(bike.get()), 12000.0f);
    // Seven characters and the terminator need eight bytes; a smaller field would cut the text and
    // fail the comparison below.
    snprintf(bike->number, sizeof bike->number, "%s", "1234567");
    EXPECT_STREQ(bike_get_number(bike.get()), "1234567");
    // The default setup is applied before the three setters, so nothing it writes can replace the
    // values they are checked for.
    bike_set_default_setup(bike.get());
    bike_set_roll_limit_angle(bike.get(), 1.0f);
    // 0.25, 0.75 and 1.0 are exact in binary, so strict equality holds if they are stored
    // unchanged.
    bike_set_throttle(bike.get(), 0.25f);
    bike_set_clutch(bike.get(), 0.75f);
    EXPECT_EQ(bike_get_roll_limit_angle(bike.get()), 1.0f);
    EXPECT_EQ(bike_get_throttle(bike.get()), 0.25f);
    EXPECT_EQ(bike_get_clutch(bike.get()), 0.75f);
    EXPECT_EQ(bike_get_roll_damping(bike.get()), 60.0f);
    EXPECT_EQ(bike_get_leveling(bike.get()), 20.0f);
    EXPECT_EQ(bike_get_roll_limit_factor(bike.get()), 10.0f);
    EXPECT_EQ(bike_get_steering_damping(bike.get()), 45.0f);
    EXPECT_EQ(bike_get_steering_strength(bike.get()), 75.0f);
    EXPECT_EQ(bike_get_max_steering_force(bike.get()), 400.0f);
    EXPECT_EQ(bike_get_direct_steering(bike.get()), 1.0f);
    EXPECT_EQ(bike_get_slow_damping_speed(bike.get()), 0.0f);
    EXPECT_EQ(bike_get_slow_damping_factor(bike.get()), 1.0f);
}

} // namespace

namespace {

// The skin names come back as the texture cache knows them; a missing texture has none.
TEST_F(BikeGet, SkinNamesThroughTheTextureCache)
{
    // Loading a texture needs a current OpenGL context; the assertion ends the test here without
    // one.
    ASSERT_TRUE(test_gl_context()) << "needs an X display with OpenGL: run under xvfb-run";
    TexUserDir dir = tex_user_dir();
    ASSERT_FALSE(dir.path.empty());
    // The file is written through the directory's path but loaded through its `at` form, and the
    // accessor must return that second spelling.
    tex_write_file(dir.path + "/rider.ppm", tex_ppm_image(2, 2, tex_solid(2, 2, {200, 10, 10})));
    std::string name = dir.at + "/rider.ppm";
    bike->rider_texture = tex_load(name.c_str());
    ASSERT_NE(bike->rider_texture, 0u);
    // Handle 0 stands for no texture, so these three must give a null name, not an empty string.
    bike->head_texture = 0;
    bike->bike_texture = 0;
    bike->wheel_texture = 0;
    // Checked first because building a std::string from a null pointer is undefined.
    ASSERT_NE(bike_get_rider_texture_name(bike.get()), nullptr);
    EXPECT_EQ(std::string(bike_get_rider_texture_name(bike.get())), name);
    EXPECT_EQ(bike_get_head_texture_name(bike.get()), nullptr);
    EXPECT_EQ(bike_get_bike_texture_name(bike.get()), nullptr);
    EXPECT_EQ(bike_get_wheel_texture_name(bike.get()), nullptr);
}

} // namespace
