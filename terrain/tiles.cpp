// Tile rules: the "tileinfo" and "texturelist" readers, tile defaults and transition descriptors.
//
// Pictures come from the texture and image caches: a tile's material as an image in memory when
// the ground is composed on the CPU (render mode 1), else as a texture; a spray type's particle
// always as a texture. A picture that fails to load leaves texture 0 or no image.
#include "terrain/tiles.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "engine/vfs/stream.h"

static const float TILE_MIN_SPEED = 1.0f / 1048576.0f; // 2^-20: a given speed never ends a curve

static void tile_warn(const char *text)
{
    msg_print(text);
}

static RoostType tile_roost_default(const TileReader *st)
{
    RoostType r;
    r.type = 0;
    r.texture = st->roost_texture;
    r.count = 10.0f;
    r.dig = 1.0f;
    r.slip_threshold = 4.0f;
    r.slow_angle = 1.5707963f;
    r.fast_angle = 0.19634954f;
    r.slow_speed = 0.0f;
    r.fast_speed = 64.0f;
    r.size = 0.25f;
    r.grow = 4.0f;
    r.drag = 0.5f;
    r.vscale = 1.0f;
    r.randomize = 15.0f;
    r.r = r.g = r.b = r.a = 255;
    r.fade_r = r.fade_g = r.fade_b = 0;
    r.fade_a = -2;
    return r;
}

static TileErosion tile_erosion_default(void)
{
    TileErosion e = {1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f};
    return e;
}

// Every table of tile type i back to the defaults: constant grip 1, resistance (5, 15), no
// spray, default ruts, no picture.
static void tile_reset(Terrain *t, const TileReader *st, int i)
{
    for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
        t->friction_mu[i][k] = 1.0f;
        t->friction_speed[i][k] = k == 0 ? 1.0f : 0.0f;
        t->roll_resist[i][k][0] = 5.0f;
        t->roll_resist[i][k][1] = 15.0f;
        t->roll_speed[i][k] = k == 0 ? 1.0f : 0.0f;
    }
    RoostType r = tile_roost_default(st);
    for (int k = 0; k < TERRAIN_ROOST_TYPES; k++)
        t->roost_types[i][k] = r;
    t->erosion[i] = tile_erosion_default();
    t->tile_texture[i] = 0;
    t->tile_pixels[i] = nullptr;
    t->tile_width[i] = 0;
    t->tile_height[i] = 0;
    t->tile_descriptor[i] = 0;
}

// The name the transition rules compare: from the last '/' on ('/' kept), else the whole name
// without a leading '@'.
static char *tile_short_name(const char *picture)
{
    const char *slash = strrchr(picture, '/');
    const char *from = slash ? slash : (picture[0] == '@' ? picture + 1 : picture);
    size_t n = strlen(from);
    char *copy = (char *)util_xmalloc(n + 1);
    memcpy(copy, from, n + 1);
    return copy;
}

// Whether a picture name from a track file may be opened; names that would reach outside the
// data tree are refused with a warning.
static int tile_picture_name_ok(const char *name)
{
    if (tex_name_is_safe(name))
        return 1;
    msg_printf("Warning: Can't load %.900s", name ? name : "");
    return 0;
}

int terrain_load_texture(const char *name)
{
    return tile_picture_name_ok(name) ? (int)tex_load(name) : 0;
}

int terrain_load_image(const char *name, uint8_t **pixels, int *width, int *height)
{
    *pixels = nullptr;
    *width = *height = 0;
    if (!tile_picture_name_ok(name) || !img_load_cached(name, pixels, width, height)) {
        *pixels = nullptr;
        *width = *height = 0;
        return 0;
    }
    return 1;
}

// A tile type's material picture, as an image in memory or as a texture by the render mode.
static void tile_load_picture(Terrain *t, int i, const char *name)
{
    t->tile_texture[i] = 0;
    t->tile_pixels[i] = nullptr;
    t->tile_width[i] = t->tile_height[i] = 0;
    if (t->render_mode == 1) {
        terrain_load_image(name, &t->tile_pixels[i], &t->tile_width[i], &t->tile_height[i]);
    } else {
        t->tile_texture[i] = terrain_load_texture(name);
    }
}

// One decimal number at *p (white space skipped first): sign, digits with at most one point,
// optional exponent. Words such as "nan", "inf" or hexadecimal are not numbers here, and a value
// that overflows to infinity is refused. Returns 1 and moves *p past the number, else 0.
static int tile_scan_number(const char **p, float *out)
{
    const char *s = *p;
    while (*s && isspace((unsigned char)*s))
        s++;
    const char *start = s;
    if (*s == '+' || *s == '-')
        s++;
    int digits = 0;
    while (isdigit((unsigned char)*s)) {
        s++;
        digits++;
    }
    if (*s == '.') {
        s++;
        while (isdigit((unsigned char)*s)) {
            s++;
            digits++;
        }
    }
    if (digits == 0)
        return 0;
    if (*s == 'e' || *s == 'E') {
        const char *e = s + 1;
        if (*e == '+' || *e == '-')
            e++;
        if (isdigit((unsigned char)*e)) {
            while (isdigit((unsigned char)*e))
                e++;
            s = e;
        }
    }
    std::string text(start, (size_t)(s - start));
    float v = strtof(text.c_str(), nullptr);
    if (!isfinite(v))
        return 0;
    *out = v;
    *p = s;
    return 1;
}

// Reads up to n numbers separated by white space; returns how many were read.
static int tile_scan_numbers(const char *text, float *out, int n)
{
    int got = 0;
    while (got < n && tile_scan_number(&text, &out[got]))
        got++;
    return got;
}

// Low 8 bits of the integer part of v (two's complement), for any finite v.
static int tile_low_byte(double v)
{
    double m = fmod(trunc(v), 256.0);
    if (m < 0)
        m += 256.0;
    return (int)m;
}

// Adds one point to a curve from a line of `width` values and then a speed: a value that is
// not positive becomes 0 and a speed that is not above 2^-20 becomes 2^-20, so a given point
// never ends the curve.
static void tile_add_point(const char *key, const char *value, int width, int *points,
                           float *values, float *speeds)
{
    float v[3];
    char text[64];
    if (tile_scan_numbers(value, v, width + 1) < width + 1) {
        snprintf(text, sizeof text, "tileinfo warning: bad %s parameters\n", key);
        tile_warn(text);
        return;
    }
    if (*points >= TERRAIN_CURVE_POINTS) {
        snprintf(text, sizeof text, "tileinfo warning: too many %s points\n", key);
        tile_warn(text);
        return;
    }
    int k = (*points)++;
    for (int c = 0; c < width; c++)
        values[k * width + c] = v[c] > 0.0f ? v[c] : 0.0f;
    speeds[k] = v[width] > TILE_MIN_SPEED ? v[width] : TILE_MIN_SPEED;
}

// Cuts a "roost" value into words: separators are space, tab, CR, LF, FF and backspace; a
// double-quoted stretch is copied as it is, quotes dropped.
static std::vector<std::string> tile_roost_words(const char *value)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (const char *p = value; *p; p++) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted &&
                   (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\b')) {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}

enum RoostField {
    ROOST_COUNT,
    ROOST_DIG,
    ROOST_SLIP,
    ROOST_SLOW_ANGLE,
    ROOST_FAST_ANGLE,
    ROOST_SLOW_SPEED,
    ROOST_FAST_SPEED,
    ROOST_SIZE,
    ROOST_GROW,
    ROOST_DRAG,
    ROOST_VSCALE,
    ROOST_RANDOMIZE,
    ROOST_R,
    ROOST_G,
    ROOST_B,
    ROOST_A,
    ROOST_FADE_R,
    ROOST_FADE_G,
    ROOST_FADE_B,
    ROOST_FADE_A
};

struct RoostWord {
    const char *prefix;
    int field;
};

static const RoostWord ROOST_WORDS[] = {
    {"count=", ROOST_COUNT},
    {"dig=", ROOST_DIG},
    {"slip_threshold=", ROOST_SLIP},
    {"slow_angle=", ROOST_SLOW_ANGLE},
    {"fast_angle=", ROOST_FAST_ANGLE},
    {"slow_speed=", ROOST_SLOW_SPEED},
    {"fast_speed=", ROOST_FAST_SPEED},
    {"size=", ROOST_SIZE},
    {"grow=", ROOST_GROW},
    {"drag=", ROOST_DRAG},
    {"vscale=", ROOST_VSCALE},
    {"randomize=", ROOST_RANDOMIZE},
    {"r=", ROOST_R},
    {"g=", ROOST_G},
    {"b=", ROOST_B},
    {"a=", ROOST_A},
    {"fade_r=", ROOST_FADE_R},
    {"fade_g=", ROOST_FADE_G},
    {"fade_b=", ROOST_FADE_B},
    {"fade_a=", ROOST_FADE_A},
};

static void tile_set_roost_field(RoostType *r, int field, float v)
{
    float *floats[] = {&r->count,      &r->dig,        &r->slip_threshold, &r->slow_angle,
                       &r->fast_angle, &r->slow_speed, &r->fast_speed,     &r->size,
                       &r->grow,       &r->drag,       &r->vscale,         &r->randomize};
    uint8_t *colour[] = {&r->r, &r->g, &r->b, &r->a};
    int8_t *fade[] = {&r->fade_r, &r->fade_g, &r->fade_b, &r->fade_a};
    if (field <= ROOST_RANDOMIZE) {
        *floats[field] = v;
    } else if (field <= ROOST_A) {
        *colour[field - ROOST_R] = (uint8_t)tile_low_byte(v);
    } else {
        // given per second, applied per physics step of 1/128 s
        int b = tile_low_byte((double)v / 128.0);
        *fade[field - ROOST_FADE_R] = (int8_t)(b > 127 ? b - 256 : b);
    }
}

static void tile_add_roost(Terrain *t, TileReader *st, int i, const char *value)
{
    if (st->roost_count >= TERRAIN_ROOST_TYPES) {
        tile_warn("tileinfo warning: too many roost types\n");
        return;
    }
    RoostType *r = &t->roost_types[i][st->roost_count++];
    r->type = 1;
    char text[128];
    for (const std::string &w : tile_roost_words(value)) {
        const char *word = w.c_str();
        if (strncmp(word, "texture=", 8) == 0) {
            r->texture = terrain_load_texture(word + 8);
            continue;
        }
        if (strncmp(word, "splash=", 7) == 0) {
            const char *p = word + 7;
            float v;
            if (tile_scan_number(&p, &v) && v != 0.0f)
                r->type = 2;
            continue;
        }
        const RoostWord *found = nullptr;
        for (const RoostWord &rw : ROOST_WORDS) {
            if (strncmp(word, rw.prefix, strlen(rw.prefix)) == 0) {
                found = &rw;
                break;
            }
        }
        if (!found) {
            snprintf(text, sizeof text, "tileinfo warning: unknown roost parameter '%.40s'\n",
                     word);
            tile_warn(text);
            continue;
        }
        const char *p = word + strlen(found->prefix);
        float v;
        if (!tile_scan_number(&p, &v)) {
            size_t n = strlen(found->prefix) - 1;
            snprintf(text, sizeof text, "tileinfo warning: bad %.*s\n", (int)n, found->prefix);
            tile_warn(text);
            continue;
        }
        tile_set_roost_field(r, found->field, v);
    }
}

struct ErodeKey {
    const char *key;
    float TileErosion::*field;
};

static const ErodeKey ERODE_KEYS[] = {
    {"erode_depth", &TileErosion::depth},
    {"erode_lower", &TileErosion::lower},
    {"erode_upper", &TileErosion::upper},
    {"erode_displacement", &TileErosion::displacement},
    {"erode_radius", &TileErosion::radius},
    {"erode_max_slope", &TileErosion::max_slope},
    {"erode_off_speed", &TileErosion::off_speed},
    {"erode_on_speed", &TileErosion::on_speed},
};

// Orders the given points of one curve by speed (an exchange sort over the given slots; the
// default slots after them keep ending the curve); values travel with their speeds.
static void tile_sort_curve(float *speed, float *values, int width, int count)
{
    for (int p = 0; p < count; p++) {
        for (int q = p + 1; q < count; q++) {
            if (speed[q] < speed[p]) {
                float s = speed[p];
                speed[p] = speed[q];
                speed[q] = s;
                for (int k = 0; k < width; k++) {
                    float v = values[p * width + k];
                    values[p * width + k] = values[q * width + k];
                    values[q * width + k] = v;
                }
            }
        }
    }
}

// Splits a line into key and value in place; returns 0 for a blank line.
static int tile_split_line(char *line, char **key, char **value)
{
    char *p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    if (*p == '\0')
        return 0;
    *key = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
        p++;
    char *end_key = p;
    while (*p == ' ' || *p == '\t')
        p++;
    *value = p;
    p += strcspn(p, "\r\n");
    *p = '\0';
    *end_key = '\0';
    return 1;
}

static void tile_act(Terrain *t, TileReader *st, const char *key, const char *value)
{
    int i = t->tile_count;
    if (strcmp(key, "texture") == 0) {
        tile_load_picture(t, i, value);
        free(st->pending_name);
        st->pending_name = tile_short_name(value);
    } else if (strcmp(key, "friction") == 0) {
        tile_add_point(key, value, 1, &st->friction_points, t->friction_mu[i],
                       t->friction_speed[i]);
    } else if (strcmp(key, "roll_resist") == 0) {
        tile_add_point(key, value, 2, &st->roll_points, &t->roll_resist[i][0][0], t->roll_speed[i]);
    } else if (strcmp(key, "roost") == 0) {
        tile_add_roost(t, st, i, value);
    } else {
        for (const ErodeKey &e : ERODE_KEYS) {
            if (strcmp(key, e.key) == 0) {
                float v;
                if (tile_scan_numbers(value, &v, 1) == 1) {
                    t->erosion[i].*e.field = v;
                } else {
                    char text[64];
                    snprintf(text, sizeof text, "tileinfo warning: bad %s\n", e.key);
                    tile_warn(text);
                }
                return;
            }
        }
        char text[1100];
        snprintf(text, sizeof text, "tileinfo warning: Unknown identifier '%.950s'\n", key);
        tile_warn(text);
    }
}

// Makes the pending tile the next tile type and starts a fresh pending tile.
static void tile_add(Terrain *t, TileReader *st)
{
    int i = t->tile_count;
    tile_sort_curve(t->friction_speed[i], t->friction_mu[i], 1, st->friction_points);
    tile_sort_curve(t->roll_speed[i], &t->roll_resist[i][0][0], 2, st->roll_points);
    st->names[i] = st->pending_name ? st->pending_name : tile_short_name("");
    st->pending_name = nullptr;
    st->friction_points = st->roll_points = st->roost_count = 0;
    t->tile_count++;
    if (t->tile_count < TERRAIN_MAX_TILES)
        tile_reset(t, st, t->tile_count);
}

void terrain_tiles_begin(Terrain *t, TileReader *st)
{
    memset(st, 0, sizeof *st);
    st->roost_texture = terrain_load_texture("@roost.png");
    t->tile_count = 0;
    tile_reset(t, st, 0);
}

int terrain_tileinfo_line(Terrain *t, TileReader *st, char *line)
{
    if (t->tile_count >= TERRAIN_MAX_TILES)
        return 0;
    char *key, *value;
    if (tile_split_line(line, &key, &value)) {
        if (strcmp(key, "addtile") == 0) {
            tile_add(t, st);
        } else {
            tile_act(t, st, key, value);
        }
    }
    return t->tile_count < TERRAIN_MAX_TILES;
}

int terrain_texturelist_line(Terrain *t, TileReader *st, const char *line)
{
    if (t->tile_count >= TERRAIN_MAX_TILES)
        return 0;
    const char *p = line;
    while (*p && isspace((unsigned char)*p))
        p++;
    if (*p == '\0')
        return 1;
    int i = t->tile_count;
    float mu = 1.0f, ra = 5.0f, rb = 15.0f;
    const char *name = p;
    float v[3];
    const char *q = p;
    int got = 0;
    while (got < 3 && tile_scan_number(&q, &v[got]))
        got++;
    if (got == 3 && isspace((unsigned char)*q)) {
        while (*q && isspace((unsigned char)*q))
            q++;
        if (*q) {
            mu = v[0];
            ra = v[1];
            rb = v[2];
            name = q;
        }
    }
    std::string picture = std::string("@") + name;
    // the line end goes, whichever convention the file was written with
    while (!picture.empty() && (picture.back() == '\n' || picture.back() == '\r'))
        picture.pop_back();
    for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
        t->friction_mu[i][k] = mu;
        t->roll_resist[i][k][0] = ra;
        t->roll_resist[i][k][1] = rb;
    }
    t->roost_types[i][0].type = 1;
    tile_load_picture(t, i, picture.c_str());
    free(st->pending_name);
    st->pending_name = tile_short_name(picture.c_str());
    tile_add(t, st);
    return t->tile_count < TERRAIN_MAX_TILES;
}

void terrain_tiles_finish(Terrain *t, TileReader *st)
{
    // a tile described after the last "addtile" is dropped
    if (t->tile_count < TERRAIN_MAX_TILES)
        tile_reset(t, st, t->tile_count);
    for (int i = 0; i < t->tile_count; i++) {
        int d = terrain_parse_tile_name(st->names[i], st->names, t->tile_count);
        t->tile_descriptor[i] = d == -1 ? (i << 16) | (i << 8) : d;
    }
    for (int i = 0; i < t->tile_count; i++) {
        free(st->names[i]);
        st->names[i] = nullptr;
    }
    free(st->pending_name);
    st->pending_name = nullptr;
}

// The next line of a tile-rules file, at most TERRAIN_TILE_LINE_BYTES - 1 characters; the rest of
// a longer line is read and thrown away, so it never passes for a line of its own. 0 at the end.
static int tile_read_line(VfsStream *s, char *line)
{
    const int last = TERRAIN_TILE_LINE_BYTES - 1;
    line[last] = 1; // the terminator lands here only when the buffer was filled
    if (!stream_gets(s, line, TERRAIN_TILE_LINE_BYTES))
        return 0;
    if (line[last] == '\0' && line[last - 1] != '\n') {
        int c;
        do {
            c = stream_getc(s);
        } while (c >= 0 && c != '\n');
    }
    return 1;
}

typedef int (*TileLineFn)(Terrain *t, TileReader *st, char *line);

static void tile_read_file(Terrain *t, VfsStream *s, TileLineFn line_fn)
{
    TileReader st;
    terrain_tiles_begin(t, &st);
    char line[TERRAIN_TILE_LINE_BYTES];
    while (s && tile_read_line(s, line) && line_fn(t, &st, line)) {
    }
    terrain_tiles_finish(t, &st);
}

static int tile_texturelist_line(Terrain *t, TileReader *st, char *line)
{
    return terrain_texturelist_line(t, st, line);
}

int terrain_read_tileinfo(Terrain *t, VfsStream *s)
{
    tile_read_file(t, s, terrain_tileinfo_line);
    return 1;
}

void terrain_read_texturelist(Terrain *t, VfsStream *s)
{
    tile_read_file(t, s, tile_texturelist_line);
}

// Whether name, read up to its first '-', equals entry up to its first '.'.
static int tile_name_matches(const char *name, const char *entry)
{
    for (size_t i = 0;; i++) {
        if (name[i] == '-')
            return entry[i] == '.';
        if (name[i] == '\0' || name[i] != entry[i])
            return 0;
    }
}

int terrain_parse_tile_name(const char *name, const char *const *names, int count)
{
    int a = -1;
    for (int i = 0; i < count && a < 0; i++) {
        if (tile_name_matches(name, names[i]))
            a = i;
    }
    if (a < 0)
        return -1;
    const char *rest = strchr(name, '-') + 1;
    if (strncmp(rest, "alt", 3) == 0 && isdigit((unsigned char)rest[3]))
        return (a << 16) | (a << 8);
    // The first material of a pathed name keeps its '/' on both sides; the second is the bare
    // text after the hyphen, so it is compared with the entries' names after their '/'.
    int b = -1;
    for (int i = 0; i < count && b < 0; i++) {
        const char *entry = names[i][0] == '/' ? names[i] + 1 : names[i];
        if (tile_name_matches(rest, entry))
            b = i;
    }
    if (b < 0)
        return -256;
    const char *bits = strchr(rest, '-') + 1;
    int mask = 0;
    for (int k = 0; k < 4; k++) {
        if (bits[k] != '0' && bits[k] != '1')
            return (a << 16) | (b << 8);
        mask = (mask << 1) | (bits[k] - '0');
    }
    return (a << 16) | (b << 8) | mask;
}
