// The heads-up display drawn over the 3-D view: tachometer, gear, pitboard, the bar of riders
// about to lap the viewed one, a remote rider's name, the lean indicator, the track map, the
// start title, the results board, the statistics lines and the newest message lines.
//
// Every overlay draws with the view's projection still set, on the plane z = -1 with an identity
// model-view, sized in shares of g_view_half_height so it keeps its proportions on any window.
// The HUD only reads the race; its one effect on it is the finish test (timing_check_finished)
// it runs for the riders on the map and on the results board.
//
// Network state comes from the rider tables below the client (race/race_net.h) and from
// g_results_net_ops (race/results.h); the server's tick through g_hud_server_tick.
#pragma once

#include "engine/ui/ui.h"
#include "race/race.h"

struct Bike;

enum {
    HUD_RENDER_COUNTERS = 7, // shader, texture changes, billboards, model vertices, model
                             // triangles, decals, ground polygons
    HUD_LAPPING_SIZE = 1024, // the lapping bar's text
};

// Instrument images, loaded at start-up by hud_load_images (0 = none: drawn untextured).
extern unsigned int g_tach_texture, g_shifter_texture, g_pitboard_texture;

// Settings the HUD reads; the shell writes them from "@config" and the command line.
extern int g_draw_fps;                   // "draw_fps", --draw-fps: the frame-rate line (0)
extern int g_draw_time;                  // "draw_time", --draw-time: the race clock line (0)
extern int g_draw_ping;                  // "draw_ping", --draw-ping: the ping line (1)
extern int g_draw_render_stats;          // --draw-render-stats: the render counter lines (0)
extern UiChoice g_lean_indicator_choice; // "Lean Indicator": No, Yes (the default)

// Shortest and longest frame time in seconds since the HUD last read them: the main loop gathers
// them every frame, hud_draw_results_and_stats shows 1 / longest and resets them to 1 and 0.
extern double g_frame_time_min, g_frame_time_max;
// Largest value seen of each render counter (HUD_RENDER_COUNTERS order) since the console
// command "renderstats" zeroed them.
extern int g_render_counters[HUD_RENDER_COUNTERS];
// The race server's tick for the ping line's offset; null offline (then no offset is known and
// the line shows 0).
extern int (*g_hud_server_tick)(void);

// A time of seconds split for the clock texts.
struct HudClock {
    int minutes, seconds, tenths, thousandths;
};

// Loads "!@tach.png", "!@shifter.png" and "!@pitboard.png" (needs the GL context).
void hud_load_images(void);

// The in-race overlay for a rider slot: instruments, lapping bar, remote name and lean indicator
// when the slot has a bike; the track map and the start title always.
void hud_draw_race(int slot);
// The results board, the statistics lines and the message lines; the highlighted slot's row is
// white. Runs at most once per frame: it resets the frame-time extremes.
void hud_draw_results_and_stats(int highlighted_slot);
// Online, the name of the rider of a slot other than the player's own, near the bottom of the view
// in white with a shadow; nothing offline or for a slot without a name.
void hud_draw_remote_name(int slot);
// The lean indicator: the sideways tilt of the ground under the bike, red beyond pi/5.
void hud_draw_ground_angle(const Bike *bike);
// A ring sector from angle a0 to a1 (0 straight up, positive clockwise), radii r_in to r_out,
// coloured col_in at the inner edge and col_out at the outer.
void hud_draw_arc(float a0, float a1, float r_in, float r_out, const float col_in[4],
                  const float col_out[4]);

// The race-length text of the start title: "%d minutes", "%d minutes + %d laps" or "%d laps".
void hud_format_race_length(char *buffer, int size);
// Splits t seconds (t >= 0) for the clock texts.
HudClock hud_clock(float t);
// The best lap of a bike: 0 until two laps are done (lap 1 never counts), else the lap from 2 on
// with the shortest non-zero time, the earlier on equal times.
int hud_best_lap(const Bike *bike);
// The gap in ticks between standings entries e and o: at their last passes when they made as
// many, else at the last gate both passed; positive when e is ahead, 0 when either has no time
// there.
int hud_pair_gap(const Standing *e, const Standing *o);
// The gap in ticks of entry e of a list of `count` standings against its other entry (entry 1
// for the first, else the entry ahead): positive for a lead. 0 with fewer than two entries,
// for an entry outside the list, or when either rider has no time at the gate compared.
int hud_gap(const Standing *list, int count, int e);
// The index of the first g_standings entry of the slot; g_standings_count when it has none.
int hud_standing_of_slot(int slot);
// The lapping text for the viewed bike at standings entry p: " %.5s (%.1f) " for every rider
// ahead who is at least a lap up and passed the viewed rider's latest gate at most 3 s after it.
// Empty for a p outside the standings or without a normal lap.
void hud_lapping_text(const Bike *bike, int p, char *text, int size);
// The ring line shown i-th from the newest (1 = the newest) with the next line at head.
int hud_msg_ring_index(int head, int i);
// The start title's opacity at race time t: 1 for the first 2 s, fading out in the third.
float hud_title_alpha(float t);
// The frame rate of the frame-time extremes (0 before any frame time is gathered) and their reset.
int hud_take_frame_rate(void);
