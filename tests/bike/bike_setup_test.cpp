// Tests of the bike setters: clamping, crash rules, shifting, gearing, suspension, the default
// setup and the player's setup with its unit conversions.
#include <math.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "bike/bike.h"
#include "tests/bike/bike_test_world.h"

namespace {

const float PI_F = 3.14159265358979323846f;

// Builds a bike without a physics world: value-initialized, with the model's definition copied in
// and nothing set up from it. That is enough for setters that work only on fields of Bike. Tests
// that need real bodies, such as the mass tests, use the BikeMass fixture instead.
std::unique_ptr<Bike> make_bike(const char *model)
{
    std::unique_ptr<Bike> b(new Bike());
    const BikeDefinition *d = bikedef_find(model);
    // An unknown model name does not fail here. The bike keeps its initial definition, so a
    // misspelled name shows up later as wrong gears, ratios or spring values.
    if (d)
        b->def = *d;
    return b;
}

// Runs one setter per row on a fresh bike and reads the field back through a member pointer. The
// rows expect a NaN to land on the upper limit, as with throttle 1 and leveling 100, while
// infinities go to the limit on their own side. During a crash, throttle, dab, back up and lean
// are forced to 0, but clutch, brakes, steer and roll damping still take the clamped input.
TEST(BikeSetters, ClampNotANumberAndCrash)
{
    // A row is the setter, the field it writes, the input, whether the rider is down, and the
    // exact value expected. The limits live only in these rows, so changing a clamp range in a
    // setter means changing its row too.
    struct Case {
        const char *what;
        void (*set)(Bike *, float);
        float Bike::*field;
        float input;
        bool crashed;
        float expected;
    } cases[] = {
        {"throttle", bike_set_throttle, &Bike::throttle, 0.7f, false, 0.7f},
        {"throttle", bike_set_throttle, &Bike::throttle, 1.5f, false, 1.0f},
        {"throttle", bike_set_throttle, &Bike::throttle, -0.5f, false, 0.0f},
        {"throttle", bike_set_throttle, &Bike::throttle, NAN, false, 1.0f},
        {"throttle", bike_set_throttle, &Bike::throttle, 0.7f, true, 0.0f},
        {"clutch", bike_set_clutch, &Bike::clutch, 0.7f, true, 0.7f},
        {"clutch", bike_set_clutch, &Bike::clutch, NAN, false, 1.0f},
        {"front brake", bike_set_front_brake, &Bike::front_brake, 0.5f, true, 0.5f},
        {"rear brake", bike_set_rear_brake, &Bike::rear_brake, 2.0f, true, 1.0f},
        {"steer", bike_set_steer, &Bike::steer, -3.0f, false, -1.0f},
        {"steer", bike_set_steer, &Bike::steer, 0.25f, true, 0.25f},
        {"steer", bike_set_steer, &Bike::steer, NAN, false, 1.0f},
        {"dab", bike_set_dab, &Bike::dab, 0.4f, false, 0.4f},
        {"dab", bike_set_dab, &Bike::dab, 1.0f, true, 0.0f},
        {"back up", bike_set_back_up, &Bike::back_up, -1.0f, false, 0.0f},
        {"back up", bike_set_back_up, &Bike::back_up, 1.0f, true, 0.0f},
        {"lean", bike_set_lean, &Bike::lean, -2.0f, false, -1.0f},
        {"lean", bike_set_lean, &Bike::lean, 0.5f, true, 0.0f},
        {"roll damping", bike_set_roll_damping, &Bike::roll_damping, 150.0f, false, 100.0f},
        {"roll damping", bike_set_roll_damping, &Bike::roll_damping, -1.0f, false, 0.0f},
        {"roll damping", bike_set_roll_damping, &Bike::roll_damping, 50.0f, true, 50.0f},
        {"leveling", bike_set_leveling, &Bike::leveling, NAN, false, 100.0f},
        {"roll limit factor", bike_set_roll_limit_factor, &Bike::roll_limit_factor, 100.0f, false,
         64.0f},
        {"roll limit angle", bike_set_roll_limit_angle, &Bike::roll_limit_angle, 4.0f, false, PI_F},
        {"roll limit angle", bike_set_roll_limit_angle, &Bike::roll_limit_angle, -1.0f, false,
         0.0f},
        {"steering damping", bike_set_steering_damping, &Bike::steering_damping, 101.0f, false,
         100.0f},
        {"steering strength", bike_set_steering_strength, &Bike::steering_strength, 30.0f, false,
         30.0f},
        {"max steering force", bike_set_max_steering_force, &Bike::max_steering_force, 2000.0f,
         false, 1000.0f},
        {"direct steering", bike_set_direct_steering, &Bike::direct_steering, 2.0f, false, 1.0f},
        {"slow damping speed", bike_set_slow_damping_speed, &Bike::slow_damping_speed, -5.0f, false,
         0.0f},
        {"slow damping factor", bike_set_slow_damping_factor, &Bike::slow_damping_factor, 0.0f,
         false, 1.0f},
        {"slow damping factor", bike_set_slow_damping_factor, &Bike::slow_damping_factor, 11.0f,
         false, 10.0f},
        {"land damping falloff", bike_set_land_damping_falloff, &Bike::land_damping_falloff, 1.0f,
         false, 0.5f},
        {"land damping factor", bike_set_land_damping_factor, &Bike::land_damping_factor, 0.0f,
         false, 1.0f},
        {"auto clutch rpms", bike_set_auto_clutch_rpms, &Bike::auto_clutch_rpms, 6000.0f, false,
         5000.0f},
        {"brake torque", bike_set_brake_torque, &Bike::brake_torque, -1.0f, false, 0.0f},
        {"rear brake torque", bike_set_rear_brake_torque, &Bike::rear_brake_torque, 600.0f, false,
         500.0f},
        {"max dab speed", bike_set_max_dab_speed, &Bike::max_dab_speed, 5.0f, false, 7.0f},
        {"max dab speed", bike_set_max_dab_speed, &Bike::max_dab_speed, NAN, false, 100.0f},
        {"full lock speed", bike_set_full_lock_speed, &Bike::full_lock_speed, 0.0f, false, 1.0f},
        {"restricted lock speed", bike_set_restricted_lock_speed, &Bike::restricted_lock_speed,
         0.5f, false, 1.0f},
        {"restricted lock", bike_set_restricted_lock, &Bike::restricted_lock, 1.0f, false,
         PI_F / 4},
        {"restricted lock", bike_set_restricted_lock, &Bike::restricted_lock, INFINITY, false,
         PI_F / 4},
        {"restricted lock", bike_set_restricted_lock, &Bike::restricted_lock, -INFINITY, false,
         0.0f},
    };
    for (const Case &c : cases) {
        auto b = make_bike("crf450(2013)");
        // A positive crash timer is what marks the bike as crashed; 40 is just some count still
        // running.
        b->crash_timer = c.crashed ? 40 : 0;
        // No row expects 0.123, so a setter that returns early without writing its field fails.
        // This matters for the crash rows that expect 0, where an untouched field could otherwise
        // pass.
        b.get()->*c.field = 0.123f;
        c.set(b.get(), c.input);
        // The comparison is exact: an in-range input such as 0.7 must be stored unchanged and a
        // limit must be hit to the last bit.
        EXPECT_EQ(b.get()->*c.field, c.expected)
            << c.what << " given " << c.input << (c.crashed ? " while crashed" : "");
    }
}

// Stop wheelies is a two-bit value and the other assists here are single bits, so larger inputs
// are masked rather than clamped. For example, 5 is binary 101 and keeps 01, which gives 1; -1 has
// both low bits set and gives 3; and 2 given to a one-bit assist gives 0.
TEST(BikeSetters, AssistBitsTakeOnlyTheLowBits)
{
    struct Case {
        void (*set)(Bike *, int);
        int (*get)(const Bike *);
        int input;
        int expected;
    } cases[] = {
        {bike_set_stop_wheelies, bike_get_stop_wheelies, 3, 3},
        {bike_set_stop_wheelies, bike_get_stop_wheelies, 5, 1},
        {bike_set_stop_wheelies, bike_get_stop_wheelies, -1, 3},
        {bike_set_front_antilock, bike_get_front_antilock, 1, 1},
        {bike_set_front_antilock, bike_get_front_antilock, 2, 0},
        {bike_set_rear_antilock, bike_get_rear_antilock, 3, 1},
        {bike_set_auto_shift, bike_get_auto_shift, 1, 1},
        {bike_set_auto_dab, bike_get_auto_dab, 4, 0},
        {bike_set_arcade, bike_get_arcade, 1, 1},
        {bike_set_arcade, bike_get_arcade, 2, 0},
        {bike_set_steer_assist, bike_get_steer_assist, 1, 1},
    };
    for (const Case &c : cases) {
        // A fresh bike per row keeps bits set by an earlier row from leaking into this one, since
        // the assists share one word.
        auto b = make_bike("crf450(2013)");
        c.set(b.get(), c.input);
        EXPECT_EQ(c.get(b.get()), c.expected) << c.input;
    }

    // Each setter touches its own bits only.
    auto b = make_bike("crf450(2013)");
    // Starting with the bits set shows which ones a setter clears. Front antilock takes 0x08 (FF
    // to F7), stop wheelies takes 0x06 (F7 to F1) and auto align takes 0x80 (F1 to 71). Moving an
    // assist to another bit breaks these numbers.
    b->assists = 0xFF;
    bike_set_front_antilock(b.get(), 0);
    EXPECT_EQ(b->assists, 0xF7);
    bike_set_stop_wheelies(b.get(), 0);
    EXPECT_EQ(b->assists, 0xF1);
    bike_set_auto_align(b.get(), 0);
    EXPECT_EQ(b->assists, 0x71);
    bike_set_auto_align(b.get(), 1);
    EXPECT_EQ(b->assists, 0xF1);
    // The arcade flag is bit 0 of a separate word, mode_flags. The seven other bits start set and
    // must survive the call.
    b->mode_flags = 0xFE;
    bike_set_arcade(b.get(), 1);
    EXPECT_EQ(b->mode_flags, 0xFF);
}

// A shift happens when the request changes, not while it is held, so a caller can pass the lever
// state repeatedly without running through the gears. Gears count from 0: first is 0 and the top
// of a five-speed is 4.
TEST(BikeSetters, ShiftSequences)
{
    // In the first row the second 1 is a held lever and leaves gear 1, the 0 releases it, and the
    // next 1 shifts to 2. The "down and up" row goes from -1 straight to 1 and shifts both times,
    // so reversing needs no release in between.
    struct Case {
        const char *what;
        const char *model;
        int start_gear;
        bool crashed;
        std::vector<int> requests;
        std::vector<int> gears; // gear after each request
        int shift_request;      // at the end
    } cases[] = {
        {"hold, release, shift again", "crf450(2013)", 0, false, {1, 1, 0, 1}, {1, 1, 1, 2}, 1},
        {"top of a five-speed", "crf450(2013)", 4, false, {1, 0, 1}, {4, 4, 4}, 1},
        {"top of a six-speed", "kx125", 4, false, {1, 0, 1}, {5, 5, 5}, 1},
        {"down from first", "crf450(2013)", 0, false, {-1, 0, -1}, {0, 0, 0}, -1},
        {"down and up", "crf450(2013)", 2, false, {-1, 1, -1}, {1, 2, 1}, -1},
        {"requests out of range", "crf450(2013)", 2, false, {2, -2, 99}, {2, 2, 2}, 0},
        {"while crashed", "crf450(2013)", 2, true, {1, -1}, {2, 2}, 0},
    };
    for (const Case &c : cases) {
        auto b = make_bike(c.model);
        b->gear = c.start_gear;
        // One remaining step of the timer is enough to block shifting.
        b->crash_timer = c.crashed ? 1 : 0;
        for (size_t i = 0; i < c.requests.size(); i++) {
            bike_shift_gear(b.get(), c.requests[i]);
            EXPECT_EQ(bike_get_gear(b.get()), c.gears[i]) << c.what << ", request " << i;
        }
        // The stored request is what tells a held lever from a new one. It is remembered even when
        // the gear is already at its end, as in the top-gear rows, but it stays 0 after requests
        // outside -1 to 1 and after requests made while crashed.
        EXPECT_EQ(b->shift_request, c.shift_request) << c.what;
    }
}

// The gear is clamped to what the model has. With five gears, 9 and 5 both give 4 and -3 gives 0,
// while the six-speed accepts 5.
TEST(BikeSetters, SetGearSkipsMissingGears)
{
    struct Case {
        const char *model;
        int gear;
        int expected;
    } cases[] = {{"crf450(2013)", 9, 4}, {"crf450(2013)", 5, 4}, {"crf450(2013)", -3, 0},
                 {"crf450(2013)", 3, 3}, {"kx125", 9, 5},        {"kx125", 5, 5}};
    for (const Case &c : cases) {
        auto b = make_bike(c.model);
        bike_set_gear(b.get(), c.gear);
        EXPECT_EQ(b->gear, c.expected) << c.model << " " << c.gear;
    }
}

// The final drive is rear teeth over front teeth after adding the adjustments, which are limited
// to two teeth either way: 5 and -5 on the stock 13 and 48 give 46 / 15. Fractions round down
// rather than toward zero, so 0.5 adds nothing and -0.5 removes a tooth, giving 47 / 12. A NaN
// counts as +2.
TEST(BikeSetters, Gearing)
{
    struct Case {
        float front, rear;
        float expected;
    } cases[] = {
        {0, 0, 48.0f / 13},         {2, -2, 46.0f / 15},    {5, -5, 46.0f / 15},
        {-5, 5, 50.0f / 11},        {NAN, NAN, 50.0f / 15}, {0.5f, 0.5f, 48.0f / 13},
        {-0.5f, -0.5f, 47.0f / 12},
    };
    for (const Case &c : cases) {
        auto b = make_bike("crf450(2013)");
        bike_set_gearing(b.get(), c.front, c.rear);
        EXPECT_FLOAT_EQ(b->final_drive, c.expected) << c.front << " " << c.rear;
    }
    // Never fewer than three teeth on either sprocket.
    auto b = make_bike("crf450(2013)");
    // With 4 and 2 teeth, taking two from each leaves 2 and 0, and both are raised to 3, so the
    // ratio is 1. The minimum applies to the adjusted count: the second call gives 6 and 4 teeth,
    // which also shows that adjustments start from the definition and do not add up over calls.
    b->def.front_sprocket = 4;
    b->def.rear_sprocket = 2;
    bike_set_gearing(b.get(), -2, -2);
    EXPECT_FLOAT_EQ(b->final_drive, 1.0f);
    bike_set_gearing(b.get(), 2, 2);
    EXPECT_FLOAT_EQ(b->final_drive, 4.0f / 6);
}

// Damping arguments are factors on the model's own value, while spring, preload and oil arguments
// are fractions from 0 to 1 between two ends. The same bike is used throughout, so each later call
// must overwrite what the earlier one set.
TEST(BikeSetters, SuspensionAndRider)
{
    auto b = make_bike("crf450(2013)");
    // Factors of 1 give the model's own damping, 60 and 32. The halves give the middle of the
    // spring range and half the full preload.
    bike_set_fork(b.get(), 1, 1, 0.5f, 0.5f, 0);
    EXPECT_FLOAT_EQ(b->fork_compression, 60);
    EXPECT_FLOAT_EQ(b->fork_rebound, 32);
    EXPECT_FLOAT_EQ(b->fork_spring, (376.3026f + 913.8778f) / 2);
    EXPECT_FLOAT_EQ(b->fork_preload, 0.08333334f / 2);
    EXPECT_FLOAT_EQ(b->fork_oil_level, 0.4166667f);

    // Inputs outside the ranges: damping factors stop at 0.5 and 2, so 0.1 gives 30 and 5 gives
    // 64, and the spring and preload fractions stop at 0 and 1. The oil level runs downward, from
    // 0.4166667 at 0 to 0.25 at 1, and the NaN takes the end for 1.
    bike_set_fork(b.get(), 0.1f, 5, -1, 2, NAN);
    EXPECT_FLOAT_EQ(b->fork_compression, 30);
    EXPECT_FLOAT_EQ(b->fork_rebound, 64);
    EXPECT_FLOAT_EQ(b->fork_spring, 376.3026f);
    EXPECT_FLOAT_EQ(b->fork_preload, 0.08333334f);
    EXPECT_FLOAT_EQ(b->fork_oil_level, 0.25f);

    // The shock follows the same scheme around 800 and 650: 0.5 gives 400 and 2 gives 1300.
    bike_set_shock(b.get(), 0.5f, 2, 1, 0);
    EXPECT_FLOAT_EQ(b->shock_compression, 400);
    EXPECT_FLOAT_EQ(b->shock_rebound, 1300);
    EXPECT_FLOAT_EQ(b->shock_spring, 5174.161f);
    EXPECT_FLOAT_EQ(b->shock_preload, 0);
    // A NaN damping factor becomes 2 (1600) and a NaN spring fraction becomes 1. A preload of 0.5
    // gives 0.01375, half of the full travel.
    bike_set_shock(b.get(), NAN, -1, NAN, 0.5f);
    EXPECT_FLOAT_EQ(b->shock_compression, 1600);
    EXPECT_FLOAT_EQ(b->shock_rebound, 325);
    EXPECT_FLOAT_EQ(b->shock_spring, 5174.161f);
    EXPECT_FLOAT_EQ(b->shock_preload, 0.01375f);

    // Rider springs and damping are plain fractions limited to 0 to 1, stored without scaling by
    // the model.
    bike_set_rider_springs(b.get(), 0.3f, 2);
    bike_set_rider_damping(b.get(), NAN, -1);
    EXPECT_FLOAT_EQ(b->rider_yspring, 0.3f);
    EXPECT_FLOAT_EQ(b->rider_zspring, 1);
    EXPECT_FLOAT_EQ(b->rider_ydamping, 1);
    EXPECT_FLOAT_EQ(b->rider_zdamping, 0);
}

// Pins the values a bike has before any player setup is applied. Several differ from what
// bike_apply_setup leaves with its own defaults, such as a restricted lock of 5 degrees here
// against 7.5 there, so the two sets must not be merged.
TEST(BikeSetup, DefaultSetup)
{
    auto b = make_bike("450sxf(2011)");
    // The arcade flag is switched on first so that the last check proves the default setup clears
    // it.
    b->mode_flags = BIKE_MODE_ARCADE;
    bike_set_default_setup(b.get());
    EXPECT_FLOAT_EQ(b->final_drive, 52.0f / 14);
    EXPECT_FLOAT_EQ(b->fork_compression, 60);
    EXPECT_FLOAT_EQ(b->fork_rebound, 32);
    EXPECT_FLOAT_EQ(b->fork_spring, (376.3026f + 913.8778f) / 2);
    EXPECT_FLOAT_EQ(b->fork_preload, 0.08333334f / 2);
    // This is the oil fraction 0 end of the range, not the middle, although the fork spring and
    // preload are set half-way.
    EXPECT_FLOAT_EQ(b->fork_oil_level, 0.4166667f);
    EXPECT_FLOAT_EQ(b->shock_compression, 800);
    EXPECT_FLOAT_EQ(b->shock_rebound, 650);
    EXPECT_FLOAT_EQ(b->shock_spring, (2486.285f + 5174.161f) / 2);
    EXPECT_FLOAT_EQ(b->shock_preload, 0.01375f);
    for (float v : {b->rider_yspring, b->rider_ydamping, b->rider_zspring, b->rider_zdamping})
        EXPECT_EQ(v, 0.5f);
    struct Setting {
        float Bike::*field;
        float value;
    } settings[] = {
        {&Bike::roll_damping, 60},
        {&Bike::leveling, 20},
        {&Bike::roll_limit_factor, 10},
        {&Bike::roll_limit_angle, PI_F / 4},
        {&Bike::steering_damping, 45},
        {&Bike::steering_strength, 75},
        {&Bike::max_steering_force, 400},
        {&Bike::direct_steering, 1},
        {&Bike::slow_damping_speed, 0},
        {&Bike::slow_damping_factor, 1},
        {&Bike::land_damping_falloff, 0.25f},
        {&Bike::land_damping_factor, 2},
        {&Bike::auto_clutch_rpms, 5000},
        {&Bike::brake_torque, 250},
        {&Bike::rear_brake_torque, 250},
        {&Bike::max_dab_speed, 30},
        {&Bike::full_lock_speed, 10},
        {&Bike::restricted_lock_speed, 50},
        {&Bike::restricted_lock, 5 * PI_F / 180},
    };
    // The table carries no names, so a failure reports the index of the row, counted from 0.
    for (size_t i = 0; i < sizeof settings / sizeof settings[0]; i++)
        EXPECT_FLOAT_EQ(b.get()->*settings[i].field, settings[i].value) << "setting " << i;
    // 0x8D has bits 7, 3, 2 and 0 set. Bit 7 is auto align, bit 3 is front antilock, and bits 1
    // and 2 hold stop wheelies as binary 10, which is the 2 checked next.
    EXPECT_EQ(b->assists, 0x8D);
    EXPECT_EQ(bike_get_stop_wheelies(b.get()), 2);
    EXPECT_EQ(bike_get_arcade(b.get()), 0);
}

// Stands in for the source of the player's setup. A test fills the static setup, and read copies
// it out when bike_apply_setup asks for it; both are static so that read can be installed without
// an object.
struct ReaderState {
    static BikeSetup setup;
    static void read(BikeSetup *s) { *s = setup; }
};
BikeSetup ReaderState::setup;

// Restores the two globals that these tests change. TearDown also runs after a failed test, so a
// later test that expects no reader or no arcade rule is not affected by the order of the run.
class BikeApplySetup : public ::testing::Test {
  protected:
    void TearDown() override
    {
        g_bike_setup_reader = nullptr;
        g_arcade_disabled = 0;
    }
};

// With no reader installed, bike_apply_setup uses the profile's defaults. They must replace the
// earlier default setup: slow damping goes from 0 and 1 to 40 and 2, arcade from off to on, and
// stop wheelies from 2 to 0.
TEST_F(BikeApplySetup, ProfileDefaultsWithoutAReader)
{
    auto b = make_bike("crf450(2013)");
    bike_set_default_setup(b.get());
    bike_apply_setup(b.get());
    EXPECT_FLOAT_EQ(b->roll_limit_angle, PI_F / 4);
    EXPECT_FLOAT_EQ(b->restricted_lock, 7.5f * PI_F / 180);
    // The profile holds mph and the bike ft/s: 20 mph is 20 * 5280 / 3600 = 29.33 ft/s.
    EXPECT_NEAR(b->max_dab_speed, 29.333333f, 1e-5);
    EXPECT_EQ(b->slow_damping_speed, 40);
    EXPECT_EQ(b->slow_damping_factor, 2);
    EXPECT_EQ(bike_get_arcade(b.get()), 1);
    EXPECT_EQ(bike_get_front_antilock(b.get()), 1);
    EXPECT_EQ(bike_get_rear_antilock(b.get()), 0);
    EXPECT_EQ(bike_get_stop_wheelies(b.get()), 0);
    EXPECT_EQ(bike_get_auto_shift(b.get()), 1);
    EXPECT_EQ(bike_get_auto_dab(b.get()), 1);
    EXPECT_TRUE(b->assists & BIKE_ASSIST_AUTO_ALIGN);
    EXPECT_EQ(bike_get_steer_assist(b.get()), 1);
    // Middle clicks: the model's damping, half-way springs, preload and oil level.
    EXPECT_FLOAT_EQ(b->fork_compression, 60);
    EXPECT_FLOAT_EQ(b->shock_rebound, 650);
    EXPECT_FLOAT_EQ(b->fork_spring, (376.3026f + 913.8778f) / 2);
    // The middle click gives the middle of the oil range, about 0.333, unlike
    // bike_set_default_setup, which leaves 0.4166667.
    EXPECT_FLOAT_EQ(b->fork_oil_level, (0.4166667f + 0.25f) / 2);
    EXPECT_FLOAT_EQ(b->rider_zdamping, 0.5f);
    EXPECT_FLOAT_EQ(b->final_drive, 48.0f / 13);
}

// Changes one profile value per row and checks the field it ends up in. Angles go from degrees to
// radians and speeds from mph to ft/s. Damping clicks are exponential around 50: 0 halves, 100
// doubles, and 75 gives 800 * sqrt(2), about 1131. Other percentages are divided by 100, so rider
// spring 20 becomes 0.2.
TEST_F(BikeApplySetup, ConversionsFromTheReader)
{
    struct Case {
        const char *what;
        void (*change)(BikeSetup *);
        float Bike::*field;
        float expected;
    } cases[] = {
        {"roll limit 180 degrees", [](BikeSetup *s) { s->roll_limit_angle = 180; },
         &Bike::roll_limit_angle, PI_F},
        {"restricted lock 45 degrees", [](BikeSetup *s) { s->restricted_lock = 45; },
         &Bike::restricted_lock, PI_F / 4},
        {"dab speed 20 mph", [](BikeSetup *s) { s->max_dab_speed = 20; }, &Bike::max_dab_speed,
         29.333333f},
        {"dab speed 5 mph", [](BikeSetup *s) { s->max_dab_speed = 5; }, &Bike::max_dab_speed,
         7.3333333f},
        {"dab speed 60 mph", [](BikeSetup *s) { s->max_dab_speed = 60; }, &Bike::max_dab_speed, 88},
        {"fork compression click 0", [](BikeSetup *s) { s->fork_compression_adjustment = 0; },
         &Bike::fork_compression, 30},
        {"fork rebound click 100", [](BikeSetup *s) { s->fork_rebound_adjustment = 100; },
         &Bike::fork_rebound, 64},
        {"shock compression click 75", [](BikeSetup *s) { s->shock_compression_adjustment = 75; },
         &Bike::shock_compression, 800 * 1.41421356f},
        {"shock spring 100", [](BikeSetup *s) { s->shock_spring_rate_adjustment = 100; },
         &Bike::shock_spring, 5174.161f},
        {"fork oil 0", [](BikeSetup *s) { s->fork_oil_level_adjustment = 0; },
         &Bike::fork_oil_level, 0.4166667f},
        {"rider spring 20", [](BikeSetup *s) { s->rider_yspring = 20; }, &Bike::rider_yspring,
         0.2f},
        {"sprockets +2/-2",
         [](BikeSetup *s) {
             // Sprocket adjustments are whole teeth, not clicks: 13 + 2 and 48 - 2 give 46 / 15.
             s->front_sprocket_adjustment = 2;
             s->rear_sprocket_adjustment = -2;
         },
         &Bike::final_drive, 46.0f / 15},
        {"leveling above range", [](BikeSetup *s) { s->leveling = 1e9; }, &Bike::leveling, 100},
        {"steering damping NaN", [](BikeSetup *s) { s->steering_damping = NAN; },
         &Bike::steering_damping, 100},
    };
    g_bike_setup_reader = ReaderState::read;
    for (const Case &c : cases) {
        // The static setup outlives the loop pass, so it is refilled before the row's change;
        // otherwise the changes of earlier rows would pile up.
        bike_setup_defaults(&ReaderState::setup);
        c.change(&ReaderState::setup);
        auto b = make_bike("crf450(2013)");
        bike_set_default_setup(b.get());
        bike_apply_setup(b.get());
        // The tolerance is relative plus a small absolute part, because the expected values run
        // from 0.2 to 5174 and a single absolute limit would not suit both ends.
        EXPECT_NEAR(b.get()->*c.field, c.expected, 1e-6 * fabsf(c.expected) + 1e-6) << c.what;
    }
}

// Checks the on/off and list choices together. Arcade needs both the player's choice and
// g_arcade_disabled at 0. The stop wheelies choice is translated, not copied: 1 becomes the assist
// value 3, 2 stays 2, and 7 is out of range and becomes 0, where plain masking to two bits would
// have given 3.
TEST_F(BikeApplySetup, ChoicesAndTheServersArcadeRule)
{
    struct Case {
        int arcade, disabled, stop_wheelies, front_brake, rear_brake, auto_shift;
        int want_arcade, want_stop_wheelies;
    } cases[] = {
        {1, 0, 0, 1, 0, 1, 1, 0},
        {1, 1, 1, 0, 1, 0, 0, 3},
        {0, 0, 2, 1, 1, 1, 0, 2},
        {1, 0, 7, 1, 0, 1, 1, 0},
    };
    g_bike_setup_reader = ReaderState::read;
    for (const Case &c : cases) {
        bike_setup_defaults(&ReaderState::setup);
        ReaderState::setup.arcade = c.arcade;
        ReaderState::setup.stop_wheelies = c.stop_wheelies;
        ReaderState::setup.front_brake = c.front_brake;
        ReaderState::setup.rear_brake = c.rear_brake;
        ReaderState::setup.auto_shift = c.auto_shift;
        // The rule must be in place before bike_apply_setup runs, as that call decides the arcade
        // flag.
        g_arcade_disabled = c.disabled;
        auto b = make_bike("kx125");
        // The default setup leaves stop wheelies at 2 and front antilock on, so the rows that
        // expect other values prove that the profile overwrites them.
        bike_set_default_setup(b.get());
        bike_apply_setup(b.get());
        EXPECT_EQ(bike_get_arcade(b.get()), c.want_arcade);
        EXPECT_EQ(bike_get_stop_wheelies(b.get()), c.want_stop_wheelies);
        EXPECT_EQ(bike_get_front_antilock(b.get()), c.front_brake);
        EXPECT_EQ(bike_get_rear_antilock(b.get()), c.rear_brake);
        EXPECT_EQ(bike_get_auto_shift(b.get()), c.auto_shift);
    }
}

// A frame and a rider body massed as a new bike's are.
class BikeMass : public BikeTestWorld {
  protected:
    BikeMass() : BikeTestWorld("crf250(2013)") {}
    // The base class must run first, because the bike and its bodies are used right after it. A
    // third of the rider's mass goes to the rider body and two thirds to the frame, so the two
    // bodies together weigh rider_mass + frame_mass.
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        const BikeDefinition &d = bike->def;
        dMass m;
        dMassSetBoxTotal(&m, 2.0 / 3 * d.rider_mass + d.frame_mass, d.frame_box[0], d.frame_box[1],
                         d.frame_box[2]);
        dBodySetMass(bike->body[BODY_FRAME], &m);
        dMassSetSphereTotal(&m, d.rider_mass / 3.0, 1.0);
        dBodySetMass(bike->body[BODY_RIDER], &m);
    }
    void TearDown() override
    {
        // The reader is a global and one of these tests installs it, so it is cleared before the
        // base class takes the world down.
        g_bike_setup_reader = nullptr;
        BikeTestWorld::TearDown();
    }
    // Reads the mass back from the physics body, so the checks cover what the simulation will use
    // and not just a field of the bike.
    double mass_of(int body)
    {
        dMass m;
        dBodyGetMass(bike->body[body], &m);
        return m.mass;
    }
};

// The share of the rider's mass carried by the rider body is limited to 0.33 to 0.5, with NaN
// taken as 0.5, and the rest moves to the frame. The cases run one after another on the same bike,
// so a setter that lost or added mass on a call would fail the total.
TEST_F(BikeMass, RiderShareIsClampedAndTotalKept)
{
    const BikeDefinition &d = bike->def;
    const double total = d.rider_mass + d.frame_mass;
    struct Case {
        float c;
        double share;
    } cases[] = {{0.0f, 0.33}, {0.4f, 0.4}, {1.0f, 0.5}, {NAN, 0.5}, {-INFINITY, 0.33}};
    for (const Case &c : cases) {
        bike_set_rider_mass_distribution(bike.get(), c.c);
        EXPECT_NEAR(mass_of(BODY_RIDER), c.share * d.rider_mass, 1e-5) << c.c;
        EXPECT_NEAR(mass_of(BODY_FRAME), (1 - c.share) * d.rider_mass + d.frame_mass, 1e-5) << c.c;
        EXPECT_NEAR(mass_of(BODY_RIDER) + mass_of(BODY_FRAME), total, 1e-5) << c.c;
    }
    // The frame keeps the inertia of its box, the rider that of a sphere of radius 1.
    bike_set_rider_mass_distribution(bike.get(), 0.4f);
    dMass m;
    dBodyGetMass(bike->body[BODY_FRAME], &m);
    double ly = d.frame_box[1], lz = d.frame_box[2];
    // The moment of a solid box about x is m / 12 * (ly^2 + lz^2). The centre of mass must also
    // stay at the body's origin, which the physics library requires of a body's mass.
    EXPECT_NEAR(m.I[0], m.mass / 12 * (ly * ly + lz * lz), 1e-5);
    EXPECT_EQ(m.c[0], 0.0);
    dBodyGetMass(bike->body[BODY_RIDER], &m);
    EXPECT_NEAR(m.I[5], 0.4 * m.mass, 1e-5);
}

// A profile value of 0 is a real request for the smallest share, not a sign to leave the masses
// alone. The fixture starts at a share of 1/3, so a call that changed nothing would miss the
// expected 0.33 by rider_mass / 300.
TEST_F(BikeMass, PlayerSetupMassDistributionZeroBecomesTheFloor)
{
    // Taken from the bodies before the setup is applied, so the last check compares the mass
    // before and after.
    const double total = mass_of(BODY_RIDER) + mass_of(BODY_FRAME);
    bike_setup_defaults(&ReaderState::setup);
    ReaderState::setup.rider_mass_distribution = 0;
    g_bike_setup_reader = ReaderState::read;
    bike_apply_setup(bike.get());
    EXPECT_NEAR(mass_of(BODY_RIDER), 0.33 * bike->def.rider_mass, 1e-5);
    EXPECT_NEAR(mass_of(BODY_FRAME), 0.67 * bike->def.rider_mass + bike->def.frame_mass, 1e-5);
    EXPECT_NEAR(mass_of(BODY_RIDER) + mass_of(BODY_FRAME), total, 1e-5);
}

} // namespace
