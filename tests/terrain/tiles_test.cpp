// Tests of the tile rules: the "tileinfo" and "texturelist" readers and transition descriptors.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "terrain/tiles.h"
#include "tests/support/synthetic_terrain.h"
#include "tests/terrain/track_files.h"

namespace {

// Feeds small texts to the two tile readers and compares the Terrain record they fill with
// expected values. The reader tests take a record from synthetic_terrain, pass their text through
// read_text, which goes by way of a temporary file and returns the messages printed meanwhile,
// then check the per-tile arrays and free the record. Both readers fill the same arrays, indexed
// by tile and, for curves and dirt spray, by slot. The last test calls the name parser directly,
// without a Terrain.
const float MIN_SPEED = 1.0f / 1048576.0f;

// Reads a text through a stream as a track's file is read.
std::vector<std::string> read_text(Terrain *t, const std::string &text, bool tileinfo)
{
    // The tileinfo reader must return 1 even for an empty text or one with refused lines: a
    // warning is not a failure. The texture list's result is not looked at.
    return terrain_test::read_stream(text, [&](VfsStream *s) {
        if (tileinfo) {
            EXPECT_EQ(terrain_read_tileinfo(t, s), 1);
        } else {
            terrain_read_texturelist(t, s);
        }
    });
}

// Binary mode and appending by fread's count keep line ends and zero bytes unchanged. A file that
// cannot be opened records a failure and gives an empty text.
std::string file_text(const char *path)
{
    std::string text;
    FILE *f = fopen(path, "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f)
        return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

const bool TILEINFO = true;
const bool TEXTURELIST = false;

// Speed comes first here, while a friction line gives the grip first: "friction 0.6 12" is the
// point {12, 0.6}.
struct CurvePoint {
    float speed, mu;
};

// Compares the whole curve, not just the given points: a slot past the end of the list must hold
// speed 0 and grip 1. So {{10, 0.8}} asks for 10 and 0.8 in slot 0 and for 0 and 1 in the rest,
// which also catches points left over from the tile before.
void expect_grip(const Terrain *t, int tile, std::vector<CurvePoint> points, const char *what)
{
    for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
        CurvePoint p = k < (int)points.size() ? points[k] : CurvePoint{0.0f, 1.0f};
        EXPECT_FLOAT_EQ(t->friction_speed[tile][k], p.speed) << what << " slot " << k;
        EXPECT_FLOAT_EQ(t->friction_mu[tile][k], p.mu) << what << " slot " << k;
    }
}

TEST(TerrainTileinfo, FixtureCoversEveryRule)
{
    Terrain *t = synthetic_terrain(6, 1.0f);
    std::vector<std::string> warnings =
        read_text(t, file_text(KESTRUN_SOURCE_DIR "/tests/fixtures/terrain/tileinfo"), TILEINFO);
    // ten "addtile" lines; the tile described after the last one is dropped
    ASSERT_EQ(t->tile_count, 10);

    // grip curves: the default constant 1, one point, out-of-order points with a 0 speed, and
    // eight points of nine given
    expect_grip(t, 0, {{1, 1}}, "no friction line");
    expect_grip(t, 1, {{10, 0.8f}}, "one friction line");
    expect_grip(t, 2, {{MIN_SPEED, 0.5f}, {10, 0.7f}, {30, 0.9f}}, "sorted at addtile");
    std::vector<CurvePoint> eight;
    for (int k = 1; k <= 8; k++)
        eight.push_back({(float)k, 0.5f});
    expect_grip(t, 3, eight, "ninth point refused");
    expect_grip(t, 9, {{1, 1}}, "after a full curve the next tile starts afresh");

    // rolling resistance: speed 0 stored as 2^-20, negative forces as 0, sorted by speed
    const struct {
        // The rows give tile, slot, speed and the two forces. An unused slot has speed 0 but still
        // holds the default forces 5 and 15; a tile with no points of its own has those forces at
        // speed 1 in slot 0.
        int tile, slot;
        float speed, a, b;
    } roll[] = {
        {0, 0, 1, 5, 15}, {0, 1, 0, 5, 15}, {1, 0, MIN_SPEED, 2, 6}, {1, 1, 0, 5, 15},
        {2, 0, 5, 0, 8},  {2, 1, 20, 1, 3}, {2, 2, 0, 5, 15},
    };
    for (const auto &p : roll) {
        EXPECT_FLOAT_EQ(t->roll_speed[p.tile][p.slot], p.speed) << p.tile << "/" << p.slot;
        EXPECT_FLOAT_EQ(t->roll_resist[p.tile][p.slot][0], p.a) << p.tile << "/" << p.slot;
        EXPECT_FLOAT_EQ(t->roll_resist[p.tile][p.slot][1], p.b) << p.tile << "/" << p.slot;
    }

    // dirt spray: four types of tile 2, none elsewhere
    const RoostType *r = t->roost_types[2];
    EXPECT_EQ(r[0].type, 2); // splash=1
    EXPECT_FLOAT_EQ(r[0].count, 3);
    EXPECT_FLOAT_EQ(r[0].size, 0.25f);
    EXPECT_EQ(r[0].fade_a, -2);
    EXPECT_EQ(r[1].type, 1);
    EXPECT_EQ(r[1].r, 44);      // low 8 bits of 300
    EXPECT_EQ(r[1].g, 7);       // integer part of 7.9
    EXPECT_EQ(r[1].fade_a, -2); // -256 per second is -2 per step
    EXPECT_EQ(r[1].fade_r, 0);  // -100 / 128 = -0.78, integer part 0
    EXPECT_FLOAT_EQ(r[1].size, 0.5f);
    EXPECT_FLOAT_EQ(r[2].slip_threshold, 2);
    EXPECT_FLOAT_EQ(r[2].drag, 0.5f); // "drag=" without a number keeps the default
    EXPECT_EQ(r[3].type, 1);
    EXPECT_FLOAT_EQ(r[3].count, 10);
    EXPECT_EQ(r[3].fade_b, 0); // the fifth line was refused
    // Type 0 in slot 0 means the tile has no spray. Tile 3 directly follows the tile with four
    // types, so it also shows that they are not carried over.
    for (int tile : {0, 1, 3, 9})
        EXPECT_EQ(t->roost_types[tile][0].type, 0) << tile;

    // ruts
    EXPECT_FLOAT_EQ(t->erosion[2].depth, 0.5f);
    EXPECT_FLOAT_EQ(t->erosion[2].radius, 6);
    EXPECT_FLOAT_EQ(t->erosion[2].max_slope, 0.25f);
    EXPECT_FLOAT_EQ(t->erosion[3].on_speed, 20);
    EXPECT_FLOAT_EQ(t->erosion[3].off_speed, 10);
    EXPECT_FLOAT_EQ(t->erosion[0].lower, 50);
    EXPECT_FLOAT_EQ(t->erosion[0].upper, 150);
    EXPECT_FLOAT_EQ(t->erosion[0].displacement, 2);

    // descriptors; the second material of a pathed transition name resolves as well
    const int descriptors[10] = {
        0,                        // grass
        (1 << 16) | (1 << 8),     // sand
        (2 << 16) | (2 << 8),     // clay
        (3 << 16) | (3 << 8),     // dirt
        (0 << 16) | (3 << 8) | 6, // grass-dirt-0110
        0,                        // grass-alt2: another grass picture
        -256,                     // grass-mud-0110: no mud
        (7 << 16) | (7 << 8),     // rock
        (1 << 16) | (3 << 8),     // sand-dirt-01x1: no mask
        (2 << 16) | (3 << 8) | 8, // clay-dirt-1000: bare first name, pathed second
    };
    // A descriptor holds the first material from bit 16, the second from bit 8 and the mask in the
    // low bits: 0110 is binary 6, so tile 4 is 0 + 768 + 6 = 774. A plain tile names itself twice,
    // as tile 1 does with 65536 + 256 = 65792. An unknown second material gives -256, an
    // unreadable mask only mask 0.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(t->tile_descriptor[i], descriptors[i]) << i;

    const std::vector<std::string> expected = {
        "tileinfo warning: unknown roost parameter 'bogus=1'\n",
        "tileinfo warning: bad drag\n",
        "tileinfo warning: too many roost types\n",
        "tileinfo warning: bad erode_max_slope\n",
        "tileinfo warning: too many friction points\n",
        "tileinfo warning: Unknown identifier 'whatever'\n",
    };
    EXPECT_EQ(warnings, expected);
    synthetic_free(t);
}

struct TextCase {
    const char *what;
    std::string text;
    // The grip values below are compared only when this is above 0, since without an addtile there
    // is no tile 0 to look at.
    int tiles;
    float mu0, speed0; // grip slot 0 of tile 0
    std::vector<std::string> warnings;
};

TEST(TerrainTileinfo, LineFormsAndRefusedNumbers)
{
    // A refused friction line adds no point, so the tile keeps the default grip 1 at speed 1. A
    // negative grip is accepted instead: it becomes 0 and keeps its speed 3, without a message.
    // 1e50 is beyond the largest float, about 3.4e38. In the CRLF row, a carriage return left on
    // the line would make addtile an unknown word.
    const TextCase cases[] = {
        {"empty file", "", 0, 1, 1, {}},
        {"tabs and CRLF line ends",
         "texture\tgrass.png\r\nfriction  0.6\t12\r\naddtile\r\n",
         1,
         0.6f,
         12,
         {}},
        {"blank and white-space lines", "\n  \t\r\n\naddtile\n", 1, 1, 1, {}},
        {"keys are case-sensitive",
         "Friction 0.5 5\naddtile\n",
         1,
         1,
         1,
         {"tileinfo warning: Unknown identifier 'Friction'\n"}},
        {"too few friction numbers",
         "friction 0.5\nroll_resist 1 2\naddtile\n",
         1,
         1,
         1,
         {"tileinfo warning: bad friction parameters\n",
          "tileinfo warning: bad roll_resist parameters\n"}},
        {"grip not positive is 0", "friction -2 3\naddtile\n", 1, 0, 3, {}},
        {"NaN and infinity are not numbers",
         "friction nan 5\nfriction 0.5 inf\nerode_radius inf\nroost count=nan\naddtile\n",
         1,
         1,
         1,
         {"tileinfo warning: bad friction parameters\n",
          "tileinfo warning: bad friction parameters\n", "tileinfo warning: bad erode_radius\n",
          "tileinfo warning: bad count\n"}},
        {"overflowing numbers are refused",
         "friction 1e50 1\naddtile\n",
         1,
         1,
         1,
         {"tileinfo warning: bad friction parameters\n"}},
        {"no addtile, no tile", "friction 0.5 5\n", 0, 1, 1, {}},
    };
    for (const TextCase &c : cases) {
        Terrain *t = synthetic_terrain(6, 1.0f);
        std::vector<std::string> warnings = read_text(t, c.text, TILEINFO);
        EXPECT_EQ(t->tile_count, c.tiles) << c.what;
        if (c.tiles > 0) {
            EXPECT_FLOAT_EQ(t->friction_mu[0][0], c.mu0) << c.what;
            EXPECT_FLOAT_EQ(t->friction_speed[0][0], c.speed0) << c.what;
        }
        EXPECT_EQ(warnings, c.warnings) << c.what;
        synthetic_free(t);
    }
}

TEST(TerrainTileinfo, ReadingStopsAt256Tiles)
{
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "addtile\n";
    // Had the reader gone on past the limit, this line would print an unknown-identifier warning
    // and the check for no warnings would fail.
    text += "bogus\n";
    Terrain *t = synthetic_terrain(6, 1.0f);
    std::vector<std::string> warnings = read_text(t, text, TILEINFO);
    EXPECT_EQ(t->tile_count, 256);
    EXPECT_TRUE(warnings.empty()); // the rest of the file is not read
    EXPECT_EQ(t->tile_descriptor[255], (255 << 16) | (255 << 8));
    synthetic_free(t);
}

// A line of exactly `length` characters: a friction point, blanks, and "addtile" at its end.
std::string padded_friction_line(size_t length)
{
    std::string line = "friction 0.6 7";
    // The start has 14 characters and "addtile" 7, so length must be at least 21 or the unsigned
    // subtraction wraps. For 1022 this puts 1001 blanks between them.
    line += std::string(length - line.size() - 7, ' ');
    return line + "addtile";
}

TEST(TerrainTileinfo, OverlongLinesAreCutNotSplit)
{
    // Up to 1023 characters the "addtile" is part of the friction value; beyond, it lies in the
    // part that is thrown away. Either way it never makes a tile of its own.
    for (size_t length : {1022u, 1023u, 1024u, 1027u, 1030u, 5000u}) {
        for (const char *end : {"\n", "\r\n"}) {
            Terrain *t = synthetic_terrain(6, 1.0f);
            std::string text = padded_friction_line(length) + end + "friction 0.9 9\naddtile\n";
            std::vector<std::string> warnings = read_text(t, text, TILEINFO);
            EXPECT_EQ(t->tile_count, 1) << length;
            expect_grip(t, 0, {{7, 0.6f}, {9, 0.9f}}, "cut line");
            EXPECT_TRUE(warnings.empty())
                << length << ": " << (warnings.empty() ? "" : warnings[0]);
            synthetic_free(t);
        }
    }
    // the last line of a file may end without a line feed, long or not
    Terrain *t = synthetic_terrain(6, 1.0f);
    read_text(t, "addtile\n" + std::string(3000, 'x'), TILEINFO);
    EXPECT_EQ(t->tile_count, 1);
    // Reads into the same record again: the count stays 1 and tile 0 has the new curve, so a read
    // replaces the earlier tiles rather than adding to them.
    read_text(t, "friction 0.5 5\naddtile", TILEINFO);
    EXPECT_EQ(t->tile_count, 1);
    expect_grip(t, 0, {{5, 0.5f}}, "last line without a line feed");
    synthetic_free(t);
}

TEST(TerrainTexturelist, NumbersOrOnlyAName)
{
    Terrain *t = synthetic_terrain(6, 1.0f);
    read_text(t, "0.7 4 12 tiles/grass.png\n\n   \n  tiles/dirt.png\r\ntiles/grass-dirt-1001.png",
              TEXTURELIST);
    ASSERT_EQ(t->tile_count, 3);
    // In a texture list the given numbers fill every curve slot, not just the first. A name alone
    // takes grip 1, forces 5 and 15, and speed 1 in slot 0 followed by zeros.
    for (int k = 0; k < TERRAIN_CURVE_POINTS; k++) {
        EXPECT_FLOAT_EQ(t->friction_mu[0][k], 0.7f);
        EXPECT_FLOAT_EQ(t->roll_resist[0][k][0], 4);
        EXPECT_FLOAT_EQ(t->roll_resist[0][k][1], 12);
        EXPECT_FLOAT_EQ(t->friction_mu[1][k], 1);
        EXPECT_FLOAT_EQ(t->roll_resist[1][k][0], 5);
        EXPECT_FLOAT_EQ(t->roll_resist[1][k][1], 15);
        EXPECT_FLOAT_EQ(t->friction_speed[1][k], k == 0 ? 1 : 0);
        EXPECT_FLOAT_EQ(t->roll_speed[1][k], k == 0 ? 1 : 0);
    }
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(t->roost_types[i][0].type, 1);
        EXPECT_FLOAT_EQ(t->roost_types[i][0].count, 10);
        for (int k = 1; k < TERRAIN_ROOST_TYPES; k++)
            EXPECT_EQ(t->roost_types[i][k].type, 0);
        EXPECT_FLOAT_EQ(t->erosion[i].radius, 4);
    }
    EXPECT_EQ(t->tile_descriptor[0], 0);
    EXPECT_EQ(t->tile_descriptor[1], (1 << 16) | (1 << 8));
    EXPECT_EQ(t->tile_descriptor[2], (0 << 16) | (1 << 8) | 9);
    synthetic_free(t);

    // a name longer than a line keeps its first 1023 characters; its rest is no tile type
    t = synthetic_terrain(6, 1.0f);
    read_text(t, std::string(1500, 'n') + ".png\nlast.png\n", TEXTURELIST);
    EXPECT_EQ(t->tile_count, 2);
    synthetic_free(t);

    std::string many;
    for (int i = 0; i < 300; i++)
        many += "t" + std::to_string(i) + ".png\n";
    t = synthetic_terrain(6, 1.0f);
    read_text(t, many, TEXTURELIST);
    EXPECT_EQ(t->tile_count, 256);
    synthetic_free(t);
}

TEST(TerrainTilePictures, ImagesInMemoryWhenComposedOnTheCpu)
{
    terrain_test::TrackDir dir = terrain_test::track_dir();
    ASSERT_FALSE(dir.path.empty());
    terrain_test::write_file(dir.path + "/grass.ppm", terrain_test::ppm(4, 2, 10, 20, 30));
    Terrain *t = synthetic_terrain(6, 1.0f);
    // Set before the read, because the pictures are loaded while the tiles are read. In this mode
    // they stay in tile_pixels and tile_texture is 0 for all four tiles.
    t->render_mode = 1;
    std::vector<std::string> warnings = read_text(t,
                                                  "texture " + dir.at +
                                                      "/grass.ppm\naddtile\n"
                                                      "texture " +
                                                      dir.at +
                                                      "/missing.ppm\naddtile\n"
                                                      "texture /etc/hostname\naddtile\n"
                                                      "texture @../grass.ppm\naddtile\n",
                                                  TILEINFO);
    ASSERT_EQ(t->tile_count, 4);
    ASSERT_NE(t->tile_pixels[0], nullptr);
    EXPECT_EQ(t->tile_width[0], 4);
    EXPECT_EQ(t->tile_height[0], 2);
    const uint8_t rgba[4] = {10, 20, 30, 255};
    EXPECT_EQ(memcmp(t->tile_pixels[0], rgba, 4), 0);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(t->tile_texture[i], 0) << i;
    // A picture that cannot be loaded still leaves its tile in place, with null pixels and width
    // 0. The missing file is expected to give no message; the absolute path and the one with ".."
    // each give one.
    for (int i = 1; i < 4; i++) {
        EXPECT_EQ(t->tile_pixels[i], nullptr) << i;
        EXPECT_EQ(t->tile_width[i], 0) << i;
    }
    const std::vector<std::string> expected = {"Warning: Can't load /etc/hostname",
                                               "Warning: Can't load @../grass.ppm"};
    EXPECT_EQ(warnings, expected);

    // a texture-list name is looked up in the data tree
    read_text(t, dir.at.substr(1) + "/grass.ppm\n", TEXTURELIST);
    ASSERT_EQ(t->tile_count, 1);
    EXPECT_EQ(t->tile_width[0], 4);
    EXPECT_EQ(memcmp(t->tile_pixels[0], rgba, 4), 0);
    synthetic_free(t);
}

TEST(TerrainTileName, TransitionDescriptors)
{
    // The index in this table is the material number. Some entries have a leading slash, and
    // "dirt" in a transition still finds "/dirt.png".
    const char *names[] = {"grass.png", "/dirt.png", "mud.png", "/sand.png"};
    struct {
        // -1 means the text does not begin with a listed name and a dash, as for "rock.png" or
        // plain "grass". -256 means it does, but the rest gives no descriptor, as "stone" is not
        // listed. "/sand-mud-1111.png" becomes 196608 + 512 + 15 = 197135, and the short mask "10"
        // counts as 0.
        const char *name;
        int descriptor;
    } cases[] = {
        {"grass-dirt-0110.png", (0 << 16) | (1 << 8) | 6},
        {"grass-alt2.png", 0},
        {"grass-alt.png", -256},
        {"grass-stone-0110.png", -256},
        {"rock.png", -1},
        {"/sand-mud-1111.png", (3 << 16) | (2 << 8) | 15},
        {"/sand-grass-10.png", (3 << 16) | (0 << 8)},
        {"/sand-grass", -256},
        {"grass", -1},
        {"grass-", -256},
        {"-x.png", -1},
        {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(terrain_parse_tile_name(c.name, names, 4), c.descriptor) << c.name;
    // The count, not the array, limits the search: with 0 names nothing can match.
    EXPECT_EQ(terrain_parse_tile_name("grass-dirt-0110.png", names, 0), -1);
}

} // namespace
