// Tests of the generated game-data archive: its members and their formats, the start-up check
// against the digest built into the program, repeatable generation, the HUD pictures and the sky.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/rmd160.h"
#include "engine/vfs/vfs.h"
#include "shell/main.h"
#include "tests/tools/datagen_home.h"
#include "tools/datagen/assets.h"
#include "tools/datagen/sky.h"
#include "tests/support/temp_folder.h"

using namespace datagen_test;

namespace {

class GameData : public ::testing::Test {
  protected:
    DataHome home;
    void SetUp() override { ASSERT_TRUE(home.make()); }
    void TearDown() override { home.remove(); }
};

bool power_of_two(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

} // namespace

TEST_F(GameData, ArchiveHoldsEveryPictureAtItsSize)
{
    const struct {
        const char *name;
        int width, height;
        bool rgb_file; // a PPM rather than a PNG
        bool pow2;     // the game uploads it as a texture of its own
    } members[] = {
        {"@font.png", 1024, 256, false, true},
        {"@numbers.png", 1024, 128, false, false},
        {"@numbers-condensed.png", 512, 128, false, false},
        {"!@tach.png", 256, 256, false, true},
        {"!@shifter.png", 256, 256, false, true},
        {"!@pitboard.png", 256, 256, false, true},
        {"!@title.png", 1024, 512, false, true},
        {"@colors/white.png", 8, 8, false, true},
        {"@roost.png", 64, 64, false, true},
        {"@sky-env.ppm", 256, 256, true, true},
        {"@sky-n.ppm", 512, 512, true, true},
        {"@sky-e.ppm", 512, 512, true, true},
        {"@sky-s.ppm", 512, 512, true, true},
        {"@sky-w.ppm", 512, 512, true, true},
        {"@sky-u.ppm", 512, 512, true, true},
    };
    for (const auto &m : members) {
        SCOPED_TRACE(m.name);
        // The texture layer drops the full-detail mark before it opens the file.
        const char *file = m.name[0] == '!' ? m.name + 1 : m.name;
        Picture p;
        ASSERT_TRUE(m.rgb_file ? load_rgb(file, &p) : load_picture(file, &p));
        EXPECT_EQ(p.width, m.width);
        EXPECT_EQ(p.height, m.height);
        if (m.pow2) {
            EXPECT_TRUE(power_of_two(p.width) && power_of_two(p.height));
        }
    }
    Picture white;
    ASSERT_TRUE(load_picture("@colors/white.png", &white));
    EXPECT_TRUE(
        std::all_of(white.rgba.begin(), white.rgba.end(), [](uint8_t b) { return b == 255; }));
}

TEST_F(GameData, StartUpAcceptsTheArchiveWithTheBuiltInDigestOnly)
{
    // The program built from this tree carries the archive's digest.
    uint8_t digest[RMD160_DIGEST_SIZE];
    ASSERT_TRUE(vfs_digest_game_data(built("zzzz.vok").c_str(), digest));
    char hex[RMD160_HEX_SIZE];
    rmd160_to_hex(digest, hex);
    EXPECT_STREQ(g_vfs_game_data_digest, hex);
    Bytes game = read_bytes(built("kestrun"));
    ASSERT_FALSE(game.empty());
    EXPECT_NE(std::search(game.begin(), game.end(), hex, hex + 40), game.end())
        << "the game's executable holds the digest of the archive beside it";
    EXPECT_NE(std::search(game.begin(), game.end(), g_main_fixed_shapes_digest,
                          g_main_fixed_shapes_digest + 40),
              game.end())
        << "and the digest of the fixed bike shapes in it";

    const Bytes archive = read_bytes(built("zzzz.vok"));
    ASSERT_GT(archive.size(), (size_t)VFS_GAME_DATA_CHECK_BYTES)
        << "the sky faces make it larger than the check";
    const struct {
        const char *what;
        long offset; // the byte changed, or -1 for none
        int accepted;
    } cases[] = {
        {"the archive as generated", -1, 1},
        {"a byte of the member list changed", 10, 0},
        {"the last byte the check covers changed", VFS_GAME_DATA_CHECK_BYTES - 1, 0},
        {"a byte past the first MiB changed", VFS_GAME_DATA_CHECK_BYTES + 5, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DataHome copy;
        ASSERT_TRUE(copy.make(true));
        Bytes changed = archive;
        if (c.offset >= 0)
            changed[(size_t)c.offset] ^= 0x20;
        ASSERT_TRUE(write_bytes(copy.data + "zzzz.vok", changed));
        vfs_reset();
        EXPECT_EQ(vfs_init(), c.accepted);
        copy.remove();
    }
}

TEST(GameDataGenerator, MakesTheSameBytesEveryTime)
{
    TestFolder folder("datagen");
    ASSERT_TRUE(folder.made());
    const std::string &dir = folder.path();
    std::string cmd = "'" + built("datagen") + "' '" + dir + "' '" KESTRUN_DATA_FONT "'";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    EXPECT_TRUE(read_bytes(dir + "/zzzz.vok") == read_bytes(built("zzzz.vok")));
    for (const char *file :
         {"desc", "terrain.hf", "tilemap", "tileinfo", "shadingx2.ppm", "shadows.pgm", "decals",
          "dirt.png", "grass-dirt-0110.png", "startline.png"}) {
        SCOPED_TRACE(file);
        Bytes again = read_bytes(dir + "/" DG_COURSE_TRACK_DIR "/" + file);
        EXPECT_FALSE(again.empty());
        EXPECT_TRUE(again == read_bytes(built(DG_COURSE_TRACK_DIR "/") + file));
    }

    // Without its font the generator fails and says so, leaving nothing half made.
    TestFolder empty("datagen");
    ASSERT_TRUE(empty.made());
    status = std::system(
        ("'" + built("datagen") + "' '" + empty.path() + "' /nonexistent.ttf 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

// --- HUD pictures ---------------------------------------------------------------------------

TEST_F(GameData, RevCounterMarksTheRangeTheNeedleSweeps)
{
    Picture tach;
    ASSERT_TRUE(load_picture("@tach.png", &tach));
    const float c = tach.width * 0.5f;
    // Where the game's needle points for a rev count: (rpm x 0.000046875 - 0.375) turns from up.
    auto at_rpm = [&](float rpm, float radius) {
        float a = (rpm * 0.000046875f - 0.375f) * 2.0f * 3.14159265f;
        return tach.at((int)(c + sinf(a) * radius), (int)(c - cosf(a) * radius));
    };
    const struct {
        const char *what;
        float rpm, radius;
        bool red;
    } marks[] = {
        {"red zone between the marks near the top", 14250, 103, true},
        {"red zone at the end of the scale", 15750, 103, true},
        {"below the red line", 10250, 103, false},
        {"idle", 1250, 103, false},
    };
    for (const auto &m : marks) {
        SCOPED_TRACE(m.what);
        const uint8_t *p = at_rpm(m.rpm, m.radius);
        bool red = p[0] > 150 && p[1] < 80 && p[2] < 80 && p[3] > 200;
        EXPECT_EQ(red, m.red) << (int)p[0] << "," << (int)p[1] << "," << (int)p[2];
    }
    // A major mark at every thousand revs, bright on the dark face; nothing between two marks.
    for (int rpm = 0; rpm <= 16000; rpm += 1000) {
        SCOPED_TRACE(rpm);
        EXPECT_GT(at_rpm((float)rpm, 99)[0], 200);
        if (rpm < 12000) {
            EXPECT_LT(at_rpm((float)rpm + 250.0f, 99)[0], 80);
        }
    }
    const uint8_t *centre = tach.at((int)c, (int)c), *corner = tach.at(1, 1);
    EXPECT_LT(centre[0], 30) << "the gear indicator's window is dark";
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(corner[3], 0) << "outside the round dial nothing is drawn";
}

TEST_F(GameData, ShifterCellsShowTheirGearAndThePitboardHoldsTheTextBand)
{
    Picture shifter;
    ASSERT_TRUE(load_picture("@shifter.png", &shifter));
    // Each of the nine cells, row after row: how much of it is inked.
    const int cell = shifter.width / 3;
    for (int g = 0; g < 9; g++) {
        SCOPED_TRACE(g);
        int inked = 0, opaque = 0;
        for (int y = (g / 3) * cell; y < (g / 3 + 1) * cell; y++)
            for (int x = (g % 3) * cell; x < (g % 3 + 1) * cell; x++) {
                const uint8_t *p = shifter.at(x, y);
                opaque += p[3] > 128;
                inked += p[3] > 128 && p[0] > 200;
            }
        if (g < 6) {
            EXPECT_GT(inked, cell * cell / 40) << "a gear digit";
            EXPECT_LT(opaque, cell * cell / 2) << "on a clear ground";
        } else {
            EXPECT_EQ(opaque, 0) << "no seventh gear";
        }
    }

    Picture board;
    ASSERT_TRUE(load_picture("@pitboard.png", &board));
    const int w = board.width, h = board.height;
    // The game shows rows 0.1875 .. 0.875 and writes black text from about 0.2 to 0.95 across
    // and 0.25 to 0.75 down: that area is a light, opaque board.
    for (float fy = 0.25f; fy <= 0.75f; fy += 0.05f)
        for (float fx = 0.2f; fx <= 0.95f; fx += 0.05f) {
            const uint8_t *p = board.at((int)(fx * w), (int)(fy * h));
            ASSERT_EQ(p[3], 255) << fx << "," << fy;
            ASSERT_GT(p[0] + p[1] + p[2], 600) << fx << "," << fy;
        }
    for (int x = 0; x < w; x++)
        ASSERT_EQ(board.at(x, h / 8)[3], 0) << "nothing above the band the game shows";
}

TEST_F(GameData, RoostIsASoftRoundDot)
{
    Picture dot;
    ASSERT_TRUE(load_picture("@roost.png", &dot));
    const int s = dot.width;
    EXPECT_GT(dot.at(s / 2, s / 2)[3], 180);
    for (const auto &corner : {std::make_pair(0, 0), std::make_pair(s - 1, 0),
                               std::make_pair(0, s - 1), std::make_pair(s - 1, s - 1)})
        EXPECT_EQ(dot.at(corner.first, corner.second)[3], 0);
    // Alpha falls off outwards along every axis, and the dot is white (its colour comes from the tile).
    for (int r = 4; r < s / 2; r += 4) {
        EXPECT_LE(dot.at(s / 2 + r, s / 2)[3], dot.at(s / 2 + r - 4, s / 2)[3] + 8) << r;
        EXPECT_LE(dot.at(s / 2, s / 2 - r)[3], dot.at(s / 2, s / 2 - r + 4)[3] + 8) << r;
    }
    EXPECT_EQ(dot.at(s / 2, s / 2)[0], 255);
}

// --- sky ----------------------------------------------------------------------------------------

namespace {

// Mean colour difference between a run of edge pixels of two faces.
double seam_difference(const Picture &a, const Picture &b, int (*ax)(int, int), int (*ay)(int, int),
                       int (*bx)(int, int), int (*by)(int, int))
{
    const int n = a.width;
    double sum = 0.0;
    for (int i = 0; i < n; i++) {
        const uint8_t *p = a.at(ax(i, n), ay(i, n)), *q = b.at(bx(i, n), by(i, n));
        for (int c = 0; c < 3; c++)
            sum += fabs((double)p[c] - (double)q[c]);
    }
    return sum / (3.0 * n);
}

int first(int, int)
{
    return 0;
}
int last(int, int n)
{
    return n - 1;
}
int along(int i, int)
{
    return i;
}
int against(int i, int n)
{
    return n - 1 - i;
}

} // namespace

TEST_F(GameData, SkyFacesMeetAtTheirEdges)
{
    Picture face[DG_SKY_FACES];
    for (int f = 0; f < DG_SKY_FACES; f++)
        ASSERT_TRUE(load_rgb(("@" + std::string(DG_SKY_FACE_FILES[f])).c_str(), &face[f]))
            << DG_SKY_FACE_FILES[f];
    enum { N, E, S, W, U };
    // The right edge of each side meets the left edge of the next one clockwise, row for row; the
    // up face's edges meet the sides' top rows (x and z running as the world view maps them).
    const struct {
        const char *what;
        int a, b;
        int (*ax)(int, int), (*ay)(int, int), (*bx)(int, int), (*by)(int, int);
    } seams[] = {
        {"north-east", N, E, last, along, first, along},
        {"east-south", E, S, last, along, first, along},
        {"south-west", S, W, last, along, first, along},
        {"west-north", W, N, last, along, first, along},
        {"up-north", U, N, along, last, along, first},
        {"up-south", U, S, along, first, against, first},
        {"up-west", U, W, first, along, along, first},
        {"up-east", U, E, last, along, against, first},
    };
    for (const auto &s : seams) {
        SCOPED_TRACE(s.what);
        EXPECT_LT(seam_difference(face[s.a], face[s.b], s.ax, s.ay, s.bx, s.by), 4.0);
    }
    // Not a seam: opposite edges of one face are different sky.
    EXPECT_GT(seam_difference(face[N], face[N], first, along, first, against), 20.0);
}

TEST_F(GameData, EnvironmentMapSeesTheSameSkyAsTheFaces)
{
    Picture env, north, up;
    ASSERT_TRUE(load_rgb("@sky-env.ppm", &env));
    ASSERT_TRUE(load_rgb("@sky-n.ppm", &north));
    ASSERT_TRUE(load_rgb("@sky-u.ppm", &up));
    // The environment coordinate of a direction, as the shaders and the model drawing sample it:
    // 0.5 + (x, z) / |(x, z)| x acos(y) / (2 pi).
    auto env_pixel = [&](float x, float y, float z) {
        float h = sqrtf(x * x + z * z),
              a = acosf(y / sqrtf(x * x + y * y + z * z)) / (2.0f * 3.14159265f);
        float s = h > 0 ? 0.5f + x / h * a : 0.5f, t = h > 0 ? 0.5f + z / h * a : 0.5f;
        return env.at((int)(s * env.width), (int)(t * env.height));
    };
    auto near = [](const uint8_t *a, const uint8_t *b, int tolerance) {
        for (int c = 0; c < 3; c++)
            if (abs((int)a[c] - (int)b[c]) > tolerance)
                return false;
        return true;
    };
    const int n = north.width;
    EXPECT_TRUE(near(env_pixel(0, 1, 0), up.at(n / 2, n / 2), 12)) << "straight up";
    // North face: the centre column looks along -z; row r looks at height 1 - 2 (r + 0.5) / n.
    for (int row : {n / 8, n / 4, n / 2 - 40, n / 2 + 40, 7 * n / 8}) {
        SCOPED_TRACE(row);
        float y = 1.0f - 2.0f * ((row + 0.5f) / n - 1.0f / 128.0f) * (128.0f / 126.0f);
        EXPECT_TRUE(near(env_pixel(0, y, -1), north.at(n / 2, row), 24));
    }
    // Sky above, ground below: the horizon ring of the map.
    const uint8_t *sky = env_pixel(1, 0.3f, 0.2f), *ground = env_pixel(1, -0.3f, 0.2f);
    EXPECT_GT(sky[2], sky[0] + 40) << "blue above the horizon";
    EXPECT_GT(ground[1], ground[2]) << "green below it";
}
