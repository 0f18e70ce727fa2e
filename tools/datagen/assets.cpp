// Data generator: font sheets, HUD instruments, the splash picture and the small textures.
#include "tools/datagen/assets.h"

#include <math.h>

#include <algorithm>

#include "tools/datagen/noise.h"

// Draws pictures of the default game data in code and appends them, encoded as PNG, to a file list
// owned by the caller. The font sheets and HUD pictures need an open font, while the small
// textures don't. Each picture is painted from back to front on a fresh image, so the order of the
// fill calls decides what stays visible. The y axis points down throughout, which is why heights
// are subtracted and angles measured from up use a negative cosine. An entry with empty data marks
// a failed encoding and is looked for after the entries are added.
static const float PI = 3.14159265358979f;

// The printable ASCII characters in code order, from '!' to '~', without the space.
static const char TEXT_CHARS[] =
    "!\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

const DgSheetLayout DG_ASSET_FONT_TEXT = {TEXT_CHARS,        50.0f, 1.0f, 0, 1024, 256,
                                          {1.0f, 1.0f, 1.0f}};
// Number plates are 128 pixels square: two digits of the plain sheet or three condensed ones fit
// whole (the game switches to the condensed sheet past 9/8 of the plate's width).
const DgSheetLayout DG_ASSET_FONT_DIGITS = {"0123456789",      88.0f, 1.0f, 1, 1024, 128,
                                            {0.0f, 0.0f, 0.0f}};
// Same digits and size as the plain sheet but 0.66 as wide, so three of them take about the room
// of two plain ones (3 * 0.66 = 1.98).
const DgSheetLayout DG_ASSET_FONT_DIGITS_CONDENSED = {"0123456789",      88.0f, 0.66f, 1, 512, 128,
                                                      {0.0f, 0.0f, 0.0f}};

// Stops at the first sheet that can't be built and leaves the earlier ones in the list. A failed
// encoding isn't reported here: its empty entry is found by dg_assets_make_hud, which checks the
// whole list.
int dg_assets_make_fonts(DgFont *font, std::vector<DgFile> *files)
{
    static const struct {
        const char *name;
        const DgSheetLayout *layout;
    } SHEETS[] = {
        {"font.png", &DG_ASSET_FONT_TEXT},
        {"numbers.png", &DG_ASSET_FONT_DIGITS},
        {"numbers-condensed.png", &DG_ASSET_FONT_DIGITS_CONDENSED},
    };
    for (const auto &sheet : SHEETS) {
        DgImage img;
        if (!dg_text_build_sheet(font, sheet.layout, &img, nullptr))
            return 0;
        files->push_back({sheet.name, dg_img_encode_png(&img)});
    }
    return 1;
}

// --- shapes ------------------------------------------------------------------------------------

// A bar from radius r0 to r1 along the direction `angle` (clockwise from up) around (cx, cy).
static void radial_bar(DgImage *img, float cx, float cy, float angle, float r0, float r1,
                       float width, const float rgba[4])
{
    // (dx, dy) points along the bar and (px, py) is half its width across it. Angle 0 gives (0,
    // -1) and (width / 2, 0), an upright bar above the centre.
    float dx = sinf(angle), dy = -cosf(angle), px = cosf(angle) * width * 0.5f,
          py = sinf(angle) * width * 0.5f;
    // The corners go round the outline, out along one side and back along the other; another order
    // would make the edges cross.
    float pts[8] = {cx + dx * r0 - px, cy + dy * r0 - py, cx + dx * r1 - px, cy + dy * r1 - py,
                    cx + dx * r1 + px, cy + dy * r1 + py, cx + dx * r0 + px, cy + dy * r0 + py};
    dg_img_fill_polygon(img, pts, 4, rgba);
}

// Text with a dark outline of `outline` pixels, centred on x.
static void outlined_text(DgImage *img, DgFont *font, const char *text, float em, float x,
                          float baseline, float outline, const float fill[4], const float edge[4])
{
    // Sixteen copies, PI / 8 apart, go once round a circle of the outline's radius. The fill has
    // to come last, as the copies also cover the inside of the letters.
    for (int k = 0; k < 16; k++) {
        float a = (float)k * PI / 8.0f;
        dg_text_draw_centered(img, font, text, em, x + cosf(a) * outline,
                              baseline + sinf(a) * outline, edge);
    }
    dg_text_draw_centered(img, font, text, em, x, baseline, fill);
}

// Height of a digit's ink above the baseline at a size (to centre digits vertically).
static float digit_height(DgFont *font, float em)
{
    DgGlyph g;
    // Without a glyph for '8' the height is estimated from the size: 21 pixels give about 15.3.
    return dg_text_glyph(font, '8', em, 1.0f, &g) ? (float)g.top : em * 0.73f;
}

// Angle on the dial, clockwise from up, in radians. The scale is 0.046875 of a turn per 1000 rpm,
// starting 0.375 of a turn left of the top: 0 rpm lies at -135 degrees, 8000 rpm straight up and
// 16000 rpm at +135. Ticks, labels and the red band all use it, so a change here moves them
// together.
static float tach_angle(float rpm)
{
    return (rpm * 0.000046875f - 0.375f) * 2.0f * PI;
}

DgImage dg_assets_tach(DgFont *font)
{
    const int S = DG_ASSET_TACH_PIXELS;
    // Lengths below are written for a picture of 256 pixels and multiplied by k, so another size
    // keeps the proportions.
    const float c = S * 0.5f, k = S / 256.0f;
    DgImage img = dg_img_make(S, S, 4);
    const float FACE[4] = {0.07f, 0.07f, 0.09f, 0.94f}, BEZEL[4] = {0.66f, 0.67f, 0.71f, 1.0f};
    const float BEZEL_IN[4] = {0.28f, 0.28f, 0.30f, 1.0f}, RED[4] = {0.86f, 0.10f, 0.08f, 1.0f};
    const float WHITE[4] = {0.96f, 0.96f, 0.96f, 1.0f}, GREY[4] = {0.62f, 0.62f, 0.64f, 1.0f};
    const float WINDOW[4] = {0.02f, 0.02f, 0.03f, 1.0f};
    dg_img_fill_disc(&img, c, c, 126.5f * k, FACE);
    dg_img_fill_ring(&img, c, c, 118.0f * k, 126.5f * k, -PI, PI, BEZEL);
    dg_img_fill_ring(&img, c, c, 115.5f * k, 118.0f * k, -PI, PI, BEZEL_IN);
    // Painted before the ticks, so the white marks stay visible across the red band.
    dg_img_fill_ring(&img, c, c, 99.0f * k, 113.0f * k, tach_angle(DG_ASSET_TACH_REDLINE_RPM),
                     tach_angle(DG_ASSET_TACH_MAX_RPM), RED);
    // A tick every 500 rpm. All end at radius 113, but those at full thousands start further in,
    // at 95 instead of 105, and are wider.
    for (int rpm = 0; rpm <= (int)DG_ASSET_TACH_MAX_RPM; rpm += 500) {
        bool major = rpm % 1000 == 0;
        radial_bar(&img, c, c, tach_angle((float)rpm), (major ? 95.0f : 105.0f) * k, 113.0f * k,
                   (major ? 3.4f : 1.8f) * k, WHITE);
    }
    float em = 21.0f * k, half = digit_height(font, em) * 0.5f;
    for (int n = 0; n <= (int)(DG_ASSET_TACH_MAX_RPM / 1000.0f); n += 2) {
        char label[8];
        snprintf(label, sizeof label, "%d", n);
        float a = tach_angle(n * 1000.0f);
        // Text is placed by its baseline, so half a digit's height is added to bring the middle of
        // the label onto the circle of radius 78.
        dg_text_draw_centered(&img, font, label, em, c + sinf(a) * 78.0f * k,
                              c - cosf(a) * 78.0f * k + half, WHITE);
    }
    dg_text_draw_centered(&img, font, "x1000 rpm", 12.0f * k, c, c + 92.0f * k, GREY);
    // The window the gear indicator is drawn into.
    dg_img_fill_disc(&img, c, c, 46.0f * k, BEZEL_IN);
    // Slightly smaller than the disc before it, which leaves a rim 3 units wide.
    dg_img_fill_disc(&img, c, c, 43.0f * k, WINDOW);
    return img;
}

DgImage dg_assets_shifter(DgFont *font)
{
    const int S = DG_ASSET_SHIFTER_PIXELS;
    const float cell = S / 3.0f, em = cell * 0.78f;
    DgImage img = dg_img_make(S, S, 4);
    for (int p = 0; p < 4 * S * S; p += 4) // transparent white, so the cells' edges blend cleanly
        img.pixels[(size_t)p] = img.pixels[(size_t)p + 1] = img.pixels[(size_t)p + 2] = 255;
    const float FILL[4] = {1.0f, 1.0f, 1.0f, 1.0f}, EDGE[4] = {0.0f, 0.0f, 0.0f, 0.85f};
    float half = digit_height(font, em) * 0.5f;
    // Cell g (row after row from the top left) shows gear g, which riders call gear g + 1; the
    // bikes have at most six gears, so the last three cells stay empty.
    for (int g = 0; g < 6; g++) {
        char label[2] = {(char)('1' + g), 0};
        // Centre of the cell: g = 4 gives column 1 and row 1, so 1.5 cells across and down, with
        // the label "5".
        float x = ((float)(g % 3) + 0.5f) * cell, y = ((float)(g / 3) + 0.5f) * cell;
        outlined_text(&img, font, label, em, x, y + half, 3.0f, FILL, EDGE);
    }
    return img;
}

DgImage dg_assets_pitboard(void)
{
    const int S = DG_ASSET_PITBOARD_PIXELS;
    const float k = S / 256.0f;
    DgImage img = dg_img_make(S, S, 4);
    const float FRAME[4] = {0.13f, 0.13f, 0.15f, 1.0f}, BOARD[4] = {0.97f, 0.95f, 0.84f, 1.0f};
    const float POLE[4] = {0.45f, 0.45f, 0.48f, 1.0f}, BOLT[4] = {0.75f, 0.75f, 0.78f, 1.0f};
    // The game shows rows 0.1875 to 0.875 of the picture and writes its lines from about 0.2 to
    // 0.98 across and 0.22 to 0.75 down, so the board covers that and the pole hangs below it.
    dg_img_fill_round_rect(&img, 118.0f * k, 190.0f * k, 138.0f * k, 224.0f * k, 3.0f * k, POLE);
    // Covers the top of the pole, from 190 to 198. The pole ends at 224 / 256 = 0.875, the last
    // row shown. The board that follows is 7 units smaller on each side, which leaves the frame
    // visible as a border.
    dg_img_fill_round_rect(&img, 30.0f * k, 50.0f * k, 252.0f * k, 198.0f * k, 12.0f * k, FRAME);
    dg_img_fill_round_rect(&img, 37.0f * k, 57.0f * k, 245.0f * k, 191.0f * k, 7.0f * k, BOARD);
    // Each bolt sits 5 units inside the board's edges, so these numbers must move with the board.
    const float bolts[4][2] = {{42, 62}, {240, 62}, {42, 186}, {240, 186}};
    for (const auto &b : bolts)
        dg_img_fill_disc(&img, b[0] * k, b[1] * k, 2.5f * k, BOLT);
    return img;
}

// A bar of the given width between two points, with round ends (a limb of the rider).
static void limb(DgImage *img, float x0, float y0, float x1, float y1, float width,
                 const float rgba[4])
{
    float dx = x1 - x0, dy = y1 - y0, len = hypotf(dx, dy);
    // Two equal points have no direction and would divide by zero below; nothing is drawn for
    // them, not even the round ends.
    if (len <= 0.0f)
        return;
    float px = -dy / len * width * 0.5f, py = dx / len * width * 0.5f;
    float pts[8] = {x0 + px, y0 + py, x1 + px, y1 + py, x1 - px, y1 - py, x0 - px, y0 - py};
    dg_img_fill_polygon(img, pts, 4, rgba);
    dg_img_fill_disc(img, x0, y0, width * 0.5f, rgba);
    dg_img_fill_disc(img, x1, y1, width * 0.5f, rgba);
}

// A rider and bike in the air, as a silhouette; points relative to the bike's centre, y down.
static void title_rider(DgImage *img, float bx, float by, float scale, float tilt,
                        const float ink[4])
{
    float c = cosf(tilt), s = sinf(tilt);
    // Turns a point by the tilt, scales it and moves it to the bike's place. With y down, a
    // positive tilt lowers the front, which is on the positive x side.
    auto at = [&](float x, float y, float *ox, float *oy) {
        *ox = bx + (x * c - y * s) * scale;
        *oy = by + (x * s + y * c) * scale;
    };
    static const float BODY[] = {-64, -10, -22, -17, 16,  -23, 34,  -27, 37,  -15,
                                 21,  4,   -8,  12,  -24, 1,   -42, -4,  -64, -4};
    static const float FRONT_FENDER[] = {40, -8, 70, -2, 68, 3, 40, -2};
    std::vector<float> pts;
    // make_pair turns both arrays into plain pointers, which gives the pairs one type but loses
    // the lengths. The point counts are therefore written by hand and must match the tables: 10
    // and 4.
    for (const auto &poly : {std::make_pair(BODY, 10), std::make_pair(FRONT_FENDER, 4)}) {
        pts.resize((size_t)poly.second * 2);
        for (int i = 0; i < poly.second; i++)
            at(poly.first[2 * i], poly.first[2 * i + 1], &pts[(size_t)(2 * i)],
               &pts[(size_t)(2 * i + 1)]);
        dg_img_fill_polygon(img, pts.data(), poly.second, ink);
    }
    // Bars between joints: fork, swingarm, handlebar, then the rider standing on the pegs.
    static const float BARS[][5] = {
        {31, -24, 52, 20, 8}, {-6, 4, -50, 20, 7},    {27, -28, 18, -36, 5},
        {-5, 6, 9, -15, 9},   {9, -15, -12, -31, 11}, {-12, -31, 7, -58, 16},
        {7, -56, 21, -44, 8}, {21, -44, 23, -34, 7},
    };
    // The points are scaled by the helper, but the width in b[4] has to be scaled here. Bars that
    // meet share a point, such as (9, -15), where the round ends close the joint.
    for (const auto &b : BARS) {
        float x0, y0, x1, y1;
        at(b[0], b[1], &x0, &y0);
        at(b[2], b[3], &x1, &y1);
        limb(img, x0, y0, x1, y1, b[4] * scale, ink);
    }
    float hx, hy;
    at(19, -67, &hx, &hy);
    dg_img_fill_disc(img, hx, hy, 11.0f * scale, ink);
    // The wheel centres (-50, 20) and (52, 20) are also the ends of the swingarm and fork bars, so
    // they have to change together.
    for (float wx : {-50.0f, 52.0f}) {
        float x, y;
        at(wx, 20, &x, &y);
        dg_img_fill_ring(img, x, y, 19.0f * scale, 27.0f * scale, -PI, PI, ink);
        dg_img_fill_disc(img, x, y, 6.0f * scale, ink);
        for (int k = 0; k < 3; k++) { // a few spokes
            float a = (float)k * PI / 3.0f + 0.3f;
            // Each bar spans the whole wheel, so three of them make six spokes. They reach radius
            // 20, just past the rim's inner edge at 19, and leave no gap.
            limb(img, x - cosf(a) * 20.0f * scale, y - sinf(a) * 20.0f * scale,
                 x + cosf(a) * 20.0f * scale, y + sinf(a) * 20.0f * scale, 1.5f * scale, ink);
        }
    }
}

DgImage dg_assets_title(DgFont *font)
{
    const int W = DG_ASSET_TITLE_WIDTH, H = DG_ASSET_TITLE_HEIGHT;
    DgImage img = dg_img_make(W, H, 4);
    const float TOP[3] = {0.04f, 0.06f, 0.20f}, MID[3] = {0.45f, 0.28f, 0.42f},
                LOW[3] = {0.98f, 0.58f, 0.26f};
    const float sun_x = 880.0f, sun_y = 352.0f;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // The sky's colours run down to row 360, not to the bottom: TOP to MID until t = 0.55
            // (row 198), then MID to LOW. Below row 360 the min holds the last colour.
            float t = (float)y / 360.0f, rgb[3];
            for (int c = 0; c < 3; c++)
                rgb[c] = t < 0.55f
                             ? TOP[c] + (MID[c] - TOP[c]) * (t / 0.55f)
                             : MID[c] + (LOW[c] - MID[c]) * std::min(1.0f, (t - 0.55f) / 0.45f);
            float d = hypotf(x - sun_x, y - sun_y);
            // A halo that fades with distance plus a solid disc of radius 58. At the centre the
            // sum is 1.55, so dg_img_byte is handed values above 1 there.
            float glow = 0.55f * expf(-d / 120.0f) + (d < 58.0f ? 1.0f : 0.0f);
            const float SUN[3] = {1.0f, 0.86f, 0.55f};
            uint8_t *p = dg_img_at(&img, x, y);
            for (int c = 0; c < 3; c++)
                p[c] = dg_img_byte(rgb[c] + SUN[c] * glow);
            p[3] = 255;
        }
    // Far hills, then the near ground with a table-top jump.
    const float HILLS[4] = {0.26f, 0.14f, 0.22f, 1.0f}, GROUND[4] = {0.07f, 0.04f, 0.06f, 1.0f};
    std::vector<float> far, near;
    for (int x = 0; x <= W; x += 8) {
        far.push_back((float)x);
        far.push_back(372.0f - 70.0f * dg_noise_fbm(x / 160.0f, 0.5f, 3, 5u));
    }
    // The two bottom corners, right before left, carry on from the last ridge point and close the
    // outline under the hills.
    far.insert(far.end(), {(float)W, (float)H, 0.0f, (float)H});
    dg_img_fill_polygon(&img, far.data(), (int)far.size() / 2, HILLS);
    for (int x = 0; x <= W; x += 8) {
        float y = 430.0f - 18.0f * dg_noise_fbm(x / 240.0f, 3.5f, 2, 6u);
        float jump = 0.0f; // take-off, flat top and landing between x 560 and 1000
        // The three pieces meet without a step: the curve reaches 60 at x = 640, the top stays at
        // 60 until 840, and the landing falls in a straight line to 0 at 1000. For example, x =
        // 600 gives about 20 and x = 920 gives 30.
        if (x > 560 && x < 1000)
            jump = x < 640   ? 60.0f * powf((x - 560) / 80.0f, 1.6f)
                   : x < 840 ? 60.0f
                             : 60.0f * (1000 - x) / 160.0f;
        near.push_back((float)x);
        near.push_back(y - jump);
    }
    near.insert(near.end(), {(float)W, (float)H, 0.0f, (float)H});
    dg_img_fill_polygon(&img, near.data(), (int)near.size() / 2, GROUND);
    // Drawn in the ground's colour, so it reads as a silhouette. x = 905 lies over the landing
    // slope of the jump.
    title_rider(&img, 905.0f, 296.0f, 1.15f, 0.04f, GROUND);

    const float SHADOW[4] = {0.0f, 0.0f, 0.0f, 0.55f}, FILL[4] = {1.0f, 0.80f, 0.22f, 1.0f};
    const float EDGE[4] = {0.05f, 0.03f, 0.08f, 1.0f}, SUB[4] = {0.93f, 0.93f, 0.96f, 1.0f};
    // The shadow is the same text moved 8 pixels right and down; it comes first so that the title
    // covers most of it.
    dg_text_draw_centered(&img, font, "Kestrun", 170.0f, 512.0f + 8.0f, 220.0f + 8.0f, SHADOW);
    outlined_text(&img, font, "Kestrun", 170.0f, 512.0f, 220.0f, 5.0f, FILL, EDGE);
    outlined_text(&img, font, "MOTOCROSS", 40.0f, 512.0f, 280.0f, 2.5f, SUB, EDGE);
    return img;
}

DgImage dg_assets_roost(void)
{
    const int S = DG_ASSET_ROOST_PIXELS;
    DgImage img = dg_img_make(S, S, 4, 255);
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++) {
            // Pixel centres mapped to -1 to 1, so r is 0 in the middle of the picture and 1 at the
            // middle of each side.
            float dx = (x + 0.5f) / S * 2.0f - 1.0f, dy = (y + 0.5f) / S * 2.0f - 1.0f;
            float r = sqrtf(dx * dx + dy * dy);
            float lumps = 0.8f + 0.2f * dg_noise_fbm(x / 6.0f, y / 6.0f, 2, 31u);
            // The limits are given from high to low, so the value is 1 up to radius 0.15 and falls
            // to 0 at radius 1, which leaves the corners transparent. Squaring it below thins the
            // outer part: 0.5 becomes 0.25.
            float a = dg_img_smoothstep(1.0f, 0.15f, r);
            dg_img_at(&img, x, y)[3] = dg_img_byte(a * a * lumps);
        }
    return img;
}

int dg_assets_make_hud(DgFont *font, std::vector<DgFile> *files)
{
    DgImage tach = dg_assets_tach(font), shifter = dg_assets_shifter(font),
            pitboard = dg_assets_pitboard();
    DgImage title = dg_assets_title(font);
    files->push_back({"tach.png", dg_img_encode_png(&tach)});
    files->push_back({"shifter.png", dg_img_encode_png(&shifter)});
    files->push_back({"pitboard.png", dg_img_encode_png(&pitboard)});
    files->push_back({"title.png", dg_img_encode_png(&title)});
    // Goes over the whole list, not just the four pictures added here, so entries from earlier
    // calls are checked too.
    for (const DgFile &f : *files)
        if (f.data.empty())
            return 0;
    return 1;
}

// Needs no font, so it can run after the font is closed. It returns nothing; a picture that failed
// to encode stays in the list with empty data for the caller to find.
void dg_assets_make_misc(std::vector<DgFile> *files)
{
    DgImage white = dg_img_make(8, 8, 3, 255);
    files->push_back({"colors/white.png", dg_img_encode_png(&white)});
    DgImage roost = dg_assets_roost();
    files->push_back({"roost.png", dg_img_encode_png(&roost)});
}
