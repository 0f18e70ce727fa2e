// The built-in bike models: the BikeDefinition record, the list of 45 models and its lookups.
//
// Units: feet, seconds, radians, slugs (a mass of 1 weighs 32 lbf), lbf, ft*lbf, spring rates in
// lbf/ft. Every position is a point of the construction frame: +y up, -z forward (the front wheel has
// the smaller z), +x to the rider's right, the bike upright and unrotated.
#pragma once

enum {
    BIKEDEF_COUNT = 45,         // built-in models in g_bikedefs
    BIKEDEF_GEARS = 6,          // gearbox slots; a ratio <= 0 marks a gear the model lacks
    BIKEDEF_TORQUE_POINTS = 50, // torque curve entries, entry i at i * 500 rpm
    BIKEDEF_RIDER_POINTS = 9,   // rider attachment points
    BIKEDEF_LIMBS = 4,          // upper arm, forearm, thigh, shin
    BIKEDEF_DRAW_POINTS = 9     // rest pivots of the rider's nine bones
};

// Engine speed of torque curve entry i.
#define BIKEDEF_RPM_PER_ENTRY 500.0f

// One wheel of a definition.
struct WheelSpec {
    float pos[3];      // wheel centre (axle point)
    float radius;      // axle to the centre of the tyre tube (major radius of the torus)
    float tyre_radius; // radius of the tyre tube (minor radius)
    float rim_mass;    // rim and tyre, spread over 16 spheres on the rim
    float hub_radius;  // radius of the hub sphere
    float hub_mass;    // mass of the hub sphere
};

// One bike model. Never changed at run time; a Bike holds a copy.
struct BikeDefinition {
    const char *name;       // model name, the lookup key, e.g. "crf450(2013)"
    const char *class_name; // "450f", "250f", "250", "125" or "50"
    WheelSpec front_wheel;
    WheelSpec rear_wheel;
    float frame_pos[3];
    float frame_mass;   // the frame body also carries part of the rider's mass
    float frame_box[3]; // frame inertia box extents
    float steer_pos[3]; // upper fork body; also the steering head anchor
    float swingarm_pos[3];
    float pivot_pos[3];          // swingarm pivot
    float fork_lower_pos[3];     // lower fork body; the fork axis runs from here to steer_pos
    float fork_spacing;          // distance between the fork legs
    float fork_length;           // fork leg length
    float fork_mass;             // mass of each of the two fork bodies
    float fork_spring_range[2];  // spring rate at setting 0 and 1 (both legs)
    float fork_preload_range[2]; // ft
    float fork_oil_range[2];     // ft
    float fork_compression;      // damping at the middle click
    float fork_rebound;
    float fork_travel;   // stroke (ft)
    float swingarm_mass; // mass of each of the two swingarm side boxes
    float shock_spring_range[2];
    float shock_preload_range[2];
    float shock_compression;
    float shock_rebound;
    float swingarm_travel; // rotation range (rad) below top-out
    float shock_linkage[2];
    float primary_ratio;  // crankshaft to gearbox
    float front_sprocket; // countershaft teeth
    float rear_sprocket;  // rear sprocket teeth
    float gear_ratio[BIKEDEF_GEARS];
    float engine_inertia; // slug*ft^2
    float clutch_coupling[2];
    float coast_torque[BIKEDEF_TORQUE_POINTS]; // closed throttle
    float full_torque[BIKEDEF_TORQUE_POINTS];  // full throttle
    float shift_down_rpm;                      // automatic shifting changes down below this
    float shift_up_rpm;                        // and up above this
    float max_rpm;                             // rev limit
    float rider_slide_axis[3];
    float rider_pos[3];
    float rider_slide_range[2];
    float rider_mass;
    const char *frame_model;
    const char *frame_shape;
    const char *bike_skin;
    const char *fork_upper_model;
    const char *fork_upper_shape;
    const char *fork_lower_model;
    const char *fork_lower_shape;
    const char *swingarm_model;
    const char *swingarm_shape;
    const char *front_wheel_model;
    const char *front_wheel_shape;
    const char *rear_wheel_model;
    const char *rear_wheel_shape;
    const char *wheel_skin;
    const char *head_model;
    const char *head_skin;
    const char *rider_model;
    const char *rider_fp_model;
    const char *rider_shape;
    const char *rider_skin;
    const char *side_plates_model;
    const char *front_plate_model;
    const char *rider_plate_model;
    float rider_points[BIKEDEF_RIDER_POINTS][3]; // centre point, then four left/right pairs
    float limb_lengths[BIKEDEF_LIMBS];
    const float (*draw_points)[3]; // BIKEDEF_DRAW_POINTS rest pivots shared by every model
};

// The models in list order, ended by a null pointer.
extern const BikeDefinition *const g_bikedefs[BIKEDEF_COUNT + 1];

// Rest pivots of the rider model's nine bones, in the model's own coordinates.
extern const float g_bike_draw_points[BIKEDEF_DRAW_POINTS][3];

// The first definition whose name equals name exactly (case matters), or null.
const BikeDefinition *bikedef_find(const char *name);

// Setup values in the units the workshop menus show; s is the setting 0..1 (clamped).
float bikedef_get_fork_spring_rate_kgmm(const BikeDefinition *def, float s);
float bikedef_get_fork_preload_mm(const BikeDefinition *def, float s);
float bikedef_get_fork_oil_level_mm(const BikeDefinition *def, float s);
float bikedef_get_shock_spring_rate_kgmm(const BikeDefinition *def, float s);
float bikedef_get_shock_preload_mm(const BikeDefinition *def, float s);
float bikedef_get_front_sprocket(const BikeDefinition *def);
float bikedef_get_rear_sprocket(const BikeDefinition *def);
