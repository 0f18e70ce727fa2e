// The track's lighting file, sky and fog state, and the lens flares.
#include "race/track_lighting.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "bike/bike_draw.h"
#include "engine/core/msg.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/view.h"
#include "engine/image/tex.h"
#include "engine/vfs/stream.h"
#include "race/view_world.h"

// Reads a track's lighting file into the light settings, sky textures, fog and lens flares, and
// draws the flares over the finished view. Loading resets the state, then takes one keyword line
// at a time; flare elements gather in a pending set until a point or direction line closes it and
// appends it to g_flares. Plane limits and the sun's length are settled after the last line, so
// the order of those lines doesn't matter. Drawing decides each flare's visibility from the colour
// and depth already in the frame buffer, so the scene must be drawn first.
int g_sky_textures[SKY_FACES];
float g_fog_density;
float g_fog_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
DynArray g_flares = {nullptr, 0, 0, (int)sizeof(FlareSet)};
int g_lens_flares_on = 1;

static void flare_gl_read_pixels(int x, int y, int width, int height, unsigned format,
                                 unsigned type, void *pixels)
{
    glReadPixels(x, y, width, height, format, type, pixels);
}

// Both pixel reads in flare_measure go through this pointer, so a replacement has to serve GL_RGB
// bytes as well as GL_DEPTH_COMPONENT floats.
void (*g_flare_read_pixels)(int, int, int, int, unsigned, unsigned, void *) = flare_gl_read_pixels;

// The name size goes with the %1023s in lighting_read_element: 1023 characters and the terminator.
// Change them together.
enum { LIGHTING_LINE_SIZE = 2048, LIGHTING_NAME_SIZE = 1024 };

static const float NEAR_MIN = 1.0f / 1024.0f, NEAR_MAX = 0.875f, FAR_MAX = 1048576.0f;

// A pending flare: no elements, vector 0, and every element place white, size 1, no texture.
static void flare_set_start(FlareSet *set)
{
    memset(set, 0, sizeof *set);
    for (int i = 0; i < FLARE_MAX_ELEMENTS; i++) {
        for (int c = 0; c < 3; c++)
            set->color[i][c] = 1.0f;
        set->size[i] = 1.0f;
    }
}

// " [ x y z ] " into v only when all three numbers are there.
static void lighting_read_vector(const char *value, float v[3])
{
    float x, y, z;
    if (sscanf(value, " [ %f %f %f ] ", &x, &y, &z) == 3) {
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }
}

static void lighting_read_texture(const char *value, int *texture)
{
    *texture = (int)tex_load(value);
}

static void lighting_read_element(const char *value, FlareSet *set)
{
    if (set->element_count >= FLARE_MAX_ELEMENTS)
        return;
    float across, along, r, g, b, size;
    char name[LIGHTING_NAME_SIZE] = "";
    int n = sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &across, &along, &r, &g, &b, &size,
                   name);
    // All seven values or nothing: the element is counted only after this test, so an incomplete
    // line leaves the set as it was.
    if (n < 7)
        return;
    int e = set->element_count++;
    set->across_along[e][0] = across;
    set->across_along[e][1] = along;
    set->color[e][0] = r;
    set->color[e][1] = g;
    set->color[e][2] = b;
    set->size[e] = size;
    set->texture[e] = (int)tex_load(name);
}

// Closes the pending flare as a point or direction flare and starts the next.
static void lighting_close_flare(const char *value, FlareSet *set, int kind)
{
    // If the vector can't be read it stays 0. The elements belong to the flare line that follows
    // them, so elements with no such line after them are dropped when the load ends.
    lighting_read_vector(value, set->vector);
    set->kind = kind;
    util_array_append(&g_flares, set);
    flare_set_start(set);
}

// One line of the file; 0 when its key is unknown and the reading stops.
static int lighting_read_line(char *line, FlareSet *pending)
{
    TrackLighting &l = g_lighting;
    char *key = line + strspn(line, " \t");
    size_t key_len = strcspn(key, " \t\r\n");
    // A blank line is skipped and does not stop the reading.
    if (key_len == 0)
        return 1;
    char *value = key + key_len;
    // Steps past the separator only if there is one, so for a key alone on its line `value` stays
    // on the terminator.
    if (*value)
        *value++ = '\0';
    value += strspn(value, " \t");
    size_t len = strlen(value);
    // The line end has to go because a sky key's whole value is used as the texture name. Such a
    // name may hold spaces, while the name in a flare element ends at the first one.
    while (len > 0 && strchr(" \t\r\n\v\f", value[len - 1]))
        value[--len] = '\0';

    static const char *const SKY_KEYS[SKY_FACES] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
    for (int f = 0; f < SKY_FACES; f++) {
        if (strcmp(key, SKY_KEYS[f]) == 0) {
            lighting_read_texture(value, &g_sky_textures[f]);
            return 1;
        }
    }
    float number;
    float fog[4];
    if (strcmp(key, "sun_vector") == 0)
        lighting_read_vector(value, l.sun_vector);
    else if (strcmp(key, "sun_color") == 0)
        lighting_read_vector(value, l.sun_color);
    else if (strcmp(key, "ambient") == 0)
        lighting_read_vector(value, l.ambient);
    else if (strcmp(key, "global_ambient") == 0)
        lighting_read_vector(value, l.global_ambient);
    else if (strcmp(key, "sky_env") == 0) {
        int texture = 0;
        lighting_read_texture(value, &texture);
        g_env_texture = (unsigned)texture;
    } else if (strcmp(key, "flare_element") == 0)
        lighting_read_element(value, pending);
    else if (strcmp(key, "flare_point") == 0)
        lighting_close_flare(value, pending, FLARE_POINT);
    else if (strcmp(key, "flare_vector") == 0)
        lighting_close_flare(value, pending, FLARE_DIRECTION);
    else if (strcmp(key, "fog") == 0) {
        if (sscanf(value, " [ %f %f %f ] %f ", &fog[0], &fog[1], &fog[2], &fog[3]) == 4) {
            // Three floats only, so the fourth component of the fog colour keeps its 1.
            memcpy(g_fog_color, fog, 3 * sizeof(float));
            g_fog_density = fog[3];
        }
    } else if (strcmp(key, "dynamic_lighting") == 0)
        l.dynamic_lighting = atoi(value) > 0 ? 1 : 0;
    else if (strcmp(key, "near_plane") == 0) {
        if (sscanf(value, "%f", &number) == 1)
            l.near_plane = number;
    } else if (strcmp(key, "far_plane") == 0) {
        if (sscanf(value, "%f", &number) == 1)
            l.far_plane = number;
    } else {
        // The precision keeps the message short, as a key can be nearly as long as the line
        // buffer. What was read before this line stays in force; the rest of the file is ignored.
        msg_printf("Error reading lighting: Unknown identifier '%.950s'\n", key);
        return 0;
    }
    return 1;
}

// The planes kept where the projection and the depth formula work: near in 2^-10..0.875 and
// far above it. A far plane equal to the near one would leave no depth range (glFrustum refuses
// it and the linear depth divides by zero), so one not above near becomes near + 1.
static void lighting_clamp_planes(TrackLighting *l)
{
    // The negated comparisons here and for the far plane also catch NaN. Near is settled first
    // because far is measured against it: near 2 and far 0.5 become 0.875 and 1.875. The last
    // limit can't undo this, as FAR_MAX is far above NEAR_MAX.
    if (!(l->near_plane >= NEAR_MIN))
        l->near_plane = NEAR_MIN;
    if (l->near_plane > NEAR_MAX)
        l->near_plane = NEAR_MAX;
    if (!(l->far_plane > l->near_plane))
        l->far_plane = l->near_plane + 1.0f;
    if (l->far_plane > FAR_MAX)
        l->far_plane = FAR_MAX;
}

// A sun vector with no length (or none that is finite) has no direction: the default stays.
static void lighting_normalise_sun(TrackLighting *l)
{
    float *v = l->sun_vector;
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(len > 0.0f) || !isfinite(len)) {
        memcpy(v, TRACK_LIGHTING_DEFAULTS.sun_vector, sizeof l->sun_vector);
        // This is the length of the default sun vector, so the two have to be changed together.
        len = sqrtf(3.0f);
    }
    for (int i = 0; i < 3; i++)
        v[i] *= 1.0f / len;
}

void flare_free(void)
{
    util_array_free(&g_flares);
}

void track_load_lighting(const char *name)
{
    util_array_free(&g_flares);
    util_array_init(&g_flares, (int)sizeof(FlareSet));
    // Everything is reset before the file is opened, so nothing of the previous track's lights,
    // sky or flares stays when it is missing. The fog colour is left alone, which doesn't show: at
    // density 0 GL_EXP fog blends in none of it.
    g_lighting = TRACK_LIGHTING_DEFAULTS;
    memset(g_sky_textures, 0, sizeof g_sky_textures);
    g_env_texture = 0;
    g_fog_density = 0.0f;

    VfsStream *s = stream_open(name, "rb");
    // Without a file the defaults stand as they are and the sky textures stay 0; the default
    // pictures below are loaded only when a file was opened.
    if (!s)
        return;
    FlareSet pending;
    flare_set_start(&pending);
    char line[LIGHTING_LINE_SIZE];
    while (stream_gets(s, line, sizeof line)) {
        if (!lighting_read_line(line, &pending))
            break;
    }
    // Also reached when an unknown key stopped the reading, so the values read up to there are
    // limited too.
    lighting_clamp_planes(&g_lighting);
    lighting_normalise_sun(&g_lighting);
    stream_close(s);

    static const char *const DEFAULT_SKY[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                       "@sky-w.ppm", "@sky-u.ppm"};
    for (int f = 0; f < SKY_FACES; f++) {
        // A face is 0 when the file didn't name it or when loading its texture gave 0; the default
        // picture stands in for both.
        if (g_sky_textures[f] == 0)
            g_sky_textures[f] = (int)tex_load(DEFAULT_SKY[f]);
    }
    if (g_env_texture == 0)
        g_env_texture = tex_load("@sky-env.ppm");
    // The GL calls need a current context; without one only the globals are set. Fog is configured
    // here but not switched on.
    if (gl_context_current()) {
        glFogi(GL_FOG_MODE, GL_EXP);
        glFogf(GL_FOG_DENSITY, g_fog_density);
        glFogfv(GL_FOG_COLOR, g_fog_color);
    }
}

static float flare_clamp01(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// The fade of a source near one edge of the view: 0 at the edge, 1 from `band` inside it.
static float flare_edge_fade(float s, float half, float band)
{
    // With half 0.64 and band 0.02 the fade starts beyond 0.62: a source at -0.63 gets 0.01 / 0.02
    // = 0.5, and one at 0.635 gets 0.25.
    if (s < band - half)
        return flare_clamp01((s + half) / band);
    if (s > half - band)
        return flare_clamp01((half - s) / band);
    return 1.0f;
}

// How visible one flare is: 0 off screen or hidden, else its edge fade. Reads back the source's
// pixel only when it is on screen.
static float flare_measure(FlareSet *set, const float P[3], const float M[9])
{
    float v[3];
    // A direction is the same from everywhere, so only a point source is taken relative to the
    // camera.
    for (int i = 0; i < 3; i++)
        v[i] = set->kind == FLARE_POINT ? set->vector[i] - P[i] : set->vector[i];
    float e[3];
    // Multiplying by the transpose of the camera matrix turns the world vector into eye space,
    // where the view looks along -z.
    for (int k = 0; k < 3; k++)
        e[k] = M[0 * 3 + k] * v[0] + M[1 * 3 + k] * v[1] + M[2 * 3 + k] * v[2];
    const float w = g_view_half_width, h = g_view_half_height;
    if (!(w > 0.0f && h > 0.0f)) // no projection set yet: nothing is on screen
        return 0.0f;
    // w and h are the half sizes of the view at distance 1, so the limits grow with -e[2], and a
    // source behind the camera fails because they turn negative. The test for 0 is needed for a
    // zero vector, which would pass 0 <= 0 and then be divided by zero.
    if (!(fabsf(e[0]) <= -w * e[2] && fabsf(e[1]) <= -h * e[2]) || e[2] == 0.0f)
        return 0.0f;
    float sx = -e[0] / e[2], sy = -e[1] / e[2];
    set->screen_x = sx;
    set->screen_y = sy;
    const int W = g_window_width, H = g_window_height;
    // Maps -w..w to 0..W: with w 0.5, a source at sx 0.25 in an 800 pixel window gives pixel 600.
    // A source exactly on the right edge gives W itself, which the test below rejects.
    int px = (int)(W * flare_clamp01((sx + w) / (2.0f * w)));
    int py = (int)(H * flare_clamp01((sy + h) / (2.0f * h)));
    if (px < 0 || px >= W || py < 0 || py >= H)
        return 0.0f;
    unsigned char rgb[3];
    g_flare_read_pixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // The source shows only where the scene has drawn a nearly white pixel, so anything darker in
    // front of it hides the flare.
    if (rgb[0] < 224 || rgb[1] < 224 || rgb[2] < 224)
        return 0.0f;
    float depth = 0.0f;
    g_flare_read_pixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    // The depth found must reach this value, or something nearer covers the source. For a point it
    // grows with distance: about 0.2 at 1000 units, and 1 from about 5000 on.
    float need = set->kind == FLARE_DIRECTION ? 0.4f : flare_clamp01((-e[2] - 0.25f) * 0.00020001f);
    if (!(view_linear_depth(depth) >= need))
        return 0.0f;
    float band = (w < h ? w : h) / 32.0f;
    float fx = flare_edge_fade(sx, w, band), fy = flare_edge_fade(sy, h, band);
    // The smaller fade wins, so in a corner the closer edge decides.
    return fx < fy ? fx : fy;
}

void flare_draw(const float camera_pos[3], const float camera_matrix[9])
{
    if (g_flares.count == 0 || !g_lens_flares_on)
        return;
    // All flares are measured before the first is drawn: a drawn flare brightens the frame buffer,
    // and a later measurement could take that for its own source.
    for (int i = 0; i < g_flares.count; i++) {
        FlareSet *set = (FlareSet *)util_array_at(&g_flares, i);
        set->visibility = flare_measure(set, camera_pos, camera_matrix);
    }
    glEnable(GL_BLEND);
    // Additive blending: a flare only brightens what is behind it, and scaling its colour by the
    // visibility fades it out. Blending and texturing are still on when this returns.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < g_flares.count; i++) {
        const FlareSet *set = (const FlareSet *)util_array_at(&g_flares, i);
        if (set->visibility == 0.0f)
            continue;
        const float sx = set->screen_x, sy = set->screen_y;
        for (int k = 0; k < set->element_count; k++) {
            glBindTexture(GL_TEXTURE_2D, (GLuint)set->texture[k]);
            const float a = set->visibility;
            glColor3f(a * set->color[k][0], a * set->color[k][1], a * set->color[k][2]);
            const float across = set->across_along[k][0], along = set->across_along[k][1];
            // `along` moves the element on the line through the view's centre and the source,
            // `across` at right angles to it. For a source at (0.4, 0.2), along -0.5 gives (-0.2,
            // -0.1) on the opposite side, and along 1 with across 0.5 gives (0.5, 0).
            const float X = along * sx + across * sy, Y = along * sy - across * sx;
            const float s = set->size[k];
            // At z = -1 the view-plane coordinates are the vertex coordinates, so this expects an
            // identity modelview matrix and the view's own projection. The size is half the side
            // of the square.
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(X - s, Y + s, -1);
            glTexCoord2f(0, 0);
            glVertex3f(X - s, Y - s, -1);
            glTexCoord2f(1, 0);
            glVertex3f(X + s, Y - s, -1);
            glTexCoord2f(1, 1);
            glVertex3f(X + s, Y + s, -1);
            glEnd();
        }
    }
}
