// Tests of the terrain files: loading a track directory in its forms, the checks of the height
// field, shading, shadows and tile map, the composition mode, saving and reloading.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/rmd160.h"
#include "engine/core/util.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/vfs/vfs.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tests/support/child_log.h"
#include "tests/support/gl_context.h"
#include "tests/terrain/track_files.h"

namespace {

using terrain_test::write_file;

// The sample of grid point (x, z) of the generated tracks: 0 at the first point, 65535 at the
// last, varied in between.
uint16_t sample_at(int x, int z, int n)
{
    // The formula would also give 0 here; the line pins the lowest sample whatever the factors
    // are. The test of the exact lowest height relies on it.
    if (x == 0 && z == 0)
        return 0;
    // The formula can't produce this value, because a remainder of 65535 ends at 65534. Without
    // this line no sample would reach the highest height. Other points follow the formula: (1, 0)
    // gives 977, (0, 1) gives 5003 and (1, 1) gives 6011.
    if (x == n - 1 && z == n - 1)
        return 65535;
    return (uint16_t)((x * 977 + z * 5003 + x * z * 31) % 65535);
}

// What a generated track directory holds.
struct Track {
    int levels = 6;
    float spacing = 2.0f;
    float lowest = -3.0f;
    float highest = 13.0f;
    // INLINE appends the samples to "terrain.hf" after a colon, PNG writes them to "terrain.png",
    // and NO_SAMPLES writes neither, leaving just the header text.
    enum { INLINE, PNG, NO_SAMPLES } samples = INLINE;
    size_t inline_cut = 0;  // bytes left off the end of the inline samples
    int png_side = 0;       // 0: N
    bool shading_x2 = true; // "shadingx2.ppm", else "shading.ppm"
    int shading_side = 0;   // 0: N
    int shadow_side = -1;   // -1: no "shadows.pgm", 0: N
    // The name of the file that receives tile_text, so a test picks the rule format by naming the
    // file.
    std::string tile_rules = "texturelist";
    std::string tile_text = "dirt.png\ngrass.png\nsand.png\n";
    size_t tilemap_bytes = (size_t)-1; // -1: all of it
    std::string decals;                // text of "decals", empty: no file
    std::string header;                // replaces the generated header when set

    // Six levels give 2 << 6 = 128 steps and so 129 points a side. The tile map has 64 squares a
    // side for the same levels, so one square spans two grid steps.
    int n() const { return (2 << levels) + 1; }
};

std::vector<uint16_t> grid_samples(int n)
{
    // Widened to size_t before multiplying, and stored row by row: point (x, z) is at z * n + x,
    // the layout the tests also use for the loaded heights.
    std::vector<uint16_t> v((size_t)n * n);
    for (int z = 0; z < n; z++) {
        for (int x = 0; x < n; x++)
            v[(size_t)z * n + x] = sample_at(x, z, n);
    }
    return v;
}

// The shading byte of point i in the file (odd values, so the halving of "shading.ppm" shows).
unsigned char shade_at(size_t i)
{
    // The multiplication and remainder bind before the |, so byte 2 is 14 | 1 = 15. Halving gives
    // 7 and doubling again gives 14, which tells a halved byte from an untouched one.
    return (unsigned char)(i * 7 % 256 | 1);
}

// Returns void because ASSERT_TRUE needs that: if the picture can't be written, the function ends
// there and the shading, tile and decal files are not written. Files already in the directory
// under other names stay, so tests whose cases use different file names ask for a directory per
// case.
void write_track(const std::string &path, const Track &tr)
{
    const int n = tr.n();
    char header[128];
    snprintf(header, sizeof header, "%d %f %f %f\n", tr.levels, tr.spacing, tr.lowest, tr.highest);
    // A replaced header changes just the text. The sizes of the other files still follow
    // tr.levels, so a header that claims 5 or 40 levels stands beside files made for 6.
    std::string hf = tr.header.empty() ? header : tr.header;
    std::vector<uint16_t> samples = grid_samples(n);
    if (tr.samples == Track::INLINE) {
        std::string bytes = ":";
        for (uint16_t v : samples) {
            // Low byte first: sample 977, which is 0x03D1, is written as D1 03.
            bytes += (char)(v & 0xFF);
            bytes += (char)(v >> 8);
        }
        // Cuts from the end, so a cut of 1 leaves the last sample with its low byte alone.
        bytes.resize(bytes.size() - tr.inline_cut);
        hf += bytes;
    }
    write_file(path + "/terrain.hf", hf);
    if (tr.samples == Track::PNG) {
        // The side changes but sample_at still gets the grid's n, so a smaller picture is a corner
        // cut out of the full grid and not a scaled copy. With side 100 it holds points 0 to 99
        // each way.
        int side = tr.png_side ? tr.png_side : n;
        std::vector<uint16_t> png((size_t)side * side);
        for (int z = 0; z < side; z++) {
            for (int x = 0; x < side; x++)
                png[(size_t)z * side + x] = sample_at(x, z, n);
        }
        ASSERT_TRUE(img_write_png_gray16((path + "/terrain.png").c_str(), png.data(), side, side));
    }
    int ss = tr.shading_side ? tr.shading_side : n;
    std::string ppm = "P6\n" + std::to_string(ss) + " " + std::to_string(ss) + "\n255\n";
    // Three bytes per point, and shade_at takes the byte's place in the data, so the three
    // channels of one point differ.
    for (size_t i = 0; i < (size_t)ss * ss * 3; i++)
        ppm += (char)shade_at(i);
    write_file(path + (tr.shading_x2 ? "/shadingx2.ppm" : "/shading.ppm"), ppm);
    if (tr.shadow_side >= 0) {
        int side = tr.shadow_side ? tr.shadow_side : n;
        std::string pgm = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
        // Keeps the values below 200 and dependent on position, so a test can tell an inverted
        // shadow byte from a plain one.
        for (size_t i = 0; i < (size_t)side * side; i++)
            pgm += (char)(i % 200);
        write_file(path + "/shadows.pgm", pgm);
    }
    write_file(path + "/" + tr.tile_rules, tr.tile_text);
    // Four to the power of levels: 1 << 12 = 4096 squares for six levels.
    size_t squares = (size_t)1 << (2 * tr.levels);
    std::string map;
    // Types run from 0 to 4 although the default list names three, so an ordinary load also has to
    // limit the index.
    for (size_t i = 0; i < squares && i < tr.tilemap_bytes; i++)
        map += (char)(i % 5);
    write_file(path + "/tilemap", map);
    if (!tr.decals.empty())
        write_file(path + "/decals", tr.decals);
}

float height_of(const Track &tr, uint16_t v)
{
    // Worked in double and rounded to float once at the end. The tests compare with exact
    // equality, so this must round as the loader does. For the default range of 16, sample 0 gives
    // -3 and sample 65535 gives 13.
    double range = (double)tr.highest - (double)tr.lowest;
    return (float)(tr.lowest + v * range * (1.0 / 65535));
}

bool contains(const std::vector<std::string> &lines, const std::string &text)
{
    // A match anywhere within a line counts, so callers can pass just the distinctive part of a
    // message.
    for (const std::string &l : lines) {
        if (l.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// Fixture that owns one terrain record and a track directory. SetUp keeps the global settings the
// tests change and TearDown puts them back, so a test may alter them freely and stop at a failed
// ASSERT.
class TerrainFiles : public GlTest {
  protected:
    terrain_test::TrackDir dir;
    Terrain *t = nullptr;
    // g_track_dir points into this string's buffer, so it must not be changed while a test runs.
    // Tests that take another directory replace dir alone; the saving tests keep the first one,
    // since saved() builds its paths from this name.
    std::string track_name;
    // Settings the tests change, restored afterwards.
    int debug_level = 0, has_fbo = 0, texels = 0, shaders = 0, window_w = 0, window_h = 0;
    TrackLighting lighting = {};
    char *track_dir = nullptr;

    void SetUp() override
    {
        dir = terrain_test::track_dir(); // first: it sets up the data tree
        ASSERT_FALSE(dir.path.empty());
        GlTest::SetUp();
        // Read after GlTest::SetUp, so the values put back later are those in force once the base
        // set-up is done.
        debug_level = g_debug_level;
        has_fbo = g_gl_has_fbo;
        texels = g_ground_texture_size;
        shaders = g_terrain_shaders;
        window_w = g_window_width;
        window_h = g_window_height;
        lighting = g_lighting;
        track_dir = g_track_dir;
        // Zeroed, because some tests call terrain_free or terrain_load on the record before
        // anything has been loaded into it.
        t = (Terrain *)calloc(1, sizeof(Terrain));
        // Drops the first character of dir.at: terrain_load gets the full form, while g_track_dir
        // and saved() use the name without it.
        track_name = dir.at.substr(1);
        g_track_dir = &track_name[0];
    }
    void TearDown() override
    {
        // The record is missing if SetUp stopped early. Its contents have to go before the record
        // itself, as terrain_free reads the pointers held in it.
        if (t)
            terrain_free(t);
        free(t);
        g_debug_level = debug_level;
        g_gl_has_fbo = has_fbo;
        g_ground_texture_size = texels;
        g_terrain_shaders = shaders;
        g_window_width = window_w;
        g_window_height = window_h;
        g_lighting = lighting;
        g_track_dir = track_dir;
    }
    int load(const Track &tr, int kind = 1)
    {
        // Writes the files anew on each call, so a test that wants to read back what terrain_save
        // wrote must call terrain_load directly.
        write_track(dir.path, tr);
        return terrain_load(t, dir.at.c_str(), kind);
    }
    // The physical folder saves go to: the track's folder in the first base directory.
    std::string saved(const std::string &name) const
    {
        return std::string(vfs_base_dir(0)) + track_name + "/" + name;
    }
    // What a failed load must leave behind: no arrays, and starting values that are not all zero.
    // Render mode 0 differs from the modes 1 to 3 that the successful loads here end in.
    void expect_empty() const
    {
        EXPECT_EQ(t->heights, nullptr);
        EXPECT_EQ(t->shading, nullptr);
        EXPECT_EQ(t->lod_bits, nullptr);
        EXPECT_EQ(t->tile_map, nullptr);
        EXPECT_EQ(t->render_mode, 0);
        EXPECT_EQ(t->tile_texels, 128);
        EXPECT_EQ(t->camera_cell_x, -1000000);
    }
};

TEST_F(TerrainFiles, InlineSamplesGiveTheHeightsAndTheGrid)
{
    Track tr;
    ASSERT_EQ(load(tr), 1);
    const int n = tr.n();
    EXPECT_EQ(t->levels, 6);
    EXPECT_EQ(t->size, n);
    EXPECT_FLOAT_EQ(t->spacing, 2.0f);
    // One tile square spans two grid steps, 2 * 2.0 = 4. The world is 128 steps wide, 128 * 2.0 =
    // 256; using the 129 points instead would give 258.
    EXPECT_FLOAT_EQ(t->tile_cell_size, 4.0f);
    EXPECT_FLOAT_EQ(t->world_size, 256.0f);
    EXPECT_EQ(t->change_count, 1);
    // the load computed every node value: the quadtree is complete for change count 1
    EXPECT_EQ(t->lod_upkeep.lod_depth, 6);
    EXPECT_EQ(t->lod_upkeep.lod_done, 1);
    ASSERT_NE(t->lod_nodes_a, nullptr);
    EXPECT_GT(t->lod_nodes_a[0], 0.0f);
    EXPECT_EQ(terrain_lod_update(t, 0), 1);
    // sample 0 is exactly the lowest height, 65535 exactly the highest
    EXPECT_EQ(t->heights[0], tr.lowest);
    EXPECT_EQ(t->heights[(size_t)n * n - 1], tr.highest);
    // Steps of 7 and 5 visit a spread of points instead of all 16641. The comparison is exact,
    // with no tolerance.
    for (int z = 0; z < n; z += 7) {
        for (int x = 0; x < n; x += 5) {
            ASSERT_EQ(t->heights[(size_t)z * n + x], height_of(tr, sample_at(x, z, n)))
                << x << "," << z;
        }
    }
    EXPECT_EQ(t->min_height, tr.lowest);
    EXPECT_EQ(t->max_height, tr.highest);
    // shading as stored, nothing in shadow, tile map as written, every tile waiting
    EXPECT_EQ(t->shading[5], shade_at(5));
    EXPECT_EQ(t->shadow[100], 0);
    EXPECT_EQ(t->tile_count, 3);
    // Square 7 was written as 7 % 5 = 2, the last of the three types, so it is kept unchanged.
    EXPECT_EQ(t->tile_map[7], 2);
    int tiles = terrain_tiles_per_side(t);
    // Stops the test unless there is exactly one tile, so that the single stamp checked next
    // covers all of them.
    ASSERT_EQ(tiles, 1);
    EXPECT_EQ(t->tile_stamps[0], -1);
    EXPECT_EQ(t->render_mode, 1);
    EXPECT_EQ(t->decal_list.data, nullptr);
}

TEST_F(TerrainFiles, SamplesFromThePictureOrFlat)
{
    struct Case {
        const char *what;
        int samples;
        int png_side;
    };
    const Case cases[] = {
        {"picture of the grid's size", Track::PNG, 0},
        {"smaller picture repeats its last row and column", Track::PNG, 100},
        {"no picture: flat at the lowest height", Track::NO_SAMPLES, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        terrain_free(t);
        // Another directory per case, since the last case expects no "terrain.png" and the earlier
        // ones write it.
        dir = terrain_test::track_dir();
        Track tr;
        // The enum in Track has no name, so decltype supplies the type for the cast.
        tr.samples = (decltype(tr.samples))c.samples;
        tr.png_side = c.png_side;
        ASSERT_EQ(load(tr), 1);
        const int n = tr.n();
        const int side = c.png_side ? c.png_side : n;
        for (int z = 0; z < n; z += 3) {
            for (int x = 0; x < n; x += 11) {
                // Expected source point when the picture is smaller than the grid: with side 100,
                // x = 121 reads column 99. At full size the limit changes nothing.
                int px = x < side ? x : side - 1, pz = z < side ? z : side - 1;
                float want = c.samples == Track::NO_SAMPLES ? tr.lowest
                                                            : height_of(tr, sample_at(px, pz, n));
                ASSERT_EQ(t->heights[(size_t)z * n + x], want) << x << "," << z;
            }
        }
    }
}

TEST_F(TerrainFiles, BadHeightFieldsFailAndLeaveTheRecordEmpty)
{
    struct Case {
        const char *header;
        const char *message;
    };
    // The limits in numbers: 1e-45 is read as the smallest float, about 1.4e-45, and its
    // reciprocal overflows; 128 steps of 1e37 make 1.28e39, above the float maximum of about
    // 3.4e38, which 1e39 exceeds by itself.
    const Case cases[] = {
        {"5 1 0 10\n:", "Bad height field parameters"},  // too few levels for the tiles
        {"13 1 0 10\n:", "Bad height field parameters"}, // too large to allocate
        {"40 1 0 10\n:", "Bad height field parameters"},
        {"6 0 0 10\n:", "Bad height field parameters"}, // no spacing
        {"6 -2 0 10\n:", "Bad height field parameters"},
        {"6 1e-45 0 10\n:", "Bad height field parameters"}, // reciprocal not finite
        {"6 1e37 0 10\n:", "Bad height field parameters"},  // world size not finite
        {"6 1 0 1e39\n:", "Bad height field parameters"},   // a height too large for a float
        {"6 1 0\n", "Bad height field parameters"},         // a field missing
        {"six 1 0 10\n:", "Bad height field parameters"},
        {"6 1 0 10\n:\x01\x02\x03", "Error reading heights"}, // samples end early
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        Track tr;
        tr.header = c.header;
        tr.samples = Track::NO_SAMPLES; // the header carries what follows it
        // Taken before the load so that messages_since returns just this case's messages;
        // otherwise an earlier case's text could satisfy the check.
        int head = g_msg_head;
        EXPECT_EQ(load(tr), 0);
        std::vector<std::string> said = terrain_test::messages_since(head);
        EXPECT_TRUE(contains(said, c.message));
        // Expected along with the specific message, so a bad header is reported twice: once for
        // the parameters and once for the heights as a whole.
        EXPECT_TRUE(contains(said, "Error reading heights"));
        expect_empty();
    }
    // one byte short of the last sample
    Track tr;
    // The samples take 129 * 129 * 2 = 33282 bytes and 33281 are written, so the loader has to
    // notice a half-read last sample.
    tr.inline_cut = 1;
    int head = g_msg_head;
    EXPECT_EQ(load(tr), 0);
    EXPECT_TRUE(contains(terrain_test::messages_since(head), "Error reading heights"));
    expect_empty();
}

TEST_F(TerrainFiles, ShadingShadowsAndTileMapChecks)
{
    struct Case {
        const char *what;
        bool shading_x2;
        int shading_side;
        int shadow_side;
        size_t tilemap_bytes;
        int loads;
        const char *message;
    };
    const Case cases[] = {
        {"wrong shading size", true, 5, -1, (size_t)-1, 0, "Bad shading dimensions (5x5)"},
        {"wrong shading.ppm size", false, 130, -1, (size_t)-1, 0,
         "Bad shading dimensions (130x130)"},
        {"wrong shadow size", true, 0, 7, (size_t)-1, 0, "Bad shadow dimensions (7x7)"},
        {"short tile map", true, 0, 0, 1000, 1, "tilemap warning: 1000 of 4096 squares given"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The second case writes "shading.ppm", and a "shadingx2.ppm" left by the first would
        // still lie beside it in a shared directory.
        dir = terrain_test::track_dir();
        Track tr;
        tr.shading_x2 = c.shading_x2;
        tr.shading_side = c.shading_side;
        tr.shadow_side = c.shadow_side;
        tr.tilemap_bytes = c.tilemap_bytes;
        int head = g_msg_head;
        ASSERT_EQ(load(tr), c.loads);
        EXPECT_TRUE(contains(terrain_test::messages_since(head), c.message));
        // A failed load leaves the arrays null, so the element checks below must not be reached.
        if (!c.loads) {
            expect_empty();
            continue;
        }
        // the squares the file left out are tile type 0; the shadows are inverted
        EXPECT_EQ(t->tile_map[999], 999 % 5 > 2 ? 2 : 999 % 5);
        EXPECT_EQ(t->tile_map[1000], 0);
        EXPECT_EQ(t->tile_map[4095], 0);
        // Byte 150 of the file is 150, so the record must hold 105.
        EXPECT_EQ(t->shadow[150], 255 - 150);
    }
}

TEST_F(TerrainFiles, TileIndicesStayWithinTheTileTypes)
{
    struct Case {
        const char *rules;
        const char *text;
        int count;
        int warns;
    };
    const Case cases[] = {
        {"texturelist", "a.png\nb.png\n", 2, 0}, // squares of types 2..4 become type 1
        {"tileinfo", "texture a.png\naddtile\n", 1, 0},
        {"tileinfo", "", 1, 1}, // nothing defined: one plain default type
        {"texturelist", "\n\n", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.rules) + ": " + c.text);
        terrain_free(t);
        dir = terrain_test::track_dir();
        Track tr;
        tr.tile_rules = c.rules;
        tr.tile_text = c.text;
        int head = g_msg_head;
        ASSERT_EQ(load(tr), 1);
        EXPECT_EQ(t->tile_count, c.count);
        EXPECT_EQ(contains(terrain_test::messages_since(head), "no tile types defined"),
                  c.warns == 1);
        for (int i = 0; i < 4096; i++) {
            // An index past the end becomes the last type, not type 0: with two types, 2, 3 and 4
            // turn into 1. With a single type every square is 0.
            int want = i % 5 < c.count ? i % 5 : c.count - 1;
            ASSERT_EQ(t->tile_map[i], want) << i;
        }
        EXPECT_EQ(t->tile_descriptor[0] & 0xFFFF00, 0);
    }
}

TEST_F(TerrainFiles, CompositionModeFollowsTheKindAndTheDriver)
{
    struct Case {
        int kind;
        int fbo;
        int mode;
        int texels;
        const char *message;
        int window_w, window_h; // 0: size not known
    };
    const Case cases[] = {
        {1, 1, 1, 256, "Terrain texture rendering with TexSubImage", 0, 0},
        {2, 1, 2, 256, "Terrain texture rendering with CopyTexSubImage", 0, 0},
        {3, 1, 3, 512, "Terrain texture rendering with framebuffer objects", 0, 0},
        {3, 0, 1, 256, "Terrain texture rendering with TexSubImage", 0,
         0}, // no framebuffer objects
        {2, 1, 2, 256, "Terrain texture rendering with CopyTexSubImage", 256, 256},
        // a copy from a window smaller than one texture would read undefined pixels
        {2, 1, 1, 256, "Terrain texture rendering with TexSubImage", 640, 200},
        {2, 1, 1, 256, "Terrain texture rendering with TexSubImage", 200, 480},
        {3, 1, 3, 512, "Terrain texture rendering with framebuffer objects", 200, 200},
    };
    // The value kept by SetUp, not the global, which the loop overwrites. Without framebuffer
    // objects the cases expecting mode 3 could not pass.
    ASSERT_TRUE(has_fbo) << "the test driver offers framebuffer objects";
    // Differs from 256 on purpose of the check: the cases show that mode 3 takes this size while
    // modes 1 and 2 stay at 256.
    g_ground_texture_size = 512;
    for (const Case &c : cases) {
        // Packs the case into one number for the failure text: kind 3 without framebuffer objects
        // shows as 30, and a 640 by 200 window as 6400200.
        SCOPED_TRACE(c.kind * 10 + c.fbo);
        SCOPED_TRACE(c.window_w * 10000 + c.window_h);
        g_gl_has_fbo = c.fbo;
        g_window_width = c.window_w;
        g_window_height = c.window_h;
        int head = g_msg_head;
        ASSERT_EQ(load(Track(), c.kind), 1);
        EXPECT_EQ(t->render_mode, c.mode);
        EXPECT_EQ(t->tile_texels, c.texels);
        // Both sides are truth values: a framebuffer must exist in mode 3 and must not in the
        // other modes.
        EXPECT_EQ(t->framebuffer != 0, c.mode == 3);
        EXPECT_TRUE(contains(terrain_test::messages_since(head), c.message));
        // the GPU modes get their shading-block textures: one block, 256 texels across
        bool blocks = c.mode != 1;
        EXPECT_EQ(t->blocks_per_side, blocks ? 1 : 0);
        if (blocks) {
            ASSERT_NE(t->shading_block_textures, nullptr);
            GLuint tex = (GLuint)t->shading_block_textures[0];
            ASSERT_NE(tex, 0u);
            EXPECT_FLOAT_EQ(t->shading_block_texel_scale, 1.0f / 256);
            glBindTexture(GL_TEXTURE_2D, tex);
            GLint w = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            EXPECT_EQ(w, 256);
            // texel (u, v) shows grid point (u - 64, v - 64), clamped to the grid
            std::vector<unsigned char> texels(256 * 256 * 3);
            // A row is 256 * 3 = 768 bytes, a multiple of four, so OpenGL's default row alignment
            // adds no padding and the plain index below holds.
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            const int n = Track().n();
            // Chosen on both sides of the limits: u = 0 falls before the grid and gives point 0,
            // 70 gives 6, 192 gives 128, the last point, and 200 would be 136 and is held at 128.
            for (int v : {0, 64, 100, 255}) {
                for (int u : {0, 70, 192, 200}) {
                    int gx = std::min(std::max(u - 64, 0), n - 1),
                        gz = std::min(std::max(v - 64, 0), n - 1);
                    size_t src = ((size_t)gz * n + gx) * 3;
                    ASSERT_EQ(texels[((size_t)v * 256 + u) * 3], t->shading[src]) << u << "," << v;
                }
            }
            EXPECT_EQ(t->shading_block_dirty[0], 0);
        }
        // Released in each round so the next mode starts from an empty record; the checks after it
        // confirm that the framebuffer and block textures are gone.
        terrain_free(t);
        EXPECT_EQ(t->framebuffer, 0u);
        EXPECT_EQ(t->shading_block_textures, nullptr);
    }
}

TEST_F(TerrainFiles, NormalMapsOnlyWithShadersLightingAndTheGpu)
{
    g_terrain_shaders = 1;
    g_lighting.dynamic_lighting = 1;
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        Track tr;
        // Writes a shadow file of the grid's size. Without one the shadow values are all zero and
        // the middle byte of the normal map would be 255 everywhere.
        tr.shadow_side = 0;
        ASSERT_EQ(load(tr, kind), 1);
        ASSERT_EQ(t->normal_maps, kind != 1);
        if (kind == 1) {
            EXPECT_EQ(t->normal_map, nullptr);
            continue;
        }
        ASSERT_NE(t->normal_map, nullptr);
        const int n = t->size;
        // Keeps to inner points, leaving out the border rows and columns.
        for (int z = 1; z < n - 1; z += 9) {
            for (int x = 1; x < n - 1; x += 13) {
                float nv[3];
                terrain_vertex_normal(t, x, z, nv);
                const unsigned char *b = t->normal_map + ((size_t)z * n + x) * 3;
                // Maps -1..1 to 1..255 with 0 at 128, cutting towards zero: 0.5 gives 63 + 128 =
                // 191. Just x and z are stored; the middle byte carries the inverted shadow value
                // instead of y.
                ASSERT_EQ(b[0], (int)(nv[0] * 127) + 128);
                ASSERT_EQ(b[2], (int)(nv[2] * 127) + 128);
                ASSERT_EQ(b[1], 255 - t->shadow[(size_t)z * n + x]);
            }
        }
        EXPECT_NE(t->tile_normal_textures, nullptr);
        // The normal pointer is the colour pointer moved on by one element, so it is not a
        // separate allocation and must not be freed on its own.
        EXPECT_EQ(t->tile_normal_textures, t->tile_colour_textures + 1);
    }
    // Shaders stay on and kind 2 is kept, so the missing normal maps can be due to the lighting
    // setting alone.
    g_lighting.dynamic_lighting = 0;
    ASSERT_EQ(load(Track(), 2), 1);
    EXPECT_EQ(t->normal_maps, 0);
}

TEST_F(TerrainFiles, SaveAndReloadKeepTheGround)
{
    Track tr;
    tr.shading_x2 = false; // only "shading.ppm": its bytes are halved on load
    std::string spot = dir.at + "/spot.png";
    std::vector<unsigned char> rgb(4 * 4 * 3, 200);
    ASSERT_TRUE(img_write_png_rgb((dir.path + "/spot.png").c_str(), rgb.data(), 4, 4));
    // Four lines, of which the third stops after its first number. The fourth is complete but
    // comes after the broken one, so the list must hold two.
    tr.decals = "[ 10 20 ] 0.5 8 1.5 " + spot + "\n[ 40 50 ] 1 4 1 " + spot +
                "\n[ 60 70 ] 2\n[ 1 1 ] 0 1 1 " + spot + "\n";
    ASSERT_EQ(load(tr), 1);
    ASSERT_EQ(t->decal_list.count, 2); // the line with a missing field ends the list
    const int n = t->size;
    // Reshape: a bump above the old highest point and a pit below the lowest.
    std::vector<float> shaped(t->heights, t->heights + (size_t)n * n);
    shaped[(size_t)40 * n + 40] = 30.5f;
    shaped[(size_t)90 * n + 10] = -8.25f;
    // Writes straight into the heights without touching min_height or max_height, so the checks
    // after the save show that terrain_save works out the range again.
    memcpy(t->heights, shaped.data(), shaped.size() * sizeof(float));
    // Square 17 was 17 % 5 = 2, so the value 1 after reloading can only come from this edit.
    t->tile_map[17] = 1;
    std::vector<unsigned char> shading(t->shading, t->shading + (size_t)n * n * 3);
    ASSERT_EQ(terrain_save(t), 1);
    EXPECT_EQ(t->max_height, 30.5f);
    EXPECT_EQ(t->min_height, -8.25f);
    // The saved header has no colon and no inline samples after it, and its range is that of the
    // reshaped ground.
    EXPECT_EQ(test_file_text(saved("terrain.hf")), "6 2.000000 -8.250000 30.500000\n");
    // "shading.ppm" doubles the stored bytes again: odd values lose their lowest bit
    std::string full = test_file_text(saved("shading.ppm"));
    std::string header = "P6\n129 129\n255\n";
    ASSERT_EQ(full.size(), header.size() + (size_t)n * n * 3);
    EXPECT_EQ(full.substr(0, header.size()), header);
    for (size_t i : {0, 1, 2, 500, 40000}) {
        int b = shade_at(i);
        // Byte 1 of the original is 7, halved to 3 on load and saved as 6.
        EXPECT_EQ((unsigned char)full[header.size() + i], std::min(2 * (b >> 1), 255)) << i;
    }
    EXPECT_EQ(test_file_text(saved("decals")),
              "[10.000000 20.000000] 0.500000 8.000000 1.500000 " + spot +
                  "\n[40.000000 50.000000] 1.000000 4.000000 1.000000 " + spot + "\n");
    struct stat st;
    EXPECT_NE(stat(saved("terrain.hf.new").c_str(), &st), 0);

    // Emptied and then loaded with terrain_load, because load() would write the generated files
    // first.
    terrain_free(t);
    ASSERT_EQ(terrain_load(t, dir.at.c_str(), 1), 1);
    // One sample step is 38.75 / 65535, about 0.00059. Rounding to the nearest sample is off by at
    // most half of that; the extra 1e-5 allows for float rounding.
    const float step = (30.5f + 8.25f) / 65535;
    for (size_t i = 0; i < shaped.size(); i++) {
        ASSERT_NEAR(t->heights[i], shaped[i], step * 0.5f + 1e-5f) << i;
    }
    // The two extremes are samples 65535 and 0, which must return exactly and not just within a
    // step.
    EXPECT_EQ(t->heights[(size_t)40 * n + 40], 30.5f);
    EXPECT_EQ(t->heights[(size_t)90 * n + 10], -8.25f);
    EXPECT_EQ(t->tile_map[17], 1);
    // Byte for byte equal despite the lost bit: 15 was loaded as 7, saved doubled as 14, and 14
    // halves to 7 again.
    EXPECT_EQ(memcmp(t->shading, shading.data(), shading.size()), 0);
    EXPECT_EQ(t->decal_list.count, 2);
}

TEST_F(TerrainFiles, FailedSaveKeepsEveryOldFile)
{
    ASSERT_EQ(load(Track()), 1);
    // Creates the complete old set of files that the failing saves below have to leave alone.
    ASSERT_EQ(terrain_save(t), 1);
    std::vector<std::string> names = {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm",
                                      "tilemap"};
    std::vector<std::string> before;
    for (const std::string &name : names)
        before.push_back(test_file_text(saved(name)));
    struct stat st;
    EXPECT_NE(stat(saved("decals").c_str(), &st), 0); // no decals before, none saved

    // Point 123 of the first row stands at about 10.3 and rises to about 60.3, above the old
    // highest of 13. This changes the header text too, which the last comparison relies on.
    t->heights[123] += 50.0f;
    t->tile_map[5] = 0;
    // each file after the header in turn can't be written: nothing is replaced and nothing is
    // left behind
    for (const std::string blocked : {"terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap"}) {
        SCOPED_TRACE(blocked);
        std::string in_the_way = saved(blocked + ".new");
        // A directory under the temporary name makes opening it for writing fail whatever rights
        // the test runs with, which a read-only file would not do for root.
        ASSERT_EQ(mkdir(in_the_way.c_str(), 0755), 0);
        int head = g_msg_head;
        EXPECT_EQ(terrain_save(t), 0);
        EXPECT_TRUE(contains(terrain_test::messages_since(head), "Can't open '" + blocked + "'"));
        // Removed before the checks, since the search for leftover ".new" entries would otherwise
        // find it.
        rmdir(in_the_way.c_str());
        for (size_t i = 0; i < names.size(); i++) {
            EXPECT_EQ(test_file_text(saved(names[i])), before[i]) << names[i];
            EXPECT_NE(stat(saved(names[i] + ".new").c_str(), &st), 0) << names[i];
        }
    }
    // With nothing in the way the same record saves, so the failed attempts have not damaged it,
    // and the header now differs from the old one.
    ASSERT_EQ(terrain_save(t), 1);
    EXPECT_NE(test_file_text(saved("terrain.hf")), before[0]);

    // With no track directory set there is nowhere to save to, and the save must report 0.
    // TearDown restores the pointer.
    g_track_dir = nullptr;
    EXPECT_EQ(terrain_save(t), 0);
}

// In a fresh copy of the program, whose log file is named before anything logs.
TEST(TerrainDigest, DigestOfTheSamplesGoesToTheLog)
{
    for (int form : {Track::INLINE, Track::PNG}) {
        SCOPED_TRACE(form);
        Track tr;
        tr.samples = (decltype(tr.samples))form;
        std::string log = run_in_child_with_log(form == Track::INLINE ? "inline" : "png", [&] {
            // This test has no fixture, so the child makes its own GL context. Exit code 4 means
            // there was none, and 3 that the load failed.
            if (!test_gl_context())
                exit(4);
            terrain_test::TrackDir dir = terrain_test::track_dir();
            write_track(dir.path, tr);
            Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
            // Set before the load, as the digest is logged while loading.
            g_debug_level = 2;
            int loaded = terrain_load(t, dir.at.c_str(), 1);
            terrain_free(t);
            free(t);
            if (loaded != 1)
                exit(3);
        });
        // The expected digest is the same for both forms: it covers the sample values low byte
        // first, although a PNG stores 16-bit samples high byte first.
        std::vector<uint16_t> samples = grid_samples(tr.n());
        std::vector<unsigned char> bytes;
        for (uint16_t v : samples) {
            bytes.push_back((unsigned char)(v & 0xFF));
            bytes.push_back((unsigned char)(v >> 8));
        }
        RmdContext ctx;
        rmd160_init(&ctx);
        rmd160_update(&ctx, bytes.data(), bytes.size());
        rmd160_final(&ctx);
        char hex[RMD160_HEX_SIZE];
        rmd160_to_hex(ctx.digest, hex);
        // Matches the digest together with the end of the log prefix and the line break, so it
        // must be the whole message and not part of a longer one.
        EXPECT_NE(log.find(std::string("] ") + hex + "\n"), std::string::npos) << log;
    }
}

} // namespace
