// The main loop: frames, frame timing, fixed physics steps, engine sounds, video and audio
// recording and the --warp restart.
#include "shell/main_loop.h"

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "bike/engsnd.h"
#include "engine/core/msg.h"
#include "engine/gfx/font.h"
#include "engine/gfx/view.h"
#include "engine/ui/ui.h"
#include "net/net_client.h"
#include "platform/torv.h"
#include "race/race.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/results.h"
#include "race/timing.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/view_world.h"
#include "shell/cfg.h"
#include "shell/keycam.h"
#include "shell/main.h"
#include "shell/main_options.h"
#include "shell/menu.h"
#include "shell/menu_setup.h"
#include "shell/main_route.h"
#include "shell/shot.h"
#include "race/hud.h"
#include "race/view_cam.h"
#include "net/net_client.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "terrain/upkeep.h"

// Runs the game frame by frame: main_frame draws the current state, feeds the engine sounds,
// measures the frame and then runs the fixed steps that are due. g_main_loop carries two clocks
// between frames: stepped_to grows by the frame time, stepped by one step at a time, and
// main_fixed_steps closes the gap. What is drawn is therefore the state left by the previous
// frame's steps. Within a step, main_step routes input before net_tick and race_tick, and
// refresh_viewed runs ahead of the code that depends on the viewed bike.
MainLoopState g_main_loop;
int g_fps_histogram[MAIN_FPS_BUCKETS];
MainLoopOps g_main_loop_ops;
int g_slot_requests[MAX_RIDERS];
int g_video_mode_current;

// A power of two, so adding it up in a double stays exact and the stepped time does not drift from
// the number of steps.
static const double STEP = 1.0 / 128.0;
static const double MAX_FRAME = 0.125;

static double platform_now(void)
{
    int s = 0, us = 0;
    torv_time_get(&s, &us);
    return s + us * 1e-6;
}

static void platform_sleep(double seconds)
{
    if (!(seconds > 0))
        return;
    int s = (int)seconds;
    torv_sleep(s, (int)((seconds - s) * 1e6));
}

static TorvSurface *platform_frame_begin(void)
{
    return g_window ? torv_frame_begin(g_window) : nullptr;
}

static int platform_frame_end(void)
{
    return g_window ? torv_frame_end(g_window) : 0;
}

MainPlatform g_main_platform = {platform_now, platform_sleep, platform_frame_begin,
                                platform_frame_end};

static int online(void)
{
    return g_net_socket != -1;
}

static double clampd(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

double main_speed_factor(int server_tick, int tick, int start_tick)
{
    // Being one tick behind the server counts as no lag. With the server at 110 and this side at
    // 100 the lag is 9/128 s, about 0.07: the factor is 1.21 before the start tick and 1.07 after
    // it. The later branch reaches its limit of 1.125 at 16 ticks of lag, the slow-down its limit
    // of 0.5 at one second ahead.
    double lag = (float)((server_tick - tick - 1) * STEP);
    if (lag < 0)
        return 0.5 + 0.5 * clampd(lag + 1, 0, 1);
    if (tick < start_tick)
        return 1 + 3 * clampd(lag, 0, 1);
    return 1 + 0.125 * clampd(8 * lag, 0, 1);
}

double main_measure_frame(int on_line)
{
    MainLoopState *L = &g_main_loop;
    double now = g_main_platform.now();
    double elapsed = now - L->frame_start;
    int k = 0;
    // Picks the first bucket whose limit lies above the time before any sleeping. A frame of 0.02
    // s passes 1/128 and 2/128 and lands in bucket 2, below 4/128 = 0.03125; the last bucket takes
    // whatever is longer.
    while (k < MAIN_FPS_BUCKETS - 1 && !((1 << k) * STEP > elapsed))
        k++;
    g_fps_histogram[k]++;
    double ft;
    if (!on_line && g_main_options.lock_fps > 0) {
        double period = 1.0 / g_main_options.lock_fps;
        if (period > elapsed)
            g_main_platform.sleep(period - elapsed);
        now = g_main_platform.now();
        // The period is used even when the frame took longer, so a slow machine runs the world
        // slower instead of taking more steps per frame.
        ft = period;
    } else if (!on_line && g_main_options.warp) {
        ft = MAIN_WARP_STEPS * STEP;
    } else {
        // Measures again after each sleep, since a sleep may end early; the loop goes on until a
        // full step has passed.
        while (elapsed < STEP) {
            g_main_platform.sleep(STEP - elapsed);
            now = g_main_platform.now();
            elapsed = now - L->frame_start;
        }
        // Time beyond the clamp is dropped, so after a long stall the world falls behind the clock
        // instead of running a burst of catch-up steps.
        ft = elapsed < MAX_FRAME ? elapsed : MAX_FRAME;
    }
    if (ft < g_frame_time_min)
        g_frame_time_min = ft;
    if (ft > g_frame_time_max)
        g_frame_time_max = ft;
    L->frame_start = now;
    return ft;
}

static void refresh_viewed(void)
{
    int slot = g_view_slot;
    int valid = slot >= 0 && slot < MAX_RIDERS;
    // A slot outside the array gives a null bike and a rider that is not local; a slot in range
    // can still hold no bike.
    g_main_loop.viewed = valid ? g_bikes[slot] : nullptr;
    g_main_loop.viewed_local = valid && g_rider_kind[slot] == RIDER_LOCAL;
}

int main_choose_view(int view, int track_loaded, const Bike *viewed, int viewed_local)
{
    // The order matters, as later rules override earlier ones. With a track loaded but no viewed
    // bike, the loading view first becomes the bike view and then the track camera; a missing
    // track wins over everything.
    if (track_loaded && view == MAIN_VIEW_LOADING)
        view = MAIN_VIEW_BIKE;
    if (viewed_local && view != MAIN_VIEW_EDITOR && view != MAIN_VIEW_BIKE &&
        view != MAIN_VIEW_CHASE)
        view = MAIN_VIEW_BIKE;
    if (!viewed)
        view = MAIN_VIEW_TRACKCAM;
    if (!track_loaded)
        view = MAIN_VIEW_LOADING;
    return view;
}

static void record_audio_fragment(void)
{
    MainLoopState *L = &g_main_loop;
    if (!g_main_options.record_audio_path || !g_audio)
        return;
    uint8_t *fragment = torv_audio_read_fragment(g_audio);
    if (!fragment || !L->audio_out)
        return;
    size_t bytes = MAIN_AUDIO_FRAGMENT_SAMPLES * 2;
    if (fwrite(fragment, 1, bytes, L->audio_out) != bytes) {
        torv_log("Recording sound stopped: the file could not be written\n");
        msg_print("Recording sound stopped: the file could not be written");
        fclose(L->audio_out);
        L->audio_out = nullptr;
    }
}

void main_step(double event_time, double now)
{
    MainLoopState *L = &g_main_loop;
    main_route_step_begin();
    int s = (int)floor(event_time);
    int us = (int)((event_time - s) * 1e6);
    // The last argument is true once the step's time has reached now, which is the case for the
    // last step of a frame.
    if (g_window)
        main_route_take_events(g_window, s, us, !(event_time < now));
    refresh_viewed();
    main_route_step_sums();
    int connecting = g_net_connect_host != nullptr;
    // While g_net_connect_host is set, the step carries on under a menu or in the editor, so that
    // net_tick still runs.
    if (!connecting && g_menu_screen != MENU_NONE && L->viewed_local)
        return;
    if (g_view_mode == MAIN_VIEW_EDITOR) {
        if (g_main_loop_ops.editor_update)
            g_main_loop_ops.editor_update();
        if (!connecting)
            return;
    } else if (g_menu_screen == MENU_NONE && g_view_mode != MAIN_VIEW_LOADING) {
        main_route_hand_over();
    }
    if (connecting)
        g_paused = 0;
    net_tick();
    // The viewed bike and the track are looked up again so that the rest of the step works on the
    // state net_tick left behind.
    refresh_viewed();
    if (!g_track_dir)
        g_view_mode = MAIN_VIEW_LOADING;
    if (!g_paused && g_view_mode != MAIN_VIEW_LOADING && (!online() || g_net_server_tick > 0)) {
        race_tick();
        record_audio_fragment();
    }
}

void main_fixed_steps(double now)
{
    MainLoopState *L = &g_main_loop;
    L->steps = 0;
    // The last step may overshoot stepped_to by less than one step, and the next frame then owes
    // less. Starting from zero, frames of 0.01 s run 2, 1, 1 and 2 steps. Each step's event time
    // lags now by the time still to be stepped, which spreads the frame's input over its steps.
    while (L->stepped < L->stepped_to) {
        L->stepped += STEP;
        main_step(now - (L->stepped_to - L->stepped), now);
        L->steps++;
    }
}

float main_engine_factor(void)
{
    if (g_paused || g_view_mode == MAIN_VIEW_EDITOR)
        return 0;
    if (g_menu_screen == MENU_NONE)
        return 1;
    return g_main_loop.viewed_local ? 0.0f : 0.25f;
}

// The ghosting rule's "off the course lately" over the last four sections up to n passes.
static int off_course_lately(const Bike *bike, int n)
{
    // With n = 6 this looks at passes 3 to 6, with n = 2 at 1 and 2; with n at 0 or below nothing
    // is checked.
    for (int k = n - 3 > 1 ? n - 3 : 1; k <= n; k++)
        if (race_is_off_course(bike, k))
            return 1;
    return 0;
}

// Online muting of a slot's engine (see main_engine_sounds).
static int muted(int slot)
{
    if (!online())
        return 0;
    Bike *bike = g_bikes[slot];
    // Without a grid position, the local riders other than the viewed one are silenced; the rules
    // further down apply to remote riders in a race.
    if (g_net_grid_pos == NO_SLOT)
        return g_rider_kind[slot] == RIDER_LOCAL && slot != g_view_slot;
    if (g_rider_kind[slot] != RIDER_REMOTE)
        return 0;
    int own = g_net_own_slot;
    if (own < 0 || own >= MAX_RIDERS || !g_bikes[own])
        return 0;
    // A rider not heard from for 128 ticks, one second, falls silent. A null last_rx_tick skips
    // this test.
    if (slot != own && g_results_net_ops.last_rx_tick &&
        (g_tick - g_results_net_ops.last_rx_tick(slot)) * STEP >= 1.0)
        return 1;
    Bike *mine = g_bikes[own];
    int n = timing_get_gates_passed(mine);
    // Muting by course position needs more than one rider in the standings, g_off_course_bias
    // seconds since the start and an own bike that is still racing on the course. Otherwise the
    // other riders stay audible.
    if (g_standings_count <= 1 || (g_tick - g_start_tick) / 128.0 < g_off_course_bias ||
        timing_check_finished(mine) || n <= 0 || off_course_lately(mine, n))
        return 0;
    int m = timing_get_gates_passed(bike);
    return timing_check_finished(bike) || m <= 0 || off_course_lately(bike, m);
}

void main_engine_sounds(void)
{
    float base = (float)(g_volume_slider.value * main_engine_factor() * 0.1);
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        if (!g_bikes[slot] || !g_engine_sounds[slot].voice)
            continue;
        // Other riders are scaled by both sliders: with a factor of 1, a volume of 5 and a second
        // slider at 4, the viewed bike gets 0.5 and the others 0.2.
        float gain = slot == g_view_slot ? base : (float)(base * g_comp_volume_slider.value * 0.1);
        if (muted(slot))
            gain = 0;
        engsnd_synth(g_bikes[slot], &g_engine_sounds[slot], gain);
    }
}

int main_warp_leader_lap(void)
{
    if (g_standings_count <= 0)
        return 0;
    return timing_laps_for_passes(g_standings[0].gate_passes);
}

void main_warp_restart(void)
{
    if (!g_main_options.warp || g_view_mode == MAIN_VIEW_LOADING)
        return;
    // A track without a lap layout or a race without riders never reaches a finishing lap.
    if (g_standings_count <= 0 || g_lap_gate_count <= 0)
        return;
    if (main_warp_leader_lap() < g_finish_lap)
        return;
    // The last request is saved before the move overwrites it, then goes to the front: a, b, c
    // becomes c, a, b. No request is lost, and the start order changes with each restart.
    int last = g_slot_requests[MAX_RIDERS - 1];
    memmove(g_slot_requests + 1, g_slot_requests, (MAX_RIDERS - 1) * sizeof(int));
    g_slot_requests[0] = last;
    // Minutes become ticks at 128 per second, so 5 minutes give 38400.
    race_start(g_slot_requests, 0, g_record_choice.current,
               (int)(60 * g_minutes_slider.value * 128), (int)g_laps_slider.value,
               g_skill_choice.current);
}

int main_record_video_frame(int width, int height)
{
    MainLoopState *L = &g_main_loop;
    if (!L->video_out || width <= 0 || height <= 0)
        return 1;
    size_t row = (size_t)width * 3;
    uint8_t *pixels = (uint8_t *)malloc(row * (size_t)height);
    // Without memory this frame is left out, but recording goes on and the result still counts as
    // success.
    if (!pixels)
        return 1;
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    int ok = fprintf(L->video_out, "P6\n%d %d\n255\n", width, height) > 0;
    // OpenGL delivers the bottom row first while a PPM starts at the top, so the rows are written
    // in reverse.
    for (int y = height - 1; ok && y >= 0; y--)
        ok = fwrite(pixels + (size_t)y * row, 1, row, L->video_out) == row;
    // Flushing here makes a failed write of buffered data show up in this frame.
    ok = ok && fflush(L->video_out) == 0;
    free(pixels);
    if (!ok) {
        torv_log("Recording video stopped: the frames could not be written\n");
        msg_print("Recording video stopped: the frames could not be written");
        // Clearing the pointer turns later calls into no-ops; the stream itself is left open.
        L->video_out = nullptr;
    }
    return ok;
}

// "Paused" and the warm-up line: white shadowed text centred on a 30-unit-high screen.
static void draw_overlay(float y, const char *text)
{
    ui_begin_screen_fit_height(30);
    glTranslatef(0, y, 0);
    // The width follows the view's aspect ratio; 40 stands in for 4:3 when the view has no height
    // yet.
    float width = g_view_half_height > 0 ? 30 * g_view_half_width / g_view_half_height : 40;
    font_draw_shadow_centered(1, 1, 1, 1, 0, width, text);
    ui_end_screen();
}

static void draw_view(int width, int height)
{
    MainLoopState *L = &g_main_loop;
    const MainLoopOps &ops = g_main_loop_ops;
    int hud = g_main_options.show_hud;
    view_set_projection((float)width, (float)height, (float)g_fov.value);
    switch (g_view_mode) {
    case MAIN_VIEW_BIKE:
    case MAIN_VIEW_CHASE:
        if (g_view_mode == MAIN_VIEW_BIKE)
            view_draw_first_person(L->viewed ? bike_get_rider_body(L->viewed) : nullptr,
                                   g_view_slot);
        else if (L->viewed)
            keycam_draw_chase(L->viewed, L->viewed_local);
        if (hud)
            hud_draw_race(g_view_slot);
        break;
    case MAIN_VIEW_TRACKCAM:
        view_draw_trackcam();
        break;
    case MAIN_VIEW_EDITOR:
        if (ops.editor_draw)
            ops.editor_draw();
        break;
    default:
        menu_draw_loading("");
        break;
    }
    if (hud)
        hud_draw_results_and_stats(g_view_slot);
}

void main_expire_messages(void)
{
    // Lines expire one at a time, and each expiry gives the next one 5 more seconds: three visible
    // lines take three expiries to clear.
    if (g_clock > g_msg_show_until && g_msg_visible > 0) {
        g_msg_show_until = g_clock + 5;
        g_msg_visible--;
    }
}

int main_frame(void)
{
    MainLoopState *L = &g_main_loop;
    if (g_quit || g_torv_quit_request)
        return 0;
    refresh_viewed();
    g_view_mode = main_choose_view(g_view_mode, g_track_dir != nullptr, g_main_loop.viewed,
                                   g_main_loop.viewed_local);
    TorvSurface *surface = g_main_platform.frame_begin();
    if (surface) {
        g_window_width = surface->width;
        g_window_height = surface->height;
        menu_settle_video_mode(g_window);
        if (g_video_mode_current == 1) {
            g_xres = surface->width;
            g_yres = surface->height;
        }
        draw_view(surface->width, surface->height);
        if (g_main_options.record_video && !g_paused && g_view_mode != MAIN_VIEW_LOADING)
            main_record_video_frame(surface->width, surface->height);
        if (g_paused && g_main_options.show_paused)
            draw_overlay(-1, "Paused");
        if (g_main_loop.viewed_local && online() && g_net_grid_pos == NO_SLOT)
            draw_overlay(-28, "Warmup mode - collisions disabled");
        menu_draw();
        // The back buffer is undefined after the swap, so a screenshot is taken here.
        if (L->screenshot_due)
            shot_save();
        L->screenshot_due = 0;
        if (g_main_options.glfinish)
            glFinish();
        if (!g_main_platform.frame_end())
            return 0;
    }
    if (g_audio) {
        main_engine_sounds();
        torv_audio_update(g_audio);
    }
    int on_line = online();
    double ft = main_measure_frame(on_line);
    if (on_line)
        ft *= main_speed_factor(g_net_server_tick, g_tick, g_start_tick);
    // Both clocks advance by the same scaled time, so online corrections also stretch or shorten
    // whatever is timed by g_clock.
    L->stepped_to += ft;
    g_clock += ft;
    if (g_window)
        main_route_frame_cursor(g_window);
    g_menu_key_block = 0;
    // Passes the time taken by main_measure_frame, not a fresh reading, so that event times line
    // up with the frame time just added.
    main_fixed_steps(L->frame_start);
    main_warp_restart();
    if (g_view_mode != MAIN_VIEW_LOADING) {
        if (g_terrain)
            terrain_update_step(g_terrain);
        main_expire_messages();
    }
    return 1;
}

void main_loop_run(void)
{
    while (main_frame()) {
    }
}
