// Tests of the generated default track: its files read as the game reads them, and the course they
// describe — a closed lap with berms, jumps, whoops and rhythm on its own ground material, lit and
// shadowed from the course's sun, with start-line marks.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/vfs/scan.h"
#include "terrain/terrain.h"
#include "terrain/tiles.h"
#include "tests/tools/datagen_home.h"
#include "tools/datagen/course.h"
#include "tools/datagen/ground.h"
#include "tools/datagen/layout.h"

using namespace datagen_test;

namespace {

const char *const TRACK = "@" DG_COURSE_TRACK_DIR "/";

std::string track_file(const char *name)
{
    return std::string(TRACK) + name;
}

// The track's ground as the game loads it: heights from "terrain.hf" and the tile rules.
class Track : public ::testing::Test {
  protected:
    DataHome home;
    Terrain *t = nullptr;
    std::vector<float> heights;
    float lowest = 0, highest = 0;
    int levels = 0, samples_read = 0, trailing = 0;

    void SetUp() override
    {
        ASSERT_TRUE(home.make());
        t = (Terrain *)calloc(1, sizeof(Terrain));
        VfsStream *s = stream_open(track_file("terrain.hf").c_str(), "rb");
        ASSERT_NE(s, nullptr);
        float spacing = 0;
        ASSERT_EQ(stream_scanf(s, "%d %f %f %f ", &levels, &spacing, &lowest, &highest), 4);
        ASSERT_EQ(stream_getc(s), ':') << "the samples follow in the same file";
        int n = (2 << levels) + 1;
        heights.resize((size_t)n * n);
        for (int c0, c1;
             samples_read < n * n && (c0 = stream_getc(s)) >= 0 && (c1 = stream_getc(s)) >= 0;
             samples_read++)
            heights[(size_t)samples_read] =
                (float)(lowest +
                        (double)(c0 | c1 << 8) * ((double)highest - lowest) * (1.0 / 65535.0));
        while (stream_getc(s) >= 0)
            trailing++;
        stream_close(s);
        t->heights = heights.data();
        t->size = n;
        t->spacing = spacing;
        t->levels = levels;
        t->world_size = spacing * (float)(n - 1);
    }
    void TearDown() override
    {
        free(t);
        home.remove();
    }
    float ground(float x, float z) const { return terrain_height_at(t, x, z); }
    // The ground at a distance along the course and an offset to the right of it.
    float ground_at(float s, float offset) const
    {
        DgCoursePoint p;
        dg_course_point(s, &p);
        return ground(p.x - p.dir_z * offset, p.z + p.dir_x * offset);
    }
    // Reads the tile rules with the loader's reader, pictures into memory as in the first
    // composition mode; returns the messages it printed.
    std::vector<std::string> read_tile_rules()
    {
        int head = g_msg_head;
        VfsStream *s = stream_open(track_file("tileinfo").c_str(), "rb");
        EXPECT_NE(s, nullptr);
        if (!s)
            return {"no tileinfo"};
        t->render_mode = 1;
        terrain_read_tileinfo(t, s);
        stream_close(s);
        std::vector<std::string> out;
        for (int i = head; i != g_msg_head; i = (i + 1) % MSG_RING_LINES)
            out.push_back(g_msg_ring[i]);
        return out;
    }
};

} // namespace

TEST_F(Track, HeightFieldIsALevel8GridOfInlineSamples)
{
    EXPECT_GE(levels, 7) << "the smallest grids have edge faults";
    EXPECT_EQ(levels, DG_COURSE_LEVELS);
    EXPECT_EQ(samples_read, DG_COURSE_GRID * DG_COURSE_GRID);
    EXPECT_EQ(trailing, 0) << "nothing after the samples";
    EXPECT_FLOAT_EQ(t->spacing, DG_COURSE_SPACING);
    auto range = std::minmax_element(heights.begin(), heights.end());
    EXPECT_GE(*range.first, lowest);
    EXPECT_LE(*range.second, highest);
    EXPECT_GT(*range.second - *range.first, 15.0f) << "banks rise around the field";

    // The samples are the course's ground, to the 16-bit step.
    const float step = (highest - lowest) / 65535.0f + 1e-4f;
    for (int z = 0; z < DG_COURSE_GRID; z += 37)
        for (int x = 0; x < DG_COURSE_GRID; x += 41)
            ASSERT_NEAR(heights[(size_t)x + (size_t)DG_COURSE_GRID * z],
                        dg_course_ground_height(x * DG_COURSE_SPACING, z * DG_COURSE_SPACING), step)
                << x << "," << z;

    bool opened = false;
    Bytes desc = [&] {
        VfsStream *s = stream_open(track_file("desc").c_str(), "rb");
        opened = s != nullptr;
        Bytes b;
        for (int c; s && (c = stream_getc(s)) >= 0;)
            b.push_back((unsigned char)c);
        if (s)
            stream_close(s);
        return b;
    }();
    ASSERT_TRUE(opened);
    std::string first(desc.begin(), std::find(desc.begin(), desc.end(), '\n'));
    EXPECT_EQ(first, DG_COURSE_TRACK_NAME) << "the track list names the track by this line";
}

TEST_F(Track, TheLapClosesAndCarriesEveryKindOfFeature)
{
    DgCoursePoint start, end;
    dg_course_point(0.0f, &start);
    dg_course_point(dg_course_length() - 0.01f, &end);
    EXPECT_NEAR(end.x, start.x, 0.05f);
    EXPECT_NEAR(end.z, start.z, 0.05f);
    EXPECT_NEAR(end.dir_x, start.dir_x, 1e-3f);
    EXPECT_NEAR(end.dir_z, start.dir_z, 1e-3f);
    EXPECT_GT(dg_course_length(), 1500.0f);

    int segments = 0;
    const DgCourseSegment *seg = dg_course_segments(&segments);
    int left = 0, right = 0;
    for (int i = 0; i < segments; i++)
        if (seg[i].kind == DG_COURSE_TURN)
            (seg[i].angle > 0 ? right : left)++;
    EXPECT_GE(left, 1);
    EXPECT_GE(right, 1);

    int count = 0;
    const DgCourseFeature *f = dg_course_features(&count);
    std::vector<int> kinds;
    for (int i = 0; i < count; i++) {
        kinds.push_back(f[i].kind);
        if (i > 0) {
            EXPECT_LE(f[i - 1].start, f[i].start) << "features in racing order";
        }
        // The whole lap stays inside the terrain, clear of its banked edges.
        for (float s = f[i].start; s < f[i].start + f[i].length; s += 5.0f) {
            DgCoursePoint p;
            dg_course_point(s, &p);
            EXPECT_TRUE(p.x > 150 && p.z > 150 && p.x < DG_COURSE_WORLD_SIZE - 150 &&
                        p.z < DG_COURSE_WORLD_SIZE - 150);
        }
    }
    for (int kind : {FEATURE_START, FEATURE_BERM, FEATURE_TABLETOP, FEATURE_DOUBLE, FEATURE_STEPUP,
                     FEATURE_WHOOPS, FEATURE_RHYTHM})
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end())
            << "feature kind " << kind;
}

TEST_F(Track, JumpsBumpsAndBermsShapeTheGround)
{
    int count = 0;
    const DgCourseFeature *f = dg_course_features(&count);
    for (int i = 0; i < count; i++) {
        const DgCourseFeature &fe = f[i];
        SCOPED_TRACE(fe.kind);
        if (fe.kind == FEATURE_BERM) {
            // Mid-turn, the outside edge stands above the inside edge by about the berm's height.
            int segments = 0;
            const DgCourseSegment *seg = dg_course_segments(&segments);
            DgCoursePoint mid;
            dg_course_point(fe.start + fe.length * 0.5f, &mid);
            float outward =
                seg[mid.segment].angle > 0 ? -1.0f : 1.0f; // outside of a right turn is left
            float half = mid.width * 0.5f;
            float rise =
                ground_at(mid.s, outward * (half - 1)) - ground_at(mid.s, -outward * (half - 1));
            EXPECT_GT(rise, 0.7f * fe.height);
            EXPECT_LT(rise, 1.5f * fe.height);
            continue;
        }
        if (fe.kind == FEATURE_START)
            continue;
        // Along the centre line: the highest point above the approach, and how many crests.
        float approach = ground_at(fe.start - 2.0f, 0.0f), top = -1e9f;
        int crests = 0;
        float before = ground_at(fe.start, 0.0f), here = ground_at(fe.start + 1.0f, 0.0f);
        for (float s = fe.start + 1.0f; s < fe.start + fe.length; s += 1.0f) {
            float next = ground_at(s + 1.0f, 0.0f);
            top = std::max(top, here);
            if (here > before + 0.01f && here >= next)
                crests++;
            before = here;
            here = next;
        }
        EXPECT_NEAR(top - approach, fe.height, 0.6f);
        if (fe.kind == FEATURE_WHOOPS || fe.kind == FEATURE_RHYTHM) {
            EXPECT_EQ(crests, fe.count);
        }
        if (fe.kind == FEATURE_DOUBLE) {
            EXPECT_EQ(crests, 2) << "take-off and landing mounds";
        }
        EXPECT_NEAR(ground_at(fe.start + fe.length + 3.0f, 0.0f), approach, 1.5f)
            << "back down afterwards";
    }
}

TEST_F(Track, TileRulesReadWithoutWarningsAndNameTheirTransitions)
{
    std::vector<std::string> warnings = read_tile_rules();
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    const std::vector<DgGroundTile> &tiles = dg_ground_tiles();
    ASSERT_EQ(t->tile_count, (int)tiles.size());
    int transitions = 0;
    for (int i = 0; i < t->tile_count; i++) {
        SCOPED_TRACE(dg_ground_tile_file(tiles[(size_t)i]));
        const DgGroundTile &g = tiles[(size_t)i];
        EXPECT_EQ(t->tile_descriptor[i], g.clear_material << 16 | g.set_material << 8 | g.mask)
            << "plain and alternative pictures name their material, transitions both and the "
               "corners";
        transitions += g.mask != 0;
        // Every curve starts with a real point and loses grip as the tyre slides faster.
        EXPECT_GT(t->friction_speed[i][0], 0.0f);
        EXPECT_GT(t->friction_speed[i][1], t->friction_speed[i][0]);
        EXPECT_LT(t->friction_mu[i][2], t->friction_mu[i][0]);
        EXPECT_GT(t->roll_resist[i][0][1], t->roll_resist[i][0][0])
            << "more drag with the tyre sunk in";
        EXPECT_EQ(t->roost_types[i][0].type, 1) << "every surface throws something";
        EXPECT_NE(t->tile_pixels[i], nullptr) << "its picture loads";
        EXPECT_EQ(t->tile_width[i], DG_GROUND_TILE_PIXELS);
    }
    EXPECT_EQ(transitions, 28) << "grass to dirt and dirt to hard-pack, 14 corner patterns each";
    const DgGroundTile *dirt = &tiles[DG_GROUND_DIRT], *grass = &tiles[DG_GROUND_GRASS];
    EXPECT_EQ(dirt->clear_material, DG_GROUND_DIRT);
    EXPECT_GT(t->erosion[DG_GROUND_DIRT].depth, t->erosion[DG_GROUND_GRASS].depth)
        << "the track ruts, the meadow less";
    EXPECT_GT(t->friction_mu[DG_GROUND_HARDPACK][0], t->friction_mu[DG_GROUND_GRASS][0]);
    EXPECT_EQ(grass->mask, 0);
    EXPECT_EQ(t->roost_types[DG_GROUND_DIRT][1].type, 2) << "the loose dirt also splashes";
}

TEST_F(Track, TheCourseIsItsOwnMaterialAndTheTilesMeetWithoutSeams)
{
    read_tile_rules();
    VfsStream *s = stream_open(track_file("tilemap").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> map((size_t)DG_COURSE_TILES * DG_COURSE_TILES + 1);
    ASSERT_EQ(stream_read(s, map.data(), (int)map.size()), DG_COURSE_TILES * DG_COURSE_TILES);
    stream_close(s);
    map.pop_back();
    for (uint8_t b : map)
        ASSERT_LT(b, t->tile_count);
    // Materials of a tile-map square: clear corners in bits 16-23, set corners in bits 8-15.
    auto tile_under = [&](float x, float z) {
        int tx = std::min(std::max((int)(x / (2 * DG_COURSE_SPACING)), 0), DG_COURSE_TILES - 1);
        int tz = std::min(std::max((int)(z / (2 * DG_COURSE_SPACING)), 0), DG_COURSE_TILES - 1);
        return t->tile_descriptor[map[(size_t)tx + (size_t)DG_COURSE_TILES * tz]];
    };
    for (float d = 0; d < dg_course_length(); d += 7.0f) {
        DgCoursePoint p;
        dg_course_point(d, &p);
        int desc = tile_under(p.x, p.z);
        // Hard-pack from the lap line to the end of the start straight, dirt elsewhere; the squares
        // where the two meet are transitions.
        if (d < 10 || d > dg_course_length() - 10 || fabsf(d - DG_COURSE_HARDPACK_END) < 10)
            continue;
        int want = d < DG_COURSE_HARDPACK_END ? DG_GROUND_HARDPACK : DG_GROUND_DIRT;
        ASSERT_EQ(desc, want << 16 | want << 8) << "on the centre line at " << d;
        // Well off the track to either side lies the meadow.
        for (float side : {-1.0f, 1.0f}) {
            float off = side * (p.width * 0.5f + DG_COURSE_SHOULDER + 8.0f);
            float gx = p.x - p.dir_z * off, gz = p.z + p.dir_x * off, cs, co;
            if (dg_course_locate(gx, gz, &cs, &co) && fabsf(co) < p.width * 0.5f + 4.0f)
                continue; // another part of the lap comes close here
            ASSERT_EQ(tile_under(gx, gz), DG_GROUND_GRASS << 16 | DG_GROUND_GRASS << 8)
                << d << " " << side;
        }
    }

    // Neighbouring squares' pictures continue across their shared edge: the texel just past the
    // shown part of one equals the first shown texel of the next (the game shows 1/16 to 15/16).
    std::vector<Picture> pics((size_t)t->tile_count);
    const std::vector<DgGroundTile> &tiles = dg_ground_tiles();
    for (int i = 0; i < t->tile_count; i++)
        ASSERT_TRUE(load_picture(track_file(dg_ground_tile_file(tiles[(size_t)i]).c_str()).c_str(),
                                 &pics[(size_t)i]));
    const int P = pics[0].width, in = P / 16, out = P - P / 16;
    double across = 0, inside = 0;
    long pairs = 0;
    for (int tz = 0; tz < DG_COURSE_TILES; tz++)
        for (int tx = 0; tx + 1 < DG_COURSE_TILES; tx++) {
            const Picture &a = pics[map[(size_t)tx + (size_t)DG_COURSE_TILES * tz]];
            const Picture &b = pics[map[(size_t)tx + 1 + (size_t)DG_COURSE_TILES * tz]];
            const Picture &c =
                pics[map[(size_t)tz + (size_t)DG_COURSE_TILES * tx]]; // vertical pairs too
            const Picture &d = pics[map[(size_t)tz + (size_t)DG_COURSE_TILES * (tx + 1)]];
            for (int k = in; k < out; k += 7) {
                for (int ch = 0; ch < 3; ch++) {
                    across += abs(a.at(out, k)[ch] - b.at(in, k)[ch]) +
                              abs(c.at(k, out)[ch] - d.at(k, in)[ch]);
                    inside += abs(a.at(out - 24, k)[ch] - b.at(in, k)[ch]);
                }
                pairs++;
            }
        }
    EXPECT_LT(across / (6.0 * pairs), 3.0) << "no seam between squares";
    EXPECT_GT(inside / (3.0 * pairs), 2.0 * across / (6.0 * pairs))
        << "the pictures are not flat colour";
}

TEST_F(Track, LightAndShadowsAreWhatTheGameComputesFromTheSun)
{
    Picture light;
    ASSERT_TRUE(load_rgb(track_file("shadingx2.ppm").c_str(), &light));
    VfsStream *s = stream_open(track_file("shadows.pgm").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    uint8_t *lit = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(img_read_pgm(s, &lit, &w, &h));
    stream_close(s);
    std::vector<uint8_t> lit_amount(lit, lit + (size_t)w * h);
    free(lit);
    ASSERT_EQ(light.width, DG_COURSE_GRID);
    ASSERT_EQ(light.height, DG_COURSE_GRID);
    ASSERT_EQ(w, DG_COURSE_GRID);
    ASSERT_EQ(h, DG_COURSE_GRID);

    // The light a re-lit point gets: sun colour 1, ambient 0.5, half scale (so that ruts, which
    // re-light the ground they change, match the light around them).
    for (int z = 1; z < DG_COURSE_GRID; z += 13)
        for (int x = 2; x < DG_COURSE_GRID; x += 11) {
            float n[3];
            terrain_vertex_normal(t, x, z, n);
            float l = std::min(std::max(DG_COURSE_SUN[0] * n[0] + DG_COURSE_SUN[1] * n[1] +
                                            DG_COURSE_SUN[2] * n[2],
                                        0.0f),
                               1.0f);
            float shadow = 255 - lit_amount[(size_t)x + (size_t)DG_COURSE_GRID * z];
            int want = (int)((l * (1.0f - shadow / 255.0f) + 0.5f) * 0.5f * 255.0f);
            const uint8_t *p = light.at(x, z);
            ASSERT_NEAR(p[0], want, 1) << x << "," << z;
            ASSERT_EQ(p[0], p[1]);
            ASSERT_EQ(p[1], p[2]);
        }

    // The table-top straight runs west: its take-off faces east, half towards the sun, and its
    // landing away from it.
    int count = 0;
    const DgCourseFeature *f = dg_course_features(&count);
    const DgCourseFeature *table = nullptr, *step = nullptr;
    for (int i = 0; i < count; i++) {
        if (f[i].kind == FEATURE_TABLETOP)
            table = &f[i];
        if (f[i].kind == FEATURE_STEPUP)
            step = &f[i];
    }
    ASSERT_TRUE(table && step);
    auto light_at = [&](float s) {
        DgCoursePoint p;
        dg_course_point(s, &p);
        return (int)light.at((int)lroundf(p.x / DG_COURSE_SPACING),
                             (int)lroundf(p.z / DG_COURSE_SPACING))[0];
    };
    EXPECT_GT(light_at(table->start + 20), light_at(table->start + table->length - 12) + 15);
    // A face steeper than the sun's rise shades the ground behind it: a 10 ft drum with steep
    // sides on flat ground darkens the ground 4 to 12 ft beyond its edge away from the sun (its
    // shadow reaches 10 ft over the rise, about 17 ft), and not the ground as far towards the sun.
    {
        const int N = DG_COURSE_GRID;
        const float radius = 8.0f, centre = DG_COURSE_SPACING * (N / 2);
        std::vector<uint16_t> drum((size_t)N * N, 0);
        for (int z = 0; z < N; z++)
            for (int x = 0; x < N; x++)
                if (hypotf(x * DG_COURSE_SPACING - centre, z * DG_COURSE_SPACING - centre) <=
                    radius)
                    drum[(size_t)x + (size_t)N * z] = 32767; // 10 ft of the 0..20 ft range
        std::vector<uint8_t> drum_shadow, drum_shading;
        dg_ground_light(drum, 0.0f, 20.0f, &drum_shadow, &drum_shading);
        float horiz = hypotf(DG_COURSE_SUN[0], DG_COURSE_SUN[2]);
        auto dark_at = [&](float towards_sun) {
            float px = centre + DG_COURSE_SUN[0] / horiz * towards_sun,
                  pz = centre + DG_COURSE_SUN[2] / horiz * towards_sun;
            return (int)drum_shadow[(size_t)lroundf(px / DG_COURSE_SPACING) +
                                    (size_t)N * lroundf(pz / DG_COURSE_SPACING)];
        };
        for (float d = 4.0f; d <= 12.0f; d += 2.0f)
            EXPECT_GT(dark_at(-(radius + d)), dark_at(radius + d) + 100) << d;
    }
    DgCoursePoint straight;
    dg_course_point(DG_COURSE_START_GATE_S + 60, &straight);
    EXPECT_EQ(lit_amount[(size_t)lroundf(straight.x / DG_COURSE_SPACING) +
                         (size_t)DG_COURSE_GRID * lroundf(straight.z / DG_COURSE_SPACING)],
              255);
    // The trees, the tower and the bales cast their shadows away from the sun: the ground a
    // crown's height away from each caster, opposite the sun, is darker than the ground the same
    // distance towards the sun.
    std::vector<float> casters = dg_layout_shadow_casters();
    int darker = 0, cases = 0;
    float horiz = hypotf(DG_COURSE_SUN[0], DG_COURSE_SUN[2]);
    for (size_t k = 0; k + 3 < casters.size(); k += 4) {
        float x = casters[k], z = casters[k + 2];
        float reach = (casters[k + 1] - dg_course_ground_height(x, z)) / DG_COURSE_SUN[1] * horiz;
        if (reach < 6.0f)
            continue;
        auto amount = [&](float sign) {
            float px = x - sign * DG_COURSE_SUN[0] / horiz * reach,
                  pz = z - sign * DG_COURSE_SUN[2] / horiz * reach;
            int gx = (int)lroundf(px / DG_COURSE_SPACING),
                gz = (int)lroundf(pz / DG_COURSE_SPACING);
            gx = std::min(std::max(gx, 0), DG_COURSE_GRID - 1);
            gz = std::min(std::max(gz, 0), DG_COURSE_GRID - 1);
            return (int)lit_amount[(size_t)gx + (size_t)DG_COURSE_GRID * gz];
        };
        cases++;
        darker += amount(1.0f) < amount(-1.0f) - 40;
    }
    ASSERT_GT(cases, 20);
    EXPECT_GT(darker, cases * 3 / 4) << "shadows behind the furniture";
    // The map is not all lit: hollows and the feet of the jumps see less of the sky.
    size_t dim = 0;
    for (uint8_t v : lit_amount)
        dim += v < 230;
    EXPECT_GT(dim, lit_amount.size() / 50);
}

TEST_F(Track, DecalsSmoothTheEdgesAndMarkTheStartLineAndTheGateLanes)
{
    VfsStream *s = stream_open(track_file("decals").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    struct Decal {
        float x, z, angle, size, aspect;
        std::string name;
    };
    std::vector<Decal> decals;
    char name[1024];
    Decal d;
    while (stream_scanf(s, "[ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle, &d.size, &d.aspect,
                        name) == 6) {
        d.name = name;
        decals.push_back(d);
    }
    stream_close(s);
    // First the bands along the material edges, then the start line and the lane marks.
    size_t marks = 0;
    while (marks < decals.size() && decals[marks].name.find("/edge-") != std::string::npos)
        marks++;
    ASSERT_GT(marks, 400u) << "edge bands all round";
    for (size_t i = 0; i < marks; i++) {
        const Decal &dc = decals[i];
        float cs, off;
        ASSERT_TRUE(dg_course_locate(dc.x, dc.z, &cs, &off)) << i;
        float half = dg_course_width(cs) * 0.5f;
        bool grass = dc.name.find("grass") != std::string::npos;
        // Each band lies over its boundary: the dirt's edge, or the hard-pack's sides and ends.
        if (grass) {
            EXPECT_NEAR(fabsf(off), half + 2.5f, 0.5f) << i;
        } else {
            EXPECT_TRUE(fabsf(fabsf(off) - (half - 5.0f)) < 0.5f || cs < 2.0f ||
                        fabsf(cs - DG_COURSE_HARDPACK_END) < 2.0f || cs > dg_course_length() - 2.0f)
                << i;
        }
    }
    Picture edge;
    ASSERT_TRUE(load_picture(decals[0].name.c_str(), &edge));
    EXPECT_EQ(edge.at(edge.width / 2, edge.height / 2)[3], 255) << "opaque over the boundary";
    EXPECT_LT(edge.at(0, edge.height / 2)[3], 8) << "fading out at its sides";
    decals.erase(decals.begin(), decals.begin() + (long)marks);
    ASSERT_EQ(decals.size(), (size_t)(2 + DG_COURSE_START_GATE_PIECES))
        << "the line and a mark either side of each piece";
    for (const Decal &dc : decals) {
        SCOPED_TRACE(dc.name);
        Picture pic;
        EXPECT_TRUE(load_picture(dc.name.c_str(), &pic));
        float cs, off;
        ASSERT_TRUE(dg_course_locate(dc.x, dc.z, &cs, &off));
        EXPECT_LT(cs, DG_COURSE_START_GATE_S + 1) << "on the grid behind the gate";
        EXPECT_LT(fabsf(off), dg_course_width(cs) * 0.5f) << "on the track";
        EXPECT_GT(dc.size * dc.aspect, 0.2f);
        EXPECT_LT(dc.size * dc.aspect, 2.0f) << "a line, not a patch";
    }
    // The start line crosses the straight: its length lies across the direction of racing.
    DgCoursePoint gate;
    dg_course_point(DG_COURSE_START_GATE_S, &gate);
    const Decal &line = decals[0];
    EXPECT_GT(line.size, gate.width * 0.8f);
    EXPECT_NEAR(sinf(line.angle) * gate.dir_x + cosf(line.angle) * gate.dir_z, 0.0f, 1e-3f);
    // The lane marks lie along it.
    EXPECT_NEAR(sinf(decals[1].angle) * gate.dir_x + cosf(decals[1].angle) * gate.dir_z, 1.0f,
                1e-3f);
}
