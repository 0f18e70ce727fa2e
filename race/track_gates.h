// Timing gates and track cameras: the track files "timing_gates" (start-gate modules, checkpoints,
// the gate lists of the first and of every later lap) and "cameras" (fixed cameras and the camera
// that films each checkpoint).
//
// "timing_gates" is whitespace-separated text in four sections, each heading a word followed by
// white space or the end:
//   startinggate:   one module per line, " [ %f %f %f ] %f %1023s %1023s %1023s": position,
//                   heading in radians, then up to three names (model, texture, shape; the
//                   defaults below stand in for missing ones, "null" is just a name here)
//   checkpoints:    entries "%f [ %f %f %f ] [ %f %f %f ] ": radius, centre, direction
//   firstlap:       integers: checkpoint indices, + TRACK_UNTIMED for an untimed pass
//   normallap:      the same for every later lap
// Entries past the limits below are read and dropped, so the next heading is still found.
//
// "cameras" is read line by line: "addcamera x y z" appends the pending camera at terrain height
// + y; "fov f" and "autofovsize f" set the pending camera (absolute values); a "gate" line's
// integers 0..255 give those checkpoints to the camera the next "addcamera" creates.
#pragma once

#include "engine/core/util.h"

enum {
    TRACK_MAX_CHECKPOINTS = 256,
    TRACK_MAX_GATE_ENTRIES = 256, // per lap list
    TRACK_MAX_START_MODULES = 160,
    TRACK_UNTIMED = 100000, // added to a gate entry that counts as a pass but is not timed
    TRACK_LINE_SIZE = 1024, // longest line of either file
};

// The names a start-gate module uses when its line gives none.
#define TRACK_START_GATE_MODEL   "@startgate.zv"
#define TRACK_START_GATE_TEXTURE "@startgate.ppm"
#define TRACK_START_GATE_SHAPE   "@startgate.shp"

// One timing gate.
struct Checkpoint {
    float position[3];  // centre
    float direction[3]; // direction of travel through it
    float radius;
    int rider_down; // set for a frame while a downed rider's next gate is this one
};

// A fixed track camera; the free camera has the same layout.
struct TrackCamera {
    float position[3]; // y is terrain height + the file's y
    float yaw;         // radians, 0 looks along +z; set by the camera aiming
    float pitch;       // radians, positive upwards
    float yaw_rate;
    float pitch_rate;
    float fov;          // degrees (90 by default)
    float autofov_size; // 0 = fixed fov, else the size of the subject kept filling the view
};

extern Checkpoint *g_checkpoints; // g_checkpoint_count gates, null without timing
extern int g_checkpoint_count;    // 0 = a track without timing
// The gate-pass list: g_firstlap_gates entries of the first lap, then g_lap_gate_count of a
// normal lap; each a checkpoint index, + TRACK_UNTIMED when untimed. Null without timing.
extern int *g_lap_gates;
extern int g_firstlap_gates;
extern int g_lap_gate_count;
extern int g_firstlap_timed; // timed entries of the first-lap list
extern int g_lap_timed;      // timed entries of the normal-lap list

extern int g_start_gate_count; // start-gate modules, 0..TRACK_MAX_START_MODULES
extern float g_start_gate_pos[TRACK_MAX_START_MODULES][3];
extern float g_start_gate_angle[TRACK_MAX_START_MODULES]; // radians in -pi..pi
extern int g_start_gate_statue[TRACK_MAX_START_MODULES];  // index in g_statues

extern DynArray g_track_cameras; // of TrackCamera; its memory kept for the whole run
extern int g_gate_cameras[TRACK_MAX_CHECKPOINTS]; // camera filming each checkpoint, -1 = none

// One recorded pose of the free camera (36 bytes); the track-camera view plays them back.
struct CameraKeyframe {
    float position[3];
    float rotation[4]; // unit quaternion x, y, z, w
    float fov;         // degrees
    int tick;
};
static_assert(sizeof(CameraKeyframe) == 36, "the keyframe record");

// The cameras of the track-camera view besides the track's own, moved by the shell's camera
// controls (shell/keycam.h) and read by the view. They keep their values across races.
extern TrackCamera g_free_cam; // the free camera; race start places it
extern int g_camera_choice;    // -1 the free camera, else an index of g_track_cameras (checked
                               // against the count before use: past it means the free camera)
extern int g_auto_trackcam;    // 0 the cameras are aimed by hand, 1 they aim at the viewed bike
// Keyframes of CameraKeyframe sorted by tick (equal ticks in the order added); not saved.
extern DynArray g_keyframes;

// Reads a "timing_gates" file: the start-gate modules (each shown by a statue 3 ft behind its
// position along its heading), then the timing. The timing is kept only with at least one
// checkpoint and both lists holding a timed entry; otherwise the track has no checkpoints and no
// lap lists (modules already read stay). Entries are limited: a negative index becomes 0, one
// past the last checkpoint the last. With timing, the line table gets one row per timed entry.
void track_load_timing_gates(const char *name);
// Writes the loaded track's "timing_gates" in the form the reader takes, each module with the
// names it was read with. 1 when written; 0 with "Can't open 'timing_gates'" when it can't be
// opened, or 0 when the write fails (the old file then stays).
int track_save_timing_gates(void);
// Frees the checkpoints, the lap list and the line table: no timing afterwards. The start-gate
// modules are forgotten too (their statues go with the track).
void track_free_timing_gates(void);

// Reads a "cameras" file into g_track_cameras and g_gate_cameras (emptied first).
void track_load_cameras(const char *name);
