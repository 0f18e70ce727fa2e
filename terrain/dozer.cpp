// The terrain-shaping vehicle: its bodies and motors, the blade's level and the ground it shapes.
#include "terrain/dozer.h"

#include <math.h>
#include <stdlib.h>

#include "terrain/deform.h"
#include "terrain/earthwork.h"
#include "terrain/earthwork_local.h"
#include "terrain/terrain.h"

DozerPhysics g_dozer_physics;
DozerRig *g_dozer;

static const float DOZER_WIDTH = 10.0f;        // wheels at x = +-5
static const float DOZER_LENGTH = 10.0f;       // front to rear wheel
static const float DOZER_HEIGHT = 2.0f;        // chassis centre above the wheel line's ground
static const float DOZER_BLADE_LENGTH = 12.0f; // end to end at level 0
static const float DOZER_BLADE_REACH = 7.0f;   // from the chassis' low point to the blade
static const float DOZER_MOTOR_FMAX = 10000.0f;
static const float DOZER_WHEEL_CONTACT_RADIUS = 1.0f;

// Where body i was made: 0 .. 7 the wheels, 8 the chassis.
static void dozer_start_place(int i, float pos[3])
{
    if (i == DOZER_WHEELS) {
        pos[0] = 0.0f;
        pos[1] = DOZER_HEIGHT;
        pos[2] = 0.0f;
        return;
    }
    int row = i / 2;
    pos[0] = (i & 1) ? DOZER_WIDTH * 0.5f : -DOZER_WIDTH * 0.5f;
    pos[1] = DOZER_HEIGHT * 0.5f;
    pos[2] = ((float)row * 0.33333334f - 0.5f) * DOZER_LENGTH;
}

static dBodyID dozer_body(const DozerRig *rig, int i)
{
    return i == DOZER_WHEELS ? rig->chassis : rig->wheels[i];
}

// The body at its place of creation, unrotated and at rest.
static void dozer_place_body(dBodyID body, int i)
{
    float pos[3];
    dozer_start_place(i, pos);
    dMatrix3 r;
    dRSetIdentity(r);
    dBodySetPosition(body, pos[0], pos[1], pos[2]);
    dBodySetRotation(body, r);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
}

static void dozer_reset_controls(DozerRig *rig)
{
    rig->turn = 0.0f;
    rig->blade_level = 0.5f;
    rig->blade_target = 0.5f;
    rig->blade_rate = 0.0f;
    rig->mode = DOZER_CUT_PUSH;
}

// The physics library refuses a mass whose centre is off the body's origin by even a rounding
// error: it is put exactly there.
static void dozer_set_mass(dBodyID body, dMass *m)
{
    m->c[0] = m->c[1] = m->c[2] = 0;
    dBodySetMass(body, m);
}

DozerRig *dozer_create(void)
{
    dWorldID world = g_dozer_physics.world;
    if (!world)
        return nullptr;
    DozerRig *rig = (DozerRig *)calloc(1, sizeof(DozerRig));
    if (!rig)
        return nullptr;
    for (int i = 0; i <= DOZER_WHEELS; i++) {
        dBodyID body = dBodyCreate(world);
        if (i == DOZER_WHEELS)
            rig->chassis = body;
        else
            rig->wheels[i] = body;
        dozer_place_body(body, i);
    }
    dMass m;
    dMassSetBoxTotal(&m, 7.8125, DOZER_WIDTH, 5.0, DOZER_LENGTH);
    dozer_set_mass(rig->chassis, &m);
    for (int i = 0; i < DOZER_WHEELS; i++) {
        dMassSetSphereTotal(&m, 1.25, 1.5);
        dozer_set_mass(rig->wheels[i], &m);
        dJointID h = dJointCreateHinge(world, 0);
        dJointAttach(h, rig->chassis, rig->wheels[i]);
        const dReal *p = dBodyGetPosition(rig->wheels[i]);
        dJointSetHingeAnchor(h, p[0], p[1], p[2]);
        dJointSetHingeAxis(h, 1, 0, 0);
        rig->hinges[i] = h;
    }
    dozer_reset_controls(rig);
    dozer_set_speed(rig, 0.0f);
    return rig;
}

void dozer_free(DozerRig *rig)
{
    if (!rig)
        return;
    for (int i = 0; i < DOZER_WHEELS; i++)
        dJointDestroy(rig->hinges[i]);
    for (int i = 0; i <= DOZER_WHEELS; i++)
        dBodyDestroy(dozer_body(rig, i));
    if (g_dozer == rig)
        g_dozer = nullptr;
    free(rig);
}

void dozer_reset(DozerRig *rig)
{
    for (int i = 0; i <= DOZER_WHEELS; i++)
        dozer_place_body(dozer_body(rig, i), i);
    dozer_reset_controls(rig);
}

void dozer_translate(DozerRig *rig, float dx, float dy, float dz)
{
    if (!isfinite(dx) || !isfinite(dy) || !isfinite(dz))
        return;
    for (int i = 0; i <= DOZER_WHEELS; i++) {
        dBodyID body = dozer_body(rig, i);
        const dReal *p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void dozer_set_speed(DozerRig *rig, float speed)
{
    for (int i = 0; i < DOZER_WHEELS; i++) {
        float v = (i & 1) ? speed + rig->turn : speed - rig->turn;
        if (!isfinite(v))
            return;
        dJointSetHingeParam(rig->hinges[i], dParamVel, v);
        dJointSetHingeParam(rig->hinges[i], dParamFMax, DOZER_MOTOR_FMAX);
    }
}

void dozer_set_turn(DozerRig *rig, float turn)
{
    if (isfinite(turn))
        rig->turn = turn;
}

void dozer_set_blade_target(DozerRig *rig, float level)
{
    if (isfinite(level))
        rig->blade_target = level;
}

void dozer_set_blade_rate(DozerRig *rig, float rate)
{
    if (isfinite(rate))
        rig->blade_rate = rate;
}

void dozer_set_mode(DozerRig *rig, int mode)
{
    rig->mode = mode;
}

dBodyID dozer_get_chassis(const DozerRig *rig)
{
    return rig->chassis;
}

void dozer_update_blade(DozerRig *rig)
{
    float dt = (float)g_dozer_physics.step_length;
    const dReal *lv = dBodyGetLinearVel(rig->chassis);
    float v = (float)sqrt(lv[0] * lv[0] + lv[1] * lv[1] + lv[2] * lv[2]);
    float target = rig->blade_target;
    float level = rig->blade_level;
    // The walk goes towards the target, whichever side the level is on, and stops there: at rest
    // it stays put.
    float step = 0.5f * v * dt * fabsf(target) / DOZER_BLADE_REACH;
    if (level < target)
        level = level + step < target ? level + step : target;
    else if (level > target)
        level = level - step > target ? level - step : target;
    if (rig->blade_rate != 0.0f) {
        level += dt * rig->blade_rate;
        level = level < -1.0f ? -1.0f : (level > 1.0f ? 1.0f : level);
    }
    rig->blade_level = level;
}

// --- ground shaping -------------------------------------------------------------------------

// A cell bound in floating point made safe as an int: far outside the grid every read is
// clamped and every write dropped alike, so the limit changes nothing there.
static int dozer_cell_bound(float v, int n)
{
    if (v != v)
        return 0;
    float lo = -(float)n - 64.0f, hi = 2.0f * (float)n + 64.0f;
    return (int)(v < lo ? lo : (v > hi ? hi : v));
}

static void dozer_wheel_contacts(DozerRig *rig, const Terrain *t)
{
    if (!g_dozer_physics.sphere_contact)
        return;
    for (int i = 0; i < DOZER_WHEELS; i++) {
        dBodyID w = rig->wheels[i];
        const dReal *p = dBodyGetPosition(w);
        float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
        dVector3 axis;
        dBodyVectorToWorld(w, -1, 0, 0, axis);
        float dir[3] = {(float)axis[0], (float)axis[1], (float)axis[2]};
        g_dozer_physics.sphere_contact(t, centre, DOZER_WHEEL_CONTACT_RADIUS, 1.0f, 0.25f, dir, w);
    }
}

// The blade: its two ends (at one height) in the world. 0 when the chassis points straight up
// or down and the blade has no horizontal direction.
static int dozer_blade_ends(const DozerRig *rig, float e1[3], float e2[3])
{
    dVector3 f, p;
    dBodyVectorToWorld(rig->chassis, 0, 0, -1, f);
    dBodyGetRelPointPos(rig->chassis, 0, -DOZER_HEIGHT, 0, p);
    float fx = (float)f[0], fz = (float)f[2];
    float fl = sqrtf(fx * fx + fz * fz);
    if (!(fl > 0.0f) || !isfinite(fl))
        return 0;
    float b[3] = {fx / fl, rig->blade_level, fz / fl};
    float bl = sqrtf(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    for (int k = 0; k < 3; k++)
        b[k] /= bl;
    float side[3] = {-b[2], 0.0f, b[0]};
    float half = DOZER_BLADE_LENGTH * 0.5f;
    for (int k = 0; k < 3; k++) {
        float c = (float)p[k] + DOZER_BLADE_REACH * b[k];
        e1[k] = c + half * side[k];
        e2[k] = c - half * side[k];
    }
    return isfinite(e1[0]) && isfinite(e1[1]) && isfinite(e1[2]) && isfinite(e2[0]) &&
           isfinite(e2[2]);
}

// Mean of the 21 x 21 heights around grid point (x, z), indices clamped.
static float dozer_smoothed_height(const Terrain *t, int x, int z)
{
    float sum = 0.0f;
    for (int c = -10; c <= 10; c++)
        for (int a = -10; a <= 10; a++)
            sum += terrain_earth_height(t, x + a, z + c);
    return sum / 441.0f;
}

// One cell under the blade; 1 when it counts as changed.
static int dozer_shape_cell(DozerRig *rig, Terrain *t, int x, int z, const float e1[3],
                            const float e2[3], int box[4])
{
    float s = t->spacing, r = t->tile_cell_size;
    float h = terrain_earth_height(t, x, z);
    float p[3] = {(float)x * s, h - r, (float)z * s};
    float along[3], rel[3];
    for (int k = 0; k < 3; k++) {
        along[k] = e1[k] - e2[k];
        rel[k] = p[k] - e2[k];
    }
    float u = (rel[0] * along[0] + rel[1] * along[1] + rel[2] * along[2]) /
              (along[0] * along[0] + along[1] * along[1] + along[2] * along[2]);
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    float q[3], off[3];
    for (int k = 0; k < 3; k++) {
        q[k] = e2[k] + u * along[k];
        off[k] = q[k] - p[k];
    }
    float dx = q[0] - p[0], dz = q[2] - p[2];
    float d2 = dx * dx + dz * dz;
    switch (rig->mode) {
    case DOZER_SMOOTH:
        if (!(d2 <= 0.25f))
            return 0;
        terrain_earth_write(t, x, z, dozer_smoothed_height(t, x, z), box);
        return 1;
    case DOZER_FILL:
        if (!(d2 <= 0.25f))
            return 0;
        if (q[1] - h >= 0.0f) {
            terrain_spill_box(t, x, z, off, q[1] - h, 0, box);
            terrain_paint_tile(t, x / 2, z / 2, 0);
        }
        return 1;
    case DOZER_CUT_PUSH:
    case DOZER_CUT_REMOVE: {
        float room = r * r - d2;
        if (!(room > 0.0f))
            return 0;
        // how far the ground rises into a lying cylinder of radius r whose lowest line is the
        // blade
        float depth = sqrtf(room) - (q[1] - h + r);
        if (!(depth > 0.0f))
            return 0;
        terrain_earth_write(t, x, z, h - depth, box);
        terrain_paint_tile(t, x / 2, z / 2, 0);
        if (rig->mode == DOZER_CUT_PUSH) {
            float away[3] = {-off[0], -off[1], -off[2]};
            terrain_spill_box(t, x, z, away, depth, 1, box);
        }
        return 1;
    }
    default:
        return 0;
    }
}

void dozer_shape_terrain(DozerRig *rig)
{
    Terrain *t = g_terrain;
    if (!t || !t->heights)
        return;
    dozer_wheel_contacts(rig, t);
    float e1[3], e2[3];
    float s = t->spacing, r = t->tile_cell_size;
    if (!(s > 0.0f) || !dozer_blade_ends(rig, e1, e2))
        return;
    int n = t->size;
    float lo_x = e1[0] < e2[0] ? e1[0] : e2[0], hi_x = e1[0] < e2[0] ? e2[0] : e1[0];
    float lo_z = e1[2] < e2[2] ? e1[2] : e2[2], hi_z = e1[2] < e2[2] ? e2[2] : e1[2];
    int x0 = dozer_cell_bound(floorf((lo_x - r) / s), n);
    int x1 = dozer_cell_bound(ceilf((hi_x + r) / s), n);
    int z0 = dozer_cell_bound(floorf((lo_z - r) / s), n);
    int z1 = dozer_cell_bound(ceilf((hi_z + r) / s), n);
    int box[4] = {0, 0, -1, -1};
    int changed = 0;
    // rows outer, columns inner; later cells see the heights earlier ones left
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++)
            changed |= dozer_shape_cell(rig, t, x, z, e1, e2, box);
    if (!changed)
        return;
    // Spilled earth can come to rest beyond the blade's cells, and the light of the points next
    // to a changed one changes too: the re-lit area takes both in.
    if (box[0] <= box[2]) {
        x0 = box[0] - 1 < x0 ? box[0] - 1 : x0;
        z0 = box[1] - 1 < z0 ? box[1] - 1 : z0;
        x1 = box[2] + 1 > x1 ? box[2] + 1 : x1;
        z1 = box[3] + 1 > z1 ? box[3] + 1 : z1;
    }
    terrain_update_rect(t, x0, z0, x1, z1);
    t->change_count = (int)((unsigned)t->change_count + 1u);
}
