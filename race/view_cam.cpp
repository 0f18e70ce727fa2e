// The on-bike and track-camera views with the running-order ticker and the lap box.
#include "race/view_cam.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "engine/gfx/font.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/view.h"
#include "race/hud.h"
#include "race/race_net.h"
#include "race/race_start.h"
#include "race/results.h"
#include "race/timing.h"
#include "race/track_gates.h"
#include "race/view_world.h"

// Works out a camera position and rotation for the on-bike or the track-camera view, hands them to
// view_draw_world and lays the running-order overlay on top. The pose, ticker and lap box helpers
// do the arithmetic without drawing, and the draw functions turn their results into OpenGL and
// font calls. The overlay must follow view_draw_world, because its width comes from the view half
// extents which that call sets through the projection.
UiSlider g_fov = {"Field Of View", 110, 1, 10, 170, {-1, -1, -1, -1}, 0, 0};
UiSlider g_fp_height = {"1st Person Height", 0, 0.03125, 0, 1, {-1, -1, -1, -1}, 0, 0};
UiSlider g_fp_angle = {"1st Person Angle", 0, 1, 0, 40, {-1, -1, -1, -1}, 0, 0};
int g_keycam_on;
int g_print_orientation;
int g_record_video;

// The four steps of draw_ticker_entry, 3 + 3 + 0.5 + 15, add up to this width. Change one and the
// entries drift away from the cells view_ticker_layout counted.
static const float TICKER_CELL = 21.5f;
static const float TICKER_HEIGHT = 40.0f;

// The quaternion (x, y, z, w) the keyframe playback showed last: what a blend too short to
// normalise keeps.
static float s_keycam_quat[4] = {0.0f, 0.0f, 0.0f, 1.0f};

void view_matrix_yaw_pitch(float out[9], float pitch, float yaw)
{
    const float cy = cosf(yaw), sy = sinf(yaw), cp = cosf(pitch), sp = sinf(pitch);
    // Stored row by row, so right is elements 0, 3 and 6. With yaw and pitch 0 the columns are
    // (-1, 0, 0), (0, 1, 0) and (0, 0, -1).
    const float m[9] = {-cy, -sy * sp, -sy * cp, 0.0f, cp, -sp, sy, -cy * sp, -cy * cp};
    memcpy(out, m, sizeof m);
}

void view_matrix_from_quat(float out[9], float w, float x, float y, float z)
{
    out[0] = 1 - 2 * y * y - 2 * z * z;
    out[1] = 2 * x * y - 2 * w * z;
    out[2] = 2 * x * z + 2 * w * y;
    out[3] = 2 * x * y + 2 * w * z;
    out[4] = 1 - 2 * x * x - 2 * z * z;
    out[5] = 2 * y * z - 2 * w * x;
    out[6] = 2 * x * z - 2 * w * y;
    out[7] = 2 * y * z + 2 * w * x;
    out[8] = 1 - 2 * x * x - 2 * y * y;
}

void view_first_person_eye(float t, float out[3])
{
    // Eye points at the two ends of the slider. t = 0.5 gives about (0, 0.779, -0.797); t is not
    // clamped here.
    static const float A[3] = {0.0f, 0.5f, -0.4f};
    static const float B[3] = {0.0f, 1.0583829879760742f, -1.1933695077896118f};
    for (int k = 0; k < 3; k++)
        out[k] = A[k] + t * (B[k] - A[k]);
}

void view_tilt_down(float R[9], float a)
{
    const float c = cosf(a), s = sinf(a);
    for (int i = 0; i < 3; i++) {
        // Both old values are read before either is written, since each new one needs the pair.
        // The right column stays as it is.
        const float r1 = R[3 * i + 1], r2 = R[3 * i + 2];
        R[3 * i + 1] = r1 * c - r2 * s;
        R[3 * i + 2] = r1 * s + r2 * c;
    }
}

int view_keyframe_pose(int tick, float pos[3], float q[4], float *fov)
{
    const int n = g_keyframes.count;
    if (n <= 0)
        return 0;
    const CameraKeyframe *keys = (const CameraKeyframe *)g_keyframes.data;
    int b = 0;
    // Expects keyframes in ascending tick order. b ends at the first key later than tick, so with
    // keys at 0, 128 and 256, tick 128 gives b = 2 and the blend starts exactly on the middle key.
    while (b < n && keys[b].tick <= tick)
        b++;
    if (b == 0 || b == n) {
        const CameraKeyframe *k = &keys[b == n ? n - 1 : 0];
        memcpy(pos, k->position, sizeof k->position);
        memcpy(q, k->rotation, sizeof k->rotation);
        *fov = k->fov;
        return 1;
    }
    const CameraKeyframe *ka = &keys[b - 1], *kb = &keys[b];
    float u = 0.0f;
    if (kb->tick != ka->tick) {
        u = (float)(tick - ka->tick) / (float)(kb->tick - ka->tick);
        u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    }
    for (int k = 0; k < 3; k++)
        pos[k] = ka->position[k] + u * (kb->position[k] - ka->position[k]);
    float r[4], dot = 0.0f;
    for (int k = 0; k < 4; k++)
        dot += ka->rotation[k] * kb->rotation[k];
    for (int k = 0; k < 4; k++) {
        // q and -q are the same rotation, so a negative dot product flips the first one to blend
        // along the shorter arc.
        r[k] = dot < 0.0f ? -ka->rotation[k] : ka->rotation[k];
        r[k] += u * (kb->rotation[k] - r[k]);
    }
    // A straight blend shortens the quaternion, so it is scaled back to unit length. Two unit
    // quaternions blend to no less than about 0.707 after the flip, so only keys near zero
    // themselves miss the test.
    const float len = sqrtf(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    if (len > 1e-6f)
        for (int k = 0; k < 4; k++)
            q[k] = r[k] / len;
    *fov = ka->fov + u * (kb->fov - ka->fov);
    return 1;
}

int view_ticker_layout(double clock, int n, float width, int cells[VIEW_TICKER_MAX_CELLS],
                       float *x0)
{
    if (n <= 0)
        return 0;
    // The strip moves left half a cell per unit of clock. Clock 3 with n = 4 gives s = 1.5 and k =
    // 1: the first cell starts at -10.75 and shows entry 1. On a width of 71 the cells are 1, 2, 3
    // and the separator.
    const double s = 0.5 * clock, k = floor(s);
    float x = (float)((k - s) * TICKER_CELL);
    *x0 = x;
    // The entry of the first cell, k mod (n + 1) kept exact for any run time.
    long long index = (long long)fmod(k, (double)(n + 1));
    int count = 0;
    while (count < VIEW_TICKER_MAX_CELLS) {
        cells[count++] = index == n ? VIEW_TICKER_SEPARATOR : (int)index;
        index = index == n ? 0 : index + 1;
        x += TICKER_CELL;
        // Tested after the step, so the cell that straddles the right edge is still laid out.
        if (x > width)
            break;
    }
    return count;
}

int view_lap_box(int leader_passes, int *lap)
{
    // Without a normal lap a pass count names no lap, and there is nothing to box.
    *lap = timing_laps_for_passes(leader_passes);
    if (g_lap_gate_count <= 0)
        return VIEW_LAP_BOX_NONE;
    // With g_finish_lap 5, laps 0 to 3 are green, 4 is white and 5 or more is chequered.
    if (*lap < g_finish_lap - 1)
        return VIEW_LAP_BOX_GREEN;
    if (*lap == g_finish_lap - 1)
        return VIEW_LAP_BOX_WHITE;
    return VIEW_LAP_BOX_CHEQUERED;
}

int view_ticker_gap(const Standing *list, int i)
{
    return i > 0 ? -hud_pair_gap(&list[i], &list[0]) : 0;
}

// --- views ---------------------------------------------------------------------------------

void view_draw_first_person(dBodyID body, int watched_slot)
{
    float local[3];
    view_first_person_eye((float)g_fp_height.value, local);
    dVector3 eye_world;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], eye_world);
    const float eye[3] = {(float)eye_world[0], (float)eye_world[1], (float)eye_world[2]};
    const dReal *r = dBodyGetRotation(body); // 3 x 4, rows
    float R[9];
    // ODE pads each rotation row to four values, hence the stride of 4 on one side and 3 on the
    // other.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            R[3 * i + j] = (float)r[4 * i + j];
    if (g_print_orientation) {
        // The video frames own the standard output while they are recorded.
        FILE *out = g_record_video ? stderr : stdout;
        fprintf(out, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n",
                g_tick * g_tick_length, eye[0], eye[1], eye[2], R[0], R[3], R[6], R[2], R[5], R[8]);
    }
    view_tilt_down(R, (float)(g_fp_angle.value * M_PI / 180.0));
    const dReal *v = dBodyGetLinearVel(body);
    for (int k = 0; k < 3; k++)
        g_camera_vel[k] = (float)v[k];
    view_draw_world(eye, R, (float)g_fov.value, watched_slot);
}

static int net_online(void)
{
    return g_results_net_ops.online && g_results_net_ops.online();
}

// A box from (x0, y0) to (x1, y1) with text centred in it.
static void text_box(float fill, float x0, float y0, float x1, float y1, const char *text)
{
    ui_fill_rect(fill, fill, fill, 1.0f, x0, y0, x1, y1);
    if (text && text[0])
        font_draw_centered(0, 0, 0, 1, x0, x1, text);
}

static void draw_ticker_entry(const Standing *list, int i)
{
    char text[32];
    const int slot = list[i].slot;
    const Bike *bike = slot >= 0 && slot < MAX_RIDERS ? g_bikes[slot] : nullptr;
    ui_fill_rect(0, 0, 0, 1, 0.0f, 2.0f, TICKER_CELL, -1.0f);
    snprintf(text, sizeof text, "%d", i + 1);
    font_draw_centered(1, 1, 1, 1, 0.0f, 3.0f, text);
    glTranslatef(3.0f, 0.0f, 0.0f);
    snprintf(text, sizeof text, "%3s", bike ? bike_get_number(bike) : "");
    text_box(1.0f, 0.0f, 1.0f, 3.0f, 0.0f, text);
    glTranslatef(3.0f, 0.0f, 0.0f);
    ui_fill_rect(0, 0, 0, 1, 0.0f, 1.0f, 0.5f, 0.0f);
    glTranslatef(0.5f, 0.0f, 0.0f);
    text_box(1.0f, 0.0f, 1.0f, 15.0f, 0.0f,
             slot >= 0 && slot < MAX_RIDERS ? g_net_rider_name[slot] : nullptr);
    glTranslatef(0.0f, -1.0f, 0.0f);
    const int gap = view_ticker_gap(list, i);
    // The first entry and riders without a comparable time leave this space blank. With a tick of
    // 1/128 second, a gap of 192 prints as 1.500.
    if (gap > 0) {
        snprintf(text, sizeof text, "%7.3f", gap * g_tick_length);
        font_draw_rgba(1, 1, 1, 1, text);
    }
    // Undoes the drop of one unit and completes the cell width, so the next cell starts where this
    // one ended.
    glTranslatef(15.0f, 1.0f, 0.0f);
}

static void draw_lap_box(float width, int leader_passes)
{
    int lap = 0;
    const int look = view_lap_box(leader_passes, &lap);
    if (look == VIEW_LAP_BOX_NONE)
        return;
    ui_begin_screen_fit_height(TICKER_HEIGHT);
    glTranslatef(width - 5.0f, -1.25f, 0.0f);
    if (look == VIEW_LAP_BOX_CHEQUERED) {
        ui_fill_rect(1, 1, 1, 1, 0.0f, 1.0f, 5.0f, 0.0f);
        static const float SQUARES[4][4] = {{0, 1, 1.25f, 0.5f},
                                            {1.25f, 0.5f, 2.5f, 0},
                                            {2.5f, 1, 3.75f, 0.5f},
                                            {3.75f, 0.5f, 5, 0}};
        for (const auto &q : SQUARES)
            ui_fill_rect(0, 0, 0, 1, q[0], q[1], q[2], q[3]);
    } else {
        char text[32];
        snprintf(text, sizeof text, "Lap %d", lap + 1);
        if (look == VIEW_LAP_BOX_GREEN) {
            ui_fill_rect(0, 1, 0, 1, 0.0f, 1.0f, 5.0f, 0.0f);
            font_draw_centered(0, 0, 0, 1, 0.0f, 5.0f, text);
        } else {
            text_box(1.0f, 0.0f, 1.0f, 5.0f, 0.0f, text);
        }
    }
    ui_end_screen();
}

static void draw_ticker_and_lap_box(void)
{
    const Standing *source = g_results_official ? g_final_standings : g_standings;
    const int watching =
        net_online() && g_results_net_ops.player_in_race && !g_results_net_ops.player_in_race();
    Standing list[MAX_RIDERS];
    int n = 0;
    for (int i = 0; i < g_standings_count && i < MAX_RIDERS; i++) {
        const int slot = source[i].slot;
        // While the player is online but not in the race, local riders are left out, and those
        // behind them move up a place in the list.
        if (watching && slot >= 0 && slot < MAX_RIDERS && g_rider_kind[slot] == RIDER_LOCAL)
            continue;
        list[n++] = source[i];
    }
    if (n == 0)
        return;
    const float width = TICKER_HEIGHT * g_view_half_width / g_view_half_height;
    int cells[VIEW_TICKER_MAX_CELLS];
    float x0 = 0.0f;
    const int count = view_ticker_layout(g_clock, n, width, cells, &x0);
    ui_begin_screen_fit_height(TICKER_HEIGHT);
    glTranslatef(x0, -0.25f, 0.0f);
    for (int c = 0; c < count; c++) {
        if (cells[c] == VIEW_TICKER_SEPARATOR) {
            ui_fill_rect(0, 0, 0, 1, 0.0f, 2.0f, TICKER_CELL, -1.0f);
            glTranslatef(TICKER_CELL, 0.0f, 0.0f);
        } else {
            draw_ticker_entry(list, cells[c]);
        }
    }
    ui_end_screen();
    // The leader here is the first entry left after the filter above, the same one the ticker gaps
    // are measured against.
    draw_lap_box(width, list[0].gate_passes);
}

void view_draw_trackcam(void)
{
    float pos[3], fov = 0.0f, R[9];
    // Without keyframes the pose call returns 0 and playback falls through to the chosen track
    // camera.
    if (g_keycam_on && view_keyframe_pose(g_tick, pos, s_keycam_quat, &fov)) {
        const float *q = s_keycam_quat;
        view_matrix_from_quat(R, q[3], q[0], q[1], q[2]);
        // Negating the x and z rows turns the camera half a turn about the vertical axis, which
        // keeps it a proper rotation. An identity quaternion then looks along +z, as yaw 0 does
        // for the track cameras.
        for (int j = 0; j < 3; j++) {
            R[j] = -R[j];
            R[6 + j] = -R[6 + j];
        }
        view_draw_world(pos, R, fov, -1);
        return;
    }
    const TrackCamera *camera = &g_free_cam;
    // A choice outside the list, such as a negative one, means the free camera.
    if (g_camera_choice >= 0 && g_camera_choice < g_track_cameras.count)
        camera = (const TrackCamera *)util_array_at(&g_track_cameras, g_camera_choice);
    view_matrix_yaw_pitch(R, camera->pitch, camera->yaw);
    g_camera_vel[0] = g_camera_vel[1] = g_camera_vel[2] = 0.0f;
    view_draw_world(camera->position, R, camera->fov, -1);
    glMatrixMode(GL_MODELVIEW);
    if (g_auto_trackcam)
        hud_draw_remote_name(g_view_slot);
    if (camera == &g_free_cam)
        return;
    draw_ticker_and_lap_box();
}
