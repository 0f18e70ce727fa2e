// The world view and its projection: sky, fog, terrain, riders, statues, billboards, flares.
#include "race/view_world.h"

#include <math.h>
#include <string.h>

#include <ode/ode.h>

#include "bike/bike.h"
#include "bike/bike_draw.h"
#include "bike/coll_world.h"
#include "bike/particle.h"
#include "engine/core/util.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/shader.h"
#include "engine/gfx/view.h"
#include "engine/image/tex.h"
#include "race/race.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/lines.h"
#include "race/results.h"
#include "race/track_lighting.h"
#include "race/track_objects.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/terrain_draw.h"

// Draws one frame of the race world for a given camera, with view_draw_world as the entry that
// calls the other passes in order. Sky and terrain come first, then solid riders and statues,
// which write depth, then billboards and fading riders, which blend over them, and flares last.
// Billboards are depth-sorted, then reordered a little to save texture binds. The passes share
// OpenGL state (depth function, alpha test, blending, current program), so moving one means
// checking what the pass before it left set.
int g_view_model_detail = 50;
// Ghost distance in feet: at 10 a ghost is solid from 10 ft outward and gone at 5 ft or less.
float g_view_ghost_fade = 10.0f;
int g_view_hide_rider;
// How far view_batch_textures searches along the sorted list; 1 or less turns the batching off.
int g_view_bb_lookahead = 8;
int g_view_fugly;
int g_billboards_drawn;
// Zeroed at the start of view_draw_world with the other drawing counters, so it holds the binds of
// one view.
int g_gl_texture_binds;
ViewWorldOps g_view_world_ops;

static const float SKY_SCALE = 2886.0f;      // the corners land at 4999 ft, inside the far plane
static const float ALPHA_CUTOFF = 0.75f;     // alpha test of the solid passes
static const int VIEW_STALE_TICKS = 128;     // one second of race ticks
static const double KEY_OFFSET = 16777216.0; // 2^24: keys of nearby negative depths stay positive

// The depth range of g_lighting with the far plane kept above the near one, so that neither the
// frustum nor the linear depth ever meets an empty range, even when a caller set the planes
// without the lighting reader's clamp.
static void view_planes(double *n, double *f)
{
    *n = g_lighting.near_plane > 0.0f ? g_lighting.near_plane : 1.0 / 1024.0;
    *f = g_lighting.far_plane > *n ? g_lighting.far_plane : *n + 1.0;
}

void view_set_projection(float width, float height, float fov)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative sizes;
    // the ratios below divide by both values.
    if (!(height > 0.0f))
        height = 1.0f;
    if (!(width > 0.0f))
        width = 1.0f;
    glViewport(0, 0, (int)width, (int)height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Dividing by 360 instead of 180 halves the angle: t is the tangent of half the field of view.
    float t = tanf(fov * (float)M_PI / 360.0f), w, h;
    // Up to 4:3 the angle spans the width. On wider windows the height stays at what 4:3 would
    // show and the sides grow: at 90 degrees, 800 x 600 gives w = 1 and h = 0.75, while 1920 x
    // 1080 gives w = 1.333 and h = 0.75.
    if (width / height > 4.0f / 3.0f) {
        h = 0.75f * t;
        w = h * width / height;
    } else {
        w = t;
        h = w * height / width;
    }
    // These are half extents at distance 1, which overlays use for the aspect ratio; glFrustum
    // wants them at the near plane, hence the factor n below.
    g_view_half_width = w;
    g_view_half_height = h;
    double n, f;
    view_planes(&n, &f);
    glFrustum(-w * n, w * n, -h * n, h * n, n, f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

float view_linear_depth(float depth)
{
    // In double: with far planes up to 2^20 feet the float sum (f - n) - f loses the near plane.
    double n, f;
    view_planes(&n, &f);
    // Undoes the perspective depth mapping, then scales so that the near plane is 0 and the far
    // plane 1. With n = 1 and f = 101, a stored depth of 0.5 is a distance of about 1.98 and
    // returns about 0.0098.
    return (float)((n * -f / ((f - n) * depth - f) - n) / (f - n));
}

float view_ghost_fade(float d, float g)
{
    if (!(g > 0.0f))
        return 1.0f;
    // Rises from 0 at half of g to 1 at g: with g = 10, d = 7.5 gives 0.5.
    float fade = (d - g / 2) / (g - g / 2);
    return fade < 0.0f ? 0.0f : (fade > 1.0f ? 1.0f : fade);
}

int view_depth_key(double value)
{
    // Steps of 1/1024 ft. A value of -1.5 becomes 16775680 and 1.5 becomes 16778752, so the order
    // of depths survives as the order of non-negative integers.
    double key = floor(value * 1024.0 + KEY_OFFSET);
    // Catches NaN as well as depths below -16384 ft. Both clamps come before the cast, since
    // converting an out-of-range double to int is undefined.
    if (!(key >= 0.0))
        return 0;
    if (key > 2147483647.0)
        return 2147483647;
    return (int)key;
}

// Sorts the indices in `in` by ascending key, one byte per pass from the lowest. Keys are compared
// as unsigned, which suits view_depth_key because it returns no negative values. scratch needs
// room for n entries, and stride counts ints between the keys of neighbouring records.
void view_radix_sort(int *in, int *scratch, int n, const int *keys, int stride)
{
    int *src = in, *dst = scratch;
    for (int pass = 0; pass < 4; pass++) {
        const int shift = pass * 8;
        int start[256] = {0};
        for (int i = 0; i < n; i++)
            start[((unsigned)keys[(size_t)src[i] * stride] >> shift) & 255]++;
        int sum = 0;
        // Turns counts into first output positions: counts 2, 0, 3 become 0, 2, 2.
        for (int b = 0; b < 256; b++) {
            int c = start[b];
            start[b] = sum;
            sum += c;
        }
        // Walking forward keeps equal bytes in their present order. The later passes depend on
        // that, or they would undo the order made by the lower bytes.
        for (int i = 0; i < n; i++)
            dst[start[((unsigned)keys[(size_t)src[i] * stride] >> shift) & 255]++] = src[i];
        int *t = src;
        src = dst;
        dst = t;
    }
    // Four passes end where they started: the result is back in `in`.
}

// A billboard's left and right points seen from above, relative to the camera.
static void view_billboard_ends(const Billboard *b, const float P[3], const float r[3],
                                float left[2], float right[2])
{
    // Width is aspect times height, and half of it goes to either side of the centre.
    const float half = b->aspect * b->height / 2;
    left[0] = b->x - r[0] * half - P[0];
    left[1] = b->z - r[2] * half - P[2];
    right[0] = b->x + r[0] * half - P[0];
    right[1] = b->z + r[2] * half - P[2];
}

static float view_cross(const float a[2], const float b[2])
{
    return a[0] * b[1] - b[0] * a[1];
}

int view_billboards_overlap(const Billboard *a, const Billboard *b, const float P[3],
                            const float r[3])
{
    float al[2], ar[2], bl[2], br[2];
    view_billboard_ends(a, P, r, al, ar);
    view_billboard_ends(b, P, r, bl, br);
    // Compares directions from the camera: b's left end must lie left of a's right end, and a's
    // left end left of b's right end. Seen along -z at distance 1, spans -1..1 and 0..2 give -1
    // and -3, so they overlap; spans -1..1 and 2..3 give +1 first, so they do not. Height is
    // ignored, which errs towards reporting an overlap.
    return view_cross(ar, bl) < 0 && view_cross(br, al) < 0;
}

// Moves a billboard forward to sit behind another of the same texture, provided it overlaps none
// of those it jumps over. Blending depends on the order where pictures overlap, so that condition
// keeps the image the same while saving binds.
void view_batch_textures(int *order, int n, int lookahead, const float P[3], const float r[3])
{
    if (lookahead <= 1)
        return;
    for (int l = 0; l + 1 < n; l++) {
        const Billboard *here = (const Billboard *)util_array_at(&g_billboards, order[l]);
        for (int m = 1; m < lookahead && l + m < n; m++) {
            const Billboard *there = (const Billboard *)util_array_at(&g_billboards, order[l + m]);
            if (there->texture != here->texture)
                continue;
            int blocked = 0;
            for (int k = l + 1; k < l + m && !blocked; k++) {
                const Billboard *between =
                    (const Billboard *)util_array_at(&g_billboards, order[k]);
                blocked = view_billboards_overlap(between, there, P, r);
            }
            if (!blocked && m > 1) {
                int moved = order[l + m];
                // For textures A B C A with l = 0 and m = 3, B and C shift one place back and the
                // last A lands at index 1, giving A A B C.
                memmove(order + l + 2, order + l + 1, (size_t)(m - 1) * sizeof(int));
                order[l + 1] = moved;
            }
            // The nearest match settles it, blocked or not; a later one with the same texture is
            // not tried.
            break;
        }
    }
}

// Binds a 2-D texture on the active unit, counting the bind.
static void view_bind(unsigned texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    g_gl_texture_binds++;
}

// Sorts, batches and draws the billboards in front of the camera, farthest first.
static void view_draw_billboards(const float P[3], const float M[9])
{
    g_billboards_drawn = 0;
    // The camera's right direction laid flat, taken from its backward column. All billboards share
    // it, so they turn with the heading but stay upright when the camera pitches or rolls.
    float r[3] = {M[2 * 3 + 2], 0.0f, -M[0 * 3 + 2]};
    float rl = sqrtf(r[0] * r[0] + r[2] * r[2]);
    const int count = g_billboards.count;
    // Looking straight up or down leaves no heading to face. The sort array must hold two ints per
    // billboard, one half for the order and the other for the radix sort's scratch space.
    if (rl == 0.0f || count == 0 || g_billboard_sort.count < 2 * count)
        return;
    r[0] /= rl;
    r[2] /= rl;
    const float b[3] = {M[0 * 3 + 2], M[1 * 3 + 2], M[2 * 3 + 2]};
    // Depth is measured along the backward axis, so it grows towards the viewer: ascending keys
    // run farthest first, and a key below the camera's own means in front of it.
    const int k0 = view_depth_key((double)b[0] * P[0] + (double)b[1] * P[1] + (double)b[2] * P[2]);
    int *order = (int *)g_billboard_sort.data, *scratch = order + count;
    static_assert(sizeof(Billboard) % sizeof(int) == 0, "the sort reads the keys in place");
    int n = 0;
    for (int i = 0; i < count; i++) {
        Billboard *bb = (Billboard *)util_array_at(&g_billboards, i);
        double depth = (double)b[0] * bb->x + (double)b[1] * bb->y + (double)b[2] * bb->z;
        // The first PARTICLE_COUNT billboards count as nearer by their own width. They are drawn
        // after others at the same depth, and dropped once within that width of the camera plane.
        if (i < PARTICLE_COUNT)
            depth += bb->aspect * bb->height;
        bb->sort_key = view_depth_key(depth);
        if (bb->texture && bb->tint[3] && bb->sort_key < k0)
            order[n++] = i;
    }
    const Billboard *first = (const Billboard *)g_billboards.data;
    view_radix_sort(order, scratch, n, &first->sort_key, (int)(sizeof(Billboard) / sizeof(int)));
    view_batch_textures(order, n, g_view_bb_lookahead, P, r);

    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Depth is still tested but not written, so a billboard hides behind solid things yet cannot
    // cut pieces out of the billboards drawn after it.
    glDepthMask(GL_FALSE);
    int bound = -1;
    int open = 0;
    for (int i = 0; i < n; i++) {
        const Billboard *bb = (const Billboard *)util_array_at(&g_billboards, order[i]);
        // A texture can't be bound between glBegin and glEnd, so a change of texture closes the
        // current batch of quads. Neighbours with equal textures share one batch, which is what
        // view_batch_textures prepares.
        if (bb->texture != bound) {
            if (open)
                glEnd();
            open = 0;
            view_bind((unsigned)bb->texture);
            bound = bb->texture;
        }
        if (!open)
            glBegin(GL_QUADS);
        open = 1;
        const float half = bb->aspect * bb->height / 2;
        const float v[3] = {r[0] * half, 0.0f, r[2] * half};
        glColor4ubv(bb->tint);
        glTexCoord2f(0, 1);
        glVertex3f(bb->x - v[0], bb->y, bb->z - v[2]);
        glTexCoord2f(1, 1);
        glVertex3f(bb->x + v[0], bb->y, bb->z + v[2]);
        glTexCoord2f(1, 0);
        glVertex3f(bb->x + v[0], bb->y + bb->height, bb->z + v[2]);
        glTexCoord2f(0, 0);
        glVertex3f(bb->x - v[0], bb->y + bb->height, bb->z - v[2]);
    }
    if (open)
        glEnd();
    g_billboards_drawn = n;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

void view_draw_statue(Statue *statue, const float P[3], int environment)
{
    const float d[3] = {P[0] - statue->x, P[1] - statue->y, P[2] - statue->z};
    const float dist2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const int detail = g_view_model_detail;
    // Low detail limits the drawing distance: 5 gives 500 ft and 10 gives 2000 ft. Above 10 there
    // is no limit.
    if (detail <= 10) {
        const float reach = 20.0f * (float)(detail * detail);
        if (dist2 > reach * reach)
            return;
    }
    glPushMatrix();
    glTranslatef(statue->x, statue->y, statue->z);
    const float F = statue->facing_distance;
    if (F != 0.0f) {
        const float near = F - g_lod_bias;
        // Turning stops when the camera is close. With yaw 4 the facing distance is 16, so at bias
        // 0 and scale 1 the statue turns while the camera is more than 16 ft away and holds its
        // last heading inside that. The result is stored in the statue, which is what makes it
        // hold.
        const float h = sqrtf(d[0] * d[0] + d[2] * d[2]);
        // Straight above the statue there is no heading to turn to: it keeps the last one.
        if (near * near < g_lod_scale * g_lod_scale * dist2 && h > 0.0f) {
            float *o = statue->orientation;
            const float cx = d[2] / h, cz = -d[0] / h;
            const float ax = d[0] / h, az = d[2] / h;
            // Columns (dz, 0, -dx)/h, (0, 1, 0) and (dx, 0, dz)/h, row after row.
            o[0] = cx, o[1] = 0, o[2] = ax;
            o[3] = 0, o[4] = 1, o[5] = 0;
            o[6] = cz, o[7] = 0, o[8] = az;
        }
    }
    const float *R = statue->orientation;
    // OpenGL wants columns one after another, so the row-major orientation is transposed here.
    const float m[16] = {R[0], R[3], R[6], 0, R[1], R[4], R[7], 0, R[2], R[5], R[8], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glColor4f(1, 1, 1, 1);
    const float position[3] = {statue->x, statue->y, statue->z};
    if (environment)
        mesh_draw_env_rigid(statue->model, P, position, statue->orientation);
    else
        mesh_draw_lit_rigid(statue->model, P, position, statue->orientation);
    glPopMatrix();
}

void view_draw_statues(const float P[3])
{
    if (g_shaders_on)
        gl_use_program(PROGRAM_LIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float material[4] = {1, 1, 1, g_bike_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // -1 matches no texture, so the first statue drawn binds its own; 0 for the maps stands for
    // none bound.
    int colour = -1, normal = 0, specular = 0;
    for (int i = 0; i < g_statues.count; i++) {
        Statue *st = (Statue *)util_array_at(&g_statues, i);
        if (!st->model || !st->texture)
            continue;
        if (g_shaders_on && (st->normal_texture != normal || st->spec_texture != specular)) {
            // The maps and the program that reads them change together with the colour texture.
            normal = st->normal_texture;
            specular = st->spec_texture;
            bike_bind_lit_maps((unsigned)st->texture, (unsigned)normal, (unsigned)specular);
            colour = st->texture;
            g_gl_texture_binds++;
        } else if (st->texture != colour) {
            view_bind((unsigned)st->texture);
            colour = st->texture;
        }
        view_draw_statue(st, P, 0);
    }

    if (g_shaders_on) {
        bike_bind_lit_maps(0, 0, 0);
        bike_bind_env_maps(0);
    }
    glDisable(GL_LIGHTING);
    // The second pass adds reflections to the colours already on screen. It redraws the same
    // surfaces at the same depth, which pass because view_draw_world has set the depth test to
    // GL_LEQUAL.
    glBlendFunc(GL_ONE, GL_ONE);
    view_bind(g_env_texture);
    normal = 0;
    for (int i = 0; i < g_statues.count; i++) {
        Statue *st = (Statue *)util_array_at(&g_statues, i);
        if (!st->model || !st->texture || !mesh_has_env(st->model))
            continue;
        if (g_shaders_on && st->normal_texture != normal) {
            normal = st->normal_texture;
            bike_bind_env_maps((unsigned)normal);
        }
        view_draw_statue(st, P, 1);
    }
    if (g_shaders_on)
        bike_bind_env_maps(0);
    glDisable(GL_BLEND);
    if (g_shaders_on)
        gl_use_program(PROGRAM_FIXED);
}

void view_rider_fades(float fade[MAX_RIDERS], int watched_slot)
{
    const ResultsNetOps &net = g_results_net_ops;
    const int online = net.online && net.online();
    int local = -1;
    // The first local bike is the point from which offline ghosts are measured; without one they
    // stay solid.
    for (int s = 0; s < MAX_RIDERS && local < 0; s++) {
        if (g_bikes[s] && g_rider_kind[s] == RIDER_LOCAL)
            local = s;
    }
    const int own = online && net.own_slot ? net.own_slot() : NO_SLOT;
    const int own_racing = own >= 0 && own < MAX_RIDERS && g_bikes[own];
    const int warm_up = online && net.player_in_race && !net.player_in_race();
    for (int s = 0; s < MAX_RIDERS; s++) {
        fade[s] = 1.0f;
        if (!g_bikes[s])
            continue;
        if (!online) {
            if (g_rider_kind[s] != RIDER_REMOTE || local < 0)
                continue;
            const dReal *a = dBodyGetPosition(bike_get_frame_body(g_bikes[local]));
            const dReal *b = dBodyGetPosition(bike_get_frame_body(g_bikes[s]));
            const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
            fade[s] = view_ghost_fade((float)sqrt(dx * dx + dy * dy + dz * dz), g_view_ghost_fade);
        } else if (warm_up && g_rider_kind[s] == RIDER_LOCAL) {
            // Before the player joins the race, a local rider shows just in the view that watches
            // it.
            fade[s] = s == watched_slot ? 1.0f : 0.0f;
        } else if (g_rider_kind[s] == RIDER_REMOTE && own_racing) {
            // A rider whose newest state is a second old or more is no longer where it is drawn.
            const int stale =
                s != own && net.last_rx_tick && net.last_rx_tick(s) <= g_tick - VIEW_STALE_TICKS;
            const int passes =
                g_view_world_ops.passes_through && g_view_world_ops.passes_through(s);
            if (stale || passes)
                fade[s] = 0.0f;
        }
    }
}

static int view_bike_mode(int slot, int watched)
{
    // A watched slot of -1 matches no bike, so track cameras see all of them from outside.
    if (slot != watched)
        return BIKE_VIEW_OUTSIDE;
    return g_view_hide_rider ? BIKE_VIEW_HIDE_RIDER : BIKE_VIEW_FIRST_PERSON;
}

void view_draw_sky(const int faces[SKY_FACES])
{
    static const float CORNERS[SKY_FACES][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
    };
    // The inset of 1/128 keeps samples off the picture's border, where filtering could mix in the
    // opposite edge and show a seam.
    static const float ST[4][2] = {{1 / 128.0f, 1 / 128.0f},
                                   {1 / 128.0f, 127 / 128.0f},
                                   {127 / 128.0f, 127 / 128.0f},
                                   {127 / 128.0f, 1 / 128.0f}};
    glClear(GL_DEPTH_BUFFER_BIT);
    // The sky leaves no depth behind, so nothing drawn later can be hidden by it.
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    // Runs before view_draw_world applies the camera translation, so the box turns with the view
    // but stays centred on the viewer.
    glPushMatrix();
    glScalef(SKY_SCALE, SKY_SCALE, SKY_SCALE);
    for (int f = 0; f < SKY_FACES; f++) {
        view_bind((unsigned)faces[f]);
        glBegin(GL_QUADS);
        glColor3f(1, 1, 1);
        for (int k = 0; k < 4; k++) {
            glTexCoord2fv(ST[k]);
            glVertex3fv(CORNERS[f][k]);
        }
        glEnd();
    }
    glPopMatrix();
    glDepthMask(GL_TRUE);
}

// --super-debug: the first-lap racing lines as white strips fading with distance.
static void view_draw_racing_lines(const float P[3])
{
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (int row = 0; g_line_slots && row < g_firstlap_timed && row < g_line_rows; row++) {
        for (int k = 0; k < LINES_SLOTS_PER_ROW; k++) {
            const LineSlot *slot = &g_line_slots[(size_t)row * LINES_SLOTS_PER_ROW + k];
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < slot->count && slot->points; i++) {
                const LinePoint &p = slot->points[i];
                const float dx = p.x - P[0], dy = p.y - P[1], dz = p.z - P[2];
                // Fades with the square of the distance: 0.9 at 10 ft, and the floor of 0.0625
                // from about 30.6 ft on.
                float a = 1.0f - 0.001f * (dx * dx + dy * dy + dz * dz);
                a = a < 0.0625f ? 0.0625f : (a > 1.0f ? 1.0f : a);
                glColor4f(1, 1, 1, a);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

void view_draw_world(const float P[3], const float M[9], float fov, int watched_slot)
{
    g_mesh_vertices_drawn = 0;
    g_mesh_triangles_drawn = 0;
    g_billboards_drawn = 0;
    g_gl_texture_binds = 0;
    g_gl_program_switches = 0;
    // Done before any drawing, so this frame shows the flaggers' new positions and textures.
    if (g_firstlap_gates + g_lap_gate_count != 0) {
        track_animate_flaggers();
        track_update_flaggers();
    }
    tex_anim_update(g_tick);

    memcpy(g_camera_pos, P, sizeof g_camera_pos);
    memcpy(g_camera_matrix, M, sizeof g_camera_matrix);
    Terrain *t = g_terrain;
    if (t) {
        memcpy(t->camera_pos, P, sizeof t->camera_pos);
        // The third column points backward, so its negative is the viewing direction.
        for (int i = 0; i < 3; i++)
            t->camera_dir[i] = -M[i * 3 + 2];
        // The ground compositor draws into framebuffer objects of its own and leaves the
        // window's bound after; a view drawn into an offscreen target keeps its target.
        GLint target = 0;
        if (g_gl_has_fbo)
            glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &target);
        terrain_update_textures(t);
        if (g_gl_has_fbo)
            p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, (GLuint)target);
    }
    view_set_projection((float)g_window_width, (float)g_window_height, fov);
    // The camera's rows are passed as OpenGL's columns. That is the transpose, which for a
    // rotation is the inverse, and so takes world directions into the camera's frame.
    const float mt[16] = {M[0], M[1], M[2], 0, M[3], M[4], M[5], 0,
                          M[6], M[7], M[8], 0, 0,    0,    0,    1};
    glLoadMatrixf(mt);
    if (g_shaders_on)
        gl_set_envmat(M);
    glEnable(GL_DEPTH_TEST);
    // Sky and terrain are drawn without comparing depth, so among them the later drawing wins. The
    // test becomes GL_LEQUAL before the first rider.
    glDepthFunc(GL_ALWAYS);

    // Without the sky nothing paints over the last frame, so the colour buffer has to be cleared
    // too.
    if (g_view_fugly)
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    else
        view_draw_sky(g_sky_textures);
    if (g_fog_density > 0.0f)
        glEnable(GL_FOG);

    glTranslatef(-P[0], -P[1], -P[2]);
    const TrackLighting &l = g_lighting;
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    const float scene_ambient[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2],
                                    1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, scene_ambient);
    // A fourth component of 0 makes this a direction, not a place. OpenGL transforms it by the
    // matrix current at the glLightfv call, so the view rotation must be loaded by then.
    const float sun[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    const float colour[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
    glLightfv(GL_LIGHT0, GL_SPECULAR, colour);

    if (t && t->heights)
        terrain_draw(t);

    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Drops pixels with alpha under 0.75 from the solid passes, so cut-out parts of a texture
    // leave neither colour nor depth.
    glAlphaFunc(GL_GEQUAL, ALPHA_CUTOFF);
    float fade[MAX_RIDERS];
    view_rider_fades(fade, watched_slot);
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (g_bikes[s] && fade[s] >= 1.0f)
            bike_draw(g_bikes[s], view_bike_mode(s, watched_slot), P);
    }
    view_draw_statues(P);
    // Must be off before the blended passes, or billboard pixels and riders fainter than 0.75
    // would vanish.
    glDisable(GL_ALPHA_TEST);
    view_draw_billboards(P, M);
    // Fading riders wait until the solid scene and the billboards are there to blend with.
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (!g_bikes[s] || !(fade[s] < 1.0f))
            continue;
        g_bike_alpha = fade[s];
        bike_draw(g_bikes[s], view_bike_mode(s, watched_slot), P);
        // Put back to 1 because the statues' material alpha reads the same variable.
        g_bike_alpha = 1.0f;
    }
    if (g_shaders_on)
        gl_use_program(PROGRAM_FIXED);
    if (g_debug_level == 2)
        view_draw_racing_lines(P);
    glDisable(GL_FOG);

    // Flares get an identity matrix and no depth comparison, and receive the camera position and
    // rotation as arguments instead.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    flare_draw(P, M);
}
