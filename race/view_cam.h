// The on-bike view and the track-camera view: a camera fixed to the watched rider's body, and a
// fixed track camera, the free camera or the recorded keyframe path, with the running-order
// ticker, the lap box and an online rider's name over it. Both build a camera rotation (columns
// right, up, backward; race/view_world.h) and draw the world through view_draw_world.
//
// The free camera, the camera choice, the automatic mode and the keyframes live beside the track
// cameras (race/track_gates.h); the shell's camera controls move them.
#pragma once

#include <ode/ode.h>

#include "engine/ui/ui.h"
#include "race/race.h"

enum {
    VIEW_TICKER_SEPARATOR = -1, // the ticker cell after the last entry
    VIEW_TICKER_MAX_CELLS = 64, // most cells one frame lays out
};

// The lap box's look.
enum ViewLapBox {
    VIEW_LAP_BOX_NONE = 0,      // no box: a track without a normal lap
    VIEW_LAP_BOX_GREEN = 1,     // a lap before the last
    VIEW_LAP_BOX_WHITE = 2,     // the last lap
    VIEW_LAP_BOX_CHEQUERED = 3, // the race is run
};

// Settings the views read; the shell writes them from "@config" and the command line.
extern UiSlider g_fov;       // "Field Of View": 110 degrees, 10..170
extern UiSlider g_fp_height; // "1st Person Height": 0, 0..1 step 1/32
extern UiSlider g_fp_angle;  // "1st Person Angle": 0 degrees, 0..40
extern int g_keycam_on;      // keyframe playback in the track-camera view (console "togglekeycam")
extern int g_print_orientation; // --print-orientation: the on-bike camera printed every frame (0)
// --record-video: the standard output carries the video frames, so the orientation lines go to
// the standard error stream instead (0).
extern int g_record_video;

// The rotation with right (-cy, 0, sy), up (-sy sp, cp, -cy sp), backward (-sy cp, -sp, -cy cp):
// yaw 0 looks along +z, a positive pitch looks up.
void view_matrix_yaw_pitch(float out[9], float pitch, float yaw);
// The rotation of the quaternion (w, x, y, z), row-major, without normalising.
void view_matrix_from_quat(float out[9], float w, float x, float y, float z);

// The on-bike eye point in the body's frame for "1st Person Height" t (0..1).
void view_first_person_eye(float t, float out[3]);
// Turns the camera rotation down by a radians about its right axis.
void view_tilt_down(float R[9], float a);
// The keyframe camera at `tick`: the keyframe itself before the first or after the last, else
// the blend of the two around it (the quaternion the short way round). q is (x, y, z, w); an
// interpolated quaternion too short to normalise leaves q as it was. 0 when there are none.
int view_keyframe_pose(int tick, float pos[3], float q[4], float *fov);

// The ticker's cells at run time `clock` for n entries on a screen `width` units wide: the entry
// index of each (VIEW_TICKER_SEPARATOR after the last), and the x of the first cell. Returns
// the number of cells (0 when n is 0).
int view_ticker_layout(double clock, int n, float width, int cells[VIEW_TICKER_MAX_CELLS],
                       float *x0);
// The lap box for the leader's gate passes: its look and the lap it names (0-based).
int view_lap_box(int leader_passes, int *lap);
// The ticker's gap of entry i of a list against its first entry, in ticks: positive when behind;
// 0 for the first entry, with one entry, or when either has no time at the gate compared.
int view_ticker_gap(const Standing *list, int i);

// View mode 0: the camera on the watched rider's body (the rider body of its bike).
void view_draw_first_person(dBodyID body, int watched_slot);
// View mode 4: keyframes, a track camera or the free camera, with the ticker and the lap box.
void view_draw_trackcam(void);
