// Data generator: the default track's ground — heights, tile map and rules, material pictures,
// light, shadows and decals, all following the course description.
#include "tools/datagen/ground.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "terrain/terrain.h"
#include "tools/datagen/course.h"
#include "tools/datagen/layout.h"
#include "tools/datagen/noise.h"

static const char *const MATERIAL_NAMES[DG_GROUND_MATERIALS] = {"grass", "dirt", "hardpack"};
// Alternative pictures per material: dirt and hard-pack cover long stretches seen from low down,
// where a repeat shows most.
static const int MATERIAL_ALTS[DG_GROUND_MATERIALS] = {3, 4, 3};

// What each material does to a tyre, to the dirt it throws and to the ruts it takes.
static const char *const MATERIAL_RULES[DG_GROUND_MATERIALS] = {
    // grass: grips well rolling, lets go sooner when it slides, drags more, throws a little turf
    "friction 1.05 2\n"
    "friction 0.85 12\n"
    "friction 0.6 40\n"
    "roll_resist 7 26 5\n"
    "roll_resist 9 30 60\n"
    "roost count=3 slip_threshold=6 size=0.2 grow=2 drag=1 vscale=0.7 randomize=8 r=92 g=118 b=54 "
    "a=230 "
    "fade_a=-256\n"
    "erode_depth 0.25\n"
    "erode_lower 90\n"
    "erode_upper 220\n"
    "erode_displacement 1\n"
    "erode_radius 3\n",
    // dirt: the loose, prepared track surface; sprays and splashes, ruts deepest
    "friction 1.1 2\n"
    "friction 1 10\n"
    "friction 0.8 35\n"
    "roll_resist 5 18 5\n"
    "roll_resist 6 22 60\n"
    "roost count=10 slip_threshold=4 size=0.25 grow=4 drag=0.5 r=118 g=88 b=60 a=255 fade_a=-256\n"
    "roost splash=1 count=4 slip_threshold=8 size=0.35 grow=3 drag=0.8 vscale=0.6 randomize=6 "
    "r=104 g=78 b=54 "
    "a=255 fade_a=-128\n"
    "erode_depth 1\n"
    "erode_lower 50\n"
    "erode_upper 150\n"
    "erode_displacement 2\n"
    "erode_radius 4\n"
    "erode_max_slope 0.25\n"
    "erode_off_speed 10\n"
    "erode_on_speed 15\n",
    // hard-pack: the start straight, packed and polished; most grip, least drag, a little dust
    "friction 1.2 2\n"
    "friction 1.05 15\n"
    "friction 0.85 40\n"
    "roll_resist 4 12 5\n"
    "roll_resist 5 15 60\n"
    "roost count=4 slip_threshold=5 size=0.3 grow=6 drag=0.9 randomize=10 r=170 g=150 b=120 a=180 "
    "fade_a=-384\n"
    "erode_depth 0.3\n"
    "erode_lower 80\n"
    "erode_upper 200\n"
    "erode_displacement 1.2\n"
    "erode_radius 3.5\n",
};

// The two material pairs that meet on this track and have transition pictures: grass around the
// dirt track, dirt around the hard-pack start.
static const int PAIRS[2][2] = {{DG_GROUND_GRASS, DG_GROUND_DIRT},
                                {DG_GROUND_DIRT, DG_GROUND_HARDPACK}};

const std::vector<DgGroundTile> &dg_ground_tiles(void)
{
    static std::vector<DgGroundTile> tiles;
    if (tiles.empty()) {
        for (int m = 0; m < DG_GROUND_MATERIALS; m++)
            tiles.push_back({m, m, 0, 0});
        for (int m = 0; m < DG_GROUND_MATERIALS; m++)
            for (int a = 1; a <= MATERIAL_ALTS[m]; a++)
                tiles.push_back({m, m, 0, a});
        for (const auto &pair : PAIRS)
            for (int mask = 1; mask < 15; mask++)
                tiles.push_back({pair[0], pair[1], mask, 0});
    }
    return tiles;
}

std::string dg_ground_tile_file(const DgGroundTile &tile)
{
    char name[64];
    if (tile.mask)
        snprintf(name, sizeof name, "%s-%s-%d%d%d%d.png", MATERIAL_NAMES[tile.clear_material],
                 MATERIAL_NAMES[tile.set_material], (tile.mask >> 3) & 1, (tile.mask >> 2) & 1,
                 (tile.mask >> 1) & 1, tile.mask & 1);
    else if (tile.alt)
        snprintf(name, sizeof name, "%s-alt%d.png", MATERIAL_NAMES[tile.clear_material], tile.alt);
    else
        snprintf(name, sizeof name, "%s.png", MATERIAL_NAMES[tile.clear_material]);
    return name;
}

int dg_ground_corner_material(int cx, int cz)
{
    float x = (float)cx * 2.0f * DG_COURSE_SPACING, z = (float)cz * 2.0f * DG_COURSE_SPACING;
    float s, offset;
    if (!dg_course_locate(x, z, &s, &offset))
        return DG_GROUND_GRASS;
    float half = dg_course_width(s) * 0.5f;
    float edge = fabsf(offset);
    if (s <= DG_COURSE_HARDPACK_END && edge <= half - 5.0f)
        return DG_GROUND_HARDPACK;
    // The dirt reaches over the outer lip of the berms, which are part of the surface.
    return edge <= half + 2.5f ? DG_GROUND_DIRT : DG_GROUND_GRASS;
}

// Index of a tile type in dg_ground_tiles(), or -1.
static int dg_ground_find_tile(int clear, int set, int mask, int alt)
{
    const std::vector<DgGroundTile> &tiles = dg_ground_tiles();
    for (size_t i = 0; i < tiles.size(); i++)
        if (tiles[i].clear_material == clear && tiles[i].set_material == set &&
            tiles[i].mask == mask && tiles[i].alt == alt)
            return (int)i;
    return -1;
}

int dg_ground_tile_at(int tx, int tz)
{
    // Corner bits: 8 towards -x -z, 4 towards +x -z, 2 towards -x +z, 1 towards +x +z.
    int corner[4] = {dg_ground_corner_material(tx, tz), dg_ground_corner_material(tx + 1, tz),
                     dg_ground_corner_material(tx, tz + 1),
                     dg_ground_corner_material(tx + 1, tz + 1)};
    static const int BITS[4] = {8, 4, 2, 1};
    bool has[DG_GROUND_MATERIALS] = {false, false, false};
    for (int c : corner)
        has[c] = true;
    if (has[DG_GROUND_GRASS] &&
        has[DG_GROUND_HARDPACK]) { // no picture for three materials: hard-pack as dirt
        for (int &c : corner)
            if (c == DG_GROUND_HARDPACK)
                c = DG_GROUND_DIRT;
        has[DG_GROUND_HARDPACK] = false;
        has[DG_GROUND_DIRT] = true;
    }
    int present = (int)has[0] + (int)has[1] + (int)has[2];
    if (present == 1) {
        int m = corner[0];
        // Alternative pictures break up the repeat, chosen by a hash of the square.
        int alt = (int)(dg_noise_hash(tx, tz, 77u) % (uint32_t)(MATERIAL_ALTS[m] + 1));
        return dg_ground_find_tile(m, m, 0, alt);
    }
    int clear = has[DG_GROUND_GRASS] ? DG_GROUND_GRASS : DG_GROUND_DIRT;
    int set = has[DG_GROUND_HARDPACK] ? DG_GROUND_HARDPACK : DG_GROUND_DIRT;
    int mask = 0;
    for (int k = 0; k < 4; k++)
        if (corner[k] == set)
            mask |= BITS[k];
    return dg_ground_find_tile(clear, set, mask, 0);
}

// --- pictures ----------------------------------------------------------------------------------

static void mix3(const float a[3], const float b[3], float t, float out[3])
{
    for (int c = 0; c < 3; c++)
        out[c] = a[c] + (b[c] - a[c]) * t;
}

// Colour of a material at tile coordinates (u, v): one unit is the part of the picture the game
// shows for one tile-map square. The main picture repeats seamlessly; an alternative differs from
// it only inside the square, so any two pictures of a material meet without a seam.
static void dg_ground_material_colour(int material, int alt, float u, float v, float out[3])
{
    float wu = fminf(fmaxf(u, 0.0f), 1.0f), wv = fminf(fmaxf(v, 0.0f), 1.0f);
    float window = alt ? sinf(3.14159265f * wu) * sinf(3.14159265f * wv) : 0.0f;
    uint32_t seed = 1000u * (uint32_t)material;
    // Alternatives differ in their detail, hardly in their brightness: a brighter or darker
    // square would show the tile lattice as a chequer.
    float vary = alt ? (dg_noise_fbm(u * 6.0f, v * 6.0f, 3, seed + 40u + (uint32_t)alt, 6) - 0.5f) *
                           window * 0.35f
                     : 0.0f;
    float base = dg_noise_fbm(u * 4.0f, v * 4.0f, 4, seed + 1u, 4) + vary;
    switch (material) {
    case DG_GROUND_GRASS: {
        static const float DARK[3] = {0.19f, 0.33f, 0.11f}, LIGHT[3] = {0.34f, 0.50f, 0.18f};
        static const float DRY[3] = {0.50f, 0.52f, 0.26f};
        float blades = dg_noise_fbm(u * 32.0f, v * 32.0f, 2, seed + 2u, 32);
        mix3(DARK, LIGHT, fminf(fmaxf(base * 0.7f + blades * 0.6f - 0.15f, 0.0f), 1.0f), out);
        float dry =
            dg_img_smoothstep(0.62f, 0.8f, dg_noise_fbm(u * 8.0f, v * 8.0f, 2, seed + 3u, 8));
        float patch =
            alt ? dg_img_smoothstep(
                      0.6f, 0.8f, dg_noise_fbm(u * 3.0f, v * 3.0f, 2, seed + 9u + (uint32_t)alt, 3))
                : 0.0f;
        mix3(out, DRY, dry * 0.4f + patch * window * 0.5f, out);
        break;
    }
    case DG_GROUND_DIRT: {
        static const float DARK[3] = {0.34f, 0.24f, 0.16f}, LIGHT[3] = {0.55f, 0.41f, 0.28f};
        static const float CLOD[3] = {0.26f, 0.18f, 0.12f}, STONE[3] = {0.66f, 0.60f, 0.52f};
        // Low contrast at the picture's own scale: the field's slow variation in the baked light
        // carries the larger patches, so the square's repeat does not show as a lattice.
        mix3(DARK, LIGHT, fminf(fmaxf(base * 0.55f + 0.2f, 0.0f), 1.0f), out);
        float clods = dg_noise_fbm(u * 16.0f, v * 16.0f, 2, seed + 4u, 16);
        mix3(out, CLOD, dg_img_smoothstep(0.6f, 0.78f, clods) * 0.45f, out);
        float grit = dg_noise_value(u * 48.0f, v * 48.0f, seed + 5u, 48);
        float more =
            alt ? dg_noise_value(u * 40.0f, v * 40.0f, seed + 6u + (uint32_t)alt, 40) * window
                : 0.0f;
        mix3(out, STONE, dg_img_smoothstep(0.86f, 0.95f, std::max(grit, more)) * 0.8f, out);
        break;
    }
    default: {
        static const float DARK[3] = {0.46f, 0.37f, 0.27f}, LIGHT[3] = {0.60f, 0.50f, 0.38f};
        static const float POLISH[3] = {0.38f, 0.30f, 0.22f};
        mix3(DARK, LIGHT, fminf(fmaxf(base * 0.8f + 0.1f, 0.0f), 1.0f), out);
        // Faint tyre polish along the start straight (east-west), broken up square by square.
        float streak = dg_noise_fbm(u * 2.0f, v * 12.0f, 2, seed + 7u + (uint32_t)alt, 2);
        mix3(out, POLISH, dg_img_smoothstep(0.6f, 0.85f, streak) * 0.2f, out);
        break;
    }
    }
}

static DgImage dg_ground_tile_picture(const DgGroundTile &tile)
{
    const int P = DG_GROUND_TILE_PIXELS;
    const float margin = P / 16.0f, span = P * 0.875f; // the game shows texels 1/16 .. 15/16
    DgImage img = dg_img_make(P, P, 3);
    for (int py = 0; py < P; py++)
        for (int px = 0; px < P; px++) {
            float u = (px + 0.5f - margin) / span, v = (py + 0.5f - margin) / span;
            float c[3];
            dg_ground_material_colour(tile.clear_material, tile.alt, u, v, c);
            if (tile.mask) {
                // Corner weights of the set material, blended across the square, with a ragged
                // edge that vanishes where two corners agree (so neighbours meet exactly).
                float cu = fminf(fmaxf(u, 0.0f), 1.0f), cv = fminf(fmaxf(v, 0.0f), 1.0f);
                float c8 = (tile.mask & 8) ? 1.0f : 0.0f, c4 = (tile.mask & 4) ? 1.0f : 0.0f;
                float c2 = (tile.mask & 2) ? 1.0f : 0.0f, c1 = (tile.mask & 1) ? 1.0f : 0.0f;
                float w = c8 * (1 - cu) * (1 - cv) + c4 * cu * (1 - cv) + c2 * (1 - cu) * cv +
                          c1 * cu * cv;
                float ragged = dg_noise_fbm(u * 4.0f, v * 4.0f, 3, 300u, 4) - 0.5f;
                float e = w + ragged * 4.0f * w * (1.0f - w) * 0.9f;
                float set[3];
                dg_ground_material_colour(tile.set_material, 0, u, v, set);
                mix3(c, set, dg_img_smoothstep(0.4f, 0.6f, e), c);
            }
            uint8_t *p = dg_img_at(&img, px, py);
            for (int k = 0; k < 3; k++)
                p[k] = dg_img_byte(c[k]);
        }
    return img;
}

// A chalk line: white with slightly ragged long edges, `width` x `height` pixels.
static DgImage dg_ground_line_picture(int width, int height, uint32_t seed)
{
    DgImage img = dg_img_make(width, height, 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            float across = (x + 0.5f) / width * 2.0f - 1.0f;
            float edge = 0.72f + 0.18f * (dg_noise_fbm(y / 6.0f, 0.5f, 2, seed) - 0.5f);
            float along = fminf((y + 0.5f) / 3.0f, (height - y - 0.5f) / 3.0f);
            float a =
                dg_img_smoothstep(edge + 0.15f, edge - 0.15f, fabsf(across)) * fminf(along, 1.0f);
            a *= 0.75f + 0.25f * dg_noise_value(x * 0.9f, y * 0.9f, seed + 1u);
            uint8_t *p = dg_img_at(&img, x, y);
            p[0] = p[1] = p[2] = 245;
            p[3] = dg_img_byte(a);
        }
    return img;
}

// Edge decals: a band laid along each boundary between two materials, the inside material on one
// half and the outside one on the other, meeting along a gently ragged line, opaque in the middle
// and fading out at the band's sides and ends. Overlapping bands follow the course's curves, so the
// boundary is smooth where the tile map can only step from square to square.
static const float EDGE_BAND_WIDTH = 9.0f;  // feet across the boundary
static const float EDGE_BAND_LENGTH = 8.0f; // feet along it
static const float EDGE_BAND_STEP = 5.0f;   // feet between band centres
enum { EDGE_PICTURE_W = 64, EDGE_PICTURE_H = 64 };

// The picture's columns run across the band from the right of travel (column 0: the outside
// material) to the left (the inside material); its rows run along the band.
static DgImage dg_ground_edge_picture(int outside, int inside, uint32_t seed)
{
    DgImage img = dg_img_make(EDGE_PICTURE_W, EDGE_PICTURE_H, 4);
    const float tile_ft = 2.0f * DG_COURSE_SPACING;
    for (int y = 0; y < EDGE_PICTURE_H; y++)
        for (int x = 0; x < EDGE_PICTURE_W; x++) {
            float across = ((x + 0.5f) / EDGE_PICTURE_W - 0.5f) * EDGE_BAND_WIDTH; // ft, + inside
            float along = ((y + 0.5f) / EDGE_PICTURE_H - 0.5f) * EDGE_BAND_LENGTH;
            // Material colours at the same scale as the tile pictures (one unit per tile square).
            float u = across / tile_ft + 7.3f, v = along / tile_ft + 3.1f;
            float a[3], b[3], c[3];
            dg_ground_material_colour(outside, 0, u, v, a);
            dg_ground_material_colour(inside, 0, u, v, b);
            float ragged = 0.35f * (dg_noise_fbm(along * 0.5f + 11.0f, 0.5f, 2, seed) - 0.5f) * 2;
            mix3(a, b, dg_img_smoothstep(-0.35f, 0.35f, across + ragged), c);
            float side = dg_img_smoothstep(EDGE_BAND_WIDTH * 0.5f, EDGE_BAND_WIDTH * 0.5f - 1.2f,
                                           fabsf(across));
            float end = dg_img_smoothstep(EDGE_BAND_LENGTH * 0.5f, EDGE_BAND_LENGTH * 0.5f - 1.5f,
                                          fabsf(along));
            uint8_t *p = dg_img_at(&img, x, y);
            for (int k = 0; k < 3; k++)
                p[k] = dg_img_byte(c[k]);
            p[3] = dg_img_byte(side * end);
        }
    return img;
}

// One band centred at offset `off` (to the right of travel) from the centre line at s, its
// outside towards the right when `outside_right`.
static void dg_ground_edge_decal(std::string *out, float s, float off, int outside_right,
                                 const char *picture)
{
    DgCoursePoint p;
    dg_course_point(s, &p);
    float rx = -p.dir_z, rz = p.dir_x;
    float angle = atan2f(p.dir_x, p.dir_z); // the band's length along the direction of travel
    if (!outside_right)
        angle += 3.14159265f; // turned round, its outside half lies to the left
    char line[256];
    snprintf(line, sizeof line, "[%f %f] %f %f %f @" DG_COURSE_TRACK_DIR "/%s\n", p.x + rx * off,
             p.z + rz * off, angle, EDGE_BAND_LENGTH, EDGE_BAND_WIDTH / EDGE_BAND_LENGTH, picture);
    *out += line;
}

// Bands along every material boundary: grass and dirt on both sides all round, dirt and
// hard-pack along the start straight and across its two ends.
static std::string dg_ground_edge_decals(void)
{
    std::string out;
    float lap = dg_course_length();
    for (float s = 0.0f; s < lap; s += EDGE_BAND_STEP) {
        float half = dg_course_width(s) * 0.5f;
        dg_ground_edge_decal(&out, s, half + 2.5f, 1, "edge-grass-dirt.png");
        dg_ground_edge_decal(&out, s, -(half + 2.5f), 0, "edge-grass-dirt.png");
        if (s <= DG_COURSE_HARDPACK_END) {
            dg_ground_edge_decal(&out, s, half - 5.0f, 1, "edge-dirt-hardpack.png");
            dg_ground_edge_decal(&out, s, -(half - 5.0f), 0, "edge-dirt-hardpack.png");
        }
    }
    // Across the track where the hard-pack begins and ends: bands turned a quarter.
    for (int end = 0; end < 2; end++) {
        float s = end ? DG_COURSE_HARDPACK_END : 0.0f;
        DgCoursePoint p;
        dg_course_point(s, &p);
        float rx = -p.dir_z, rz = p.dir_x, half = p.width * 0.5f - 5.0f;
        // Length across the track; the outside (dirt) half before the start, after the end.
        float angle = atan2f(rx, rz) + (end ? 3.14159265f : 0.0f);
        for (float o = -half; o <= half; o += EDGE_BAND_STEP) {
            char line[256];
            snprintf(line, sizeof line,
                     "[%f %f] %f %f %f @" DG_COURSE_TRACK_DIR "/edge-dirt-hardpack.png\n",
                     p.x + rx * o, p.z + rz * o, angle, EDGE_BAND_LENGTH,
                     EDGE_BAND_WIDTH / EDGE_BAND_LENGTH);
            out += line;
        }
    }
    return out;
}

// --- heights, light and shadows --------------------------------------------------------------

void dg_ground_quantise(std::vector<uint16_t> *samples, float *lowest, float *highest)
{
    const float *h = dg_course_grid_heights();
    size_t n = (size_t)DG_COURSE_GRID * DG_COURSE_GRID;
    float lo = h[0], hi = h[0];
    for (size_t i = 1; i < n; i++) {
        lo = std::min(lo, h[i]);
        hi = std::max(hi, h[i]);
    }
    *lowest = floorf(lo) - 1.0f;
    *highest = ceilf(hi) + 1.0f;
    samples->resize(n);
    double scale = 65535.0 / (double)(*highest - *lowest);
    for (size_t i = 0; i < n; i++)
        (*samples)[i] =
            (uint16_t)std::min(65535.0, std::max(0.0, ((double)h[i] - *lowest) * scale + 0.5));
}

// How much of the sky a ground point sees, 0.5 in a deep hollow to 1 on a crest or flat ground:
// the steepest rise of the ground around it in eight directions out to 40 ft.
static float dg_ground_openness(const Terrain *t, float wx, float wz, float h)
{
    float sum = 0.0f;
    for (int k = 0; k < 8; k++) {
        float a = (float)k * 3.14159265f / 4.0f, dx = cosf(a), dz = sinf(a);
        float rise = 0.0f;
        for (float d = 4.0f; d <= 40.0f; d *= 1.5f)
            rise = std::max(rise, (terrain_height_at(t, wx + dx * d, wz + dz * d) - h) / d);
        sum += rise / sqrtf(1.0f + rise * rise); // sine of the horizon's elevation
    }
    return 1.0f - 0.5f * std::min(1.0f, sum / 8.0f * 1.6f);
}

void dg_ground_light(const std::vector<uint16_t> &samples, float lowest, float highest,
                     std::vector<uint8_t> *shadow, std::vector<uint8_t> *shading)
{
    const int N = DG_COURSE_GRID;
    // The heights as the game will have them (dequantised as its loader does), in a terrain record
    // so that the game's own height and normal queries give the light it would compute.
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    std::vector<float> heights((size_t)N * N);
    for (size_t i = 0; i < heights.size(); i++)
        heights[i] = (float)(lowest + samples[i] * ((double)highest - lowest) * (1.0 / 65535.0));
    t->heights = heights.data();
    t->size = N;
    t->spacing = DG_COURSE_SPACING;
    t->levels = DG_COURSE_LEVELS;
    t->world_size = DG_COURSE_WORLD_SIZE;

    float horiz = sqrtf(DG_COURSE_SUN[0] * DG_COURSE_SUN[0] + DG_COURSE_SUN[2] * DG_COURSE_SUN[2]);
    float dx = DG_COURSE_SUN[0] / horiz, dz = DG_COURSE_SUN[2] / horiz,
          rise = DG_COURSE_SUN[1] / horiz;
    shadow->assign((size_t)N * N, 0);
    shading->assign((size_t)N * N * 3, 0);
    const std::vector<float> casters = dg_layout_shadow_casters();
    const float sun[3] = {DG_COURSE_SUN[0], DG_COURSE_SUN[1], DG_COURSE_SUN[2]};
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) {
            size_t at = (size_t)x + (size_t)N * (size_t)z;
            float h0 = heights[at] + 0.25f;
            float wx = (float)x * DG_COURSE_SPACING, wz = (float)z * DG_COURSE_SPACING;
            // March towards the sun until the ray clears the highest ground; the shadow softens with
            // the distance to what casts it.
            float dark = 0.0f;
            for (float d = 1.0f; d < 160.0f && dark < 1.0f; d += d < 16.0f ? 1.0f : 2.0f) {
                float ray = h0 + d * rise;
                if (ray > highest)
                    break;
                float above = terrain_height_at(t, wx + dx * d, wz + dz * d) - ray;
                if (above > 0.0f)
                    dark = std::max(dark, std::min(1.0f, above / (0.4f + 0.05f * d)));
            }
            // The furniture's shadows: trees, the tower and the bales between the point and the
            // sun, soft at their edges.
            for (size_t k = 0; k + 3 < casters.size(); k += 4) {
                float cx = casters[k] - wx, cy = casters[k + 1] - h0, cz = casters[k + 2] - wz;
                float r = casters[k + 3];
                float along = cx * sun[0] + cy * sun[1] + cz * sun[2];
                if (along <= 0.0f)
                    continue;
                float miss = sqrtf(std::max(0.0f, cx * cx + cy * cy + cz * cz - along * along));
                dark = std::max(dark, 0.85f * dg_img_smoothstep(r, r * 0.6f, miss));
            }
            // Hollows, landings and the foot of every face see less of the sky than the crests:
            // that goes into the shadow too, so that ground the game lights again (a rut) gets
            // the same light as before.
            float open = dg_ground_openness(t, wx, wz, heights[at]);
            dark = 1.0f - (1.0f - dark) * open;
            uint8_t sh = dg_img_byte(dark);
            (*shadow)[at] = sh;
            // The game's light: sun colour 1 and ambient 0.5, stored at half scale.
            float n[3];
            terrain_vertex_normal(t, x, z, n);
            float l = DG_COURSE_SUN[0] * n[0] + DG_COURSE_SUN[1] * n[1] + DG_COURSE_SUN[2] * n[2];
            l = std::min(std::max(l, 0.0f), 1.0f);
            float lit = l * (1.0f - (float)sh / 255.0f);
            int v = (int)((lit + 0.5f) * 0.5f * 255.0f);
            uint8_t b = (uint8_t)std::min(std::max(v, 0), 255);
            for (int c = 0; c < 3; c++)
                (*shading)[at * 3 + (size_t)c] = b;
        }
    free(t);
}

// --- the track files ----------------------------------------------------------------------------

static std::vector<uint8_t> bytes_of(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

static std::string dg_ground_tileinfo(void)
{
    std::string out;
    for (const DgGroundTile &tile : dg_ground_tiles()) {
        // A transition behaves as the material that covers most of it.
        int set_corners = __builtin_popcount((unsigned)tile.mask);
        int rules = tile.mask && set_corners >= 2 ? tile.set_material : tile.clear_material;
        out += "texture @" DG_COURSE_TRACK_DIR "/" + dg_ground_tile_file(tile) + "\n";
        out += MATERIAL_RULES[rules];
        out += "addtile\n\n";
    }
    return out;
}

static std::string dg_ground_decals(void)
{
    std::string out = dg_ground_edge_decals();
    char line[256];
    DgCoursePoint gate;
    dg_course_point(DG_COURSE_START_GATE_S, &gate);
    float rx = -gate.dir_z, rz = gate.dir_x; // to the right of travel
    // The start line across the straight, a foot behind the gate.
    float line_angle = atan2f(rx, rz); // the decal's length lies along (sin, cos) of its angle
    snprintf(line, sizeof line, "[%f %f] %f %f %f %s\n", gate.x - gate.dir_x, gate.z - gate.dir_z,
             line_angle, gate.width - 4.0f, 1.2f / (gate.width - 4.0f),
             "@" DG_COURSE_TRACK_DIR "/startline.png");
    out += line;
    // Lane marks between the gate's pieces and at both ends, reaching back over the grid.
    float lane_angle = atan2f(gate.dir_x, gate.dir_z);
    const float length = 14.0f;
    for (int k = 0; k <= DG_COURSE_START_GATE_PIECES; k++) {
        float off = ((float)k - DG_COURSE_START_GATE_PIECES * 0.5f) * DG_COURSE_START_GATE_SPACING;
        float back = 1.5f + length * 0.5f;
        snprintf(line, sizeof line, "[%f %f] %f %f %f %s\n", gate.x + rx * off - gate.dir_x * back,
                 gate.z + rz * off - gate.dir_z * back, lane_angle, length, 0.5f / length,
                 "@" DG_COURSE_TRACK_DIR "/lanemark.png");
        out += line;
    }
    return out;
}

void dg_ground_make_track(std::vector<DgFile> *files)
{
    files->push_back({"desc", bytes_of(DG_COURSE_TRACK_NAME "\n")});

    std::vector<uint16_t> samples;
    float lowest, highest;
    dg_ground_quantise(&samples, &lowest, &highest);
    char header[128];
    snprintf(header, sizeof header, "%d %f %f %f\n:", DG_COURSE_LEVELS, DG_COURSE_SPACING, lowest,
             highest);
    std::vector<uint8_t> hf = bytes_of(header);
    for (uint16_t v : samples) {
        hf.push_back((uint8_t)(v & 0xff));
        hf.push_back((uint8_t)(v >> 8));
    }
    files->push_back({"terrain.hf", hf});

    std::vector<uint8_t> tilemap((size_t)DG_COURSE_TILES * DG_COURSE_TILES);
    for (int tz = 0; tz < DG_COURSE_TILES; tz++)
        for (int tx = 0; tx < DG_COURSE_TILES; tx++)
            tilemap[(size_t)tx + (size_t)DG_COURSE_TILES * (size_t)tz] =
                (uint8_t)dg_ground_tile_at(tx, tz);
    files->push_back({"tilemap", tilemap});

    files->push_back({"tileinfo", bytes_of(dg_ground_tileinfo())});
    for (const DgGroundTile &tile : dg_ground_tiles()) {
        DgImage pic = dg_ground_tile_picture(tile);
        files->push_back({dg_ground_tile_file(tile), dg_img_encode_png(&pic)});
    }

    std::vector<uint8_t> shadow, shading;
    dg_ground_light(samples, lowest, highest, &shadow, &shading);
    DgImage light = dg_img_make(DG_COURSE_GRID, DG_COURSE_GRID, 3);
    light.pixels = shading;
    files->push_back({"shadingx2.ppm", dg_img_encode_ppm(&light)});
    DgImage lit = dg_img_make(DG_COURSE_GRID, DG_COURSE_GRID, 1);
    for (size_t i = 0; i < shadow.size(); i++)
        lit.pixels[i] = (uint8_t)(255 - shadow[i]); // the file holds how lit each point is
    files->push_back({"shadows.pgm", dg_img_encode_pgm(&lit)});

    files->push_back({"decals", bytes_of(dg_ground_decals())});
    DgImage start_line = dg_ground_line_picture(16, 512, 500u);
    files->push_back({"startline.png", dg_img_encode_png(&start_line)});
    DgImage lane = dg_ground_line_picture(16, 256, 600u);
    files->push_back({"lanemark.png", dg_img_encode_png(&lane)});
    DgImage grass_dirt = dg_ground_edge_picture(DG_GROUND_GRASS, DG_GROUND_DIRT, 700u);
    files->push_back({"edge-grass-dirt.png", dg_img_encode_png(&grass_dirt)});
    DgImage dirt_hard = dg_ground_edge_picture(DG_GROUND_DIRT, DG_GROUND_HARDPACK, 800u);
    files->push_back({"edge-dirt-hardpack.png", dg_img_encode_png(&dirt_hard)});
}
