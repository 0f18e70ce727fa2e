// Tests of the in-memory ground compositor: materials, decals and lighting in staging.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "engine/core/cpu.h"
#include "terrain/compose.h"
#include "tests/terrain/compose_world.h"

namespace {

struct Rgb {
    int r, g, b;
};

void expect_pixel(const ComposeWorld &w, int x, int y, Rgb want)
{
    const uint8_t *p = w.pixel(x, y);
    EXPECT_EQ(p[0], want.r) << "pixel " << x << "," << y;
    EXPECT_EQ(p[1], want.g) << "pixel " << x << "," << y;
    EXPECT_EQ(p[2], want.b) << "pixel " << x << "," << y;
}

// Runs body once with the MMX spans and once with the plain ones.
void for_both_forms(const std::function<void(bool)> &body)
{
    int saved = g_cpu_mmx;
    for (int form = 0; form < 2; form++) {
        g_cpu_mmx = form == 0;
        SCOPED_TRACE(form == 0 ? "MMX spans" : "plain spans");
        body(form == 0);
    }
    g_cpu_mmx = saved;
}

// A 2 x 2-entry area at 8 texels: two solid materials, one entry without a material, a
// half-transparent decal over entry (1, 1) and shading 128, which leaves values up to 128 as
// they are in both forms. Only the decal's blend differs between the forms.
TEST(ComposeMemory, AreaGivesExactBytes)
{
    for_both_forms([](bool mmx) {
        ComposeWorld w(8);
        w.material(0, 4, 4, compose_solid(4, 4, 40, 80, 120, 255));
        w.material(1, 4, 4, compose_solid(4, 4, 100, 20, 60, 255));
        w.tile(1, 0, 1);
        w.tile(0, 1, 2); // type 2 has no picture
        w.decal(3, 3, 2, 1, 0, 4, 4, compose_solid(4, 4, 120, 0, 60, 128));
        w.t->decals_drawn = 5;
        ASSERT_EQ(terrain_compose_staging(w.t, 0, 0, 2), 1);
        EXPECT_EQ(w.t->decals_drawn, 5 + 4 + 1);
        Rgb blended = mmx ? Rgb{80, 39, 90} : Rgb{80, 39, 89};
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) {
                Rgb want = y < 4 ? (x < 4 ? Rgb{40, 80, 120} : Rgb{100, 20, 60})
                                 : (x < 4 ? Rgb{0, 0, 0} : blended);
                expect_pixel(w, x, y, want);
            }
        }
    });
}

// The lighting multiplies in at about twice the shading value: 64 halves, 255 doubles and
// saturates; the plain form is exact at texel centres and both agree within one step elsewhere.
TEST(ComposeMemory, ShadingMultipliesIn)
{
    const struct {
        uint8_t light;
        int colour;
        int plain;
    } cases[] = {{64, 100, 50}, {64, 201, 100}, {255, 60, 119}, {255, 200, 255}, {0, 200, 0}};
    for (const auto &c : cases) {
        for_both_forms([&](bool mmx) {
            ComposeWorld w(8, c.light);
            uint8_t v = (uint8_t)c.colour;
            w.material(0, 4, 4, compose_solid(4, 4, v, v, v, 255));
            ASSERT_EQ(terrain_compose_staging(w.t, 6, 9, 2), 1);
            for (int y = 0; y < 8; y++) {
                for (int x = 0; x < 8; x++) {
                    int got = w.pixel(x, y)[0];
                    if (mmx) {
                        EXPECT_NEAR(got, c.plain, 1)
                            << "light " << (int)c.light << " colour " << c.colour;
                    } else {
                        EXPECT_EQ(got, c.plain)
                            << "light " << (int)c.light << " colour " << c.colour;
                    }
                }
            }
        });
    }
}

// Only the central 7/8 of a material is used: an 8 x 8 picture on a 16-pixel entry maps pixel
// centres to texels through 0.0625 * 8 + (p + 0.5) * 0.4375, in both directions.
TEST(ComposeMemory, MaterialSamplesTheCentralPart)
{
    ComposeWorld w(16);
    w.material(0, 8, 8, compose_chain(8, 8, [](int level, int x, int y, uint8_t *p) {
                   p[0] = (uint8_t)(level * 100 + x * 10);
                   p[1] = (uint8_t)(level * 100 + y * 10);
                   p[2] = 0;
                   p[3] = 255;
               }));
    ASSERT_EQ(terrain_compose_staging(w.t, 3, 5, 1), 1);
    const int texel[16] = {0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 5, 5, 6, 6, 7};
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++)
            expect_pixel(w, x, y, Rgb{texel[x] * 10, texel[y] * 10, 0});
    }
}

// Mip levels: a material moves down while it has more than one texel per pixel both ways and
// more than one texel a side; a decal while a pixel step spans two texels or more.
TEST(ComposeMemory, LevelChoice)
{
    auto by_level = [](int level, int, int, uint8_t *p) {
        p[0] = (uint8_t)(10 + level * 20);
        p[1] = p[2] = 0;
        p[3] = 255;
    };
    const struct {
        const char *name;
        bool decal;
        int w, h;
        int level; // expected level of the picture
    } cases[] = {
        {"64 x 64 material on 4 pixels: 14 texels per pixel", false, 64, 64, 4},
        {"8 x 8 material on 4 pixels: 1.75 texels per pixel", false, 8, 8, 1},
        {"1 x 64 material is never moved", false, 1, 64, 0},
        {"16 x 16 decal on 4 pixels: 4 texels per pixel", true, 16, 16, 2},
        {"4 x 4 decal on 4 pixels: one texel per pixel", true, 4, 4, 0},
        {"1 x 16 decal is never moved", true, 1, 16, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ComposeWorld w(8);
        if (c.decal) {
            w.material(0, 1, 1, compose_solid(1, 1, 0, 0, 0, 255));
            w.decal(1, 1, 2, 1, 0, c.w, c.h, compose_chain(c.w, c.h, by_level));
        } else {
            w.material(0, c.w, c.h, compose_chain(c.w, c.h, by_level));
        }
        ASSERT_EQ(terrain_compose_staging(w.t, 0, 0, 2), 1);
        for (int y = 0; y < 4; y++) {
            for (int x = 0; x < 4; x++)
                EXPECT_EQ(w.pixel(x, y)[0], 10 + c.level * 20) << x << "," << y;
        }
    }
}

// A decal on the border of two areas is clipped to each square: each draws its own part.
TEST(ComposeMemory, DecalStraddlingTwoAreasIsClippedToEach)
{
    ComposeWorld w(8);
    w.material(0, 1, 1, compose_solid(1, 1, 10, 10, 10, 255));
    w.decal(4, 2, 2, 1, 0, 1, 1, compose_solid(1, 1, 90, 30, 60, 255));
    for (int area = 0; area < 2; area++) {
        SCOPED_TRACE(area ? "right area" : "left area");
        ASSERT_EQ(terrain_compose_staging(w.t, area * 2, 0, 2), 1);
        for (int y = 0; y < 8; y++) {
            for (int x = 0; x < 8; x++) {
                bool inside = y >= 2 && y < 6 && (area ? x < 2 : x >= 6);
                expect_pixel(w, x, y, inside ? Rgb{90, 30, 60} : Rgb{10, 10, 10});
            }
        }
    }
}

// A decal turned by a quarter turn lies its picture's width along z: the picture's first
// column at the largest z, and its length (size) along x.
TEST(ComposeMemory, TurnedDecalLaysWidthAlongZ)
{
    ComposeWorld w(8);
    w.material(0, 1, 1, compose_solid(1, 1, 0, 0, 0, 255));
    w.decal(2, 2, 1, 2, (float)M_PI / 2, 8, 4,
            compose_chain(8, 4, [](int level, int x, int y, uint8_t *p) {
                // red tells the left half of every level from the right, green the top half
                p[0] = (uint8_t)(x < (8 >> level) / 2 ? 50 : 100);
                p[1] = (uint8_t)(y < (4 >> level) / 2 ? 10 : 20);
                p[2] = 0;
                p[3] = 255;
            }));
    ASSERT_EQ(terrain_compose_staging(w.t, 0, 0, 2), 1);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            bool inside = x >= 3 && x <= 4 && y >= 2 && y <= 5;
            Rgb want = inside ? Rgb{y >= 4 ? 50 : 100, x == 3 ? 10 : 20, 0} : Rgb{0, 0, 0};
            expect_pixel(w, x, y, want);
        }
    }
}

// A picture one texel wide or high magnified: the bilinear spans stay inside it.
TEST(ComposeMemory, OneTexelDecalMagnified)
{
    for_both_forms([](bool) {
        ComposeWorld w(16);
        w.material(0, 1, 1, compose_solid(1, 1, 0, 0, 0, 255));
        w.decal(2, 2, 3, 1, 0.3f, 1, 1, compose_solid(1, 1, 70, 110, 30, 255));
        w.decal(2, 2, 1, 1, 0, 1, 3, compose_chain(1, 3, [](int, int, int y, uint8_t *p) {
                    p[0] = p[1] = p[2] = (uint8_t)(y * 40);
                    p[3] = 255;
                }));
        ASSERT_EQ(terrain_compose_staging(w.t, 0, 0, 2), 1);
        expect_pixel(w, 8, 3, Rgb{70, 110, 30}); // inside the first decal only
        // Pixel row 8 samples the second picture 1.875 texels down: 3/8 of the way from its
        // row 1 (40) to its row 2 (80).
        EXPECT_NEAR(w.pixel(8, 8)[0], 55, 1);
        EXPECT_EQ(w.pixel(8, 8)[0], w.pixel(7, 8)[0]);
    });
}

// Decals with sizes that give no quad are left out, and nothing outside the tile map or
// beyond staging is composed.
TEST(ComposeMemory, RefusesWhatCannotBeComposed)
{
    ComposeWorld plain(8);
    plain.material(0, 1, 1, compose_solid(1, 1, 60, 60, 60, 255));
    ASSERT_EQ(terrain_compose_staging(plain.t, 0, 0, 2), 1);
    std::vector<uint8_t> bare(plain.t->staging, plain.t->staging + 8 * 8 * 3);

    const float nan = NAN, inf = INFINITY;
    const struct {
        float x, size, aspect;
    } bad[] = {{2, 0, 1}, {2, 2, 0}, {2, -2, 1}, {2, 2, -1}, {nan, 2, 1}, {2, inf, 1}, {2, 2, nan}};
    for (const auto &b : bad) {
        ComposeWorld w(8);
        w.material(0, 1, 1, compose_solid(1, 1, 60, 60, 60, 255));
        w.decal(b.x, 2, b.size, b.aspect, 0, 2, 2, compose_solid(2, 2, 255, 0, 0, 255));
        ASSERT_EQ(terrain_compose_staging(w.t, 0, 0, 2), 1);
        EXPECT_EQ(0, memcmp(w.t->staging, bare.data(), bare.size()))
            << b.x << " " << b.size << " " << b.aspect;
    }

    const struct {
        int x0, z0, m, texels;
    } refused[] = {{63, 0, 2, 8}, {-1, 0, 2, 8},   {0, 64, 1, 8},
                   {0, 0, 0, 8},  {0, 0, 2, 2048}, {0, 0, 2, 0}};
    for (const auto &r : refused) {
        ComposeWorld w(r.texels);
        memset(w.t->staging, 0xAB, 16);
        EXPECT_EQ(terrain_compose_staging(w.t, r.x0, r.z0, r.m), 0)
            << r.x0 << "," << r.z0 << "," << r.m;
        EXPECT_EQ(w.t->staging[15], 0xAB);
        EXPECT_EQ(w.t->decals_drawn, 0);
    }
}

} // namespace
