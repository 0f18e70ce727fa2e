// Camera keyframes, the smoothed ground height under cameras, the chase camera and the aiming and
// flight of the free and track cameras.
#include "shell/keycam.h"

#include <math.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "engine/gfx/view.h"
#include "race/timing.h"
#include "race/view_world.h"
#include "shell/cfg.h"
#include "shell/main_route.h" // the ACTION_ indices of the sums
#include "terrain/terrain.h"

float g_autocam_prev;
float g_free_cam_speed;
float g_chase_center[3] = {0.0f, 2.52f, 0.52f};
float g_free_chase_yaw = 0.0f;
float g_free_chase_distance = 10.0f;
float g_free_chase_height = 5.0f;

static const float KEYCAM_PI = 3.14159265358979f;
static const float KEYCAM_DT = 1.0f / 128.0f;
// Below this length a chase direction carries no heading worth normalising.
static const float KEYCAM_DIR_EPSILON = 1e-4f;

// The last usable chase direction (horizontal, unit length); straight back along -z at start.
static float s_chase_dir[3] = {0.0f, 0.0f, -1.0f};

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// An angle brought into (-pi, pi].
static float wrap_angle(float a)
{
    if (!isfinite(a))
        return 0.0f;
    a = fmodf(a, 2.0f * KEYCAM_PI);
    if (a > KEYCAM_PI)
        a -= 2.0f * KEYCAM_PI;
    else if (a <= -KEYCAM_PI)
        a += 2.0f * KEYCAM_PI;
    return a;
}

// Moves v towards target by at most step, never past it.
static float approach(float v, float target, float step)
{
    if (v < target)
        return v + step < target ? v + step : target;
    return v - step > target ? v - step : target;
}

// Normalises v in place when it has a length; a zero vector stays zero.
static void normalise3(float v[3])
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

// --- keyframes -------------------------------------------------------------------------------

void keycam_quat_from_yaw_pitch(float yaw, float pitch, float q[4])
{
    float ca = cosf(yaw * 0.5f), sa = sinf(yaw * 0.5f);
    float cb = cosf(pitch * 0.5f), sb = sinf(pitch * 0.5f);
    q[0] = ca * sb;
    q[1] = sa * cb;
    q[2] = -sa * sb;
    q[3] = ca * cb;
}

// Index of the first keyframe whose tick is past g_tick, or the count when none is.
static int keyframe_after_tick(void)
{
    const CameraKeyframe *keys = (const CameraKeyframe *)g_keyframes.data;
    int i = 0;
    while (i < g_keyframes.count && keys[i].tick <= g_tick)
        i++;
    return i;
}

void keycam_add(void)
{
    CameraKeyframe key;
    memcpy(key.position, g_free_cam.position, sizeof key.position);
    keycam_quat_from_yaw_pitch(g_free_cam.yaw, g_free_cam.pitch, key.rotation);
    key.fov = (float)g_fov.value;
    key.tick = g_tick;
    int at = keyframe_after_tick();
    if (!util_array_append(&g_keyframes, &key))
        return;
    CameraKeyframe *keys = (CameraKeyframe *)g_keyframes.data;
    int last = g_keyframes.count - 1;
    if (at < last) {
        memmove(&keys[at + 1], &keys[at], (size_t)(last - at) * sizeof key);
        keys[at] = key;
    }
}

void keycam_delete(void)
{
    if (g_keyframes.count < 2) {
        util_array_clear(&g_keyframes);
        return;
    }
    CameraKeyframe *keys = (CameraKeyframe *)g_keyframes.data;
    int i = keyframe_after_tick();
    int remove;
    if (i == 0)
        remove = 0;
    else if (i == g_keyframes.count)
        remove = i - 1;
    else
        remove =
            (long long)g_tick - keys[i - 1].tick <= (long long)keys[i].tick - g_tick ? i - 1 : i;
    memmove(&keys[remove], &keys[remove + 1],
            (size_t)(g_keyframes.count - remove - 1) * sizeof(CameraKeyframe));
    g_keyframes.count--;
}

// --- ground under cameras --------------------------------------------------------------------

float keycam_ground_height(const Terrain *t, float x, float z, float r)
{
    if (!t || !t->heights || t->size <= 0 || !(t->spacing > 0.0f))
        return 0.0f;
    // Keep the sample range finite and small enough for int columns; a camera far outside the
    // terrain reads its border heights anyway.
    const float limit = (float)t->size * t->spacing + 2.0f * r + 4.0f * t->spacing;
    x = isfinite(x) ? clampf(x, -limit, limit) : 0.0f;
    z = isfinite(z) ? clampf(z, -limit, limit) : 0.0f;
    if (!(r >= 0.0f) || !isfinite(r))
        r = 0.0f;
    const int N = t->size;
    const float d = t->spacing;
    auto sample = [&](int c, int w) {
        c = c < 0 ? 0 : (c > N - 1 ? N - 1 : c);
        w = w < 0 ? 0 : (w > N - 1 ? N - 1 : w);
        return t->heights[c + N * w];
    };
    int c0 = (int)floorf((x - r) / d), c1 = (int)ceilf((x + r) / d);
    int w0 = (int)floorf((z - r) / d), w1 = (int)ceilf((z + r) / d);
    double sum = 0.0, weights = 0.0;
    for (int w = w0; w <= w1; w++) {
        for (int c = c0; c <= c1; c++) {
            float dx = (float)c * d - x, dz = (float)w * d - z;
            float dist = sqrtf(dx * dx + dz * dz);
            float weight = dist < r ? 1.0f : (dist < r + d ? (r + d - dist) / d : 0.0f);
            if (weight > 0.0f) {
                sum += weight * sample(c, w);
                weights += weight;
            }
        }
    }
    if (weights > 0.0)
        return (float)(sum / weights);
    return sample(c0, w0);
}

// --- aiming ----------------------------------------------------------------------------------

void keycam_update_chase(TrackCamera *c, const float sums[9], const float p[3], const float v[3],
                         int snap)
{
    float want_yaw_rate, want_pitch_rate, base_yaw, base_pitch, yaw_rate, pitch_rate;
    if (!g_auto_trackcam) {
        want_yaw_rate = sums[ACTION_STEER] * 3.0f * KEYCAM_PI / 8.0f;
        want_pitch_rate = sums[ACTION_SHIFT] * KEYCAM_PI / 4.0f;
        base_yaw = c->yaw;
        base_pitch = c->pitch;
        yaw_rate = c->yaw_rate;
        pitch_rate = c->pitch_rate;
    } else {
        float d[3], e[3];
        for (int k = 0; k < 3; k++) {
            d[k] = p[k] - c->position[k];
            e[k] = p[k] + v[k] * KEYCAM_DT - c->position[k];
        }
        const float two_pi = 2.0f * KEYCAM_PI;

        float a0 = atan2f(d[0], d[2]), a1 = atan2f(e[0], e[2]);
        float follow = clampf(wrap_angle(a1 - a0) / KEYCAM_DT, -two_pi, two_pi);
        base_yaw = snap ? a0 : c->yaw;
        float error = wrap_angle(a0 - base_yaw);
        if (follow * error < 0.0f)
            follow = 0.0f;
        want_yaw_rate = follow + clampf(error, -KEYCAM_PI / 2.0f, KEYCAM_PI / 2.0f);

        float h0 = atan2f(d[1], sqrtf(d[0] * d[0] + d[2] * d[2]));
        float h1 = atan2f(e[1], sqrtf(e[0] * e[0] + e[2] * e[2]));
        follow = clampf((h1 - h0) / KEYCAM_DT, -two_pi, two_pi);
        base_pitch = snap ? h0 : c->pitch;
        error = h0 - base_pitch;
        if (follow * error < 0.0f)
            follow = 0.0f;
        want_pitch_rate = follow + KEYCAM_PI / 4.0f * error;

        yaw_rate = snap ? want_yaw_rate : c->yaw_rate;
        pitch_rate = snap ? want_pitch_rate : c->pitch_rate;

        if (c->autofov_size > 0.0f) {
            float dist = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            float wanted = 2.0f * atan2f(c->autofov_size, dist) * 180.0f / KEYCAM_PI;
            if (snap) {
                c->fov = wanted;
            } else {
                float delta = c->fov - wanted;
                c->fov = wanted + approach(delta, 0.0f, (2.0f * fabsf(delta) + 1.0f) * KEYCAM_DT);
            }
        }
    }
    // Angular acceleration is limited to pi rad/s^2.
    c->yaw_rate = approach(yaw_rate, want_yaw_rate, KEYCAM_PI * KEYCAM_DT);
    c->pitch_rate = approach(pitch_rate, want_pitch_rate, KEYCAM_PI * KEYCAM_DT);
    c->yaw = wrap_angle(base_yaw + c->yaw_rate * KEYCAM_DT);
    c->pitch = clampf(base_pitch + c->pitch_rate * KEYCAM_DT, -KEYCAM_PI / 2.0f, KEYCAM_PI / 2.0f);
}

// --- chase camera ----------------------------------------------------------------------------

void keycam_chase_pose(const Bike *bike, int local, float pos[3], float M[9])
{
    dBodyID frame = bike_get_frame_body(bike);
    dVector3 world;
    dBodyGetRelPointPos(frame, g_chase_center[0], g_chase_center[1], g_chase_center[2], world);
    float centre[3] = {(float)world[0], (float)world[1], (float)world[2]};

    float dir[3], distance, height;
    if (local) {
        const dReal *R = dBodyGetRotation(frame);
        dir[0] = (float)-R[2];
        dir[1] = 0.0f;
        dir[2] = (float)-R[10];
        if (!g_rigid_camera_choice.current) {
            const dReal *vel = dBodyGetLinearVel(frame);
            float w[3] = {(float)vel[0], 0.0f, (float)vel[2]};
            float s = sqrtf(w[0] * w[0] + w[2] * w[2]);
            float t = s < 30.0f ? clampf((s - 10.0f) * 0.05f, 0.0f, 1.0f) : 1.0f;
            for (int k = 0; k < 3; k += 2)
                dir[k] += t * (w[k] - dir[k]);
        }
        dir[0] = -dir[0];
        dir[2] = -dir[2];
        distance = (float)g_third_person_distance_slider.value;
        height = (float)g_third_person_height_slider.value;
    } else {
        dir[0] = sinf(g_free_chase_yaw);
        dir[1] = 0.0f;
        dir[2] = cosf(g_free_chase_yaw);
        distance = g_free_chase_distance;
        height = g_free_chase_height;
    }
    float len = sqrtf(dir[0] * dir[0] + dir[2] * dir[2]);
    if (len >= KEYCAM_DIR_EPSILON && isfinite(len)) {
        s_chase_dir[0] = dir[0] / len;
        s_chase_dir[1] = 0.0f;
        s_chase_dir[2] = dir[2] / len;
    }

    pos[0] = centre[0] + distance * s_chase_dir[0];
    pos[2] = centre[2] + distance * s_chase_dir[2];
    float ground = keycam_ground_height(g_terrain, pos[0], pos[2], 10.0f) + 5.0f;
    pos[1] = centre[1] + height > ground ? centre[1] + height : ground;

    float d[3] = {pos[0] - centre[0], pos[1] - centre[1], pos[2] - centre[2]};
    float right[3] = {d[2], 0.0f, -d[0]};
    float up[3] = {-d[0] * d[1], d[0] * d[0] + d[2] * d[2], -d[1] * d[2]};
    float back[3] = {d[0], d[1], d[2]};
    normalise3(right);
    normalise3(up);
    normalise3(back);
    for (int row = 0; row < 3; row++) {
        M[row * 3 + 0] = right[row];
        M[row * 3 + 1] = up[row];
        M[row * 3 + 2] = back[row];
    }
}

void keycam_draw_chase(const Bike *bike, int local)
{
    float pos[3], M[9];
    keycam_chase_pose(bike, local, pos, M);
    memset(g_camera_vel, 0, sizeof g_camera_vel);
    view_draw_world(pos, M, (float)g_fov.value, -1);
    const dReal *v = dBodyGetLinearVel(bike_get_frame_body(bike));
    for (int k = 0; k < 3; k++)
        g_camera_vel[k] = (float)v[k];
}

// --- controls --------------------------------------------------------------------------------

void keycam_control_free_chase(const float sums[9])
{
    g_free_chase_yaw = wrap_angle(g_free_chase_yaw + sums[ACTION_STEER] * KEYCAM_PI / 512.0f);
    if (sums[ACTION_THROTTLE] > 0.5f) {
        g_free_chase_distance -= 1.0f / 64.0f;
        if (g_free_chase_distance < 0.25f)
            g_free_chase_distance = 0.25f;
    }
    if (sums[ACTION_FRONT_BRAKE] > 0.5f)
        g_free_chase_distance += 1.0f / 64.0f;
    g_free_chase_height += sums[ACTION_SHIFT] * KEYCAM_DT;
}

TrackCamera *keycam_chosen_camera(void)
{
    if (g_camera_choice >= g_track_cameras.count || g_camera_choice < -1)
        g_camera_choice = -1;
    if (g_camera_choice < 0)
        return nullptr;
    return (TrackCamera *)util_array_at(&g_track_cameras, g_camera_choice);
}

// The camera filming the viewed bike's next gate, or -1 (no timing, no camera, or a camera
// number the list does not hold).
static int gate_camera(const Bike *bike)
{
    int entry = timing_gate_entry(timing_get_gates_passed(bike));
    if (entry < 0)
        return -1;
    if (entry >= TRACK_UNTIMED)
        entry -= TRACK_UNTIMED;
    if (entry < 0 || entry >= TRACK_MAX_CHECKPOINTS)
        return -1;
    int camera = g_gate_cameras[entry];
    return camera >= 0 && camera < g_track_cameras.count ? camera : -1;
}

// The free camera's flying speed and motion for one step; it stays 2 ft above the ground.
static void fly_free_cam(const float sums[9])
{
    if (sums[ACTION_THROTTLE] > 0.5f)
        g_free_cam_speed = fminf(g_free_cam_speed + 80.0f * KEYCAM_DT, 100.0f);
    if (sums[ACTION_FRONT_BRAKE] > 0.5f)
        g_free_cam_speed = fmaxf(g_free_cam_speed - 80.0f * KEYCAM_DT, -100.0f);
    g_free_cam_speed = approach(g_free_cam_speed, 0.0f, 60.0f * KEYCAM_DT);
    if (fabsf(g_free_cam_speed) > 0.0001f) {
        float step = g_free_cam_speed * KEYCAM_DT, cp = cosf(g_free_cam.pitch);
        g_free_cam.position[0] += step * sinf(g_free_cam.yaw) * cp;
        g_free_cam.position[1] += step * sinf(g_free_cam.pitch);
        g_free_cam.position[2] += step * cosf(g_free_cam.yaw) * cp;
        float ground =
            keycam_ground_height(g_terrain, g_free_cam.position[0], g_free_cam.position[2], 10.0f) +
            2.0f;
        if (g_free_cam.position[1] < ground)
            g_free_cam.position[1] = ground;
    }
}

void keycam_control_trackcam(const float sums[9], const Bike *viewed, int paused)
{
    if (g_autocam_prev < 0.5f && sums[ACTION_DAB] >= 0.5f)
        g_auto_trackcam = !g_auto_trackcam;
    g_autocam_prev = sums[ACTION_DAB];

    TrackCamera *chosen = keycam_chosen_camera();
    int snap = 0;
    if (g_auto_trackcam && viewed && chosen) {
        int camera = gate_camera(viewed);
        if (camera != -1 && camera != g_camera_choice) {
            g_camera_choice = camera;
            chosen = keycam_chosen_camera();
            snap = 1;
        }
    }
    // Without a bike to watch the cameras still turn by hand; there is nothing to aim at.
    if (viewed || !g_auto_trackcam) {
        float p[3] = {0.0f, 0.0f, 0.0f}, v[3] = {0.0f, 0.0f, 0.0f};
        if (viewed) {
            dBodyID frame = bike_get_frame_body(viewed);
            const dReal *bp = dBodyGetPosition(frame);
            const dReal *bv = dBodyGetLinearVel(frame);
            for (int k = 0; k < 3; k++) {
                p[k] = (float)bp[k];
                v[k] = paused ? 0.0f : (float)bv[k];
            }
        }
        keycam_update_chase(chosen ? chosen : &g_free_cam, sums, p, v, chosen ? snap : 0);
    }
    fly_free_cam(sums);
    g_free_cam.fov = (float)g_fov.value;
}

void keycam_move_free_cam(const float pos[3])
{
    memcpy(g_free_cam.position, pos, sizeof g_free_cam.position);
    keycam_chosen_camera();
}
