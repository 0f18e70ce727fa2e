// Tests of the message log: the log line, the ring of 1000 lines and the visible count.
#include "engine/core/msg.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tests/support/child_log.h"

namespace {

// Drives the message log through its global state and compares ring slots, head, visible count and
// expiry time directly. That state is shared by the whole process, so each test of it first clears
// the ring and zeroes the counters, then prints and looks at what msg_get_line and the globals
// hold. The test of the log text works differently: it prints in a child process and compares the
// bytes the log received.
void reset_messages(int lines_setting)
{
    msg_clear_ring();
    g_msg_head = 0;
    g_msg_visible = 0;
    g_msg_show_until = 0;
    g_msg_lines_setting = lines_setting;
}

TEST(Msg, RingWrapsAfter1000Messages)
{
    reset_messages(5);
    // Fills slots 0 to 999 once each, so the head is back at 0 with nothing overwritten yet;
    // message 1000 below then replaces message 0.
    for (int i = 0; i < 1000; i++)
        msg_printf("message %d", i);
    EXPECT_EQ(g_msg_head, 0);
    EXPECT_STREQ(g_msg_ring[0], "message 0");
    EXPECT_STREQ(g_msg_ring[999], "message 999");
    EXPECT_STREQ(msg_get_line(1), "message 999");
    EXPECT_STREQ(msg_get_line(1000), "message 0");
    msg_print("message 1000");
    EXPECT_EQ(g_msg_head, 1);
    EXPECT_STREQ(g_msg_ring[0], "message 1000");
    EXPECT_STREQ(msg_get_line(1), "message 1000");
    EXPECT_STREQ(msg_get_line(2), "message 999");
    // Distances back run from 1 to 1000; 0 and 1001 lie just outside and give null.
    EXPECT_EQ(msg_get_line(0), nullptr);
    EXPECT_EQ(msg_get_line(1001), nullptr);
}

TEST(Msg, ReadersWrapBackwardsFromSlotZero)
{
    reset_messages(5);
    msg_print("only");
    // head is 1: one back is slot 0, two back is slot 999 (still empty).
    EXPECT_STREQ(msg_get_line(1), "only");
    // Compares addresses, not text: an empty slot still comes back as a pointer into the ring,
    // unlike a distance out of range.
    EXPECT_EQ(msg_get_line(2), g_msg_ring[999]);
    EXPECT_STREQ(msg_get_line(2), "");
}

TEST(Msg, VisibleCountAndExpiryTime)
{
    struct {
        // The setting caps the count (6 messages under 5 show 5), and 0 or -1 shows none although
        // the head still advances.
        int setting, messages, visible;
    } cases[] = {{5, 6, 5}, {5, 3, 3}, {0, 4, 0}, {1, 2, 1}, {-1, 2, 0}};
    for (auto &c : cases) {
        reset_messages(c.setting);
        g_clock = 100.25;
        for (int i = 0; i < c.messages; i++)
            msg_print("x");
        EXPECT_EQ(g_msg_visible, c.visible) << "setting " << c.setting;
        EXPECT_EQ(g_msg_head, c.messages);
        // The expiry is the clock plus 2, whatever the lines setting.
        EXPECT_DOUBLE_EQ(g_msg_show_until, 102.25);
    }
    g_clock = 0;
    g_msg_lines_setting = 5;
}

TEST(Msg, LongAndEmptyTexts)
{
    reset_messages(5);
    std::string longer(200, 'z');
    g_msg_ring[0][127] = 'q'; // stale byte past the cut must be cleared
    msg_print(longer.c_str());
    // Index 127 has to be the terminator; a 'q' left there would make strlen count past 127.
    EXPECT_EQ(strlen(g_msg_ring[0]), 127u);
    EXPECT_EQ(std::string(g_msg_ring[0]), longer.substr(0, 127));
    strcpy(g_msg_ring[1], "old text");
    msg_print("");
    EXPECT_STREQ(g_msg_ring[1], "");
    EXPECT_EQ(g_msg_visible, 2);
    msg_print("ends in newline\n");
    EXPECT_STREQ(g_msg_ring[2], "ends in newline\n");
}

TEST(Msg, LogGetsOneLineWithTheColourReset)
{
    std::string longer(200, 'z');
    std::string log = run_in_child_with_log("log-lines", [&] {
        msg_print("plain");
        msg_print("plain with newline\n");
        msg_print("\033[31mred");
        msg_print("\033[31mred with newline\n");
        msg_print("");
        // The log gets all 200 characters, although a ring slot keeps 127.
        msg_print(longer.c_str());
        msg_print("100%s %n %d");
        msg_printf("%s and %d%%", "formatted", 7);
    });
    // Exact bytes between one prefix ("] ") and the next ("["): the reset of a message that
    // brought its own newline comes after that newline.
    const std::string pieces[] = {
        "] plain\n[",
        "] plain with newline\n[",
        "] \033[31mred\033[0m\n[",
        "] \033[31mred with newline\n\033[0m[",
        "] \n[",
        "] " + longer + "\n[",
        "] 100%s %n %d\n[",
        "] formatted and 7%\n",
    };
    size_t at = 0;
    for (const std::string &piece : pieces) {
        size_t found = log.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece;
        // Stops on the piece's last byte, the "[" of the next prefix or the final newline, so the
        // check after the loop proves that nothing follows the last message.
        at = found + piece.size() - 1;
    }
    EXPECT_EQ(at, log.size() - 1);
}

} // namespace
