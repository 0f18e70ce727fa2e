// Tests of the menu framework and the first screens without a window: the dispatch and its key
// block, the cursor rule with stored rectangles, main-menu navigation, the quit page, the
// multiplayer page's server history and connection handling (with the restart request caught by
// a loopback socket), the console's scroll marker, the disclaimer's fade and binding-row texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/core/msg.h"
#include "net/net_client.h"
#include "shell/cfg.h"
#include "shell/con.h"
#include "shell/main.h"
#include "shell/main_route.h"
#include "shell/menu.h"
#include "shell/menu_main.h"
#include "tests/support/global_guard.h"
#include "tests/support/menu_keys.h"

namespace {

// Feeds key codes to the menu without a window and then reads the globals that hold its whole
// state: screen, cursor, key block, server field, history and connection. Most tests set a screen
// and cursor, call menu_handle_key and compare; hover, history keys, connect and row texts are
// also called directly, and one test goes through main_route_event as a frame would. On the
// multiplayer page cursor 1 is the connect button, 2 the restart request and 3 the server field.
// Tests that touch globals outside the fixture declare their own guard first.
class MenuTest : public ::testing::Test {
  protected:
    // Members are constructed before SetUp runs, so the guards meet the globals before
    // test_set_menu_keys and the resets overwrite them. A guard added inside SetUp would come too
    // late for that.
    GlobalGuard<int[MENU_KEY_COUNT]> keys{g_menu_keys};
    GlobalGuard<int> screen{g_menu_screen}, cursor{g_menu_cursor}, block{g_menu_key_block};
    GlobalGuard<int> quit{g_quit}, cursor_x{g_cursor_x}, cursor_y{g_cursor_y};
    GlobalGuard<decltype(g_server_history)> history{g_server_history};
    GlobalGuard<int> history_pos{g_server_history_pos};
    GlobalGuard<UiTextField> field{g_server_field};
    // The cast views the field's text as an array of CFG_SERVER_NAME_LEN characters plus the
    // terminator, so the guard's type carries the length and it covers the characters themselves.
    GlobalGuard<char[CFG_SERVER_NAME_LEN + 1]> field_text{*(char (*)[CFG_SERVER_NAME_LEN + 1])
                                                               g_server_field.text};
    GlobalGuard<const char *> host{g_net_connect_host};
    GlobalGuard<int> socket{g_net_socket}, phase{g_net_phase};
    GlobalGuard<int> own_slot{g_net_own_slot};
    GlobalGuard<int> conn_id{g_net_conn_id};
    GlobalGuard<UdpAddress> server{g_net_server_addr};
    GlobalGuard<UiButton[MENU_MAIN_ITEMS]> buttons{g_menu_main_buttons};

    // Each test starts on the main menu's first button, with keys unblocked and no connection:
    // socket -1, phase 0 and a null host. Tests that need another state set it on top of this.
    void SetUp() override
    {
        test_set_menu_keys();
        g_menu_screen = MENU_MAIN;
        g_menu_cursor = 0;
        g_menu_key_block = 0;
        g_quit = 0;
        g_net_socket = -1;
        g_net_phase = 0;
        g_net_connect_host = nullptr;
        // A rectangle left over from elsewhere could turn a K_MOUSE that should miss into a press,
        // so a test that wants a hit stores its own rectangle.
        for (auto &button : g_menu_main_buttons)
            ui_rect_clear(&button.rect);
    }
    // Sends the codes one after another and leaves the key block alone, so a block raised by one
    // key holds for those after it, just as within one frame.
    void press(std::initializer_list<int> codes)
    {
        for (int code : codes)
            menu_handle_key(code);
    }
    // The caret goes to the end because typing and backspace work at the caret; a stale position
    // would put the next character in the middle of the text.
    void set_field(const char *text)
    {
        ui_text_set(&g_server_field, text);
        g_server_field.caret = (int)strlen(text);
    }
    // Index 0 is the newest server. Clearing first leaves empty strings behind the given names,
    // and an empty entry is what ends the page-up walk. The list must not be longer than
    // CFG_SERVER_HISTORY, as the index is not checked.
    void set_history(std::initializer_list<const char *> names)
    {
        memset(g_server_history, 0, sizeof g_server_history);
        int i = 0;
        for (const char *name : names)
            snprintf(g_server_history[i++], sizeof g_server_history[0], "%s", name);
    }
};

// The cursor tells whether a page took the key: it starts at 0, and K_DOWN on the main menu moves
// it to 1. A 0 after K_DOWN therefore means that the key went nowhere or that the page has no use
// for it.
TEST_F(MenuTest, DispatchIgnoresBlockedKeysAndScreensWithoutAPage)
{
    const struct {
        int screen, blocked, key, quits, cursor;
    } cases[] = {
        {MENU_MAIN, 0, K_DOWN, 0, 1}, // a page takes the key
        {MENU_MAIN, 1, K_DOWN, 0, 0}, // blocked: nothing happens
        {MENU_QUIT, 1, 'x', 0, 0},    // ... not even on the quit page
        {14, 0, K_DOWN, 0, 0},        // numbers without a page
        {15, 0, K_ENTER, 0, 0},       //
        {17, 0, K_DOWN, 0, 0},        //
        {19, 0, K_DOWN, 0, 0},        //
        {-1, 0, K_DOWN, 0, 0},        // no menu
        {MENU_QUIT, 0, 'x', 1, 0},    // any key ends the game
        {MENU_QUIT, 0, K_DOWN, 1, 0}, //
        {MENU_QUIT, 0, MENU_KEY_DRAG, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "screen " << c.screen << " key " << c.key);
        // All four globals are set anew for each case, since a quit case leaves g_quit at 1 and a
        // main-menu case leaves the cursor moved.
        g_menu_screen = c.screen;
        g_menu_key_block = c.blocked;
        g_menu_cursor = 0;
        g_quit = 0;
        menu_handle_key(c.key);
        EXPECT_EQ(g_quit, c.quits);
        EXPECT_EQ(g_menu_cursor, c.cursor);
        EXPECT_EQ(g_menu_screen, c.screen);
    }
}

// The nine buttons are numbered 0 to 8 and the cursor does not wrap at either end. A button that
// opens a page also puts the cursor back to 0, so Multiplayer at 4 ends with cursor 0 on the new
// page.
TEST_F(MenuTest, MainMenuNavigation)
{
    const struct {
        const char *what;
        int start;
        int key;
        int cursor, screen;
    } cases[] = {
        {"up at the top stays", 0, K_UP, 0, MENU_MAIN},
        {"down", 0, K_DOWN, 1, MENU_MAIN},
        {"down at the bottom stays", 8, K_DOWN, 8, MENU_MAIN},
        {"a cursor past the end is clamped", 12, K_LEFT, 8, MENU_MAIN},
        {"left does not act on a button", 3, K_LEFT, 3, MENU_MAIN},
        {"enter on New Race", 0, K_ENTER, 0, MENU_NEW_RACE},
        {"keypad enter on Playback Race", 1, K_KP_ENTER, 0, MENU_PLAYBACK},
        {"space on Points Series", 2, ' ', 0, MENU_SERIES},
        {"enter on Time Trial", 3, K_ENTER, 0, MENU_TIME_TRIAL},
        {"enter on Multiplayer", 4, K_ENTER, 0, MENU_MULTIPLAYER},
        {"enter on Bike Setup", 5, K_ENTER, 0, MENU_BIKE_SETUP},
        {"enter on Graphics/Sound Setup", 6, K_ENTER, 0, MENU_GRAPHICS},
        {"enter on Customize Controls", 7, K_ENTER, 0, MENU_CONTROLS},
        {"a click outside every button", 4, K_MOUSE, 4, MENU_MAIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        g_menu_screen = MENU_MAIN;
        g_menu_cursor = c.start;
        g_menu_key_block = 0;
        menu_handle_key(c.key);
        EXPECT_EQ(g_menu_cursor, c.cursor);
        EXPECT_EQ(g_menu_screen, c.screen);
        // Opening a page here does not raise the block. The quit button does raise it, and so does
        // a screen change that arrives through main_route_event.
        EXPECT_EQ(g_menu_key_block, 0);
    }
}

// The mouse at (150, 210) lies within 100 to 300 across and 200 to 220 down. The cursor is set to
// 4 by hand because menu_hover, which would move it there, is not called.
TEST_F(MenuTest, ClickActsOnTheButtonUnderTheMouse)
{
    g_menu_main_buttons[4].rect = {100, 200, 300, 220};
    g_cursor_x = 150;
    g_cursor_y = 210;
    g_menu_cursor = 4;
    menu_handle_key(K_MOUSE);
    EXPECT_EQ(g_menu_screen, MENU_MULTIPLAYER);
}

// The quit page ends the game on any key, so without the block a second key in the same frame
// would quit before the page had been up for a single frame.
TEST_F(MenuTest, QuitBlocksKeysUntilTheMainLoopClearsTheBlock)
{
    g_menu_cursor = 8;
    press({K_ENTER});
    EXPECT_EQ(g_menu_screen, MENU_QUIT);
    EXPECT_EQ(g_menu_cursor, 0);
    EXPECT_EQ(g_menu_key_block, 1);
    // The rest of the frame's keys and drags reach the quit page and are ignored.
    press({K_ENTER, 'q', MENU_KEY_DRAG});
    EXPECT_EQ(g_quit, 0);

    g_menu_key_block = 0; // the main loop, after its mouse step
    press({MENU_KEY_DRAG});
    EXPECT_EQ(g_quit, 1);
}

// The new page opens with its cursor on 0, the button back to the main menu. Without the block the
// second Enter would press it, and the page would be gone in the frame that opened it.
TEST_F(MenuTest, TwoScreenChangesInOneFrameOnlyTheFirstActs)
{
    GlobalGuard<int> view(g_view_mode);
    // "Multiplayer" opens its page; the second press would be "Back to Main Menu" there.
    g_menu_cursor = 4;
    main_route_step_begin();
    main_route_event(K_ENTER, 1);
    EXPECT_EQ(g_menu_screen, MENU_MULTIPLAYER);
    main_route_event(K_ENTER, 1);
    EXPECT_EQ(g_menu_screen, MENU_MULTIPLAYER);
    EXPECT_EQ(g_menu_key_block, 1);
    // Next frame the page takes keys again.
    g_menu_key_block = 0;
    main_route_step_begin();
    main_route_event(K_ENTER, 1);
    EXPECT_EQ(g_menu_screen, MENU_MAIN);
}

// Button 7 keeps its cleared rectangle, so a cursor still at 7 means that nothing matched. At y
// 130 the mouse is on the bottom edge of button 2 and the top edge of 3 and 5, and edges do not
// count as inside.
TEST_F(MenuTest, HoverPicksTheFirstStoredRectangleUnderTheMouse)
{
    g_menu_main_buttons[2].rect = {10, 100, 200, 130};
    g_menu_main_buttons[3].rect = {10, 130, 200, 160};
    g_menu_main_buttons[5].rect = {10, 130, 200, 160}; // overlaps 3: the first one wins
    const struct {
        int x, y, cursor;
    } cases[] = {
        {50, 115, 2}, {50, 145, 3}, {50, 130, 7}, // on the shared edge: strictly inside neither
        {5, 115, 7},  {-1, -1, 7},                // cleared rectangles never match
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        g_menu_cursor = 7;
        g_cursor_x = c.x;
        g_cursor_y = c.y;
        menu_hover();
        EXPECT_EQ(g_menu_cursor, c.cursor);
    }
    // A screen without rectangles gives a null list, so a caller has to test for it before
    // walking. A real list ends with a null entry, and its index is the cursor value: entry 3 is
    // the server field, entry 4 the end.
    EXPECT_EQ(menu_rects(MENU_QUIT), nullptr);
    EXPECT_EQ(menu_rects(14), nullptr);
    EXPECT_EQ(menu_rects(40), nullptr);
    ASSERT_NE(menu_rects(MENU_MULTIPLAYER), nullptr);
    EXPECT_EQ(menu_rects(MENU_MULTIPLAYER)[3], &g_server_field.rect);
    EXPECT_EQ(menu_rects(MENU_MULTIPLAYER)[4], nullptr);
}

// Seventeen names go into sixteen places. After the last one, server16 is at index 0 and server1
// at index 15, while server0 has dropped off the end.
TEST_F(MenuTest, ConnectRemembersTheNewestSixteenServers)
{
    g_menu_screen = MENU_MULTIPLAYER;
    set_history({});
    for (int i = 0; i < 17; i++) {
        const std::string name = "server" + std::to_string(i);
        set_field(name.c_str());
        g_menu_screen = MENU_MULTIPLAYER;
        g_menu_cursor = 1;
        // Starting from a position inside the history makes the reset to -1 visible; -1 stands for
        // text that is not taken from an entry.
        g_server_history_pos = 3;
        menu_handle_key(K_ENTER);
        EXPECT_EQ(g_menu_screen, MENU_NONE);
        EXPECT_EQ(g_server_history_pos, -1);
        // The client gets a pointer to a separate buffer, not to the field's text, so editing the
        // field afterwards does not change the host name.
        ASSERT_EQ(g_net_connect_host, g_connect_host_buf);
        EXPECT_STREQ(g_net_connect_host, name.c_str());
    }
    for (int i = 0; i < CFG_SERVER_HISTORY; i++)
        EXPECT_EQ(std::string(g_server_history[i]), "server" + std::to_string(16 - i));
}

// Only a name that gets stored shifts the entries and resets the position. Here neither happens:
// "alpha" is already at index 0 and an empty name is not stored, so index 2 stays empty and the
// position stays 1.
TEST_F(MenuTest, ConnectLeavesTheHistoryAloneForTheNewestNameOrAnEmptyField)
{
    const char *fields[] = {"alpha", ""};
    for (const char *text : fields) {
        SCOPED_TRACE(text);
        set_history({"alpha", "beta"});
        set_field(text);
        g_server_history_pos = 1;
        menu_server_connect();
        EXPECT_STREQ(g_server_history[0], "alpha");
        EXPECT_STREQ(g_server_history[1], "beta");
        EXPECT_STREQ(g_server_history[2], "");
        EXPECT_EQ(g_server_history_pos, 1);
        // The name goes to the client all the same, even an empty one.
        ASSERT_NE(g_net_connect_host, nullptr);
        EXPECT_STREQ(g_net_connect_host, text);
    }
}

// Position -1 is the typed text, 0 the newest entry, and higher numbers are older. With the field
// reading "one" at -1, showing entry 0 would change nothing visible, so page up goes straight to
// 1. From 2, the next entry is empty and the walk stays put.
TEST_F(MenuTest, PageKeysWalkTheServerHistory)
{
    const struct {
        const char *what;
        const char *typed;
        int start;
        int key;
        int pos;
        const char *shown;
    } cases[] = {
        {"page up shows the newest entry", "typed", -1, K_PAGE_UP, 0, "one"},
        {"... or the second when the field already shows the newest", "one", -1, K_PAGE_UP, 1,
         "two"},
        {"page up further back", "two", 1, K_PAGE_UP, 2, "three"},
        {"an empty entry stops the walk", "three", 2, K_PAGE_UP, 2, "three"},
        {"page down steps forward", "three", 2, K_PAGE_DOWN, 1, "two"},
        {"page down from the newest keeps the text", "one", 0, K_PAGE_DOWN, -1, "one"},
        {"page down on the typed text does nothing", "typed", -1, K_PAGE_DOWN, -1, "typed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        set_history({"one", "two", "three"});
        set_field(c.typed);
        // The caret starts beyond the end of the texts used here, so each case shows the clamp,
        // even the last one, where neither text nor position changes.
        g_server_field.caret = CFG_SERVER_NAME_LEN;
        g_server_history_pos = c.start;
        g_menu_screen = MENU_MULTIPLAYER;
        g_menu_cursor = 3;
        menu_handle_key(c.key);
        EXPECT_EQ(g_server_history_pos, c.pos);
        EXPECT_STREQ(g_server_field.text, c.shown);
        EXPECT_EQ(g_server_field.caret, (int)strlen(c.shown)) << "caret clamped to the text";
    }
}

// With every entry filled, no empty string ends the walk, so the end of the array has to. The
// sixteenth press shows h15 and the four after it change nothing.
TEST_F(MenuTest, PageUpStopsAtTheOldestEntry)
{
    memset(g_server_history, 0, sizeof g_server_history);
    for (int i = 0; i < CFG_SERVER_HISTORY; i++)
        snprintf(g_server_history[i], sizeof g_server_history[0], "h%d", i);
    set_field("");
    g_server_history_pos = -1;
    for (int i = 0; i < 20; i++)
        menu_server_history_key(K_PAGE_UP);
    EXPECT_EQ(g_server_history_pos, CFG_SERVER_HISTORY - 1);
    EXPECT_STREQ(g_server_field.text, "h15");
}

// K_DOWN must come first, as letters reach the text only with the cursor on the field. The text
// then goes from "ab" to "abc", back to "ab" and on to "abd", and K_UP leaves the field without
// losing it.
TEST_F(MenuTest, TypingInTheServerField)
{
    set_field("ab");
    g_menu_screen = MENU_MULTIPLAYER;
    g_menu_cursor = 2;
    press({K_DOWN, 'c', UI_KEY_BACKSPACE, 'd'});
    EXPECT_EQ(g_menu_cursor, 3);
    EXPECT_STREQ(g_server_field.text, "abd");
    press({K_UP});
    EXPECT_EQ(g_menu_cursor, 2);
    EXPECT_EQ(g_menu_screen, MENU_MULTIPLAYER);
}

// The connect button doubles as a disconnect button while a socket is open, and the phase decides
// how. A real socket is opened because the second half expects it to be given up. The cursor stays
// on 1 between the two presses.
TEST_F(MenuTest, ConnectButtonByConnectionPhase)
{
    const int open_socket = udp_open();
    ASSERT_NE(open_socket, -1);

    // Past the first phase the client is asked to disconnect; the page stays.
    g_net_socket = open_socket;
    g_net_phase = NET_PHASE_TRACK_ACK;
    g_net_connect_host = "server";
    g_menu_screen = MENU_MULTIPLAYER;
    g_menu_cursor = 1;
    press({K_ENTER});
    EXPECT_EQ(g_net_phase, NET_PHASE_DISCONNECTING);
    EXPECT_EQ(g_net_socket, open_socket);
    EXPECT_EQ(g_menu_screen, MENU_MULTIPLAYER);

    // In the first phase the connection is dropped at once, without a word to the server.
    const int head = g_msg_head;
    g_net_phase = NET_PHASE_HELLO;
    press({K_ENTER});
    EXPECT_EQ(g_net_socket, -1);
    EXPECT_EQ(g_net_connect_host, nullptr);
    EXPECT_EQ(g_menu_screen, MENU_MULTIPLAYER);
    EXPECT_STREQ(msg_get_line(1), "Disconnected\n");
    EXPECT_EQ(g_msg_head, (head + 1) % MSG_RING_LINES);
}

// Restart is sent only while racing, but the button closes the menu either way.
TEST_F(MenuTest, RequestRestartSendsItsThirteenBytes)
{
    // The test plays the server on a loopback socket.
    const int server_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(server_socket, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one; getsockname then reads it back
    // into addr for the client to send to.
    ASSERT_EQ(bind(server_socket, (sockaddr *)&addr, sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(server_socket, (sockaddr *)&addr, &len), 0);
    // Two seconds at most, so a packet that never comes fails the test instead of hanging it.
    timeval timeout = {2, 0};
    setsockopt(server_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    g_net_server_addr.length = (int)sizeof addr;
    g_net_server_addr.addr = addr;
    g_net_socket = udp_open();
    ASSERT_NE(g_net_socket, -1);
    g_net_phase = NET_PHASE_RACING;
    g_net_own_slot = 7;
    g_net_conn_id = 0x01020304;
    g_menu_screen = MENU_MULTIPLAYER;
    g_menu_cursor = 2;
    press({K_ENTER});
    EXPECT_EQ(g_menu_screen, MENU_NONE);
    EXPECT_STREQ(msg_get_line(1), "Requesting restart\n");

    unsigned char packet[64];
    const ssize_t n = recv(server_socket, packet, sizeof packet, 0);
    // Slot 7 appears as 7 0 0 0 and the connection id 0x01020304 as 4 3 2 1, both lowest byte
    // first. The id has four different bytes so that a wrong order would show.
    const unsigned char expected[13] = {13, 7, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0};
    ASSERT_EQ(n, 13);
    EXPECT_EQ(memcmp(packet, expected, sizeof expected), 0);

    // Not racing: nothing is sent, and the menu closes all the same.
    g_net_phase = NET_PHASE_READY;
    g_menu_screen = MENU_MULTIPLAYER;
    g_menu_cursor = 2;
    press({K_ENTER});
    EXPECT_EQ(g_menu_screen, MENU_NONE);
    // Silence can only be shown by waiting: recv gives up after a tenth of a second and returns
    // -1.
    timeval short_wait = {0, 100000};
    setsockopt(server_socket, SOL_SOCKET, SO_RCVTIMEO, &short_wait, sizeof short_wait);
    EXPECT_LT(recv(server_socket, packet, sizeof packet, 0), 0);

    udp_close(g_net_socket);
    close(server_socket);
}

// Row 49 is the bottom of the console. The head is the next slot to write, so with head 3 row 49
// reads slot 2, row 47 slot 0, and row 46 wraps round to slot 999.
TEST_F(MenuTest, ConsoleShowsTheScrollMarkerWhenScrolledBack)
{
    GlobalGuard<int> scroll(g_console_scroll);
    GlobalGuard<int> head(g_msg_head);
    GlobalGuard<decltype(g_msg_ring)> ring(g_msg_ring);
    msg_clear_ring();
    g_msg_head = 3; // the ring has wrapped: the three newest lines are in slots 0..2
    snprintf(g_msg_ring[0], MSG_LINE_SIZE, "older");
    snprintf(g_msg_ring[1], MSG_LINE_SIZE, "old");
    snprintf(g_msg_ring[2], MSG_LINE_SIZE, "newest");
    snprintf(g_msg_ring[999], MSG_LINE_SIZE, "wrapped");

    g_console_scroll = 0;
    EXPECT_STREQ(menu_console_line(49), "newest");
    EXPECT_STREQ(menu_console_line(48), "old");
    EXPECT_STREQ(menu_console_line(46), "wrapped");

    g_menu_screen = MENU_CONSOLE;
    press({K_PAGE_UP});
    EXPECT_EQ(g_console_scroll, 1);
    // Scrolled back by one, the bottom row would hold "old" from slot 1, but the marker takes its
    // place; the row above shows slot 0.
    EXPECT_STREQ(menu_console_line(49), MENU_SCROLL_MARKER);
    EXPECT_STREQ(menu_console_line(48), "older");
    // The second press finds the scroll already at 0 and must not take it below.
    press({K_PAGE_DOWN, K_PAGE_DOWN});
    EXPECT_EQ(g_console_scroll, 0);
    EXPECT_STREQ(menu_console_line(49), "newest");
    g_console_scroll = CON_SCROLL_MAX;
    press({K_PAGE_UP});
    EXPECT_EQ(g_console_scroll, CON_SCROLL_MAX);
}

// Alpha is 1 up to second 9, then 10 minus the clock, so 9.75 gives 0.25. The case at 3600 shows
// that it stops at 0 and does not turn negative.
TEST_F(MenuTest, DisclaimerFadesOutInTheTenthSecond)
{
    GlobalGuard<double> clock(g_clock);
    const struct {
        double clock;
        float alpha;
    } cases[] = {{0, 1}, {9, 1}, {9.5, 0.5f}, {9.75, 0.25f}, {10, 0}, {3600, 0}};
    for (const auto &c : cases) {
        g_clock = c.clock;
        EXPECT_FLOAT_EQ(menu_disclaimer_alpha(), c.alpha) << c.clock;
    }
}

// The capture prompt wins over the key name, a key name or axis name over "None". For an axis the
// sign of max picks the suffix, and 0 counts as positive.
TEST_F(MenuTest, BindingRowTexts)
{
    GlobalGuard<ControlBinding *> capture(g_capture_binding);
    const struct {
        const char *key_name, *axis_name;
        float max;
        int captured;
        const char *text;
    } cases[] = {
        {"x", nullptr, 1, 0, "x"},
        {"x", nullptr, 1, 1, "<<PRESS A KEY>>"},
        {nullptr, "Joystick 1 Y", 0.9375f, 0, "Joystick 1 Y (Positive)"},
        {nullptr, "Joystick 1 Y", -0.9375f, 0, "Joystick 1 Y (Negative)"},
        {nullptr, "Joystick 1 Y", 0.0f, 0, "Joystick 1 Y (Positive)"},
        {nullptr, nullptr, 1, 0, "None"},
    };
    for (const auto &c : cases) {
        ControlBinding binding = {"Throttle", c.key_name, 0, c.axis_name, nullptr, 0, c.max, {}};
        // The row being captured is recognised by address, so the pointer must be to the very
        // binding passed below.
        g_capture_binding = c.captured ? &binding : nullptr;
        char text[64];
        menu_binding_text(&binding, text, (int)sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // An axis name is cut at 1000 characters, whatever the buffer.
    const std::string long_name(1500, 'a');
    ControlBinding binding = {"Throttle", nullptr, 0, long_name.c_str(), nullptr, 0, 1, {}};
    g_capture_binding = nullptr;
    // The cut name, the 11 characters of " (Positive)" and the terminator need 1012 bytes, so 1100
    // leaves room and the cut can only come from the limit on the name.
    char text[1100];
    menu_binding_text(&binding, text, (int)sizeof text);
    EXPECT_EQ(std::string(text), std::string(1000, 'a') + " (Positive)");
}

} // namespace
