// The cameras the shell moves: the free camera and its keyframes, the chase camera of view 3 and
// the aiming of the track cameras in view 4, with the smoothed ground height that keeps them all
// above the terrain.
//
// The free camera, the camera choice, the automatic mode and the keyframes are read by the race's
// track-camera view and so live beside the track cameras (race/track_gates.h); this module moves
// them. Camera records have the TrackCamera layout (race/track_gates.h): yaw 0 looks along +z, yaw pi/2
// along +x, pitch is positive upwards, angles in radians. Every step of the controls is one
// physics step of 1/128 s; they take the nine action sums of the input routing (shell/main_route.h)
// as an array indexed by the ACTION_ numbers.
//
// Camera indices are checked against the loaded track's list before use: a choice at or past the
// count counts as the free camera and is put back to -1, and gate cameras past the count are
// ignored, so a "gate" line after the last "addcamera" or a track with fewer cameras than the last
// one never reads outside the list.
#pragma once

#include "race/track_gates.h" // the camera records, the keyframes and the camera choice

struct Bike;
struct Terrain;

extern float g_autocam_prev;    // Sit/Dab sum of the previous step (edge of the toggle)
extern float g_free_cam_speed;  // flying speed of the free camera, -100..100 ft/s
extern float g_chase_center[3]; // look-at point of the chase camera in the frame body's
                                // coordinates: (0, 2.52, 0.52), or --chase-center
// The orbit of the chase camera while another rider is watched (start 0, 10, 5); they and the
// free camera keep their values across races.
extern float g_free_chase_yaw, g_free_chase_distance, g_free_chase_height;

// Adds a keyframe of the free camera at g_tick with the "fov" setting; after those of the same
// tick. Not added when the array cannot grow.
void keycam_add(void);
// Removes the keyframe nearest to g_tick among the two around it (the earlier one on a tie); the
// first when g_tick lies before all, the last when after all; with fewer than two, all.
void keycam_delete(void);
// The quaternion (x, y, z, w) of a camera turned by yaw about the vertical, then by pitch about x.
void keycam_quat_from_yaw_pitch(float yaw, float pitch, float q[4]);

// Height of the terrain around (x, z) smoothed over radius r: samples within r weigh 1, those up to
// one spacing farther fall off linearly. 0 when the terrain holds no heights.
float keycam_ground_height(const Terrain *terrain, float x, float z, float r);

// Turns a camera (yaw, pitch, their rates and, with auto-fov, its fov) for one step towards the
// target p moving at v, or by the sums' steer and shift when g_auto_trackcam is off; snap takes
// the automatic aim at once.
void keycam_update_chase(TrackCamera *camera, const float sums[9], const float p[3],
                         const float v[3], int snap);

// The chase camera of view 3 for the viewed bike: its position and rotation (row-major, columns
// right, up, back). local: behind the player's own bike by the "third_person_" settings (and
// "rigid_camera"), else on the free-chase orbit. A direction too short to normalise (riding
// backwards at the speed where the blend cancels, a frame standing straight up) keeps the
// previous one.
void keycam_chase_pose(const Bike *bike, int local, float pos[3], float M[9]);
// Draws the world from the chase camera; g_camera_vel is the frame's velocity afterwards.
void keycam_draw_chase(const Bike *bike, int local);

// View 3 while another rider is watched: the sums turn, near and raise the free-chase orbit.
void keycam_control_free_chase(const float sums[9]);
// View 4 while another rider is watched: the auto-aim toggle, the camera following the gates, the
// aim of the chosen camera at the viewed bike (by hand only without one), and the free camera's
// flight.
// paused: the target counts as standing still.
void keycam_control_trackcam(const float sums[9], const Bike *viewed, int paused);

// The track camera the choice names, or null for the free camera; a choice past the list is
// reset to -1 (the free camera).
TrackCamera *keycam_chosen_camera(void);
// Race start's placing of the free camera (g_race_start_ops.move_free_cam): at pos, and the camera
// choice back to the free camera when the loaded track has fewer cameras than it named.
void keycam_move_free_cam(const float pos[3]);
