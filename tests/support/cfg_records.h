// Test support: every slider and choice of the settings store, for tests and fuzz targets that
// change or check all of them.
#pragma once

#include <stddef.h>

#include <iterator>
#include <vector>

#include "shell/cfg.h"
#include "shell/main.h"

inline UiSlider *const CFG_GENERAL_SLIDERS[] = {
    &g_minutes_slider,
    &g_laps_slider,
    &g_ghost_fade_slider,
    &g_ground_detail_slider,
    &g_ground_texture_detail_slider,
    &g_roost_density_slider,
    &g_model_detail,
    &g_model_texture_detail_slider,
    &g_fov,
    &g_fp_height,
    &g_fp_angle,
    &g_third_person_height_slider,
    &g_third_person_distance_slider,
    &g_volume_slider,
    &g_comp_volume_slider,
    &g_stability_slider,
};

inline UiChoice *const CFG_GENERAL_CHOICES[] = {
    &g_record_choice,
    &g_skill_choice,
    &g_time_trial_abort_choice,
    &g_video_mode_choice,
    &g_ground_texture_dim_choice,
    &g_ground_mipmaps_choice,
    &g_texture_compress_choice,
    &g_render_texture_choice,
    &g_use_shader_choice,
    &g_lens_flare_choice,
    &g_reflections_choice,
    &g_hide_rider_choice,
    &g_rigid_camera_choice,
    &g_playback_mode_choice,
    &g_bike_choice,
    &g_rider_skin_choice,
    &g_head_skin_choice,
    &g_bike_skin_choice,
    &g_wheel_skin_choice,
    &g_sticky_dab_choice,
    &g_reverse_steering_choice,
    &g_lean_indicator_choice,
    &g_use_fbo_choice,
};

// The walks below take the setup record's sliders and choices as arrays of their own.
static_assert(offsetof(SetupWidgets, rider_mass_distribution) == 34 * sizeof(UiSlider),
              "35 sliders lead the rider setup record");
static_assert(offsetof(SetupWidgets, stop_wheelies) - offsetof(SetupWidgets, arcade) ==
                  6 * sizeof(UiChoice),
              "7 choices follow them");

inline std::vector<UiSlider *> cfg_all_sliders()
{
    std::vector<UiSlider *> v(std::begin(CFG_GENERAL_SLIDERS), std::end(CFG_GENERAL_SLIDERS));
    // The rider setup's sliders lead its record, one after another.
    UiSlider *s = &g_setup_widgets.leveling;
    for (; s <= &g_setup_widgets.rider_mass_distribution; s++)
        v.push_back(s);
    return v;
}

inline std::vector<UiChoice *> cfg_all_choices()
{
    std::vector<UiChoice *> v(std::begin(CFG_GENERAL_CHOICES), std::end(CFG_GENERAL_CHOICES));
    for (UiChoice &c : g_slot_choices)
        v.push_back(&c);
    for (UiChoice *c = &g_setup_widgets.arcade; c <= &g_setup_widgets.stop_wheelies; c++)
        v.push_back(c);
    return v;
}
