// Tests of the display-mode list and of the mode chosen for a fullscreen size.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>

#include "platform/torv.h"
#include "platform/torv_display.h"
#include "tests/support/gl_window.h"
#include "tests/support/private_display.h"

TEST(DisplayModes, ChoiceTakesTheSmallestLargeEnoughModeFirstListedOnTies)
{
    const TorvDisplayMode modes[] = {{1024, 768, 32}, {800, 600, 32}, {1024, 768, 16},
                                     {900, 500, 32},  {850, 550, 32}, {1280, 1024, 32},
                                     {0, 0, 0}};
    struct Case {
        int width, height;
        int chosen_width, chosen_height;
    } cases[] = {
        {800, 600, 800, 600},     {801, 600, 1024, 768},
        {2000, 1500, 1920, 1080}, // larger than every mode: the registry size
        {840, 500, 900, 500},     // 900 x 500 and 850 x 550 are both 60 over: the first listed wins
        {0, 0, 800, 600},         // any mode qualifies: the closest to nothing
    };
    for (const Case &c : cases) {
        int w = -1, h = -1;
        torv_display_mode_choose(modes, c.width, c.height, 1920, 1080, &w, &h);
        EXPECT_EQ(w, c.chosen_width) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.chosen_height) << c.width << "x" << c.height;
    }
    int w = -1, h = -1;
    torv_display_mode_choose(nullptr, 640, 480, 1920, 1080, &w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
}

TEST(DisplayModes, ListStartsWithTheDesktopModeAndHoldsEachModeOnce)
{
    // On a server of its own: other tests' fullscreen windows switch the shared display's mode.
    PrivateDisplay server;
    ASSERT_TRUE(server.start()) << "no X server of its own (Xvfb)";
    ASSERT_FALSE(test_log_path().empty());
    const TorvDisplayMode *modes = torv_display_modes_get();
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(torv_display_modes_get(), modes); // built once
    ASSERT_TRUE(torv_video_start());
    SDL_DisplayMode desktop = {};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    int bits = SDL_BITSPERPIXEL(desktop.format);
    EXPECT_EQ(modes[0].width, desktop.w);
    EXPECT_EQ(modes[0].height, desktop.h);
    EXPECT_EQ(modes[0].bits, bits);
    int count = 0;
    for (const TorvDisplayMode *m = modes; m->width || m->height || m->bits; m++, count++)
        for (const TorvDisplayMode *k = modes; k < m; k++)
            EXPECT_FALSE(k->width == m->width && k->height == m->height && k->bits == m->bits);
    EXPECT_GE(count, 1);
    char line[96];
    snprintf(line, sizeof line, "Registry mode is %dx%dx%d@%dhz\n", desktop.w, desktop.h, bits,
             desktop.refresh_rate);
    EXPECT_EQ(test_log_count(line), 1);
    torv_video_stop();
    server.stop();
}
