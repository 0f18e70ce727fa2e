// Tests of texture animations: the frame shown at a time, the "ANIM1" reader's checks, and the
// frames written into the texture by updates, pauses, restarts and purges.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <string>

#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "tests/engine/tex_files.h"
#include "tests/support/gl_context.h"
#include "tests/support/global_guard.h"
#include "tests/support/temp_folder.h"

// Checks texture animations in three stages: the step arithmetic on a TextureAnim built by hand,
// the reader on files written to a temporary folder, and loaded textures whose pixels are read
// back from GL after updates. Both fixtures build their input with anim_file and q7_frame.
// TexAnimRead consumes the first word itself and then calls the reader directly, while TexAnimDraw
// goes through tex_load and needs the GL context of its base class. The drawing tests share
// g_anim_list, where anim_of finds the animation belonging to a texture.
TEST(TexAnimTiming, FrameAtTime)
{
    // Frame numbers differ from step indices 0 to 3, so returning the step instead of
    // sequence[step] would fail in each row.
    int sequence[4] = {5, 6, 7, 8};
    TextureAnim anim = {};
    anim.length = 4;
    anim.step_time = 8;
    anim.sequence = sequence;
    struct Case {
        int loop, start, time, frame;
    } cases[] = {
        {1, 100, 140, 6}, // 40 / 8 = 5, 5 mod 4 = 1
        {1, 100, 99, 5},  // before the start: step 0
        {1, 100, 100, 5},
        {1, 100, 131, 8},
        {1, 100, 132, 5}, // wraps
        {0, 100, 132, 8}, // holds the last step
        {0, 100, INT_MAX, 8},
        {1, INT_MIN, INT_MAX, sequence[(int)((((long long)INT_MAX - INT_MIN) / 8) % 4)]},
        {0, INT_MAX, INT_MIN, 5},
    };
    // The extreme rows need a difference wider than int: INT_MAX - INT_MIN is 4294967295, divided
    // by 8 gives 536870911, mod 4 gives step 3, frame 8. In the last row the time lies before the
    // start, so step 0 holds.
    for (const Case &c : cases) {
        anim.loop = c.loop;
        anim.start = c.start;
        EXPECT_EQ(tex_anim_frame_at(&anim, c.time), c.frame)
            << "loop " << c.loop << " start " << c.start << " time " << c.time;
    }
}

// A small "ANIM1" file: header, sequence, then the frames as given.
static std::string anim_file(const std::string &header, const std::string &frames)
{
    // The header argument carries two lines: length, frame count, step time and loop, then the
    // sequence of frame indices.
    return "ANIM1\n" + header + "\n" + frames;
}

static std::string q7_frame(int w, int h, std::initializer_list<int> colour)
{
    return tex_q_image(w, h, 4, tex_solid(w, h, colour));
}

// Plain test fixture without a GL context: reading an animation only fills memory.
class TexAnimRead : public ::testing::Test {
  protected:
    TestFolder folder{"tex"};
    std::string dir;
    void SetUp() override
    {
        dir = folder.path();
        // A fatal failure in SetUp keeps the test body from running, so no test writes to a path
        // built from an empty folder name.
        ASSERT_FALSE(dir.empty());
    }

    // Reads a file through the animation reader after its first word.
    int read(const std::string &content, TextureAnim **anim)
    {
        std::string path = dir + "/anim.seq";
        tex_write_file(path, content);
        VfsStream *s = stream_open(path.c_str(), "rb");
        if (!s)
            return -1;
        // 15 characters plus the terminator fill the buffer exactly.
        char word[16];
        // The reader expects a stream already past "ANIM1". A failure of the helper itself gives
        // -1, which neither the tests expecting 1 nor those expecting 0 accept.
        int ok = stream_scanf(s, "%15s", word) == 1 && !strcmp(word, "ANIM1")
                     ? tex_anim_read(s, anim)
                     : -1;
        stream_close(s);
        return ok;
    }
};

TEST_F(TexAnimRead, GoodFileKeepsEveryFrame)
{
    TexUserDir user = tex_user_dir();
    ASSERT_FALSE(user.at.empty());
    // The PNG goes under the user folder's "@" name because a frame name read from a file has to
    // stay inside the data tree.
    std::string png = user.at + "/frame.png";
    ASSERT_TRUE(img_write_png_rgb(png.c_str(), tex_solid(2, 2, {1, 2, 3}).data(), 2, 2));
    TextureAnim *anim = nullptr;
    ASSERT_EQ(read(anim_file("3 2 8 1\n1 0 1",
                             q7_frame(2, 2, {9, 9, 9, 9}) + q7_frame(2, 2, {4, 4, 4, 4})),
                   &anim),
              1);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->length, 3);
    EXPECT_EQ(anim->frame_count, 2);
    EXPECT_EQ(anim->step_time, 8);
    EXPECT_EQ(anim->loop, 1);
    // The sequence begins with 1, so current holds the frame number of step 0, not the step index.
    EXPECT_EQ(anim->current, 1);
    EXPECT_EQ(anim->start, 0);
    EXPECT_EQ(anim->paused, 0);
    // Frames stay in file order whatever the sequence says: the second one written is filled with
    // 4.
    EXPECT_EQ(anim->frames[1].pixels[0], 4);
    EXPECT_EQ(anim->frames[0].channels, 4);
    // The caller owns the result and must free it before the next read overwrites the pointer.
    tex_anim_free(anim);

    // PNG frames by name on the rest of their line.
    ASSERT_EQ(read(anim_file("1 1 4 0\n0", "PNG   " + png + "  \n"), &anim), 1);
    // The blanks around the name must be trimmed for the file to be found, and an RGB PNG stays at
    // three channels.
    EXPECT_EQ(anim->frames[0].channels, 3);
    EXPECT_EQ(anim->frames[0].pixels[2], 3);
    tex_anim_free(anim);
}

TEST_F(TexAnimRead, BadFilesYieldNothing)
{
    TexUserDir user = tex_user_dir();
    ASSERT_FALSE(user.at.empty());
    std::string png = user.at + "/rgb.png";
    ASSERT_TRUE(img_write_png_rgb(png.c_str(), tex_solid(2, 2, {1, 2, 3}).data(), 2, 2));
    // Despite its name this holds one frame; rows that need a second append it.
    std::string two = q7_frame(2, 2, {1, 1, 1, 1});
    // An index must lie in 0 to frame count - 1. With two frames, "0 2" fails at step 1 and "-1 0"
    // at step 0, so the message gives the position in the sequence, not the bad index.
    struct Case {
        std::string content;
        const char *message; // null: no message
    } cases[] = {
        {anim_file("2 2 8 1\n0 1", two + q7_frame(1, 2, {1, 1, 1, 1})),
         "Width/height mismatch reading .seq"},
        {anim_file("2 2 8 1\n0 1", two + "PNG " + png + "\n"), "Depth mismatch reading .seq"},
        {anim_file("2 2 0 1\n0 1", two + two), "Error reading .seq step time 0"},
        {anim_file("2 2 -8 1\n0 1", two + two), "Error reading .seq step time -8"},
        {anim_file("2 2 8 1\n0 2", two + two), "Error reading .seq step 1"},
        {anim_file("2 2 8 1\n-1 0", two + two), "Error reading .seq step 0"},
        {anim_file("2 2 8 1\n0 1", two + "Q6\n2 2\n" + std::string(12, '\0')),
         "Error reading .seq frame 1"},
        {anim_file("2 2 8 1\n0 1", two + "PNG"), "EOF while reading .seq"},
        {anim_file("1 1 8 1\n0", "PNG " + user.at + "/none.png\n"), "Can't read"},
        // names from a data file stay inside the data tree
        {anim_file("1 1 8 1\n0", "PNG /dev/stdin\n"), "Can't read /dev/stdin"},
        {anim_file("1 1 8 1\n0", "PNG " + dir + "/x.png\n"), "Can't read"},
        {anim_file("1 1 8 1\n0", "Q7\n2 2\n\x01"), "Error reading .seq frame 0"},
        {anim_file("1 1 8 1\n0", "Q7\n-1 -1\n"), "Error reading .seq frame 0"},
        {anim_file("2 2 8 1\n0 1", two), nullptr},   // the second frame's word is missing
        {anim_file("0 1 8 1\n", two), nullptr},      // no sequence
        {anim_file("1 0 8 1\n0", ""), nullptr},      // no frames
        {anim_file("70000 1 8 1\n0", two), nullptr}, // more steps than any animation has
        {anim_file("1 70000 8 1\n0", two), nullptr},
        {anim_file("3 1 8 1\n0 0", two), nullptr}, // fewer indices than steps
        {anim_file("3 1 8", two), nullptr},
    };
    for (const Case &c : cases) {
        // Puts a known line on top, so a message left by the previous row can't satisfy this one.
        msg_print("marker");
        int head = g_msg_head;
        // Starting from a non-null pointer proves that a failed read clears it.
        TextureAnim dummy;
        TextureAnim *anim = &dummy;
        EXPECT_EQ(read(c.content, &anim), 0) << c.content;
        EXPECT_EQ(anim, nullptr);
        if (c.message) {
            // rfind from position 0 is a prefix test, leaving room for a file name after the text.
            EXPECT_EQ(std::string(msg_get_line(1)).rfind(c.message, 0), 0u)
                << "got '" << msg_get_line(1) << "' for " << c.content;
        } else {
            EXPECT_EQ(g_msg_head, head) << c.content;
        }
    }
}

class TexAnimDraw : public GlTest {
  protected:
    TestFolder folder{"tex"};
    std::string dir;
    void SetUp() override
    {
        // The override replaces the base version, so GL is set up only through this call.
        GlTest::SetUp();
        dir = folder.path();
        ASSERT_FALSE(dir.empty());
    }

    // Returns the texture, or 0 on failure. A name already cached gives its old texture whatever
    // the new content is.
    unsigned int load(const std::string &name, const std::string &content)
    {
        std::string path = dir + "/" + name;
        tex_write_file(path, content);
        return tex_load(path.c_str());
    }
};

static TextureAnim *anim_of(unsigned int texture)
{
    // The pointer is borrowed from the list, so look it up again after a purge.
    for (int i = 0; i < g_anim_list.count; i++) {
        TextureAnim *anim = ((TextureAnim **)g_anim_list.data)[i];
        if (anim->texture == texture)
            return anim;
    }
    return nullptr;
}

// Colour of the first pixel of a level of the texture.
static std::vector<int> first_pixel(unsigned int texture, int level)
{
    TexLevel got = tex_read_level(texture, level, 4);
    // An empty result equals none of the colours, so a failed read fails the comparison instead of
    // indexing an empty buffer.
    return got.pixels.empty() ? std::vector<int>{} : tex_pixel(got.pixels, got.width, 0, 0, 4);
}

static const std::vector<int> RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255},
                              BLUE = {0, 0, 255, 255}, MARK = {7, 7, 7, 7};

TEST_F(TexAnimDraw, UpdatesShowTheFrameOfTheirTime)
{
    std::string frames = q7_frame(4, 4, {255, 0, 0, 255}) + q7_frame(4, 4, {0, 255, 0, 255}) +
                         q7_frame(4, 4, {0, 0, 255, 255});
    // Frame 1 fills steps 1 and 2, so green covers times 8 to 23 and blue starts at 24.
    unsigned int t = load("flag.seq", anim_file("4 3 8 1\n0 1 1 2", frames));
    ASSERT_NE(t, 0u);
    ASSERT_NE(anim_of(t), nullptr);
    EXPECT_EQ(tex_read_level(t, 0, 4).width, 4);
    EXPECT_EQ(first_pixel(t, 0), RED);

    tex_anim_update(8);
    EXPECT_EQ(first_pixel(t, 0), GREEN);
    // Level 2 of a 4x4 texture is its last, a single pixel.
    EXPECT_EQ(first_pixel(t, 2), GREEN) << "the lower levels follow";

    // The next step shows the same frame: nothing is written over the marker.
    glBindTexture(GL_TEXTURE_2D, t);
    const uint8_t mark[4] = {7, 7, 7, 7};
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, mark);
    // 16 / 8 is step 2, again frame 1, so the upload is skipped and the marker survives.
    tex_anim_update(16);
    EXPECT_EQ(first_pixel(t, 0), MARK);
    tex_anim_update(24);
    EXPECT_EQ(first_pixel(t, 0), BLUE);
    // A time before the start would otherwise select step 0, red; staying blue shows that the
    // update returns without choosing a frame.
    tex_anim_update(-5);
    EXPECT_EQ(first_pixel(t, 0), BLUE) << "a negative time changes nothing";

    tex_anim_pause(t);
    tex_anim_update(32); // step 4 = step 0 when running
    EXPECT_EQ(first_pixel(t, 0), BLUE);
    // Starting both ends the pause and moves time zero: 1001 is 1 after the start, still step 0,
    // and 1008 is step 1.
    tex_anim_start(t, 1000);
    tex_anim_update(1001);
    EXPECT_EQ(first_pixel(t, 0), RED);
    tex_anim_update(1008);
    EXPECT_EQ(first_pixel(t, 0), GREEN);
    EXPECT_EQ(tex_name(t), std::string(dir + "/flag.seq"));
}

TEST_F(TexAnimDraw, NonSquareFramesReplaceEveryLevel)
{
    // The levels are 4x1, 2x1 and 1x1: the height stays at 1 while the width halves, and each
    // upload must use these sizes.
    std::string frames = q7_frame(4, 1, {255, 0, 0, 255}) + q7_frame(4, 1, {0, 0, 255, 255});
    unsigned int t = load("strip-hrepeat.seq", anim_file("2 2 1 0\n0 1", frames));
    ASSERT_NE(t, 0u);
    EXPECT_EQ(tex_param(t, GL_TEXTURE_WRAP_S), GL_REPEAT);
    tex_anim_update(1);
    for (int level = 0; level < 3; level++)
        EXPECT_EQ(first_pixel(t, level), BLUE) << "level " << level;
    // An upload beyond a level's bounds would set a GL error.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(TexAnimDraw, BadAnimationLoadsNoTexture)
{
    // Compared with a count taken beforehand, since the list is global and may not be empty.
    int anims = g_anim_list.count;
    std::string frames = q7_frame(4, 4, {255, 0, 0, 255}) + q7_frame(2, 2, {0, 0, 255, 255});
    EXPECT_EQ(load("bad.seq", anim_file("2 2 8 1\n0 1", frames)), 0u);
    EXPECT_EQ(std::string(msg_get_line(1)), "Width/height mismatch reading .seq");
    EXPECT_EQ(g_anim_list.count, anims);
}

TEST_F(TexAnimDraw, PurgeDropsTheAnimationWithItsTexture)
{
    GlobalGuard<int> generation(g_texture_generation);
    g_texture_generation = 2000;
    unsigned int kept = load("kept.seq", anim_file("1 1 8 1\n0", q7_frame(2, 2, {1, 2, 3, 4})));
    unsigned int gone = load("gone.seq", anim_file("1 1 8 1\n0", q7_frame(2, 2, {1, 2, 3, 4})));
    ASSERT_NE(anim_of(kept), nullptr);
    ASSERT_NE(anim_of(gone), nullptr);

    g_texture_generation = 2001;
    // The empty content is never parsed: the name hits the cache, which moves this texture to
    // generation 2001. The other stays at 2000 and becomes stale.
    EXPECT_EQ(load("kept.seq", ""), kept);
    {
        GlobalGuard<int> debug(g_debug_level);
        // Raised for the purge alone, whose message is read below.
        g_debug_level = 1;
        tex_purge_unused();
    }

    EXPECT_NE(anim_of(kept), nullptr);
    EXPECT_EQ(anim_of(gone), nullptr);
    EXPECT_FALSE(glIsTexture(gone));
    std::string line = msg_get_line(1);
    EXPECT_EQ(line.rfind("deleting anim ", 0), 0u) << line;
    EXPECT_NE(line.find(" for tid " + std::to_string(gone)), std::string::npos) << line;
}
