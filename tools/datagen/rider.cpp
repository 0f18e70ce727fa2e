// Data generator: the rider's body and helmet models and their skins.
#include "tools/datagen/rider.h"

#include <math.h>
#include <string.h>

#include <string>

#include "bike/bikedef.h"
#include "tools/datagen/noise.h"

static const float PI = 3.14159265358979f;
// How far past the elbow the first-person forearm begins (ft): beyond the elbow's blend.
static const float FP_FOREARM_START = 0.1f;

// Body skin regions.
static const DgUvRect UV_JERSEY = {2, 2, 126, 126};
static const DgUvRect UV_SLEEVE = {130, 2, 190, 62};
static const DgUvRect UV_GLOVE = {194, 2, 254, 62};
static const DgUvRect UV_BOOT = {130, 66, 190, 126};
static const DgUvRect UV_NECK = {194, 66, 222, 94};
static const DgUvRect UV_BODY_BLACK = {226, 66, 254, 94};
static const DgUvRect UV_PANTS = {2, 130, 126, 254};
// Helmet skin regions.
static const DgUvRect UV_SHELL = {2, 2, 254, 126};
static const DgUvRect UV_CHIN = {2, 130, 62, 190};
static const DgUvRect UV_VISOR = {66, 130, 126, 190};
static const DgUvRect UV_GOGGLE = {130, 130, 190, 190};
static const DgUvRect UV_LENS = {194, 130, 254, 190};
static const DgUvRect UV_STRAP = {2, 194, 126, 254};
static const DgUvRect UV_HEAD_BLACK = {130, 194, 190, 254};

// The T-pose pivots (elbows, shoulders, knees, hips, hip centre) and the limb lengths.
static const float (*pivots(void))[3]
{
    return g_bikedefs[0]->draw_points;
}

static void tube(DgPart *p, float ax, float ay, float az, float bx, float by, float bz, float ra,
                 float rb, int sides, const DgUvRect &uv)
{
    float a[3] = {ax, ay, az}, b[3] = {bx, by, bz};
    dg_mesh_tube(p, a, b, ra, rb, sides, uv);
}

static void blob(DgPart *p, float cx, float cy, float cz, float rx, float ry, float rz, float power,
                 const DgUvRect &uv, int rings = 10, int segments = 16)
{
    float c[3] = {cx, cy, cz}, r[3] = {rx, ry, rz};
    dg_mesh_blob(p, c, r, power, rings, segments, uv);
}

static void cube(DgPart *p, float cx, float cy, float cz, float hx, float hy, float hz,
                 const DgUvRect &uv)
{
    dg_mesh_cube(p, cx, cy, cz, hx, hy, hz, uv);
}

void dg_rider_weigh(const float pos[3], float w[DG_MESH_MAX_BONES])
{
    const float(*pv)[3] = pivots();
    for (int b = 0; b < DG_MESH_MAX_BONES; b++)
        w[b] = 0;
    float x = pos[0], y = pos[1], ax = fabsf(x);
    int left = x < 0;
    float shoulder = pv[3][0], elbow = pv[1][0], arm_y = pv[3][1];
    float hip_y = pv[7][1], knee_y = pv[5][1];
    if (y > arm_y - 0.45f && ax > shoulder - 0.14f) {
        float f = dg_img_smoothstep(shoulder - 0.14f, shoulder + 0.16f, ax);
        float e = dg_img_smoothstep(elbow - 0.10f, elbow + 0.10f, ax);
        w[8] = 1 - f;
        w[left ? 2 : 3] = f * (1 - e);
        w[left ? 0 : 1] = f * e;
    } else if (y < hip_y + 0.18f) {
        float h = dg_img_smoothstep(hip_y + 0.18f, hip_y - 0.20f, y);
        float k = dg_img_smoothstep(knee_y + 0.10f, knee_y - 0.12f, y);
        w[8] = 1 - h;
        w[left ? 6 : 7] = h * (1 - k);
        w[left ? 4 : 5] = h * k;
    } else {
        w[8] = 1;
    }
}

// The body in the T-pose. The first-person cut keeps only what the rider sees of himself from
// his eyes — forearms, gloves, legs and boots — so the on-bike camera, which sits inside the
// torso, looks out past no jersey, neck brace, shoulders or upper arms.
static DgModel build_body(int first_person)
{
    const float(*pv)[3] = pivots();
    const float *lim = g_bikedefs[0]->limb_lengths;
    DgModel m = dg_mesh_model(DG_RIDER_BONES, DG_RIDER_SKIN_PIXELS, DG_RIDER_SKIN_PIXELS);
    dg_mesh_add_part(&m, 8.0f, 1.0f, 0.25f, 0.25f, 0.25f);
    DgPart *p = &m.parts[0];
    float arm_y = pv[3][1], z = pv[8][2], hip_y = pv[8][1], knee_y = pv[4][1];
    float hand_x = pv[1][0] + lim[1], foot_y = knee_y - lim[3];

    if (!first_person) {
        // Torso in the jersey, the pelvis in the pants, the neck brace.
        blob(p, 0, (arm_y + hip_y) * 0.5f + 0.05f, z + 0.01f, 0.60f, 0.98f, 0.36f, 2.6f, UV_JERSEY,
             14, 20);
        blob(p, 0, hip_y - 0.02f, z + 0.02f, 0.47f, 0.30f, 0.34f, 2.4f, UV_PANTS, 8, 16);
        tube(p, 0, arm_y - 0.05f, z, 0, arm_y + 0.28f, z - 0.02f, 0.16f, 0.15f, 12, UV_NECK);
        float ring_c[3] = {0, arm_y + 0.08f, z}, up[3] = {0, 1, 0};
        dg_mesh_torus(p, ring_c, up, 0.24f, 0.09f, 20, 8, 0, 0, UV_NECK);
    }

    for (int side = -1; side <= 1; side += 2) {
        float s = (float)side;
        float sh = pv[3][0] * s, el = pv[1][0] * s, hx = pv[7][0] * s;
        // Arm: shoulder ball, sleeve to the wrist, elbow ball, glove at the grip.
        // The elbow rides partly on the upper arm, which hangs close to the eye: the first-person
        // sleeve starts where the forearm alone carries it.
        if (!first_person) {
            blob(p, sh + 0.02f * s, arm_y - 0.02f, z, 0.25f, 0.23f, 0.23f, 2.0f, UV_SLEEVE, 8, 12);
            tube(p, sh + 0.05f * s, arm_y, z, el, arm_y, z, 0.20f, 0.165f, 12, UV_SLEEVE);
            blob(p, el, arm_y, z, 0.165f, 0.165f, 0.165f, 2.0f, UV_SLEEVE, 6, 12);
        }
        float cuff = first_person ? el + FP_FOREARM_START * s : el;
        tube(p, cuff, arm_y, z, (hand_x - 0.2f) * s, arm_y, z, 0.165f, 0.13f, 12, UV_SLEEVE);
        tube(p, (hand_x - 0.24f) * s, arm_y, z, (hand_x - 0.12f) * s, arm_y, z, 0.15f, 0.14f, 12,
             UV_GLOVE);
        blob(p, (hand_x - 0.02f) * s, arm_y - 0.01f, z - 0.01f, 0.17f, 0.12f, 0.13f, 2.2f, UV_GLOVE,
             8, 12);
        // Leg: thigh in the pants, knee guard, boot to the sole at the foot point.
        tube(p, hx, hip_y - 0.05f, z + 0.02f, hx, knee_y, z, 0.27f, 0.21f, 12, UV_PANTS);
        blob(p, hx, knee_y + 0.02f, z - 0.10f, 0.19f, 0.24f, 0.16f, 2.3f, UV_PANTS, 8, 12);
        tube(p, hx, knee_y, z, hx, knee_y - 0.42f, z, 0.21f, 0.20f, 12, UV_PANTS);
        tube(p, hx, knee_y - 0.36f, z + 0.01f, hx, foot_y + 0.10f, z + 0.02f, 0.215f, 0.18f, 12,
             UV_BOOT);
        cube(p, hx, foot_y + 0.05f, z - 0.16f, 0.12f, 0.08f, 0.29f, UV_BOOT);
        cube(p, hx, foot_y - 0.02f, z - 0.14f, 0.13f, 0.025f, 0.32f, UV_BODY_BLACK);
        tube(p, hx, knee_y - 0.9f, z, hx, knee_y - 0.96f, z, 0.225f, 0.225f, 12, UV_BODY_BLACK);
    }
    dg_mesh_weigh(&m, dg_rider_weigh);
    return m;
}

DgModel dg_rider_body(void)
{
    return build_body(0);
}

DgModel dg_rider_body_fp(void)
{
    return build_body(1);
}

DgModel dg_rider_head(void)
{
    DgModel m = dg_mesh_model(0, DG_RIDER_SKIN_PIXELS, DG_RIDER_SKIN_PIXELS);
    dg_mesh_add_part(&m, 40.0f, 1.0f, 0.7f, 0.7f, 0.7f);
    dg_mesh_add_part(&m, -1.0f, 0.5f, 1.0f, 1.0f, 1.0f);
    DgPart *p = &m.parts[0], *s = &m.parts[1];
    // Shell, chin bar, the peak over the eyes, goggles on their strap.
    blob(p, 0, 0.10f, 0.04f, 0.40f, 0.42f, 0.46f, 2.2f, UV_SHELL, 14, 24);
    blob(s, 0, 0.10f, 0.04f, 0.404f, 0.424f, 0.464f, 2.2f, UV_SHELL, 14, 24);
    blob(p, 0, -0.17f, -0.28f, 0.31f, 0.15f, 0.20f, 2.6f, UV_CHIN, 8, 16);
    cube(p, 0, -0.20f, -0.47f, 0.09f, 0.05f, 0.03f, UV_HEAD_BLACK);
    float peak_c[3] = {0, 0.38f, -0.50f}, peak_x[3] = {0.30f, 0, 0}, peak_y[3] = {0, 0.02f, 0.005f},
          peak_z[3] = {0, 0.07f, -0.25f};
    dg_mesh_box(p, peak_c, peak_x, peak_y, peak_z, UV_VISOR);
    blob(p, 0, 0.07f, 0.04f, 0.418f, 0.055f, 0.478f, 2.2f, UV_STRAP, 4, 24);
    cube(p, 0, 0.07f, -0.43f, 0.29f, 0.085f, 0.05f, UV_GOGGLE);
    cube(p, 0, 0.07f, -0.475f, 0.25f, 0.065f, 0.008f, UV_LENS);
    cube(s, 0, 0.07f, -0.476f, 0.252f, 0.067f, 0.009f, UV_LENS);
    return m;
}

struct Kit {
    float jersey[3], jersey2[3], pants[3], pants2[3], glove[3], boot[3];
    float shell[3], shell2[3], lens[3];
};

static Kit kit_of(int scheme)
{
    static const Kit KITS[4] = {
        {{0.08f, 0.25f, 0.75f},
         {0.95f, 0.95f, 0.95f},
         {0.12f, 0.12f, 0.14f},
         {0.08f, 0.25f, 0.75f},
         {0.95f, 0.95f, 0.95f},
         {0.92f, 0.92f, 0.92f},
         {0.95f, 0.95f, 0.95f},
         {0.08f, 0.25f, 0.75f},
         {0.55f, 0.35f, 0.10f}},
        {{0.80f, 0.07f, 0.06f},
         {0.08f, 0.08f, 0.08f},
         {0.08f, 0.08f, 0.08f},
         {0.80f, 0.07f, 0.06f},
         {0.08f, 0.08f, 0.08f},
         {0.10f, 0.10f, 0.10f},
         {0.80f, 0.07f, 0.06f},
         {0.08f, 0.08f, 0.08f},
         {0.20f, 0.30f, 0.70f}},
        {{0.30f, 0.75f, 0.10f},
         {0.95f, 0.95f, 0.95f},
         {0.95f, 0.95f, 0.95f},
         {0.30f, 0.75f, 0.10f},
         {0.30f, 0.75f, 0.10f},
         {0.92f, 0.92f, 0.92f},
         {0.08f, 0.08f, 0.08f},
         {0.30f, 0.75f, 0.10f},
         {0.65f, 0.55f, 0.15f}},
        {{0.98f, 0.45f, 0.02f},
         {0.08f, 0.08f, 0.08f},
         {0.20f, 0.20f, 0.22f},
         {0.98f, 0.45f, 0.02f},
         {0.98f, 0.45f, 0.02f},
         {0.10f, 0.10f, 0.10f},
         {0.98f, 0.85f, 0.05f},
         {0.08f, 0.08f, 0.08f},
         {0.30f, 0.30f, 0.32f}},
    };
    return KITS[scheme < 0 || scheme > 3 ? 0 : scheme];
}

static void paint(DgImage *img, const DgUvRect &r, const float rgb[3], float grain, uint32_t seed)
{
    dg_img_paint(img, (int)r.x0 - 2, (int)r.y0 - 2, (int)r.x1 + 2, (int)r.y1 + 2, rgb, grain, seed);
}

// A region painted from a function of its own coordinates u, v in 0..1.
template <typename F>
static void shade(DgImage *img, const DgUvRect &r, F colour)
{
    for (int y = (int)r.y0 - 2; y < (int)r.y1 + 2; y++)
        for (int x = (int)r.x0 - 2; x < (int)r.x1 + 2; x++) {
            if (x < 0 || y < 0 || x >= img->width || y >= img->height)
                continue;
            float rgb[3];
            colour((x - r.x0) / (r.x1 - r.x0), (y - r.y0) / (r.y1 - r.y0), rgb);
            uint8_t *px = dg_img_at(img, x, y);
            float n = 0.02f * (dg_noise_unit(x, y, 31) - 0.5f);
            for (int c = 0; c < 3; c++)
                px[c] = dg_img_byte(rgb[c] + n);
        }
}

static void mix(const float a[3], const float b[3], float t, float out[3])
{
    for (int c = 0; c < 3; c++)
        out[c] = a[c] + (b[c] - a[c]) * t;
}

DgImage dg_rider_body_skin(int scheme)
{
    Kit k = kit_of(scheme);
    DgImage img = dg_img_make(DG_RIDER_SKIN_PIXELS, DG_RIDER_SKIN_PIXELS, 3);
    static const float BLACK[3] = {0.07f, 0.07f, 0.08f};
    // Jersey: wrapped around the torso (u around, v top to bottom), the chest panel at the
    // front (u near 3/4: the -z side), side panels in the second colour.
    shade(&img, UV_JERSEY, [&](float u, float v, float rgb[3]) {
        float front = cosf(2 * PI * (u - 0.75f));
        float t = front > 0.55f && v > 0.25f && v < 0.7f ? 1.0f : 0.0f;
        float side = fabsf(cosf(2 * PI * u)) > 0.9f ? 1.0f : 0.0f;
        mix(k.jersey, k.jersey2, fmaxf(t * 0.85f, side), rgb);
        if (v > 0.88f)
            mix(rgb, BLACK, 0.6f, rgb);
    });
    // Sleeves: the jersey colour with a band in the second colour.
    shade(&img, UV_SLEEVE, [&](float, float v, float rgb[3]) {
        mix(k.jersey, k.jersey2, v > 0.45f && v < 0.6f ? 1.0f : 0.0f, rgb);
    });
    // Pants: the main colour with a stripe down the side and darker knees.
    shade(&img, UV_PANTS, [&](float u, float v, float rgb[3]) {
        float stripe = fabsf(cosf(2 * PI * u)) > 0.85f ? 1.0f : 0.0f;
        mix(k.pants, k.pants2, stripe, rgb);
        (void)v;
    });
    paint(&img, UV_GLOVE, k.glove, 0.03f, 41);
    shade(&img, UV_BOOT, [&](float, float v, float rgb[3]) {
        mix(k.boot, BLACK, v > 0.85f || fmodf(v * 5.0f, 1.0f) < 0.12f ? 0.8f : 0.0f, rgb);
    });
    paint(&img, UV_NECK, BLACK, 0.03f, 42);
    paint(&img, UV_BODY_BLACK, BLACK, 0.02f, 43);
    return img;
}

DgImage dg_rider_head_skin(int scheme)
{
    Kit k = kit_of(scheme);
    DgImage img = dg_img_make(DG_RIDER_SKIN_PIXELS, DG_RIDER_SKIN_PIXELS, 3);
    static const float BLACK[3] = {0.06f, 0.06f, 0.07f}, FRAME[3] = {0.92f, 0.92f, 0.92f};
    // Shell: two stripes running over the crown from front to back, the lower rim dark.
    shade(&img, UV_SHELL, [&](float u, float v, float rgb[3]) {
        float across = sinf(2 * PI * u);
        float stripe = (fabsf(across) < 0.12f && v < 0.55f) ? 1.0f : 0.0f;
        float flame = v > 0.45f && v < 0.62f && fmodf(u * 8.0f, 1.0f) < 0.5f ? 0.7f : 0.0f;
        mix(k.shell, k.shell2, fmaxf(stripe, flame), rgb);
        if (v > 0.9f)
            mix(rgb, BLACK, 0.7f, rgb);
    });
    paint(&img, UV_CHIN, k.shell2, 0.02f, 51);
    paint(&img, UV_VISOR, k.shell, 0.02f, 52);
    paint(&img, UV_GOGGLE, FRAME, 0.02f, 53);
    shade(&img, UV_LENS, [&](float, float v, float rgb[3]) {
        float hi[3] = {0.9f, 0.85f, 0.5f};
        mix(hi, k.lens, v, rgb);
    });
    shade(&img, UV_STRAP, [&](float u, float, float rgb[3]) {
        mix(BLACK, k.shell2, fmodf(u * 12.0f, 1.0f) < 0.4f ? 0.8f : 0.0f, rgb);
    });
    paint(&img, UV_HEAD_BLACK, BLACK, 0.02f, 54);
    return img;
}

void dg_rider_make(std::vector<DgFile> *files)
{
    DgModel body = dg_rider_body(), head = dg_rider_head();
    DgModel fp = dg_rider_body_fp();
    files->push_back({"rider_body.zv.gz", dg_img_gzip(dg_mesh_encode(&body, "rider_body"))});
    files->push_back({"rider_body_fp.zv.gz", dg_img_gzip(dg_mesh_encode(&fp, "rider_body_fp"))});
    files->push_back({"rider_head.zv.gz", dg_img_gzip(dg_mesh_encode(&head, "rider_head"))});
    for (int scheme = 0; scheme <= 3; scheme++) {
        std::string tail = scheme ? "-alt" + std::to_string(scheme) + ".png" : ".png";
        DgImage b = dg_rider_body_skin(scheme), h = dg_rider_head_skin(scheme);
        files->push_back({"rider_body" + tail, dg_img_encode_png(&b)});
        files->push_back({"rider_head" + tail, dg_img_encode_png(&h)});
    }
}
