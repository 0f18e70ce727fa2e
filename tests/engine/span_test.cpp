// Tests of the pixel spans: both forms against worked values of their fixed-point arithmetic.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "engine/image/span.h"

namespace {

// Draws short pixel spans from small fixed images and compares the output byte by byte with known
// results. A row of the case table goes through run(), which picks the span function by kind and
// form and returns the drawn buffer; the table test then checks drawn, undrawn and guard bytes
// separately. The MMX and plain forms round differently, so a row holds one expected result for
// each. Two further tests sweep ranges too large for a table: pairs of colour and alpha, and a
// whole image sampled at its texel centres.
enum { NEAREST, BILINEAR, MODULATE };

// Blend sources (RGBA) and light images (RGB).
const uint8_t TRANSPARENT[] = {200, 100, 50, 0};
const uint8_t OPAQUE[] = {200, 100, 50, 255};
// The case that uses this swaps 240 and 17 in the destination and keeps the same 90. Alpha 1 moves
// 240 toward 17 by 223 / 255, to about 239.1, which the MMX form stores as 240 and the plain form
// as 239. The 90 must come out unchanged, as source and destination agree there.
const uint8_t FAINT[] = {17, 240, 90, 1, 240, 17, 90, 254};   // 2 x 1, alpha 1 and 254
const uint8_t QUAD[] = {10, 20, 30,  255, 200, 100, 50,  255, // 2 x 2
                        0,  90, 255, 255, 255, 255, 255, 255};
// A red value names the texel it came from: 6 can only be column 2 of row 1.
const uint8_t GRID[] = {1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, // 3 x 2, red = index + 1
                        4, 0, 0, 255, 5, 0, 0, 255, 6, 0, 0, 255};
const uint8_t COLUMN[] = {10, 20, 30, 255, 50, 60, 70, 128, 90, 100, 110, 0}; // 1 x 3
const uint8_t LIGHT_HALF[] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
// Dark, then full light, in both rows. Half a texel across gives 127.5, close to the 128 that
// leaves a pixel almost as it was.
const uint8_t LIGHT_STEP[] = {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255};
const uint8_t LIGHT_MIX[] = {0, 64, 255, 255, 64, 0, 0, 64, 255, 255, 64, 0};
const uint8_t LIGHT_FULL[] = {255, 0, 128, 255, 0, 128, 255, 0, 128, 255, 0, 128};

struct SpanCase {
    const char *name;
    // run() treats a value other than NEAREST and BILINEAR as MODULATE.
    int kind;
    const uint8_t *src;
    int w, h; // the modulate spans read w as the light image's row width
    // Start position and step per pixel in 16.16. The modulate spans take no dv, so their row
    // position is fixed along the span.
    int u, v, du, dv;
    // At most 3, because the arrays below hold 9 bytes at 3 bytes a pixel.
    int count;
    // Bytes left out of an initialiser are 0, so {} means a black destination.
    uint8_t before[9];
    uint8_t mmx[9];   // expected pixels after the MMX form
    uint8_t plain[9]; // expected pixels after the plain form
};

const int T = 65536; // one texel in 16.16

// The second pixel of "bilinear half way between two texels" has u = 1.25 and v = 0.75 texels.
// Less the half texel to a centre, that weighs column 1 by 0.75 and row 1 by 0.25: red is 152.5 in
// row 0 and 191.25 in row 1, together 162.2, stored as 162. Modulate positions have no such half
// texel, so u = 0 is already a centre there.
const SpanCase CASES[] = {
    {"nearest alpha 0 leaves the pixel",
     NEAREST,
     TRANSPARENT,
     1,
     1,
     0,
     0,
     0,
     0,
     1,
     {1, 2, 3},
     {1, 2, 3},
     {1, 2, 3}},
    {"bilinear alpha 0 leaves the pixel",
     BILINEAR,
     TRANSPARENT,
     1,
     1,
     T / 2,
     T / 2,
     0,
     0,
     1,
     {1, 2, 3},
     {1, 2, 3},
     {1, 2, 3}},
    {"nearest alpha 255 copies the source",
     NEAREST,
     OPAQUE,
     1,
     1,
     0,
     0,
     0,
     0,
     2,
     {1, 2, 3, 4, 5, 6},
     {200, 100, 50, 200, 100, 50},
     {200, 100, 50, 200, 100, 50}},
    {"nearest alpha 1 and 254",
     NEAREST,
     FAINT,
     2,
     1,
     0,
     0,
     T,
     0,
     2,
     {240, 17, 90, 17, 240, 90},
     {240, 17, 90, 240, 17, 90},
     {239, 17, 90, 239, 17, 90}},
    {"nearest below the image takes column and row 0",
     NEAREST,
     GRID,
     3,
     2,
     -70000,
     -1,
     100000,
     0,
     3,
     {},
     {1, 0, 0, 1, 0, 0, 2, 0, 0},
     {1, 0, 0, 1, 0, 0, 2, 0, 0}},
    {"nearest beyond the image takes the last column and row",
     NEAREST,
     GRID,
     3,
     2,
     2 * T,
     9 * T,
     T,
     -T,
     3,
     {},
     {6, 0, 0, 6, 0, 0, 6, 0, 0},
     {6, 0, 0, 6, 0, 0, 6, 0, 0}},
    {"bilinear at the centre of texel (0, 0) is that texel",
     BILINEAR,
     QUAD,
     2,
     2,
     T / 2,
     T / 2,
     0,
     0,
     1,
     {},
     {10, 20, 30},
     {10, 20, 30}},
    {"bilinear half way between two texels",
     BILINEAR,
     QUAD,
     2,
     2,
     T,
     T / 2,
     T / 4,
     T / 4,
     2,
     {},
     {105, 60, 40, 162, 113, 97},
     {105, 60, 40, 162, 113, 97}},
    {"bilinear beyond the image holds to the corner",
     BILINEAR,
     QUAD,
     2,
     2,
     10 * T,
     -5 * T,
     0,
     0,
     1,
     {},
     {200, 100, 50},
     {199, 99, 49}},
    {"bilinear on a one-texel-wide image filters alpha too",
     BILINEAR,
     COLUMN,
     1,
     3,
     7 * T,
     T,
     0,
     T / 2,
     2,
     {200, 200, 200, 200, 200, 200},
     {72, 79, 87, 125, 130, 135},
     {72, 80, 87, 124, 129, 134}},
    {"bilinear on a single texel",
     BILINEAR,
     OPAQUE,
     1,
     1,
     -3 * T,
     5 * T,
     T,
     T,
     2,
     {},
     {200, 100, 50, 200, 100, 50},
     {200, 100, 50, 200, 100, 50}},
    {"modulate by 128 at a texel centre",
     MODULATE,
     LIGHT_HALF,
     2,
     2,
     0,
     0,
     0,
     0,
     1,
     {200, 100, 50},
     {201, 100, 50},
     {200, 100, 50}},
    {"modulate half way between dark and full light",
     MODULATE,
     LIGHT_STEP,
     2,
     2,
     T / 2,
     0,
     0,
     0,
     1,
     {100, 100, 100},
     {100, 100, 100},
     {99, 99, 99}},
    {"modulate between rows and columns",
     MODULATE,
     LIGHT_MIX,
     2,
     2,
     T / 4,
     40000,
     0,
     0,
     1,
     {100, 200, 60},
     {50, 100, 90},
     {49, 100, 89}},
    {"modulate saturates at full light",
     MODULATE,
     LIGHT_FULL,
     2,
     2,
     0,
     0,
     0,
     0,
     1,
     {200, 200, 200},
     {255, 0, 201},
     {255, 0, 200}},
    {"a count of 0 draws nothing",
     NEAREST,
     OPAQUE,
     1,
     1,
     0,
     0,
     0,
     0,
     0,
     {1, 2, 3},
     {1, 2, 3},
     {1, 2, 3}},
    {"an image without texels draws nothing",
     BILINEAR,
     OPAQUE,
     0,
     1,
     0,
     0,
     0,
     0,
     1,
     {1, 2, 3},
     {1, 2, 3},
     {1, 2, 3}},
    {"modulate with a count of 0 draws nothing",
     MODULATE,
     LIGHT_HALF,
     2,
     2,
     0,
     0,
     0,
     0,
     0,
     {1, 2, 3},
     {1, 2, 3},
     {1, 2, 3}},
};

// Runs one case through one form on a buffer with guard bytes after the span.
std::vector<uint8_t> run(const SpanCase &c, bool mmx)
{
    std::vector<uint8_t> dst(9 + 3, 0xEE);
    // Copies all 9 bytes whatever the count, so that bytes behind a short span have a known value
    // to be checked against.
    memcpy(dst.data(), c.before, 9);
    uint8_t *d = dst.data();
    switch (c.kind) {
    case NEAREST:
        (mmx ? cpu_mmx_blend_nearest : img_blend_nearest)(d, c.count, c.src, c.w, c.h, c.u, c.v,
                                                          c.du, c.dv);
        break;
    case BILINEAR:
        (mmx ? cpu_mmx_blend_bilinear : img_blend_bilinear)(d, c.count, c.src, c.w, c.h, c.u, c.v,
                                                            c.du, c.dv);
        break;
    default:
        (mmx ? cpu_mmx_modulate : img_modulate)(d, c.count, c.src, c.w, c.u, c.v, c.du);
        break;
    }
    return dst;
}

TEST(Span, TableThroughBothForms)
{
    for (const SpanCase &c : CASES) {
        for (int form = 0; form < 2; form++) {
            SCOPED_TRACE(std::string(c.name) + (form ? " (plain)" : " (MMX)"));
            std::vector<uint8_t> got = run(c, form == 0);
            const uint8_t *want = form ? c.plain : c.mmx;
            // A count of 0 makes this 0, and the loop below then expects the whole buffer to equal
            // before.
            int bytes = c.count * 3;
            for (int i = 0; i < 9; i++)
                EXPECT_EQ(got[i], i < bytes ? want[i] : c.before[i]) << "byte " << i;
            for (int i = 9; i < 12; i++)
                EXPECT_EQ(got[i], 0xEE) << "guard byte " << i;
        }
    }
}

// Blending a colour over a pixel of the same colour returns it for every alpha (plain form);
// alpha 255 copies the source for every pair of bytes (both forms).
TEST(Span, PlainBlendOfAColourOverItselfKeepsIt)
{
    for (int a = 0; a < 256; a++) {
        for (int c = 0; c < 256; c++) {
            uint8_t src[4] = {(uint8_t)c, (uint8_t)(255 - c), (uint8_t)(c / 2), (uint8_t)a};
            uint8_t dst[3] = {src[0], src[1], src[2]};
            img_blend_nearest(dst, 1, src, 1, 1, 0, 0, 0, 0);
            ASSERT_EQ(0, memcmp(dst, src, 3)) << "colour " << c << " alpha " << a;
            // Here a is no longer the alpha but a colour byte. Source c over old value a in the
            // first channel runs through all 65536 pairs as the loops turn.
            uint8_t opaque[4] = {(uint8_t)c, (uint8_t)(255 - c), (uint8_t)a, 255};
            uint8_t over[3] = {(uint8_t)a, (uint8_t)c, 7};
            cpu_mmx_blend_nearest(over, 1, opaque, 1, 1, 0, 0, 0, 0);
            ASSERT_EQ(0, memcmp(over, opaque, 3)) << "opaque colour " << c << " over " << a;
        }
    }
}

// At the centre of every texel, with every byte value, the MMX bilinear form returns the texel
// itself (the weight 65534 times c * 257 rounds back to c); the plain form does so everywhere but
// in the last column and row, where its clamp leaves 1/256 of the neighbour before.
TEST(Span, BilinearAtTexelCentresIsExact)
{
    std::vector<uint8_t> img(16 * 16 * 4);
    // i / 64 is the row, at 64 bytes a row. Without it the pattern would repeat every 256 bytes
    // and the value 1 would fall only on i = 183 and its repeats, which are alpha bytes, so no
    // colour channel would ever hold it.
    for (size_t i = 0; i < img.size(); i++)
        img[i] = (uint8_t)(i % 4 == 3 ? 255 : i * 7 + i / 64);
    for (int y = 0; y < 16; y++) {
        uint8_t mmx[16 * 3], plain[16 * 3];
        // Starting at T / 2 with a step of T puts pixel x exactly on the centre of texel x.
        cpu_mmx_blend_bilinear(mmx, 16, img.data(), 16, 16, T / 2, y * T + T / 2, T, 0);
        img_blend_bilinear(plain, 16, img.data(), 16, 16, T / 2, y * T + T / 2, T, 0);
        for (int x = 0; x < 16; x++) {
            for (int c = 0; c < 3; c++) {
                ASSERT_EQ(mmx[x * 3 + c], img[(y * 16 + x) * 4 + c]) << x << "," << y;
                // The table's corner case shows the difference left out here: 200 with 1/256 of
                // its neighbour 10 is 199.3, which the plain form stores as 199.
                if (x < 15 && y < 15) {
                    ASSERT_EQ(plain[x * 3 + c], img[(y * 16 + x) * 4 + c]) << x << "," << y;
                }
            }
        }
    }
}

} // namespace
