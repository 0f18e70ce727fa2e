// Tests of the shell's setting records: the rider setup widgets start at the values a new
// player's bike is set up with, each on its slider's grid, and the rendering-method choice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bike/bike.h"
#include "shell/main.h"

namespace {

// Checks the global setup widgets against what bike_setup_defaults fills in, so that the setup
// screen and a new player's bike cannot drift apart unnoticed. Both tests take fresh defaults,
// list each widget beside the field or index it must match, and run the same checks on each row.
// The widgets are read in place and not reset first, so the checks hold only while nothing in the
// same process has changed them. A widget left out of the tables is not checked, so a new one
// needs its own row.
TEST(SetupWidgets, SlidersStartAtTheBikeDefaults)
{
    BikeSetup defaults;
    bike_setup_defaults(&defaults);
    SetupWidgets &w = g_setup_widgets;
    const struct {
        const char *key;
        const UiSlider *slider;
        double BikeSetup::*field;
    } sliders[] = {
        {"leveling", &w.leveling, &BikeSetup::leveling},
        {"roll_damping", &w.roll_damping, &BikeSetup::roll_damping},
        {"roll_limit_angle", &w.roll_limit_angle, &BikeSetup::roll_limit_angle},
        {"roll_limit_factor", &w.roll_limit_factor, &BikeSetup::roll_limit_factor},
        {"steering_damping", &w.steering_damping, &BikeSetup::steering_damping},
        {"steering_strength", &w.steering_strength, &BikeSetup::steering_strength},
        {"max_steering_force", &w.max_steering_force, &BikeSetup::max_steering_force},
        {"direct_steering", &w.direct_steering, &BikeSetup::direct_steering},
        {"slow_damping_speed", &w.slow_damping_speed, &BikeSetup::slow_damping_speed},
        {"slow_damping_factor", &w.slow_damping_factor, &BikeSetup::slow_damping_factor},
        {"land_damping_falloff", &w.land_damping_falloff, &BikeSetup::land_damping_falloff},
        {"land_damping_factor", &w.land_damping_factor, &BikeSetup::land_damping_factor},
        {"full_lock_speed", &w.full_lock_speed, &BikeSetup::full_lock_speed},
        {"restricted_lock_speed", &w.restricted_lock_speed, &BikeSetup::restricted_lock_speed},
        {"restricted_lock", &w.restricted_lock, &BikeSetup::restricted_lock},
        {"auto_clutch_rpms", &w.auto_clutch_rpms, &BikeSetup::auto_clutch_rpms},
        {"brake_torque", &w.brake_torque, &BikeSetup::brake_torque},
        {"rear_brake_torque", &w.rear_brake_torque, &BikeSetup::rear_brake_torque},
        {"max_dab_speed", &w.max_dab_speed, &BikeSetup::max_dab_speed},
        {"front_sprocket_adjustment", &w.front_sprocket_adjustment,
         &BikeSetup::front_sprocket_adjustment},
        {"rear_sprocket_adjustment", &w.rear_sprocket_adjustment,
         &BikeSetup::rear_sprocket_adjustment},
        {"fork_compression_adjustment", &w.fork_compression_adjustment,
         &BikeSetup::fork_compression_adjustment},
        {"fork_rebound_adjustment", &w.fork_rebound_adjustment,
         &BikeSetup::fork_rebound_adjustment},
        {"fork_spring_rate_adjustment", &w.fork_spring_rate_adjustment,
         &BikeSetup::fork_spring_rate_adjustment},
        {"fork_preload_adjustment", &w.fork_preload_adjustment,
         &BikeSetup::fork_preload_adjustment},
        {"fork_oil_level_adjustment", &w.fork_oil_level_adjustment,
         &BikeSetup::fork_oil_level_adjustment},
        {"shock_compression_adjustment", &w.shock_compression_adjustment,
         &BikeSetup::shock_compression_adjustment},
        {"shock_rebound_adjustment", &w.shock_rebound_adjustment,
         &BikeSetup::shock_rebound_adjustment},
        {"shock_spring_rate_adjustment", &w.shock_spring_rate_adjustment,
         &BikeSetup::shock_spring_rate_adjustment},
        {"shock_preload_adjustment", &w.shock_preload_adjustment,
         &BikeSetup::shock_preload_adjustment},
        {"rider_yspring", &w.rider_yspring, &BikeSetup::rider_yspring},
        {"rider_ydamping", &w.rider_ydamping, &BikeSetup::rider_ydamping},
        {"rider_zspring", &w.rider_zspring, &BikeSetup::rider_zspring},
        {"rider_zdamping", &w.rider_zdamping, &BikeSetup::rider_zdamping},
        {"rider_mass_distribution", &w.rider_mass_distribution,
         &BikeSetup::rider_mass_distribution},
    };
    for (const auto &s : sliders) {
        SCOPED_TRACE(s.key);
        const UiSlider &r = *s.slider;
        EXPECT_EQ(r.value, defaults.*s.field);
        ASSERT_GT(r.step, 0.0);
        EXPECT_LE(r.min, r.value);
        EXPECT_LE(r.value, r.max);
        double steps = (r.value - r.min) / r.step;
        EXPECT_NEAR(steps, std::round(steps), 1e-9) << "on the slider's grid";
        ASSERT_NE(r.label, nullptr);
        EXPECT_EQ(r.rect.left, -1) << "not shown yet";
    }
}

// The wanted text and the wanted index are both given because each catches a different change. If
// the items of a choice were reordered, the index would still equal the default but the text would
// differ; if only the default moved, both would disagree with the widget.
TEST(SetupWidgets, ChoicesStartAtTheBikeDefaults)
{
    BikeSetup defaults;
    bike_setup_defaults(&defaults);
    SetupWidgets &w = g_setup_widgets;
    // The yes/no settings and the brake modes take their index from the defaults record. The
    // rendering method is not part of the bike's setup, so its index is written out as 2, the
    // third item.
    const struct {
        const char *key;
        const UiChoice *choice;
        const char *item;
        int index;
    } choices[] = {
        {"arcade", &w.arcade, "Yes", defaults.arcade},
        {"auto_shift", &w.auto_shift, "Yes", defaults.auto_shift},
        {"auto_dab", &w.auto_dab, "Yes", defaults.auto_dab},
        {"auto_align", &w.auto_align, "Yes", defaults.auto_align},
        {"front_brake", &w.front_brake, "Antilock", defaults.front_brake},
        {"rear_brake", &w.rear_brake, "Normal", defaults.rear_brake},
        {"stop_wheelies", &w.stop_wheelies, "No", defaults.stop_wheelies},
        {"render_texture", &g_render_texture_choice, "Hardware/Direct", 2},
    };
    for (const auto &c : choices) {
        SCOPED_TRACE(c.key);
        // Both bounds are asserted before current is used to index the items, since a bad value
        // would read outside the array. A failed assertion leaves the whole test, so the rows
        // after it go unchecked in that run.
        ASSERT_GE(c.choice->current, 0);
        ASSERT_LT(c.choice->current, c.choice->count);
        EXPECT_STREQ(c.choice->items[c.choice->current], c.item);
        // This ties the widget to the number the bike works with: for stop_wheelies, the entry
        // reading "No" must sit at the index that the defaults give.
        EXPECT_EQ(c.choice->current, c.index);
    }
    // The loop looks only at the selected item, so the length of the list and its last entry are
    // checked here. With three items the last index is 2, and dropping or adding one would change
    // which numbers the setting can take.
    EXPECT_EQ(w.stop_wheelies.count, 3);
    EXPECT_STREQ(w.stop_wheelies.items[2], "Front Only");
    // Five methods can be chosen, so valid indexes run from 0 to 4 and the starting value 2 is the
    // middle one.
    EXPECT_EQ(g_render_texture_choice.count, 5);
    EXPECT_STREQ(g_render_texture_choice.label, "Terrain Rendering Method");
}

} // namespace
