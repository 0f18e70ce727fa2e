// Tests of the texture and image caches: loading by name and content, the full-detail prefix,
// case warnings, load generations and purging, link aliases, compression choices.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "tests/engine/tex_files.h"
#include "tests/support/gl_context.h"
#include "tests/support/global_guard.h"
#include "tests/support/temp_folder.h"

// Writes small generated images, loads them through tex_load and img_load_cached, and compares the
// pixels, messages and record counts with what the caches should hold. Expected pixels come from
// tex_pattern and tex_chain, called with the same arguments as the file's. The caches and their
// settings are globals shared between tests, so counts are compared with a value taken at the
// start. A setting must be in place before the first load of a name, because a later hit returns
// the texture as it was first made.
class TexCache : public GlTest {
  protected:
    TestFolder folder{"tex"};
    std::string dir;
    // Members are built before SetUp runs, so the guards see the globals before compression is
    // turned off. The generation isn't among them; the purge test sets it back itself.
    GlobalGuard<int> detail{g_texture_detail}, compress{g_texture_compress}, debug{g_debug_level};

    void SetUp() override
    {
        GlTest::SetUp();
        dir = folder.path();
        ASSERT_FALSE(dir.empty());
        g_texture_compress = 0; // pixel checks need what was sent
    }

    // Writes a file into the test's folder and returns its path.
    std::string put(const std::string &name, const std::string &bytes)
    {
        std::string path = dir + "/" + name;
        tex_write_file(path, bytes);
        return path;
    }

    // A test can rebuild the expected pixels by passing the same size and seed to tex_pattern.
    std::string put_ppm(const std::string &name, int w, int h, int seed = 1)
    {
        return put(name, tex_ppm_image(w, h, tex_pattern(w, h, 3, seed)));
    }
};

static const char *newest_message()
{
    return msg_get_line(1);
}

TEST_F(TexCache, FullDetailPrefixSharesTheEntryAndTheFirstLoadDecides)
{
    g_texture_detail = 1;
    // Two files are needed, one for each order of loading: the cache keeps the size chosen by the
    // first load of a name.
    std::string a = put_ppm("tach.ppm", 256, 256);
    std::string b = put_ppm("shifter.ppm", 256, 256);
    int records = g_texture_list.count;

    unsigned int full = tex_load(("!" + a).c_str());
    EXPECT_EQ(tex_load(a.c_str()), full);
    EXPECT_EQ(tex_read_level(full, 0, 3).width, 256);

    unsigned int reduced = tex_load(b.c_str());
    EXPECT_EQ(tex_load(("!" + b).c_str()), reduced);
    // Detail 1 halves 256 to 128, and the later "!" request doesn't bring the full size back.
    EXPECT_EQ(tex_read_level(reduced, 0, 3).width, 128);

    // Four loads of two files leave two records.
    EXPECT_EQ(g_texture_list.count, records + 2);
    EXPECT_STREQ(tex_name(full), a.c_str()) << "the cached name has no \"!\"";
}

TEST_F(TexCache, CaseMismatchHitsWithAWarning)
{
    std::string path = put_ppm("Decal.ppm", 4, 4);
    unsigned int t = tex_load(path.c_str());
    ASSERT_NE(t, 0u);
    // Differs from the stored name only in ASCII case. On a case-sensitive file system no such
    // file exists, so the hit must come from the cache.
    std::string other = dir + "/decal.PPM";
    EXPECT_EQ(tex_load(other.c_str()), t);
    EXPECT_EQ(std::string(newest_message()), "Warning: case mismatch on '" + other + "'");
    // Bytes from 0x80 up are compared as they are, never case-folded.
    std::string high = put_ppm("\xc9t\xe9.ppm", 4, 4);
    unsigned int h = tex_load(high.c_str());
    EXPECT_NE(h, 0u);
    // 0xC9 and 0xE9 differ by 0x20, like an ASCII letter pair, so careless folding would match
    // them. Compared as bytes they differ, and no file has the second name.
    EXPECT_EQ(tex_load((dir + "/\xe9t\xe9.ppm").c_str()), 0u);
}

TEST_F(TexCache, ContentDecidesTheReader)
{
    Pixels rgba = tex_pattern(4, 4, 4, 9);
    std::string q7 = put("frame.png", tex_q_image(4, 4, 4, rgba)); // the name does not matter
    Pixels rgb = tex_pattern(2, 2, 3, 5);
    std::string q6 = put("q6.img", tex_q_image(2, 2, 3, rgb));
    // A PPM under a .tga name, like the Q7 data under .png above: choosing the reader by extension
    // would fail on both.
    std::string ppm = put_ppm("plain.tga", 2, 2, 4);

    TexLevel got = tex_read_level(tex_load(q7.c_str()), 0, 4);
    EXPECT_EQ(got.pixels, rgba);
    got = tex_read_level(tex_load(q6.c_str()), 0, 3);
    EXPECT_EQ(got.pixels, rgb);
    got = tex_read_level(tex_load(ppm.c_str()), 0, 3);
    EXPECT_EQ(got.pixels, tex_pattern(2, 2, 3, 4));
}

TEST_F(TexCache, UnreadableFilesGiveZero)
{
    g_debug_level = 1;
    std::string missing = dir + "/missing.png";
    EXPECT_EQ(tex_load(missing.c_str()), 0u);
    EXPECT_EQ(std::string(newest_message()), "Can't open texture \"" + missing + "\"");
    int records = g_texture_list.count;
    // Each file is named after its content's length (0, 4, 11, 9 and 12), so a new entry needs a
    // length of its own. The Q7 entry has 2 of the 64 bytes that 4x4 pixels of four channels need.
    for (const char *content : {"", "   \n", "hello world", "Q7\n4 4\n\x01\x02", "P6\n-1 2\n255\n"})
        EXPECT_EQ(tex_load(put("bad" + std::to_string(strlen(content)), content).c_str()), 0u)
            << content;
    // A failed load leaves no record behind.
    EXPECT_EQ(g_texture_list.count, records);
}

TEST_F(TexCache, OddSizeWarnsAndRepeatComesFromTheName)
{
    std::string odd = put_ppm("sign-hrepeat.ppm", 3, 5);
    unsigned int t = tex_load(odd.c_str());
    EXPECT_EQ(std::string(newest_message()), "Warning: Non power of 2 texture '" + odd + "'");
    TexLevel level = tex_read_level(t, 0, 3);
    // Each side is rounded up to a power of two on its own: 3 to 4, 5 to 8.
    EXPECT_EQ(level.width, 4);
    EXPECT_EQ(level.height, 8);
    EXPECT_EQ(tex_param(t, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(tex_param(t, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

    std::string both = put_ppm("fence-repeat.ppm", 4, 4);
    unsigned int r = tex_load(both.c_str());
    EXPECT_EQ(tex_param(r, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(tex_param(r, GL_TEXTURE_WRAP_T), GL_REPEAT);
}

TEST_F(TexCache, GenerationBumpAndPurgeFreeOnlyStaleTextures)
{
    std::string permanent = put_ppm("hud.ppm", 8, 8, 1);
    std::string only_old = put_ppm("old.ppm", 8, 8, 2);
    std::string shared = put_ppm("shared.ppm", 16, 16, 3);
    std::string image = put_ppm("decal.ppm", 4, 4, 4);

    // Textures loaded in generation 0 are permanent: the purge keeps this one although its
    // generation never matches the later ones.
    g_texture_generation = 0;
    unsigned int p = tex_load(permanent.c_str());

    g_texture_generation = 1000; // first track load
    // The byte count is reset by hand for each track, so it covers only what that track uses.
    g_texture_bytes = 0;
    unsigned int a = tex_load(only_old.c_str());
    unsigned int b = tex_load(shared.c_str());
    uint8_t *pixels;
    int w, h;
    ASSERT_TRUE(img_load_cached(image.c_str(), &pixels, &w, &h));
    // The cached image adds nothing here; only the two textures count.
    EXPECT_EQ(g_texture_bytes, (int)(tex_chain_bytes(8, 8, 3) + tex_chain_bytes(16, 16, 3)));

    g_texture_generation = 1001; // the next track
    g_texture_bytes = 0;
    // The hit moves the shared texture to generation 1001 and counts its bytes again. old.ppm and
    // decal.ppm stay at 1000 and become stale.
    EXPECT_EQ(tex_load(shared.c_str()), b);
    EXPECT_EQ(tex_load(permanent.c_str()), p);
    EXPECT_EQ(g_texture_bytes, (int)tex_chain_bytes(16, 16, 3)) << "a permanent hit counts nothing";
    tex_purge_unused();

    EXPECT_FALSE(glIsTexture(a));
    EXPECT_EQ(tex_name(a), nullptr);
    EXPECT_TRUE(glIsTexture(b));
    EXPECT_STREQ(tex_name(b), shared.c_str());
    EXPECT_TRUE(glIsTexture(p));
    // The pointer serves only as a lookup key here; its memory must not be read after the purge.
    EXPECT_EQ(img_name(pixels), nullptr) << "the stale image is gone";
    EXPECT_EQ(g_texture_bytes, (int)tex_chain_bytes(16, 16, 3)) << "the purge leaves the count";

    // Without a reload nothing is stale.
    int records = g_texture_list.count;
    tex_purge_unused();
    EXPECT_EQ(g_texture_list.count, records);
    EXPECT_TRUE(glIsTexture(b));
    // Back to the permanent generation, so later tests don't inherit 1001.
    g_texture_generation = 0;
}

TEST_F(TexCache, LinksAliasTheirTarget)
{
    // The fallback texture lives in the user folder of the test home.
    ASSERT_TRUE(
        img_write_png_rgb("@colors/white.png", tex_solid(2, 2, {255, 255, 255}).data(), 2, 2));
    // Broken links fall back to this texture, so it is loaded first to have its number for
    // comparison.
    unsigned int white = tex_load("@colors/white.png");
    ASSERT_NE(white, 0u);

    // Targets are "@" names: a data file may not name a place outside the data tree.
    TexUserDir user = tex_user_dir();
    ASSERT_FALSE(user.at.empty());
    // user.path is where the file is written, user.at the "@" name by which the same folder is
    // loaded.
    tex_write_file(user.path + "/real.ppm", tex_ppm_image(4, 4, tex_pattern(4, 4, 3, 7)));
    // The extra blanks and the CR LF must be trimmed from the target's name.
    tex_write_file(user.path + "/alias.lnk", "LINK   " + user.at + "/real.ppm  \r\n");
    std::string target = user.at + "/real.ppm", link = user.at + "/alias.lnk";
    unsigned int t = tex_load(link.c_str());
    ASSERT_NE(t, 0u);
    EXPECT_EQ(tex_load(target.c_str()), t);
    EXPECT_EQ(tex_load(link.c_str()), t);
    // The texture carries its target's name, not the link's.
    EXPECT_STREQ(tex_name(t), target.c_str());

    std::string broken = put("broken.lnk", "LINK " + user.at + "/nothing-here.ppm\n");
    // The first load of a broken link reports failure with 0; repeated loads of the same name give
    // the white texture.
    EXPECT_EQ(tex_load(broken.c_str()), 0u);
    EXPECT_EQ(tex_load(broken.c_str()), white);
    EXPECT_EQ(tex_load(broken.c_str()), white);

    std::string self = user.at + "/self.lnk";
    tex_write_file(user.path + "/self.lnk", "LINK " + self);
    // A link to itself must end in the fallback rather than recurse without end.
    EXPECT_EQ(tex_load(self.c_str()), white);

    // A link to another link resolves both.
    std::string chained = put("chained.lnk", "LINK " + link);
    EXPECT_EQ(tex_load(chained.c_str()), t);

    // Names from a data file may not leave the data tree.
    int n = 0;
    // A valid image, so the 0 below comes from refusing the name, not from a missing file.
    tex_write_file(dir + "/secret.ppm", tex_ppm_image(4, 4, tex_pattern(4, 4, 3, 7)));
    std::string outside = dir + "/secret.ppm";
    std::string up = user.at + "/../" + user.at.substr(1) + "/real.ppm";
    for (const std::string &bad :
         {outside, std::string("!") + outside, up, "tex/../../" + outside}) {
        // Each bad target gets a fresh link name, because loading a failed link again gives the
        // fallback instead of 0.
        std::string escaping = put("escape" + std::to_string(n++) + ".lnk", "LINK " + bad);
        EXPECT_EQ(tex_load(escaping.c_str()), 0u) << bad;
    }
}

TEST_F(TexCache, ImagesAreSeparateEntriesInRgba)
{
    Pixels rgb = tex_pattern(8, 4, 3, 3);
    std::string path = put("tile.q6", tex_q_image(8, 4, 3, rgb));
    int textures = g_texture_list.count, images = g_image_list.count;

    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(img_load_cached(path.c_str(), &pixels, &w, &h));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    Pixels chain = tex_chain(8, 4, 3, rgb);
    // Four bytes per pixel, so this is the number of pixels in all levels together.
    size_t count = tex_chain_bytes(8, 4, 4) / 4;
    for (size_t i = 0; i < count; i++) {
        // The cached image holds the whole chain as RGBA with alpha 255, while the reference has
        // three bytes per pixel, hence the strides of 4 and 3. ASSERT stops at the first wrong
        // pixel.
        ASSERT_EQ(pixels[i * 4 + 3], 255) << "pixel " << i;
        ASSERT_EQ(memcmp(pixels + i * 4, chain.data() + i * 3, 3), 0) << "pixel " << i;
    }
    EXPECT_STREQ(img_name(pixels), path.c_str());

    uint8_t *again = nullptr;
    ASSERT_TRUE(img_load_cached(("!" + path).c_str(), &again, &w, &h));
    // The "!" form finds the same entry and returns the same buffer.
    EXPECT_EQ(again, pixels);
    unsigned int t = tex_load(path.c_str());
    EXPECT_NE(t, 0u);
    // The same path loaded as a texture adds its own record and leaves the image list alone.
    EXPECT_EQ(g_texture_list.count, textures + 1);
    EXPECT_EQ(g_image_list.count, images + 1);
    EXPECT_EQ(img_load_cached((dir + "/none.q6").c_str(), &again, &w, &h), 0);
}

TEST_F(TexCache, CompressChoiceAndFileHint)
{
    // Asks the driver with a trial upload whether it compresses at all; without that, the rows
    // expecting compression could not pass.
    Pixels probe = tex_chain(16, 16, 3, tex_pattern(16, 16, 3));
    unsigned int p = tex_upload(probe.data(), 16, 16, 3, TEX_COMPRESS);
    GLint driver_compresses = 0;
    glBindTexture(GL_TEXTURE_2D, p);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &driver_compresses);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Uploaded directly and not through the cache, so it is deleted directly too.
    glDeleteTextures(1, &p);
    if (!driver_compresses)
        GTEST_SKIP() << "the driver stores generic compressed formats plainly";

    // Setting 0 never compresses, 1 only files with the hint, 2 every file.
    struct Case {
        int setting;
        bool hint;
        bool compressed;
    } cases[] = {
        {0, false, false}, {0, true, false}, {1, false, false},
        {1, true, true},   {2, false, true}, {2, true, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A new name for each row, since a cached texture would keep the previous row's format.
        std::string path = dir + "/c" + std::to_string(n++) + ".png";
        Pixels rgb = tex_pattern(16, 16, 3, n);
        ASSERT_TRUE(img_write_png_rgb(path.c_str(), rgb.data(), 16, 16));
        // The hint file must exist before the load that reads it.
        if (c.hint)
            tex_write_file(path + ".info", "[compress]\n");
        g_texture_compress = c.setting;
        unsigned int t = tex_load(path.c_str());
        ASSERT_NE(t, 0u);
        GLint compressed = -1;
        glBindTexture(GL_TEXTURE_2D, t);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(compressed != 0, c.compressed) << "setting " << c.setting << " hint " << c.hint;
        const char *info = tex_info(t);
        // The info text may be null without a hint file. It is kept whatever the setting: the row
        // with setting 0 and a hint still expects it.
        EXPECT_EQ(info && strstr(info, "[compress]"), c.hint);
    }
}
