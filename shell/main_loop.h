// The main loop: one pass per frame chooses the view, draws it with the HUD, overlays and menu,
// feeds the engine sounds, measures the frame time and runs fixed physics steps of 1/128 s until
// the simulated time has caught up with it.
//
// Frame timing: a measured frame is clamped to 0.125 s (16 steps) and a frame shorter than one
// step sleeps the rest. Offline only, a lock-fps rate F advances exactly 1/F s per frame (sleeping
// up to it) and --warp advances 100 steps without sleeping; the lock-fps rate wins when both are
// given. Online the frame time is scaled to follow the server's tick: up to 4 x before the gate
// drop, up to 1.125 x after it, down to 0.5 x when ahead.
//
// One step: the input events up to the step's time are routed, the control sums taken; offline
// with a menu over the local rider the step ends there (the world stands still); in the editor
// view the editor's update replaces the hand-over; then the multiplayer step and, unless paused
// or without a track, the race tick with one fragment of recorded sound.
//
// The view mode and the pause toggle are the input routing's (shell/main_route.h), which also
// routes each step's events and hands the sums over. The editor is reached through
// g_main_loop_ops; an entry left null leaves that piece out.
// The clock, sleep and frame calls go through g_main_platform so that tests can drive the loop
// with a fake clock and a window that never draws.
//
// --record-video writes each drawn frame as a binary PPM on the standard output, captured before
// the overlays and the menu. Frames go on while an offline menu freezes the world (the sound does
// not: one fragment per race tick). A write that fails (the reader went away) stops recording with
// one message; the game runs on.
#pragma once

#include <stdio.h>

#include "race/hud.h" // g_frame_time_min/max, which each frame updates for the HUD

struct Bike;
struct TorvSurface;

#include "shell/main_route.h" // the view modes, the pause toggle and the routing of each step

enum {
    MAIN_FPS_BUCKETS = 8,
    MAIN_WARP_STEPS = 100,
    MAIN_AUDIO_FRAGMENT_SAMPLES = 690, // 88320 / 128 stereo samples per race tick
    MAIN_AUDIO_RATE = 88320,
};

// The loop's own state for the run.
struct MainLoopState {
    double frame_start; // clock time of the previous frame's measurement
    double stepped_to;  // sum of the frame times used for stepping
    double stepped;     // steps run x 1/128 s
    Bike *viewed;       // g_bikes[g_view_slot], refreshed at the top of each frame and step
    int viewed_local;   // g_rider_kind[g_view_slot] is RIDER_LOCAL
    FILE *video_out;    // where --record-video frames go (the standard output)
    FILE *audio_out;    // the --record-audio file, null when none
    int steps;          // steps run in the last frame
    int screenshot_due; // a screenshot asked for; taken in the next drawn frame before the swap
};
extern MainLoopState g_main_loop;

extern int g_fps_histogram[MAIN_FPS_BUCKETS]; // bucket k: frames below 2^k / 128 s (7: rest)
// The slot requests of the race start-up begins, turned by one slot at each --warp restart.
extern int g_slot_requests[160];
extern int g_video_mode_current; // video-mode item of the window; 1 "Windowed" follows its size

// Clock, sleep and frame calls (the platform library's by default).
struct MainPlatform {
    double (*now)(void);           // seconds on the clock of torv_time_get
    void (*sleep)(double seconds); // torv_sleep
    TorvSurface *(*frame_begin)(void);
    int (*frame_end)(void);
};
extern MainPlatform g_main_platform;

// Pieces of the loop that other modules provide. Every entry may be null.
struct MainLoopOps {
    void (*editor_draw)(void);   // view 2
    void (*editor_update)(void); // once a step in view 2, in place of the hand-over
};
extern MainLoopOps g_main_loop_ops;

// The online speed factor for g_net_server_tick - g_tick - 1 ticks of lag (negative: ahead).
double main_speed_factor(int server_tick, int tick, int start_tick);
// The lock-fps / warp / measured frame time (steps 1 to 6 of frame timing), sleeping as the mode
// asks; updates the histogram, the minimum and maximum and the frame start.
double main_measure_frame(int online);
// One frame (see the header); 0 when the loop is to end (quit flag, a failed swap).
int main_frame(void);
// Frames until the quit flag, SIGINT / SIGTERM or a failed swap.
void main_loop_run(void);
// The fixed steps of a frame: while the stepped time is below the stepped-to time.
void main_fixed_steps(double now);
// One physics step standing for the clock time `event_time`.
void main_step(double event_time, double now);
// The engine-sound factor: 0 paused or in the editor; 1 without a menu; 0 or 0.25 under a menu
// for the local or another rider.
float main_engine_factor(void);
// Engine sounds of every slot with the factor and the online muting rules.
void main_engine_sounds(void);
// The leader's lap from the first standing; 0 without standings or lap layout.
int main_warp_leader_lap(void);
// --warp: a new race with the grid turned by one slot once the leader reaches the finishing lap.
void main_warp_restart(void);
// Writes the frame buffer as one PPM frame to g_main_loop.video_out; 0 (recording stopped with a
// message) when the write failed.
int main_record_video_frame(int width, int height);
// The view rules of a frame for the current track, viewed rider and view.
int main_choose_view(int view, int track_loaded, const Bike *viewed, int viewed_local);
// The expiry of the on-screen message lines after the steps.
void main_expire_messages(void);
