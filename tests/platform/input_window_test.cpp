// Tests of input through a real window: key presses sent by the X server's test extension arrive
// as key codes and characters; the cursor axes follow the pointer. The window gets an X server of
// its own, since tests running beside it on a shared one would take the keyboard focus and the
// pointer.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/torv.h"
#include "tests/support/gl_window.h"
#include "tests/support/private_display.h"
#include "tests/support/input_events.h"
#include "tests/support/x_client.h"

namespace {

const int F1 = 0x103B; // the key sent after each case: everything before it belongs to the case

class InputWindowTest : public GlWindowTest {
  protected:
    PrivateDisplay server;
    XClient x;
    Display *display = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "no X server of its own (Xvfb)";
        GlWindowTest::SetUp();
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(torv_input_window_open(window), 1);
        ASSERT_TRUE(x.load()) << "the X test extension library (libXtst.so.6) is needed";
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window->native, &info));
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        display = info.info.x11.display;
        // No window manager on the test display: the pointer and the focus are set by hand.
        SDL_WarpMouseInWindow(window->native, WIDTH / 2, HEIGHT / 2);
        SDL_SetWindowInputFocus(window->native);
        test_pump(window, 10);
        // On a loaded machine the server may take a while to hand over the focus; keys sent
        // before it arrives would go nowhere.
        for (int round = 0; round < 2000 && SDL_GetKeyboardFocus() != window->native; round++) {
            test_pump(window, 1);
            SDL_Delay(5);
        }
        ASSERT_EQ(SDL_GetKeyboardFocus(), window->native)
            << "the window never got the keyboard focus";
        input_drain(window);
    }

    void TearDown() override
    {
        torv_input_window_close(window);
        GlWindowTest::TearDown();
        server.stop();
    }

    // Presses the keys in order and lets them go in reverse, then taps F1; returns what came
    // before F1's press (empty with a failure when F1 never comes).
    std::vector<InputEvent> type(const std::vector<KeySym> &keys)
    {
        std::vector<unsigned> codes;
        for (KeySym key : keys)
            codes.push_back(x.keysym_to_keycode(display, key));
        return type_codes(codes);
    }

    // The same with X key codes.
    std::vector<InputEvent> type_codes(const std::vector<unsigned> &codes)
    {
        for (unsigned code : codes)
            x.fake_key(display, code, True, 0);
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            x.fake_key(display, *code, False, 0);
        x.fake_key(display, x.keysym_to_keycode(display, XK_F1), True, 0);
        x.fake_key(display, x.keysym_to_keycode(display, XK_F1), False, 0);
        x.flush(display);
        std::vector<InputEvent> events;
        for (int round = 0; round < 2000; round++) {
            for (const InputEvent &e : input_drain(window))
                events.push_back(e);
            for (size_t i = 0; i < events.size(); i++) {
                if (events[i] == InputEvent{F1, 0}) {
                    events.resize(i);
                    if (!events.empty() && events.back() == InputEvent{F1, 1})
                        events.pop_back();
                    return events;
                }
            }
            SDL_Delay(5);
        }
        ADD_FAILURE() << "the keys never arrived";
        return events;
    }
};

} // namespace

TEST_F(InputWindowTest, KeyPressesArriveAsCodesAndCharacters)
{
    struct Case {
        const char *what;
        std::vector<KeySym> keys;
        std::vector<InputEvent> events;
    } cases[] = {
        {"a", {XK_a}, {{0x101E, 1}, {'a', 1}, {0x101E, 0}}},
        {"shift a",
         {XK_Shift_L, XK_a},
         {{0x102A, 1}, {0x101E, 1}, {'A', 1}, {0x101E, 0}, {0x102A, 0}}},
        {"up", {XK_Up}, {{0x1148, 1}, {0x1148, 0}}},
        {"backspace", {XK_BackSpace}, {{0x100E, 1}, {8, 1}, {0x100E, 0}}},
        {"tab", {XK_Tab}, {{0x100F, 1}, {9, 1}, {0x100F, 0}}},
        {"keypad enter", {XK_KP_Enter}, {{0x111C, 1}, {13, 1}, {0x111C, 0}}},
        {"ctrl a",
         {XK_Control_L, XK_a},
         {{0x101D, 1}, {0x101E, 1}, {1, 1}, {0x101E, 0}, {0x101D, 0}}},
        {"alt x", {XK_Alt_L, XK_x}, {}},
        {"digit", {XK_7}, {{0x1008, 1}, {'7', 1}, {0x1008, 0}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(type(c.keys), c.events) << c.what;
}

TEST_F(InputWindowTest, CursorAxesFollowThePointer)
{
    TorvAxis *x_axis = torv_axis_open(window, "cursor-x");
    TorvAxis *y_axis = torv_axis_open(window, "cursor axis 1");
    ASSERT_NE(x_axis, nullptr);
    ASSERT_NE(y_axis, nullptr);
    const int spots[][2] = {{40, 30}, {300, 7}};
    for (const auto &spot : spots) {
        SDL_WarpMouseInWindow(window->native, spot[0], spot[1]);
        test_pump(window, 2);
        EXPECT_EQ(torv_axis_read(x_axis), spot[0]);
        EXPECT_EQ(torv_axis_read(y_axis), spot[1]);
    }
    torv_axis_close(x_axis);
    torv_axis_close(y_axis);
}

// Runs setxkbmap with the layout on the test's own server; true when it succeeded. The window's
// connection stays open meanwhile, so the server keeps the keymap (a server whose last client
// leaves resets it).
static bool set_layout(const char *layout)
{
    const char *argv[] = {"setxkbmap", layout, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "setxkbmap", nullptr, nullptr, (char *const *)argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The real mapping of SDL under X11: on a German keyboard AltGr arrives as Right Alt with the
// character of the key's third level as text, on a US one Right Alt is Alt.
TEST_F(InputWindowTest, AltGrCharactersOfAGermanLayoutArrive)
{
    const unsigned RIGHT_ALT = 108; // the Right Alt key (AltGr) in the server's evdev key codes
    ASSERT_EQ(x.keysym_to_keycode(display, XK_Alt_R), RIGHT_ALT);
    unsigned a = x.keysym_to_keycode(display, XK_a);
    EXPECT_EQ(type_codes({RIGHT_ALT, a}), std::vector<InputEvent>{}) << "US Right Alt+a";

    ASSERT_TRUE(set_layout("de")) << "setxkbmap (x11-xkb-utils) is needed";
    test_pump(window, 5);
    ASSERT_EQ(x.keysym_to_keycode(display, XK_Alt_R), 0u) << "the German layout is not in use";
    struct Case {
        const char *what;
        KeySym key;
        std::vector<InputEvent> events;
    } cases[] = {
        {"AltGr+q", XK_q, {{0x1010, 1}, {0x40, 1}, {0x1010, 0}}},
        {"AltGr+e", XK_e, {{0x1012, 1}, {0x80, 1}, {0x1012, 0}}},
        {"AltGr+7", XK_7, {{0x1008, 1}, {0x7B, 1}, {0x1008, 0}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(type_codes({RIGHT_ALT, x.keysym_to_keycode(display, c.key)}), c.events) << c.what;
    EXPECT_EQ(type({XK_Alt_L, XK_a}), std::vector<InputEvent>{}) << "Left Alt+a";
    // The German z sits where the US y does: its code is the position's, its character the
    // layout's.
    EXPECT_EQ(type({XK_z}), (std::vector<InputEvent>{{0x1015, 1}, {'z', 1}, {0x1015, 0}}));
}
