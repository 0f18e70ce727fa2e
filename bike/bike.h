// The Bike record: one simulated motorcycle and rider, with its accessors and clamping setters.
//
// Every rider slot that holds a bike owns one Bike. It starts with a copy of its model's definition,
// then the seven rigid bodies and six joints, the wheel contacts, the control inputs, engine and
// gearbox state, suspension and riding settings, the race code's per-bike fields, crash state, the
// loaded assets and the ring of wheel marks for ruts. Other subsystems read it through the accessors
// and change it only through the setters below and the creation, reset and snapshot operations.
//
// bike_apply_setup reads the player's setup records through the hook the game shell fills
// (g_bike_setup_reader) and the race server's rules below, which the multiplayer client writes;
// the texture-name accessors ask the texture cache for names.
#pragma once

#include <stdint.h>

#include <ode/ode.h>

#include "bike/bikedef.h"
#include "engine/core/util.h"

struct CollisionShape;
struct Mesh;

// Bodies, in the order of Bike::body.
enum {
    BODY_FRAME = 0,
    BODY_FRONT_WHEEL = 1,
    BODY_REAR_WHEEL = 2,
    BODY_STEER = 3, // upper fork, turns with the bars
    BODY_FORK = 4,  // lower fork, carries the front axle
    BODY_SWINGARM = 5,
    BODY_RIDER = 6,
    BIKE_BODIES = 7
};

// Joints, in the order of Bike::joint.
enum {
    JOINT_FRONT_AXLE = 0, // hinge fork / front wheel
    JOINT_REAR_AXLE = 1,  // hinge swingarm / rear wheel
    JOINT_STEER = 2,      // hinge steer / frame
    JOINT_FORK = 3,       // slider steer / fork
    JOINT_SWINGARM = 4,   // hinge swingarm / frame
    JOINT_RIDER = 5,      // hinge-2 rider / frame
    BIKE_JOINTS = 6
};

enum {
    BIKE_WHEEL_MARKS = 1024,  // ring size; holds at most 1023 marks
    BIKE_NUMBER_SIZE = 8,     // race number text, at most 7 characters and the zero
    BIKE_RIDER_VEL_STEPS = 4, // rider body velocities kept for ejection
    BIKE_POSE_BONES = 9       // bones of the skinned rider
};

// Bits of Bike::assists.
enum {
    BIKE_ASSIST_STEER = 0x01,
    BIKE_ASSIST_STOP_WHEELIES = 0x06, // value 0..3 in bits 1-2
    BIKE_ASSIST_FRONT_ANTILOCK = 0x08,
    BIKE_ASSIST_REAR_ANTILOCK = 0x10,
    BIKE_ASSIST_AUTO_SHIFT = 0x20,
    BIKE_ASSIST_AUTO_DAB = 0x40,
    BIKE_ASSIST_AUTO_ALIGN = 0x80
};
enum { BIKE_STOP_WHEELIES_SHIFT = 1 };

// Bits of Bike::mode_flags.
enum { BIKE_MODE_ARCADE = 0x01 };

// The contact of one wheel with the ground in this step.
struct WheelContact {
    dBodyID body;            // the wheel's rigid body
    float axle[3];           // axle direction in the wheel body's frame: (1, 0, 0)
    float wheel_radius;      // ring radius R (ft)
    float tyre_radius;       // tyre cross-section radius r (ft)
    float point[3];          // contact point, world coordinates
    float point_velocity[3]; // velocity of the contact point as a point of the wheel (ft/s)
    float normal[3];         // unit normal; from the ground it points toward the wheel, never down
    float depth;             // penetration (ft); 0 = no contact in this step
    dJointFeedback
        feedback; // filled by the world step for the wheel's contact joint; f1 on the wheel
};

// One recorded wheel contact waiting to become a rut.
struct WheelMark {
    float x, z;             // world position of the contact point
    float force_x, force_z; // horizontal ground force on the wheel, scaled by the speed ramp
};

// The posed rider handed to mesh skinning: per bone the world position of its pivot and its frame.
struct RiderPose {
    float translations[BIKE_POSE_BONES][3];
    float rotations[BIKE_POSE_BONES][9]; // images of the model's x, y, z axes, one after the other
};

// A rider foot that moves on its own while the rider is down.
struct BikeFreeFoot {
    float pos[3];
    float vel[3];
};

struct Bike {
    BikeDefinition def;                   // copy of the model's definition
    dBodyID body[BIKE_BODIES];            // BODY_ order
    dJointID joint[BIKE_JOINTS];          // JOINT_ order
    dJointFeedback feedback[BIKE_JOINTS]; // one per joint, filled by the world step
    WheelContact front_contact;
    WheelContact rear_contact;

    // Control inputs.
    float throttle;    // 0..1
    float clutch;      // 0..1
    float front_brake; // 0..1
    float rear_brake;  // 0..1
    float steer;       // -1..1
    float dab;         // 0..1, foot down
    float crash_blend; // 0..1, how far the drawn pose has blended into the crashed pose
    float back_up;     // 0..1
    float lean;        // -1..1

    // Engine and gearbox.
    int gear;           // 0..5, 0 is first gear; there is no neutral
    int shift_request;  // last shift request acted on: -1, 0 or +1
    float drive_angle;  // engine side of the drive train, mapped to the rear axle
    float engine_speed; // crankshaft speed (rad/s)
    float engine_inertia;
    float final_drive; // rear sprocket teeth / countershaft sprocket teeth

    // Live suspension settings.
    float fork_compression, fork_rebound, fork_spring, fork_preload, fork_oil_level;
    float shock_compression, shock_rebound, shock_spring, shock_preload;
    float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping; // 0..1 each

    // Timing and auto-pilot fields owned by the race code.
    int gate_passes;
    DynArray gate_times;     // int tick of each gate pass, -1 = missed
    DynArray line_points[2]; // 20-byte line points, one array per gate parity
    int line_mask;
    DynArray path; // 20-byte line points, the auto pilot's current path
    int path_gate; // the seven auto-pilot words
    int path_index;
    int path_progress_tick;
    int recovery;
    int personality; // index into the personality table, 0 = no auto pilot
    float start_time;
    float last_throttle;
    int path_stamp; // -1000000 after a reset
    int line_state[4];

    float total_mass; // sum of the seven body masses at creation

    // Riding settings (ranges and defaults with their setters).
    float roll_damping;
    float leveling;
    float roll_limit_factor;
    float roll_limit_angle;
    float steering_damping;
    float steering_strength;
    float max_steering_force;
    float direct_steering;
    float slow_damping_speed;
    float slow_damping_factor;
    float land_damping_falloff;
    float land_damping_factor;
    float auto_clutch_rpms;
    float brake_torque;
    float rear_brake_torque;
    float max_dab_speed;
    float full_lock_speed;
    float restricted_lock_speed;
    float restricted_lock;

    // Loaded assets: models belong to the model cache, shapes are owned instances, textures are ids
    // (only plate_texture is owned); 0 = missing.
    Mesh *frame_model;
    CollisionShape *frame_shape;
    unsigned int bike_texture;
    unsigned int bike_normal_map;
    unsigned int bike_spec_map;
    Mesh *fork_upper_model;
    CollisionShape *fork_upper_shape;
    Mesh *fork_lower_model;
    CollisionShape *fork_lower_shape;
    Mesh *swingarm_model;
    CollisionShape *swingarm_shape;
    Mesh *front_wheel_model;
    CollisionShape *front_wheel_shape;
    Mesh *rear_wheel_model;
    CollisionShape *rear_wheel_shape;
    unsigned int wheel_texture;
    unsigned int wheel_normal_map;
    unsigned int wheel_spec_map;
    Mesh *head_model;
    Mesh *rider_model;
    Mesh *rider_fp_model;
    CollisionShape *rider_shape;
    unsigned int head_texture;
    unsigned int head_normal_map;
    unsigned int head_spec_map;
    unsigned int rider_texture;
    unsigned int rider_normal_map;
    unsigned int rider_spec_map;
    Mesh *side_plates_model;
    Mesh *front_plate_model;
    Mesh *rider_plate_model;
    unsigned int plate_texture;

    char number[BIKE_NUMBER_SIZE]; // race number, zero-terminated
    int rider_id;                  // slot number + 1
    int last_bike_contact_step;    // -1 = none
    int down;                      // 1 once the bike counts as down
    float landing_factor;          // roll-damping multiplier after a landing, 1 after a reset
    int crash_timer;               // ticks; > 0 while the rider is down after a crash
    int crash_count;
    BikeFreeFoot free_foot[2];
    float rider_vel_ring[BIKE_RIDER_VEL_STEPS][3];
    int finished;
    float blame;       // collision blame timer, in steps
    float front_limit; // 0..1, how close the front end is to its steering limits
    float last_pos[BIKE_BODIES][3];
    float saved_lin_vel[BIKE_BODIES][3];
    float saved_ang_vel[BIKE_BODIES][3];
    WheelMark wheel_marks[BIKE_WHEEL_MARKS];
    int wheel_mark_read;  // oldest unused mark
    int wheel_mark_write; // next free slot
    uint8_t assists;      // BIKE_ASSIST_ bits
    uint8_t mode_flags;   // BIKE_MODE_ bits
};

// --- accessors (none changes the bike) ------------------------------------------------------------

int bike_get_steer_assist(const Bike *bike);
int bike_get_stop_wheelies(const Bike *bike); // 0..3
int bike_get_front_antilock(const Bike *bike);
int bike_get_rear_antilock(const Bike *bike);
int bike_get_auto_shift(const Bike *bike);
int bike_get_auto_dab(const Bike *bike);
int bike_get_arcade(const Bike *bike);
float bike_get_direct_steering(const Bike *bike);
float bike_get_slow_damping_speed(const Bike *bike);
float bike_get_slow_damping_factor(const Bike *bike);
float bike_get_clutch(const Bike *bike);
dBodyID bike_get_rider_body(const Bike *bike);
dBodyID bike_get_frame_body(const Bike *bike);
int bike_get_gear(const Bike *bike);
float bike_get_leveling(const Bike *bike);
float bike_get_max_steering_force(const Bike *bike);
float bike_get_speed_mph(const Bike *bike); // forward speed; negative rolling backwards
const char *bike_get_model_name(const Bike *bike);
const char *bike_get_number(const Bike *bike);
float bike_get_max_rpm(const Bike *bike);
float bike_get_roll_damping(const Bike *bike);
float bike_get_roll_limit_angle(const Bike *bike);
float bike_get_roll_limit_factor(const Bike *bike);
float bike_get_steering_damping(const Bike *bike);
float bike_get_steering_strength(const Bike *bike);
float bike_get_throttle(const Bike *bike);
const char *bike_get_rider_texture_name(const Bike *bike); // null when the texture is missing
const char *bike_get_head_texture_name(const Bike *bike);
const char *bike_get_bike_texture_name(const Bike *bike);
const char *bike_get_wheel_texture_name(const Bike *bike);
const char *bike_get_class(const Bike *bike);

// --- control inputs (clamped; a value that is not a number counts as above the range) ------------

void bike_set_throttle(Bike *bike, float x);    // 0..1, 0 while crashed
void bike_set_clutch(Bike *bike, float x);      // 0..1
void bike_set_front_brake(Bike *bike, float x); // 0..1
void bike_set_rear_brake(Bike *bike, float x);  // 0..1
void bike_set_steer(Bike *bike, float x);       // -1..1
void bike_set_dab(Bike *bike, float x);         // 0..1, 0 while crashed
void bike_set_back_up(Bike *bike, float x);     // 0..1, 0 while crashed
void bike_set_lean(Bike *bike, float x);        // -1..1, 0 while crashed

// request -1 down, 0 none, +1 up; acts once per change of request, not while crashed.
void bike_shift_gear(Bike *bike, int request);
void bike_set_gear(Bike *bike, int gear);

// --- riding aids (only the low bits of the argument count) ----------------------------------------

void bike_set_stop_wheelies(Bike *bike, int value); // 0..3
void bike_set_front_antilock(Bike *bike, int on);
void bike_set_rear_antilock(Bike *bike, int on);
void bike_set_auto_shift(Bike *bike, int on);
void bike_set_auto_dab(Bike *bike, int on);
void bike_set_auto_align(Bike *bike, int on);
void bike_set_arcade(Bike *bike, int on);
void bike_set_steer_assist(Bike *bike, int on);

// --- riding settings ------------------------------------------------------------------------------

void bike_set_roll_damping(Bike *bike, float x);          // 0..100
void bike_set_leveling(Bike *bike, float x);              // 0..100
void bike_set_roll_limit_factor(Bike *bike, float x);     // 0..64
void bike_set_roll_limit_angle(Bike *bike, float x);      // 0..pi rad
void bike_set_steering_damping(Bike *bike, float x);      // 0..100
void bike_set_steering_strength(Bike *bike, float x);     // 0..100
void bike_set_max_steering_force(Bike *bike, float x);    // 0..1000
void bike_set_direct_steering(Bike *bike, float x);       // 0..1
void bike_set_slow_damping_speed(Bike *bike, float x);    // 0..100
void bike_set_slow_damping_factor(Bike *bike, float x);   // 1..10
void bike_set_land_damping_falloff(Bike *bike, float x);  // 0..0.5
void bike_set_land_damping_factor(Bike *bike, float x);   // 1..3
void bike_set_auto_clutch_rpms(Bike *bike, float x);      // 0..5000
void bike_set_brake_torque(Bike *bike, float x);          // 0..500
void bike_set_rear_brake_torque(Bike *bike, float x);     // 0..500
void bike_set_max_dab_speed(Bike *bike, float x);         // 7..100 ft/s
void bike_set_full_lock_speed(Bike *bike, float x);       // 1..100
void bike_set_restricted_lock_speed(Bike *bike, float x); // 1..100
void bike_set_restricted_lock(Bike *bike, float x);       // 0..pi/4 rad

// --- suspension, gearing and rider ----------------------------------------------------------------

void bike_set_gearing(Bike *bike, float front_adjust, float rear_adjust); // teeth, -2..2 each
void bike_set_fork(Bike *bike, float compression, float rebound, float spring, float preload,
                   float oil);
void bike_set_shock(Bike *bike, float compression, float rebound, float spring, float preload);
void bike_set_rider_springs(Bike *bike, float y, float z);
void bike_set_rider_damping(Bike *bike, float y, float z);
// Share of the rider's mass carried by the rider body, 0.33..0.5; the rest rides on the frame.
void bike_set_rider_mass_distribution(Bike *bike, float c);

// The setup of a new bike (auto-pilot and network bikes ride with it).
void bike_set_default_setup(Bike *bike);

// --- the player's setup ---------------------------------------------------------------------------

// The player's setup as the game shell's setup pages hold it, in the pages' own units: slider values
// (angles in degrees, the dab speed in mph, suspension and rider clicks 0..100, sprocket
// adjustments in teeth) and the current item index of each choice.
struct BikeSetup {
    double leveling;
    double roll_damping;
    double roll_limit_angle; // degrees, 0..180
    double roll_limit_factor;
    double steering_damping;
    double steering_strength;
    double max_steering_force;
    int arcade;        // "No", "Yes"
    int front_brake;   // "Normal", "Antilock"
    int rear_brake;    // "Normal", "Antilock"
    int stop_wheelies; // "No", "Yes", "Front Only"
    int auto_shift;    // "No", "Yes"
    int auto_dab;      // "No", "Yes"
    int auto_align;    // "No", "Yes"
    double direct_steering;
    double slow_damping_speed;
    double slow_damping_factor;
    double land_damping_falloff;
    double land_damping_factor;
    double full_lock_speed;
    double restricted_lock_speed;
    double restricted_lock; // degrees, 0..45
    double auto_clutch_rpms;
    double brake_torque;
    double rear_brake_torque;
    double max_dab_speed;             // mph, 5..60
    double front_sprocket_adjustment; // teeth, -2..2
    double rear_sprocket_adjustment;
    double fork_compression_adjustment; // clicks 0..100, 50 = the model's damping
    double fork_rebound_adjustment;
    double fork_spring_rate_adjustment; // 0..100 across the model's range
    double fork_preload_adjustment;
    double fork_oil_level_adjustment;
    double shock_compression_adjustment;
    double shock_rebound_adjustment;
    double shock_spring_rate_adjustment;
    double shock_preload_adjustment;
    double rider_yspring; // 0..100
    double rider_ydamping;
    double rider_zspring;
    double rider_zdamping;
    double rider_mass_distribution; // 0.33..0.5
};

// The setup pages' defaults.
void bike_setup_defaults(BikeSetup *setup);

// Fills *setup from the player's setup records; the game shell installs it at start-up. While it
// is null the player rides with the setup pages' defaults.
extern void (*g_bike_setup_reader)(BikeSetup *setup);

// --- rules the race server sets ------------------------------------------------------------

enum { BIKE_KNOCKOUT_ENTRIES = 16 }; // extra crash steps by crash count

// Set while the race server forbids arcade physics ("no_arcade"), 0 or 1 (0 at start); cleared by
// the network reset. While set, bike_apply_setup turns arcade physics off.
extern int g_arcade_disabled;
// Extra crash steps by crash count; a crash that starts reads entry min(crash count, 15). All 0
// until the race server's "knockout" command replaces them (net_set_knockout_ticks keeps each
// within 0 .. ten minutes of steps).
extern int g_knockout_ticks[BIKE_KNOCKOUT_ENTRIES];

// Puts a setup into the bike through the setters, with the unit conversions.
void bike_apply_setup_values(Bike *bike, const BikeSetup *setup);
// The player's setup (read through g_bike_setup_reader) into the player's bike.
void bike_apply_setup(Bike *bike);
