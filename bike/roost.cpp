// Roost: spray and splash particles from each wheel's ground contact.
#include "bike/roost.h"

#include <math.h>

#include "bike/bike.h"
#include "bike/coll_vec.h"
#include "bike/coll_wheel.h"
#include "bike/coll_world.h"
#include "bike/particle.h"
#include "engine/core/rng.h"
#include "terrain/terrain.h"

int g_roost_frequency = 1000;

static const float ROOST_PI = 3.14159265358979f;
static const float ROOST_BRAKING_CONE = ROOST_PI / 64.0f; // a sliding, braking tyre
static const float ROOST_FRONT_SPREAD = ROOST_PI / 8.0f;
static const float ROOST_REAR_SPREAD = 2.0f * ROOST_PI;
static const float ROOST_HALF_SQRT2 = 0.70710678f;

// A draw in [0, 1] from its low 24 bits.
static float roost_unit(void)
{
    return (float)(rng_next() & 0xFFFFFFu) * 0x1p-24f;
}

// A draw in [0, 1) from its low 31 bits.
static double roost_unit31(void)
{
    return (double)(rng_next() & 0x7FFFFFFFu) * 0x1p-31;
}

static float roost_clamp01(float v)
{
    return v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f); // NaN gives 0
}

// How many particles a dirt kind throws this step: its count with the fraction as the chance of
// one more (one draw), at most limit.
static int roost_count(const RoostType *t, int limit)
{
    double whole = floor((double)t->count);
    if (roost_unit31() < (double)t->count - whole)
        whole += 1.0;
    if (!(whole > 0.0))
        return 0;
    return whole < (double)limit ? (int)whole : limit;
}

// The random part of a launch velocity: spread in (-1/2, 1/2] per axis times `randomize` (three
// draws, x, y, z).
static void roost_jitter(const RoostType *t, float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = t->randomize * (roost_unit() - 0.5f);
}

static void roost_point_vel(dBodyID body, const float p[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    for (int i = 0; i < 3; i++)
        out[i] = (float)v[i];
}

// Two streams at 45 degrees between the ground normal and either side of the wheel's travel,
// alternating sides from particle to particle and, for the first, from step to step.
static void roost_splash(const WheelContact *wc, const RoostType *t, int m, const float vel[3])
{
    const float *n = wc->normal;
    float along = dot3(vel, n);
    float travel[3] = {vel[0] - along * n[0], vel[1] - along * n[1], vel[2] - along * n[2]};
    float speed = sqrtf(dot3(travel, travel));
    if (!(speed > 0.0f) || !isfinite(speed))
        return; // no direction along the ground
    float dir[3] = {travel[0] / speed, travel[1] / speed, travel[2] / speed};
    float side[3];
    cross3(side, n, dir);
    float launch[2][3];
    for (int i = 0; i < 3; i++) {
        launch[0][i] = (n[i] + side[i]) * speed * ROOST_HALF_SQRT2;
        launch[1][i] = (n[i] - side[i]) * speed * ROOST_HALF_SQRT2;
    }
    float dt = (float)g_tick_length;
    for (int q = 0; q < m; q++) {
        const float *d = launch[(q ^ g_tick) & 1];
        float lead = dt * (float)q / (float)m; // strung along one step's path
        float pos[3], v[3];
        roost_jitter(t, v);
        float scale = (float)roost_unit31() * t->vscale;
        for (int i = 0; i < 3; i++) {
            pos[i] = wc->point[i] + d[i] * lead;
            v[i] = (d[i] + v[i]) * scale;
        }
        particle_emit(pos, v, t);
    }
}

// Half-angle of the spray cone: with wheelspin it opens from the slow to the fast angle as the
// wheel spins up, never wider than spread; a tyre sliding along its travel throws a narrow jet.
static float roost_cone(const RoostType *t, const float vel[3], const float slip[3],
                        const float spin[3], float spread)
{
    if (!(dot3(vel, slip) < 0.0f))
        return ROOST_BRAKING_CONE;
    float w2 = dot3(spin, spin);
    float slow2 = t->slow_speed * t->slow_speed, fast2 = t->fast_speed * t->fast_speed;
    float range = fast2 - slow2;
    // Equal speeds would make the ramp 0/0; with no ramp the cone switches at the fast speed.
    float s = range > 0.0f ? roost_clamp01((w2 - slow2) / range) : (w2 >= fast2 ? 1.0f : 0.0f);
    float cone = t->slow_angle + s * (t->fast_angle - t->slow_angle);
    return cone < spread ? cone : spread;
}

// Particles off the tyre surface at random angles up to the cone behind the contact, turned
// about the axle, each with the tyre's surface velocity there.
static void roost_spray(const WheelContact *wc, const RoostType *t, int m, const float vel[3],
                        float spread)
{
    const float *slip = wc->point_velocity;
    if (t->slip_threshold * t->slip_threshold > dot3(slip, slip))
        return;
    dBodyID body = wc->body;
    const dReal *pos = dBodyGetPosition(body);
    const dReal *w = dBodyGetAngularVel(body);
    const dReal *rot = dBodyGetRotation(body);
    float centre[3] = {(float)pos[0], (float)pos[1], (float)pos[2]};
    float spin[3] = {(float)w[0], (float)w[1], (float)w[2]};
    float axle[3] = {(float)rot[0], (float)rot[4], (float)rot[8]}; // the body's x axis
    float cone = roost_cone(t, vel, slip, spin, spread);
    float arm[3], axle_x_arm[3];
    sub3(arm, wc->point, centre);
    cross3(axle_x_arm, axle, arm);
    float axial = dot3(axle, arm);
    float dt = (float)g_tick_length;
    for (int q = 0; q < m; q++) {
        float theta = cone * (float)(rng_next() & 0xFFFFFFu) / 16777215.0f;
        // Rodrigues rotation of the arm by -theta about the axle
        float c = cosf(theta), sn = -sinf(theta);
        float p[3];
        for (int i = 0; i < 3; i++)
            p[i] = centre[i] + arm[i] * c + axle_x_arm[i] * sn + axle[i] * axial * (1.0f - c);
        float surface[3], v[3], place[3];
        roost_point_vel(body, p, surface);
        roost_jitter(t, v);
        float lead = dt * (float)q / (float)m;
        for (int i = 0; i < 3; i++) {
            place[i] = p[i] + surface[i] * lead;
            v[i] = (surface[i] + v[i]) * t->vscale;
        }
        particle_emit(place, v, t);
    }
}

void roost_emit(WheelContact *wc, int contacts_ready, int limit, float spread)
{
    const Terrain *terrain = g_terrain;
    if (!terrain || !wc->body)
        return;
    if (!contacts_ready) {
        if (coll_wheel_terrain_first(terrain, wc, wc->point, wc->normal, &wc->depth))
            roost_point_vel(wc->body, wc->point, wc->point_velocity);
        else
            wc->depth = 0.0f;
    }
    if (!(wc->depth > 0.0f))
        return;
    int tile = terrain->tile_map
                   ? terrain->tile_map[terrain_tile_index_at(terrain, wc->point[0], wc->point[2])]
                   : 0;
    const dReal *lv = dBodyGetLinearVel(wc->body);
    float vel[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    for (int k = 0; k < TERRAIN_ROOST_TYPES; k++) {
        const RoostType *t = &terrain->roost_types[tile][k];
        if (t->type == 0)
            break;
        int m = roost_count(t, limit);
        if (t->type == 2)
            roost_splash(wc, t, m, vel);
        else
            roost_spray(wc, t, m, vel, spread);
    }
}

void roost_update(Bike *bike, int contacts_ready)
{
    int n = g_roost_frequency / 100;
    if ((int)(rng_next() % 100u) < g_roost_frequency % 100)
        n++;
    if (n <= 0)
        return;
    roost_emit(&bike->front_contact, contacts_ready, n, ROOST_FRONT_SPREAD);
    roost_emit(&bike->rear_contact, contacts_ready, n, ROOST_REAR_SPREAD);
}
