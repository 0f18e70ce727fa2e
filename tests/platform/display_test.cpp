// Tests of the display-mode list and of the mode chosen for a fullscreen size.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>
#include <utility>
#include <vector>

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

namespace {

// A windowing system's enumeration, given as a table.
struct FakeSystem {
    int registry_read;
    TorvSystemMode registry;
    std::vector<TorvSystemMode> modes;
    int unreadable; // index of a mode that cannot be read, -1 for none
};

const FakeSystem *s_fake;

int fake_registry(TorvSystemMode *mode)
{
    if (s_fake->registry_read)
        *mode = s_fake->registry;
    return s_fake->registry_read;
}

int fake_count(void)
{
    return (int)s_fake->modes.size();
}

int fake_get(int index, TorvSystemMode *mode)
{
    if (index == s_fake->unreadable || index < 0 || index >= (int)s_fake->modes.size())
        return 0;
    *mode = s_fake->modes[(size_t)index];
    return 1;
}

const TorvDisplaySource FAKE_SOURCE = {fake_registry, fake_count, fake_get};

std::vector<std::vector<int>> list_of(const TorvDisplayMode *modes)
{
    std::vector<std::vector<int>> list;
    for (const TorvDisplayMode *m = modes; m->width || m->height || m->bits; m++)
        list.push_back({m->width, m->height, m->bits});
    return list;
}

} // namespace

TEST(DisplayModes, ListFollowsTheSystemsOrderWithEachSizeAndDepthOnce)
{
    ASSERT_FALSE(test_log_path().empty());
    struct Case {
        const char *what;
        FakeSystem system;
        std::vector<std::vector<int>> list;
        std::vector<std::pair<const char *, int>> logged; // line, times
    } cases[] = {
        {"desktop first, refresh-only duplicates once, odd depths left out",
         {1,
          {1920, 1080, 24, 60},
          {{1920, 1080, 24, 60},
           {1920, 1080, 24, 50},
           {1280, 1024, 24, 75},
           {1280, 1024, 24, 60},
           {1280, 1024, 16, 60},
           {800, 600, 4, 60},
           {640, 480, 24, 60},
           {800, 600, 24, 60}},
          6},
         {{1920, 1080, 24}, {1280, 1024, 24}, {1280, 1024, 16}, {800, 600, 24}},
         {{"Registry mode is 1920x1080x24@60hz\n", 1},
          {"Found mode 1920x1080x24@", 0}, // the desktop's own, without a message
          {"Found mode 1280x1024x24@75hz\n", 1},
          {"Found mode 1280x1024x24@60hz", 0},
          {"Found mode 1280x1024x16@60hz\n", 1},
          {"Found mode 800x600x4@60hz (ignored)\n", 1},
          {"Found mode 800x600x24@60hz\n", 1},
          {"640x480x24", 0}}}, // could not be read
        {"a desktop depth that is not listed",
         {1, {1111, 777, 12, 70}, {{1111, 777, 12, 70}, {1111, 777, 32, 70}}, -1},
         {{1111, 777, 32}},
         {{"Registry mode is 1111x777x12@70hz (ignored)\n", 1},
          {"Found mode 1111x777x12@70hz (ignored)\n", 1},
          {"Found mode 1111x777x32@70hz\n", 1}}},
        {"nothing to read", {0, {}, {}, -1}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s_fake = &c.system;
        TorvDisplayMode *modes = torv_display_modes_build(&FAKE_SOURCE);
        ASSERT_NE(modes, nullptr);
        EXPECT_EQ(list_of(modes), c.list);
        free(modes);
        for (const auto &line : c.logged)
            EXPECT_EQ(test_log_count(line.first), line.second) << line.first;
    }
    s_fake = nullptr;
}

TEST(DisplayModes, FullscreenChoice)
{
    const TorvDisplayMode modes[] = {{1024, 768, 24}, {1280, 1024, 24}, {1024, 768, 16},
                                     {800, 600, 24},  {900, 500, 24},   {850, 550, 24},
                                     {0, 0, 0}};
    // The desktop mode listed first wins a tie against another size.
    const TorvDisplayMode tied[] = {{900, 600, 24}, {850, 650, 24}, {0, 0, 0}};
    struct Case {
        const char *what;
        const TorvDisplayMode *modes;
        int width, height;
        int registry_read, registry_width, registry_height;
        int chosen_width, chosen_height, desktop;
    } cases[] = {
        {"larger than every mode", modes, 2000, 1500, 1, 1024, 768, 1024, 768, 1},
        {"exact", modes, 800, 600, 1, 1024, 768, 800, 600, 0},
        {"one more pixel", modes, 801, 600, 1, 1024, 768, 1024, 768, 1},
        {"tie: the first listed", modes, 840, 500, 1, 1024, 768, 900, 500, 0},
        {"tie: the desktop", tied, 800, 550, 1, 900, 600, 900, 600, 1},
        {"0 x 0", modes, 0, 0, 1, 1024, 768, 1024, 768, 1},
        {"no height", modes, 800, 0, 1, 1024, 768, 1024, 768, 1},
        {"no list", nullptr, 800, 600, 1, 1024, 768, 1024, 768, 1},
        {"desktop unread: its stand-in, not restored", modes, 2000, 1500, 0, 640, 480, 640, 480, 0},
        {"desktop unread, 0 x 0", modes, 0, 0, 0, 640, 480, 640, 480, 1},
        {"desktop unread, a listed mode", modes, 1200, 1000, 0, 640, 480, 1280, 1024, 0},
    };
    for (const Case &c : cases) {
        int w = -1, h = -1;
        int desktop = torv_fullscreen_choice(c.modes, c.width, c.height, c.registry_read,
                                             c.registry_width, c.registry_height, &w, &h);
        EXPECT_EQ(w, c.chosen_width) << c.what;
        EXPECT_EQ(h, c.chosen_height) << c.what;
        EXPECT_EQ(desktop, c.desktop) << c.what;
    }
}

namespace {

// Watches the window's events as SDL sends them, also from inside a switch.
struct SwitchWatch {
    TorvWindow *window;
    int suspended_events; // window events sent while the window was suspended
    int suspended_frames; // frame begin gave a surface during one of them
};

int watch_switch(void *data, SDL_Event *event)
{
    SwitchWatch *watch = (SwitchWatch *)data;
    if (event->type != SDL_WINDOWEVENT ||
        event->window.windowID != SDL_GetWindowID(watch->window->native) ||
        !watch->window->suspended)
        return 0;
    watch->suspended_events++;
    if (torv_frame_begin(watch->window)) {
        watch->suspended_frames++;
        torv_frame_end(watch->window);
    }
    return 0;
}

// Pumps until the window's client size is width x height (at most a second).
void pump_until_size(TorvWindow *window, int width, int height)
{
    for (int i = 0; i < 200 && (window->width != width || window->height != height); i++)
        test_pump(window, 1);
}

SDL_DisplayMode desktop(void)
{
    SDL_DisplayMode mode = {};
    SDL_GetDesktopDisplayMode(0, &mode);
    return mode;
}

} // namespace

TEST(DisplaySwitch, RequestsWaitForThePumpThenSwitchBothWays)
{
    ASSERT_FALSE(test_log_path().empty());
    TorvWindow *window = test_gl_window_create("Kestrun switch", 640, 480, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr) << test_log_read();
    test_pump(window);
    ASSERT_EQ(window->width, 640);
    SDL_DisplayMode screen = desktop();
    SwitchWatch watch = {window, 0, 0};
    SDL_AddEventWatch(watch_switch, &watch);

    struct Step {
        const char *what;
        int width, height, mode;
        int fullscreen, client_width, client_height;
    } steps[] = {
        // The virtual display has one mode: every fullscreen size lands on the desktop's.
        {"fullscreen at the desktop's size", 0, 0, 32 | TORV_MODE_FULLSCREEN, 1, screen.w,
         screen.h},
        {"back to a window", 640, 480, 32, 0, 640, 480},
        {"fullscreen at 800 x 600", 800, 600, 16 | TORV_MODE_FULLSCREEN, 1, screen.w, screen.h},
        {"a window of the desktop's size", 0, 0, 16, 0, screen.w, screen.h},
        {"back to 640 x 480", 640, 480, 16, 0, 640, 480},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        int flags_before = window->flags & TORV_WINDOW_FULLSCREEN;
        int width_before = window->width;
        watch.suspended_events = 0;
        EXPECT_EQ(torv_window_set_mode(window, s.width, s.height, s.mode), 1);
        // Posted, not done: the window is as it was until its messages are pumped.
        EXPECT_EQ(window->flags & TORV_WINDOW_FULLSCREEN, flags_before);
        EXPECT_EQ(window->width, width_before);
        pump_until_size(window, s.client_width, s.client_height);
        test_pump(window);
        EXPECT_EQ((window->flags & TORV_WINDOW_FULLSCREEN) != 0, s.fullscreen != 0);
        EXPECT_EQ((SDL_GetWindowFlags(window->native) & SDL_WINDOW_FULLSCREEN) != 0,
                  s.fullscreen != 0);
        EXPECT_EQ(window->width, s.client_width);
        EXPECT_EQ(window->height, s.client_height);
        if (s.fullscreen) {
            EXPECT_EQ(window->fullscreen_width, screen.w);
            EXPECT_EQ(window->fullscreen_height, screen.h);
        }
        EXPECT_EQ(window->suspended, 0);
        EXPECT_GE(watch.suspended_events, 1); // the switch was seen under way...
        EXPECT_EQ(watch.suspended_frames, 0); // ...and gave no frame meanwhile
        TorvSurface *surface = torv_frame_begin(window);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->width, s.client_width);
        EXPECT_EQ(surface->height, s.client_height);
        torv_frame_end(window);
    }
    SDL_DelEventWatch(watch_switch, &watch);
    torv_gl_window_destroy(window);
}

// Focus changes reach a fullscreen window only: losing the foreground hands the desktop its mode
// back (SDL minimises the window), regaining it switches back to the recorded size, even when the
// window lost its size while away.
TEST(DisplaySwitch, ActivationReturnsAFullscreenWindowToItsMode)
{
    ASSERT_FALSE(test_log_path().empty());
    TorvWindow *window = test_gl_window_create("Kestrun focus", 640, 480, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr) << test_log_read();
    test_pump(window);
    SDL_DisplayMode screen = desktop();
    auto focus = [&](Uint8 which) {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(window->native);
        event.window.event = which;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        test_pump(window);
    };

    // A framed window keeps its size whatever the focus does.
    focus(SDL_WINDOWEVENT_FOCUS_LOST);
    focus(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(window->width, 640);
    EXPECT_EQ(window->flags & TORV_WINDOW_FULLSCREEN, 0);

    ASSERT_EQ(torv_window_set_mode(window, 0, 0, 32 | TORV_MODE_FULLSCREEN), 1);
    pump_until_size(window, screen.w, screen.h);
    ASSERT_EQ(window->width, screen.w);

    focus(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_NE(window->flags & TORV_WINDOW_FULLSCREEN, 0); // still the game's mode to come back to
    EXPECT_EQ(window->suspended, 0);
    EXPECT_EQ(window->fullscreen_width, screen.w);

    // Away, the window lost its mode and size; coming back restores both.
    SDL_SetWindowFullscreen(window->native, 0);
    SDL_SetWindowSize(window->native, 320, 240);
    pump_until_size(window, 320, 240);
    ASSERT_EQ(window->width, 320);
    focus(SDL_WINDOWEVENT_FOCUS_GAINED);
    pump_until_size(window, screen.w, screen.h);
    EXPECT_EQ(window->width, screen.w);
    EXPECT_EQ(window->height, screen.h);
    EXPECT_NE(SDL_GetWindowFlags(window->native) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_NE(window->flags & TORV_WINDOW_FULLSCREEN, 0);
    EXPECT_EQ(window->suspended, 0);

    torv_gl_window_destroy(window);
}
