// Data generator: sky colours, the sky-box faces and the environment map.
#include "tools/datagen/sky.h"

#include <math.h>

#include <algorithm>

#include "tools/datagen/course.h"
#include "tools/datagen/noise.h"

static const float PI = 3.14159265358979f;

const char *const DG_SKY_FACE_FILES[DG_SKY_FACES] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm",
                                                     "sky-w.ppm", "sky-u.ppm"};

// Corners of each face before scaling, in the order the world view gives them texture
// coordinates (1/128, 1/128), (1/128, 127/128), (127/128, 127/128), (127/128, 1/128).
static const float FACE_CORNERS[DG_SKY_FACES][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
};

static void mix(const float a[3], const float b[3], float t, float out[3])
{
    for (int c = 0; c < 3; c++)
        out[c] = a[c] + (b[c] - a[c]) * t;
}

// Height of the far hills above the horizon (radians of elevation) in a compass direction.
static float dg_sky_hill_elevation(float azimuth)
{
    float cx = cosf(azimuth), sx = sinf(azimuth);
    float broad = dg_noise_fbm(cx * 2.5f + 10.0f, sx * 2.5f + 10.0f, 3, 71u);
    float trees = dg_noise_fbm(cx * 60.0f + 40.0f, sx * 60.0f + 40.0f, 2, 72u);
    return 0.015f + 0.11f * broad * broad + 0.007f * trees;
}

void dg_sky_colour(const float dir_in[3], float rgb[3])
{
    float len = sqrtf(dir_in[0] * dir_in[0] + dir_in[1] * dir_in[1] + dir_in[2] * dir_in[2]);
    float d[3] = {dir_in[0] / len, dir_in[1] / len, dir_in[2] / len};
    static const float ZENITH[3] = {0.20f, 0.40f, 0.78f}, HORIZON[3] = {0.70f, 0.80f, 0.90f};
    static const float CLOUD[3] = {0.97f, 0.97f, 0.98f}, CLOUD_SHADE[3] = {0.70f, 0.73f, 0.80f};
    static const float HILLS[3] = {0.30f, 0.40f, 0.30f}, MEADOW[3] = {0.25f, 0.40f, 0.14f};
    static const float MEADOW_LIGHT[3] = {0.33f, 0.47f, 0.19f}, WOODS[3] = {0.14f, 0.25f, 0.10f};
    static const float SUN[3] = {1.0f, 0.96f, 0.86f};
    float elevation = asinf(std::max(-1.0f, std::min(1.0f, d[1])));
    float azimuth = atan2f(d[2], d[0]);
    float hill = dg_sky_hill_elevation(azimuth);

    // Sky: gradient, sun glow, clouds on a flat layer overhead.
    float up = std::max(d[1], 0.0f);
    mix(HORIZON, ZENITH, dg_img_smoothstep(0.0f, 1.0f, sqrtf(up)), rgb);
    float sun =
        std::max(0.0f, d[0] * DG_COURSE_SUN[0] + d[1] * DG_COURSE_SUN[1] + d[2] * DG_COURSE_SUN[2]);
    float glow = 0.35f * powf(sun, 24.0f) + 1.5f * powf(sun, 2000.0f);
    if (up > 0.02f) {
        float px = d[0] / up, pz = d[2] / up;
        float density = dg_noise_fbm(px * 0.9f + 3.0f, pz * 0.9f + 7.0f, 5, 91u);
        float cover = dg_img_smoothstep(0.52f, 0.72f, density) * dg_img_smoothstep(0.02f, 0.3f, up);
        float shade[3];
        mix(CLOUD_SHADE, CLOUD, dg_img_smoothstep(0.55f, 0.9f, density), shade);
        mix(rgb, shade, cover, rgb);
        glow *= 1.0f - 0.8f * cover;
    }
    for (int c = 0; c < 3; c++)
        rgb[c] = std::min(1.0f, rgb[c] + SUN[c] * glow);

    // The far hills, hazy near their tops, and below the horizon the country going on past the
    // track's own ground: meadows and darker hedgerows and woods seen flat from the eye's height,
    // their colours those of the track's grass, fading into the haze with distance.
    if (elevation < hill) {
        float ground[3];
        float down = std::max(-d[1], 1e-4f);
        float gx = d[0] / down, gz = d[2] / down; // ground plane at one eye height below
        float fields = dg_noise_fbm(gx * 0.35f + 5.0f, gz * 0.35f + 9.0f, 4, 73u);
        float woods = dg_img_smoothstep(0.58f, 0.66f, dg_noise_fbm(gx * 0.6f, gz * 0.6f, 3, 74u));
        mix(MEADOW, MEADOW_LIGHT, dg_img_smoothstep(0.3f, 0.7f, fields), ground);
        mix(ground, WOODS, woods * 0.8f, ground);
        // Straight below the ground is the track's own colour; towards the horizon it is the far
        // hills' and then the haze's.
        float far = dg_img_smoothstep(-0.35f, 0.0f, elevation);
        mix(ground, HILLS, far * 0.6f, ground);
        float haze = dg_img_smoothstep(-0.08f, hill, elevation) * 0.35f;
        mix(ground, HORIZON, haze, ground);
        float edge = dg_img_smoothstep(hill, hill - 0.004f, elevation);
        mix(rgb, ground, edge, rgb);
    }
}

void dg_sky_face_direction(int face, float s, float t, float dir[3])
{
    // Texture coordinates 1/128 .. 127/128 span the face from one corner to the other.
    float a = (s - 1.0f / 128.0f) * (128.0f / 126.0f);
    float b = (t - 1.0f / 128.0f) * (128.0f / 126.0f);
    const float(*c)[3] = FACE_CORNERS[face];
    for (int k = 0; k < 3; k++)
        dir[k] = c[0][k] + (c[3][k] - c[0][k]) * a + (c[1][k] - c[0][k]) * b;
}

void dg_sky_env_direction(float s, float t, float dir[3])
{
    float dx = s - 0.5f, dz = t - 0.5f;
    float r = sqrtf(dx * dx + dz * dz);
    float angle = std::min(r, 0.5f) * 2.0f * PI; // from straight up
    if (r < 1e-6f) {
        dir[0] = 0.0f;
        dir[1] = 1.0f;
        dir[2] = 0.0f;
        return;
    }
    dir[0] = sinf(angle) * dx / r;
    dir[1] = cosf(angle);
    dir[2] = sinf(angle) * dz / r;
}

static DgImage dg_sky_picture(int size, int face)
{
    DgImage img = dg_img_make(size, size, 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float s = (x + 0.5f) / size, t = (y + 0.5f) / size, dir[3], rgb[3];
            if (face >= 0)
                dg_sky_face_direction(face, s, t, dir);
            else
                dg_sky_env_direction(s, t, dir);
            dg_sky_colour(dir, rgb);
            uint8_t *p = dg_img_at(&img, x, y);
            for (int c = 0; c < 3; c++)
                p[c] = dg_img_byte(rgb[c]);
        }
    return img;
}

void dg_sky_make(std::vector<DgFile> *files)
{
    for (int f = 0; f < DG_SKY_FACES; f++) {
        DgImage img = dg_sky_picture(DG_SKY_FACE_PIXELS, f);
        files->push_back({DG_SKY_FACE_FILES[f], dg_img_encode_ppm(&img)});
    }
    DgImage env = dg_sky_picture(DG_SKY_ENV_PIXELS, -1);
    files->push_back({"sky-env.ppm", dg_img_encode_ppm(&env)});
}
