// Tests of screenshots: numbering after the shots the file index knows, and a saved PNG that
// holds exactly the frame drawn (drawn into a framebuffer under the test display, read back).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/vfs/vfs.h"
#include "shell/shot.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/support/global_guard.h"
#include "tests/support/temp_folder.h"

namespace {

class ShotNumbers : public ::testing::Test {
  protected:
    GlobalGuard<int> counter_guard{g_screenshot_counter};
    TestHome home;
    void SetUp() override
    {
        ASSERT_TRUE(home.make());
        g_screenshot_counter = 0;
    }
};

TEST_F(ShotNumbers, CountOnFromTheHighestShotOfTheIndex)
{
    ASSERT_TRUE(test_write_file(home.user + "screenshot3.ppm", "P6"));
    ASSERT_TRUE(test_write_file(home.user + "screenshot12.png", "png"));
    ASSERT_TRUE(test_write_file(home.user + "screenshots.txt", "not a number"));
    ASSERT_TRUE(test_write_file(home.kq + "screenshot7.ppm", "P6"));
    EXPECT_EQ(shot_next_number(), 13);
    EXPECT_EQ(shot_next_number(), 14);
    EXPECT_EQ(shot_next_number(), 15);
}

TEST_F(ShotNumbers, FirstShotIsOneWithoutAny)
{
    EXPECT_EQ(shot_next_number(), 1);
    EXPECT_EQ(shot_next_number(), 2);
}

class ShotSave : public GlTest {
  protected:
    GlobalGuard<int> counter_guard{g_screenshot_counter};
    GlobalGuard<int> width_guard{g_window_width};
    GlobalGuard<int> height_guard{g_window_height};
    TestHome home;
};

// Four coloured quarters and a diagonal of single pixels: a shot that is upside down, shifted,
// padded per row or swapped in colour order differs from it.
static void draw_known_frame(int w, int h)
{
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.1f, 0.2f, 0.3f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const int boxes[3][4] = {
        {0, 0, w / 2, h / 2}, {w / 2, 0, w - w / 2, h / 2}, {0, h / 2, w / 2, h - h / 2}};
    for (int i = 0; i < 3; i++) {
        glScissor(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3]);
        glClearColor(colours[i][0], colours[i][1], colours[i][2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    for (int i = 0; i < h && i < w; i += 3) {
        glScissor(i, i, 1, 1);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

TEST_F(ShotSave, PngHoldsTheFrameDrawn)
{
    ASSERT_TRUE(home.make());
    const int w = 37, h = 23; // rows of 111 bytes: not a multiple of 4
    GLuint texture = 0;
    GLuint fb = test_draw_target(w, h, &texture);
    ASSERT_NE(fb, 0u);
    draw_known_frame(w, h);
    std::vector<uint8_t> drawn((size_t)w * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, drawn.data());
    g_window_width = w;
    g_window_height = h;
    g_screenshot_counter = 0;
    shot_save();
    test_draw_target_release(&fb, &texture);
    EXPECT_STREQ(msg_get_line(1), "Saved \"screenshot001.png\"\n");

    std::string png = home.user + "screenshot001.png";
    uint8_t *pixels = nullptr;
    int pw = 0, ph = 0;
    ASSERT_TRUE(img_load_rgba(png.c_str(), &pixels, &pw, &ph));
    ASSERT_EQ(pw, w);
    ASSERT_EQ(ph, h);
    int wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++) {
                // The file is upright: its first row is the frame's top row.
                uint8_t file = pixels[((size_t)y * w + x) * 4 + c];
                uint8_t frame = drawn[((size_t)(h - 1 - y) * w + x) * 4 + c];
                wrong += file != frame;
            }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(pixels[0], 255) << "top left is the yellow quarter";
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[2], 0);
    if (const char *keep = getenv("KESTRUN_KEEP_SHOT"))
        std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
    free(pixels);
}

TEST_F(ShotSave, NothingWrittenIsToldAsSuch)
{
    ASSERT_TRUE(home.make());
    g_screenshot_counter = 5;
    g_window_width = 0; // no frame to read
    g_window_height = 0;
    msg_clear_ring();
    shot_save();
    EXPECT_FALSE(std::filesystem::exists(home.user + "screenshot005.png"));
    EXPECT_STREQ(msg_get_line(1), "Can't save \"screenshot005.png\"\n");
    EXPECT_EQ(g_screenshot_counter, 6);
}

} // namespace
