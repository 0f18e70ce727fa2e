// The heads-up display: instruments, pitboard, lapping bar, lean indicator, track map, start
// title, results board, statistics and message lines.
#include "race/hud.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <ode/ode.h>

#include "bike/bike.h"
#include "bike/bike_engine.h"
#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "engine/gfx/font.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/shader.h"
#include "engine/gfx/view.h"
#include "engine/image/tex.h"
#include "race/race_net.h"
#include "race/race_start.h"
#include "race/results.h"
#include "race/series.h"
#include "race/timing.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/view_world.h"
#include "terrain/terrain.h"

// Indexed by the choice's current value, so entry 0 must stay the "off" answer: hud_draw_race
// draws the lean indicator for any value but 0.
static const char *const NO_YES[] = {"No", "Yes"};

unsigned int g_tach_texture, g_shifter_texture, g_pitboard_texture;
int g_draw_fps, g_draw_time;
int g_draw_ping = 1;
int g_draw_render_stats;
UiChoice g_lean_indicator_choice = {"Lean Indicator", NO_YES, 2, 1, {-1, -1, -1, -1}};
// Starting values of a running minimum and maximum, chosen so that the first frame time under a
// second replaces both. hud_take_frame_rate puts the same values back after each read.
double g_frame_time_min = 1.0, g_frame_time_max;
// The highest value seen of each render counter, in the order of the array in draw_render_stats,
// which raises them while the statistics are shown.
int g_render_counters[HUD_RENDER_COUNTERS];
// Optional: when null, the ping line takes g_tick as the server's tick and so shows an offset of
// 0.
int (*g_hud_server_tick)(void);

// The instruments' sizes as shares of the view's half height.
static const float TACH_SCALE = 0.23340251273656992f; // half the dial's side
// Twice TACH_SCALE, because the map's quad runs from 0 to 1 where the dial's runs from -1 to 1;
// both come out the same size on screen.
static const float DIAL_SIDE = 0.46680502547313985f;  // the dial and the map
static const float PITBOARD_SCALE = 0.6227179039811686f;
static const float LEAN_SCALE = 0.9336100509462797f;
// 36 degrees; a lean beyond this to either side turns the indicator red.
static const float LEAN_LIMIT = 0.6283185307179586f; // pi/5
// 62 steps for a full circle, so 31 for a half one.
static const float ARC_STEPS_PER_RADIAN = 9.867606471697512f;
static const float HALF_PI = 1.5707963267948966f;

void hud_load_images(void)
{
    g_tach_texture = tex_load("!@tach.png");
    g_shifter_texture = tex_load("!@shifter.png");
    g_pitboard_texture = tex_load("!@pitboard.png");
}

// --- rules -----------------------------------------------------------------------------------

HudClock hud_clock(float t)
{
    HudClock c;
    // Whole milliseconds, cut off rather than rounded, and the fields are split from this one
    // integer so they cannot disagree. 83.5 s gives 83500: 1 minute, 83 - 60 = 23 seconds, tenths
    // 5, thousandths 500. The last two are alternatives for display, not parts to be added.
    // Minutes run past 59, as there are no hours.
    const int ms = (int)(t * 1000.0f);
    c.minutes = ms / 1000 / 60;
    c.seconds = ms / 1000 - 60 * c.minutes;
    c.tenths = ms % 1000 / 100;
    c.thousandths = ms % 1000;
    return c;
}

void hud_format_race_length(char *buffer, int size)
{
    // A negative size would turn into a huge one in the casts to size_t below.
    if (size <= 0)
        return;
    if (g_race_ticks > 0) {
        // Ticks to seconds to minutes, with 0.5 added so the cut to int rounds to the nearest
        // minute: 1190 s is 19.83 minutes, plus 0.5 is 20.33, shown as 20.
        const int m = (int)(g_race_ticks * g_tick_length * 0.016666666666666666 + 0.5);
        if (g_race_laps > 0)
            snprintf(buffer, (size_t)size, "%d minutes + %d laps", m, g_race_laps);
        else
            snprintf(buffer, (size_t)size, "%d minutes", m);
    } else {
        snprintf(buffer, (size_t)size, "%d laps", g_race_laps);
    }
}

// Number of the fastest lap from lap 2 on; lap 1 is left out because it has its own gate count
// (g_firstlap_gates) and does not compare. Returns 0 until lap 2 is done. If no lap has a time,
// the result is still a lap number, so callers that print a time check it for 0 as well.
int hud_best_lap(const Bike *bike)
{
    const int d = timing_get_laps_done(bike);
    if (d <= 1)
        return 0;
    int b = 2;
    float tb = timing_get_lap_time(bike, b);
    for (int k = 3; k <= d; k++) {
        const float tk = timing_get_lap_time(bike, k);
        // A time of 0 means no time: it is replaced by whatever follows and never beats a real
        // time. The strict comparison keeps the earlier of two equal laps. With laps 2 to 5 at 0,
        // 61.5, 60.2 and 60.2 the result is lap 4.
        if (tb == 0.0f || (tk != 0.0f && tb > tk)) {
            b = k;
            tb = tk;
        }
    }
    return b;
}

// Ticks from e's pass to o's pass at the last gate both have reached: positive when e was there
// first, negative when e trails. 0 also stands for "not known", when a bike is gone or a pass has
// no positive time.
int hud_pair_gap(const Standing *e, const Standing *o)
{
    int te, to;
    if (e->gate_passes == o->gate_passes) {
        te = e->last_pass_tick;
        to = o->last_pass_tick;
    } else {
        // Passes are counted from 1 but gate times are indexed from 0. With 10 and 12 passes, both
        // riders have a tenth pass, which is index 9.
        const int m = (e->gate_passes < o->gate_passes ? e->gate_passes : o->gate_passes) - 1;
        const Bike *be = g_bikes[e->slot], *bo = g_bikes[o->slot];
        if (!be || !bo)
            return 0;
        te = timing_get_gate_time(be, m);
        to = timing_get_gate_time(bo, m);
    }
    return te > 0 && to > 0 ? to - te : 0;
}

// The leader is measured against second place and gets a positive lead; the others are measured
// against the rider directly in front, which normally gives a negative gap. An index outside the
// list, or a list of one, gives 0.
int hud_gap(const Standing *list, int count, int e)
{
    if (count < 2 || e < 0 || e >= count)
        return 0;
    return hud_pair_gap(&list[e], &list[e == 0 ? 1 : e - 1]);
}

// Returns g_standings_count when the slot is not listed, so a caller must compare the result with
// the count before using it as an index.
int hud_standing_of_slot(int slot)
{
    for (int i = 0; i < g_standings_count; i++)
        if (g_standings[i].slot == slot)
            return i;
    return g_standings_count;
}

// Lists riders who are about to lap the viewed one. For each rider placed ahead, it finds the gate
// that rider passed last, looks up when the viewed rider last went through the same gate, and
// takes the difference as the distance on the track in seconds. The text stays empty when nobody
// is close.
void hud_lapping_text(const Bike *bike, int p, char *text, int size)
{
    if (size <= 0)
        return;
    text[0] = 0;
    const int F = g_firstlap_gates, N = g_lap_gate_count;
    // A viewed rider missing from the standings has no entry to compare, and without a normal
    // lap there is no "lap ahead" to count.
    if (p < 0 || p >= g_standings_count || g_standings_count < 2 || N <= 0)
        return;
    const Standing *e = &g_standings[p];
    const int hp = e->gate_passes;
    // The reduction below goes by normal laps of N gates, so nothing is listed until the viewed
    // rider has passed the gates of the first lap.
    if (hp < F)
        return;
    for (int q = 0; q < p; q++) {
        const Standing *o = &g_standings[q];
        const int gq = o->gate_passes;
        if (gq <= hp)
            continue;
        // Takes off just enough whole laps to bring the other rider's pass count down to hp or
        // less, then 1 for the zero-based index. With N = 10, hp = 25 and gq = 34: (34 - 25 - 1) /
        // 10 + 1 = 1 lap off, 24 passes, P = 23. The check above keeps the dividend from going
        // negative.
        const int P = gq - N * ((gq - hp - 1) / N + 1) - 1;
        const int tP = timing_get_gate_time(bike, P);
        if (tP < 0 || o->last_pass_tick < tP)
            continue;
        // Drops gates that the viewed rider passed more than 15 s before his latest pass; such a
        // time says little about where he is now.
        if ((e->last_pass_tick - tP) * g_tick_length > 15.0)
            continue;
        // Seconds by which the other rider trails on the track. One who leads by only a few gates
        // is compared with a gate passed nearly a lap ago, so his value is large and the 3 s limit
        // removes him.
        const float E = (float)((o->last_pass_tick - tP) * g_tick_length);
        if (E > 3.0f || E <= 0.0f)
            continue;
        const int len = (int)strlen(text);
        const Bike *ahead = g_bikes[o->slot];
        // An entry is at most 13 characters (" 12345 (3.0) "), so asking for 40 free ones means it
        // is added whole or not at all.
        if (!ahead || len + 40 > size - 1)
            continue;
        snprintf(text + len, (size_t)(size - len), " %.5s (%.1f) ", bike_get_number(ahead), E);
    }
}

// Index of the message i places before head. The remainder of a negative number is negative in
// C++, so going back past entry 0 needs one ring length added: head 2 and i 5 give -3, then
// MSG_RING_LINES - 3.
int hud_msg_ring_index(int head, int i)
{
    const int r = (head - i) % MSG_RING_LINES;
    return r < 0 ? r + MSG_RING_LINES : r;
}

float hud_title_alpha(float t)
{
    // Full strength up to 2 s, then a straight fade to nothing at 3 s; at 2.4 s it is 0.6.
    const float a = 3.0f - t;
    return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

int hud_take_frame_rate(void)
{
    // Before any frame time is gathered (or a second call within one frame) the maximum is 0,
    // whose reciprocal is no frame rate.
    const double fps = g_frame_time_max > 0.0 ? 1.0 / g_frame_time_max : 0.0;
    g_frame_time_min = 1.0;
    g_frame_time_max = 0.0;
    // The limit is tested before the cast, because converting a double that does not fit an int is
    // undefined.
    return fps < 2147483647.0 ? (int)fps : 2147483647;
}

// --- GL helpers --------------------------------------------------------------------------------

static void image_state(void)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    // Modulate multiplies the texture by the current colour, which is why the image quads set
    // white first.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Needed before untextured shapes: with texturing left on, they would be coloured by the image
// bound last.
static void plain_state(void)
{
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// A white quad of four (u, v, x, y) corners.
static void textured_quad(const float c[4][4])
{
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        glTexCoord2f(c[i][0], c[i][1]);
        glVertex3f(c[i][2], c[i][3], 0.0f);
    }
    glEnd();
}

// The format must take three ints in the order minutes, seconds, fraction. The flag decides
// whether the fraction is tenths or thousandths, so it has to agree with the format's last field.
static void draw_clock_line(const char *format, float t, int thousandths)
{
    char text[64];
    const HudClock c = hud_clock(t);
    snprintf(text, sizeof text, format, c.minutes, c.seconds,
             thousandths ? c.thousandths : c.tenths);
    font_draw_rgba(0, 0, 0, 1, text);
}

// --- the race overlay --------------------------------------------------------------------------

static void draw_tach_and_gear(const Bike *bike)
{
    const float w = g_view_half_width, h = g_view_half_height;
    image_state();
    glPushMatrix();
    glLoadIdentity();
    // With the identity matrix and a depth of -1, the view's edges lie at plus and minus w and h.
    // This goes to the bottom right corner, and the shift by (-1, 1) after scaling brings the
    // whole dial inside it.
    glTranslatef(w, -h, -1.0f);
    glScalef(TACH_SCALE * h, TACH_SCALE * h, TACH_SCALE * h);
    glTranslatef(-1.0f, 1.0f, 0.0f);
    glBindTexture(GL_TEXTURE_2D, g_tach_texture);
    static const float dial[4][4] = {{0, 0, -1, 1}, {0, 1, -1, -1}, {1, 1, 1, -1}, {1, 0, 1, 1}};
    textured_quad(dial);

    plain_state();
    glPushMatrix();
    // The needle is modelled pointing up and turned clockwise: 0 rpm is -135 degrees, 8000 rpm is
    // 0.375 - 0.375 = 0, straight up, and 16000 rpm is 135. The inner matrix push keeps this turn
    // away from the gear image.
    glRotatef((bike_get_rpm(bike) * 0.000046875f - 0.375f) * 360.0f, 0.0f, 0.0f, -1.0f);
    glBegin(GL_TRIANGLES);
    glVertex3f(0.0f, 0.75f, 0.0f);
    glVertex3f(-0.1f, 0.25f, 0.0f);
    glVertex3f(0.1f, 0.25f, 0.0f);
    glEnd();
    glPopMatrix();

    image_state();
    glBindTexture(GL_TEXTURE_2D, g_shifter_texture);
    const int g = bike_get_gear(bike);
    // Gears are 0..8 (neutral first); a modulo of a negative value stays inside the sheet.
    const int col = ((g % 3) + 3) % 3, row = (((g / 3) % 3) + 3) % 3;
    // The sheet holds 3 x 3 gear images, read row by row. Gear 5 is column 2, row 1, so its cell
    // starts at u = 2/3, v = 1/3. It is drawn over the middle third of the dial.
    const float u = (float)col / 3.0f, v = (float)row / 3.0f, s = 1.0f / 3.0f;
    const float cell[4][4] = {
        {u, v, -s, s}, {u, v + s, -s, -s}, {u + s, v + s, s, -s}, {u + s, v, s, s}};
    textured_quad(cell);
    glPopMatrix();
}

static void draw_pitboard(const Bike *bike, int slot)
{
    const float w = g_view_half_width, h = g_view_half_height;
    const int p = hud_standing_of_slot(slot);
    const int d = timing_get_laps_done(bike);
    const int b = hud_best_lap(bike);
    const int listed = p < g_standings_count;

    image_state();
    glBindTexture(GL_TEXTURE_2D, g_pitboard_texture);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-w, -h, -1.0f);
    glScalef(PITBOARD_SCALE * h, PITBOARD_SCALE * h, PITBOARD_SCALE * h);
    // Only the part of the image between v = 0.1875 and 0.875 is drawn, each corner at y = 1 - v,
    // so the picture keeps its proportions and the text offsets below can be given in image
    // coordinates.
    static const float board[4][4] = {{0, 0.1875f, 0, 0.8125f},
                                      {0, 0.875f, 0, 0.125f},
                                      {1, 0.875f, 1, 0.125f},
                                      {1, 0.1875f, 1, 0.8125f}};
    textured_quad(board);

    char text[HUD_LAPPING_SIZE];
    glTranslatef(0.37109375f, 0.6796875f, 0.0f);
    // From here one unit is one text size, and each later move and scale builds on those before
    // it, so changing one shifts all the lines below. The zero depth scale keeps the text flat in
    // the board's plane.
    glScalef(0.0703125f, 0.0703125f, 0.0f);
    font_draw_rgba(0, 0, 0, 1, bike_get_number(bike));
    glTranslatef(0.0f, -2.0f, 0.0f);
    glScalef(1.25f, 1.25f, 0.0f);
    if (g_time_trial)
        snprintf(text, sizeof text, "P%d", p + 1);
    else
        snprintf(text, sizeof text, "L%d P%d", d + 1, p + 1);
    font_draw_rgba(0, 0, 0, 1, text);
    glTranslatef(0.0f, -1.0f, 0.0f);
    if (listed) {
        // The sign is always printed: plus for the leader's margin over second place, minus for
        // time behind the rider in front.
        snprintf(text, sizeof text, "%+.1f ",
                 hud_gap(g_standings, g_standings_count, p) * g_tick_length);
        font_draw_rgba(0, 0, 0, 1, text);
    }
    glTranslatef(-2.0f, -1.0f, 0.0f);

    // A time trial keeps its lap times in ticks of its own; a race asks for the lap just
    // completed, from lap 2 on. 0 means no time: the line is left out and the next one takes its
    // place.
    const float last = g_time_trial ? (float)(g_tt_last_lap * g_tick_length)
                                    : (d >= 2 ? timing_get_lap_time(bike, d) : 0.0f);
    if (last > 0.0f) {
        draw_clock_line("Last - %d:%02d.%d ", last, 0);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    const float best = g_time_trial ? (float)(g_tt_best_lap * g_tick_length)
                                    : (b ? timing_get_lap_time(bike, b) : 0.0f);
    if (best > 0.0f) {
        draw_clock_line("Best - %d:%02d.%d", best, 0);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }

    hud_lapping_text(bike, p, text, (int)sizeof text);
    if (text[0]) {
        // Starts over from the bottom left corner of the view, no longer on the board. One unit is
        // now h / 15, making the view 30 units high and 2w * 15 / h wide, so the text is centred
        // across the whole view. The final pop undoes this too.
        glLoadIdentity();
        glTranslatef(-w, -h, -1.0f);
        glScalef(h / 15.0f, h / 15.0f, h / 15.0f);
        const float width = 2.0f * w * 15.0f / h;
        ui_fill_rect(0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 1.0f, width, 0.0f);
        font_draw_centered(1, 1, 1, 1, 0.0f, width, text);
    }
    glPopMatrix();
    plain_state();
}

// Names another rider being watched online. Nothing is drawn offline, for the own slot or for a
// slot without a name; the network functions are optional and tested before each call.
void hud_draw_remote_name(int slot)
{
    const ResultsNetOps *net = &g_results_net_ops;
    if (!net->online || !net->online() || slot < 0 || slot >= MAX_RIDERS)
        return;
    if (net->own_slot && slot == net->own_slot())
        return;
    const char *name = g_net_rider_name[slot];
    if (!name)
        return;
    ui_begin_screen_fit_height(30.0f);
    glTranslatef(0.0f, -28.0f, 0.0f);
    // The screen is 30 units high, so the view's proportions give its width, and the name is
    // centred across all of it.
    font_draw_shadow_centered(1, 1, 1, 1, 0.0f, 30.0f * g_view_half_width / g_view_half_height,
                              name);
    ui_end_screen();
}

// Emits the corners only, so it has to be called between glBegin(GL_QUADS) and glEnd. The map lies
// in the x-z plane, like the world.
static void map_square(float x, float z, float half)
{
    glVertex3f(x - half, 0.0f, z - half);
    glVertex3f(x - half, 0.0f, z + half);
    glVertex3f(x + half, 0.0f, z + half);
    glVertex3f(x + half, 0.0f, z - half);
}

// A triangle of the map arrow: its tip `tip` ahead, its back corners `half` to each side and
// `back` behind the bike.
static void map_triangle(float tip, float half, float back)
{
    glVertex3f(0.0f, 0.0f, -tip);
    glVertex3f(-half, 0.0f, back);
    glVertex3f(half, 0.0f, back);
}

static void draw_map(void)
{
    const float w = g_view_half_width, h = g_view_half_height;
    image_state();
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(w, h, -1.0f);
    glScalef(DIAL_SIDE * h, DIAL_SIDE * h, DIAL_SIDE * h);
    glTranslatef(-1.0f, 0.0f, 0.0f);
    // Tips the x-z plane up to face the viewer: x runs right and z runs down from the map's top
    // left corner. World positions divided by the terrain's size then fall on the image directly,
    // without any swapping of axes.
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glBindTexture(GL_TEXTURE_2D, (GLuint)g_map_texture);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 1);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glEnd();
    plain_state();

    // Without a terrain there is no scale to place riders by, and the test also prevents a
    // division by 0; the map image is still shown.
    const float S = g_terrain ? g_terrain->world_size : 0.0f;
    if (S > 0.0f) {
        glBegin(GL_QUADS);
        // Black squares twice as wide as the coloured ones go first and show around them as
        // borders. This pass goes by slot, so a bike missing from the standings appears as a plain
        // black square.
        glColor3f(0, 0, 0);
        for (int s = 0; s < MAX_RIDERS; s++) {
            if (!g_bikes[s])
                continue;
            const dReal *pos = dBodyGetPosition(bike_get_frame_body(g_bikes[s]));
            map_square((float)pos[0] / S, (float)pos[2] / S, 1.0f / 64.0f);
        }
        // Goes from last to first so that the leader's square is drawn after the others. A
        // finished rider is grey even when leading.
        for (int i = g_standings_count - 1; i >= 0; i--) {
            Bike *bike = g_bikes[g_standings[i].slot];
            if (!bike)
                continue;
            if (timing_check_finished(bike))
                glColor3f(0.25f, 0.25f, 0.25f);
            else if (i == 0)
                glColor3f(0, 1, 0);
            else
                glColor3f(1, 1, 1);
            const dReal *pos = dBodyGetPosition(bike_get_frame_body(bike));
            map_square((float)pos[0] / S, (float)pos[2] / S, 1.0f / 128.0f);
        }
        glEnd();

        const Bike *viewed =
            g_view_slot >= 0 && g_view_slot < MAX_RIDERS ? g_bikes[g_view_slot] : nullptr;
        if (viewed) {
            dBodyID frame = bike_get_frame_body(viewed);
            const dReal *pos = dBodyGetPosition(frame);
            const dReal *R = dBodyGetRotation(frame); // 3 x 4, rows
            // The x and z parts of the bike's own z axis in world space. Dropping the y part and
            // dividing by the length leaves just the heading, so pitch does not shorten the arrow.
            const float r02 = (float)R[2], r22 = (float)R[10];
            const float n = sqrtf(r02 * r02 + r22 * r22);
            // A forward axis standing (all but) straight up has no direction on the ground to
            // point along: rounding would turn it any which way.
            if (n > 1e-6f) {
                glTranslatef((float)pos[0] / S, 0.0f, (float)pos[2] / S);
                // Stored column by column, as GL expects: a turn about the vertical axis that
                // carries the arrow's z axis onto the bike's. The tip is at negative z, the bike's
                // forward side. A z axis along world x (r02 = 1, r22 = 0) makes the arrow point to
                // negative x.
                const float m[16] = {r22 / n, 0, -r02 / n, 0, 0, 1, 0, 0,
                                     r02 / n, 0, r22 / n,  0, 0, 0, 0, 1};
                glMultMatrixf(m);
                glBegin(GL_TRIANGLES);
                // The same arrow is drawn twice, a larger black one and a smaller red one over it,
                // which leaves a dark outline. Each is a wide triangle plus a narrower one
                // reaching further back.
                glColor3f(0, 0, 0);
                map_triangle(0.03515625f, 0.03515625f, 0.03515625f);
                map_triangle(0.03515625f, 0.0234375f, 0.05859375f);
                glColor3f(1, 0, 0);
                map_triangle(0.0234375f, 0.0234375f, 0.0234375f);
                map_triangle(0.0234375f, 0.01171875f, 0.046875f);
                glEnd();
            }
        }
    }
    glPopMatrix();
}

static void draw_start_title(void)
{
    // Counted from tick 0, not from the gate drop, so the title is gone 3 s after the race is set
    // up.
    const float t = (float)(g_tick * g_tick_length);
    if (!(t < 3.0f))
        return;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glScalef(0.1f, 0.1f, 0.1f);
    const float a = hud_title_alpha(t);
    // In a series the event's name stands alone. The indices are checked against the lists first,
    // and one that does not fit leaves the title empty instead of falling back to the track's
    // name.
    if (g_series_racing >= 0) {
        const SeriesInfo *s =
            g_series_racing < g_series_count ? &g_series[g_series_racing] : nullptr;
        if (s && g_series_event_racing >= 0 && g_series_event_racing < s->event_count &&
            s->events[g_series_event_racing].name)
            font_draw_shadow_centered(1, 1, 1, a, -10.0f, 10.0f,
                                      s->events[g_series_event_racing].name);
    } else {
        if (g_track_title)
            font_draw_shadow_centered(1, 1, 1, a, -10.0f, 10.0f, g_track_title);
        // Moves down even when there is no track title, so the race length keeps its place.
        glTranslatef(0.0f, -1.0f, 0.0f);
        char length[64];
        hud_format_race_length(length, (int)sizeof length);
        font_draw_shadow_centered(1, 1, 1, a, -10.0f, 10.0f, length);
    }
    glPopMatrix();
}

void hud_draw_race(int slot)
{
    // The drawing functions below push and replace the current matrix, so it has to be the
    // modelview one. An empty or invalid slot loses only the rider's own instruments; map and
    // title are still drawn.
    glMatrixMode(GL_MODELVIEW);
    Bike *bike = slot >= 0 && slot < MAX_RIDERS ? g_bikes[slot] : nullptr;
    if (bike) {
        draw_tach_and_gear(bike);
        draw_pitboard(bike, slot);
        hud_draw_remote_name(slot);
        if (g_lean_indicator_choice.current != 0)
            hud_draw_ground_angle(bike);
    }
    if (g_map_texture)
        draw_map();
    draw_start_title();
}

// Shows the bike's lean against the ground beneath it rather than against the horizon, so a bike
// standing square to a banked slope shows no arc.
void hud_draw_ground_angle(const Bike *bike)
{
    if (!g_terrain)
        return;
    dBodyID frame = bike_get_frame_body(bike);
    const dReal *P = dBodyGetPosition(frame);
    float n[3];
    terrain_get_triangle_normal(g_terrain, (float)P[0], (float)P[2], n);
    dVector3 local;
    dBodyVectorFromWorld(frame, n[0], n[1], n[2], local);
    // The ground's normal seen from the bike: straight along the bike's up axis gives 0, and any
    // sideways part gives the lean angle with its side as the sign.
    const float a = (float)atan2(local[0], local[1]);

    const float h = g_view_half_height;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glScalef(LEAN_SCALE * h, LEAN_SCALE * h, LEAN_SCALE * h);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const int red = fabsf(a) > LEAN_LIMIT;
    // The colour is transparent at the inner edge and a quarter opaque at the outer one, so the
    // arc fades towards the centre.
    const float inner[4] = {red ? 1.0f : 0.0f, 0, 0, 0};
    const float outer[4] = {red ? 1.0f : 0.0f, 0, 0, 0.25f};
    // The arc grows upwards from the horizontal, on the right for a negative angle and on the left
    // otherwise, and its length equals the lean. At -0.3 it runs from 1.571 to 1.271; at 0 it has
    // no width.
    if (a < 0.0f)
        hud_draw_arc(HALF_PI, a + HALF_PI, 0.5f, 1.0f, inner, outer);
    else
        hud_draw_arc(a - HALF_PI, -HALF_PI, 0.5f, 1.0f, inner, outer);
    glDisable(GL_BLEND);
    glPopMatrix();
}

// Draws a ring segment between two radii. Angles are in radians, measured clockwise from straight
// up, which is why x takes the sine and y the cosine.
void hud_draw_arc(float a0, float a1, float r_in, float r_out, const float col_in[4],
                  const float col_out[4])
{
    const float span = fabsf(a0 - a1) * ARC_STEPS_PER_RADIAN;
    // A span that is not a number or absurdly wide draws nothing rather than millions of steps.
    if (!(span < 100000.0f))
        return;
    const int n = (int)span;
    glBegin(GL_QUAD_STRIP);
    // n + 1 segments need n + 2 pairs of points, the last one landing on a1. A span of 0.3 rad
    // gives 2.96, so n = 2 and three segments. Dividing by n + 1 keeps very short arcs, where n is
    // 0, from dividing by 0.
    for (int i = 0; i <= n + 1; i++) {
        const float th = a0 + (a1 - a0) * (float)i * (1.0f / (float)(n + 1));
        glColor4fv(col_in);
        glVertex3f(r_in * sinf(th), r_in * cosf(th), 0.0f);
        glColor4fv(col_out);
        glVertex3f(r_out * sinf(th), r_out * cosf(th), 0.0f);
    }
    glEnd();
}

// --- results board and statistics ----------------------------------------------------------

static void draw_penalties(const Standing *L, int c)
{
    // Works out penalties by comparing the standings with the bike's own gate record: the
    // standings hold the result after penalties, the bike holds what was ridden. The difference in
    // laps and in the time of the last pass is what the rider lost.
    char text[256];
    for (int i = 0; i < c; i++) {
        const Standing *e = &L[i];
        const Bike *bike = g_bikes[e->slot];
        if (!bike)
            continue;
        const int m = timing_get_gates_passed(bike);
        // Without a pass there is no last gate, and m - 1 would be a negative index.
        if (m == 0)
            continue;
        const int t = timing_get_gate_time(bike, m - 1);
        const int k = timing_get_laps_done(bike) - timing_laps_for_passes(e->gate_passes);
        // The time decides whether a rider is listed. A last gate at tick 10000 against 10640 in
        // the standings is 640 ticks, printed as 5.00 seconds at 128 ticks a second.
        if (e->last_pass_tick <= t)
            continue;
        int len = snprintf(text, sizeof text, "%3s penalized ", bike_get_number(bike));
        if (k > 0)
            len += snprintf(text + len, sizeof text - (size_t)len, "%d %s ", k,
                            k == 1 ? "lap" : "laps");
        snprintf(text + len, sizeof text - (size_t)len, "%.2f seconds for cutting track",
                 (e->last_pass_tick - t) * g_tick_length);
        font_draw_shadow_rgba(1, 0, 0, 1, text);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
}

static void draw_results_board(const Standing *L, int c, int highlighted_slot)
{
    char text[128];
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0.0f);
    ui_fill_rect(0, 0, 0, 0.25f, 0.0f, 1.0f, 19.0f, -0.5f);
    font_draw_shadow_centered(1, 1, 1, 1, 0.0f, 19.0f,
                              g_results_official ? "Final Results" : "Unofficial Results");
    // The headings are written at half size, so their column limits are in half units: 38 here is
    // the board's full width of 19. The scale by 2 further down restores the size for the rows.
    glScalef(0.5f, 0.5f, 0.5f);
    glTranslatef(0.0f, -1.0f, 0.0f);
    static const struct {
        const char *head;
        float x0, x1;
    } COLUMNS[] = {{"Pos.", 0, 4},     {"No.", 4, 8},         {"Lap", 8, 12.5f},
                   {"Gap", 12.5f, 23}, {"Best Time", 23, 33}, {"BLap", 33, 38}};
    for (const auto &col : COLUMNS)
        font_draw_shadow_centered(1, 1, 1, 1, col.x0, col.x1, col.head);
    glScalef(2.0f, 2.0f, 2.0f);
    glTranslatef(0.0f, -1.0f, 0.0f);

    // Counts the rows drawn, not the places, so the stripes still alternate when riders are
    // skipped.
    int drawn = 0;
    for (int i = 0; i < c; i++) {
        const Standing *e = &L[i];
        Bike *bike = g_bikes[e->slot];
        // Until the results are official only riders who have finished are shown. The place
        // printed is the position in the standings, so numbers may be missing in between.
        if (!bike || (!g_results_official && !timing_check_finished(bike)))
            continue;
        const float grey = e->slot == highlighted_slot ? 1.0f : 0.75f;
        if (++drawn % 2 == 0)
            ui_fill_rect(1, 1, 1, 0.25f, 0.0f, 1.0f, 19.0f, 0.0f);
        snprintf(text, sizeof text, "%d", i + 1);
        font_draw_shadow_right(grey, grey, grey, 1, 1.5f, text);
        snprintf(text, sizeof text, "%3s", bike_get_number(bike));
        font_draw_shadow_right(grey, grey, grey, 1, 4.0f, text);
        snprintf(text, sizeof text, "L%d", timing_laps_for_passes(e->gate_passes));
        font_draw_shadow_right(grey, grey, grey, 1, 6.25f, text);
        const int gap = hud_gap(L, c, i);
        // The leader's gap is positive and prints as 0.000; for the others the sign is turned. It
        // is the time to the rider in front, not to the winner: -192 ticks become 1.500 at 128
        // ticks a second.
        snprintf(text, sizeof text, "%7.3f", (gap <= 0 ? -gap : 0) * g_tick_length);
        font_draw_shadow_right(grey, grey, grey, 1, 11.0f, text);
        // With no best lap, b is 0 and the row shows 0:00.000 and (0).
        const int b = hud_best_lap(bike);
        const HudClock best = hud_clock(b ? timing_get_lap_time(bike, b) : 0.0f);
        snprintf(text, sizeof text, "%d:%02d.%03d", best.minutes, best.seconds, best.thousandths);
        font_draw_shadow_right(grey, grey, grey, 1, 16.5f, text);
        snprintf(text, sizeof text, "(%d)", b);
        font_draw_shadow_right(grey, grey, grey, 1, 19.0f, text);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }

    if (g_results_official) {
        // The winner's time from the gate drop to the last pass. Entry 0 exists because the caller
        // draws the board only for a list that is not empty.
        const HudClock total =
            hud_clock((float)((L[0].last_pass_tick - g_start_tick) * g_tick_length));
        snprintf(text, sizeof text, "Total Race Time: %d:%02d.%03d", total.minutes, total.seconds,
                 total.thousandths);
        font_draw_shadow_rgba(0.75f, 0.75f, 0.75f, 1, text);
        glTranslatef(0.0f, -2.0f, 0.0f);
        glScalef(0.5f, 0.5f, 0.5f);
        draw_penalties(L, c);
    }
    glPopMatrix();
    // Done after the pop so that it outlasts the board: the statistics and messages that follow
    // are written to its right instead of over it.
    glTranslatef(19.5f, 0.0f, 0.0f);
}

// Leaves the matrix one line lower, so successive calls stack and a line that is left out leaves
// no gap.
static void stat_line(const char *text)
{
    font_draw_shadow(text);
    glTranslatef(0.0f, -1.0f, 0.0f);
}

static void draw_render_stats(void)
{
    // The order matters: the line table below and g_render_counters both refer to these values by
    // position, so a new counter needs matching changes in each.
    const int current[HUD_RENDER_COUNTERS] = {g_gl_program_switches,
                                              g_gl_texture_binds,
                                              g_billboards_drawn,
                                              g_mesh_vertices_drawn,
                                              g_mesh_triangles_drawn,
                                              g_terrain ? g_terrain->decals_drawn : 0,
                                              g_terrain ? g_terrain->ground_polygons : 0};
    // Runs before the lines are printed, so the maximum shown is never below the current value.
    for (int i = 0; i < HUD_RENDER_COUNTERS; i++)
        if (g_render_counters[i] < current[i])
            g_render_counters[i] = current[i];
    static const struct {
        const char *format;
        int counter;
    } LINES[] = {{"Ground polygons - %d max=%d", 6}, {"Model polygons - %d max=%d", 4},
                 {"Billboards - %d max=%d", 2},      {"Decals - %d max=%d", 5},
                 {"Texture Changes - %d max=%d", 1}, {"Shader Changes - %d max=%d", 0}};
    char text[128];
    for (const auto &line : LINES) {
        snprintf(text, sizeof text, line.format, current[line.counter],
                 g_render_counters[line.counter]);
        stat_line(text);
    }
}

void hud_draw_results_and_stats(int highlighted_slot)
{
    glMatrixMode(GL_MODELVIEW);
    ui_begin_screen_fit_height(50.0f);
    // Official results come from the final list, live ones from the running standings; the same
    // count serves both.
    const Standing *L = g_results_official ? g_final_standings : g_standings;
    const int c = g_standings_count;
    // The board appears as soon as the leader has finished, while the others may still be riding.
    if (c > 0 && g_bikes[L[0].slot] && timing_check_finished(g_bikes[L[0].slot]))
        draw_results_board(L, c, highlighted_slot);

    // Called even when the rate is not shown, so the gathered times start afresh with each drawn
    // frame and turning the display on does not bring up an old slow frame.
    const int fps = hud_take_frame_rate();
    char text[128];
    if (g_draw_fps) {
        snprintf(text, sizeof text, "FPS - %d", fps);
        stat_line(text);
    }
    if (g_draw_time) {
        // Held at 0 until the gate drops, when the difference would be negative.
        const int ticks = g_tick - g_start_tick > 0 ? g_tick - g_start_tick : 0;
        const HudClock t = hud_clock((float)(ticks * g_tick_length));
        snprintf(text, sizeof text, "Time - %d:%02d.%d ", t.minutes, t.seconds, t.tenths);
        stat_line(text);
    }
    const ResultsNetOps *net = &g_results_net_ops;
    if (g_draw_ping && net->online && net->online() && net->own_slot) {
        const int own = net->own_slot();
        if (own >= 0 && own < MAX_RIDERS) {
            const int server = g_hud_server_tick ? g_hud_server_tick() : g_tick;
            // Both values are ticks turned into milliseconds and cut to whole numbers: 6 ticks at
            // 128 a second are 46.875, shown as 46. The offset is negative when the local tick is
            // ahead of the server's.
            snprintf(text, sizeof text, "Ping - %dms (%dms offset)",
                     (int)(g_net_ping[own] * g_tick_length * 1000.0),
                     (int)((server - g_tick) * g_tick_length * 1000.0));
            stat_line(text);
        }
    }
    if (g_draw_render_stats)
        draw_render_stats();

    // Begins with the message furthest back and ends with the one just before the ring's head.
    for (int i = g_msg_visible; i >= 1; i--)
        stat_line(g_msg_ring[hud_msg_ring_index(g_msg_head, i)]);
    ui_end_screen();
}
