// Track objects: statues with their models, textures and shapes, billboards with tints, the
// flaggers, the files of all three, the statue grid and bikes colliding with statues.
#include "race/track_objects.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike/bike_collide_objects.h"
#include "bike/coll_world.h"
#include "bike/particle.h"
#include "bike/shape.h"
#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"
#include "engine/image/tex.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "race/race.h"
#include "race/results.h"
#include "race/timing.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "terrain/terrain.h"

StartFlagger g_start_flagger = {-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f};
LapFlagger g_second_flagger = {-1, {0, 0, 0, 0}};

enum {
    TRACK_NAME_SIZE = 1024,   // longest name of the files, terminator included
    TRACK_TINT_PREFIX = 8,    // "#rrggbb#"
    TRACK_SORT_PER_BOARD = 2, // entries of g_billboard_sort per billboard
};

static const float TRACK_TICKS_PER_SECOND = 128.0f;
static const float TRACK_BIKE_REACH = 6.0f; // ft around a bike's frame searched for statues

const char *track_name_or_null(const char *name)
{
    return name ? name : "null";
}

// Ground height under (x, z); 0 without a terrain.
static float track_ground_height(float x, float z)
{
    return g_terrain ? terrain_height_at(g_terrain, x, z) : 0.0f;
}

int track_load_texture_variant(const char *name, const char *suffix, const char *replacement)
{
    char *variant = util_replace_suffix(name, suffix, replacement);
    if (!variant)
        return 0;
    int texture = (int)tex_load(variant);
    free(variant);
    return texture;
}

// The first of a texture's sibling maps that loads: for a repeating texture ("...-repeat.png")
// the "-repeat" forms of `kind` ("_norm", "_spec"), else the plain ones, in the order .seq, .png,
// .ppm; then the same plain forms beside the model's file. 0 when none loads.
static int track_load_sibling_map(const char *texture, const char *model, const char *kind)
{
    static const char *const EXTENSIONS[] = {".seq", ".png", ".ppm"};
    int repeating = 0;
    size_t n = strlen(texture);
    for (const char *ext : EXTENSIONS) {
        std::string ending = std::string("-repeat") + ext;
        if (n >= ending.size() && texture + n - ending.size() == ending)
            repeating = 1;
    }
    const char *suffix = strrchr(texture, repeating ? '-' : '.');
    if (suffix) {
        for (const char *ext : EXTENSIONS) {
            std::string replacement = std::string(kind) + (repeating ? "-repeat" : "") + ext;
            int id = track_load_texture_variant(texture, suffix, replacement.c_str());
            if (id)
                return id;
        }
    }
    const char *model_suffix = strrchr(model, '.');
    if (!model_suffix)
        return 0;
    for (const char *ext : EXTENSIONS) {
        std::string replacement = std::string(kind) + ext;
        int id = track_load_texture_variant(model, model_suffix, replacement.c_str());
        if (id)
            return id;
    }
    return 0;
}

// Scales v to unit length; 0 (v unchanged) when it has no usable length.
static int track_normalise(float v[3])
{
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0f) || !isfinite(length))
        return 0;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
    return 1;
}

static void track_cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void track_orient_on_terrain(float out[9], float x, float z, float yaw)
{
    static const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (yaw >= TRACK_FACING_YAW) {
        memcpy(out, IDENTITY, sizeof IDENTITY);
        return;
    }
    float a[3] = {cosf(yaw), 0.0f, -sinf(yaw)};
    float n[3] = {0.0f, 1.0f, 0.0f};
    if (yaw > TRACK_UPRIGHT_YAW && g_terrain) {
        float h0 = terrain_height_at(g_terrain, x, z);
        float h1 = terrain_height_at(g_terrain, x + 1.0f, z);
        float h2 = terrain_height_at(g_terrain, x, z + 1.0f);
        float dx = (x + 1.0f) - x, dz = (z + 1.0f) - z;
        n[0] = -(h1 - h0) * dz;
        n[1] = dx * dz;
        n[2] = -(h2 - h0) * dx;
        // far out a one-foot step vanishes in single precision: stand such a statue level
        if (!track_normalise(n)) {
            n[0] = n[2] = 0.0f;
            n[1] = 1.0f;
        }
    }
    float c[3], a2[3];
    track_cross(a, n, c);
    if (!track_normalise(c)) {
        // a slope so steep that it runs along the heading: keep the heading level
        n[0] = n[2] = 0.0f;
        n[1] = 1.0f;
        track_cross(a, n, c);
        track_normalise(c);
    }
    track_cross(n, c, a2);
    track_normalise(a2);
    for (int row = 0; row < 3; row++) {
        out[row * 3 + 0] = a2[row];
        out[row * 3 + 1] = n[row];
        out[row * 3 + 2] = c[row];
    }
}

static const char *track_pooled(const char *name)
{
    return name ? util_intern_string(name) : nullptr;
}

int track_add_statue(float x, float height_offset, float z, float yaw, const char *model_name,
                     const char *texture_name, const char *shape_name)
{
    Statue st;
    memset(&st, 0, sizeof st);
    st.facing_distance = yaw >= TRACK_FACING_YAW ? powf(2.0f, yaw) : 0.0f;
    if (model_name)
        st.model = model_get(model_name);
    if (st.model && texture_name) {
        st.texture = (int)tex_load(texture_name);
        if (g_shaders_on) {
            st.normal_texture = track_load_sibling_map(texture_name, model_name, "_norm");
            st.spec_texture = track_load_sibling_map(texture_name, model_name, "_spec");
        }
    }
    if (shape_name) {
        st.shape = shape_create_instance(shape_name);
        if (!st.shape)
            msg_printf("Warning: missing shape file %.900s", shape_name);
    }
    st.x = x;
    st.z = z;
    st.height_offset = height_offset;
    st.y = track_ground_height(x, z) + height_offset;
    st.yaw = yaw;
    track_orient_on_terrain(st.orientation, x, z, yaw);
    st.model_name = track_pooled(model_name);
    st.texture_name = track_pooled(texture_name);
    st.shape_name = track_pooled(shape_name);
    if (!util_array_append(&g_statues, &st))
        free(st.shape); // dropped: the caller gets the last statue there is
    return g_statues.count - 1;
}

void track_place_statue(Statue *statue)
{
    statue->y = track_ground_height(statue->x, statue->z) + statue->height_offset;
    track_orient_on_terrain(statue->orientation, statue->x, statue->z, statue->yaw);
}

// A name "#rrggbb#rest" sets the tint's red, green and blue and gives "rest"; any other name is
// the texture name unchanged (a "#" that is not followed by six hexadecimal digits and a "#").
static const char *track_split_tint(const char *name, uint8_t tint[4])
{
    if (strlen(name) < TRACK_TINT_PREFIX || name[0] != '#' || name[TRACK_TINT_PREFIX - 1] != '#')
        return name;
    unsigned value = 0;
    for (int i = 1; i < TRACK_TINT_PREFIX - 1; i++) {
        unsigned char c = (unsigned char)name[i];
        if (!isxdigit(c))
            return name;
        value = value * 16 + (unsigned)(isdigit(c) ? c - '0' : tolower(c) - 'a' + 10);
    }
    tint[0] = (uint8_t)(value >> 16);
    tint[1] = (uint8_t)(value >> 8);
    tint[2] = (uint8_t)value;
    tint[3] = 255;
    return name + TRACK_TINT_PREFIX;
}

int track_add_billboard(float x, float height_offset, float z, float height, float aspect,
                        const char *texture_name)
{
    Billboard b;
    memset(&b, 0, sizeof b);
    memset(b.tint, 255, sizeof b.tint);
    const char *rest = texture_name ? track_split_tint(texture_name, b.tint) : nullptr;
    if (rest && *rest)
        b.texture = (int)tex_load(rest);
    b.name = track_pooled(rest);
    b.x = x;
    b.y = track_ground_height(x, z) + height_offset;
    b.z = z;
    b.height = height;
    b.height_offset = height_offset;
    b.aspect = aspect;
    const int zero = 0;
    for (int i = 0; i < TRACK_SORT_PER_BOARD; i++)
        util_array_append(&g_billboard_sort, &zero);
    util_array_append(&g_billboards, &b);
    return g_billboards.count - 1;
}

// A name of the "statues" file: "null" names none.
static const char *track_optional_name(const char *word)
{
    return strcmp(word, "null") == 0 ? nullptr : word;
}

void track_load_statues(const char *name)
{
    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return;
    float x, height_offset, z, yaw;
    char model[TRACK_NAME_SIZE], texture[TRACK_NAME_SIZE], shape[TRACK_NAME_SIZE];
    while (stream_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &height_offset, &z, &yaw,
                        model, texture, shape) == 7)
        track_add_statue(x, height_offset, z, yaw, track_optional_name(model),
                         track_optional_name(texture), track_optional_name(shape));
    stream_close(s);
}

void track_load_billboards(const char *name)
{
    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return;
    float x, height_offset, z, height, aspect;
    char texture[TRACK_NAME_SIZE];
    while (stream_scanf(s, "[ %f %f %f ] %f %f %1023s ", &x, &height_offset, &z, &height, &aspect,
                        texture) == 6)
        track_add_billboard(x, height_offset, z, height, aspect, texture);
    stream_close(s);
}

// The next name of the flaggers file loaded as a texture into *texture; 0 at the file's end.
static int track_read_flagger_texture(VfsStream *s, int *texture, char word[TRACK_NAME_SIZE])
{
    if (stream_scanf(s, " %1023s ", word) != 1)
        return 0;
    *texture = (int)tex_load(word);
    return 1;
}

// A flagger's first texture, which also makes its billboard at `at` (x, height offset, z).
static int track_read_flagger_board(VfsStream *s, const float at[3], float height, float aspect,
                                    int *billboard, int *texture)
{
    char word[TRACK_NAME_SIZE];
    if (!track_read_flagger_texture(s, texture, word))
        return 0;
    *billboard = track_add_billboard(at[0], at[1], at[2], height, aspect, word);
    return 1;
}

// Textures 2.. of a flagger; 0 when the file ends first (those read so far stay).
static int track_read_flagger_rest(VfsStream *s, int *textures, int count)
{
    char word[TRACK_NAME_SIZE];
    for (int i = 0; i < count; i++) {
        if (!track_read_flagger_texture(s, &textures[i], word))
            return 0;
    }
    return 1;
}

static int track_clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The section flaggers that end the file, each while its lines are complete.
static void track_read_section_flaggers(VfsStream *s)
{
    for (;;) {
        float at[3], height, aspect;
        int watched[4];
        if (stream_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &at[0], &at[1], &at[2], &height,
                         &aspect, &watched[0], &watched[1], &watched[2], &watched[3]) != 9)
            return;
        SectionFlagger f;
        if (!track_read_flagger_board(s, at, height, aspect, &f.billboard, &f.normal_texture))
            return;
        for (int i = 0; i < 4; i++)
            f.watched[i] = track_clamp_int(watched[i], -1, g_checkpoint_count - 1);
        char word[TRACK_NAME_SIZE];
        f.alert_texture = 0;
        int complete = track_read_flagger_texture(s, &f.alert_texture, word);
        util_array_append(&g_section_flaggers, &f);
        if (!complete)
            return;
    }
}

void track_load_flaggers(const char *name)
{
    g_start_flagger = StartFlagger{-1, {0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0f};
    g_second_flagger = LapFlagger{-1, {0, 0, 0, 0}};
    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return;
    StartFlagger &st = g_start_flagger;
    float height, aspect;
    if (stream_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &st.from[0], &st.from[1],
                     &st.from[2], &st.to[0], &st.to[1], &st.to[2], &height, &aspect,
                     &st.move_time) == 9 &&
        track_read_flagger_board(s, st.from, height, aspect, &st.billboard, &st.textures[0]) &&
        track_read_flagger_rest(s, &st.textures[1], TRACK_START_FLAGGER_TEXTURES - 1)) {
        LapFlagger &lap = g_second_flagger;
        float at[3];
        if (stream_scanf(s, " [ %f %f %f ] %f %f ", &at[0], &at[1], &at[2], &height, &aspect) ==
                5 &&
            track_read_flagger_board(s, at, height, aspect, &lap.billboard, &lap.textures[0]) &&
            track_read_flagger_rest(s, &lap.textures[1], TRACK_LAP_FLAGGER_TEXTURES - 1))
            track_read_section_flaggers(s);
    }
    stream_close(s);
}

int track_save_statues(void)
{
    VfsStream *s = track_open_for_save("/statues", "Can't open 'statues'\n");
    if (!s)
        return 0;
    for (int i = g_first_user_statue < 0 ? 0 : g_first_user_statue; i < g_statues.count; i++) {
        const Statue *st = (const Statue *)util_array_at(&g_statues, i);
        // the names the statue was made from, so a model or picture missing here stays in the
        // file; a statue given its parts some other way still names them
        const char *model = st->model_name;
        const char *texture = st->texture_name;
        const char *shape = st->shape_name;
        if (!model && st->model)
            model = mesh_name(st->model);
        if (!texture && st->texture)
            texture = tex_name((unsigned)st->texture);
        if (!shape && st->shape)
            shape = shape_get_name(st->shape);
        stream_printf(s, "[%f %f %f] %f %s %s %s\n", st->x, st->height_offset, st->z, st->yaw,
                      track_name_or_null(model), track_name_or_null(texture),
                      track_name_or_null(shape));
    }
    return stream_close(s);
}

int track_save_billboards(void)
{
    VfsStream *s = track_open_for_save("/billboards", "Can't open 'billboards'\n");
    if (!s)
        return 0;
    for (int i = g_user_billboards_start < 0 ? 0 : g_user_billboards_start; i < g_billboards.count;
         i++) {
        const Billboard *b = (const Billboard *)util_array_at(&g_billboards, i);
        // the name as read, whether or not its picture loaded
        const char *name = b->name;
        if (!name && b->texture)
            name = tex_name((unsigned)b->texture);
        int white = b->tint[0] == 255 && b->tint[1] == 255 && b->tint[2] == 255;
        if (!name || (white && !*name))
            continue; // nothing that would read back
        stream_printf(s, "[%f %f %f] %f %f ", b->x, b->height_offset, b->z, b->height, b->aspect);
        if (white)
            stream_printf(s, "%s\n", name);
        else
            stream_printf(s, "#%02x%02x%02x#%s\n", b->tint[0], b->tint[1], b->tint[2], name);
    }
    return stream_close(s);
}

int track_grid_cell(float v)
{
    float size = g_terrain ? g_terrain->world_size : 0.0f;
    float cell = floorf(((v / size - 0.125f) * (4.0f / 3.0f)) * (float)TRACK_GRID_CELLS);
    // clamped before the conversion: a coordinate far outside, or no usable terrain size, would
    // make the conversion to int undefined
    if (!(cell >= 0.0f))
        return 0;
    if (cell > (float)(TRACK_GRID_CELLS - 1))
        return TRACK_GRID_CELLS - 1;
    return (int)cell;
}

void track_grid_add_statue(int i)
{
    const Statue *st = (const Statue *)util_array_at(&g_statues, i);
    if (!st || !st->shape)
        return;
    float r = shape_get_bounding_radius(st->shape);
    int col0 = track_grid_cell(st->x - r), col1 = track_grid_cell(st->x + r);
    int row0 = track_grid_cell(st->z - r), row1 = track_grid_cell(st->z + r);
    for (int row = row0; row <= row1; row++) {
        for (int col = col0; col <= col1; col++)
            util_array_append(&g_statue_grid[row][col], &i);
    }
}

void track_grid_rebuild(void)
{
    for (auto &row : g_statue_grid) {
        for (DynArray &cell : row) {
            if (cell.elem_size == 0)
                util_array_init(&cell, (int)sizeof(int));
            util_array_clear(&cell);
        }
    }
    for (int i = 0; i < g_statues.count; i++)
        track_grid_add_statue(i);
}

void track_free_statues(void)
{
    for (auto &row : g_statue_grid) {
        for (DynArray &cell : row)
            util_array_free(&cell);
    }
    for (int i = 0; i < g_statues.count; i++) {
        Statue *st = (Statue *)util_array_at(&g_statues, i);
        free(st->shape);
        st->shape = nullptr;
    }
    util_array_free(&g_statues);
}

// The ascending union of two ascending lists into `out`.
static void track_merge_indices(const int *a, int na, const int *b, int nb, std::vector<int> &out)
{
    out.clear();
    int i = 0, j = 0;
    while (i < na || j < nb) {
        int v;
        if (j >= nb || (i < na && a[i] < b[j]))
            v = a[i++];
        else if (i >= na || b[j] < a[i])
            v = b[j++];
        else {
            v = a[i++];
            j++;
        }
        if (out.empty() || out.back() != v)
            out.push_back(v);
    }
}

void track_collide_statues(Bike *bike)
{
    bike_collide_terrain(bike);
    dBodyID frame = bike_get_frame_body(bike);
    if (!frame)
        return;
    const dReal *p = dBodyGetPosition(frame);
    float x = (float)p[0], z = (float)p[2];
    int col0 = track_grid_cell(x - TRACK_BIKE_REACH), col1 = track_grid_cell(x + TRACK_BIKE_REACH);
    int row0 = track_grid_cell(z - TRACK_BIKE_REACH), row1 = track_grid_cell(z + TRACK_BIKE_REACH);
    const int *list;
    int count;
    // scratch kept between calls: this runs for every bike every step
    static std::vector<int> merged, scratch;
    if (row0 == row1 && col0 == col1) {
        const DynArray &cell = g_statue_grid[row0][col0];
        list = (const int *)cell.data;
        count = cell.count;
    } else {
        merged.clear();
        for (int row = row0; row <= row1; row++) {
            for (int col = col0; col <= col1; col++) {
                const DynArray &cell = g_statue_grid[row][col];
                track_merge_indices(merged.data(), (int)merged.size(), (const int *)cell.data,
                                    cell.count, scratch);
                merged.swap(scratch);
            }
        }
        list = merged.data();
        count = (int)merged.size();
    }
    static const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < count; k++) {
        Statue *st = (Statue *)util_array_at(&g_statues, list[k]);
        if (!st || !st->shape)
            continue;
        const float pos[3] = {st->x, st->y, st->z};
        const float *rot = st->facing_distance != 0.0f ? IDENTITY : st->orientation;
        if (bike_collide_object(bike, st->shape, nullptr, pos, rot))
            st->last_hit_tick = g_tick;
    }
}

// Shows a flagger's sign; a new one restarts its animation from now.
static void track_show_sign(Billboard *b, int texture)
{
    if (b->texture == texture)
        return;
    tex_anim_pause((unsigned)b->texture);
    tex_anim_start((unsigned)texture, g_tick);
    b->texture = texture;
}

static float track_clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The start flagger steps off one second after the gate drop and walks to `to` in its move time.
static void track_animate_start_flagger(void)
{
    const StartFlagger &f = g_start_flagger;
    Billboard *b = (Billboard *)util_array_at(&g_billboards, f.billboard);
    if (!b)
        return;
    float t = (float)g_tick / TRACK_TICKS_PER_SECOND;
    float drop = floorf((float)g_prestart_tick / TRACK_TICKS_PER_SECOND);
    // a move time of 0 (or less) from the file would divide 0 by 0 at the first moment: such a
    // flagger is at its end point at once
    float along = f.move_time > 0.0f ? track_clamp01((t - (drop + 1.0f)) / f.move_time)
                                     : (t >= drop + 1.0f ? 1.0f : 0.0f);
    float at[3];
    for (int i = 0; i < 3; i++)
        at[i] = f.from[i] + (f.to[i] - f.from[i]) * along;
    b->x = at[0];
    b->height_offset = at[1];
    b->z = at[2];
    b->y = track_ground_height(at[0], at[2]) + at[1];
    int sign;
    if (t < drop + 0.1f)
        sign = 0;
    else if (t < drop + 0.4f)
        sign = 1;
    else if (t < drop + 1.0f)
        sign = 2;
    else if (t < drop + 1.0f + f.move_time)
        sign = 3;
    else
        sign = 4;
    track_show_sign(b, f.textures[sign]);
}

static void track_animate_lap_flagger(void)
{
    const LapFlagger &f = g_second_flagger;
    Billboard *b = (Billboard *)util_array_at(&g_billboards, f.billboard);
    if (!b)
        return;
    int passes = g_standings[0].gate_passes;
    int lap = 0;
    if (passes + 1 >= g_firstlap_gates && g_lap_gate_count > 0)
        lap = (passes + 1 - g_firstlap_gates) / g_lap_gate_count + 1;
    int sign;
    if (lap >= g_finish_lap)
        sign = 3;
    else if (lap == g_finish_lap - 1)
        sign = 2;
    else if (lap == g_halfway_lap)
        sign = 1;
    else
        sign = 0;
    track_show_sign(b, f.textures[sign]);
}

void track_animate_flaggers(void)
{
    track_animate_start_flagger();
    track_animate_lap_flagger();
}

// The checkpoint a rider with `passes` gate passes must pass next; -1 when there is none.
static int track_next_checkpoint(int passes)
{
    int entry;
    if (passes < 0 || !g_lap_gates)
        return -1;
    if (passes < g_firstlap_gates)
        entry = passes;
    else if (g_lap_gate_count > 0)
        entry = g_firstlap_gates + (passes - g_firstlap_gates) % g_lap_gate_count;
    else
        return -1;
    int checkpoint = g_lap_gates[entry] % TRACK_UNTIMED;
    return checkpoint >= 0 && checkpoint < g_checkpoint_count ? checkpoint : -1;
}

// Online, a remote rider (not the player's own) whose newest state is a second old or more.
static int track_rider_silent(int slot)
{
    const ResultsNetOps &net = g_results_net_ops;
    if (!net.online || !net.online() || g_rider_kind[slot] != RIDER_REMOTE)
        return 0;
    int own = net.own_slot ? net.own_slot() : NO_SLOT;
    int rx = net.last_rx_tick ? net.last_rx_tick(slot) : g_tick;
    return slot != own && (float)(g_tick - rx) / TRACK_TICKS_PER_SECOND >= 1.0f;
}

void track_update_flaggers(void)
{
    for (int i = 0; i < g_checkpoint_count; i++)
        g_checkpoints[i].rider_down = 0;
    for (int i = 0; i < g_standings_count && i < MAX_RIDERS; i++) {
        const Standing &entry = g_standings[i];
        if (entry.slot < 0 || entry.slot >= MAX_RIDERS || !g_bikes[entry.slot])
            continue;
        if (track_rider_silent(entry.slot) || !race_is_rider_down(g_bikes[entry.slot]))
            continue;
        int checkpoint = track_next_checkpoint(entry.gate_passes);
        if (checkpoint >= 0)
            g_checkpoints[checkpoint].rider_down = 1;
    }
    for (int i = 0; i < g_section_flaggers.count; i++) {
        const SectionFlagger *f = (const SectionFlagger *)util_array_at(&g_section_flaggers, i);
        Billboard *b = (Billboard *)util_array_at(&g_billboards, f->billboard);
        if (!b)
            continue;
        int alert = 0;
        for (int w : f->watched)
            alert |= w >= 0 && w < g_checkpoint_count && g_checkpoints[w].rider_down;
        b->texture = alert ? f->alert_texture : f->normal_texture;
    }
}
