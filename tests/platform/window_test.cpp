// Tests of the game window: OpenGL context, frames, window events, signals, pixel formats, X loss.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/torv.h"
#include "platform/torv_display.h"
#include "tests/support/gl_window.h"

namespace {

// Runs the window layer against a real SDL window on an X display, then checks the array and mutex
// helpers, which need no window. Fixture tests act on a ready-made `window`: they push SDL events
// or call SDL directly, let the message pump turn that into window state, queued codes or log
// lines, and check the outcome. Other tests create and destroy windows of their own to vary size
// and pixel format. The log gathers lines from the whole run, so counts are mostly checked as "at
// least", and searches start from the latest window's entry.
SDL_DisplayMode desktop_mode()
{
    SDL_DisplayMode mode = {};
    SDL_GetDesktopDisplayMode(0, &mode);
    return mode;
}

// Drains the queue; the codes with bit 31 set for releases.
std::vector<unsigned> drain_events(TorvWindow *window)
{
    std::vector<unsigned> codes;
    int code, pressed;
    // Reading until the queue is empty lets a test discard leftovers first and later prove that an
    // action produced exactly the expected codes and no others.
    while (torv_event_next(window, &code, &pressed))
        codes.push_back((unsigned)code | (pressed ? 0u : TORV_EVENT_RELEASED));
    return codes;
}

SDL_Event window_event(TorvWindow *window, Uint8 which)
{
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    // SDL events name their window by id, so the id must be the real one for the event to reach
    // this window.
    event.window.windowID = SDL_GetWindowID(window->native);
    event.window.event = which;
    return event;
}

} // namespace

TEST_F(GlWindowTest, ClearedColourReadsBackFromTheFrame)
{
    struct Case {
        float r, g, b;
    } cases[] = {{1, 0, 0}, {0, 1, 0}, {0.2f, 0.4f, 0.6f}};
    for (const Case &c : cases) {
        TorvSurface *surface = torv_frame_begin(window);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->width, WIDTH);
        EXPECT_EQ(surface->height, HEIGHT);
        // The frame is drawn through OpenGL, so there is no pixel memory to hand out; callers get
        // only the size.
        EXPECT_EQ(surface->pixels, nullptr);
        EXPECT_EQ(surface->pitch, 0);
        glClearColor(c.r, c.g, c.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Two opposite corners are read to show that the clear covered the full surface. This
        // happens before the frame ends, because a buffer swap may leave the back buffer
        // undefined.
        for (int corner = 0; corner < 2; corner++) {
            unsigned char rgba[4];
            test_read_pixel(corner ? WIDTH - 1 : 0, corner ? HEIGHT - 1 : 0, rgba);
            // A tolerance of 2 allows for rounding to 8 bits: 0.2, 0.4 and 0.6 should read about
            // 51, 102 and 153.
            EXPECT_NEAR(rgba[0], c.r * 255, 2);
            EXPECT_NEAR(rgba[1], c.g * 255, 2);
            EXPECT_NEAR(rgba[2], c.b * 255, 2);
        }
        EXPECT_EQ(torv_frame_end(window), 1);
    }
}

TEST_F(GlWindowTest, NoSurfaceWhileHiddenOrSuspended)
{
    SDL_HideWindow(window->native);
    // A null surface means that no frame was started, so it has no matching torv_frame_end.
    EXPECT_EQ(torv_frame_begin(window), nullptr);
    SDL_ShowWindow(window->native);
    test_pump(window);
    ASSERT_NE(torv_frame_begin(window), nullptr);
    EXPECT_EQ(torv_frame_end(window), 1);

    window->suspended = 1;
    EXPECT_EQ(torv_frame_begin(window), nullptr);
    window->suspended = 0;
    // The refused frame left the lock free: another thread can take it.
    SDL_Thread *other = SDL_CreateThread(
        [](void *lock) -> int {
            int got = torv_mutex_lock((TorvMutex *)lock);
            torv_mutex_unlock((TorvMutex *)lock);
            return got;
        },
        "lock", window->window_lock);
    int got = 0;
    SDL_WaitThread(other, &got);
    EXPECT_EQ(got, 1);
}

TEST_F(GlWindowTest, ResizeIsStoredAndLogged)
{
    SDL_SetWindowSize(window->native, 400, 300);
    // The X server answers a resize asynchronously, so the loop pumps until the new width arrives,
    // but at most 100 times so that a lost resize fails instead of hanging.
    for (int i = 0; i < 100 && window->width != 400; i++)
        test_pump(window, 1);
    EXPECT_EQ(window->width, 400);
    EXPECT_EQ(window->height, 300);
    EXPECT_GE(test_log_count("WM_SIZE message 400x300\n"), 1);
    TorvSurface *surface = torv_frame_begin(window);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, 400);
    EXPECT_EQ(surface->height, 300);
    torv_frame_end(window);
}

TEST_F(GlWindowTest, CloseRequestQueuesOneCloseEventAndKeepsTheWindow)
{
    drain_events(window);
    SDL_Event close_button = window_event(window, SDL_WINDOWEVENT_CLOSE);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    // The window's close button and SDL's general quit request must both end up as the same single
    // code. Closing is only a request here, so the handle and the frames must still work
    // afterwards.
    for (SDL_Event *request : {&close_button, &quit}) {
        ASSERT_EQ(SDL_PushEvent(request), 1);
        std::vector<unsigned> codes = drain_events(window);
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0], (unsigned)TORV_CODE_CLOSE); // pressed, never released
        EXPECT_NE(torv_window_native_handle(window), nullptr);
        ASSERT_NE(torv_frame_begin(window), nullptr);
        EXPECT_EQ(torv_frame_end(window), 1);
    }
}

TEST_F(GlWindowTest, MouseButtonsBecomeButtonEvents)
{
    drain_events(window);
    struct Case {
        Uint8 button;
        Uint32 type;
        std::vector<unsigned> codes;
    } cases[] = {
        {SDL_BUTTON_LEFT, SDL_MOUSEBUTTONDOWN, {0x2000}},
        {SDL_BUTTON_MIDDLE, SDL_MOUSEBUTTONDOWN, {0x2001}},
        {SDL_BUTTON_RIGHT, SDL_MOUSEBUTTONUP, {0x2002 | TORV_EVENT_RELEASED}},
        {SDL_BUTTON_X1, SDL_MOUSEBUTTONDOWN, {}},
    };
    for (const Case &c : cases) {
        SDL_Event event = {};
        event.type = c.type;
        event.button.windowID = SDL_GetWindowID(window->native);
        event.button.button = c.button;
        event.button.state = c.type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        EXPECT_EQ(drain_events(window), c.codes) << "button " << (int)c.button;
    }
}

TEST_F(GlWindowTest, FocusBringsTheWindowForward)
{
    // The X server may hand the new window its own focus event at any time, so the pushed one
    // must add at least one line.
    torv_pump_messages(window);
    // Counted after a pump, so events that were already waiting belong to the baseline and not to
    // the pushed event.
    int before = test_log_count("SetForegroundWindow succeeded\n");
    SDL_Event focus = window_event(window, SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_EQ(SDL_PushEvent(&focus), 1);
    torv_pump_messages(window);
    EXPECT_GE(test_log_count("SetForegroundWindow succeeded\n"), before + 1);
}

TEST_F(GlWindowTest, LogTellsCreationAndShutdownInOrder)
{
    torv_gl_window_destroy(window);
    // The pointer is cleared because its window is gone; a new window takes its place at the end
    // of the test.
    window = nullptr;
    std::string log = test_log_read();
    // Earlier windows may have written the same line, so the search runs backwards to find the
    // latest creation.
    size_t creating = log.rfind("Creating window\n");
    ASSERT_NE(creating, std::string::npos);
    // The options are read and logged by the first window of the run only.
    size_t options = log.find("Options:\n");
    ASSERT_NE(options, std::string::npos);
    EXPECT_LT(options, creating);
    EXPECT_NE(log.find(" threaded: [off]\n", options), std::string::npos);
    EXPECT_EQ(test_log_count("Options:\n"), 1);

    const char *lines[] = {"Creating window\n",         "Choosing pixel format\n",
                           "Setting pixel format ",     "Creating OpenGL context\n",
                           "Deleting OpenGL context\n", "Destroying window\n",
                           "Window shutdown complete\n"};
    size_t at = creating;
    for (const char *line : lines) {
        // Each search starts where the previous match ended, so a line that is present but too
        // early counts as missing. That enforces the order as well as the presence.
        size_t next = log.find(line, at);
        ASSERT_NE(next, std::string::npos) << "missing or out of order: " << line;
        at = next + strlen(line);
    }
    int visual = 0;
    size_t setting = log.find("Setting pixel format ", creating);
    // The log line ends in a number that depends on the display, so the test parses it and only
    // requires it to be positive.
    ASSERT_EQ(sscanf(log.c_str() + setting, "Setting pixel format %d", &visual), 1);
    EXPECT_GT(visual, 0);

    // A second window logs its own lines but not the options again.
    window = test_gl_window_create("Second", 64, 48, 16, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(test_log_count("Options:\n"), 1);
}

TEST_F(GlWindowTest, SignalsAskForAnOrderlyQuit)
{
    for (int signal_number : {SIGINT, SIGTERM}) {
        // Reset on each pass, so that the second signal has to set the flag itself and cannot pass
        // on the first one's result.
        g_torv_quit_request = 0;
        raise(signal_number);
        // raise returns only after the handler has run, so the flag can be read at once without
        // waiting.
        EXPECT_EQ(g_torv_quit_request, 1) << signal_number;
    }
    // Also keeps the quit request from leaking into tests that run later in the same process.
    g_torv_quit_request = 0;
    raise(SIGPIPE); // ignored: the process goes on
    EXPECT_EQ(g_torv_quit_request, 0);
}

TEST_F(GlWindowTest, ExtensionEntryPointsAreFound)
{
    EXPECT_NE(torv_gl_get_proc_address("glActiveTextureARB"), nullptr);
    EXPECT_EQ(torv_gl_get_proc_address(nullptr), nullptr);
}

TEST(GlWindow, DesktopSizedWindows)
{
    ASSERT_FALSE(test_log_path().empty());
    struct Case {
        const char *name;
        int width, height, mode;
        // The mode value combines the colour depth with the fullscreen bit. A size of 0 x 0 means
        // the desktop size, even for a plain window.
        int fullscreen;
    } cases[] = {
        {"windowed 0 x 0", 0, 0, 16, 0},
        {"default fullscreen", 0, 0, 16 | TORV_MODE_FULLSCREEN, 1},
        {"fullscreen 320 x 240", 320, 240, 32 | TORV_MODE_FULLSCREEN, 1},
    };
    for (const Case &c : cases) {
        TorvWindow *window = test_gl_window_create(c.name, c.width, c.height, c.mode, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr) << c.name;
        test_pump(window);
        SDL_DisplayMode desktop = desktop_mode();
        // The virtual display has one mode, so every fullscreen request lands on the desktop size.
        EXPECT_EQ(window->width, desktop.w) << c.name;
        EXPECT_EQ(window->height, desktop.h) << c.name;
        EXPECT_EQ((window->flags & TORV_WINDOW_FULLSCREEN) != 0, c.fullscreen != 0) << c.name;
        // The fullscreen size is recorded only for fullscreen windows; a windowed one keeps 0
        // although it is just as large.
        EXPECT_EQ(window->fullscreen_width, c.fullscreen ? desktop.w : 0) << c.name;
        TorvSurface *surface = torv_frame_begin(window);
        ASSERT_NE(surface, nullptr) << c.name;
        EXPECT_EQ(surface->width, desktop.w) << c.name;
        EXPECT_EQ(surface->height, desktop.h) << c.name;
        EXPECT_EQ(torv_frame_end(window), 1);
        torv_gl_window_destroy(window);
    }
}

TEST(GlWindow, PixelFormatIsRelaxedUntilAVisualMatches)
{
    ASSERT_FALSE(test_log_path().empty());
    // The software renderer offers no 128-bit accumulation buffer and no 16-bit stencil buffer.
    struct Case {
        int alpha, depth, stencil, accum;
        TorvPixelFormat granted;
        int stencil_got;
    } cases[] = {
        {8, 24, 8, 128, {24, 8, 24, 8, 0}, 8}, // accumulation goes first, the stencil stays
        {8, 24, 16, 0, {24, 0, 24, 0, 0}, 0},  // then stencil and alpha
        {0, 16, 0, 0, {24, 0, 16, 0, 0}, 0},   // a request that matches as asked
    };
    for (const Case &c : cases) {
        TorvWindow *window =
            test_gl_window_create("Pixels", 64, 48, 32, c.alpha, c.depth, c.stencil, c.accum);
        ASSERT_NE(window, nullptr);
        // This refers into the window's own context data, so it must not be used after the window
        // is destroyed.
        const TorvPixelFormat &got = window->gl->format;
        EXPECT_EQ(got.alpha_bits, c.granted.alpha_bits);
        EXPECT_EQ(got.depth_bits, c.granted.depth_bits);
        EXPECT_EQ(got.stencil_bits, c.granted.stencil_bits);
        EXPECT_EQ(got.accum_bits, c.granted.accum_bits);
        int stencil = -1;
        // Asks the live context itself, so the recorded format is checked against what was really
        // granted. Starting from -1 keeps a failed query from passing as 0 bits.
        SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
        EXPECT_EQ(stencil, c.stencil_got);
        ASSERT_NE(torv_frame_begin(window), nullptr);
        EXPECT_EQ(torv_frame_end(window), 1);
        torv_gl_window_destroy(window);
    }
}

// Losing the X server is the window vanishing behind the program's back: logged, then status 1.
TEST(GlWindowDeathTest, LostDisplayEndsTheProgram)
{
    std::string log = run_in_child_with_log(
        "lost-display",
        [] {
            TorvWindow *window = test_gl_window_create("Lost", 64, 48, 32, 0, 16, 0, 0);
            // The child uses its own exit codes: 3 for no window, 4 for no X11 details and 5 for
            // surviving the loss. None of them is the expected status 1, so each failure can be
            // told apart.
            if (!window)
                _exit(3);
            SDL_SysWMinfo info;
            // SDL requires the version to be filled in before the query, since it decides which
            // layout of the struct the library writes.
            SDL_VERSION(&info.version);
            if (!SDL_GetWindowWMInfo(window->native, &info))
                _exit(4);
            // Shuts both directions of the X connection's socket but leaves the descriptor open,
            // so Xlib finds out only when it next uses the connection. The title changes and pumps
            // below provide that use.
            shutdown(ConnectionNumber(info.info.x11.display), SHUT_RDWR);
            for (int i = 0; i < 100; i++) {
                SDL_SetWindowTitle(window->native, i % 2 ? "a" : "b");
                torv_pump_messages(window);
                SDL_Delay(5);
            }
            _exit(5);
        },
        1);
    EXPECT_NE(log.find("Unexpected destroy message!\n"), std::string::npos) << log;
}

TEST(MessageBox, TextIsCutAndAlwaysReachesStderrAndTheLog)
{
    ASSERT_FALSE(test_log_path().empty());
    // A real box would wait for a click that never comes.
    ASSERT_EQ(torv_option_bool("messagebox", 1), 0)
        << "run the tests with TORV_OPTIONS=[messagebox:no]";
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {std::string(2000, 'x'), std::string(TORV_MESSAGE_BOX_LIMIT, 'x')},
        {"Can't find game data\n", "Can't find game data"},
        {"50% %s %n", "50% %s %n"}, // outside text is never a format
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        // The text goes in as an argument to "%s", so the percent signs in the last case come out
        // unchanged.
        int button = torv_message_box("Problem starting Kestrun", "%s", c.text.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(button, 1);
        // The text's own trailing newline is dropped and exactly one is added, so neither a text
        // with a newline nor one without leaves a blank or unfinished line.
        EXPECT_EQ(err, "Problem starting Kestrun: " + c.shown + "\n");
        EXPECT_GE(test_log_count("Message box \"Problem starting Kestrun\": " + c.shown + "\n"), 1);
    }
}

TEST(ArrayAppend, GrowsFromAZeroedArray)
{
    DynArray array = {nullptr, 0, 0, (int)sizeof(int)};
    struct Step {
        int appended; // elements after the step
        // Capacity starts at 16 and doubles only when the array is full: the 16th element still
        // fits, the 17th makes it 32 and the 33rd makes it 64.
        int capacity;
    } steps[] = {{1, 16}, {16, 16}, {17, 32}, {33, 64}};
    int next = 0;
    for (const Step &step : steps) {
        while (next < step.appended) {
            ASSERT_EQ(torv_array_append(&array, &next), 1);
            next++;
        }
        EXPECT_EQ(array.count, step.appended);
        EXPECT_EQ(array.capacity, step.capacity);
    }
    // Appending null adds a zeroed element. After 33 values it lands at index 33, inside the
    // existing capacity, where nothing guarantees that the memory was already zero.
    ASSERT_EQ(torv_array_append(&array, nullptr), 1);
    // Taken only after the last append, because growth may move the block and leave an older
    // pointer dangling.
    const int *values = (const int *)array.data;
    for (int i = 0; i < next; i++)
        ASSERT_EQ(values[i], i);
    EXPECT_EQ(values[next], 0);
    free(array.data);
}

TEST(ArrayAppend, RefusesGrowthThatWouldOverflow)
{
    int element = 7;
    struct Case {
        int capacity;
        int elem_size;
    } cases[] = {
        {0x40000000, 1}, // twice the capacity no longer fits the count
        {0x7fffffff, 4},
        {0, 0}, // no element size
    };
    for (const Case &c : cases) {
        char block[1];
        // Count equals capacity, so the append has to grow. `block` is a stack array that could
        // not be reallocated, so the refusal must come before the data is touched.
        DynArray array = {block, c.capacity, c.capacity, c.elem_size};
        EXPECT_EQ(torv_array_append(&array, &element), 0);
        EXPECT_EQ(array.data, (void *)block);
        EXPECT_EQ(array.count, c.capacity);
        EXPECT_EQ(array.capacity, c.capacity);
    }
}

TEST(Mutex, IsRecursiveAndExcludesOtherThreads)
{
    TorvMutex *mutex = torv_mutex_create();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(torv_mutex_lock(mutex), 1);
    EXPECT_EQ(torv_mutex_lock(mutex), 1); // again by the holder
    EXPECT_EQ(torv_mutex_unlock(mutex), 1);
    EXPECT_EQ(torv_mutex_unlock(mutex), 1);

    struct Shared {
        TorvMutex *mutex;
        long counter;
    } shared = {mutex, 0};
    auto work = [](void *data) -> int {
        Shared *s = (Shared *)data;
        for (int i = 0; i < 20000; i++) {
            torv_mutex_lock(s->mutex);
            torv_mutex_lock(s->mutex);
            // Reading and writing back in two steps makes a missing lock visible: if both threads
            // read 5, both write 6 and one increment is lost.
            long seen = s->counter;
            s->counter = seen + 1;
            torv_mutex_unlock(s->mutex);
            torv_mutex_unlock(s->mutex);
        }
        return 0;
    };
    SDL_Thread *a = SDL_CreateThread(work, "a", &shared);
    SDL_Thread *b = SDL_CreateThread(work, "b", &shared);
    // Both threads must finish before the counter is read, the mutex closed or `shared` leaves
    // scope, since they use it by pointer.
    SDL_WaitThread(a, nullptr);
    SDL_WaitThread(b, nullptr);
    EXPECT_EQ(shared.counter, 40000);
    torv_mutex_close(mutex);
    EXPECT_EQ(torv_mutex_lock(nullptr), 0);
}
