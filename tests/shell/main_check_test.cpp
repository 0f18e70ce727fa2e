// Tests of the start-up lists and checks: the video-mode choice from a mode list, and the digest
// of the seven fixed bike shapes with one of them missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/rmd160.h"
#include "net/net.h"
#include "shell/cfg.h"
#include "shell/main.h"
#include "shell/main_check.h"
#include "tests/support/global_guard.h"
#include "tests/support/temp_folder.h"

// This program's built-in digest: that of the fixture shapes below, read one after the other.
extern const char g_main_fixed_shapes_digest[] = "8aed18b665c7a4eefdc784e073fad3dacd9ee794";

namespace {

const char *const SHAPES[] = {
    "generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp", "generic_swingarm.shp",
    "front_wheel.shp",   "rear_wheel.shp",         "generic_rider.shp"};

std::string shape_text(int i)
{
    return "1\n0 0 0 " + std::to_string(i + 1) + " 0.5 1000 10\n";
}

TEST(VideoModes, ItemsOfTheFirstModesDepth)
{
    GlobalGuard<UiChoice> choice_guard(g_video_mode_choice);
    const TorvDisplayMode modes[] = {
        {640, 480, 32}, {800, 600, 32}, {1024, 768, 16}, {1024, 768, 32}, {0, 0, 0}};
    menu_build_video_modes_from(modes);
    std::vector<std::string> items(g_video_mode_choice.items,
                                   g_video_mode_choice.items + g_video_mode_choice.count);
    EXPECT_EQ(items, (std::vector<std::string>{"Default Fullscreen", "Windowed", "640x480",
                                               "800x600", "1024x768"}));
    const int sizes[] = {0, 0, 0, 0, 640, 480, 800, 600, 1024, 768};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(g_video_mode_sizes[i], sizes[i]) << i;

    // No modes at all, then sizes whose names are long: each name is whole.
    menu_build_video_modes_from(nullptr);
    EXPECT_EQ(g_video_mode_choice.count, 2);
    const TorvDisplayMode big[] = {{16384, 16384, 24}, {0, 0, 0}};
    menu_build_video_modes_from(big);
    ASSERT_EQ(g_video_mode_choice.count, 3);
    EXPECT_STREQ(g_video_mode_choice.items[0], "Default Fullscreen");
    EXPECT_STREQ(g_video_mode_choice.items[2], "16384x16384");
    EXPECT_EQ(g_video_mode_sizes[5], 16384);
}

TEST(FixedShapes, DigestMatchesUntilAShapeIsMissing)
{
    GlobalGuard<int> ok_guard(g_fixed_files_ok);
    TestHome home;
    ASSERT_TRUE(home.make());
    std::string all;
    for (int i = 0; i < 7; i++) {
        ASSERT_TRUE(test_write_file(home.kq + SHAPES[i], shape_text(i)));
        all += shape_text(i);
    }
    RmdContext ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, all.data(), all.size());
    rmd160_final(&ctx);
    char hex[RMD160_HEX_SIZE];
    rmd160_to_hex(ctx.digest, hex);
    EXPECT_STREQ(hex, g_main_fixed_shapes_digest) << "the fixture's digest";
    EXPECT_EQ(main_fixed_shapes_match(hex), 1);
    g_fixed_files_ok = 0;
    main_check_fixed_shapes();
    EXPECT_EQ(g_fixed_files_ok, 1);

    std::filesystem::remove(home.kq + SHAPES[4]);
    main_check_fixed_shapes();
    EXPECT_EQ(g_fixed_files_ok, 0) << "a missing shape is left out, so the digest differs";
    EXPECT_EQ(main_fixed_shapes_match(nullptr), 0);
}

} // namespace
